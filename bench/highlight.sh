#!/usr/bin/env bash
# The cost of the views' colouring: Open INI File and Convert in the window on a generated INI
# file (50 MB unless told), with the colouring as built, without any, and with a highlighter that
# colours every line. Each way runs RUNS times (3), alternating; the best time and its peak
# memory are shown, with the ratio to the run without colouring.
# Usage: bench/highlight.sh [BUILD_DIR] [BYTES]   (BUILD_DIR configured with -DVELMORA_BENCH=ON)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
bytes=${2:-50000000}
runs=${RUNS:-3}
gen=${VELMORA_GEN_INI:-$here/gen_ini.py}
work=${VELMORA_BENCH_WORK:-$(mktemp -d)}
bench=$build/highlight_bench
[ -x "$bench" ] || { echo "no $bench: configure with -DVELMORA_BENCH=ON and build" >&2; exit 2; }

ini=$work/many-$bytes.ini
[ -f "$ini" ] || python3 "$gen" many "$bytes" "$ini" >/dev/null
modes=(plain painted every-line)
declare -A best peak
for ((run = 1; run <= runs; run++)); do
    for mode in "${modes[@]}"; do
        out=$( { QT_QPA_PLATFORM=offscreen /usr/bin/time -f 'peak %M' "$bench" "$mode" "$ini"; } 2>&1 )
        s=$(grep -E '^[0-9.]+$' <<<"$out")
        kb=$(sed -n 's/^peak //p' <<<"$out")
        if [ -z "${best[$mode]:-}" ] || awk "BEGIN{exit !($s < ${best[$mode]})}"; then
            best[$mode]=$s
            peak[$mode]=$kb
        fi
    done
done
printf 'INI file: %s bytes, %s lines\n' "$(stat -c %s "$ini")" "$(wc -l <"$ini")"
printf '%-12s %10s %8s %12s\n' colouring seconds ratio peak_kb
for mode in "${modes[@]}"; do
    awk -v m="$mode" -v s="${best[$mode]}" -v p="${best[plain]}" -v k="${peak[$mode]}" \
        'BEGIN{printf "%-12s %10.3f %7.2fx %12s\n", m, s, s/p, k}'
done
