// The packing of presets into the sky shader's blocks, checked on the CPU against
// numbers worked out independently of the code (by hand or with a separate script).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu/pack.h"

namespace nimbrell::gpu {
namespace {

using namespace nimbrell::kesp;

kesp::Layer layer(Body::Variant body, float opacity = 1, bool hidden = false,
                  Blend blend = Blend::normal) {
  kesp::Layer l = kesp::Layer::of(Body{std::move(body)});
  l.opacity = opacity;
  l.hidden = hidden;
  l.blend = blend;
  return l;
}

Preset preset_of(std::vector<kesp::Layer> layers, std::uint32_t seed = 1) {
  Preset p;
  p.seed = seed;
  p.layers = std::move(layers);
  return p;
}

void expect_vec(vec4 got, vec4 want, float tol = 1e-6f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
  EXPECT_NEAR(got.w, want.w, tol);
}

TEST(GpuPack, KindCodesAndFlags) {
  // Body tag -> shader code: the two numberings differ.
  const std::uint32_t code_of_tag[15] = {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 2};
  std::vector<kesp::Layer> layers;
  for (const Body& b : Body::all()) layers.push_back(kesp::Layer::of(b));
  Packed packed = pack(preset_of(layers));
  ASSERT_EQ(packed.count, 15u);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    EXPECT_EQ(packed.layers[i].kind, code_of_tag[layers[i].body.tag()]) << i;
  }
  for (std::size_t i = layers.size(); i < LAYER_SLOTS; ++i) {
    Layer zero{};
    EXPECT_EQ(std::memcmp(&packed.layers[i], &zero, sizeof zero), 0) << i;
  }

