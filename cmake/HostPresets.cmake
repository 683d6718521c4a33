# The twelve voicings in the hosts' preset menus, made from the voicing table whenever a
# plug-in is built (tools/HostPresetsMain.cpp):
#   LV2   a preset per voicing in the bundle's manifest, added after JUCE writes it
#   VST3  a .vstpreset per voicing in TOVRELIN_VST3_PRESETS, which the packages install
#         where VST3 hosts look for a plug-in's presets

get_target_property(lv2_bundle Tovrelin_LV2 JUCE_PLUGIN_ARTEFACT_FILE)
add_dependencies(Tovrelin_LV2 tovrelin-host-presets)
add_custom_command(TARGET Tovrelin_LV2 POST_BUILD
    COMMAND tovrelin-host-presets lv2 ${lv2_bundle}
    VERBATIM)

set(TOVRELIN_VST3_PRESETS ${CMAKE_BINARY_DIR}/vst3-presets)
add_dependencies(Tovrelin_VST3 tovrelin-host-presets)
add_custom_command(TARGET Tovrelin_VST3 POST_BUILD
    COMMAND tovrelin-host-presets vst3 ${TOVRELIN_VST3_PRESETS}
    VERBATIM)
