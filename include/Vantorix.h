// Vantorix: dual-fisheye camera frames to equirectangular panoramas, drawn off-screen with
// OpenGL 3.3 core and copied into a buffer that the host owns. This header is the whole public
// surface; it needs no OpenGL, GLFW or GLEW header.
//
// Calling order. A host builds one handle per camera stream and drives it like this:
//
//     Vantorix stitcher(calibration, panoramaHeight, frameWidth, frameHeight, Vantorix::Blended);
//     if (!stitcher.initRenderer(0, nullptr)) { /* the log on standard output says why */ }
//     for (each frame) {
//         stitcher.setData(frame);          // BGR camera frame, see "Input frame"
//         stitcher.updateRotation(matrix);  // optional: turn the view
//         stitcher.render(panorama);        // BGR panorama, see "Output frame"
//     }
//     stitcher.deInitRenderer();            // GLFW: ends it for the process; EGL: this context
//
// render draws the last frame given to setData under the last rotation; it may be called any
// number of times per setData. A render before the first setData draws undefined content.
// setData and render before a successful initRenderer, or after a deInitRenderer that ended
// the handle's context, do nothing but write a log line; a handle becomes usable again through
// another initRenderer.
//
// Context roads. initRenderer makes the handle's OpenGL 3.3 core context on one of two roads,
// which draw the same bytes from the same inputs:
//   - GLFW: a hidden window on the X display (never shown, never drawn into). Taken whenever
//     glfwInit succeeds, that is whenever there is a display.
//   - EGL: a context with no window and no surface, for servers and containers with no X
//     server: a GPU device when EGL lists one, else Mesa's software renderer. Taken when
//     glfwInit fails ("failed to init glfw", then "init egl success", "create egl context
//     success", "init glew success").
// Two environment variables, read at every initRenderer, choose otherwise:
//   - VANTORIX_PLATFORM=glfw takes GLFW alone (no display: initRenderer returns false, as it
//     always did); VANTORIX_PLATFORM=egl takes EGL even with a display; unset or empty tries
//     GLFW, then EGL; any other value fails ("unknown platform:...").
//   - VANTORIX_EGL_DEVICE=N takes device N (from 0) of the list that EGL_EXT_device_enumeration
//     gives, for a server with several GPUs; an index beyond the list fails ("egl device not
//     found:N,devices:M", then "failed to init egl").
//
// The Cpu pipeline. setPipeline(Cpu) draws the Direct output on the processor and makes no
// window and no context: it needs no display, no EGL and no OpenGL driver, and the context
// roads, VANTORIX_PLATFORM and VANTORIX_EGL_DEVICE do not apply to it. Its initRenderer logs
// "init cpu begin" and "init cpu success,threads:N". It draws with a pool of threads that the
// handle's engine owns from initRenderer to the next initRenderer or deInitRenderer; the
// number is the one setThreads gave, else the value of VANTORIX_THREADS (read at every
// initRenderer; anything but a whole number above 0 fails it, "invalid thread count:..."),
// else every core the process may run on. setData copies the frame on those threads, render
// draws on them and returns when the whole frame is in the output; neither keeps them busy
// in between. The calls' order and threads rules below hold for it as for the others, except
// that no context is made current: its setData and render may come from any thread, one at a
// time. deInitRenderer ends its threads and memory alone and never touches GLFW.
//
// Threads. The OpenGL pipelines have no threads or queues of their own. initRenderer, every
// setData and every render make the handle's OpenGL context current on the calling thread and
// never release it. So:
//   - initRenderer, setData, render and deInitRenderer of one handle (and of its copies, which
//     share one engine) must come from one thread at a time;
//   - several handles may take turns on one thread;
//   - a render after a setData that was refused draws nothing ("render ignored: the frame
//     before it was refused"), so that it never shows the frame before as this one;
//   - on Mesa's software rasterisers llvmpipe and softpipe before Mesa 23.1.6 (and 23.2.0),
//     two contexts drawing at once can crash the process inside the driver; on those, every
//     call of every handle that touches OpenGL takes one lock of the process, so the handles
//     draw one at a time (VANTORIX_RENDERER_LOCK=off lifts it, to diagnose only). On any
//     other driver handles draw at once;
//   - updateRotation only stores the matrix; it must not run while render of the same engine
//     runs on another thread;
//   - on the GLFW road GLFW is process-wide: the library starts it, and makes its windows, on
//     the first thread that starts it only; an initRenderer on another thread does not take
//     GLFW ("glfw refused: started on another thread") and takes EGL instead unless
//     VANTORIX_PLATFORM=glfw, when it fails. GLFW itself asks for that thread to be the main
//     one. A glfwInit that fails is not tried again in the process: later handles go straight
//     to EGL. deInitRenderer ends the windows and contexts of every GLFW handle in the
//     process, not only its own;
//   - on the EGL road each handle owns its context: initRenderer may run on any thread, the
//     initRenderer calls of different handles may run at the same time on different threads,
//     and deInitRenderer ends only that handle's context. A context is current on one thread
//     at a time: once a handle has been used on a thread, a setData on another thread is
//     refused ("set data ignored: context current on another thread") until that thread lets
//     go of it (eglMakeCurrent with EGL_NO_CONTEXT there) or the handle is initialised again,
//     so keep each handle on one thread, or hand it over that way.
//
// Input frame (setData). frameWidth x frameHeight pixels, three bytes per pixel in the order
// blue, green, red, no alpha. Each row starts at a multiple of 4 bytes from the start:
//     inputStride = (frameWidth * 3 + 3) / 4 * 4,   buffer size = inputStride * frameHeight.
// The filler bytes at the end of a row (frameWidth * 3 not a multiple of 4) are never read. The
// first row in memory is the top row of the camera image, the one from which the calibration's
// y positions are counted. The frame is copied during setData: the buffer may be reused as
// soon as setData returns. Example: a 962 x 481 frame has rows of 2888 bytes (2886 of pixels,
// 2 of filler) and takes 1389128 bytes.
//
// Output frame (render). With a = the panorama height given to the constructor:
//     Blended:  (2a) x a  pixels,     Separate: (2a) x (2a) pixels.
// Three bytes per pixel, blue, green, red. Each row starts at a multiple of 4 bytes:
//     outputStride = (2a * 3 + 3) / 4 * 4,   buffer size = outputStride * rows,
// that is 6a bytes per row when a is even and 6a + 2 when a is odd; the 2 filler bytes are
// never written. The buffer must hold the whole size; the library cannot check it. The first
// row in memory is the bottom row of the OpenGL target (rows come bottom row first, as
// glReadPixels gives them) and holds polar angle 0, the zenith of the panorama: a host that
// shows the buffer's first row as the top row of its image sees the panorama upright, and one
// that stores it bottom-up (a BMP, an OpenGL texture) sees it upside down. Example: a = 241 in
// Blended mode gives 482 x 241 pixels, rows of 1448 bytes, 348968 bytes in all; in Separate
// mode 482 x 482 pixels, 697936 bytes.
//
// Calibration string. "2_" followed by 14 or 15 numbers separated by "_":
//     2_r0_x0_y0_a0_b0_c0_r1_x1_y1_a1_b1_c1_W_H[_type]
// The leading 2 is the lens count. Then per lens: r, the radius of the image circle (where rays
// at the edge of the lens's field of view land); x, y, its centre, counted from the first column
// and the first row in memory; all in pixels of a W x H calibration frame; then three
// orientation angles in degrees: a about the panorama's vertical axis, b about the horizontal
// axis across the lens's view, c about the lens's viewing direction. Then W and H (whole
// numbers; a fraction is dropped), and the optional lens-type code, of which the low 8 bits are
// used: 2 selects a 210 degree lens, 5 a 220 degree lens, anything else (the default when the
// code is left out is 260, which gives 4) a 236 degree lens. Positions are divided by W and H,
// so frames of any size with the calibration's aspect ratio stitch alike. Blanks around the
// numbers are allowed; a sixteenth number and anything after it are ignored.
// Worked example, a 3840 x 1920 camera with two 1800-pixel circles side by side:
//     "2_900_960_960_0_0_0_900_2880_960_0_0_0_3840_1920_4"
//     lens 0: radius 900, centre (960, 960), angles 0, 0, 0
//     lens 1: radius 900, centre (2880, 960), angles 0, 0, 0
//     calibration frame 3840 x 1920, lens type 4 (236 degrees)
// The same camera sending 1920 x 960 frames uses the same string. In Blended mode lens 1 fills
// the middle of the panorama and lens 0 both ends. A string that does not parse (wrong lens
// count, no "_" after it, fewer than 14 numbers) leaves both lenses at zero: the handle still
// works but shows nothing useful. The constructor prints the string and the lens count on
// standard output (or to the log callback), one line each, whether it parses or not.
//
// Log. By default progress and failures go to the process's standard output through printf,
// and nowhere else: nothing to standard error. The messages carry no line break and run
// together ("init opengl begininit glfw success..."); only the calibration echo and the shader
// compiler's info logs end with one. GLFW's own error messages are not shown.
// A host whose standard output carries data of its own (a media pipeline writing to a pipe,
// say) sets a log callback with Vantorix::setLogCallback: from then on every message, the
// calibration echo (two calls, the text and the lens count) and each info log reach the
// callback instead, one call per message, without the line break, and nothing of the library
// reaches standard output. The level is 0 for failures, 1 for progress; info logs come at 0.
// The callback is process-wide (every handle, every thread) and is called on the thread that
// logs, possibly on several threads at once; it must not throw. Passing null restores
// standard output. A call already under way on another thread may still reach the callback
// set before.

