# Unit tests of the Windows program run under Wine: GoogleTest built for the target
# from Debian's sources, every test program started through tests/windows/wine_run.sh
# (the cross-compiling emulator), and a fresh Wine prefix for each CTest run (the
# wine_prefix test, which every Windows test needs first).
set(QUORIN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian package googletest)")
find_program(QUORIN_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT QUORIN_WINE)
  find_program(QUORIN_WINE NAMES wine64 wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
endif()
set(QUORIN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUORIN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(wine_run ${CMAKE_BINARY_DIR}/wine_run.sh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine_run.sh.in ${wine_run} @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR bash ${wine_run})

add_test(NAME wine_prefix COMMAND bash ${wine_run} --fresh)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix LABELS "windows" TIMEOUT 120)
