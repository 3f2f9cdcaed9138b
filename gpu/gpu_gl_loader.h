#pragma once
// OpenGL entry points of the renderer. The OpenGL 1.1 functions come from the
// system GL library; every later entry point is looked up at run time through
// SDL's loader once a context is current.
#include <GL/gl.h>

// Entry points the renderer cannot work without.
#define KGL_REQUIRED(X)                                          \
  X(PFNGLCREATESHADERPROC, CreateShader)                         \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                         \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                       \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                           \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                 \
  X(PFNGLDELETESHADERPROC, DeleteShader)                         \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                       \
  X(PFNGLATTACHSHADERPROC, AttachShader)                         \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                           \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                         \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)               \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                             \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)             \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                               \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                               \
  X(PFNGLUNIFORM2IPROC, Uniform2i)                               \
  X(PFNGLUNIFORM4IPROC, Uniform4i)                               \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                               \
  X(PFNGLUNIFORM4FPROC, Uniform4f)                               \
  X(PFNGLBLENDCOLORPROC, BlendColor)                             \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)               \
  X(PFNGLBLENDEQUATIONSEPARATEPROC, BlendEquationSeparate)       \
  X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)           \
  X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)               \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                   \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                   \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                       \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                             \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                             \
  X(PFNGLBUFFERDATAPROC, BufferData)                             \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)           \
  X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer)         \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)   \
  X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, BindFragDataLocationIndexed) \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                   \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                   \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)             \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)         \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)     \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                   \
  X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                 \
  X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)           \
  X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                 \
  X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)           \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)

// Entry points the renderer can do without (GPU timing, and rectangles
// cleared or copied without a draw); missing ones are no error.
#define KGL_OPTIONAL(X)                                  \
  X(PFNGLBEGINQUERYPROC, BeginQuery)                     \
  X(PFNGLENDQUERYPROC, EndQuery)                         \
  X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v)   \
  X(PFNGLQUERYCOUNTERPROC, QueryCounter)                 \
  X(PFNGLCLEARTEXSUBIMAGEPROC, ClearTexSubImage)         \
  X(PFNGLCOPYIMAGESUBDATAPROC, CopyImageSubData)

struct GlEntryPoints {
#define KGL_MEMBER(type, name) type name;
  KGL_REQUIRED(KGL_MEMBER)
  KGL_OPTIONAL(KGL_MEMBER)
#undef KGL_MEMBER
};

// The loaded entry points (all null before the first successful load).
extern GlEntryPoints glf;

// Looks every entry point up through SDL's loader with the context current.
// Returns 1 when every required one was found; otherwise 0, with the first
// missing name in *missing when missing is not null, and glf cleared.
int gl_load_entry_points(const char** missing);
