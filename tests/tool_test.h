// A fixture for the tests that run the tools as programs: a fresh folder for each test,
// songs written into it with the XM writer, and shell commands whose two output streams
// are captured in files there (stdout.txt, stderr.txt).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "xmwriter/xm_writer.h"

namespace test {

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An instrument with one short sample: enough for the tools to load and walk a song.
inline xmw::Instrument ShortSampleInstrument() {
  xmw::Instrument instrument;
  xmw::Sample sample;
  sample.frames.assign(32, 40);
  instrument.samples.push_back(sample);
  return instrument;
}

class ToolTest : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    char pattern[] = "/tmp/brindlewick_tool_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path WriteSong(const xmw::Song& song, const std::string& name = "song.xm") {
    std::vector<uint8_t> bytes = xmw::Write(song);
    std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return path;
  }

  // Runs a shell command with its output captured; its exit status (-1 if it did not exit).
  int RunShell(const std::string& command) {
    std::string full = "{ " + command + "; } >" + (dir / "stdout.txt").string() + " 2>" + (dir / "stderr.txt").string();
    int status = system(full.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Stdout() { return ReadFile(dir / "stdout.txt"); }
  std::string Stderr() { return ReadFile(dir / "stderr.txt"); }
};

}  // namespace test
