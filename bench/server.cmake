# The asset server against nginx (one worker, gzip_static) serving the same gzip files:
#   cmake --build build --target bench_server
add_custom_target(bench_server
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/server_bench.sh $<TARGET_FILE:server_harness> ${QUORIN_WEB_ROOT}
  DEPENDS server_harness
  USES_TERMINAL
  VERBATIM)
