# libFuzzer targets and their property checks, built with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer. The core's sources are compiled once more with
# clang (coverage for the fuzzer), each into its own object, and put into one
# static library that every target links; the window layer is the fake one and the
# store the real SQLite one.
#
# ctest runs each target for 60 seconds from its committed seeds in fuzz/seeds/<name>
# (labels slow;fuzz); scripts/fuzz-campaign.sh runs a long campaign with its corpus
# kept in the build tree.
find_program(QUORIN_FUZZ_CLANGXX NAMES clang++ clang++-14)
find_program(QUORIN_FUZZ_NODE NAMES node nodejs)
if(NOT QUORIN_FUZZ_NODE)
  set(QUORIN_FUZZ_NODE node)  # the scripts' check then says that node is missing
endif()
if(NOT QUORIN_FUZZ_CLANGXX OR QUORIN_SANITIZE)
  return()
endif()

set(fuzz_source_dir ${CMAKE_CURRENT_LIST_DIR})
set(fuzz_dir ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
set(fuzz_object_dir ${fuzz_dir}/objects)
file(MAKE_DIRECTORY ${fuzz_object_dir})
list(TRANSFORM GLIB_INCLUDE_DIRS PREPEND -I OUTPUT_VARIABLE fuzz_glib_includes)
list(TRANSFORM CURL_INCLUDE_DIRS PREPEND -I OUTPUT_VARIABLE fuzz_curl_includes)
set(fuzz_compile_flags -std=c++20 -g -O1 -Wall -Wextra -fno-omit-frame-pointer
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -I${CMAKE_SOURCE_DIR} -I${CMAKE_BINARY_DIR}/generated ${fuzz_glib_includes} ${fuzz_curl_includes}
    -DQUORIN_CURL_LIBRARY="${QUORIN_CURL_LIBRARY}")
set(fuzz_link_flags -fsanitize=fuzzer,address,undefined)
set(fuzz_link_libraries ${GLIB_LINK_LIBRARIES} ${SQLite3_LIBRARIES} ${JPEG_LIBRARIES} ${ZLIB_LIBRARIES}
    ${CURL_LIBRARIES} -ldl -lpthread)

# quorin_fuzz_object(<out-var> <source>): one clang object, rebuilt when the source
# or a header it includes changes.
function(quorin_fuzz_object out source)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  if(relative MATCHES "^\\.\\.")
    file(RELATIVE_PATH relative ${CMAKE_BINARY_DIR} ${source})
  endif()
  string(REGEX REPLACE "[/.]" "_" stem ${relative})
  set(object ${fuzz_object_dir}/${stem}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${QUORIN_FUZZ_CLANGXX} ${fuzz_compile_flags}
            -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${relative} for the fuzzers"
    VERBATIM)
  set(${out} ${object} PARENT_SCOPE)
endfunction()

# The core on the fake window layer and the service backends.
set(fuzz_core_sources)
foreach(folder base devlog bridge settings server shell ui platform/common platform/posix platform/sqlite
    platform/jpeg platform/glib platform/curl platform/fake)
  file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND fuzz_core_sources ${folder_sources})
endforeach()
list(FILTER fuzz_core_sources EXCLUDE REGEX "/shell/main\\.cpp$")
list(APPEND fuzz_core_sources ${CMAKE_SOURCE_DIR}/tools/asset_packing.cpp ${CMAKE_SOURCE_DIR}/tools/registry_records.cpp ${CMAKE_BINARY_DIR}/generated/logo_jpeg.cpp
     ${CMAKE_BINARY_DIR}/generated/assets_block.cpp)
set(fuzz_core_objects)
foreach(source IN LISTS fuzz_core_sources)
  quorin_fuzz_object(object ${source})
  list(APPEND fuzz_core_objects ${object})
endforeach()
set(fuzz_core ${fuzz_dir}/libquorin_fuzz_core.a)
add_custom_command(
  OUTPUT ${fuzz_core}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${fuzz_core}
  COMMAND ${CMAKE_AR} qcs ${fuzz_core} ${fuzz_core_objects}
  DEPENDS ${fuzz_core_objects}
  COMMENT "Archiving the core for the fuzzers"
  VERBATIM)
add_custom_target(quorin_fuzz_core DEPENDS ${fuzz_core})
add_dependencies(quorin_fuzz_core quorin_assets quorin_shell)

set(fuzz_runner ${fuzz_source_dir}/run_fuzzer.sh)

# quorin_fuzzer(<name> <source>...): build/tests/fuzz/<name>_fuzzer, and a 60-second
# ctest run from tests/fuzz/seeds/<name>.
function(quorin_fuzzer name)
  set(objects)
  foreach(source IN LISTS ARGN)
    quorin_fuzz_object(object ${fuzz_source_dir}/${source})
    list(APPEND objects ${object})
  endforeach()
  set(binary ${fuzz_dir}/${name}_fuzzer)
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${QUORIN_FUZZ_CLANGXX} ${fuzz_link_flags} ${objects} ${fuzz_core} ${fuzz_link_libraries} -o ${binary}
    DEPENDS ${objects} ${fuzz_core}
    COMMENT "Linking the ${name} fuzzer"
    VERBATIM)
  add_custom_target(${name}_fuzzer ALL DEPENDS ${binary})
  add_dependencies(${name}_fuzzer quorin_fuzz_core)
  add_test(NAME fuzz_${name}
    COMMAND ${fuzz_runner} --fresh ${binary} ${fuzz_source_dir}/seeds/${name}
            ${fuzz_dir}/ci-corpus/${name} 60)
  set_tests_properties(fuzz_${name} PROPERTIES LABELS "slow;fuzz" TIMEOUT 600
    ENVIRONMENT "QUORIN_FUZZ_NODE=${QUORIN_FUZZ_NODE};QUORIN_FUZZ_WEB=${CMAKE_SOURCE_DIR}/web")
endfunction()

quorin_fuzzer(relay_url relay_url_fuzzer.cpp)
quorin_fuzzer(packed_assets packed_assets_fuzzer.cpp)
quorin_fuzzer(registry_model registry_model_fuzzer.cpp)
quorin_fuzzer(bridge_call bridge_call_fuzzer.cpp)

# The answer to a request (the server's parser and its replies), with the leak check
# on. Its binary and test keep the names the campaign script and ctest know.
set(server_fuzzer ${fuzz_dir}/server_fuzzer)
quorin_fuzz_object(server_fuzzer_object ${fuzz_source_dir}/server_fuzzer.cpp)
add_custom_command(
  OUTPUT ${server_fuzzer}
  COMMAND ${QUORIN_FUZZ_CLANGXX} ${fuzz_link_flags} ${server_fuzzer_object} ${fuzz_core} ${fuzz_link_libraries}
          -o ${server_fuzzer}
  DEPENDS ${server_fuzzer_object} ${fuzz_core}
  COMMENT "Linking the request fuzzer"
  VERBATIM)
add_custom_target(server_fuzzer_build ALL DEPENDS ${server_fuzzer})
add_dependencies(server_fuzzer_build quorin_fuzz_core)
add_test(NAME server_fuzz
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
          bash -c "rm -rf server_fuzz_corpus && mkdir server_fuzz_corpus && exec \"$0\" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 server_fuzz_corpus \"$1\""
          ${server_fuzzer} ${fuzz_source_dir}/seeds/server)
set_tests_properties(server_fuzz PROPERTIES LABELS "slow;fuzz" TIMEOUT 300
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
