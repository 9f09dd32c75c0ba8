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
  EXPECT_EQ(r.out, "loose.kesp\n");
  EXPECT_EQ(slurp(dir_ / "loose.kesp"), kLoose);
  EXPECT_EQ(run("fmt --check good.kesp").status, 0);
}

TEST_F(Cli, FmtWriteRewritesOnlyWhatChanges) {
  fs::path good = file("good.kesp", kCanonical);
  fs::path loose = file("loose.kesp", kLoose);
  ::chmod(loose.c_str(), 0640);
  auto good_time = fs::last_write_time(good);
  Outcome r = run("fmt --write good.kesp loose.kesp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(slurp(loose), kCanonical);
  EXPECT_EQ(fs::last_write_time(good), good_time);
  EXPECT_EQ(fs::status(loose).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file is left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(Cli, FmtRefusesWhatDoesNotRead) {
  const std::string broken = "kesp 1\nlayer sun {\n  size 100\n}\n";
  fs::path path = file("broken.kesp", broken);
  for (const char* mode : {"", "--check ", "--write "}) {
    Outcome r = run(std::string("fmt ") + mode + "broken.kesp");
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.err, "broken.kesp: line 3: a sun's size runs from 0 to 90\n") << mode;
    EXPECT_EQ(slurp(path), broken);
  }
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
  for (std::string_view line : {"calibration.kesp\tCalibration\tabstract\n",
                                "softbox-studio.kesp\tSoftbox Studio\tabstract\n"}) {
    expected += line;
  }
  EXPECT_EQ(list.out.substr(0, expected.size()), expected);
  EXPECT_NE(list.out.find("pixel-nebula.kesp\tPixel Nebula\tspace\n"), std::string::npos);
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 30);

  for (const char* name : {"archipelago", "archipelago.kesp"}) {
    Outcome one = run(std::string("presets ") + name);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, nimbrell::presets::find("archipelago.kesp")->text);
  }
  Outcome unknown = run("presets atlantis");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("atlantis"), std::string::npos);
  EXPECT_NE(unknown.err.find("ring-light"), std::string::npos);
}

}  // namespace
