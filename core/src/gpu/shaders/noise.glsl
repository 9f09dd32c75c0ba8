// The shader's hash and gradient noise, shared by every kind that needs noise.
#ifndef NIMBRELL_NOISE_GLSL
#define NIMBRELL_NOISE_GLSL

// pcg3d (Jarzynski and Olano 2020), wrapping 32-bit arithmetic.
uvec3 pcg3d(uvec3 v) {
  v = v * 1664525u + 1013904223u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v ^= v >> 16u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  return v;
}

// Float to signed 32-bit integer, saturating: at grazing angles the noise's cells
// go far out of range, where a plain conversion is undefined.
ivec3 to_i32(vec3 x) {
  return ivec3(clamp(x, vec3(-2147483648.0), vec3(2147483520.0)));
}

// The pseudo-random gradient at a cell corner, each component -1 to 1.
vec3 gradient_at(vec3 corner) {
  uvec3 h = pcg3d(uvec3(to_i32(corner)));
  return vec3(h & 0xffffu) / 32767.5 - 1.0;
}

// Perlin-style gradient noise in 3-D, about -1 to 1.
float gnoise(vec3 q) {
  vec3 i = floor(q);
  vec3 f = q - i;
  vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
  float n000 = dot(gradient_at(i), f);
  float n100 = dot(gradient_at(i + vec3(1, 0, 0)), f - vec3(1, 0, 0));
  float n010 = dot(gradient_at(i + vec3(0, 1, 0)), f - vec3(0, 1, 0));
  float n110 = dot(gradient_at(i + vec3(1, 1, 0)), f - vec3(1, 1, 0));
  float n001 = dot(gradient_at(i + vec3(0, 0, 1)), f - vec3(0, 0, 1));
  float n101 = dot(gradient_at(i + vec3(1, 0, 1)), f - vec3(1, 0, 1));
  float n011 = dot(gradient_at(i + vec3(0, 1, 1)), f - vec3(0, 1, 1));
  float n111 = dot(gradient_at(i + vec3(1, 1, 1)), f - vec3(1, 1, 1));
  float x00 = mix(n000, n100, u.x);
  float x10 = mix(n010, n110, u.x);
  float x01 = mix(n001, n101, u.x);
  float x11 = mix(n011, n111, u.x);
  float y0 = mix(x00, x10, u.y);
  float y1 = mix(x01, x11, u.y);
  return mix(y0, y1, u.z);
}

// A float to unsigned 32-bit, saturating as a plain conversion would not.
uint to_u32(float x) {
  return uint(clamp(x, 0.0, 4294967040.0));
}

#endif
