/*
 * Sorts the records of a workbook stream into the model of the sheet being read, choosing the
 * place by record id. Parsed records enter through LoadIntoSheet, raw bodies through
 * LoadValueIntoSheet and formulas through LoadFormulaIntoSheet; single cells end in StoreCell. The
 * current sheet, its loader info and the key of the last shared formula form one state, saved and
 * restored together when sheets nest. Order matters: ARRAY, STRING and SHRFMLA attach to the
 * formula read before them, and an open custom view is offered its records ahead of the sheet.
 * Records with no place of their own go to the sheet's unknown records.
 */
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/record_dispatcher_ids.h"

#include <algorithm>

#include "engine/charts/chart_type_records.h"
#include "engine/charts/tbn_chart.h"
#include "engine/condfmt/cf_xls_io.h"
#include "engine/core/address.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/array_record.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/table_record.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/auto_filter.h"
#include "engine/model/cell_list.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/col_info.h"
#include "engine/model/custom_views.h"
#include "engine/model/label_records.h"
#include "engine/model/notes.h"
#include "engine/model/page_setup.h"
#include "engine/model/row_record.h"
#include "engine/model/shared_formula_list.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/bg_pic_record.h"
#include "engine/records/carried_records.h"
#include "engine/records/cell_record.h"
#include "engine/records/header_footer_records.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/stream_records.h"
#include "engine/records/string_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "engine/xls/chart_cell_reader.h"
#include "engine/xls/xls_drawing_source.h"

namespace tabulon {

using namespace dispatch;

namespace {

// Parses the tokens of a shared formula as seen from its anchor cell. The key packs that cell with
// the row in the high 32 bits and the column in the low 32: 0x0000000500000002 is row 5, column 2.
class TAnchorFormulaParser final : public ISharedFormulaParser {
 public:
  TAnchorFormulaParser(TExcelFile* xls, std::uint64_t key, TFunctionCache* cache)
      : xls_(xls),
        row_(static_cast<std::int32_t>(key >> 32)),
        col_(static_cast<std::int32_t>(key & 0xFFFFFFFFu)),
        cache_(cache) {}
  std::unique_ptr<TParsedTokenList> ParseRPN(std::span<const std::uint8_t> body, std::int32_t start,
                                             std::int32_t length) override {
    // CreateFromBiff8 reports through these two flags; nothing here needs their values, so they
    // are dropped.
    bool subtotal = false, aggregate = false;
    return TTokenManipulator::CreateFromBiff8(xls_, row_, col_, body, start, length, true, subtotal,
                                              aggregate, cache_);
  }

 private:
  TExcelFile* xls_;
  std::int32_t row_, col_;
  TFunctionCache* cache_;
};

// A formula's text result: a STRING record in one piece, without formatting runs or phonetic data,
// is read straight from its bytes (a sheet of text formulas has one per cell); anything else through
// the general string reader, which also reports what is wrong with it.
std::u16string FormulaText(const TStringRecord& record) {
  // The record starts with a two-byte character count and a flags byte, then the characters. The
  // bytes 02 00 00 41 42 give count 2, one byte per character and the text "AB".
  const std::vector<std::uint8_t>& data = record.Data;
  if (record.Continue != nullptr || data.size() < 3) return record.Value();
  const std::size_t count = data[0] | data[1] << 8;
  const std::uint8_t flags = data[2];
  const std::size_t charSize = (flags & 0x01) != 0 ? 2 : 1;
  // The count is checked against the bytes after the three-byte header before anything is copied:
  // 3 two-byte characters need 6 more bytes. An empty text, or one with either bit of 0x0C set,
  // also leaves the short path here.
  if (count == 0 || (flags & 0x0C) != 0 || count * charSize > data.size() - 3) return record.Value();
  std::u16string text(count, u'\0');
  const std::uint8_t* chars = data.data() + 3;
  if (charSize == 1) {
    // One-byte characters are the low halves of UTF-16 units, so widening them with a zero high
    // byte is enough.
    for (std::size_t i = 0; i < count; ++i) text[i] = chars[i];
  } else {
    for (std::size_t i = 0; i < count; ++i)
      text[i] = static_cast<char16_t>(chars[2 * i] | chars[2 * i + 1] << 8);
  }
  return text;
}

// A conditional-format record's body with its continuation pieces.
std::vector<std::uint8_t> CondFmtBody(const TBaseRecord& record) {
  // Continuations can be followed only on a raw record, so a record of another class raises XlsErr
  // 33 instead of giving a partial body.
  const auto* raw = dynamic_cast<const TxBaseRecord*>(&record);
  if (raw == nullptr) XlsMessages::ThrowException(XlsErr{33});
  std::vector<std::uint8_t> body = raw->Data;
  for (const TxBaseRecord* piece = raw->Continue.get(); piece != nullptr; piece = piece->Continue.get())
    body.insert(body.end(), piece->Data.begin(), piece->Data.end());
  return body;
}

// The loader as the reader of one chart block.
class TLoaderChartReader final : public IChartRecordReader {
 public:
  explicit TLoaderChartReader(TBaseRecordLoader& loader) : loader_(loader) {}
  // Looks at the header the loader already holds and consumes nothing, so the chart code can
  // decide whether the next record still belongs to its block before it calls ReadChartRecord.
  std::int32_t NextRecordId() const override { return loader_.Get_RecordHeader().Id; }
  std::unique_ptr<TBaseRecord> ReadChartRecord() override { return loader_.LoadChartRecord(&rcx_); }

