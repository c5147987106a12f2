# End-to-end checks of the asset server over loopback with real clients: curl gets
# every file back byte for byte through the cookie, and a headless Chromium loads the
# start page with every sub-resource served through the cookie.
add_executable(server_harness ${CMAKE_CURRENT_SOURCE_DIR}/server_harness.cpp)
target_link_libraries(server_harness PRIVATE quorin_core quorin_platform_fake)

find_program(QUORIN_CURL curl)
if(QUORIN_CURL)
  add_test(NAME server_curl_check
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/server_curl_check.sh $<TARGET_FILE:server_harness> ${QUORIN_WEB_ROOT})
  set_tests_properties(server_curl_check PROPERTIES LABELS "e2e" TIMEOUT 120)
endif()

find_program(QUORIN_CHROMIUM NAMES chromium chromium-browser)
if(QUORIN_CHROMIUM)
  add_test(NAME server_browser_check
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/server_browser_check.sh $<TARGET_FILE:server_harness> ${QUORIN_CHROMIUM})
  set_tests_properties(server_browser_check PROPERTIES LABELS "e2e" TIMEOUT 180)
endif()
