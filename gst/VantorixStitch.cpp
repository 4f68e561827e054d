// How the element works. The calibration is read strictly, as the tools read it, when the
// element starts. When caps are set, on the streaming thread, the output size follows from the
// frame width and the height and mode properties, and a renderer (one Vantorix handle) is made
// and started there; a new frame size makes a new one. Each frame is mapped, stitched under the
// view rotation of that moment and written into the output buffer. The renderer ends at EOS,
// on the thread that made it, and when the element stops; a frame after EOS (a flushing seek)
// starts a new one.
#include "VantorixStitch.h"

#include <gst/video/video.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Calibration.h"
#include "LibraryLog.h"
#include "PanoramaFit.h"
#include "PanoramaSize.h"
#include "PipelineChoice.h"
#include "RendererProbe.h"
#include "StitchRenderer.h"
#include "StrictCalibration.h"
#include "ViewRotation.h"

GST_DEBUG_CATEGORY_STATIC(vantorix_stitch_debug);
#define GST_CAT_DEFAULT vantorix_stitch_debug

using vantorix::gst::PanoramaSize;
using vantorix::gst::StartResult;
using vantorix::gst::StitchRenderer;
using vantorix::gst::StitchSettings;

namespace {

enum Property {
    kPropertyNone,
    kCalibration,
    kHeight,
    kMode,
    kPipeline,
    kYaw,
    kPitch,
    kRoll,
    kExposure
};

constexpr double kLargestAngle = 360.0;

// The pipeline property's value for the automatic choice (the others are Vantorix::Pipeline).
constexpr gint kPipelineAuto = -1;

// What the streaming side holds: the settings of the caps last set and the renderer for them.
struct StreamState {
    std::string calibration;       // as checked when the element started
    vantorix::Calibration lenses;  // what it says, for the aspect warning
    StitchSettings wanted;
    std::unique_ptr<StitchRenderer> renderer;
    // What was refused or warned about already, so that caps set again for the same sizes do
    // not post the same message again; cleared when the element starts.
    std::optional<StitchSettings> refusedSettings;
    std::pair<int, int> refusedPanorama{0, 0};
    std::pair<int, int> warnedFrame{0, 0};
};

}  // namespace

struct _GstVantorixStitch {
    GstVideoFilter parent;

    // Properties, read and written under the object lock.
    gchar* calibration;
    gint height;
    gint mode;      // a Vantorix::RenderType
    gint pipeline;  // a Vantorix::Pipeline, or kPipelineAuto
    gdouble yaw;
    gdouble pitch;
    gdouble roll;
    ExposureChoice* exposure;  // parsed from the exposure property

    // Touched by the streaming thread, and by start and stop when no frame flows.
    StreamState* stream;
};

G_DEFINE_TYPE(GstVantorixStitch, gst_vantorix_stitch, GST_TYPE_VIDEO_FILTER)

namespace {

GType stitchModeType() {
    static GType type = 0;
    static const GEnumValue values[] = {
        {Vantorix::Blended, "One panorama, 2a x a: the lenses fade into each other at the seams",
         "blended"},
        {Vantorix::Separate, "Each lens a panorama of its own, 2a x a, one above the other",
         "separate"},
        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type)) {
        g_once_init_leave(&type, g_enum_register_static("GstVantorixStitchMode", values));
    }
    return type;
}

GType stitchPipelineType() {
    static GType type = 0;
    static const GEnumValue values[] = {
        {kPipelineAuto,
         "The cpu pipeline where OpenGL would be rendered in software or does not start, "
         "direct on graphics hardware",
         "auto"},
        {Vantorix::Cpu, "On the CPU without OpenGL: the direct pipeline's output", "cpu"},
        {Vantorix::TwoPass,
         "Two passes: the lenses into an intermediate panorama, then that turned by the view",
         "two-pass"},
        {Vantorix::Direct, "One pass straight from the camera frame under the view rotation",
         "direct"},
        {0, nullptr, nullptr}};
    if (g_once_init_enter(&type)) {
        g_once_init_leave(&type, g_enum_register_static("GstVantorixStitchPipeline", values));
    }
    return type;
}

