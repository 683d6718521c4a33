# The Tovrelin plug-in. `Tovrelin` is the shared-code static library that every format
# wrapper, test, tool and benchmark links; `tovrelin::shared` carries what a consumer
# needs to include its headers.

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

target_sources(Tovrelin PRIVATE
    plugin/PluginProcessor.cpp
    plugin/ParameterLayout.cpp
    plugin/BlockDriver.cpp
    plugin/StatePersistence.cpp
    plugin/StateText.cpp
    dsp/PhaseVocoder.cpp
    dsp/FastMath.cpp
    dsp/FastReverb.cpp
    dsp/RealFft.cpp
    dsp/OctaveEngine.cpp
    dsp/Voicing.cpp
    dsp/ToneShaping.cpp
    editor/PluginEditor.cpp)

target_include_directories(Tovrelin PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(Tovrelin PRIVATE ${TOVRELIN_EXPAT_INCLUDE})

# The frame loops vectorise only when the compiler may ignore errno and floating-point
# exception flags. Neither changes a single computed value (unlike -ffast-math, which
# is never used).
set_source_files_properties(dsp/PhaseVocoder.cpp dsp/ToneShaping.cpp dsp/FastMath.cpp dsp/FastReverb.cpp PROPERTIES COMPILE_OPTIONS "-fno-math-errno;-fno-trapping-math")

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
        juce::juce_recommended_warning_flags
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

# What a test, tool or benchmark needs to compile against the shared code without
# compiling any JUCE module a second time.
add_library(tovrelin_shared INTERFACE)
add_library(tovrelin::shared ALIAS tovrelin_shared)
target_link_libraries(tovrelin_shared INTERFACE Tovrelin Threads::Threads ${CMAKE_DL_LIBS})
target_include_directories(tovrelin_shared INTERFACE $<TARGET_PROPERTY:Tovrelin,INCLUDE_DIRECTORIES>)
target_compile_definitions(tovrelin_shared INTERFACE
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
