# The fetch proxy's tests (and its benchmark) talk to a local TLS server whose
# certificate the test authority of pki.cmake signs for the two gateway host names.
find_package(OpenSSL REQUIRED)
add_library(quorin_proxy_test_server STATIC ${CMAKE_CURRENT_LIST_DIR}/proxy_tls_server.cpp)
target_compile_definitions(quorin_proxy_test_server PUBLIC QUORIN_PROXY_TEST_PKI="${QUORIN_PROXY_TEST_PKI}")
target_link_libraries(quorin_proxy_test_server PUBLIC OpenSSL::SSL ZLIB::ZLIB Threads::Threads)

if(TARGET proxy_test)
  target_link_libraries(proxy_test PRIVATE quorin_proxy_test_server)
endif()

# The same server as a program, the one test gateway of the end-to-end tests.
add_executable(quorin_tls_gateway ${CMAKE_CURRENT_LIST_DIR}/tls_gateway_program.cpp)
target_link_libraries(quorin_tls_gateway PRIVATE quorin_proxy_test_server nlohmann_json::nlohmann_json)
