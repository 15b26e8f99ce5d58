// The five charts of the shared workbooks (CHART to its END), each read into a record tree and
// saved, 10,000 times; beside the same records read and written raw, as the drawing runs keep
// them, in the same run. No installed program reads chart records alone, so raw is the yardstick.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stack>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/charts/chart_record_list.h"
#include "engine/records/carried_records.h"
#include "engine/records/encryption_data.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/ole2_file.h"
#include "engine/xls/xls_record_loader.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// Cuts the chart blocks out of three workbooks once, then sends each block down two paths that use
// the same loader: RawRound keeps the records in a flat list, TreeRound nests them under their
// owners, and both return the size of what they saved. The raw sizes are added to one counter and
// the tree sizes taken off it, so it ends at zero when the totals agree. That counter sets the
// exit code; the time ratio is only printed.
constexpr int kRounds = 10000;
using Bytes = std::vector<std::uint8_t>;

// Returns no bytes when the file is no OLE2 container or the stream can't be selected; ChartBlocks
// then finds nothing and the count check in main ends the run.
Bytes WorkbookStream(const std::filesystem::path& file) {
  rtl::TFileStream stream(rtl::Utf8ToUtf16(file.string()), rtl::TFileMode::OpenRead);
  TOle2File ole(stream, true);
  if (ole.NotOle2() || !ole.SelectStream(u"Workbook", true)) return {};
  Bytes bytes(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// Each chart block, CHART to its END, as bytes of its own.
std::vector<Bytes> ChartBlocks(const Bytes& stream) {
  std::vector<Bytes> blocks;
  std::size_t start = 0;
  int depth = -1;
  // Each record is a 4-byte header, id then body length, both 16-bit little-endian. Bytes 02 10 10
  // 00 give id 0x1002 and length 16, so the next record starts 20 bytes on.
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    const int id = stream[pos] | (stream[pos + 1] << 8);
    const std::size_t next = pos + 4 + (stream[pos + 2] | (stream[pos + 3] << 8));
    // A depth of -1 means outside a chart. CHART, BEGIN, BEGIN, END, END runs through 0, 1, 2, 1,
    // 0, and the return to 0 closes the block.
    if (id == 0x1002 && depth < 0) {
      start = pos;
      depth = 0;
    } else if (depth >= 0 && id == 0x1033) {
      ++depth;
    } else if (depth >= 0 && id == 0x1034 && --depth == 0) {
      blocks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start),
                          stream.begin() + static_cast<std::ptrdiff_t>(next));
      depth = -1;
    }
    pos = next;
  }
  return blocks;
}

std::size_t TreeRound(const Bytes& block) {
  TMemoryRecordStream stream(block);
  TXlsRecordLoader loader(stream, TRecordLoaderContext(), nullptr, nullptr, nullptr);
  loader.ReadHeader();
  TChartRecordList top;
  TRCX rcx;
  // CHART goes in before the loop so that the first BEGIN finds an owner in the list.
  top.Add(loader.LoadChartRecord(&rcx));
  TChartBaseRecordList* current = &top;
  std::stack<TChartBaseRecordList*> lists;
  for (;;) {
    // The id is taken first because loading a record moves the loader on to the next header.
    const std::int32_t id = loader.Get_RecordHeader().Id;
    std::unique_ptr<TBaseRecord> record = loader.LoadChartRecord(&rcx);
    if (id == 0x1033) {
      // BEGIN opens the child list of the record just before it and is itself the first child. The
      // parent list is pushed so that the matching END can return to it.
      auto* owner = static_cast<TxChartBaseRecord*>(current->Get_Item(current->Get_Count() - 1));
      owner->CreateChildren(std::make_unique<TChartRecordList>(top.GetCache()));
      owner->Children()->Add(std::move(record));
      lists.push(current);
      current = owner->Children();
    } else if (id == 0x1034) {
      // END stays in the list it closes; the stack is empty only after the END that matches
      // CHART's own BEGIN.
      current->Add(std::move(record));
      current = lists.top();
      lists.pop();
      if (lists.empty()) break;
    } else {
      current->Add(std::move(record));
    }
  }
  top.GetCache()->GroupPseudoSeries();
  MemOle2 out;
  TSaveData save;
  top.SaveToStream(out, save, 0);
  return static_cast<std::size_t>(out.Get_Size());
}

std::size_t RawRound(const Bytes& block) {
  TMemoryRecordStream stream(block);
  TXlsRecordLoader loader(stream, TRecordLoaderContext(), nullptr, nullptr, nullptr);
  loader.ReadHeader();
  std::vector<std::unique_ptr<TxBaseRecord>> run;
  int depth = 0;
  do {
    std::unique_ptr<TxBaseRecord> record = loader.LoadxBaseRecord();
    if (record->Id == 0x1033) ++depth;
    if (record->Id == 0x1034) --depth;
    // After CHART alone the depth is still 0, so the size test keeps the loop going until BEGIN
    // has been read.
    run.push_back(std::move(record));
  } while (depth > 0 || run.size() < 2);
  MemOle2 out;
  TSaveData save;
  for (const auto& r : run) r->SaveToStream(out, save, 0);
  return static_cast<std::size_t>(out.Get_Size());
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  InstallTabulon();
  const std::filesystem::path folder = std::filesystem::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  std::vector<Bytes> blocks;
  for (const char* name : {"SimpleChart.xls", "WithTwoCharts.xls", "45538_classic_Header.xls"})
    for (Bytes& b : ChartBlocks(WorkbookStream(folder / name))) blocks.push_back(std::move(b));
  if (blocks.size() != 5) {
    std::printf("expected five charts, found %zu\n", blocks.size());
    return 1;
  }
  // Unsigned, so passing below zero would wrap and still show as a difference.
  std::size_t check = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i)
    for (const Bytes& b : blocks) check += RawRound(b);
  const double raw = Seconds(start);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i)
    for (const Bytes& b : blocks) check -= TreeRound(b);
  const double tree = Seconds(start);
  std::printf("raw records: %.3f s; record trees: %.3f s; ratio %.2f (goal at most 1.5)%s\n", raw, tree,
              tree / raw, check == 0 ? "" : "; SIZES DIFFER");
  return check == 0 ? 0 : 1;
}
