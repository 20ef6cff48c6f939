# Sourced by the scripts that build Windows libraries and tools from Debian's
# own source packages. The sources come through a deb-src twin of this
# machine's apt sources, written at run time into a private apt folder: the
# system's apt configuration is not changed and no root-owned list is touched.
#   deb_src_fetch WORK PACKAGE...   downloads and unpacks into WORK
deb_src_fetch() {
  local work=$1; shift
  mkdir -p "$work/apt/parts" "$work/apt/lists/partial"
  local f found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" > "$work/apt/parts/$(basename "$f")"
    found=1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -e 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$work/apt/parts/$(basename "$f")"
    found=1
  done
  [ "$found" = 1 ] || { echo "no apt sources found under /etc/apt" >&2; return 1; }
  local apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/parts"
                  -o "Dir::State::Lists=$work/apt/lists" -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" update >/dev/null
  (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "$@" >/dev/null)
  # Unpacking applies Debian's patches (its security fixes included).
  (cd "$work" && for d in *.dsc; do dpkg-source -x --no-check "$d" >/dev/null; done)
}
