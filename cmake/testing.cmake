include(GoogleTest)

# add_unit_test(NAME SOURCES... LIBS...): one GoogleTest executable, one CTest suite.
# The suites run against the simulated board, so the device build has none;
# a folder's further settings for a suite go under if(TARGET NAME).
function(add_unit_test name)
  if(NOT SIM)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gtest_main Threads::Threads)
  # A case that hangs fails after 3 minutes instead of holding the suite for
  # CTest's default 25.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES LABELS unit TIMEOUT 180)
endfunction()
