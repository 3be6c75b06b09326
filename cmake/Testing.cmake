# corvale_test_support: the helpers every test binary may use, included as
# "support/<name>.h" (tests/support: temporary folders, files, environment,
# clocks, catalogues, ZIP builders, hash oracles, error-code checks).
add_library(corvale_test_support INTERFACE)
target_include_directories(corvale_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests)
# The media clips are made by running ffmpeg through tools/run.h.
target_link_libraries(corvale_test_support INTERFACE corvale_tools)

# corvale_add_test(NAME name SOURCES ... LIBS ... [UNPRIVILEGED cases...])
# One GoogleTest executable per module; each test case becomes a CTest test.
# UNPRIVILEGED names cases (Suite.Case) that need file permissions to bind:
# each runs through scripts/run_unprivileged.sh, as nobody when the suite
# runs as root, and fails when it skips or when no case by that name ran.
function(corvale_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;UNPRIVILEGED" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} corvale_test_support GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE CORVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(NOT T_UNPRIVILEGED)
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
    return()
  endif()
  list(JOIN T_UNPRIVILEGED ":" _cases)
  gtest_discover_tests(${T_NAME} TEST_FILTER "-${_cases}" DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
  foreach(_case IN LISTS T_UNPRIVILEGED)
    add_test(NAME ${_case}
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/run_unprivileged.sh $<TARGET_FILE:${T_NAME}>
                     --gtest_filter=${_case})
    set_tests_properties(${_case} PROPERTIES TIMEOUT 300
                         FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\];\\] 0 tests from")
  endforeach()
endfunction()
