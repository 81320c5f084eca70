#!/usr/bin/env bash
# Runs the check of the symbol versions on small trees made in WORK_DIR, one per case, and fails when
# it lets a planted fault through, or refuses a good tree.
#   symbol_check_test.sh CHECK WORK_DIR
# Each tree is a release tagged v0.2.0 (a header of JudgeMP4HaveDRM and tarvix_old), then the work
# since: tarvix_new added in the next release's node TARVIX_0.3 (and to the Windows .def). Its
# library is built with $CC and the tree's linker script. Exit status 77 means skipped (no C compiler, nm, objdump or git).
set -euo pipefail
check=${1:?usage: symbol_check_test.sh CHECK WORK_DIR}
work=${2:?usage: symbol_check_test.sh CHECK WORK_DIR}
cc=${CC:-cc}
git=${GIT:-git}
for tool in "$cc" "${NM:-nm}" "${OBJDUMP:-objdump}" "$git"; do
    command -v "$tool" >/dev/null || { echo "$tool not found: the check of the symbol versions was not tried"; exit 77; }
done

# The good tree, file by file.
header_at_release='#define TARVIX_API
#define TARVIX_EXPORT
TARVIX_API int JudgeMP4HaveDRM(const unsigned short* path);
TARVIX_EXPORT int tarvix_old(void);'
header="$header_at_release
TARVIX_EXPORT const char* tarvix_new(int value);"
source='int JudgeMP4HaveDRM(const unsigned short* path) { return path != 0; }
int tarvix_old(void) { return 1; }
const char* tarvix_new(int value) { return value ? "new" : ""; }
int helper(void) { return 2; }'
map='TARVIX_0 {
  global: JudgeMP4HaveDRM;
  local: *;
};
TARVIX_0.2 {
  global: tarvix_old;
} TARVIX_0;
TARVIX_0.3 {
  global: tarvix_new;
} TARVIX_0.2;'
list_at_release='# the functions and their nodes
JudgeMP4HaveDRM TARVIX_0
tarvix_old TARVIX_0.2'
list='# the functions and their nodes
JudgeMP4HaveDRM TARVIX_0
tarvix_new TARVIX_0.3
tarvix_old TARVIX_0.2'
def='; the API DLL
LIBRARY libdemo.dll
EXPORTS
    tarvix_old
    tarvix_new'

# Each case: a name; pass, fail or skip; what the release tag holds (the header alone, as v0.2.0
# did, or the header and its list, as later releases do, or no tag at all); what the check must
# say when it fails; then the edits to the good tree, FILE|FROM|TO each ("\n" in TO is a newline).
cases=(
    "the good tree|pass|header|"
    "the good tree, its release holding a list|pass|list|"
    "a function exported, missing from the list|fail|header|exported, not listed so: tarvix_new TARVIX_0.3|list|\ntarvix_new TARVIX_0.3|"
    "a list entry moved to another node|fail|header|listed, not exported so: tarvix_new TARVIX_0.2|list|tarvix_new TARVIX_0.3|tarvix_new TARVIX_0.2"
    "a new function in the released node, in the map and the list alike|fail|header|listed in a node up to TARVIX_0.2, not declared by v0.2.0: tarvix_new|map|tarvix_old;|tarvix_old; tarvix_new;|map|global: tarvix_new;|local: *;|list|tarvix_new TARVIX_0.3|tarvix_new TARVIX_0.2"
    "the released node by a wildcard, the new function caught by it|fail|header|exported, not listed so: tarvix_new TARVIX_0.2|map|global: tarvix_old;|global: tarvix_*;|map|global: tarvix_new;|local: *;"
    "a released function moved to the next node|fail|header|declared by v0.2.0, listed in a later node or not at all: tarvix_old|map|global: tarvix_old;|local: *;|map|global: tarvix_new;|global: tarvix_new; tarvix_old;|list|tarvix_old TARVIX_0.2|tarvix_old TARVIX_0.3"
    "a released function moved to an older released node|fail|list|the nodes up to TARVIX_0.2 differ from v0.2.0's cmake/tarvix.abi|map|global: tarvix_old;|local: *;|map|global: JudgeMP4HaveDRM;|global: JudgeMP4HaveDRM; tarvix_old;|list|tarvix_old TARVIX_0.2|tarvix_old TARVIX_0"
    "a function declared, in no node and not exported|fail|header|declares functions the list does not give a node: tarvix_more|header|tarvix_new(int value);|tarvix_new(int value);\nTARVIX_EXPORT int tarvix_more(void);|source|int helper|int tarvix_more(void) { return 3; }\nint helper"
    "a function exported and listed that the header does not declare|fail|header|tarvix.h does not declare: helper|map|global: tarvix_new;|global: tarvix_new; helper;|list|JudgeMP4HaveDRM TARVIX_0|JudgeMP4HaveDRM TARVIX_0\nhelper TARVIX_0.3"
    "a declaration the check cannot read|fail|header|a declaration whose name and '(' are not on its first line|header|TARVIX_EXPORT const char* tarvix_new(int value);|TARVIX_EXPORT const char*\ntarvix_new(int value);"
    "a node past the next release's|fail|header|tarvix_new is in TARVIX_0.4, past the next release's node TARVIX_0.3|map|TARVIX_0.3 {|TARVIX_0.4 {|list|tarvix_new TARVIX_0.3|tarvix_new TARVIX_0.4"
    "a node of another major number|fail|header|tarvix_new is in TARVIX_1.3, but the library's major number is 0|map|TARVIX_0.3 {|TARVIX_1.3 {|list|tarvix_new TARVIX_0.3|tarvix_new TARVIX_1.3"
    "the list out of order|fail|header|is not sorted (LC_ALL=C sort): 'tarvix_old TARVIX_0.2' is out of place|list|tarvix_new TARVIX_0.3\ntarvix_old TARVIX_0.2|tarvix_old TARVIX_0.2\ntarvix_new TARVIX_0.3"
    "a function listed twice|fail|header|names these more than once: tarvix_new|list|tarvix_new TARVIX_0.3|tarvix_new TARVIX_0.3\ntarvix_new TARVIX_0.3"
    "the next node not inheriting the released one|fail|header|defines the nodes (and parents)|map|} TARVIX_0.2;|} TARVIX_0;"
    "a function left out of the Windows .def|fail|header|declared, not in the .def: tarvix_new|def|\n    tarvix_new|"
    "a repository without release tags|skip|none|no release tag"
)

