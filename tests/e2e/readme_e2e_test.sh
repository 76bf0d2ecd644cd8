#!/bin/bash
# Runs every shell example of the README in order, as the README says a
# reader may: one shell, a temporary folder, the built programs on PATH.
# Each line is held to the comment after it: "exit N" is its exit status
# (0 where none is named), and each text in double quotes must be in what
# it prints. Blocks opened with ```sh skip are not run.
#
# usage: readme_e2e_test.sh README BIN_DIR [EMULATOR WORD...]
set -u
readme=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
bin=$(cd "$2" && pwd) || exit 1
shift 2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/tmp" "$work/state" "$work/bin"

# Programs built for another target run through its emulator, under their
# own names, as the links need.
path=$bin
if [ $# -gt 0 ]; then
  for p in "$bin"/*; do
    [ -f "$p" ] && [ -x "$p" ] || continue
    { echo '#!/bin/sh'; printf 'exec'; printf ' %q' "$@" "$p"; echo ' "$@"'; } >"$work/bin/${p##*/}"
    chmod +x "$work/bin/${p##*/}"
  done
  path=$work/bin
fi

# The examples become one script: each line's output is kept, then checked.
script=$work/examples.sh
cat >"$script" <<'PRELUDE'
readme_check() {  # LINE STATUS WANTED-STATUS PROMISE...
  local line=$1 got=$2 want=$3 p bad=0
  shift 3
  [ "$got" = "$want" ] || { echo "README line $line: exit $got, not $want"; bad=1; }
  for p; do
    grep -qF -- "$p" "$readme_out" || { echo "README line $line: prints no \"$p\""; bad=1; }
  done
  if [ $bad -ne 0 ]; then
    echo "  $(sed -n "${line}p" "$readme_file")"
    sed 's/^/  | /' "$readme_out"
    exit 1
  fi
}
PRELUDE
n=0
lines=0
state=text
while IFS= read -r line; do
  n=$((n + 1))
  case $state in
  text)
    if [ "$line" = '```sh' ]; then state=run; elif [[ $line == '```'* ]]; then state=other; fi
    continue ;;
  other)
    [ "$line" = '```' ] && state=text
    continue ;;
  esac
  if [ "$line" = '```' ]; then
    state=text
    continue
  fi
  [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
  command=$line
  comment=
  if [[ $line =~ ^(.*[^[:space:]])[[:space:]]+#[[:space:]](.*)$ ]]; then
    command=${BASH_REMATCH[1]}
    comment=${BASH_REMATCH[2]}
  fi
  status=0
  [[ $comment =~ exit\ ([0-9]+) ]] && status=${BASH_REMATCH[1]}
  promises=()
  rest=$comment
  while [[ $rest =~ \"([^\"]*)\" ]]; do
    promises+=("${BASH_REMATCH[1]}")
    rest=${rest#*\"}
    rest=${rest#*\"}
  done
  { printf '{ %s\n} >"$readme_out" 2>&1\n' "$command"
    printf 'readme_check %d $? %d' "$n" "$status"
    [ ${#promises[@]} -gt 0 ] && printf ' %q' "${promises[@]}"
    echo; } >>"$script"
  lines=$((lines + 1))
done <"$readme"
[ "$state" = text ] || { echo "README: a code block does not end"; exit 1; }
[ $lines -gt 0 ] || { echo "README: no shell example to run"; exit 1; }

cd "$work/run" || exit 1
env -u BOARDSIM_DIR -u BOARDSIM_TEST_STOP PATH="$path:$PATH" TMPDIR="$work/tmp" \
  XDG_STATE_HOME="$work/state" readme_out="$work/out" readme_file="$readme" \
  bash "$script" || exit 1
echo "README: $lines example lines ran as the text says"
