# The Tovrelin plug-in. `Tovrelin` is the shared-code static library that every format
# wrapper, test, tool and benchmark links: the signal chain (dsp/), the processor
# (plugin/) and the editor (editor/). `tovrelin::shared` is how a test, tool or benchmark
# links it.

# One warning set for every target of ours. JUCE's headers come in as system headers, so
# that their own warnings (GCC 12 finds some) do not drown ours.
add_library(tovrelin_warnings INTERFACE)
target_link_libraries(tovrelin_warnings INTERFACE juce::juce_recommended_warning_flags)
target_include_directories(tovrelin_warnings SYSTEM INTERFACE
    ${JUCE_MODULES_DIR}
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)

# JUCE's module sources (installed, and the patched copy) compile inside targets of ours;
# what GCC finds in them is JUCE's to mend. Called in each folder whose targets compile
# them, once the patched copy exists (PatchedJuce.cmake). Further options, such as a test
# build's optimisation level, go on those sources alone.
function(tovrelin_juce_module_source_options)
    file(GLOB module_sources ${JUCE_MODULES_DIR}/*/*.cpp ${TOVRELIN_PATCHED_JUCE}/*/*.cpp)
    set_source_files_properties(${module_sources} PROPERTIES COMPILE_OPTIONS "-w;${ARGN}")
endfunction()

if(DEFINED TOVRELIN_PLUGIN_FORMATS_OVERRIDE)
    set(TOVRELIN_FORMATS ${TOVRELIN_PLUGIN_FORMATS_OVERRIDE})
else()
    set(TOVRELIN_FORMATS VST3 LV2 Standalone)
    if(APPLE)
        list(APPEND TOVRELIN_FORMATS AU)
    endif()
endif()

set(TOVRELIN_LV2_URI "https://tovrelin.audio/plugins/tovrelin")

juce_add_plugin(Tovrelin
    PRODUCT_NAME "Tovrelin"
    PLUGIN_NAME "Tovrelin"
    DESCRIPTION "Polyphonic octave voicer"
    COMPANY_NAME "Tovrelin Audio"
    COMPANY_WEBSITE "https://tovrelin.audio"
    COMPANY_EMAIL "mailto:hello@tovrelin.audio"
    BUNDLE_ID "audio.tovrelin.Tovrelin"
    PLUGIN_MANUFACTURER_CODE Tvrl
    PLUGIN_CODE Tvr1
    FORMATS ${TOVRELIN_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    AU_EXPORT_PREFIX TovrelinAU
    AU_MAIN_TYPE kAudioUnitType_Effect
    VST3_CATEGORIES Fx Pitch Shift
    LV2URI "${TOVRELIN_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The signal-processing classes. Their loops vectorise only when the compiler may ignore
# errno and floating-point exception flags; neither changes a single computed value
# (unlike -ffast-math, which is never used). One source file per FFT engine.
set(tovrelin_dsp_sources
    dsp/chain/Reverb.cpp
    dsp/chain/SignalChain.cpp
    dsp/chain/ToneShaping.cpp
    dsp/chain/Voicing.cpp
    dsp/engines/OctaveStack.cpp
    dsp/live/BandRunner.cpp
    dsp/live/BankDesign.cpp
    dsp/live/LiveOctaveEngine.cpp
    dsp/live/NoteStarts.cpp
    dsp/live/RateTree.cpp
    dsp/live/RegionBank.cpp
    dsp/live/RootAligner.cpp
    dsp/maths/VectorMath.cpp
    dsp/studio/OctaveEngine.cpp
    dsp/studio/PhaseVocoder.cpp)
if(TOVRELIN_FFT STREQUAL "FFTW")
    list(APPEND tovrelin_dsp_sources dsp/studio/RealFftFftw.cpp)
else()
    list(APPEND tovrelin_dsp_sources dsp/studio/RealFftJuce.cpp)
endif()
set_source_files_properties(${tovrelin_dsp_sources} PROPERTIES COMPILE_OPTIONS "-fno-math-errno;-fno-trapping-math")

target_sources(Tovrelin PRIVATE
    ${tovrelin_dsp_sources}
    plugin/PluginProcessor.cpp
    plugin/ParameterLayout.cpp
    plugin/Voicings.cpp
    plugin/StatePersistence.cpp
    plugin/StateText.cpp
    editor/EditorSettings.cpp
    editor/PluginEditor.cpp)

target_include_directories(Tovrelin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(Tovrelin PRIVATE ${TOVRELIN_EXPAT_INCLUDE})

target_compile_definitions(Tovrelin
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        # Debian's JUCE drops the LV2URI argument unless the macro is defined by hand.
        "JucePlugin_LV2URI=\"${TOVRELIN_LV2_URI}\"")

target_link_libraries(Tovrelin
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        PkgConfig::CODECS
        ${TOVRELIN_EXPAT_STATIC}
        tovrelin_warnings
    PUBLIC
        juce::juce_recommended_config_flags)

if(TOVRELIN_FFT STREQUAL "FFTW")
    target_compile_definitions(Tovrelin PUBLIC JUCE_DSP_USE_STATIC_FFTW=1)
    target_link_libraries(Tovrelin PRIVATE ${TOVRELIN_FFTW3F_STATIC})
endif()

# Keep the static libraries' symbols inside each plug-in binary, away from a host's own
# copies of FFTW or expat.
foreach(format_target IN ITEMS Tovrelin_VST3 Tovrelin_LV2 Tovrelin_Standalone Tovrelin_AU)
    if(TARGET ${format_target})
        target_link_options(${format_target} PRIVATE "LINKER:--exclude-libs,libfftw3f.a:libexpat.a")
    endif()
endforeach()

# What a test, tool or benchmark links: the shared code, whose interface carries JUCE's
# definitions (the modules it was built with, the build type), and JUCE's headers.
add_library(tovrelin_shared INTERFACE)
add_library(tovrelin::shared ALIAS tovrelin_shared)
target_link_libraries(tovrelin_shared INTERFACE Tovrelin tovrelin_warnings Threads::Threads ${CMAKE_DL_LIBS})