// The sink takes any BGR frame; the source gives BGR panoramas. Frames of width 1 would give
// no panorama at all.
GstStaticPadTemplate sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) BGR, width = (int) [ 2, max ], "
                    "height = (int) [ 1, max ], framerate = (fraction) [ 0/1, max ]"));
GstStaticPadTemplate sourceTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) BGR, width = (int) [ 2, max ], "
                    "height = (int) [ 1, max ], framerate = (fraction) [ 0/1, max ]"));

void readGeometry(GstVantorixStitch* self, int& heightProperty, Vantorix::RenderType& type) {
    GST_OBJECT_LOCK(self);
    heightProperty = self->height;
    type = static_cast<Vantorix::RenderType>(self->mode);
    GST_OBJECT_UNLOCK(self);
}

// One structure of the caps on the other side of the element: the panorama of a frame, or any
// frame for a panorama (many frame widths give the same panorama). The frame rate passes.
GstStructure* transformStructure(const GstStructure* from, GstPadDirection direction,
                                 int heightProperty, Vantorix::RenderType type) {
    GstStructure* to = gst_structure_new("video/x-raw", "format", G_TYPE_STRING, "BGR", nullptr);
    const GValue* framerate = gst_structure_get_value(from, "framerate");
    if (framerate != nullptr) {
        gst_structure_set_value(to, "framerate", framerate);
    }
    int frameWidth = 0;
    if (direction == GST_PAD_SINK &&
        (heightProperty > 0 || gst_structure_get_int(from, "width", &frameWidth))) {
        const PanoramaSize size = vantorix::gst::panoramaSize(
            vantorix::gst::panoramaHeightFor(heightProperty, frameWidth), type);
        gst_structure_set(to, "width", G_TYPE_INT, size.width, "height", G_TYPE_INT, size.height,
                          "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    } else {
        gst_structure_set(to, "width", GST_TYPE_INT_RANGE, 2, G_MAXINT, "height",
                          GST_TYPE_INT_RANGE, 1, G_MAXINT, nullptr);
        if (direction == GST_PAD_SINK) {
            gst_structure_set(to, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        }
    }
    return to;
}

GstCaps* transformCaps(GstBaseTransform* transform, GstPadDirection direction, GstCaps* caps,
                       GstCaps* filter) {
    int heightProperty = 0;
    Vantorix::RenderType type = Vantorix::Blended;
    readGeometry(GST_VANTORIX_STITCH(transform), heightProperty, type);
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        // System memory only: the renderer reads and writes host buffers.
        const GstCapsFeatures* features = gst_caps_get_features(caps, i);
        if (features != nullptr && !gst_caps_features_is_any(features) &&
            !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY)) {
            continue;
        }
        result = gst_caps_merge_structure(
            result,
            transformStructure(gst_caps_get_structure(caps, i), direction, heightProperty, type));
    }
    if (filter != nullptr) {
        GstCaps* both = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = both;
    }
    GST_DEBUG_OBJECT(transform, "%" GST_PTR_FORMAT " gives %" GST_PTR_FORMAT,
                     static_cast<void*>(caps), static_cast<void*>(result));
    return result;
}

// Ends the renderer on the calling thread.
void releaseRenderer(GstVantorixStitch* self) {
    if (self->stream->renderer) {
        GST_DEBUG_OBJECT(self, "ending the renderer");
        self->stream->renderer.reset();
    }
}

