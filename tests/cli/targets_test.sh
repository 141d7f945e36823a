#!/usr/bin/env bash
# velmora-cli's targets as a shell hands them over: appended standard output, a pipe, a process
# substitution, a file-size limit, a full disk or a closed output for the answers, an INI file as
# its own target, and names that would forge a message.
# Usage: targets_test.sh CLI FIXTURES WORK
set -u
cli=$1 fixtures=$2 work=$3
source "$(dirname "$0")/check.sh" "$work"

ini=$fixtures/ini/window-paths.ini
"$cli" convert "$ini" doc.xml || exit 1
doc=$(cat doc.xml)

echo "old line" > log
"$cli" convert "$ini" /dev/stdout >> log
check "/dev/stdout appended to a file" "$(cat log)" "old line
$doc"
check "through a pipe" "$("$cli" convert "$ini" /dev/stdout | cat)" "$doc"
check "a process substitution" "$("$cli" convert "$ini" >(cat) ; wait)" "$doc"

cp "$ini" self.ini
ln -s self.ini link.ini
for target in self.ini link.ini ./self.ini; do
    err=$("$cli" convert self.ini "$target" 2>&1 >/dev/null); rc=$?
    check "convert onto itself as $target: exit" "$rc" 2
    check "convert onto itself as $target: message" "$err" \
        "velmora-cli: cannot convert 'self.ini' onto itself: the document would replace it"
    check "convert onto itself as $target: the INI file" "$(cat self.ini)" "$(cat "$ini")"
done

# A file-size limit is a failed write like a full disk: a message, exit 2, the old file whole.
{ echo "[S]"; for i in $(seq 1 5000); do echo "key$i=a value long enough to pass the limit"; done; } > big.ini
cp doc.xml limited.xml
err=$(ulimit -f 20; "$cli" convert big.ini limited.xml 2>&1); rc=$?
check "a file-size limit: exit" "$rc" 2
check "a file-size limit: message" "$err" \
    "velmora-cli: cannot convert 'big.ini': Cannot write 'limited.xml': File too large"
check "a file-size limit: the old file" "$(cat limited.xml)" "$doc"

for question in --help --version; do
    "$cli" $question > /dev/full 2> err; rc=$?
    check "$question onto a full disk: exit" "$rc" 2
    check "$question onto a full disk: message" "$(cat err)" "velmora-cli: cannot write the output"
    "$cli" $question >&- 2> err; rc=$?
    check "$question onto a closed output: exit" "$rc" 2
done

# A name can neither add a line to a message nor turn its text around.
err=$("$cli" $'bad\nvelmora-cli: Saved OK' 2>&1)
check "a command name with a line break" "$err" \
    "velmora-cli: unknown command 'bad\\nvelmora-cli: Saved OK'; try 'velmora-cli --help'"
err=$("$cli" convert $'evil\u202Eini.txt' out.xml 2>&1)
check "a name with a right-to-left override" "$err" \
    "velmora-cli: cannot convert 'evil\\u202Eini.txt': Cannot open 'evil\\u202Eini.txt': No such file or directory"

exit $failed
