// The frame of the sky shader: the cube map's faces, OKLab both ways, and how a
// layer's result blends over what lies below it.
#ifndef NIMBRELL_FRAME_GLSL
#define NIMBRELL_FRAME_GLSL

#include "cube_faces.glsl"

// Linear sRGB to OKLab (Ottosson 2020). LMS are floored at 0 before the cube root.
vec3 oklab(vec3 c) {
  float l = 0.4122214708 * c.r + 0.5363325363 * c.g + 0.0514459929 * c.b;
  float m = 0.2119034982 * c.r + 0.6806995451 * c.g + 0.1073969566 * c.b;
  float s = 0.0883024619 * c.r + 0.2817188376 * c.g + 0.6299787005 * c.b;
  l = pow(max(l, 0.0), 1.0 / 3.0);
  m = pow(max(m, 0.0), 1.0 / 3.0);
  s = pow(max(s, 0.0), 1.0 / 3.0);
  return vec3(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
              1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
              0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s);
}

// OKLab back to linear sRGB, each channel floored at 0.
vec3 linear_from_oklab(vec3 q) {
  float l = q.x + 0.3963377774 * q.y + 0.2158037573 * q.z;
  float m = q.x - 0.1055613458 * q.y - 0.0638541728 * q.z;
  float s = q.x - 0.0894841775 * q.y - 1.2914855480 * q.z;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  return max(vec3(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
                  -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
                  -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s),
             vec3(0.0));
}

// Layer i's result v (colour, coverage) over the colour c so far. A coverage of 0
// leaves c as it is in every mode.
vec3 blend(vec3 c, vec4 v, uint i) {
  float a = clamp(v.w * layers[i].opacity, 0.0, 1.0);
  uint code = (layers[i].flags >> 8) & 255u;
  if (code == BLEND_ADD) return c + v.rgb * a;
  if (code == BLEND_MULTIPLY) return mix(c, c * v.rgb, a);
  // Screen is c + v - c v only between 0 and 1; above 1 (a bright light over a
  // brighter sun) that goes negative, so never let it darken what is below.
  if (code == BLEND_SCREEN) return mix(c, max(c, c + v.rgb - c * v.rgb), a);
  return mix(c, v.rgb, a);  // normal, and any code not assigned
}

#endif
