# The WebView2 SDK for the Windows program, restored with `dotnet restore` of
# cmake/webview2/restore.csproj into the build tree on the first configure and kept
# there. Sets:
#   WEBVIEW2_INCLUDE_DIRS  WebView2.h and the name shims MinGW-w64 needs
#   WEBVIEW2_LOADER_DLL    the x64 WebView2Loader.dll shipped beside quorin.exe
set(QUORIN_WEBVIEW2_VERSION "1.0.2903.40" CACHE STRING "Version of the Microsoft.Web.WebView2 package")
set(_webview2_packages ${CMAKE_BINARY_DIR}/webview2/packages)
set(_webview2_root ${_webview2_packages}/microsoft.web.webview2/${QUORIN_WEBVIEW2_VERSION})

if(NOT EXISTS ${_webview2_root}/build/native/include/WebView2.h)
  find_program(QUORIN_DOTNET dotnet)
  if(NOT QUORIN_DOTNET)
    message(FATAL_ERROR "The WebView2 SDK is restored with the .NET SDK: put `dotnet` on PATH")
  endif()
  message(STATUS "Restoring Microsoft.Web.WebView2 ${QUORIN_WEBVIEW2_VERSION} into ${_webview2_packages}")
  execute_process(
    COMMAND ${QUORIN_DOTNET} restore ${CMAKE_SOURCE_DIR}/cmake/webview2/restore.csproj
            --packages ${_webview2_packages} -p:WebView2Version=${QUORIN_WEBVIEW2_VERSION}
            -p:BaseIntermediateOutputPath=${CMAKE_BINARY_DIR}/webview2/obj/
            -p:MSBuildProjectExtensionsPath=${CMAKE_BINARY_DIR}/webview2/obj/
    RESULT_VARIABLE _webview2_result
    OUTPUT_VARIABLE _webview2_output
    ERROR_VARIABLE _webview2_output)
  if(NOT _webview2_result EQUAL 0 OR NOT EXISTS ${_webview2_root}/build/native/include/WebView2.h)
    message(FATAL_ERROR "dotnet restore of the WebView2 SDK failed:\n${_webview2_output}")
  endif()
endif()

set(WEBVIEW2_INCLUDE_DIRS ${_webview2_root}/build/native/include ${CMAKE_SOURCE_DIR}/cmake/webview2/include)
set(WEBVIEW2_LOADER_DLL ${_webview2_root}/build/native/x64/WebView2Loader.dll)
