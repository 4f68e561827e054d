// The engine's operations. Initialisation runs once in initOpenGL, top to bottom; a frame is
// uploadFrame followed by renderFrame (lens pass, rotation pass, readback). Geometry is built
// on the CPU, uploaded once and dropped; the frame path only binds, sets uniforms and draws.
#include "DualVantorixNew.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "CpuThreads.h"
#include "DirectLookup.h"
#include "EglContext.h"
#include "BlendLayout.h"
#include "FramePipeline.h"
#include "LensFamily.h"
#include "LensMesh.h"
#include "MipmapLevels.h"
#include "Log.h"
#include "PixelRows.h"
#include "RendererLock.h"
#include "Shaders.h"

using vantorix::LensMesh;
using vantorix::Mat4;
using vantorix::PlaneMesh;

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t saturatedInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

void joinMesh(const LensMesh& mesh, std::vector<float>& positions, std::vector<float>& uvs,
              std::vector<uint32_t>& indices) {
    const uint32_t base = static_cast<uint32_t>(positions.size() / 3);
    const std::vector<float> meshPositions = mesh.getPositions();
    const std::vector<uint32_t> meshIndices = mesh.getIndices();
    const std::vector<float> meshUvs = mesh.getUvs();
    positions.insert(positions.end(), meshPositions.begin(), meshPositions.end());
    indices.reserve(indices.size() + meshIndices.size());
    for (uint32_t index : meshIndices) {
        indices.push_back(index + base);
    }
    uvs.insert(uvs.end(), meshUvs.begin(), meshUvs.end());
}

// Creates, binds and fills one buffer object with static geometry.
template <typename T>
GLuint uploadBuffer(GLenum target, const std::vector<T>& data) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(sizeof(T) * data.size()), data.data(),
                 GL_STATIC_DRAW);
    return buffer;
}

void attachDrawBufferAndCheck() {
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    const GLenum status = glCheckFramebufferStatusEXT(GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        LOG(vantorix::kLogFailure, vantorix::message::framebufferIncomplete,
            static_cast<int>(status));
    }
}

// Rows move between the host's BGR layout and the driver's RGBA layout through a buffer of
// about this many bytes, small enough to stay in the processor's cache between the conversion
// and the driver's copy.
constexpr size_t kTransferBytes = 256 * 1024;

int transferRowsFor(int32_t width) {
    const size_t rowBytes = static_cast<size_t>(std::max(width, 1)) * 4;
    return static_cast<int>(std::max<size_t>(1, kTransferBytes / rowBytes));
}

size_t transferBytesFor(int32_t width) {
    return static_cast<size_t>(transferRowsFor(width)) * static_cast<size_t>(std::max(width, 1)) *
           4;
}

}  // namespace

DualVantorixNew::DualVantorixNew(const char* calibrationString, int panoramaHeight, int inputWidth,
                                 int inputHeight, int renderType) {
    outputHeight = panoramaHeight;
    this->inputWidth = inputWidth;
    outputWidth = saturatedInt32(2 * static_cast<int64_t>(panoramaHeight));
    this->inputHeight = inputHeight;
    calibration.lens0.lensType = vantorix::kDefaultLensType;
    calibration.lens1.lensType = vantorix::kDefaultLensType;
    vantorix::parseCalibration(calibrationString, calibration);
    renderMode = renderType == 1 ? 1 : 0;
    window = nullptr;
    rotation = Mat4::identity();
    mvp = Mat4::identity();
    if (renderMode == 1) {
        outputHeight = saturatedInt32(2 * static_cast<int64_t>(outputHeight));
    }
}

DualVantorixNew::~DualVantorixNew() {
    const vantorix::RendererTurn turn(takesTurns);
    context.reset();
}

