# The display-free rules of the GTK backend.
add_executable(gtk_helpers_test ${CMAKE_CURRENT_SOURCE_DIR}/gtk/helpers_test.cpp)
target_link_libraries(gtk_helpers_test PRIVATE quorin_platform_gtk quorin_unit_main)
gtest_discover_tests(gtk_helpers_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit ${quorin_unit_test_properties})
