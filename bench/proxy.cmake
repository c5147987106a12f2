# The relay's time for a small POST against a direct libcurl POST to the same local
# TLS server. Run: build/bench/proxy_bench
if(TARGET quorin_proxy_test_server)
  add_executable(proxy_bench ${CMAKE_CURRENT_LIST_DIR}/proxy_bench.cpp)
  target_link_libraries(proxy_bench PRIVATE quorin_core quorin_platform_fake quorin_proxy_test_server CURL::libcurl)
endif()
