#!/usr/bin/env bash
# Lists what the cross-built Windows files import and fails on any name that Windows NT 4.0
# does not export: tools/check-imports.sh BUILD_DIR
#
# qx4rogl.dll and qx4r.sys must be there; qx4rctrl.dll is checked when it was built. The names
# allowed, each with the reason it is there, are in tools/nt4-imports.txt.
set -euo pipefail
export LC_ALL=C
dir=$1
allowed="$(dirname "$0")/nt4-imports.txt"
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

files=()
for name in qx4rogl.dll qx4r.sys qx4rctrl.dll; do
  found=$(find "$dir" -name "$name" -type f | sort | head -n 1)
  if [ -z "$found" ]; then
    if [ "$name" != qx4rctrl.dll ]; then
      echo "check-imports: $name is missing from $dir" >&2
      exit 1
    fi
    continue
  fi
  files+=("$found")
done

# "dll name" pairs allowed, DLL names in lower case.
known=$(awk '!/^[[:space:]]*(#|$)/ { print tolower($1) " " $2 }' "$allowed" | sort -u)

status=0
for file in "${files[@]}"; do
  imports=$("$objdump" -p "$file" | awk '
    /^The Import Tables/ { inside = 1; next }
    /^The Export Tables|^PE File Base Relocations|^There is an export table/ { inside = 0 }
    !inside { next }
    /^\tDLL Name: / { dll = tolower($3); next }
    /^\tvma:/ { next }
    dll != "" && /^\t[0-9a-f]+\t/ { print dll " " ($3 == "" ? "<ordinal-" $2 ">" : $3) }
  ' | sort -u)
  if [ -z "$imports" ]; then
    echo "check-imports: no import table read from $file" >&2
    status=1
    continue
  fi
  echo "== imports of $(basename "$file")"
  echo "$imports" | sed 's/^/  /'
  unknown=$(comm -23 <(echo "$imports") <(echo "$known"))
  if [ -n "$unknown" ]; then
    echo "check-imports: $(basename "$file") imports what Windows NT 4.0 does not export:" >&2
    echo "$unknown" | sed 's/^/  /' >&2
    status=1
  fi
done
exit $status
