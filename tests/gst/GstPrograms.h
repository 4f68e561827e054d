// GStreamer's own programs (gst-inspect-1.0, gst-launch-1.0) run as a user runs them on the
// plugin of the build tree: a registry of their own in a scratch folder, no system plugins but
// those asked for, and under the sanitizers the runtime the plugin needs preloaded.
#ifndef VANTORIX_TESTS_GST_GSTPROGRAMS_H
#define VANTORIX_TESTS_GST_GSTPROGRAMS_H

#include <string>

#include "ElementFixture.h"
#include "ProgramRun.h"

namespace vantorix::gst::test {

// The folder of the plugin in the build tree.
std::string pluginFolder();

// Settings for a GStreamer program with its registry in the scratch folder and the given plugin
// path (none when empty). With systemPlugins false GStreamer's own plugin folder is left out,
// so that only the path given can make the element known.
RunSettings gstProgramSettings(const ScratchFolder& scratch, const std::string& pluginPath,
                               bool systemPlugins);

}  // namespace vantorix::gst::test

#endif
