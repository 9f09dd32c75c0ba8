// nimbrell-cli render and probe from outside, on the machine's Vulkan driver:
// files, names, messages, and failures that leave no file behind.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using namespace nimbrell::cli_test;

class CliRender : public CliFixture {};

// Each run starts in an empty directory, so the files listed afterwards are the command's own.
TEST_F(CliRender, ExportsTheCalibrationStripWithTheJobsMessages) {
  Outcome r = run("render calibration.kesp --size 16 --samples 1");
  ASSERT_EQ(r.status, 0) << r.err;
  // The first line stands for face 1 as well, so the numbered lines begin at face 2. The whole of
  // standard error is compared, so an extra or reordered message fails the test.
  EXPECT_EQ(r.err,
            "Rendering a 96×16 strip…\n"
            "Rendering face 2 of 6 (-X)…\n"
            "Rendering face 3 of 6 (+Y)…\n"
            "Rendering face 4 of 6 (-Y)…\n"
            "Rendering face 5 of 6 (+Z)…\n"
            "Rendering face 6 of 6 (-Z)…\n"
            "Encoding the strip…\n");
  ASSERT_EQ(files(), std::vector<std::string>{"calibration.png"});
  std::string bytes = slurp(dir_ / "calibration.png");
  EXPECT_EQ(r.out, "Exported calibration.png: 96×16, 0.0 MB.\n");

  int w = 0, h = 0, n = 0;
  // The final 3 asks stb_image for RGB whatever the file holds, so a pixel is three bytes below;
  // `n` receives the file's own channel count. The buffer belongs to the caller until
  // stbi_image_free.
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &n, 3);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 16);
  // Each face's bottom-left corner shows its colour: +X and −X red, +Y and −Y
  // green, +Z and −Z blue.
  for (int face = 0; face < 6; ++face) {
    // The second row from the bottom and the face's second column, just inside the edges. For face
    // 2 that is row 14, column 33: pixel 14 * 96 + 33 = 1377, byte 4131.
    const stbi_uc* p = pixels + ((h - 2) * w + face * 16 + 1) * 3;
    // The index of the largest channel, a tie going to the earlier one. Faces come in pairs of one
    // colour, so face / 2 gives 0, 0, 1, 1, 2, 2 for red, green and blue.
    int strongest = p[0] >= p[1] && p[0] >= p[2] ? 0 : p[1] >= p[2] ? 1 : 2;
    EXPECT_EQ(strongest, face / 2) << "face " << face;
  }
  stbi_image_free(pixels);
}

// The panorama is one file named as the strip, its texts its own; the middle
// column faces +X (red) and three quarters across +Z (blue), and --mirror-x
// flips it left to right (within the dither's step).
TEST_F(CliRender, ExportsTheCalibrationPanoramaAndItsMirror) {
  // For a panorama the size is its height, and the width is twice that: 16 gives 32×16.
  Outcome r = run("render calibration --layout equirect --size 16 --samples 1 --no-dither");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Rendering a 32×16 panorama…\nEncoding the panorama…\n");
  EXPECT_EQ(r.out, "Exported calibration.png: a 32×16 panorama, 0.0 MB.\n");
  Outcome m = run("render calibration --layout equirect --mirror-x --size 16 --samples 1 "
                  "--no-dither -o mirrored.png");
  ASSERT_EQ(m.status, 0) << m.err;
  ASSERT_EQ(files(), (std::vector<std::string>{"calibration.png", "mirrored.png"}));
  // The decoded pixels are a buffer of stb_image's own, so they outlive `bytes`; the test frees
  // both images at its end.
  auto load = [&](const std::string& name, int& w, int& h) {
    const std::string bytes = slurp(dir_ / name);
    int n = 0;
    return stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                 static_cast<int>(bytes.size()), &w, &h, &n, 3);
  };
  int w = 0, h = 0, mw = 0, mh = 0;
  stbi_uc* plain = load("calibration.png", w, h);
  stbi_uc* mirrored = load("mirrored.png", mw, mh);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(mirrored, nullptr);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(mw, 32);
  EXPECT_EQ(mh, 16);
  // 28° below the horizon, 39° of longitude either side of +X, -X, -Z and +Z:
  // each face's bottom corner (clear of its label), red for X and blue for Z.
  const struct {
    int x, strongest;
  } corners[] = {{19, 0}, {12, 0}, {27, 2}, {20, 2}, {11, 2}, {4, 2}, {3, 0}, {28, 0}};
  for (const auto& c : corners) {
    // Row 10 has its centre at 10.5 / 16 of 180°, or 118° from the top, which is 28° below the
    // horizon. Column 19 lies at 19.5 / 32 of 360°, or 219°, which is 39° right of the middle
    // column's edge at 180°.
    const stbi_uc* p = plain + (10 * w + c.x) * 3;
    const int strongest = p[0] >= p[1] && p[0] >= p[2] ? 0 : p[1] >= p[2] ? 1 : 2;
    EXPECT_EQ(strongest, c.strongest) << "column " << c.x;
  }
  // The largest difference in any channel between a pixel and its mirror image: column 0 is held
  // against column 31, column 1 against 30. The maximum is checked once, so a failure gives one
  // number rather than one for each pixel.
  int apart = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 3; ++k) {
        apart = std::max(apart, std::abs(int(plain[(y * w + x) * 3 + k]) -
                                         int(mirrored[(y * w + (w - 1 - x)) * 3 + k])));
      }
    }
  }
  EXPECT_LE(apart, 1);
  stbi_image_free(plain);
  stbi_image_free(mirrored);
}

