#!/usr/bin/env bash
# Fuzzes each target for SECONDS, one after the other, and prints a line of
# figures per target.
# Usage: fuzz/run.sh SECONDS [TARGET...]
#   TARGET: the names in fuzz/targets.txt
#   (default: all). FUZZ_BUILD names the fuzz build (default build/fuzz,
#   made with: cmake --preset fuzz). FUZZ_ARGS adds
#   libFuzzer options, e.g. FUZZ_ARGS='-max_len=65536'.
# Each target reads its committed corpus fuzz/corpus/TARGET and keeps what
# it finds in FUZZ_BUILD/fuzz-work/TARGET/corpus, so a later run goes on
# from there; the log and any crash file go beside it. Exits non-zero if a
# target found anything.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD:-$root/build/fuzz}"
# The first word of each line of the list that the build reads too.
mapfile -t all < <(sed -e 's/#.*//' "$root/fuzz/targets.txt" | awk 'NF { print $1 }')

seconds="${1:-}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  sed -n '4,8s/^# \{0,1\}//p' "$0" | sed "s|the names in fuzz/targets.txt|${all[*]}|" >&2
  exit 2
fi
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

failed=0
for t in "${targets[@]}"; do
  exe="$build/bin/fuzz_$t"
  if [ ! -x "$exe" ]; then
    echo "run.sh: no $exe: build the fuzz targets first" >&2
    exit 2
  fi
  work="$build/fuzz-work/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  log="$work/fuzz.log"
  echo "==== $t: ${seconds}s, log $log"
  # shellcheck disable=SC2086  # FUZZ_ARGS is a list of words
  "$exe" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 ${FUZZ_ARGS:-} \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$root/fuzz/corpus/$t" \
    >"$log" 2>&1
  rc=$?
  # The final statistics, and coverage from the last status line.
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  last="$(grep -E '^#[0-9]+' "$log" | tail -n 1)"
  cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  corp="$(sed -n 's/.* corp: \([^ ]*\).*/\1/p' <<<"$last")"
  printf '%-16s %s runs, %s exec/s, cov %s, ft %s, corpus %s\n' "$t" "${runs:-?}" \
    "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}"
  if [ $rc -ne 0 ]; then
    echo "run.sh: $t: exit $rc, a finding; see $log and $work/artifacts" >&2
    failed=1
  fi
done
exit $failed
