// The sky shader's frame, run on the GPU (the software driver in CI): the faces'
// geometry, blending, the turn, the crunch, the kinds' specialised pipelines, the
// strip and look modes, supersampling and seams; colours probed toward chosen
// directions and small export faces read back, against values worked out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu_fixture.h"
#include "gpu/pack.h"
#include "gpu/half.h"
#include "gpu/renderer.h"
#include "gpu/shaders.h"
#include "spirv/frame_test.h"

namespace nimbrell::gpu {
namespace {

using namespace nimbrell::gpu::test;

Rgb times(Rgb c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }

// Where each face's image lands, read through its calibration pattern: the face's
// colour in open space, darker on a grid line, the arrow at the top (not the
// bottom), the sign on the left (not the right), a plus only on positive faces.
TEST_F(GpuShader, FaceOfPlacesEveryFaceTheRightWayRound) {
  Preset cal = preset_of({layer(Calibration{})});
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(testing::Message() << "face " << f);
    auto got = probe(cal, {face_uv(f, 3.0 / 16, 13.0 / 16), face_uv(f, 0.25, 13.0 / 16),
                           face_uv(f, 0.5, 0.24), face_uv(f, 0.5, 0.76),
                           face_uv(f, 0.35, 0.56), face_uv(f, 0.65, 0.56),
                           face_uv(f, 0.395, 0.52)});
    Rgb base = kCalibration[f];
    EXPECT_RGB(got[0], base, 1e-5f);
    EXPECT_RGB(got[1], times(base, 0.45f), 1e-5f);
    EXPECT_RGB(got[2], grey(1), 1e-5f);
    EXPECT_RGB(got[3], times(base, 0.45f), 1e-5f);
    EXPECT_RGB(got[4], grey(1), 1e-5f);
    EXPECT_RGB(got[5], base, 1e-5f);
    EXPECT_RGB(got[6], f % 2 == 0 ? grey(1) : base, 1e-5f);
  }
  // The length of the direction does not matter.
  EXPECT_RGB(probe1(cal, {30, 11.25f, -18.75f}), kCalibration[0], 1e-5f);
}

// Runs the frame's face functions on the GPU (the frame_test module): w = 0 asks
// face_of(xyz) as (u, v, face); w = f + 1 asks face_dir(f, x, y).
std::vector<vec4> run_frame(Device& d, const std::vector<vec4>& in) {
  const Binding bindings[] = {{BINDING_PROBE_IN, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
                              {BINDING_PROBE_OUT, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER}};
  auto pipeline = d.compute_pipeline("frame test", frame_test_spv, bindings);
  EXPECT_TRUE(pipeline.ok());
  const VkDeviceSize bytes = in.size() * sizeof(vec4);
  auto input = d.buffer("probe in", bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, Memory::upload,
                        std::as_bytes(std::span(in)));
  auto output = d.buffer("probe out", bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, Memory::readback);
  EXPECT_TRUE(input.ok() && output.ok());
  const Resource resources[] = {{BINDING_PROBE_IN, &input.value()},
                                {BINDING_PROBE_OUT, &output.value()}};
  auto set = d.descriptor_set("frame test", pipeline.value(), resources);
  auto commands = d.begin();
  EXPECT_TRUE(set.ok() && commands.ok());
  commands->dispatch(pipeline.value(), set.value(), {},
                     static_cast<std::uint32_t>((in.size() + PROBE_GROUP - 1) / PROBE_GROUP), 1);
  commands->compute_to_host();
  auto serial = d.submit(std::move(commands.value()));
  EXPECT_TRUE(serial.ok());
  EXPECT_TRUE(d.wait(serial.value()).ok());
  output->invalidate();
  std::vector<vec4> out(in.size());
  std::memcpy(out.data(), output->mapped().data(), bytes);
  return out;
}

TEST_F(GpuShader, FaceOfAndFaceDir) {
  Device& d = renderer_->device();
  const double steps[] = {-1, -0.75, -0.3, 0, 0.1, 0.5, 0.99, 1};
  std::vector<vec4> ask;
  for (int f = 0; f < 6; ++f) {
    for (double s : steps) {
      for (double t : steps) ask.push_back({float(s), float(t), 0, float(f + 1)});
    }
  }
  std::vector<vec4> dirs = run_frame(d, ask);
  // face_dir is the table, exactly.
  for (std::size_t i = 0; i < ask.size(); ++i) {
    Dir3 want = face_point(int(ask[i].w) - 1, ask[i].x, ask[i].y);
    EXPECT_EQ(dirs[i], (vec4{want[0], want[1], want[2], 0})) << i;
  }
  // face_of takes it back to the same face and place, scaled or not.
  std::vector<vec4> back;
  for (const vec4& v : dirs) back.push_back({v.x * 3, v.y * 3, v.z * 3, 0});
  std::vector<vec4> got = run_frame(d, back);
  for (std::size_t i = 0; i < ask.size(); ++i) {
    if (std::abs(ask[i].x) == 1 || std::abs(ask[i].y) == 1) continue;  // edges: below
    SCOPED_TRACE(testing::Message() << "face " << ask[i].w - 1 << " at " << ask[i].x << " " << ask[i].y);
    EXPECT_EQ(got[i].z, ask[i].w - 1);
    EXPECT_NEAR(got[i].x, (ask[i].x + 1) / 2, 1e-6f);
    EXPECT_NEAR(got[i].y, (ask[i].y + 1) / 2, 1e-6f);
  }

  // Ties go to X over Y and Z, and to Y over Z; the sign is + only above 0.
  struct Edge {
    vec4 d;
    float face, u, v;
  };
  const Edge edges[] = {
      {{1, 1, 0, 0}, 0, 0.5f, 0},  {{0, 1, 1, 0}, 2, 0.5f, 1},  {{1, 1, 1, 0}, 0, 0, 0},
      {{-1, 1, 0, 0}, 1, 0.5f, 0}, {{0, -1, -1, 0}, 3, 0.5f, 1}, {{1, 0, -1, 0}, 0, 1, 0.5f},
      {{-1, -1, -1, 0}, 1, 0, 1},  {{0, 0, -2, 0}, 5, 0.5f, 0.5f}, {{-0.0f, 0, 0.5f, 0}, 4, 0.5f, 0.5f},
  };
  std::vector<vec4> edge_dirs;
  for (const Edge& e : edges) edge_dirs.push_back(e.d);
  std::vector<vec4> edge_got = run_frame(d, edge_dirs);
  for (std::size_t i = 0; i < std::size(edges); ++i) {
    EXPECT_EQ(edge_got[i], (vec4{edges[i].u, edges[i].v, edges[i].face, 0})) << i;
  }

  // Face indices above 5 count as 5.
  auto high = run_frame(d, {{0.25f, -0.5f, 0, 10}, {0.25f, -0.5f, 0, 6}});
  EXPECT_EQ(high[0], (vec4{-0.25f, 0.5f, -1, 0}));
  EXPECT_EQ(high[1], high[0]);
}

TEST_F(GpuShader, Blending) {
  struct Case {
    Blend blend;
    float below, above, opacity, want;
  };
  const Case cases[] = {
      {Blend::normal, 0.5f, 0.25f, 0.5f, 0.375f},
      {Blend::add, 0.5f, 0.25f, 0.5f, 0.625f},
      {Blend::multiply, 0.5f, 0.25f, 0.5f, 0.3125f},
      {Blend::screen, 0.5f, 0.25f, 0.5f, 0.5625f},  // mix(0.5, 0.625, 0.5)
      // Screen above 1 never darkens: 8 + 2 - 16 would be -6.
      {Blend::screen, 8, 2, 1, 8},
      {Blend::screen, 0.5f, 2, 1, 1.5f},
      // Codes the format has no word for blend as normal.
      {static_cast<Blend>(7), 0.5f, 0.25f, 0.5f, 0.375f},
      {static_cast<Blend>(200), 0.5f, 0.25f, 1, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "blend " << int(c.blend) << " " << c.below << " " << c.above);
    Preset p = preset_of({layer(flat(paint(0xffffff, c.below))),
                          layer(flat(paint(0xffffff, c.above)), c.blend, c.opacity)});
    EXPECT_RGB(probe1(p, {0, 0, 1}), grey(c.want), 1e-5f);
  }
}

TEST_F(GpuShader, NothingVisibleIsBlack) {
  Preset empty = preset_of({});
  Preset hidden = preset_of({layer(flat(paint(0xffffff, 3)), Blend::normal, 1, true),
                             layer(Calibration{}, Blend::add, 1, true), layer(Sun{}, Blend::add, 1, true)});
  std::vector<Dir3> dirs = {{0, 0, 1}, {0, 1, 0}, {0, -1, 0}, dir(30, 20), {-1, 0.2f, 0.1f}};
  for (const Preset* p : {&empty, &hidden}) {
    for (const Rgb& c : probe(*p, dirs)) EXPECT_RGB(c, grey(0), 0);
  }
}

TEST_F(GpuShader, TurnTurnsTheBox) {
  // Yaw 90 brings what lay ahead (+Z, the +Z face's blue) round to +X.
  Preset p = preset_of({layer(Calibration{})});
  p.turn = {90, 0, 0};
  EXPECT_RGB(probe1(p, face_uv(0, 3.0 / 16, 13.0 / 16)), kCalibration[4], 1e-4f);
}

// The crunch: big pixels of one colour each, every colour one of the palette's,
// and light past white matched below white and scaled back.
TEST_F(GpuShader, CrunchSnapsToThePalette) {
  constexpr std::uint32_t n = 32;
  Preset p = preset_of({layer(Calibration{})});
  p.crunch = Crunch{16, 8, 0};
  Crunched blocks = crunch(p);
  std::vector<Rgb> colours;
  for (const PaletteEntry& e : blocks.palette) {
    colours.push_back(linear({e.lab.x, e.lab.y, e.lab.z}));
  }
  auto nearest = [&](Rgb c, float scale) {
    float best = 1e9f;
    for (const Rgb& q : colours) {
      float d = 0;
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(c[k] - q[k] * scale));
      best = std::min(best, d);
    }
    return best;
  };
  for (std::uint32_t f : {0u, 3u, 5u}) {
    SCOPED_TRACE(testing::Message() << "face " << f);
    auto img = face(p, f, n, 2);
    ASSERT_EQ(img.size(), n * n * 3);
    for (std::uint32_t y = 0; y < n; ++y) {
      for (std::uint32_t x = 0; x < n; ++x) {
        Rgb c = pixel(img, n, x, y);
        EXPECT_LT(nearest(c, 1), 2e-3f) << x << " " << y;
        EXPECT_EQ(c, pixel(img, n, x & ~3u, y & ~3u)) << x << " " << y;  // 4 x 4 flat
      }
    }
  }

  // Past white: (3, 1.5, 0.2) is matched as (1, 0.5, 0.0667) and scaled by 3.
  Gradient g;
  g.stops = {{0, Paint{{255, 188, 75}, 3}}};
  Preset bright = preset_of({layer(g)});
  bright.crunch = Crunch{64, 0, 0};
  Crunched pal = crunch(bright);
  colours.clear();
  for (const PaletteEntry& e : pal.palette) colours.push_back(linear({e.lab.x, e.lab.y, e.lab.z}));
  auto img = face(bright, 4, 8);
  ASSERT_EQ(img.size(), 8u * 8 * 3);
  Rgb c = pixel(img, 8, 3, 3);
  EXPECT_GT(c[0], 2.5f);
  EXPECT_LT(nearest(c, 3), 1e-2f);
}

// render_main dispatched by hand over a w x h picture with the given block, so
// the modes the export never uses (the preview's look, the strip) are reached.
std::vector<float> render_picture(Device& d, const Preset& preset, Params block) {
  const std::uint32_t w = block.info.z, h = block.info.w;
  Packed packed = pack(preset);
  block.info.x = packed.count;
  Crunched crunched = crunch(preset);
  const VkBufferUsageFlags storage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  const EntryModule& m = render_main_module();
  auto pipeline = d.compute_pipeline("render test", m.spirv, m.bindings);
  auto params_buffer = d.buffer("params", sizeof block, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                Memory::upload, std::as_bytes(std::span(&block, 1)));
  auto layers = d.buffer("layers", sizeof packed.layers, storage, Memory::upload,
                         std::as_bytes(std::span(packed.layers)));
  auto palette = d.buffer("palette", crunched.palette.size() * sizeof(PaletteEntry), storage,
                          Memory::upload, std::as_bytes(std::span(crunched.palette)));
  auto heights = d.buffer("heights", 16, storage, Memory::upload);
  auto image = d.storage_image("picture", w, h);
  const std::uint32_t row_bytes = (w * 8 + 255) / 256 * 256;
  auto readback = d.buffer("readback", VkDeviceSize{row_bytes} * h,
                           VK_BUFFER_USAGE_TRANSFER_DST_BIT, Memory::readback);
  EXPECT_TRUE(pipeline.ok() && params_buffer.ok() && layers.ok() && palette.ok() &&
              heights.ok() && image.ok() && readback.ok());
  const Resource resources[] = {
      {BINDING_PARAMS, &params_buffer.value()}, {BINDING_LAYERS, &layers.value()},
      {BINDING_OUT_TEX, &image.value()},        {BINDING_HEIGHTS, &heights.value()},
      {BINDING_PALETTE, &palette.value()},
  };
  auto set = d.descriptor_set("render test", pipeline.value(), resources);
  auto commands = d.begin();
  EXPECT_TRUE(set.ok() && commands.ok());
  Image* targets[] = {&image.value()};
  commands->dispatch(pipeline.value(), set.value(), targets, (w + 7) / 8, (h + 7) / 8);
  commands->copy_to_buffer(image.value(), readback.value(), row_bytes);
  auto serial = d.submit(std::move(commands.value()));
  EXPECT_TRUE(serial.ok());
  EXPECT_TRUE(d.wait(serial.value()).ok());
  readback->invalidate();
  std::vector<float> out;
  const std::byte* bytes = readback->mapped().data();
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        std::uint16_t half;
        std::memcpy(&half, bytes + std::size_t(y) * row_bytes + x * 8 + k * 2, 2);
        out.push_back(half_to_float(half));
      }
    }
  }
  return out;
}

