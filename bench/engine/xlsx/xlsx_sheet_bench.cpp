// A worksheet of 100,000 rows x 10 cells (5 numbers, 5 texts out of 5,000 distinct) set in the
// model and written as a sheet part of a package, and that part read back into a new sheet. The
// peak resident size of the process is reported beside the times. openpyxl_sheet_bench.py does the
// same with openpyxl for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/cell_workload.h"
#include "engine/core/rich_string.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/encryption_data.h"
#include "engine/xlsx/xlsx_sheet_reader.h"
#include "engine/xlsx/xlsx_sheet_writer.h"
#include "platform/rtl/stream.h"

using namespace tabulon;
using namespace tabulon::bench;

namespace {

// Fills a sheet model with the shared workload, writes it as one part of a small in-memory
// package, and reads that part back, without going through the whole-workbook save and load. Text
// cells depend on positions in the string table: Read adds the texts in WorkloadTexts order before
// filling the sheet, and TStrings adds them in the same order to the new table, so an index in the
// part finds the same text on both sides.
constexpr char16_t kWorkbook[] = u"/xl/workbook.xml";

void Fill(TSheet& sheet) {
  for (int r = 0; r < kWorkloadRows; ++r)
    for (int c = 0; c < kWorkloadCols; ++c) {
      if (IsNumberCell(c))
        sheet.Cells->SetValue(r, c, WorkloadNumber(r, c), 0);
      else
        sheet.Cells->SetValue(r, c, WorkloadText(r, c), 0);
    }
}

// Wraps the sheet in just enough of a package to be opened again: an empty workbook part, the root
// relationship that leads to it, and the sheet. The string table is prepared first, ahead of the
// cells that refer to it, and no part is created for it here, which is why Read has to supply the
// texts itself.
std::vector<std::uint8_t> Save(TSheet& sheet, TWorkbookGlobals& globals) {
  std::int64_t total = 0;
  globals.Get_SST().PrepareToSave(false, total);
  rtl::TMemoryStream package;
  TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(false));
  w.CreatePart(kWorkbook, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
  w.CreateRelationshipFromUri(u"/", w.Namespaces().OfficeDocumentRelType, 1);
  w.WriteStartDocument(u"workbook", true);
  w.WriteEndDocument();
  TXlsxSheetSaveContext context;
  // The 1 is the relationship number under the workbook part, which Read asks for as rId1.
  TXlsxSheetWriter(w, context).WriteSheet(sheet, 1, kWorkbook);
  // The package has to be closed before its bytes are copied, as a zip file's directory comes at
  // its end.
  w.Close();
  return {package.Bytes().begin(), package.Bytes().end()};
}

// Globals and sheet are new in each iteration, so the time covers building and destroying the
// model as well as the save.
void SetAndSave(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    TWorkbookGlobals globals(nullptr);
    TWorkSheet sheet(&globals, TGuid());
    sheet.EnsureRequiredRecords();
    Fill(sheet);
    bytes = Save(sheet, globals).size();
  }
  state.counters["package_bytes"] = static_cast<double>(bytes);
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(SetAndSave)->Unit(benchmark::kMillisecond)->Iterations(3);

// The sheet is filled once outside the loop, and the same model is saved in each iteration.
void SaveOnly(benchmark::State& state) {
  TWorkbookGlobals globals(nullptr);
  TWorkSheet sheet(&globals, TGuid());
  sheet.EnsureRequiredRecords();
  Fill(sheet);
  for (auto _ : state) benchmark::DoNotOptimize(Save(sheet, globals).size());
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(SaveOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Plays the part of the shared string list for the reader. It keeps plain pointers to entries of
// the table it is given, so that table has to outlive it.
class TStrings : public IXlsxCellStrings {
 public:
  explicit TStrings(TSST& sst) {
    for (const std::u16string& text : WorkloadTexts())
      entries_.push_back(sst.AddString(TRichString(text), nullptr));
  }
  // Adds a reference for the caller on each call. The index is not checked, so it has to be below
  // the number of workload texts.
  TSSTEntry* Attach(std::int64_t index) override {
    entries_[static_cast<std::size_t>(index)]->AddRef();
    return entries_[static_cast<std::size_t>(index)];
  }
  TSSTEntry* Add(const TRichString& text) override { return nullptr; }

 private:
  std::vector<TSSTEntry*> entries_;
};

void Read(benchmark::State& state) {
  std::vector<std::uint8_t> bytes;
  {
    // The block frees the source model before timing starts, though the reported peak still
    // includes it, being the peak of the process.
    TWorkbookGlobals globals(nullptr);
    TWorkSheet sheet(&globals, TGuid());
    sheet.EnsureRequiredRecords();
    // The texts first, so that their positions are the reader's list.
    for (const std::u16string& text : WorkloadTexts())
      globals.Get_SST().AddString(TRichString(text), nullptr);
    Fill(sheet);
    bytes = Save(sheet, globals);
  }
  for (auto _ : state) {
    rtl::TMemoryStream ms;
    ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Writing leaves the position at the end, so it is set back for the reader.
    ms.SetPosition(0);
    // Declared before the sheet, which points to it and so has to be destroyed first. Refilling
    // the string table below is part of the measured time.
    TWorkbookGlobals globals(nullptr);
    TStrings strings(globals.Get_SST());
    TXlsxSheetLoadContext context;
    context.Strings = &strings;
    bool strict = false, macro = false, isTemplate = false;
    TOpenXmlReader r(ms, true, nullptr, u"b.xlsx", 0, false, true, strict);
    r.SelectWorkbook(macro, isTemplate);
    auto sheet = TXlsxSheetReader::ReadSheetPart(r, u"rId1", &globals, TGuid(), context);
    benchmark::DoNotOptimize(sheet->Cells->Get_Count());
  }
  state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(Read)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
