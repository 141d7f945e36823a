# Shared by the shell tests: a fresh work folder to run in, and check(), which notes a mismatch
# and lets the test go on; the test ends with `exit $failed`.
# Usage: source check.sh WORK
rm -rf "$1" && mkdir -p "$1" && cd "$1" || exit 1
failed=0
check() {  # what, actual, expected
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  got:      [%s]\n  expected: [%s]\n' "$1" "$2" "$3"
        failed=1
    fi
}
