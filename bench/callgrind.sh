#!/usr/bin/env bash
# Callgrind instruction counts, side by side in one run, of
#   embeddedDiag on a healthy Velmora, Corvan and Quendel board
#                                               (Velmora target: at most 3,000,000)
#   vpdRead of a whole Corvan VPD, 4096 bytes   (target: at most 0.40 of xxd -g1's)
#   xxd -g1 over the same bytes, the board's vpd.bin
#   vpdWrite of a 2,048-line data file on a Quendel 32 KiB SEEPROM (-dev 0)
#                                               (target: at most half of xxd -r's)
#   boardsim import of the same 32 KiB as a vpdRead dump
#                                               (target: at most half of xxd -r's)
#   xxd -r patching the same 32 KiB into a copy of the SEEPROM's image
#   /bin/true, what any process costs at least
# Beside the Velmora run stands what formatting its trace costs a line
# (formatTraceLine, target: at most 86 instructions, half of what it took).
# Beside each run of the tool stands the tool's own count: the run's less
# what the platform entry points (sysModInit, sysModClose, sysctrl_*, hil*)
# cost with all they call, which here is the simulated board. Beside the
# import stands what storing the board costs of it (saveBoard).
# The data file and the dump are made here, the same on every run.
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
trace_line_target=86

die() { echo "callgrind.sh: $*" >&2; exit 2; }
for program in embedded_diag embeddedDiag vpdRead vpdWrite boardsim; do
  [ -x "$bin/$program" ] || die "$bin/$program not found: build the host configuration first"
done
work="$(mktemp -d)" || die "no temporary folder"
trap 'rm -rf "$work"' EXIT

for type in velmora corvan quendel; do
  "$bin/boardsim" create "$work/$type" --type $type >/dev/null || die "boardsim create $type failed"
done
"$bin/boardsim" create "$work/write" --type quendel >/dev/null || die "boardsim create quendel failed"
"$bin/boardsim" create "$work/import" --type quendel >/dev/null || die "boardsim create quendel failed"
vpd="$work/corvan/vpd.bin"
[ "$(wc -c <"$vpd")" -eq 4096 ] || die "the Corvan board's vpd.bin does not hold 4096 bytes"
seeprom="$work/write/seeprom0.bin"
[ "$(wc -c <"$seeprom")" -eq 32768 ] || die "the Quendel board's seeprom0.bin does not hold 32768 bytes"

# 2,048 lines of 16 bytes in vpdRead's dump format, which is a data file
# too; the dump adds vpdRead's last line.
awk 'BEGIN {
  for (line = 0; line < 2048; line++) {
    printf "%04x: ", line * 16
    for (i = 0; i < 16; i++) {
      a = line * 16 + i
      printf "%02x ", (a * 7 + int(a / 256) * 13 + 5) % 256
    }
    printf "\n"
  }
}' >"$work/data.txt"
{ cat "$work/data.txt"; echo "quendelVpdRead: Done."; } >"$work/dump.txt"
# The same bytes in xxd's own format, for xxd -r to patch into a copy.
have_xxd=yes
command -v xxd >/dev/null 2>&1 || have_xxd=
if [ -n "$have_xxd" ]; then
  sed 's/^[0-9a-f]*: //' "$work/data.txt" | xxd -r -p >"$work/patch.bin"
  xxd "$work/patch.bin" >"$work/patch.xxd"
  cp "$seeprom" "$work/patched.bin"
fi

have_valgrind=yes
command -v valgrind >/dev/null 2>&1 || have_valgrind=
have_annotate=yes
command -v callgrind_annotate >/dev/null 2>&1 || have_annotate=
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

# inclusive NAME REGEX: the inclusive cost in NAME's profile of the
# functions whose names match REGEX. A function's code inlined from a
# header is listed again under the header's name, inside the function's
# own entry, so each function counts once, by its largest entry.
inclusive() {
  [ -n "$have_annotate" ] && [ -n "${count[$1]:-}" ] || return
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$1.callgrind" 2>/dev/null |
    awk -v want="$2" '
      match($0, /^ *[0-9,]+ +\( *[0-9.]+%\) +/) {
        fn = substr($0, RSTART + RLENGTH)
        sub(/ \[[^]]*\]$/, "", fn)
        sub(/^[^:]*:/, "", fn)
        sub(/\(.*/, "", fn)
        if (fn !~ want) next
        n = $1
        gsub(/,/, "", n)
        if (n + 0 > best[fn]) best[fn] = n + 0
      }
      END { s = 0; for (f in best) s += best[f]; print s }'
}

platform_calls='^(sysModInit|sysModClose|sysctrl_[A-Za-z0-9_]*|hil[A-Za-z0-9_]*)$'
declare -A own
own_count() {
  local platform
  platform="$(inclusive "$1" "$platform_calls")"
  [ -n "$platform" ] && own[$1]=$((count[$1] - platform))
}

for type in velmora corvan quendel; do
  BOARDSIM_DIR="$work/$type" measure diag_$type 0 "$bin/embeddedDiag"
