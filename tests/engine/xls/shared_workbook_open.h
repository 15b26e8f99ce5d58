/*
 * TOpen turns a file's bytes into a workbook: its constructor chains a memory stream, compound
 * file, record stream and record loader, Load runs the read, and SaveCopy writes the model into a
 * second opening of the same bytes. TOpenWorkbook is the owner that the engine calls back,
 * answering from that workbook's globals. CellsOf flattens the loaded sheets into a map for
 * ExpectSame, while WorkbookStreamOf bypasses the model and returns raw bytes. The order is
 * construct, Load, then inspect or save.
 */
#pragma once
// A shared workbook opened through the whole binary read (the loader, the dispatcher and the
// workbook's load loop), optionally in virtual mode or with a password, and saved back into a copy
// of its own compound file with the Workbook stream written anew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/tbn_streams.h"
#include "engine/format/number_format.h"
#include "engine/model/cell_list.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/encryption_data.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/standard_encryption.h"
#include "engine/styles/font_records.h"
#include "engine/styles/tbn_format.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/virtual_reader.h"
#include "engine/xls/xls_record_loader.h"
#include "platform/rtl/stream.h"
#include "tests/engine/styles/palette_workbook.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace xlstest {

// The overrides that reach the model go through book, a pointer that owns nothing and stays null
// until TOpen's constructor sets it, so they must not be called before that.
class TOpenWorkbook : public tabulon::testing::TFakeExcelFile {
 public:
  std::int32_t Get_SheetCount() override { return book->Globals().Get_SheetCount(); }
  // Callers count sheets from 1 and the globals from 0: index 1 asks for entry 0.
  std::u16string GetSheetName(std::int32_t index) override { return book->Globals().GetSheetName(index - 1); }
  std::int32_t PartialSheetCount() override { return book->Sheets().Get_Count(); }
  tabulon::TTbnFont GetFont(std::int32_t index) override {
    return book->Globals().Get_Fonts().GetFont(index);
  }
  // Text boxes read into the drawing model add the fonts of their runs.
  std::int32_t AddFont(const tabulon::TTbnFont& font) override {
    return book->Globals().Get_Fonts().AddFont(font);
  }
  void GetSheetsFromExternSheet(std::int32_t externSheet, std::int32_t& sheet1, std::int32_t& sheet2,
                                bool& externalSheet, std::u16string& externBookName,
                                std::u16string& externSheetName1, std::u16string& externSheetName2) override {
    const tabulon::TExternSheetInfo info =
        book->Globals().Get_References().GetSheetsFromExternSheet(externSheet);
    sheet1 = info.FirstSheet;
    sheet2 = info.LastSheet;
    externalSheet = info.IsExternal;
    externBookName = info.BookName;
    // Only the book name is taken from the lookup, so both sheet names are emptied; otherwise the
    // caller's strings would keep their earlier text.
    externSheetName1.clear();
    externSheetName2.clear();
  }
  // Extended formats are read against the default palette and theme.
  std::int32_t GetColorPaletteVersion() override { return colours.GetColorPaletteVersion(); }
  tabulon::TUIColor GetColorPalette(std::int32_t index) override { return colours.GetColorPalette(index); }
  std::int32_t NearestColorIndex(tabulon::TUIColor color) override {
    return colours.NearestColorIndex(color);
  }
  tabulon::TDrawingColor GetColorTheme(tabulon::TThemeColor slot) override {
    return colours.GetColorTheme(slot);
  }
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_HasXlsxMacroProject() override { return false; }
  bool Get_AllowEnteringEmptyStrings() override { return false; }
  tabulon::INameRecordList* GetNameRecordList() override { return &book->Globals().Get_Names(); }
  bool Get_OptionsDates1904() override { return book->Globals().Get_Dates1904(); }
  tabulon::testing::TPaletteWorkbook colours;
  tabulon::TWorkbook* book = nullptr;
};

