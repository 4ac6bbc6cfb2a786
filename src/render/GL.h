// The OpenGL 3.3 core functions the back end calls, loaded from the current context through
// SDL once the context exists. Only the files of the back end include this header.
//
// The pointers live in their own namespace so that they never stand in for the GL library's
// own symbols; the back end's files say `using namespace qvgl;` and call them by their names.
#pragma once

#include <GL/glcorearb.h>

// X(type, name): every function the back end uses. Add a line here to use another one.
#define QV_GL_FUNCTIONS(X)                                                   \
    X(PFNGLGETERRORPROC, glGetError)                                         \
    X(PFNGLGETSTRINGPROC, glGetString)                                       \
    X(PFNGLGETSTRINGIPROC, glGetStringi)                                     \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                   \
    X(PFNGLGETFLOATVPROC, glGetFloatv)                                       \
    X(PFNGLENABLEPROC, glEnable)                                             \
    X(PFNGLDISABLEPROC, glDisable)                                           \
    X(PFNGLFINISHPROC, glFinish)                                             \
    X(PFNGLFLUSHPROC, glFlush)                                               \
    X(PFNGLCLIPCONTROLPROC, glClipControl)                                   \
    X(PFNGLVIEWPORTPROC, glViewport)                                         \
    X(PFNGLSCISSORPROC, glScissor)                                           \
    X(PFNGLCLEARBUFFERFVPROC, glClearBufferfv)                               \
    X(PFNGLCLEARBUFFERFIPROC, glClearBufferfi)                               \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                     \
    X(PFNGLCLEARPROC, glClear)                                               \
    X(PFNGLCOLORMASKPROC, glColorMask)                                       \
    X(PFNGLCOLORMASKIPROC, glColorMaski)                                     \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                       \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                       \
    X(PFNGLSTENCILFUNCPROC, glStencilFunc)                                   \
    X(PFNGLSTENCILOPPROC, glStencilOp)                                       \
    X(PFNGLSTENCILMASKPROC, glStencilMask)                                   \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                       \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)               \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                     \
    X(PFNGLCULLFACEPROC, glCullFace)                                         \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                       \
    X(PFNGLPOLYGONMODEPROC, glPolygonMode)                                   \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                   \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                     \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                                     \
    X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)                                   \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                     \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, glDrawElementsBaseVertex)             \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                   \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                             \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                   \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                               \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                     \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                               \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, glCompressedTexImage2D)                 \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                               \
    X(PFNGLTEXIMAGE2DMULTISAMPLEPROC, glTexImage2DMultisample)               \
    X(PFNGLGETTEXIMAGEPROC, glGetTexImage)                                   \
    X(PFNGLGETTEXLEVELPARAMETERIVPROC, glGetTexLevelParameteriv)             \
    X(PFNGLCOPYTEXSUBIMAGE2DPROC, glCopyTexSubImage2D)                       \
    X(PFNGLGENSAMPLERSPROC, glGenSamplers)                                   \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                             \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                   \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                       \
    X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                       \
    X(PFNGLSAMPLERPARAMETERFVPROC, glSamplerParameterfv)                     \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                           \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                     \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                           \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)           \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)             \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                           \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                         \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                   \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                         \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                   \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample) \
    X(PFNGLGETINTERNALFORMATIVPROC, glGetInternalformativ)                   \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                     \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                               \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                     \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                             \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                     \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                               \
    X(PFNGLMAPBUFFERRANGEPROC, glMapBufferRange)                             \
    X(PFNGLUNMAPBUFFERPROC, glUnmapBuffer)                                   \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                           \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                     \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)           \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)         \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                   \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer)                 \
    X(PFNGLVERTEXATTRIB4FPROC, glVertexAttrib4f)                             \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                 \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                 \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                 \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                               \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                   \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                         \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                               \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                               \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                 \
    X(PFNGLDETACHSHADERPROC, glDetachShader)                                 \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                     \
    X(PFNGLBINDFRAGDATALOCATIONPROC, glBindFragDataLocation)                 \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                   \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                 \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                       \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                     \
    X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)                       \
    X(PFNGLGETACTIVEATTRIBPROC, glGetActiveAttrib)                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                     \
    X(PFNGLGETACTIVEUNIFORMPROC, glGetActiveUniform)                         \
    X(PFNGLGETACTIVEUNIFORMSIVPROC, glGetActiveUniformsiv)                   \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex)                 \
    X(PFNGLGETACTIVEUNIFORMBLOCKIVPROC, glGetActiveUniformBlockiv)           \
    X(PFNGLGETACTIVEUNIFORMBLOCKNAMEPROC, glGetActiveUniformBlockName)       \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding)                   \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                       \
    X(PFNGLUNIFORM1FVPROC, glUniform1fv)                                     \
    X(PFNGLUNIFORM2FVPROC, glUniform2fv)                                     \
    X(PFNGLUNIFORM3FVPROC, glUniform3fv)                                     \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                     \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv)                                     \
    X(PFNGLUNIFORM2IVPROC, glUniform2iv)                                     \
    X(PFNGLUNIFORM3IVPROC, glUniform3iv)                                     \
    X(PFNGLUNIFORM4IVPROC, glUniform4iv)                                     \
    X(PFNGLUNIFORMMATRIX2FVPROC, glUniformMatrix2fv)                         \
    X(PFNGLUNIFORMMATRIX3FVPROC, glUniformMatrix3fv)                         \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)

// Optional: present only on some drivers; null where missing.
#define QV_GL_OPTIONAL_FUNCTIONS(X)                                          \
    X(PFNGLGETGRAPHICSRESETSTATUSPROC, glGetGraphicsResetStatus)

namespace qvgl {
#define QV_GL_DECLARE(type, name) extern type name;
// Required and optional functions are declared alike, so the compiler cannot tell them apart at a
// call. After a successful load the required ones can be called without a test, while an optional
// one has to be compared with null before each use or once after loading. Moving a name from one
// list to the other therefore changes both what makes a load fail and what its callers must check.
QV_GL_FUNCTIONS(QV_GL_DECLARE)
QV_GL_OPTIONAL_FUNCTIONS(QV_GL_DECLARE)
#undef QV_GL_DECLARE
}  // namespace qvgl

// Loads every function from the current context. False when a required one is missing; the
// first missing name is kept for the log.
bool GL_LoadFunctions();
// Null when the last load found every required function, and also before the first load. The text
// is a literal that the caller must not free. It survives GL_ForgetFunctions and is replaced only
// by the next load, so the failure can be reported after the clean-up. Optional functions are
// never named here.
const char* GL_FirstMissingFunction();
// Forgets every pointer (after the context is gone).
void GL_ForgetFunctions();
// True while the functions of a live context are loaded.
bool GL_Loaded();
// True when the current context names the extension.
bool GL_HasExtension(const char* name);
