// The plugin "vantorix": its one element, vantorixstitch.
#include <gst/gst.h>

#include "VantorixStitch.h"

namespace {

gboolean registerFeatures(GstPlugin* plugin) { return gst_vantorix_stitch_register(plugin); }

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vantorix,
                  "Dual-fisheye camera frames to equirectangular panoramas on the GPU",
                  registerFeatures, VANTORIX_VERSION, "unknown", "Vantorix", "Vantorix")