bool DualVantorixNew::texturesFit() const {
    GLint largestTexture = 0;
    GLint largestRenderbuffer = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestTexture);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largestRenderbuffer);
    const GLint largestTarget = std::min(largestTexture, largestRenderbuffer);
    // A frame size of 0 or below is left to OpenGL, which refuses it without harm; a size above
    // the limit is not, since drivers are known to overrun their own arrays on it. A panorama
    // of no pixels never gets here on the GLFW road, whose window refuses it; on the EGL road
    // it is refused here instead.
    if (outputWidth < 1 || outputHeight < 1 || outputWidth > largestTarget ||
        outputHeight > largestTarget || inputWidth > largestTexture ||
        inputHeight > largestTexture) {
        LOG(vantorix::kLogFailure, vantorix::message::sizeUnsupported, outputWidth, outputHeight,
            inputWidth, inputHeight, static_cast<int>(largestTarget));
        return false;
    }
    return true;
}

bool DualVantorixNew::isLive() const {
    return cpu != nullptr || (context != nullptr && context->isLive());
}

bool DualVantorixNew::makeCurrent() { return context != nullptr && context->makeCurrent(); }

int DualVantorixNew::initOpenGL() {
    // Until the new context can be asked which renderer it is on, the start takes the turn:
    // making a context, and ending the one before, act on the renderer like any draw.
    vantorix::RendererTurn turn(true);
    frameRefused = false;
    // What an earlier call made goes first: its window or context, and with it every object.
    if (context != nullptr) {
        context->release();
        context.reset();
    }
    exposureStage.reset();
    cpu.reset();
    if (requestedPipeline == vantorix::kCpuPipeline) {
        // No context: the Cpu pipeline never waits for the engines that draw with one.
        turn.letGo();
        window = nullptr;
        takesTurns = false;
        return initCpu();
    }
    LOG(vantorix::kLogProgress, vantorix::message::initBegin);
    const int started = startContext();
    if (started != kInitSuccess) {
        return started;
    }
    takesTurns = vantorix::currentContextTakesTurns();
    if (!takesTurns) {
        turn.letGo();
    }
    if (!texturesFit()) {
        // The context cannot hold this engine's textures: it is given up, as if the window
        // could not be made, so that no OpenGL call ever sees the size.
        context->release();
        context.reset();
        window = nullptr;
        return kInitWindowFailed;
    }

    glEnable(GL_BLEND);
    glEnable(GL_MULTISAMPLE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Every attribute setup of both passes goes into this one vertex array object, which stays
    // bound for the life of the context.
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);

    // The pipeline chosen last takes effect here, and stays for this context.
    pipeline = vantorix::makeFramePipeline(requestedPipeline);
    if (!pipeline->buildPrograms(*this)) {
        context->release();
        context.reset();
        return kInitProgramFailed;
    }
    computeViewProjection();
    computeLensFades();
    createInputTexture();
    pipeline->create(*this);
    createOutputTarget();
    return kInitSuccess;
}

