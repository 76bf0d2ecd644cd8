#!/usr/bin/env bash
# Callgrind instruction counts, side by side in one run, of
#   embeddedDiag on a healthy Velmora board     (target: at most 3,000,000)
#   vpdRead of a whole Corvan VPD, 4096 bytes   (target: at most half of xxd's)
#   xxd -g1 over the same bytes, the board's vpd.bin
#   /bin/true, what any process costs at least
# Usage: bench/callgrind.sh [BUILD_DIR]   (default: build/host; a host build)
# The figures are shown, not asserted: one that cannot be taken (valgrind or
# xxd missing, a run that fails) shows as n/a and the script still exits 0.
# It exits non-zero only when it cannot run at all (no built tool, no board).
# valgrind and xxd come with scripts/deps.sh --bench.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/host}"
bin="$build/bin"
velmora_target=3000000

die() { echo "callgrind.sh: $*" >&2; exit 2; }
for program in embedded_diag embeddedDiag vpdRead boardsim; do
  [ -x "$bin/$program" ] || die "$bin/$program not found: build the host configuration first"
done
work="$(mktemp -d)" || die "no temporary folder"
trap 'rm -rf "$work"' EXIT

"$bin/boardsim" create "$work/velmora" --type velmora >/dev/null || die "boardsim create velmora failed"
"$bin/boardsim" create "$work/corvan" --type corvan >/dev/null || die "boardsim create corvan failed"
vpd="$work/corvan/vpd.bin"
[ "$(wc -c <"$vpd")" -eq 4096 ] || die "the Corvan board's vpd.bin does not hold 4096 bytes"

have_valgrind=yes
command -v valgrind >/dev/null 2>&1 || have_valgrind=
declare -A count why

# measure NAME STATUS COMMAND...: runs COMMAND under callgrind (the caller
# sets its environment) and keeps its instruction count when it exits with
# STATUS; its output goes to $work/NAME.out.
measure() {
  local name="$1" status="$2" rc
  shift 2
  if [ -z "$have_valgrind" ]; then
    why[$name]="no valgrind"
    return
  fi
  if ! command -v "$1" >/dev/null 2>&1; then
    why[$name]="no $1"
    return
  fi
  valgrind --tool=callgrind --callgrind-out-file="$work/$name.callgrind" "$@" \
    >"$work/$name.out" 2>"$work/$name.log" </dev/null
  rc=$?
  if [ $rc -ne "$status" ]; then
    why[$name]="exit $rc"
    return
  fi
  count[$name]="$(awk '/^summary:/ { print $2 }' "$work/$name.callgrind" 2>/dev/null)"
  [ -n "${count[$name]}" ] || why[$name]="no count"
}

# The dump's bytes, one blank-separated line: the same for both dumpers.
dump_bytes() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

BOARDSIM_DIR="$work/velmora" measure velmora 0 "$bin/embeddedDiag"
BOARDSIM_DIR="$work/corvan" measure vpdread 0 "$bin/vpdRead"
measure xxd 0 xxd -g1 "$vpd"
measure true 0 /bin/true

# A dump that shows other bytes than xxd does would not be the same work.
if [ -n "${count[vpdread]:-}" ] && [ -n "${count[xxd]:-}" ]; then
  ours="$(sed -n 's/^[0-9a-f]*: //p' "$work/vpdread.out" | dump_bytes)"
  theirs="$(cut -c11-57 "$work/xxd.out" | dump_bytes)"
  if [ "$ours" != "$theirs" ]; then
    unset 'count[vpdread]'
    why[vpdread]="dump differs from xxd's"
  fi
fi

grouped() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }
figure() { if [ -n "${count[$1]:-}" ]; then grouped "${count[$1]}"; else echo "n/a (${why[$1]:-?})"; fi; }
verdict() { if [ "$1" = 1 ]; then echo met; else echo missed; fi; }

velmora_note=
if [ -n "${count[velmora]:-}" ]; then
  velmora_note="target at most $(grouped $velmora_target): $(verdict $((count[velmora] <= velmora_target)))"
fi
vpdread_note=
if [ -n "${count[vpdread]:-}" ] && [ -n "${count[xxd]:-}" ]; then
  ratio="$(awk -v a="${count[vpdread]}" -v b="${count[xxd]}" 'BEGIN { printf "%.2f", a / b }')"
  vpdread_note="$ratio of xxd -g1, target at most 0.50: $(verdict $((2 * count[vpdread] <= count[xxd])))"
fi

echo "callgrind instruction counts ($bin)"
row() { printf '  %-42s %18s   %s\n' "$1" "$2" "$3" | sed 's/ *$//'; }
row "embeddedDiag, healthy Velmora board" "$(figure velmora)" "$velmora_note"
row "vpdRead, whole Corvan VPD (4096 bytes)" "$(figure vpdread)" "$vpdread_note"
row "xxd -g1, the same 4096 bytes" "$(figure xxd)" ""
row "/bin/true" "$(figure true)" ""
exit 0
