// Which host the program starts, and the flags each one takes.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace dorvane {
namespace {

using testing::run_program;

TEST(ProgramFlags, VersionAndFlagsThatBelongToAnotherHost) {
  testing::TempDir home;
  std::map<std::string, std::string> env{
      {"XDG_DATA_HOME", home.path().string()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  auto version = run_program({DORVANE_BINARY, "--version"}, "", env);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "dorvane 0.4.0\n");

  // The test flags do not exist in the window host; only --opened-urls exists in the headless host too.
  for (std::vector<std::string> args : {std::vector<std::string>{"--dialog-file", "/etc/passwd"},
                                        {"--opened-urls", "/tmp/x"},
                                        {"--headless", "--dialog-file", "/tmp/x"},
                                        {"--port", "8080"},
                                        {"--browser", "--automation"},
                                        {"--browser", "--port", "80x"},
                                        {"--unknown"}}) {
    args.insert(args.begin(), DORVANE_BINARY);
    auto out = run_program(args, "", env);
    EXPECT_EQ(out.exit_code, 2) << args[1];
    EXPECT_NE(out.err.find("usage: dorvane"), std::string::npos) << out.err;
  }

  auto no_display = run_program({DORVANE_BINARY}, "", env);
  EXPECT_EQ(no_display.exit_code, 2);
  EXPECT_NE(no_display.err.find("no display; run with --browser"), std::string::npos) << no_display.err;
  EXPECT_FALSE(std::filesystem::exists(home.path() / "com.dorvane.app" / "dorvane.db"));
}

}  // namespace
}  // namespace dorvane