// No context: the thread count first (a bad VANTORIX_THREADS is refused as a bad
// VANTORIX_PLATFORM is), then the sizes its fixed-point positions and 32-bit frame offsets
// can hold, then the layout as the direct pipeline builds it and the renderer.
int DualVantorixNew::initCpu() {
    LOG(vantorix::kLogProgress, vantorix::message::cpuInitBegin);
    const char* environment = std::getenv("VANTORIX_THREADS");
    const int threads = vantorix::cpuThreadCount(requestedThreads, environment);
    if (threads == 0) {
        LOG(vantorix::kLogFailure, vantorix::message::threadCountInvalid, environment);
        return kInitCpuFailed;
    }
    const int64_t frameBytes =
        static_cast<int64_t>(vantorix::bgrRowStride(std::max(inputWidth, 0))) *
        (static_cast<int64_t>(inputHeight) + 1);
    if (outputWidth < 1 || outputHeight < 1 || inputWidth < 1 || inputHeight < 1 ||
        outputWidth > vantorix::kLargestCpuSide || outputHeight > vantorix::kLargestCpuSide ||
        inputWidth > vantorix::kLargestCpuSide || inputHeight > vantorix::kLargestCpuSide ||
        frameBytes > vantorix::kLargestCpuFrameBytes) {
        LOG(vantorix::kLogFailure, vantorix::message::sizeUnsupported, outputWidth, outputHeight,
            inputWidth, inputHeight, vantorix::kLargestCpuSide);
        return kInitCpuFailed;
    }
    rotation = Mat4::identity();
    computeLensFades();
    vantorix::SeparateFade fade;
    const bool family = vantorix::isLensFamily(calibration.lens0.lensType);
    for (int half = 0; half < 2; ++half) {
        // The family's fade is measured off each lens's own axis (its orientation's third
        // row, the half's direction taken the other way round its azimuth); the fixed lens
        // types' off the half's centre, -x.
        const Mat4& o = half == 0 ? upperLensOrientation : lowerLensOrientation;
        const float familyAxis[4] = {o[0][2], -o[1][2], o[2][2], o[3][2]};
        const float centreAxis[4] = {-1.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            fade.axis[half][i] = family ? familyAxis[i] : centreAxis[i];
        }
    }
    fade.endDegrees = family ? separateFadeEnd : 102.0;
    fade.widthDegrees = vantorix::kSeparateFadeDegrees;
    try {
        cpu = std::make_unique<vantorix::CpuPipeline>(
            vantorix::directLayout(lensLayout(), outputWidth, outputHeight, blendWidth),
            vantorix::lensCircles(calibration, inputWidth, inputHeight), inputWidth, inputHeight,
            renderMode == 1, fade, threads);
    } catch (const std::exception&) {
        cpu.reset();
        LOG(vantorix::kLogFailure, vantorix::message::cpuInitFailed);
        return kInitCpuFailed;
    }
    LOG(vantorix::kLogProgress, vantorix::message::cpuInitSuccess, cpu->threadCount());
    return kInitSuccess;
}

// GLFW first, as long as it can start; EGL when it cannot (no display) or when asked for.
int DualVantorixNew::startContext() {
    const char* platform = std::getenv("VANTORIX_PLATFORM");
    const vantorix::RoadChoice choice = vantorix::roadChoice(platform);
    if (choice == vantorix::RoadChoice::unknown) {
        LOG(vantorix::kLogFailure, vantorix::message::platformUnknown, platform);
        return kInitPlatformUnknown;
    }
    if (choice != vantorix::RoadChoice::eglOnly) {
        const int glfwResult =
            vantorix::startGlfwContext(outputWidth, outputHeight, window, context);
        if (glfwResult != kInitGlfwFailed || choice == vantorix::RoadChoice::glfwOnly) {
            return glfwResult;
        }
    }
    window = nullptr;
    return vantorix::startEglContext(context);
}

void DualVantorixNew::deInitOpenGL() {
    // A handle that chose the Cpu pipeline and has no context never touches GLFW.
    if (cpu != nullptr || (context == nullptr && requestedPipeline == vantorix::kCpuPipeline)) {
        cpu.reset();
        return;
    }
    // On the GLFW road every engine's window ends here, whichever renderer this one had.
    const vantorix::RendererTurn turn(takesTurns || vantorix::someContextTakesTurns());
    if (context != nullptr && context->road() == vantorix::ContextRoad::egl) {
        context->end();
        context.reset();
        return;
    }
    terminateGlfw();
}

