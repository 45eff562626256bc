#!/usr/bin/env bash
# Compares the symbols the shared library exports with the checked-in list,
# so nothing leaks out (a C++ symbol, a helper) or disappears unnoticed.
# The same list serves the Linux .so and the Windows DLL.
#   check_symbols.sh LIBRARY LIST            check
#   check_symbols.sh LIBRARY LIST --update   rewrite LIST from LIBRARY
set -euo pipefail
library=$1
list=$2
if [[ $library == *.dll ]]; then
    # A Windows DLL: the names of its export table (OBJDUMP names the
    # target's objdump, x86_64-w64-mingw32-objdump for a cross build).
    actual=$("${OBJDUMP:-objdump}" -p "$library" |
             awk '/^\[Ordinal\/Name Pointer\] Table/ {table = 1; next} table && NF == 0 {table = 0} table {print $NF}' |
             sort -u)
else
    actual=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDRBVW]$/ {print $3}' | sort -u)
fi
if [ "${3:-}" = --update ]; then
    printf '%s\n' "$actual" > "$list"
    exit 0
fi
status=0
foreign=$(printf '%s\n' "$actual" | grep -vE '^(cmath_|cstd_|csys_|cfit_|cf_)' || true)
if [ -n "$foreign" ]; then
    echo "exported symbols outside the library's prefixes:"
    printf '  %s\n' $foreign
    status=1
fi
if ! diff <(sort -u "$list") <(printf '%s\n' "$actual") >/tmp/cfit-symbols.$$; then
    echo "exported symbols differ from $list (< listed only, > exported only):"
    cat /tmp/cfit-symbols.$$
    echo "if the change is intended, run: $0 $library $list --update"
    status=1
fi
rm -f /tmp/cfit-symbols.$$
exit $status
