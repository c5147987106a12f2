# The WebView2 SDK for the Windows program: the NuGet package pinned in
# cmake/webview2/sdk.txt (version and SHA-256), fetched and unpacked into
# .cache/webview2/<version>/ by scripts/fetch-webview2-sdk.sh (which
# scripts/install-deps.sh runs; the first configure runs it when it has not). Sets:
#   WEBVIEW2_INCLUDE_DIRS  WebView2.h and the name shims MinGW-w64 needs
#   WEBVIEW2_LOADER_DLL    the x64 WebView2Loader.dll shipped beside quorin.exe
#   WEBVIEW2_LICENSE       the package's licence text, shipped with the loader
#   WEBVIEW2_NOTICE        the package's third-party notices
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/webview2/sdk.txt _webview2_version REGEX "^version ")
string(REPLACE "version " "" QUORIN_WEBVIEW2_VERSION "${_webview2_version}")
set(QUORIN_WEBVIEW2_SDK_DIR ${CMAKE_SOURCE_DIR}/.cache/webview2/${QUORIN_WEBVIEW2_VERSION}
    CACHE PATH "The unpacked Microsoft.Web.WebView2 package")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/webview2/sdk.txt)

if(NOT EXISTS ${QUORIN_WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h)
  execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fetch-webview2-sdk.sh ${QUORIN_WEBVIEW2_SDK_DIR}
                  RESULT_VARIABLE _webview2_result)
  if(NOT _webview2_result EQUAL 0)
    message(FATAL_ERROR "The WebView2 SDK ${QUORIN_WEBVIEW2_VERSION} could not be fetched (scripts/fetch-webview2-sdk.sh)")
  endif()
endif()

set(WEBVIEW2_INCLUDE_DIRS ${QUORIN_WEBVIEW2_SDK_DIR}/build/native/include ${CMAKE_SOURCE_DIR}/cmake/webview2/include)
set(WEBVIEW2_LOADER_DLL ${QUORIN_WEBVIEW2_SDK_DIR}/build/native/x64/WebView2Loader.dll)
set(WEBVIEW2_LICENSE ${QUORIN_WEBVIEW2_SDK_DIR}/LICENSE.txt)
set(WEBVIEW2_NOTICE ${QUORIN_WEBVIEW2_SDK_DIR}/NOTICE.txt)
