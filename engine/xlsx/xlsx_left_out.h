#pragma once
// What one save leaves out because no writer for it exists yet: each kind is reported once per
// sheet (workbook content once per save) to the warning listener, and the save goes on.
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tabulon {

class TWorkbook;

class TXlsxLeftOutReporter {
 public:
  // sheetName empty for content of the workbook.
  void Report(std::u16string_view sheetName, std::u16string_view kind);

 private:
  std::set<std::pair<std::u16string, std::u16string>> reported_;
};

// Open XML content a loaded workbook keeps whole, which a binary save cannot write: each kind is
// reported (once per sheet) before the save leaves it out.
void ReportXlsxContentLeftOutOfXls(const TWorkbook& book);

}  // namespace tabulon
