/*
 * TLoaded opens a compound file, reads its Workbook stream as records and has a loader with a
 * dispatcher fill a TWorkbook; Recalc and Save then work on that book. During evaluation the
 * engine calls back into TRecalcBook, which answers from the same TWorkbook through a raw pointer.
 * The callbacks take sheets, rows and columns counted from 1, while the stores behind them count
 * from 0, so most of the overrides are index shifts around one lookup. The stream, file, record
 * and loader objects refer to one another, so the order in which they are made and destroyed
 * matters.
 */
#pragma once
// A loaded binary workbook with the workbook services formula evaluation asks for: cell reads go to
// the sheets' stores, data tables to their TABLE records, names to the name list. For tests and
// benchmarks that read, recalculate and save real files without the workbook interface.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/tbn_streams.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/name_record.h"
#include "engine/functions/worksheet_functions.h"
#include "engine/model/cell_list.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/encryption_data.h"
#include "engine/records/stream_records.h"
#include "engine/storage/ole2_file.h"
#include "engine/styles/font_records.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/xls_record_loader.h"
#include "platform/rtl/stream.h"
#include "tests/engine/styles/palette_workbook.h"

namespace xlsrecalc {

using namespace tabulon;

// The workbook services formula evaluation asks for, answered from a loaded workbook: cell reads
// go to the sheets' stores, data tables to their TABLE records.
class TRecalcBook : public tabulon::testing::TPaletteWorkbook {
 public:
  // Not owned, and null until TLoaded::Load sets it. The overrides that use it do not check for
  // null.
  TWorkbook* book = nullptr;
  // Grows with each report and is not cleared between recalculations, so a second Recalc adds to
  // the entries of the first.
  std::vector<std::pair<TUnsupportedFormulaErrorType, std::u16string>> Unsupported;

  // The sheet number counts from 1, so sheet 1 is item 0. The result is the sheet's own store, not
  // a copy: a change made through it changes the workbook.
  TCellList& Cells(std::int32_t sheet) { return *book->Sheets().Get_Item(sheet - 1)->Cells; }

