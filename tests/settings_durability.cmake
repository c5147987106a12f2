# Durability of the settings store across processes: a writer killed at random
# moments, and two writers at once, each a real child process.
add_executable(settings_writer ${CMAKE_CURRENT_LIST_DIR}/settings_writer.cpp)
target_link_libraries(settings_writer PRIVATE quorin_core quorin_platform_fake)

add_executable(settings_durability ${CMAKE_CURRENT_LIST_DIR}/settings_durability.cpp)
target_link_libraries(settings_durability PRIVATE quorin_core quorin_platform_fake SQLite::SQLite3
  quorin_unit_main)
target_compile_definitions(settings_durability PRIVATE SETTINGS_WRITER="$<TARGET_FILE:settings_writer>")
add_dependencies(settings_durability settings_writer)
gtest_discover_tests(settings_durability DISCOVERY_TIMEOUT 60 PROPERTIES LABELS slow PASS_REGULAR_EXPRESSION "all tests ran" TIMEOUT 300)