// Makes and starts the renderer for the settings of the current caps on the calling thread,
// unless the one there is already for them and for this thread. Posts an element error, once
// for the same settings, and returns false when it cannot start.
bool ensureRenderer(GstVantorixStitch* self) {
    StreamState& stream = *self->stream;
    if (stream.renderer && stream.renderer->settings() == stream.wanted &&
        stream.renderer->onItsThread()) {
        return true;
    }
    if (stream.refusedSettings && *stream.refusedSettings == stream.wanted) {
        return false;
    }
    releaseRenderer(self);
    const StitchSettings& wanted = stream.wanted;
    const PanoramaSize panorama =
        vantorix::gst::panoramaSize(wanted.panoramaHeight, wanted.renderType);
    GST_INFO_OBJECT(self, "starting a renderer for %d x %d frames into %d x %d panoramas",
                    wanted.frameWidth, wanted.frameHeight, panorama.width, panorama.height);
    auto renderer = std::make_unique<StitchRenderer>(wanted);
    vantorix::gst::takeLibraryFailures();
    const StartResult result = renderer->start();
    if (result == StartResult::Started) {
        stream.renderer = std::move(renderer);
        return true;
    }
    stream.refusedSettings = wanted;
    std::string said = vantorix::gst::takeLibraryFailures();
    if (said.empty()) {
        said = "no failure";
    }
    if (result == StartResult::SizeUnsupported) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                          ("The renderer cannot hold a %d x %d camera frame and a %d x %d "
                           "panorama.",
                           wanted.frameWidth, wanted.frameHeight, panorama.width, panorama.height),
                          ("A renderer starts for a small frame, so the context's largest texture "
                           "or window is smaller. The library said: %s. Lower the height "
                           "property or the frame size.",
                           said.c_str()));
    } else {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT,
                          ("The renderer cannot start: no OpenGL 3.3 context could be made."),
                          ("Not even for a small frame (no display, no EGL device, or a driver "
                           "without OpenGL 3.3 core). The library said: %s.",
                           said.c_str()));
    }
    return false;
}

// Positions are scaled to the frame along each side: a frame of another shape than the
// calibration frame stretches the circles. Warned once per frame size, as the tools warn.
void warnIfAspectDiffers(GstVantorixStitch* self, int frameWidth, int frameHeight) {
    StreamState& stream = *self->stream;
    if (stream.warnedFrame == std::make_pair(frameWidth, frameHeight)) {
        return;
    }
    const std::string warning = vantorix::aspectMismatch(stream.lenses, frameWidth, frameHeight);
    if (!warning.empty()) {
        stream.warnedFrame = {frameWidth, frameHeight};
        GST_ELEMENT_WARNING(self, STREAM, FORMAT, ("%s", warning.c_str()), (nullptr));
    }
}

// The machine's OpenGL does not change while the process runs: it is looked at once.
Vantorix::Pipeline automaticPipeline(GstVantorixStitch* self) {
    static const PipelineChoice choice = choosePipeline(probeRenderer());
    GST_INFO_OBJECT(self, "pipeline auto: %s", choice.reason.c_str());
    return choice.pipeline;
}

gboolean setInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo* out) {
    GstVantorixStitch* self = GST_VANTORIX_STITCH(filter);
    int heightProperty = 0;
    Vantorix::RenderType type = Vantorix::Blended;
    readGeometry(self, heightProperty, type);
    StitchSettings wanted;
    wanted.calibration = self->stream->calibration;
    wanted.frameWidth = GST_VIDEO_INFO_WIDTH(in);
    wanted.frameHeight = GST_VIDEO_INFO_HEIGHT(in);
    wanted.panoramaHeight = vantorix::gst::panoramaHeightFor(heightProperty, wanted.frameWidth);
    wanted.renderType = type;
    GST_OBJECT_LOCK(self);
    const gint pipeline = self->pipeline;
    wanted.exposure = *self->exposure;
    GST_OBJECT_UNLOCK(self);
    wanted.pipeline = pipeline == kPipelineAuto ? automaticPipeline(self)
                                                : static_cast<Vantorix::Pipeline>(pipeline);
    const PanoramaSize panorama = vantorix::gst::panoramaSize(wanted.panoramaHeight, type);
    if (GST_VIDEO_INFO_WIDTH(out) != panorama.width ||
        GST_VIDEO_INFO_HEIGHT(out) != panorama.height) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("A %d x %d frame gives a %d x %d panorama, not %d x %d.",
                           wanted.frameWidth, wanted.frameHeight, panorama.width, panorama.height,
                           GST_VIDEO_INFO_WIDTH(out), GST_VIDEO_INFO_HEIGHT(out)),
                          ("The height or mode property changed while the caps were agreed."));
        return FALSE;
    }
    self->stream->wanted = wanted;
    warnIfAspectDiffers(self, wanted.frameWidth, wanted.frameHeight);
    return ensureRenderer(self) ? TRUE : FALSE;
}

