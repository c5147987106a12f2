# quorin-reg: looks into the registry hives from the shell (query, add, delete).
# Its process set-up is the program's own (platform/posix/process_setup.cpp).
add_executable(quorin-reg ${CMAKE_CURRENT_LIST_DIR}/hive_tool.cpp ${CMAKE_CURRENT_LIST_DIR}/registry_records.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../settings/registry.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../platform/posix/process_setup.cpp)
target_link_libraries(quorin-reg PRIVATE quorin_platform_sqlite quorin_base)
