// The terrain's heightmap made on the GPU (gpu/ground) on the machine's driver:
// the tile's seams, its range, flat maps, terraces, the switches that turn dunes
// and octaves off, and the cache that must name what the map really holds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gpu/ground.h"
#include "gpu/preview_target.h"
#include "gpu_fixture.h"
#include "spirv/heights_test.h"

namespace nimbrell::gpu::test {
namespace {

constexpr std::uint32_t kSide = HEIGHTMAP_SIDE;

Preset terrain_preset(const Terrain& t) { return preset_of({layer(t)}); }
Gen gen_of(const Terrain& t) { return scene(terrain_preset(t)).gen; }

// A terrain with neither craters nor dunes nor terraces, of three octaves.
Terrain plain_terrain() {
  Terrain t;
  t.seed = 7;
  t.detail = 3;
  return t;
}

// The cheapest map a terrain makes, for the tests that only count generations.
Terrain quick_terrain(std::uint32_t seed) {
  Terrain t;
  t.detail = 1;
  t.seed = seed;
  return t;
}

// The generation's formulas in double precision, for a few texels.
std::array<std::uint32_t, 3> pcg3d(std::array<std::uint32_t, 3> v) {
  for (auto& c : v) c = c * 1664525u + 1013904223u;
  v[0] += v[1] * v[2];
  v[1] += v[2] * v[0];
  v[2] += v[0] * v[1];
  for (auto& c : v) c ^= c >> 16u;
  v[0] += v[1] * v[2];
  v[1] += v[2] * v[0];
  v[2] += v[0] * v[1];
  return v;
}

std::uint32_t wrap(long c, long period) { return std::uint32_t(((c % period) + period) % period); }
double hash01(std::uint32_t h) { return (h & 0xffffu) / 65535.0; }
double fade(double f) { return f * f * f * (f * (f * 6 - 15) + 10); }

double tile_noise(double qx, double qy, long period, std::uint32_t seed) {
  double ix = std::floor(qx), iy = std::floor(qy), fx = qx - ix, fy = qy - iy;
  auto corner = [&](int kx, int ky) {
    auto h = pcg3d({wrap(long(ix) + kx, period), wrap(long(iy) + ky, period), seed});
    double a = (h[0] & 0xffffu) * (6.2831853 / 65536);
    return std::cos(a) * (fx - kx) + std::sin(a) * (fy - ky);
  };
  double ux = fade(fx), uy = fade(fy);
  double bottom = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * ux;
  double top = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * ux;
  return bottom + (top - bottom) * uy;
}

double craters(double u, double v, std::uint32_t seed) {
  double sum = 0;
  long cells = 5;
  for (std::uint32_t k = 0; k < 4; ++k, cells *= 3) {
    double qx = u * cells, qy = v * cells;
    for (int y = -1; y <= 1; ++y) {
      for (int x = -1; x <= 1; ++x) {
        long cx = long(std::floor(qx)) + x, cy = long(std::floor(qy)) + y;
        auto h = pcg3d({wrap(cx, cells), wrap(cy, cells), seed + k * 7919u + 101u});
        if ((h[2] & 255u) > 150u) continue;
        double radius = 0.18 + 0.27 * hash01(h[2] >> 8);
        double r = std::hypot(qx - (cx + 0.2 + 0.6 * hash01(h[0])),
                              qy - (cy + 0.2 + 0.6 * hash01(h[1]))) / radius;
        double profile = r < 1 ? r * r - 0.7 : 0.3 * std::exp(-(r - 1) * (r - 1) * 10);
        sum += profile * radius / cells * 6;
      }
    }
  }
  return sum;
}

double dune_wave(double phase) {
  double f = phase - std::floor(phase);
  return f < 0.72 ? std::pow(f / 0.72, 1.5) : std::pow((1 - f) / 0.28, 2);
}

double dunes(double u, double v, double waves, std::uint32_t seed) {
  auto even = [](double x) { return std::nearbyint(x); };  // halves to even
  double bend = tile_noise(u * 3, v * 3, 3, seed + 31) * 1.6 + tile_noise(u * 9, v * 9, 9, seed + 37) * 0.35;
  double primary = dune_wave(u * waves + v * even(waves * 0.3) + bend);
  double small = even(waves * 2.3);
  double crossing = dune_wave(u * even(small * 0.45) - v * small + bend * 2);
  double amp = std::clamp(0.65 + tile_noise(u * 5, v * 5, 5, seed + 41) * 1.1, 0.15, 1.0);
  return ((primary - 0.5) * 0.8 + (crossing - 0.5) * 0.2) * amp * 0.6;
}

double raw_height(const Gen& g, std::uint32_t x, std::uint32_t y) {
  double u = (x + 0.5) / g.info.x, v = (y + 0.5) / g.info.x;
  long period = 8;
  double amp = 1, norm = 0, fb = 0, rg = 0, weight = 1;
  for (std::uint32_t o = 0; o < g.info.y; ++o, period *= 2) {
    double n = tile_noise(u * period, v * period, period, g.info.z + o * 7919u);
    fb += n * amp;
    double r = (1 - std::abs(n) * 1.4) * (1 - std::abs(n) * 1.4);
    rg += r * amp * weight;
    weight = std::clamp(r * 1.5, 0.0, 1.0);
    norm += amp;
    amp *= 0.5;
  }
  double h = fb / norm + (rg / norm - fb / norm) * g.shape.x;
  if (g.more.x > 0) h += craters(u, v, g.info.z) * g.more.x;
  if (g.more.y > 0) h += dunes(u, v, g.more.y, g.info.z) * g.more.z;
  return h;
}

class GpuHeightmap : public GpuShader {
 protected:
  static Ground& ground() { return renderer_->ground(); }
  static Device& device() { return renderer_->device(); }

