#!/usr/bin/env bash
# Installs what is missing, then builds and tests these configurations:
#   host   build/host   the host compiler with Debian's build flags (chromium
#                       installed for the test that renders a report); then
#                       scripts/run-default.sh in a fresh build folder and an
#                       install of what it built; then the callgrind
#                       benchmark, once
#   asan   build/asan   the host compiler with AddressSanitizer and UBSan (-O0)
#   ppc    build/ppc    32-bit big-endian PowerPC, tests under qemu-ppc; then
#                       the tool's size on the board (bench/size.sh)
#   seam   build/seam   the tool alone (DIAG_PLATFORM=external) linked against
#                       the stand-in platform library, and run once; and a
#                       platform library path that does not exist is refused
#                       at configure
#   package build/host  the Debian packages of the host build and of the PowerPC
#           build/ppc   build (cpack, into build/package), checked by lintian
#                       and their manual pages by mandoc, each packed twice
#                       around a relink to the same bytes and the same again
#                       when built in another folder, each unpacked into
#                       a temporary root and embeddedDiag run from there on a
#                       fresh board (PowerPC: qemu-ppc); a DESTDIR install of
#                       the host build and its manifest
#   fuzz   build/fuzz   clang with libFuzzer (DIAG_FUZZ=ON): the fuzz targets,
#                       each replaying its committed corpus once
#   release build/release  the Release build (-O3) and its tests: every build
#                       type must build with warnings as errors
#   guest  build/ppc    the PowerPC build's unit, sim, boardsim and e2e programs under a
#          build/guest  real kernel (scripts/guest.sh): its two kernels and a
#                       static PowerPC strace built once and kept
#                       (scripts/guest-kernel.sh, scripts/guest-strace.sh), a
#                       guest on each kind of core, and the checks that a failing case,
#                       a silent guest and one that never powers off fail
#                       (scripts/guest-checks.sh); the ppc configuration's
#                       qemu-ppc run stays as it is
# Each configuration is the CMake preset of its name (CMakePresets.json);
# package uses the presets package and package-ppc.
# Usage: scripts/test-all.sh [-j N] [host|asan|ppc|seam|package|fuzz|release|guest]...
#   (default: all eight)
# -j N runs N compilers and N tests at once; without it, the
# CMAKE_BUILD_PARALLEL_LEVEL of the environment, or else every core.
# Exits non-zero if any configuration fails to configure, build or pass,
# or if the benchmark script fails; a figure it cannot take fails nothing.
# DIAG_BUILD_ROOT moves the build folders elsewhere (default build/).
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
build_root="$(realpath -m "${DIAG_BUILD_ROOT:-$root/build}")"
# ctest and cpack find the presets in the folder they start in.
cd "$root" || exit 1

configs=()
while [ $# -gt 0 ]; do
  case "$1" in
    -j) [ $# -ge 2 ] || { echo "test-all.sh: -j needs a number" >&2; exit 2; }
        jobs="$2"; shift 2 ;;
    -j*) jobs="${1#-j}"; shift ;;
    *) configs+=("$1"); shift ;;
  esac
done
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "test-all.sh: -j takes a number of jobs, 1 or more, not '$jobs'" >&2
  exit 2
fi
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
[ ${#configs[@]} -eq 0 ] && configs=(host asan ppc seam package fuzz release guest)

deps_args=()
for c in "${configs[@]}"; do
  case "$c" in
    host) deps_args+=(--bench --render) ;;
    asan|seam|release) ;;
    ppc) deps_args+=(--cross) ;;
    package) deps_args+=(--package --cross) ;;
    fuzz) deps_args+=(--fuzz) ;;
    guest) deps_args+=(--cross --guest) ;;
    *) echo "test-all.sh: unknown configuration: $c (host, asan, ppc, seam, package, fuzz, release, guest)" >&2; exit 2 ;;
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

