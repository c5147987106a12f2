# The Debian package, built, checked, installed, run and removed on this machine
# (root only; it skips elsewhere). Label "package" to run it alone.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME package_install COMMAND ${Python3_EXECUTABLE} -m unittest -v test_package
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/package)
set_tests_properties(package_install PROPERTIES LABELS "e2e;package" TIMEOUT 1800
                     ENVIRONMENT "QUORIN_BUILD_DIR=${CMAKE_BINARY_DIR}" SKIP_REGULAR_EXPRESSION "skipped '")
