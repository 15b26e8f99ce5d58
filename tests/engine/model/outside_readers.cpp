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

std::vector<TReaderJob>& RegisteredJobs() {
  static std::vector<TReaderJob> jobs;
  return jobs;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The file name LibreOffice gives a conversion's result: the input's stem, the target's extension.
std::string ConvertedName(const TReaderConversion& c) {
  return fs::path(c.File).stem().string() + "." + c.Target.substr(0, c.Target.find(':'));
}

class TReaderBatch {
 public:
  TReaderBatch() : dir_(fs::temp_directory_path() / ("model_readers_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string script = "cd " + Quoted(dir_.string()) + " && (";
    // Targets in the order first asked for; each gets one LibreOffice start over all its files.
    std::vector<std::pair<std::string, std::vector<std::pair<const TReaderJob*, const TReaderConversion*>>>>
        targets;
    for (const TReaderJob& job : RegisteredJobs()) {
      fs::create_directories(dir_ / job.Name);
      job.Write(dir_ / job.Name);
      for (const TReaderConversion& c : job.LibreOffice) {
        auto it = targets.begin();
        while (it != targets.end() && it->first != c.Target) ++it;
        if (it == targets.end()) it = targets.insert(targets.end(), {c.Target, {}});
        it->second.emplace_back(&job, &c);
      }
    }
    if (!targets.empty()) {
      script += "if command -v soffice >/dev/null; then ";
      for (std::size_t t = 0; t < targets.size(); ++t) {
        // Inputs renamed by job, so equal file names of two jobs do not meet in one output folder.
        const std::string in = "lo_in_" + std::to_string(t), out = "lo_out_" + std::to_string(t);
        script += "mkdir " + in + " " + out + "; ";
        for (const auto& [job, c] : targets[t].second)
          script += "cp " + Quoted(job->Name + "/" + c->File) + " " +
                    Quoted(in + "/" + job->Name + "__" + c->File) + "; ";
        script += "HOME=" + Quoted(dir_.string()) + " soffice --headless --convert-to " +
                  Quoted(targets[t].first) + " --outdir " + out + " " + in + "/* >/dev/null 2>lo_err_" +
                  std::to_string(t) + ".txt; ";
        for (const auto& [job, c] : targets[t].second) {
          const std::string to = job->Name + (c->OutDir.empty() ? "" : "/" + c->OutDir);
          script += "mkdir -p " + Quoted(to) + "; mv " +
                    Quoted(out + "/" + job->Name + "__" + ConvertedName(*c)) + " " +
                    Quoted(to + "/" + ConvertedName(*c)) + " 2>/dev/null; ";
        }
      }
      script += "fi; ";
    }
    for (const TReaderJob& job : RegisteredJobs())
      script += "(cd " + Quoted(job.Name) + " && " + job.Commands + "); ";
    script += "true) >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) throw std::runtime_error("the outside readers' batch did not run");
    for (std::size_t t = 0; t < targets.size(); ++t) {
      std::ifstream in(dir_ / ("lo_err_" + std::to_string(t) + ".txt"));
      for (std::string line; std::getline(in, line);)
        if (line.rfind("Warning: failed to launch javaldx", 0) != 0) libreOfficeMessages_ += line + "\n";
    }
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
