#!/usr/bin/env bash
# Builds the host tool in build/ (incrementally) and runs embeddedDiag with
# the given arguments on the default simulated board.
#   scripts/run-default.sh [-vpdinit] [-dbg [N]]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

"$root/scripts/deps.sh"
# Build output goes to stderr so that stdout carries only the tool's output.
{
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build"
  fi
  cmake --build "$build" --target embedded_diag boardsim -j "$(nproc)"
} >&2

unset BOARDSIM_DIR
exec "$build/bin/embeddedDiag" "$@"
