// The question asked before unsaved changes would be lost: "Save changes to
// {name}?" with Save, Discard and Cancel, modal over the whole editor.
#include "editor.h"

namespace nimbrell::ui {
namespace {

// ImGui finds a pop-up by this text, so opening, testing and drawing it must share one string; it
// is also the title shown.
constexpr const char* kPopup = "Unsaved changes";

}  // namespace

void Nimbrell::draw_prompt(Host& host) {
  auto text = question();
  if (!text) return;
  // question() still has text on the frames that follow, until it is answered, so the pop-up is
  // opened only while it is not open yet.
  if (!ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(kPopup, nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings)) {
    return;
  }
  ImGui::TextUnformatted(text->c_str());
  ImGui::TextDisabled("Your changes are lost unless you save them.");
  ImGui::Dummy(ImVec2(0, 4 * scale));
  std::optional<Answer> chosen;
  ImVec2 button(90 * scale, 0);
  // Save takes the keyboard focus on the first frame only, so moving to another button is not
  // undone.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  if (ImGui::Button("Save", button)) chosen = Answer::save;
  ImGui::SameLine();
  if (ImGui::Button("Discard", button)) chosen = Answer::discard;
  ImGui::SameLine();
  if (ImGui::Button("Cancel", button) ||
      ImGui::IsKeyPressed(ImGui::GetIO().KeyMap[ImGuiKey_Escape], false)) {
    chosen = Answer::cancel;
  }
  if (chosen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  // Answered after EndPopup, so what the answer sets off runs outside the pop-up's Begin and End
  // pair.
  if (chosen) answer(*chosen, host);
}

}  // namespace nimbrell::ui