# Replaces FROM by TO (with its "\n" made newlines) in FILE, and fails when FROM is not there.
edit() {
    local file=$1 from=$2 to=$3 text
    from=$(printf '%b' "$from")
    to=$(printf '%b' "$to")
    text=$(<"$file")
    [[ $text == *"$from"* ]] || { echo "case '$what': '$from' is not in ${file##*/}" >&2; return 1; }
    printf '%s\n' "${text/"$from"/"$to"}" >"$file"
}

failures=0
index=0
rm -rf "$work"
for c in "${cases[@]}"; do
    IFS='|' read -r -a parts <<<"$c"
    what=${parts[0]} expect=${parts[1]} release=${parts[2]} message=${parts[3]:-}
    index=$((index + 1))
    root=$work/case$index
    mkdir -p "$root/include" "$root/cmake" "$root/src" "$root/windows"
    "$git" -C "$root" init -q
    printf '%s\n' "$header_at_release" >"$root/include/tarvix.h"
    if [[ $release == list ]]; then
        printf '%s\n' "$list_at_release" >"$root/cmake/tarvix.abi"
    fi
    if [[ $release != none ]]; then
        "$git" -C "$root" add -A
        "$git" -C "$root" -c user.name=test -c user.email=test@localhost commit -q -m release
        "$git" -C "$root" tag v0.2.0
    fi
    printf '%s\n' "$header" >"$root/include/tarvix.h"
    printf '%s\n' "$source" >"$root/src/library.c"
    printf '%s\n' "$map" >"$root/cmake/tarvix.map"
    printf '%s\n' "$list" >"$root/cmake/tarvix.abi"
    printf '%s\n' "$def" >"$root/windows/libdemo.def"
    edited=1
    for ((i = 4; i < ${#parts[@]}; i += 3)); do
        case ${parts[i]} in
            header) file=$root/include/tarvix.h ;;
            source) file=$root/src/library.c ;;
            map) file=$root/cmake/tarvix.map ;;
            list) file=$root/cmake/tarvix.abi ;;
            def) file=$root/windows/libdemo.def ;;
            *) echo "case '$what': no file '${parts[i]}'" >&2; edited=0; continue ;;
        esac
        edit "$file" "${parts[i + 1]}" "${parts[i + 2]:-}" || edited=0
    done
    if ((!edited)); then
        failures=$((failures + 1))
        continue
    fi
    if ! "$cc" -shared -fPIC -o "$root/libdemo.so" "$root/src/library.c" \
        -Wl,--version-script="$root/cmake/tarvix.map" 2>"$root/build.log"; then
        echo "case '$what': the library does not build:" >&2
        cat "$root/build.log" >&2
        failures=$((failures + 1))
        continue
    fi
    result=0
    out=$(bash "$check" --library "$root/libdemo.so" --releases "$root" --def "$root/windows/libdemo.def" \
        "$root/cmake/tarvix.abi" "$root/include/tarvix.h" 0.2.0 2>&1) || result=$?
    case $expect in
        pass)
            if ((result != 0)); then
                echo "case '$what': the check refused a good tree:" >&2
                echo "$out" >&2
                failures=$((failures + 1))
            fi
            ;;
        skip)
            if ((result != 77)) || [[ $out != *"$message"* ]]; then
                echo "case '$what': the check did not skip (status $result):" >&2
                echo "$out" >&2
                failures=$((failures + 1))
            fi
            ;;
        fail)
            if ((result == 0 || result == 77)); then
                echo "case '$what': the check let it through (status $result)" >&2
                failures=$((failures + 1))
            elif [[ $out != *"$message"* ]]; then
                echo "case '$what': the check failed without saying '$message':" >&2
                echo "$out" >&2
                failures=$((failures + 1))
            fi
            ;;
    esac
done
rm -rf "$work"
if ((failures)); then
    echo "$failures of $index cases went wrong" >&2
    exit 1
fi
echo "$index cases: the check refuses every planted fault and passes every good tree"
