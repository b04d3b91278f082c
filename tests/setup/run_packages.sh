#!/usr/bin/env bash
# What `make run` installs against what the program links: every library the program needs
# comes with a package that make run installs (or one that those depend on), and every
# library package make run installs gives the program a library that it needs.
#   tests/setup/run_packages.sh SOURCE_DIR PROGRAM
set -euo pipefail
source_dir=$1
program=$2
# Its own make, not the one that may be running the tests.
lists=$(env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -s -C "$source_dir" \
    packages-run)
run_packages=$(sed -n 's/^packages: //p' <<<"$lists")
run_libs=$(sed -n 's/^libs: //p' <<<"$lists")
[ -n "$run_packages" ] && [ -n "$run_libs" ] || { echo "no package lists: $lists"; exit 1; }

# The package that holds each library the program needs, by the path the loader finds.
needed=()
while read -r library; do
    path=$(ldd "$program" | awk -v lib="$library" '$1 == lib && $2 == "=>" { print $3 }')
    [ -n "$path" ] || { echo "the loader does not find $library"; exit 1; }
    owner=""
    for candidate in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
        owner=$(dpkg -S "$candidate" 2>/dev/null | head -1 | cut -d: -f1) && [ -n "$owner" ] &&
            break
    done
    [ -n "$owner" ] || { echo "no package holds $path ($library)"; exit 1; }
    needed+=("$owner")
    echo "$library: $owner"
done < <(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

# Each installed package with the packages it depends on, for apt's view of what comes along.
depends=$(dpkg-query -W -f='${Package} ${Pre-Depends}, ${Depends}\n' |
    sed -E 's/\([^)]*\)//g; s/:[a-z0-9]+//g; s/[,|]/ /g')
closure() {  # the packages named and everything they depend on
    awk -v start="$*" '
        { for (i = 2; i <= NF; ++i) deps[$1] = deps[$1] " " $i }
        END {
            n = split(start, queue, " ")
            for (i = 1; i <= n; ++i) seen[queue[i]] = 1
            for (i = 1; i <= n; ++i) {
                m = split(deps[queue[i]], next_, " ")
                for (j = 1; j <= m; ++j)
                    if (!(next_[j] in seen)) { seen[next_[j]] = 1; queue[++n] = next_[j] }
            }
            for (p in seen) print p
        }' <<<"$depends"
}
status=0
installed=$(closure "$run_packages")
for owner in "${needed[@]}"; do
    grep -qx "$owner" <<<"$installed" ||
        { echo "make run does not install $owner, which the program needs"; status=1; }
done
for lib in $run_libs; do
    direct=$(awk -v p="$lib" '$1 == p { $1 = ""; print }' <<<"$depends" | tr ' ' '\n')
    gives=""
    for owner in "${needed[@]}"; do
        grep -qx "$owner" <<<"$direct" && gives="$owner"
    done
    [ -n "$gives" ] || { echo "make run installs $lib, but the program links nothing of it"; status=1; }
done
exit $status
