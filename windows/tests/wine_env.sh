# Sourced by the Windows test scripts: Wine for one architecture, and the checks they share.
#   wine_setup ARCH PREFIX LOG   sets wine (the loader: wine64 for x86_64, wine for i686), triple
#                                and format (objdump's name of the image format), exports the
#                                prefix, no debug output, no display, UTF-8 names, and makes the
#                                prefix when it is new (its log in LOG); the caller's EXIT trap
#                                should stop the wineserver
#   check_imports FILE ALLOWED...  fails (through the caller's fail) unless FILE is an image of
#                                $format importing only the system DLLs Windows ships, and the
#                                ALLOWED ones besides
#   compare_consumer CONSUMER_EXE DLL_DIR LINUX_TOOL FILE...  runs the C API consumer under Wine on
#                                each file, from its folder, with DLL_DIR on the DLL search path,
#                                and fails each file whose status differs from the Linux tool's

wine_setup() {
    local arch=$1 prefix=$2 log=$3 winearch
    case $arch in
        x86_64) format=pei-x86-64 wine=/usr/lib/wine/wine64 winearch=win64 ;;
        i686) format=pei-i386 wine=wine winearch=win32 ;;
        *) echo "unknown architecture $arch" >&2; return 2 ;;
    esac
    triple=$arch-w64-mingw32
    export WINEPREFIX=$prefix WINEARCH=$winearch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    # Wine converts the names of the command line and of the files from the locale's code page.
    export LC_ALL=C.UTF-8
    unset DISPLAY WAYLAND_DISPLAY
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
        "$wine" wineboot -i >"$log" 2>&1 || { cat "$log" >&2; return 1; }
    fi
}

# The DLLs of Windows itself that a mingw-w64 program may import; the C run-time is msvcrt.dll.
system_dlls="kernel32.dll msvcrt.dll ntdll.dll advapi32.dll user32.dll shell32.dll bcrypt.dll ws2_32.dll"

check_imports() {
    local file=$1 name
    shift
    local allowed=" $system_dlls ${*,,} "
    local tables
    tables=$("$triple-objdump" -p "$file") || { fail "$file is no image objdump can read"; return; }
    grep -q "file format $format" <<<"$tables" || fail "$(basename "$file") is not a $format image"
    while read -r name; do
        [[ -z $name ]] && continue
        [[ $allowed == *" ${name,,} "* ]] || fail "$(basename "$file") imports $name, which Windows does not ship"
    done < <(sed -n 's/^\s*DLL Name: //p' <<<"$tables")
}

compare_consumer() {
    local consumer=$1 dll_dir=$2 linux_tool=$3 file dir name want got
    shift 3
    for file in "$@"; do
        dir=$(dirname "$file") name=$(basename "$file")
        want=$(cd "$dir" && "$linux_tool" judge "$name") || fail "the Linux tool failed on $file"
        if ! got=$(cd "$dir" && WINEPATH="Z:${dll_dir//\//\\}" "$wine" "$consumer" "$name" 2>"$consumer.err" | tr -d '\r'); then
            fail "$(basename "$consumer") failed on $file: $(cat "$consumer.err")"
        elif [[ $got != "$want" ]]; then
            fail "$file: $(basename "$consumer") says '$got', the Linux tool '$want'"
        fi
    done
}