#ifndef VANTORIX_H
#define VANTORIX_H

#if defined(__GNUC__) || defined(__clang__)
#define VANTORIX_API __attribute__((visibility("default")))
#else
#define VANTORIX_API
#endif

class DualVantorixNew;

class VANTORIX_API Vantorix {
public:
    // The underlying type is fixed to int so that every int a host passes is a valid value
    // (only 1 is Separate); without it, values other than 0 and 1 would be out of range.
    enum RenderType : int {
        // One 360 x 180 degree panorama of (2a) x a pixels; the lenses fade into each other
        // across the seams.
        Blended = 0,
        // Each lens unwrapped into a panorama of its own, (2a) x a each, one above the other in
        // a (2a) x (2a) frame; each fades out beyond 100 degrees from its lens's axis.
        Separate = 1
    };

    // How render draws a frame; chosen per handle with setPipeline before initRenderer. The
    // underlying type is int for the same reason as RenderType's; only 1 is Direct and only 2
    // Cpu, any other value TwoPass.
    enum Pipeline : int {
        // The default: pass 1 draws the lens meshes into an intermediate panorama, pass 2
        // turns it under the view rotation, sampling it nearest-neighbour.
        TwoPass = 0,
        // One pass straight from the camera frame: each output pixel's turned direction looks
        // up the same lens layout, blend band and curve, fades and rotation as TwoPass, and
        // the camera frame is sampled bilinearly at full size (no mipmaps), without the
        // intermediate panorama and its resampling. Not byte-identical to TwoPass; closer to
        // the scene.
        Direct = 1,
        // The Direct output drawn on the processor with no OpenGL (see "The Cpu pipeline"):
        // the fastest where OpenGL would be rendered in software. Within a level of Direct;
        // the same bytes whatever the number of threads.
        Cpu = 2
    };

