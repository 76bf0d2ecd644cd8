#!/usr/bin/env bash
# What syncing a run's store costs: the wall-clock time of runs that each
# change a register (corvanEnetSel switching 0 and 1 in turn, so that every
# run commits board.json and trace.txt together), once as built and once
# with fsync made a no-op by a preloaded shim, and the difference per run.
# Wall-clock time, not instructions: the cost is the disk's, in the kernel.
# Usage: bench/store.sh [BUILD_DIR] [RUNS]   (default: build/host, 200)
# Shows figures and asserts none; needs a C compiler for the shim.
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
