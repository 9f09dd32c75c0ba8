// The prefilter's constants and its pass block, shared by C++ and the shaders of
// the image-based lighting (shaders/ibl_*.comp).
//
// The source cube and its mip chain live in one storage buffer, "ibl chain":
// level k (faces of side s = max(1, base >> k)) starts at texel offset_k, and
// each face is stored with a border of one texel all round (a copy of its
// neighbours' texels), w = s + 2 texels wide: texel (face f, column x, row y),
// x and y from -1 to s, is at (f * w + y + 1) * w + x + 1. A texel is two
// words, packHalf2x16(r, g) and packHalf2x16(b, 0): linear light as binary16,
// the texture's own precision. The prefiltered levels and the irradiance are
// written in that form too, one level a buffer, without borders: texel (f, x,
// y) at (f * s + y) * s + x.
#ifndef NIMBRELL_IBL_CONSTANTS_H
#define NIMBRELL_IBL_CONSTANTS_H

// Workgroup: 8 × 8 texels of one face; faces along z.
#define IBL_GROUP 8
// Each irradiance invocation integrates this many texels of a column, a
// quarter of the face apart, so each source texel read serves all of them.
#define IBL_IRRADIANCE_ROWS 4
// And each specular invocation this many: the lobe, read once a sample, serves
// them all.
#define IBL_SPECULAR_ROWS 4
// At most this many levels in the chain (a 1024 face halves to 1 in 11).
#define IBL_MOST_LEVELS 16
// At most this many lobe samples a specular level.
#define IBL_MOST_SAMPLES 1024

// The pass block (std140 uniform; one 256-byte slot a dispatch):
//   info.x  the chain's level-0 side
//   info.y  the chain's level count
//   info.z  the side of the faces this pass writes
//   info.w  gather: the face; down: the level read; border: the level
//           filled; specular: the sample count; irradiance: the level read
//   offsets[k / 4][k % 4]  the chain's level k's first texel

#endif
