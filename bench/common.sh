# Sourced by the bench scripts.

# bench_rounds_options HELP_TO ARG...: the options of the scripts that time
# rounds: --rounds N (a whole number of at least 1), --keep, and -h/--help,
# which prints the script's head comment (lines 2 to HELP_TO). $rounds and
# $keep hold the defaults beforehand.
bench_rounds_options() {
  local help_to=$1
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --rounds) rounds=${2:?--rounds needs a number}; shift 2 ;;
      --keep) keep=1; shift ;;
      -h|--help) sed -n "2,${help_to}p" "$0"; exit 0 ;;
      *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
  done
  case "$rounds" in ''|*[!0-9]*|0) echo "--rounds needs a whole number of at least 1" >&2; exit 2 ;; esac
}

# bench_need_program: the program ($fissora) must be built.
bench_need_program() {
  if [ ! -x "$fissora" ]; then
    echo "no program at $fissora: build it first (bash scripts/build) or set FISSORA=path" >&2
    exit 2
  fi
}

# bench_work_folder TAG: makes the work folder $work, removed at exit unless
# $keep is 1 (then its path is printed).
bench_work_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/fissora-$1-XXXXXX")
  if [ "$keep" = 1 ]; then
    echo "work folder: $work"
  else
    trap 'rm -rf "$work"' EXIT
  fi
}

# bench_prepare TAG TOOL... checks that the program is built and the tools
# are on PATH, then makes the work folder that holds everything the program
# writes: statistics, temporary files and the watermark folder.
bench_prepare() {
  local tag=$1 tool
  shift
  bench_need_program
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
  done
  bench_work_folder "$tag"
  mkdir -p "$work/wm" "$work/appdata" "$work/tmp"
  export APPDATA="$work/appdata" TMPDIR="$work/tmp" FISSORA_WATERMARK_DIR="$work/wm"
}
