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
