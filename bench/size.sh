#!/usr/bin/env bash
# The tool's size on the board: the text that `size -t` counts (code,
# read-only data and any unwind tables) over the objects compiled from
# diag/embedded, beside its target of at most 48 KiB (49,152 bytes).
# Usage: bench/size.sh [BUILD_DIR]   (default: build/ppc, the board's build;
#        another build gives its own processor's figure)
# The size program is the one beside the build's binutils (powerpc-linux-gnu-size
# for build/ppc); the target stands beside a PowerPC build's figure only.
# Shows the figure and asserts none; exits non-zero only when there is
# nothing to measure.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/ppc}"
target=49152

die() { echo "size.sh: $*" >&2; exit 2; }
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || die "$build is no configured build folder: cmake --preset ppc first"
nm="$(sed -n 's/^CMAKE_NM:[A-Z]*=//p' "$cache")"
size_tool="${nm%nm}size"
[ -n "$nm" ] && [ -x "$size_tool" ] || size_tool=size
processor="$(sed -n 's/^set(CMAKE_SYSTEM_PROCESSOR "\(.*\)")/\1/p' "$build"/CMakeFiles/*/CMakeSystem.cmake | head -n 1)"

mapfile -t objects < <(find "$build/CMakeFiles" -path '*.dir/diag/embedded/*.o' | sort)
[ ${#objects[@]} -gt 0 ] || die "no object of diag/embedded in $build: build it first"
totals="$("$size_tool" -t "${objects[@]}" | tail -n 1)" || die "$size_tool failed"
read -r text data bss _ <<<"$totals"

group() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }
note="(built for $processor: the target is the board's)"
if [ "$processor" = powerpc ]; then
  verdict=met
  [ "$text" -le "$target" ] || verdict="NOT met"
  note="target at most $(group "$target") (48 KiB): $verdict"
fi
echo "size of the tool ($(basename "$size_tool") -t, ${#objects[@]} objects of diag/embedded in $build)"
printf '  %-44s %8s   %s\n' "text (code, read-only data, unwind tables)" "$(group "$text")" "$note"
printf '  %-44s %8s\n' "data" "$(group "$data")" "bss" "$(group "$bss")"
