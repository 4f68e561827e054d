# The tools: their shared library on the CPU (lens model, placement, raw streams, picture
# files, outputs, view rotation, progress, command line, start-up checks), the
# simulate-and-stitch round trip in process, and the two programs run as a user runs them,
# ffmpeg pipeline included.
if(TARGET vantorix_tools)
    vantorix_add_test(tools_unit_test
        SOURCES tools/LensModelTest.cpp tools/PanoramaPlacementTest.cpp tools/RawFramesTest.cpp
                tools/ImageFileTest.cpp tools/OutputFilesTest.cpp tools/ViewRotationTest.cpp
                tools/ProgressTest.cpp tools/CommandLineTest.cpp tools/StartupChecksTest.cpp
                tools/ProgramRun.cpp tools/SceneComparison.cpp
        LIBS vantorix_tools)
    vantorix_add_test(tools_round_trip_test
        SOURCES tools/RoundTripTest.cpp tools/SceneComparison.cpp
        LIBS vantorix_tools)
    vantorix_add_test(tools_program_test
        SOURCES tools/StitchProgramTest.cpp tools/BadInputTest.cpp tools/SimulateProgramTest.cpp
                tools/PipelineTest.cpp tools/ToolFixture.cpp tools/ProgramRun.cpp
                tools/SceneComparison.cpp
        LIBS vantorix_tools)
    target_compile_definitions(tools_program_test PRIVATE
        VANTORIX_STITCH_PROGRAM="$<TARGET_FILE:vantorix-stitch>"
        VANTORIX_SIMULATE_PROGRAM="$<TARGET_FILE:vantorix-simulate>")
    add_dependencies(tools_program_test vantorix-stitch vantorix-simulate)
endif()

# The stitch tool's parallel engines: the video pipeline with CPU engines (no display), the
# default engine count, and the program with several engines.
if(TARGET vantorix-stitch)
    find_package(Threads REQUIRED)
    vantorix_add_test(tools_engines_test
        SOURCES tools/EnginesPipelineTest.cpp tools/EnginesCountTest.cpp tools/ProgramRun.cpp
                tools/SceneComparison.cpp ${PROJECT_SOURCE_DIR}/tools/stitch/FrameRing.cpp
                ${PROJECT_SOURCE_DIR}/tools/stitch/VideoStitch.cpp
                ${PROJECT_SOURCE_DIR}/tools/stitch/EngineCount.cpp
        LIBS vantorix_tools Threads::Threads)
    target_include_directories(tools_engines_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/stitch)
    vantorix_add_test(tools_engines_program_test
        SOURCES tools/EnginesProgramTest.cpp tools/ToolFixture.cpp tools/ProgramRun.cpp
                tools/SceneComparison.cpp
        LIBS vantorix_tools)
    target_compile_definitions(tools_engines_program_test PRIVATE
        VANTORIX_STITCH_PROGRAM="$<TARGET_FILE:vantorix-stitch>"
        VANTORIX_SIMULATE_PROGRAM="$<TARGET_FILE:vantorix-simulate>")
    add_dependencies(tools_engines_program_test vantorix-stitch)
endif()
