#pragma once
// One fuzz input as a workbook stream: the first byte picks how the loader is driven (which read
// operation, with or without a format map and a password, or the whole open through the real
// dispatcher and the workbook's load loop followed by a save, or a Pocket Excel file (opened and
// saved, or read in virtual mode) or a bare worksheet file of the oldest formats opened and saved
// through the workbook object), the rest is
// the stream. Records are
// kept by a dispatcher that does what the real one does with the records the loader depends on
// (the shared strings, the format map). Bad bytes may only raise the engine's errors. Shared by the
// fuzz target and its corpus replay test.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tbn_font.h"
#include "engine/core/xls_messages.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/name_record_list.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/encryption_data.h"
#include "engine/records/mem_ole2.h"
#include "engine/records/stream_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/xf_records.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/xls95_record_loader.h"
#include "engine/xls/xls_record_loader.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/engine/styles/palette_workbook.h"

namespace fuzz_xls_loader {

class TKeepingDispatcher final : public tabulon::IRecordDispatcher {
 public:
  TKeepingDispatcher(tabulon::TSST& sst, tabulon::TBiff8XFMap& xfMap) : sst_(sst), xfMap_(xfMap) {}
  ~TKeepingDispatcher() override {
    for (auto& r : kept_) tabulon::TBaseRecord::ReleaseRec(std::move(r));
  }

  void PushCurrentSheet(tabulon::TSheet*) override {}
  void PopCurrentSheet() override {}
  void EndReadingConditionalFormats() override {}
  void SetWorkbookLoader(tabulon::TCoreWorkbookLoader*) override {}
  void SetLastId(std::int32_t) override {}
  void LoadIntoWorkbook(std::unique_ptr<tabulon::TBaseRecord> record) override {
    if (auto* sst = dynamic_cast<tabulon::TSSTRecord*>(record.get())) {
      // As the real dispatcher: a second table would free the entries of loaded cells.
      if (sst_.Get_Count() > 0) tabulon::XlsMessages::ThrowException(tabulon::XlsErr{4});
      sst_.Load(*sst);
    }
    if (dynamic_cast<tabulon::TXFRecord*>(record.get()) != nullptr) {
      xfMap_.Add(std::unique_ptr<tabulon::TXFRecord>(static_cast<tabulon::TXFRecord*>(record.release())));
      return;
    }
    Keep(std::move(record));
  }
  void LoadIntoSheet(std::unique_ptr<tabulon::TBaseRecord> record, tabulon::TRCX*) override {
    Keep(std::move(record));
  }
  void LoadCellIntoSheet(tabulon::TRCX&, std::unique_ptr<tabulon::TBaseRowColRecord> value) override {
    Keep(std::move(value));
  }
  void LoadMulCellIntoSheet(tabulon::TRCX&, std::unique_ptr<tabulon::TMultipleValueRecord> record) override {
    Keep(std::move(record));
  }
  void LoadValueIntoWorkbook(std::int32_t, std::span<const std::uint8_t>) override {}
  void LoadValueIntoSheet(std::int32_t, std::span<const std::uint8_t>, tabulon::TRCX*) override {}
  void LoadBaseRecordIntoWorkbook(std::unique_ptr<tabulon::TxBaseRecord> record) override {
    Keep(std::move(record));
  }
  void LoadBaseRecordIntoSheet(std::unique_ptr<tabulon::TxBaseRecord> record) override {
    Keep(std::move(record));
  }
  void LoadDrawingIntoSheet(std::vector<std::unique_ptr<tabulon::TxBaseRecord>> run) override {
    for (auto& r : run) Keep(std::move(r));
  }

