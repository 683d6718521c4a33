#!/usr/bin/env bash
# The .deb installed into the system for real (dpkg -i), found where hosts look, run, and
# purged (dpkg -P) whatever happens, leaving none of its files. Needs root (or sudo
# without a password); skipped (77) otherwise.
# usage: dpkg-round-trip.sh DEB
set -uo pipefail
deb=$1
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    sudo -n true 2> /dev/null || { echo "not root, and sudo asks for a password: skipped"; exit 77; }
    as_root=(sudo -n)
fi

if dpkg-query -W -f='${Status}' tovrelin 2> /dev/null | grep -q "install ok installed"; then
    echo "tovrelin is installed on this system already; not touching it"
    exit 77
fi

# Each line: permissions, owner, size, date, time, then the name (which may hold spaces).
files=$(dpkg-deb -c "$deb" | grep -v '^d' | sed -E 's/^([^ ]+ +){5}//; s|^\.||')
trap '"${as_root[@]}" dpkg -P tovrelin > /dev/null 2>&1' EXIT

"${as_root[@]}" dpkg -i "$deb" || { echo "dpkg -i failed"; exit 1; }
for file in /usr/lib/vst3/Tovrelin.vst3/Contents/x86_64-linux/Tovrelin.so /usr/lib/lv2/Tovrelin.lv2/manifest.ttl \
            /usr/bin/tovrelin /usr/share/applications/tovrelin.desktop /usr/share/icons/hicolor/scalable/apps/tovrelin.svg \
            "/usr/share/vst3/presets/Tovrelin Audio/Tovrelin/Cello (Bowed).vstpreset"; do
    [ -e "$file" ] || { echo "dpkg -i left no $file"; exit 1; }
done
LV2_PATH=/usr/lib/lv2 lv2ls | grep -q tovrelin || { echo "lilv does not find the installed LV2"; exit 1; }
tovrelin-render --version || { echo "the installed renderer does not run"; exit 1; }

"${as_root[@]}" dpkg -P tovrelin || { echo "dpkg -P failed"; exit 1; }
while IFS= read -r file; do
    [ ! -e "$file" ] || { echo "dpkg -P left $file"; exit 1; }
done <<< "$files"
echo "installed with dpkg, found, run and purged"
