#!/usr/bin/env bash
# Builds the host tool in build/host (the host preset, incrementally) and
# runs embeddedDiag with the given arguments on the default simulated board.
#   scripts/run-default.sh [-j N] [-vpdinit] [-dbg [N]]
# -j N, first, builds with N compilers at once; without it, the
# CMAKE_BUILD_PARALLEL_LEVEL of the environment, or else every core.
# It builds what `cmake --install build/host` lays out, and not the tests.
# DIAG_BUILD_ROOT moves the build folder, as for scripts/test-all.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${DIAG_BUILD_ROOT:-$root/build}")/host"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
case "${1:-}" in
  -j) [ $# -ge 2 ] || { echo "run-default.sh: -j needs a number" >&2; exit 2; }
      jobs="$2"; shift 2 ;;
  -j[0-9]*) jobs="${1#-j}"; shift ;;
esac
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "run-default.sh: -j takes a number of jobs, 1 or more, not '$jobs'" >&2
  exit 2
fi

"$root/scripts/deps.sh"
# Build output goes to stderr so that stdout carries only the tool's output.
{
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset host -S "$root" -B "$build"
  fi
  cmake --build "$build" --target installable -j "$jobs"
} >&2

unset BOARDSIM_DIR
exec "$build/bin/embeddedDiag" "$@"
