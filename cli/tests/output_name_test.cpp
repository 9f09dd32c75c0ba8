// Where nimbrell-cli render writes: the extension table and its refusals, names
// fitted to the file system, and the preset's own file refused as the output,
// each refused before any rendering.
#include "output_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using namespace nimbrell::cli;
using namespace nimbrell::cli_test;

constexpr std::uint8_t kPng = 0, kRgbm = 1, kHdr = 2, kExr = 3;

TEST(OutputFormat, FollowsTheExtensionUnlessAskedAndRefusesAContradiction) {
  struct Case {
    std::string path;
    std::optional<std::uint8_t> asked;
    std::optional<std::uint8_t> format;  // none: refused with `error`
    std::string error;
  };
  const Case cases[] = {
      {"sky.png", {}, kPng, ""},
      {"sky.hdr", {}, kHdr, ""},
      {"sky.exr", {}, kExr, ""},
      {"out/Sky.EXR", {}, kExr, ""},
      // Another extension, or none, keeps the plain PNG; a dot in a folder's name is no extension.
      {"sky.tiff", {}, kPng, ""},
      {"sky.rgbm", {}, kPng, ""},
      {"v1.2/sky", {}, kPng, ""},
      {".hdr", {}, kPng, ""},
      {"", {}, kPng, ""},
      {"", kHdr, kHdr, ""},
      {"sky.png", kRgbm, kRgbm, ""},
      {"sky.PNG", kPng, kPng, ""},
      {"sky.hdr", kHdr, kHdr, ""},
      {"sky.tiff", kExr, kExr, ""},
      {"sky.png", kHdr, {}, "--format hdr writes .hdr files, not .png (sky.png)"},
      {"sky.exr", kPng, {}, "--format png writes .png files, not .exr (sky.exr)"},
      {"sky.hdr", kRgbm, {}, "--format rgbm writes .png files, not .hdr (sky.hdr)"},
      {"a/sky.HDR", kExr, {}, "--format exr writes .exr files, not .hdr (a/sky.HDR)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.asked.value_or(9)));
    auto format = output_format(c.path, c.asked);
    ASSERT_EQ(format.ok(), c.format.has_value());
    if (c.format) EXPECT_EQ(format.value(), *c.format);
    else EXPECT_EQ(format.error(), c.error);
  }
}

TEST(OutputName, ALongNameIsCutOnACharacterAndKeepsItsSuffix) {
  struct Prefix {
    std::string text;
    std::size_t limit;
    std::string prefix;
  };
  const Prefix prefixes[] = {
      {"ab", 5, "ab"},        {"a\xC3\xA9", 3, "a\xC3\xA9"},  {"a\xC3\xA9", 2, "a"},
      {"\xE2\x82\xAC", 2, ""}, {"\xF0\x9F\x8C\x8Dz", 3, ""},  {"\xF0\x9F\x8C\x8Dz", 4, "\xF0\x9F\x8C\x8D"},
  };
  for (const Prefix& p : prefixes) EXPECT_EQ(utf8_prefix(p.text, p.limit), p.prefix) << p.text;

  struct Fit {
    std::string name;
    std::uint8_t format;
    std::size_t limit;
    std::string file;
  };
  const std::string long_name(300, 'a');
  const Fit fits[] = {
      {"Red Canyon", kRgbm, 255, "red-canyon-rgbm.png"},
      {"Red Canyon", kPng, 14, "red-canyon.png"},
      {"Red Canyon", kPng, 12, "red-cany.png"},
      // A cut on the hyphen between words drops it.
      {"Red Canyon", kPng, 8, "red.png"},
      {"Red Canyon", kRgbm, 12, "red-rgbm.png"},
      {long_name, kExr, 255, std::string(251, 'a') + ".exr"},
  };
  for (const Fit& f : fits) {
    SCOPED_TRACE(f.name.substr(0, 20) + " " + std::to_string(f.limit));
    EXPECT_EQ(fitted_file_name(f.name, f.format, f.limit), f.file);
  }
  EXPECT_GE(name_limit("."), 14u);
}

class CliOutput : public CliFixture {};

// The extension picks the writer: each file starts as its format does.
TEST_F(CliOutput, TheFormatFollowsTheExtension) {
  struct Case {
    std::string args, file, magic;
  };
  const Case cases[] = {
      {"-o sky.hdr", "sky.hdr", "#?RADIANCE"},
      {"-o sky.EXR", "sky.EXR", std::string("\x76\x2f\x31\x01", 4)},
      // PNG's header chunk: colour type 2 is RGB, 6 is RGBA (RGBM's multiplier).
      {"-o sky.png", "sky.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x18\0\0\0\x04\x08\x02", 26)},
      {"-o sky.png --format rgbm", "sky.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x18\0\0\0\x04\x08\x06", 26)},
      {"-o sky.img", "sky.img", "\x89PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run("render calibration --size 4 --samples 1 " + c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir_ / c.file).substr(0, c.magic.size()), c.magic);
    fs::remove(dir_ / c.file);
  }
}

