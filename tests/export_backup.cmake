# The backup's failures go to the developer log beside the running program; the
# export and backup tests get a folder of their own, so no other test program's log
# shares that file.
if(TARGET export_backup_test)
  set_target_properties(export_backup_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_CURRENT_BINARY_DIR}/export_backup)
endif()
