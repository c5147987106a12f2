# A libFuzzer target for the answer to a request, built with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer. It links the core library that
# tests/fuzz.cmake builds for the fuzzers, of which it takes the answer, the packed
# files and what they use. ctest runs it for 60 seconds from the seed requests
# (label slow: once, in the plain pass).
if(TARGET quorin_fuzz_core)
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/server_fuzzer)
  quorin_fuzz_object(fuzzer_object ${CMAKE_CURRENT_SOURCE_DIR}/server_fuzzer.cpp)
  add_custom_command(
    OUTPUT ${fuzzer}
    COMMAND ${QUORIN_FUZZ_CLANGXX} ${fuzz_link_flags} ${fuzzer_object} ${fuzz_core} ${fuzz_link_libraries} -o ${fuzzer}
    DEPENDS ${fuzzer_object} ${fuzz_core}
    COMMENT "Linking the request fuzzer"
    VERBATIM)
  add_custom_target(server_fuzzer_build ALL DEPENDS ${fuzzer})
  add_dependencies(server_fuzzer_build quorin_fuzz_core)
  add_test(NAME server_fuzz
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            bash -c "rm -rf server_fuzz_corpus && mkdir server_fuzz_corpus && exec \"$0\" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 server_fuzz_corpus \"$1\""
            ${fuzzer} ${CMAKE_CURRENT_SOURCE_DIR}/server_fuzz_seeds)
  set_tests_properties(server_fuzz PROPERTIES LABELS "slow;fuzz" TIMEOUT 300
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()
