# A cross build cannot run what it compiles, so the build-time programs come from a
# build of tools/host with the build machine's own compiler, inside this build tree.
# Defines the imported program quorin_pack_assets (and quorin-reg, built for the
# host when SQLite is there), the names the native build gives its own targets.
include(ExternalProject)

set(host_tools_prefix ${CMAKE_BINARY_DIR}/host-tools)
set(host_tools_bin ${host_tools_prefix}/install/bin)
ExternalProject_Add(quorin_host_tools
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/host
  PREFIX ${host_tools_prefix}
  BINARY_DIR ${host_tools_prefix}/build
  INSTALL_DIR ${host_tools_prefix}/install
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
  # The host's own compilers, whatever the environment says about the target's.
  CMAKE_CACHE_ARGS -DCMAKE_C_COMPILER:STRING=cc -DCMAKE_CXX_COMPILER:STRING=c++
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_tools_bin}/quorin_pack_assets
  USES_TERMINAL_BUILD ON)

add_executable(quorin_pack_assets IMPORTED GLOBAL)
set_target_properties(quorin_pack_assets PROPERTIES IMPORTED_LOCATION ${host_tools_bin}/quorin_pack_assets)
add_dependencies(quorin_pack_assets quorin_host_tools)
