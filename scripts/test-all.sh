#!/usr/bin/env bash
# Installs what is missing, then builds and tests three configurations:
#   host   build/host   the host compiler
#   asan   build/asan   the host compiler with AddressSanitizer and UBSan (-O0)
#   ppc    build/ppc    32-bit big-endian PowerPC, tests under qemu-ppc
# Usage: scripts/test-all.sh [host|asan|ppc]...   (default: all three)
# Exits non-zero if any configuration fails to configure, build or pass.
# DIAG_BUILD_ROOT moves the three build folders elsewhere (default build/).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
build_root="${DIAG_BUILD_ROOT:-$root/build}"

configs=("$@")
[ ${#configs[@]} -eq 0 ] && configs=(host asan ppc)

need_cross=
for c in "${configs[@]}"; do
  case "$c" in
    host|asan) ;;
    ppc) need_cross=--cross ;;
    *) echo "test-all.sh: unknown configuration: $c (host, asan, ppc)" >&2; exit 2 ;;
  esac
done

summary=()
failed=0
now() { date +%s; }

t0=$(now)
echo "==== deps"
if ! "$root/scripts/deps.sh" $need_cross; then
  echo "test-all.sh: installing packages failed" >&2
  exit 1
fi
summary+=("$(printf '%-5s %-16s %6s' deps ok "$(( $(now) - t0 ))s")")

run_config() {
  local name="$1" dir="$build_root/$1" args=()
  case "$name" in
    # -O0: an instrumented -O2 build takes about three times as long to
    # compile; the host and ppc builds keep the warnings that need -O2.
    asan) args=(-DDIAG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    ppc) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/powerpc-linux-gnu.cmake") ;;
  esac
  local step t start=$(now) times=() result=ok
  for step in configure build test; do
    echo "==== $name: $step"
    t=$(now)
    case "$step" in
      configure) cmake -S "$root" -B "$dir" "${args[@]}" ;;
      build) cmake --build "$dir" -j "$jobs" ;;
      test) ctest --test-dir "$dir" --output-on-failure -j "$jobs" ;;
    esac
    local rc=$?
    times+=("$step $(( $(now) - t ))s")
    if [ $rc -ne 0 ]; then
      result="FAIL($step)"
      break
    fi
  done
  [ "$result" = ok ] || failed=1
  summary+=("$(printf '%-5s %-16s %6s  (%s)' "$name" "$result" "$(( $(now) - start ))s" "$(IFS=,; echo "${times[*]}" | sed 's/,/, /g')")")
}

for c in "${configs[@]}"; do
  run_config "$c"
done

echo
echo "==== summary (${jobs} jobs, total $(( $(now) - t0 ))s)"
printf '  %s\n' "${summary[@]}"
if [ $failed -ne 0 ]; then
  echo "test-all.sh: FAILED"
  exit 1
fi
echo "test-all.sh: all configurations passed"
