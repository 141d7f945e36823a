#!/usr/bin/env bash
# The exit-code contract of every command, one table of commands x outcomes: 0 done, 1 the answer
# is no, 2 the command could not run. A failure says why on stderr, each line prefixed;
# stdout stays empty, but for format, which prints a text it cannot lay out as it stands.
# Usage: exit_contract_test.sh CLI FIXTURES WORK
set -u
cli=$1 fixtures=$2 work=$3
source "$(dirname "$0")/check.sh" "$work"

# Root reads and writes every file: the rows of permissions (marked @) run as nobody, or not at
# all where nobody cannot run the program.
as_user=()
if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${as_user[@]}" test -x "$cli" || as_user=(skip)
fi

# The files each row starts from, made afresh for every row.
mkdir seed && cd seed || exit 1
cp "$fixtures/ini/window-paths.ini" good.ini
cp "$fixtures/ini/control-char-entry.ini" control.ini
cp "$fixtures/ini/binary-image.ini" binary.ini
"$cli" convert good.ini doc.xml || exit 1
"$cli" set doc.xml Window Title $'two\nlines' || exit 1
mv doc.xml broken-lines.xml
"$cli" convert good.ini doc.xml || exit 1
printf '[Window]\nWidth=1\n' > other.ini
"$cli" convert other.ini other.xml || exit 1
cp "$fixtures/xml/wrong-root.xml" wrong-root.xml
cp "$fixtures/xml/not-well-formed.xml" broken.xml
mkdir folder.xml folder.ini ro-folder
# secret.* are made unreadable in each row's copy: a copy of seed could not read them.
cp good.ini secret.ini
cp doc.xml secret.xml
cp doc.xml ro.xml && chmod 444 ro.xml
cp good.ini ro.ini && chmod 444 ro.ini
chmod 555 ro-folder
# format without pretty.xsl beside the program.
mkdir bare && cp "$cli" bare/velmora-cli
cd .. || exit 1

