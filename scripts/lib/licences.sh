# Sourced by the package scripts. The licence texts of what a package carries
# built from Debian's packages: for each binary package, the Debian source
# package and version it was built from (the exact source is that version's
# source package in Debian's archive) and the package's copyright file.
#   licence_texts PACKAGE...   prints them, one section per package
licence_texts() {
  local p src
  for p in "$@"; do
    src=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$p") || {
      echo "licence_texts: $p is not installed" >&2; return 1; }
    [ -f "/usr/share/doc/$p/copyright" ] || {
      echo "licence_texts: /usr/share/doc/$p/copyright is missing" >&2; return 1; }
    printf '%s\n' "================================================================================"
    printf 'Debian source package: %s   (binary package %s)\n' "$src" "$p"
    printf '%s\n\n' "================================================================================"
    cat "/usr/share/doc/$p/copyright"
    printf '\n'
  done
}
