// The recent files: the last ten preset files opened or saved, newest first, kept
// as one path a line in the setting "recent".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrell::ui {

constexpr std::size_t kRecentFiles = 10;
constexpr std::string_view kRecentSetting = "recent";

using RecentFiles = std::vector<std::filesystem::path>;

// The list a setting holds: its non-empty lines, each path once, the first ten.
RecentFiles parse_recent(std::string_view text);
// The setting's text: one path a line.
std::string recent_text(const RecentFiles& files);
// Puts `path` first, dropping an earlier mention and what passes the tenth.
void add_recent(RecentFiles& files, const std::filesystem::path& path);

}  // namespace nimbrell::ui
