#pragma once
// A workbook over a fake workbook interface, and a record loader that plays a hand-made list of
// records the way the binary reader presents a workbook stream: the header of the next record,
// BOF records on request, sheets found by their BOUNDSHEET position (here the index of the sheet's
// BOF in the list), cells into the current sheet's store, everything else kept raw.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/formula/formula_record.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/workbook_record_loader.h"
#include "engine/records/cell_record.h"
#include "engine/records/encryption_data.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "tests/engine/formula/formula_workbook.h"
#include "tests/engine/model/sheet_fixture.h"
#include "tests/engine/styles/palette_workbook.h"

namespace booktest {

using modeltest::Bytes;
using modeltest::Record;

inline Bytes Word(int v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

inline Record Bof(int type) {
  Bytes body = {0x00, 0x06};
  const Bytes t = Word(type);
  body.insert(body.end(), t.begin(), t.end());
  body.resize(16, 0);
  return {tabulon::kBofId, body};
}
inline Record Eof() { return {tabulon::kEofId, {}}; }
inline Record BoundSheet(std::uint32_t position, const std::u16string& name, int flags = 0) {
  Bytes body = {static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(position >> 8),
                static_cast<std::uint8_t>(position >> 16), static_cast<std::uint8_t>(position >> 24)};
  const Bytes f = Word(flags);
  body.insert(body.end(), f.begin(), f.end());
  body.push_back(static_cast<std::uint8_t>(name.size()));
  body.push_back(0);
  for (char16_t c : name) body.push_back(static_cast<std::uint8_t>(c));
  return {tabulon::kBoundSheetId, body};
}
inline Record Number(int row, int col, double value) {
  Bytes body;
  for (int v : {row, col, 15}) {
    const Bytes w = Word(v);
    body.insert(body.end(), w.begin(), w.end());
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  body.insert(body.end(), p, p + 8);
  return {0x0203, body};
}

// A workbook stream: globals naming the sheets, then each sheet as BOF of its type, one NUMBER at
// A1 holding its 1-based position, EOF. Each BOUNDSHEET points at its sheet's BOF.
inline std::vector<Record> Stream(const std::vector<int>& sheetTypes) {
  const auto n = sheetTypes.size();
  std::vector<Record> out;
  out.push_back(Bof(0x0005));
  const std::size_t firstSheet = 1 + n + 1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::u16string name = u"S" + std::u16string(1, static_cast<char16_t>(u'1' + i));
    out.push_back(BoundSheet(static_cast<std::uint32_t>(firstSheet + 3 * i), name));
  }
  out.push_back(Eof());
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(Bof(sheetTypes[i]));
    out.push_back(Number(0, 0, static_cast<double>(i + 1)));
    out.push_back(Eof());
  }
  return out;
}

// The virtual reader as a handler scripted by sheet names: the start event picks the first, and
// each flush after a sheet the next; an empty name ends reading.
class TScriptedReader : public tabulon::IWorkbookVirtualReader {
 public:
  explicit TScriptedReader(std::vector<std::u16string> script) : script_(std::move(script)) {}
  void StartReading() override { Take(); }
  bool Get_Finished() const override { return finished_; }
  bool Get_StopReading() const override { return finished_ || stopped; }
  std::u16string Get_NextSheetName() const override { return next_; }
  void ClearStopped() override { stopped = false; }
  void Flush(std::int32_t nextSheetIndex) override {
    flushes.push_back(nextSheetIndex);
    Take();
  }
  // Leaves the current sheet and names the one reading continues with.
  void Stop() {
    stopped = true;
    Take();
  }

  bool stopped = false;
  std::vector<std::int32_t> flushes;

 private:
  void Take() {
    next_ = taken_ < script_.size() ? script_[taken_++] : std::u16string();
    if (next_.empty()) finished_ = true;
  }
  std::vector<std::u16string> script_;
  std::size_t taken_ = 0;
  std::u16string next_;
  bool finished_ = false;
};

class TBookLoader : public tabulon::TWorkbookRecordLoader {
 public:
  explicit TBookLoader(std::vector<Record> records, TScriptedReader* reader = nullptr)
      : records_(std::move(records)), reader_(reader) {}

