/*
 * Registration appends to one shared list, and the first request for a folder or for the messages
 * builds a single static batch from whatever the list holds at that moment. The batch constructor
 * has each job write its input files, joins all conversions and commands into one shell script,
 * runs it, and keeps the filtered LibreOffice error text. A job must therefore be registered
 * before the first request, because a later one is never written or run.
 */
#include "tests/engine/model/outside_readers.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>

namespace modeltest {

namespace fs = std::filesystem;

namespace {

// A function-local static is built on first use, so initializers in other source files can
// register jobs in whatever order they run.
std::vector<TReaderJob>& RegisteredJobs() {
  static std::vector<TReaderJob> jobs;
  return jobs;
}

// A quote inside the text closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The file name of a conversion's result: the input's stem, the target's extension.
std::string ConvertedName(const TReaderConversion& c) {
  return fs::path(c.File).stem().string() + "." + c.Target.substr(0, c.Target.find(':'));
}

class TReaderBatch {
 public:
  TReaderBatch() : dir_(fs::temp_directory_path() / ("model_readers_" + std::to_string(::getpid()))) {
    // The folder is named by process id, and ids are reused, so leftovers under the same name are
    // cleared first.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string conversions;
    for (const TReaderJob& job : RegisteredJobs()) {
      fs::create_directories(dir_ / job.Name);
      job.Write(dir_ / job.Name);
      for (const TReaderConversion& c : job.LibreOffice) {
        conversions += (dir_ / job.Name / c.File).string() + "\t" +
                       (dir_ / job.Name / c.OutDir / ConvertedName(c)).string() + "\t" + c.Target + "\n";
      }
    }
    std::string script = "cd " + Quoted(dir_.string()) + " && (";
    if (!conversions.empty()) {
      // All of them in one LibreOffice start.
      std::ofstream(dir_ / "conversions.txt") << conversions;
      script += "if command -v soffice >/dev/null; then /usr/bin/python3 " +
                Quoted(std::string(MORVANE_FIXTURES) + "/office/office_convert.py") +
                " conversions.txt 2>lo_err.txt; fi; ";
    }
    // Each job gets its own subshell, so its cd does not carry over, and the semicolon lets the
    // next job run after a failure.
    for (const TReaderJob& job : RegisteredJobs())
      script += "(cd " + Quoted(job.Name) + " && " + job.Commands + "); ";
    // The closing true hides the exit codes of the jobs.
    script += "true) >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) throw std::runtime_error("the outside readers' batch did not run");
    std::ifstream in(dir_ / "lo_err.txt");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("Warning: failed to launch javaldx", 0) != 0) libreOfficeMessages_ += line + "\n";
  }
  ~TReaderBatch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  TReaderBatch(const TReaderBatch&) = delete;
  TReaderBatch& operator=(const TReaderBatch&) = delete;

  const fs::path& Dir() const { return dir_; }
  const std::string& LibreOfficeMessages() const { return libreOfficeMessages_; }

 private:
  fs::path dir_;
  std::string libreOfficeMessages_;
};

const TReaderBatch& Batch() {
  static const TReaderBatch batch;
  return batch;
}

}  // namespace

bool RegisterReaderJob(TReaderJob job) {
  RegisteredJobs().push_back(std::move(job));
  return true;
}

const fs::path& ReaderJobDir(const std::string& name) {
  const TReaderBatch& batch = Batch();
  // Map nodes do not move on insertion, so references returned earlier stay valid.
  static std::map<std::string, fs::path> dirs;
  auto it = dirs.find(name);
  if (it == dirs.end()) {
    bool known = false;
    for (const TReaderJob& job : RegisteredJobs()) known = known || job.Name == name;
    if (!known) throw std::invalid_argument("no outside-reader job named " + name);
    it = dirs.emplace(name, batch.Dir() / name).first;
  }
  return it->second;
}

std::string LibreOfficeMessages() { return Batch().LibreOfficeMessages(); }

}  // namespace modeltest