  // Generates `gen` in a submission of its own and reads the map back.
  static std::vector<float> generate(const Gen& gen) {
    auto commands = device().begin();
    EXPECT_TRUE(commands.ok());
    auto recorded = ground().prepare(commands.value(), gen);
    EXPECT_TRUE(recorded.ok() && recorded.value()) << "the block was generated before";
    EXPECT_TRUE(device().submit(std::move(commands.value())).ok());
    auto heights = ground().read_heights();
    EXPECT_TRUE(heights.ok());
    return heights.ok() ? heights.value() : std::vector<float>(std::size_t{kSide} * kSide);
  }

  // Records the preset's ground into a new command buffer; submits it when asked,
  // else drops it. Returns whether a generation was recorded.
  static bool prepare(const Preset& preset, bool submit = true) {
    auto commands = device().begin();
    EXPECT_TRUE(commands.ok());
    auto recorded = renderer_->prepare_ground(commands.value(), preset);
    EXPECT_TRUE(recorded.ok());
    if (submit) {
      EXPECT_TRUE(device().submit(std::move(commands.value())).ok());
    }
    return recorded.ok() && recorded.value();
  }
};

float at(const std::vector<float>& map, std::uint32_t x, std::uint32_t y) {
  return map[std::size_t{y} * kSide + x];
}

TEST_F(GpuHeightmap, TilesWithoutASeamAndSpansZeroToOne) {
  Terrain t = plain_terrain();
  t.detail = 8;  // the finest octave repeats every 1024 cells across the tile
  t.craters = 0.8f;
  t.dunes_spacing = 300;  // 40 waves across the 12 km tile
  t.dunes_height = 0.6f;
  const Gen gen = gen_of(t);
  ASSERT_GT(gen.more.x, 0);
  ASSERT_GT(gen.more.y, 0);
  const std::vector<float> map = generate(gen);

  // The worst step between neighbours inside the tile, and across its edges
  // (column 2047 to column 0, row 2047 to row 0).
  float within = 0, across = 0;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x + 1 < kSide; ++x) {
      within = std::max(within, std::abs(at(map, x + 1, y) - at(map, x, y)));
      within = std::max(within, std::abs(at(map, y, x + 1) - at(map, y, x)));
    }
    across = std::max(across, std::abs(at(map, 0, y) - at(map, kSide - 1, y)));
    across = std::max(across, std::abs(at(map, y, 0) - at(map, y, kSide - 1)));
  }
  EXPECT_GT(within, 0.0f);
  EXPECT_LE(across, within * 1.25f) << "within " << within;

  auto [lo, hi] = std::minmax_element(map.begin(), map.end());
  EXPECT_EQ(*lo, 0.0f);
  EXPECT_NEAR(*hi, 1.0f, 1e-6f);
  EXPECT_TRUE(std::none_of(map.begin(), map.end(), [](float h) { return std::isnan(h); }));
}

