#!/usr/bin/env bash
# Runs the PowerPC build's test programs (unit, sim, boardsim, e2e) under
# a real kernel: a full-system guest, qemu-system-ppc -M ppce500, one for
# each kind of core, side by side:
#   e500mc   -cpu e500mc, a classic FPU (target/kernel/e500mc.config)
#   e500v2   -cpu e500v2, no FPU: the kernel emulates it (e500v2.config)
# Usage: scripts/guest.sh [options] [CORE...]      (default: both)
#   --programs "unit sim boardsim e2e"
#                              the gtest programs to run, in this order
#   --filter PATTERN           --gtest_filter for each of them
#   --env NAME=VALUE           more environment for the programs (repeatable)
#   --init PATH ARG            another first process, and its word
#   --no-strace                no strace in the guest (its fault walk skips)
#   --timeout S                the bound of a guest's whole run (default 900)
#   --silence S                the bound before the init's first line (default 60)
# The build is BUILD_ROOT/ppc (BUILD_ROOT: DIAG_BUILD_ROOT, default build/),
# built beforehand (cmake --preset ppc && cmake --build build/ppc); the
# kernels come from scripts/guest-kernel.sh, which keeps them, and the
# static PowerPC strace of the e2e fault walk from scripts/guest-strace.sh,
# at /usr/bin/strace where the tests look for it. The guest's
# init (target/guest/init.cpp) runs each program on a tmpfs with
# DIAG_EMULATOR empty, so the tests run the programs as the board would.
# Fails when a program fails or dies, when a program ran fewer cases than
# it lists, when a guest's init prints nothing within --silence seconds, does not
# power off within --timeout seconds, or its console lacks a line of the run.
# Each console is kept in BUILD_ROOT/guest/CORE.log.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="$(realpath -m "${DIAG_BUILD_ROOT:-$root/build}")"
build="$build_root/ppc"
programs="unit sim boardsim e2e"
filter=""
extra_env=()
init=""
init_arg=""
with_strace=1
timeout_s=900
silence_s=60
cores=()
while [ $# -gt 0 ]; do
  case "$1" in
    --programs) programs="$2"; shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    --env) extra_env+=("$2"); shift 2 ;;
    --init) init="$2"; init_arg="$3"; shift 3 ;;
    --no-strace) with_strace=0; shift ;;
    --timeout) timeout_s="$2"; shift 2 ;;
    --silence) silence_s="$2"; shift 2 ;;
    e500mc|e500v2) cores+=("$1"); shift ;;
    -h|--help) sed -n '2,27s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "guest.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ ${#cores[@]} -eq 0 ] && cores=(e500mc e500v2)
cross=powerpc-linux-gnu-
work="$build_root/guest"
mkdir -p "$work"

bin_dir="$build/bin"
if [ ! -x "$build/guest/guest_init" ] || [ ! -x "$bin_dir/embedded_diag" ]; then
  echo "guest.sh: no PowerPC build in $build: cmake --preset ppc && cmake --build $build" >&2
  exit 1
fi
command -v qemu-system-ppc >/dev/null || {
  echo "guest.sh: no qemu-system-ppc: scripts/deps.sh --guest" >&2; exit 1; }