  std::int32_t Get_SheetCount() override { return book->Globals().Get_SheetCount(); }
  std::u16string GetSheetName(std::int32_t index) override { return book->Globals().GetSheetName(index - 1); }
  std::int32_t PartialSheetCount() override { return book->Sheets().Get_Count(); }
  TTbnFont GetFont(std::int32_t index) override { return book->Globals().Get_Fonts().GetFont(index); }
  // Text boxes of the drawing model add the fonts of their runs.
  std::int32_t AddFont(const TTbnFont& font) override { return book->Globals().Get_Fonts().AddFont(font); }
  // The names of the two sheets are blanked, so for an external reference the caller learns the
  // book but not the sheet names. Clearing them also keeps text from an earlier call out of the
  // answer.
  void GetSheetsFromExternSheet(std::int32_t externSheet, std::int32_t& sheet1, std::int32_t& sheet2,
                                bool& externalSheet, std::u16string& externBookName,
                                std::u16string& externSheetName1, std::u16string& externSheetName2) override {
    const TExternSheetInfo info = book->Globals().Get_References().GetSheetsFromExternSheet(externSheet);
    sheet1 = info.FirstSheet;
    sheet2 = info.LastSheet;
    externalSheet = info.IsExternal;
    externBookName = info.BookName;
    externSheetName1.clear();
    externSheetName2.clear();
  }
  TFunctionCache* Get_FunctionCache() override { return &book->Globals().Get_FunctionCache(); }
  bool Get_OptionsDates1904() override { return book->Globals().Get_Dates1904(); }
  bool Get_OptionsR1C1() override { return book->Get_R1C1(); }
  // These options are fixed answers and are not taken from the file: no iteration of circular
  // references, limits of 100 rounds and 0.001, and full precision.
  bool Get_OptionsRecalcCircularReferences() override { return false; }
  std::int32_t Get_OptionsRecalcMaxIterations() override { return 100; }
  double Get_OptionsRecalcMaxChange() override { return 0.001; }
  bool Get_OptionsPrecisionAsDisplayed() override { return false; }
  bool DoingRecalcVerify() override { return false; }
  void SetUnsupportedFormulaList(TUnsupportedFormulaList*) override {}
  // The address is dropped, so entries in Unsupported do not tell which cell they came from.
  void SetUnsupportedFormulaCellAddress(const TCellAddress&) override {}
  void AddUnsupported(TUnsupportedFormulaErrorType kind, const std::u16string& name) override {
    Unsupported.emplace_back(kind, name);
  }
  std::int32_t GetRowCount(std::int32_t sheet) override { return Cells(sheet).Get_Count(); }
  // Range walks go through the cells present in a row, by their 1-based index there.
  std::int32_t ColToIndex(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    TCellList& cells = Cells(sheet);
    // 0 stands for a row that is missing or empty; a real position is at least 1.
    if (!cells.HasRowList(row - 1) || cells.CellsConst(row - 1).Count() == 0) return 0;
    std::int32_t index = 0;
    // Whether the column was found is ignored on purpose: the position Find leaves in index is
    // used either way, so the result alone does not prove that a cell exists at col.
    static_cast<void>(cells.CellsConst(row - 1).Find(col - 1, index));
    return index + 1;
  }
  // The reverse of ColToIndex. In a row that holds only columns B and D, index 2 reads item 1,
  // whose column is 3 counted from 0, and returns 4. A missing row, an index below 1 or one past
  // the last cell gives 0.
  std::int32_t ColFromIndex(std::int32_t sheet, std::int32_t row, std::int32_t index) override {
    TCellList& cells = Cells(sheet);
    if (!cells.HasRowList(row - 1)) return 0;
    const TCellAndRowRecordList& entry = cells.CellsConst(row - 1);
    return index >= 1 && index <= entry.Count() ? entry.Get_Item(index - 1).Get_Col() + 1 : 0;
  }
  bool GetRowHidden(std::int32_t, std::int32_t) override { return false; }
  TCellValue GetCellValueAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col, std::int32_t& xf,
                                   TCalcState* state, TCalcStack stack) override {
    // A caller without a calculation state gets one that lasts for this call only. The owner is
    // declared outside the if so that the state is still alive while the cell is evaluated.
    std::unique_ptr<TCalcState> own;
    if (state == nullptr) state = (own = TCalcState::Create()).get();
    return Cells(sheet).GetValueAndRecalc(sheet, row - 1, col - 1, this, *state, stack, xf);
  }
  double GetCellValueNumericAndRecalc(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                      TCalcState* state, TCalcStack stack, TCellValueKind& kind,
                                      std::int32_t& errorCode) override {
    std::unique_ptr<TCalcState> own;
    if (state == nullptr) state = (own = TCalcState::Create()).get();
    return Cells(sheet).GetNumericValueAndRecalc(sheet, row - 1, col - 1, this, *state, stack, kind,
                                                 errorCode);
  }
  TXlsCellRange GetWhatIfTable(std::int32_t sheet, std::int32_t row, std::int32_t col, TCellAddress& rowInput,
                               TCellAddress& colInput) override {
    // Both input cells and the range are filled through references; the range starts out
    // default-constructed, and that is what comes back if GetTable leaves it alone.
    TXlsCellRange range;
    Cells(sheet).GetTable(row - 1, col - 1, rowInput, colInput, range);
    return range;
  }
  TParsedTokenList* GetNamedRangeData(std::int32_t nameIndex, bool& outOfRange, bool& isAddin,
                                      std::u16string& addinName) override {
    TNameRecordList& names = book->Globals().Get_Names();
    // Name indexes count from 1, so with three names 0 and 4 are out of range. A null result has
    // two meanings, which the caller separates by outOfRange and isAddin.
    outOfRange = nameIndex < 1 || nameIndex > names.Get_Count();
    isAddin = false;
    addinName.clear();
    if (outOfRange) return nullptr;
    TNameRecord& name = *names.Get_Item(nameIndex - 1);
    if (name.IsAddin()) {
      isAddin = true;
      addinName = name.Get_Name();
      return nullptr;
    }
    // The tokens still belong to the name record. The cast only satisfies the interface's return
    // type, and writing through the pointer would change the stored name.
    return const_cast<TParsedTokenList*>(&name.Tokens());
  }
  TParsedTokenList* GetNamedRangeData(std::int32_t externSheet, std::int32_t nameIndex,
                                      std::u16string& nameText, bool& isAddin, std::u16string& externBookName,
                                      std::int32_t& nameSheet) override {
    const TReferences& references = book->Globals().Get_References();
    isAddin = false;
    nameText.clear();
    externBookName.clear();
    nameSheet = 0;
    // For a sheet of this workbook the other overload answers, and its add-in name arrives in
    // nameText. An index out of range shows here only as a null result with isAddin false.
    if (references.IsLocalSheet(externSheet)) {
      bool outOfRange = false;
      return GetNamedRangeData(nameIndex, outOfRange, isAddin, nameText);
    }
    // A name of another workbook has no tokens to offer: the result is null and the caller works
    // from the text, book and sheet returned beside it.
    const TExternNameInfo info = references.GetExternName(externSheet, nameIndex);
    isAddin = references.IsAddinSheet(externSheet);
    nameText = info.Name;
    externBookName = info.BookName;
    nameSheet = info.SheetIndex;
    return nullptr;
  }
  INameRecordList* GetNameRecordList() override { return &book->Globals().Get_Names(); }
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_HasXlsxMacroProject() override { return false; }
  bool Get_AllowEnteringEmptyStrings() override { return false; }
};