# The seam build: the tool against the stand-in library, which the preset
# builds with it. The stand-in answers a Velmora board without an IO card.
seam_test() {
  local out rc expected
  expected=$'embeddedIOCardCheck: No IO card present\nEmbedded IO Card Check Failed'
  out="$("$build_root/seam/bin/embeddedDiag")"
  rc=$?
  printf '%s\n' "$out"
  if [ "$out" != "$expected" ] || [ $rc -ne 1 ]; then
    echo "test-all.sh: embeddedDiag on the stand-in platform: exit $rc, expected 1 and:" >&2
    printf '%s\n' "$expected" >&2
    return 1
  fi
  echo "embeddedDiag on the stand-in platform: as expected (exit 1)"
  seam_missing_library
}
# A board build whose platform library path names nothing stops at
# configure, naming the path, not at the link.
seam_missing_library() {
  local scratch="$build_root/seam-missing" missing=/nonexistent/libsysmod.a out
  rm -rf "$scratch"
  out="$(cmake -S "$root" -B "$scratch" -DDIAG_PLATFORM=external \
    -DDIAG_PLATFORM_LIBS="$missing" 2>&1)"
  local rc=$?
  rm -rf "$scratch"
  if [ $rc -eq 0 ] || ! grep -qF "DIAG_PLATFORM_LIBS: $missing is no library file" <<<"$out"; then
    printf '%s\n' "$out" >&2
    echo "test-all.sh: configure did not refuse DIAG_PLATFORM_LIBS=$missing" >&2
    return 1
  fi
  echo "configure refuses a platform library that does not exist: as expected"
}

# The README's first command, from a fresh build folder: it builds the tool
# and runs it on a fresh default board, which passes all four steps, and
# what it built is all that `cmake --install` needs.
default_test() (
  local scratch out rc expected listed
  scratch="$(mktemp -d "$build_root/default-check.XXXXXX")" || return 1
  trap 'rm -rf "$scratch"' EXIT
  expected=$'Embedded IO Card Check Passed\nEmbedded VPD Memory Test Passed\nEmbedded I2C Test Passed\nEmbedded MMI Test Passed'
  out="$(DIAG_BUILD_ROOT="$scratch/build" XDG_STATE_HOME="$scratch/state" \
    "$root/scripts/run-default.sh" 2>"$scratch/build.log")"
  rc=$?
  printf '%s\n' "$out"
  if [ "$out" != "$expected" ] || [ $rc -ne 0 ]; then
    tail -n 20 "$scratch/build.log" >&2
    echo "test-all.sh: scripts/run-default.sh: exit $rc, expected 0 and:" >&2
    printf '%s\n' "$expected" >&2
    return 1
  fi
  if [ ! -f "$scratch/state/boardsim/default/board.json" ]; then
    echo "test-all.sh: scripts/run-default.sh made no default board under XDG_STATE_HOME" >&2
    return 1
  fi
  if ! DESTDIR="$scratch/root" cmake --install "$scratch/build/host" --prefix /usr >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "test-all.sh: cmake --install fails after scripts/run-default.sh" >&2
    return 1
  fi
  listed="$(wc -l <"$scratch/build/host/install_manifest.txt")"
  echo "scripts/run-default.sh: all four steps passed on a fresh default board; cmake --install then laid out $listed files and links"
)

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

