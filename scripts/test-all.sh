#!/usr/bin/env bash
# Installs what is missing, then builds and tests these configurations:
#   host   build/host   the host compiler; then the callgrind benchmark, once
#   asan   build/asan   the host compiler with AddressSanitizer and UBSan (-O0)
#   ppc    build/ppc    32-bit big-endian PowerPC, tests under qemu-ppc
#   seam   build/seam   the tool alone (DIAG_PLATFORM=external) linked against
#                       a stand-in platform library, and run once
#   package build/host  the Debian packages of the host build and of the PowerPC
#           build/ppc   build (cpack, into build/package), checked by lintian,
#                       each unpacked into a temporary root and embeddedDiag
#                       run from there on a fresh board (PowerPC: qemu-ppc)
#   fuzz   build/fuzz   clang with libFuzzer (DIAG_FUZZ=ON): the fuzz targets,
#                       each replaying its committed corpus once
#   release build/release  the Release build (-O3) and its tests: every build
#                       type must build with warnings as errors
# Each configuration is the CMake preset of its name (CMakePresets.json);
# package uses the presets package and package-ppc.
# Usage: scripts/test-all.sh [host|asan|ppc|seam|package|fuzz|release]...
#   (default: all seven)
# Exits non-zero if any configuration fails to configure, build or pass,
# or if the benchmark script fails; a figure it cannot take fails nothing.
# DIAG_BUILD_ROOT moves the build folders elsewhere (default build/).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
build_root="$(realpath -m "${DIAG_BUILD_ROOT:-$root/build}")"
# ctest and cpack find the presets in the folder they start in.
cd "$root" || exit 1

configs=("$@")
[ ${#configs[@]} -eq 0 ] && configs=(host asan ppc seam package fuzz release)

deps_args=()
for c in "${configs[@]}"; do
  case "$c" in
    host) deps_args+=(--bench) ;;
    asan|seam|release) ;;
    ppc) deps_args+=(--cross) ;;
    package) deps_args+=(--package --cross) ;;
    fuzz) deps_args+=(--fuzz) ;;
    *) echo "test-all.sh: unknown configuration: $c (host, asan, ppc, seam, package, fuzz, release)" >&2; exit 2 ;;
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
    cmake --preset seam -S "$root" -B "$seam_tool" \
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

# The packages: what the host and the PowerPC builds install, under /usr.
package_dir="$build_root/package"
package_build() {
  rm -rf "$package_dir" &&
    cpack --preset package --config "$build_root/host/CPackConfig.cmake" -B "$package_dir" &&
    cpack --preset package-ppc --config "$build_root/ppc/CPackConfig.cmake" -B "$package_dir"
}

package_deb() {
  local debs=("$package_dir"/embedded-diag_*_"$1".deb)
  [ -f "${debs[0]}" ] || { echo "test-all.sh: no embedded-diag package for $1 in $package_dir" >&2; return 1; }
  echo "${debs[0]}"
}

# Debian's checker: an error fails the step, a warning is shown and counted.
package_lint() {
  local arch deb out rc failed=0
  for arch in amd64 powerpc; do
    deb="$(package_deb "$arch")" || return 1
    out="$(lintian --tag-display-limit 0 --fail-on error "$deb" 2>&1)"
    rc=$?
    printf '%s\n' "$out" | grep -v 'running with root privileges' || true
    echo "lintian $(basename "$deb"): $(grep -c '^E: ' <<<"$out") errors, $(grep -c '^W: ' <<<"$out") warnings (exit $rc)"
    [ $rc -eq 0 ] || failed=1
  done
  return $failed
}

# The command links, as the tool's command table lists them.
command_links() {
  sed -n 's/^DIAG_COMMAND(\([A-Za-z0-9_]*\),.*/\1/p' "$root/diag/embedded/embedded_commands.def"
}

