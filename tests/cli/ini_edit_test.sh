#!/usr/bin/env bash
# velmora-cli apply, ini-get and ini-set: their usage, exit codes and messages, the INI file's
# bytes after them (a CR LF file with comments), a file not written at all when nothing changes
# or nothing may, and the files that cannot be read or are locked.
# Usage: ini_edit_test.sh CLI WORK
set -u
cli=$1 work=$2
source "$(dirname "$0")/check.sh" "$work"

# Runs velmora-cli; its exit code, stdout and stderr, exactly, in rc, out and err. Nothing may
# wait on a FIFO for ever.
run() {
    timeout 20 "$cli" "$@" >out.txt 2>err.txt
    rc=$?
    out=$(cat out.txt && printf .) && out=${out%.}
    err=$(cat err.txt && printf .) && err=${err%.}
}
expect() {  # what, exit code, stdout, stderr, arguments...
    local what=$1 code=$2 stdout=$3 stderr=$4
    shift 4
    run "$@"
    check "$what: exit" "$rc" "$code"
    check "$what: stdout" "$out" "$stdout"
    check "$what: stderr" "$err" "$stderr"
}
# A failure passed on, its wording the reader's: exit 2, nothing on stdout, one line naming what.
expect_failure() {  # what, pattern, arguments...
    local what=$1 pattern=$2
    shift 2
    run "$@"
    check "$what: exit" "$rc" 2
    check "$what: stdout" "$out" ""
    [[ $err =~ ^velmora-cli:\ [^$'\n']*${pattern}[^$'\n']*$'\n'$ ]] ||
        check "$what: stderr" "$err" "velmora-cli: ...$pattern..."
}
# Edits that end unwritten: a headline, then the core's reasons, one a line.
expect_unwritten() {  # what, headline, number of reasons ("+": some), arguments...
    local what=$1 headline=$2 reasons=$3
    shift 3
    run "$@"
    check "$what: exit" "$rc" 1
    check "$what: stdout" "$out" ""
    check "$what: headline" "${err%%$'\n'*}" "velmora-cli: $headline"
    local listed
    listed=$(printf %s "$err" | tail -n +2 | grep -c '^velmora-cli: .')
    [ "$reasons" != + ] || [ "$listed" = 0 ] || reasons=$listed
    check "$what: reasons" "$listed" "$reasons"
    check "$what: lines" "$(printf %s "$err" | grep -vc '^velmora-cli: .')" 0
}
stamp() { stat -c %y "$1"; }
# The file is byte for byte the expected text, and, when not written at all, its time too.
expect_file() {  # what, file, expected bytes, [old stamp]
    printf %s "$3" > expected.bin
    cmp -s "$2" expected.bin ||
        check "$1: bytes" "$(od -An -c "$2")" "$(od -An -c expected.bin)"
    [ $# -lt 4 ] || check "$1: not written" "$(stamp "$2")" "$4"
}
fresh() {  # name, bytes: a file with an old modification time
    printf %s "$2" > "$1" && touch -d '2001-02-03 04:05:06.789' "$1"
}

# Comments before the first header and inside a section, blanks around "=", an empty value, an
# entry without "=", an empty section, a second section of a name holding a key the first lacks.
n=$'\r\n'
base="; kept by hand${n}[Window]${n}Width = 640$n; inside${n}Title=Main view${n}Empty =${n}Flag${n}${n}[Paths]${n}# none yet${n}[Window]${n}Height=480$n"
fresh base.ini "$base"
old=$(stamp base.ini)
printf '[S]\n--default=dash\n--add=plus\n' > dashes.ini
usage_get="velmora-cli: ini-get takes INI SECTION KEY [--default TEXT]; try 'velmora-cli --help'"$'\n'
usage_set="velmora-cli: ini-set takes [--add] INI SECTION KEY VALUE [SECTION KEY VALUE]...; try 'velmora-cli --help'"$'\n'
usage_apply="velmora-cli: apply takes [--add] XML INI; try 'velmora-cli --help'"$'\n'
not_there() { printf "velmora-cli: no key '%s' is in a section '%s' of '%s'\n" "$3" "$2" "$1"; }

# ini-get: the first section and key of a name, names as given; an empty value is a value, so
# the default stands only for a key that is not there.
expect "ini-get a value" 0 $'640\n' "" ini-get base.ini Window Width
expect "ini-get a value with spaces" 0 $'Main view\n' "" ini-get base.ini Window Title
expect "ini-get an empty value" 0 $'\n' "" ini-get base.ini Window Empty --default none
expect "ini-get an entry without =" 0 $'\n' "" ini-get base.ini Window Flag --default none
expect "ini-get with a default unused" 0 $'640\n' "" ini-get base.ini Window Width --default 1
expect "ini-get a missing key, a default" 0 $'none\n' "" ini-get base.ini Window Depth --default none
expect "ini-get a default reading like an option" 0 $'--x\n' "" ini-get base.ini Window Depth --default --x
expect "ini-get a missing key" 1 "" "$(not_there base.ini Window Depth)"$'\n' ini-get base.ini Window Depth
expect "ini-get the second section's key" 1 "" "$(not_there base.ini Window Height)"$'\n' ini-get base.ini Window Height
expect "ini-get another case" 1 "" "$(not_there base.ini window Width)"$'\n' ini-get base.ini window Width
expect "ini-get a blank before a name" 1 "" "$(not_there base.ini ' Window' Width)"$'\n' ini-get base.ini " Window" Width
expect "ini-get a blank after a key" 1 "" "$(not_there base.ini Window 'Width ')"$'\n' ini-get base.ini Window "Width "
expect "ini-get a key in an empty section" 1 "" "$(not_there base.ini Paths none)"$'\n' ini-get base.ini Paths none
expect "ini-get a name with a line break" 1 "" \
    "velmora-cli: no key 'W\\nx' is in a section 'Window' of 'base.ini'"$'\n' ini-get base.ini Window $'W\nx'
expect "ini-get a key named --default" 0 $'dash\n' "" ini-get dashes.ini S --default
expect "ini-get a key named --default, a default" 0 $'dash\n' "" ini-get dashes.ini S --default --default x
expect "ini-get after --" 0 $'plus\n' "" ini-get -- dashes.ini S --add
expect "ini-get two names" 2 "" "$usage_get" ini-get base.ini Window
expect "ini-get --default without text" 2 "" "$usage_get" ini-get base.ini Window Width --default
expect "ini-get another option" 2 "" "$usage_get" ini-get base.ini Window Width --other x
expect "ini-get too many" 2 "" "$usage_get" ini-get base.ini Window Width --default x y
expect_file "ini-get's file" base.ini "$base" "$old"

# ini-set: only a value's bytes change, the blanks after "=" and the line end stay; the later of
# two edits of a key wins; --add, first or last, adds after the section's last entry or a new
# section at the end, each line ended as the line it follows; "--add" where the count makes it a
# value is a value, and first it is the option. Each case starts from the file above and gives it with one text replaced.
set_case() {  # what, expected bytes, arguments...
    local what=$1 bytes=$2
    shift 2
    fresh x.ini "$base"
    expect "ini-set $what" 0 "" "" ini-set "$@"
    expect_file "ini-set $what" x.ini "$bytes"
}
set_case "a value" "${base/Width = 640/Width = 800}" x.ini Window Width 800
two="${base/Width = 640/Width = 1}"
set_case "two values" "${two/Title=Main view/Title=Side view}" x.ini Window Width 1 Window Title "Side view"
set_case "one key twice" "${base/Width = 640/Width = 2}" x.ini Window Width 1 Window Width 2
set_case "an empty value" "${base/Width = 640/Width = }" x.ini Window Width ""
set_case "an empty value filled" "${base/Empty =/Empty =0}" x.ini Window Empty 0
set_case "an entry without =" "${base/Flag/Flag=on}" x.ini Window Flag on
set_case "--add first" "${base/Flag/Flag${n}Depth=24}" --add x.ini Window Depth 24
set_case "--add last" "${base/Flag/Flag${n}Depth=24}" x.ini Window Depth 24 --add
set_case "--add of a section" "${base}[Tools]${n}Ruler=cm$n" --add x.ini Tools Ruler cm
set_case "--add of a key that is there" "${base/Width = 640/Width = 800}" --add x.ini Window Width 800
set_case "--add as a value" "${base/Width = 640/Width = --add}" x.ini Window Width --add

# Nothing to change, nothing that may change: the file is not written at all.
fresh x.ini "$base"
old=$(stamp x.ini)
expect "ini-set the value it has" 0 "" "" ini-set x.ini Window Width 640
expect "ini-set back and forth" 0 "" "" ini-set x.ini Window Width 1 Window Width 640
expect "ini-set an empty value it has" 0 "" "" ini-set x.ini Window Empty ""
expect "ini-set an entry without = to empty" 0 "" "" ini-set x.ini Window Flag ""
not_found="a section or key is not in 'x.ini'; nothing written"
cannot="a value cannot be written into 'x.ini'; nothing written"
expect_unwritten "ini-set a missing key" "$not_found" 1 ini-set x.ini Window Depth 24
expect_unwritten "ini-set the second section's key" "$not_found" 1 ini-set x.ini Window Height 1
expect_unwritten "ini-set another case" "$not_found" 1 ini-set x.ini window Width 1
expect_unwritten "ini-set a missing section" "$not_found" 1 ini-set x.ini Tools Ruler cm
expect_unwritten "ini-set one of two missing" "$not_found" 1 ini-set x.ini Window Width 1 Tools Ruler cm
expect_unwritten "ini-set two missing" "$not_found" 2 ini-set x.ini Tools Ruler cm Window Depth 24
expect_unwritten "ini-set a line break" "$cannot" 1 ini-set x.ini Window Width $'8\n00'
expect_unwritten "ini-set a carriage return" "$cannot" 1 ini-set x.ini Window Width $'8\r00'
expect_unwritten "ini-set a leading blank" "$cannot" 1 ini-set x.ini Window Width " 800"
expect_unwritten "ini-set a trailing tab" "$cannot" 1 ini-set x.ini Window Width $'800\t'
expect_unwritten "ini-set one of two refused" "$cannot" 1 ini-set x.ini Window Width 1 Window Title " x"
expect_unwritten "ini-set --add of a key with =" "$cannot" 1 ini-set --add x.ini Window "a=b" 1
expect_unwritten "ini-set --add of a key like a comment" "$cannot" 1 ini-set --add x.ini Window "#a" 1
expect_unwritten "ini-set --add of a key like a header" "$cannot" 1 ini-set x.ini Window "[a" 1 --add
for args in "" "x.ini" "x.ini Window" "x.ini Window Width" "x.ini Window Width 1 Paths" \
    "x.ini Window Width 1 Paths a" "--add" "--add x.ini" "--add x.ini Window Width" \
    "--add x.ini Window Width 1 S" "x.ini Window Width --add 1" \
    "--add x.ini Window Width 1 --add" "x.ini Window Width 1 -add"; do
    # shellcheck disable=SC2086
    expect "ini-set [$args]" 2 "" "$usage_set" ini-set $args
done
expect_file "ini-set without a change" x.ini "$base" "$old"

# apply: a document converted from the file, one value set; the same document again changes
# nothing; a document of another file, with more or other sections and keys, does not match.
fresh x.ini "$base"
"$cli" convert x.ini x.xml && "$cli" set x.xml Window Title "Side view" || exit 1
cp x.xml title.xml
expect "apply a changed value" 0 "" "" apply x.xml x.ini
expect_file "apply a changed value" x.ini "${base/Main view/Side view}"
touch -d '2001-02-03 04:05:06.789' x.ini
old=$(stamp x.ini)
expect "apply again" 0 "" "" apply x.xml x.ini
expect_file "apply again" x.ini "${base/Main view/Side view}" "$old"

fresh x.ini "$base"
old=$(stamp x.ini)
printf '[Window]\nWidth=640\nTitle=Main view\nEmpty=\nFlag\n[Path]\n[Window]\nHeight=480\n' > renamed.ini
printf '[Window]\nWidth=640\nTitle=Main view\nEmpty=\nFlag\nDepth=24\n[Paths]\n[Window]\nHeight=480\n[Tools]\nRuler=cm\n' > more.ini
"$cli" convert renamed.ini renamed.xml && "$cli" convert more.ini more.xml || exit 1
mismatch="the document 'renamed.xml' does not match 'x.ini'; nothing written"
expect "apply a renamed section" 1 "" "velmora-cli: $mismatch
velmora-cli: section 2 is 'Path' in the document but 'Paths' in the file (line 9)
" apply renamed.xml x.ini
expect_unwritten "apply --add a renamed section" "$mismatch" 1 apply --add renamed.xml x.ini
expect_unwritten "apply a key and a section more" \
    "the document 'more.xml' does not match 'x.ini'; nothing written" 2 apply more.xml x.ini
expect_unwritten "apply the document of another file" \
    "the document 'more.xml' does not match 'dashes.ini'; nothing written" + apply more.xml dashes.ini
"$cli" set title.xml Window Width " 640" || exit 1
expect_unwritten "apply a value with a leading blank" "$cannot" 1 apply title.xml x.ini
printf 'not xml' > plain.xml
expect "apply a text that is no document" 2 "" \
    "velmora-cli: 'plain.xml' is not a document Velmora reads: not well-formed: line 1: Start tag expected, '<' not found
" apply plain.xml x.ini
for args in "" "x.xml" "x.xml x.ini y.ini" "--add x.xml" "--add x.xml x.ini y.ini" "-a x.xml x.ini"; do
    # shellcheck disable=SC2086
    expect "apply [$args]" 2 "" "$usage_apply" apply $args
done
expect_file "apply that does not match" x.ini "$base" "$old"

after_more="${base/Flag/Flag${n}Depth=24}[Tools]${n}Ruler=cm$n"
for args in "--add more.xml x.ini" "more.xml x.ini --add"; do
    fresh x.ini "$base"
    # shellcheck disable=SC2086
    expect "apply $args" 0 "" "" apply $args
    expect_file "apply $args" x.ini "$after_more"
done

# Files that cannot be read are failures passed on, never "not found" or a default; the INI
# file is left as it was.
fresh x.ini "$base"
old=$(stamp x.ini)
mkdir folder.ini folder.xml
mkfifo fifo.ini fifo.xml
unreadable=(
    "missing.ini|No such file or directory"
    "folder.ini|Is a directory"
    "fifo.ini|it is a FIFO, not a regular file"
)
for entry in "${unreadable[@]}"; do
    IFS='|' read -r name reason <<<"$entry"
    expect_failure "ini-get $name" "'$name'.*$reason" ini-get "$name" Window Width --default none
    expect_failure "ini-set $name" "'$name'.*$reason" ini-set "$name" Window Width 1
    expect_failure "ini-set --add $name" "'$name'.*$reason" ini-set --add "$name" Window Width 1
    expect_failure "apply onto $name" "'$name'.*$reason" apply x.xml "$name"
    expect_failure "apply of ${name%.ini}.xml" "'${name%.ini}.xml'.*$reason" apply "${name%.ini}.xml" x.ini
done
[ -e missing.ini ] && check "ini-set --add created a missing file" yes no
# Root reads every file: the unreadable one is then tried as nobody, where that can be done.
as_user=()
if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${as_user[@]}" test -x "$cli" -a -x . || as_user=(-)
fi
if [ "${as_user[0]:-}" != - ]; then
    fresh secret.ini "$base"
    chmod 0200 secret.ini
    [ "$(id -u)" != 0 ] || chown 65534 secret.ini
    for command in "ini-get secret.ini Window Width --default none" "ini-set secret.ini Window Width 1" \
        "apply x.xml secret.ini"; do
        # shellcheck disable=SC2086
        "${as_user[@]}" timeout 20 "$cli" $command >out.txt 2>err.txt
        rc=$?
        check "$command as a user who may not read it: exit" "$rc" 2
        grep -q "^velmora-cli: .*'secret.ini'.*Permission denied$" err.txt ||
            check "$command as a user who may not read it: stderr" "$(cat err.txt)" "... Permission denied"
    done
    chmod 0600 secret.ini
    expect_file "a file that may not be read" secret.ini "$base"
fi

# Locks: ini-get reads under a shared lock, ini-set and apply write under an exclusive one, and
# apply holds a shared one on the document; with --wait 0 nothing waits.
"$cli" convert x.ini unchanged.xml || exit 1
locked="is locked by another program"
locks=(
    "-s|x.ini|0|ini-get x.ini Window Width"
    "-x|x.ini|2|ini-get x.ini Window Width"
    "-s|x.ini|2|ini-set x.ini Window Width 1"
    "-s|x.ini|2|ini-set x.ini Window Width 640"
    "-s|x.ini|2|apply x.xml x.ini"
    "-s|unchanged.xml|0|apply unchanged.xml x.ini"
    "-x|unchanged.xml|2|apply unchanged.xml x.ini"
)
for entry in "${locks[@]}"; do
    IFS='|' read -r mode file code command <<<"$entry"
    exec 9<"$file" && flock "$mode" 9
    # shellcheck disable=SC2086
    run --wait 0 $command
    exec 9<&-
    check "$command, $file under flock $mode: exit" "$rc" "$code"
    [ "$code" = 0 ] || [[ $err =~ ^velmora-cli:\ [^$'\n']*\'$file\'\ $locked$'\n'$ ]] ||
        check "$command, $file under flock $mode: stderr" "$err" "velmora-cli: ... '$file' $locked"
done
expect_file "a locked file" x.ini "$base" "$old"

exit $failed
