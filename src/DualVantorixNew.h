// The engine behind every Vantorix handle: one record with the sizes, the calibration, the
// context, the OpenGL object names, the uniform locations and the matrices, and the operations
// that act on it. initOpenGL sets everything up once; a frame is uploadFrame (setData) and
// renderFrame (render), which draws the lens pass, the rotation pass and reads the panorama
// back.
#ifndef VANTORIX_DUALVANTORIXNEW_H
#define VANTORIX_DUALVANTORIXNEW_H

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Calibration.h"
#include "ExposureMatch.h"
#include "ExposureStage.h"
#include "CpuPipeline.h"
#include "FramePipeline.h"
#include "GlContext.h"
#include "GlfwContext.h"
#include "LensMesh.h"
#include "Mat4.h"
#include "PlaneMesh.h"
#include "StageClock.h"

class DualVantorixNew {
public:
    // The constructor's steps: sizes, presets, the calibration parse, the render mode, the
    // identity matrices. No graphics state is touched.
    DualVantorixNew(const char* calibrationString, int panoramaHeight, int inputWidth,
                    int inputHeight, int renderType);
    // Freed with the last handle: an EGL context still held goes with it, in its turn.
    ~DualVantorixNew();
    DualVantorixNew(const DualVantorixNew&) = delete;
    DualVantorixNew& operator=(const DualVantorixNew&) = delete;

    // initRenderer: the context on the chosen road (after releasing the one an earlier call
    // made), programs, mvp, geometry and render targets; with the Cpu pipeline its renderer
    // instead, and no context. Returns InitResult. The context's start runs in the process's
    // turn whatever the renderer; the rest only when it races.
    int initOpenGL();
    // initOpenGL's road for the Cpu pipeline: the thread count, the sizes, the lens layout and
    // the renderer, each refusal with its log line.
    int initCpu();
    // deInitRenderer: ends the context as its road does (GLFW: every window of the process;
    // EGL: this engine's context alone); a Cpu renderer ends alone, and GLFW is left alone.
    void deInitOpenGL();
    // setData: makes the context current and loads one BGR frame (null: storage only).
    void uploadFrame(const void* frame);
    // render: makes the context current, then the pipeline's passes and the readback into the
    // host's buffer; nothing after a refused setData.
    void renderFrame(void* output);

    // The lens meshes of each layout in the order pass 1 draws them, and those of this
    // engine's render type.
    std::vector<vantorix::LensMesh> blendedMeshes() const;
    // The Blended layout's meshes for a panorama of another height (the exposure measurement
    // places its samples in one of a fixed size, whatever this engine draws).
    std::vector<vantorix::LensMesh> blendedMeshesOfHeight(int32_t height) const;
    std::vector<vantorix::LensMesh> separateMeshes() const;
    std::vector<vantorix::LensMesh> lensLayout() const;
    // The two layouts of the lens meshes, joined into the three arrays handed in empty.
    void stitchBlended(std::vector<float>& positions, std::vector<float>& uvs,
                       std::vector<uint32_t>& indices) const;
    void stitchSeparate(std::vector<float>& positions, std::vector<float>& uvs,
                        std::vector<uint32_t>& indices) const;

    // Steps of initOpenGL and of renderFrame, in the order they run.
    int startContext();
    bool buildPrograms();
    void computeViewProjection();
    void createInputTexture();
    void createLensResources();
    void computeLensFades();
    void createOutputTarget();
    void drawLensPass();
    void setLensUniforms();
    void drawRotationPass();
    void setRotationUniforms();
    void copyFrameIntoTexture(const uint8_t* frame);
    bool followCpuExposure(const uint8_t* frame);
    void readFramebufferInto(uint8_t* output);
    bool rotationIsIdentity() const;

    // Whether the current context can hold the input texture, the panorama texture and the
    // output renderbuffer at this engine's sizes; logs the sizes when it cannot.
    bool texturesFit() const;