// The file's bytes, ready for the loader; LoadFromStream on Loader reads it. A password makes the
// loader decrypt with it (no password handler).
struct TOpen {
  TOpen(const std::filesystem::path& path, bool virtualMode, const std::u16string& password = u"")
      : TOpen(ReadBytes(path), virtualMode, password) {}
  // The bytes stay in FileBytes for the object's life because SaveCopy opens them a second time.
  TOpen(Bytes bytes, bool virtualMode, const std::u16string& password) : FileBytes(std::move(bytes)) {
    using namespace tabulon;
    xls.book = &book;
    FileStream = TMemoryStream_Create(FileBytes);
    File = std::make_unique<TOle2File>(*FileStream);
    File->SelectStream(u"Workbook");
    Records = std::make_unique<TOle2RecordStream>(*File);
    TWorkbookGlobals& g = book.Globals();
    // InitBiff8X runs before the context takes the raw XFMap pointer; Load makes the matching
    // DestroyBiff8X call after the read.
    g.InitBiff8X();
    if (virtualMode) reader = std::make_unique<TVirtualReader>(xls, &g);
    TRecordLoaderContext context;
    context.SST = &g.Get_SST();
    context.Xls = &xls;
    context.XFMap = g.XFMap.get();
    context.Names = &g.Get_Names();
    context.Formats = &g.Get_Formats();
    context.FunctionCache = &g.Get_FunctionCache();
    // Null outside virtual mode. The context only borrows its pointers, so the globals and the
    // reader must outlive the loader.
    context.VirtualReader = reader.get();
    std::unique_ptr<TEncryptionData> encryption;
    // An empty password leaves encryption null, so the loader gets no encryption data at all.
    if (!password.empty()) {
      encryption = std::make_unique<TEncryptionData>();
      encryption->Password = password;
    }
    Loader = std::make_unique<TXlsRecordLoader>(*Records, context, std::move(encryption), &g.Get_Borders(),
                                                &g.Get_Patterns());
    // The dispatcher needs the loader's address and the loader takes ownership of the dispatcher,
    // so it can only be attached once the loader exists.
    Loader->AttachDispatcher(std::make_unique<RecordDispatcher>(&g, Loader.get()));
  }
  // Drops the loader and its dispatcher while the records, reader and globals they point to are
  // still alive.
  ~TOpen() { Loader.reset(); }

  // An exception from the read goes to the caller and skips DestroyBiff8X.
  void Load() {
    book.LoadFromStream(*Loader);
    book.Globals().DestroyBiff8X();
  }

  // The file again with its Workbook stream replaced by the workbook's save; a password encrypts it
  // with RC4, the binary format's default method.
  Bytes SaveCopy(const std::u16string& password = u"") {
    using namespace tabulon;
    // A compound file of its own over the original bytes, so that saving does not touch File,
    // which the loader reads from.
    auto source = TMemoryStream_Create(FileBytes);
    rtl::TMemoryStream out;
    {
      // The inner scope destroys ole before the bytes of out are copied; out is declared outside
      // because ole writes into it.
      TOle2File ole(*source);
      ole.PrepareForWrite(out, u"Workbook", {});
      // The engine is set after PrepareForWrite and before SaveToStream, since the records are
      // written through ole.
      if (!password.empty()) ole.Get_Encryption().SetEngine(std::make_unique<TStandardEncryption>(password));
      TSaveData sd(&xls, &book.Globals().Get_Borders(), &book.Globals(), 0, 0);
      book.SaveToStream(ole, sd);
      ole.FinishStream();
    }
    return {out.Bytes().begin(), out.Bytes().end()};
  }

  // Declaration order matters: each member uses earlier ones, and destruction runs backwards. The
  // workbook takes the address of xls, File refers to FileStream, Records to File, and Loader to
  // Records.
  TOpenWorkbook xls;
  tabulon::TWorkbook book{&xls, nullptr};
  std::unique_ptr<tabulon::TVirtualReader> reader;
  Bytes FileBytes;
  std::unique_ptr<rtl::TMemoryStream> FileStream;
  std::unique_ptr<tabulon::TOle2File> File;
  std::unique_ptr<tabulon::TOle2RecordStream> Records;
  std::unique_ptr<tabulon::TXlsRecordLoader> Loader;
};

