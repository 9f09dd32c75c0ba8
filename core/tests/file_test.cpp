// Whole-file reads and the atomic write over every kind of path a user may name.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"

namespace nimbrell {
namespace {

namespace fs = std::filesystem;

// Runs check_writable, write_file_atomic and read_file on real files in a scratch directory. The
// fixture makes that directory afresh for each test and deletes it afterwards, while two stream
// helpers fill and read files without going through the code under test. The main test walks a
// table: a row builds its target, the check and then the write run on it, and both answers are
// compared with the expected one. The table test and the signal test also search the directory for
// names starting with ".nimbrell-", the mark of a temporary file.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as "", so comparing with "new" or "old" also fails when the
  // file is missing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the bytes
  // are in the file when the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name keep tests that run at the same time out of each other's
    // directories.
    dir = fs::temp_directory_path() / ("nimbrell-file-" + std::to_string(::getpid()) + "-" + test->name());
    // An earlier run that died before TearDown may have left a directory under the same process
    // id.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Without the owner's full permissions on the directory, remove_all could not list it or
    // delete its entries.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  // What a write left behind in the directory and below: its temporary files.
  std::vector<std::string> temporaries() {
    std::vector<std::string> names;
    // The search goes below the top level because a write through a link may put its temporary
    // file beside the link's target, as in "real".
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.path().filename().string().starts_with(".nimbrell-")) names.push_back(e.path().filename());
    }
    return names;
  }
  fs::path dir;
};

// Every kind of target: what the write does to it, and what it says when it will
// not. The check before the work says the same as the write itself.
TEST_F(FileTest, WritingOverEveryKindOfPath) {
  // One row of the table. `make` gets an empty directory and sets up the target; `then` gets the
  // directory rather than the target, so that it can look at a link and the file behind it
  // separately.
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // returns the path to write to
    std::string error;                              // "" when the write goes through
    std::function<void(const fs::path&)> then;      // checks afterwards
  };
  // 250 characters fit the usual limit of 255 bytes for a file name, but putting the 10 of
  // ".nimbrell-" in front would give 260, so a temporary name cannot simply be the prefix plus the
  // whole target name.
  const std::string long_name(250, 'n');
  const Case cases[] = {
      {"absent", [](const fs::path& d) { return d / "new.kesp"; }, "",
       [](const fs::path& d) { EXPECT_EQ(slurp(d / "new.kesp"), "new"); }},
      {"regular, mode kept",
       [](const fs::path& d) {
         spit(d / "old.kesp", "old");
         ::chmod((d / "old.kesp").c_str(), 0640);
         return d / "old.kesp";
       },
       "",
       [](const fs::path& d) {
         EXPECT_EQ(slurp(d / "old.kesp"), "new");
         struct stat st;
         ASSERT_EQ(::stat((d / "old.kesp").c_str(), &st), 0);
         // The mask drops the file type bits. A new file made under the common umask 022 would
         // have 0644, so 0640 shows that the old mode was carried over.
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {"a link to a regular file: the target replaced, the link kept",
       [](const fs::path& d) {
         fs::create_directories(d / "real");
         spit(d / "real" / "target.kesp", "old");
         // The link's text is relative, so it has to be resolved from the directory that holds the
         // link, not from the working directory.
         fs::create_symlink("real/target.kesp", d / "link.kesp");
         return d / "link.kesp";
       },
       "",
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "link.kesp"));
         EXPECT_EQ(slurp(d / "real" / "target.kesp"), "new");
       }},
      {"a dangling link: its target made",
       [](const fs::path& d) {
         fs::create_symlink("made.kesp", d / "dangling.kesp");
         return d / "dangling.kesp";
       },
       "",
       [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "dangling.kesp"));
         EXPECT_EQ(slurp(d / "made.kesp"), "new");
       }},
      {"a hard link: replaced by a new file, the other name keeps the old",
       [](const fs::path& d) {
         spit(d / "one.kesp", "old");
         fs::create_hard_link(d / "one.kesp", d / "two.kesp");
         return d / "one.kesp";
       },
       "",
       [](const fs::path& d) {
         EXPECT_EQ(slurp(d / "one.kesp"), "new");
         // Writing into the existing file would change what both names show; "old" here proves
         // that a new file took over the first name only.
         EXPECT_EQ(slurp(d / "two.kesp"), "old");
       }},
      {"a long name", [&](const fs::path& d) { return d / long_name; }, "",
       [&](const fs::path& d) { EXPECT_EQ(slurp(d / long_name), "new"); }},
      {"a device", [](const fs::path&) { return fs::path("/dev/null"); }, kNotRegular, {}},
      {"a link to a device",
       [](const fs::path& d) {
         fs::create_symlink("/dev/null", d / "null.png");
         return d / "null.png";
       },
       kNotRegular, [](const fs::path& d) { EXPECT_TRUE(fs::is_symlink(d / "null.png")); }},
      {"a FIFO",
       [](const fs::path& d) {
         ::mkfifo((d / "fifo").c_str(), 0600);
         // Opening a FIFO for writing blocks until a reader comes, and there is none here, so the
         // kind must be found out before any such open.
         return d / "fifo";
       },
       kNotRegular, [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "fifo")); }},
      {"a directory",
       [](const fs::path& d) {
         fs::create_directories(d / "sub");
         return d / "sub";
       },
       kIsDirectory, {}},
      {"a name ending in a slash", [](const fs::path& d) { return fs::path(d.string() + "/"); },
       kIsDirectory, {}},
      {"a read-only file",
       [](const fs::path& d) {
         spit(d / "ro.kesp", "old");
         ::chmod((d / "ro.kesp").c_str(), 0444);
         // Renaming over a file needs write permission on its directory, not on the file, so a
         // replacing write has to look at the file's own mode to refuse this.
         return d / "ro.kesp";
       },
       kReadOnly, [](const fs::path& d) { EXPECT_EQ(slurp(d / "ro.kesp"), "old"); }},
      {"a parent that is a file",
       [](const fs::path& d) {
         spit(d / "file", "x");
         return d / "file" / "x.png";
       },
       "Not a directory", {}},
      {"a parent that is absent", [](const fs::path& d) { return d / "none" / "x.png"; },
       "No such file or directory", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from an empty directory, so files of an earlier row can neither serve as its
    // target nor count as its temporaries.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path target = c.make(dir);
    // The check must come before the write: afterwards an absent target would exist, and the check
    // would be answering for a different state.
    auto checked = check_writable(target);
    auto written = write_file_atomic(target, "new");
    if (c.error.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error().message;
      EXPECT_TRUE(written.ok()) << written.error().message;
    } else {
      ASSERT_FALSE(checked.ok());
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(checked.error().message, c.error);
      EXPECT_EQ(written.error().message, c.error);
    }
    // Rows that give {} hold an empty function, and calling that would throw.
    if (c.then) c.then(dir);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
  }
}

