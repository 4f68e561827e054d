# CPU-side suites: matrices, the calibration parser, the lens-type table, the lens and plane meshes, the stitch
# geometry and the handle. None of them opens a window or needs a display.
vantorix_add_test(Mat4Test SOURCES core/Mat4Test.cpp)
vantorix_add_test(CalibrationTest SOURCES core/CalibrationTest.cpp)
vantorix_add_test(LensTypesTest SOURCES core/LensTypesTest.cpp)
vantorix_add_test(LensMeshTest SOURCES core/LensMeshTest.cpp)
vantorix_add_test(BlendLayoutTest SOURCES core/BlendLayoutTest.cpp)
vantorix_add_test(DirectLookupTest SOURCES core/DirectLookupTest.cpp)
vantorix_add_test(MipmapLevelsTest SOURCES core/MipmapLevelsTest.cpp)
vantorix_add_test(StitchGeometryTest SOURCES core/StitchGeometryTest.cpp)
vantorix_add_test(PlaneMeshTest SOURCES core/PlaneMeshTest.cpp)
vantorix_add_test(HandleTest SOURCES core/HandleTest.cpp)
vantorix_add_test(RacingRendererTest SOURCES core/RacingRendererTest.cpp)
vantorix_add_test(LogCallbackTest SOURCES core/LogCallbackTest.cpp)
vantorix_add_test(ExposureMatchTest SOURCES core/ExposureMatchTest.cpp)
# The Cpu pipeline against the panorama model of the GPU suites, with no display and no
# OpenGL.
vantorix_add_test(CpuPipelineTest SOURCES core/CpuPipelineTest.cpp gpu/PanoramaModel.cpp
                  gpu/ModelCases.cpp)
target_include_directories(CpuPipelineTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gpu)
