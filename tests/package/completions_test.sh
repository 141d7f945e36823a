#!/usr/bin/env bash
# The completions as installed, loaded the way each shell finds them: bash through
# bash-completion's loader (and sourced alone, without bash-completion), fish from its vendor
# folder, zsh from its vendor folder by compinit, its choices listed on a pseudo-terminal.
# A shell that is not installed is left out; the test then counts as skipped.
# With "help", instead: every command and option the completions offer is in velmora-cli --help.
# Usage: completions_test.sh BUILD_DIR WORK [help]
set -euo pipefail
build=$1
work=$2
mode=${3:-shells}
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.log")"
prefix=$work/prefix
share=$prefix/share
bash_file=$share/bash-completion/completions/velmora-cli
export PATH="$prefix/bin:$PATH" HOME="$work/home" XDG_DATA_DIRS="$share"
mkdir -p "$HOME"

# A folder to complete in: files of each kind, a folder, and a folder with no INI file.
files=$work/files
mkdir -p "$files/sub" "$files/notes"
touch "$files/a.ini" "$files/B.INI" "$files/c.xml" "$files/d.txt" "$files/notes/todo.txt"
cd "$files"

# What bash offers at the end of a line, one word a line. $1: "loader" to have bash-completion
# find the file, "bare" to source it without bash-completion.
bash_offers() {
    local how=$1 line=$2
    bash --norc --noprofile -c '
        how=$1 line=$2
        if [ "$how" = loader ]; then
            source /usr/share/bash-completion/bash_completion
            __load_completion velmora-cli || exit 3
        else
            source "$3"
        fi
        complete -p velmora-cli >/dev/null || exit 3
        read -ra COMP_WORDS <<<"$line"
        [[ $line == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$line
        COMP_POINT=${#line}
        _velmora_cli velmora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"
    ' bash "$how" "$line" "$bash_file" || fail "bash ($how) did not load the completion"
}

fish_offers() {
    fish -c 'complete -C $argv[1]' "$1" | cut -f1 ||
        fail "fish failed on '$1'"
}

# zsh lists what it offers only in its line editor: a pseudo-terminal drives an interactive zsh.
zsh_offers() {
    local out
    out=$(timeout 60 zsh -f "$here/zsh_list_choices.zsh" "$share/zsh/vendor-completions" "$1") ||
        fail "zsh failed on '$1': $out"
    # Each choice is the first word of its line ("word -- description") or one of the columns;
    # the line zsh redraws after the list, and the marker that ends it, are taken out.
    local typed=${1% }
    out=$(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]/ /g' -e 's/\r/ /g' <<<"$out")
    out=${out//"$typed"/ }
    sed -e 's/ -- .*//' <<<"$out" | tr -s ' \t' '\n\n' | grep -v -e '^$' -e "EN''D" -e '^END$' || true
}

offers() {
    case $1 in
        bash-loader) bash_offers loader "$2" ;;
        bash-bare) bash_offers bare "$2" ;;
        fish) fish_offers "$2" ;;
        zsh) zsh_offers "$2" ;;
    esac
}

# Whether every word of $3 is offered and no word of $4, file names without their folder: for fish, which lists the other files
# after those of the kind wanted, a word of $4 may come after all those of $3.
check() {
    local shell=$1 line=$2 wanted=$3 unwanted=$4 offered last=0 n word
    offered=$(offers "$shell" "$line" | sed -e 's|/$||' -e 's|.*/||')
    for word in $wanted; do
        n=$(grep -nxF -m1 -- "$word" <<<"$offered" | cut -d: -f1) || true
        [ -n "$n" ] || fail "$shell: '$line' does not offer $word; it offers: $(echo $offered)"
        if ((n > last)); then last=$n; fi
    done
    for word in $unwanted; do
        n=$(grep -nxF -m1 -- "$word" <<<"$offered" | cut -d: -f1) || true
        if [ -z "$n" ] || { [ "$shell" = fish ] && [ -n "$wanted" ] && ((n > last)); }; then
            continue
        fi
        fail "$shell: '$line' offers $word; it offers: $(echo $offered)"
    done
}