bool DualVantorixNew::buildPrograms() {
    rotationProgram = vantorix::compileProgram(vantorix::rotationVertexSource().c_str(),
                                               vantorix::rotationFragmentSource().c_str());
    if (rotationProgram == 0) {
        LOG(vantorix::kLogFailure, vantorix::message::programFailed, "rotation");
        return false;
    }
    rotationTransformLoc = glGetUniformLocation(rotationProgram, "uTransformMat");
    rotationMvpLoc = glGetUniformLocation(rotationProgram, "MVP");
    rotationTextureLoc = glGetUniformLocation(rotationProgram, "uTexture2D");
    rotationPosXLoc = glGetUniformLocation(rotationProgram, "uPosX");
    rotationPosYLoc = glGetUniformLocation(rotationProgram, "uPosY");
    rotationWidthLoc = glGetUniformLocation(rotationProgram, "uWidth");
    rotationHeightLoc = glGetUniformLocation(rotationProgram, "uHeight");

    if (renderMode == 1 && vantorix::isLensFamily(calibration.lens0.lensType)) {
        lensProgram = vantorix::compileProgram(vantorix::separateVertexSource().c_str(),
                                               vantorix::separateFamilyFragmentSource().c_str());
        if (lensProgram == 0) {
            LOG(vantorix::kLogFailure, vantorix::message::programFailed, "separate lens");
            return false;
        }
        lensPlaneWidthLoc = glGetUniformLocation(lensProgram, "uPlaneWidth");
        lensPlaneHeightLoc = glGetUniformLocation(lensProgram, "uPlaneHeight");
        lensUpperOrientationLoc = glGetUniformLocation(lensProgram, "uUpperLensOrientation");
        lensLowerOrientationLoc = glGetUniformLocation(lensProgram, "uLowerLensOrientation");
        lensFadeEndLoc = glGetUniformLocation(lensProgram, "uFadeEnd");
        lensFadeWidthLoc = glGetUniformLocation(lensProgram, "uFadeWidth");
    } else if (renderMode == 1) {
        lensProgram = vantorix::compileProgram(vantorix::separateVertexSource().c_str(),
                                               vantorix::separateFragmentSource().c_str());
        if (lensProgram == 0) {
            LOG(vantorix::kLogFailure, vantorix::message::programFailed, "separate lens");
            return false;
        }
        lensPlaneWidthLoc = glGetUniformLocation(lensProgram, "uPlaneWidth");
        lensPlaneHeightLoc = glGetUniformLocation(lensProgram, "uPlaneHeight");
        lensRotMatrixLoc = glGetUniformLocation(lensProgram, "uRotMatrix");
    } else {
        lensProgram = vantorix::compileProgram(vantorix::blendedVertexSource().c_str(),
                                               vantorix::blendedFragmentSource().c_str());
        if (lensProgram == 0) {
            LOG(vantorix::kLogFailure, vantorix::message::programFailed, "blended lens");
            return false;
        }
        lensBlendWidthLoc = glGetUniformLocation(lensProgram, "uBlendWidth");
    }
    lensMvpLoc = glGetUniformLocation(lensProgram, "MVP");
    lensTextureLoc = glGetUniformLocation(lensProgram, "uTexture2D");
    return true;
}

