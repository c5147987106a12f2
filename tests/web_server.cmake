# The shell's own HTTP server with the packed web files, for the browser tests
# (tests/web.cmake runs them against it).
add_executable(quorin_web_server ${CMAKE_CURRENT_SOURCE_DIR}/web/serve_packed.cpp)
target_link_libraries(quorin_web_server PRIVATE quorin_core quorin_platform_fake)
