#!/usr/bin/env bash
# velmora-cli set killed (SIGKILL, by strace's fault injection) at each of its writes, syncs,
# links, renames and removals, for a document that is replaced and for one rewritten in place,
# with and without unnamed new files (O_TMPFILE): after each kill the document is the whole old
# or the whole new one, or its old content is whole in the copy that the next save names and
# refuses to go past; after the next save no new file or copy is left. And a rename the target
# refuses (EXDEV, EINVAL, EBUSY) writes it in place.
# Usage: save_kills_test.sh CLI WORK     (exit 77: strace cannot trace here)
set -u
cli=$1 work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
if ! strace -f -o /dev/null -e inject=getpid:error=EPERM true 2>/dev/null; then
    echo "strace cannot trace or inject here: left out"
    exit 77
fi
# A sanitized build: LeakSanitizer cannot run under ptrace.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
failed=0
fail() {
    printf 'FAIL %s\n' "$*"
    failed=1
}

# Large enough for several 64 KiB writes of the old and the new content.
{
    echo "[S]"
    for i in $(seq 1 4000); do echo "key$i=value number $i"; done
} >big.ini
"$cli" convert big.ini old.xml || exit 1
cp old.xml new.xml && "$cli" set new.xml S key1 changed || exit 1
export XDG_CACHE_HOME=$work/cache

# The kinds of save: replaced, or rewritten in place (a second link; or a folder that takes no
# new file, so that the copy goes to the cache folder); "named" without O_TMPFILE.
kinds="replaced replaced-named linked linked-named readonly-folder"
saver=()
if [ "$(id -u)" = 0 ]; then
    # Root may write into any folder: that kind is saved by nobody, where nobody can reach here.
    saver=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 755 "$work" && chmod 644 big.ini old.xml new.xml
    if ! "${saver[@]}" test -r "$work/old.xml"; then
        echo "nobody cannot reach the work folder: the read-only folder is left out"
        kinds=${kinds% readonly-folder}
    fi
fi

prepare() {  # kind
    [ -d doc ] && chmod -R u+w doc 2>/dev/null
    rm -rf doc cache && mkdir doc && cp old.xml doc/doc.xml
    run=()
    case $1 in
    linked*) ln doc/doc.xml doc/link.xml ;;
    readonly-folder)
        mkdir cache
        if [ ${#saver[@]} -gt 0 ]; then
            chown -R 65534:65534 doc cache
            run=("${saver[@]}")
        fi
        chmod 555 doc
        ;;
    esac
}

# Where the unnamed new file (or the copy) is made among the save's openat calls: the one to
# fail, so that the save names it at once.
tmpfileCall() {  # kind
    prepare "$1"
    "${run[@]}" strace -f -o trace -e trace=openat "$cli" set doc/doc.xml S key1 changed
    grep -n O_TMPFILE trace | head -1 | cut -d: -f1
}

leftovers() {
    find doc cache -name '.velmora-????????' -o -name '*velmora-old' 2>/dev/null
}

afterKill() {  # label
    local label=$1 state err rc copy
    if cmp -s doc/doc.xml old.xml; then
        state=old
    elif cmp -s doc/doc.xml new.xml; then
        state=new
    else
        state=torn
    fi
    # The next save: a document written whole, without reading the one there.
    err=$("${run[@]}" "$cli" convert big.ini doc/doc.xml 2>&1)
    rc=$?
    copy=$(printf '%s' "$err" | sed -n "s/.*its old content is in '\(.*\)': compare.*/\1/p")
    if [ -n "$copy" ]; then
        [ $rc = 2 ] || fail "$label: the save past a copy: exit $rc"
        cmp -s "$copy" old.xml || fail "$label: the copy '$copy' is not the whole old document"
        if [ $state = torn ]; then
            cmp -s doc/doc.xml old.xml && fail "$label: the save past a copy wrote the document"
        fi
        rm -f "$copy"
        err=$("${run[@]}" "$cli" convert big.ini doc/doc.xml 2>&1)
        rc=$?
    elif [ $state = torn ]; then
        fail "$label: the document is torn and no copy of its old content is named"
    fi
    [ $rc = 0 ] || fail "$label: the next save: exit $rc: $err"
    cmp -s doc/doc.xml old.xml || fail "$label: the next save did not write the document"
    [ -z "$(leftovers)" ] || fail "$label: left after the next save: $(leftovers)"
    if [ -e doc/link.xml ] && [ "$(stat -c %i doc/doc.xml)" != "$(stat -c %i doc/link.xml)" ]; then
        fail "$label: the link was broken"
    fi
}

calls="write pwrite64 fsync fchmod ftruncate fallocate linkat renameat unlinkat"
kills=0
for kind in $kinds; do
    named=()
    if [[ $kind == *-named ]]; then
        t=$(tmpfileCall "$kind")
        [ -n "$t" ] || { fail "$kind: no O_TMPFILE to refuse"; continue; }
        named=(-e "inject=openat:error=EOPNOTSUPP:when=$t")
    fi
    for call in $calls; do
        for ((n = 1; n < 400; n++)); do
            prepare "$kind"
            "${run[@]}" strace -f -o /dev/null "${named[@]}" -e "inject=$call:signal=KILL:when=$n" \
                "$cli" set doc/doc.xml S key1 changed 2>/dev/null
            rc=$?
            if [ $rc != 137 ]; then
                # Past its last such call: the save is done.
                [ $rc = 0 ] && cmp -s doc/doc.xml new.xml ||
                    fail "$kind, $call #$n not reached: exit $rc"
                break
            fi
            kills=$((kills + 1))
            afterKill "$kind, killed at $call #$n"
        done
    done
done
echo "$kills kills"

# A rename refused as a file mounted over another or an odd file system refuses it.
for err in EXDEV EINVAL EBUSY; do
    prepare replaced
    inode=$(stat -c %i doc/doc.xml)
    out=$(strace -f -o /dev/null -e "inject=renameat:error=$err" "$cli" set doc/doc.xml S key1 changed 2>&1)
    rc=$?
    [ $rc = 0 ] || fail "a rename refused with $err: exit $rc: $out"
    cmp -s doc/doc.xml new.xml || fail "a rename refused with $err: the document was not written"
    [ "$(stat -c %i doc/doc.xml)" = "$inode" ] || fail "a rename refused with $err: not in place"
    [ -z "$(leftovers)" ] || fail "a rename refused with $err: left: $(leftovers)"
done

exit $failed
