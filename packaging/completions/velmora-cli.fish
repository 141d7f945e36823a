# fish completion for velmora-cli: commands, options and files. INI arguments list *.ini files
# first, XML arguments *.xml files, then the other files.

# What the word being completed is: "command" before the command, "ini", "xml" or "any" for a
# file, "name" for a section, key or value; then the command and how many arguments it has.
function __velmora_cli_place
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l command
    set -l ended
    set -l given 0
    while set -q tokens[1]
        set -l token $tokens[1]
        set -e tokens[1]
        if test -z "$command"
            switch $token
                case --wait
                    set -e tokens[1]
                case --
                    set ended 1
                case '-*'
                case '*'
                    set command $token
                    set ended
            end
            continue
        end
        if test -z "$ended"
            switch $token
                case --
                    set ended 1
                    continue
                case --add
                    continue
                case --to
                    set -e tokens[1]
                    continue
                case '--to=*'
                    continue
                case --default
                    # get and ini-get take their three names as they stand, also one that reads so.
                    if test $given -ge 3
                        set -e tokens[1]
                        continue
                    end
            end
        end
        set given (math $given + 1)
    end
    if test -z "$command"
        echo command
        return
    end
    switch $command:$given
        case convert:0 apply:1 ini-get:0 ini-set:0
            echo ini
        case convert:1 get:0 set:0 format:0 apply:0 export:0
            echo xml
        case format:1 export:1
            echo any
        case '*'
            echo name
    end
    echo $command
    echo $given
end

function __velmora_cli_at -d "Whether the word being completed is of one of the places given"
    set -l place (__velmora_cli_place)
    contains -- $place[1] $argv
end

function __velmora_cli_in -d "Whether the command is one of those given"
    set -l place (__velmora_cli_place)
    set -q place[2]; and contains -- $place[2] $argv
end

function __velmora_cli_after_names -d "Whether get or ini-get has its three names"
    set -l place (__velmora_cli_place)
    set -q place[3]; and contains -- $place[2] get ini-get; and test $place[3] -ge 3
end

complete -c velmora-cli -f

complete -c velmora-cli -n '__velmora_cli_at command' -a convert -d 'Write the section-list document of an INI file'
complete -c velmora-cli -n '__velmora_cli_at command' -a get -d 'Print a value of a document'
complete -c velmora-cli -n '__velmora_cli_at command' -a set -d 'Change values of a document'
complete -c velmora-cli -n '__velmora_cli_at command' -a format -d 'Print a document laid out for reading'
complete -c velmora-cli -n '__velmora_cli_at command' -a apply -d 'Write the values of a document into its INI file'
complete -c velmora-cli -n '__velmora_cli_at command' -a ini-get -d 'Print a value of an INI file'
complete -c velmora-cli -n '__velmora_cli_at command' -a ini-set -d 'Change values of an INI file in place'
complete -c velmora-cli -n '__velmora_cli_at command' -a export -d 'Print a document as JSON, INI text or lines'

complete -c velmora-cli -n '__velmora_cli_at command' -l help -d 'Show the help and exit'
complete -c velmora-cli -n '__velmora_cli_at command' -l version -d 'Show the version and exit'
complete -c velmora-cli -n '__velmora_cli_at command' -l wait -x -d 'Seconds to wait for a lock another program holds'
complete -c velmora-cli -n '__velmora_cli_at command' -s v -l verbose -d 'Say whether each file changed'
complete -c velmora-cli -n '__velmora_cli_at command' -l dry-run -d 'Show the change as a diff, write nothing'
complete -c velmora-cli -n '__velmora_cli_at command' -l backup -d 'Keep the old file as FILE~ (--backup=SUFFIX)'

complete -c velmora-cli -n __velmora_cli_after_names -l default -x -d 'Print this when there is no value'
complete -c velmora-cli -n '__velmora_cli_in apply ini-set' -l add -d 'Add the keys and sections the INI file lacks'
complete -c velmora-cli -n '__velmora_cli_in export' -l to -x -a 'json ini lines' -d 'The form of the output'

complete -c velmora-cli -n '__velmora_cli_at ini' -k -a '(__fish_complete_suffix .ini)'
complete -c velmora-cli -n '__velmora_cli_at xml' -k -a '(__fish_complete_suffix .xml)'
complete -c velmora-cli -n '__velmora_cli_at any' -F
