// End to end: the songgen program's command line. It writes its song only to the one
// name it is given, and anything that looks like an option is an option: --help and
// --version answer, any other is refused without writing a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tool_test.h"

namespace {

namespace fs = std::filesystem;

class SongGenTest : public test::ToolTest {
 protected:
  // Runs songgen in the test's folder with the arguments.
  int Run(const std::string& arguments) {
    return RunShell("cd " + dir.string() + " && " + SONGGEN_PATH + " " + arguments);
  }
  // Names in the folder other than the captured output.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SongGenTest, HelpAndVersionAnswerAndWriteNothing) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    ASSERT_EQ(Run(option), 0) << Stderr();
    EXPECT_EQ(Stdout().rfind("usage: songgen OUTPUT.xm\n", 0), 0u) << Stdout();
    EXPECT_NE(Stdout().find("--version"), std::string::npos) << Stdout();
    EXPECT_EQ(Stderr(), "");
    EXPECT_TRUE(Files().empty());
  }
  // An option is taken wherever it stands, also after a file name.
  ASSERT_EQ(Run("song.xm --help"), 0) << Stderr();
  EXPECT_TRUE(Files().empty());
  ASSERT_EQ(Run("--version"), 0) << Stderr();
  std::string version = Stdout();
  EXPECT_EQ(version.rfind("songgen ", 0), 0u) << version;
  EXPECT_EQ(std::count(version.begin(), version.end(), '\n'), 1) << version;
  EXPECT_TRUE(Files().empty());
}

TEST_F(SongGenTest, BadUsageIsRefusedOnOneLineWithoutAFile) {
  struct Case {
    std::string arguments;
    std::string says;
  };
  for (const Case& c : {Case{"--frobnicate", "unknown option --frobnicate"}, Case{"-x out.xm", "unknown option -x"},
                        Case{"out.xm --output=x.xm", "unknown option --output=x.xm"},
                        Case{"-", "unknown option -"}, Case{"", "give the output file"},
                        Case{"a.xm b.xm", "give one output file"}, Case{"''", "the output file name is empty"}}) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(Run(c.arguments), 2);
    std::string message = Stderr();
    EXPECT_EQ(message.rfind("songgen: " + c.says, 0), 0u) << message;
    EXPECT_NE(message.find("songgen --help"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(Stdout(), "");
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(SongGenTest, WritesTheSongToTheOneNameGiven) {
  ASSERT_EQ(Run("song.xm"), 0) << Stderr();
  ASSERT_EQ(Run("-- -dashed.xm"), 0) << Stderr();
  EXPECT_EQ(Files(), (std::vector<std::string>{"-dashed.xm", "song.xm"}));
  std::string song = test::ReadFile(dir / "song.xm");
  EXPECT_EQ(song.rfind("Extended Module: ", 0), 0u);
  EXPECT_GT(song.size(), 100000u);
  EXPECT_TRUE(test::ReadFile(dir / "-dashed.xm") == song);  // the same bytes on every run
  EXPECT_EQ(Run("no_such_folder/song.xm"), 1);
  EXPECT_EQ(Stderr(), "songgen: cannot write no_such_folder/song.xm\n");
}

}  // namespace
