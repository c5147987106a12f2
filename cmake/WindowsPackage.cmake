# The Windows release, made from the same build:
#   quorin_windows_zip  quorin-windows-x64.zip
#   installer           quorin-<version>-setup.exe, the per-user installer (NSIS)
# Both carry the fully stripped quorin.exe, WebView2Loader.dll, LICENSE, the
# third-party notices and the first steps in English and Persian, staged in
# package-windows/. The exe and the DLL there, the installer and its uninstaller are
# signed by packaging/windows/sign.sh when a certificate is given (the settings below,
# or the environment of the build); otherwise the build says that they are unsigned.
set(QUORIN_SIGN_CERT "$ENV{QUORIN_SIGN_CERT}" CACHE FILEPATH "Code-signing certificate (PEM/DER, or PKCS#12 with its key)")
set(QUORIN_SIGN_KEY "$ENV{QUORIN_SIGN_KEY}" CACHE FILEPATH "The certificate's private key (not with PKCS#12)")
set(QUORIN_SIGN_TIMESTAMP_URL "$ENV{QUORIN_SIGN_TIMESTAMP_URL}" CACHE STRING "RFC 3161 time-stamping server")
find_program(QUORIN_MAKENSIS makensis)
find_program(QUORIN_OSSLSIGNCODE osslsigncode)
if(QUORIN_SIGN_CERT)
  message(STATUS "Windows release: signed with ${QUORIN_SIGN_CERT}")
else()
  message(STATUS "Windows release: UNSIGNED (set QUORIN_SIGN_CERT and QUORIN_SIGN_KEY to sign it)")
endif()

set(windows_source ${CMAKE_SOURCE_DIR}/packaging/windows)
set(windows_package_dir ${CMAKE_BINARY_DIR}/package-windows)
set(windows_zip ${CMAKE_BINARY_DIR}/quorin-windows-x64.zip)
set(windows_installer ${CMAKE_BINARY_DIR}/quorin-${PROJECT_VERSION}-setup.exe)
set(windows_files quorin.exe WebView2Loader.dll LICENSE.txt NOTICES.txt FIRST-STEPS.txt README.txt)

# The signing command: the cache's settings where given, the build's environment
# otherwise (a password only ever comes from the environment).
set(windows_sign ${CMAKE_COMMAND} -E env)
foreach(setting QUORIN_SIGN_CERT QUORIN_SIGN_KEY QUORIN_SIGN_TIMESTAMP_URL)
  if(${setting})
    list(APPEND windows_sign "${setting}=${${setting}}")
  endif()
endforeach()
list(APPEND windows_sign bash ${windows_source}/sign.sh)

