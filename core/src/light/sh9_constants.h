// The real spherical harmonics of order 2 (bands l = 0, 1, 2: nine functions) as
// the sky's lighting uses them, shared by C++ and the projection shader. With a
// unit direction (x, y, z) in the cube map's own space (+Y up), in this order:
//
//   0  Y(0, 0)  = SH_C0                      3  Y(1, 1)  = SH_C1 x
//   1  Y(1,-1)  = SH_C1 y                    4  Y(2,-2)  = SH_C2 x y
//   2  Y(1, 0)  = SH_C1 z                    5  Y(2,-1)  = SH_C2 y z
//   6  Y(2, 0)  = SH_C3 (3 z² - 1)           7  Y(2, 1)  = SH_C2 x z
//   8  Y(2, 2)  = SH_C4 (x² - y²)
//
// Orthonormal over the sphere (∫ Y_i Y_j dω = 1 when i = j, else 0).
#ifndef NIMBRELL_SH9_CONSTANTS_H
#define NIMBRELL_SH9_CONSTANTS_H

#define SH_C0 0.28209479177387814  // 1 / (2 √π)
#define SH_C1 0.48860251190291992  // √3 / (2 √π)
#define SH_C2 1.09254843059207907  // √15 / (2 √π)
#define SH_C3 0.31539156525252001  // √5 / (4 √π)
#define SH_C4 0.54627421529603953  // √15 / (4 √π)

// Workgroup of the projection: 8 × 8 texels of one face.
#define SH9_GROUP 8
// What each workgroup writes: nine vec4 (a coefficient's R, G, B weighted by
// solid angle) and one more whose x is the group's solid angle.
#define SH9_PARTIAL_VEC4S 10

#endif