// A side of 16 texels: the map against the formulas, with every part switched on
// and 15 waves, where rounding 4.5 to even and away from zero differ.
TEST_F(GpuHeightmap, FollowsTheFormulas) {
  Gen gen{};
  gen.shape = {0.6f, 1, 0, 0};
  gen.more = {0.7f, 15, 0.8f, 0};
  gen.info = {16, 5, layer_hash(3, 9), 0};
  const std::vector<float> map = generate(gen);
  std::vector<double> want;
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) want.push_back(raw_height(gen, x, y));
  }
  auto [lo, hi] = std::minmax_element(want.begin(), want.end());
  const double low = *lo, span = *hi - *lo;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(map[i], (want[i] - low) / span, 2e-4) << "texel " << i % 16 << ", " << i / 16;
  }
}

// Sides of 4 put every texel's middle on a lattice point of every octave, where
// gradient noise is 0: all raw heights come out equal, and the range is empty.
TEST_F(GpuHeightmap, AFlatMapScalesToZero) {
  Gen flat = gen_of(plain_terrain());
  flat.info.x = 4;
  const std::vector<float> map = generate(flat);
  for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(map[i], 0.0f) << "texel " << i;
}

TEST_F(GpuHeightmap, TerracesLandOnTheirLevelsAndDunesOfHeightZeroAreOff) {
  const Gen plain = gen_of(plain_terrain());
  ASSERT_EQ(plain.shape.z, 0);
  const std::vector<float> untouched = generate(plain);

  Gen terraced = plain;
  terraced.shape.z = 4;
  terraced.shape.w = 0.2f;  // risers where a step's fraction is 0.4 to 0.6
  const std::vector<float> stepped = generate(terraced);
  std::size_t off_level = 0, risers = 0;
  std::array<std::size_t, 5> on_level{};
  for (std::size_t i = 0; i < stepped.size(); ++i) {
    float s = untouched[i] * 4;
    float f = s - std::floor(s);
    if (std::abs(f - 0.5f) < 0.1f + 1e-3f) {
      ++risers;
      continue;
    }
    float want = (std::floor(s) + (f > 0.5f ? 1 : 0)) / 4;
    if (std::abs(stepped[i] - want) > 1e-6f) ++off_level;
    ++on_level[static_cast<std::size_t>(std::lround(want * 4))];
  }
  EXPECT_EQ(off_level, 0u);
  EXPECT_GT(risers, 0u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_GT(on_level[k], 0u) << "level " << k << " / 4";
  auto [lo, hi] = std::minmax_element(stepped.begin(), stepped.end());
  EXPECT_EQ(*lo, 0.0f);
  EXPECT_EQ(*hi, 1.0f);

  // Waves across the tile but no height: the same map, bit for bit.
  Gen flat_dunes = plain;
  flat_dunes.more.y = 40;
  EXPECT_TRUE(generate(flat_dunes) == untouched);
  // And a terrain with dunes of height 0 asks for no waves at all.
  Terrain t = plain_terrain();
  t.dunes_spacing = 300;
  EXPECT_TRUE(gen_of(t) == plain);
}

TEST_F(GpuHeightmap, TheCacheNamesWhatWasSubmitted) {
  const Terrain t = quick_terrain(11);
  const Preset first = terrain_preset(t);
  EXPECT_TRUE(prepare(first));
  EXPECT_FALSE(prepare(first)) << "the same terrain again";
  ASSERT_TRUE(ground().generated());
  EXPECT_TRUE(*ground().generated() == gen_of(t));

  Terrain recoloured = t;
  recoloured.low = paint(0x102030);
  EXPECT_FALSE(prepare(terrain_preset(recoloured))) << "only the low colour changed";
  EXPECT_FALSE(prepare(preset_of({}))) << "no terrain keeps the map";
  Terrain one_octave = t;
  one_octave.detail = 0;
  EXPECT_FALSE(prepare(terrain_preset(one_octave))) << "detail 0 is one octave";

  Terrain reshaped = t;
  reshaped.ridges = 0.9f;
  const Preset other = terrain_preset(reshaped);
  EXPECT_TRUE(prepare(other, /*submit=*/false)) << "a change of shape";
  EXPECT_TRUE(prepare(other)) << "the dropped recording left the cache as it was";
  EXPECT_FALSE(prepare(other));
}

// An export face records the passes and its first band in one command buffer:
// the band's dispatch reads the finished, shaped map from binding 5.
TEST_F(GpuHeightmap, TheSkysDispatchSeesTheFinishedMap) {
  auto made = Renderer::create(renderer_->shared_device(), RendererShaders{heights_test_spv});
  ASSERT_TRUE(made.ok());
  Renderer& renderer = *made.value();
  auto started = renderer.start_face(terrain_preset(quick_terrain(31)), 4, 64, 1, 1);
  ASSERT_TRUE(started.ok());
  FaceReadback readback = std::move(started.value());
  ASSERT_TRUE(device().wait(device().last_serial()).ok());
  auto outcome = readback.poll();
  ASSERT_EQ(outcome.state, FaceReadback::State::ready);
  auto heights = renderer.ground().read_heights();
  ASSERT_TRUE(heights.ok());
  float highest = 0;
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      float got = outcome.pixels[(y * 64 + x) * 3];
      // Half floats: within one step of 2^-11 below 1 (the driver may truncate).
      ASSERT_NEAR(got, at(heights.value(), 32 * x + 7, 32 * y + 13), 4.9e-4f)
          << "pixel " << x << ", " << y;
      highest = std::max(highest, got);
    }
  }
  EXPECT_GT(highest, 0.5f) << "a map was made";
}