// A workbook read from a file, as the workbook interface opens one: the file read whole into
// memory at once.
struct TLoaded {
  explicit TLoaded(const std::filesystem::path& path) {
    auto file = std::make_unique<rtl::TFileBytesStream>(path.u16string());
    // The span is taken before the stream is moved into Load. Moving the unique_ptr leaves the
    // stream object where it is, so the span stays valid.
    const std::span<const std::uint8_t> bytes = file->Bytes();
    Load(std::move(file), bytes);
  }
  explicit TLoaded(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<rtl::TMemoryStream> file = TMemoryStream_Create(bytes);
    // Taken from the stream and not from the parameter, so that FileBytes follows an object this
    // struct keeps.
    const std::span<const std::uint8_t> own(file->Bytes());
    Load(std::move(file), own);
  }
  // The loader refers to the records and to tables inside the book, so it has to go while they are
  // still alive.
  ~TLoaded() { Loader.reset(); }

  void Load(std::unique_ptr<rtl::TStream> file, std::span<const std::uint8_t> bytes) {
    InstallWorksheetFunctions();
    // Set before any record is read, because callbacks made during loading dereference it.
    xls.book = &book;
    FileStream = std::move(file);
    FileBytes = bytes;
    // File reads from FileStream and Records reads from File, so each is built after the one it
    // needs and all are kept as members.
    File = std::make_unique<TOle2File>(*FileStream);
    File->SelectStream(u"Workbook");
    Records = std::make_unique<TOle2RecordStream>(*File);
    TWorkbookGlobals& g = book.Globals();
    // The XFMap pointer below is taken after this call and used by the loader until DestroyBiff8X,
    // which therefore has to wait until LoadFromStream is done.
    g.InitBiff8X();
    TRecordLoaderContext context;
    context.SST = &g.Get_SST();
    context.Xls = &xls;
    context.XFMap = g.XFMap.get();
    context.Names = &g.Get_Names();
    context.Formats = &g.Get_Formats();
    context.FunctionCache = &g.Get_FunctionCache();
    Loader =
        std::make_unique<TXlsRecordLoader>(*Records, context, nullptr, &g.Get_Borders(), &g.Get_Patterns());
    // The dispatcher needs the loader's address, so it can only be made and attached once the
    // loader exists.
    Loader->AttachDispatcher(std::make_unique<RecordDispatcher>(&g, Loader.get()));
    book.LoadFromStream(*Loader);
    g.DestroyBiff8X();
  }

  void Recalc() {
    book.CleanFlags();
    book.Recalc(&xls, nullptr);
  }

  // The file's own compound file with its Workbook stream written anew.
  std::vector<std::uint8_t> Save() {
    // A new stream over the original bytes leaves FileStream and File as loading left them, so
    // Save can be called more than once.
    auto original = TMemoryStream_Create(FileBytes);
    rtl::TMemoryStream out;
    {
      TOle2File ole(*original);
      ole.PrepareForWrite(out, u"Workbook", {});
      TSaveData sd(&xls, &book.Globals().Get_Borders(), &book.Globals(), 0, 0);
      book.SaveToStream(ole, sd);
      ole.FinishStream();
    }
    return {out.Bytes().begin(), out.Bytes().end()};
  }

  // Declared before book, whose initializer takes its address. Members are destroyed in reverse,
  // so the book goes before the object it calls back.
  TRecalcBook xls;
  TWorkbook book{&xls, nullptr};
  std::unique_ptr<rtl::TStream> FileStream;
  std::span<const std::uint8_t> FileBytes;
  std::unique_ptr<TOle2File> File;
  std::unique_ptr<TOle2RecordStream> Records;
  std::unique_ptr<TXlsRecordLoader> Loader;
};

}  // namespace xlsrecalc
