#version 450
// One triangle over the whole viewport; uv runs 0..1 across it, v growing
// downward (Vulkan's clip space has +Y down).
layout(location = 0) out vec2 uv;

void main() {
  uv = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
  gl_Position = vec4(uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, 0.0, 1.0);
}
