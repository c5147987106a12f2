# The layer rule: no folder includes a header of a folder above it.
set(layering_check ${CMAKE_CURRENT_LIST_DIR}/layering_check.sh)
add_test(NAME layering_check COMMAND sh ${layering_check} ${CMAKE_SOURCE_DIR})
set_tests_properties(layering_check PROPERTIES LABELS unit TIMEOUT 60)

# The check itself, on a small tree with one upward include: it names that include.
add_test(NAME layering_check_names_an_upward_include
  COMMAND sh -c "tree=$(mktemp -d) && mkdir -p $tree/server $tree/tests && echo '#include \"ui/main_window.h\"' >$tree/server/answer.cpp && : >$tree/tests/layering_exceptions.txt && if sh \"$0\" $tree; then echo passed; fi; rm -rf $tree"
          ${layering_check})
set_tests_properties(layering_check_names_an_upward_include PROPERTIES LABELS unit TIMEOUT 60
  PASS_REGULAR_EXPRESSION "^server/answer.cpp includes ui/main_window.h, a header of a higher layer\n$")
