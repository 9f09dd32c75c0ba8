// nimbrell-cli light and render --lighting from outside: the JSON on standard
// output, the same JSON beside an export, and the refusals.
#include <gtest/gtest.h>

#include "cli_fixture.h"

namespace {

using namespace nimbrell::cli_test;

class CliLight : public CliFixture {};

TEST_F(CliLight, PrintsTheJsonAndRenderWritesTheSameBesideTheExport) {
  file("sunny.kesp",
       "kesp 1\nname Sunny\n\nlayer gradient {\n  stop 0 #203040\n}\n\n"
       "layer sun {\n  toward 90 0\n}\n");
  Outcome lit = run("light sunny.kesp --size=8");
  ASSERT_EQ(lit.status, 0) << lit.err;
  EXPECT_EQ(lit.err, "");
  // The text is cut after the second component, so the third is left open to rounding.
  const std::string sun = "{\n  \"sun\": {\"direction\": [1, 0, ";  // toward yaw 90
  EXPECT_EQ(lit.out.substr(0, sun.size()), sun);
  // The last piece runs through the closing brace, so "change" has to be the object's last field.
  for (const char* field : {"\"irradiance_sh9\": [\n", "\"mean_color\": [", "\"face_size\": 8,\n",
                            "\"samples\": 1,\n", "\"change\": null\n}\n"}) {
    EXPECT_NE(lit.out.find(field), std::string::npos) << field << " in\n" << lit.out;
  }

  Outcome rendered = run("render sunny.kesp --size 8 --lighting sunny.json");
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  // With no -o the picture takes its name from the preset's own name, Sunny. Six faces of 8 pixels
  // side by side make 48×8.
  EXPECT_EQ(rendered.out, "Exported sunny.png: 48×8, 0.0 MB.\nWrote the lighting to sunny.json.\n");
  // light runs without --size here: the 8 given to render sizes the picture only, and the JSON is
  // the one light prints by default.
  EXPECT_EQ(slurp(dir_ / "sunny.json"), run("light sunny.kesp").out);
}

TEST_F(CliLight, RefusalsAreOneLine) {
  struct Case {
    std::string args, err;
  };
  // Only the start of each message is compared. In the last case a directory is named for the
  // lighting, and since the test's directory must stay empty, the PNG may not have been written
  // either.
  const Case cases[] = {
      {"light", "nimbrell-cli light: name a preset file or a built-in preset; usage:"},
      {"light calibration --size 0", "nimbrell-cli light: --size takes a whole number from 1 to 1024, not `0`"},
      {"light calibration --samples", "nimbrell-cli light: --samples takes a whole number from 1 to 4, not ``"},
      {"light calibration --bright", "nimbrell-cli light: `--bright` is not an option;"},
      {"light calibration --march=65", "nimbrell-cli light: --march takes a whole number from 1 to 64, not `65`"},
      {"light calibration archipelago", "nimbrell-cli light: takes one preset;"},
      {"render calibration --size 4 --lighting", "nimbrell-cli render: --lighting needs a value"},
      {"render calibration --size 4 --lighting .", ".: is a directory"},
  };
  for (const Case& c : cases) expect_refused(c.args, c.err);
}

}  // namespace
