# One object library per core folder, from every .cpp in it (main.cpp excepted).
function(quorin_module name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(${name} OBJECT ${sources})
  target_link_libraries(${name} PUBLIC nlohmann_json::nlohmann_json)
  set_property(GLOBAL APPEND PROPERTY QUORIN_CORE_MODULES ${name})
endfunction()

# A platform backend: a static library from every .cpp in its folder (an interface
# library while the folder has none yet).
function(quorin_backend name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
  else()
    add_library(${name} INTERFACE)
  endif()
endfunction()
