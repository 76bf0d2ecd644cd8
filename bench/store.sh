#!/usr/bin/env bash
# What syncing a run's store costs: the wall-clock time of runs that each
# change a register (corvanEnetSel switching 0 and 1 in turn, so that every
# run commits board.json and trace.txt together), once as built and once
# with fsync and fdatasync made no-ops by a preloaded shim, and the
# difference per run. Wall-clock time, not instructions: the cost is the
# disk's, in the kernel.
# Then what the register journal costs: callgrind's count of the journal's
# own code (platform/sim/store/journal.*, inlined into every call that may
# change a register) in embeddedDiag on a healthy Velmora board, beside the
# run's whole count. A pattern that finds no journal code fails the script
# (exit 1) rather than show a cost of 0.
# Usage: bench/store.sh [BUILD_DIR] [RUNS]   (default: build/host, 200)
# Shows figures; needs a C compiler for the shim, and
# valgrind for the journal's figure (scripts/deps.sh --bench).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/host}"
runs="${2:-200}"
bin="$build/bin"
die() { echo "store.sh: $*" >&2; exit 2; }
[ -x "$bin/corvanEnetSel" ] && [ -x "$bin/boardsim" ] || die "build the host configuration first"
work="$(mktemp -d "${TMPDIR:-/var/tmp}/store-bench.XXXXXX")" || die "no temporary folder"
trap 'rm -rf "$work"' EXIT

cat >"$work/nosync.c" <<'EOF'
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
EOF
cc -shared -fPIC -O2 -o "$work/nosync.so" "$work/nosync.c" || die "cannot build the shim"

# time_runs [PRELOAD]: milliseconds for $runs runs on a fresh board
time_runs() {
  local board="$work/board$RANDOM" start end i
  "$bin/boardsim" create "$board" --type corvan >/dev/null || die "boardsim create failed"
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do
    BOARDSIM_DIR="$board" LD_PRELOAD="${1:-}" "$bin/corvanEnetSel" $((1 - i % 2)) >/dev/null ||
      die "corvanEnetSel failed"
  done
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

synced=$(time_runs)
unsynced=$(time_runs "$work/nosync.so")
fs=$(stat -f -c %T "$work" 2>/dev/null || echo "?")
echo "store cost, $runs runs of corvanEnetSel that each change a register ($fs at $work)"
printf '  %-34s %8s ms   %6s ms a run\n' "as built (synced)" "$synced" \
  "$(awk -v t="$synced" -v n="$runs" 'BEGIN { printf "%.2f", t / n }')"
printf '  %-34s %8s ms   %6s ms a run\n' "fsync a no-op" "$unsynced" \
  "$(awk -v t="$unsynced" -v n="$runs" 'BEGIN { printf "%.2f", t / n }')"
printf '  %-34s %8s ms a run\n' "what syncing costs" \
  "$(awk -v a="$synced" -v b="$unsynced" -v n="$runs" 'BEGIN { printf "%.2f", (a - b) / n }')"

if ! command -v valgrind >/dev/null 2>&1 || ! command -v callgrind_annotate >/dev/null 2>&1; then
  echo "register journal: n/a (no valgrind)"
  exit 0
fi
"$bin/boardsim" create "$work/velmora" --type velmora >/dev/null || die "boardsim create failed"
BOARDSIM_DIR="$work/velmora" valgrind --tool=callgrind --callgrind-out-file="$work/velmora.cg" \
  "$bin/embeddedDiag" >/dev/null 2>&1 || die "embeddedDiag failed under valgrind"
# The functions' own costs, before the per-line listing: the journal's code
# wherever the compiler put it.
callgrind_annotate "$work/velmora.cg" >"$work/velmora.annotated" 2>/dev/null ||
  die "callgrind_annotate failed"
awk '
  /^-- / && seen { exit }
  /PROGRAM TOTALS/ { total = $1; gsub(/,/, "", total); seen = 1 }
  seen && /^ *[0-9,]+ .*platform\/sim\/store\/journal\.(h|cpp):/ { n = $1; gsub(/,/, "", n); own += n }
  END {
    if (own == 0) {
      print "store.sh: no code of platform/sim/store/journal.* in the profile: the pattern is stale" > "/dev/stderr"
      exit 1
    }
    printf "register journal, embeddedDiag on a healthy Velmora board (callgrind instructions)\n"
    printf "  %-34s %10d\n  %-34s %10d   %.1f%% of the run\n", "the whole run", total, "the journal'"'"'s own code", own, 100 * own / total
  }' "$work/velmora.annotated" || exit 1
exit 0