TEST_F(CliRender, NamesTheFileAfterThePresetAndFormat) {
  // The name has a space before and after it, an accented first letter, an apostrophe and closing
  // punctuation. The file names below show what is left: "mile-s-sky", with the É gone, one hyphen
  // for the apostrophe and one for the space, and none at either end.
  file("sky.kesp", "kesp 1\nname  Émile's sky!! \n\nlayer gradient {\n  stop 0 #203040\n}\n");
  struct Case {
    std::string format, name, magic;
  };
  // Each `magic` is how a file of that format begins, so a right name on the wrong encoder fails
  // too. Both PNG formats share a signature; only the name tells them apart here.
  const Case cases[] = {{"png", "mile-s-sky.png", "\x89PNG"},
                        {"rgbm", "mile-s-sky-rgbm.png", "\x89PNG"},
                        {"hdr", "mile-s-sky.hdr", "#?RADIANCE"},
                        {"exr", "mile-s-sky.exr", std::string("\x76\x2f\x31\x01", 4)},
                        {"ktx2", "mile-s-sky.ktx2", "\xabKTX 20\xbb\r\n\x1a\n"}};
  for (const Case& c : cases) {
    Outcome r = run("render sky.kesp --size 8 --format " + c.format);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string what = c.format == "ktx2" ? "a cube map of six faces of 8×8" : "48×8";
    EXPECT_EQ(r.out, "Exported " + c.name + ": " + what + ", 0.0 MB.\n");
    EXPECT_EQ(slurp(dir_ / c.name).substr(0, c.magic.size()), c.magic) << c.format;
  }
  // -o replaces the name made from the preset, and --size is taken with an equals sign as well as
  // with a space.
  Outcome given = run("render sky.kesp --size=8 -o given.png --no-dither --march 64");
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_TRUE(fs::exists(dir_ / "given.png"));
}

