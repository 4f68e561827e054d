// The main of the element's test programs: GStreamer starts once, with its registry in a
// scratch folder of the program's own, and the plugin is loaded from the build tree the way
// GStreamer loads any plugin; gst_deinit at the end, so that the leak checker sees only what
// is really lost.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

#include "ElementFixture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int result = 1;
    {
        vantorix::gst::test::ScratchFolder registryFolder;
        setenv("GST_REGISTRY", registryFolder.file("registry.bin").c_str(), 1);
        gst_init(nullptr, nullptr);
        GError* error = nullptr;
        GstPlugin* plugin = gst_plugin_load_file(VANTORIX_GST_PLUGIN, &error);
        if (plugin == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", VANTORIX_GST_PLUGIN,
                         error != nullptr ? error->message : "no reason given");
            g_clear_error(&error);
        } else {
            gst_object_unref(plugin);
            result = RUN_ALL_TESTS();
        }
        gst_deinit();
    }
    return result;
}
