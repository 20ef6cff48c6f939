# Sourced by the bench scripts. bench_prepare TAG TOOL... checks that the
# program ($fissora) is built and the tools are on PATH, then makes the work
# folder ($work; removed at exit unless $keep is 1) that holds everything the
# program writes: statistics, temporary files and the watermark folder.
bench_prepare() {
  local tag=$1 tool
  shift
  if [ ! -x "$fissora" ]; then
    echo "no program at $fissora: build it first (bash scripts/build) or set FISSORA=path" >&2
    exit 2
  fi
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/fissora-$tag-XXXXXX")
  if [ "$keep" = 1 ]; then
    echo "work folder: $work"
  else
    trap 'rm -rf "$work"' EXIT
  fi
  mkdir -p "$work/wm" "$work/appdata" "$work/tmp"
  export APPDATA="$work/appdata" TMPDIR="$work/tmp" FISSORA_WATERMARK_DIR="$work/wm"
}
