#version 450
#extension GL_GOOGLE_include_directive : require
// A stand-in for render_main with its bindings, for the renderer's own tests: it
// paints each texel of the band with where it is and what the band's parameters
// said, so a test can check rows, columns, bands and the read-back's padding.
//   red   = x + samples / 8
//   green = y
//   blue  = the band's first row + face / 4

#include "bindings.glsl"

layout(set = 0, binding = BINDING_OUT_TEX, rgba16f) uniform writeonly image2D out_tex;

layout(std430, set = 0, binding = BINDING_PALETTE) readonly buffer PaletteBlock {
  PaletteEntry palette[];
};

layout(local_size_x = RENDER_GROUP, local_size_y = RENDER_GROUP, local_size_z = 1) in;

void main() {
  uint gx = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y + p.extra.z;
  if (gx >= p.info.z || y >= p.info.w) return;
  // Touch every binding so that the layout must hold them all.
  float zero = float(layers[0].kind) * 0.0 + palette[0].lab.w * 0.0 + heights[0] * 0.0;
  imageStore(out_tex, ivec2(int(gx), int(y) - int(p.march.w)),
             vec4(float(gx) + float(p.extra.x) / 8.0 + zero, float(y),
                  float(p.extra.z) + float(p.info.y) / 4.0, float(p.extra.y)));
}
