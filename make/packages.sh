#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing: with apt-get when
# run as root, otherwise it prints the line that installs them and fails.
#   make/packages.sh PACKAGE...
set -euo pipefail
missing=()
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} = 0 ]; then
    exit 0
fi
if [ "$(id -u)" != 0 ]; then
    echo "Missing packages. Install them with:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
fi
echo "Installing: ${missing[*]}"
# Another make target may be installing at the same moment: apt waits for its lock.
apt-get -o DPkg::Lock::Timeout=600 update -qq
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