TEST_F(CliRender, EveryFailureIsOneLineAndLeavesNoFile) {
  file("broken.kesp", "kesp 1\nbogus line\n");
  // The length is given because the text holds a zero byte, where a plain C string would end.
  file("binary.kesp", std::string("\xff\xfe\0", 3));
  struct Case {
    std::string args, env, err;
  };
  // `env` is put before the command as shell assignments, and `err` is the start of the message.
  // Limits are tried just outside the range, such as 0 and 8193 for a size of 1 to 8192, and
  // numbers with trailing letters, such as 1x and 1EV, are refused whole.
  const Case cases[] = {
      {"render", "", "nimbrell-cli render: name a preset file or a built-in preset; usage:"},
      {"render calibration --size 0", "", "nimbrell-cli render: --size takes a whole number from 1 to 8192, not `0`"},
      {"render calibration --size 8193", "", "nimbrell-cli render: --size takes a whole number from 1 to 8192, not `8193`"},
      {"render calibration --layout tiles", "", "nimbrell-cli render: --layout takes strip, faces, cross or equirect, not `tiles`"},
      {"render calibration --layout=cross --mirror-x", "", "nimbrell-cli render: mirroring in X is for the faces and equirect layouts only"},
      {"render calibration --samples 5", "", "nimbrell-cli render: --samples takes a whole number from 1 to 4, not `5`"},
      {"render calibration --march 65", "", "nimbrell-cli render: --march takes a whole number from 1 to 64, not `65`"},
      {"render calibration --size 1x", "", "nimbrell-cli render: --size takes a whole number"},
      {"render calibration --size", "", "nimbrell-cli render: --size needs a value"},
      {"render calibration --format tiff", "", "nimbrell-cli render: --format takes png, rgbm, hdr, exr or ktx2, not `tiff`"},
      {"render calibration --format ktx2 --layout faces", "", "nimbrell-cli render: a KTX2 cube map is one file of six faces: it takes no layout"},
      {"render calibration --format ktx2 --layout equirect", "", "nimbrell-cli render: a KTX2 cube map is one file of six faces: it takes no layout"},
      {"render calibration --format ktx2 --zstd 23", "", "nimbrell-cli render: --zstd takes a whole number from 1 to 22, not `23`"},
      {"render calibration --zstd 3", "", "nimbrell-cli render: --zstd applies to --format ktx2 only"},
      {"render pixel-nebula --size 4 --format ktx2", "",
       "nimbrell-cli render: a KTX2 cube map holds no crunch: remove the preset's crunch or choose another format"},
      {"render calibration --exposure 21", "", "nimbrell-cli render: --exposure takes a number of EV from -20 to 20, not `21`"},
      {"render calibration --exposure=-20.5", "", "nimbrell-cli render: --exposure takes a number of EV from -20 to 20, not `-20.5`"},
      {"render calibration --exposure nan", "", "nimbrell-cli render: --exposure takes a number of EV from -20 to 20, not `nan`"},
      {"render calibration --exposure inf", "", "nimbrell-cli render: --exposure takes a number of EV from -20 to 20, not `inf`"},
      {"render calibration --exposure 1EV", "", "nimbrell-cli render: --exposure takes a number of EV from -20 to 20, not `1EV`"},
      {"render calibration --exposure", "", "nimbrell-cli render: --exposure needs a value"},
      {"render calibration --tonemap aces", "", "nimbrell-cli render: --tonemap takes none or filmic, not `aces`"},
      {"render calibration --tonemap filmic -o sky.exr", "",
       "nimbrell-cli render: EXR (OpenEXR, half float) keeps linear light: tone mapping is for the PNG formats only"},
      {"render calibration --dither", "", "nimbrell-cli render: `--dither` is not an option;"},
      {"render calibration archipelago", "", "nimbrell-cli render: takes one preset;"},
      {"render nowhere", "", "nowhere: No such file or directory, and no built-in preset has that name"},
      {"render broken.kesp", "", "broken.kesp: line 2: "},
      {"render binary.kesp", "", "binary.kesp is not text: a .kesp is a text file."},
      {"render calibration --size 4 -o missing/dir/x.png", "", "missing/dir/x.png: No such file or directory"},
      // A target that could never be written costs no render.
      {"render calibration --size 4 -o /dev/null", "", "/dev/null: not a regular file"},
      {"render calibration --size 4 -o .", "", ".: is a directory"},
      {"render calibration --size 4 -o binary.kesp/x.png", "", "binary.kesp/x.png: Not a directory"},
      {"render calibration --size 4", "NIMBRELL_GPU=no-such-gpu",
       "nimbrell-cli render: no Vulkan device's name contains \"no-such-gpu\" (NIMBRELL_GPU)"},
      {"render calibration --size 4", "VK_ICD_FILENAMES=/none.json VK_DRIVER_FILES=/none.json",
       "nimbrell-cli render: no Vulkan d"},
      {"probe calibration", "NIMBRELL_GPU=no-such-gpu",
       "nimbrell-cli probe: no Vulkan device's name contains \"no-such-gpu\" (NIMBRELL_GPU)"},
  };
  for (const Case& c : cases) {
    // The two presets made above must be all that is left, listed in sorted order as files()
    // returns them. The input line is there for probe: it is a valid direction, so only the device
    // can be the cause of that refusal.
    expect_refused(c.args, c.err, {"binary.kesp", "broken.kesp"}, "0 1 0\n", c.env);
  }
}