# code|what|command, run in a fresh copy of seed: "cli" is velmora-cli (as nobody in @ rows);
# "locked FILE cli ..." runs it while another program holds an exclusive lock on FILE.
table=$(cat <<'TABLE'
0|convert|cli convert good.ini out.xml
0|convert from standard input|cat good.ini | cli convert - out.xml
0|convert to standard output|cli convert good.ini - >/dev/null
1|convert a control character, the line named|cli convert control.ini out.xml
1|convert a binary file|cli convert binary.ini out.xml
2|convert usage|cli convert good.ini
2|convert a missing file|cli convert missing.ini out.xml
2|convert a folder|cli convert folder.ini out.xml
2|convert a FIFO|mkfifo fifo.ini && cli convert fifo.ini out.xml
2|convert into a missing folder|cli convert good.ini gone/out.xml
2|convert onto itself|cli convert good.ini good.ini
2|convert a locked target|locked out.xml cli --wait 0 convert good.ini out.xml
@2|convert an unreadable file|cli convert secret.ini out.xml
@2|convert into a read-only folder|cli convert good.ini ro-folder/out.xml
0|get|cli get doc.xml Window Width
0|get an empty value|cli get doc.xml Window Flag
0|get none with --default|cli get doc.xml Window Height --default 1
0|get from standard input|cat doc.xml | cli get - Window Width
1|get no such key|cli get doc.xml Window Height
1|get no such section|cli get doc.xml window Width
1|get from a document of another root|cli get wrong-root.xml Window Width
2|get usage|cli get doc.xml Window
2|get a missing file|cli get missing.xml Window Width
2|get a missing file with --default|cli get missing.xml Window Width --default 1
2|get an INI file|cli get good.ini Window Width --default 1
2|get a folder|cli get folder.xml Window Width
2|get a locked file|locked doc.xml cli --wait 0 get doc.xml Window Width
@2|get an unreadable file|cli get secret.xml Window Width
0|set|cli set doc.xml Window Width 1
1|set no such key|cli set doc.xml Window Height 1
1|set no such section|cli set doc.xml window Width 1
2|set usage|cli set doc.xml Window Width
2|set a missing file|cli set missing.xml Window Width 1
2|set a document that does not load|cli set broken.xml Window Width 1
2|set a locked file|locked doc.xml cli --wait 0 set doc.xml Window Width 1
@2|set a read-only file|cli set ro.xml Window Width 1
0|format|cli format doc.xml
0|format from standard input|cat doc.xml | cli format -
1|format a text that is no XML|cli format good.ini
1|format a document that does not load|cli format broken.xml
1|format without pretty.xsl|timeout 20 bare/velmora-cli format doc.xml
2|format usage|cli format
2|format a missing file|cli format missing.xml
2|format a folder|cli format folder.xml
2|format a locked file|locked doc.xml cli --wait 0 format doc.xml
0|format to a file|cli format doc.xml out.xml
2|format usage of three arguments|cli format doc.xml out.xml more
2|format to a locked file|locked out.xml cli --wait 0 format doc.xml out.xml
@2|format to a read-only file|cli format doc.xml ro.xml
0|apply|cli apply doc.xml good.ini
1|apply a document that does not match|cli apply other.xml good.ini
2|apply usage|cli apply doc.xml
2|apply a missing document|cli apply missing.xml good.ini
2|apply to a missing file|cli apply doc.xml missing.ini
2|apply a document that does not load|cli apply broken.xml good.ini
2|apply to a locked file|locked good.ini cli --wait 0 apply doc.xml good.ini
@2|apply to a read-only file|cli set doc.xml Window Width 1 && cli apply doc.xml ro.ini
0|ini-get|cli ini-get good.ini Window Width
0|ini-get none with --default|cli ini-get good.ini Window Height --default 1
1|ini-get no such key|cli ini-get good.ini Window Height
2|ini-get usage|cli ini-get good.ini
2|ini-get a missing file|cli ini-get missing.ini Window Width
@2|ini-get an unreadable file|cli ini-get secret.ini Window Width
0|ini-set|cli ini-set good.ini Window Width 1
1|ini-set no such key|cli ini-set good.ini Window Height 1
2|ini-set usage|cli ini-set good.ini Window Width
2|ini-set a missing file|cli ini-set missing.ini Window Width 1
2|ini-set a locked file|locked good.ini cli --wait 0 ini-set good.ini Window Width 1
@2|ini-set a read-only file|cli ini-set ro.ini Window Width 1
0|export|cli export doc.xml --to json
0|export to a file|cli export doc.xml out.json --to json
0|export from standard input|cat doc.xml | cli export - - --to lines
1|export as INI a value INI text cannot hold|cli export broken-lines.xml --to ini
2|export usage|cli export doc.xml
2|export to an unknown form|cli export doc.xml --to yaml
2|export a missing file|cli export missing.xml --to json
2|export a document that does not load|cli export broken.xml --to json
2|export a document of another root|cli export wrong-root.xml --to json
2|export onto itself|cli export doc.xml doc.xml --to json
2|export a locked file|locked doc.xml cli --wait 0 export doc.xml --to json
@2|export into a read-only folder|cli export doc.xml ro-folder/out.json --to json
TABLE
)

while IFS='|' read -r code what command; do
    asuser=0
    [[ $code == @* ]] && code=${code#@} asuser=1
    if ((asuser)) && [ "${as_user[0]:-}" = skip ]; then continue; fi
    rm -rf row && cp -a seed row && cd row && chmod 200 secret.ini secret.xml || exit 1
    ((asuser)) && [ ${#as_user[@]} -gt 0 ] && chown -R 65534:65534 . && chown 0:0 ro-folder
    cli() {
        if ((asuser)); then timeout 20 "${as_user[@]}" "$cli" "$@"; else timeout 20 "$cli" "$@"; fi
    }
    locked() { flock -x "$1" timeout 20 "$cli" "${@:3}"; }
    eval "$command" >../out.txt 2>../err.txt
    rc=$?
    cd .. || exit 1
    out=$(cat out.txt) err=$(cat err.txt)
    check "$what: exit" "$rc" "$code"
    if [ "$code" = 0 ]; then
        check "$what: stderr" "$err" ""
        continue
    fi
    # Why, on stderr, each line prefixed.
    [ -n "$err" ] && ! grep -qv '^velmora-cli: ' err.txt || check "$what: stderr" "$err" "velmora-cli: ..."
    if [[ $what == format* && $code == 1 ]]; then
        [ -n "$out" ] || check "$what: stdout" "" "the text as the window shows it"
    else
        check "$what: stdout" "$out" ""
    fi
done <<<"$table"

exit $failed
