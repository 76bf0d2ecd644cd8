#!/usr/bin/env bash
# A repair depot's day: LOGS field logs (default 10,000) of boards of the
# six types, each the self-test's output at -dbg 0 or 1 on a board with one
# planted defect, 70% of them single defects that are no memory cell and
# 30% one memory cell stuck; all made from one seed, the same every time.
# A board's log costs a few processes, so BOARDS distinct boards (default
# 400) are made and each log is one of theirs, as a depot meets the same
# failure again and again.
# Then boardsim diagnose --batch of the whole folder on one core
# (taskset -c 0; goal: 10,000 logs in at most 10 s, under 512 MB): the
# logs per second, the peak resident memory (/usr/bin/time -v), and how
# often the planted defect's unit is among the units named, and first.
# Usage: bench/depot.sh [BUILD_DIR] [LOGS] [BOARDS]   (default: build/host, 10000, 400)
# Shows figures and asserts none.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/host}"
logs="${2:-10000}"
boards="${3:-400}"
bin="$build/bin"
die() { echo "depot.sh: $*" >&2; exit 2; }
[ -x "$bin/boardsim" ] && [ -x "$bin/embeddedDiag" ] || die "build the host configuration first"
work="$(mktemp -d "${TMPDIR:-/var/tmp}/depot-bench.XXXXXX")" || die "no temporary folder"
trap 'rm -rf "$work"' EXIT
# DEPOT_KEEP=FILE keeps the list of planted defects there (to compare runs).

RANDOM=20270104
types=(corvan velmora quendel corvan2 velmora2 quendel2)
# Per type: its single defects and unit ("NAME UNIT"), and its memory
# devices ("DEVICE LAST_BYTE UNIT").
for t in "${types[@]}"; do
  "$bin/boardsim" create "$work/model-$t" --type "$t" >/dev/null || die "boardsim create --type $t failed"
  "$bin/boardsim" defects --type "$t" >"$work/defects-$t.txt" || die "boardsim defects --type $t failed"
  awk '$1 !~ /^cell\./ { u = $NF; gsub(/[][]/, "", u); print $1, u }' \
    "$work/defects-$t.txt" >"$work/singles-$t.txt"
  awk '$1 ~ /^cell\./ { split($1, p, "."); u = $NF; gsub(/[][]/, "", u)
         for (i = 1; i <= NF; i++) if ($i ~ /^0x[0-9a-f]+-0x[0-9a-f]+$/) { split($i, r, "-"); last = r[2] }
         print p[2], last, u }' "$work/defects-$t.txt" >"$work/cells-$t.txt"
done

