# nimbrell_test(NAME SOURCES... [LIBS libs...]): one GoogleTest executable whose
# cases CTest discovers one by one.
if(NIMBRELL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(nimbrell_test name)
  # LOCK names a resource the cases must not share with others at once (the X
  # server's screen, for tests that open windows on it).
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LOCK" "LIBS")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main nimbrell_warnings)
  # The caches every device keeps (ours and the driver's) go to the build tree,
  # not to the user's own cache folder.
  set(properties ENVIRONMENT "NIMBRELL_TEST_DATA=${PROJECT_SOURCE_DIR}/core/tests/data"
      ENVIRONMENT_MODIFICATION "XDG_CACHE_HOME=set:${PROJECT_BINARY_DIR}/test-cache")
  if(arg_LOCK)
    list(APPEND properties RESOURCE_LOCK ${arg_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
