# The Windows program under Wine: start to the first window and resident memory
# against a bare Win32 program that opens one window, and the release's sizes.
#   cmake --build build-windows --target bench_windows
add_executable(bench_bare_window WIN32 ${CMAKE_CURRENT_LIST_DIR}/bare_window.c)
target_link_options(bench_bare_window PRIVATE -municode)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(bench_windows
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/windows_bench.py ${CMAKE_BINARY_DIR}
  DEPENDS quorin bench_bare_window installer quorin_windows_zip
  USES_TERMINAL VERBATIM)
