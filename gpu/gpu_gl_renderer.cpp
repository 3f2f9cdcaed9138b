// OpenGL context and presenter: context creation on the front end's window,
// entry-point loading, the programs and objects of the renderer, the basic
// textured-rectangle draw of the presenter, swap interval and shutdown.
#include "gpu/gpu_gl_renderer.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "gpu/gpu_gl_internal.h"

// Sets up a GL 3.3 core context on an SDL window and keeps every object name, uniform location and
// setting in this one struct, which the draw helpers read back. gl_renderer_init_context runs the
// stages in a fixed order: context, entry points, presenter, scale, raster side. A stage that
// fails stops the sequence, and the context is deleted and 0 returned. gl_state_power_on replaces
// the struct but carries the settings over, so set-up can run again after a failure or a shutdown.
// The GL calls need this context current on the calling thread.
GlRendererState g_gl;

namespace {

// Full-screen triangle from the vertex index, with the uv rectangle
// (x0, y_top, x1, y_bottom) spread over the viewport.
const char* const kFullscreenVs = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// Pasted into both fragment shaders, so the two paths darken alike. The gate fades the effect in
// between scale 1 and 2: a 240-line source shown 360 pixels high gives 1.5 and half strength, 480
// or more gives full strength, and 240 or less leaves the colour alone. The beam is 1 in the
// middle of a line and 0 at its edges, so the darkening falls between lines.
#define KGL_SCANLINE_GLSL                                                  \
  "uniform int u_scanline;\n"                                              \
  "uniform float u_scanline_strength;\n"                                   \
  "uniform float u_scanline_lines;\n"                                      \
  "uniform float u_scanline_scale;\n"                                      \
  "vec3 scanline(vec3 c, float vy) {\n"                                    \
  "  if (u_scanline == 0) return c;\n"                                     \
  "  float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"              \
  "  if (gate <= 0.0) return c;\n"                                         \
  "  float p = fract(vy * u_scanline_lines);\n"                            \
  "  float beam = sin(3.14159265 * p);\n"                                  \
  "  return c * (1.0 - u_scanline_strength * gate * (1.0 - beam));\n"      \
  "}\n"

// Three samplers chosen by u_sharp. Catmull-Rom needs 16 texels but makes 9 fetches, because the
// two middle weights of each axis are merged into one fetch placed between them at w2 / w12; that
// relies on GL_LINEAR filtering. Sharp bilinear also needs it: at scale 4 the band is 0.375, so
// the inner three quarters of a texel stay flat and the blend happens in the outer eighth on each
// side. Its clamp takes min and max of the rectangle's corners because v may run either way.
const char* const kPresentFs = "#version 330\n"
    "in vec2 v_uv;\n"
    "out vec4 frag;\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_uv_rect;\n"
    "uniform vec2 u_tex_size;\n"
    "uniform vec2 u_sharp_scale;\n"
    "uniform int u_sharp;\n"
    "uniform int u_expand;\n"
    KGL_SCANLINE_GLSL
    R"(vec4 catmull_rom(vec2 uv) {
  vec2 sp = uv * u_tex_size;
  vec2 t1 = floor(sp - 0.5) + 0.5;
  vec2 f = sp - t1;
  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
  vec2 w3 = f * f * (-0.5 + 0.5 * f);
  vec2 w12 = w1 + w2;
  vec2 p0 = (t1 - 1.0) / u_tex_size;
  vec2 p1 = (t1 + w2 / w12) / u_tex_size;
  vec2 p2 = (t1 + 2.0) / u_tex_size;
  vec4 c = vec4(0.0);
  c += texture(u_tex, vec2(p0.x, p0.y)) * w0.x * w0.y;
  c += texture(u_tex, vec2(p1.x, p0.y)) * w12.x * w0.y;
  c += texture(u_tex, vec2(p2.x, p0.y)) * w3.x * w0.y;
  c += texture(u_tex, vec2(p0.x, p1.y)) * w0.x * w12.y;
  c += texture(u_tex, vec2(p1.x, p1.y)) * w12.x * w12.y;
  c += texture(u_tex, vec2(p2.x, p1.y)) * w3.x * w12.y;
  c += texture(u_tex, vec2(p0.x, p2.y)) * w0.x * w3.y;
  c += texture(u_tex, vec2(p1.x, p2.y)) * w12.x * w3.y;
  c += texture(u_tex, vec2(p2.x, p2.y)) * w3.x * w3.y;
  return c;
}
vec4 sharp_bilinear(vec2 uv) {
  vec2 s = max(u_sharp_scale, vec2(1.0));
  vec2 texel = uv * u_tex_size;
  vec2 c = fract(texel) - 0.5;
  vec2 band = 0.5 - 0.5 / s;
  vec2 f = (c - clamp(c, -band, band)) * s + 0.5;
  vec2 p = (floor(texel) + f) / u_tex_size;
  p = clamp(p, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));
  return texture(u_tex, p);
}
void main() {
  vec4 c;
  if (u_sharp == 2) c = catmull_rom(v_uv);
  else if (u_sharp == 1) c = sharp_bilinear(v_uv);
  else c = texture(u_tex, v_uv);
  // Drawn targets hold channels c << 3; the display shows (c << 3) | (c >> 2),
  // which this scale gives at 0 and 31 and within a step between.
  if (u_expand != 0) c.rgb = min(c.rgb * (255.0 / 248.0), vec3(1.0));
  frag = vec4(scanline(c.rgb, v_uv.y), c.a);
}
)";

