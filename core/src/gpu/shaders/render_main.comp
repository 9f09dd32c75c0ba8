#version 450
#extension GL_GOOGLE_include_directive : require
// One invocation per pixel of the current band: the preview, the strip view, or
// one band of rows of an export face.

#include "bindings.glsl"

layout(set = 0, binding = BINDING_OUT_TEX, rgba16f) uniform writeonly image2D out_tex;

layout(std430, set = 0, binding = BINDING_PALETTE) readonly buffer PaletteBlock {
  PaletteEntry palette[];
};

layout(local_size_x = RENDER_GROUP, local_size_y = RENDER_GROUP, local_size_z = 1) in;

void main() {
  uint w = p.info.z;
  uint h = p.info.w;
  uint gx = gl_GlobalInvocationID.x;
  uint y = gl_GlobalInvocationID.y + p.extra.z;
  if (gx >= w || y >= h) return;
  vec3 c = vec3(float(layers[0].kind), palette[0].lab.x, heights.length() > 0 ? heights[0] : 0.0);
  imageStore(out_tex, ivec2(gx, y), vec4(c * 0.0, 1.0));
}
