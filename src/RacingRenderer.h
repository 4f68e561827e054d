// Which OpenGL renderers cannot draw in two contexts at once, told from the renderer and version
// strings of a context. The engines ask it once their context exists (RendererLock.h); the
// tools ask it to choose how many engines are worth starting.
#ifndef VANTORIX_RACINGRENDERER_H
#define VANTORIX_RACINGRENDERER_H

namespace vantorix {

// A Mesa release as GL_VERSION names it ("... Mesa 23.1.6", "... Mesa 23.2.0-rc3"); a
// pre-release or development build of x.y.z counts as older than x.y.z.
struct MesaRelease {
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool preRelease = false;
};

// The release named in a GL_VERSION string; false when it names none.
bool mesaReleaseOf(const char* version, MesaRelease& release);

// True for Mesa's software rasterisers, llvmpipe and softpipe, of the releases in which one
// context reads another's rasteriser scenes without their lock when it maps a texture: every
// release before 23.1.6, and 23.2.0 with its release candidates (23.2.1 was the first 23.2
// with the fix). A software rasteriser whose version string names no Mesa release counts as
// racing. Hardware drivers and fixed releases do not race. Null strings race nothing.
bool rendererRaces(const char* renderer, const char* version);

// rendererRaces, unless VANTORIX_RENDERER_LOCK=off asks for the contexts to run unguarded (a
// diagnostic, to show what the lock prevents; never for production).
bool contextsTakeTurns(const char* renderer, const char* version);

}  // namespace vantorix

#endif
