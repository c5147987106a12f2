# What several kinds of tests share.

# The entry shared by every unit test program (support/unit_main.cpp): private
# settings folders, an unexpected quit fails loudly, and a run counts as passed only
# when it prints its pass line. Every discovered test has a time limit.
add_library(quorin_unit_main STATIC ${CMAKE_CURRENT_LIST_DIR}/unit_main.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/${test_env_source})
target_link_libraries(quorin_unit_main PUBLIC GTest::gtest quorin_base)
set(quorin_unit_test_properties PASS_REGULAR_EXPRESSION "all tests ran" TIMEOUT 120)

# The registry module's record forms, which quorin-reg and the tests use and the
# program does not. Linked before the core, on which they are built.
add_library(quorin_registry_records STATIC ${CMAKE_SOURCE_DIR}/tools/registry_records.cpp)

if(QUORIN_PLATFORM STREQUAL "win32")
  return()
endif()

# The test authorities and certificates (support/pki.cmake), and the one test
# gateway: a local TLS server whose certificate the test authority signs for the two
# gateway host names. The relay's tests, the browser and end-to-end tests and the
# relay's benchmark all talk to it.
include(${CMAKE_CURRENT_LIST_DIR}/pki.cmake)
find_package(OpenSSL REQUIRED)
add_library(quorin_proxy_test_server STATIC ${CMAKE_CURRENT_LIST_DIR}/proxy_tls_server.cpp)
target_compile_definitions(quorin_proxy_test_server PUBLIC QUORIN_PROXY_TEST_PKI="${QUORIN_PROXY_TEST_PKI}")
target_link_libraries(quorin_proxy_test_server PUBLIC OpenSSL::SSL ZLIB::ZLIB Threads::Threads)

# The same server as a program, the one test gateway of the end-to-end tests.
add_executable(quorin_tls_gateway ${CMAKE_CURRENT_LIST_DIR}/tls_gateway_program.cpp)
target_link_libraries(quorin_tls_gateway PRIVATE quorin_proxy_test_server nlohmann_json::nlohmann_json)

# The child process of the settings durability tests (unit/settings_durability.cpp).
add_executable(settings_writer ${CMAKE_CURRENT_LIST_DIR}/settings_writer.cpp)
target_link_libraries(settings_writer PRIVATE quorin_registry_records quorin_core quorin_platform_fake)