configure_file(${windows_source}/README.txt ${windows_package_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${windows_source}/FIRST-STEPS.txt ${windows_package_dir}/FIRST-STEPS.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${windows_package_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# Every part the program links (the MinGW-w64 run-time, GCC's libraries, the JSON
# reader), carries in its web files (the npm packages) or ships (the loader).
set(node ${CMAKE_SOURCE_DIR}/web/node_modules)
set(notice_parts
  "WebView2Loader.dll: Microsoft.Web.WebView2 ${QUORIN_WEBVIEW2_VERSION}, licence|${WEBVIEW2_LICENSE}"
  "WebView2Loader.dll: Microsoft.Web.WebView2 ${QUORIN_WEBVIEW2_VERSION}, notices|${WEBVIEW2_NOTICE}"
  "MinGW-w64 run-time and winpthreads (linked into quorin.exe)|/usr/share/doc/mingw-w64-common/copyright"
  "GCC run-time libraries, libstdc++ and libgcc (linked into quorin.exe)|/usr/share/doc/gcc-mingw-w64-base/copyright"
  "JSON for Modern C++ (nlohmann-json, in quorin.exe)|/usr/share/doc/nlohmann-json3-dev/copyright"
  "Chart.js (web files: lib/chart.min.js)|${node}/chart.js/LICENSE.md"
  "@kurkle/color (web files, inside the chart library)|${node}/@kurkle/color/LICENSE"
  "Vazirmatn font (web files: fonts/samim.ttf)|${node}/vazirmatn/OFL.txt"
  "idb (web files: js/db.js)|${node}/idb/LICENSE"
  "fflate (web files: js/app.js)|${node}/fflate/LICENSE"
  "Papa Parse (web files: js/app.js)|${node}/papaparse/LICENSE"
  "write-excel-file (web files: js/app.js)|${node}/write-excel-file/LICENSE")
set(notice_files)
foreach(part IN LISTS notice_parts)
  string(REGEX REPLACE "^[^|]*\\|" "" file "${part}")
  list(APPEND notice_files ${file})
endforeach()
string(REPLACE ";" "\n" notice_lines "${notice_parts}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/windows/notice-parts.txt "${notice_lines}\n")
add_custom_command(OUTPUT ${windows_package_dir}/NOTICES.txt
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${windows_package_dir}/NOTICES.txt
          -DPARTS=${CMAKE_BINARY_DIR}/packaging/windows/notice-parts.txt -P ${windows_source}/notices.cmake
  DEPENDS ${windows_source}/notices.cmake ${notice_files} ${CMAKE_BINARY_DIR}/packaging/windows/notice-parts.txt
  COMMENT "Writing the third-party notices" VERBATIM)

# The staged exe: every symbol and section of debug information stripped.
add_custom_command(OUTPUT ${windows_package_dir}/quorin.exe ${windows_package_dir}/WebView2Loader.dll
                          ${windows_package_dir}/quorin.ico
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quorin> ${windows_package_dir}/quorin.exe
  COMMAND ${CMAKE_STRIP} --strip-all ${windows_package_dir}/quorin.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${WEBVIEW2_LOADER_DLL} ${windows_package_dir}/WebView2Loader.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${QUORIN_ICON} ${windows_package_dir}/quorin.ico
  COMMAND ${windows_sign} ${windows_package_dir}/quorin.exe ${windows_package_dir}/WebView2Loader.dll
  DEPENDS quorin ${WEBVIEW2_LOADER_DLL} ${QUORIN_ICON} ${windows_source}/sign.sh
  COMMENT "Staging the stripped program and its loader" VERBATIM)
set(windows_staged)
foreach(file IN LISTS windows_files)
  list(APPEND windows_staged ${windows_package_dir}/${file})
endforeach()

add_custom_command(OUTPUT ${windows_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${windows_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${windows_package_dir} ${CMAKE_COMMAND} -E tar cf ${windows_zip} --format=zip ${windows_files}
  DEPENDS ${windows_staged}
  COMMENT "Writing quorin-windows-x64.zip" VERBATIM)
add_custom_target(quorin_windows_zip DEPENDS ${windows_zip})

# The installer. make-installer.sh builds one from the staged files with any version
# and output name (the upgrade test makes a newer one with it); the build's own is
# the project's version.
# Warnings stop it: a text missing from one of its languages is one.
set(windows_make_installer ${CMAKE_BINARY_DIR}/make-installer.sh)
string(REPLACE ";" " " windows_sign_text "${windows_sign}")
file(GENERATE OUTPUT ${windows_make_installer} CONTENT "#!/usr/bin/env bash
# make-installer.sh VERSION OUTFILE: the installer of the staged release, or of the
# files in $QUORIN_INSTALLER_STAGE (generated by cmake/WindowsPackage.cmake).
# Signing as sign.sh says.
set -euo pipefail
exec '${QUORIN_MAKENSIS}' -V2 -WX -INPUTCHARSET UTF8 -DVERSION=\"$1\" -DOUTFILE=\"$2\" \\
  -DSTAGE=\"\${QUORIN_INSTALLER_STAGE:-${windows_package_dir}}\" -DAPP_ID='${QUORIN_APP_USER_MODEL_ID}' \\
  -DRUNTIME_URL='${QUORIN_RUNTIME_DOWNLOAD_ADDRESS}' -DPRODUCT_URL='${QUORIN_PRODUCT_PAGE_ADDRESS}' \\
  \"-DSIGN=${windows_sign_text}\" '${windows_source}/installer.nsi'
")
if(QUORIN_MAKENSIS)
  add_custom_command(OUTPUT ${windows_installer}
    COMMAND bash ${windows_make_installer} ${PROJECT_VERSION} ${windows_installer}
    DEPENDS ${windows_staged} ${windows_package_dir}/quorin.ico ${windows_source}/installer.nsi ${windows_source}/sign.sh
    COMMENT "Writing quorin-${PROJECT_VERSION}-setup.exe" VERBATIM)
  # Built with the program, so that its tests find it.
  add_custom_target(installer ALL DEPENDS ${windows_installer})
else()
  add_custom_target(installer COMMAND ${CMAKE_COMMAND} -E echo "The installer needs NSIS (makensis): run scripts/install-deps.sh"
                    COMMAND false)
endif()
