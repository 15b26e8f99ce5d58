/*
 * Runs the program opener against small shell scripts written to a temporary directory, and checks
 * both what reaches the started program and what the caller is told. The fixture's script and the
 * reading helper meet in one file: a launch makes the script write its arguments there, and the
 * helper waits for the file, reads it and deletes it. The tests on how a launch ends use scripts
 * that block until a file appears, so the answer at the start and the later callback can be told
 * apart. The last two tests need no script: one starts a program by bare name, the other swaps the
 * process-wide opener.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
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
    // The process id keeps test processes running at the same time out of each other's directory.
    dir = fs::temp_directory_path() / ("opener_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    script = dir / "fake-open";
    out = dir / "args.txt";
    // The arguments go to args.tmp first and are renamed when complete, so a reader polling for
    // args.txt cannot see half a list. The cd puts the file beside the script whatever the working
    // directory is.
    std::ofstream(script)
        << "#!/bin/sh\ncd \"$(dirname \"$0\")\"\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.tmp && mv args.tmp args.txt\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(dir); }

  // The program runs detached: wait for what it wrote.
  std::vector<std::string> ReceivedArgs() {
    // Waits at most 500 times 10 ms, about five seconds. After that the file fails to open and the
    // empty list fails the caller's comparison.
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Without this the next call would find the old file and return the previous target's
    // arguments.
    fs::remove(out);
    return lines;
  }

  fs::path dir, script, out;
};

TEST_F(ProgramOpenerTest, TheTargetReachesTheProgramAsOneUntouchedArgument) {
  desktop::ProgramOpener opener(script.string());
  // A target split at a space would come back as two lines. Targets here must hold no newline,
  // because the helper splits on it.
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
  // The literal is split because a hex escape takes every hex digit after it, and the E of ELF is
  // one.
  std::ofstream(junk) << "\x7f"
                         "ELF not really";
  fs::permissions(junk, fs::perms::owner_all);
  EXPECT_FALSE(desktop::ProgramOpener(junk.string()).Open(u"/tmp/x"));
  // Takes away only the execute permission; the script's text is still valid.
  fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(desktop::ProgramOpener(script.string()).Open(u"/tmp/x"));
}

// A started opener is answered at once and watched to its end, however long it takes: ending with
// a failure means it found no application for the target.
TEST_F(ProgramOpenerTest, AStartedOpenerIsWatchedUntilItEnds) {
  struct Case {
    const char* body;
    desktop::OpenResult end;
  };
  // Each waits until the test lets it go on, so that an answer that waited for the end would show.
  const Case cases[] = {
      {"exit 0", desktop::OpenResult::Opened},
      {"exit 3", desktop::OpenResult::NoProgram},
      {"exit 4", desktop::OpenResult::NoProgram},
      {"kill -TERM $$", desktop::OpenResult::NoProgram},
  };
  // Shared with the watching threads, which may still be leaving when the test ends.
  struct Ends {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::optional<desktop::OpenResult>> ends;
  };
  // Each callback holds its own copy of this pointer, so a late one still has a live mutex to
  // lock.
  const auto shared = std::make_shared<Ends>();
  shared->ends.resize(std::size(cases));
  auto& [m, cv, ends] = *shared;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const fs::path opener = dir / ("status-open-" + std::to_string(i));
    std::ofstream(opener) << "#!/bin/sh\nwhile [ ! -e \"" << (dir / "go").string()
                          << "\" ]; do sleep 0.05; done\n"
                          << cases[i].body << "\n";
    fs::permissions(opener, fs::perms::owner_all);
    // Opened here can only mean started: the script is still looping, as "go" does not exist yet.
    EXPECT_EQ(desktop::ProgramOpener(opener.string())
                  .Launch(u"/tmp/x.csv",
                          [shared, i](desktop::OpenResult r) {
                            std::lock_guard lock(shared->m);
                            shared->ends[i] = r;
                            shared->cv.notify_all();
                          }),
              desktop::OpenResult::Opened)
        << cases[i].body;
  }
  {
    std::lock_guard lock(m);
    for (const auto& e : ends) EXPECT_FALSE(e.has_value());
  }
  std::ofstream(dir / "go") << "";
  std::unique_lock lock(m);
  // The predicate is tested before waiting, so results that arrived earlier are not missed.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] {
    return std::all_of(ends.begin(), ends.end(), [](const auto& e) { return e.has_value(); });
  }));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(*ends[i], cases[i].end) << cases[i].body;
}

TEST_F(ProgramOpenerTest, AnOpenerThatCannotStartIsToldAtOnceAndNeverEnds) {
  bool ended = false;
  const auto note = [&](desktop::OpenResult) { ended = true; };
  EXPECT_EQ(desktop::ProgramOpener((dir / "missing").string()).Launch(u"/tmp/x", note),
            desktop::OpenResult::NotStarted);
  EXPECT_EQ(desktop::ProgramOpener(script.string()).Launch(u"", note), desktop::OpenResult::NotStarted);
  const fs::path junk = dir / "junk";
  std::ofstream(junk) << "\x7f"
                         "ELF not really";
  fs::permissions(junk, fs::perms::owner_all);
  EXPECT_EQ(desktop::ProgramOpener(junk.string()).Launch(u"/tmp/x", note), desktop::OpenResult::NotStarted);
  EXPECT_FALSE(ended);
}

TEST(Opener, ProgramsAreFoundInPath) { EXPECT_TRUE(desktop::SpawnDetached("true", {"true"})); }

TEST(Opener, AScopedOpenerReplacesTheProcessOpenerForItsLifetime) {
  desktop::Opener& original = desktop::CurrentOpener();
  desktop::RecordingOpener rec;
  {
    desktop::ScopedOpener scope(rec);
    EXPECT_TRUE(desktop::OpenInDefaultApplication(u"/a b.csv"));
    // The recorder now answers false but still notes the target, so "x" is in the list below.
    rec.result = false;
    EXPECT_FALSE(desktop::OpenInDefaultApplication(u"x"));
  }
  EXPECT_EQ(rec.opened, (std::vector<std::u16string>{u"/a b.csv", u"x"}));
  EXPECT_EQ(&desktop::CurrentOpener(), &original);
}

}  // namespace
