#!/usr/bin/env bash
# Shows that scripts/guest.sh fails a run that went wrong, each within its
# bounds, on the e500v2 guest:
#   a case that fails        e2e's EntryEndToEnd.UnknownBoardIsRefused with
#                            DIAG_EMULATOR naming no program, so that the
#                            case cannot start the tool
#   a guest that prints nothing      (target/guest/planted_init.cpp, silent)
#   a guest that never powers off    (planted_init.cpp, hang)
# Needs the ppc build and what scripts/guest.sh needs.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="$(realpath -m "${DIAG_BUILD_ROOT:-$root/build}")"
planted="$build_root/ppc/guest/guest_planted_init"
failed=0

# NAME, the line guest.sh must print, its arguments: it must fail, say so,
# and end within the seconds given.
expect_failure() {
  local name="$1" line="$2" bound="$3" out rc start took
  shift 3
  start=$(date +%s)
  out="$("$root/scripts/guest.sh" "$@" e500v2 2>&1)"
  rc=$?
  took=$(( $(date +%s) - start ))
  if [ $rc -eq 0 ] || ! grep -qF -- "$line" <<<"$out" || [ "$took" -gt "$bound" ]; then
    printf '%s\n' "$out" >&2
    echo "guest-checks.sh: $name: guest.sh exited $rc in ${took}s; expected a failure saying '$line' within ${bound}s" >&2
    failed=1
  else
    echo "guest-checks.sh: $name: refused in ${took}s ($line)"
  fi
}

expect_failure "a failing case" \
  "guest.sh: e500v2: e2e_tests: [  FAILED  ] EntryEndToEnd.UnknownBoardIsRefused" 120 \
  --no-strace --programs e2e --filter EntryEndToEnd.UnknownBoardIsRefused --env DIAG_EMULATOR=/nonexistent
expect_failure "a silent guest" "guest.sh: e500v2: the guest's init printed nothing in 10s" 60 \
  --no-strace --programs unit --init "$planted" silent --silence 10 --timeout 30
expect_failure "a guest that never powers off" "guest.sh: e500v2: the guest did not power off in 20s" 60 \
  --no-strace --programs unit --init "$planted" hang --silence 10 --timeout 20
exit $failed