 private:
  void Keep(std::unique_ptr<tabulon::TBaseRecord> record) {
    if (record) kept_.push_back(std::move(record));
  }
  tabulon::TSST& sst_;
  tabulon::TBiff8XFMap& xfMap_;
  std::vector<std::unique_ptr<tabulon::TBaseRecord>> kept_;
};

// The workbook interface as far as an open and a save ask it.
class TOpenedWorkbook : public tabulon::testing::TPaletteWorkbook {
 public:
  std::int32_t Get_SheetCount() override { return book->Globals().Get_SheetCount(); }
  std::u16string GetSheetName(std::int32_t index) override { return book->Globals().GetSheetName(index - 1); }
  std::int32_t PartialSheetCount() override { return book->Sheets().Get_Count(); }
  tabulon::INameRecordList* GetNameRecordList() override { return &book->Globals().Get_Names(); }
  bool Get_OptionsDates1904() override { return book->Globals().Get_Dates1904(); }
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_HasXlsxMacroProject() override { return false; }
  bool Get_AllowEnteringEmptyStrings() override { return false; }
  // Every note and text box asks for its font as it loads and adds its text's fonts as it saves: as
  // the workbook object answers.
  std::int32_t Get_FontCount() override { return book->Globals().Get_Fonts().Get_Count(); }
  tabulon::TTbnFont GetFont(std::int32_t index) override {
    return book->Globals().Get_Fonts().GetFont(index);
  }
  tabulon::TTbnFont Get_GetDefaultFont() override { return book->Globals().GetDefaultFont(); }
  std::int32_t AddFont(const tabulon::TTbnFont& font) override {
    return book->Globals().Get_Fonts().AddFont(font);
  }
  tabulon::TWorkbook* book = nullptr;
};

// The loader of the stream's format: the current one, or Excel 5.0/95 ("Book" streams).
inline std::unique_ptr<tabulon::TXlsRecordLoader> MakeLoader(
    bool biff5, tabulon::TMemoryRecordStream& records, const tabulon::TRecordLoaderContext& context,
    std::unique_ptr<tabulon::TEncryptionData> encryption, tabulon::TBorderList* borders,
    tabulon::TPatternList* fills) {
  if (biff5)
    return std::make_unique<tabulon::TXls95RecordLoader>(records, context, borders, fills, nullptr, nullptr);
  return std::make_unique<tabulon::TXlsRecordLoader>(records, context, std::move(encryption), borders, fills);
}

// The whole open: the real dispatcher into a workbook through its load loop, then a save of what
// was loaded; loaded, when given, sees the workbook between the two. The saved stream, or nothing
// when the open or the save raised.
inline std::vector<std::uint8_t> OpenAndSave(std::span<const std::uint8_t> stream, bool password, bool biff5,
                                             const std::function<void(tabulon::TWorkbook&)>& loaded = {}) {
  TOpenedWorkbook xls;
  tabulon::TWorkbook book(&xls, nullptr);
  xls.book = &book;
  tabulon::TWorkbookGlobals& g = book.Globals();
  g.InitBiff8X();
  tabulon::TRecordLoaderContext context;
  context.SST = &g.Get_SST();
  context.Xls = &xls;
  context.XFMap = g.XFMap.get();
  context.Names = &g.Get_Names();
  context.Formats = &g.Get_Formats();
  context.FunctionCache = &g.Get_FunctionCache();
  auto encryption = std::make_unique<tabulon::TEncryptionData>();
  if (password) encryption->Password = u"abc";
  tabulon::TMemoryRecordStream records(stream);
  try {
    {
      std::unique_ptr<tabulon::TXlsRecordLoader> loader =
          MakeLoader(biff5, records, context, std::move(encryption), &g.Get_Borders(), &g.Get_Patterns());
      loader->AttachDispatcher(std::make_unique<tabulon::RecordDispatcher>(&g, loader.get()));
      book.LoadFromStream(*loader);
      loader->FinishLoading(g);
      loader->AfterLoaded();
    }
    if (loaded) loaded(book);
    g.DestroyBiff8X();
    tabulon::TSaveData saveData(&xls, &g.Get_Borders(), &g, 0, 0);
    tabulon::MemOle2 out;
    book.SaveToStream(out, saveData);
    return out.GetBytes();
  } catch (const rtl::Exception&) {
  }
  return {};
}

// A Pocket Excel file read in virtual mode, the start handler picking the last sheet so that the
// read moves through the rebuilt stream's sheet offsets.
inline void OpenPxlVirtually(std::span<const std::uint8_t> file) {
  try {
    rtl::TMemoryStream in;
    in.Write(file.data(), static_cast<std::int32_t>(file.size()));
    in.SetPosition(0);
    tabulon::TXlsFile xls;
    xls.VirtualMode = true;
    xls.VirtualCellStartReading = [](tabulon::TExcelFile&, tabulon::TVirtualCellStartReadingEventArgs& e) {
      if (!e.SheetNames.empty()) e.NextSheet = e.SheetNames.back();
    };
    xls.VirtualCellRead = [](tabulon::TExcelFile&, tabulon::TVirtualCellReadEventArgs&) {};
    xls.Open(in, tabulon::TFileFormats::Pxl, u',', 1, 1, {});
  } catch (const rtl::Exception&) {
  }
}

// A Pocket Excel file opened as one, saved as one, and what was saved opened again: a file the
// writer made must read back.
inline void OpenAndSavePxl(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> saved;
  try {
    rtl::TMemoryStream in;
    in.Write(file.data(), static_cast<std::int32_t>(file.size()));
    in.SetPosition(0);
    tabulon::TXlsFile xls;
    xls.Open(in, tabulon::TFileFormats::Pxl, u',', 1, 1, {});
    rtl::TMemoryStream out;
    xls.Save(out, tabulon::TFileFormats::Pxl);
    saved.resize(static_cast<std::size_t>(out.Size()));
    out.SetPosition(0);
    if (!saved.empty()) out.Read(saved.data(), static_cast<std::int32_t>(saved.size()));
  } catch (const rtl::Exception&) {
    return;
  }
  rtl::TMemoryStream again;
  again.Write(saved.data(), static_cast<std::int32_t>(saved.size()));
  again.SetPosition(0);
  tabulon::TXlsFile reopened;
  reopened.Open(again, tabulon::TFileFormats::Pxl, u',', 1, 1, {});
}

// A bare worksheet file of Excel 2.x, 3.0 or 4.0 opened through the workbook object and saved in the
// current binary format.
inline void OpenAndSaveOld(std::span<const std::uint8_t> file) {
  try {
    rtl::TMemoryStream in;
    in.Write(file.data(), static_cast<std::int32_t>(file.size()));
    in.SetPosition(0);
    tabulon::TXlsFile xls;
    xls.Open(in, tabulon::TFileFormats::Xls, u',', 1, 1, {});
    rtl::TMemoryStream out;
    xls.Save(out, tabulon::TFileFormats::Xls);
  } catch (const rtl::Exception&) {
  }
}

inline void Run(std::span<const std::uint8_t> input) {
  if (input.size() < 5) return;
  const std::uint8_t mode = input[0];
  const std::span<const std::uint8_t> stream = input.subspan(1);
  // Bit 0x80: the stream is a bare worksheet file of the oldest formats.
  if ((mode & 0x80) != 0) {
    OpenAndSaveOld(stream);
    return;
  }
  // Bit 0x40: the stream is a whole Pocket Excel file; with bit 8, read in virtual mode.
  if ((mode & 0x40) != 0) {
    if ((mode & 8) != 0) {
      OpenPxlVirtually(stream);
    } else {
      OpenAndSavePxl(stream);
    }
    return;
  }
  // Bit 0x20: the stream is an Excel 5.0/95 "Book" stream.
  const bool biff5 = (mode & 0x20) != 0;
  if ((mode & 0x10) != 0) {
    OpenAndSave(stream, (mode & 2) != 0, biff5);
    return;
  }
  tabulon::testing::TParserWorkbook xls;
  tabulon::TSST sst;
  tabulon::TXFRecordList styleXFs;
  tabulon::TXFRecordList cellXFs;
  tabulon::TBiff8XFMap xfMap(styleXFs, cellXFs);
  tabulon::TBorderList borders;
  tabulon::TPatternList fills;
  tabulon::TRecordLoaderContext context;
  context.SST = &sst;
  context.Xls = &xls;
  context.XFMap = (mode & 1) != 0 ? &xfMap : nullptr;
  context.FunctionCache = &xls.Cache;
  auto encryption = std::make_unique<tabulon::TEncryptionData>();
  if ((mode & 2) != 0) encryption->Password = u"abc";
  tabulon::TMemoryRecordStream records(stream);
  {
    std::unique_ptr<tabulon::TXlsRecordLoader> owned =
        MakeLoader(biff5, records, context, std::move(encryption), &borders, &fills);
    tabulon::TXlsRecordLoader& loader = *owned;
    loader.AttachDispatcher(std::make_unique<TKeepingDispatcher>(sst, xfMap));
    try {
      loader.ReadHeader();
      tabulon::TRCX rcx;
      tabulon::TMiscRecordList opaque;
      std::int32_t depth = 1;
      bool inGlobals = true;
      // Every read consumes a header, so the loop ends with the stream.
      while (!loader.Get_Eof()) {
        const std::int32_t id = loader.Get_RecordHeader().Id;
        switch ((mode >> 2) & 3) {
          case 0:
            loader.LoadRecord(inGlobals ? nullptr : &rcx, inGlobals);
            break;
          case 1:
            loader.LoadChartRecord(&rcx);
            break;
          case 2:
            loader.LoadUnsupportedRecord(opaque, depth);
            break;
          default:
            if (id == 0x0809) {
              loader.LoadBOFRecord();
            } else if ((id & 1) != 0) {
              tabulon::TBaseRecord::ReleaseRec(loader.LoadCellForChartRecord(rcx));
            } else {
              loader.LoadDrawingRecord();
            }
            break;
        }
        if (id == 0x000A) inGlobals = false;
      }
    } catch (const rtl::Exception&) {
    }
  }
}

}  // namespace fuzz_xls_loader
