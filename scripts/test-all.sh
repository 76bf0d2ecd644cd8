#!/usr/bin/env bash
# Installs what is missing, then builds and tests these configurations:
#   host   build/host   the host compiler; then the callgrind benchmark, once
#   asan   build/asan   the host compiler with AddressSanitizer and UBSan (-O0)
#   ppc    build/ppc    32-bit big-endian PowerPC, tests under qemu-ppc
#   seam   build/seam   the tool alone (DIAG_PLATFORM=external) linked against
#                       a stand-in platform library, and run once
#   package build/host  the Debian package of the host build (cpack, into
#                       build/package), unpacked into a temporary root and
#                       embeddedDiag run from there on a fresh board
#   fuzz   build/fuzz   clang with libFuzzer (DIAG_FUZZ=ON): the fuzz targets,
#                       each replaying its committed corpus once
# Usage: scripts/test-all.sh [host|asan|ppc|seam|package|fuzz]...   (default: all six)
# Exits non-zero if any configuration fails to configure, build or pass,
# or if the benchmark script fails; a figure it cannot take fails nothing.
# DIAG_BUILD_ROOT moves the build folders elsewhere (default build/).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
build_root="${DIAG_BUILD_ROOT:-$root/build}"

configs=("$@")
[ ${#configs[@]} -eq 0 ] && configs=(host asan ppc seam package fuzz)

deps_args=()
for c in "${configs[@]}"; do
  case "$c" in
    host) deps_args+=(--bench) ;;
    asan|seam) ;;
    ppc) deps_args+=(--cross) ;;
    package) deps_args+=(--package) ;;
    fuzz) deps_args+=(--fuzz) ;;
    *) echo "test-all.sh: unknown configuration: $c (host, asan, ppc, seam, package, fuzz)" >&2; exit 2 ;;
  esac
done

summary=()
failed=0
now() { date +%s; }

t0=$(now)
echo "==== deps"
if ! "$root/scripts/deps.sh" "${deps_args[@]}"; then
  echo "test-all.sh: installing packages failed" >&2
  exit 1
fi
summary+=("$(printf '%-7s %-16s %6s' deps ok "$(( $(now) - t0 ))s")")

# The seam build: the stand-in library on its own, then the tool against it.
seam_standin="$build_root/seam/standin"
seam_tool="$build_root/seam/tool"
seam_configure() {
  cmake -S "$root/tests/seam" -B "$seam_standin" &&
    cmake --build "$seam_standin" -j "$jobs" &&
    cmake -S "$root" -B "$seam_tool" -DDIAG_PLATFORM=external -DDIAG_TESTS=OFF \
      -DDIAG_PLATFORM_LIBS="$seam_standin/libstandin_platform.a"
}
# The stand-in answers a Velmora board without an IO card.
seam_test() {
  local out rc expected
  expected=$'embeddedIOCardCheck: No IO card present\nEmbedded IO Card Check Failed'
  out="$("$seam_tool/bin/embeddedDiag")"
  rc=$?
  printf '%s\n' "$out"
  if [ "$out" != "$expected" ] || [ $rc -ne 1 ]; then
    echo "test-all.sh: embeddedDiag on the stand-in platform: exit $rc, expected 1 and:" >&2
    printf '%s\n' "$expected" >&2
    return 1
  fi
  echo "embeddedDiag on the stand-in platform: as expected (exit 1)"
}

# The package: what the host build installs, laid out under /usr.
package_dir="$build_root/package"
package_build() {
  rm -rf "$package_dir" &&
    cpack --config "$build_root/host/CPackConfig.cmake" -B "$package_dir"
}
# Unpacked into a temporary root, the programs run from there alone: the
# installed boardsim makes a fresh Velmora board and embeddedDiag passes all
# four steps on it.
package_test() (
  set -u
  local debs deb root
  debs=("$package_dir"/embedded-diag_*.deb)
  deb="${debs[0]}"
  [ -f "$deb" ] || { echo "test-all.sh: no embedded-diag package in $package_dir" >&2; return 1; }
  root="$(mktemp -d)" || return 1
  trap 'rm -rf "$root"' EXIT
  dpkg-deb -f "$deb" Package Version Architecture Depends || return 1
  dpkg-deb -x "$deb" "$root" || return 1
  local link file missing=0
  for link in embeddedDiag vpdRead vpdWrite corvanEnetSel; do
    if [ ! -L "$root/usr/bin/$link" ] || [ "$(readlink "$root/usr/bin/$link")" != embedded_diag ]; then
      echo "test-all.sh: the package has no link usr/bin/$link -> embedded_diag" >&2
      missing=1
    fi
  done
  for file in bin/embedded_diag bin/boardsim share/man/man1/embedded_diag.1 share/man/man1/boardsim.1; do
    if [ ! -f "$root/usr/$file" ]; then
      echo "test-all.sh: the package has no usr/$file" >&2
      missing=1
    fi
  done
  [ $missing -eq 0 ] || return 1
  "$root/usr/bin/boardsim" create "$root/board" --type velmora || return 1
  local out rc expected
  expected=$'Embedded IO Card Check Passed\nEmbedded VPD Memory Test Passed\nEmbedded I2C Test Passed\nEmbedded MMI Test Passed'
  out="$(BOARDSIM_DIR="$root/board" "$root/usr/bin/embeddedDiag")"
  rc=$?
  printf '%s\n' "$out"
  if [ "$out" != "$expected" ] || [ $rc -ne 0 ]; then
    echo "test-all.sh: the installed embeddedDiag: exit $rc, expected 0 and:" >&2
    printf '%s\n' "$expected" >&2
    return 1
  fi
  echo "embeddedDiag installed from $(basename "$deb"): all four steps passed"
)

run_step() {
  local name="$1" step="$2" dir="$3"
  shift 3
  case "$name:$step" in
    seam:configure) seam_configure ;;
    seam:build) cmake --build "$seam_tool" -j "$jobs" ;;
    seam:test) seam_test ;;
    package:package) package_build ;;
    package:test) package_test ;;
    *:configure) cmake -S "$root" -B "$dir" "$@" ;;
    *:build) cmake --build "$dir" -j "$jobs" ;;
    *:test) ctest --test-dir "$dir" --output-on-failure -j "$jobs" ;;
    # Shows that the benchmark runs; no figure is held against a target.
    *:bench) "$root/bench/callgrind.sh" "$dir" ;;
  esac
}

run_config() {
  local name="$1" dir="$build_root/$1" args=() steps=(configure build test)
  case "$name" in
    host) steps+=(bench) ;;
    # Packs the host build; configure and build only bring it up to date.
    package)
      dir="$build_root/host"
      steps=(configure build package test)
      ;;
    # -O0: an instrumented -O2 build takes about three times as long to
    # compile; the host and ppc builds keep the warnings that need -O2.
    asan) args=(-DDIAG_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
    ppc) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/powerpc-linux-gnu.cmake") ;;
    fuzz) args=(-DDIAG_FUZZ=ON) ;;
  esac
  local step t start=$(now) times=() result=ok
  for step in "${steps[@]}"; do
    echo "==== $name: $step"
    t=$(now)
    run_step "$name" "$step" "$dir" "${args[@]}"
    local rc=$?
    times+=("$step $(( $(now) - t ))s")
    if [ $rc -ne 0 ]; then
      result="FAIL($step)"
      break
    fi
  done
  [ "$result" = ok ] || failed=1
  summary+=("$(printf '%-7s %-16s %6s  (%s)' "$name" "$result" "$(( $(now) - start ))s" "$(IFS=,; echo "${times[*]}" | sed 's/,/, /g')")")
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
