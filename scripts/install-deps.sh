#!/usr/bin/env bash
# Installs the Debian packages listed in debian-packages.txt that are not installed yet.
# Fast when nothing is missing: it only asks dpkg. Without root or a sudo
# that works, it names the missing packages and the command an administrator
# runs, and fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="$here/debian-packages.txt"

mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$list" | tr -d ' \t')
missing=()
for pkg in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cannot_install() {
    {
        echo "$1"
        echo "Ask an administrator to install them with:"
        echo
        echo "    sudo apt-get install ${missing[*]}"
        echo
        echo "then run this again."
    } >&2
    exit 1
}

echo "Tavlora needs Debian packages that are not installed: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif ! command -v sudo >/dev/null 2>&1; then
    cannot_install "They cannot be installed: you are not root, and sudo is not installed."
elif ! sudo -v; then   # asks for your password
    cannot_install "They cannot be installed: sudo did not let you act as root."
else
    sudo=(sudo)
fi
echo "Installing them…"
# Through env: sudo clears the caller's environment, and a debconf question
# would wait unseen behind the silenced output.
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
if ! "${apt[@]}" update -qq || ! "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
    echo "apt-get could not install them; it says why above." >&2
    exit 1
fi
