# GoogleTest programs on the core and the fake window layer (real store, real files,
# real sockets), one program per source, listed from the lowest layer up.

# The programs whose tests write Log.txt beside the test programs never run at once.
set(developer_log_programs devlog_test startup_order_test)

# quorin_unit_test(name source...): one unit test program, on the core with the
# registry's record forms.
function(quorin_unit_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE quorin_registry_records quorin_core quorin_platform_fake quorin_unit_main)
  set(properties LABELS "${platform_test_labels}" ${quorin_unit_test_properties} ${platform_test_properties})
  if(name IN_LIST developer_log_programs)
    list(APPEND properties RESOURCE_LOCK developer_log)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Each program start under Wine costs seconds: one CTest test per program, which
    # names the failing cases in its output.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# Built for every platform.
set(unit_tests
  text_test               # base
  argument_text_test      # platform: argument texts for a new copy
  main_thread_test        # platform: the main-thread queue
  web_policy_test         # platform: what the web view lets a page do
  settings_test           # settings
  server_test             # server: the answer to a request
  dispatcher_test         # bridge
  main_window_test        # ui
  settings_window_test    # ui
  runtime_check_test      # shell
  switches_test)          # shell
# Those that look at the Linux program's own places (XDG folders, the SQLite hives,
# /proc, signals, fork); the Windows program's counterparts are in tests/windows.
set(linux_only_tests
  platform_services_test  # platform: processes, pictures
  registry_test           # settings: the hives
  settings_failures_test  # settings: a full, read-only, broken, damaged or locked store
  server_network_test     # server: sockets and the start wait
  devlog_test             # devlog
  proxy_test              # bridge: the relay against the test gateway
  export_backup_test      # bridge: export and backup
  instance_guard_test     # shell
  startup_test            # shell
  startup_order_test)     # shell
foreach(name IN LISTS unit_tests)
  quorin_unit_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
endforeach()

if(QUORIN_PLATFORM STREQUAL "win32")
  quorin_unit_test(win32_services_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/win32_services_test.cpp)
  # Its own client sockets call Winsock beyond what the program imports on first use.
  target_link_libraries(win32_services_test PRIVATE ws2_32)
  quorin_unit_test(command_line_test ${CMAKE_CURRENT_SOURCE_DIR}/windows/command_line_test.cpp)
  target_link_libraries(command_line_test PRIVATE shell32)
  # The web files' sources, for the server's tests to compare the served bytes with.
  target_compile_definitions(server_test PRIVATE QUORIN_TEST_WEB_ROOT="${QUORIN_WEB_ROOT}")
  return()
endif()

foreach(name IN LISTS linux_only_tests)
  quorin_unit_test(${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
endforeach()
foreach(name server_test server_network_test)
  target_compile_definitions(${name} PRIVATE QUORIN_TEST_WEB_ROOT="${QUORIN_WEB_ROOT}")
endforeach()
# The registry tests make a foreign database with the SQLite library itself.
target_link_libraries(registry_test PRIVATE SQLite::SQLite3)
target_link_libraries(settings_failures_test PRIVATE SQLite::SQLite3)
# The relay's tests talk to the test gateway.
target_link_libraries(proxy_test PRIVATE quorin_proxy_test_server)
# The backup's failures go to the developer log beside the running program; the
# export and backup tests get a folder of their own, so no other test program's log
# shares that file.
set_target_properties(export_backup_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_CURRENT_BINARY_DIR}/export_backup)

# The display-free rules of the GTK backend.
add_executable(gtk_helpers_test ${CMAKE_CURRENT_LIST_DIR}/gtk_helpers_test.cpp)
target_link_libraries(gtk_helpers_test PRIVATE quorin_platform_gtk quorin_unit_main)
gtest_discover_tests(gtk_helpers_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit ${quorin_unit_test_properties})

# Durability of the settings store across processes: a writer (support/settings_writer)
# killed at random moments, and two writers at once, each a real child process.
add_executable(settings_durability ${CMAKE_CURRENT_LIST_DIR}/settings_durability.cpp)
target_link_libraries(settings_durability PRIVATE quorin_registry_records quorin_core quorin_platform_fake SQLite::SQLite3
  quorin_unit_main)
target_compile_definitions(settings_durability PRIVATE SETTINGS_WRITER="$<TARGET_FILE:settings_writer>")
add_dependencies(settings_durability settings_writer)
gtest_discover_tests(settings_durability DISCOVERY_TIMEOUT 60 PROPERTIES LABELS slow PASS_REGULAR_EXPRESSION "all tests ran" TIMEOUT 300)
