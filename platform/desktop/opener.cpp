#include "platform/desktop/opener.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args) {
  int exitStatus = -1;
  return SpawnDetached(program, args, 0, exitStatus);
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, int watchMilliseconds,
                   int& exitStatus) {
  exitStatus = -1;
  const std::string path = ResolveProgram(program);
  if (path.empty()) return false;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (child == 0) {
    // The intermediate child exits at once so that the program is adopted by init and never
    // becomes our zombie, however long it runs.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      WriteErrno(report[1]);
      ::_exit(1);
    }
    if (grandchild > 0) {
      // Only waitpid, nanosleep, write and _exit here: the parent may have threads.
      for (int waited = 0; waited < watchMilliseconds; waited += 10) {
        int st = 0;
        const pid_t done = ::waitpid(grandchild, &st, WNOHANG);
        if (done == grandchild) {
          WriteReport(report[1], kReportExit, WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
          ::_exit(0);
        }
        if (done < 0 && errno != EINTR) break;
        const struct timespec tenth { 0, 10 * 1000 * 1000 };
        ::nanosleep(&tenth, nullptr);
      }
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
    WriteErrno(report[1]);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without data when exec succeeded (close-on-exec) and the program was still
  // running when the watch ended; else it carries exec's errno or the program's exit status.
  SpawnReport r{0, 0};
  ssize_t n;
  while ((n = ::read(report[0], &r, sizeof r)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == 0) return true;
  if (n == static_cast<ssize_t>(sizeof r) && r.kind == kReportExit) {
    exitStatus = r.value;
    return true;
  }
  return false;
}

std::string OpenerArgument(std::u16string_view target) {
  std::string arg = rtl::Utf16ToUtf8(target);
  if (!arg.empty() && arg.front() == '-') arg.insert(0, "./");
  return arg;
}

ProgramOpener::ProgramOpener(std::string program, int watchMilliseconds)
    : program_(std::move(program)), watchMilliseconds_(watchMilliseconds) {}

bool ProgramOpener::Open(std::u16string_view target) {
  if (target.empty()) return false;
  return SpawnDetached(program_, {program_, OpenerArgument(target)});
}

OpenResult ProgramOpener::Launch(std::u16string_view target) {
  if (target.empty()) return OpenResult::NotStarted;
  int exitStatus = -1;
  if (!SpawnDetached(program_, {program_, OpenerArgument(target)}, watchMilliseconds_, exitStatus))
    return OpenResult::NotStarted;
  return exitStatus > 0 ? OpenResult::NoProgram : OpenResult::Opened;
}

Opener& CurrentOpener() {
  static ProgramOpener xdg;
  return g_override ? *g_override : xdg;
}

ScopedOpener::ScopedOpener(Opener& replacement) : previous_(g_override) { g_override = &replacement; }

ScopedOpener::~ScopedOpener() { g_override = previous_; }

}  // namespace desktop
