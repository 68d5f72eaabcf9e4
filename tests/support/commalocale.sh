#!/usr/bin/env bash
# A locale whose decimal point is a comma (de_DE.UTF-8), compiled into FOLDER for the
# tests that run with LOCPATH=FOLDER LC_ALL=de_DE.UTF-8, so that no system locale is
# needed. Checks that the C library then writes 1,5.
set -euo pipefail
folder="${1:?folder}"
mkdir -p "$folder"
if [ ! -f "$folder/de_DE.UTF-8/LC_NUMERIC" ]; then
  # localedef warns about details of the sources and exits 1 for warnings alone.
  localedef -i de_DE -f UTF-8 "$folder/de_DE.UTF-8" || [ -f "$folder/de_DE.UTF-8/LC_NUMERIC" ]
fi
shown="$(env LOCPATH="$folder" LC_ALL=de_DE.UTF-8 /usr/bin/printf '%.1f' 1.5)"
if [ "$shown" != "1,5" ]; then
  echo "the locale in $folder writes 1.5 as '$shown', not '1,5'" >&2
  exit 1
fi