// Mode 1 blends by how much a pixel changed between the two images. Up to a change of 0.08 in the
// strongest channel it uses u_alpha as it is; from 0.20 it picks one image whole, which avoids
// ghosting. With u_alpha 0.3 and a change of 0.5, step gives 0 and the previous pixel is shown.
// Other modes mix evenly.
const char* const kInterpFs = "#version 330\n"
    "in vec2 v_uv;\n"
    "out vec4 frag;\n"
    "uniform sampler2D u_prev;\n"
    "uniform sampler2D u_curr;\n"
    "uniform float u_alpha;\n"
    "uniform int u_blend_mode;\n"
    "uniform int u_expand;\n"
    KGL_SCANLINE_GLSL
    R"(void main() {
  vec4 p = texture(u_prev, v_uv);
  vec4 c = texture(u_curr, v_uv);
  float a = u_alpha;
  if (u_blend_mode == 1) {
    vec3 d = abs(p.rgb - c.rgb);
    float change = max(d.r, max(d.g, d.b));
    float safe = 1.0 - smoothstep(0.08, 0.20, change);
    a = mix(step(0.5, u_alpha), u_alpha, safe);
  }
  vec4 m = mix(p, c, a);
  // Copies of drawn targets: channels c << 3 shown as (c << 3) | (c >> 2).
  if (u_expand != 0) m.rgb = min(m.rgb * (255.0 / 248.0), vec3(1.0));
  frag = vec4(scanline(m.rgb, v_uv.y), m.a);
}
)";

#undef KGL_SCANLINE_GLSL

}  // namespace

// Name for use outside the unnamed namespace. The pack and stencil programs pair it with fragment
// shaders that address texels by gl_FragCoord and ignore v_uv, so u_uv_rect need not be set for
// them.
const char* const kGlFullscreenVs = kFullscreenVs;

// Native VRAM positions; the shift puts OpenGL's pixel centres on the PS1's
// integer raster.
const char* const kGlBlitVs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// Exact texel copy; pass 1 keeps source pixels whose mask bit is clear, pass 2
// those whose mask bit is set.
const char* const kGlBlitFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_src_div;
uniform ivec2 u_src_off;
uniform int u_stp_pass;
uniform int u_maskset;
out vec4 frag;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) / u_src_div + u_src_off;
  vec4 c = texelFetch(u_src, p, 0);
  bool m = c.a >= 0.5;
  if (u_stp_pass == 1 && m) discard;
  if (u_stp_pass == 2 && !m) discard;
  frag = vec4(c.rgb, (m || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// One 16-bit word per raw texel from the first scaled texel of its block.
const char* const kGlPackFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_scale;
out uvec4 word;
void main() {
  vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) * u_scale, 0);
  uvec3 q = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
  uint w = q.r | (q.g << 5u) | (q.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
  word = uvec4(w, 0u, 0u, 0u);
}
)";

// Keeps only fragments whose colour carries the mask bit.
const char* const kGlStencilFs = R"(#version 330
uniform sampler2D u_src;
uniform ivec2 u_off;
out vec4 frag;
void main() {
  if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5) discard;
  frag = vec4(0.0);
}
)";