 private:
  TBaseRecordLoader& loader_;
  TRCX rcx_;
};

constexpr std::int32_t kChartSheetChartId = 0x1002;
constexpr std::int32_t kChartSheetSIIndexId = 0x1065;

}  // namespace

// Finishes the conditional formats gathered in info_, handing over the workbook's DXFs, and then
// drops the loader so that a later CONDFMT starts a new one. It has to run while the sheet is
// still current, as PopCurrentSheet replaces info_. Without a loader there is nothing to finish.
void RecordDispatcher::EndReadingConditionalFormats() {
  ICondFmtLoader* cf = info_.Get_CondFmtLoader();
  if (cf == nullptr) return;
  cf->EndAllCondFmt(globals_->Get_DXFs());
  info_.SetCondFmtLoader(nullptr);
}

RecordDispatcher::RecordDispatcher(TWorkbookGlobals* globals, TBaseRecordLoader* loader)
    : globals_(globals), loader_(loader) {}

RecordDispatcher::~RecordDispatcher() = default;

// Three stacks grow in step: sheet, loader info and last formula key. The new sheet starts with
// fresh info and key -1, so it cannot attach a SHRFMLA or a STRING to a formula of the sheet
// around it.
void RecordDispatcher::PushCurrentSheet(TSheet* sheet) {
  sheetStack_.push_back(sheet_);
  infoStack_.push_back(std::move(info_));
  info_ = TLoaderInfo();
  lastKeyStack_.push_back(lastFormulaKey_);
  lastFormulaKey_ = -1;
  sheet_ = sheet;
}

// Undoes one PushCurrentSheet; the info of the sheet being left is discarded. With nothing pushed
// it changes nothing.
void RecordDispatcher::PopCurrentSheet() {
  if (sheetStack_.empty()) return;
  sheet_ = sheetStack_.back();
  sheetStack_.pop_back();
  info_ = std::move(infoStack_.back());
  infoStack_.pop_back();
  lastFormulaKey_ = lastKeyStack_.back();
  lastKeyStack_.pop_back();
}

// The way to reach the current sheet when a record cannot do without one. It relies on Invalid()
// not returning, since the pointer is dereferenced right after.
TSheet& RecordDispatcher::RequireSheet() const {
  if (sheet_ == nullptr) Invalid();
  return *sheet_;
}

// Null when the context has no virtual reader or holds one of another class. Callers use null to
// mean that cells are stored in the sheet.
IVirtualCellReader* RecordDispatcher::VirtualReader() const {
  return dynamic_cast<IVirtualCellReader*>(loader_->Get_Context().VirtualReader);
}

// --- cells ---

void RecordDispatcher::CellArrives(std::int32_t row, std::int32_t firstCol, std::int32_t lastCol) {
  // With a virtual reader the cells are not kept in the sheet, so info_ is told just that and
  // positions are not followed.
  if (VirtualReader() != nullptr) {
    info_.CellSentToVirtualReader();
    return;
  }
  // Only cells in the row of the last formula are of interest. The range covers records that hold
  // several cells: columns 2 to 5 are reported as four cells.
  if (info_.Get_LastFormula() == nullptr || info_.Get_LastFormulaRow() != row) return;
  for (std::int32_t c = firstCol; c <= lastCol; ++c) info_.CellLoaded(row, c);
}

void RecordDispatcher::StoreCell(const TRCX& rcx, std::unique_ptr<TBaseRowColRecord> value) {
  // Last step for a single cell. The virtual reader, or null, is passed along so that AddRecord
  // gets the cell in both modes.
  TCellList& cells = *RequireSheet().Cells;
  const TCell cell = TCell::Create(rcx.Col, rcx.XF, std::move(value), cells.Get_Records());
  cells.AddRecord(cell, rcx.Row, VirtualReader());
}

void RecordDispatcher::LoadCellIntoSheet(TRCX& rcx, std::unique_ptr<TBaseRowColRecord> value) {
  // The value may be shared (the one blank record, an entry of the shared strings): a cell
  // refused here releases it, as its owner must never delete it.
  try {
    // Tested inside the try so that a missing sheet also releases the value; the RequireSheet
    // after the block then cannot fail.
    RequireSheet();
    CellArrives(rcx.Row, rcx.Col, rcx.Col);
  } catch (...) {
    TBaseRecord::ReleaseRec(std::move(value));
    throw;
  }
  TSheet& sheet = RequireSheet();
  // LABEL and RSTRING values are exchanged for entries of the shared string table, the one in the
  // loader context if it has one, else the workbook's. Other values go to StoreCell unchanged.
  const std::int32_t id = value->Get_GetId();
  if (id == kLabel || id == kRString) {
    // The store keeps texts only as shared strings; only RSTRING brings formatting runs.
    TSST& sst =
        loader_->Get_Context().SST != nullptr ? *loader_->Get_Context().SST : sheet.Globals->Get_SST();
    TSSTEntry* entry = nullptr;
    if (auto* label = id == kLabel ? dynamic_cast<TLabelRecord*>(value.get()) : nullptr) {
      const TRichString text(label->PlainText());
      // The text has been taken out into its own object, so the record can go. From here label
      // points at a released record and must not be used.
      TBaseRecord::ReleaseRec(std::move(value));
      entry = sst.AddString(text, nullptr);
    } else {
      // Reached by RSTRING and by a LABEL that is not a TLabelRecord. The value is read before the
      // record is released, and for a LABEL just the plain text is passed on.
      const TCellValue text = static_cast<TCellRecord&>(*value).GetValue(sheet.Cells.get(), nullptr);
      TBaseRecord::ReleaseRec(std::move(value));
      entry = id == kRString ? sst.AddString(text.AsString(), loader_->Get_Context().Xls)
                             : sst.AddString(TRichString(text.AsString().Value()), nullptr);
    }
    // The value now points at an entry of the string table instead of a record of its own, so it
    // has to be handed on to the store and not deleted here.
    value.reset(entry);
  }
  StoreCell(rcx, std::move(value));
}

void RecordDispatcher::LoadMulCellIntoSheet(TRCX& rcx, std::unique_ptr<TMultipleValueRecord> record) {
  TSheet& sheet = RequireSheet();
  const std::int32_t size = record->Get_DataSize();
  // The word at offset 2 is the first column and the last word of the record the last column. A
  // record with two six-byte cells has 18 bytes, so the last column is at offset 16. Below 6 bytes
  // these fields cannot all be there and no arrival is reported.
  if (size >= 6) CellArrives(rcx.Row, record->GetWord(2), record->GetWord(size - 2));
  sheet.Cells->AddMultipleCells(std::move(record), VirtualReader());
}

void RecordDispatcher::LoadFormulaIntoSheet(std::span<const std::uint8_t> body, TRCX* rcx, TExcelFile* xls,
                                            TFunctionCache* cache) {
  // A later cell of a shared formula whose tokens fit it: nothing of its own to read.
  std::int64_t key = 0;
  // The short way needs all of these: a known cell, a body that is nothing but a reference to a
  // shared formula, an entry for its key, tokens ready to share, and a row in the first two bytes
  // that agrees with the cell. Bytes 05 01 are row 261.
  TSharedFormula* shared = nullptr;
  if (rcx != nullptr && TFormulaRecord::IsLoneExp(body, key) && info_.HasShrFmlas() &&
      info_.Get_ShrFmlas().TryGetValue(static_cast<std::uint64_t>(key), shared) &&
      shared->Shared != nullptr && (body[0] | (body[1] << 8)) == rcx->Row) {
    // A null result means the shared tokens do not suit this cell; the body is then parsed in full
    // below.
    if (std::unique_ptr<TFormulaRecord> formula =
            TFormulaRecord::CreateSharingFromBiff8(body, shared->Shared)) {
      RequireSheet();
      // Must come before StoreFormula, which makes this cell the last formula; the arrival has to
      // be judged against the formula before it.
      CellArrives(rcx->Row, rcx->Col, rcx->Col);
      StoreFormula(std::move(formula), *rcx, key);
      return;
    }
  }
  // The full way: the parsed formula goes through LoadIntoSheet to LoadFormula, which looks the
  // key up again.
  LoadIntoSheet(TFormulaRecord::CreateFromBiff8(xls, body, cache), rcx);
}

void RecordDispatcher::LoadFormula(std::unique_ptr<TBaseRecord> record, TRCX* rcx) {
  RequireSheet();
  std::unique_ptr<TFormulaRecord> formula = Take<TFormulaRecord>(record);
  // Without a position the formula is placed at the default TRCX.
  TRCX none;
  const TRCX& at = rcx != nullptr ? *rcx : none;
  CellArrives(at.Row, at.Col, at.Col);
  std::int64_t key = 0;
  TSharedFormula* shared = nullptr;
  const bool isExp = formula->IsExp(key);
  if (isExp && info_.HasShrFmlas() &&
      info_.Get_ShrFmlas().TryGetValue(static_cast<std::uint64_t>(key), shared)) {
    // Tokens ready to share are referred to by every cell that can use them; otherwise MixShared
    // places the shared formula's tokens for this row within the grid size.
    if (shared->Shared != nullptr)
      formula->ShareTokens(shared->Shared, at.Row);
    else
      formula->MixShared(*shared->Tokens, at.Row, static_cast<TGridSize>(loader_->Get_GridSize()));
  }
  // An ordinary formula stores key -1, which makes a SHRFMLA after it invalid in
  // LoadSharedFormula.
  StoreFormula(std::move(formula), at, isExp ? key : -1);
}

void RecordDispatcher::StoreFormula(std::unique_ptr<TFormulaRecord> formula, const TRCX& at,
                                    std::int64_t key) {
  // The key and the last formula are set before anything else is read, because the record loaded
  // below finds its formula through them.
  lastFormulaKey_ = key;
  // info_ gets a plain pointer; ownership stays here until StoreCell takes the formula at the end.
  info_.SetLastFormula(formula.get(), at.Row, at.Col);
  // A TABLE that came before its first cell was put aside under that cell's position and is
  // collected here.
  if (std::unique_ptr<TTableRecord> waiting = info_.TakeTableForCell(at.Row, at.Col))
    formula->Set_TableRecord(std::move(waiting));
  // An ARRAY or TABLE right after the formula belongs to it before the cell is stored.
  const std::int32_t next = loader_->Get_RecordHeader().Id;
  // Reading it now, ahead of the main loop, brings the record back through this dispatcher while
  // the formula is still held here. Other records are left for the caller.
  if (next == kArray || next == kArrayOld || next == kTable) loader_->LoadRecord(nullptr, false);
  StoreCell(at, std::move(formula));
}

void RecordDispatcher::LoadSharedFormula(std::span<const std::uint8_t> body) {
  auto& last = static_cast<TFormulaRecord&>(info_.RequireLastFormula());
  // The last formula must itself have been a reference to a shared formula, as its key names the
  // anchor cell the tokens are parsed from.
  if (lastFormulaKey_ < 0) Invalid();
  const auto anchor = static_cast<std::uint64_t>(lastFormulaKey_);
  TAnchorFormulaParser parser(loader_->Get_Context().Xls, anchor, loader_->Get_Context().FunctionCache);
  std::unique_ptr<TSharedFormula> shared = TSharedFormula::FromShrFmla(parser, anchor, body);
  // The pointer stays good after the move: the object ends up either in the list or in refused,
  // and both outlive this call.
  TSharedFormula* made = shared.get();
  // A second SHRFMLA of an anchor leaves the first in the list but still serves its own formula.
  const std::unique_ptr<TSharedFormula> refused = info_.Get_ShrFmlas().Add(std::move(shared));
  const auto gridSize = static_cast<TGridSize>(loader_->Get_GridSize());
  // The first cell gets its own copy, which also checks that every token can be placed.
  last.MixShared(*made->Tokens, info_.Get_LastFormulaRow(), gridSize);
  // Later cells look in the list, so tokens to share are prepared just for a formula the list
  // took. They come from a clone, which leaves the formula's own token list to itself.
  if (refused == nullptr)
    made->Shared = std::make_shared<TSharedTokens>(made->Tokens->Clone(false, nullptr), gridSize);
}

// --- sheet side ---

void RecordDispatcher::LoadBaseRecordIntoSheet(std::unique_ptr<TxBaseRecord> record) {
  TSheet& sheet = RequireSheet();
  // LoadChartSheetRecord takes the base pointer by reference and may empty it; when it returns
  // false the record is still here to be kept.
  std::unique_ptr<TBaseRecord> base = std::move(record);
  if (LoadChartSheetRecord(sheet, base)) return;
  sheet.UnknownRecords.Add(std::move(base));
}

// Returns true when the record has been moved away or released, and false with the record
// untouched, so that the caller must place it. A new case has to keep to this, as callers go on to
// use the record after false.
bool RecordDispatcher::LoadChartSheetRecord(TSheet& sheet, std::unique_ptr<TBaseRecord>& record) {
  if (sheet.Get_SheetType() != kChartSheetKind) return false;
  auto* chart = dynamic_cast<TTbnChart*>(&sheet);
  if (chart == nullptr) return false;
  switch (record->Get_GetId()) {
    case kChartSheetChartId: {
      auto* raw = dynamic_cast<TxBaseRecord*>(record.get());
      if (raw == nullptr) return false;
      auto chartRecord = std::make_unique<TChartChartRecord>(raw->Id, raw->Data, raw->Continue);
      TLoaderChartReader reader(*loader_);
      // Reads the rest of the chart block as well: the definition pulls the records that follow
      // from the loader through the reader. The raw record is let go only afterwards.
      chart->Def().LoadFromStream(reader, std::move(chartRecord));
      record.reset();
      return true;
    }
    case kChartSheetSIIndexId: {
      auto* raw = dynamic_cast<TxBaseRecord*>(record.get());
      if (raw == nullptr) return false;
      auto index = std::make_unique<TChartSIIndexRecord>(std::span<const std::uint8_t>(raw->Data));
      TXlsChartCellReader cells(*loader_);
      // The cells of the series data follow SIINDEX in the stream and are read here into the
      // index, before it joins the chart's series data.
      index->ReadCells(cells);
      chart->SeriesData->Add(std::move(index));
      record.reset();
      return true;
    }
    case 0x1060:  // FBI
    case 0x1068:  // FBI2
      chart->FontBases.Add(TChartDef::FontBasisRecord(globals_, std::move(record)));
      return true;
    case kDimensions: {
      // The record states the row and column after the last ones.
      auto* raw = dynamic_cast<TxBaseRecord*>(record.get());
      // The last field read is the word at offset 10, so 12 bytes are the least that will do.
      if (raw == nullptr || raw->Data.size() < 12) return false;
      // Rows are four bytes wide and columns two. Stored rows 0 and 11 with columns 0 and 3 become
      // the range of rows 0 to 10 and columns 0 to 2.
      const std::int32_t firstRow = static_cast<std::int32_t>(raw->GetCardinal(0));
      const std::int32_t lastRow = static_cast<std::int32_t>(raw->GetCardinal(4)) - 1;
      chart->SeriesData->DataRange =
          TXlsCellRange::Create(firstRow, raw->GetWord(8), lastRow, raw->GetWord(10) - 1);
      record.reset();
      return true;
    }
    case 0x0850:  // CHARTFRTINFO
      chart->FrtInfo = std::move(record);
      return true;
    case 0x105C:  // CLRTCLIENT
      chart->ClrtClient = std::move(record);
      return true;
    case kPalette:
      chart->Palette = std::move(record);
      return true;
    case kSxViewLink:
      chart->SxViewLink = std::move(record);
      return true;
    case kPivotChartBits:
      chart->PivotChartBits = std::move(record);
      return true;
    case kSBaseRef:
      chart->SBaseRef = std::move(record);
      return true;
    case 0x089E:  // CRTMLFRT
      chart->CrtMlFrt.Add(std::move(record));
      return true;
    case kWriteProtId:
      // The chart repeats the workbook's: it is written from there.
      if (globals_->Get_FileEncryption().WriteProt() == nullptr) return false;
      record.reset();
      return true;
    default:
      return false;
  }
}

void RecordDispatcher::LoadDrawingIntoSheet(std::vector<std::unique_ptr<TxBaseRecord>> run) {
  TSheet& sheet = RequireSheet();
  // Appended in the order read, so a drawing split over several records stays in sequence.
  for (auto& r : run) sheet.Drawing.Add(std::move(r));
}

// Tells whether the sheet keeps its objects as a drawing model; without one, header pictures are
// kept as raw records.
bool RecordDispatcher::SheetDrawingModelled() const {
  return sheet_ != nullptr && sheet_->ObjectDrawing != nullptr;
}

void RecordDispatcher::LoadSheetDrawing(std::unique_ptr<TxBaseRecord> first, bool headerImages) {
  TSheet& sheet = RequireSheet();
  TDrawing* drawing = headerImages ? sheet.HeaderDrawing.get() : sheet.ObjectDrawing.get();
  // The caller picks the drawing by headerImages, and the one picked must exist; otherwise XlsErr
  // 0 is raised before any record is consumed.
  if (drawing == nullptr || loader_ == nullptr) XlsMessages::ThrowException(XlsErr{0});
  // Lets the drawing pull the records that follow the first one straight from the loader.
  TXlsDrawingRecordSource source(*loader_, *globals_);
  // A chart places its objects in units of its area, not on a grid of cells.
  drawing->LoadFromStream(source, std::move(first),
                          !headerImages && sheet.Get_SheetType() == kChartSheetKind);
}

void RecordDispatcher::LoadTColumnDefaultRecordIntoSheet(std::int32_t firstCol,
                                                         std::span<const std::int32_t> xfs) {
  TSheet& sheet = RequireSheet();
  for (std::size_t i = 0; i < xfs.size(); ++i) {
    // The position in the list is the offset from firstCol, and format 0 leaves the column alone.
    // With firstCol 3 and formats 0, 21, 0, 15, columns 4 and 6 are set.
    if (xfs[i] > 0) sheet.SetColFormat(firstCol + static_cast<std::int32_t>(i), xfs[i], false);
  }
}

void RecordDispatcher::LoadViewOrSheetRecord(std::unique_ptr<TxBaseRecord> record) {
  TSheet& sheet = RequireSheet();
  TCustomView* view = info_.CurrentCustomView;
  // Between the begin and end records of a custom view, the view gets the first chance. It takes
  // the pointer by reference, and a record it refuses goes on to the sheet.
  if (view != nullptr && view->LoadRecord(record)) return;
  switch (record->Id) {
    case kSelection:
      sheet.Window->Selection.AddBiff8Record(
          std::make_unique<TBiff8SelectionRecord>(record->Id, std::move(record->Data), record->Continue));
      return;
    case kHPageBreaks:
      sheet.SheetGlobals->HPageBreaks.AddBiff8Record(TBiff8PageBreakRecord(record->Id, record->Data));
      return;
    case kVPageBreaks:
      sheet.SheetGlobals->VPageBreaks.AddBiff8Record(TBiff8PageBreakRecord(record->Id, record->Data));
      return;
    default:
      break;
  }
  // The order of attempts goes on: page setup, then sorting and filtering, and last the kinds
  // sorted by id below. The first that accepts the record ends the search.
  if (sheet.PageSetup->LoadRecord(record)) return;
  // Inside a custom view the view's own filter is passed along; outside one it is null.
  if (sheet.SortAndFilter->LoadRecord(record, view != nullptr ? view->AutoFilter.get() : nullptr, sheet))
    return;
  switch (record->Id) {
    case kAutoFilter12:
      // A table's filter: with the table features.
      sheet.Feat11.Add(std::move(record));
      return;
    case kSortData:
      // Sort data can belong to different owners, and spf() tells which: 1 goes with the table
      // features, 3 with the query tables, and other values are kept as unknown.
      switch (TSortDataRecord(record->Id, record->Data).spf()) {
        case 1:
          sheet.Feat11.Add(std::move(record));
          return;
        case 3:
          sheet.QueryTables.QueryRecords.Add(std::move(record));
          return;
        default:
          sheet.UnknownRecords.Add(std::move(record));
          return;
      }
    default:
      sheet.UnknownRecords.Add(std::move(record));
  }
}

void RecordDispatcher::LoadValueIntoSheet(std::int32_t id, std::span<const std::uint8_t> body, TRCX* rcx) {
  // These ids are settled first because the calculation settings go to the workbook and need no
  // sheet.
  switch (id) {
    case kCalcCount:
    case kCalcMode:
      // Met in the sheets, kept by the workbook.
      LoadValueIntoWorkbook(id, body);
      return;
    case kShrFmla:
      RequireSheet();
      LoadSharedFormula(body);
      return;
    default:
      break;
  }
  TSheet& sheet = RequireSheet();
  switch (id) {
    case kPrintGridLines:
      sheet.SheetGlobals->PrintGridLines = TBoolRecord::Value(body);
      return;
    case kPrintHeaders:
      sheet.SheetGlobals->PrintHeaders = TBoolRecord::Value(body);
      return;
    case kGridSet:
      sheet.SheetGlobals->GridSet = TBoolRecord::Value(body);
      return;
    case kDefColWidth:
      // What the record can say past 255 characters, no save could keep.
      sheet.Columns->DefColWidth = std::min(TWordRecord::Value(body), TColInfoList::kMaxDefColWidth);
      return;
    case kStandardWidth:
      sheet.Columns->StandardWidth = TWordRecord::Value(body);
      return;
    case kIntl:
      sheet.Set_International(true);
      return;
    case kWsBool:
      sheet.SheetGlobals->WsBool = TWsBoolRecord::GetData(body);
      // A dialog sheet's columns have no standard width.
      if (!body.empty() && (body[0] & 0x10) != 0) {
        sheet.Columns->UsesStandardWidth = false;
        sheet.Columns->FixedDefaultWidth = false;
      }
      return;
    case kHeaderFooter: {
      THeaderAndFooter read;
      TPageSetup* target = nullptr;
      THeaderFooterExtRecord::Parse(body, sheet, read, target);
      // Parse chooses the page setup the record is meant for; if it finds none, what was read is
      // dropped.
      if (target != nullptr) {
        // The whole structure is replaced below, so the default header and footer the target
        // already has are copied into the new one first, or they would be lost.
        read.DefaultHeader = target->HeaderFooter.DefaultHeader;
        read.DefaultFooter = target->HeaderFooter.DefaultFooter;
        target->HeaderFooter = read;
      }
      return;
    }
    case kFeat:
      sheet.SheetProtection->ProtectedRanges->Add(TSheetProtectUserRangesRecord::GetProtectedRange(body));
      return;
    case kUnits:
      // On a sheet that is not a chart the value is ignored.
      if (auto* chart = dynamic_cast<TTbnChart*>(&sheet)) chart->Units = TWordRecord::Value(body);
      return;
    default:
      // HEADER, FOOTER, the margins, HCENTER, VCENTER, PRINTSIZE, FILTERMODE, AUTOFILTERINFO.
      LoadViewOrSheetRecord(
          std::make_unique<TxBaseRecord>(id, std::vector<std::uint8_t>(body.begin(), body.end())));
  }
  static_cast<void>(rcx);
}

void RecordDispatcher::LoadIntoSheet(std::unique_ptr<TBaseRecord> record, TRCX* rcx) {
  const std::int32_t id = record->Get_GetId();
  // Only records that are never written have no identifier; the id spares a cast per cell.
  if (id == -1 && dynamic_cast<TUserSViewEndRecord*>(record.get()) != nullptr) {
    RequireSheet();
    // Closes the custom view: the records that follow go to the sheet again. The end marker itself
    // is not kept.
    info_.CurrentCustomView = nullptr;
    TBaseRecord::ReleaseRec(std::move(record));
    return;
  }
  switch (id) {
    case kFormula:
    case kFormulaBiff4:
      LoadFormula(std::move(record), rcx);
      return;
    case kArray:
    case kArrayOld:
      RequireSheet();
      // An ARRAY has no cell of its own and hangs on the formula read last; RequireLastFormula
      // guards against there being none.
      static_cast<TFormulaRecord&>(info_.RequireLastFormula()).Set_ArrayRecord(Take<TArrayRecord>(record));
      return;
    case kTable: {
      TSheet& sheet = RequireSheet();
      std::unique_ptr<TTableRecord> table = Take<TTableRecord>(record);
      // Refers into the record itself, not to the pointer, so the fields stay readable when the
      // pointer is moved on.
      const TTableRecord::TFields& f = table->F;
      // A writer may put the record before the formula of its first cell: it waits for that cell.
      const std::int32_t lastRow = info_.Get_LastFormulaRow();
      // Compares by row, then by column. With the last formula at row 4, column 2, a table
      // starting at row 5, or at row 4, column 3, waits; one starting at row 4, column 2 or
      // earlier is placed now.
      if (info_.Get_LastFormula() == nullptr || f.FirstRow > lastRow ||
          (f.FirstRow == lastRow && f.FirstCol > info_.Get_LastFormulaCol())) {
        info_.KeepTableForCell(f.FirstRow, f.FirstCol, std::move(table));
        return;
      }
      auto& last = static_cast<TFormulaRecord&>(info_.RequireLastFormula());
      // The table belongs to its first result cell, which the members' tokens name; a writer
      // that puts the record after a later formula does not move it there.
      TFormulaRecord* owner = &last;
      // Looks for the first result cell among the stored cells, which is possible only when no
      // virtual reader took them and the row lies within the cell list.
      if ((f.FirstRow != info_.Get_LastFormulaRow() || f.FirstCol != last.Get_Col()) &&
          VirtualReader() == nullptr && f.FirstRow < sheet.Cells->Get_Count()) {
        auto* first = dynamic_cast<TFormulaRecord*>(
            sheet.Cells->GetCell(f.FirstRow, f.FirstCol).Get_AsFormula(sheet.Cells->Get_Records()));
        // If that cell holds no formula, or one that already has a table, the last formula remains
        // the owner.
        if (first != nullptr && first->Get_TableRecord() == nullptr) owner = first;
      }
      owner->Set_TableRecord(std::move(table));
      return;
    }
    case kString: {
      RequireSheet();
      auto& formula = static_cast<TFormulaRecord&>(info_.RequireLastFormula());
      // The text becomes the result of the formula read last. FormulaText returns its own string,
      // so the STRING record can be released at the end of this statement.
      formula.SetFormulaValue(FormulaText(*Take<TStringRecord>(record)));
      return;
    }
    case kRow: {
      TSheet& sheet = RequireSheet();
      // Cells that go to the virtual reader have no rows to belong to.
      if (VirtualReader() != nullptr) {
        TBaseRecord::ReleaseRec(std::move(record));
        return;
      }
      std::unique_ptr<TRowRecord> row = Take<TRowRecord>(record);
      // A row record without a position is put at row 0.
      sheet.Cells->AddRowRecord(rcx != nullptr ? rcx->Row : 0, std::move(row));
      return;
    }
    case kWriteAccess:
      // The workbook's file-sharing group keeps it, wherever it stands.
      LoadIntoWorkbook(std::move(record));
      return;
    default:
      break;
  }
  LoadSheetRecord(RequireSheet(), std::move(record));
  static_cast<void>(rcx);
}

void RecordDispatcher::LoadSheetRecord(TSheet& sheet, std::unique_ptr<TBaseRecord> record) {
  // Chart sheets come first because they treat some ids differently from the cases below;
  // DIMENSIONS, for one, gives a chart its data range but is dropped for other sheets.
  if (LoadChartSheetRecord(sheet, record)) return;
  const std::int32_t id = record->Get_GetId();
  switch (id) {
    case kEof:
      sheet.SetEOF(Take<TEOFRecord>(record));
      return;
    case kDimensions:
      // The writer measures the sheet again.
      TBaseRecord::ReleaseRec(std::move(record));
      return;
    case kNote: {
      auto& raw = dynamic_cast<TxBaseRecord&>(*record);
      // The words at offsets 0 and 2 are the row and column of the noted cell.
      sheet.Notes.AddRecord(raw.GetWord(0), raw.GetWord(2), TNoteRecord::CreateFromBiff8(raw));
      return;
    }
    case kCodeName:
      sheet.CodeName = Take<TCodeNameRecord>(record);
      return;
    case kSheetExt:
      sheet.SheetExt = std::move(record);
      return;
    case kBitmap:
      sheet.BgPic = std::move(record);
      return;
    case kPane:
      sheet.Window->Pane = Take<TPaneRecord>(record);
      return;
    case kPlv:
      sheet.Window->Plv = Take<TPlvRecord>(record);
      return;
    case kScl:
      sheet.Window->Scl = Take<TSCLRecord>(record);
      return;
    case kWindow2:
      sheet.Window->Window2 = Take<TWindow2Record>(record);
      return;
    case kWindow1:
      // A sheet's own WINDOW1 only means something in the single-sheet formats.
      if (loader_->HasMultipleSheets()) {
        TBaseRecord::ReleaseRec(std::move(record));
      } else {
        LoadIntoWorkbook(std::move(record));
      }
      return;
    case kPalette:
      if (loader_->HasMultipleSheets()) {
        sheet.UnknownRecords.Add(std::move(record));
      } else {
        LoadIntoWorkbook(std::move(record));
      }
      return;
    case kGuts:
      sheet.SheetGlobals->Guts = Take<TGutsRecord>(record);
      return;
    case kDefaultRowHeight:
      sheet.SheetGlobals->DefRowHeight = Take<TDefaultRowHeightRecord>(record);
      return;
    case kSync:
      sheet.SheetGlobals->Sync = std::move(record);
      return;
    case kLpr:
      sheet.SheetGlobals->Lpr = std::move(record);
      return;
    case kColInfo:
      sheet.Columns->AddBiff8Record(*Take<TColInfoRecord>(record));
      return;
    case kProtect:
      sheet.SheetProtection->Protect = Take<TProtectRecord>(record);
      return;
    case kScenProtect:
      sheet.SheetProtection->ScenProtect = Take<TScenProtectRecord>(record);
      return;
    case kObjProtect:
      sheet.SheetProtection->ObjProtect = Take<TObjProtectRecord>(record);
      return;
    case kPassword:
      sheet.SheetProtection->Password = Take<TPasswordRecord>(record);
      return;
    case kFeatHdr:
      // The same id serves several features; the class the record was parsed into tells sheet
      // protection from the rest.
      if (dynamic_cast<TSheetProtectRecord*>(record.get()) != nullptr) {
        sheet.SheetProtection->SheetProtect = Take<TSheetProtectRecord>(record);
      } else {
        sheet.Feat.Add(std::move(record));
      }
      return;
    case kFeat:
      // Also a protected range whose continuations keep it from being read as one body.
      sheet.Feat.Add(std::move(record));
      return;
    case kFeatHdr11:
    case kFeat11:
    case kFeat12:
    case kList12:
      sheet.Feat11.Add(std::move(record));
      return;
    case kUserSViewBegin:
      // Add returns the view it made, and info_ keeps it as the open one until the end record
      // clears it.
      info_.CurrentCustomView = sheet.CustomViews.Add(Take<TUserSViewBeginRecord>(record));
      return;
    case kMergedCells:
      sheet.LoadMergedCells(*Take<TxBaseRecord>(record));
      return;
    case kDVal:
      sheet.LoadDVal(*Take<TxBaseRecord>(record));
      return;
    case kDV:
      sheet.LoadDV(loader_->Get_Context().Xls, loader_->Get_Context().FunctionCache,
                   *Take<TxBaseRecord>(record));
      return;
    case kHLink:
      sheet.LoadHLink(*Take<TxBaseRecord>(record));
      return;
    case kHLinkTooltip:
      // The second argument says whether the record just before was an HLINK, so the tooltip can
      // be tied to the link it follows.
      sheet.LoadHLinkTooltip(*Take<TxBaseRecord>(record), info_.LastId == kHLink);
      return;
    case kCondFmt:
    case kCondFmt12:
    case kCFEx: {
      const std::vector<std::uint8_t> body = CondFmtBody(*record);
      // Made at the first conditional-format record of the sheet and used for all later ones,
      // until EndReadingConditionalFormats closes it.
      if (info_.Get_CondFmtLoader() == nullptr)
        info_.SetCondFmtLoader(std::make_unique<TXlsConditionalFormatLoader>(
            *sheet.ConditionalFormatList,
            TCFContext{loader_->Get_Context().Xls, globals_, loader_->Get_Context().FunctionCache}));
      if (id == kCFEx)
        info_.Get_CondFmtLoader()->AddCFEx(body);
      else
        info_.Get_CondFmtLoader()->StartNewCondFmt(id, body);
      return;
    }
    case kCF:
    case kCF12: {
      ICondFmtLoader* cf = info_.Get_CondFmtLoader();
      // A rule belongs to the format started before it, so a CF or CF12 with no loader yet raises
      // XlsErr 33.
      if (cf == nullptr) XlsMessages::ThrowException(XlsErr{33});
      const std::vector<std::uint8_t> body = CondFmtBody(*record);
      if (id == kCF)
        cf->AddCF(body);
      else
        cf->AddCF12(body);
      return;
    }
    case kHFPicture:
      // A chart writes its header and footer pictures as read.
      if (SheetDrawingModelled() && sheet.Get_SheetType() != kChartSheetKind) {
        LoadSheetDrawing(Take<TxBaseRecord>(record), true);
        return;
      }
      sheet.HeaderImages.Add(std::move(record));
      return;
    case kChart:
      // Chart sheets are kept whole and embedded charts with their drawing: a CHART that reaches
      // a sheet is out of place.
      Invalid();
    case kScenMan:
      sheet.Scenarios.ScenMan = std::move(record);
      return;
    case kScenario:
      sheet.Scenarios.ScenarioList.Add(std::move(record));
      return;
    case kBigName:
      sheet.BigNames.Add(std::move(record));
      return;
    case kRRSort:
      sheet.RRSorts.Add(std::move(record));
      return;
    case kLRng:
      sheet.LRng = std::move(record);
      return;
    case kWebPub:
      sheet.WebPub.Add(std::move(record));
      return;
    case kDCon:
      sheet.DConn.DCon = std::move(record);
      return;
    case kDConName:
    case kDConBin:
    case kDConRef:
      sheet.DConn.DConList.Add(std::move(record));
      return;
    case kQsi:
      // Marks that a query table has begun; JoinsQueryTable is asked later whether a record of the
      // shared ids belongs to it.
      info_.InQueryTable = true;
      sheet.QueryTables.QueryRecords.Add(std::move(record));
      return;
    case kSelection:
    case kHPageBreaks:
    case kVPageBreaks:
    case kSetup:
    case kPls:
    case 0x0090:  // SORT
    case 0x009E:  // AUTOFILTER
    case 0x0874:  // DROPDOWNOBJIDS
    case kAutoFilter12:
    case kSortData:
      // These may belong to an open custom view as well as to the sheet, so they take the common
      // way that asks the view first.
      LoadViewOrSheetRecord(Take<TxBaseRecord>(record));
      return;
    default:
      break;
  }
  // Some ids occur both in query tables and in pivot tables, so the id alone does not settle the
  // place; the state in info_ decides.
  if (IsQueryOrPivotId(id)) {
    if (info_.JoinsQueryTable(id)) {
      sheet.QueryTables.QueryRecords.Add(std::move(record));
    } else {
      sheet.PivotViews.PivotRecords.Add(std::move(record));
    }
    return;
  }
  if (IsPivotViewId(id)) {
    // A pivot view record ends the query table, so shared ids after it are no longer taken as its
    // continuation on the strength of this flag.
    info_.InQueryTable = false;
    sheet.PivotViews.PivotRecords.Add(std::move(record));
    return;
  }
  // WRITEPROT, CRTLAYOUT12(A), SIINDEX, CHARTFRTINFO, CLRTCLIENT and CRTMLFRT outside a chart
  // sheet: kept as read.
  sheet.UnknownRecords.Add(std::move(record));
}

}  // namespace tabulon
