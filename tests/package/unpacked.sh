#!/usr/bin/env bash
# The .deb unpacked into a folder of its own: lilv finds the LV2 there with the voicings
# as its presets, JUCE's VST3 host loads the VST3 from there (stripped as shipped), runs it
# and loads the voicings' preset files from where the package puts them, and the renderer
# runs.
# usage: unpacked.sh DEB LV2-URI FORMAT-TESTS
set -uo pipefail
deb=$1 uri=$2 format_tests=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || exit 1

found=$(LV2_PATH="$root/usr/lib/lv2" lv2ls)
[ "$found" = "$uri" ] || { echo "lv2ls in the unpacked root found '$found', not $uri"; exit 1; }
echo "lv2ls: $found"
info=$(LV2_PATH="$root/usr/lib/lv2" lv2info "$uri")
printf '%s\n' "$info" | grep -q '^[[:space:]]*Cello (Bowed)$' || { echo "lv2info in the unpacked root lists no voicing presets"; exit 1; }

# The format tests' VST3 cases (parameter 0), on the unpacked bundle.
report=$(TOVRELIN_VST3_UNDER_TEST="$root/usr/lib/vst3/Tovrelin.vst3" \
         TOVRELIN_VST3_PRESETS_UNDER_TEST="$root/usr/share/vst3/presets/Tovrelin Audio/Tovrelin" "$format_tests" \
    --gtest_filter='Built/PluginFormats.LoadsWithItsIdentityParametersAndLatency/0:Built/PluginFormats.OutputEqualsTheInProcessProcessors/0:PluginFormatsVst3.*:PluginBinaries.*' 2>&1)
result=$?
echo "$report"
[ $result -eq 0 ] || { echo "the unpacked VST3 failed in JUCE's host"; exit 1; }
echo "$report" | grep -q '^\[  PASSED  \] 6 tests' || { echo "not the six VST3 tests expected"; exit 1; }

"$root/usr/bin/tovrelin-render" --list | grep -q '^Engines' || { echo "the unpacked renderer's --list failed"; exit 1; }
echo "the unpacked renderer lists its parameters"
