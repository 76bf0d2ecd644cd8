#!/usr/bin/env bash
# Wall time of the fault dictionary: boardsim coverage over the six board
# types at -dbg 0 and -dbg 1 (every single defect run once, on all cores),
# and of one boardsim diagnose of a failing board's output (its dictionary
# built on the way), each the best of RUNS.
# Usage: bench/defects.sh [BUILD_DIR] [RUNS]   (default: build/host, 5)
# Shows figures and asserts none.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/host}"
runs="${2:-5}"
bin="$build/bin"
die() { echo "defects.sh: $*" >&2; exit 2; }
[ -x "$bin/boardsim" ] && [ -x "$bin/embeddedDiag" ] || die "build the host configuration first"
work="$(mktemp -d "${TMPDIR:-/var/tmp}/defects-bench.XXXXXX")" || die "no temporary folder"
trap 'rm -rf "$work"' EXIT

# best_ms COMMAND...: the fastest of $runs runs, in milliseconds
best_ms() {
  local best="" start end ms i
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "n/a"; return; }
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

"$bin/boardsim" create "$work/corvan2" --type corvan2 >/dev/null || die "boardsim create failed"
"$bin/boardsim" defect "$work/corvan2" wire.slot2=open >/dev/null || die "boardsim defect failed"
BOARDSIM_DIR="$work/corvan2" "$bin/embeddedDiag" -dbg 1 >"$work/field.log"
defects=$("$bin/boardsim" defects --type corvan 2>/dev/null | wc -l)
for t in velmora quendel corvan2 velmora2 quendel2; do
  defects=$((defects + $("$bin/boardsim" defects --type $t | wc -l)))
done

echo "fault dictionary, wall time, best of $runs ($(nproc) cores, $bin)"
row() { printf '  %-52s %8s ms\n' "$1" "$2"; }
row "boardsim coverage, six types, -dbg 0 ($defects defects)" "$(best_ms "$bin/boardsim" coverage --dbg 0)"
row "boardsim coverage, six types, -dbg 1" "$(best_ms "$bin/boardsim" coverage --dbg 1)"
row "boardsim diagnose, a Corvan2 board's -dbg 1 output" \
  "$(best_ms "$bin/boardsim" diagnose --type corvan2 "$work/field.log")"
row "the same with --pairs" \
  "$(best_ms "$bin/boardsim" diagnose --type corvan2 --pairs "$work/field.log")"
exit 0
