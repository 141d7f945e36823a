#!/usr/bin/env bash
# Big and odd INI files as the fault table has them: velmora-cli convert against the Python peer
# (configparser and ElementTree) on the same file, with each one's exit code, wall time and peak
# memory. Usage: bench/faults.sh [BUILD_DIR]
# (VELMORA_PEER: the peer script; VELMORA_BENCH_WORK: where the files are made, default a new
# temporary folder, removed at the end)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
peer=${VELMORA_PEER:-$here/peers/convert_etree.py}
cli=$build/velmora-cli

[ -x "$cli" ] || { echo "no $cli; build first" >&2; exit 2; }
[ -f "$peer" ] || { echo "no peer at $peer; set VELMORA_PEER" >&2; exit 2; }
source "$here/../scripts/deps"
velmora_install_deps time

if [ -n "${VELMORA_BENCH_WORK:-}" ]; then
    work=$VELMORA_BENCH_WORK
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
def make(name, write):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        with open(path, "w", newline="") as f:
            write(f)
make("line-100MB.ini", lambda f: f.write("[S]\nk=" + "v" * 100_000_000 + "\n"))
make("comment-100MB.ini", lambda f: f.write("[S]\n;" + "c" * 100_000_000 + "\nk=v\n"))
make("sections-1M.ini", lambda f: f.writelines("[S%07d]\n" % i for i in range(1_000_000)))
make("empty.ini", lambda f: None)
PY
[ -f "$work/binary.ini" ] || cp "$(command -v ls)" "$work/binary.ini"

measure() {  # label, command...
    local label=$1 rc=0
    shift
    /usr/bin/time -o "$work/time" -f '%e s %M KB' "$@" >/dev/null 2>"$work/err" || rc=$?
    printf '  %-8s exit %-3s %s   %s\n' "$label" "$rc" "$(tail -n 1 "$work/time")" \
        "$(head -c 110 "$work/err" | head -n 1)"
}

for ini in line-100MB comment-100MB sections-1M binary empty; do
    echo "$ini.ini ($(stat -c %s "$work/$ini.ini") bytes)"
    measure velmora "$cli" convert "$work/$ini.ini" "$work/$ini.xml"
    measure peer python3 "$peer" "$work/$ini.ini" "$work/$ini.peer.xml"
done
