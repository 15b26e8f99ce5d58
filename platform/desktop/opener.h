#pragma once
// Opening a file or web address in the user's default application. The target is handed to the
// opener program as one argument of an argument vector: no shell ever sees it.
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

class Opener {
 public:
  virtual ~Opener() = default;
  // False when the target is empty or the opener program could not be started.
  virtual bool Open(std::u16string_view target) = 0;
};

// Starts a program (xdg-open unless told otherwise) with the target as its only argument, detached
// from this process, and returns once the program has started.
class ProgramOpener : public Opener {
 public:
  explicit ProgramOpener(std::string program = "xdg-open");
  bool Open(std::u16string_view target) override;

 private:
  std::string program_;
};

// Remembers what it was asked to open; for tests.
class RecordingOpener : public Opener {
 public:
  bool Open(std::u16string_view target) override {
    opened.emplace_back(target);
    return result;
  }
  std::vector<std::u16string> opened;
  bool result = true;
};

// The process's opener: a ProgramOpener for xdg-open unless a ScopedOpener replaces it.
Opener& CurrentOpener();
inline bool OpenInDefaultApplication(std::u16string_view target) { return CurrentOpener().Open(target); }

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

// The argument handed to the opener for a target: a name that would read as an option ("-x")
// becomes "./-x".
std::string OpenerArgument(std::u16string_view target);

}  // namespace desktop
