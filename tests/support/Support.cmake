# The offline host and chain harnesses, the signal measurements and the probes, shared by
# the test suites (in this tree and in the sanitised sub-builds) and the benchmarks.
# Defined here only.
add_library(tovrelin_test_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/HostHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Signals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignalAnalysis.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceMeasures.cpp)
target_link_libraries(tovrelin_test_support PUBLIC tovrelin::shared)
target_include_directories(tovrelin_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})

# A test program's sources share JUCE's processor, GUI, DSP and audio-file headers and
# GoogleTest's: parsed once, into a precompiled header (-Winvalid-pch says so should a
# source's flags ever keep it from being used).
function(tovrelin_precompile_test_headers target)
    target_precompile_headers(${target} PRIVATE
        <juce_audio_processors/juce_audio_processors.h>
        <juce_audio_formats/juce_audio_formats.h>
        <juce_gui_basics/juce_gui_basics.h>
        <juce_dsp/juce_dsp.h>
        <gtest/gtest.h>)
    target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()
