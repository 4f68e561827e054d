# The installed package as a host meets it: install into a temporary prefix, build the CMake
# example and the pkg-config host against it, compare their panoramas with the stitch tool's,
# and check the library's exported symbols.
add_test(NAME packaging.install
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-install.sh ${PROJECT_BINARY_DIR})
set_tests_properties(packaging.install PROPERTIES TIMEOUT 180)

# The first run of a new user: scripts/demo.sh on a fresh copy of the sources prints a few
# lines ending with the two pictures' paths and builds only what it runs.
add_test(NAME packaging.demo COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-demo.sh)
set_tests_properties(packaging.demo PROPERTIES TIMEOUT 300)

# Taken in by a host with add_subdirectory, the project builds no tests and no benchmarks.
add_test(NAME packaging.subproject
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-subproject.sh)
set_tests_properties(packaging.subproject PROPERTIES TIMEOUT 180)