    // Parses the calibration string and stores the sizes; touches no graphics state. Any
    // render type other than Separate behaves as Blended.
    Vantorix(const char* calibrationString, int panoramaHeight, int inputWidth, int inputHeight,
             RenderType type);
    // Copies share one engine: a rotation set through one is rendered by the others.
    Vantorix(const Vantorix& other);
    // Ends no window, context or OpenGL object; the engine is freed with its last handle.
    ~Vantorix();
    Vantorix& operator=(const Vantorix& other);

    // Makes the OpenGL 3.3 core context on its road (see "Context roads"), current on the
    // calling thread, and builds programs, geometry and render targets. Both arguments are
    // ignored. Returns false, with the reason in the log on standard output, when
    //   - GLFW cannot start and EGL is not to be tried (VANTORIX_PLATFORM=glfw), or neither
    //     can start ("failed to init glfw", "failed to init egl", "failed to create egl
    //     context");
    //   - the window or its OpenGL 3.3 core context cannot be made, which includes a panorama
    //     height below 1 and a window side above 65535 ("failed to create window"), or the
    //     context's textures cannot hold the frame or panorama size ("size not supported,...");
    //   - GLEW cannot load the OpenGL functions ("failed to init glew"); on the GLFW road GLFW
    //     is then ended for the whole process, as by deInitRenderer;
    //   - a shader does not compile or a program does not link ("failed to build
    //     program:rotation", "...:blended lens" or "...:separate lens", after the compiler's
    //     log).
    // After false the handle stays unusable (setData and render are ignored) until an
    // initRenderer succeeds. May be called again: it first gives back the window or context
    // of the call before, with every object in it, then builds everything anew in a further
    // context; a rotation stored before it is reset to the identity.
    bool initRenderer(int argc, char** argv);
    // Makes this handle's context current on the calling thread and copies one camera frame
    // (see "Input frame") into it. Ignored, with a log line, when the handle has no live
    // context (no successful initRenderer, or a deInitRenderer since).
    void setData(void* frame);
    // Makes this handle's context current on the calling thread, draws the panorama of the
    // last frame under the last rotation and copies it into output (see "Output frame"); the
    // whole frame is in output when render returns. Ignored, with a log line and output
    // untouched, when the handle has no live context, when its context is current on another
    // thread, or when the setData before it was refused.
    void render(void* output);
    // On the GLFW road (and before any initRenderer) terminates GLFW: the windows and contexts
    // of every GLFW handle in the process end, not only this one's. On the EGL road ends this
    // handle's context alone; every other handle goes on drawing. Handles are not freed and
    // may be initialised again.
    void deInitRenderer();
    // Stores the view rotation for the next render; makes no OpenGL call. matrix[i][j] is
    // column i, row j of the OpenGL matrix M, so the host writes it column by column. Each
    // output direction d shows the panorama in direction M d, with +z pointing at the zenith
    // (the buffer's first row); the upper left 3 x 3 should be a rotation and the rest that of
    // the identity. A turn of the view by angle t about the vertical axis, for example, is
    //     {{cos t, sin t, 0, 0}, {-sin t, cos t, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // with t > 0 every column shows what lay t further right: the view turns right.
    // A rotation stored before initRenderer is reset to the identity by it.
    void updateRotation(float matrix[4][4]);
    // Chooses the pipeline of the next initRenderer (TwoPass until called); makes no OpenGL
    // call. A call after initRenderer takes effect at the next initRenderer. Copies share the
    // choice, as they share the engine.
    void setPipeline(Pipeline pipeline);
    // The number of threads the Cpu pipeline draws with from the next initRenderer, at most
    // 256; 0 or below (the default) takes VANTORIX_THREADS when it is set, else every core the
    // process may run on (its affinity mask). Makes no call into OpenGL; copies share it.
    void setThreads(int threads);

