# zsh -f complete.zsh COMPLETION_DIR FOLDER LINE
# Prints the matches zsh offers for the last word of LINE, one a line: an interactive zsh on a
# pseudo-terminal of its own (zpty) with compinit finding the completion in COMPLETION_DIR, in
# FOLDER, is typed LINE and a Tab; compadd, wrapped, writes down every match it adds.
zmodload zsh/zpty || exit 3
local dir=$1 folder=$2 line=$3 out=$(mktemp) text
# Each step waits for the shell to say it is done: a marker that its echo of the command does not hold.
step() {
    zpty -w comp "$1; print -r -- STEP-\"\"DONE"
    zpty -r -m comp text '*STEP-DONE*' || exit 4
}
zpty comp zsh -f -i
step "PS1='%% '; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D; cd ${(q)folder}"
step "compadd() { local -a hits; builtin compadd -O hits \"\$@\"; print -rl -- \"\${hits[@]}\" >> ${(q)out}; builtin compadd \"\$@\"; }"
zpty -w -n comp "$line"$'\t'
step $'\C-u'true
zpty -d comp
sort -u $out
rm -f $out
