# Browser tests of the web application: Playwright drives Debian's Chromium against
# the packed web files served by the shell's own HTTP server (quorin_web_server), the
# pages' bridge calls answered by the shell's own dispatcher and relay
# (quorin_bridge_host), the relay reaching the test gateway. Each file below is one
# test, web_<name>.

# The shell's own HTTP server with the packed web files.
add_executable(quorin_web_server ${CMAKE_CURRENT_LIST_DIR}/serve_packed.cpp)
target_link_libraries(quorin_web_server PRIVATE quorin_core quorin_platform_fake)

# The real bridge dispatcher on the fake window layer, for the pages, with the relay
# routed to the test gateway (support/gateway_route.h).
add_executable(quorin_bridge_host ${CMAKE_CURRENT_LIST_DIR}/bridge_host.cpp)
target_compile_definitions(quorin_bridge_host PRIVATE QUORIN_PROXY_TEST_PKI="${QUORIN_PROXY_TEST_PKI}")
target_link_libraries(quorin_bridge_host PRIVATE quorin_core quorin_platform_fake)

find_program(QUORIN_CHROMIUM NAMES chromium chromium-browser)
set(web_browser_tests
  start       # the start sequence
  desk        # the frame and navigation
  compose
  sending
  contacts
  features
  store       # the page's database
  search      # the history's search and its index
  restore
  exports
  look
  usage)      # the desk as a shop owner uses it
foreach(test_name IN LISTS web_browser_tests)
  add_test(NAME web_${test_name}
    COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 ${CMAKE_CURRENT_LIST_DIR}/${test_name}.test.mjs)
  set_tests_properties(web_${test_name} PROPERTIES
    LABELS e2e
    TIMEOUT 600
    ENVIRONMENT "QUORIN_WEB_ROOT=${QUORIN_WEB_ROOT};QUORIN_CHROMIUM=${QUORIN_CHROMIUM};QUORIN_WEB_SERVER=$<TARGET_FILE:quorin_web_server>;QUORIN_BRIDGE_HOST=$<TARGET_FILE:quorin_bridge_host>;QUORIN_TLS_GATEWAY=$<TARGET_FILE:quorin_tls_gateway>;QUORIN_PROXY_TEST_PKI=${QUORIN_PROXY_TEST_PKI}")
endforeach()

# Unit tests of the desk's pure modules and of its module structure, run by Node's
# own test runner (no browser).
set(web_unit_tests phone parts text search_index modules)
foreach(name IN LISTS web_unit_tests)
  add_test(NAME web_unit_${name}
    COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_LIST_DIR}/unit/${name}.test.mjs)
  set_tests_properties(web_unit_${name} PROPERTIES LABELS unit TIMEOUT 120)
endforeach()
