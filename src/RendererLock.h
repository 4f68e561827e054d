// The one lock of the process behind which the engines whose contexts sit on a renderer that
// races (RacingRenderer.h) take turns: every engine call that touches OpenGL holds it for as
// long as it runs, on such a renderer alone. Engines on any other renderer never wait for it.
#ifndef VANTORIX_RENDERERLOCK_H
#define VANTORIX_RENDERERLOCK_H

#include <mutex>

namespace vantorix {

// The process's turn for the life of the object when `needed`; nothing otherwise.
class RendererTurn {
public:
    explicit RendererTurn(bool needed);
    RendererTurn(const RendererTurn&) = delete;
    RendererTurn& operator=(const RendererTurn&) = delete;

    // Gives the turn back early, once the context turns out not to need it.
    void letGo();

private:
    std::unique_lock<std::recursive_mutex> turn;
};

// Whether the context current on the calling thread must take turns: contextsTakeTurns of its
// GL_RENDERER and GL_VERSION. Remembered for the process when it must.
bool currentContextTakesTurns();

// Whether any context of this process has been found to take turns so far.
bool someContextTakesTurns();

}  // namespace vantorix

#endif
