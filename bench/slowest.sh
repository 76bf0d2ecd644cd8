#!/usr/bin/env bash
# The slowest single-defect logs: for every board type and -dbg level 0 to
# 3, a seeded sample of PER defects (one of them a memory cell, where the
# type has cells), each put on a fresh board, its self-test log made, and
# the log diagnosed with its next command on one core (taskset -c 0; goal:
# at most 1 s at -dbg 0 to 2, 2 s at -dbg 3). Prints the SHOW slowest by
# processor time (user and system, best of RUNS), and the wall time beside
# it.
# Usage: bench/slowest.sh [BUILD_DIR] [SEED] [PER] [SHOW] [RUNS]
#        (default: build/host, 1, 4, 15, 1)
# Shows figures and asserts none.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/host}"
seed="${2:-1}"
per="${3:-4}"
show="${4:-15}"
runs="${5:-1}"
bin="$build/bin"
die() { echo "slowest.sh: $*" >&2; exit 2; }
[ -x "$bin/boardsim" ] && [ -x "$bin/embeddedDiag" ] || die "build the host configuration first"
[ -x /usr/bin/time ] || die "needs GNU time (/usr/bin/time)"
work="$(mktemp -d "${TMPDIR:-/var/tmp}/slowest-bench.XXXXXX")" || die "no temporary folder"
trap 'rm -rf "$work"' EXIT
one_core=()
command -v taskset >/dev/null 2>&1 && taskset -c 0 true 2>/dev/null && one_core=(taskset -c 0)
RANDOM=$seed

# pick_cell CELLS: sets cell to one memory cell of a listed
# "cell.DEV.0xNNN.bB=V ... byte 0x000-0x0ff ..." line, drawn here and not
# in a subshell, so that the seed alone decides the sample
pick_cell() {
  local lines dev last
  mapfile -t lines <<<"$1"
  local line="${lines[RANDOM % ${#lines[@]}]}"
  dev=$(sed 's/^cell\.\([a-z0-9]*\)\..*/\1/' <<<"$line")
  last=$(grep -o '0x[0-9a-f]*-0x[0-9a-f]*' <<<"$line" | sed 's/.*-//')
  local byte=$((RANDOM % (last + 1))) bit=$((RANDOM % 8)) value=$((RANDOM % 2))
  printf -v cell 'cell.%s.0x%03x.b%d=%d' "$dev" "$byte" "$bit" "$value"
}

# case_ms LOG: "CPU WALL" in milliseconds, each the best of $runs
case_ms() {
  local cpu="" wall="" c w i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%U %S %e' -o "$work/time.txt" "${one_core[@]}" \
      "$bin/boardsim" diagnose "$1" >/dev/null 2>&1
    read -r c w <<<"$(awk '{ printf "%d %d", ($1 + $2) * 1000, $3 * 1000 }' "$work/time.txt")"
    if [ -z "$cpu" ] || [ "$c" -lt "$cpu" ]; then cpu=$c; fi
    if [ -z "$wall" ] || [ "$w" -lt "$wall" ]; then wall=$w; fi
  done
  echo "$cpu $wall"
}

: >"$work/rows"
n=0
for type in corvan velmora quendel corvan2 velmora2 quendel2; do
  listing=$("$bin/boardsim" defects --type "$type")
  cells=$(grep '^cell\.' <<<"$listing")
  mapfile -t singles < <(grep -v '^cell\.' <<<"$listing" | awk '{ print $1 }')
  for dbg in 0 1 2 3; do
    names=()
    if [ -n "$cells" ]; then
      pick_cell "$cells"
      names+=("$cell")
    fi
    while [ "${#names[@]}" -lt "$per" ]; do
      names+=("${singles[RANDOM % ${#singles[@]}]}")
    done
    for name in "${names[@]}"; do
      board="$work/b$n"
      n=$((n + 1))
      "$bin/boardsim" create "$board" --type "$type" >/dev/null || die "boardsim create failed"
      "$bin/boardsim" defect "$board" "$name" >/dev/null || die "boardsim defect $name failed"
      BOARDSIM_DIR="$board" "$bin/embeddedDiag" -dbg "$dbg" >"$board.log" 2>/dev/null
      read -r cpu wall <<<"$(case_ms "$board.log")"
      printf '%6d %6d  %-9s -dbg %d  %s\n' "$cpu" "$wall" "$type" "$dbg" "$name" >>"$work/rows"
      rm -rf "$board"
    done
  done
done

echo "slowest $show of $n logs diagnosed with their next command, seed $seed, best of $runs"
echo "(${one_core[*]:-taskset missing: all cores}; goal 1 s, 2 s at -dbg 3; $bin)"
echo "cpu ms wall ms  type      level    defect"
sort -rn "$work/rows" | head -n "$show"
exit 0
