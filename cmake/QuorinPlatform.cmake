# The platform the program is built for picks its backend libraries, and only their
# packages are required at configure time.
#   gtk    Linux: GTK 3 + WebKitGTK windows, POSIX services, the SQLite registry
#          store, libjpeg pictures, GLib digests, libcurl HTTPS exchanges (opened
#          at the first exchange); unit tests swap the window layer
#          for platform/fake.
#   win32  Windows, cross-built with MinGW-w64 (cmake/mingw-w64.cmake, the `windows`
#          preset): Win32 services and the registry itself (platform/win32), the
#          Win32 + WebView2 window layer (platform/win32/window); no package beyond
#          zlib and the header-only JSON library.
# Sets QUORIN_SERVICE_BACKENDS (linked by the core, so by the program and the unit
# tests) and QUORIN_WINDOW_BACKEND (the program's window layer).
set(QUORIN_PLATFORM gtk CACHE STRING "The platform to build for: gtk or win32")
set_property(CACHE QUORIN_PLATFORM PROPERTY STRINGS gtk win32)

if(QUORIN_PLATFORM STREQUAL "gtk")
  find_package(PkgConfig REQUIRED)
  find_package(CURL REQUIRED)  # headers only: platform/curl opens libcurl itself
  find_package(JPEG REQUIRED)
  find_package(SQLite3 REQUIRED)
  pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  set(QUORIN_SERVICE_BACKENDS quorin_platform_posix quorin_platform_sqlite quorin_platform_jpeg
      quorin_platform_glib quorin_platform_curl)
  set(QUORIN_WINDOW_BACKEND quorin_platform_gtk)
elseif(QUORIN_PLATFORM STREQUAL "win32")
  if(NOT WIN32)
    message(FATAL_ERROR "QUORIN_PLATFORM win32 builds for Windows: use the windows preset (cmake --preset windows)")
  endif()
  set(QUORIN_SERVICE_BACKENDS quorin_platform_win32)
  set(QUORIN_WINDOW_BACKEND quorin_platform_win32_window)
  include(WebView2Sdk)
else()
  message(FATAL_ERROR "QUORIN_PLATFORM must be gtk or win32, not '${QUORIN_PLATFORM}'")
endif()
