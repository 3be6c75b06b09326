# corvale_test_support: the helpers every test binary may use, included as
# "support/<name>.h" (tests/support: temporary folders, files, environment,
# clocks, catalogues, ZIP builders, hash oracles, error-code checks).
add_library(corvale_test_support INTERFACE)
target_include_directories(corvale_test_support INTERFACE ${CMAKE_SOURCE_DIR}/tests)

# corvale_add_test(NAME name SOURCES ... LIBS ...)
# One GoogleTest executable per module; each test case becomes a CTest test.
function(corvale_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} corvale_test_support GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${T_NAME} PRIVATE CORVALE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
