# Settings store: setting reads and writes against raw SQLite on the same hive, and
# the start-up settings sequence. Run: build/bench/settings_bench [reads] [writes]
add_executable(settings_bench ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
target_link_libraries(settings_bench PRIVATE quorin_core quorin_platform_fake SQLite::SQLite3)
