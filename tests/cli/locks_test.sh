#!/usr/bin/env bash
# velmora-cli among programs that lock its files: a lock another program holds (flock(1)) is
# waited for only as long as --wait says, and the file is left as it was; a convert rewriting a
# document in place is never seen half written by get, and a set and a convert at once end as
# one after the other.
# Usage: locks_test.sh CLI WORK
set -u
cli=$1 work=$2
source "$(dirname "$0")/check.sh" "$work"

printf '[S]\nkey=old\n' > small.ini
"$cli" convert small.ini doc.xml || exit 1
cp doc.xml before.xml

# Only a shared lock goes with a shared lock; with --wait 0 every other command gives up at once.
# LOCKED stands for the message.
cases=(
    "-s|0||get doc.xml S key"
    "-s|0||format doc.xml"
    "-s|2|velmora-cli: Set_XML_Value: error 11: LOCKED|set doc.xml S key new"
    "-s|2|velmora-cli: cannot convert 'small.ini': LOCKED|convert small.ini doc.xml"
    "-x|2|velmora-cli: Get_XML_Value: error 11: LOCKED|get doc.xml S key"
    "-x|2|velmora-cli: error 11: LOCKED|format doc.xml"
    "-x|2|velmora-cli: Set_XML_Value: error 11: LOCKED|set doc.xml S key new"
    "-x|2|velmora-cli: cannot convert 'small.ini': LOCKED|convert small.ini doc.xml"
)
for c in "${cases[@]}"; do
    IFS='|' read -r mode code message command <<<"$c"
    exec 9<doc.xml && flock "$mode" 9
    # shellcheck disable=SC2086
    err=$("$cli" --wait 0 $command 2>&1 >/dev/null); rc=$?
    exec 9<&-
    check "$command under flock $mode: exit" "$rc" "$code"
    check "$command under flock $mode: message" "$err" \
        "${message//LOCKED/"'doc.xml' is locked by another program"}"
    cmp -s doc.xml before.xml || check "$command under flock $mode: the file" changed unchanged
done

# Past a second of waiting, the wait is told once.
exec 9<doc.xml && flock -x 9
err=$("$cli" --wait 1.2 set doc.xml S key new 2>&1 >/dev/null); rc=$?
exec 9<&-
check "set waiting past a second: exit" "$rc" 2
check "set waiting past a second: messages" "$err" \
    "velmora-cli: waiting for another program that holds a lock on 'doc.xml'
velmora-cli: Set_XML_Value: error 11: 'doc.xml' is locked by another program"
cmp -s doc.xml before.xml || check "set waiting past a second: the file" changed unchanged

# A document with a second link is rewritten in place. Its two versions both hold the key, last,
# so that a get reads all of it; the old one is longer, so that a half-written file is torn.
entries() {  # value, count
    awk -v value="$1" -v count="$2" \
        'BEGIN { print "[S]"; for (i = 1; i <= count; i++) print "k" i "=" value " " i; print "key=" value }'
}
entries old 20000 > old.ini
entries new 10000 > new.ini
"$cli" convert old.ini race.xml && ln race.xml race-link.xml || exit 1
(
    for _ in $(seq 1 20); do
        "$cli" convert new.ini race.xml && "$cli" convert old.ini race.xml || exit 1
    done
) &
writer=$!
reads=0 misses=0
while kill -0 "$writer" 2>/dev/null; do
    # Standard output alone: under load a get may say on stderr that it waits for the lock.
    value=$("$cli" get race.xml S key --default missing 2>/dev/null)
    reads=$((reads + 1))
    case $value in old | new) ;; *) misses=$((misses + 1)) ;; esac
done
wait "$writer"
check "converts while get reads: exit" "$?" 0
check "gets that missed the key during converts, of $reads" "$misses" 0

# A set and a convert onto one document at once: both done, and the document is either the
# convert's or the convert's with the set's value, never the old one with the set's value. Who
# starts first and how much later the other one starts change from round to round.
printf '[S]\nkey=new\n' > one.ini
"$cli" convert old.ini old.xml && "$cli" convert one.ini converted.xml || exit 1
cp converted.xml converted-set.xml && "$cli" set converted-set.xml S key mine || exit 1
outcomes=""
for round in $(seq 0 23); do
    cp old.xml doc.xml && ln -f doc.xml doc-link.xml
    pause=$(printf '0.%03d' $((round / 2 % 12 * 2)))
    if [ $((round % 2)) = 0 ]; then
        "$cli" set doc.xml S key mine & sleep "$pause"; "$cli" convert one.ini doc.xml; c=$?
        wait $!; s=$?
    else
        "$cli" convert one.ini doc.xml & sleep "$pause"; "$cli" set doc.xml S key mine; s=$?
        wait $!; c=$?
    fi
    if [ "$s$c" != 00 ]; then
        outcomes+="F"
    elif cmp -s doc.xml converted.xml || cmp -s doc.xml converted-set.xml; then
        outcomes+="."
    else
        outcomes+="X"
    fi
done
check "a set and a convert at once (F failed, X lost the convert)" "$outcomes" \
    "........................"

exit $failed
