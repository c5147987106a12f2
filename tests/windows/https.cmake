# The WinHTTP exchange against a real TLS server on loopback (https_check.sh), with
# the test authority and certificates of tests/support/pki.cmake.
include(${CMAKE_CURRENT_SOURCE_DIR}/support/pki.cmake)
add_executable(https_check ${CMAKE_CURRENT_LIST_DIR}/https_check.cpp)
target_link_libraries(https_check PRIVATE quorin_core quorin_platform_fake quorin_unit_main)
add_test(NAME https_check
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/https_check.sh ${CMAKE_BINARY_DIR}/wine_run.sh
          $<TARGET_FILE:https_check> ${QUORIN_PROXY_TEST_PKI})
set_tests_properties(https_check PROPERTIES LABELS windows FIXTURES_REQUIRED wine_prefix
  PASS_REGULAR_EXPRESSION "all tests ran" TIMEOUT 120)
