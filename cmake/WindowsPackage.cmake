# quorin-windows-x64.zip: the program, the web view's loader beside it and a short
# README, written by the target quorin_windows_zip.
set(windows_package_dir ${CMAKE_BINARY_DIR}/package-windows)
set(windows_zip ${CMAKE_BINARY_DIR}/quorin-windows-x64.zip)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/README.txt ${windows_package_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${windows_zip}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quorin> ${windows_package_dir}/quorin.exe
  COMMAND ${CMAKE_STRIP} --strip-debug ${windows_package_dir}/quorin.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${WEBVIEW2_LOADER_DLL} ${windows_package_dir}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E rm -f ${windows_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${windows_package_dir}
          ${CMAKE_COMMAND} -E tar cf ${windows_zip} --format=zip quorin.exe WebView2Loader.dll README.txt
  DEPENDS quorin ${WEBVIEW2_LOADER_DLL} ${windows_package_dir}/README.txt
  COMMENT "Writing quorin-windows-x64.zip")
add_custom_target(quorin_windows_zip DEPENDS ${windows_zip})
