# SPDX-License-Identifier: MIT
# fish completion for vantrel, installed as
# share/fish/vendor_completions.d/vantrel.fish. The first word is a mode (gif
# or png_folder); the second a .gif file for gif, a directory for png_folder;
# after -o/--output a file name.

# Prints the positional words before the cursor, one a line: the mode first,
# then the input. The value of -o/--output is not one of them; after "--"
# every word is.
function __vantrel_positionals
    set -l words (commandline -opc)
    set -e words[1]
    set -l end_of_options 0
    set -l value_next 0
    for word in $words
        if test $value_next = 1
            set value_next 0
            # A word that starts a new option is not the value.
            if not string match -qr -- '^-.' $word
                continue
            end
        end
        if test $end_of_options = 1; or not string match -qr -- '^-.' $word
            echo $word
        else if test $word = --
            set end_of_options 1
        else if test $word = -o; or test $word = --output
            set value_next 1
        end
    end
end

function __vantrel_wants
    set -l positionals (__vantrel_positionals)
    switch $argv[1]
        case mode
            test (count $positionals) -eq 0
        case gif png_folder
            test (count $positionals) -eq 1; and test $positionals[1] = $argv[1]
        case other
            test (count $positionals) -eq 1; and not contains -- $positionals[1] gif png_folder
    end
end

# The .gif files that begin with the word under the cursor, and the
# directories to look for them in.
function __vantrel_gif_inputs
    set -l token (commandline -ct)
    set -l files $token*.gif
    for file in $files
        test -f $file; and echo $file
    end
    __fish_complete_directories $token
end

# Whether -o/--output was given before the word ahead of the cursor (the
# option may be given once).
function __vantrel_output_given
    set -l words (commandline -opc)
    set -e words[-1]
    for word in $words
        test $word = --; and return 1
        string match -qr -- '^(-o|--output)' $word; and return 0
    end
    return 1
end

complete -c vantrel -f
complete -c vantrel -s h -l help -d 'Prints help information'
complete -c vantrel -s V -l version -d 'Prints version information'
complete -c vantrel -n 'not __vantrel_output_given' -s o -l output -r -F -d 'Output file (its extension picks the format)'
complete -c vantrel -n '__vantrel_wants mode' -a gif -d 'Frames of an animated GIF'
complete -c vantrel -n '__vantrel_wants mode' -a png_folder -d 'A folder of PNG frames'
complete -c vantrel -n '__vantrel_wants gif' -a '(__vantrel_gif_inputs)'
complete -c vantrel -n '__vantrel_wants png_folder' -a '(__fish_complete_directories)'
complete -c vantrel -n '__vantrel_wants other' -F
complete -c vantrel -n 'string match -q -- "-*" (commandline -ct); and not contains -- -- (commandline -opc)' \
    --arguments=-- -d 'End of options'
