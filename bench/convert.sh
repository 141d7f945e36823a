#!/usr/bin/env bash
# Convert time and peak memory for generated INI files of 1, 10 and 100 MB, and the growth from
# 10 MB to 100 MB. Usage: bench/convert.sh [BUILD_DIR] [SIZES...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift || true
sizes=("${@:-1MB 10MB 100MB}")
read -r -a sizes <<<"${sizes[*]}"
gen=${VELMORA_GEN_INI:-$here/gen_ini.py}
work=${VELMORA_BENCH_WORK:-$(mktemp -d)}
cli=$build/velmora-cli

declare -A seconds
printf '%-8s %12s %10s %12s\n' size ini_bytes seconds peak_kb
for size in "${sizes[@]}"; do
    ini=$work/many-$size.ini
    [ -f "$ini" ] || python3 "$gen" many "$size" "$ini" >/dev/null
    best=""
    peak=""
    for run in 1 2 3; do
        out=$( { /usr/bin/time -f '%e %M' "$cli" convert "$ini" "$work/many-$size.xml"; } 2>&1 )
        read -r s kb <<<"$out"
        if [ -z "$best" ] || awk "BEGIN{exit !($s < $best)}"; then best=$s; peak=$kb; fi
    done
    seconds[$size]=$best
    printf '%-8s %12s %10s %12s\n' "$size" "$(stat -c %s "$ini")" "$best" "$peak"
done
if [ -n "${seconds[10MB]:-}" ] && [ -n "${seconds[100MB]:-}" ]; then
    awk -v a="${seconds[10MB]}" -v b="${seconds[100MB]}" 'BEGIN{printf "growth 10MB -> 100MB: %.1fx\n", b/a}'
fi
