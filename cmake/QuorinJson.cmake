# nlohmann_json::nlohmann_json. A cross build looks only into the target's tree, where
# Debian's MinGW packages put no copy of this header-only library: it takes the build
# machine's headers through a folder that holds nothing else, so that no other host
# header can stand in for one of the target's.
find_package(nlohmann_json QUIET)
if(NOT nlohmann_json_FOUND)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(nlohmann_json REQUIRED)
  endif()
  find_path(QUORIN_HOST_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT QUORIN_HOST_JSON_INCLUDE)
    message(FATAL_ERROR "nlohmann/json.hpp not found (Debian package nlohmann-json3-dev)")
  endif()
  set(json_include ${CMAKE_BINARY_DIR}/host-json/include)
  file(MAKE_DIRECTORY ${json_include})
  file(CREATE_LINK ${QUORIN_HOST_JSON_INCLUDE}/nlohmann ${json_include}/nlohmann SYMBOLIC)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${json_include})
endif()