// Returns 0 on failure with the shader object already deleted, so a caller has nothing to release.
// The log is cut to the buffer, which stays terminated.
GLuint compile_shader(GLenum kind, const char* source) {
  const GLuint sh = glf.CreateShader(kind);
  glf.ShaderSource(sh, 1, &source, nullptr);
  glf.CompileShader(sh);
  GLint ok = 0;
  glf.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glf.GetShaderInfoLog(sh, sizeof log, nullptr, log);
    std::printf("kestrom: GL shader compile failed: %s\n", log);
    glf.DeleteShader(sh);
    return 0;
  }
  return sh;
}

// Returns 0 if either stage fails to compile or the link fails. With dual_source set, the fragment
// shader must name its outputs "frag" and "blend_factor".
GLuint build_program_ex(const char* vertex_source, const char* fragment_source, int dual_source) {
  const GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex_source);
  if (!vs) return 0;
  const GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fragment_source);
  if (!fs) {
    glf.DeleteShader(vs);
    return 0;
  }
  const GLuint prog = glf.CreateProgram();
  glf.AttachShader(prog, vs);
  glf.AttachShader(prog, fs);
  // Output bindings take effect at the next link, so they must come before LinkProgram. Both
  // outputs go to colour number 0; index 1 is the second source that the blend factors can refer
  // to.
  if (dual_source) {
    glf.BindFragDataLocationIndexed(prog, 0, 0, "frag");
    glf.BindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
  }
  glf.LinkProgram(prog);
  // An attached shader is merely marked for deletion and lives on until the program lets go of it,
  // so this is allowed before the link status is read.
  glf.DeleteShader(vs);
  glf.DeleteShader(fs);
  GLint ok = 0;
  glf.GetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glf.GetProgramInfoLog(prog, sizeof log, nullptr, log);
    std::printf("kestrom: GL program link failed: %s\n", log);
    return 0;
  }
  return prog;
}

// The texture and renderbuffer must have storage before this call, or the completeness check
// fails. A renderbuffer of 0 gives a colour-only target; otherwise it must have a packed
// depth-stencil format. Framebuffer 0 is bound on return, whatever was bound before.
int make_fbo(GLuint* fbo, GLuint colour_texture, GLuint renderbuffer) {
  glf.GenFramebuffers(1, fbo);
  glf.BindFramebuffer(GL_FRAMEBUFFER, *fbo);
  glf.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_texture, 0);
  if (renderbuffer)
    glf.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                renderbuffer);
  const GLenum status = glf.CheckFramebufferStatus(GL_FRAMEBUFFER);
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    std::printf("kestrom: GL FBO incomplete (0x%X)\n", status);
    return 0;
  }
  return 1;
}

// Uniform calls write to the program in use, so the caller must have selected the program that the
// locations belong to. Zero or negative lines or heights switch the effect off, which also keeps
// the division below from meeting a zero.
void present_set_scanline(GLint loc_on, GLint loc_strength, GLint loc_lines, GLint loc_scale,
                          int lines, int src_h, int dst_h) {
  // GetUniformLocation gives -1 for a name the linked program does not use.
  if (loc_on < 0) return;
  if (g_gl.scanline_on && lines > 0 && src_h > 0 && dst_h > 0) {
    glf.Uniform1i(loc_on, 1);
    if (loc_strength >= 0) glf.Uniform1f(loc_strength, g_gl.scanline_strength);
    if (loc_lines >= 0) glf.Uniform1f(loc_lines, static_cast<float>(lines));
    if (loc_scale >= 0)
      glf.Uniform1f(loc_scale, static_cast<float>(dst_h) / static_cast<float>(src_h));
  } else {
    glf.Uniform1i(loc_on, 0);
  }
}

