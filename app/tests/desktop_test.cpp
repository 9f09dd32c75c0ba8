// The desktop host's files: what open_path queues and where the next dialog
// starts, and a write that fails leaving the old file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>

#include "desktop.h"

namespace nimbrell::app {
namespace {

namespace fs = std::filesystem;

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("nimbrell-desktop-" + std::to_string(getpid()));
    fs::create_directories(dir);
    old = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(old);
    fs::remove_all(dir);
  }
  void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  fs::path dir, old;
  Desktop desktop;
};

TEST_F(DesktopTest, OpenedFilesComeOldestFirstWithTheirNames) {
  write(dir / "a.kesp", "first");
  write(dir / "b.kesp", "second");
  ASSERT_TRUE(desktop.open_path(dir / "a.kesp").ok());
  ASSERT_TRUE(desktop.open_path(dir / "b.kesp").ok());
  EXPECT_EQ(desktop.directory(), std::optional<fs::path>(dir));
  auto first = desktop.take_opened();
  auto second = desktop.take_opened();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->name, "a.kesp");
  EXPECT_EQ(first->bytes, ui::Bytes({'f', 'i', 'r', 's', 't'}));
  EXPECT_EQ(second->name, "b.kesp");
  EXPECT_FALSE(desktop.take_opened());
}

TEST_F(DesktopTest, NamesAndDirectories) {
  write(dir / "bare.kesp", "x");
  fs::create_directories(dir / "sub");
  // A bare file name: the next dialog starts at its own default place.
  ASSERT_TRUE(desktop.open_path("bare.kesp").ok());
  EXPECT_EQ(desktop.directory(), std::optional<fs::path>(fs::path()));
  EXPECT_EQ(desktop.take_opened()->name, "bare.kesp");
  // A last component that is no normal name: the whole path is the name.
  fs::path up = dir / "sub" / "..";
  auto opened = desktop.open_path(up);  // a directory does not read
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(ui::display_name(up), up.string());
  EXPECT_EQ(ui::display_name("/tmp/na\xffme.kesp"), "na\xef\xbf\xbdme.kesp");
}

TEST_F(DesktopTest, AFileThatCannotBeReadChangesNothing) {
  write(dir / "a.kesp", "x");
  ASSERT_TRUE(desktop.open_path(dir / "a.kesp").ok());
  desktop.take_opened();
  auto missing = desktop.open_path("/nonexistent/dir/gone.kesp");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(desktop.directory(), std::optional<fs::path>(dir));
  EXPECT_FALSE(desktop.take_opened());
}

TEST_F(DesktopTest, AFailedWriteLeavesTheOldFileWhole) {
  fs::path target = dir / "strip.png";
  write(target, "the user's file");
  const ui::Bytes bytes = {1, 2, 3};
  ASSERT_TRUE(write_replacing(target, bytes).ok());
  EXPECT_EQ(fs::file_size(target), 3u);

  // A directory in the way of the rename: the write fails, nothing else changes.
  fs::path blocked = dir / "blocked";
  fs::create_directories(blocked / "inside");
  auto failed = write_replacing(blocked, bytes);
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  std::size_t entries = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  EXPECT_EQ(entries, 2u);  // strip.png and blocked: no temporary file left behind
  EXPECT_EQ(failed.error(), "is a directory");
}

// The editor's save goes through the same write as the command line's: a link is
// followed and kept, what is not a regular file or is read-only is refused.
TEST_F(DesktopTest, SavingOverLinksAndOtherFiles) {
  const ui::Bytes bytes = {'k', 'e', 's', 'p'};
  write(dir / "real.kesp", "old");
  fs::create_symlink("real.kesp", dir / "link.kesp");
  ASSERT_TRUE(write_replacing(dir / "link.kesp", bytes).ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.kesp"));
  EXPECT_EQ(fs::file_size(dir / "real.kesp"), 4u);

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  write(dir / "ro.kesp", "old");
  fs::permissions(dir / "ro.kesp", fs::perms::owner_read | fs::perms::group_read);
  const std::pair<const char*, const char*> refused[] = {
      {"/dev/null", "not a regular file"}, {"fifo", "not a regular file"}, {"ro.kesp", "read-only"}};
  for (const auto& [name, message] : refused) {
    auto written = write_replacing(dir / name, bytes);
    ASSERT_FALSE(written.ok()) << name;
    EXPECT_EQ(written.error(), message) << name;
  }
  EXPECT_EQ(fs::file_size(dir / "ro.kesp"), 3u);
}

TEST(SaveDialogName, TheExtensionIsAddedUnlessOneWasTyped) {
  struct Case {
    const char* typed;
    const char* extension;
    const char* written;
  };
  const Case cases[] = {
      {"/h/night", "kesp", "/h/night.kesp"},
      {"/h/night.kesp", "kesp", "/h/night.kesp"},
      {"/h/night.txt", "kesp", "/h/night.txt"},  // the user's own extension stays
      {"/h/v1.2/night", "png", "/h/v1.2/night.png"},
      {"/h/sky", "exr", "/h/sky.exr"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_extension(c.typed, c.extension), c.written) << c.typed;
}

TEST_F(DesktopTest, SettingsLiveInTheConfigurationDirectory) {
  const char* home = std::getenv("HOME");
  std::string saved_home = home ? home : "";
  setenv("HOME", dir.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_directory(), std::optional<fs::path>(dir / ".config" / "nimbrell"));
  EXPECT_FALSE(desktop.read_setting("recent"));
  std::string text = "/a.kesp\n";
  desktop.write_setting("recent", std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size()));
  auto read = desktop.read_setting("recent");
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->begin(), read->end()), text);
  setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
  EXPECT_EQ(settings_directory(), std::optional<fs::path>(dir / "xdg" / "nimbrell"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(settings_directory(), std::optional<fs::path>(dir / ".config" / "nimbrell"));
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(DesktopTest, OpenedFilesCarryTheirWholePath) {
  write(dir / "a.kesp", "first");
  ASSERT_TRUE(desktop.open_path("a.kesp").ok());
  auto opened = desktop.take_opened();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->path, std::optional<fs::path>(dir / "a.kesp"));
  EXPECT_TRUE(desktop.exists(dir / "a.kesp"));
  EXPECT_FALSE(desktop.exists(dir / "b.kesp"));
  EXPECT_FALSE(desktop.exists(dir));
}

}  // namespace
}  // namespace nimbrell::app
