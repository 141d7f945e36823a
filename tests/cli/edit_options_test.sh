#!/usr/bin/env bash
# The edit options of set, ini-set and apply, over the three commands: --dry-run prints the
# change as a unified diff and writes nothing, --backup keeps the old file, an edit that changes
# no byte writes nothing, -v says which it was; several edits of set land in one save, or none.
# Usage: edit_options_test.sh CLI WORK
set -u
cli=$1 work=$2
source "$(dirname "$0")/check.sh" "$work"

run() {
    timeout 20 "$cli" "$@" >out.txt 2>err.txt
    rc=$?
    out=$(cat out.txt && printf .) && out=${out%.}
    err=$(cat err.txt && printf .) && err=${err%.}
}
stamp() { stat -c %y "$1"; }
ini_text=$'[A]\r\nk=1\r\nx=2\r\n[B]\r\nk=3'
fresh() {  # the INI file and its document, with old modification times
    printf %s "$ini_text" > f.ini
    "$cli" convert f.ini d.xml || exit 1
    rm -f f.ini~ d.xml~ f.ini.old d.xml.old
    touch -d '2001-02-03 04:05:06' f.ini d.xml
}
ini_diff=$'--- f.ini\n+++ f.ini\n@@ -1,5 +1,5 @@\n [A]\n-k=1\n+k=9\n x=2\n [B]\n k=3\n\\ No newline at end of file\n'
xml_diff=$'--- d.xml\n+++ d.xml\n@@ -8,7 +8,7 @@\n         <Count>2</Count>\n         <Key>\n           <Name>k</Name>\n-          <Value>1</Value>\n+          <Value>9</Value>\n         </Key>\n         <Key>\n           <Name>x</Name>\n'
# The document with A/k changed, for apply; the file set would write.
printf %s "$ini_text" > f.ini && "$cli" convert f.ini d.xml && "$cli" set d.xml A k 9 && cp d.xml changed.xml
printf %s "$ini_text" > f.ini && "$cli" convert f.ini d.xml && cp d.xml same.xml

# command words (FILE is the file edited), new value, the options, then: exit, stdout, stderr,
# whether the file was written, the backup left ("" none).
while IFS='|' read -r what words opts code stdout_name stderr written backup; do
    [ -n "$what" ] || continue
    fresh
    file=$(case $words in set*) echo d.xml ;; *) echo f.ini ;; esac)
    before=$(stamp "$file") && cp "$file" before.bin
    # shellcheck disable=SC2086
    run $opts $words
    case $stdout_name in
        ini) expected_out=$ini_diff ;; xml) expected_out=$xml_diff ;; *) expected_out= ;;
    esac
    check "$what: exit" "$rc" "$code"
    check "$what: stdout" "$out" "$expected_out"
    check "$what: stderr" "$err" "${stderr:+$stderr: $file$'\n'}"
    if [ "$written" = no ]; then
        cmp -s "$file" before.bin || check "$what: bytes" changed same
        check "$what: not written" "$(stamp "$file")" "$before"
    else
        cmp -s "$file" before.bin && check "$what: bytes" same changed
    fi
    if [ -n "$backup" ]; then
        cmp -s "$file$backup" before.bin || check "$what: backup" "not the old file" "old file"
    else
        check "$what: no backup" "$(ls "$file"~ "$file".old 2>/dev/null)" ""
    fi
done <<'TABLE'
set, dry run|set d.xml A k 9|--dry-run|0|xml||no|
set, dry run and backup|set d.xml A k 9|--dry-run --backup|0|xml||no|
set, backup|set d.xml A k 9|--backup|0|||yes|~
set, backup with a suffix, verbose|set d.xml A k 9|--backup=.old -v|0||changed|yes|.old
set, unchanged, verbose|set d.xml A k 1|--verbose --backup|0||unchanged|no|
set, unchanged, dry run|set d.xml A k 1|--dry-run|0|||no|
ini-set, dry run|ini-set f.ini A k 9|--dry-run|0|ini||no|
ini-set, backup, verbose|ini-set f.ini A k 9|-v --backup|0||changed|yes|~
ini-set, unchanged, verbose|ini-set f.ini A k 1|-v --backup=.old|0||unchanged|no|
apply, dry run, verbose|apply changed.xml f.ini|--dry-run -v|0|ini|changed|no|
apply, backup|apply changed.xml f.ini|--backup=.old|0|||yes|.old
apply, unchanged, verbose|apply same.xml f.ini|-v|0||unchanged|no|
TABLE

# The options also right after the command, and there with --add.
fresh
run ini-set --dry-run --add f.ini A k 9
check "ini-set --dry-run --add: stdout" "$out" "$ini_diff"
run apply --add --backup changed.xml f.ini
check "apply --add --backup: exit" "$rc" 0
check "apply --add --backup: backup" "$(cat f.ini~)" "$ini_text"
fresh
run set -v -- d.xml A k 9
check "set -v --: stderr" "$err" $'changed: d.xml\n'
run get --dry-run d.xml A k
check "an edit option of get: exit" "$rc" 2
run set --backup= d.xml A k 9
check "an empty suffix: exit" "$rc" 2

# Several edits of set: one save, a later one of the same key winning; any key missing writes
# nothing and names each one.
fresh
run set d.xml A k 5 B k 6 A k 7
check "set of three: exit" "$rc" 0
check "set of three: A/k" "$("$cli" get d.xml A k)" 7
check "set of three: B/k" "$("$cli" get d.xml B k)" 6
fresh
cp d.xml before.bin
run set d.xml A k 5 A nope 1 C k 2
check "set with missing keys: exit" "$rc" 1
check "set with missing keys: named" "$(grep -c "no key 'nope' is in a section 'A'\|no key 'k' is in a section 'C'" err.txt)" 2
cmp -s d.xml before.bin || check "set with missing keys: bytes" changed same
run set nothing.xml A k 5
check "set of a missing file: exit" "$rc" 2

exit $failed