    // True between a successful initOpenGL and the end of its context (deInitRenderer; on the
    // GLFW road any termination of GLFW by the library): only then may setData and render
    // touch OpenGL. With the Cpu pipeline: while its renderer exists.
    bool isLive() const;
    // Makes the engine's context current on the calling thread; false when it cannot be.
    bool makeCurrent();

    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    int32_t inputWidth = 0;
    int32_t inputHeight = 0;
    vantorix::Calibration calibration;
    int32_t renderMode = 0;
    // The pipeline setPipeline asked for (1 Direct, 2 Cpu, else TwoPass), and the one the
    // current context draws with, made by initOpenGL from it.
    int32_t requestedPipeline = 0;
    std::unique_ptr<vantorix::FramePipeline> pipeline;
    std::unique_ptr<vantorix::PlaneMesh> plane;
    GLFWwindow* window = nullptr;
    GLuint lensProgram = 0;
    GLuint rotationProgram = 0;
    GLuint inputTexture = 0;
    GLuint panoramaFramebuffer = 0;
    GLuint panoramaTexture = 0;
    GLuint lensPositionBuffer = 0;
    GLuint lensIndexBuffer = 0;
    GLuint lensUvBuffer = 0;
    GLuint planePositionBuffer = 0;
    GLuint planeIndexBuffer = 0;
    GLint lensBlendWidthLoc = 0;
    GLint lensMvpLoc = 0;
    GLint rotationMvpLoc = 0;
    GLint lensTextureLoc = 0;
    GLint rotationTextureLoc = 0;
    GLint rotationTransformLoc = 0;
    int32_t planeIndexCount = 0;
    int32_t lensIndexCount = 0;
    GLuint outputRenderbuffer = 0;
    GLuint outputFramebuffer = 0;
    GLint rotationPosXLoc = 0;
    GLint rotationPosYLoc = 0;
    GLint rotationWidthLoc = 0;
    GLint rotationHeightLoc = 0;
    GLint lensPlaneWidthLoc = 0;
    GLint lensPlaneHeightLoc = 0;
    GLint lensRotMatrixLoc = 0;
    vantorix::Mat4 rotation = vantorix::Mat4::identity();
    vantorix::Mat4 mvp = vantorix::Mat4::identity();
    // RGBA rows on their way into inputTexture or out of the finished target, a band at a time;
    // sized at initRenderer so that no frame allocates.
    std::vector<uint8_t> transferRows;
    // Set with the lens meshes: the width of the Blended band in panorama pixels, and for a
    // fisheye family's Separate panorama the two lenses' orientations and the angle off the
    // axis at which each half has faded out.
    float blendWidth = 0.0f;
    vantorix::Mat4 upperLensOrientation = vantorix::Mat4::identity();
    vantorix::Mat4 lowerLensOrientation = vantorix::Mat4::identity();
    float separateFadeEnd = 0.0f;
    GLint lensUpperOrientationLoc = -1;
    GLint lensLowerOrientationLoc = -1;
    GLint lensFadeEndLoc = -1;
    GLint lensFadeWidthLoc = -1;

    // The handles that share this engine; the last one to go frees it.
    std::atomic<int> handleCount{1};
    // The context of the last successful initOpenGL, on whichever road it took; null before.
    // An EGL context ends with the engine, a GLFW window with GLFW.
    std::unique_ptr<vantorix::GlContext> context;

    // Whether the context of the last successful initOpenGL sits on a renderer that races
    // (RacingRenderer.h): every OpenGL call of this engine then takes the process's turn.
    bool takesTurns = false;
    // Whether the last setData was refused: the render after it draws nothing.
    bool frameRefused = false;
    // Lens gains and exposure matching, kept across initRenderer, and the OpenGL objects that
    // apply them in the current context, made by the first frame that needs them.
    vantorix::ExposureControl exposure;
    std::unique_ptr<vantorix::ExposureStage> exposureStage;
    // The Cpu pipeline's renderer, made by an initRenderer that chose it and ended by the
    // next initRenderer or deInitRenderer; null otherwise. With it the engine has no context.
    std::unique_ptr<vantorix::CpuPipeline> cpu;
    // The thread count setThreads asked for; 0 or below takes VANTORIX_THREADS or every core.
    int32_t requestedThreads = 0;

    // The stages of the last frame, timed in the benchmark build only; empty otherwise. Kept
    // last so that the fields above sit where they are in either build.
    vantorix::StageClock stageClock;
};

#endif
