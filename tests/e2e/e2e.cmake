# End-to-end tests: the real program (and a small program on the GTK window layer)
# under Xvfb with openbox, or under weston (test_wayland), driven through
# WebKitWebDriver and xdotool. Each script below is one
# test, e2e_<script>; they start their own display, so they may run in parallel.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(platform_probe ${CMAKE_CURRENT_LIST_DIR}/platform_probe.cpp)
target_link_libraries(platform_probe PRIVATE quorin_platform_gtk quorin_base nlohmann_json::nlohmann_json)

add_executable(clipboard_tool ${CMAKE_CURRENT_LIST_DIR}/clipboard_tool.cpp)
target_link_libraries(clipboard_tool PRIVATE PkgConfig::GTK3)

# The web application in the real shell (test_web_app.py, test_relay.py): the shell
# built with its HTTPS relay routed to the test gateway (support/gateway_route.h),
# whose certificate the test authority of support/pki.cmake signs. A test program
# only; never installed.
add_executable(quorin_gateway_routed ${CMAKE_CURRENT_LIST_DIR}/gateway_routed_program.cpp)
target_compile_definitions(quorin_gateway_routed PRIVATE QUORIN_PROXY_TEST_PKI="${QUORIN_PROXY_TEST_PKI}")
target_link_libraries(quorin_gateway_routed PRIVATE quorin_core quorin_platform_gtk)

set(e2e_tests
  test_smoke              # start, window, end
  test_platform_gtk       # the GTK window layer (platform_probe)
  test_main_window        # ui: the main window and its menu
  test_settings_window    # ui: the settings window
  test_script_dialogs     # ui: the page's alert, confirm and prompt
  test_switches           # shell: the command-line switches
  test_instance_guard     # shell: one program per user
  test_resilience         # shell, settings: a broken disk or settings file, copies started together
  test_bridge             # bridge: calls from the page
  test_security           # other local programs: the port, the inspector, file modes
  test_relay              # bridge: the relay, the window alive while the gateway is slow
  test_web_app            # the web application in the real shell
  test_wayland            # platform/gtk under Wayland: weston headless and nested on Xvfb
  test_accessibility)     # platform/gtk: the accessibility tree through AT-SPI
foreach(name IN LISTS e2e_tests)
  add_test(NAME e2e_${name} COMMAND ${Python3_EXECUTABLE} -m unittest -v ${name}
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(e2e_${name} PROPERTIES LABELS e2e TIMEOUT 600
                       ENVIRONMENT "QUORIN_BUILD_DIR=${CMAKE_BINARY_DIR}")
endforeach()
