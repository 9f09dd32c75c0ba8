// nimbrell-cli from outside: exit statuses, output and messages.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cli_fixture.h"

#include "presets/presets.h"

namespace {

using namespace nimbrell::cli_test;

class Cli : public CliFixture {};

// What fmt makes of kLoose: the header lines and the sun's settings that kLoose leaves out are
// written in full, its `blend add` is dropped, and each CRLF becomes a plain newline. The two
// constants belong together: a change to how fmt prints a sun changes this one.
const std::string kCanonical =
    "kesp 1\nname Untitled\ntype abstract\nseed 1\nturn 0 0 0\n\nlayer sun {\n  toward 30 20\n"
    "  size 1.5\n  softness 0.4\n  glow 0.35 12\n  color #fff2dc 8\n  light 1.5\n}\n";
const std::string kLoose = "kesp 1\r\n\r\nlayer sun {\r\n  blend add\r\n}\r\n";

TEST_F(Cli, HelpAndVersion) {
  Outcome version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "nimbrell-cli 0.6.3\n");
  Outcome help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("fmt"), std::string::npos);
  EXPECT_NE(help.out.find("presets"), std::string::npos);
  Outcome unknown = run("frobnicate");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("frobnicate"), std::string::npos);
}

// Each command's --help prints its own usage; it is not an unknown option.
TEST_F(Cli, EachCommandsHelp) {
  for (std::string command : {"fmt", "presets", "render", "probe"}) {
    SCOPED_TRACE(command);
    // The last form puts a name before the flag, so help must win over the arguments already
    // given.
    for (const char* flag : {" --help", " -h", " archipelago --help"}) {
      Outcome r = run(command + flag);
      EXPECT_EQ(r.status, 0) << r.err;
      // 21 counts "Usage: nimbrell-cli " (20 characters) and the space after the command: for fmt,
      // 24 characters are compared.
      EXPECT_EQ(r.out.substr(0, 21 + command.size()), "Usage: nimbrell-cli " + command + " ");
      EXPECT_EQ(r.err, "");
    }
  }
}

