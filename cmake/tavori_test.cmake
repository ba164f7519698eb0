# tavori_test(name [THREADS] SOURCES file... [LINK library...]): one GoogleTest program
# and its tests, found by running it. THREADS labels them "threads", which `make test`
# also runs under ThreadSanitizer.
function(tavori_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "THREADS" "" "SOURCES;LINK")
  if(test_UNPARSED_ARGUMENTS OR NOT test_SOURCES)
    message(FATAL_ERROR "tavori_test(${name}): expected SOURCES file... [LINK library...], got ${ARGN}")
  endif()
  set(labels "")
  if(test_THREADS)
    set(labels threads)
  endif()
  add_executable(${name} ${test_SOURCES})
  target_link_libraries(${name} PRIVATE ${test_LINK} GTest::gtest_main GTest::gmock tavori_warnings)
  # Each case is named after its program (http_test.Http.Case), so `ctest -R http` runs
  # the HTTP tests.
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 30
    PROPERTIES LABELS "${labels}")
endfunction()