// Draws the texel rectangle (sx, sy, sw, sh) into the window viewport (vx, vy, vw, vh). With
// top_down set, row sy appears at the top of the viewport; otherwise it appears at the bottom. The
// texture's filter and wrap settings are changed and left that way.
void present_target_quad(GLuint texture, int tex_w, int tex_h, int sx, int sy, int sw, int sh,
                         int linear, int vx, int vy, int vw, int vh, int top_down) {
  glf.BindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(vx, vy, vw, vh);
  glf.ActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glf.UseProgram(g_gl.present_prog);
  glf.Uniform1i(g_gl.present_uTex, 0);
  // Uniforms keep their value in the program between draws, so the plain sampling path is chosen
  // afresh here. That path does not read u_tex_size or u_sharp_scale.
  glf.Uniform1i(g_gl.present_uSharp, 0);
  // v runs over the whole texture, so multiplying by tex_h gives one scanline period per texel row
  // even when part of it is shown. The scale compares the shown rows, sh, with the viewport
  // height. Bottom-up images pass 0 lines and get no scanlines.
  present_set_scanline(g_gl.present_uScanline, g_gl.present_uScanStrength, g_gl.present_uScanLines,
                       g_gl.present_uScanScale, top_down ? tex_h : 0, sh, vh);
  // The rectangle's outer texel edges meet the viewport's edges, so at an
  // integer scale every texel covers the same number of pixels; columns past
  // the texture's right edge wrap to its left (the VRAM display does).
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, sx + sw > tex_w ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const float x0 = static_cast<float>(sx) / static_cast<float>(tex_w);
  const float x1 = static_cast<float>(sx + sw) / static_cast<float>(tex_w);
  const float v_first = static_cast<float>(sy) / static_cast<float>(tex_h);
  const float v_last = static_cast<float>(sy + sh) / static_cast<float>(tex_h);
  if (top_down)
    glf.Uniform4f(g_gl.present_uUvRect, x0, v_first, x1, v_last);
  else
    glf.Uniform4f(g_gl.present_uUvRect, x0, v_last, x1, v_first);
  // Everything shown here but a held window copy is a drawn target.
  const GLint expand = glf.GetUniformLocation(g_gl.present_prog, "u_expand");
  glf.Uniform1i(expand, texture != g_gl.hold_tex || g_gl.hold_kind != 1);
  // A core profile refuses to draw without a vertex array object, even though the shader makes its
  // three vertices from gl_VertexID and reads no attributes.
  glf.BindVertexArray(g_gl.present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glf.BindVertexArray(0);
  // Put back to 0 because the value stays in the program, where a later draw that does not set it
  // would brighten its image.
  glf.Uniform1i(expand, 0);
  glf.UseProgram(0);
}

// Directs drawing at the scaled VRAM image, where row 0 of VRAM is row 0 of the framebuffer and no
// flip is needed. Scissoring stays enabled on return, so it goes on clipping later draws and
// clears, on other targets too, until it is disabled.
void hr_begin(int use_area) {
  const int s = g_gl.scale;
  glf.BindFramebuffer(GL_FRAMEBUFFER, g_gl.hr_fbo);
  glViewport(0, 0, 1024 * s, 512 * s);
  glEnable(GL_SCISSOR_TEST);
  if (use_area) {
    // The area's corners are inclusive: x from 0 to 319 is 320 wide, or 640 at scale 2. An
    // inverted area becomes size 0 and draws nothing; a negative size would be a GL error and
    // leave the previous scissor in force.
    const int w = g_gl.area_x2 - g_gl.area_x1 + 1, h = g_gl.area_y2 - g_gl.area_y1 + 1;
    glScissor(g_gl.area_x1 * s, g_gl.area_y1 * s, s * (w > 0 ? w : 0), s * (h > 0 ? h : 0));
  } else {
    glScissor(0, 0, 1024 * s, 512 * s);
  }
}

namespace {

// Forgets earlier errors so that the next check sees only its own call's.
void drain_gl_errors() {
  // The count is bounded because glGetError can go on reporting an error, for instance when the
  // context is lost, and an open loop would then hang.
  for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

// Allocates storage with undefined contents and reports whether GL accepted it. Failure is a real
// case, since the scaled images can exceed the size limit or the memory. The name stays in *tex
// either way, and the active unit is left with no 2D texture bound.
bool make_texture(GLuint* tex, GLint internal, int w, int h, GLenum format, GLenum type) {
  glGenTextures(1, tex);
  glBindTexture(GL_TEXTURE_2D, *tex);
  // The default minifying filter expects mipmaps, and without them the texture would count as
  // incomplete. Integer formats need GL_NEAREST in any case.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  drain_gl_errors();
  glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
  const bool ok = glGetError() == GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, 0);
  return ok;
}

namespace {

// The presenter's programs, textures and uniform locations.
bool build_presenter() {
  if (!make_texture(&g_gl.present_tex, GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE)) return false;
  g_gl.present_prog = build_program_ex(kFullscreenVs, kPresentFs, 0);
  if (!g_gl.present_prog) return false;
  g_gl.interp_prog = build_program_ex(kFullscreenVs, kInterpFs, 0);
  if (!g_gl.interp_prog) return false;
  glf.GenVertexArrays(1, &g_gl.present_vao);
  const GLuint p = g_gl.present_prog;
  // Locations belong to one linked program and must be fetched again if it is rebuilt. u_expand is
  // not stored here; present_target_quad looks it up at each draw.
  g_gl.present_uTex = glf.GetUniformLocation(p, "u_tex");
  g_gl.present_uUvRect = glf.GetUniformLocation(p, "u_uv_rect");
  g_gl.present_uTexSize = glf.GetUniformLocation(p, "u_tex_size");
  g_gl.present_uSharpScale = glf.GetUniformLocation(p, "u_sharp_scale");
  g_gl.present_uSharp = glf.GetUniformLocation(p, "u_sharp");
  g_gl.present_uScanline = glf.GetUniformLocation(p, "u_scanline");
  g_gl.present_uScanStrength = glf.GetUniformLocation(p, "u_scanline_strength");
  g_gl.present_uScanLines = glf.GetUniformLocation(p, "u_scanline_lines");
  g_gl.present_uScanScale = glf.GetUniformLocation(p, "u_scanline_scale");
  const GLuint q = g_gl.interp_prog;
  g_gl.interp_uPrev = glf.GetUniformLocation(q, "u_prev");
  g_gl.interp_uCurr = glf.GetUniformLocation(q, "u_curr");
  g_gl.interp_uAlpha = glf.GetUniformLocation(q, "u_alpha");
  g_gl.interp_uBlendMode = glf.GetUniformLocation(q, "u_blend_mode");
  g_gl.interp_uUvRect = glf.GetUniformLocation(q, "u_uv_rect");
  g_gl.interp_uScanline = glf.GetUniformLocation(q, "u_scanline");
  g_gl.interp_uScanStrength = glf.GetUniformLocation(q, "u_scanline_strength");
  g_gl.interp_uScanLines = glf.GetUniformLocation(q, "u_scanline_lines");
  g_gl.interp_uScanScale = glf.GetUniformLocation(q, "u_scanline_scale");
  for (GLuint& t : g_gl.interp_tex)
    if (!make_texture(&t, GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE)) return false;
  return true;
}

// The raster side's programs, images and framebuffers.
bool build_raster() {
  // The scale must be final by now: it fixes the size of the images and the blit shift, and
  // changing it later would make hr_begin's viewport disagree with them.
  const int s = g_gl.scale;
  g_gl.blit_prog = build_program_ex(kGlBlitVs, kGlBlitFs, 0);
  if (!g_gl.blit_prog) return false;
  g_gl.pack_prog = build_program_ex(kGlFullscreenVs, kGlPackFs, 0);
  if (!g_gl.pack_prog) return false;
  g_gl.stencil_prog = build_program_ex(kGlFullscreenVs, kGlStencilFs, 0);
  if (!g_gl.stencil_prog) return false;
  if (!gl_prims_build()) return false;

  // 2 MiB of CPU memory, one 32-bit value for each VRAM pixel. It does not belong to the context;
  // gl_state_power_on frees it.
  if (!g_gl.conv) g_gl.conv = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 1024 * 512));
  if (!g_gl.conv) return false;
  // Memory grows with the square of the scale: at scale 4 this is 4096x2048 at four bytes a pixel,
  // 32 MiB, and the scratch image below takes as much again.
  if (!make_texture(&g_gl.hr_tex, GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE))
    return false;
  if (!make_texture(&g_gl.scratch_tex, GL_RGBA8, 1024 * s, 512 * s, GL_RGBA, GL_UNSIGNED_BYTE))
    return false;
  if (!make_texture(&g_gl.up_tex, GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE)) return false;
  // An integer format keeps all 16 bits of a word exactly. It has to be read through a usampler
  // and written from an unsigned output, as the pack shader does, and its transfers need
  // GL_RED_INTEGER.
  if (!make_texture(&g_gl.raw_tex, GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT))
    return false;
  const uint32_t zero_rgba = 0;
  const uint16_t zero_word = 0;
  // Treats rows as tightly packed for these uploads. The setting is global to the context, so the
  // default of 4 is restored afterwards.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, g_gl.up_tex);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero_rgba);
  glBindTexture(GL_TEXTURE_2D, g_gl.raw_tex);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero_word);
  glBindTexture(GL_TEXTURE_2D, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glFinish();

  // Clears errors left by the uploads, so that the check below speaks for the renderbuffer alone.
  drain_gl_errors();
  glf.GenRenderbuffers(1, &g_gl.hr_rb);
  glf.BindRenderbuffer(GL_RENDERBUFFER, g_gl.hr_rb);
  // Matches hr_tex in size because rendering is limited to the area that all attachments share.
  glf.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * s, 512 * s);
  glf.BindRenderbuffer(GL_RENDERBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return false;
  if (!make_fbo(&g_gl.hr_fbo, g_gl.hr_tex, g_gl.hr_rb)) return false;
  if (!make_fbo(&g_gl.raw_fbo, g_gl.raw_tex, 0)) return false;
  if (!make_fbo(&g_gl.scratch_fbo, g_gl.scratch_tex, 0)) return false;

  // Measured in native pixels: 0.484375 at scale 1 and 0.109375 at scale 4. Half a scaled pixel
  // would put a rectangle's edges exactly on pixel centres and leave coverage to the tie rule.
  // Taking off 1/64 moves the edges just before the centres, so a rectangle from x0 to x1 covers
  // x0 and stops short of x1.
  const float shift = 0.5f / static_cast<float>(s) - 1.0f / 64.0f;
  // Uniform1f below needs the program in use. The shift is set once, since it depends on nothing
  // but the scale.
  glf.UseProgram(g_gl.blit_prog);
  g_gl.blit_uSrc = glf.GetUniformLocation(g_gl.blit_prog, "u_src");
  g_gl.blit_uSrcDiv = glf.GetUniformLocation(g_gl.blit_prog, "u_src_div");
  g_gl.blit_uSrcOff = glf.GetUniformLocation(g_gl.blit_prog, "u_src_off");
  g_gl.blit_uStpPass = glf.GetUniformLocation(g_gl.blit_prog, "u_stp_pass");
  g_gl.blit_uMaskSet = glf.GetUniformLocation(g_gl.blit_prog, "u_maskset");
  g_gl.blit_uShift = glf.GetUniformLocation(g_gl.blit_prog, "u_shift");
  glf.Uniform1f(g_gl.blit_uShift, shift);
  g_gl.pack_uSrc = glf.GetUniformLocation(g_gl.pack_prog, "u_src");
  g_gl.pack_uScale = glf.GetUniformLocation(g_gl.pack_prog, "u_scale");
  g_gl.stencil_uSrc = glf.GetUniformLocation(g_gl.stencil_prog, "u_src");
  g_gl.stencil_uOff = glf.GetUniformLocation(g_gl.stencil_prog, "u_off");
  glf.UseProgram(0);

  glf.GenVertexArrays(1, &g_gl.empty_vao);
  glf.GenVertexArrays(1, &g_gl.blit_vao);
  glf.GenBuffers(1, &g_gl.blit_vbo);
  glf.BindVertexArray(g_gl.blit_vao);
  glf.BindBuffer(GL_ARRAY_BUFFER, g_gl.blit_vbo);
  // Room for six vertices of two floats, the two triangles of one rectangle. No data is supplied
  // yet.
  glf.BufferData(GL_ARRAY_BUFFER, sizeof(float) * 12, nullptr, GL_STREAM_DRAW);
  // Records the buffer bound at this moment in the vertex array, so both must be bound first.
  // After that the buffer can be unbound without losing the link.
  glf.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
  glf.EnableVertexAttribArray(0);
  glf.BindVertexArray(0);
  glf.BindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

// Deleting the context releases its textures, programs and buffers with it, so the names are
// simply forgotten. Also works when no context was made.
void drop_context() {
  if (g_gl.ctx) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_gl.ctx));
  g_gl.ctx = nullptr;
  gl_state_power_on();
}