// A cell as compared: xlrd's type (1 text, 2 number, 3 number with a date or time format, 4
// Boolean, 5 error) and its value.
struct TSeenCell {
  // Seen also returns 0, for a value of none of these kinds; CellsOf drops such cells.
  int type;
  double number;
  // Filled for type 1 only; the other types carry their value in number.
  std::u16string text;
};
using TCells = std::map<std::tuple<int, int, int>, TSeenCell>;

inline TSeenCell Seen(const tabulon::TCellValue& v, std::int32_t xf, tabulon::TWorkbookGlobals& g) {
  // A formula is judged by its stored result, so one that yields text compares as type 1 like a
  // plain text cell.
  const tabulon::TCellValue r = v.IsFormula() ? tabulon::TCellValue::FromFormulaValue(v.FormulaResult) : v;
  if (r.IsString()) return {1, 0, r.Text.Value()};
  if (r.IsBoolean()) return {4, r.NumberValue, u""};
  if (r.IsError()) return {5, r.NumberValue, u""};
  // The cell's format decides between 2 and 3, not the kind of value: 45000 is 3 under a date
  // format and 2 otherwise, and a date-time value without a date or time format is also 2.
  if (r.IsNumber() || r.IsDateTime())
    return {tabulon::TTbnNumberFormat::HasDateOrTime(g.GetCellFormat(xf).Format) ? 3 : 2, r.NumberValue, u""};
  return {0, 0, u""};
}

// The non-empty cells of the window, by 0-based sheet, row and column.
inline TCells CellsOf(tabulon::TWorkbook& book) {
  TCells out;
  for (std::int32_t s = 0; s < book.Sheets().Get_Count(); ++s) {
    tabulon::TSheet& sheet = *book.Sheets().Get_Item(s);
    const tabulon::TCellList& cells = *sheet.Cells;
    // The window is rows 0 to 59 and columns 0 to 29 (A to AD). An expected cell outside it would
    // be reported as missing.
    for (std::int32_t r = 0; r < 60 && r < cells.Get_Count(); ++r) {
      for (std::int32_t c = 0; c < 30; ++c) {
        const tabulon::TCell cell = cells.GetCell(r, c);
        if (!cell.Get_HasValue()) continue;
        const TSeenCell seen = Seen(cell.GetValue(cells.Get_Records(), sheet.Cells.get(), nullptr),
                                    cell.Get_XF(), book.Globals());
        if (seen.type != 0) out[{s, r, c}] = seen;
      }
    }
  }
  return out;
}

// The first pass finds missing and differing cells, the second finds extra ones. Nothing here is
// fatal, so one run reports each difference.
inline void ExpectSame(const TCells& got, const TCells& expected) {
  for (const auto& [at, e] : expected) {
    const auto it = got.find(at);
    if (it == got.end()) {
      ADD_FAILURE() << "missing sheet " << std::get<0>(at) << " row " << std::get<1>(at) << " col "
                    << std::get<2>(at);
      continue;
    }
    EXPECT_EQ(it->second.type, e.type) << std::get<0>(at) << "," << std::get<1>(at) << "," << std::get<2>(at);
    if (e.type == 1) {
      EXPECT_EQ(it->second.text, e.text);
    } else {
      // The tolerance is relative: an expected 1000 allows 1e-11, and an expected 0 allows no
      // difference.
      EXPECT_NEAR(it->second.number, e.number, std::abs(e.number) * 1e-14);
    }
  }
  for (const auto& [at, g] : got)
    if (!expected.contains(at))
      ADD_FAILURE() << "extra sheet " << std::get<0>(at) << " row " << std::get<1>(at) << " col "
                    << std::get<2>(at);
}

// The Workbook stream of a compound file as it stands (encrypted bodies stay encrypted).
inline Bytes WorkbookStreamOf(const Bytes& file) {
  auto stream = tabulon::TMemoryStream_Create(file);
  tabulon::TOle2File ole(*stream);
  ole.SelectStream(u"Workbook");
  // The length is that of the selected stream, so SelectStream has to come first.
  Bytes out(static_cast<std::size_t>(ole.Get_Length()));
  // An empty vector's data() may be null, so an empty stream is not read.
  if (!out.empty()) ole.Read(out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

}  // namespace xlstest
