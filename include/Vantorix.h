// Vantorix: dual-fisheye camera frames to equirectangular panoramas, drawn off-screen with
// OpenGL 3.3 core and copied into a buffer that the host owns.
//
// A host builds one handle per camera stream and drives it in this order:
//
//     Vantorix stitcher(calibration, panoramaHeight, frameWidth, frameHeight, Vantorix::Blended);
//     if (!stitcher.initRenderer(0, nullptr)) { /* see the log on standard output */ }
//     for (each frame) {
//         stitcher.setData(frame);          // BGR camera frame, see "Input frame"
//         stitcher.updateRotation(matrix);  // optional, the view rotation
//         stitcher.render(panorama);        // BGR panorama, see "Output frame"
//     }
//     stitcher.deInitRenderer();
//
// Threads. The library has no threads, locks or queues of its own. initRenderer and every
// setData make the handle's OpenGL context current on the calling thread and never release it,
// so all of initRenderer, setData, render and deInitRenderer of one handle must come from one
// thread at a time. render relies on the setData (or initRenderer) before it on the same
// thread. Several handles may take turns on one thread as long as each render follows that
// handle's own setData. GLFW is process-wide: initRenderer and deInitRenderer of different
// handles must not race, and deInitRenderer ends the contexts of every handle in the process.
//
// Input frame (setData). frameWidth x frameHeight pixels, three bytes per pixel in the order
// blue, green, red. Each row starts at a multiple of 4 bytes:
//     inputStride = (frameWidth * 3 + 3) / 4 * 4,   buffer size = inputStride * frameHeight.
// The first row in memory is the top row of the camera image. The library copies the frame
// during setData; the buffer may be reused as soon as setData returns.
//
// Output frame (render). Blended: (2a) x a pixels; Separate: (2a) x (2a) pixels, where a is
// the panorama height given to the constructor. Three bytes per pixel, blue, green, red. Each
// row starts at a multiple of 4 bytes:
//     outputStride = (2a * 3 + 3) / 4 * 4,          buffer size = outputStride * rows.
// The filler bytes at the end of a row (2 when a is odd) are never written. The first row in
// memory is the bottom row of the OpenGL target; it holds polar angle 0 of the panorama, so a
// host that shows the buffer's first row as the top row of an image sees the panorama upright.
//
// Calibration string. "2_" followed by 14 or 15 numbers separated by "_":
//     2_r0_x0_y0_a0_b0_c0_r1_x1_y1_a1_b1_c1_W_H[_type]
// per lens the image circle's radius r and centre (x, y) in pixels of a W x H calibration
// frame, then three orientation angles in degrees (a: about the panorama's vertical axis, b:
// about its horizontal axis, c: about the lens's viewing direction), then the frame size, the
// lens-type code (low 8 bits used; 2: 210 degree lens, 5: 220 degree lens, anything else,
// including the default 260: 236 degree lens). Positions are divided by W and H, so frames of
// any size with the calibration's aspect ratio stitch alike. Example for a 3840 x 1920 camera
// with two 1800-pixel circles side by side:
//     "2_900_960_960_0_0_0_900_2880_960_0_0_0_3840_1920_4"
// A string that does not parse leaves both lenses at zero (the handle still works, but shows
// nothing useful); the string and the lens count are echoed to standard output either way.
//
// Log. Progress and failures are written to standard output with printf, messages run
// together without line breaks. Nothing goes to standard error.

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
    enum RenderType {
        // One 360 x 180 degree panorama of (2a) x a pixels; the lenses fade into each other
        // across the seams.
        Blended = 0,
        // Each lens unwrapped into a panorama of its own, (2a) x a each, one above the other in
        // a (2a) x (2a) frame; each fades out beyond 100 degrees from its lens's axis.
        Separate = 1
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

    // Opens the hidden window and its OpenGL 3.3 core context, current on the calling thread,
    // and builds programs, geometry and render targets. Both arguments are ignored. Returns
    // false when GLFW cannot start (for example no display), when the window or context
    // cannot be made (also for a panorama height below 1), or when GLEW fails; the log says
    // which. May be called again: it builds everything anew in a further context.
    bool initRenderer(int argc, char** argv);
    // Uploads one camera frame (see "Input frame"). Ignored, with a log line, when the handle
    // is not initialised.
    void setData(void* frame);
    // Draws the panorama of the last frame under the last rotation and copies it into output
    // (see "Output frame"). Ignored, with a log line and output untouched, when the handle is
    // not initialised.
    void render(void* output);
    // Terminates GLFW: the window and context of every handle in the process end.
    void deInitRenderer();
    // Stores the view rotation for the next render: matrix[i][j] is column i, row j of the
    // OpenGL matrix, so the host writes it column by column. A rotation stored before
    // initRenderer is reset to the identity by it.
    void updateRotation(float matrix[4][4]);

private:
    DualVantorixNew* engine;
};

#endif
