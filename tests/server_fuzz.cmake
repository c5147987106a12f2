# A libFuzzer target for the answer to a request, built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer from the real sources of the answer,
# the packed files and what they use. ctest runs it for 60 seconds from the seed
# requests (label slow: once, in the plain pass).
find_program(QUORIN_CLANGXX NAMES clang++ clang++-14)
if(QUORIN_CLANGXX AND NOT QUORIN_SANITIZE)
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/server_fuzzer)
  set(fuzzer_sources
    ${CMAKE_CURRENT_SOURCE_DIR}/server_fuzzer.cpp
    ${CMAKE_SOURCE_DIR}/server/http_answer.cpp
    ${CMAKE_SOURCE_DIR}/server/assets.cpp
    ${CMAKE_SOURCE_DIR}/shell/shell_state.cpp
    ${CMAKE_SOURCE_DIR}/base/text.cpp
    ${CMAKE_SOURCE_DIR}/platform/posix/os.cpp
    ${CMAKE_BINARY_DIR}/generated/assets_block.cpp)
  list(TRANSFORM GLIB_INCLUDE_DIRS PREPEND -I OUTPUT_VARIABLE glib_includes)
  add_custom_command(
    OUTPUT ${fuzzer}
    COMMAND ${QUORIN_CLANGXX} -std=c++20 -g -O1 -Wall -Wextra
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${CMAKE_SOURCE_DIR} -I${CMAKE_BINARY_DIR}/generated ${glib_includes}
            ${fuzzer_sources} ${GLIB_LINK_LIBRARIES} -o ${fuzzer}
    DEPENDS ${fuzzer_sources} ${CMAKE_SOURCE_DIR}/server/http_server.h ${CMAKE_SOURCE_DIR}/server/assets.h
    COMMENT "Building the request fuzzer with clang"
    VERBATIM)
  add_custom_target(server_fuzzer_build ALL DEPENDS ${fuzzer})
  add_test(NAME server_fuzz
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            bash -c "rm -rf server_fuzz_corpus && mkdir server_fuzz_corpus && exec \"$0\" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 server_fuzz_corpus \"$1\""
            ${fuzzer} ${CMAKE_CURRENT_SOURCE_DIR}/server_fuzz_seeds)
  set_tests_properties(server_fuzz PROPERTIES LABELS "slow;fuzz" TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()
