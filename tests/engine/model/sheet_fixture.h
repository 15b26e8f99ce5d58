/*
 * Turns the bytes of a saved sheet back into a worksheet, so that tests can compare what was
 * written with what loads. The bytes are cut into records, the leading BOF is set apart, and the
 * rest is queued in a loader that the worksheet pulls from while it reads. The loader keeps state
 * between records, namely the current sheet, the open custom view, the conditional format being
 * built and the ids of the last two records, so record order matters. Sheets point to the globals
 * of their world, which must outlive them. Shared strings have to be loaded into that world before
 * any cell that refers to them.
 */
#pragma once
// A sheet over small workbook globals, and a record loader whose record table stores each record
// of a list in the sheet's parts as the binary reader's dispatcher will: settings into their
// parts, cells into the cell store, sort and filter records and the records between
// USERSVIEWBEGIN and USERSVIEWEND through their own loaders, the records the sheet only keeps into
// their groups; merged cells, links and validations through the sheet's own entries. PHONETIC is
// dropped, as the reader drops it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/condfmt/cf_xls_io.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/col_info.h"
#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/notes.h"
#include "engine/model/page_setup.h"
#include "engine/model/row_record.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/protection_records.h"
#include "tests/engine/model/cell_store_fixture.h"

namespace modeltest {

using Record = std::pair<int, Bytes>;

// Each record is a little-endian id, a little-endian body size and the body. The bytes 08 02 10 00
// give id 0x0208 and size 16, and the next record starts 20 bytes on. Fewer than four bytes left
// at the end are ignored.
inline std::vector<Record> ParseRecords(const Bytes& bytes) {
  std::vector<Record> records;
  std::size_t p = 0;
  while (p + 4 <= bytes.size()) {
    const int id = bytes[p] | bytes[p + 1] << 8;
    const std::size_t size = bytes[p + 2] | bytes[p + 3] << 8;
    records.emplace_back(id, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(p + 4 + size)));
    p += 4 + size;
  }
  return records;
}

inline std::vector<int> RecordIds(const Bytes& bytes) {
  std::vector<int> ids;
  for (const Record& r : ParseRecords(bytes)) ids.push_back(r.first);
  return ids;
}