// A panorama larger than one GStreamer buffer can hold is refused here, with its size and the
// largest height that fits, before the base class fails to read the caps.
gboolean setCaps(GstBaseTransform* transform, GstCaps* incaps, GstCaps* outcaps) {
    GstVantorixStitch* self = GST_VANTORIX_STITCH(transform);
    const GstStructure* frame = gst_caps_get_structure(incaps, 0);
    const GstStructure* out = gst_caps_get_structure(outcaps, 0);
    PanoramaSize panorama;
    int frameWidth = 0;
    int frameHeight = 0;
    if (frame != nullptr && out != nullptr &&
        gst_structure_get_int(out, "width", &panorama.width) &&
        gst_structure_get_int(out, "height", &panorama.height) &&
        gst_structure_get_int(frame, "width", &frameWidth) &&
        gst_structure_get_int(frame, "height", &frameHeight) &&
        !vantorix::gst::fitsOneBuffer(panorama)) {
        StreamState& stream = *self->stream;
        if (stream.refusedPanorama != std::make_pair(panorama.width, panorama.height)) {
            stream.refusedPanorama = {panorama.width, panorama.height};
            int heightProperty = 0;
            Vantorix::RenderType type = Vantorix::Blended;
            readGeometry(self, heightProperty, type);
            GST_ELEMENT_ERROR(
                self, STREAM, FORMAT,
                ("A %d x %d camera frame gives a %d x %d panorama, larger than a GStreamer video "
                 "buffer can hold.",
                 frameWidth, frameHeight, panorama.width, panorama.height),
                ("Set the height property (now %d%s) to at most %d in %s mode.", heightProperty,
                 heightProperty == 0 ? ", half the frame width" : "",
                 vantorix::gst::largestFittingHeight(type),
                 type == Vantorix::Separate ? "separate" : "blended"));
        }
        return FALSE;
    }
    return GST_BASE_TRANSFORM_CLASS(gst_vantorix_stitch_parent_class)
        ->set_caps(transform, incaps, outcaps);
}

void viewMatrix(GstVantorixStitch* self, float matrix[4][4]) {
    ViewAngles angles;
    GST_OBJECT_LOCK(self);
    angles.yaw = self->yaw;
    angles.pitch = self->pitch;
    angles.roll = self->roll;
    GST_OBJECT_UNLOCK(self);
    viewRotationMatrix(angles, matrix);
}

GstFlowReturn transformFrame(GstVideoFilter* filter, GstVideoFrame* in, GstVideoFrame* out) {
    GstVantorixStitch* self = GST_VANTORIX_STITCH(filter);
    if (!ensureRenderer(self)) {
        return GST_FLOW_ERROR;
    }
    float matrix[4][4];
    viewMatrix(self, matrix);
    self->stream->renderer->stitch(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(in, 0)),
                                   static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(in, 0)),
                                   static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(out, 0)),
                                   static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(out, 0)),
                                   matrix);
    return GST_FLOW_OK;
}

// Controlled properties take the value of the frame's stream time before it is stitched.
void beforeTransform(GstBaseTransform* transform, GstBuffer* buffer) {
    const GstClockTime streamTime =
        gst_segment_to_stream_time(&transform->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
    if (GST_CLOCK_TIME_IS_VALID(streamTime)) {
        gst_object_sync_values(GST_OBJECT(transform), streamTime);
    }
}

// The calibration must pass the strict reading that the tools make, and is refused with their
// words: the library itself would go on with zeros, or with the numbers a typo begins with.
bool checkCalibration(GstVantorixStitch* self) {
    GST_OBJECT_LOCK(self);
    const bool given = self->calibration != nullptr && self->calibration[0] != '\0';
    const std::string text = given ? self->calibration : "";
    GST_OBJECT_UNLOCK(self);
    if (!given) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("No calibration is set."),
                          ("Set the calibration property to the camera's calibration string, "
                           "\"2_\" and 14 to 16 numbers separated by \"_\"."));
        return false;
    }
    const vantorix::CalibrationVerdict verdict = vantorix::readCalibrationStrictly(text);
    if (!verdict.accepted) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", verdict.refusal.c_str()),
                          ("The calibration property is read as vantorix-stitch reads -c."));
        return false;
    }
    for (const std::string& warning : verdict.warnings) {
        GST_ELEMENT_WARNING(self, RESOURCE, SETTINGS, ("%s", warning.c_str()), (nullptr));
    }
    self->stream->calibration = text;
    self->stream->lenses = verdict.calibration;
    return true;
}

