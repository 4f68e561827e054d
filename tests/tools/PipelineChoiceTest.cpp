// The choice of pipeline: --pipeline and its names, and the automatic rule over what a look at
// the machine's OpenGL may find (renderer strings of real drivers, software devices, no
// context at all). Which engine count the cpu pipeline takes stands in EnginesCountTest.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PipelineChoice.h"
#include "StitchOptions.h"
#include "ToolFailure.h"

namespace {

constexpr const char* kCalibration = "2_118_120_120_0_0_0_118_360_120_0_0_0_480_240_4";

// The options of a command line: the program's name, then `arguments`.
StitchOptions parseArguments(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "vantorix-stitch");
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return parseStitchOptions(static_cast<int>(arguments.size()), argv.data());
}

// A picture job with these flags.
StitchOptions parse(const std::vector<std::string>& flags) {
    std::vector<std::string> arguments = {"-i",           "frame.png", "-o",
                                          "panorama.png", "-c",        kCalibration};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    return parseArguments(arguments);
}

TEST(PipelineOption, NamesTheFourChoicesAndDefaultsToAuto) {
    const struct {
        std::vector<std::string> flags;
        std::optional<Vantorix::Pipeline> pipeline;  // nullopt: auto
    } cases[] = {
        {{}, std::nullopt},
        {{"--pipeline", "auto"}, std::nullopt},
        {{"--pipeline", "cpu"}, Vantorix::Cpu},
        {{"--pipeline", "direct"}, Vantorix::Direct},
        {{"--pipeline", "two-pass"}, Vantorix::TwoPass},
        {{"--pipeline=cpu"}, Vantorix::Cpu},
        // The last one given counts, as for every flag.
        {{"--pipeline", "cpu", "--pipeline", "auto"}, std::nullopt},
        {{"--pipeline", "auto", "--pipeline", "two-pass"}, Vantorix::TwoPass},
    };
    for (const auto& c : cases) {
        const StitchOptions options = parse(c.flags);
        EXPECT_EQ(options.pipeline.has_value(), c.pipeline.has_value()) << c.flags.size();
        if (options.pipeline.has_value() && c.pipeline.has_value()) {
            EXPECT_EQ(*options.pipeline, *c.pipeline) << pipelineName(*c.pipeline);
        }
    }
}

// The built-in sample takes the flags that choose what is shown, and the pipeline.
TEST(PipelineOption, TheSampleTakesAPipelineToo) {
    const struct {
        std::vector<std::string> arguments;
        bool sample;
        std::optional<Vantorix::Pipeline> pipeline;
    } cases[] = {
        {{}, true, std::nullopt},
        {{"-v", "--pipeline", "cpu"}, true, Vantorix::Cpu},
        {{"--pipeline=two-pass", "-q"}, true, Vantorix::TwoPass},
        {{"--pipeline", "auto"}, true, std::nullopt},
        // A flag of a job of its own: not the sample, and the job lacks its files.
        {{"--pipeline", "cpu", "--height", "100"}, false, Vantorix::Cpu},
    };
    for (const auto& c : cases) {
        if (!c.sample) {
            EXPECT_THROW(parseArguments(c.arguments), ToolFailure);
            continue;
        }
        const StitchOptions options = parseArguments(c.arguments);
        EXPECT_TRUE(options.sample) << c.arguments.size();
        EXPECT_EQ(options.pipeline, c.pipeline) << c.arguments.size();
    }
    // A wrong name is refused there too.
    EXPECT_THROW(parseArguments({"--pipeline=gpu"}), ToolFailure);
}

TEST(PipelineOption, OtherNamesAreRefusedWithTheChoices) {
    for (const char* name : {"gpu", "", "Cpu", "two_pass", "twopass", "auto ", "opengl"}) {
        try {
            parse({"--pipeline", name});
            ADD_FAILURE() << "\"" << name << "\" was taken";
        } catch (const ToolFailure& failure) {
            EXPECT_EQ(failure.code, kExitUsage);
            EXPECT_EQ(std::string(failure.what()), std::string("--pipeline: \"") + name +
                                                       "\" is not auto, cpu, direct or two-pass");
        }
    }
}

TEST(PipelineChoice, SoftwareRenderersByTheirDriversNames) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"LLVMPIPE (LLVM 11.0.1, 128 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},  // classic swrast
        {"Mesa X11 swrast", true},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},   // zink over lavapipe
        {"virgl (llvmpipe (LLVM 15.0.6, 256 bits))", true},  // a host without a GPU
        // GPUs, one of them naming the LLVM its shader compiler uses.
        {"AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce RTX 3080/PCIe/SSE2", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"Apple M1", false},
        {"virgl (AMD Radeon RX 6800)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software) << c.renderer;
    }
}

RendererProbe found(RendererProbe::Found what, const char* road, const char* renderer,
                    const char* detail) {
    RendererProbe probe;
    probe.found = what;
    probe.road = road;
    probe.renderer = renderer;
    probe.detail = detail;
    return probe;
}

TEST(PipelineChoice, CpuWhereOpenGlIsSoftwareOrAbsentDirectOnAGpu) {
    using Found = RendererProbe::Found;
    const struct {
        RendererProbe probe;
        Vantorix::Pipeline pipeline;
        const char* reason;  // the whole sentence --verbose prints
    } cases[] = {
        {found(Found::Nothing, "EGL", "", "no EGL; no display for GLFW"), Vantorix::Cpu,
         "cpu pipeline: no OpenGL context starts here (no EGL; no display for GLFW), and the "
         "cpu pipeline needs none"},
        {found(Found::SoftwareDevice, "EGL", "", "EGL's only device"), Vantorix::Cpu,
         "cpu pipeline: OpenGL would be rendered in software (EGL's only device is Mesa's "
         "software device), slower than the cpu pipeline"},
        {found(Found::Context, "GLFW", "llvmpipe (LLVM 15.0.6, 256 bits)", ""), Vantorix::Cpu,
         "cpu pipeline: OpenGL would be rendered in software (GLFW renderer \"llvmpipe (LLVM "
         "15.0.6, 256 bits)\"), slower than the cpu pipeline"},
        {found(Found::Context, "EGL", "NVIDIA GeForce RTX 3080/PCIe/SSE2", ""), Vantorix::Direct,
         "direct pipeline: OpenGL runs on a GPU (EGL renderer \"NVIDIA GeForce RTX "
         "3080/PCIe/SSE2\")"},
        // A renderer string the probe context could not read names no software renderer.
        {found(Found::Context, "EGL", "", ""), Vantorix::Direct,
         "direct pipeline: OpenGL runs on a GPU (EGL renderer \"\")"},
    };
    for (const auto& c : cases) {
        const PipelineChoice choice = choosePipeline(c.probe);
        EXPECT_EQ(choice.pipeline, c.pipeline) << c.reason;
        EXPECT_EQ(choice.reason, c.reason);
    }
}

}  // namespace
