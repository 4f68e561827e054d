// The lock itself and what the engines found about their renderers. A context's strings are
// read once, when initRenderer has made it; the answer is the engine's for that context.
#include "RendererLock.h"

#include <GL/glew.h>

#include <atomic>

#include "RacingRenderer.h"

namespace vantorix {
namespace {

// Recursive: initRenderer loads the empty frame through setData's own step.
std::recursive_mutex& processTurn() {
    static std::recursive_mutex turn;
    return turn;
}

std::atomic<bool> racingRendererSeen{false};

}  // namespace

RendererTurn::RendererTurn(bool needed) {
    if (needed) {
        turn = std::unique_lock<std::recursive_mutex>(processTurn());
    }
}

void RendererTurn::letGo() {
    if (turn.owns_lock()) {
        turn.unlock();
    }
}

bool currentContextTakesTurns() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const bool takesTurns = contextsTakeTurns(renderer, version);
    if (takesTurns) {
        racingRendererSeen.store(true);
    }
    return takesTurns;
}

bool someContextTakesTurns() { return racingRendererSeen.load(); }

}  // namespace vantorix
