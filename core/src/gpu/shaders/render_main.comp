#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per pixel of the current band: the preview's look, the strip of
// six faces, or one band of rows of an export face or panorama.

#include "bindings.glsl"

// Linear light, not clamped, so highlights past 1 survive for the HDR formats.
layout(set = 0, binding = BINDING_OUT_TEX, rgba16f) uniform writeonly image2D out_tex;

layout(std430, set = 0, binding = BINDING_PALETTE) readonly buffer PaletteBlock {
  PaletteEntry palette[];
};

#include "eval.glsl"
#include "crunch.glsl"

layout(local_size_x = RENDER_GROUP, local_size_y = RENDER_GROUP, local_size_z = 1) in;

// The world direction through (px, py) of the picture in the current mode.
vec3 pixel_dir(float px, float py, float w, float h) {
  uint mode = p.extra.y;
  if (mode == MODE_FACE) {
    return face_dir(p.info.y, px / w * 2.0 - 1.0, py / h * 2.0 - 1.0);
  }
  if (mode == MODE_EQUIRECT) {
    // Longitude from the picture's left edge: -X there, +X in the middle column,
    // +Z three quarters across (view.x = -1 runs it the other way, -Z there);
    // polar angle from +Y along the top edge to -Y along the bottom.
    float lon = (px / w - 0.5) * (2.0 * PI) * p.view.x;
    float polar = py / h * PI;
    float ring = sin(polar);
    return vec3(ring * cos(lon), cos(polar), ring * sin(lon));
  }
  if (mode == MODE_STRIP) {
    float fx = px / w * 6.0;
    uint face = min(to_u32(floor(fx)), 5u);
    return face_dir(face, fract(fx) * 2.0 - 1.0, py / h * 2.0 - 1.0);
  }
  float x = px / w * 2.0 - 1.0;
  float yy = 1.0 - py / h * 2.0;
  return p.forward.xyz + p.right.xyz * (x * p.view.x * p.view.y) + p.up.xyz * (yy * p.view.x);
}

void main() {
  uint w = p.info.z;
  uint h = p.info.w;
  uint gx = gl_GlobalInvocationID.x + to_u32(p.view.w);
  uint y = gl_GlobalInvocationID.y + p.extra.z;
  if (gx >= w || y >= h) return;

  // Crunched into big pixels: one sample at the big pixel's middle.
  bool low = p.crunch.x > 0.0 && p.crunch.y > 0.0;
  uint ss = low ? 1u : max(p.extra.x, 1u);
  vec3 sum = vec3(0.0);
  vec3 d = vec3(0.0, 0.0, 1.0);
  for (uint sy = 0u; sy < ss; ++sy) {
    for (uint sx = 0u; sx < ss; ++sx) {
      float px = float(gx) + (float(sx) + 0.5) / float(ss);
      float py = float(y) + (float(sy) + 0.5) / float(ss);
      d = pixel_dir(px, py, float(w), float(h));
      if (low) d = crunched(d);
      sum += eval(d);
    }
  }
  vec3 c = sum / float(ss * ss);
  if (p.crunch.x > 0.0) {
    uvec2 at = low ? crunch_cell(d) : uvec2(gx, y);
    c = crunch(c, at);
  }
  // An export slice's image may start below the face's top row: march.w rows of
  // the face lie above its first row (0 elsewhere; whole numbers, exact as floats).
  imageStore(out_tex, ivec2(int(gx), int(y) - int(p.march.w)), vec4(c, 1.0));
}
