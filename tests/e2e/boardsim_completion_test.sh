#!/bin/bash
# Drives boardsim's bash completion as bash does: the words of a command
# line in COMP_WORDS, broken at blanks and at "=" as bash's word breaks
# break them, COMP_CWORD at the last, and the replies read from COMPREPLY.
#
# usage: boardsim_completion_test.sh COMPLETION BIN_DIR [EMULATOR WORD...]
set -u
completion=$1
bin=$(cd "$2" && pwd) || exit 1
shift 2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# A program built for another target runs through its emulator.
if [ $# -gt 0 ]; then
  { echo '#!/bin/sh'; printf 'exec'; printf ' %q' "$@" "$bin/boardsim"; echo ' "$@"'; } >"$work/bin/boardsim"
  chmod +x "$work/bin/boardsim"
  bin=$work/bin
fi
PATH=$bin:$PATH
# shellcheck source=/dev/null
. "$completion" || exit 1
[ "$(complete -p boardsim)" = "complete -F _boardsim boardsim" ] || { echo "no completion for boardsim"; exit 1; }

# The replies for LINE, sorted, a blank between two.
replies() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"${line//=/ = }"
  case $line in *' ') COMP_WORDS+=("") ;; esac
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _boardsim boardsim "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failed=0
expect() {  # LINE WANTED
  local got
  got=$(replies "$1")
  if [ "$got" != "$2" ]; then
    echo "\"$1\": got \"$got\", not \"$2\""
    failed=1
  fi
}

board=$work/board
boardsim create "$board" --type corvan >/dev/null || exit 1
mkdir "$work/logs" "$work/other"

expect "boardsim " "--help --version clear coverage create defect defects diagnose fault help import rates set show trace"
expect "boardsim de" "defect defects"
expect "boardsim help s" "set show"
expect "boardsim create $work/new --type c" "corvan corvan2"
expect "boardsim defects --type " "corvan corvan2 quendel quendel2 velmora velmora2"
expect "boardsim coverage --type v" "velmora velmora2"
expect "boardsim coverage --n" "--next"
expect "boardsim create $work/new --f" "--force"
expect "boardsim show $work/o" "$work/other"
expect "boardsim show -- $work/l" "$work/logs"
# Each command's options are those its usage names.
for c in clear coverage create defect defects diagnose fault import rates set show trace; do
  want=$(boardsim "$c" --help 2>&1 | awk '/^(usage:| )/ { print; next } { exit }' |
    grep -o -- '--[a-z-]*' | sort -u | tr '\n' ' ' | sed 's/ $//')
  [ -n "$want" ] || continue
  case $c in
  create | show | set | clear | trace | import | defect) line="boardsim $c $board -" ;;
  fault) line="boardsim $c $board sysModInit -" ;;
  *) line="boardsim $c -" ;;
  esac
  got=$(replies "$line" | tr ' ' '\n' | grep -v '^--$' | sort -u | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$want" ] || { echo "boardsim $c: completes \"$got\", its usage names \"$want\""; failed=1; }
done
# Registers and pins of the board named, each NAME= for its value.
expect "boardsim set $board io" "iocard= iox1= iox2="
expect "boardsim set $board iox1=0x10 cut_sp" "cut_sp5_iox1b3= cut_sp6_iox1b2="
expect "boardsim fault $board sysctrl_" "sysctrl_get_mmi sysctrl_reqt_i2csvc sysctrl_set_mmi"
expect "boardsim fault $board hil" "hilGetIOXinfo hilGetMMIData hilGetVpdData hilSetMMIData hilSetVpdData"
expect "boardsim fault $board sysModInit --r" "--result"
# Defect names hold "=": bash's current word is what follows the break.
expect "boardsim defect $board iox1.b0" "iox1.b0=0 iox1.b0=1"
expect "boardsim defect $board iox1.b0=" "=0 =1"
expect "boardsim defect $board iox1.b0=1 wire.slot0=o" "open"
expect "boardsim defect $board absent.mm_c" "absent.mm_control"
# Every defect of the board's type, as boardsim defects lists them.
want=$(boardsim defects --type corvan | sed 's/ .*//' | sort | tr '\n' ' ' | sed 's/ $//')
[ -n "$want" ] || { echo "boardsim defects listed nothing"; failed=1; }
expect "boardsim defect $board " "$want"
# No board there: nothing to offer, and nothing made.
expect "boardsim defect $work/none " ""
expect "boardsim set $work/none i" ""
[ ! -e "$work/none" ] || { echo "completion made $work/none"; failed=1; }
exit $failed
