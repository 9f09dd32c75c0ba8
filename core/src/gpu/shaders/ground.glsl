// The ground: the eye's height and the terrain, water and lava kinds. The kinds
// draw nothing yet; each returns its colour and coverage and moves depth to the
// surface it draws.
#ifndef NIMBRELL_GROUND_GLSL
#define NIMBRELL_GROUND_GLSL

// The land's height in metres under the point (x, z); 0 until the heightmap is read.
float ground(vec2 xz) {
  return 0.0;
}

// The eye stands ground.z above the land and any liquid's level.
float eye_height() {
  float g = 0.0;
  if (p.ground.x > 0.0) g = ground(vec2(0.0));
  if (p.basin.w > 0.0) g = max(g, p.basin.z);
  return g + p.ground.z;
}

vec4 terrain_layer(vec3 o, vec3 d, inout float depth, uint i) {
  return vec4(0.0);
}

vec4 water_layer(vec3 o, vec3 d, inout float depth, uint i) {
  return vec4(0.0);
}

vec4 lava_layer(vec3 o, vec3 d, inout float depth, uint i) {
  return vec4(0.0);
}

#endif
