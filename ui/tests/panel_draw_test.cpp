// The left panel drawn headless, without a backend: drawing alone, for every kind
// and every built-in preset's layers, never changes the preset or the selection.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>
#include <vector>

#include "kesp/model.h"
#include "panel/controls.h"
#include "panel/layer_editors.h"
#include "panel/left_panel.h"
#include "presets/presets.h"

namespace nimbrell::ui::panel {
namespace {

class PanelDraw : public testing::Test {
 protected:
  void SetUp() override {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(420, 4000);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  void TearDown() override { ImGui::DestroyContext(context_); }

  // Two frames, as the first lays tables out and the second draws them sized.
  void draw(kesp::Preset& preset, std::optional<std::size_t>& selected) {
    for (int i = 0; i < 2; ++i) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 3900));
      ImGui::Begin("left");
      PanelState state{preset, selected, built_ins_, status_,
                       [this](const kesp::Preset&) { ++picked_; }};
      left_panel(state);
      ImGui::End();
      ImGui::Render();
    }
  }

  // Draws the panel with each layer selected in turn and with none.
  void expect_unchanged_by_drawing(const kesp::Preset& original) {
    for (std::size_t i = 0; i <= original.layers.size(); ++i) {
      SCOPED_TRACE(testing::Message() << original.name << ", layer " << i);
      kesp::Preset preset = original;
      std::optional<std::size_t> selected;
      if (i < original.layers.size()) selected = i;
      std::optional<std::size_t> before = selected;
      draw(preset, selected);
      EXPECT_EQ(preset, original);
      EXPECT_EQ(selected, before);
    }
    EXPECT_EQ(status_, "");
    EXPECT_EQ(picked_, 0);
  }

  ImGuiContext* context_ = nullptr;
  std::vector<kesp::Preset> built_ins_ = presets::built_in();
  std::string status_;
  int picked_ = 0;
};

TEST_F(PanelDraw, EveryKindsDefaultIsUnchanged) {
  kesp::Preset preset;
  preset.layers.clear();
  for (const kesp::Body& body : kesp::Body::all()) {
    preset.layers.push_back(kesp::Layer::of(body));
  }
  // The light's other shapes and the planet's other surfaces show other rows.
  for (kesp::Shape shape : {kesp::Shape::ring, kesp::Shape::rect}) {
    kesp::Light light;
    light.shape = shape;
    preset.layers.push_back(kesp::Layer::of(kesp::Body{light}));
  }
  for (kesp::Surface surface : {kesp::Surface::gas, kesp::Surface::ice, kesp::Surface::lava}) {
    kesp::Planet planet;
    planet.surface = surface;
    preset.layers.push_back(kesp::Layer::of(kesp::Body{planet}));
  }
  preset.crunch = kesp::Crunch{64, 256, 0.35f};
  ASSERT_LE(preset.layers.size(), kesp::kMaxLayers);
  expect_unchanged_by_drawing(preset);
}

TEST_F(PanelDraw, EveryBuiltInPresetsLayersAreUnchanged) {
  ASSERT_EQ(built_ins_.size(), presets::kCount);
  for (const kesp::Preset& preset : built_ins_) expect_unchanged_by_drawing(preset);
}

// Values the reader accepts but a control's range does not hold are shown limited
// and left as they are: selecting a layer must not rewrite the user's text.
TEST_F(PanelDraw, ValuesOutsideTheControlsRangesAreLeftAlone) {
  kesp::Preset preset;
  preset.turn = {270, -120, 400};
  preset.crunch = kesp::Crunch{300, 100, 2};
  preset.seed = 4294967295u;
  preset.layers.clear();
  kesp::Terrain terrain;
  terrain.power = 7;
  terrain.terrace_steps = 7;
  terrain.cliffs = 120;
  preset.layers.push_back(kesp::Layer::of(kesp::Body{terrain}));
  kesp::Light light;
  light.shape = kesp::Shape::rect;
  light.height = 270;
  light.round = 150;
  light.toward = {270, 100};
  preset.layers.push_back(kesp::Layer::of(kesp::Body{light}));
  kesp::Planet planet;  // rings 0, 0, 0: shown as 1 and 1
  preset.layers.push_back(kesp::Layer::of(kesp::Body{planet}));
  kesp::Gradient unordered;  // positions out of order: the drags' ranges cross
  unordered.stops = {{0.7f, kesp::paint(0x102030)}, {0.2f, kesp::paint(0x405060, 20)}};
  preset.layers.push_back(kesp::Layer::of(kesp::Body{unordered}));
  kesp::Noise noise;
  noise.detail = 12;
  preset.layers.push_back(kesp::Layer::of(kesp::Body{noise}));
  expect_unchanged_by_drawing(preset);
}

