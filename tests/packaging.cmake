# The installed package as a host meets it: install into a temporary prefix, build the CMake
# example and the pkg-config host against it, compare their panoramas with the stitch tool's,
# and check the library's exported symbols.
add_test(NAME packaging.install
         COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-install.sh ${PROJECT_BINARY_DIR})
set_tests_properties(packaging.install PROPERTIES TIMEOUT 180)
