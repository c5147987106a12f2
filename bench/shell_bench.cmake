# The shell against a bare WebKitGTK program: the bridge round trip, the start-up
# to the page's "load" call and the resident memory after it. Run with
#   cmake --build build --target bench_shell
# (needs Xvfb, openbox and WebKitWebDriver, as the end-to-end tests do).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(bare_webview ${CMAKE_CURRENT_SOURCE_DIR}/bare_webview.c)
target_link_libraries(bare_webview PRIVATE PkgConfig::WEBKIT PkgConfig::GTK3)

add_library(load_stamp MODULE ${CMAKE_CURRENT_SOURCE_DIR}/load_stamp.c)
target_link_libraries(load_stamp PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(load_stamp PROPERTIES PREFIX "")

add_custom_target(bench_shell
  COMMAND ${CMAKE_COMMAND} -E env QUORIN_BUILD_DIR=${CMAKE_BINARY_DIR}
          ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/shell_bench.py
  DEPENDS quorin quorin_web bare_webview load_stamp
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
  USES_TERMINAL)
