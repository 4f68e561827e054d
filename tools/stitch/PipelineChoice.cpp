// Software renderers are recognised by name, case aside: Mesa's name them in GL_RENDERER
// ("llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer" for swrast), and the
// layered drivers carry the name of what they run on ("zink (llvmpipe ...)"). A GPU's
// renderer may mention LLVM ("AMD Radeon RX 6800 (radeonsi, navi21, LLVM 15.0.6, ...)"),
// which says nothing about where it draws.
#include "PipelineChoice.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

bool isSoftwareRenderer(const std::string& renderer) {
    const std::string name = lowerCase(renderer);
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (name.find(software) != std::string::npos) {
            return true;
        }
    }
    return false;
}

PipelineChoice choosePipeline(const RendererProbe& probe) {
    switch (probe.found) {
        case RendererProbe::Found::Nothing:
            return {Vantorix::Cpu, "cpu pipeline: no OpenGL context starts here (" + probe.detail +
                                       "), and the cpu pipeline needs none"};
        case RendererProbe::Found::SoftwareDevice:
            return {Vantorix::Cpu, "cpu pipeline: OpenGL would be rendered in software (" +
                                       probe.detail +
                                       " is Mesa's software device), slower than the cpu "
                                       "pipeline"};
        case RendererProbe::Found::Context:
            break;
    }
    if (isSoftwareRenderer(probe.renderer)) {
        return {Vantorix::Cpu, "cpu pipeline: OpenGL would be rendered in software (" + probe.road +
                                   " renderer \"" + probe.renderer +
                                   "\"), slower than the cpu pipeline"};
    }
    return {Vantorix::Direct, "direct pipeline: OpenGL runs on a GPU (" + probe.road +
                                  " renderer \"" + probe.renderer + "\")"};
}

const char* pipelineName(Vantorix::Pipeline pipeline) {
    switch (pipeline) {
        case Vantorix::TwoPass:
            return "two-pass";
        case Vantorix::Direct:
            return "direct";
        case Vantorix::Cpu:
            return "cpu";
    }
    return "unknown";
}

std::optional<Vantorix::Pipeline> pipelineForName(const std::string& name, bool& known) {
    known = true;
    if (name == "auto") {
        return std::nullopt;
    }
    for (Vantorix::Pipeline pipeline : {Vantorix::Cpu, Vantorix::Direct, Vantorix::TwoPass}) {
        if (name == pipelineName(pipeline)) {
            return pipeline;
        }
    }
    known = false;
    return std::nullopt;
}
