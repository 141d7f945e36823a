#!/usr/bin/env bash
# The program as it is installed: the Debian package built from the build tree, unpacked into a
# scratch root, and `cmake --install` into a prefix and under DESTDIR. In each the programs are
# run through their links in bin/: both must find pretty.xsl in lib/velmora.
# Usage: install_test.sh BUILD_DIR FIXTURES WORK
set -euo pipefail
build=$1
fixtures=$2
work=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# What every installation holds, below its prefix.
layout=(
    "l bin/velmora ../lib/velmora/velmora"
    "l bin/velmora-cli ../lib/velmora/velmora-cli"
    "f lib/velmora/velmora"
    "f lib/velmora/velmora-cli"
    "f lib/velmora/pretty.xsl"
    "f share/applications/velmora.desktop"
    "f share/icons/hicolor/scalable/apps/velmora.svg"
    "f share/metainfo/org.example.velmora.metainfo.xml"
    "f share/man/man1/velmora-cli.1.gz"
    "f share/man/man1/velmora.1.gz"
    "f share/doc/velmora/copyright"
)

check_layout() {
    local prefix=$1 kind path target
    for entry in "${layout[@]}"; do
        read -r kind path target <<<"$entry"
        if [ "$kind" = l ]; then
            [ -L "$prefix/$path" ] || fail "$prefix/$path is not a link"
            [ "$(readlink "$prefix/$path")" = "$target" ] ||
                fail "$prefix/$path leads to $(readlink "$prefix/$path"), not $target"
            [ -x "$prefix/$path" ] || fail "$prefix/$path leads nowhere"
        else
            [ -f "$prefix/$path" ] || fail "$prefix/$path is missing"
        fi
    done
    desktop-file-validate "$prefix/share/applications/velmora.desktop" ||
        fail "velmora.desktop is not valid"
    appstreamcli validate --no-net --pedantic \
        "$prefix/share/metainfo/org.example.velmora.metainfo.xml" >/dev/null ||
        fail "the metainfo file is not valid"
    gzip -t "$prefix"/share/man/man1/*.gz || fail "a manual page is not gzip data"
    grep -qx "License: Expat" "$prefix/share/doc/velmora/copyright" ||
        fail "the copyright file names no licence"
}

# The installed programs, started through their links: version, convert, format, the window.
check_programs() {
    local prefix=$1 out
    out=$("$prefix/bin/velmora-cli" --version) || fail "velmora-cli --version failed"
    [[ $out =~ ^velmora-cli\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "velmora-cli --version: $out"

    "$prefix/bin/velmora-cli" convert "$fixtures/ini/window-paths.ini" "$work/doc.xml" ||
        fail "installed velmora-cli cannot convert"
    grep -q "<Section><Name>Window</Name>" "$work/doc.xml" || fail "unexpected document"
    "$prefix/bin/velmora-cli" format "$work/doc.xml" >"$work/laid-out.xml"
    cmp -s "$work/laid-out.xml" "$fixtures/xml/indented.xml" ||
        fail "installed velmora-cli format did not lay the document out: pretty.xsl not found?"

    out=$("$prefix/bin/velmora" --version) || fail "velmora --version failed"
    local real
    real=$(cd "$prefix/lib/velmora" && pwd -P)
    grep -qx "pretty.xsl: $real/pretty.xsl" <<<"$out" ||
        fail "installed velmora does not find pretty.xsl: $out"

    # Still running when stopped after two seconds: it started and kept its window up.
    local rc=0
    QT_QPA_PLATFORM=offscreen timeout 2 "$prefix/bin/velmora" "$fixtures/ini/window-paths.ini" \
        >"$work/window.log" 2>&1 || rc=$?
    [ "$rc" -eq 124 ] || fail "installed velmora ended with $rc: $(cat "$work/window.log")"
}

# The package.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
debs=("$work"/cpack/velmora_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no package"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 libqt6svg6 libxml2 libxslt1.1 libc6; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = velmora ] || fail "package name"
dpkg-deb -x "$deb" "$work/root"
check_layout "$work/root/usr"
check_programs "$work/root/usr"

# cmake --install into a prefix, and into a staging root.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.log")"
check_layout "$work/prefix"
check_programs "$work/prefix"
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >"$work/staged.log" 2>&1 ||
    fail "cmake --install under DESTDIR: $(cat "$work/staged.log")"
check_layout "$work/staged/usr"
echo "package and installations as expected"
