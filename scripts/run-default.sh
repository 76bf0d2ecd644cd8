#!/usr/bin/env bash
# Builds the host tool in build/host (the host preset, incrementally) and
# runs embeddedDiag with the given arguments on the default simulated board.
#   scripts/run-default.sh [-vpdinit] [-dbg [N]]
# It builds what `cmake --install build/host` lays out, and not the tests.
# DIAG_BUILD_ROOT moves the build folder, as for scripts/test-all.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${DIAG_BUILD_ROOT:-$root/build}")/host"

"$root/scripts/deps.sh"
# Build output goes to stderr so that stdout carries only the tool's output.
{
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset host -S "$root" -B "$build"
  fi
  cmake --build "$build" --target installable -j "$(nproc)"
} >&2

unset BOARDSIM_DIR
exec "$build/bin/embeddedDiag" "$@"
