#!/usr/bin/env bash
# velmora-cli get and set on the section-list document of a generated 10 MB INI file: wall time
# and peak memory of each call. Usage: bench/get_set.sh [BUILD_DIR]
# (VELMORA_GEN_INI: the workload generator; VELMORA_BENCH_SIZE, default 10MB; VELMORA_BENCH_RUNS,
# default 5)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
gen=${VELMORA_GEN_INI:-$here/gen_ini.py}
cli=$build/velmora-cli
size=${VELMORA_BENCH_SIZE:-10MB}
runs=${VELMORA_BENCH_RUNS:-5}

[ -x "$cli" ] || { echo "no $cli; build first" >&2; exit 2; }
source "$here/../scripts/deps"
velmora_install_deps time

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$gen" many "$size" "$work/bench.ini" >/dev/null
meta() { awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$work/bench.ini.meta"; }
section=$(meta probe_section)
key=$(meta probe_key)
value=$(meta probe_value)

measure() {  # label, command...
    local label=$1
    shift
    /usr/bin/time -o "$work/time" -f '%e s %M KB' "$@" >"$work/out"
    printf '%-8s %s\n' "$label" "$(cat "$work/time")"
}

echo "INI: $(meta bytes) bytes, $(meta sections) sections, $(meta keys) keys; probe [$section] $key"
measure convert "$cli" convert "$work/bench.ini" "$work/bench.xml"
echo "XML: $(stat -c %s "$work/bench.xml") bytes"
for run in $(seq "$runs"); do
    measure get "$cli" get "$work/bench.xml" "$section" "$key"
    [ "$(cat "$work/out")" = "$value" ] || { echo "get returned '$(cat "$work/out")'" >&2; exit 1; }
done
for run in $(seq "$runs"); do
    measure set "$cli" set "$work/bench.xml" "$section" "$key" "value-$run"
done
"$cli" get "$work/bench.xml" "$section" "$key" | grep -qx "value-$runs" || { echo "set not saved" >&2; exit 1; }
