#!/usr/bin/env bash
# Every DLL and program in FOLDER imports only cfit.dll and DLLs that ship
# with Windows: the GCC, C++ and thread runtimes are linked in, so nothing
# else has to be installed or shipped beside them.
#   check_imports.sh FOLDER     (OBJDUMP: the target's objdump)
set -euo pipefail
folder=$1
status=0
checked=0
for module in "$folder"/*.dll "$folder"/*.exe; do
    [ -e "$module" ] || continue
    checked=$((checked + 1))
    while read -r dll; do
        case ${dll,,} in
            cfit.dll | kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | \
                shell32.dll | user32.dll | ws2_32.dll | ntdll.dll) ;;
            *)
                echo "$(basename "$module") needs $dll, which Windows does not provide"
                status=1
                ;;
        esac
    done < <("${OBJDUMP:-objdump}" -p "$module" | awk '/DLL Name:/ {print $3}')
done
if [ "$checked" -eq 0 ]; then
    echo "no DLL or program in $folder"
    exit 1
fi
exit $status
