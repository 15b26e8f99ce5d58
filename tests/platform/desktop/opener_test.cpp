#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/opener.h"
#include "platform/rtl/ustring.h"

namespace {

namespace fs = std::filesystem;

// A stand-in for xdg-open that writes each argument it received on a line of its own.
class ProgramOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("opener_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    script = dir / "fake-open";
    out = dir / "args.txt";
    std::ofstream(script)
        << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.tmp && mv args.tmp args.txt\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The program runs detached: wait for what it wrote.
  std::vector<std::string> ReceivedArgs() {
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    fs::remove(out);
    return lines;
  }

  fs::path dir, script, out;
};

TEST_F(ProgramOpenerTest, TheTargetReachesTheProgramAsOneUntouchedArgument) {
  desktop::ProgramOpener opener(script.string());
  const std::u16string targets[] = {
      u"/home/u/My Statements/bank \"2024\".CSV",
      u"/tmp/a;touch pwned;$(touch pwned2)`touch pwned3`.csv",
      u"https://example.org/help?a=1&b=2",
      u"/tmp/\u00E9t\u00E9.csv",
  };
  for (const auto& t : targets) {
    ASSERT_TRUE(opener.Open(t));
    EXPECT_EQ(ReceivedArgs(), std::vector<std::string>{rtl::Utf16ToUtf8(t)});
  }
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned2"));
  EXPECT_FALSE(fs::exists(dir / "pwned3"));
}

TEST_F(ProgramOpenerTest, ANameThatReadsAsAnOptionIsPassedAsAPath) {
  desktop::ProgramOpener opener(script.string());
  ASSERT_TRUE(opener.Open(u"--help.csv"));
  EXPECT_EQ(ReceivedArgs(), std::vector<std::string>{"./--help.csv"});
}

TEST_F(ProgramOpenerTest, FailuresAreReported) {
  EXPECT_FALSE(desktop::ProgramOpener(script.string()).Open(u""));
  EXPECT_FALSE(desktop::ProgramOpener((dir / "missing").string()).Open(u"/tmp/x"));
  EXPECT_FALSE(desktop::ProgramOpener("no-such-opener-program-here").Open(u"/tmp/x"));
  // Executable but not a program: exec itself fails in the started process, and that is reported.
  const fs::path junk = dir / "junk";
  std::ofstream(junk) << "\x7f"
                         "ELF not really";
  fs::permissions(junk, fs::perms::owner_all);
  EXPECT_FALSE(desktop::ProgramOpener(junk.string()).Open(u"/tmp/x"));
  fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(desktop::ProgramOpener(script.string()).Open(u"/tmp/x"));
}

// An opener that starts but finds no application ends at once with a failure; one that ends well,
// or is still running when the watch ends, counts as opened.
TEST_F(ProgramOpenerTest, AnOpenerThatFailsAtOnceFoundNoProgram) {
  struct Case {
    const char* body;
    desktop::OpenResult result;
  };
  const Case cases[] = {
      {"exit 0", desktop::OpenResult::Opened},          {"exit 3", desktop::OpenResult::NoProgram},
      {"exit 4", desktop::OpenResult::NoProgram},       {"kill -TERM $$", desktop::OpenResult::NoProgram},
      {"sleep 3; exit 3", desktop::OpenResult::Opened},
  };
  const fs::path opener = dir / "status-open";
  for (const Case& c : cases) {
    std::ofstream(opener) << "#!/bin/sh\n" << c.body << "\n";
    fs::permissions(opener, fs::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(desktop::ProgramOpener(opener.string(), 300).Launch(u"/tmp/x.csv"), c.result) << c.body;
    // The watch is bounded: a program that keeps running does not hold the caller.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.body;
  }
  EXPECT_EQ(desktop::ProgramOpener((dir / "missing").string(), 300).Launch(u"/tmp/x"),
            desktop::OpenResult::NotStarted);
  EXPECT_EQ(desktop::ProgramOpener(opener.string(), 300).Launch(u""), desktop::OpenResult::NotStarted);
}

TEST(Opener, ProgramsAreFoundInPath) { EXPECT_TRUE(desktop::SpawnDetached("true", {"true"})); }

TEST(Opener, AScopedOpenerReplacesTheProcessOpenerForItsLifetime) {
  desktop::Opener& original = desktop::CurrentOpener();
  desktop::RecordingOpener rec;
  {
    desktop::ScopedOpener scope(rec);
    EXPECT_TRUE(desktop::OpenInDefaultApplication(u"/a b.csv"));
    rec.result = false;
    EXPECT_FALSE(desktop::OpenInDefaultApplication(u"x"));
  }
  EXPECT_EQ(rec.opened, (std::vector<std::u16string>{u"/a b.csv", u"x"}));
  EXPECT_EQ(&desktop::CurrentOpener(), &original);
}

}  // namespace