// An export's scene submits the map's passes before its pipeline is compiled;
// its slices find the map made (once) and read the finished map, as a face does.
TEST_F(GpuHeightmap, AnExportSceneMakesTheMapItsSlicesRead) {
  auto made = Renderer::create(renderer_->shared_device(), RendererShaders{heights_test_spv});
  ASSERT_TRUE(made.ok());
  Renderer& renderer = *made.value();
  const Preset preset = terrain_preset(quick_terrain(33));
  auto scene = renderer.export_scene(preset, 64, 1, 1);
  ASSERT_TRUE(scene.ok()) << scene.error().message;
  EXPECT_EQ(renderer.ground().generations(), 1u) << "the scene submitted the map's passes";

  auto image = device().storage_image("face", 64, 64);
  ASSERT_TRUE(image.ok());
  const std::uint32_t row = padded_row(64);
  auto readback = device().buffer("face readback", VkDeviceSize{row} * 64,
                                  VK_BUFFER_USAGE_TRANSFER_DST_BIT, Memory::readback);
  ASSERT_TRUE(readback.ok());
  const RowRun run{4, 0, 64, 0};
  auto sliced = renderer.render_slice(scene.value(), std::span(&run, 1), image.value(),
                                      &readback.value(), row);
  ASSERT_TRUE(sliced.ok());
  ASSERT_TRUE(device().wait(sliced.value()).ok());
  EXPECT_EQ(renderer.ground().generations(), 1u) << "the slice made the map again";
  readback->invalidate();
  const std::vector<float> slice = read_face(readback->mapped(), 64, row);

  auto started = renderer.start_face(preset, 4, 64, 1, 1);
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(device().wait(device().last_serial()).ok());
  auto face = started.value().poll();
  ASSERT_EQ(face.state, FaceReadback::State::ready);
  EXPECT_EQ(slice, face.pixels);
  EXPECT_GT(*std::max_element(slice.begin(), slice.end()), 0.5f) << "a map was read";
}

// The preview records into its frame's buffer while an export records and submits
// its own: the cache follows the queue's order, not the recording's.
TEST_F(GpuHeightmap, TheLastSubmissionWins) {
  const Terrain a = quick_terrain(21), b = quick_terrain(22);
  auto frame = device().begin();
  ASSERT_TRUE(frame.ok());
  auto recorded = renderer_->prepare_ground(frame.value(), terrain_preset(a));
  ASSERT_TRUE(recorded.ok() && recorded.value());
  EXPECT_FALSE(ground().generated() && *ground().generated() == gen_of(a)) << "not yet submitted";

  EXPECT_TRUE(prepare(terrain_preset(b)));
  EXPECT_TRUE(*ground().generated() == gen_of(b));
  ASSERT_TRUE(device().submit(std::move(frame.value())).ok());
  EXPECT_TRUE(*ground().generated() == gen_of(a));
  EXPECT_FALSE(prepare(terrain_preset(a)));
  EXPECT_TRUE(prepare(terrain_preset(b)));
}

