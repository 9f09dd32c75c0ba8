// The bake, piece by piece: each step polls the last submission and, once it is
// back, takes its results and records the next piece. The source lives in one
// storage buffer (light/ibl_constants.h) rather than a sampled cube image: the
// GPU layer holds storage images and buffers only, and a lookup of our own
// (shaders/ibl_cube.glsl) filters across face edges on every device alike,
// where a sampler's seamless cube filtering is a device feature.
#include "light/ibl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "light/cube_faces.h"
#include "light/ibl_constants.h"
#include "light/ibl_lobe.h"
#include "spirv/ibl_border_main.h"
#include "spirv/ibl_down_main.h"
#include "spirv/ibl_gather_main.h"
#include "spirv/ibl_irradiance_main.h"
#include "spirv/ibl_specular_main.h"

namespace nimbrell::light {
namespace {

constexpr std::uint32_t kSlot = 256;     // a uniform block's slot: the largest offset alignment
constexpr VkDeviceSize kTexelBytes = 8;  // four halves, the chain's and the levels'
constexpr VkDeviceSize kLobeSlot = IBL_MOST_SAMPLES * sizeof(LobeSample);
// The irradiance integrates the chain's level of this side (or level 0 when it
// is smaller): the clamped cosine is broad, and 6 · 16² source texels hold it to
// well under 1% of a direct integral over the full faces.
constexpr std::uint32_t kIrradianceSource = 16;

struct Pass {
  std::uint32_t info[4];
  std::uint32_t offsets[IBL_MOST_LEVELS];
};
static_assert(sizeof(Pass) <= kSlot);
static_assert(kMostLobe == IBL_MOST_SAMPLES);

constexpr gpu::Binding kGatherBindings[] = {
    {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
    {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
    {2, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
};
// The mips' passes: the down pass and the border pass.
constexpr gpu::Binding kChainBindings[] = {
    {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
    {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
};
// The specular and the irradiance passes: a table (the lobe, the texels) and
// the level they write.
constexpr gpu::Binding kFilterBindings[] = {
    {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
    {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
    {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
    {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
};

std::uint32_t groups(std::uint32_t side) { return (side + IBL_GROUP - 1) / IBL_GROUP; }
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::uint32_t chain_levels(std::uint32_t size) {
  std::uint32_t levels = 1;
  while ((size >> (levels - 1)) > 1) ++levels;
  return levels;
}

double corner_angle(double s, double t) { return std::atan2(s * t, std::sqrt(s * s + t * t + 1)); }

// Each texel of a cube of `side` in the chain's texel order: its middle's
// direction and its exact solid angle.
std::vector<float> texel_table(std::uint32_t side) {
  std::vector<float> table;
  table.reserve(std::size_t{6} * side * side * 4);
  for (std::uint32_t f = 0; f < 6; ++f) {
    for (std::uint32_t y = 0; y < side; ++y) {
      for (std::uint32_t x = 0; x < side; ++x) {
        const double s0 = 2.0 * x / side - 1, s1 = 2.0 * (x + 1) / side - 1;
        const double t0 = 2.0 * y / side - 1, t1 = 2.0 * (y + 1) / side - 1;
        const double s = (s0 + s1) / 2, t = (t0 + t1) / 2;
        const auto d = face_dir(f, s, t);
        const double len = std::hypot(d[0], d[1], d[2]);
        for (int c = 0; c < 3; ++c) table.push_back(static_cast<float>(d[c] / len));
        table.push_back(static_cast<float>(corner_angle(s1, t1) - corner_angle(s0, t1) -
                                           corner_angle(s1, t0) + corner_angle(s0, t0)));
      }
    }
  }
  return table;
}

// Texels of rgba16float (four halves), face-major rows `row_bytes` apart, into
// the strip-like CubeHalves of face f.
void put_face(CubeHalves& cube, std::uint32_t f, std::span<const std::byte> texels,
              std::size_t row_bytes) {
  const std::size_t n = cube.size;
  for (std::size_t y = 0; y < n; ++y) {
    for (std::size_t x = 0; x < n; ++x) {
      std::uint16_t t[4];
      std::memcpy(t, texels.data() + y * row_bytes + x * kTexelBytes, sizeof t);
      std::uint16_t* out = cube.halves.data() + (y * 6 * n + f * n + x) * 3;
      out[0] = t[0];
      out[1] = t[1];
      out[2] = t[2];
    }
  }
}

// A level written by a filter pass: six faces of `side`, face-major.
CubeHalves cube_of(std::span<const std::byte> texels, std::uint32_t side) {
  CubeHalves cube;
  cube.size = side;
  cube.halves.resize(std::size_t{6} * side * side * 3);
  const std::size_t face_bytes = std::size_t{side} * side * kTexelBytes;
  for (std::uint32_t f = 0; f < 6; ++f) {
    put_face(cube, f, texels.subspan(f * face_bytes, face_bytes), side * kTexelBytes);
  }
  return cube;
}

}  // namespace

double level_roughness(std::size_t level, std::size_t levels) {
  return levels <= 1 ? 0.0 : static_cast<double>(level) / static_cast<double>(levels - 1);
}

std::vector<std::uint32_t> specular_sides(const IblSettings& settings) {
  std::vector<std::uint32_t> sides;
  const std::uint32_t last = std::min(std::max(settings.smallest, 1u), settings.size);
  for (std::uint32_t s = settings.size; s >= last && s > 0; s /= 2) sides.push_back(s);
  return sides;
}

std::uint32_t lobe_samples(const IblSettings& settings, std::size_t level) {
  if (level == 0) return 0;
  const std::uint64_t samples = std::uint64_t{settings.lobe}
                                << std::min<std::size_t>(level - 1, 16);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(samples, kMostLobe));
}

std::optional<std::string> ibl_refusal(const IblSettings& s) {
  const std::string most = std::to_string(kMostIblSize);
  if (!power_of_two(s.size) || s.size > kMostIblSize) {
    return "the face size must be a power of two from 1 to " + most + ", not " +
           std::to_string(s.size);
  }
  if (!power_of_two(s.smallest)) {
    return "the smallest level must be a power of two, not " + std::to_string(s.smallest);
  }
  if (s.irradiance < 1 || s.irradiance > kMostIblSize) {
    return "the irradiance's face must be from 1 to " + most + ", not " +
           std::to_string(s.irradiance);
  }
  if (s.lobe < 1 || s.lobe > kMostLobe) {
    return "the lobe takes 1 to " + std::to_string(kMostLobe) + " samples, not " +
           std::to_string(s.lobe);
  }
  return std::nullopt;
}

struct IblBake::Work {
  std::shared_ptr<gpu::Renderer> renderer;
  kesp::Preset preset;
  IblSettings settings;
  std::vector<std::uint32_t> sides;   // the specular levels'
  std::uint32_t levels = 0;           // the source chain's
  std::uint32_t irradiance_from = 0;  // the chain level the irradiance integrates
  Pass chain{};                       // the passes' common block: sides, offsets

  Stage stage = Stage::faces;
  std::uint32_t index = 0;               // the face, or the specular level, in flight or next
  std::optional<std::uint64_t> pending;  // the serial of the piece in flight
  std::optional<gpu::FaceReadback> face;
  gpu::FaceScratch scratch;

  gpu::Buffer passes;   // "ibl passes": a slot a dispatch
  gpu::Buffer source;   // "ibl chain"
  gpu::Buffer lobes;    // "ibl lobes": a slot a specular level
  gpu::Buffer table;    // "ibl texels": the irradiance source's directions and solid angles
  gpu::Buffer written;  // "ibl level": the level the last filter pass wrote
  gpu::ComputePipeline gather, down, border, specular, irradiance;
  std::vector<gpu::DescriptorSet> sets;

  IblMaps maps;

  ~Work() {
    // Submitted work may still use them: the device frees them once it is done.
    gpu::Device& d = renderer->device();
    d.retire(std::move(passes));
    d.retire(std::move(source));
    d.retire(std::move(lobes));
    d.retire(std::move(table));
    d.retire(std::move(written));
    d.retire(std::move(gather));
    d.retire(std::move(down));
    d.retire(std::move(border));
    d.retire(std::move(specular));
    d.retire(std::move(irradiance));
    for (auto& set : sets) d.retire(std::move(set));
  }

  std::uint32_t pieces() const { return 6 + 1 + static_cast<std::uint32_t>(sides.size() - 1) + 1; }
  std::uint32_t pieces_done() const {
    switch (stage) {
      case Stage::faces:
        return index;
      case Stage::mips:
        return 6;
      case Stage::specular:
        return 7 + index - 1;
      case Stage::irradiance:
        return pieces() - 1;
      case Stage::done:
        return pieces();
    }
    return 0;
  }

  // The slots of the passes block, in the order the pieces use them.
  std::uint32_t slot_gather(std::uint32_t f) const { return f; }
  std::uint32_t slot_down(std::uint32_t from) const { return 6 + from; }
  std::uint32_t slot_border(std::uint32_t level) const { return 6 + levels - 1 + level; }
  std::uint32_t slot_specular(std::uint32_t level) const { return 6 + 2 * levels - 1 + level - 1; }
  std::uint32_t slot_irradiance() const {
    return 6 + 2 * levels - 1 + static_cast<std::uint32_t>(sides.size()) - 1;
  }

  gpu::GpuResult<Done> prepare();
  gpu::GpuResult<Done> record();
  gpu::GpuResult<Done> collect();
  gpu::GpuResult<Done> submit_pass(const gpu::ComputePipeline& pipeline, std::uint32_t slot,
                                   std::span<const gpu::Resource> more, gpu::Image* target,
                                   std::uint32_t side, std::uint32_t rows, std::uint32_t faces,
                                   bool to_host);
  gpu::GpuResult<Done> filter(const gpu::ComputePipeline& pipeline, std::uint32_t slot,
                              const gpu::Buffer& input, VkDeviceSize offset, VkDeviceSize range,
                              std::uint32_t side, std::uint32_t rows);
};

// The buffers every piece shares, made before the first piece.
gpu::GpuResult<Done> IblBake::Work::prepare() {
  gpu::Device& d = renderer->device();
  levels = chain_levels(settings.size);
  irradiance_from = 0;
  while (irradiance_from + 1 < levels && (settings.size >> irradiance_from) > kIrradianceSource) {
    ++irradiance_from;
  }
  chain.info[0] = settings.size;
  chain.info[1] = levels;
  VkDeviceSize texels = 0;
  for (std::uint32_t k = 0; k < levels; ++k) {
    chain.offsets[k] = static_cast<std::uint32_t>(texels);
    const VkDeviceSize side = std::max(settings.size >> k, 1u);
    texels += 6 * (side + 2) * (side + 2);  // with the faces' borders
  }

  const std::uint32_t slots = slot_irradiance() + 1;
  std::vector<std::byte> blocks(std::size_t{slots} * kSlot);
  auto put = [&](std::uint32_t slot, std::uint32_t side, std::uint32_t extra) {
    Pass p = chain;
    p.info[2] = side;
    p.info[3] = extra;
    std::memcpy(blocks.data() + std::size_t{slot} * kSlot, &p, sizeof p);
  };
  for (std::uint32_t f = 0; f < 6; ++f) put(slot_gather(f), settings.size, f);
  for (std::uint32_t k = 0; k < levels; ++k) {
    if (k + 1 < levels) put(slot_down(k), std::max(settings.size >> (k + 1), 1u), k);
    put(slot_border(k), std::max(settings.size >> k, 1u), k);
  }
  std::vector<std::byte> lobe_bytes(std::max<std::size_t>(sides.size() - 1, 1) * kLobeSlot);
  for (std::uint32_t i = 1; i < sides.size(); ++i) {
    const auto lobe =
        ggx_lobe(level_roughness(i, sides.size()), lobe_samples(settings, i), settings.size);
    std::memcpy(lobe_bytes.data() + (i - 1) * kLobeSlot, lobe.data(),
                lobe.size() * sizeof(LobeSample));
    put(slot_specular(i), sides[i], static_cast<std::uint32_t>(lobe.size()));
  }
  put(slot_irradiance(), settings.irradiance, irradiance_from);

  auto made_passes = d.buffer("ibl passes", blocks.size(), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                              gpu::Memory::upload, blocks);
  if (!made_passes) return made_passes.error();
  passes = std::move(made_passes.value());
  auto made_source = d.buffer("ibl chain", texels * kTexelBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                              gpu::Memory::device);
  if (!made_source) return made_source.error();
  source = std::move(made_source.value());
  auto made_lobes = d.buffer("ibl lobes", lobe_bytes.size(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                             gpu::Memory::upload, lobe_bytes);
  if (!made_lobes) return made_lobes.error();
  lobes = std::move(made_lobes.value());
  const auto texel_rows = texel_table(std::max(settings.size >> irradiance_from, 1u));
  auto made_table =
      d.buffer("ibl texels", texel_rows.size() * sizeof(float), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
               gpu::Memory::upload, std::as_bytes(std::span(texel_rows)));
  if (!made_table) return made_table.error();
  table = std::move(made_table.value());

  maps.specular.resize(1);
  maps.specular[0].size = settings.size;
  maps.specular[0].halves.resize(std::size_t{6} * settings.size * settings.size * 3);
  return Done{};
}

// Records and submits one dispatch of `pipeline` with the pass block's `slot`
// and the chain, then `more` (`target` the image among them, if any), over
// `rows` rows of faces of `side` (`faces` along z); with `to_host` the CPU
// reads the results.
gpu::GpuResult<Done> IblBake::Work::submit_pass(const gpu::ComputePipeline& pipeline,
                                                std::uint32_t slot,
                                                std::span<const gpu::Resource> more,
                                                gpu::Image* target, std::uint32_t side,
                                                std::uint32_t rows, std::uint32_t faces,
                                                bool to_host) {
  gpu::Device& d = renderer->device();
  std::vector<gpu::Resource> resources = {
      {0, &passes, VkDeviceSize{slot} * kSlot, sizeof(Pass)},
      {1, &source},
  };
  resources.insert(resources.end(), more.begin(), more.end());
  auto set = d.descriptor_set("ibl", pipeline, resources);
  if (!set) return set.error();
  auto commands = d.begin();
  if (!commands) return commands.error();
  gpu::Image* targets[] = {target};
  commands->dispatch(pipeline, set.value(), std::span(targets, target ? 1 : 0), groups(side),
                     groups(rows), faces);
  if (to_host) commands->compute_to_host();
  sets.push_back(std::move(set.value()));
  auto submitted = d.submit(std::move(commands.value()));
  if (!submitted) return submitted.error();
  pending = submitted.value();
  return Done{};
}

// A filter pass reading `input` (at `offset`, `range` bytes) and writing a
// level of `side` into a new "ibl level" buffer for the CPU, its invocations
// spanning `rows` rows of each face.
gpu::GpuResult<Done> IblBake::Work::filter(const gpu::ComputePipeline& pipeline, std::uint32_t slot,
                                           const gpu::Buffer& input, VkDeviceSize offset,
                                           VkDeviceSize range, std::uint32_t side,
                                           std::uint32_t rows) {
  gpu::Device& d = renderer->device();
  auto out = d.buffer("ibl level", VkDeviceSize{6} * side * side * kTexelBytes,
                      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, gpu::Memory::readback);
  if (!out) return out.error();
  d.retire(std::move(written));
  written = std::move(out.value());
  const gpu::Resource more[] = {{2, &input, offset, range}, {3, &written}};
  return submit_pass(pipeline, slot, more, nullptr, side, rows, 6, true);
}

namespace {

gpu::GpuResult<Done> make_pipeline(gpu::Device& d, gpu::ComputePipeline& into, const char* label,
                                   std::span<const std::uint32_t> spirv,
                                   std::span<const gpu::Binding> bindings) {
  if (into) return Done{};
  auto made = d.compute_pipeline(label, spirv, bindings);
  if (!made) return made.error();
  into = std::move(made.value());
  return Done{};
}

}  // namespace

gpu::GpuResult<Done> IblBake::Work::record() {
  gpu::Device& d = renderer->device();
  switch (stage) {
    case Stage::faces: {
      if (index == 0) {
        if (auto made =
                make_pipeline(d, gather, "ibl_gather_main", ibl_gather_main_spv, kGatherBindings);
            !made) {
          return made.error();
        }
      }
      // The face by the export's own path, then copied into the chain before the
      // next face overwrites the scratch's image.
      auto started = renderer->start_face(preset, index, settings.size, settings.samples,
                                          settings.march, renderer->device_band_budget(), &scratch);
      if (!started) return started.error();
      face = std::move(started.value());
      const gpu::Resource more[] = {{2, &scratch.image()}};
      return submit_pass(gather, slot_gather(index), more, &scratch.image(), settings.size,
                         settings.size, 1, false);
    }
    case Stage::mips: {
      if (auto made = make_pipeline(d, down, "ibl_down_main", ibl_down_main_spv, kChainBindings);
          !made) {
        return made.error();
      }
      if (auto made = make_pipeline(d, border, "ibl_border_main", ibl_border_main_spv,
                                    kChainBindings);
          !made) {
        return made.error();
      }
      auto commands = d.begin();
      if (!commands) return commands.error();
      // Each level's borders once the level is whole, then the next level from
      // its insides.
      auto pass = [&](const gpu::ComputePipeline& pipeline, std::uint32_t slot,
                      std::uint32_t span) -> gpu::GpuResult<Done> {
        const gpu::Resource resources[] = {
            {0, &passes, VkDeviceSize{slot} * kSlot, sizeof(Pass)},
            {1, &source},
        };
        auto set = d.descriptor_set("ibl", pipeline, resources);
        if (!set) return set.error();
        commands->dispatch(pipeline, set.value(), {}, groups(span), groups(span), 6);
        sets.push_back(std::move(set.value()));
        return Done{};
      };
      for (std::uint32_t k = 0; k < levels; ++k) {
        const std::uint32_t side = std::max(settings.size >> k, 1u);
        if (auto done = pass(border, slot_border(k), side + 2); !done) return done.error();
        if (k + 1 < levels) {
          if (auto done = pass(down, slot_down(k), std::max(side / 2, 1u)); !done) {
            return done.error();
          }
        }
      }
      auto submitted = d.submit(std::move(commands.value()));
      if (!submitted) return submitted.error();
      pending = submitted.value();
      return Done{};
    }
    case Stage::specular: {
      if (auto made = make_pipeline(d, specular, "ibl_specular_main", ibl_specular_main_spv,
                                    kFilterBindings);
          !made) {
        return made.error();
      }
      return filter(specular, slot_specular(index), lobes, (index - 1) * kLobeSlot, kLobeSlot,
                    sides[index], (sides[index] + IBL_SPECULAR_ROWS - 1) / IBL_SPECULAR_ROWS);
    }
    case Stage::irradiance: {
      if (auto made = make_pipeline(d, irradiance, "ibl_irradiance_main", ibl_irradiance_main_spv,
                                    kFilterBindings);
          !made) {
        return made.error();
      }
      return filter(irradiance, slot_irradiance(), table, 0, VK_WHOLE_SIZE, settings.irradiance,
                    (settings.irradiance + IBL_IRRADIANCE_ROWS - 1) / IBL_IRRADIANCE_ROWS);
    }
    case Stage::done:
      break;
  }
  return Done{};
}

// Takes the results of the piece that came back and moves to the next.
gpu::GpuResult<Done> IblBake::Work::collect() {
  switch (stage) {
    case Stage::faces: {
      if (face->check() != gpu::FaceReadback::State::ready) return gpu::Error{gpu::kFaceFailed};
      put_face(maps.specular[0], index, face->texels(), face->row_bytes());
      scratch.recycle(std::move(*face));
      face.reset();
      if (++index == 6) stage = Stage::mips;
      break;
    }
    case Stage::mips:
      index = 1;
      stage = sides.size() > 1 ? Stage::specular : Stage::irradiance;
      break;
    case Stage::specular:
      written.invalidate();
      maps.specular.push_back(cube_of(written.mapped(), sides[index]));
      if (++index == sides.size()) stage = Stage::irradiance;
      break;
    case Stage::irradiance:
      written.invalidate();
      maps.irradiance = cube_of(written.mapped(), settings.irradiance);
      stage = Stage::done;
      break;
    case Stage::done:
      break;
  }
  return Done{};
}

IblBake::IblBake(std::unique_ptr<Work> work) : work_(std::move(work)) {}
IblBake::IblBake(IblBake&&) noexcept = default;
IblBake& IblBake::operator=(IblBake&&) noexcept = default;
IblBake::~IblBake() = default;

gpu::GpuResult<IblBake> IblBake::start(std::shared_ptr<gpu::Renderer> renderer,
                                       const kesp::Preset& preset, const IblSettings& settings) {
  if (auto refused = ibl_refusal(settings)) return gpu::Error{*refused};
  auto work = std::make_unique<Work>();
  work->renderer = std::move(renderer);
  work->preset = preset;
  work->settings = settings;
  work->sides = specular_sides(settings);
  if (auto prepared = work->prepare(); !prepared) return prepared.error();
  return IblBake(std::move(work));
}

gpu::GpuResult<float> IblBake::step() {
  Work& w = *work_;
  const auto fraction = [&] {
    return static_cast<float>(w.pieces_done()) / static_cast<float>(w.pieces());
  };
  if (w.stage == Stage::done) return 1.0f;
  if (w.pending) {
    auto finished = w.renderer->device().finished(*w.pending);
    if (!finished) return finished.error();
    if (!finished.value()) return fraction();
    w.pending.reset();
    if (auto collected = w.collect(); !collected) return collected.error();
    if (w.stage == Stage::done) return 1.0f;
  }
  if (auto recorded = w.record(); !recorded) return recorded.error();
  return fraction();
}

bool IblBake::done() const { return work_->stage == Stage::done; }

IblBake::Stage IblBake::stage() const { return work_->stage; }

std::string IblBake::status() const {
  const Work& w = *work_;
  switch (w.stage) {
    case Stage::faces:
      return "Rendering face " + std::to_string(w.index + 1) + " of 6…";
    case Stage::mips:
      return "Filtering the source…";
    case Stage::specular:
      return "Prefiltering level " + std::to_string(w.index) + " of " +
             std::to_string(w.sides.size() - 1) + "…";
    case Stage::irradiance:
      return "Convolving the irradiance…";
    case Stage::done:
      break;
  }
  return "Done.";
}

IblMaps IblBake::take() { return std::move(work_->maps); }

gpu::GpuResult<IblMaps> bake_ibl(std::shared_ptr<gpu::Renderer> renderer,
                                 const kesp::Preset& preset, const IblSettings& settings) {
  gpu::Device& d = renderer->device();
  auto bake = IblBake::start(std::move(renderer), preset, settings);
  if (!bake) return bake.error();
  for (;;) {
    auto stepped = bake->step();
    if (!stepped) return stepped.error();
    if (bake->done()) break;
    auto waited = d.wait(d.last_serial());
    if (!waited) return waited.error();
  }
  return bake->take();
}

}  // namespace nimbrell::light
