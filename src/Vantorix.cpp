// The exported handle: a pointer to the engine that its copies share. Every member forwards;
// the only state of its own is the engine's handle count, so that the last handle frees it.
#include "Vantorix.h"

#include <algorithm>

#include "DualVantorixNew.h"
#include "Log.h"

namespace {

// fetch_sub returns the count before the subtraction, so a result of 1 marks the last handle, and
// two threads releasing at once cannot both see it. The constructor adds nothing, so a new engine
// has to count its first handle itself.
void release(DualVantorixNew* engine) {
    if (engine->handleCount.fetch_sub(1) == 1) {
        delete engine;
    }
}

}  // namespace

Vantorix::Vantorix(const char* calibrationString, int panoramaHeight, int inputWidth,
                   int inputHeight, RenderType type)
    : engine(new DualVantorixNew(calibrationString, panoramaHeight, inputWidth, inputHeight,
                                 static_cast<int>(type))) {}

// The copy shares the engine, so a rotation or gain set through one handle holds for the other.
Vantorix::Vantorix(const Vantorix& other) : engine(other.engine) {
    engine->handleCount.fetch_add(1);
}

Vantorix::~Vantorix() { release(engine); }

// The other engine is counted up before this one is released. In a self-assignment of a sole
// handle the count goes 1, 2, 1; released first, it would reach 0 and delete the engine about to
// be kept.
Vantorix& Vantorix::operator=(const Vantorix& other) {
    other.engine->handleCount.fetch_add(1);
    release(engine);
    engine = other.engine;
    return *this;
}

bool Vantorix::initRenderer(int, char**) { return engine->initOpenGL() == kInitSuccess; }

void Vantorix::setData(void* frame) {
    if (!engine->isLive()) {
        LOG(vantorix::kLogFailure, vantorix::message::setDataNotInitialised);
        return;
    }
    engine->uploadFrame(frame);
}

void Vantorix::render(void* output) {
    if (!engine->isLive()) {
        LOG(vantorix::kLogFailure, vantorix::message::renderNotInitialised);
        return;
    }
    engine->renderFrame(output);
}

void Vantorix::deInitRenderer() {
    engine->deInitOpenGL();
    LOG(vantorix::kLogProgress, vantorix::message::deinit);
}

// A value that is neither Direct nor Cpu, even one cast from an integer such as 7, is stored as 0,
// the two-pass pipeline.
void Vantorix::setPipeline(Pipeline pipeline) {
    engine->requestedPipeline =
        pipeline == Direct || pipeline == Cpu ? static_cast<int>(pipeline) : 0;
}

// No engine is passed on, so the callback is not tied to this handle.
void Vantorix::setLogCallback(LogCallback callback, void* user) {
    vantorix::setLogCallback(callback, user);
}

void Vantorix::setLensGains(const float gains[6]) { engine->exposure.setLensGains(gains); }

void Vantorix::setExposureMatching(bool on) { engine->exposure.setMatching(on); }

void Vantorix::getLensGains(float gains[6]) const {
    // The gains are held in a local before the caller's array, which needs room for six floats, is
    // written.
    const vantorix::LensGains inUse = engine->exposure.gains();
    std::copy(inUse.values.begin(), inUse.values.end(), gains);
}

void Vantorix::setLensFallOff(const float fallOff[6]) { engine->exposure.setLensFallOff(fallOff); }

void Vantorix::getLensFallOff(float fallOff[6]) const {
    const vantorix::LensGains inUse = engine->exposure.gains();
    std::copy(inUse.fallOff.begin(), inUse.fallOff.end(), fallOff);
}
void Vantorix::setThreads(int threads) { engine->requestedThreads = threads; }

// Rows are stored one after another: matrix[1][2] lands in element 4 * 1 + 2 = 6.
void Vantorix::updateRotation(float matrix[4][4]) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            engine->rotation.elements[4 * i + j] = matrix[i][j];
        }
    }
}
