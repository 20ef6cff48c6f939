# Sourced by the build scripts. What outlives a checkout lives outside it, so
# a fresh clone (CI) on a machine that has built before pays almost nothing:
# ccache's objects (ccache's own folder, ~/.cache/ccache unless CCACHE_DIR
# says otherwise) and the Windows libraries and tools ($FISSORA_CACHE).
FISSORA_CACHE=${FISSORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/fissora}
ccache_launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Paths below the checkout are hashed relative to it, so every clone of
  # the tree shares the same entries.
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
  ccache_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