// Panorama pixels, origin at the centre, onto the target; the view from z = -1 mirrors x, so
// x = +outputWidth/2 falls on the target's left edge.
void DualVantorixNew::computeViewProjection() {
    const float w = static_cast<float>(outputWidth);
    const float h = static_cast<float>(outputHeight);
    const Mat4 projection =
        vantorix::ortho(w * -0.5f, w * 0.5f, h * -0.5f, h * 0.5f, 0.1f, 1000.0f);
    const Mat4 view = vantorix::lookAt({0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    mvp = vantorix::multiply(vantorix::multiply(projection, view), Mat4::identity());
    rotation = Mat4::identity();
}

std::vector<LensMesh> DualVantorixNew::blendedMeshes() const {
    return blendedMeshesOfHeight(outputHeight);
}

std::vector<LensMesh> DualVantorixNew::blendedMeshesOfHeight(int32_t a) const {
    // lens1 fills the middle, lens0 both ends: its second copy, one panorama width on,
    // continues its image across the wrap-around seam.
    const vantorix::LensParams placements[3] = {calibration.lens0, calibration.lens1,
                                                calibration.lens0};
    const int32_t panoramaWidth = saturatedInt32(2 * static_cast<int64_t>(a));
    const float c = static_cast<float>(a);
    // A fisheye family's meshes may share less than the overlap that places them, so that the
    // band stays inside both circles however the lenses are turned; the fixed lens types take
    // the default span of their lens type, which is 180 degrees and the placement overlap.
    const bool family = vantorix::isLensFamily(calibration.lens0.lensType);
    const float span =
        family ? 180.0f + static_cast<float>(vantorix::blendOverlapDegrees(calibration)) : 0.0f;
    std::vector<LensMesh> meshes;
    for (int i = 0; i < 3; ++i) {
        const vantorix::LensParams& lens = placements[i];
        const float g = static_cast<float>(vantorix::placementOverlapDegrees(lens));
        const float l = (g + 180.0f) / 180.0f * c;  // mesh width
        const float t = g / 180.0f * c;             // overlap strip
        float offsetX = static_cast<float>(-(panoramaWidth / 2));
        offsetX = offsetX - t;
        offsetX = offsetX + l * 0.5f;
        offsetX = offsetX - (l - t) * 0.5f;
        offsetX = offsetX + static_cast<float>(i) * (l - t);
        meshes.emplace_back(lens, a, offsetX, 0.0f, span);
        if (family) {
            // The band is centred on the seam halfway between neighbouring centres, where the
            // layout's margins were found, and each mesh reaches a pixel past the far end of
            // the band its neighbour lays over it, so that the weights add up to 1 across it.
            const float band =
                c * (static_cast<float>(vantorix::blendOverlapDegrees(calibration)) / 180.0f);
            LensMesh& mesh = meshes.back();
            mesh.coverWidth = std::ceil(c + band) + 2.0f;
            mesh.bandLeft = offsetX - 0.5f * (c + band);
            mesh.generate();
        }
    }
    return meshes;
}

void DualVantorixNew::stitchBlended(std::vector<float>& positions, std::vector<float>& uvs,
                                    std::vector<uint32_t>& indices) const {
    for (const LensMesh& mesh : blendedMeshes()) {
        joinMesh(mesh, positions, uvs, indices);
    }
}

std::vector<LensMesh> DualVantorixNew::separateMeshes() const {
    const int32_t s = outputHeight / 2;
    const int32_t h = s / 2;
    std::vector<LensMesh> meshes;
    meshes.emplace_back(calibration.lens0, s, 0.0f, static_cast<float>(h), 360);
    meshes.emplace_back(calibration.lens1, s, 0.0f, static_cast<float>(-h), 360);
    return meshes;
}

void DualVantorixNew::stitchSeparate(std::vector<float>& positions, std::vector<float>& uvs,
                                     std::vector<uint32_t>& indices) const {
    for (const LensMesh& mesh : separateMeshes()) {
        joinMesh(mesh, positions, uvs, indices);
    }
}

std::vector<LensMesh> DualVantorixNew::lensLayout() const {
    return renderMode == 1 ? separateMeshes() : blendedMeshes();
}

// The camera frame's texture, shared by both pipelines: storage once, as 4-byte pixels in the
// order the driver keeps them, so that every frame only replaces the content at the speed of a
// copy. Sampling reads the same colours as from a 3-byte texture, with alpha 1.
void DualVantorixNew::createInputTexture() {
    LOG(vantorix::kLogProgress, vantorix::message::createTexture);
    glGenTextures(1, &inputTexture);
    glBindTexture(GL_TEXTURE_2D, inputTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, inputWidth, inputHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    transferRows.assign(std::max(transferBytesFor(inputWidth), transferBytesFor(outputWidth)), 0);
    uploadFrame(nullptr);
}

void DualVantorixNew::createLensResources() {
    std::vector<float> positions;
    std::vector<float> uvs;
    std::vector<uint32_t> indices;
    if (renderMode == 1) {
        stitchSeparate(positions, uvs, indices);
    } else {
        stitchBlended(positions, uvs, indices);
    }
    lensIndexCount = static_cast<int32_t>(indices.size());
    // Pass 1 reads no higher up the frame's mipmaps than its meshes reach (MipmapLevels.h): the
    // chain stops there, and every frame rebuilds only those levels, with the same colours.
    glBindTexture(GL_TEXTURE_2D, inputTexture);
    glTexParameteri(
        GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
        vantorix::highestMipmapLevelRead(positions, uvs, indices, inputWidth, inputHeight));
    lensPositionBuffer = uploadBuffer(GL_ARRAY_BUFFER, positions);
    lensUvBuffer = uploadBuffer(GL_ARRAY_BUFFER, uvs);
    lensIndexBuffer = uploadBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);

    glGenTextures(1, &panoramaTexture);
    glBindTexture(GL_TEXTURE_2D, panoramaTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, outputWidth, outputHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);

    LOG(vantorix::kLogProgress, vantorix::message::createFramebuffer);
    glGenFramebuffersEXT(1, &panoramaFramebuffer);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, panoramaFramebuffer);
    glFramebufferTexture2DEXT(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                              panoramaTexture, 0);
    attachDrawBufferAndCheck();
}

void DualVantorixNew::computeLensFades() {
    // The blend band is the overlap the neighbouring meshes share, in panorama pixels; lens0's
    // type decides it.
    blendWidth = static_cast<float>(outputHeight) *
                 (static_cast<float>(vantorix::blendOverlapDegrees(calibration)) / 180.0f);
    upperLensOrientation = vantorix::lensOrientation(calibration.lens0);
    lowerLensOrientation = vantorix::lensOrientation(calibration.lens1);
    separateFadeEnd = static_cast<float>(vantorix::separateFadeEndDegrees(calibration.lens0));
}

void DualVantorixNew::createOutputTarget() {
    plane = std::make_unique<PlaneMesh>(static_cast<float>(outputWidth),
                                        static_cast<float>(outputHeight), 4, 2, 0.0f, 0.0f);
    const std::vector<float> positions = plane->getPositions();
    const std::vector<uint32_t> indices = plane->getIndices();
    planeIndexCount = static_cast<int32_t>(indices.size());
    planePositionBuffer = uploadBuffer(GL_ARRAY_BUFFER, positions);
    planeIndexBuffer = uploadBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    glGenRenderbuffersEXT(1, &outputRenderbuffer);
    glBindRenderbufferEXT(GL_RENDERBUFFER, outputRenderbuffer);
    glRenderbufferStorageEXT(GL_RENDERBUFFER, GL_RGBA, outputWidth, outputHeight);

    LOG(vantorix::kLogProgress, vantorix::message::createFramebuffer);
    glGenFramebuffersEXT(1, &outputFramebuffer);
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, outputFramebuffer);
    glFramebufferRenderbufferEXT(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                 outputRenderbuffer);
    attachDrawBufferAndCheck();
}

