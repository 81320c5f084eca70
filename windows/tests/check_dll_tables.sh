#!/usr/bin/env bash
# Checks the export and import tables of Tarvix.dll and the export table of the stand-in
# Orvel_Log.DLL, as objdump -p shows them.
#   check_dll_tables.sh BINDIR
set -euo pipefail
bin=${1:?usage: check_dll_tables.sh BINDIR}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Exported names: the lines under "[Ordinal/Name Pointer] Table" up to the next blank line.
export_names() { awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {exit} on {print $NF}' <<<"$1"; }
# Export address entries: "[   0] +base[   2] 14b0 Export RVA" gives the ordinal 2.
export_ordinals() { sed -n 's/^\s*\[ *[0-9]*\] +base\[ *\([0-9]*\)\].*/\1/p' <<<"$1"; }
# Imported DLL names, and the entries of one DLL ("vma Hint/Ord Member-Name").
import_dlls() { sed -n 's/^\s*DLL Name: //p' <<<"$1"; }
import_entries() {
    awk -v dll="$2" '/^[ \t]*DLL Name: / {on = ($3 == dll); next} on && /Hint\/Ord/ {next} on && NF == 0 {on = 0} on {print $1, $2, $3}' <<<"$1"
}

tables=$("$objdump" -p "$bin/Tarvix.dll")
grep -q 'file format pei-i386' <<<"$tables" || fail "Tarvix.dll is not a 32-bit PE image"

names=$(export_names "$tables")
[[ $names == JudgeMP4HaveDRM ]] || fail "Tarvix.dll exports [$(tr '\n' ' ' <<<"$names")], expected exactly JudgeMP4HaveDRM"

# Only system DLLs and the host's logging library: no run-time or zlib DLLs of the cross compiler.
dlls=$(import_dlls "$tables")
while read -r dll; do
    case ${dll,,} in
        kernel32.dll | msvcrt.dll | orvel_log.dll) ;;
        *) fail "Tarvix.dll imports $dll, which is neither a system DLL nor Orvel_Log.DLL" ;;
    esac
done <<<"$dlls"
grep -qx 'Orvel_Log.DLL' <<<"$dlls" || fail "Tarvix.dll does not import Orvel_Log.DLL (imports: $(tr '\n' ' ' <<<"$dlls"))"

# Exactly one import from it, by ordinal 2: the thunk has the ordinal flag set and no name.
entries=$(import_entries "$tables" Orvel_Log.DLL)
[[ $entries == "80000002 2 <none>" ]] ||
    fail "Tarvix.dll imports from Orvel_Log.DLL [$(tr '\n' ';' <<<"$entries")], expected only ordinal 2 without a name"

stand_in=$("$objdump" -p "$bin/Orvel_Log.DLL")
[[ $(export_ordinals "$stand_in") == 2 ]] || fail "the stand-in Orvel_Log.DLL does not export exactly ordinal 2"
[[ -z $(export_names "$stand_in") ]] || fail "the stand-in Orvel_Log.DLL exports names: $(export_names "$stand_in")"

if ((failures)); then
    echo "DLL tables: $failures check(s) failed" >&2
    exit 1
fi
echo "DLL tables: Tarvix.dll exports JudgeMP4HaveDRM only and imports ordinal 2 of Orvel_Log.DLL"
