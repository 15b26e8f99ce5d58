#pragma once
// Opening a file or web address in the user's default application. The target is handed to the
// opener program as one argument of an argument vector: no shell ever sees it.
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// How an open request ended, as far as can be told.
enum class OpenResult {
  Opened,      // the opener started and did not report a failure
  NotStarted,  // empty target, or the opener program could not be started
  NoProgram,   // the opener started but found nothing to open the target with (it failed at once)
};

class Opener {
 public:
  virtual ~Opener() = default;
  // False when the target is empty or the opener program could not be started.
  virtual bool Open(std::u16string_view target) = 0;
  // The same request, telling apart an opener that started and failed.
  virtual OpenResult Launch(std::u16string_view target) {
    return Open(target) ? OpenResult::Opened : OpenResult::NotStarted;
  }
};

// Starts a program (xdg-open unless told otherwise) with the target as its only argument, detached
// from this process. Launch watches it for a moment (watchMilliseconds): an opener that ends with
// a failure within that time found no application for the target; one still running, or ending
// well, counts as opened.
class ProgramOpener : public Opener {
 public:
  explicit ProgramOpener(std::string program = "xdg-open", int watchMilliseconds = 1500);
  bool Open(std::u16string_view target) override;
  OpenResult Launch(std::u16string_view target) override;

 private:
  std::string program_;
  int watchMilliseconds_;
};

// Remembers what it was asked to open; for tests.
class RecordingOpener : public Opener {
 public:
  bool Open(std::u16string_view target) override { return Launch(target) != OpenResult::NotStarted; }
  OpenResult Launch(std::u16string_view target) override {
    opened.emplace_back(target);
    if (!result) return OpenResult::NotStarted;
    return foundNoProgram ? OpenResult::NoProgram : OpenResult::Opened;
  }
  std::vector<std::u16string> opened;
  bool result = true;
  // Started, but found nothing to open with.
  bool foundNoProgram = false;
};

// The process's opener: a ProgramOpener for xdg-open unless a ScopedOpener replaces it.
Opener& CurrentOpener();
inline bool OpenInDefaultApplication(std::u16string_view target) { return CurrentOpener().Open(target); }
inline OpenResult LaunchInDefaultApplication(std::u16string_view target) {
  return CurrentOpener().Launch(target);
}

class ScopedOpener {
 public:
  explicit ScopedOpener(Opener& replacement);
  ~ScopedOpener();
  ScopedOpener(const ScopedOpener&) = delete;
  ScopedOpener& operator=(const ScopedOpener&) = delete;

 private:
  Opener* previous_;
};

// Starts program with args (args[0] is the program's name for itself) as a detached process: no
// shell, standard input from /dev/null, every other inherited descriptor closed. A program without
// '/' is looked up in PATH. True when the program was started.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args);
// The same, watching the started program for up to watchMilliseconds: exitStatus receives its exit
// status when it ended within that time (a signal counts as 128 + its number), else -1.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, int watchMilliseconds,
                   int& exitStatus);

// The argument handed to the opener for a target: a name that would read as an option ("-x")
// becomes "./-x".
std::string OpenerArgument(std::u16string_view target);

}  // namespace desktop
