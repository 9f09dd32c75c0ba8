#version 450
// Draws the preview's linear picture into the interface's target: its light times
// the exposure's factor (mode.y), through the export's tone curve when it has one
// (mode.z 1: the fitted ACES curve the strip's conversion applies), then encoded
// to sRGB here when the target does not encode on write (mode.x 1), else only
// clamped. At a factor of 1 and no curve the picture is drawn as it is.
layout(set = 0, binding = 0) uniform texture2D picture;
layout(set = 0, binding = 1) uniform sampler samp;
layout(push_constant) uniform Mode {
  vec4 mode;
};

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

float srgb(float x) {
  float v = clamp(x, 0.0, 1.0);
  return v <= 0.0031308 ? v * 12.92 : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

// Narkowicz 2016, as strip::filmic: 0 for negatives and NaN, 1 past white.
float filmic(float x) {
  if (!(x > 0.0)) return 0.0;
  x = min(x, 16.0);
  return min(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 1.0);
}

void main() {
  vec3 c = texture(sampler2D(picture, samp), uv).rgb;
  if (mode.y != 1.0) c *= mode.y;
  if (mode.z > 0.5) c = vec3(filmic(c.r), filmic(c.g), filmic(c.b));
  if (mode.x > 0.5) {
    colour = vec4(srgb(c.r), srgb(c.g), srgb(c.b), 1.0);
  } else {
    colour = vec4(clamp(c, 0.0, 1.0), 1.0);
  }
}