// The frame's rows are turned into RGBA a band at a time and copied into the texture made at
// initRenderer; then, for the two-pass pipeline, its mipmaps are rebuilt so that pass 1 can
// filter trilinearly where the panorama shows the lens image smaller than its resolution (the
// direct pipeline reads the full-size level alone). A null frame leaves the content as it is.
void DualVantorixNew::uploadFrame(const void* frame) {
    LOG(vantorix::kLogProgress, vantorix::message::setDataBegin, inputWidth, inputHeight);
    if (cpu != nullptr) {
        frameRefused = false;
        if (frame != nullptr) {
            const uint8_t* bytes = static_cast<const uint8_t*>(frame);
            const bool measureBeside = followCpuExposure(bytes);
            cpu->setFrame(bytes, exposure.gains(), measureBeside);
        }
        LOG(vantorix::kLogProgress, vantorix::message::setDataSuccess);
        return;
    }
    const vantorix::RendererTurn turn(takesTurns);
    if (!makeCurrent()) {
        frameRefused = true;
        LOG(vantorix::kLogFailure, vantorix::message::setDataNotCurrent);
        return;
    }
    frameRefused = false;
    stageClock.start();
    glBindTexture(GL_TEXTURE_2D, inputTexture);
    if (frame != nullptr) {
        copyFrameIntoTexture(static_cast<const uint8_t*>(frame));
        if (exposure.active()) {
            if (exposureStage == nullptr) {
                exposureStage = std::make_unique<vantorix::ExposureStage>();
            }
            exposureStage->prepareFrame(*this);
        }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const bool mipmapped = pipeline->readsFrameMipmaps();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    stageClock.close(&vantorix::StageSeconds::upload);
    if (mipmapped) {
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    stageClock.close(&vantorix::StageSeconds::mipmaps);
    LOG(vantorix::kLogProgress, vantorix::message::setDataSuccess);
}

// The Cpu pipeline's exposure stage, in the order of the OpenGL one: the overlap's samples and
// the lenses' rims are made when matching or a fall-off first needs them; while matching, the
// measurement of the frame before is handed on, this frame is measured on the host's bytes,
// and the first measurement after matching starts is handed on at once. Any other frame's
// measurement is not needed before the next frame, so it is left to setFrame, which takes it
// beside the copy on the renderer's threads (true returned).
bool DualVantorixNew::followCpuExposure(const uint8_t* frame) {
    if (exposure.needsRims() && !cpu->overlapMade) {
        cpu->overlap = vantorix::engineOverlapSamples(*this);
        cpu->overlapMade = true;
        cpu->setRims(cpu->overlap.rims);
    }
    if (!exposure.matching()) {
        cpu->measurementPending = false;
        return false;
    }
    if (cpu->measurementPending) {
        exposure.feed(cpu->overlap, cpu->pendingMeasurement);
    }
    cpu->measurementPending = true;
    if (exposure.followerStarted()) {
        return true;
    }
    cpu->pendingMeasurement =
        vantorix::measureOverlap(cpu->overlap, frame, inputWidth, inputHeight);
    exposure.feed(cpu->overlap, cpu->pendingMeasurement);
    cpu->measurementPending = false;
    return false;
}

void DualVantorixNew::copyFrameIntoTexture(const uint8_t* frame) {
    const size_t stride = vantorix::bgrRowStride(inputWidth);
    const int band = transferRowsFor(inputWidth);
    // RGBA rows are multiples of 4 bytes: the default unpack alignment fits them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (int row = 0; row < inputHeight; row += band) {
        const int rows = std::min(band, inputHeight - row);
        vantorix::bgrRowsToRgba(frame + static_cast<size_t>(row) * stride, stride,
                                transferRows.data(), inputWidth, rows);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, inputWidth, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                        transferRows.data());
    }
}

