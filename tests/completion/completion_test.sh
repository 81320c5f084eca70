#!/usr/bin/env bash
# The shell completions offer every command of `tarvix --help` and every option of each command's
# --help, complete the statuses of --only and file names, and the zsh file names the same options.
#   completion_test.sh TOOL BASH_COMPLETION ZSH_COMPLETION
set -uo pipefail
tool=${1:?usage: completion_test.sh TOOL BASH_COMPLETION ZSH_COMPLETION}
bash_file=${2:?}
zsh_file=${3:?}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# shellcheck source=/dev/null
source "$bash_file"

# complete WORD... : the completions bash offers for the last word of `tarvix WORD...`.
complete_words() {
    COMP_WORDS=(tarvix "$@")
    COMP_CWORD=$#
    COMP_LINE="tarvix $*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tarvix
    printf '%s\n' "${COMPREPLY[@]}"
}

# offers WHAT WANT WORD... : the completion of WORD... includes WANT.
offers() {
    local what=$1 want=$2
    shift 2
    grep -qxF -- "$want" <(complete_words "$@") || fail "$what: 'tarvix $*' does not offer '$want' (offers: $(complete_words "$@" | tr '\n' ' '))"
}

# The options a help text lists: the lines of its Options section that start with a dash.
help_options() {
    "$tool" "$@" --help | awk '/^Options:/ {on = 1; next} on && /^[^ ]/ {on = 0} on' |
        grep -oE '^ +-[^ ]+(, -[^ ]+)?' | tr ',' '\n' | tr -d ' ' | sed 's/=.*//'
}

commands=$("$tool" --help | awk '/^Commands:/ {on = 1; next} on && /^[^ ]/ {on = 0} on' | awk '/^  [a-z]/ {print $1}')
[[ -n $commands ]] || fail "no commands found in tarvix --help"
for command in $commands; do
    offers "command" "$command" ""
    options=$(help_options "$command")
    [[ -n $options ]] || fail "$command: no options found in its --help"
    for option in $options; do
        offers "$command" "$option" "$command" -
        grep -qE -- "(^|[^-a-z])${option}([^-a-z]|$)" "$zsh_file" || fail "zsh: $command's $option is missing"
    done
done
# The main help also lists options of the commands, marked "(judge, ...)"; those are checked above.
for option in $(help_options | grep -vxFf <("$tool" --help | grep -oE '^ +--?[^ ]+ +\((judge|inspect|protection|scan)' |
    awk '{print $1}')); do
    offers "main options" "$option" -
done

# Values: the statuses of --only (after a space, after '=', after a comma), a number for --jobs.
offers "--only" protected scan --only p
offers "--only=" unreadable scan --only = un
offers "--only list" clear,unparsed scan --only clear,unp
offers "--jobs" 1 scan --jobs ""
offers "--files-from" - scan --files-from ""
# After --, a word starting with a dash is a file.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/-odd name.mp4" "$scratch/movie one.m4v"
(cd "$scratch" && offers "file after --" "-odd name.mp4" judge -- -o) || failures=$((failures + 1))
(cd "$scratch" && offers "file with a space" "movie one.m4v" protection mov) || failures=$((failures + 1))
(cd "$scratch" && offers "scan path" "movie one.m4v" scan --json mo) || failures=$((failures + 1))

if command -v zsh >/dev/null; then
    zsh -n "$zsh_file" || fail "zsh: the completion does not parse"
fi

if ((failures)); then
    echo "$failures failures" >&2
    exit 1
fi
echo "the completions cover $(echo $commands | wc -w) commands and their options"
