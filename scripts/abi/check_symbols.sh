#!/usr/bin/env bash
# Checks the shared library's exported functions and their symbol version nodes against the list of
# them (cmake/tarvix.abi: "FUNCTION NODE" a line, sorted, '#' starts a comment).
#   check_symbols.sh [--library LIB] [--releases REPOSITORY] [--def DEF] LIST HEADER VERSION
# Always: the list is well formed and sorted, each function in it once; its nodes are TARVIX_MAJOR
# or TARVIX_MAJOR.MINOR of the project's major number, none past the next release's node (VERSION
# 0.2.0: TARVIX_0.3); it names exactly the functions HEADER declares TARVIX_API or TARVIX_EXPORT.
# --library: LIB exports exactly the list's functions, each in the list's node, and defines exactly
# the list's nodes, each inheriting from the one before.
# --releases: every release tag vMAJOR.MINOR.PATCH of REPOSITORY (a git checkout) of the same major
# number: its header declared exactly the functions the list puts in nodes up to TARVIX_MAJOR.MINOR,
# and the list it holds, if any, has exactly the lines of those nodes. So a released node can
# neither gain nor lose a function. Exit status 77 (skipped) when REPOSITORY has no release tag.
# --def: the Windows module-definition file of the API DLL, which has no version nodes, exports by
# name exactly the functions HEADER declares TARVIX_EXPORT.
# NM, OBJDUMP and GIT name the tools (nm, objdump, git by default).
set -euo pipefail
export LC_ALL=C
usage="usage: check_symbols.sh [--library LIB] [--releases REPOSITORY] [--def DEF] LIST HEADER VERSION"
library="" repository="" def=""
while [[ $# -gt 0 && $1 == --* ]]; do
    case $1 in
        --library) library=${2:?$usage} ;;
        --releases) repository=${2:?$usage} ;;
        --def) def=${2:?$usage} ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
    shift 2
