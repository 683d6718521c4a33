# What a user installs: the VST3 and LV2 bundles, the Standalone app as `tovrelin` with its
# menu entry and icon, and the renderer, packaged by CPack (scripts/package) as
#   tovrelin_<version>-1_amd64.deb         for /usr (Debian's plug-in folders /usr/lib/vst3
#                                           and /usr/lib/lv2), with Debian's copyright,
#                                           changelog and dependencies
#   tovrelin-<version>-linux-x86_64.tar.gz  the same files, with install.sh and uninstall.sh
#                                           for one user's folders (~/.vst3, ~/.lv2, ~/.local;
#                                           the VST3 presets in ~/.vst3/presets)
# from the artefacts of the build folder it runs in. The version is the project's.

set(packaging ${PROJECT_SOURCE_DIR}/packaging)

# Packages are made from what the build folder has built; making one never builds anything.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
get_target_property(vst3_bundle Tovrelin_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
get_target_property(lv2_bundle Tovrelin_LV2 JUCE_PLUGIN_ARTEFACT_FILE)

# In both packages.
install(DIRECTORY ${vst3_bundle} DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS COMPONENT program)
install(DIRECTORY ${lv2_bundle} DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS COMPONENT program)
# The voicings as VST3 presets, in the system's folder for them, named by vendor and plug-in.
install(DIRECTORY ${TOVRELIN_VST3_PRESETS}/ DESTINATION "share/vst3/presets/Tovrelin Audio/Tovrelin" COMPONENT program)
install(PROGRAMS $<TARGET_FILE:Tovrelin_Standalone> DESTINATION bin RENAME tovrelin COMPONENT program)
install(PROGRAMS $<TARGET_FILE:tovrelin-render> DESTINATION bin COMPONENT program)
install(FILES ${packaging}/tovrelin.desktop DESTINATION share/applications COMPONENT program)
install(FILES ${packaging}/tovrelin.svg DESTINATION share/icons/hicolor/scalable/apps COMPONENT program)
install(FILES ${packaging}/copyright DESTINATION share/doc/tovrelin COMPONENT program)

# The binaries as shipped: without symbols (the plug-ins' bundles install as folders,
# which CPack's own stripping leaves alone).
install(CODE "
    set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    foreach(binary lib/vst3/Tovrelin.vst3/Contents/x86_64-linux/Tovrelin.so lib/lv2/Tovrelin.lv2/libTovrelin.so bin/tovrelin bin/tovrelin-render)
        execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded --remove-section=.comment --remove-section=.note \"\${installed}/\${binary}\"
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR \"could not strip \${binary}\")
        endif()
    endforeach()" COMPONENT program)

# The manual pages and the Debian changelog, compressed as Debian ships them.
set(compressed ${CMAKE_BINARY_DIR}/packaging)
string(TIMESTAMP CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${packaging}/changelog.in ${compressed}/changelog.Debian @ONLY)
set(gzipped)
foreach(source IN ITEMS ${packaging}/man/tovrelin.1 ${packaging}/man/tovrelin-render.1 ${compressed}/changelog.Debian)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${compressed}/${name}.gz
        COMMAND gzip -9n -c ${source} > ${compressed}/${name}.gz
        DEPENDS ${source})
    list(APPEND gzipped ${compressed}/${name}.gz)
endforeach()
add_custom_target(tovrelin-package-files ALL DEPENDS ${gzipped})
install(FILES ${compressed}/tovrelin.1.gz ${compressed}/tovrelin-render.1.gz DESTINATION share/man/man1 COMPONENT program)

# Only in the Debian package: its changelog and lintian's overrides.
install(FILES ${compressed}/changelog.Debian.gz DESTINATION share/doc/tovrelin COMPONENT debian)
install(FILES ${packaging}/lintian-overrides DESTINATION share/lintian/overrides RENAME tovrelin COMPONENT debian)

# Only in the tarball: the scripts that install it for one user.
install(PROGRAMS ${packaging}/install.sh ${packaging}/uninstall.sh DESTINATION . COMPONENT tarball)

set(CPACK_PACKAGE_NAME tovrelin)
set(CPACK_PACKAGE_VENDOR "Tovrelin Audio")
set(CPACK_PACKAGE_CONTACT "Tovrelin Audio <hello@tovrelin.audio>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tovrelin.audio")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "polyphonic octave voicer (VST3, LV2 and standalone)")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${packaging}/description.txt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)

# The project's version, packaged once by Debian's rules: revision 1.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# What the binaries link, as dpkg-shlibdeps finds it, and what JUCE opens when it runs,
# which it cannot see: X11 and its extensions for the windows, a font for the text; JACK
# for the app's JACK driver, which ALSA can stand in for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0, libxss1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What differs between the two: where the files go, and which of the above each holds.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingGenerators.cmake)

include(CPack)