// The export and the preview each keep a map of their own: a preview of one
// terrain rendered slice by slice between export faces of another regenerates
// neither map, and each reads its own terrain (the stand-in shader paints the
// heights it reads, the preview's pixels as the face's top-left quarter).
TEST_F(GpuHeightmap, ThePreviewAndTheExportKeepMapsOfTheirOwn) {
  auto made = Renderer::create(renderer_->shared_device(), RendererShaders{heights_test_spv});
  ASSERT_TRUE(made.ok());
  Renderer& renderer = *made.value();
  auto face_of = [&](const Preset& preset) {
    auto started = renderer.start_face(preset, 4, 64, 1, 1);
    EXPECT_TRUE(started.ok());
    EXPECT_TRUE(device().wait(device().last_serial()).ok());
    auto outcome = started.value().poll();
    EXPECT_EQ(outcome.state, FaceReadback::State::ready);
    return outcome.pixels;
  };
  constexpr std::uint32_t kPicture = 32;
  auto slice = [&](PreviewTarget& target, const Preset& preset) {
    auto commands = device().begin();
    EXPECT_TRUE(commands.ok());
    const PreviewView view{0, -30, 90, kPreviewLook, kPicture, kPicture, 1, 1};
    auto recorded = renderer.render_preview(commands.value(), target, preset, view);
    EXPECT_TRUE(recorded.ok() && recorded.value());
    auto serial = device().submit(std::move(commands.value()));
    EXPECT_TRUE(serial.ok() && device().wait(serial.value()).ok());
  };
  auto picture = [&](PreviewTarget& target) {
    const std::uint32_t row = padded_row(kPicture);
    auto buffer = device().buffer("test readback", VkDeviceSize{row} * kPicture,
                                  VK_BUFFER_USAGE_TRANSFER_DST_BIT, Memory::readback);
    EXPECT_TRUE(buffer.ok());
    auto commands = device().begin();
    commands->copy_to_buffer(target.image, buffer.value(), row);
    auto serial = device().submit(std::move(commands.value()));
    EXPECT_TRUE(device().wait(serial.value()).ok());
    buffer->invalidate();
    return read_face(buffer->mapped(), kPicture, row);
  };
  auto made_target = [&] {
    auto target = PreviewTarget::create(device());
    EXPECT_TRUE(target.ok());
    return std::move(target.value());
  };

  const Preset a = terrain_preset(quick_terrain(41));
  const Preset b = terrain_preset(quick_terrain(42));
  PreviewTarget alone = made_target();
  slice(alone, a);
  ASSERT_FALSE(alone.rendering()) << "a small picture is one slice";
  const std::vector<float> preview_a = picture(alone);
  const std::vector<float> face_b = face_of(b);
  ASSERT_TRUE(renderer.preview_ground());
  const std::uint64_t exported = renderer.ground().generations();
  const std::uint64_t previewed = renderer.preview_ground()->generations();

  PreviewTarget sliced = made_target();
  sliced.slice_seconds = 0;  // the least slices: 8 rows of this narrow picture
  int slices = 0;
  do {
    slice(sliced, a);
    ++slices;
    EXPECT_EQ(face_of(b), face_b) << "the face after slice " << slices;
  } while (sliced.rendering() && slices < 10);
  EXPECT_EQ(slices, 4);
  EXPECT_EQ(picture(sliced), preview_a);
  EXPECT_EQ(renderer.ground().generations(), exported) << "the export's map was regenerated";
  EXPECT_EQ(renderer.preview_ground()->generations(), previewed)
      << "the preview's map was regenerated";

  // Each read its own terrain: the preview's pixels are terrain a's heights.
  const std::vector<float> face_a = face_of(a);
  EXPECT_NE(face_a, face_b);
  for (std::uint32_t y = 0; y < kPicture; ++y) {
    for (std::uint32_t x = 0; x < kPicture; ++x) {
      ASSERT_EQ(preview_a[(y * kPicture + x) * 3], face_a[(y * 64 + x) * 3]) << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace nimbrell::gpu::test
