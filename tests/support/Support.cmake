# The offline host and chain harnesses, the signal measurements and the probes, shared by
# the test suites (in this tree and in the sanitised sub-builds) and the benchmarks.
# Defined here only.
add_library(tovrelin_test_support STATIC
    ${CMAKE_CURRENT_LIST_DIR}/HostHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SignalAnalysis.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceMeasures.cpp)
target_link_libraries(tovrelin_test_support PUBLIC tovrelin::shared)
target_include_directories(tovrelin_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