    // Receives one log message: level 0 for a failure, 1 for progress; message is valid during
    // the call only. See "Log".
    using LogCallback = void (*)(int level, const char* message, void* user);
    // Sends the log of every handle in the process to callback, with user passed back on each
    // call; null sends it to standard output again. Safe to call from any thread at any time.
    static void setLogCallback(LogCallback callback, void* user);
    // Exposure. The two lenses of a camera expose on their own, and a difference shows as a
    // step in brightness at both blend bands. Gains even them out: each lens's pixels are
    // undone from the sRGB transfer, multiplied per channel and encoded again (highlights clip
    // at white) before anything is blended, in every pipeline and both render types. Both
    // settings take effect at the next setData, are kept across initRenderer and are shared
    // by copies; like updateRotation they make no OpenGL call and must not run while setData
    // of the same engine runs on another thread. Until either is used, every output byte is
    // what it is without them, and no program or texture of theirs is made.
    //
    // setLensGains: gains[0..2] red, green, blue of lens 0, gains[3..5] those of lens 1; 1 is
    // no change. Each must be finite and within 0.125 to 8 (three stops either way): otherwise
    // the call is refused with a log line naming the first bad value ("lens gains
    // refused,gain 3:nan,accepted:0.125-8") and the gains stay as they were.
    void setLensGains(const float gains[6]);
    // setExposureMatching(true): every new frame is measured where both lenses see the same
    // directions (the blend bands, cut into bins; each bin's mean linear levels of both lenses,
    // leaving out dark, clipped and plainly different samples; the ratio's mean over the bins
    // near its median), and the gains follow the measurement over frames: smoothly (half of the way
    // a frame) while it moves little, at once when it jumps by more than 8 % in two frames running
    // (a cut, an exposure step). Each lens moves half way, so the overall level stays. The
    // first frame after matching is turned on is matched on itself; later frames use the
    // measurement of the frame before, in every pipeline. While on, the measured gains take the
    // place of those of setLensGains, which apply again when it is turned off. Off by default.
    void setExposureMatching(bool on);
    // The gains in force, in the order of setLensGains: those set, or while matching the ones
    // followed up to the last frame measured (all 1 before the first).
    void getLensGains(float gains[6]) const;
    // setLensFallOff: how much each lens darkens towards its rim where the other lens sees too
    // (vignetting), in the order of setLensGains: the share of light lost at the outer edge of
    // the ring of each image that the other lens also sees, 0 for none. The loss grows with the
    // square of the position across that ring, from nothing at its inner edge, and is undone
    // there in linear light together with the gains; the rest of the image is left as it is.
    // Each must be finite and within 0 to 0.75 (two stops): otherwise the call is refused with
    // a log line naming the first bad value ("lens fall-off refused,value 3:nan,accepted:0-0.75")
    // and nothing changes. While matching is on, the fall-off is measured with the gains (both
    // lenses alike, per channel) and followed slowly, a quarter of the way a frame, since it
    // belongs to the lenses and does not change at a cut. All 0 by default.
    void setLensFallOff(const float fallOff[6]);
    // The fall-off in force, as getLensGains.
    void getLensFallOff(float fallOff[6]) const;

private:
    DualVantorixNew* engine;
};

#endif
