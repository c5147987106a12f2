# The shell's own HTTP server with the packed web files and the shell's side of the
# bridge, for the browser tests (tests/web.cmake runs them against these).
add_executable(quorin_web_server ${CMAKE_CURRENT_SOURCE_DIR}/web/serve_packed.cpp)
target_link_libraries(quorin_web_server PRIVATE quorin_core quorin_platform_fake)

# The real bridge dispatcher on the fake window layer, for the browser tests' pages,
# with the relay routed to the tests' local gateway (see gateway_route.h).
add_executable(quorin_bridge_host ${CMAKE_CURRENT_SOURCE_DIR}/web/bridge_host.cpp)
target_compile_definitions(quorin_bridge_host PRIVATE QUORIN_PROXY_TEST_PKI="${QUORIN_PROXY_TEST_PKI}")
target_include_directories(quorin_bridge_host PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorin_bridge_host PRIVATE quorin_core quorin_platform_fake)
