# The tools: their libraries on the CPU (fisheye mapping, placement, raw streams, picture
# files, outputs, view rotation, progress, command line, start-up checks), the
# simulate-and-stitch round trip in process, and the two programs run as a user runs them,
# ffmpeg pipeline included.
if(TARGET vantorix_tools_stitch)
    # The picture-encoding test writes CMYK JPEGs and profiled PNGs with libjpeg and libpng.
    find_package(JPEG REQUIRED)
    find_package(PNG REQUIRED)
    vantorix_add_test(tools_unit_test
        SOURCES tools/FisheyeMappingTest.cpp tools/PanoramaPlacementTest.cpp tools/RawFramesTest.cpp
                tools/ImageFileTest.cpp tools/OutputFilesTest.cpp tools/ViewRotationTest.cpp
                tools/ProgressTest.cpp tools/CommandLineTest.cpp tools/StartupChecksTest.cpp
                tools/PipelineChoiceTest.cpp tools/ExposureChoiceTest.cpp tools/CalibrationTypos.cpp
                tools/UsableCoresTest.cpp
                tools/ProgramRun.cpp tools/SceneComparison.cpp
        # The options pull in the exposure choice, which calls the library: after the tools.
        LIBS vantorix_tools_stitch vantorix_static)
    vantorix_add_test(tools_calibrate_fit_test
        SOURCES tools/CircleFitTest.cpp tools/OverlapMatchTest.cpp tools/CalibrationConfidenceTest.cpp
                tools/CameraLevelTest.cpp tools/CombinedCirclesTest.cpp tools/CalibrationCases.cpp
                tools/SceneComparison.cpp
        LIBS vantorix_calibrate_fit)
    # The circle finder on simulated rims at several sizes and on the real frames beside the
    # source tree (../shared/real-frames, or where VANTORIX_REAL_FRAMES says); OpenCV scales
    # frames up and down in memory.
    find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc)
    vantorix_add_test(tools_calibrate_circle_test
        SOURCES tools/CircleRimTest.cpp tools/RealFrameCirclesTest.cpp tools/RealFramesFolder.cpp
                tools/LensSurround.cpp
                tools/CalibrationCases.cpp tools/SceneComparison.cpp
        LIBS vantorix_calibrate_fit opencv_core opencv_imgproc)
    target_compile_definitions(tools_calibrate_circle_test PRIVATE
        VANTORIX_REAL_FRAMES_BESIDE="${PROJECT_SOURCE_DIR}/../shared/real-frames")
    # Which frames the calibration tool holds, and its report of running out of memory.
    vantorix_add_test(tools_calibrate_frames_test
        SOURCES tools/CalibrationFramesTest.cpp tools/CalibrationCases.cpp tools/ProgramRun.cpp
                tools/SceneComparison.cpp
        LIBS vantorix_calibrate_fit)
    target_compile_definitions(tools_calibrate_frames_test PRIVATE
        VANTORIX_CALIBRATE_PROGRAM="$<TARGET_FILE:vantorix-calibrate>")
    add_dependencies(tools_calibrate_frames_test vantorix-calibrate)
    vantorix_add_test(tools_calibrate_table_test
        SOURCES tools/CalibrationTableTest.cpp tools/CalibrationCases.cpp tools/SceneComparison.cpp
                tools/LibraryPanorama.cpp
        LIBS vantorix_calibrate_fit)
    vantorix_add_test(tools_calibrate_program_test
        SOURCES tools/CalibrateProgramTest.cpp tools/RealFrameCalibrationTest.cpp
                tools/RealFramesFolder.cpp tools/CalibrationCases.cpp tools/ProgramRun.cpp
                tools/SceneComparison.cpp
        LIBS vantorix_calibrate_fit)
    target_compile_definitions(tools_calibrate_program_test PRIVATE
        VANTORIX_CALIBRATE_PROGRAM="$<TARGET_FILE:vantorix-calibrate>"
        VANTORIX_STITCH_PROGRAM="$<TARGET_FILE:vantorix-stitch>"
        VANTORIX_REAL_FRAMES_BESIDE="${PROJECT_SOURCE_DIR}/../shared/real-frames")
    add_dependencies(tools_calibrate_program_test vantorix-calibrate vantorix-stitch)
    vantorix_add_test(tools_round_trip_test
        SOURCES tools/RoundTripTest.cpp tools/LensFamilyRoundTripTest.cpp tools/SceneComparison.cpp
                tools/LibraryPanorama.cpp
        LIBS vantorix_tools_camera)
    # Lens gains and exposure matching on simulated cameras of known gains.
    vantorix_add_test(tools_exposure_test
        SOURCES tools/ExposureMatchingTest.cpp tools/SceneComparison.cpp
        LIBS vantorix_tools_camera)
    target_compile_definitions(tools_exposure_test PRIVATE
        VANTORIX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    vantorix_add_test(tools_program_test
        SOURCES tools/StitchProgramTest.cpp tools/BadInputTest.cpp tools/SimulateProgramTest.cpp
                tools/PipelineTest.cpp tools/OutputTargetsTest.cpp tools/AbsurdInputTest.cpp
                tools/HeadlessProgramTest.cpp tools/SameFileTest.cpp tools/ExposureProgramTest.cpp
                tools/PipelineProgramTest.cpp tools/LibraryPanorama.cpp
                tools/ImageEncodingsTest.cpp tools/ExitCodeHelpTest.cpp tools/ToolFixture.cpp
                tools/ProgramRun.cpp tools/SceneComparison.cpp
        LIBS vantorix_tools_camera JPEG::JPEG PNG::PNG)
    target_compile_definitions(tools_program_test PRIVATE
        VANTORIX_STITCH_PROGRAM="$<TARGET_FILE:vantorix-stitch>"
        VANTORIX_SIMULATE_PROGRAM="$<TARGET_FILE:vantorix-simulate>"
        VANTORIX_CALIBRATE_PROGRAM="$<TARGET_FILE:vantorix-calibrate>")
    add_dependencies(tools_program_test vantorix-stitch vantorix-simulate vantorix-calibrate)
endif()

# The stitch tool's parallel engines: the video pipeline with CPU engines (no display), the
# default engine count, and the program with several engines.
if(TARGET vantorix-stitch)
    vantorix_add_test(tools_engines_test
        SOURCES tools/EnginesPipelineTest.cpp tools/EnginesCountTest.cpp tools/ProgramRun.cpp
                tools/SceneComparison.cpp
        LIBS vantorix_tools_stitch)
    vantorix_add_test(tools_engines_program_test
        SOURCES tools/EnginesProgramTest.cpp tools/EngineCoresProgramTest.cpp tools/ToolFixture.cpp
                tools/ProgramRun.cpp
                tools/SceneComparison.cpp
        LIBS vantorix_tools_camera)
    target_compile_definitions(tools_engines_program_test PRIVATE
        VANTORIX_STITCH_PROGRAM="$<TARGET_FILE:vantorix-stitch>"
        VANTORIX_SIMULATE_PROGRAM="$<TARGET_FILE:vantorix-simulate>")
    add_dependencies(tools_engines_program_test vantorix-stitch)
endif()

# Video files through FFmpeg's libraries and the panorama metadata of pictures: the program
# run on clips made in the test, what it writes read back with libavformat, ffmpeg, a box
# walker of the tests' own and exiv2.
if(TARGET vantorix-stitch)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET exiv2)
    vantorix_add_test(tools_video_test
        SOURCES tools/VideoFileTest.cpp tools/VideoBadInputTest.cpp tools/StillMetadataTest.cpp
                tools/VideoSoundTest.cpp tools/ToolMessagesTest.cpp
                tools/MediaProbe.cpp
                tools/ToolFixture.cpp
                tools/ProgramRun.cpp tools/SceneComparison.cpp
        LIBS vantorix_tools_camera PkgConfig::FFMPEG PkgConfig::EXIV2)
    target_compile_definitions(tools_video_test PRIVATE
        VANTORIX_STITCH_PROGRAM="$<TARGET_FILE:vantorix-stitch>"
        VANTORIX_SIMULATE_PROGRAM="$<TARGET_FILE:vantorix-simulate>")
    add_dependencies(tools_video_test vantorix-stitch)
endif()
