# The GStreamer element, when the plugin is built: the element in GstHarness and in whole
# pipelines, loaded from the build tree. The test programs link the shared library, the one
# that the plugin itself loads, so that the element and the library driven directly share one
# copy of it in the process.
if(TARGET gstvantorix AND TARGET vantorix_tools_camera)
    # gst-check and the controller come with GStreamer's own development package.
    pkg_check_modules(VANTORIX_GST_CHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0
                      gstreamer-controller-1.0)
    add_executable(gst_element_test gst/ElementTest.cpp gst/ElementErrorTest.cpp
                   gst/FilePipelineTest.cpp gst/ElementFixture.cpp gst/GstTestMain.cpp
                   tools/ProgramRun.cpp)
    target_include_directories(gst_element_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/stitch
                               ${CMAKE_CURRENT_SOURCE_DIR}/tools)
    target_link_libraries(gst_element_test PRIVATE vantorix vantorix_gst_stitch
                          vantorix_tools_camera PkgConfig::VANTORIX_GST
                          PkgConfig::VANTORIX_GST_CHECK GTest::gtest vantorix_warnings)
    target_compile_definitions(gst_element_test PRIVATE
        VANTORIX_GST_PLUGIN="$<TARGET_FILE:gstvantorix>")
    add_dependencies(gst_element_test gstvantorix)
    # On both context roads, as the GL suites: under the virtual display, and with DISPLAY unset
    # so that the element's renderers take EGL on the streaming threads.
    gtest_discover_tests(gst_element_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX glfw. PROPERTIES LABELS glfw)
    gtest_discover_tests(gst_element_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         TEST_PREFIX egl. PROPERTIES LABELS egl
                         ENVIRONMENT_MODIFICATION DISPLAY=unset:)
endif()