// --exposure 1 doubles every value of a Radiance file (decoded by stb_image), an
// explicit EV 0 without a curve changes no byte of a PNG, and a filmic PNG at
// -0.5 EV is another ("+0" and "-0.5" are numbers too).
TEST_F(CliRender, ExposureDoublesTheLightAndItsDefaultChangesNoByte) {
  // Decodes one file to RGB floats, row by row. A fatal assertion cannot be used in a lambda that
  // returns a value, so a failed decode is recorded and gives an empty vector, which the size
  // checks below then stop on.
  auto floats = [&](const std::string& name) {
    const std::string bytes = slurp(dir_ / name);
    int w = 0, h = 0, n = 0;
    float* px = stbi_loadf_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                       static_cast<int>(bytes.size()), &w, &h, &n, 3);
    EXPECT_NE(px, nullptr) << name;
    std::vector<float> values;
    if (px) values.assign(px, px + std::size_t(w) * h * 3);
    stbi_image_free(px);
    return values;
  };
  // All five share the size and sample count, so the files of one preset differ only by the
  // options named here. The -0.5 stands as an argument of its own and must be read as the value,
  // not as an option.
  for (const char* args : {"archipelago -o plain.hdr", "archipelago -o bright.hdr --exposure 1",
                           "calibration -o plain.png",
                           "calibration -o zero.png --exposure=+0 --tonemap none",
                           "calibration -o filmic.png --exposure -0.5 --tonemap filmic"}) {
    Outcome r = run(std::string("render --size 8 --samples 1 ") + args);
    ASSERT_EQ(r.status, 0) << args << ": " << r.err;
  }
  const std::vector<float> plain = floats("plain.hdr"), bright = floats("bright.hdr");
  // Six faces of 8×8 with three channels: 48 * 8 * 3 = 1152 values. Checked before the loop, which
  // indexes both vectors by this size.
  ASSERT_EQ(plain.size(), std::size_t{48 * 8 * 3});
  ASSERT_EQ(bright.size(), plain.size());
  // Exact equality is possible because a Radiance pixel keeps one exponent shared by its channels:
  // twice the light raises the exponent by one and leaves the mantissas alone.
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(bright[i], 2 * plain[i]) << i;
  EXPECT_EQ(slurp(dir_ / "zero.png"), slurp(dir_ / "plain.png"));
  // Guards the comparison above: if the options were ignored, zero.png would match plain.png all
  // the same, but filmic.png would match it too.
  EXPECT_NE(slurp(dir_ / "filmic.png"), slurp(dir_ / "plain.png"));
}

// A name the write could never take (here: a folder's) is refused before any
// rendering, in one line naming the path and the cause, and leaves no file.
TEST_F(CliRender, ATargetThatCannotBeWrittenCostsNoRender) {
  fs::create_directory(dir_ / "taken.png");
  Outcome r = run("render calibration --size 4 -o taken.png");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "taken.png: is a directory\n");
  EXPECT_EQ(r.out, "");
  // files() lists folders as well, so the folder itself is the one entry expected.
  EXPECT_EQ(files(), std::vector<std::string>{"taken.png"});
}

TEST_F(CliRender, ProbePrintsOneColourALine) {
  // One white stop of strength 2 and nothing else, so each direction answers "2 2 2" and the tests
  // can concentrate on how lines are read.
  file("white.kesp", "kesp 1\n\nlayer gradient {\n  stop 0 #ffffff 2\n}\n");
  // The third line shows what a number may look like: leading blanks, a tab between values, a plus
  // sign, an exponent, and a space and carriage return at the end. The fourth is short but not
  // zero.
  Outcome r = run("probe white.kesp", "0 1 0\n1 0 0\n  -3\t0.5 +2e1 \r\n0 0 -0.001\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 2 2\n2 2 2\n2 2 2\n2 2 2\n");
  EXPECT_EQ(r.err, "");

  // No input is no lines, which is a success with no answers.
  Outcome empty = run("probe white.kesp", "");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");

  // A bad line is reported by its number and skipped; the good lines round it are
  // still answered, and the run ends with status 1.
  struct Bad {
    std::string input, out;
    std::vector<int> lines;
  };
  const std::string expected = "expected a direction \"x y z\", three numbers not all 0";
  const Bad malformed[] = {
      {"0 1 0\n1 2\n0 1 0\n", "2 2 2\n2 2 2\n", {2}},
      {"1 2 3 4\n", "", {1}},
      {"0 1 0\n0 1 0\nx y z\n", "2 2 2\n2 2 2\n", {3}},
      {"0 0 0\n1 nan 0\n1,2,3\n", "", {1, 2, 3}},
      {"0 1 0\n\n0 1 0\n", "2 2 2\n2 2 2\n", {2}},
      {"1e999 0 0\n", "", {1}},
  };
  for (const Bad& b : malformed) {
    SCOPED_TRACE(b.input);
    Outcome bad = run("probe white.kesp", b.input);
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, b.out);
    std::string err;
    // The whole of standard error is built up and compared, so the messages must come in line
    // order with nothing between them.
    for (int line : b.lines) err += "nimbrell-cli probe: line " + std::to_string(line) + ": " + expected + "\n";
    EXPECT_EQ(bad.err, err);
  }
  // A line past 4096 bytes is refused without being held, and the next one read.
  Outcome long_line = run("probe white.kesp", std::string(5000, ' ') + "0 1 0\n1 0 0\n");
  EXPECT_EQ(long_line.status, 1);
  EXPECT_EQ(long_line.out, "2 2 2\n");
  EXPECT_EQ(long_line.err, "nimbrell-cli probe: line 1: longer than 4096 bytes\n");
}

