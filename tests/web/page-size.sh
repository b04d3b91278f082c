#!/usr/bin/env bash
# Prints the size of each file of the page as a static host sends it compressed (gzip -9),
# and their sum beside the 1.5 MB the page may take. Usage: tests/web/page-size.sh SITE_DIR
set -euo pipefail
site=${1:?usage: tests/web/page-size.sh SITE_DIR}
total=0
for file in "$site"/*; do
    [ -f "$file" ] || continue
    raw=$(stat -c %s "$file")
    packed=$(gzip -9c "$file" | wc -c)
    total=$((total + packed))
    printf '  %-20s %9d bytes, %9d gzip-compressed\n' "$(basename "$file")" "$raw" "$packed"
done
printf '  %-20s %30d gzip-compressed (%.2f MB; at most 1.5 MB)\n' "the page" "$total" \
    "$(awk -v bytes="$total" 'BEGIN { print bytes / 1000000 }')"