// As root, a file of another user comes back owned by that user, not by root.
TEST_F(FileTest, AnotherUsersFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  fs::path path = dir / "theirs.kesp";
  spit(path, "old");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(write_file_atomic(path, "new").ok());
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(slurp(path), "new");
}

TEST_F(FileTest, ReadsAreLimited) {
  fs::path big = dir / "big.kesp";
  {
    // The inner block closes the stream, so the file has its full size before it is read.
    std::ofstream out(big, std::ios::binary);
    out.seekp(kPresetBytes);
    out.put('x');  // one byte past the limit, sparse
  }
  auto refused = read_file(big);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kTooLarge);
  // A device that never ends is cut at the limit instead of read for ever.
  auto zero = read_file("/dev/zero");
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error().message, kTooLarge);
  fs::path small = dir / "small.kesp";
  spit(small, "kesp 1\n");
  EXPECT_EQ(read_file(small).value(), "kesp 1\n");
  EXPECT_EQ(read_file(dir / "none").error().message, "No such file or directory");
}

// A signal that ends the process in the middle of a write leaves no temporary file.
TEST_F(FileTest, ASignalDuringAWriteLeavesNoTemporaryFile) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    fs::path target = dir / "strip.png";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Writes of 64 MiB one after another: the signal lands inside one.
      std::string bytes(std::size_t{64} << 20, 'x');
      // The child never leaves this loop, so it cannot go on into the parent's checks or the
      // fixture's TearDown.
      for (;;) (void)write_file_atomic(target, bytes);
    }
    // Wait until a write is under way, then interrupt it.
    for (int i = 0; i < 2000 && temporaries().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(temporaries().empty());
    ::kill(child, signal);
    int status = 0;
    // Once the child is reaped nothing writes to the directory any more, so the search below sees
    // its final state.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of the signal itself: cleaning up and then calling exit would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    // The target exists only if some write finished before the signal; remove accepts either case,
    // and the next signal starts without it.
    fs::remove(target);
  }
}

}  // namespace
}  // namespace nimbrell
