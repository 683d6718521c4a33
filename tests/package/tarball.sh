#!/usr/bin/env bash
# The tarball's install.sh puts everything in one user's folders, where it runs; its
# uninstall.sh takes all of it away again, leaving the home as it found it.
# usage: tarball.sh TARBALL
set -uo pipefail
tarball=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME" "$work/unpacked"
tar xzf "$tarball" -C "$work/unpacked" || exit 1
folder=$(echo "$work"/unpacked/tovrelin-*)

"$folder/install.sh" || { echo "install.sh failed"; exit 1; }
for file in .vst3/Tovrelin.vst3/Contents/x86_64-linux/Tovrelin.so .lv2/Tovrelin.lv2/libTovrelin.so .lv2/Tovrelin.lv2/manifest.ttl \
            .local/bin/tovrelin .local/bin/tovrelin-render .local/share/applications/tovrelin.desktop \
            .local/share/icons/hicolor/scalable/apps/tovrelin.svg ".vst3/presets/Tovrelin Audio/Tovrelin/Cello (Bowed).vstpreset"; do
    [ -e "$HOME/$file" ] || { echo "install.sh left no ~/$file"; exit 1; }
done
grep -qx "Exec=$HOME/.local/bin/tovrelin" "$HOME/.local/share/applications/tovrelin.desktop" \
    || { echo "the installed menu entry does not start ~/.local/bin/tovrelin"; exit 1; }
"$HOME/.local/bin/tovrelin-render" --version || { echo "the installed renderer does not run"; exit 1; }
"$folder/install.sh" > /dev/null || { echo "install.sh failed the second time"; exit 1; }

presets="$HOME/.vst3/presets/Tovrelin Audio/Tovrelin"
count=$(find "$presets" -name '*.vstpreset' | wc -l)
[ "$count" -eq 12 ] || { echo "install.sh left $count VST3 presets, not the twelve voicings"; exit 1; }

# A preset the user saved beside the voicings' outlives the uninstall; nothing else does.
echo "the user's own" > "$presets/My Sound.vstpreset"
"$folder/uninstall.sh" || { echo "uninstall.sh failed"; exit 1; }
[ -f "$presets/My Sound.vstpreset" ] || { echo "uninstall.sh removed a preset the user saved"; exit 1; }
rm "$presets/My Sound.vstpreset"
rmdir "$presets" "$HOME/.vst3/presets/Tovrelin Audio" "$HOME/.vst3/presets" "$HOME/.vst3" 2> /dev/null
left=$(find "$HOME" -mindepth 1)
[ -z "$left" ] || { echo "uninstall.sh left behind:"; echo "$left"; exit 1; }
echo "installed, run and uninstalled, nothing left behind"
