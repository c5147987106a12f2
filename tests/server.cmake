# The web files' sources, for the server's tests to compare the served bytes with.
foreach(test server_test server_network_test)
  if(TARGET ${test})
    target_compile_definitions(${test} PRIVATE QUORIN_TEST_WEB_ROOT="${QUORIN_WEB_ROOT}")
  endif()
endforeach()
