# The GStreamer element, when the plugin is built: the element in GstHarness and in whole
# pipelines, loaded from the build tree. The test programs link the shared library, the one
# that the plugin itself loads, so that the element and the library driven directly share one
# copy of it in the process.
if(TARGET gstvantorix AND TARGET vantorix_tools_camera)
    # gst-check and the controller come with GStreamer's own development package.
    pkg_check_modules(VANTORIX_GST_CHECK REQUIRED IMPORTED_TARGET gstreamer-check-1.0
                      gstreamer-controller-1.0)

    # vantorix_add_gst_test(NAME SOURCES files...)
    # One program of element tests, every test run on both context roads as the GL suites are:
    # under the virtual display, and with DISPLAY unset so that the element's renderers take
    # EGL on the streaming threads. A test whose name holds "EglRoad" runs on EGL alone.
    function(vantorix_add_gst_test name)
        cmake_parse_arguments(TEST "" "" "SOURCES" ${ARGN})
        add_executable(${name} ${TEST_SOURCES} gst/ElementFixture.cpp gst/GstPrograms.cpp
                       gst/GstTestMain.cpp tools/ProgramRun.cpp)
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tools/stitch
                                   ${CMAKE_CURRENT_SOURCE_DIR}/tools)
        target_link_libraries(${name} PRIVATE vantorix vantorix_gst_stitch vantorix_tools_camera
                              PkgConfig::VANTORIX_GST PkgConfig::VANTORIX_GST_CHECK GTest::gtest
                              vantorix_warnings)
        # The stitch tool: the element refuses a calibration with the tool's own words.
        target_compile_definitions(${name} PRIVATE
            VANTORIX_GST_PLUGIN="$<TARGET_FILE:gstvantorix>"
            VANTORIX_STITCH_PROGRAM="$<TARGET_FILE:vantorix-stitch>")
        if(VANTORIX_SANITIZE)
            # gst-inspect-1.0 loads the sanitised plugin only with the sanitizer runtime
            # preloaded.
            execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                            OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
            target_compile_definitions(${name} PRIVATE VANTORIX_SANITIZER_RUNTIME="${asan_runtime}")
        endif()
        add_dependencies(${name} gstvantorix vantorix-stitch)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             TEST_PREFIX glfw. TEST_FILTER *-*EglRoad*
                             PROPERTIES LABELS glfw)
        gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                             TEST_PREFIX egl. PROPERTIES LABELS egl
                             ENVIRONMENT_MODIFICATION DISPLAY=unset:)
    endfunction()

    vantorix_add_gst_test(gst_element_test SOURCES gst/ElementTest.cpp gst/ElementErrorTest.cpp
                          gst/ElementListingTest.cpp gst/ElementMessagesTest.cpp
                          tools/CalibrationTypos.cpp)
    vantorix_add_gst_test(gst_element_exposure_test SOURCES gst/ElementExposureTest.cpp)
    # The file pipelines, in a program of their own: see FilePipelineTest.cpp for its leak check.
    vantorix_add_gst_test(gst_file_pipeline_test SOURCES gst/FilePipelineTest.cpp)
endif()
