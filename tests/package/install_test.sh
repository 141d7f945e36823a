#!/usr/bin/env bash
# The program as it is installed: the Debian package built from the build tree, unpacked into a
# scratch root, and `cmake --install` into a prefix and under DESTDIR. In each the programs are
# run through their links in bin/: both must find pretty.xsl in lib/velmora. lintian finds
# nothing to say of the package, and *.ini files are of the type the desktop entry opens; as root,
# where no velmora package is installed, the package is also installed in the system and removed.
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
    "f share/doc/velmora/changelog.gz"
    "f share/mime/packages/velmora.xml"
    "f share/bash-completion/completions/velmora-cli"
    "f share/zsh/vendor-completions/_velmora-cli"
    "f share/fish/vendor_completions.d/velmora-cli.fish"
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
    local gz
    for gz in "$prefix"/share/man/man1/*.gz "$prefix/share/doc/velmora/changelog.gz"; do
        gzip -t "$gz" || fail "$gz is not gzip data"
        # Bytes 4 to 7 of the header: the time stamp, which gzip -n leaves 0.
        [ "$(od -An -tu4 -j4 -N4 "$gz" | tr -d ' ')" = 0 ] || fail "$gz holds a time stamp"
    done
    xmllint --noout "$prefix/share/mime/packages/velmora.xml" || fail "the MIME file is not XML"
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

# lintian: no error, no warning, and none of its notes on hardening, but for the checked
# functions in a build that does not check them (Debug, sanitizers; see cmake/velmora_flags.cmake).
command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps installs it)"
lintian --fail-on none --display-info "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian did not run: $(cat "$work/lintian.log")"
grep -v "running with root privileges" "$work/lintian.log" || true
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
findings='^(E|W): |hardening-'
if [ "$(cached CMAKE_BUILD_TYPE)" = Debug ] || [ -n "$(cached VELMORA_SANITIZE)" ]; then
    findings='^(E|W): |hardening-no-(relro|bindnow|pie)'
fi
if grep -Eq "$findings" "$work/lintian.log"; then
    fail "lintian: $(grep -E "$findings" "$work/lintian.log")"
fi
# The latest entry of the changelog is of this version.
version=$(dpkg-deb -f "$deb" Version)
zcat "$work/root/usr/share/doc/velmora/changelog.gz" | head -1 | grep -q "^velmora ($version) " ||
    fail "the changelog's latest entry is not of $version"

# An INI file's type and the application that opens it, as xdg-mime tells them in a session with
# no desktop (by shared-mime-info's database) and in GNOME's (by GIO). $1: the data folders.
check_ini_type() {
    local data_dirs=$1 desktop type app
    printf '[Window]\nTitle=x\n' >"$work/x.ini"
    mkdir -p "$work/home" "$work/no-config"
    for desktop in "" GNOME; do
        [ "$desktop" = GNOME ] && ! command -v gio >/dev/null && continue
        type=$(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/home" \
            XDG_CONFIG_DIRS="$work/no-config" XDG_DATA_DIRS="$data_dirs" \
            XDG_CURRENT_DESKTOP="$desktop" xdg-mime query filetype "$work/x.ini")
        [ "$type" = text/x-dosini ] || fail "xdg-mime (desktop '$desktop'): x.ini is $type"
        app=$(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$work/home" \
            XDG_CONFIG_DIRS="$work/no-config" XDG_DATA_DIRS="$data_dirs" \
            XDG_CURRENT_DESKTOP="$desktop" xdg-mime query default text/x-dosini)
        [ "$app" = velmora.desktop ] || fail "xdg-mime (desktop '$desktop'): INI files open in '$app'"
    done
}

if ! command -v xdg-mime >/dev/null; then
    echo "xdg-utils is not installed: the type of INI files is not checked"
else
    # The unpacked package, its databases built as the triggers of shared-mime-info and
    # desktop-file-utils build them on install.
    update-mime-database "$work/root/usr/share/mime" >"$work/mime.log" 2>&1 ||
        fail "update-mime-database: $(cat "$work/mime.log")"
    update-desktop-database "$work/root/usr/share/applications" ||
        fail "update-desktop-database failed"
    check_ini_type "$work/root/usr/share:/usr/share"
fi

# The package installed in the system and removed, its triggers run by dpkg. One run at a time
# on the machine; never over a velmora package that was there before.
system_install() {
    exec 9>/run/lock/velmora-package-test
    flock -w 600 9 || fail "another run holds /run/lock/velmora-package-test"
    if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q "ok installed"; then
        echo "velmora is installed in the system: the package is not installed over it"
        return
    fi
    local apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq --no-install-recommends)
    trap 'DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge velmora >/dev/null 2>&1 || true' EXIT
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$deb" >"$work/apt.log" 2>&1 ||
        fail "apt-get install: $(cat "$work/apt.log")"
    [ -f /usr/share/mime/packages/velmora.xml ] || fail "the package put no MIME file in place"
    grep -q "text/x-dosini" /usr/share/mime/globs2 || fail "the MIME database was not rebuilt"
    check_ini_type /usr/local/share:/usr/share
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge velmora >"$work/apt.log" 2>&1 ||
        fail "apt-get purge: $(cat "$work/apt.log")"
    trap - EXIT
    [ ! -e /usr/lib/velmora ] || fail "/usr/lib/velmora is left after removal"
    echo "installed in the system and removed"
}
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is not installed in the system"
elif ! command -v xdg-mime >/dev/null; then
    echo "xdg-utils is not installed: the package is not installed in the system"
else
    system_install
fi

# cmake --install into a prefix, and into a staging root.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.log")"
check_layout "$work/prefix"
check_programs "$work/prefix"
DESTDIR="$work/staged" cmake --install "$build" --prefix /usr >"$work/staged.log" 2>&1 ||
    fail "cmake --install under DESTDIR: $(cat "$work/staged.log")"
check_layout "$work/staged/usr"
echo "package and installations as expected"
