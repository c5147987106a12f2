# Browser tests of the web application: Playwright drives Debian's Chromium against
# the packed web files served by the shell's own HTTP server (quorin_web_server,
# tests/web_server.cmake), the pages' bridge calls answered by the shell's own
# dispatcher and relay (quorin_bridge_host), the relay reaching a local test gateway.
find_program(QUORIN_CHROMIUM NAMES chromium chromium-browser)
file(GLOB web_browser_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/*.test.mjs)
foreach(test_file IN LISTS web_browser_tests)
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME web_${test_name}
    COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 ${test_file})
  set_tests_properties(web_${test_name} PROPERTIES
    LABELS e2e
    TIMEOUT 600
    ENVIRONMENT "QUORIN_WEB_ROOT=${QUORIN_WEB_ROOT};QUORIN_CHROMIUM=${QUORIN_CHROMIUM};QUORIN_WEB_SERVER=$<TARGET_FILE:quorin_web_server>;QUORIN_BRIDGE_HOST=$<TARGET_FILE:quorin_bridge_host>;QUORIN_TLS_GATEWAY=$<TARGET_FILE:quorin_tls_gateway>;QUORIN_PROXY_TEST_PKI=${QUORIN_PROXY_TEST_PKI}")
endforeach()

# Unit tests of the desk's pure modules and of its module structure, run by Node's
# own test runner (no browser).
set(web_unit_tests phone parts text modules)
foreach(name IN LISTS web_unit_tests)
  add_test(NAME web_unit_${name}
    COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/web/unit/${name}.test.mjs)
  set_tests_properties(web_unit_${name} PROPERTIES LABELS unit TIMEOUT 120)
endforeach()
