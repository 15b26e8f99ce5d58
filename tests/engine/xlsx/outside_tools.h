#pragma once
// The outside programs test_engine_xlsx checks packages with: whether one is installed, a shell
// call, and one batch of conversions for the whole program. Tests register a conversion at start-up
// with the maker of its input; the first test that asks for a result makes every input and converts
// them all in one shell call, so LibreOffice starts once and not once per test.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace xlsxtest {

inline bool HasTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The command's standard output and error, and its exit status.
inline std::pair<std::string, int> Shell(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return {out, -1};
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  return {out, pclose(p)};
}

inline std::string Python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Asked once per program: each start of python with openpyxl costs about a third of a CPU-second.
inline bool HasOpenpyxl() {
  static const bool has = Shell(Python() + " -c 'import openpyxl'").second == 0;
  return has;
}

// LibreOffice to .xlsx or .csv (its first sheet), gnumeric's ssconvert to .xlsx or .csv.
enum class TConverter { OfficeXlsx, OfficeCsv, GnumericXlsx, GnumericCsv };

class TConversionBatch {
 public:
  // Writes the input workbook at the path given; false when it cannot (a missing shared file).
  using TMaker = std::function<bool(const std::filesystem::path&)>;

  static TConversionBatch& Get() {
    static TConversionBatch batch;
    return batch;
  }
  // At start-up only; name is unique in the program and names the input and the results.
  bool Register(const std::string& name, std::vector<TConverter> to, TMaker make) {
    jobs_.push_back({name, std::move(to), std::move(make)});
    return true;
  }
  // The converted file, or an empty path when the converter is missing or failed, or the input
  // could not be made.
  std::filesystem::path Result(const std::string& name, TConverter to) {
    Run();
    const auto it = results_.find({name, to});
    return it == results_.end() ? std::filesystem::path() : it->second;
  }
  // The input as made, or an empty path.
  std::filesystem::path Input(const std::string& name) {
    Run();
    const auto it = inputs_.find(name);
    return it == inputs_.end() ? std::filesystem::path() : it->second;
  }
  const std::string& Log() const { return log_; }

  ~TConversionBatch() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  struct TJob {
    std::string Name;
    std::vector<TConverter> To;
    TMaker Make;
  };

  void Run() {
    if (ran_) return;
    ran_ = true;
    dir_ = std::filesystem::temp_directory_path() / ("tabulon_xlsx_outside_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "in");
    const bool office = HasTool("soffice"), gnumeric = HasTool("ssconvert");
    std::map<TConverter, std::vector<std::string>> wanted;
    for (const TJob& job : jobs_) {
      const std::filesystem::path in = dir_ / "in" / (job.Name + ".xlsx");
      if (!job.Make(in) || !std::filesystem::exists(in)) continue;
      inputs_[job.Name] = in;
      for (TConverter to : job.To) wanted[to].push_back(job.Name);
    }
    std::string script = "cd '" + dir_.string() + "'";
    // Both of LibreOffice's formats in one start.
    std::string conversions;
    for (const auto& [to, format] :
         {std::pair{TConverter::OfficeXlsx, "xlsx"}, {TConverter::OfficeCsv, "csv"}})
      for (const std::string& name : wanted[to])
        conversions +=
            "in/" + name + ".xlsx\toffice_" + format + "/" + name + "." + format + "\t" + format + "\n";
    if (office && !conversions.empty()) {
      std::ofstream(dir_ / "conversions.txt") << conversions;
      script += "; timeout 600 " + Python() + " '" + MORVANE_FIXTURES +
                "/office/office_convert.py' conversions.txt";
    }
    for (const auto& [to, format] :
         {std::pair{TConverter::GnumericXlsx, "xlsx"}, {TConverter::GnumericCsv, "csv"}}) {
      if (!gnumeric || wanted[to].empty()) continue;
      script += std::string("; mkdir -p gnumeric_") + format;
      for (const std::string& name : wanted[to])
        script +=
            "; timeout 300 ssconvert in/" + name + ".xlsx gnumeric_" + format + "/" + name + "." + format;
    }
    log_ = Shell(script).first;
    const auto collect = [&](TConverter to, const std::string& folder, const char* extension) {
      for (const std::string& name : wanted[to]) {
        const std::filesystem::path out = dir_ / folder / (name + extension);
        if (std::filesystem::exists(out)) results_[{name, to}] = out;
      }
    };
    collect(TConverter::OfficeXlsx, "office_xlsx", ".xlsx");
    collect(TConverter::OfficeCsv, "office_csv", ".csv");
    collect(TConverter::GnumericXlsx, "gnumeric_xlsx", ".xlsx");
    collect(TConverter::GnumericCsv, "gnumeric_csv", ".csv");
  }

  std::vector<TJob> jobs_;
  bool ran_ = false;
  std::filesystem::path dir_;
  std::map<std::string, std::filesystem::path> inputs_;
  std::map<std::pair<std::string, TConverter>, std::filesystem::path> results_;
  std::string log_;
};

}  // namespace xlsxtest