// The inverse of ParseRecords, so tests can split a stream, change or drop records and put it
// together again. The size field has 16 bits, so a body must stay below 65,536 bytes.
inline Bytes Join(const std::vector<Record>& records) {
  Bytes out;
  for (const auto& [id, body] : records) {
    out.push_back(static_cast<std::uint8_t>(id));
    out.push_back(static_cast<std::uint8_t>(id >> 8));
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// File XF 15 + n is cell XF n, as the save data of the tests writes them.
class TTestXFMap : public tabulon::IBiff8XFMap {
 public:
  // File XF 18 gives cell XF 3. The numbers below 15 belong to style XFs and fall back to cell XF
  // 0.
  std::int32_t GetCellXF2007(std::int32_t fileXF) const override { return fileXF < 15 ? 0 : fileXF - 15; }
};

struct TSheetWorld {
  // The globals take the address of the workbook, which is why workbook is declared before them:
  // it is constructed first and destroyed last.
  TSheetWorld() : globals(&workbook) {}

  // The save data of the tests: fifteen style XFs before the cell XFs.
  static tabulon::TSaveData SaveData() {
    tabulon::TSaveData sd;
    // The count must match the 15 in TTestXFMap. Cell XF 3 is then written as 18 and read back as
    // 3; with another count, formats would shift on a round trip.
    sd.StyleXFMap.assign(15, 0);
    return sd;
  }
  std::unique_ptr<tabulon::TWorkSheet> NewSheet() {
    auto sheet = std::make_unique<tabulon::TWorkSheet>(&globals, tabulon::TGuid());
    // For tests that build a sheet by hand. LoadSheet does not make this call, as its records come
    // from the substream.
    sheet->EnsureRequiredRecords();
    return sheet;
  }
  // The shared strings as a file has them, so that loaded LABELSST records find their texts.
  void LoadStringsOf(const TSheetWorld& other) {
    tabulon::TSaveData sd = SaveData();
    const Bytes sst = Capture([&](tabulon::IDataStream& s) { other.globals.Get_SST().SaveToStream(s, sd); });
    // Only the SST record itself is passed on, and the EXTSST after it is dropped. The other table
    // must therefore fit in one record, without CONTINUE records.
    const Record first = ParseRecords(sst).front();
    tabulon::TSSTRecord record(first.first, first.second);
    globals.Get_SST().Load(record);
  }

  TStoreWorkbook workbook;
  tabulon::TWorkbookGlobals globals;
};

// Stands in for the binary reader. PushCurrentSheet must come before LoadRecordIntoSheet, which
// stores into the sheet on top of the stack.
class TTableLoader : public tabulon::TSheetRecordLoader {
 public:
  using Handler = std::function<void(tabulon::TSheet&, tabulon::TxBaseRecord&)>;

  explicit TTableLoader(std::vector<Record> records) : records_(std::move(records)) { FillTable(); }

  std::unique_ptr<tabulon::TxBaseRecord> LoadxBaseRecord() override {
    // A substream without its closing record ends in this exception, not in a read beyond the
    // list.
    if (next_ >= records_.size()) throw tabulon::ETabulonException(u"test records ran out");
    const Record& r = records_[next_++];
    return std::make_unique<tabulon::TxBaseRecord>(r.first, r.second);
  }
  // A negative stopAfter means there is no virtual reader. With 0 or more, reading is to stop when
  // next_ reaches that count; the BOF is not counted, since LoadSheet removes it first.
  bool HasVirtualReader() const override { return stopAfter >= 0; }
  // The virtual reader asks to stop once stopAfter records were read.
  bool Get_StopReading() override { return stopAfter >= 0 && next_ >= static_cast<std::size_t>(stopAfter); }
  void PushCurrentSheet(tabulon::TSheet* sheet) override { stack_.push_back(sheet); }
  void PopCurrentSheet() override { stack_.pop_back(); }
  void EndReadingConditionalFormats() override {
    // Counted before the null check, so tests see each call even when the sheet had no conditional
    // formats.
    ++condFmtEnds;
    if (condFmt_ == nullptr) return;
    condFmt_->EndAllCondFmt(stack_.back()->Globals->Get_DXFs());
    // The loader is bound to the format list of one sheet. Dropping it makes the next conditional
    // format record create a new one for the sheet then current.
    condFmt_.reset();
  }
  void LoadRecordIntoSheet() override {
    std::unique_ptr<tabulon::TxBaseRecord> record = LoadxBaseRecord();
    tabulon::TSheet& sheet = *stack_.back();
    // Both ids move on before dispatch, so while a handler runs lastId_ is its own record and
    // previousId_ the one before it. The hyperlink tooltip handler depends on this.
    previousId_ = lastId_;
    lastId_ = record->Id;
    // An open custom view gets the first chance at a record. The end marker 0x01AB closes the view
    // and is stored nowhere; what the view does not take goes on to the steps below.
    if (view_ != nullptr) {
      if (record->Id == 0x01AB) {
        view_ = nullptr;
        return;
      }
      if (view_->LoadRecord(record)) return;
    }
    // Asked before the table, so a sort or filter record is claimed here first. Inside a custom
    // view the view's own AutoFilter is passed along.
    if (sheet.SortAndFilter->LoadRecord(record, view_ ? view_->AutoFilter.get() : nullptr, sheet)) return;
    const auto h = table_.find(record->Id);
    if (h != table_.end()) {
      h->second(sheet, *record);
      return;
    }
    if (record->Id == tabulon::kNoteRecordId) {
      // The row is at body offset 0 and the column at offset 2; the note is filed under both.
      sheet.Notes.AddRecord(record->GetWord(0), record->GetWord(2),
                            tabulon::TNoteRecord::CreateFromBiff8(*record));
      return;
    }
    tabulon::TMiscRecordList* kept = KeptList(sheet, record->Id);
    // Ids that nobody claims are kept, not dropped, so the sheet still has them when it is saved.
    if (kept == nullptr) kept = &sheet.UnknownRecords;
    kept->Add(std::move(record));
  }

  int condFmtEnds = 0;
  int stopAfter = -1;
  std::size_t Remaining() const { return records_.size() - next_; }
  bool NoCurrentSheet() const { return stack_.empty(); }

 private:
  // Reached only by ids that the view, the sort and filter loader, the table and the note branch
  // did not take. A null result sends the record to UnknownRecords. A CONTINUE record (0x003C)
  // that gets this far is kept with the drawing records.
  static tabulon::TMiscRecordList* KeptList(tabulon::TSheet& s, int id) {
    switch (id) {
      case 0x00E9:
        return nullptr;
      case 0x0418:
      case 0x043C:
        return &s.BigNames;
      case 0x00EC:
      case 0x005D:
      case 0x01B6:
      case 0x003C:
        return &s.Drawing;
      case 0x0866:
        return &s.HeaderImages;
      case 0x00B0:
        return &s.PivotViews.PivotRecords;
      case 0x013F:
        return &s.RRSorts;
      case 0x01AD:
        return &s.QueryTables.QueryRecords;
      case 0x0801:
        return &s.WebPub;
      case 0x0868:
        return &s.Feat;
      case 0x0871:
      case 0x0872:
        return &s.Feat11;
      default:
        return nullptr;
    }
  }

  // Common to cell records that start with row, column and XF words at offsets 0, 2 and 4. The
  // caller builds the value from the rest of the body; the file XF is turned into a cell XF here.
  void Cell(tabulon::TSheet& s, const tabulon::TxBaseRecord& r,
            std::unique_ptr<tabulon::TBaseRowColRecord> rec) {
    const int xf = xfMap_.GetCellXF2007(r.GetWord(4));
    s.Cells->AddRecord(tabulon::TCell::Create(r.GetWord(2), xf, std::move(rec), s.Cells->Get_Records()),
                       r.GetWord(0), nullptr);
  }

  // A handler gets a record that is destroyed when LoadRecordIntoSheet returns, so parts that keep
  // a record build their own from its id and data. Handlers that capture this are tied to this
  // loader object.
  void FillTable() {
    using namespace tabulon;
    auto& t = table_;
    for (int id : {0x01B0, 0x01B1, 0x0879, 0x087A, 0x087B}) {
      t[id] = [this](TSheet& s, TxBaseRecord& r) {
        // The five ids share one loader because a rule record such as 0x01B1 belongs to the header
        // read before it. It is created at the first of them and lives until
        // EndReadingConditionalFormats.
        if (condFmt_ == nullptr)
          condFmt_ = std::make_unique<TXlsConditionalFormatLoader>(*s.ConditionalFormatList,
                                                                   TCFContext{nullptr, s.Globals});
        if (r.Id == 0x01B1)
          condFmt_->AddCF(r.Data);
        else if (r.Id == 0x087A)
          condFmt_->AddCF12(r.Data);
        else if (r.Id == 0x087B)
          condFmt_->AddCFEx(r.Data);
        else
          condFmt_->StartNewCondFmt(r.Id, r.Data);
      };
    }
    // These settings go to the workbook globals, not to the sheet, so sheets loaded into one world
    // share them.
    for (int id : {0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F})
      t[id] = [](TSheet& s, TxBaseRecord& r) { s.Globals->CalcOptions.LoadRecord(r.Id, r.Data); };
    t[0x002A] = [](TSheet& s, TxBaseRecord& r) { s.SheetGlobals->PrintHeaders = TBoolRecord::Value(r.Data); };
    t[0x002B] = [](TSheet& s, TxBaseRecord& r) {
      s.SheetGlobals->PrintGridLines = TBoolRecord::Value(r.Data);
    };
    t[0x0082] = [](TSheet& s, TxBaseRecord& r) { s.SheetGlobals->GridSet = TBoolRecord::Value(r.Data); };
    t[0x0080] = [](TSheet& s, TxBaseRecord& r) {
      s.SheetGlobals->Guts = std::make_unique<TGutsRecord>(r.Id, r.Data);
    };
    t[0x0225] = [](TSheet& s, TxBaseRecord& r) {
      s.SheetGlobals->DefRowHeight = std::make_unique<TDefaultRowHeightRecord>(r.Id, r.Data);
    };
    t[0x0081] = [](TSheet& s, TxBaseRecord& r) { s.SheetGlobals->WsBool = TWsBoolRecord::GetData(r.Data); };
    t[0x001B] = [](TSheet& s, TxBaseRecord& r) {
      s.SheetGlobals->HPageBreaks.AddBiff8Record(TBiff8PageBreakRecord(r.Id, r.Data));
    };
    t[0x001A] = [](TSheet& s, TxBaseRecord& r) {
      s.SheetGlobals->VPageBreaks.AddBiff8Record(TBiff8PageBreakRecord(r.Id, r.Data));
    };
    t[0x0014] = [](TSheet& s, TxBaseRecord& r) {
      s.PageSetup->HeaderFooter.DefaultHeader = TPageHeaderFooterRecord::Text(r.Data);
    };
    t[0x0015] = [](TSheet& s, TxBaseRecord& r) {
      s.PageSetup->HeaderFooter.DefaultFooter = TPageHeaderFooterRecord::Text(r.Data);
    };
    t[0x0083] = [](TSheet& s, TxBaseRecord& r) { s.PageSetup->HCenter = TBoolRecord::Value(r.Data); };
    t[0x0084] = [](TSheet& s, TxBaseRecord& r) { s.PageSetup->VCenter = TBoolRecord::Value(r.Data); };
    t[0x0026] = [](TSheet& s, TxBaseRecord& r) { s.PageSetup->LeftMargin = TDoubleRecord::Value(r.Data); };
    t[0x0027] = [](TSheet& s, TxBaseRecord& r) { s.PageSetup->RightMargin = TDoubleRecord::Value(r.Data); };
    t[0x0028] = [](TSheet& s, TxBaseRecord& r) { s.PageSetup->TopMargin = TDoubleRecord::Value(r.Data); };
    t[0x0029] = [](TSheet& s, TxBaseRecord& r) { s.PageSetup->BottomMargin = TDoubleRecord::Value(r.Data); };
    t[0x00A1] = [](TSheet& s, TxBaseRecord& r) {
      s.PageSetup->SetSetup(std::make_unique<TSetupRecord>(r.Id, r.Data));
    };
    t[0x0033] = [](TSheet& s, TxBaseRecord& r) { s.PageSetup->PrintSize = TWordRecord::Value(r.Data); };
    t[0x004D] = [](TSheet& s, TxBaseRecord& r) {
      auto pls = std::make_unique<TxBaseRecord>(r.Id, r.Data);
      s.PageSetup->LoadRecord(pls);
    };
    t[0x00E9] = [](TSheet& s, TxBaseRecord& r) { s.BgPic = std::make_unique<TxBaseRecord>(r.Id, r.Data); };
    t[0x0012] = [](TSheet& s, TxBaseRecord& r) {
      s.SheetProtection->Protect = std::make_unique<TProtectRecord>(r.Id, r.Data);
    };
    t[0x00DD] = [](TSheet& s, TxBaseRecord& r) {
      s.SheetProtection->ScenProtect = std::make_unique<TScenProtectRecord>(r.Id, r.Data);
    };
    t[0x0063] = [](TSheet& s, TxBaseRecord& r) {
      s.SheetProtection->ObjProtect = std::make_unique<TObjProtectRecord>(r.Id, r.Data);
    };
    t[0x0867] = [](TSheet& s, TxBaseRecord& r) {
      // An empty CONTINUE chain: the protection record must be complete in its own body.
      std::unique_ptr<TContinueRecord> none;
      s.SheetProtection->SheetProtect = TSheetProtectRecord::FromBody(r.Data, none);
    };
    t[0x0055] = [](TSheet& s, TxBaseRecord& r) { s.Columns->DefColWidth = TWordRecord::Value(r.Data); };
    t[0x0099] = [](TSheet& s, TxBaseRecord& r) { s.Columns->StandardWidth = TWordRecord::Value(r.Data); };
    t[0x007D] = [this](TSheet& s, TxBaseRecord& r) {
      s.Columns->AddBiff8Record(TColInfoRecord(r.Data, &xfMap_));
    };
    // The writer computes DIMENSIONS and the row blocks' DBCELL and INDEX again.
    for (int id : {0x0200, 0x00D7, 0x020B, 0x00EF}) t[id] = [](TSheet&, TxBaseRecord&) {};
    t[0x0208] = [this](TSheet& s, TxBaseRecord& r) {
      s.Cells->AddRowRecord(r.GetWord(0), TRowRecord::Create(r, &xfMap_));
    };
    t[0x0203] = [this](TSheet& s, TxBaseRecord& r) { Cell(s, r, TNumberRecord::Create(r)); };
    // The number stays in its packed 32-bit RK form, taken from offset 6, and goes to the cell
    // without a value record.
    t[0x027E] = [this](TSheet& s, TxBaseRecord& r) {
      s.Cells->AddRecord(TCell::CreateRK(r.GetWord(2), xfMap_.GetCellXF2007(r.GetWord(4)),
                                         static_cast<std::int32_t>(r.GetCardinal(6))),
                         r.GetWord(0), nullptr);
    };
    t[0x0201] = [this](TSheet& s, TxBaseRecord& r) {
      s.Cells->AddRecord(TCell::CreateBlank(r.GetWord(2), xfMap_.GetCellXF2007(r.GetWord(4))), r.GetWord(0),
                         nullptr);
    };
    t[0x00FD] = [this](TSheet& s, TxBaseRecord& r) {
      // Offset 6 holds an index into the shared strings, which must already be loaded. AttachToSST
      // adds a reference and returns an entry that the table also holds, so this unique_ptr stands
      // for one reference, not for sole ownership.
      Cell(s, r, std::unique_ptr<TBaseRowColRecord>(s.Globals->Get_SST().AttachToSST(r.GetCardinal(6))));
    };
    // One record covers several cells of a row, so the XF map goes to the record and Cell is not
    // used.
    t[0x00BD] = [this](TSheet& s, TxBaseRecord& r) {
      s.Cells->AddMultipleCells(std::make_unique<TMulRKRecord>(&xfMap_, r.Data), nullptr);
    };
    t[0x00BE] = [this](TSheet& s, TxBaseRecord& r) {
      s.Cells->AddMultipleCells(std::make_unique<TMulBlankRecord>(&xfMap_, r.Data), nullptr);
    };
    t[0x00AE] = [](TSheet& s, TxBaseRecord& r) {
      s.Scenarios.ScenMan = std::make_unique<TxBaseRecord>(r.Id, r.Data);
    };
    t[0x00AF] = [](TSheet& s, TxBaseRecord& r) {
      s.Scenarios.ScenarioList.Add(std::make_unique<TxBaseRecord>(r.Id, r.Data));
    };
    t[0x0050] = [](TSheet& s, TxBaseRecord& r) {
      s.DConn.DCon = std::make_unique<TxBaseRecord>(r.Id, r.Data);
    };
    t[0x023E] = [](TSheet& s, TxBaseRecord& r) {
      s.Window->Window2 = std::make_unique<TWindow2Record>(r.Id, r.Data);
    };
    t[0x00A0] = [](TSheet& s, TxBaseRecord& r) {
      s.Window->Scl = std::make_unique<TSCLRecord>(r.Id, r.Data);
    };
    t[0x088B] = [](TSheet& s, TxBaseRecord& r) {
      s.Window->Plv = std::make_unique<TPlvRecord>(r.Id, r.Data);
    };
    t[0x0041] = [](TSheet& s, TxBaseRecord& r) {
      s.Window->Pane = std::make_unique<TPaneRecord>(r.Id, r.Data);
    };
    t[0x001D] = [](TSheet& s, TxBaseRecord& r) {
      s.Window->Selection.AddBiff8Record(std::make_unique<TBiff8SelectionRecord>(r.Id, r.Data));
    };
    t[0x01AA] = [this](TSheet& s, TxBaseRecord& r) {
      // From the next record on, LoadRecordIntoSheet offers records to this view, until 0x01AB
      // arrives.
      view_ = s.CustomViews.Add(std::make_unique<TUserSViewBeginRecord>(r.Id, r.Data));
    };
    t[0x00E5] = [](TSheet& s, TxBaseRecord& r) { s.LoadMergedCells(r); };
    t[0x01B8] = [](TSheet& s, TxBaseRecord& r) { s.LoadHLink(r); };
    // The flag tells whether the tooltip directly follows a hyperlink record. For 0x01B8 then
    // 0x0800 it is true; with another record between them it is false.
    t[0x0800] = [this](TSheet& s, TxBaseRecord& r) { s.LoadHLinkTooltip(r, previousId_ == 0x01B8); };
    t[0x01B2] = [](TSheet& s, TxBaseRecord& r) { s.LoadDVal(r); };
    t[0x01BE] = [](TSheet& s, TxBaseRecord& r) { s.LoadDV(nullptr, nullptr, r); };
    t[0x015F] = [](TSheet& s, TxBaseRecord& r) { s.LRng = std::make_unique<TxBaseRecord>(r.Id, r.Data); };
    t[0x01BA] = [](TSheet& s, TxBaseRecord& r) {
      s.CodeName = std::make_unique<TCodeNameRecord>(r.Id, r.Data);
    };
    t[0x0862] = [](TSheet& s, TxBaseRecord& r) { s.SheetExt = std::make_unique<TxBaseRecord>(r.Id, r.Data); };
    t[0x000A] = [](TSheet& s, TxBaseRecord& r) { s.SetEOF(std::make_unique<TEOFRecord>(r.Id, r.Data)); };
  }

  std::vector<Record> records_;
  std::size_t next_ = 0;
  // Not owned. A stack lets loading of one sheet nest inside another, with the innermost at the
  // back.
  std::vector<tabulon::TSheet*> stack_;
  std::map<int, Handler> table_;
  std::unique_ptr<tabulon::TXlsConditionalFormatLoader> condFmt_;
  TTestXFMap xfMap_;
  // Points into the sheet's CustomViews, which owns the view; null while no view is open.
  tabulon::TCustomView* view_ = nullptr;
  int lastId_ = 0;
  int previousId_ = 0;
};

// Loads a sheet substream (BOF first) into a new worksheet of the world.
inline std::unique_ptr<tabulon::TWorkSheet> LoadSheet(TSheetWorld& world, const Bytes& substream) {
  // The substream must hold at least the BOF, since the first record is taken without a check.
  std::vector<Record> records = ParseRecords(substream);
  auto bof = std::make_unique<tabulon::TBOFRecord>(records.front().first, records.front().second);
  // LoadFromStream gets the BOF as its own argument, so it must leave the queue or it would be
  // read a second time as an ordinary record.
  records.erase(records.begin());
  TTableLoader loader(std::move(records));
  auto sheet = std::make_unique<tabulon::TWorkSheet>(&world.globals, tabulon::TGuid());
  sheet->LoadFromStream(loader, std::move(bof));
  return sheet;
}

}  // namespace modeltest
