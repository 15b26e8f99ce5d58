// A shared workbook of 50,000 rows with one merged range each, loaded whole and cut to its first
// 5,000 rows and merges, then saved again. The time per merge of both sizes should be about the
// same: a step that grows with the number of merges shows as a larger time per merge at 50,000.
// Skips when the shared test data is not there.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/model_workbook.h"
#include "engine/model/merged_cells.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/package/zip.h"
#include "engine/xlsx/xlsx_theme_package.h"
#include "engine/xlsx/xlsx_workbook_load.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;
using tabulon::bench::TBook;

namespace {

const std::filesystem::path kFile =
    std::filesystem::path(MORVANE_SHARED_TESTDATA) / "workbooks" / "57893-many-merges.xlsx";
constexpr char16_t kSheet[] = u"xl/worksheets/sheet1.xml";

std::string ReadEntry(TZippyReader& zip, std::u16string_view name) {
  std::unique_ptr<rtl::TStream> s = zip.GetFile(name);
  std::string out;
  char buf[65536];
  for (std::int32_t n; (n = s->Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

// Cuts the text after the n-th element starting with open, up to where the list ends.
void KeepFirst(std::string& xml, const std::string& open, const std::string& listEnd, std::int64_t n) {
  std::size_t at = xml.find(open);
  for (std::int64_t i = 0; i < n && at != std::string::npos; ++i) at = xml.find(open, at + 1);
  const std::size_t end = xml.find(listEnd);
  if (at != std::string::npos && end != std::string::npos && at < end) xml.erase(at, end - at);
}

// The shared package with only its first rows and merges, or the package itself for all of them.
std::vector<std::uint8_t> Package(std::int64_t merges) {
  const std::string file = rtl::LoadBytesFromFile(rtl::Utf8ToUtf16(kFile.string()));
  if (merges >= 50000) return {file.begin(), file.end()};
  rtl::TMemoryStream in;
  in.Write(file.data(), static_cast<std::int32_t>(file.size()));
  in.SetPosition(0);
  TZippyReader zip;
  zip.Open(in, false);
  rtl::TMemoryStream out;
  {
    TZippyWriter w;
    w.CreateZip(out, false);
    for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
      const std::u16string name = zip.Files().Item(i).Name;
      std::string data = ReadEntry(zip, name);
      if (name == kSheet) {
        KeepFirst(data, "<row ", "</sheetData>", merges);
        KeepFirst(data, "<mergeCell ", "</mergeCells>", merges);
        const std::string count = "<mergeCells count=\"50000\">";
        const std::size_t c = data.find(count);
        if (c != std::string::npos)
          data.replace(c, count.size(), "<mergeCells count=\"" + std::to_string(merges) + "\">");
      }
      w.Add(name, 8).Write(data.data(), static_cast<std::int32_t>(data.size()));
    }
    w.Close();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

std::int32_t MergeCount(TBook& b) { return b.book.Sheets().Get_Item(0)->MergedCells->CellMergedListCount(); }

void Load(TBook& b, const std::vector<std::uint8_t>& bytes) {
  rtl::TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ms.SetPosition(0);
  LoadWorkbookFromXlsx(b.book, ms);
}

void ManyMergesLoad(benchmark::State& state) {
  if (!std::filesystem::exists(kFile)) {
    state.SkipWithError("57893-many-merges.xlsx is not in the shared test data");
    return;
  }
  const std::vector<std::uint8_t> bytes = Package(state.range(0));
  std::int32_t merges = 0;
  for (auto _ : state) {
    TBook b;
    Load(b, bytes);
    merges = MergeCount(b);
  }
  state.counters["merges"] = merges;
  state.counters["per_merge"] =
      benchmark::Counter(merges, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ManyMergesLoad)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ManyMergesSave(benchmark::State& state) {
  if (!std::filesystem::exists(kFile)) {
    state.SkipWithError("57893-many-merges.xlsx is not in the shared test data");
    return;
  }
  InstallThemePackageHandlers();  // the loaded theme is written back
  TBook b;
  Load(b, Package(state.range(0)));
  const std::int32_t merges = MergeCount(b);
  for (auto _ : state) {
    rtl::TMemoryStream out;
    SaveWorkbookAsXlsx(b.book, out);
    benchmark::DoNotOptimize(out.Bytes().size());
  }
  state.counters["merges"] = merges;
  state.counters["per_merge"] =
      benchmark::Counter(merges, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ManyMergesSave)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