Params picture_block(std::uint32_t mode, std::uint32_t w, std::uint32_t h, std::uint32_t ss,
                     std::uint32_t face = 0) {
  Params block = params(Preset{}, 0);
  block.info = {0, face, w, h};
  block.extra = {ss, mode, 0, 0};
  block.view = {1, float(w) / float(h), 2.0f / float(h), 0};
  return block;
}

// The renderer specialises its pipelines to the kinds a preset draws; each set of
// kinds, met in any order and met again, draws exactly what the shader that keeps
// every kind draws. The water mirrors the space kinds and the sun (sky_only) and
// hazes them; the second preset draws no kind of the first, the third only its sky.
TEST_F(GpuShader, EverySetOfKindsDrawsAsTheWholeShader) {
  constexpr std::uint32_t n = 16;
  Water water;
  water.level = 0;
  water.mirror = 0.8f;
  Lava lava;
  lava.level = 0;
  Light light;
  light.toward = {0, 10};
  Gradient sky;
  sky.stops = {{0, paint(0x203040)}, {1, paint(0x80a0ff)}};
  const Preset presets[] = {
      preset_of({layer(sky), layer(Sun{}), layer(Stars{}), layer(Galaxy{}), layer(Planet{}),
                 layer(water), layer(Haze{})}),
      preset_of({layer(Calibration{}), layer(Noise{}, Blend::multiply, 0.5f), layer(Clouds{}),
                 layer(lava)}),
      preset_of({layer(sky), layer(light), layer(Band{}), layer(Nebula{}, Blend::screen)}),
  };
  std::vector<std::vector<float>> wholes;
  for (const Preset& preset : presets) {
    Params block = params(preset, pack(preset).count);
    block.view = {0, 0, 2.0f / n, 0};
    block.info = {0, 4, n, n};
    block.extra = {1, MODE_FACE, 0, block.extra.w};
    block.march = {1, 3000, 192, 0};
    wholes.push_back(render_picture(renderer_->device(), preset, block));
    EXPECT_GT(*std::max_element(wholes.back().begin(), wholes.back().end()), 0.0f);
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < std::size(presets); ++i) {
      EXPECT_EQ(face(presets[i], 4, n), wholes[i]) << "preset " << i << ", round " << round;
    }
  }
}

