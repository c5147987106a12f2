# Scripted checks: the layer rule, the asset server with real clients, the hive tool
# run as people run it, and the Debian package.

# The layer rule: no folder includes a header of a folder above it.
set(layering_check ${CMAKE_CURRENT_LIST_DIR}/layering_check.sh)
add_test(NAME layering_check COMMAND sh ${layering_check} ${CMAKE_SOURCE_DIR})
set_tests_properties(layering_check PROPERTIES LABELS unit TIMEOUT 60)

# The check itself, on a small tree with one upward include: it names that include.
add_test(NAME layering_check_names_an_upward_include
  COMMAND sh -c "tree=$(mktemp -d) && mkdir -p $tree/server $tree/tests/checks && echo '#include \"ui/main_window.h\"' >$tree/server/answer.cpp && : >$tree/tests/checks/layering_exceptions.txt && if sh \"$0\" $tree; then echo passed; fi; rm -rf $tree"
          ${layering_check})
set_tests_properties(layering_check_names_an_upward_include PROPERTIES LABELS unit TIMEOUT 60
  PASS_REGULAR_EXPRESSION "^server/answer.cpp includes ui/main_window.h, a header of a higher layer\n$")

# The hive inspection tool, run as people run it.
add_test(NAME settings_tool COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/settings_tool_check.sh $<TARGET_FILE:quorin-reg>)
set_tests_properties(settings_tool PROPERTIES LABELS unit)

# The asset server over loopback with real clients: curl gets every file back byte
# for byte through the cookie, and a headless Chromium loads the start page with
# every sub-resource served through the cookie.
add_executable(server_harness ${CMAKE_CURRENT_LIST_DIR}/server_harness.cpp)
target_link_libraries(server_harness PRIVATE quorin_core quorin_platform_fake)

find_program(QUORIN_CURL curl)
if(QUORIN_CURL)
  add_test(NAME server_curl_check
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/server_curl_check.sh $<TARGET_FILE:server_harness> ${QUORIN_WEB_ROOT})
  set_tests_properties(server_curl_check PROPERTIES LABELS "e2e" TIMEOUT 120)
endif()

find_program(QUORIN_CHROMIUM NAMES chromium chromium-browser)
if(QUORIN_CHROMIUM)
  add_test(NAME server_browser_check
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/server_browser_check.sh $<TARGET_FILE:server_harness> ${QUORIN_CHROMIUM})
  set_tests_properties(server_browser_check PROPERTIES LABELS "e2e" TIMEOUT 180)
endif()

# The Debian package, built, checked, installed, run and removed on this machine
# (root only; it skips elsewhere). Label "package" to run it alone. It changes the
# machine (icons, menus, manual pages), so no other test runs beside it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME package_install COMMAND ${Python3_EXECUTABLE} -m unittest -v test_package
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(package_install PROPERTIES LABELS "e2e;package" TIMEOUT 1800 RUN_SERIAL TRUE
                     ENVIRONMENT "QUORIN_BUILD_DIR=${CMAKE_BINARY_DIR}" SKIP_REGULAR_EXPRESSION "skipped '")
