#pragma once
// Opening a file or web address in the user's default application. The target is handed to the
// opener program as one argument of an argument vector: no shell ever sees it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// How an open request went, as far as can be told.
enum class OpenResult {
  Opened,      // the opener started (told at its end: it ended well)
  NotStarted,  // empty target, or the opener program could not be started
  NoProgram,   // the opener started but ended with a failure: it found nothing to open the target with
};

// Told once how a started opener ended, on a thread of its own: Opened or NoProgram.
using OpenEnded = std::function<void(OpenResult)>;

class Opener {
 public:
  virtual ~Opener() = default;
  // False when the target is empty or the opener program could not be started.
  virtual bool Open(std::u16string_view target) = 0;
  // The same request, answered at once and watched without holding the caller: NotStarted, NoProgram
  // when the failure is known already, else Opened; a started opener is watched until it ends, however
  // long that takes, and ended hears how.
  virtual OpenResult Launch(std::u16string_view target, const OpenEnded& ended) {
    static_cast<void>(ended);
    return Open(target) ? OpenResult::Opened : OpenResult::NotStarted;
  }
};

// Starts a program (xdg-open unless told otherwise) with the target as its only argument, detached
// from this process. A desktop opener may take many seconds to find that nothing opens the target,
// so Launch watches it to its end: ending with a failure means NoProgram.
class ProgramOpener : public Opener {
 public:
  explicit ProgramOpener(std::string program = "xdg-open");
  bool Open(std::u16string_view target) override;
  OpenResult Launch(std::u16string_view target, const OpenEnded& ended) override;

 private:
  std::string program_;
};

// Remembers what it was asked to open; for tests. Its answers come at once.
class RecordingOpener : public Opener {
 public:
  bool Open(std::u16string_view target) override { return Launch(target, {}) != OpenResult::NotStarted; }
  OpenResult Launch(std::u16string_view target, const OpenEnded&) override {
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
inline OpenResult LaunchInDefaultApplication(std::u16string_view target, const OpenEnded& ended) {
  return CurrentOpener().Launch(target, ended);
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
// The same, watching the started program until it ends, on a thread of its own: ended then receives
// its exit status (a signal counts as 128 + its number). Returns once the program is started; ended is
// called only when it was.
bool SpawnWatched(const std::string& program, const std::vector<std::string>& args,
                  std::function<void(int exitStatus)> ended);

// The argument handed to the opener for a target: a name that would read as an option ("-x")
// becomes "./-x".
std::string OpenerArgument(std::u16string_view target);

}  // namespace desktop