done
[[ $# -eq 3 ]] || { echo "$usage" >&2; exit 2; }
list=$1 header=$2 version=$3
nm=${NM:-nm} objdump=${OBJDUMP:-objdump} git=${GIT:-git}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
words() { tr '\n' ' ' <<<"$1" | sed 's/ $//'; }
# The lines only in the first text, then those only in the second, each after its label.
differences() {
    comm -23 <(sort <<<"$1") <(sort <<<"$2") | sed "s/^/  $3: /" >&2
    comm -13 <(sort <<<"$1") <(sort <<<"$2") | sed "s/^/  $4: /" >&2
}

[[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || { echo "check_symbols.sh: '$version' is no version" >&2; exit 2; }
major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
next_node=TARVIX_$major.$((minor + 1))

# The number of a node, "MAJOR MINOR" (TARVIX_0 is 0 0), or nothing for a name of another form.
node_number() {
    if [[ $1 =~ ^TARVIX_(0|[1-9][0-9]*)$ ]]; then
        echo "${BASH_REMATCH[1]} 0"
    elif [[ $1 =~ ^TARVIX_(0|[1-9][0-9]*)\.([1-9][0-9]*)$ ]]; then
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
    fi
}

# The functions a header declares for export, sorted: the name before the first '(' of each line
# that starts with TARVIX_API or TARVIX_EXPORT (or only the one KIND names). Reads standard input;
# names what it cannot read.
declared_functions() {
    local what=$1 kind=${2:-API|EXPORT} number=0 line
    while IFS= read -r line; do
        number=$((number + 1))
        [[ $line =~ ^[[:space:]]*TARVIX_($kind)[[:space:]] ]] || continue
        if [[ $line =~ ([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\( ]]; then
            echo "${BASH_REMATCH[1]}"
        else
            fail "$what:$number: a declaration whose name and '(' are not on its first line: '$line'"
        fi
    done | sort
}

# The list's lines, without comments and blank lines, checked for their form.
[[ -r $list ]] || { echo "check_symbols.sh: cannot read $list" >&2; exit 2; }
entries=$(grep -v -e '^#' -e '^[[:space:]]*$' "$list" || true)
[[ -n $entries ]] || fail "$list lists no function"
while read -r name node rest; do
    [[ -n $name ]] || continue
    if [[ ! $name =~ ^[A-Za-z_][A-Za-z0-9_]*$ || -z $node || -n $rest ]]; then
        fail "$list: '$name $node $rest' is not 'FUNCTION NODE'"
        continue
    fi
    number=$(node_number "$node")
    if [[ -z $number ]]; then
        fail "$list: $name is in '$node', which is not a node name TARVIX_MAJOR or TARVIX_MAJOR.MINOR"
    elif [[ ${number% *} != "$major" ]]; then
        fail "$list: $name is in $node, but the library's major number is $major"
    elif ((${number#* } > minor + 1)); then
        fail "$list: $name is in $node, past the next release's node $next_node"
    fi
done <<<"$entries"
sorted=$(sort <<<"$entries")
if [[ $entries != "$sorted" ]]; then
    first=$(paste -d'|' <(echo "$entries") <(echo "$sorted") | awk -F'|' '$1 != $2 {print $1; exit}')
    fail "$list is not sorted (LC_ALL=C sort): '$first' is out of place"
fi
twice=$(awk '{print $1}' <<<"$entries" | sort | uniq -d)
[[ -z $twice ]] || fail "$list names these more than once: $(words "$twice")"
names=$(awk '{print $1}' <<<"$entries" | sort -u)
# The list's nodes from the oldest to the newest.
nodes=$(awk '{print $2}' <<<"$entries" | sort -u | while read -r node; do
    number=$(node_number "$node")
    if [[ -n $number ]]; then echo "$number $node"; fi
done | sort -n -k1,1 -k2,2 | awk '{print $3}')

# The header declares what the list names, no more and no less.
declared=$(declared_functions "$header" <"$header")
missing=$(comm -23 <(echo "$declared") <(echo "$names"))
[[ -z $missing ]] || fail "$header declares functions the list does not give a node: $(words "$missing")"
extra=$(comm -13 <(echo "$declared") <(echo "$names"))
[[ -z $extra ]] || fail "the list names functions $header does not declare: $(words "$extra")"

if [[ -n $def ]]; then
    def_names=$(awk '/^EXPORTS/ {on = 1; next} on && NF && $1 !~ /^;/ {print $1}' "$def" | sort)
    api_declared=$(declared_functions "$header" EXPORT <"$header")
    if [[ $def_names != "$api_declared" ]]; then
        fail "$def exports other functions than $header declares TARVIX_EXPORT:"
        differences "$api_declared" "$def_names" "declared, not in the .def" "in the .def, not declared"
    fi
fi

if [[ -n $library ]]; then
    # Defined dynamic symbols as "NAME NODE" ("NAME (NODE)" for a version that is not the default),
    # leaving out the version nodes' own symbols (type A).
    exported=$("$nm" -D --defined-only --with-symbol-versions "$library" |
        awk 'NF == 3 && $2 != "A" {print $3}' |
        sed -e 's/^\([^@]*\)@@\(.*\)$/\1 \2/' -e 's/^\([^@]*\)@\([^@]*\)$/\1 (\2)/' | sort)
    if [[ $exported != "$entries" ]]; then
        fail "$library exports other functions or nodes than $list:"
        differences "$entries" "$exported" "listed, not exported so" "exported, not listed so"
    fi
    # The version definitions: after the library's own name, each node with the one it inherits.
    defined=$("$objdump" -p "$library" | awk '
        /^Version definitions:/ {on = 1; next}
        on && NF == 0 {exit}
        on && $1 ~ /^[0-9]+$/ {if (name != "") print name, parent; name = $4; parent = "-"; next}
        on {parent = $1}
        END {if (name != "") print name, parent}' | tail -n +2)
    wanted="" previous="-"
    for node in $nodes; do
        wanted+="$node $previous"$'\n'
        previous=$node
    done
    wanted=${wanted%$'\n'}
    [[ $defined == "$wanted" ]] ||
        fail "$library defines the nodes (and parents) [$(words "$defined")], the list wants [$(words "$wanted")]"
fi

if [[ -n $repository ]]; then
    repository=$(cd "$repository" && pwd)
    header_path=$(realpath --relative-to="$repository" "$header")
    list_path=$(realpath --relative-to="$repository" "$list")
    tags=$("$git" -C "$repository" tag -l "v$major.*" | grep -E "^v$major\.[0-9]+\.[0-9]+$" || true)
    if [[ -z $tags ]]; then
        echo "no release tag v$major.MINOR.PATCH in $repository: the released nodes were not checked"
        exit 77
    fi
    for tag in $tags; do
        tag_minor=$(cut -d. -f2 <<<"$tag")
        released=$(while read -r name node; do
            number=$(node_number "$node")
            if [[ -n $number ]] && ((${number#* } <= tag_minor)); then echo "$name $node"; fi
        done <<<"$entries")
        if ! then_header=$("$git" -C "$repository" show "$tag:$header_path" 2>/dev/null); then
            fail "$tag has no $header_path"
            continue
        fi
        then_declared=$(declared_functions "$tag:$header_path" <<<"$then_header")
        now_released=$(awk '{print $1}' <<<"$released" | sort)
        if [[ $then_declared != "$now_released" ]]; then
            fail "$tag declared functions the list does not put in a node up to TARVIX_$major.$tag_minor, or the other way round:"
            differences "$then_declared" "$now_released" "declared by $tag, listed in a later node or not at all" \
                "listed in a node up to TARVIX_$major.$tag_minor, not declared by $tag"
        fi
        if then_list=$("$git" -C "$repository" show "$tag:$list_path" 2>/dev/null); then
            then_entries=$(grep -v -e '^#' -e '^[[:space:]]*$' <<<"$then_list" || true)
            if [[ $then_entries != "$released" ]]; then
                fail "the nodes up to TARVIX_$major.$tag_minor differ from $tag's $list_path:"
                differences "$then_entries" "$released" "$tag" "now"
            fi
        fi
    done
    echo "released nodes checked against $(words "$tags")"
fi

if ((failures)); then
    echo "$failures failures" >&2
    exit 1
fi
echo "$(wc -l <<<"$entries") functions in the nodes $(words "$nodes")${library:+: $library exports them so}"
