#!/usr/bin/env bash
# velmora-cli export: the exact bytes of each form for a document of names and values that need
# escaping; the JSON read back by a JSON parser; the lines of converted INI files compared with
# the files' entries, and a document through INI text and back; "-" for input and output.
# Usage: export_test.sh CLI FIXTURES WORK
set -u
cli=$1 fixtures=$2 work=$3
source "$(dirname "$0")/check.sh" "$work"

escapes=$fixtures/xml/export-escapes.xml
# The output as it stands, a last line end included.
bytes() { "$@" && printf .; }

out=$(bytes "$cli" export "$escapes" --to json) && out=${out%.}
check "JSON" "$out" '{"sections": [{"name": "Quote \"q\" \\ back", "keys": [{"name": "tab\tkey", "value": "line\nbreak\r\ncrlf"}, {"name": "k", "value": "<a&b> \\n not a break"}, {"name": "k", "value": ""}]}, {"name": "Empty", "keys": []}, {"name": "Ünïcode ✓", "keys": [{"name": "名前", "value": "値 😀"}]}, {"name": "Empty", "keys": [{"name": "again", "value": " spaced "}]}]}
'
out=$(bytes "$cli" export "$escapes" --to lines) && out=${out%.}
check "lines" "$out" $'Quote "q" \\\\ back\ttab\\tkey\tline\\nbreak\\r\\ncrlf\nQuote "q" \\\\ back\tk\t<a&b> \\\\n not a break\nQuote "q" \\\\ back\tk\t\nÜnïcode ✓\t名前\t値 😀\nEmpty\tagain\t spaced \n'

# The parser reads back every string exactly, in order, duplicates kept.
parsed=$("$cli" export "$escapes" --to json | python3 -c '
import json, sys
for s in json.load(sys.stdin)["sections"]:
    print(repr(s["name"]), [(k["name"], k["value"]) for k in s["keys"]])')
check "JSON parsed" "$parsed" "'Quote \"q\" \\\\ back' [('tab\\tkey', 'line\\nbreak\\r\\ncrlf'), ('k', '<a&b> \\\\n not a break'), ('k', '')]
'Empty' []
'Ünïcode ✓' [('名前', '値 😀')]
'Empty' [('again', ' spaced ')]"

# INI text cannot hold a line break in a value: nothing written, exit 1, the key named.
echo old > out.ini
"$cli" export "$escapes" out.ini --to ini 2>err; rc=$?
check "INI of a line break: exit" "$rc" 1
check "INI of a line break: message" "$(cat err)" \
    "velmora-cli: cannot export '$escapes' as INI text: the value of key 1 ('tab\\tkey') of section 1 ('Quote \"q\" \\ back') holds a line break; INI text cannot hold it"
check "INI of a line break: the file" "$(cat out.ini)" old

"$cli" convert "$fixtures/ini/window-paths.ini" doc.xml || exit 1
out=$(bytes "$cli" export --to=ini doc.xml) && out=${out%.}
check "INI" "$out" $'[Window]\nWidth=640\nTitle=Main view\nFlag=\n[Paths]\n'

# "-" for standard input, a pipe, and for standard output; OUT a file, replaced whole.
check "from a pipe to standard output" "$(cat doc.xml | "$cli" export - - --to lines)" \
    "$("$cli" export doc.xml --to lines)"
"$cli" export doc.xml out.json --to json && out=$(cat out.json)
check "to a file" "$out" "$("$cli" export doc.xml --to json)"

# Converted files, as the INI parser of the test reads their entries: a line "[name]" opens a
# section, "key=value" or "key" is an entry; comments and blank lines are none.
{
    printf '; a comment\n[Server]\nhost=example.org\nport=8080\n\n# another\n[Paths]\n'
    printf 'root=/srv/www\nlog=a\\b\\c\nroot=twice\n[Empty]\n[Server]\nhost=again\n'
    for i in $(seq 1 300); do printf '[S%d]\nkey%d=value %d with = sign\n' "$i" "$i" "$i"; done
} > many.ini
for ini in many.ini "$fixtures/ini/window-paths.ini" "$fixtures/ini/duplicate-keys.ini" \
    "$fixtures/ini/duplicate-sections.ini" "$fixtures/ini/utf8-no-bom.ini"; do
    name=$(basename "$ini")
    "$cli" convert "$ini" "$name.xml" || { check "convert $name" "failed" "done"; continue; }
    expected=$(python3 -c '
import sys
section = None
for line in open(sys.argv[1], encoding="utf-8-sig").read().splitlines():
    if not line.strip() or line.lstrip()[0] in ";#":
        continue
    if line.startswith("["):
        section = line[1:line.index("]")]
        continue
    key, _, value = line.partition("=")
    esc = lambda t: t.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
    print(esc(section), esc(key.strip()), esc(value.strip()), sep="\t")' "$ini")
    check "lines of $name" "$("$cli" export "$name.xml" --to lines)" "$expected"
    "$cli" export "$name.xml" --to json | python3 -c 'import json, sys; json.load(sys.stdin)' ||
        check "JSON of $name" "not read by the parser" "read"
    # Through INI text and back: the same document.
    "$cli" export "$name.xml" "$name.again.ini" --to ini && "$cli" convert "$name.again.ini" again.xml
    check "$name through INI text" "$(cat again.xml)" "$(cat "$name.xml")"
done

# A document refused: exit 2 with the reason, nothing written.
"$cli" export "$fixtures/xml/empty-section.xml" out.json --to json 2>err; rc=$?
check "a Section without a Name: exit" "$rc" 2
check "a Section without a Name: message" "$(cat err)" \
    "velmora-cli: '$fixtures/xml/empty-section.xml' is not a document Velmora reads: not a section-list document: section 1 has no Name"
check "a Section without a Name: the file" "$(cat out.json)" "$("$cli" export doc.xml --to json)"

exit $failed