gboolean start(GstBaseTransform* transform) {
    GstVantorixStitch* self = GST_VANTORIX_STITCH(transform);
    StreamState& stream = *self->stream;
    stream.refusedSettings.reset();
    stream.refusedPanorama = {0, 0};
    stream.warnedFrame = {0, 0};
    return checkCalibration(self) ? TRUE : FALSE;
}

gboolean stop(GstBaseTransform* transform) {
    GstVantorixStitch* self = GST_VANTORIX_STITCH(transform);
    releaseRenderer(self);
    self->stream->wanted = StitchSettings();
    return TRUE;
}

gboolean sinkEvent(GstBaseTransform* transform, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        // No frame follows until a flush; the renderer ends here, on the streaming thread that
        // made it and whose context is current.
        releaseRenderer(GST_VANTORIX_STITCH(transform));
    }
    return GST_BASE_TRANSFORM_CLASS(gst_vantorix_stitch_parent_class)->sink_event(transform, event);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    GstVantorixStitch* self = GST_VANTORIX_STITCH(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case kCalibration:
            g_free(self->calibration);
            self->calibration = g_value_dup_string(value);
            break;
        case kHeight:
            self->height = g_value_get_int(value);
            break;
        case kMode:
            self->mode = g_value_get_enum(value);
            break;
        case kPipeline:
            self->pipeline = g_value_get_enum(value);
            break;
        case kYaw:
            self->yaw = g_value_get_double(value);
            break;
        case kPitch:
            self->pitch = g_value_get_double(value);
            break;
        case kRoll:
            self->roll = g_value_get_double(value);
            break;
        case kExposure: {
            // A text that does not parse is refused by name, and the choice stays as it was.
            const gchar* text = g_value_get_string(value);
            std::string error;
            if (!parseExposureChoice(text != nullptr ? text : "", *self->exposure, error)) {
                g_warning("vantorixstitch: exposure refused: %s", error.c_str());
            }
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    GstVantorixStitch* self = GST_VANTORIX_STITCH(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case kCalibration:
            g_value_set_string(value, self->calibration);
            break;
        case kHeight:
            g_value_set_int(value, self->height);
            break;
        case kMode:
            g_value_set_enum(value, self->mode);
            break;
        case kPipeline:
            g_value_set_enum(value, self->pipeline);
            break;
        case kYaw:
            g_value_set_double(value, self->yaw);
            break;
        case kPitch:
            g_value_set_double(value, self->pitch);
            break;
        case kRoll:
            g_value_set_double(value, self->roll);
            break;
        case kExposure:
            g_value_set_string(value, exposureChoiceText(*self->exposure).c_str());
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void finalize(GObject* object) {
    GstVantorixStitch* self = GST_VANTORIX_STITCH(object);
    delete self->stream;
    delete self->exposure;
    g_free(self->calibration);
    G_OBJECT_CLASS(gst_vantorix_stitch_parent_class)->finalize(object);
}

constexpr GParamFlags kReadyFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
constexpr GParamFlags kViewFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_CONTROLLABLE |
                             GST_PARAM_MUTABLE_PLAYING);

void installAngle(GObjectClass* objectClass, Property id, const char* name, const char* blurb) {
    g_object_class_install_property(
        objectClass, id,
        g_param_spec_double(name, name, blurb, -kLargestAngle, kLargestAngle, 0.0, kViewFlags));
}

}  // namespace

static void gst_vantorix_stitch_class_init(GstVantorixStitchClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filterClass = GST_VIDEO_FILTER_CLASS(klass);

    objectClass->set_property = setProperty;
    objectClass->get_property = getProperty;
    objectClass->finalize = finalize;

    g_object_class_install_property(
        objectClass, kCalibration,
        g_param_spec_string("calibration", "Calibration",
                            "The camera's calibration string, \"2_\" and 14 to 16 numbers "
                            "separated by \"_\", in plain decimals, whole numbers for the frame "
                            "size and lens type (required; checked when the element starts as "
                            "vantorix-stitch checks -c)",
                            nullptr, kReadyFlags));
    g_object_class_install_property(
        objectClass, kHeight,
        g_param_spec_int("height", "Panorama height",
                         "The panorama height a in pixels; 0 takes half the frame width", 0,
                         vantorix::gst::kLargestPanoramaHeight, 0, kReadyFlags));
    g_object_class_install_property(
        objectClass, kMode,
        g_param_spec_enum("mode", "Render type",
                          "blended: one 2a x a panorama; separate: one 2a x a panorama per "
                          "lens, one above the other",
                          stitchModeType(), Vantorix::Blended, kReadyFlags));
    g_object_class_install_property(
        objectClass, kPipeline,
        g_param_spec_enum(
            "pipeline", "Pipeline",
            "auto: cpu where OpenGL would be rendered in software or does not "
            "start, direct on graphics hardware; cpu: no OpenGL; direct: one pass from the "
            "camera frame; two-pass: an intermediate panorama, then the view turned",
            stitchPipelineType(), kPipelineAuto, kReadyFlags));
    g_object_class_install_property(
        objectClass, kExposure,
        g_param_spec_string("exposure", "Exposure",
                            "auto: the lenses' levels measured where both see and evened out "
                            "frame by frame; off: as the camera gives them; or six gains "
                            "R,G,B of lens 0 then lens 1, 0.125 to 8 each, optionally followed "
                            "by six fall-offs in that order (the share of light each lens loses "
                            "towards its rim where the other also sees), 0 to 0.75 each",
                            "off", kReadyFlags));
    installAngle(objectClass, kYaw, "yaw",
                 "Degrees the view turns right (controllable; applies from the next frame)");
    installAngle(objectClass, kPitch, "pitch",
                 "Degrees the view turns up (controllable; applies from the next frame)");
    installAngle(objectClass, kRoll, "roll",
                 "Degrees the picture turns clockwise about its centre, before pitch and yaw "
                 "(controllable; applies from the next frame)");

    gst_element_class_set_static_metadata(
        elementClass, "Vantorix dual-fisheye stitcher", "Filter/Converter/Video",
        "Stitches dual-fisheye camera frames into equirectangular panoramas with a renderer of "
        "its own; takes and gives BGR frames in system memory",
        "Vantorix developers");
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &sourceTemplate);

    transformClass->transform_caps = transformCaps;
    transformClass->set_caps = setCaps;
    transformClass->start = start;
    transformClass->stop = stop;
    transformClass->sink_event = sinkEvent;
    transformClass->before_transform = beforeTransform;
    // A panorama is never the frame: no passthrough, no work in place.
    transformClass->passthrough_on_same_caps = FALSE;
    transformClass->transform_ip_on_passthrough = FALSE;
    filterClass->set_info = setInfo;
    filterClass->transform_frame = transformFrame;

    gst_type_mark_as_plugin_api(stitchModeType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(stitchPipelineType(), static_cast<GstPluginAPIFlags>(0));
}

static void gst_vantorix_stitch_init(GstVantorixStitch* self) {
    self->calibration = nullptr;
    self->height = 0;
    self->mode = Vantorix::Blended;
    self->pipeline = kPipelineAuto;
    self->yaw = 0.0;
    self->pitch = 0.0;
    self->roll = 0.0;
    self->exposure = new ExposureChoice();
    self->stream = new StreamState();
}

gboolean gst_vantorix_stitch_register(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(vantorix_stitch_debug, "vantorixstitch", 0,
                            "Vantorix dual-fisheye stitcher");
    return gst_element_register(plugin, "vantorixstitch", GST_RANK_NONE, GST_TYPE_VANTORIX_STITCH);
}
