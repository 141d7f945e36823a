# Lists what zsh offers at the end of each line given, in an interactive zsh on a pseudo-terminal.
# Usage: zsh -f zsh_list_choices.zsh FUNCTION_DIR LINE...
zmodload zsh/zpty
dir=$1
shift
zpty -b z 'zsh -f -i'
zpty -w z "PS1='>'; fpath=($dir \$fpath); autoload -U compinit; compinit -u -D; unsetopt beep; print RE''ADY"
zpty -r z out '*READY*'
for line in "$@"; do
    # ^D lists the choices; the line is then killed and a marker printed to know the list ended.
    zpty -w -n z "$line"$'\C-d'
    zpty -w z $'\C-u'"print EN''D"
    zpty -r z out '*END*'
    print -r -- "== $line"
    print -r -- "$out"
done
zpty -d z