# Debian's checker, pedantic and with its information tags: any tag it
# shows fails the step; a tag that does not apply has an override with its
# reason in packaging/. The manual pages pass mandoc's checks without a
# message.
package_lint() {
  local arch deb out rc failed=0 page
  for arch in amd64 powerpc; do
    deb="$(package_deb "$arch")" || return 1
    out="$(lintian --pedantic --display-info --tag-display-limit 0 \
      --fail-on error,warning,info,pedantic "$deb" 2>&1)"
    rc=$?
    out="$(grep -v 'running with root privileges' <<<"$out")"
    [ -z "$out" ] || printf '%s\n' "$out"
    echo "lintian --pedantic -I $(basename "$deb"): $(grep -c '^[EWIPX]: ' <<<"$out") tags (exit $rc)"
    [ $rc -eq 0 ] && [ -z "$out" ] || failed=1
  done
  for page in "$build_root"/host/man/*.1.gz; do
    out="$(mandoc -Tlint "$page" 2>&1)"
    if [ -n "$out" ]; then
      printf '%s\n' "$out"
      failed=1
    fi
    echo "mandoc -Tlint $(basename "$page"): $(printf '%s' "$out" | grep -c .) messages"
  done
  return $failed
}

# The times a package carries, one a line in seconds: those of its ar
# members (from their headers: ar tv shows minutes) and of every entry of
# its control and data archives.
package_times() {
  local deb="$1" offset=8 end header size
  end=$(stat -c %s "$deb")
  while [ "$offset" -lt "$end" ]; do
    header="$(dd if="$deb" bs=1 skip="$offset" count=60 2>/dev/null)"
    echo $((10#$(tr -d ' ' <<<"${header:16:12}")))
    size=$(tr -d ' ' <<<"${header:48:10}")
    offset=$((offset + 60 + size + size % 2))
  done
  dpkg-deb --ctrl-tarfile "$deb" | TZ=UTC tar tv --full-time | awk '{ print $4 " " $5 }' |
    while read -r when; do date -u -d "$when UTC" +%s; done
  dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar tv --full-time | awk '{ print $4 " " $5 }' |
    while read -r when; do date -u -d "$when UTC" +%s; done
}

# Two packs of one build are the same bytes, around a relink of the
# programs, and every time they carry is the changelog's newest entry.
package_reproducible() {
  local arch deb build again epoch failed=0 times
  epoch="$(dpkg-parsechangelog -l "$root/packaging/changelog" -STimestamp)" || return 1
  for arch in amd64 powerpc; do
    deb="$(package_deb "$arch")" || return 1
    build="$build_root/host"; [ "$arch" = powerpc ] && build="$build_root/ppc"
    again="$(mktemp -d)" || return 1
    rm -f "$build/bin/embedded_diag" "$build/bin/boardsim"
    if cmake --build "$build" -j "$jobs" --target embedded_diag boardsim >/dev/null &&
       cpack --config "$build/CPackConfig.cmake" -B "$again" >/dev/null &&
       cmp "$deb" "$again"/embedded-diag_*_"$arch".deb; then
      echo "$(basename "$deb"): packed again after a relink, the same bytes"
    else
      echo "test-all.sh: $(basename "$deb") is not reproducible" >&2
      failed=1
    fi
    rm -rf "$again"
    times="$(package_times "$deb" | sort -u)"
    if [ "$times" != "$epoch" ]; then
      echo "test-all.sh: $(basename "$deb") carries times other than the changelog's ($epoch):" $times >&2
      failed=1
    fi
  done
  return $failed
}

# The packages are the same bytes from a build in another folder, outside
# the source tree: no path of a build folder is left in them.
package_elsewhere() {
  local arch preset deb other failed=0
  for arch in amd64 powerpc; do
    preset=host; [ "$arch" = powerpc ] && preset=ppc
    deb="$(package_deb "$arch")" || return 1
    other="$(mktemp -d)" || return 1
    if cmake --preset "$preset" -S "$root" -B "$other/build" -DDIAG_TESTS=OFF >/dev/null &&
       cmake --build "$other/build" -j "$jobs" >/dev/null &&
       cpack --config "$other/build/CPackConfig.cmake" -B "$other/package" >/dev/null &&
       cmp "$deb" "$other"/package/embedded-diag_*_"$arch".deb; then
      echo "$(basename "$deb"): built again in another folder ($other/build), the same bytes"
    else
      echo "test-all.sh: $(basename "$deb") built in $other/build is not the same" >&2
      failed=1
    fi
    rm -rf "$other"
  done
  return $failed
}

# An install under DESTDIR lays out what its manifest lists, each path
# without DESTDIR, and nothing else.
install_check() (
  local root_dir listed laid
  root_dir="$(mktemp -d)" || return 1
  trap 'rm -rf "$root_dir"' EXIT
  DESTDIR="$root_dir" cmake --install "$build_root/host" --prefix /opt/diag >/dev/null || return 1
  listed="$(sort "$build_root/host/install_manifest.txt")"
  laid="$(cd "$root_dir" && find . -type f -o -type l | sed 's/^\.//' | sort)"
  if [ "$listed" != "$laid" ]; then
    echo "test-all.sh: the DESTDIR install's manifest is not what it laid out:" >&2
    diff <(echo "$listed") <(echo "$laid") >&2
    return 1
  fi
  if ! grep -qx /opt/diag/share/doc/embedded-diag/copyright <<<"$listed"; then
    echo "test-all.sh: the install put no copyright into share/doc/embedded-diag" >&2
    return 1
  fi
  # What only a package has stays out of a plain install.
  if grep -E '/changelog\.Debian\.gz$|/lintian/' <<<"$listed" >&2; then
    echo "test-all.sh: a plain install laid out the package's own files (above)" >&2
    return 1
  fi
  echo "install with DESTDIR: the manifest lists the $(wc -l <<<"$listed") files and links it laid out"
  # Another CMAKE_INSTALL_DOCDIR moves the documents: the install rules of
  # a build configured so say where they go.
  local scratch="$build_root/docdir-check" rule
  rm -rf "$scratch"
  cmake -S "$root" -B "$scratch" -DDIAG_TESTS=OFF -DCMAKE_INSTALL_DOCDIR=share/doc/elsewhere >/dev/null || return 1
  rule="$(grep -B1 -F "/packaging/copyright\"" "$scratch/cmake_install.cmake")"
  rm -rf "$scratch"
  if ! grep -qF '${CMAKE_INSTALL_PREFIX}/share/doc/elsewhere" TYPE FILE' <<<"$rule"; then
    echo "test-all.sh: CMAKE_INSTALL_DOCDIR=share/doc/elsewhere does not move the copyright:" >&2
    printf '%s\n' "$rule" >&2
    return 1
  fi
  echo "install with CMAKE_INSTALL_DOCDIR=share/doc/elsewhere: the documents go there"
)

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
      share/doc/embedded-diag/changelog.Debian.gz share/lintian/overrides/embedded-diag \
      share/bash-completion/completions/boardsim; do
    if [ ! -f "$tree/usr/$file" ]; then
      echo "test-all.sh: the package has no usr/$file" >&2
      missing=1
    fi
  done
  [ $missing -eq 0 ] || return 1
  # Installed-Size is what the package unpacks to, as dpkg-gencontrol counts.
  local size unpacked
  size="$(dpkg-deb -f "$deb" Installed-Size)"
  unpacked="$(cd "$tree" && find . -mindepth 1 \( -type f -printf '%s\n' \) -o -printf '1024\n' |
    awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')"
  if [ "$size" != "$unpacked" ]; then
    echo "test-all.sh: $(basename "$deb"): Installed-Size $size KiB, but it unpacks to $unpacked" >&2
    return 1
  fi
  echo "Installed-Size $size KiB: what it unpacks to"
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
  package_check amd64 && package_check powerpc && package_reproducible && package_elsewhere &&
    install_check
}

run_step() {
  local name="$1" step="$2" dir="$3"
  case "$name:$step" in
    seam:test) seam_test ;;
    host:default) default_test ;;
    # Brings the two builds it packs up to date.
    package:configure)
      cmake --preset host -S "$root" -B "$build_root/host" &&
        cmake --preset ppc -S "$root" -B "$build_root/ppc" ;;
    package:build)
      cmake --build "$build_root/host" -j "$jobs" && cmake --build "$build_root/ppc" -j "$jobs" ;;
    package:package) package_build ;;
    package:lint) package_lint ;;
    package:test) package_test ;;
    # The ppc build, which guest runs as it is.
    guest:configure) cmake --preset ppc -S "$root" -B "$build_root/ppc" ;;
    guest:build) cmake --build "$build_root/ppc" -j "$jobs" ;;
    guest:kernel) "$root/scripts/guest-kernel.sh" e500mc >/dev/null &&
      "$root/scripts/guest-kernel.sh" e500v2 >/dev/null ;;
    guest:strace) "$root/scripts/guest-strace.sh" >/dev/null ;;
    guest:test) "$root/scripts/guest.sh" ;;
    guest:checks) "$root/scripts/guest-checks.sh" ;;
    *:configure) cmake --preset "$name" -S "$root" -B "$dir" ;;
    *:build) cmake --build "$dir" -j "$jobs" ;;
    # Not the test preset: its build folder is build/NAME whatever
    # --test-dir says, which would test a stale tree under DIAG_BUILD_ROOT.
    *:test) ctest --test-dir "$dir" --output-on-failure -j "$jobs" ;;
    # Shows that the benchmarks run; no figure is held against a target.
    host:bench) "$root/bench/callgrind.sh" "$dir" ;;
    ppc:bench) "$root/bench/size.sh" "$dir" ;;
  esac
}

run_config() {
  local name="$1" dir="$build_root/$1" steps=(configure build test)
  case "$name" in
    host) steps+=(default bench) ;;
    ppc) steps+=(bench) ;;
    package) steps=(configure build package lint test) ;;
    guest) steps=(configure build kernel strace test checks) ;;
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
