// The XLSX-write workload saved as a binary workbook: 100,000 rows x 10 cells (per row 5 numbers
// and 5 texts of 5,000 distinct), over two sheets since a sheet holds 65,536 rows, written as a
// compound file with its Workbook stream. Prints the fill, size-pass and save times; the file goes
// to the path given, for a reader to be timed on it (run under /usr/bin/time -v for the peak).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/cell_list.h"
#include "engine/model/empty_workbook.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"

using namespace tabulon;

namespace {

constexpr int kRows = 100000;
constexpr int kSheetRows = 65536;
constexpr int kCols = 10;
constexpr int kTexts = 5000;

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output.xls\n", argv[0]);
    return 2;
  }
  std::vector<std::u16string> texts;
  for (int i = 0; i < kTexts; ++i) {
    const std::string s = "Payee " + std::to_string(i);
    texts.emplace_back(s.begin(), s.end());
  }
  auto t0 = std::chrono::steady_clock::now();
  TWorkbook book(nullptr, nullptr);
  book.Globals().EnsureRequiredRecords(true);
  book.InsertSheets(false, -1, nullptr, (kRows + kSheetRows - 1) / kSheetRows, 0);
  for (int r = 0; r < kRows; ++r) {
    TCellList& cells = *book.Sheets().Get_Item(r / kSheetRows)->Cells;
    const int row = r % kSheetRows;
    for (int c = 0; c < kCols; ++c) {
      if (c % 2 == 0)
        cells.SetValue(row, c, r * 0.25 + c, -1);
      else
        cells.SetValue(row, c, texts[static_cast<std::size_t>(r * 5 + c / 2) % texts.size()], -1);
    }
  }
  const double fill = Since(t0);

  TSaveData saveData(nullptr, nullptr, &book.Globals(), 0, 0);
  t0 = std::chrono::steady_clock::now();
  book.PrepareToSave();
  book.FixBoundSheetsOffset(nullptr, saveData);
  const double sizePass = Since(t0);

  std::unique_ptr<rtl::TStream> templateFile = GetEmptyWorkbook(0);
  rtl::TFileStream out(std::u16string(argv[1], argv[1] + std::char_traits<char>::length(argv[1])),
                       rtl::TFileMode::Create);
  t0 = std::chrono::steady_clock::now();
  {
    TOle2File ole(*templateFile);
    ole.PrepareForWrite(out, u"Workbook", {});
    book.SaveToStream(ole, saveData);
    ole.FinishStream();
  }
  const double save = Since(t0);
  std::printf("fill %.3f s, size pass %.3f s, save (with its own size pass) %.3f s, %lld bytes\n", fill,
              sizePass, save, static_cast<long long>(out.GetSize()));
  return 0;
}
