// The lit spheres' bakes step by step, with bakes that take a known number of
// steps: one step a call, the last finished spheres kept until a new bake is
// done, an edit that replaces an unfinished bake, an undo back to the spheres
// shown, a failure that waits for the next edit, and turns of the view that
// shade again without baking.
#include <gtest/gtest.h>

#include "lit_spheres.h"

namespace nimbrell::ui {
namespace {

using Preset = std::shared_ptr<const kesp::Preset>;

// What the fake bakes did, shared by the test and its bakes.
struct Log {
  int steps = 0;
  int dropped = 0;        // bakes destroyed before they were done
  bool fail_start = false;
  bool fail_step = false;
  std::vector<std::string> started;  // the presets' names
};

class FakeBake : public SpheresBake {
 public:
  FakeBake(Log& log, int steps, float value) : log_(log), left_(steps), value_(value) {}
  ~FakeBake() override {
    if (left_ > 0) ++log_.dropped;
  }
  gpu::GpuResult<float> step() override {
    ++log_.steps;
    if (log_.fail_step) return gpu::Error{"the GPU device was lost"};
    if (left_ > 0) --left_;
    return done() ? 1.0f : 0.5f;
  }
  bool done() const override { return left_ == 0; }
  light::IblMaps take() override {
    // One texel a face, the preset's value everywhere.
    light::IblMaps maps;
    light::CubeHalves cube{1, std::vector<std::uint16_t>(18, half_of(value_))};
    maps.specular = {cube, cube};
    maps.irradiance = cube;
    return maps;
  }

 private:
  static std::uint16_t half_of(float v) { return v == 1 ? 0x3C00 : 0x4000; }  // 1 or 2
  Log& log_;
  int left_;
  float value_;
};

class LitSpheresSteps : public ::testing::Test {
 protected:
  // Bakes of three steps whose maps hold 2 for the preset "two", else 1.
  StartBake fake_bakes() {
    return [this](const kesp::Preset& preset) -> gpu::GpuResult<std::unique_ptr<SpheresBake>> {
      if (log.fail_start) return gpu::Error{"out of device memory"};
      log.started.push_back(preset.name);
      return std::unique_ptr<SpheresBake>(
          std::make_unique<FakeBake>(log, 3, preset.name == "two" ? 2.0f : 1.0f));
    };
  }

  static Preset named(const char* name) {
    kesp::Preset preset;
    preset.name = name;
    return std::make_shared<const kesp::Preset>(preset);
  }
  void step(const Preset& preset, float yaw = 0) { spheres.step(preset, layout, yaw, 0); }
  // The mirror sphere's middle: the maps' value.
  float shown() const {
    const light::SpheresImage& image = *spheres.image();
    const auto [x, y] = layout.centre(light::kSpheres.size() - 1);
    return image.rgba[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4];
  }

  Log log;
  LitSpheres spheres{fake_bakes()};
  light::SpheresLayout layout{.diameter = 8, .gap = 2};
};

TEST_F(LitSpheresSteps, ABakeStepsOnceACallAndTheSpheresAppearWhenItIsDone) {
  const Preset one = named("one");
  step(one);
  EXPECT_TRUE(spheres.baking());
  EXPECT_FLOAT_EQ(spheres.progress(), 0.5f);
  EXPECT_EQ(spheres.image(), nullptr);
  step(one);
  step(one);
  EXPECT_EQ(log.steps, 3);
  EXPECT_FALSE(spheres.baking());
  ASSERT_NE(spheres.image(), nullptr);
  EXPECT_EQ(shown(), 1.0f);
  const std::uint64_t version = spheres.version();
  // At rest: no step, no shading, however often it is called.
  step(one);
  step(std::make_shared<const kesp::Preset>(*one));  // an equal copy
  EXPECT_EQ(log.steps, 3);
  EXPECT_EQ(spheres.version(), version);
  EXPECT_EQ(log.started.size(), 1u);
  // A turn of the view shades again from the same maps.
  step(one, 30);
  EXPECT_GT(spheres.version(), version);
  EXPECT_EQ(log.started.size(), 1u);
}

TEST_F(LitSpheresSteps, AnEditReplacesAnUnfinishedBakeWhileTheLastSpheresStay) {
  const Preset one = named("one"), two = named("two"), three = named("three");
  for (int i = 0; i < 3; ++i) step(one);
  const std::uint64_t version = spheres.version();

  step(two);    // starts, one step of three
  step(three);  // an edit mid-way: two's bake gives way
  EXPECT_EQ(log.dropped, 1);
  EXPECT_EQ(log.started, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(spheres.version(), version);
  EXPECT_EQ(shown(), 1.0f);  // still one's spheres
  step(three);
  EXPECT_EQ(shown(), 1.0f);
  step(three);
  EXPECT_EQ(shown(), 1.0f);  // three's maps hold 1 as one's do: the version tells
  EXPECT_GT(spheres.version(), version);
  EXPECT_FALSE(spheres.baking());

  // Edited, then undone back to the spheres shown: the bake in between is dropped.
  step(two);
  step(three);
  EXPECT_FALSE(spheres.baking());
  EXPECT_EQ(log.dropped, 2);
  EXPECT_EQ(log.started.size(), 4u);

  // stop() drops a running bake; the next step starts it again.
  step(two);
  spheres.stop();
  EXPECT_FALSE(spheres.baking());
  EXPECT_EQ(log.dropped, 3);
  for (int i = 0; i < 3; ++i) step(two);
  EXPECT_EQ(shown(), 2.0f);
  EXPECT_EQ(log.started.size(), 6u);
}

TEST_F(LitSpheresSteps, AFailureWaitsForTheNextEdit) {
  const Preset one = named("one"), two = named("two");
  struct Case {
    const char* what;
    bool start, step;
  };
  for (const Case& c : {Case{"start", true, false}, Case{"step", false, true}}) {
    SCOPED_TRACE(c.what);
    log = Log{};
    LitSpheres fresh(fake_bakes());
    log.fail_start = c.start;
    log.fail_step = c.step;
    fresh.step(one, layout, 0, 0);
    ASSERT_TRUE(fresh.error());
    EXPECT_EQ(*fresh.error(), c.start ? "out of device memory" : "the GPU device was lost");
    EXPECT_FALSE(fresh.baking());
    const int steps = log.steps;
    const std::size_t started = log.started.size();
    fresh.step(one, layout, 0, 0);  // not tried again for the same preset
    EXPECT_EQ(log.steps, steps);
    EXPECT_EQ(log.started.size(), started);
    log.fail_start = log.fail_step = false;
    for (int i = 0; i < 3; ++i) fresh.step(two, layout, 0, 0);  // an edit tries again
    EXPECT_FALSE(fresh.error());
    EXPECT_NE(fresh.image(), nullptr);
  }
}

}  // namespace
}  // namespace nimbrell::ui
