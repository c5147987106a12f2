# quorin-reg: looks into the registry hives from the shell (query, add, delete).
add_executable(quorin-reg ${CMAKE_CURRENT_LIST_DIR}/hive_tool.cpp ${CMAKE_CURRENT_LIST_DIR}/../settings/registry.cpp)
target_link_libraries(quorin-reg PRIVATE quorin_platform_sqlite quorin_base)