// Refusals come before the device is even looked for: with no device to find,
// the message is still the output's own.
TEST_F(CliOutput, RefusalsComeBeforeAnyRender) {
  const std::string preset = "kesp 1\nname Sky\n\nlayer gradient {\n  stop 0 #203040\n}\n";
  file("sky.kesp", preset);
  fs::create_directory(dir_ / "sub");
  fs::create_symlink("sky.kesp", dir_ / "link.kesp");
  fs::create_hard_link(dir_ / "sky.kesp", dir_ / "hard.kesp");
  const std::string too_long(300, 'a');
  struct Case {
    std::string args, err;
  };
  const Case cases[] = {
      {"render sky.kesp -o sky.png --format exr",
       "nimbrell-cli render: --format exr writes .exr files, not .png (sky.png)\n"},
      {"render sky.kesp -o sky.kesp", "sky.kesp: is the preset being rendered; name another file with -o\n"},
      {"render ./sky.kesp -o sub/../sky.kesp",
       "sub/../sky.kesp: is the preset being rendered; name another file with -o\n"},
      {"render sky.kesp -o link.kesp", "link.kesp: is the preset being rendered; name another file with -o\n"},
      {"render link.kesp -o hard.kesp", "hard.kesp: is the preset being rendered; name another file with -o\n"},
      {"render sky.kesp -o " + too_long + ".png", too_long + ".png: File name too long\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.substr(0, 60));
    Outcome r = run(c.args, "", "NIMBRELL_GPU=no-such-gpu");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"hard.kesp", "link.kesp", "sky.kesp", "sub"}));
    EXPECT_EQ(slurp(dir_ / "sky.kesp"), preset);
  }
  // The same name in another folder is another file.
  Outcome other = run("render sky.kesp --size 4 --samples 1 -o sub/sky.kesp");
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(slurp(dir_ / "sub/sky.kesp").substr(0, 4), "\x89PNG");
}

// A preset name longer than a file name may be renders under a shortened one.
TEST_F(CliOutput, ALongPresetNameGivesAFileNameThatFits) {
  std::string name;
  for (int i = 0; i < 60; ++i) name += "Night Sky ";
  file("long.kesp", "kesp 1\nname " + name + "\n\nlayer gradient {\n  stop 0 #203040\n}\n");
  for (std::string format : {"png", "rgbm"}) {
    SCOPED_TRACE(format);
    Outcome r = run("render long.kesp --size 4 --samples 1 --format " + format);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 2u);
    const std::string& made = names[0] == "long.kesp" ? names[1] : names[0];
    const std::string ending = format == "png" ? ".png" : "-rgbm.png";
    EXPECT_LE(made.size(), name_limit(dir_));
    EXPECT_GT(made.size(), 200u);
    EXPECT_EQ(made.substr(0, 14), "night-sky-nigh");
    EXPECT_EQ(made.substr(made.size() - ending.size()), ending);
    EXPECT_NE(made[made.size() - ending.size() - 1], '-');
    EXPECT_EQ(r.out, "Exported " + made + ": 24×4, 0.0 MB.\n");
    fs::remove(dir_ / made);
  }
}

}  // namespace
