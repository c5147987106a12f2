# The hive inspection tool, run as people run it.
add_test(NAME settings_tool COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/settings_tool_check.sh $<TARGET_FILE:quorin-reg>)
set_tests_properties(settings_tool PROPERTIES LABELS unit)
