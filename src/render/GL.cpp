/*
 * Turns the two name lists of the header into real function pointers and fills them through SDL.
 * Loading looks up each name in turn and notes the first required one that came back null, and
 * that note alone decides whether the load succeeded. Forgetting sets the same pointers back to
 * null, so a pointer is non-null only between a load and the next forget. The extension query
 * calls through these pointers itself, so it needs a successful load first and the context still
 * current.
 */
#include "render/GL.h"

#include <SDL.h>

#include <cstring>

namespace qvgl {
// One list entry becomes one variable: X(PFNGLFINISHPROC, glFinish) turns into "PFNGLFINISHPROC
// glFinish = nullptr;". The lists put nothing between their entries, so each macro handed to them
// has to bring its own semicolon.
#define QV_GL_DEFINE(type, name) type name = nullptr;
// These are the only definitions of the pointers; the header declares them extern from the same
// lists, so the two cannot drift apart. Until a load fills them they are null, and calling one
// then is a call through a null pointer.
QV_GL_FUNCTIONS(QV_GL_DEFINE)
QV_GL_OPTIONAL_FUNCTIONS(QV_GL_DEFINE)
#undef QV_GL_DEFINE
}  // namespace qvgl

namespace {
// Points at a string literal made by the load macro, so it is never freed and stays valid for the
// whole run. Null means that no load has run yet or that the last one found every required
// function.
const char* g_firstMissing = nullptr;
// Written only by loading and forgetting. It records the outcome of the last load and does not
// follow the context by itself.
bool g_loaded = false;
}  // namespace

// Can be called again for a new context: every pointer is overwritten, including those that come
// back null. That matters because on some platforms, Windows among them, the addresses belong to
// the context they were asked from. SDL needs a current context for the lookup to mean anything.
bool GL_LoadFunctions()
{
    // Cleared first, since the macro below records a name only while this is null; a name left
    // from an earlier failed load would otherwise make this one fail too.
    g_firstMissing = nullptr;
// #name gives the lookup string and the variable the same spelling, so an entry cannot load one
// function into another's pointer. A missing function does not stop the run: if glFlush and
// glScissor were both null, the later lookups would still be made and glFlush, the earlier in the
// list, would be the name kept.
#define QV_GL_LOAD(type, name)                                                          \
    qvgl::name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));                  \
    if (qvgl::name == nullptr && g_firstMissing == nullptr) g_firstMissing = #name;
    // Only this list can fail the load. The optional list below goes through a macro without the
    // null check, so a driver lacking glGetGraphicsResetStatus still loads successfully and leaves
    // that pointer null.
    QV_GL_FUNCTIONS(QV_GL_LOAD)
#undef QV_GL_LOAD
#define QV_GL_LOAD_OPTIONAL(type, name) qvgl::name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name));
    QV_GL_OPTIONAL_FUNCTIONS(QV_GL_LOAD_OPTIONAL)
#undef QV_GL_LOAD_OPTIONAL
    g_loaded = g_firstMissing == nullptr;
    // On false, the functions that were found keep their addresses; nothing is rolled back here. A
    // caller that wants them all null again has to forget them.
    return g_loaded;
}

const char* GL_FirstMissingFunction() { return g_firstMissing; }

// The name of the first missing function is left alone, so it can still be read for a message
// after a failed load has been cleaned up. Calling this twice, or before any load, does no harm.
void GL_ForgetFunctions()
{
// Must run over both lists, as the load does; a list left out would keep addresses from a context
// that is gone, and a null test on its pointers would wrongly pass.
#define QV_GL_FORGET(type, name) qvgl::name = nullptr;
    QV_GL_FUNCTIONS(QV_GL_FORGET)
    QV_GL_OPTIONAL_FUNCTIONS(QV_GL_FORGET)
#undef QV_GL_FORGET
    g_loaded = false;
}

// Answers from the stored flag without asking the driver. Destroying a context without forgetting
// its functions leaves this true.
bool GL_Loaded() { return g_loaded; }

// Walks the driver's list one name at a time, because a core profile no longer offers the single
// string of all extensions. The cost is one driver call per extension until a match, so the answer
// is better kept than asked for in every frame.
bool GL_HasExtension(const char* name)
{
    // Starts at zero so that a query which fails and writes nothing leads to an empty loop and the
    // answer false.
    GLint count = 0;
    qvgl::glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension = reinterpret_cast<const char*>(qvgl::glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        // The whole name has to match, case and GL_ prefix included: "GL_ARB_clip" does not match
        // "GL_ARB_clip_control", as a substring search would. A null entry is skipped because
        // strcmp may not be given one.
        if (extension != nullptr && std::strcmp(extension, name) == 0) return true;
    }
    return false;
}
