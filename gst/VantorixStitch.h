// vantorixstitch: a video filter that stitches dual-fisheye camera frames into equirectangular
// panoramas with one Vantorix handle of its own. It takes and gives BGR frames in system
// memory (upstream videoconvert does the rest); its OpenGL context is private to it and shares
// no texture with the gl* elements.
#ifndef VANTORIX_GST_VANTORIXSTITCH_H
#define VANTORIX_GST_VANTORIXSTITCH_H

#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_VANTORIX_STITCH (gst_vantorix_stitch_get_type())
G_DECLARE_FINAL_TYPE(GstVantorixStitch, gst_vantorix_stitch, GST, VANTORIX_STITCH, GstVideoFilter)

// Registers the element with the plugin.
gboolean gst_vantorix_stitch_register(GstPlugin* plugin);

G_END_DECLS

#endif
