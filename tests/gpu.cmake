# The OpenGL suites: the context bootstrap, the shader programs, and the render passes with
# the frame upload and the readback. Every test runs in a process of its own on both context
# roads, and fails when no context can be made.
vantorix_add_gpu_test(gpu_bootstrap_test SOURCES gpu/BootstrapTest.cpp)
vantorix_add_gpu_test(gpu_shader_test SOURCES gpu/ShaderTest.cpp)
vantorix_add_gpu_test(gpu_render_test SOURCES gpu/RenderTest.cpp gpu/PanoramaModel.cpp)
# The default pipeline's output bytes against digests recorded before the transfers changed,
# on both roads: the same inputs give the same bytes whichever road the context took.
vantorix_add_gpu_test(gpu_output_digest_test SOURCES gpu/OutputDigestTest.cpp LIBS OpenSSL::Crypto)
# The direct pipeline against the same CPU model, under view rotations, and the handle's choice.
# Lens gains and exposure matching in a live context: against the CPU's gain tables and
# measurement, and the default bytes once they are off again.
vantorix_add_gpu_test(gpu_exposure_test SOURCES gpu/ExposureStageTest.cpp)
vantorix_add_gpu_test(gpu_direct_pipeline_test SOURCES gpu/DirectPipelineTest.cpp gpu/PanoramaModel.cpp
                      gpu/ModelCases.cpp)
# The Cpu pipeline beside the direct pipeline on the same frames and views.
vantorix_add_gpu_test(gpu_cpu_direct_test SOURCES gpu/CpuDirectTest.cpp gpu/PanoramaModel.cpp)
