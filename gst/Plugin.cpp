// The plugin "vantorix": its one element, vantorixstitch, and the library's log routed into
// GStreamer's debug log for the whole process.
#include <gst/gst.h>

#include "LibraryLog.h"
#include "VantorixStitch.h"

namespace {

gboolean registerFeatures(GstPlugin* plugin) {
    vantorix::gst::routeLibraryLog();
    return gst_vantorix_stitch_register(plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vantorix,
                  "Dual-fisheye camera frames to equirectangular panoramas", registerFeatures,
                  VANTORIX_VERSION, "MIT/X11", "Vantorix", VANTORIX_PACKAGE_ORIGIN)
