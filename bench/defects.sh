#!/usr/bin/env bash
# Wall time of the fault dictionary: boardsim coverage over the six board
# types at -dbg 0 and -dbg 1 (every single defect, every memory cell), on
# all cores and on one; coverage --next (the suggested commands followed
# for every detected defect); one boardsim diagnose of a failing board's
# log with its next command (type and level read from the log, the
# dictionaries built on the way); a 16 MiB log of one line and one of
# 200,000 short lines; and --pairs; each the best of RUNS.
# Then the slow single logs, each diagnosed with its next command on one
# core (taskset -c 0; goal: at most 1 s at -dbg 0 to 2, 2 s at -dbg 3):
# a Quendel SEEPROM cell at -dbg 1, whose line names no device, and a
# Velmora -dbg 3 log.
# Then the peak resident memory (/usr/bin/time -v) of coverage --dbg 3 of
# the six types and of a diagnosis of a Velmora -dbg 3 log (goal: under
# 256 MB each).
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

# A log a technician would bring: the prompt, an absent expander that the
# self-test's line does not name, the prompt after it.
"$bin/boardsim" create "$work/quendel" --type quendel >/dev/null || die "boardsim create failed"
"$bin/boardsim" defect "$work/quendel" absent.iox2 >/dev/null || die "boardsim defect failed"
{ echo "root@board:~# embeddedDiag -dbg 1"
  BOARDSIM_DIR="$work/quendel" "$bin/embeddedDiag" -dbg 1
  echo "root@board:~# "; } >"$work/field.log"
"$bin/boardsim" create "$work/velmora" --type velmora >/dev/null || die "boardsim create failed"
"$bin/boardsim" defect "$work/velmora" wire.strobe=open absent.lm75 >/dev/null || die "boardsim defect failed"
BOARDSIM_DIR="$work/velmora" "$bin/embeddedDiag" -dbg 1 >"$work/pair.log"
"$bin/boardsim" create "$work/velmora3" --type velmora >/dev/null || die "boardsim create failed"
"$bin/boardsim" defect "$work/velmora3" iox2.b3=1 >/dev/null || die "boardsim defect failed"
BOARDSIM_DIR="$work/velmora3" "$bin/embeddedDiag" -dbg 3 >"$work/velmora3.log"
"$bin/boardsim" create "$work/cell" --type quendel >/dev/null || die "boardsim create failed"
"$bin/boardsim" defect "$work/cell" cell.seeprom5.0x007.b2=1 >/dev/null || die "boardsim defect failed"
BOARDSIM_DIR="$work/cell" "$bin/embeddedDiag" -dbg 1 >"$work/cell.log"
# The longest logs diagnose reads (16 MiB): one line, and 200,000 short
# lines of a console before a run.
head -c $((16 << 20)) /dev/zero | tr '\0' 'x' >"$work/one-line.log"
{ for ((i = 0; i < 200000; i++)); do
    echo "[  142.068130] usb 1-1.2: new high-speed USB device number 3 using ehci-platform"; done
  BOARDSIM_DIR="$work/velmora" "$bin/embeddedDiag" -dbg 1; } | head -c $((16 << 20)) >"$work/short-lines.log"
defects=$("$bin/boardsim" coverage --dbg 0 2>/dev/null |
  awk '/^type/ { t = 1; next } t && /^[a-z]/ { n += $2 } /^\*/ { exit } END { print n }')

echo "fault dictionary, wall time, best of $runs ($(nproc) cores, $bin)"
row() { printf '  %-60s %8s ms\n' "$1" "$2"; }
row "boardsim coverage, six types, -dbg 0 ($defects defects)" "$(best_ms "$bin/boardsim" coverage --dbg 0)"
row "boardsim coverage, six types, -dbg 1" "$(best_ms "$bin/boardsim" coverage --dbg 1)"
row "the same, --jobs 1, -dbg 0" "$(best_ms "$bin/boardsim" coverage --dbg 0 --jobs 1)"
row "the same, --jobs 1, -dbg 1" "$(best_ms "$bin/boardsim" coverage --dbg 1 --jobs 1)"
row "boardsim coverage --next, six types, -dbg 1" "$(best_ms "$bin/boardsim" coverage --dbg 1 --next)"
row "boardsim diagnose, a Quendel log, with its next command" \
  "$(best_ms "$bin/boardsim" diagnose "$work/field.log")"
# A log that is no run's output exits 1: timed all the same.
row "boardsim diagnose, a 16 MiB log of one line" \
  "$(best_ms sh -c '"$0" diagnose "$1"; [ $? -le 1 ]' "$bin/boardsim" "$work/one-line.log")"
row "boardsim diagnose, 200,000 console lines before a run (16 MB)" \
  "$(best_ms "$bin/boardsim" diagnose "$work/short-lines.log")"
row "boardsim diagnose --pairs, a Velmora log of two defects" \
  "$(best_ms "$bin/boardsim" diagnose --pairs "$work/pair.log")"
one_core=()
command -v taskset >/dev/null 2>&1 && taskset -c 0 true 2>/dev/null && one_core=(taskset -c 0)
echo "one log with its next command, on one core (${one_core[*]:-taskset missing: all cores}; goal 1 s, 2 s at -dbg 3)"
row "Quendel cell.seeprom5.0x007.b2=1, -dbg 1" \
  "$(best_ms "${one_core[@]}" "$bin/boardsim" diagnose "$work/cell.log")"
row "Velmora iox2.b3=1, -dbg 3" \
  "$(best_ms "${one_core[@]}" "$bin/boardsim" diagnose "$work/velmora3.log")"

# peak_mb COMMAND...: the most resident memory any one of its processes
# held, in MB (n/a without GNU time)
peak_mb() {
  [ -x /usr/bin/time ] || { echo "n/a"; return; }
  /usr/bin/time -v "$@" >/dev/null 2>"$work/time.txt" || { echo "n/a"; return; }
  awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/time.txt"
}
echo "peak resident memory (goal: under 256 MB)"
mrow() { printf '  %-60s %8s MB\n' "$1" "$2"; }
mrow "boardsim coverage --dbg 3, six types" "$(peak_mb "$bin/boardsim" coverage --dbg 3)"
mrow "boardsim diagnose, a Velmora -dbg 3 log (iox2.b3=1)" \
  "$(peak_mb "$bin/boardsim" diagnose "$work/velmora3.log")"
exit 0