// Applies an interval through SDL; a refused adaptive interval becomes vsync.
void apply_swap_interval() {
  // Acts on the current context. The stored value changes to 1 as well, so a later context asks
  // for vsync directly and does not try the adaptive mode again. A refused interval of 0 or more
  // is left as it is.
  if (SDL_GL_SetSwapInterval(g_gl.swap_interval) != 0 && g_gl.swap_interval < 0) {
    SDL_GL_SetSwapInterval(1);
    g_gl.swap_interval = 1;
  }
}

// Returns 0 so that the caller can clean up and leave in one statement.
int pipeline_failed() {
  std::printf("kestrom: GL pipeline init failed \u2014 falling back to software renderer\n");
  drop_context();
  return 0;
}

}  // namespace

// Returns 1 when the renderer is ready. On 0 the context is gone, the state is reset and the
// stored settings are kept, so the caller can carry on without GL.
int gl_renderer_init_context(SDL_Window* window) {
  g_gl.present_w = 0;
  g_gl.present_h = 0;
  g_gl.win = window;
  // SDL reads these when it creates the context, so they must be set first. Version 3.3 core is
  // what the "#version 330" shaders require.
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext ctx = window ? SDL_GL_CreateContext(window) : nullptr;
  if (!ctx) {
    std::printf("kestrom: GL context creation failed (%s)\n",
                window ? SDL_GetError() : "no window");
    drop_context();
    return 0;
  }
  // Stored before MakeCurrent so that drop_context can delete it if that call fails.
  g_gl.ctx = ctx;
  if (SDL_GL_MakeCurrent(window, ctx) != 0) {
    std::printf("kestrom: MakeCurrent failed (%s)\n", SDL_GetError());
    drop_context();
    return 0;
  }
  apply_swap_interval();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  const GLubyte* version = glGetString(GL_VERSION);
  std::printf("kestrom: OpenGL context created (%s)\n",
              version ? reinterpret_cast<const char*>(version) : "?");

  // Loading needs a current context, and the builders below call through glf, so this must stand
  // between the two.
  if (!gl_load_entry_points(nullptr)) return pipeline_failed();
  if (!build_presenter()) return pipeline_failed();
  // A requested scale becomes the live one here, before build_raster sizes its images from it.
  // req_scale survives a reset, while scale is cleared.
  g_gl.scale = g_gl.req_scale;
  if (!build_raster()) return pipeline_failed();

  gl_vram_reset_raster_state();
  g_gl.last_present_path = -1;
  if (g_gl.cpu_auth_dual)
    std::printf(
        "kestrom: GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x authority, no FBO "
        "readback)\n",
        g_gl.scale);
  else
    std::printf(
        "kestrom: GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU "
        "copy/upload)\n",
        g_gl.scale);
  std::fflush(stdout);
  return 1;
}

