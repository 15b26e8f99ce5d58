#include "platform/desktop/opener.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/rtl/ustring.h"

namespace desktop {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Resolved before forking: the child may only call async-signal-safe functions.
std::string ResolveProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : std::string();
  const char* env = std::getenv("PATH");
  const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(start, colon - start);
    if (dir.empty()) dir.push_back('.');
    const std::string candidate = dir + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    start = colon + 1;
  }
  return {};
}

// What the started process reports through the pipe: exec's errno, or the watched program's end.
struct SpawnReport {
  int kind;  // kReportErrno or kReportExit
  int value;
};
constexpr int kReportErrno = 1, kReportExit = 2;

void WriteReport(int fd, int kind, int value) {
  const SpawnReport r{kind, value};
  [[maybe_unused]] ssize_t n = ::write(fd, &r, sizeof r);
}

void WriteErrno(int fd) { WriteReport(fd, kReportErrno, errno); }

Opener* g_override = nullptr;

}  // namespace

namespace {

// The started program, as its two pipes tell of it: exec's errno (or end of file once it runs), and
// for a watched one its exit status.
struct Spawned {
  pid_t child = -1;  // the intermediate process
  int endReport = -1;
};

// Forks the intermediate process, which forks the program and either exits at once (the program
// then belongs to init and never becomes our zombie) or, watched, waits for the program and reports
// its end. False when the program could not be started.
bool Spawn(const std::string& program, const std::vector<std::string>& args, bool watch, Spawned& spawned) {
  const std::string path = ResolveProgram(program);
  if (path.empty()) return false;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(nullptr);

  int execReport[2];
  if (::pipe2(execReport, O_CLOEXEC) != 0) return false;
  int endReport[2] = {-1, -1};
  if (watch && ::pipe2(endReport, O_CLOEXEC) != 0) {
    ::close(execReport[0]);
    ::close(execReport[1]);
    return false;
  }
  auto closeAll = [&] {
    for (int fd : {execReport[0], execReport[1], endReport[0], endReport[1]})
      if (fd >= 0) ::close(fd);
  };
  const pid_t child = ::fork();
  if (child < 0) {
    closeAll();
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on: the parent may have threads.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      WriteErrno(execReport[1]);
      ::_exit(1);
    }
    if (grandchild > 0) {
      // Exec's pipe must close once the program runs: only the program may hold it open.
      ::close(execReport[1]);
      if (!watch) ::_exit(0);
      int st = 0;
      pid_t done;
      while ((done = ::waitpid(grandchild, &st, 0)) < 0 && errno == EINTR) {
      }
      if (done == grandchild)
        WriteReport(endReport[1], kReportExit, WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
      ::_exit(0);
    }
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0 && devnull != 0) {
      ::dup2(devnull, 0);
      ::close(devnull);
    }
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(path.c_str(), argv.data());
    WriteErrno(execReport[1]);
    ::_exit(127);
  }
  ::close(execReport[1]);
  if (endReport[1] >= 0) ::close(endReport[1]);
  // End of file without data: exec succeeded (close-on-exec). Else exec's errno.
  SpawnReport r{0, 0};
  ssize_t n;
  while ((n = ::read(execReport[0], &r, sizeof r)) < 0 && errno == EINTR) {
  }
  ::close(execReport[0]);
  if (n != 0 || !watch) {
    // Not started, or not watched: the intermediate process ends at once (a failed program ends
    // at once too, so its watcher does).
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (endReport[0] >= 0) ::close(endReport[0]);
    return n == 0;
  }
  spawned.child = child;
  spawned.endReport = endReport[0];
  return true;
}

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
  Spawned spawned;
  return Spawn(program, args, false, spawned);
}

bool SpawnWatched(const std::string& program, const std::vector<std::string>& args,
                  std::function<void(int exitStatus)> ended) {
  Spawned spawned;
  if (!Spawn(program, args, true, spawned)) return false;
  // The watch may last as long as the program runs (an opener may wait for the application it
  // started): a thread of its own, which ends with the report.
  std::thread([spawned, ended = std::move(ended)] {
    SpawnReport r{0, -1};
    ssize_t n;
    while ((n = ::read(spawned.endReport, &r, sizeof r)) < 0 && errno == EINTR) {
    }
    ::close(spawned.endReport);
    int status = 0;
    while (::waitpid(spawned.child, &status, 0) < 0 && errno == EINTR) {
    }
    if (ended) ended(n == static_cast<ssize_t>(sizeof r) && r.kind == kReportExit ? r.value : -1);
  }).detach();
  return true;
}

std::string OpenerArgument(std::u16string_view target) {
  std::string arg = rtl::Utf16ToUtf8(target);
  if (!arg.empty() && arg.front() == '-') arg.insert(0, "./");
  return arg;
}

ProgramOpener::ProgramOpener(std::string program) : program_(std::move(program)) {}

bool ProgramOpener::Open(std::u16string_view target) {
  if (target.empty()) return false;
  return SpawnDetached(program_, {program_, OpenerArgument(target)});
}

OpenResult ProgramOpener::Launch(std::u16string_view target, const OpenEnded& ended) {
  if (target.empty()) return OpenResult::NotStarted;
  const bool started = SpawnWatched(program_, {program_, OpenerArgument(target)}, [ended](int exitStatus) {
    if (ended) ended(exitStatus == 0 ? OpenResult::Opened : OpenResult::NoProgram);
  });
  return started ? OpenResult::Opened : OpenResult::NotStarted;
}

Opener& CurrentOpener() {
  static ProgramOpener xdg;
  return g_override ? *g_override : xdg;
}

ScopedOpener::ScopedOpener(Opener& replacement) : previous_(g_override) { g_override = &replacement; }

ScopedOpener::~ScopedOpener() { g_override = previous_; }

}  // namespace desktop