# Unpacked into a temporary root, the programs run from there alone: the
# installed boardsim makes a fresh Velmora board and embeddedDiag passes all
# four steps on it. ARCH powerpc runs them under qemu-ppc and wants no
# library dependency (the programs are static).
package_check() (
  set -u
  local arch="$1" deb tree run=()
  deb="$(package_deb "$arch")" || return 1
  tree="$(mktemp -d)" || return 1
  trap 'rm -rf "$tree"' EXIT
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Architecture Depends || return 1
  if [ "$arch" = powerpc ]; then
    run=("$(command -v qemu-ppc || command -v qemu-ppc-static)") || {
      echo "test-all.sh: no qemu-ppc to run the PowerPC package" >&2; return 1; }
    if [ -n "$(dpkg-deb -f "$deb" Depends)" ]; then
      echo "test-all.sh: the static PowerPC package depends on libraries" >&2
      return 1
    fi
  fi
  dpkg-deb -x "$deb" "$tree" || return 1
  local link file page missing=0 links
  links="$(command_links)"
  [ -n "$links" ] || { echo "test-all.sh: no command in embedded_commands.def" >&2; return 1; }
  for link in $links; do
    if [ ! -L "$tree/usr/bin/$link" ] || [ "$(readlink "$tree/usr/bin/$link")" != embedded_diag ]; then
      echo "test-all.sh: the package has no link usr/bin/$link -> embedded_diag" >&2
      missing=1
    fi
    # What `man LINK` opens.
    page="$(man --manpath="$tree/usr/share/man" -w "$link" 2>/dev/null)"
    if [ "$(readlink -f "$page")" != "$tree/usr/share/man/man1/embedded_diag.1.gz" ]; then
      echo "test-all.sh: man $link opens '${page:-nothing}', not embedded_diag.1.gz" >&2
      missing=1
    fi
  done
  for file in bin/embedded_diag bin/boardsim share/man/man1/embedded_diag.1.gz \
      share/man/man1/boardsim.1.gz share/doc/embedded-diag/copyright \
      share/doc/embedded-diag/changelog.Debian.gz; do
    if [ ! -f "$tree/usr/$file" ]; then
      echo "test-all.sh: the package has no usr/$file" >&2
      missing=1
    fi
  done
  [ $missing -eq 0 ] || return 1
  "${run[@]}" "$tree/usr/bin/boardsim" create "$tree/board" --type velmora || return 1
  local out rc expected
  expected=$'Embedded IO Card Check Passed\nEmbedded VPD Memory Test Passed\nEmbedded I2C Test Passed\nEmbedded MMI Test Passed'
  out="$(BOARDSIM_DIR="$tree/board" "${run[@]}" "$tree/usr/bin/embeddedDiag")"
  rc=$?
  printf '%s\n' "$out"
  if [ "$out" != "$expected" ] || [ $rc -ne 0 ]; then
    echo "test-all.sh: the installed embeddedDiag: exit $rc, expected 0 and:" >&2
    printf '%s\n' "$expected" >&2
    return 1
  fi
  echo "embeddedDiag installed from $(basename "$deb"): all four steps passed"
)
package_test() {
  package_check amd64 && package_check powerpc
}

run_step() {
  local name="$1" step="$2" dir="$3"
  case "$name:$step" in
    seam:configure) seam_configure ;;
    seam:build) cmake --build "$seam_tool" -j "$jobs" ;;
    seam:test) seam_test ;;
    # Brings the two builds it packs up to date.
    package:configure)
      cmake --preset host -S "$root" -B "$build_root/host" &&
        cmake --preset ppc -S "$root" -B "$build_root/ppc" ;;
    package:build)
      cmake --build "$build_root/host" -j "$jobs" && cmake --build "$build_root/ppc" -j "$jobs" ;;
    package:package) package_build ;;
    package:lint) package_lint ;;
    package:test) package_test ;;
    *:configure) cmake --preset "$name" -S "$root" -B "$dir" ;;
    *:build) cmake --build "$dir" -j "$jobs" ;;
    *:test) ctest --preset "$name" --test-dir "$dir" -j "$jobs" ;;
    # Shows that the benchmark runs; no figure is held against a target.
    *:bench) "$root/bench/callgrind.sh" "$dir" ;;
  esac
}

run_config() {
  local name="$1" dir="$build_root/$1" steps=(configure build test)
  case "$name" in
    host) steps+=(bench) ;;
    package) steps=(configure build package lint test) ;;
  esac
  local step t start=$(now) times=() result=ok
  for step in "${steps[@]}"; do
    echo "==== $name: $step"
    t=$(now)
    run_step "$name" "$step" "$dir"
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
