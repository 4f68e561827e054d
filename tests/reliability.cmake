# Reliability suites: the renderer's lifecycle driven many times, calls out of order, several
# engines on one thread, handle copies, sizes at and beyond the limits, and what each context
# road promises about lifetimes and threads. They run on both roads.
find_package(X11 REQUIRED)
find_package(Threads REQUIRED)

vantorix_add_gpu_test(ReliabilityTest SOURCES
    reliability/KeptDisplayConnection.cpp
    reliability/ContextLimits.cpp
    reliability/StitchFixture.cpp
    reliability/LifecycleTest.cpp
    reliability/CallOrderTest.cpp
    reliability/EngineInterleavingTest.cpp
    reliability/HandleCopyTest.cpp
    reliability/ExtremeSizesTest.cpp
    reliability/ContextLifetimeTest.cpp
    reliability/RenderContextTest.cpp
    reliability/ProcessResources.cpp
    LIBS X11::X11 Threads::Threads)

# The soak program: many frames through one engine, reading memory, descriptors and X
# resources at the start and the end. Built with the suite, never run by ctest; see
# scripts/soak.sh. It links the shared library, as a host does.
add_executable(vantorix_soak
    reliability/SoakRun.cpp
    reliability/ProcessResources.cpp
    reliability/StitchFixture.cpp)
target_link_libraries(vantorix_soak PRIVATE vantorix GTest::gtest X11::X11 vantorix_warnings)

# Several engines and two elements drawing at once in one process, at 1920 x 960 with both
# pipelines, with freed memory filled so that a read of freed driver memory crashes instead of
# passing unseen; and the element's renderer ended from another thread. EGL road, no display.
# It links the shared library, the one the plugin loads, so that engines and elements share
# one copy of it and of its lock. scripts/stress.sh is the long run.
if(TARGET gstvantorix AND TARGET vantorix_tools_camera)
    add_executable(reliability_concurrent_test
        reliability/ConcurrentEnginesTest.cpp
        reliability/ProcessResources.cpp
        gst/ElementFixture.cpp
        gst/GstTestMain.cpp)
    target_include_directories(reliability_concurrent_test PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/gst ${CMAKE_CURRENT_SOURCE_DIR}/reliability)
    target_link_libraries(reliability_concurrent_test PRIVATE vantorix vantorix_gst_stitch
                          vantorix_tools_camera PkgConfig::VANTORIX_GST OpenGL::EGL X11::X11
                          GTest::gtest vantorix_warnings)
    target_compile_definitions(reliability_concurrent_test PRIVATE
        VANTORIX_GST_PLUGIN="$<TARGET_FILE:gstvantorix>")
    add_dependencies(reliability_concurrent_test gstvantorix)
    gtest_discover_tests(reliability_concurrent_test DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT 60 TEST_PREFIX egl.
                         PROPERTIES LABELS egl ENVIRONMENT "MALLOC_PERTURB_=165;VANTORIX_TEST_ROAD=egl"
                         ENVIRONMENT_MODIFICATION DISPLAY=unset:)
endif()
