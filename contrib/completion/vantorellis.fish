# fish completion for vantorellis: the options, the values of --format and --color, and file
# names.
complete -c vantorellis -s q -l quiet -d 'Write nothing on standard output; the exit status tells'
complete -c vantorellis -l silent -d 'Write nothing on standard output, as --quiet'
complete -c vantorellis -s c -l count -d "Write only each file's summary line"
complete -c vantorellis -s m -l max-count -x -d 'Stop reading a file after its N-th problem line'
complete -c vantorellis -l format -x -a 'gnu json sarif github' -d 'The form of the report'
complete -c vantorellis -l color -f -a 'auto always never' -d 'Colour the report on a terminal'
complete -c vantorellis -l help -d 'Show the help and exit'
complete -c vantorellis -l version -d 'Show the version and the licence and exit'
