/*
 * Test input is built as raw record bytes, read by the engine's own record loader into a tree, a
 * chart definition or a chart section, and saved to bytes again for comparison. Each load function
 * copies its input first, so the caller's buffer need not outlive the call. Input for the tree and
 * the definition starts at CHART, input for a section at BOF. The fakes report through pointers to
 * the test's variables, which must outlive them.
 */
#pragma once
// Helpers of the chart record tests: record streams, the tree rule a chart's definition reads
// with, saving a tree to bytes, and fakes of the collaborators the records call.
#include <cstdint>
#include <memory>
#include <span>
#include <stack>
#include <string>
#include <vector>

#include "engine/charts/chart_def.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_shape_props.h"
#include "engine/charts/tbn_chart.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/sheet_guid.h"
#include "engine/records/base_record.h"
#include "engine/records/carried_records.h"
#include "engine/records/encryption_data.h"
#include "engine/records/mem_ole2.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/xls_record_loader.h"

namespace charttest {

using Bytes = std::vector<std::uint8_t>;

// A stream of records: identifier, 16-bit length, body.
class TRecords {
 public:
  // Writes the identifier and length low byte first, so an empty BEGIN becomes 33 10 00 00. The
  // body must fit the 16-bit length, at most 65,535 bytes, since nothing is split. Returning the
  // builder allows chained calls.
  TRecords& Add(std::uint16_t id, const Bytes& body) {
    bytes_.push_back(static_cast<std::uint8_t>(id));
    bytes_.push_back(static_cast<std::uint8_t>(id >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(body.size()));
    bytes_.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  // Nothing checks that Begin and End balance; the caller pairs them.
  TRecords& Begin() { return Add(0x1033, {}); }
  TRecords& End() { return Add(0x1034, {}); }
  // The reference is to the builder's own buffer, so it is good only while the builder lives.
  const Bytes& Get() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

// The records of one chart, from CHART to its END, read the way a chart definition reads them: a
// BEGIN gives the record before it a children list (only a raw chart record may have one). count
// receives the records read.
inline std::unique_ptr<tabulon::TChartRecordList> LoadTree(std::span<const std::uint8_t> stream,
                                                           tabulon::TExcelFile* xls = nullptr,
                                                           std::int32_t* count = nullptr) {
  using namespace tabulon;
  // Declared ahead of the stream and loader that read from it, so it is destroyed after them.
  Bytes data(stream.begin(), stream.end());
  TMemoryRecordStream memory(data);
  TRecordLoaderContext context;
  context.Xls = xls;
  TXlsRecordLoader loader(memory, context, nullptr, nullptr, nullptr);
  // The loader holds the header of the record to come. This first call fills it, and each load
  // then moves on to the next header.
  loader.ReadHeader();
  auto top = std::make_unique<TChartRecordList>();
  // One object serves all the loads, so whatever state it carries lasts from record to record.
  TRCX rcx;
  top->Add(loader.LoadChartRecord(&rcx));
  std::int32_t read = 1;
  // The list that new records go to; the stack holds the lists to return to. For CHART, BEGIN, X,
  // END the top list holds CHART alone, its children are BEGIN, X and END, and the count is 4.
  TChartBaseRecordList* current = top.get();
  std::stack<TChartBaseRecordList*> lists;
  std::int32_t depth = 0;
  for (;;) {
    // Taken before the load, which replaces the header with that of the following record.
    const std::int32_t id = loader.Get_RecordHeader().Id;
    std::unique_ptr<TBaseRecord> record = loader.LoadChartRecord(&rcx);
    ++read;
    if (id == 0x1033) {
      // A BEGIN belongs to the last record of the current list. An empty list, or a last record
      // that cannot have children, raises error 66.
      auto* owner = current->Get_Count() > 0
                        ? dynamic_cast<TxChartBaseRecord*>(current->Get_Item(current->Get_Count() - 1))
                        : nullptr;
      if (owner == nullptr) XlsMessages::ThrowException(XlsErr{66});
      // Every children list shares the cache of the top list, so lookups through the cache cover
      // the whole tree.
      owner->CreateChildren(std::make_unique<TChartRecordList>(top->GetCache()));
      // BEGIN becomes item 0 of the list it opens, which is why tests find the first real child at
      // index 1.
      owner->Children()->Add(std::move(record));
      lists.push(current);
      current = owner->Children();
      ++depth;
    } else if (id == 0x1034) {
      --depth;
      // END goes into the list it closes, as its last item, before the parent becomes current
      // again.
      current->Add(std::move(record));
      // An END without a BEGIN must stop here, because the stack is then empty and top() would be
      // undefined.
      if (depth < 0) XlsMessages::ThrowException(XlsErr{4});
      current = lists.top();
      lists.pop();
      // The END that matches the chart's own BEGIN finishes the tree; records after it are not
      // loaded.
      if (depth <= 0) break;
    } else {
      current->Add(std::move(record));
    }
  }
  // Done after the loop, when the cache has met all the records of the tree.
  top->GetCache()->GroupPseudoSeries();
  // Written only on success; it includes CHART and every BEGIN and END.
  if (count != nullptr) *count = read;
  return top;
}

// The records of a stream as a chart definition reads them, through the binary reader.
class TStreamChartReader : public tabulon::IChartRecordReader {
 public:
  // Members are initialised in the order they are declared: the bytes, the stream over them, the
  // context, then the loader that uses both. Reading the first header here makes NextRecordId
  // valid at once.
  explicit TStreamChartReader(std::span<const std::uint8_t> stream, tabulon::TExcelFile* xls = nullptr)
      : data_(stream.begin(), stream.end()),
        memory_(data_),
        context_(MakeContext(xls)),
        loader_(memory_, context_, nullptr, nullptr, nullptr) {
    loader_.ReadHeader();
  }
  // Only looks at the waiting header, so it can be called repeatedly without consuming a record.
  std::int32_t NextRecordId() const override { return loader_.Get_RecordHeader().Id; }
  std::unique_ptr<tabulon::TBaseRecord> ReadChartRecord() override { return loader_.LoadChartRecord(&rcx_); }

 private:
  // The loader is built in the initialiser list, so the context must already carry the workbook by
  // then.
  static tabulon::TRecordLoaderContext MakeContext(tabulon::TExcelFile* xls) {
    tabulon::TRecordLoaderContext context;
    context.Xls = xls;
    return context;
  }
  Bytes data_;
  tabulon::TMemoryRecordStream memory_;
  tabulon::TRecordLoaderContext context_;
  tabulon::TXlsRecordLoader loader_;
  tabulon::TRCX rcx_;
};

// A definition read from a stream that starts with CHART.
inline std::unique_ptr<tabulon::TChartDef> LoadDef(std::span<const std::uint8_t> stream,
                                                   tabulon::TExcelFile* xls = nullptr,
                                                   tabulon::TWorkbookGlobals* globals = nullptr) {
  TStreamChartReader reader(stream, xls);
  auto def = std::make_unique<tabulon::TChartDef>(globals);
  // The argument is evaluated before the call, so the definition receives CHART and finds the
  // reader at the record after it.
  def->LoadFromStream(reader, reader.ReadChartRecord());
  return def;
}

// A chart substream (BOF to EOF) read into a chart section the way a workbook reads a chart sheet.
inline std::unique_ptr<tabulon::TTbnChart> LoadChartSection(std::span<const std::uint8_t> stream,
                                                            tabulon::TExcelFile* xls,
                                                            tabulon::TWorkbookGlobals* globals,
                                                            bool embedded = false) {
  using namespace tabulon;
  Bytes data(stream.begin(), stream.end());
  TMemoryRecordStream memory(data);
  TRecordLoaderContext context;
  context.Xls = xls;
  TXlsRecordLoader loader(memory, context, nullptr, nullptr, nullptr);
  // Attached before the first header is read, so the dispatcher is in place when the section loads
  // its records.
  loader.AttachDispatcher(std::make_unique<RecordDispatcher>(globals, &loader));
  loader.ReadHeader();
  // BOF is loaded apart from the rest because the section takes it as a separate argument, and
  // owns it afterwards.
  std::unique_ptr<TBOFRecord> bof = loader.LoadBOFRecord();
  auto chart = std::make_unique<TTbnChart>(globals, NewSheetGuid());
  // Set before loading, so that the section already knows its kind while it reads.
  chart->Embedded = embedded;
  chart->LoadFromStream(loader, std::move(bof));
  return chart;
}

// Without a workbook the save data carries a null file; tests pass one when the links are to be
// written from their tokens.
inline Bytes Save(const tabulon::TBaseRecordList<tabulon::TBaseRecord>& list,
                  tabulon::TExcelFile* xls = nullptr) {
  tabulon::MemOle2 out;
  tabulon::TSaveData save;
  save.ExcelFile = xls;
  list.SaveToStream(out, save, 0);
  return out.GetBytes();
}

inline Bytes Save(const tabulon::TBaseRecord& record, tabulon::TExcelFile* xls = nullptr) {
  tabulon::MemOle2 out;
  tabulon::TSaveData save;
  save.ExcelFile = xls;
  record.SaveToStream(out, save, 0);
  return out.GetBytes();
}

// Counts the adjustments asked for. Insertions record rows firstRow..lastRow and columns
// firstCol..lastCol of sheet 0 as the formula's bounds; throwToken, when set, is raised instead.
class TCountingAdjuster : public tabulon::IFormulaAdjuster {
 public:
  // With the default of -1 no call throws; a throwToken of 0 or more makes every counted call
  // throw.
  explicit TCountingAdjuster(int* calls, std::int32_t firstRow = 0, std::int32_t lastRow = 0,
                             std::int32_t firstCol = 0, std::int32_t lastCol = 0,
                             std::int32_t throwToken = -1)
      : calls_(calls), rows_{firstRow, lastRow}, cols_{firstCol, lastCol}, throwToken_(throwToken) {}
  void ArrangeInsertAndCopyRange(tabulon::TParsedTokenList&, const tabulon::TXlsCellRange&, std::int32_t,
                                 std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                 const tabulon::TSheetInfo*, bool, tabulon::TFormulaBounds* bounds) override;
  void ArrangeMoveRange(tabulon::TParsedTokenList&, const tabulon::TXlsCellRange&, std::int32_t, std::int32_t,
                        std::int32_t, std::int32_t, const tabulon::TSheetInfo*,
                        tabulon::TFormulaBounds*) override {
    Count();
  }
  void ArrangeInsertSheets(tabulon::TParsedTokenList&, const tabulon::TSheetInfo*) override { Count(); }
  // Copies are not counted, so the tally holds only adjustments.
  std::unique_ptr<tabulon::TParsedTokenList> CopyTokens(const tabulon::TParsedTokenList& tokens,
                                                        const tabulon::TSheetInfo*) override;
  void UpdateDeletedRanges(tabulon::TParsedTokenList&, tabulon::TDeletedRanges&) override { Count(); }

 private:
  void Count() {
    // Incremented before the throw, so a failed call is counted as well.
    ++*calls_;
    if (throwToken_ >= 0) throw tabulon::ETokenException(u"bad token", 0, throwToken_);
  }
  // Owned by the test, as are the buffers behind the seen_ pointers of the readers below.
  int* calls_;
  std::int32_t rows_[2];
  std::int32_t cols_[2];
  std::int32_t throwToken_;
};

// Hands back what it was given to read; XML starting with "<bad" is refused.
class TFakeSpPrReader : public tabulon::IChartShapePropsReader {
 public:
  explicit TFakeSpPrReader(Bytes* seen) : seen_(seen) {}
  std::shared_ptr<tabulon::TTabulonObject> ReadSpPr(std::span<const std::uint8_t> xml) override;

 private:
  Bytes* seen_;
};

// Keeps the last table it was given, ignores the picture cache and returns an empty object. It
// refuses nothing, unlike the XML fake.
class TFakeOptReader : public tabulon::IChartGelFrameReader {
 public:
  explicit TFakeOptReader(Bytes* seen) : seen_(seen) {}
  std::shared_ptr<tabulon::TTabulonObject> ReadOpt(std::span<const std::uint8_t> opt,
                                                   tabulon::TEscherDwgGroupCache*) override {
    seen_->assign(opt.begin(), opt.end());
    return std::make_shared<tabulon::TTabulonObject>();
  }

 private:
  Bytes* seen_;
};

}  // namespace charttest
