# The VST3 and LV2 wrappers and the audio-file readers are compiled from a copy of Debian's
# JUCE modules, made here at configure time with juce.patch applied (the patch says what it
# mends and why). Everything else still builds from the installed modules. Configuring
# stops when the patch no longer applies to the installed JUCE.

set(TOVRELIN_JUCE_PATCH "${CMAKE_CURRENT_LIST_DIR}/juce.patch")
set(TOVRELIN_PATCHED_JUCE "${CMAKE_BINARY_DIR}/patched-juce")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TOVRELIN_JUCE_PATCH}")

find_package(Git REQUIRED)

# The files the patch changes, and the modules they belong to.
file(STRINGS "${TOVRELIN_JUCE_PATCH}" patched_files REGEX "^\\+\\+\\+ b/")
list(TRANSFORM patched_files REPLACE "^\\+\\+\\+ b/" "")
set(patched_modules ${patched_files})
list(TRANSFORM patched_modules REPLACE "/.*" "")
list(REMOVE_DUPLICATES patched_modules)

# The patch is applied to fresh copies of the originals in a staging folder, outside any git
# work tree (git apply inside one would take the patch's paths from that tree's top).
set(staging "${CMAKE_BINARY_DIR}/juce-patch-staging")
file(REMOVE_RECURSE "${staging}")
foreach(file IN LISTS patched_files)
    get_filename_component(folder "${staging}/${file}" DIRECTORY)
    file(COPY "${JUCE_MODULES_DIR}/${file}" DESTINATION "${folder}")
endforeach()

set(git_apply ${CMAKE_COMMAND} -E env --unset=GIT_DIR --unset=GIT_WORK_TREE "GIT_CEILING_DIRECTORIES=${CMAKE_BINARY_DIR}"
    ${GIT_EXECUTABLE} apply --whitespace=nowarn)
execute_process(COMMAND ${git_apply} "${TOVRELIN_JUCE_PATCH}"
    WORKING_DIRECTORY "${staging}" RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT failed)
    # Every hunk must now be in place (a patch that applied to nothing would pass the above).
    execute_process(COMMAND ${git_apply} --reverse --check "${TOVRELIN_JUCE_PATCH}"
        WORKING_DIRECTORY "${staging}" RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
endif()
if(failed)
    message(FATAL_ERROR
        "cmake/juce.patch no longer applies to the JUCE modules in "
        "${JUCE_MODULES_DIR} (JUCE ${JUCE_VERSION}): Debian's JUCE has changed under it. "
        "Check whether the new JUCE still needs each mend the patch describes, then refresh "
        "the patch or drop it (and this file). git apply said:\n${said}")
endif()

# The copy: the touched modules as installed, then the patched files. Unchanged files keep
# their time stamps, so configuring again does not rebuild the wrappers.
set(skip)
foreach(file IN LISTS patched_files)
    string(REPLACE "." "\\." file_pattern "${file}")
    list(APPEND skip REGEX "/${file_pattern}$" EXCLUDE)
endforeach()
list(TRANSFORM patched_modules PREPEND "${JUCE_MODULES_DIR}/" OUTPUT_VARIABLE module_folders)
file(COPY ${module_folders} DESTINATION "${TOVRELIN_PATCHED_JUCE}" ${skip})
foreach(file IN LISTS patched_files)
    file(COPY_FILE "${staging}/${file}" "${TOVRELIN_PATCHED_JUCE}/${file}" ONLY_IF_DIFFERENT)
endforeach()

# Each wrapper target compiles its JUCE wrapper sources from the copy, and finds the copy's
# headers before the installed ones.
foreach(format IN ITEMS VST3 LV2)
    if(NOT TARGET Tovrelin_${format})
        continue()
    endif()

    get_target_property(sources juce_audio_plugin_client_${format} INTERFACE_SOURCES)
    set(elsewhere ${sources})
    list(FILTER elsewhere EXCLUDE REGEX "^${JUCE_MODULES_DIR}/juce_audio_plugin_client/")
    if(NOT sources OR elsewhere)
        message(FATAL_ERROR "JUCE's ${format} wrapper sources are not where Debian's JUCE 7.0.5 keeps them "
                            "(${JUCE_MODULES_DIR}/juce_audio_plugin_client): ${sources}")
    endif()
    list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/" "${TOVRELIN_PATCHED_JUCE}/")

    set_target_properties(juce_audio_plugin_client_${format} PROPERTIES INTERFACE_SOURCES "${sources}")
    target_include_directories(Tovrelin_${format} BEFORE PRIVATE "${TOVRELIN_PATCHED_JUCE}")
endforeach()

# The audio-file readers: the module's one source compiles from the copy wherever the
# module is linked (it includes its own header and codecs from beside itself).
get_target_property(sources juce_audio_formats INTERFACE_SOURCES)
list(TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/" "${TOVRELIN_PATCHED_JUCE}/")
set_target_properties(juce_audio_formats PROPERTIES INTERFACE_SOURCES "${sources}")

tovrelin_juce_module_source_options(${TOVRELIN_JUCE_MODULE_OPTIONS})
