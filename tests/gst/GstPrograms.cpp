#include "GstPrograms.h"

#include <cstdlib>

namespace vantorix::gst::test {

std::string pluginFolder() {
    const std::string plugin = VANTORIX_GST_PLUGIN;
    return plugin.substr(0, plugin.rfind('/'));
}

RunSettings gstProgramSettings(const ScratchFolder& scratch, const std::string& pluginPath,
                               bool systemPlugins) {
    RunSettings settings;
    settings.setVariables = {{"GST_REGISTRY", scratch.file("registry.bin")}};
    if (!systemPlugins) {
        settings.setVariables.emplace_back("GST_PLUGIN_SYSTEM_PATH_1_0", scratch.path());
    }
    if (pluginPath.empty()) {
        settings.removedVariables = {"GST_PLUGIN_PATH", "GST_PLUGIN_PATH_1_0"};
    } else {
        settings.setVariables.emplace_back("GST_PLUGIN_PATH", pluginPath);
        settings.removedVariables = {"GST_PLUGIN_PATH_1_0"};
    }
#ifdef VANTORIX_SANITIZER_RUNTIME
    // GStreamer's programs are not built with the sanitizers, the plugin is: their runtime must
    // be in the process before the plugin, and the leaks of a program that is not ours are not
    // looked for.
    const char* preload = std::getenv("LD_PRELOAD");
    settings.setVariables.emplace_back(
        "LD_PRELOAD", std::string(VANTORIX_SANITIZER_RUNTIME) +
                          (preload != nullptr && preload[0] != '\0' ? std::string(":") + preload
                                                                    : std::string()));
    const char* options = std::getenv("ASAN_OPTIONS");
    settings.setVariables.emplace_back(
        "ASAN_OPTIONS", (options != nullptr ? std::string(options) + ":" : std::string()) +
                            "detect_leaks=0:verify_asan_link_order=0");
#endif
    return settings;
}

}  // namespace vantorix::gst::test
