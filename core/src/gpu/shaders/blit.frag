#version 450
// Draws the preview's linear picture into the interface's target: encoded to sRGB
// here when the target does not encode on write (mode.x 1), else only clamped.
layout(set = 0, binding = 0) uniform texture2D picture;
layout(set = 0, binding = 1) uniform sampler samp;
layout(set = 0, binding = 2) uniform Mode {
  vec4 mode;
};

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

float srgb(float x) {
  float v = clamp(x, 0.0, 1.0);
  return v <= 0.0031308 ? v * 12.92 : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

void main() {
  vec3 c = texture(sampler2D(picture, samp), uv).rgb;
  if (mode.x > 0.5) {
    colour = vec4(srgb(c.r), srgb(c.g), srgb(c.b), 1.0);
  } else {
    colour = vec4(clamp(c, 0.0, 1.0), 1.0);
  }
}