TEST_F(PanelDraw, AnEmptyPresetAndASelectionPastTheEnd) {
  kesp::Preset preset;
  preset.layers.clear();
  std::optional<std::size_t> selected;
  draw(preset, selected);
  EXPECT_TRUE(preset.layers.empty());
  EXPECT_FALSE(selected.has_value());

  kesp::Preset two;
  two.layers.push_back(two.layers.front());
  kesp::Preset original = two;
  selected = 5;  // no editor is drawn for it
  draw(two, selected);
  EXPECT_EQ(two, original);
  EXPECT_EQ(selected, 5u);
}

// Typing into a drag field through ImGui itself: Ctrl+click, the characters, Enter.
class PanelTyping : public PanelDraw {
 protected:
  // One frame of a lone drag field over 0 to 10; its edit, if any, lands in `field`.
  void frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 100));
    ImGui::Begin("typing");
    ImGui::SetNextItemWidth(200);
    drag("##field", field, {0, 10, 0.1f, "%.2f"});
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    centre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    ImGui::End();
    ImGui::Render();
  }

  void type(const char* text) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = kEnter;
    frame();
    io.MousePos = centre;
    frame();
    io.KeyCtrl = true;
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    io.KeyCtrl = false;
    frame();
    for (const char* c = text; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
    frame();
    io.KeysDown[kEnter] = true;
    frame();
    io.KeysDown[kEnter] = false;
    frame();
  }

  static constexpr int kEnter = 13;
  float field = 5;
  ImVec2 centre;
};

TEST_F(PanelTyping, NumbersThatAreNotFiniteAreRefused) {
  struct Case {
    const char* typed;
    float field;  // after Enter, starting from 5
  };
  const Case cases[] = {
      {"7.25", 7.25f},  // shows the typing reaches the field at all
      {"inf", 5},
      {"-inf", 5},
      {"nan", 5},
      {"1e39", 5},     // past the float's range: infinite
      {"1e30", 10},    // finite: limited to the range
      {"-3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    field = 5;
    type(c.typed);
    EXPECT_EQ(field, c.field);
  }
}

// Clicking "Add a stop", the last item the stops draw, through ImGui's own input.
class PanelStopsClick : public PanelDraw {
 protected:
  void frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 600));
    ImGui::Begin("stops");
    detail::stops_grid(gradient);
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();
    centre = ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2);
    ImGui::End();
    ImGui::Render();
  }

  void click_add() {
    ImGuiIO& io = ImGui::GetIO();
    frame();
    io.MousePos = centre;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }

  kesp::Gradient gradient;
  ImVec2 centre;
};

TEST_F(PanelStopsClick, AddsUntilEightStops) {
  for (std::size_t count = 2; count < kesp::kMaxStops; ++count) {
    ASSERT_EQ(gradient.stops.size(), count);
    click_add();
  }
  ASSERT_EQ(gradient.stops.size(), kesp::kMaxStops);
  kesp::Gradient full = gradient;
  click_add();  // disabled now
  EXPECT_EQ(gradient, full);
  for (std::size_t i = 1; i < full.stops.size(); ++i) {
    EXPECT_LE(full.stops[i - 1].position, full.stops[i].position);
  }
}

}  // namespace
}  // namespace nimbrell::ui::panel