  // The globals' side: bound sheets, windows and the closing EOF; everything else is dropped.
  void SetWorkbookLoader(tabulon::TCoreWorkbookLoader*) override {}
  std::int32_t NextRecordId() const override { return Get_RecordHeader().Id; }
  void LoadGlobalsRecord() override {
    std::unique_ptr<tabulon::TxBaseRecord> r = LoadxBaseRecord();
    if (r->Id == tabulon::kBoundSheetId)
      globals->Get_BoundSheets().AddFromFile(std::make_unique<tabulon::TBoundSheetRecord>(r->Id, r->Data));
    else if (r->Id == 0x003D)
      globals->Windows.push_back(std::make_unique<tabulon::TWindow1Record>(r->Id, r->Data));
    else if (r->Id == tabulon::kEofId)
      globals->SetEOF(std::make_unique<tabulon::TEOFRecord>(r->Id, r->Data));
  }
  std::int32_t Get_XFCount() const override { return 0; }
  std::uint32_t Get_XFChecksum() const override { return 0; }
  std::int32_t Get_BiffVersionSetting() const override { return 0; }

  void ReadHeader() override {}
  const tabulon::TRecordHeader& Get_RecordHeader() const override {
    header_ = tabulon::TRecordHeader();
    if (next_ < records_.size()) {
      header_.Id = static_cast<std::uint16_t>(records_[next_].first);
      header_.Size = static_cast<std::uint16_t>(records_[next_].second.size());
    }
    return header_;
  }
  bool Get_Eof() override { return next_ >= records_.size(); }
  std::unique_ptr<tabulon::TBOFRecord> LoadBOFRecord() override {
    std::unique_ptr<tabulon::TxBaseRecord> r = LoadxBaseRecord();
    if (r->Id != tabulon::kBofId) return nullptr;
    return std::make_unique<tabulon::TBOFRecord>(r->Id, r->Data);
  }
  // Past the end the stream presents an EOF, as the binary reader does.
  std::unique_ptr<tabulon::TxBaseRecord> LoadxBaseRecord() override {
    if (next_ >= records_.size()) return std::make_unique<tabulon::TxBaseRecord>(tabulon::kEofId, Bytes{});
    const Record& r = records_[next_++];
    return std::make_unique<tabulon::TxBaseRecord>(r.first, r.second);
  }
  void SwitchSheet() override { ++switches; }
  void MoveToSheet(std::int32_t index, tabulon::TWorkbookGlobals& globals) override {
    moves.push_back(index);
    next_ = static_cast<std::size_t>(globals.Get_BoundSheets().Get_Records().Get_Item(index)->GetOffset());
  }
  void Set_CurrentSheetIndex(std::int32_t index) override { currentSheets.push_back(index); }
  tabulon::IWorkbookVirtualReader* Get_VirtualReader() override { return reader_; }
  tabulon::TEncryptionData& Get_Encryption() override { return encryption; }
  bool HasVirtualReader() const override { return reader_ != nullptr; }
  bool Get_StopReading() override { return reader_ != nullptr && reader_->Get_StopReading(); }
  void PushCurrentSheet(tabulon::TSheet* sheet) override { sheet_ = sheet; }
  void PopCurrentSheet() override { sheet_ = nullptr; }
  void EndReadingConditionalFormats() override {}
  void LoadRecordIntoSheet() override {
    std::unique_ptr<tabulon::TxBaseRecord> r = LoadxBaseRecord();
    if (r->Id == tabulon::kEofId) {
      sheet_->SetEOF(std::make_unique<tabulon::TEOFRecord>(r->Id, r->Data));
    } else if (r->Id == 0x0203) {
      double v = 0;
      std::memcpy(&v, r->Data.data() + 6, 8);
      sheet_->Cells->SetValue(r->GetWord(0), r->GetWord(2), v, -1);
      if (stopAtFirstCell && reader_ != nullptr) {
        stopAtFirstCell = false;
        reader_->Stop();
      }
    } else {
      sheet_->UnknownRecords.Add(std::move(r));
    }
  }

  std::size_t Remaining() const { return records_.size() - next_; }
  tabulon::TWorkbookGlobals* globals = nullptr;
  int switches = 0;
  bool stopAtFirstCell = false;
  std::vector<std::int32_t> moves;
  std::vector<std::int32_t> currentSheets;
  tabulon::TEncryptionData encryption;

