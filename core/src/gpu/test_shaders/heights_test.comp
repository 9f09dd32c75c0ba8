#version 450
#extension GL_GOOGLE_include_directive : require
// A stand-in for render_main with its bindings, for the heightmap's tests: it
// paints each texel (x, y) of the face with the height at texel
// (32 x + 7, 32 y + 13) of the map, so a test sees what the sky's dispatch read
// right after the heightmap's passes in the same command buffer.

#include "bindings.glsl"

layout(set = 0, binding = BINDING_OUT_TEX, rgba16f) uniform writeonly image2D out_tex;

layout(std430, set = 0, binding = BINDING_PALETTE) readonly buffer PaletteBlock {
  PaletteEntry palette[];
};

layout(local_size_x = RENDER_GROUP, local_size_y = RENDER_GROUP, local_size_z = 1) in;

void main() {
  uint gx = gl_GlobalInvocationID.x + uint(p.view.w);
  uint y = gl_GlobalInvocationID.y + p.extra.z;
  if (gx >= p.info.z || y >= p.info.w || gx >= 64u || y >= 64u) return;
  // Touch every binding so that the layout must hold them all.
  float zero = float(layers[0].kind) * 0.0 + palette[0].lab.w * 0.0;
  uint texel = (32u * y + 13u) * uint(HEIGHTMAP_SIDE) + 32u * gx + 7u;
  imageStore(out_tex, ivec2(gx, y), vec4(heights[texel] + zero, 0.0, 0.0, 1.0));
}