  struct Case {
    float opacity;
    bool hidden;
    Blend blend;
    float want_opacity;
    std::uint32_t want_flags;
  };
  const Case cases[] = {
      {1.7f, false, Blend::normal, 1, 0},      {-0.2f, false, Blend::add, 0, 256},
      {0.5f, true, Blend::multiply, 0.5f, 513}, {1, true, Blend::screen, 1, 769},
  };
  for (const Case& c : cases) {
    Packed p = pack(preset_of({layer(Calibration{}, c.opacity, c.hidden, c.blend)}));
    EXPECT_EQ(p.count, 1u);  // hidden layers are packed too
    EXPECT_EQ(p.layers[0].opacity, c.want_opacity);
    EXPECT_EQ(p.layers[0].flags, c.want_flags);
  }
}

TEST(GpuPack, ConversionsAndGradient) {
  EXPECT_FLOAT_EQ(rad(180), 3.1415926f);
  expect_vec(lin(paint(0xff8000, 2)), {2, 2 * 0.21586050f, 0, 0});
  expect_vec(toward({90, 0}), {1, 0, 0, 0});
  expect_vec(toward({0, 90}), {0, 1, 0, 0});
  expect_vec(toward({0, 0}), {0, 0, 1, 0});

  Gradient g;
  g.toward = {90, 0};
  g.stops.clear();
  for (int i = 0; i < 10; ++i) g.stops.push_back({i / 9.0f, paint(0x010101u * (i * 20))});
  Packed p = pack(preset_of({layer(g)}));
  EXPECT_EQ(p.layers[0].count, 8u);
  expect_vec(p.layers[0].axis, {1, 0, 0, 0});
  for (int i = 0; i < 8; ++i) {
    vec4 want = lin(g.stops[i].paint);
    want.w = i / 9.0f;
    expect_vec(p.layers[0].stops[i], want);
  }

  g.stops.clear();
  EXPECT_EQ(pack(preset_of({layer(g)})).layers[0].count, 0u);
}

TEST(GpuPack, SeedOffsets) {
  // Pinned values of lowbias32 and the seed offsets, from a separate script.
  EXPECT_EQ(hash32(0), 0u);
  EXPECT_EQ(hash32(1), 0x688990c0u);
  EXPECT_EQ(hash32(0x12345678), 0xf5e71c96u);
  EXPECT_EQ(layer_hash(7, 1), 0x9f0407bfu);
  expect_vec(seed_offset(7, 1), {73.7f, 714.4f, 46.5f, 0}, 1e-4f);
  expect_vec(seed_offset(7, 2), {934.4f, 716.9f, 204.8f, 0}, 1e-4f);
  expect_vec(seed_offset(0, 1), {308.9f, 870.4f, 729.1f, 0}, 1e-4f);

  // A preset's seed changes every layer's pattern; equal layer seeds share one.
  Noise n;
  n.seed = 7;
  Packed p = pack(preset_of({layer(n), layer(n)}, 1));
  expect_vec(p.layers[0].stops[3], seed_offset(7, 1));
  expect_vec(p.layers[1].stops[3], p.layers[0].stops[3], 0);

  Stars s;
  s.seed = 7;
  s.density = 6;
  Packed ps = pack(preset_of({layer(s)}, 1));
  // R = sqrt(6000 / 4 pi); the star seed is H & 0xffff.
  expect_vec(ps.layers[0].stops[0], {21.850969f, rad(0.12f), 6, 0.15f}, 1e-4f);
  expect_vec(ps.layers[0].stops[3], {1983, 0, 0, 0});
}

TEST(GpuPack, LightFrame) {
  struct Case {
    Dir toward;
    float spin;
    vec4 across, up;
  };
  const Case cases[] = {
      {{0, 0}, 0, {1, 0, 0, 0}, {0, 1, 0, 0}},
      {{0, 0}, 90, {0, 1, 0, 0}, {-1, 0, 0, 0}},
      {{90, 0}, 0, {0, 0, -1, 0}, {0, 1, 0, 0}},
      // Overhead the reference turns to (0, 0, -1): across stays +X.
      {{0, 90}, 0, {1, 0, 0, 0}, {0, 0, -1, 0}},
      {{0, -90}, 0, {1, 0, 0, 0}, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    auto f = light_frame(c.toward, c.spin);
    SCOPED_TRACE(testing::Message() << c.toward.yaw << " " << c.toward.pitch << " " << c.spin);
    expect_vec(f[0], c.across, 1e-5f);
    expect_vec(f[1], c.up, 1e-5f);
  }

  Light l;
  l.shape = Shape::ring;
  l.toward = {0, 90};
  l.width = 20;
  l.height = 30;
  l.thickness = 4;
  l.round = 5;
  l.softness = 2;
  l.glow = {1.5f, 10};
  Packed p = pack(preset_of({layer(l)}));
  expect_vec(p.layers[0].stops[0], {1, 0, 0, 0}, 1e-5f);
  expect_vec(p.layers[0].stops[2], {1, rad(20), rad(30), rad(4)});
  expect_vec(p.layers[0].stops[3], {rad(5), rad(2), 1, rad(10)});
  expect_vec(p.layers[0].stops[4], {2, 2, 2, 0});
}

// The turn's inverse, built from its rotations independently of the closed form.
TEST(GpuPack, Turn) {
  using M = std::array<std::array<double, 3>, 3>;
  auto mul = [](const M& a, const M& b) {
    M r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
  };
  auto ry = [](double t) { return M{{{cos(t), 0, sin(t)}, {0, 1, 0}, {-sin(t), 0, cos(t)}}}; };
  auto rx = [](double t) { return M{{{1, 0, 0}, {0, cos(t), -sin(t)}, {0, sin(t), cos(t)}}}; };
  auto rz = [](double t) { return M{{{cos(t), -sin(t), 0}, {sin(t), cos(t), 0}, {0, 0, 1}}}; };
  const Turn turns[] = {{0, 0, 0}, {90, 0, 0}, {0, 90, 0}, {0, 0, 90}, {30, -20, 45}, {-170, 60, 10}};
  for (const Turn& t : turns) {
    double k = 3.14159265358979 / 180;
    M box_to_world = mul(mul(ry(t.yaw * k), rx(-t.pitch * k)), rz(t.roll * k));
    auto cols = turn_columns(t);
    // World to box is the transpose; its column j is row j of box_to_world.
    for (int j = 0; j < 3; ++j) {
      SCOPED_TRACE(testing::Message() << t.yaw << " " << t.pitch << " " << t.roll << " col " << j);
      expect_vec(cols[j], {float(box_to_world[j][0]), float(box_to_world[j][1]),
                           float(box_to_world[j][2]), 0},
                 1e-5f);
    }
  }
  // Yaw 90 brings what lay ahead round to +X: world +X is the box's +Z.
  expect_vec(turn_columns({90, 0, 0})[0], {0, 0, 1, 0}, 1e-6f);
  // Pitch 90 raises it to +Y.
  expect_vec(turn_columns({0, 90, 0})[1], {0, 0, 1, 0}, 1e-6f);

  Preset p = preset_of({layer(Calibration{})});
  p.turn = {30, -20, 45};
  Params block = params(p, 1);
  auto cols = turn_columns(p.turn);
  expect_vec(block.turn0, cols[0], 0);
  expect_vec(block.turn1, cols[1], 0);
  expect_vec(block.turn2, cols[2], 0);
}

TEST(GpuPack, SceneSearches) {
  // Defaults.
  Scene none = scene(preset_of({layer(Calibration{})}));
  expect_vec(none.sun_dir, {0.40957603f, 0.57357645f, 0.7094065f, 1});
  vec4 default_dir = toward({30, 35});
  default_dir.w = 1;
  expect_vec(none.sun_dir, default_dir, 1e-6f);
  expect_vec(none.sun_light, {1, 1, 1, 0});
  expect_vec(none.ground, {0, 1, 30, 2048});
  expect_vec(none.basin, {1, 0, 0, 0});
  expect_vec(none.lava, {0, 0, 0, 1});
  EXPECT_FALSE(none.terrain);
  EXPECT_EQ(none.extra_w, 0u);

  Sun hidden_sun;
  hidden_sun.toward = {0, 10};
  Sun later_sun;
  later_sun.toward = {90, 0};
  later_sun.color = paint(0xff0000, 8);  // the intensity is not the light
  later_sun.light = 3;

  // A hidden sun lights nothing: the default stays.
  Scene hidden = scene(preset_of({layer(hidden_sun, 1, true)}));
  expect_vec(hidden.sun_dir, none.sun_dir);
  expect_vec(hidden.sun_light, {1, 1, 1, 0});
  // ... unless a later visible sun exists.
  Scene later = scene(preset_of({layer(hidden_sun, 1, true), layer(later_sun), layer(Sun{})}));
  expect_vec(later.sun_dir, {1, 0, 0, 1}, 1e-6f);
  expect_vec(later.sun_light, {3, 0, 0, 0});

  Terrain t1;
  t1.scale = 0.5f;
  t1.height = 0.2f;
  t1.eye = -3;
  t1.basin_radius = 0;
  t1.basin_depth = 2;
  Terrain t2;
  t2.scale = 100;
  Water water;
  water.level = -5;
  Lava lava;
  lava.level = 7;
  lava.color = paint(0xffffff, 3);
  lava.glow = {2, 0.5f};
  Scene s = scene(preset_of({layer(t2, 1, true), layer(lava), layer(t1), layer(water), layer(t2)}));
  EXPECT_TRUE(s.terrain);
  EXPECT_EQ(s.extra_w, 3u);  // the first visible terrain, index 2
  expect_vec(s.ground, {8, 1, 0, 2048});
  expect_vec(s.basin, {1, 1, 7, 2});  // the lava came first
  expect_vec(s.lava, {2, 2, 2, 1});   // bytes times glow strength; reach at least 1

  Scene w = scene(preset_of({layer(water), layer(lava)}));
  expect_vec(w.basin, {1, 0, -5, 1});
  expect_vec(w.lava, {0, 0, 0, 1});

  // The 33rd layer is neither packed nor searched.
  std::vector<kesp::Layer> many(32, layer(Calibration{}));
  many.push_back(layer(later_sun));
  Preset big = preset_of(many);
  EXPECT_EQ(pack(big).count, 32u);
  expect_vec(scene(big).sun_dir, none.sun_dir);
  EXPECT_EQ(params(big, 32).info.x, 32u);
}

// The sky pipeline is specialised to these bits: a kind missing from them is not
// drawn at all, so every visible layer's kind must be in them.
TEST(GpuPack, KindsPresent) {
  auto bit = [](std::uint32_t kind) { return 1u << kind; };
  std::vector<kesp::Layer> many(32, layer(Gradient{}));
  many.push_back(layer(Planet{}));
  struct Case {
    const char* what;
    Preset preset;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"no layers", preset_of({}), 0},
      {"one of each kind once", preset_of({layer(Gradient{}), layer(Light{}), layer(Gradient{})}),
       bit(KIND_GRADIENT) | bit(KIND_LIGHT)},
      {"hidden layers draw nothing", preset_of({layer(Stars{}, 1, true), layer(Band{})}),
       bit(KIND_BAND)},
      {"a transparent layer still counts", preset_of({layer(Nebula{}, 0)}), bit(KIND_NEBULA)},
      {"the water and the terrain it mirrors",
       preset_of({layer(Terrain{}), layer(Haze{}), layer(Water{}), layer(Sun{})}),
       bit(KIND_TERRAIN) | bit(KIND_HAZE) | bit(KIND_WATER) | bit(KIND_SUN)},
      {"a hidden terrain shapes nothing", preset_of({layer(Terrain{}, 1, true), layer(Lava{})}),
       bit(KIND_LAVA)},
      {"the 33rd layer is not packed", preset_of(many), bit(KIND_GRADIENT)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kinds_present(pack(c.preset)), c.want) << c.what;
  }

  // Every kind, and nothing beyond the shader's default of all of them.
  std::vector<kesp::Layer> all;
  for (const Body& b : Body::all()) all.push_back(kesp::Layer::of(b));
  EXPECT_EQ(kinds_present(pack(preset_of(all))), 0xfffeu);

  // Records past the count are not read.
  Packed stale = pack(preset_of({layer(Clouds{}), layer(Galaxy{})}));
  stale.count = 1;
  EXPECT_EQ(kinds_present(stale), bit(KIND_CLOUDS));
}

TEST(GpuPack, TerrainGen) {
  Terrain t;
  t.scale = 1000;
  t.ridges = 1.5f;
  t.power = 0;
  t.terrace_steps = 2.5f;
  t.terrace_softness = -1;
  t.craters = 0.25f;
  t.dunes_spacing = 300;
  t.dunes_height = 0.5f;
  t.detail = 0;
  t.seed = 7;
  Scene s = scene(preset_of({layer(t)}, 1));
  expect_vec(s.gen.shape, {1, 0.01f, 3, 0});  // halves away from zero
  expect_vec(s.gen.more, {0.25f, 27, 0.5f, 0});  // 8000 / 300 = 26.67
  EXPECT_EQ(s.gen.info, (uvec4{2048, 1, 0x9f0407bfu, 0}));

  t.dunes_height = 0;
  t.dunes_spacing = 1e5f;
  t.detail = 12;
  Scene off = scene(preset_of({layer(t)}, 1));
  EXPECT_EQ(off.gen.more.y, 0);
  EXPECT_EQ(off.gen.info.y, 8u);
  t.dunes_height = 1;
  EXPECT_EQ(scene(preset_of({layer(t)}, 1)).gen.more.y, 1);  // spacing beyond the tile: one wave
}

TEST(GpuPack, OtherKinds) {
  Planet pl;
  pl.size = 120;
  pl.rings_inner = 3;
  pl.rings_outer = 3;
  pl.surface = Surface::ice;
  pl.detail = 0;
  Packed p = pack(preset_of({layer(pl)}));
  EXPECT_NEAR(p.layers[0].stops[1].x, std::sin(rad(89)), 1e-6f);
  EXPECT_EQ(p.layers[0].stops[1].y, 1);
  EXPECT_EQ(p.layers[0].stops[1].z, 0);
  EXPECT_EQ(p.layers[0].stops[1].w, 0);
  EXPECT_EQ(p.layers[0].stops[0].w, 2);
  pl.rings_outer = 5;
  Packed q = pack(preset_of({layer(pl)}));
  EXPECT_EQ(q.layers[0].stops[1].z, 3);
  EXPECT_EQ(q.layers[0].stops[1].w, 5);

  Water w;
  w.level = 12;
  w.mirror = 3;
  Packed pw = pack(preset_of({layer(w)}));
  expect_vec(pw.layers[0].axis, {12, 0, 0, 0});
  expect_vec(pw.layers[0].stops[1], {12, 1, 0.4f, 0});

  Band b;
  b.at = 10;
  b.width = 20;
  b.softness = 0;
  b.floor = true;
  expect_vec(pack(preset_of({layer(b)})).layers[0].stops[0], {rad(10), rad(20), 0, 1});

  Sun sun;
  Packed ps = pack(preset_of({layer(sun)}));
  expect_vec(ps.layers[0].stops[0], {0, 0, 0, 0});
  expect_vec(ps.layers[0].stops[2], {0, rad(1.5f), rad(1.5f), 0});
  expect_vec(ps.layers[0].stops[3], {0, rad(0.4f), 0.35f, rad(12)});
}

TEST(GpuPack, ParamsAndCrunch) {
  Preset p = preset_of({layer(Calibration{}), layer(Calibration{})});
  Params block = params(p, 2);
  EXPECT_EQ(block.info, (uvec4{2, 0, 0, 0}));
  EXPECT_EQ(block.extra, (uvec4{1, 0, 0, 0}));
  expect_vec(block.march, {2, 6000, 384, 0});
  expect_vec(block.crunch, {0, 0, 0, 0});
  expect_vec(block.forward, {0, 0, 0, 0});

  Crunched off = crunch(p);
  ASSERT_EQ(off.palette.size(), 1u);
  expect_vec(off.palette[0].lab, {0, 0, 0, 0});

  // A calibration layer's three hues at 16 colours: 4 greys and 3 hue columns of 4.
  p.crunch = Crunch{16, 64, 1.5f};
  Crunched on = crunch(p);
  ASSERT_EQ(on.palette.size(), 16u);
  expect_vec(on.crunch, {16, 64, 1, 1.0f / 3});
  for (int i = 0; i < 4; ++i) expect_vec(on.palette[i].lab, {i / 3.0f, 0, 0, 0}, 1e-6f);
  expect_vec(params(p, 2).crunch, on.crunch);

  // Two colours: black and white, step 1.
  p.crunch = Crunch{2, 0, 0.5f};
  Crunched two = crunch(p);
  ASSERT_EQ(two.palette.size(), 2u);
  expect_vec(two.crunch, {2, 0, 0.5f, 1});
}

}  // namespace
}  // namespace nimbrell::gpu
