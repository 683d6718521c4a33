# A sub-build of the shared code under one sanitizer, with the test that needs it:
#   thread  -> tovrelin-concurrency-tests (voicing hand-over and restores against blocks)
#   address -> tovrelin-state-fuzzer and tovrelin-audio-file-fuzzer (libFuzzer), and
#              tovrelin-address-tests (state and editor suites under AddressSanitizer and
#              UndefinedBehaviorSanitizer)
# Everything, JUCE included, is compiled with the sanitizer.

# Checks, not speed: lightly optimised with line tables for the reports, and JUCE's own
# modules unoptimised (still instrumented), since they take most of the build.
foreach(language IN ITEMS C CXX)
    set(CMAKE_${language}_FLAGS_RELEASE "-O1 -gline-tables-only -DNDEBUG")
endforeach()
set(TOVRELIN_JUCE_MODULE_OPTIONS -O0)

if(TOVRELIN_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(TOVRELIN_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
else()
    message(FATAL_ERROR "TOVRELIN_SANITIZE must be thread or address")
endif()

include(cmake/Dependencies.cmake)
# JUCE wants a format; its wrapper target is simply never built here.
set(TOVRELIN_PLUGIN_FORMATS_OVERRIDE VST3)
include(cmake/Plugin.cmake)
include(cmake/PatchedJuce.cmake)

find_package(GTest REQUIRED)
set(tests ${PROJECT_SOURCE_DIR}/tests)
include(${tests}/support/Support.cmake)

if(TOVRELIN_SANITIZE STREQUAL "thread")
    add_executable(tovrelin-concurrency-tests ${tests}/support/TestMain.cpp ${tests}/plugin/ThreadSafetyTest.cpp)
    target_link_libraries(tovrelin-concurrency-tests PRIVATE tovrelin_test_support GTest::gtest)
else()
    add_executable(tovrelin-address-tests ${tests}/support/TestMain.cpp ${tests}/plugin/StateTest.cpp ${tests}/editor/EditorTest.cpp)
    target_link_libraries(tovrelin-address-tests PRIVATE tovrelin_test_support GTest::gtest)
    target_compile_definitions(tovrelin-address-tests PRIVATE "TOVRELIN_SOURCE_DIR=\"${PROJECT_SOURCE_DIR}\"")

    add_executable(tovrelin-state-fuzzer ${tests}/fuzz/StateFuzzer.cpp)
    target_link_libraries(tovrelin-state-fuzzer PRIVATE tovrelin::shared)
    target_link_options(tovrelin-state-fuzzer PRIVATE -fsanitize=fuzzer)

    # The renderer's file input: its reading code and the processor behind it.
    add_subdirectory(tools)
    add_executable(tovrelin-audio-file-fuzzer ${tests}/fuzz/AudioFileFuzzer.cpp)
    target_link_libraries(tovrelin-audio-file-fuzzer PRIVATE tovrelin_tool_support)
    target_link_options(tovrelin-audio-file-fuzzer PRIVATE -fsanitize=fuzzer)
endif()