// Any finite direction that is not zero gives the colour toward its unit vector,
// however short or long: a float's squared length would vanish or overflow.
TEST_F(CliRender, ProbeTakesTinyAndHugeDirections) {
  // In float, 1e-30 squared is 1e-60 and vanishes, and 2e19 squared is 4e38, above the largest
  // value of about 3.4e38. 1e300 squared overflows even a double, and -4e-320 is a subnormal
  // double.
  Outcome r = run("probe calibration", "1 0 0\n1e-30 0 0\n2e19 0 0\n1e300 0 0\n0 -4e-320 0\n0 -1 0\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  // Cuts the output at its newlines, leaving them out, so that the answers can be compared by
  // position.
  for (std::size_t at = 0; at < r.out.size();) {
    std::size_t feed = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, feed - at));
    at = feed + 1;
  }
  ASSERT_EQ(lines.size(), 6u);
  for (int i : {1, 2, 3}) EXPECT_EQ(lines[i], lines[0]);
  EXPECT_EQ(lines[4], lines[5]);
  // The two directions must differ in colour, or the equalities above would hold for a probe that
  // gave one answer to everything.
  EXPECT_NE(lines[0], lines[5]);
}

// Answers that cannot be written are an error, not a result.
TEST_F(CliRender, ProbeToAFullDisk) {
  file("white.kesp", "kesp 1\n\nlayer gradient {\n  stop 0 #ffffff 2\n}\n");
  // The answer itself is valid; only writing it to /dev/full fails, and that has to show in the
  // exit status.
  Outcome r = run("probe white.kesp", "0 1 0\n", "", "/dev/full");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "nimbrell-cli: cannot write the output: No space left on device\n");
}

// A caller may feed one line at a time and read each answer before the next.
TEST_F(CliRender, ProbeAnswersEachLineAsItComes) {
  file("white.kesp", "kesp 1\n\nlayer gradient {\n  stop 0 #ffffff 2\n}\n");
  // Two pipes, one each way; in both, [0] is the end to read from and [1] the end to write to.
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child puts its pipe ends in place of standard input and output. It has to close its copy
  // of to_child[1], or it would itself hold its input open and never see the end. If the program
  // cannot be started, the status is 127 and the last check fails.
  if (child == 0) {
    ::dup2(to_child[0], STDIN_FILENO);
    ::dup2(from_child[1], STDOUT_FILENO);
    ::close(to_child[1]);
    ::close(from_child[0]);
    std::string preset = (dir_ / "white.kesp").string();
    ::execl(NIMBRELL_CLI, NIMBRELL_CLI, "probe", preset.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // Sends one line and reads its answer up to the newline, a byte at a time so that nothing of a
  // later answer is taken. The input stays open meanwhile: a probe that kept its answers back
  // until the end of input would leave this read waiting.
  auto answer = [&](std::string_view line) {
    EXPECT_EQ(::write(to_child[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string got;
    char c = 0;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') got += c;
    return got;
  };
  EXPECT_EQ(answer("0 1 0\n"), "2 2 2");
  EXPECT_EQ(answer("0 -1 0\n"), "2 2 2");
  ::close(to_child[1]);
  // Closing the write end just above gives the child its end of input. Without that it would go on
  // waiting for a line, and waitpid for the child.
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(from_child[0]);
  // The exit code means something only after a normal exit, so a child killed by a signal fails
  // the first half.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