// The strip lays the six faces side by side; the look with a 90-degree field of
// view down an axis is that axis's face, the right way up.
TEST_F(GpuShader, StripAndLookModes) {
  constexpr std::uint32_t n = 32;
  Device& d = renderer_->device();
  Preset cal = preset_of({layer(Calibration{})});
  std::vector<std::vector<float>> faces;
  for (std::uint32_t f = 0; f < 6; ++f) faces.push_back(render_picture(d, cal, picture_block(MODE_FACE, n, n, 1, f)));
  auto strip = render_picture(d, cal, picture_block(MODE_STRIP, 6 * n, n, 1));
  ASSERT_EQ(strip.size(), 6u * n * n * 3);
  for (std::uint32_t f = 0; f < 6; ++f) {
    SCOPED_TRACE(testing::Message() << "face " << f);
    ASSERT_EQ(faces[f].size(), n * n * 3);
    for (std::uint32_t y = 0; y < n; ++y)
      for (std::uint32_t x = 0; x < n; ++x)
        EXPECT_RGB(pixel(strip, 6 * n, f * n + x, y), pixel(faces[f], n, x, y), 2e-3f);
    // The export path renders the same face.
    auto exported = face(cal, f, n);
    ASSERT_EQ(exported.size(), n * n * 3);
    EXPECT_EQ(exported, faces[f]);
  }

  struct Look {
    vec4 forward, right, up;
    std::uint32_t face;
  };
  const Look looks[] = {{{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, 4},
                        {{1, 0, 0, 0}, {0, 0, -1, 0}, {0, 1, 0, 0}, 0},
                        {{0, 0, -1, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, 5}};
  for (const Look& l : looks) {
    SCOPED_TRACE(testing::Message() << "look at face " << l.face);
    Params block = picture_block(MODE_LOOK, n, n, 1);
    block.forward = l.forward;
    block.right = l.right;
    block.up = l.up;
    auto look = render_picture(d, cal, block);
    for (std::uint32_t y = 0; y < n; ++y)
      for (std::uint32_t x = 0; x < n; ++x)
        EXPECT_RGB(pixel(look, n, x, y), pixel(faces[l.face], n, x, y), 2e-3f);
  }
}

// Samples: ss x ss directions a pixel, averaged; 0 samples counts as 1.
TEST_F(GpuShader, Supersampling) {
  constexpr std::uint32_t n = 8;
  Device& d = renderer_->device();
  Light l;
  l.toward = {0, 0};
  l.width = 20;
  l.softness = 0;
  l.color = paint(0xffffff);
  Preset p = preset_of({layer(l)});
  auto zero = render_picture(d, p, picture_block(MODE_FACE, n, n, 0, 4));
  auto one = render_picture(d, p, picture_block(MODE_FACE, n, n, 1, 4));
  EXPECT_EQ(zero, one);
  auto two = render_picture(d, p, picture_block(MODE_FACE, n, n, 2, 4));
  std::vector<Dir3> dirs;
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x)
      for (double sy : {0.25, 0.75})
        for (double sx : {0.25, 0.75}) dirs.push_back(face_point(4, (x + sx) / n * 2 - 1, (y + sy) / n * 2 - 1));
  auto probed = probe(p, dirs);
  int partial = 0;
  for (std::uint32_t i = 0; i < n * n; ++i) {
    float mean = (probed[4 * i][0] + probed[4 * i + 1][0] + probed[4 * i + 2][0] + probed[4 * i + 3][0]) / 4;
    EXPECT_NEAR(two[3 * i], mean, 1e-3f) << i;
    if (mean > 0.1f && mean < 0.9f) ++partial;
  }
  EXPECT_GT(partial, 0);  // the disc's edge does fall between samples
}

// Neighbouring faces meet without a seam: across each shared edge the colour
// changes no more than between neighbouring pixels inside a face.
TEST_F(GpuShader, FacesMeetWithoutSeams) {
  constexpr std::uint32_t n = 48;
  Noise noise;
  noise.scale = 4;
  noise.low = paint(0x000000);
  noise.high = paint(0xffffff);
  Gradient g;
  Preset p = preset_of({layer(g), layer(noise, Blend::multiply)});
  std::vector<std::vector<float>> faces;
  for (std::uint32_t f = 0; f < 6; ++f) faces.push_back(face(p, f, n));
  for (const auto& f : faces) ASSERT_EQ(f.size(), n * n * 3);

  SeamSteps steps = seam_steps(faces, n);
  EXPECT_GT(steps.within, 0.01f);                   // the noise does vary
  EXPECT_LT(steps.across, steps.within * 2 + 1e-3f);  // and runs on across the edges
}

}  // namespace
}  // namespace nimbrell::gpu
