#pragma once
// The outside readers of the workbook-object tests, run once for the whole test program: every
// registered producer writes its files into a folder of its own, then one python3 process runs each
// producer's reader script there. Scripts convert through one shared LibreOffice process
// (convert(source, target, filter, options, password), False when LibreOffice or its python bridge
// is missing), so LibreOffice starts at most once however many tests need it; office_desktop() gives
// that process's desktop for other work through the bridge (None when it cannot start). A script that only
// reads a workbook opens it with shared_load('openpyxl' or 'xlrd', path, **options): each identical
// file is loaded once per reader and options, and the scripts share that workbook, so they must not
// change it. Packages that differ only in the core properties' created and modified times count as
// identical: a script that reads those times loads the file itself.
#include <filesystem>
#include <functional>
#include <string>

namespace apitest {

// Registered at start-up, from a namespace-scope object of the test file that owns it.
class TReaderBatchProducer {
 public:
  // produce writes the producer's files into the folder it is given; script is python run with that
  // folder as the current one.
  TReaderBatchProducer(std::string name, std::string script,
                       std::function<void(const std::filesystem::path&)> produce);
};

struct TReaderBatchResult {
  // False when python3 could not be run at all.
  bool Ran = false;
  // The producer's folder: its files and what its script wrote there (reader.err: the script failed).
  std::filesystem::path Dir;
  // What the producer raised while writing its files; empty when it did not.
  std::string ProduceError;
};

// Runs the whole batch on first use; the results of the producer of that name.
const TReaderBatchResult& ReaderBatch(const std::string& name);

}  // namespace apitest
