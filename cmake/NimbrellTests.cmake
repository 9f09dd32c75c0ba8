# nimbrell_test(NAME SOURCES... [LIBS libs...]): one GoogleTest executable whose
# cases CTest discovers one by one.
if(NIMBRELL_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(nimbrell_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main nimbrell_warnings)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "NIMBRELL_TEST_DATA=${PROJECT_SOURCE_DIR}/core/tests/data")
endfunction()