# The initramfs: the programs at the paths the tests were built with, the
# init, its commands and their environment.
stage="$work/root"
rm -rf "$stage"
mkdir -p "$stage"/{etc/guest,proc,sys,dev,tmp,tests} "$stage$bin_dir" || exit 1
cp "${init:-$build/guest/guest_init}" "$stage/init" || exit 1
for f in "$bin_dir"/*; do
  if [ -L "$f" ]; then
    cp -P "$f" "$stage$bin_dir/"
  else
    "${cross}strip" -o "$stage$bin_dir/$(basename "$f")" "$f" || exit 1
  fi
done
if [ $with_strace -eq 1 ]; then
  strace="$("$root/scripts/guest-strace.sh")" || exit 1
  mkdir -p "$stage/usr/bin" && cp "$strace" "$stage/usr/bin/strace" || exit 1
fi
mkdir -p "$stage$root/tools/boardsim"
cp "$root/tools/boardsim/boardsim.1" "$stage$root/tools/boardsim/"  # read by the e2e man page case
: > "$stage/etc/guest/commands"
declare -A expected
for p in $programs; do
  exe="$build/tests/${p}_tests"
  [ -x "$exe" ] || { echo "guest.sh: no $exe: build the ppc preset" >&2; exit 1; }
  "${cross}strip" -o "$stage/tests/${p}_tests" "$exe" || exit 1
  args=(--gtest_brief=1 --gtest_color=no)
  [ -n "$filter" ] && args+=("--gtest_filter=$filter")
  echo "/tests/${p}_tests ${args[*]}" >> "$stage/etc/guest/commands"
  # How many cases the program holds: its own listing, under qemu-ppc.
  expected[$p]="$(qemu-ppc "$exe" --gtest_list_tests ${filter:+"--gtest_filter=$filter"} |
    grep -c '^  ')"
done
# --env's own first: the programs take the first of two of a name.
{
  for e in "${extra_env[@]}"; do echo "$e"; done
  echo "PATH=/bin"
  echo "HOME=/tmp"
  echo "TMPDIR=/tmp"
  echo "XDG_STATE_HOME=/tmp/state"
  echo "DIAG_EMULATOR="
} > "$stage/etc/guest/environment"
initramfs="$work/initramfs.cpio.gz"
(cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc --owner=0:0 --reproducible --quiet) |
  gzip -1 > "$initramfs" || exit 1

# One guest; its console into LOG. Ends it at the bounds.
boot() {
  local core="$1" kernel="$2" log="$3" pid start rc=0
  local append="console=ttyS0 quiet panic=-1"
  [ -n "$init_arg" ] && append+=" -- $init_arg"
  : > "$log"
  qemu-system-ppc -M ppce500 -cpu "$core" -m 1024 -display none -monitor none -nic none \
    -serial "file:$log" -no-reboot -kernel "$kernel" -initrd "$initramfs" \
    -append "$append" </dev/null >"$log.qemu" 2>&1 &
  pid=$!
  start=$(date +%s)
  while kill -0 "$pid" 2>/dev/null; do
    local took=$(( $(date +%s) - start ))
    if [ "$took" -ge "$silence_s" ] && ! grep -q '^guest-init: ' "$log"; then
      kill "$pid"; wait "$pid"
      echo "guest.sh: $core: the guest's init printed nothing in ${silence_s}s" >&2
      return 1
    fi
    if [ "$took" -ge "$timeout_s" ]; then
      kill "$pid"; wait "$pid"
      echo "guest.sh: $core: the guest did not power off in ${timeout_s}s" >&2
      return 1
    fi
    sleep 1
  done
  wait "$pid" || rc=$?
  if [ $rc -ne 0 ]; then
    echo "guest.sh: $core: qemu-system-ppc exited $rc: $(tr '\n' ' ' < "$log.qemu")" >&2
    return 1
  fi
  echo "guest.sh: $core: the guest ran $(( $(date +%s) - start ))s" >&2
}

# What the console must show: each program's run, its end with status 0,
# as many cases run as it lists, none failed; the init's last lines.
judge() {
  local core="$1" log="$2" n=0 p failed=0 line ran
  local text
  text="$(tr -d '\r' < "$log")"
  for p in $programs; do
    n=$((n + 1))
    line="$(grep -m1 "^guest-init: done $n: " <<<"$text")"
    if [ -z "$line" ]; then
      echo "guest.sh: $core: ${p}_tests never ended: its output is lost" >&2
      failed=1
      continue
    fi
    # Each program's part of the console: from its run line to its done line.
    local part
    part="$(sed -n "/^guest-init: run $n: /,/^guest-init: done $n: /p" <<<"$text")"
    ran="$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' <<<"$part")"
    if grep -q '^\[  FAILED  \]' <<<"$part"; then
      grep '^\[  FAILED  \]' <<<"$part" | sort -u | sed "s/^/guest.sh: $core: ${p}_tests: /" >&2
      failed=1
    fi
    if [ "${line#*: status }" != "0 in ${line##* in }" ]; then
      echo "guest.sh: $core: ${p}_tests: ${line#guest-init: done $n: }" >&2
      failed=1
    fi
    if [ "$ran" != "${expected[$p]}" ]; then
      echo "guest.sh: $core: ${p}_tests ran ${ran:-no} cases of the ${expected[$p]} it lists" >&2
      failed=1
    fi
    local skipped
    skipped="$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}.*/\1/p' <<<"$part")"
    echo "guest.sh: $core: ${p}_tests: ${ran:-0} cases, ${skipped:-0} skipped, ${line##* in }"
  done
  if ! grep -qx "guest-init: power off" <<<"$text"; then
    echo "guest.sh: $core: the console lacks the init's last line (power off)" >&2
    failed=1
  fi
  return $failed
}

run_core() {
  local core="$1" kernel log="$work/$1.log"
  kernel="$("$root/scripts/guest-kernel.sh" "$core")" || return 1
  boot "$core" "$kernel" "$log" || { tail -n 20 "$log" >&2; return 1; }
  judge "$core" "$log" || { echo "guest.sh: $core: the console is in $log" >&2; return 1; }
}

# The kernels first, one after the other (each build takes all cores).
for core in "${cores[@]}"; do
  "$root/scripts/guest-kernel.sh" "$core" >/dev/null || exit 1
done
pids=()
for core in "${cores[@]}"; do
  run_core "$core" > "$work/$core.result" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!cores[@]}"; do
  wait "${pids[$i]}" || failed=1
  cat "$work/${cores[$i]}.result"
done
if [ $failed -ne 0 ]; then
  echo "guest.sh: FAILED" >&2
  exit 1
fi
echo "guest.sh: every program passed on ${cores[*]}"