commands="convert get set format apply ini-get ini-set export"
# line | offered | not offered
cases=(
    "velmora-cli con|convert|get"
    "velmora-cli |$commands|a.ini"
    "velmora-cli --|--help --version --wait --verbose --dry-run --backup|--add --to --default"
    "velmora-cli --wait 5 |$commands|"
    "velmora-cli -v ini|ini-get ini-set|"
    "velmora-cli convert |a.ini B.INI sub|c.xml d.txt"
    "velmora-cli convert a.ini |c.xml sub|a.ini d.txt"
    "velmora-cli convert notes/|todo.txt|"
    "velmora-cli get |c.xml|a.ini"
    "velmora-cli get c.xml ||a.ini c.xml"
    "velmora-cli get c.xml S K --|--default|"
    "velmora-cli get c.xml --||--default"
    "velmora-cli set c.xml S K V ||a.ini c.xml"
    "velmora-cli apply --add |c.xml|a.ini"
    "velmora-cli apply c.xml |a.ini|c.xml"
    "velmora-cli apply --|--add|--to --dry-run"
    "velmora-cli ini-set --|--add|--default"
    "velmora-cli ini-set a.ini S K V ||a.ini"
    "velmora-cli ini-get a.ini S K --default x ||a.ini"
    "velmora-cli export |c.xml|a.ini"
    "velmora-cli export c.xml |a.ini c.xml d.txt|"
    "velmora-cli export c.xml --|--to|--add"
    "velmora-cli export c.xml --to |json ini lines|a.ini"
    "velmora-cli export --to json c.xml |d.txt|"
)

if [ "$mode" = help ]; then
    # The commands and options bash offers, each as a word of the help.
    help=$("$prefix/bin/velmora-cli" --help) || fail "velmora-cli --help failed"
    offered=$(for line in "velmora-cli " "velmora-cli -" "velmora-cli get c.xml S K -" \
        "velmora-cli apply -" "velmora-cli export c.xml -"; do
        bash_offers bare "$line"
    done | sort -u)
    [ -n "$offered" ] || fail "bash offers nothing"
    missing=()
    for word in $offered; do
        grep -Eq -- "(^|[^[:alnum:]-])$word([^[:alnum:]-]|$)" <<<"$help" || missing+=("$word")
    done
    [ ${#missing[@]} -eq 0 ] || fail "velmora-cli --help does not name: ${missing[*]}"
    echo "velmora-cli --help names every command and option offered"
    exit 0
fi

skipped=()
ran=()
for shell in bash-loader bash-bare fish zsh; do
    case $shell in
        bash-loader)
            [ -f /usr/share/bash-completion/bash_completion ] || { skipped+=(bash-completion); continue; } ;;
        fish)
            command -v fish >/dev/null || { skipped+=(fish); continue; } ;;
        zsh)
            command -v zsh >/dev/null || { skipped+=(zsh); continue; }
            # Found by compinit in the vendor folder, and loaded without a word on stderr.
            err=$(zsh -f -c 'fpath=("$1" $fpath); autoload -U compinit; compinit -u -D
                [[ ${_comps[velmora-cli]} == _velmora-cli ]] || exit 3
                autoload +X _velmora-cli' zsh "$share/zsh/vendor-completions" 2>&1) ||
                fail "zsh did not load the completion: $err"
            [ -z "$err" ] || fail "zsh said when loading the completion: $err" ;;
    esac
    for entry in "${cases[@]}"; do
        IFS='|' read -r line wanted unwanted <<<"$entry"
        check "$shell" "$line" "$wanted" "$unwanted"
    done
    ran+=("$shell")
done

echo "completions as expected in: ${ran[*]}"
if [ ${#skipped[@]} -gt 0 ]; then
    echo "SKIPPED, not installed: ${skipped[*]}"
    exit 77
fi
