#!/bin/bash
# Runs every shell example of the README and then of each file of docs/
# (in the order of their names), as the README says a reader may: one shell
# per file, each in a fresh temporary folder, the built programs on PATH.
# Each line is held to the comment after it: "exit N" is its exit status
# (0 where none is named), and each text in double quotes must be in what
# it prints; a line that is not names its file and line. Blocks opened with
# ```sh skip are not run.
#
# usage: readme_e2e_test.sh SOURCE_DIR BIN_DIR [EMULATOR WORD...]
set -u
source_dir=$(cd "$1" && pwd) || exit 1
bin=$(cd "$2" && pwd) || exit 1
shift 2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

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

# The examples of one file become one script: each line's output is kept,
# then checked. FILE is named as the source folder names it.
run_file() {  # FILE
  local name=$1 file=$source_dir/$1 run
  run=$(mktemp -d "$work/file.XXXXXX") && mkdir "$run/run" "$run/tmp" "$run/state" || return 1
  local script=$run/examples.sh
  cat >"$script" <<'PRELUDE'
readme_check() {  # LINE STATUS WANTED-STATUS PROMISE...
  local line=$1 got=$2 want=$3 p bad=0
  shift 3
  [ "$got" = "$want" ] || { echo "$readme_name line $line: exit $got, not $want"; bad=1; }
  for p; do
    grep -qF -- "$p" "$readme_out" || { echo "$readme_name line $line: prints no \"$p\""; bad=1; }
  done
  if [ $bad -ne 0 ]; then
    echo "  $(sed -n "${line}p" "$readme_file")"
    sed 's/^/  | /' "$readme_out"
    exit 1
  fi
}
PRELUDE
  local n=0 lines=0 state=text line command comment status rest promises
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
  done <"$file"
  [ "$state" = text ] || { echo "$name: a code block does not end"; return 1; }
  examples=$lines
  [ $lines -gt 0 ] || return 0
  (cd "$run/run" &&
    env -u BOARDSIM_DIR -u BOARDSIM_TEST_STOP PATH="$path:$PATH" TMPDIR="$run/tmp" \
      XDG_STATE_HOME="$run/state" readme_out="$run/out" readme_file="$file" \
      readme_name="$name" bash "$script") || return 1
  echo "$name: $lines example lines ran as the text says"
}

files=(README.md)
shopt -s nullglob
LC_COLLATE=C
for f in "$source_dir"/docs/*.md; do
  files+=("docs/${f##*/}")
done
total=0
for f in "${files[@]}"; do
  examples=0
  run_file "$f" || exit 1
  [ "$f" != README.md ] || [ $examples -gt 0 ] || { echo "README.md: no shell example to run"; exit 1; }
  total=$((total + examples))
done
echo "${#files[@]} files: $total example lines ran as the text says"
