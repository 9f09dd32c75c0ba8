/*
 * Reads the recent-files setting into a list, writes the list back as text, and moves a path to
 * the front. When reading, blank lines and repeats do not count towards the limit.
 */
#include "recent.h"

#include <algorithm>

namespace nimbrell::ui {

RecentFiles parse_recent(std::string_view text) {
  RecentFiles files;
  while (!text.empty() && files.size() < kRecentFiles) {
    std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline: end is then text.size(), and the minimum keeps
    // remove_prefix from going past the end.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::filesystem::path path(line);
    if (line.empty() || std::find(files.begin(), files.end(), path) != files.end()) continue;
    files.push_back(std::move(path));
  }
  return files;
}

std::string recent_text(const RecentFiles& files) {
  std::string text;
  for (const auto& path : files) text += path.string() + "\n";
  return text;
}

void add_recent(RecentFiles& files, const std::filesystem::path& path) {
  std::erase(files, path);
  files.insert(files.begin(), path);
  if (files.size() > kRecentFiles) files.resize(kRecentFiles);
}

}  // namespace nimbrell::ui
