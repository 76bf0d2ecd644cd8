#!/usr/bin/env bash
# Whether the chances diagnose states hold: DRAWS defects of each of the
# six types at -dbg 0 to 3 drawn by the built-in failure rates (each with
# a chance proportional to its rate, seeded: the same draw every run),
# each one's log (its class's output in the fault dictionary) diagnosed,
# and every unit stated at p counted in p's tenth with whether it holds the
# defect (boardsim coverage --calibrate). Prints the tenths; exits 1 when a
# tenth of at least 200 units is off its mean stated chance by more than 5
# points, 2 when it cannot run.
# Usage: bench/calibration.sh [BUILD_DIR] [DRAWS]   (default: build/host, 5000)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/host}"
draws="${2:-5000}"
bin="$build/bin"
die() { echo "calibration.sh: $*" >&2; exit 2; }
[ -x "$bin/boardsim" ] || die "build the host configuration first"
out="$("$bin/boardsim" coverage --dbg 0 --dbg 1 --dbg 2 --dbg 3 --calibrate "$draws" 2>/dev/null)" ||
  die "boardsim coverage --calibrate failed"
table="$(printf '%s\n' "$out" | sed -n '/^calibration: /,$p')"
[ -n "$table" ] || die "no calibration in boardsim coverage's output"
printf '%s\n' "$table"
# The rows: "20-30%   8757    23.7%    23.7%     -0.0"
printf '%s\n' "$table" | awk '
  /^[0-9]+-[0-9]+% / && NF == 5 {
    off = $5 + 0; if (off < 0) off = -off
    if ($2 >= 200 && off > 5) { printf "calibration.sh: %s of %d units is off by %s points\n", $1, $2, $5; bad = 1 }
  }
  END { exit bad }' >&2 || exit 1
echo "every tenth of at least 200 units within 5 points"