// Whatever a command prints must reach its output: a full disk is an error.
TEST_F(Cli, PrintingToAFullDisk) {
  file("good.kesp", kCanonical);
  for (const char* args : {"--help", "--version", "presets", "presets archipelago", "fmt good.kesp",
                           "fmt -", "fmt --help"}) {
    SCOPED_TRACE(args);
    // Each command gets the preset on standard input, though it is there for `fmt -`. Writes to
    // /dev/full fail with ENOSPC, whose system text ends the message below.
    Outcome r = run(args, kCanonical, "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "nimbrell-cli: cannot write the output: No space left on device\n");
  }
}

TEST_F(Cli, FmtPrintsCanonicalText) {
  file("loose.kesp", kLoose);
  Outcome r = run("fmt loose.kesp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kCanonical);
  Outcome piped = run("fmt -", kLoose);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, kCanonical);
}

TEST_F(Cli, FmtCheckNamesFilesNotInCanonicalForm) {
  file("good.kesp", kCanonical);
  file("loose.kesp", kLoose);
  Outcome r = run("fmt --check good.kesp loose.kesp");
  EXPECT_EQ(r.status, 1);
  // The file already in canonical form is not listed, and the other one is named but left as it
  // was.
  EXPECT_EQ(r.out, "loose.kesp\n");
  EXPECT_EQ(slurp(dir_ / "loose.kesp"), kLoose);
  EXPECT_EQ(run("fmt --check good.kesp").status, 0);
}

TEST_F(Cli, FmtWriteRewritesOnlyWhatChanges) {
  fs::path good = file("good.kesp", kCanonical);
  fs::path loose = file("loose.kesp", kLoose);
  ::chmod(loose.c_str(), 0640);
  // Taken before the run, so that an unchanged time afterwards shows that good.kesp was not
  // written again, even with the same bytes.
  auto good_time = fs::last_write_time(good);
  Outcome r = run("fmt --write good.kesp loose.kesp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(slurp(loose), kCanonical);
  EXPECT_EQ(fs::last_write_time(good), good_time);
  // The 0640 set above must survive the rewrite; a file newly made in its place would get its mode
  // from the umask.
  EXPECT_EQ(fs::status(loose).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// --write follows a link to the file it names, and refuses before reading what it
// could not replace; --check and --write do not go together.
TEST_F(Cli, FmtWriteOverLinksAndOtherFiles) {
  fs::path loose = file("loose.kesp", kLoose);
  // The link's target is relative, so it is looked up in the link's own directory.
  fs::create_symlink("loose.kesp", dir_ / "link.kesp");
  Outcome linked = run("fmt --write link.kesp");
  EXPECT_EQ(linked.status, 0) << linked.err;
  // Renaming a new file over the link's path would leave a plain file here and loose.kesp
  // unchanged.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.kesp"));
  EXPECT_EQ(slurp(loose), kCanonical);

  // Opening a FIFO for reading blocks while nobody writes to it, so the run ends only if the kind
  // of file is checked first.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::path ro = file("ro.kesp", kLoose);
  ::chmod(ro.c_str(), 0444);
  fs::create_directory(dir_ / "sub");
  Outcome refused = run("fmt --write fifo ro.kesp sub");
  EXPECT_EQ(refused.status, 1);
  // One refusal does not stop the run: each of the three names gets its line, in the order given.
  EXPECT_EQ(refused.err, "fifo: not a regular file\nro.kesp: read-only\nsub: is a directory\n");
  EXPECT_EQ(slurp(ro), kLoose);

  Outcome both = run("fmt --check --write loose.kesp");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "nimbrell-cli fmt: --check and --write go one at a time\n");
}

// Input past 16 MiB is not a preset, and is refused before it is read whole.
TEST_F(Cli, FmtRefusesInputThatIsTooLarge) {
  // /dev/zero has no end, so this returns only if the reading itself stops at the limit.
  Outcome device = run("fmt /dev/zero");
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.err, "/dev/zero: larger than 16 MiB: not a preset\n");
  // 16 << 20 is 16777216 bytes, exactly 16 MiB; the added byte is the first that is too many.
  Outcome piped = run("fmt -", std::string((16 << 20) + 1, '#'));
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "-: larger than 16 MiB: not a preset\n");
}

TEST_F(Cli, FmtRefusesWhatDoesNotRead) {
  const std::string broken = "kesp 1\nlayer sun {\n  size 100\n}\n";
  fs::path path = file("broken.kesp", broken);
  // The empty mode is plain fmt. In each mode the message is the same and the file keeps its
  // bytes.
  for (const char* mode : {"", "--check ", "--write "}) {
    Outcome r = run(std::string("fmt ") + mode + "broken.kesp");
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.err, "broken.kesp: line 3: a sun's size runs from 0 to 90\n") << mode;
    EXPECT_EQ(slurp(path), broken);
  }
  // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8.
  const std::string binary = "kesp 1\nname \xff\xfe\n";
  fs::path bytes = file("binary.kesp", binary);
  Outcome r = run("fmt --write binary.kesp");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "binary.kesp is not text: a .kesp is a text file.\n");
  EXPECT_EQ(slurp(bytes), binary);

  Outcome missing = run("fmt missing.kesp");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "missing.kesp: No such file or directory\n");
  // One bad file among good ones: the good ones are still printed.
  file("good.kesp", kCanonical);
  Outcome mixed = run("fmt missing.kesp good.kesp");
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(mixed.out, kCanonical);
}

TEST_F(Cli, PresetsListAndPrint) {
  Outcome list = run("presets");
  EXPECT_EQ(list.status, 0);
  std::string expected;
  // A line holds the file name, the preset's name and its type, parted by tabs. These two must
  // open the list, in this order.
  for (std::string_view line : {"calibration.kesp\tCalibration\tabstract\n",
                                "softbox-studio.kesp\tSoftbox Studio\tabstract\n"}) {
    expected += line;
  }
  EXPECT_EQ(list.out.substr(0, expected.size()), expected);
  EXPECT_NE(list.out.find("pixel-nebula.kesp\tPixel Nebula\tspace\n"), std::string::npos);
  // One line a preset, so adding or removing a built-in preset changes this number.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 30);

  // The .kesp ending is optional, and the output must be the built-in text byte for byte.
  for (const char* name : {"archipelago", "archipelago.kesp"}) {
    Outcome one = run(std::string("presets ") + name);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, nimbrell::presets::find("archipelago.kesp")->text);
  }
  Outcome unknown = run("presets atlantis");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("atlantis"), std::string::npos);
  // ring-light was not asked for: the message also has to list names that do exist.
  EXPECT_NE(unknown.err.find("ring-light"), std::string::npos);
}

}  // namespace