# pick N: a number below N into $r (in this shell: a subshell reseeds RANDOM)
pick() { r=$(((RANDOM * 32768 + RANDOM) % $1)); }
mkdir -p "$work/boards" "$work/logs"
: >"$work/planted.txt"
echo "making $boards boards' logs ..." >&2
for ((b = 0; b < boards; b++)); do
  pick ${#types[@]}; t=${types[r]}
  pick 2; dbg=$r
  pick 10
  if [ "$r" -lt 7 ]; then
    mapfile -t rows <"$work/singles-$t.txt"
    pick ${#rows[@]}; read -r defect unit <<<"${rows[r]}"
  else
    mapfile -t rows <"$work/cells-$t.txt"
    pick ${#rows[@]}; read -r device last unit <<<"${rows[r]}"
    pick $((last + 1)); offset=$r
    pick 8; bit=$r
    pick 2; defect=$(printf 'cell.%s.0x%03x.b%d=%d' "$device" "$offset" "$bit" "$r")
  fi
  dir="$work/boards/$b"
  cp -r "$work/model-$t" "$dir"
  "$bin/boardsim" defect "$dir" "$defect" >/dev/null || die "boardsim defect $defect on $t failed"
  BOARDSIM_DIR="$dir" "$bin/embeddedDiag" -dbg "$dbg" >"$work/boards/$b.log"
  echo "$b $t $dbg $defect $unit" >>"$work/planted.txt"
  rm -rf "$dir"
done
# Each log one of the boards', its file named by its number.
: >"$work/which.txt"
for ((i = 0; i < logs; i++)); do
  pick "$boards"
  printf -v name 'log%05d.txt' "$i"
  ln "$work/boards/$r.log" "$work/logs/$name"
  echo "$name $r" >>"$work/which.txt"
done

[ -n "${DEPOT_KEEP:-}" ] && cp "$work/planted.txt" "$DEPOT_KEEP"

one_core=()
command -v taskset >/dev/null 2>&1 && taskset -c 0 true 2>/dev/null && one_core=(taskset -c 0)
timer=()
[ -x /usr/bin/time ] && timer=(/usr/bin/time -v -o "$work/time.txt")
start=$(date +%s%N)
"${timer[@]}" "${one_core[@]}" "$bin/boardsim" diagnose --batch "$work/logs" \
  --report "$work/report.html" >"$work/out.jsonl" 2>"$work/err.txt"
rc=$?
end=$(date +%s%N)
ms=$(((end - start) / 1000000))
peak=n/a cpu=n/a
if [ -s "$work/time.txt" ]; then
  peak=$(awk -F: '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$work/time.txt")
  cpu=$(awk -F: '/(User|System) time/ { t += $2 } END { printf "%.0f", t * 1000 }' "$work/time.txt")
fi
distinct=$(md5sum "$work"/boards/*.log | awk '{ print $1 }' | sort -u | wc -l)

echo "boardsim diagnose --batch, $logs logs of $boards boards ($distinct distinct texts), on one core (${one_core[*]:-taskset missing: all cores}; goal 10 s, 512 MB)"
printf '  %-40s %8s ms\n' "wall time" "$ms"
# On a loaded machine the wall time waits for the core; the processor
# time does not.
printf '  %-40s %8s ms\n' "processor time (user + system)" "$cpu"
printf '  %-40s %8s\n' "logs per second" "$(awk -v n="$logs" -v ms="$ms" 'BEGIN { printf "%.0f", (ms > 0 ? n * 1000 / ms : 0) }')"
printf '  %-40s %8s MB\n' "peak resident memory" "$peak"
printf '  %-40s %8s\n' "exit status" "$rc"
# The planted unit against the units each line names.
awk 'FNR == NR { unit[$1] = $5; next }
     FILENAME ~ /which/ { board[$1] = $2; next }
     /^\{"file"/ {
       n++; f = $0; sub(/^\{"file": "/, "", f); sub(/".*/, "", f); sub(/.*\//, "", f)
       want = unit[board[f]]
       if ($0 ~ /"error"/) { errors++; next }
       if ($0 ~ /"verdict": "healthy"/) healthy++
       first = ""; line = $0
       if (match(line, /"unit": "[^"]*"/)) first = substr(line, RSTART + 9, RLENGTH - 10)
       if (first == want) top++
       if (index(line, "\"unit\": \"" want "\"") > 0) among++
     }
     END {
       printf "  %-40s %8d\n", "logs answered", n
       printf "  %-40s %8d\n", "not diagnosed", errors
       printf "  %-40s %8d\n", "healthy (the defect shows in no run)", healthy
       failing = n - errors - healthy
       printf "  %-40s %7.1f%%\n", "planted unit among the units named", (n ? 100 * among / n : 0)
       printf "  %-40s %7.1f%%\n", "planted unit named first", (n ? 100 * top / n : 0)
       printf "  %-40s %7.1f%%\n", "the same of the failing logs: among", (failing ? 100 * among / failing : 0)
       printf "  %-40s %7.1f%%\n", "  first", (failing ? 100 * top / failing : 0)
     }' "$work/planted.txt" "$work/which.txt" "$work/out.jsonl"
exit 0
