// A GLEW built for GLX looks up the GLX extensions after the OpenGL ones, and without a GLX
// display that last step fails with GLEW_ERROR_NO_GLX_DISPLAY, after every OpenGL entry point
// has been loaded through the vendor-neutral dispatch that also serves EGL contexts. On the EGL
// road that one code is accepted, and the entry points are checked one by one instead.
//
// GLEW keeps the entry points in variables of the process, and glewInit writes every one of
// them again: run for a second engine it rewrites the pointers that other engines are calling
// through at that moment. The dispatch's entry points are the same for every context, so
// glewInit runs until it first succeeds and never again; each later context only has its entry
// points checked.
#include "GlEntryPoints.h"

#include <GL/glew.h>

#include <mutex>

#include "Log.h"

namespace vantorix {
namespace {

std::mutex glewMutex;
bool glewLoaded = false;  // under glewMutex

// Every OpenGL function above version 1.1 that the library calls; one that is added to the
// library belongs in this list.
bool entryPointsPresent() {
    struct EntryPoint {
        const char* name;
        bool present;
    };
#define VANTORIX_ENTRY_POINT(function) \
    { #function, function != nullptr }
    const EntryPoint entryPoints[] = {
        VANTORIX_ENTRY_POINT(glActiveTexture),
        VANTORIX_ENTRY_POINT(glAttachShader),
        VANTORIX_ENTRY_POINT(glBindBuffer),
        VANTORIX_ENTRY_POINT(glBindFramebufferEXT),
        VANTORIX_ENTRY_POINT(glBindRenderbufferEXT),
        VANTORIX_ENTRY_POINT(glBindVertexArray),
        VANTORIX_ENTRY_POINT(glBufferData),
        VANTORIX_ENTRY_POINT(glCheckFramebufferStatusEXT),
        VANTORIX_ENTRY_POINT(glCompileShader),
        VANTORIX_ENTRY_POINT(glCreateProgram),
        VANTORIX_ENTRY_POINT(glCreateShader),
        VANTORIX_ENTRY_POINT(glDeleteProgram),
        VANTORIX_ENTRY_POINT(glDeleteShader),
        VANTORIX_ENTRY_POINT(glDetachShader),
        VANTORIX_ENTRY_POINT(glDisableVertexAttribArray),
        VANTORIX_ENTRY_POINT(glEnableVertexAttribArray),
        VANTORIX_ENTRY_POINT(glFramebufferRenderbufferEXT),
        VANTORIX_ENTRY_POINT(glFramebufferTexture2DEXT),
        VANTORIX_ENTRY_POINT(glGenBuffers),
        VANTORIX_ENTRY_POINT(glGenFramebuffersEXT),
        VANTORIX_ENTRY_POINT(glGenRenderbuffersEXT),
        VANTORIX_ENTRY_POINT(glGenVertexArrays),
        VANTORIX_ENTRY_POINT(glGenerateMipmap),
        VANTORIX_ENTRY_POINT(glGetProgramInfoLog),
        VANTORIX_ENTRY_POINT(glGetProgramiv),
        VANTORIX_ENTRY_POINT(glGetShaderInfoLog),
        VANTORIX_ENTRY_POINT(glGetShaderiv),
        VANTORIX_ENTRY_POINT(glGetUniformLocation),
        VANTORIX_ENTRY_POINT(glLinkProgram),
        VANTORIX_ENTRY_POINT(glRenderbufferStorageEXT),
        VANTORIX_ENTRY_POINT(glShaderSource),
        VANTORIX_ENTRY_POINT(glUniform1f),
        VANTORIX_ENTRY_POINT(glUniform1i),
        VANTORIX_ENTRY_POINT(glUniformMatrix4fv),
        VANTORIX_ENTRY_POINT(glUseProgram),
        VANTORIX_ENTRY_POINT(glVertexAttribPointer),
    };
#undef VANTORIX_ENTRY_POINT
    bool present = true;
    for (const EntryPoint& entryPoint : entryPoints) {
        if (!entryPoint.present) {
            LOG(kLogFailure, message::entryPointMissing, entryPoint.name);
            present = false;
        }
    }
    return present;
}

}  // namespace

bool loadGlEntryPoints(ContextRoad road) {
    const std::lock_guard<std::mutex> lock(glewMutex);
    if (glewLoaded) {
        return entryPointsPresent();
    }
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    const bool accepted =
        result == GLEW_OK || (road == ContextRoad::egl && result == GLEW_ERROR_NO_GLX_DISPLAY);
    if (!accepted) {
        return false;
    }
    glewLoaded = entryPointsPresent();
    return glewLoaded;
}

}  // namespace vantorix
