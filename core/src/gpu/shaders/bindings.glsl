// The sky shader's shared bindings and per-invocation state. Each entry module
// includes this first, then declares its own outputs (out_tex, probe_in/out,
// palette) before the frame's functions that use them.
#ifndef NIMBRELL_BINDINGS_GLSL
#define NIMBRELL_BINDINGS_GLSL

#include "blocks.h"

layout(std140, set = 0, binding = BINDING_PARAMS) uniform ParamsBlock {
  Params p;
};

layout(std430, set = 0, binding = BINDING_LAYERS) readonly buffer LayersBlock {
  Layer layers[LAYER_SLOTS];
};

// The heightmap, row by row, 0 to 1; read only where a terrain shapes the ground.
layout(std430, set = 0, binding = BINDING_HEIGHTS) readonly buffer HeightsBlock {
  float heights[];
};

// The distance reported when no surface is hit.
const float FAR = 1e30;
const float PI = 3.14159265;

// The eye's height in metres, set at the start of every eval(); the eye is at
// (0, eye_y, 0).
float eye_y = 0.0;

#endif