 private:
  std::vector<Record> records_;
  std::size_t next_ = 0;
  mutable tabulon::TRecordHeader header_;
  TScriptedReader* reader_;
  tabulon::TSheet* sheet_ = nullptr;
};

// The workbook interface of the tests: cells read by formulas come from the workbook's sheets by
// their 1-based number, and the list unsupported formulas go to is noted at each change.
class TBookInterface : public tabulon::testing::TFormulaWorkbook {
 public:
  tabulon::TWorkbook* Book = nullptr;
  std::vector<tabulon::TUnsupportedFormulaList*> Lists;
  bool FailRecalc = false;

  tabulon::TCellList& Store(std::int32_t sheet) { return *Book->Sheets().Get_Item(sheet - 1)->Cells; }
  tabulon::TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                            std::int32_t& xf, tabulon::TCalcState* state,
                                            tabulon::TCalcStack stack) override {
    std::unique_ptr<tabulon::TCalcState> own;
    if (state == nullptr) {
      own = tabulon::TCalcState::Create();
      state = own.get();
    }
    return Store(sheet).GetValueAndRecalc(sheet, row - 1, col - 1, this, *state, stack, xf);
  }
  double GetCellValueNumericAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                      tabulon::TCalcState* state, tabulon::TCalcStack stack,
                                      tabulon::TCellValueKind& kind, std::int32_t& errorCode) override {
    std::unique_ptr<tabulon::TCalcState> own;
    if (state == nullptr) {
      own = tabulon::TCalcState::Create();
      state = own.get();
    }
    return Store(sheet).GetNumericValueAndRecalc(sheet, row - 1, col - 1, this, *state, stack, kind,
                                                 errorCode);
  }
  std::int32_t GetRowCount(std::int32_t sheet) override { return Store(sheet).Get_Count(); }
  void SetUnsupportedFormulaList(tabulon::TUnsupportedFormulaList* list) override { Lists.push_back(list); }
  void SetUnsupportedFormulaCellAddress(const tabulon::TCellAddress&) override {}
  bool DoingRecalcVerify() override { return false; }
  bool Get_HasXlsxMacroProject() override { return false; }
  // The colour services of a palette workbook: the default palette and theme.
  std::int32_t GetColorPaletteVersion() override { return colours.GetColorPaletteVersion(); }
  tabulon::TUIColor GetColorPalette(std::int32_t index) override { return colours.GetColorPalette(index); }
  std::int32_t NearestColorIndex(tabulon::TUIColor color) override {
    return colours.NearestColorIndex(color);
  }
  tabulon::TDrawingColor GetColorTheme(tabulon::TThemeColor slot) override {
    return colours.GetColorTheme(slot);
  }
  tabulon::testing::TPaletteWorkbook colours;
  std::int32_t Get_RecalcVersion() override { return 0; }
  bool Get_OptionsRecalcCircularReferences() override {
    if (FailRecalc) throw tabulon::ETabulonException(u"options unavailable");
    return false;
  }
  std::int32_t Get_OptionsRecalcMaxIterations() override { return 100; }
  double Get_OptionsRecalcMaxChange() override { return 0.001; }
  bool Get_OptionsPrecisionAsDisplayed() override { return false; }
  std::u16string GetCellVisibleFormatDef(std::int32_t, std::int32_t, std::int32_t) override { return u""; }
  bool Get_AllowEnteringEmptyStrings() override { return false; }
  std::int32_t PartialSheetCount() override { return Book->Sheets().Get_Count(); }
};

struct TBookWorld {
  TBookWorld() { xls.Book = &book; }
  // Loads the records; the error code of an adapter error, -1 without one.
  TBookLoader& NewLoader(std::vector<Record> records, TScriptedReader* reader = nullptr) {
    loader = std::make_unique<TBookLoader>(std::move(records), reader);
    loader->globals = &book.Globals();
    return *loader;
  }
  int Load(std::vector<Record> records, TScriptedReader* reader = nullptr) {
    NewLoader(std::move(records), reader);
    return modeltest::XlsErrorOf([&] { book.LoadFromStream(*loader); });
  }
  tabulon::TSheet& Sheet(int index) { return *book.Sheets().Get_Item(index); }
  // The value at A1 of a sheet; 0 for an empty cell.
  double A1(int index) {
    tabulon::TCellValue v;
    std::int32_t xf = 0;
    Sheet(index).Cells->GetValue(0, 0, -1, v, xf, nullptr);
    return v.IsNumber() ? v.AsNumber() : 0;
  }

  TBookInterface xls;
  tabulon::TWorkbook book{&xls, nullptr};
  std::unique_ptr<TBookLoader> loader;
};

}  // namespace booktest
