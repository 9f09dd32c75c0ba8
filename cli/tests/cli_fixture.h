// Running nimbrell-cli from outside in a fresh directory of its own per test.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrell::cli_test {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void spit(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class CliFixture : public testing::Test {
 protected:
  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("nimbrell-cli-" + std::to_string(::getpid()) + "-" +
                                        test->test_suite_name() + "-" + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(std::string_view name, std::string_view bytes) {
    fs::path path = dir_ / name;
    spit(path, bytes);
    return path;
  }

  // Runs nimbrell-cli in the test's directory with the arguments (a shell line)
  // and the given standard input; `env` goes before the command. Standard output
  // goes to `to` when named (such as /dev/full), and then comes back empty.
  Outcome run(const std::string& args, std::string_view input = {}, const std::string& env = {},
              const std::string& to = {}) {
    fs::path in = dir_ / ".stdin", err = dir_ / ".stderr";
    fs::path out = to.empty() ? dir_ / ".stdout" : fs::path(to);
    spit(in, input);
    std::string command = "cd '" + dir_.string() + "' && " + env + " '" NIMBRELL_CLI "' " + args +
                          " <'" + in.string() + "' >'" + out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(command.c_str());
    Outcome result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, to.empty() ? slurp(out) : "",
                   slurp(err)};
    fs::remove(in);
    if (to.empty()) fs::remove(out);
    fs::remove(err);
    return result;
  }

  // The command refuses in one line of standard error that starts with `err`,
  // prints nothing on standard output and leaves the directory holding `left`.
  void expect_refused(const std::string& args, std::string_view err,
                      const std::vector<std::string>& left = {}, std::string_view input = {},
                      const std::string& env = {}) {
    SCOPED_TRACE(args);
    Outcome r = run(args, input, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, err.size()), err) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), left);
  }

  // The files the command left in the directory.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

}  // namespace nimbrell::cli_test
