// The cube map's faces: where a direction lands and the direction through a
// face's pixel. Needs nothing else of the sky shader, so other shaders that walk
// a rendered face include it alone.
#ifndef NIMBRELL_CUBE_FACES_GLSL
#define NIMBRELL_CUBE_FACES_GLSL

// Where a direction lands on the cube: (u, v) from 0 to 1 measured from the face
// image's top left, and the face 0 to 5 (+X, -X, +Y, -Y, +Z, -Z).
struct FacePos {
  vec2 uv;
  uint face;
};

// The major axis wins ties toward X over Y and Z, and toward Y over Z, so a
// direction exactly on an edge such as (1, 1, 0) lands on +X and (0, 1, 1) on +Y.
// d must not be zero.
FacePos face_of(vec3 d) {
  vec3 a = abs(d);
  float m, s, t;
  uint face;
  if (a.x >= a.y && a.x >= a.z) {
    m = a.x;
    if (d.x > 0.0) { face = 0u; s = -d.z; t = -d.y; }
    else           { face = 1u; s = d.z;  t = -d.y; }
  } else if (a.y >= a.z) {
    m = a.y;
    if (d.y > 0.0) { face = 2u; s = d.x; t = d.z; }
    else           { face = 3u; s = d.x; t = -d.z; }
  } else {
    m = a.z;
    if (d.z > 0.0) { face = 4u; s = d.x;  t = -d.y; }
    else           { face = 5u; s = -d.x; t = -d.y; }
  }
  return FacePos(vec2(s, t) / m * 0.5 + 0.5, face);
}

// The direction through a face's image at (s, t), s from -1 (left) to 1 (right),
// t from -1 (top) to 1 (bottom); not normalised. Faces above 5 count as 5. This
// is the cube-map convention shared by Vulkan, OpenGL and Direct3D.
vec3 face_dir(uint face, float s, float t) {
  switch (face) {
    case 0u: return vec3(1.0, -t, -s);
    case 1u: return vec3(-1.0, -t, s);
    case 2u: return vec3(s, 1.0, t);
    case 3u: return vec3(s, -1.0, -t);
    case 4u: return vec3(s, -t, 1.0);
    default: return vec3(-s, -t, -1.0);
  }
}

#endif
