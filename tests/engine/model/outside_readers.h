#pragma once
// One run of the outside readers (python3 with xlrd, olefile or openpyxl, gnumeric's ssconvert,
// LibreOffice) for the whole test program: starting LibreOffice costs seconds of CPU, so every test
// that needs a reader registers a job at start-up, and the first test that asks for results writes
// every job's files and runs all jobs in one shell call, with one LibreOffice start, through its python
// bridge, for the conversions of all jobs together.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace modeltest {

// CSV with commas, double quotes and UTF-8: the one CSV form the tests ask for, so one start serves.
inline constexpr char kLibreOfficeCsv[] = "csv:Text - txt - csv (StarCalc):44,34,76";

struct TReaderConversion {
  std::string File;    // in the job's folder
  std::string Target;  // LibreOffice's --convert-to argument
  std::string OutDir;  // the result's folder, relative to the job's folder ("" for the folder itself)
};

struct TReaderJob {
  std::string Name;  // the job's folder under the batch folder; unique
  std::function<void(const std::filesystem::path& dir)> Write;
  std::vector<TReaderConversion> LibreOffice;  // when soffice is installed, before Commands
  std::string Commands;                        // run by the shell in the job's folder, output discarded
};

// For a namespace-scope initializer: the returned value only makes the call happen at start-up.
bool RegisterReaderJob(TReaderJob job);

// The job's folder once the batch has run; runs it on the first call. Removed at exit.
const std::filesystem::path& ReaderJobDir(const std::string& name);

// What LibreOffice wrote to its error output over the whole batch (empty when it did not run),
// less the warning about a missing Java runtime, which none of the conversions needs.
std::string LibreOfficeMessages();

}  // namespace modeltest
