# Web application benchmark: packed size of the web files, the first meaningful paint
# after the "load" bridge call and a year and ten years of data, in Chromium and in
# the real program's WebKitGTK (driven through WebKitWebDriver under Xvfb, see
# web_shell_host.py). Run with: cmake --build build --target bench_web
add_custom_target(bench_web
  COMMAND ${CMAKE_COMMAND} -E env QUORIN_WEB_ROOT=${QUORIN_WEB_ROOT} QUORIN_BUILD_DIR=${CMAKE_BINARY_DIR}
          ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web_bench.mjs
  DEPENDS quorin_web quorin
  USES_TERMINAL
  VERBATIM)