void DualVantorixNew::readFramebufferInto(uint8_t* output) {
    const size_t stride = vantorix::bgrRowStride(outputWidth);
    const int band = transferRowsFor(outputWidth);
    for (int row = 0; row < outputHeight; row += band) {
        const int rows = std::min(band, outputHeight - row);
        glReadPixels(0, row, outputWidth, rows, GL_RGBA, GL_UNSIGNED_BYTE, transferRows.data());
        vantorix::rgbaToBgrRows(transferRows.data(), output + static_cast<size_t>(row) * stride,
                                stride, outputWidth, rows);
    }
}

// The rotation pass samples the panorama with nearest filtering; under the identity every
// output pixel centre lands inside the panorama texel of the same row and column (the angles
// err by far less than half a texel), so the pass would copy the panorama unchanged and the
// panorama is read instead. Any other bit pattern, -0 included, takes the pass.
bool DualVantorixNew::rotationIsIdentity() const {
    const Mat4 identity = Mat4::identity();
    return std::memcmp(rotation.elements, identity.elements, sizeof identity.elements) == 0;
}

// A render after a refused setData would draw the frame before it as if it were this one; and
// without its own context current it would draw in whatever context the thread holds.
void DualVantorixNew::renderFrame(void* output) {
    LOG(vantorix::kLogProgress, vantorix::message::render);
    if (frameRefused) {
        LOG(vantorix::kLogFailure, vantorix::message::renderAfterRefusedFrame);
        return;
    }
    if (cpu != nullptr) {
        const double start = vantorix::clockSeconds();
        cpu->render(rotation, static_cast<uint8_t*>(output));
        LOG(vantorix::kLogProgress, vantorix::message::consume, vantorix::clockSeconds() - start);
        return;
    }
    const vantorix::RendererTurn turn(takesTurns);
    if (!makeCurrent()) {
        LOG(vantorix::kLogFailure, vantorix::message::renderNotCurrent);
        return;
    }
    const double start = vantorix::clockSeconds();
    stageClock.startAt(start);
    const GLuint finished = pipeline->draw(*this);

    glBindFramebufferEXT(GL_READ_FRAMEBUFFER, finished);
    const GLenum status = glCheckFramebufferStatusEXT(GL_READ_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        LOG(vantorix::kLogFailure, vantorix::message::readFramebufferIncomplete,
            static_cast<int>(status));
        return;
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetError();  // clears a pending error flag before the read
    readFramebufferInto(static_cast<uint8_t*>(output));
    stageClock.close(&vantorix::StageSeconds::readback);
    const double end = vantorix::clockSeconds();
    LOG(vantorix::kLogProgress, vantorix::message::consume, end - start);
}

void DualVantorixNew::drawLensPass() {
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, panoramaFramebuffer);
    glViewport(0, 0, outputWidth, outputHeight);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setLensUniforms();

    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, lensPositionBuffer);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, lensUvBuffer);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, lensIndexBuffer);
    // All lens triangles in one call, in joined order: later regions blend over earlier ones.
    glDrawElements(GL_TRIANGLES, lensIndexCount, GL_UNSIGNED_INT, nullptr);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void DualVantorixNew::setLensUniforms() {
    glUseProgram(lensProgram);
    glUniformMatrix4fv(lensMvpLoc, 1, GL_FALSE, mvp.elements);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, inputTexture);
    glUniform1i(lensTextureLoc, 0);
    if (renderMode == 1 && vantorix::isLensFamily(calibration.lens0.lensType)) {
        glUniform1f(lensPlaneWidthLoc, static_cast<float>(outputWidth));
        glUniform1f(lensPlaneHeightLoc, static_cast<float>(outputHeight) / 2.0f);
        glUniformMatrix4fv(lensUpperOrientationLoc, 1, GL_FALSE, upperLensOrientation.elements);
        glUniformMatrix4fv(lensLowerOrientationLoc, 1, GL_FALSE, lowerLensOrientation.elements);
        glUniform1f(lensFadeEndLoc, separateFadeEnd);
        glUniform1f(lensFadeWidthLoc, static_cast<float>(vantorix::kSeparateFadeDegrees));
    } else if (renderMode == 1) {
        glUniform1f(lensPlaneWidthLoc, static_cast<float>(outputWidth));
        glUniform1f(lensPlaneHeightLoc, static_cast<float>(outputHeight) / 2.0f);
        // A quarter turn about y: the direction at a panorama's centre onto +z, so the shader
        // measures each fragment's angle from that centre.
        const Mat4 centreToAxis =
            vantorix::rotate(Mat4::identity(), static_cast<float>(kPi / 2.0), {0.0f, 1.0f, 0.0f});
        glUniformMatrix4fv(lensRotMatrixLoc, 1, GL_FALSE, centreToAxis.elements);
    } else {
        glUniform1f(lensBlendWidthLoc, blendWidth);
    }
}

void DualVantorixNew::drawRotationPass() {
    glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER, outputFramebuffer);
    glViewport(0, 0, outputWidth, outputHeight);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // Green only shows where the plane leaves a pixel uncovered.
    glClearColor(0.0f, 255.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setRotationUniforms();

    glEnableVertexAttribArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, planePositionBuffer);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, planeIndexBuffer);
    glDrawElements(GL_TRIANGLES, planeIndexCount, GL_UNSIGNED_INT, nullptr);
    glDisableVertexAttribArray(0);
    glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void DualVantorixNew::setRotationUniforms() {
    glUseProgram(rotationProgram);
    glUniformMatrix4fv(rotationMvpLoc, 1, GL_FALSE, mvp.elements);
    glUniformMatrix4fv(rotationTransformLoc, 1, GL_FALSE, rotation.elements);
    glUniform1f(rotationPosXLoc, plane->posX);
    glUniform1f(rotationPosYLoc, plane->posY);
    glUniform1f(rotationWidthLoc, plane->width);
    glUniform1f(rotationHeightLoc, plane->height);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, panoramaTexture);
    glUniform1i(rotationTextureLoc, 0);
}
