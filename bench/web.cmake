# Web application benchmark: packed size of the web files and the first meaningful
# paint after the "load" bridge call. Run with: cmake --build build --target bench_web
add_custom_target(bench_web
  COMMAND ${CMAKE_COMMAND} -E env QUORIN_WEB_ROOT=${QUORIN_WEB_ROOT}
          ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/web_bench.mjs
  DEPENDS quorin_web
  USES_TERMINAL
  VERBATIM)
