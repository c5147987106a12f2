# The web application in the real shell (tests/e2e/test_web_app.py): the shell built
# with its HTTPS relay routed to a local test gateway whose certificate the test
# authority of tests/proxy.cmake signs. A test program only; never installed.
add_executable(quorin_gateway_routed ${CMAKE_CURRENT_SOURCE_DIR}/e2e/gateway_routed_program.cpp)
target_compile_definitions(quorin_gateway_routed PRIVATE QUORIN_PROXY_TEST_PKI="${QUORIN_PROXY_TEST_PKI}")
target_include_directories(quorin_gateway_routed PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorin_gateway_routed PRIVATE quorin_core quorin_platform_gtk)
