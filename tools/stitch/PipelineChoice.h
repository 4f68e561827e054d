// The automatic choice of pipeline: the CPU pipeline where OpenGL would be rendered in software
// or does not start at all, the direct pipeline on a GPU. The rule is a pure function of what a
// look at the machine's OpenGL found (RendererProbe.h makes that look), so it holds the same for
// the stitch tool and the GStreamer element and is tested on any machine.
#ifndef VANTORIX_STITCH_PIPELINECHOICE_H
#define VANTORIX_STITCH_PIPELINECHOICE_H

#include <optional>
#include <string>

#include "Vantorix.h"

// What a look at this machine's OpenGL found.
struct RendererProbe {
    enum class Found {
        Nothing,         // no OpenGL context can be made on any road tried
        SoftwareDevice,  // EGL's device is Mesa's software one (EGL_MESA_device_software)
        Context,         // a probe context was made; renderer holds its GL_RENDERER
    };
    Found found = Found::Nothing;
    std::string road;      // "EGL" or "GLFW": where it looked last
    std::string renderer;  // with Context: GL_RENDERER
    std::string version;   // with Context: GL_VERSION
    std::string detail;    // with Nothing: why not; with SoftwareDevice: which device
};

struct PipelineChoice {
    Vantorix::Pipeline pipeline = Vantorix::Cpu;
    std::string reason;  // one sentence for --verbose and the element's log: which and why
};

// Whether a GL_RENDERER string names a renderer that runs on the CPU: Mesa's llvmpipe,
// softpipe and swrast (also under zink or virgl, which name the renderer they run on).
bool isSoftwareRenderer(const std::string& renderer);

PipelineChoice choosePipeline(const RendererProbe& probe);

// The names --pipeline and the element's property take: "cpu", "direct", "two-pass"; "auto"
// for the automatic choice (std::nullopt).
const char* pipelineName(Vantorix::Pipeline pipeline);
// nullopt in `known` when the name is none of them.
std::optional<Vantorix::Pipeline> pipelineForName(const std::string& name, bool& known);

#endif