done
BOARDSIM_DIR="$work/corvan" measure vpdread 0 "$bin/vpdRead"
measure xxd 0 xxd -g1 "$vpd"
BOARDSIM_DIR="$work/write" measure vpdwrite 0 "$bin/vpdWrite" -dev 0 -tfile "$work/data.txt"
measure import 0 "$bin/boardsim" import "$work/import" --dev 0 "$work/dump.txt"
if [ -n "$have_xxd" ]; then
  measure xxd_r 0 xxd -r "$work/patch.xxd" "$work/patched.bin"
else
  why[xxd_r]="no xxd"
fi
measure true 0 /bin/true
for name in diag_velmora diag_corvan diag_quendel vpdread vpdwrite; do
  own_count $name
done
store="$(inclusive import '^boardsim::saveBoard$')"

# The dump's bytes, one blank-separated line: the same for both dumpers.
dump_bytes() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

# A dump that shows other bytes than xxd does would not be the same work.
if [ -n "${count[vpdread]:-}" ] && [ -n "${count[xxd]:-}" ]; then
  ours="$(sed -n 's/^[0-9a-f]*: //p' "$work/vpdread.out" | dump_bytes)"
  theirs="$(cut -c11-57 "$work/xxd.out" | dump_bytes)"
  if [ "$ours" != "$theirs" ]; then
    unset 'count[vpdread]'
    why[vpdread]="dump differs from xxd's"
  fi
fi
# Nor would a write or an import that stores other bytes than xxd -r.
for name in vpdwrite import; do
  board="$work/write"
  [ $name = import ] && board="$work/import"
  if [ -n "${count[$name]:-}" ] && [ -n "${count[xxd_r]:-}" ] &&
    ! cmp -s "$board/seeprom0.bin" "$work/patched.bin"; then
    unset "count[$name]"
    why[$name]="bytes differ from xxd -r's"
  fi
done

grouped() { echo "$1" | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta'; }
figure() { if [ -n "${count[$1]:-}" ]; then grouped "${count[$1]}"; else echo "n/a (${why[$1]:-?})"; fi; }
own_figure() {
  if [ -n "${own[$1]:-}" ]; then grouped "${own[$1]}"
  elif [ -n "${count[$1]:-}" ]; then echo "n/a"
  fi
}
verdict() { if [ "$1" = 1 ]; then echo met; else echo missed; fi; }
# ratio NAME BASE WHAT [TARGET]: NAME's count as a share of BASE's, against
# TARGET (default 0.50), in hundredths.
ratio() {
  [ -n "${count[$1]:-}" ] && [ -n "${count[$2]:-}" ] || return
  local r target="${4:-50}"
  r="$(awk -v a="${count[$1]}" -v b="${count[$2]}" 'BEGIN { printf "%.3f", a / b }')"
  echo "$r of $3, target at most 0.$target: $(verdict $((100 * count[$1] <= target * count[$2])))"
}

velmora_note=
if [ -n "${count[diag_velmora]:-}" ]; then
  velmora_note="target at most $(grouped $velmora_target): $(verdict $((count[diag_velmora] <= velmora_target)))"
fi
trace_note="n/a"
trace_lines="$(wc -l <"$work/velmora/trace.txt" 2>/dev/null || echo 0)"
formatting="$(inclusive diag_velmora '^boardsim::formatTraceLine$')"
if [ -n "$formatting" ] && [ "$formatting" -gt 0 ] && [ "$trace_lines" -gt 0 ]; then
  per_line=$(((formatting + trace_lines / 2) / trace_lines))
  trace_note="$per_line a line over $(grouped "$trace_lines") lines, target at most $trace_line_target: $(verdict $((per_line <= trace_line_target)))"
fi
import_note="$(ratio import xxd_r "xxd -r")"
if [ -n "${count[import]:-}" ] && [ -n "$store" ]; then
  import_note="storing the board $(grouped "$store"); $import_note"
fi

echo "callgrind instruction counts ($bin)"
row() { printf '  %-46s %18s %14s   %s\n' "$1" "$2" "$3" "$4" | sed 's/ *$//'; }
row "" "whole run" "the tool's own" ""
row "embeddedDiag, healthy Velmora board" "$(figure diag_velmora)" "$(own_figure diag_velmora)" "$velmora_note"
row "embeddedDiag, healthy Corvan board" "$(figure diag_corvan)" "$(own_figure diag_corvan)" ""
row "embeddedDiag, healthy Quendel board" "$(figure diag_quendel)" "$(own_figure diag_quendel)" ""
row "  its trace's lines formatted (formatTraceLine)" "" "" "$trace_note"
row "vpdRead, whole Corvan VPD (4096 bytes)" "$(figure vpdread)" "$(own_figure vpdread)" "$(ratio vpdread xxd "xxd -g1" 40)"
row "xxd -g1, the same 4096 bytes" "$(figure xxd)" "" ""
row "vpdWrite, 2,048-line file, 32 KiB SEEPROM" "$(figure vpdwrite)" "$(own_figure vpdwrite)" "$(ratio vpdwrite xxd_r "xxd -r")"
row "boardsim import, the same 32 KiB as a dump" "$(figure import)" "" "$import_note"
row "xxd -r, patching the same 32 KiB" "$(figure xxd_r)" "" ""
row "/bin/true" "$(figure true)" "" ""
exit 0
