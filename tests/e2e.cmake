# End-to-end tests: the real program (and a small program on the GTK window layer)
# under Xvfb with openbox, driven through WebKitWebDriver. Every tests/e2e/test_*.py
# is one test; they start their own display, so they may run in parallel.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(platform_probe ${CMAKE_CURRENT_SOURCE_DIR}/e2e/platform_probe.cpp)
target_link_libraries(platform_probe PRIVATE quorin_platform_gtk quorin_base nlohmann_json::nlohmann_json)

add_executable(clipboard_tool ${CMAKE_CURRENT_SOURCE_DIR}/e2e/clipboard_tool.cpp)
target_link_libraries(clipboard_tool PRIVATE PkgConfig::GTK3)

file(GLOB e2e_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/test_*.py)
foreach(script IN LISTS e2e_tests)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME e2e_${name} COMMAND ${Python3_EXECUTABLE} -m unittest -v ${name}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(e2e_${name} PROPERTIES LABELS e2e TIMEOUT 600
                       ENVIRONMENT "QUORIN_BUILD_DIR=${CMAKE_BINARY_DIR}")
endforeach()
