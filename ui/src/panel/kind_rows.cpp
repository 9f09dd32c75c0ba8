// The kinds' own rows of the layer editor's grid, drawn from the catalogue of
// layer fields: one row per field, in the kind's order, with the field's label,
// hover text and control. An edit of one number of a pair or a triple writes the
// whole field back inside the reader's ranges, so an edit never leaves a value the
// reader would refuse (an "off" pair of zeros comes back on at its smallest).
#include <cmath>
#include <optional>
#include <string>

#include "kesp/catalogue.h"
#include "panel/controls.h"
#include "panel/layer_editors.h"
#include "panel/panel_actions.h"

namespace nimbrell::ui::panel::detail {
namespace {

namespace field = kesp::field;

std::string id_of(std::string_view keyword, const char* part = nullptr) {
  std::string id = "##" + std::string(keyword);
  if (part) id += part;
  return id;
}

// A planet's colour rows are named after its surface.
template <typename K>
const char* label_of(const field::Label& label, const K& kind) {
  if constexpr (requires { kind.surface; }) {
    return label.of(kind.surface);
  } else {
    return label.text;
  }
}

template <typename K, typename F>
bool exists(const F& f, const K& kind) {
  if constexpr (requires { f.only; }) {
    return f.only(kind);
  } else {
    return true;
  }
}

template <typename K, typename... F>
void draw(const field::Number<F...>& f, K& kind) {
  row(f.label.text, f.hover);
  if (auto edited = edit(id_of(f.keyword).c_str(), f.at(kind), f.control)) f.at(kind) = *edited;
}

template <typename K, typename... F>
void draw(const field::Whole<F...>& f, K& kind) {
  row(f.label.text, f.hover);
  std::string id = id_of(f.keyword);
  if (f.control.widget == field::Widget::seed) {
    seed_field(id.c_str(), f.at(kind));
  } else {
    slider_whole(id.c_str(), f.at(kind), static_cast<int>(f.control.lo),
                 static_cast<int>(f.control.hi));
  }
}

template <typename K, typename... F>
void draw(const field::Colour<F...>& f, K& kind) {
  row(label_of(f.label, kind), f.hover);
  paint_editor(id_of(f.keyword).c_str(), f.at(kind));
}

// `toward` is among the rows every kind has (layer_editor draws it).
template <typename K, typename... F>
void draw(const field::Direction<F...>& f, K& kind) {
  if (f.keyword == "toward") return;
  row(f.label.text, f.hover);
  direction(id_of(f.keyword).c_str(), f.at(kind));
}

template <typename K, typename... F>
void draw(const field::Flag<F...>& f, K& kind) {
  row(f.label.text, f.hover);
  ImGui::Checkbox(id_of(f.keyword).c_str(), &f.at(kind));
}

template <typename K, typename E, typename... F>
void draw(const field::Choice<E, F...>& f, K& kind) {
  row(f.label.text, f.hover);
  enum_combo(id_of(f.keyword).c_str(), f.at(kind), f.names);
}

template <typename K, typename... F>
void draw(const field::Pair<F...>& f, K& kind) {
  row(f.label.text, f.hover);
  float width = item_width(2);
  ImGui::SetNextItemWidth(width);
  auto first = edit(id_of(f.keyword, " 0").c_str(), f.at0(kind), f.parts[0].control);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  auto second = edit(id_of(f.keyword, " 1").c_str(), f.at1(kind), f.parts[1].control);
  if (!first && !second) return;
  float a = readable(first.value_or(f.at0(kind)), f.parts[0]);
  float b = readable(second.value_or(f.at1(kind)), f.parts[1]);
  f.at0(kind) = a;
  f.at1(kind) = b;
}

// A rectangle's width and height; any other shape's radius, which sets both.
template <typename K, typename... F>
void draw(const field::Extent<F...>& f, K& kind) {
  float& width = f.at_width(kind);
  float& height = f.at_height(kind);
  if (kind.shape != kesp::Shape::rect) {
    row(f.radius_label.text);
    if (auto radius = edit(id_of(f.keyword, " radius").c_str(), width, f.radius)) {
      width = *radius;
      height = *radius;
    }
    return;
  }
  row(f.size_label.text, f.size_hover);
  float item = item_width(2);
  ImGui::SetNextItemWidth(item);
  auto edited_width = edit(id_of(f.keyword, " width").c_str(), width, f.size[0]);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(item);
  auto edited_height = edit(id_of(f.keyword, " height").c_str(), height, f.size[1]);
  if (!edited_width && !edited_height) return;
  float w = fit(edited_width.value_or(width), f.range.lo, f.range.hi);
  float h = fit(edited_height.value_or(height), f.range.lo, f.range.hi);
  width = w;
  height = h;
}

// The second number runs from the first as it stands after the first's field.
template <typename K, typename... F>
void draw(const field::Interval<F...>& f, K& kind) {
  row(f.label.text, f.hover);
  float width = item_width(3);
  ImGui::SetNextItemWidth(width);
  const field::Control& lower = f.parts[0].control;
  auto first = edit(id_of(f.keyword, " 0").c_str(), f.at0(kind), lower);
  float shown_first = first.value_or(fit(f.at0(kind), lower.lo, lower.hi));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  field::Control upper = f.parts[1].control;
  upper.lo = shown_first;
  auto second = edit(id_of(f.keyword, " 1").c_str(), f.at1(kind), upper);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(width);
  auto third = edit(id_of(f.keyword, " 2").c_str(), f.at2(kind), f.parts[2].control);
  if (!first && !second && !third) return;
  // The "off" interval of 0, 0 comes back at its smallest: still none, as the
  // second does not pass the first, but now as the reader accepts it.
  float a = readable(first.value_or(f.at0(kind)), f.parts[0]);
  float b = fit(second.value_or(f.at1(kind)), a, f.parts[1].range.hi);
  float c = readable(third.value_or(f.at2(kind)), f.parts[2]);
  f.at0(kind) = a;
  f.at1(kind) = b;
  f.at2(kind) = c;
}

template <typename K, typename... F>
void draw(const field::NumberColour<F...>& f, K& kind) {
  row(f.label.text, f.hover);
  ImGui::SetNextItemWidth(item_width(2));
  if (auto edited = edit(id_of(f.keyword).c_str(), f.at_number(kind), f.number.control)) {
    f.at_number(kind) = *edited;
  }
  ImGui::SameLine();
  paint_editor(id_of(f.keyword, " colour").c_str(), f.at_colour(kind));
}

// The stops have a grid of their own after the kind's rows.
template <typename K, typename... F>
void draw(const field::Stops<F...>&, K&) {}

template <typename K>
void rows_of(K& kind) {
  auto one = [&](const auto& f) {
    if (exists(f, kind)) draw(f, kind);
  };
  if constexpr (requires { K::rows; }) {
    for (std::size_t index : K::rows) field::at_index(K::fields, index, one);
  } else {
    field::each(K::fields, one);
  }
}

}  // namespace

void layer_rows(kesp::Layer& layer) { rows_of(layer); }

void kind_rows(kesp::Body& body) {
  std::visit([](auto& kind) { rows_of(kind); }, body.value);
}

bool toward_row(kesp::Body& body) {
  return std::visit(
      [](auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        bool drawn = false;
        field::find(K::fields, "toward", [&](const auto& f) {
          if constexpr (requires { f.at(kind).yaw; }) {
            row(f.label.text, f.hover);
            direction(id_of(f.keyword).c_str(), f.at(kind));
            drawn = true;
          }
        });
        return drawn;
      },
      body.value);
}

}  // namespace nimbrell::ui::panel::detail