// Without a context the value is just stored, and gl_renderer_init_context applies it later.
void gl_renderer_set_swap_interval(int interval) {
  g_gl.swap_interval = interval;
  if (g_gl.ctx) apply_swap_interval();
}

// Builds a fresh state and copies over what must outlive a context: the VRAM reference, user
// settings, drawing area and mask bits. A field missing from the list is cleared, as happens to
// ctx, win, scale and the object names, so a new setting has to be added here to survive. Delete
// the context first, because its handle is lost.
void gl_state_power_on() {
  gl_prims_reset();
  gl_present_forget_objects();
  // Must come before the struct is replaced, which would lose the pointer. Freeing null is
  // harmless, and build_raster allocates again when it finds conv null.
  std::free(g_gl.conv);
  GlRendererState next{};
  next.vram = g_gl.vram;
  next.swap_interval = g_gl.swap_interval;
  next.req_scale = g_gl.req_scale;
  next.cpu_auth_dual = g_gl.cpu_auth_dual;
  next.scanline_on = g_gl.scanline_on;
  next.scanline_strength = g_gl.scanline_strength;
  next.aspect_num = g_gl.aspect_num;
  next.aspect_den = g_gl.aspect_den;
  next.fmv_filter_cfg = g_gl.fmv_filter_cfg;
  next.interp_enabled = g_gl.interp_enabled;
  next.interp_suspended = g_gl.interp_suspended;
  next.wide_w = g_gl.wide_w;
  next.wide_off = g_gl.wide_off;
  next.wide_fast = g_gl.wide_fast;
  next.ws_ablate = g_gl.ws_ablate;
  next.area_x1 = g_gl.area_x1;
  next.area_y1 = g_gl.area_y1;
  next.area_x2 = g_gl.area_x2;
  next.area_y2 = g_gl.area_y2;
  next.mask_check = g_gl.mask_check;
  next.mask_set = g_gl.mask_set;
  g_gl = next;
}

// Unlike drop_context, calls make_cpu_current first, while the context still exists and its images
// can still be read. A second call finds ctx null and just resets the state.
void gl_renderer_shutdown() {
  if (g_gl.ctx) {
    make_cpu_current();
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(g_gl.ctx));
    g_gl.ctx = nullptr;
  }
  gl_state_power_on();
}

// Hands out the address of one shared table; the caller does not own it and must not free it.
const GrBackend* gl_backend_get() { return &GL_BACKEND; }
