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

// The kinds the pipeline draws, bit k for kind code k: the renderer specialises
// each pipeline to the kinds its preset uses, so that the code of every other kind
// folds away when the pipeline is made. Software drivers run both sides of every
// branch under a lane mask, so a kind left in costs every layer of every pixel.
// The default draws them all.
layout(constant_id = SPEC_KINDS_PRESENT) const uint KINDS_PRESENT = 0xffffu;

// Whether this pipeline draws the kind: a constant once specialised.
bool uses(uint kind) { return (KINDS_PRESENT & (1u << kind)) != 0u; }

// The distance reported when no surface is hit.
const float FAR = 1e30;
const float PI = 3.14159265;

// The eye's height in metres, set at the start of every eval(); the eye is at
// (0, eye_y, 0).
float eye_y = 0.0;

#endif
