// Packages read into the workbook model: a model-built workbook back from its own package, the
// shared packages against what an independent reader saw in them and again after a save, an
// encrypted package refused, and what cannot be modelled yet kept byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/cell_value.h"
#include "engine/core/formula_value.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/cell_list.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/name_record_list.h"
#include "engine/model/row_record.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/opc_package.h"
#include "engine/package/zip.h"
#include "engine/storage/encryption_factory.h"
#include "engine/styles/font_records.h"
#include "engine/xlsx/xlsx_theme_package.h"
#include "engine/xlsx/xlsx_workbook_load.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "platform/rtl/stream.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/engine/xlsx/book_interface.h"
#include "tests/engine/xlsx/drawing_test_support.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/engine/xlsx/package_test_support.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace tabulon::test;
namespace fs = std::filesystem;

namespace {

// A workbook model with its interface.
struct TBook {
  // Ties the two objects together before the workbook is set up: the interface gets the address of
  // the book, and the book was built with the address of the interface. Both addresses hold while
  // the object stays where it is, so a TBook is used in place and not copied or moved.
  TBook() {
    xls.Book = &book;
    book.NewFile();
  }
  // Declared before the book, whose initialiser takes its address. Members are built in this order
  // and destroyed in reverse, so the interface outlives the workbook that points to it.
  tabulon::testing::TBookInterface xls;
  TWorkbook book{&xls, nullptr};

  // A new workbook as the interface makes one: a window, the minimum formats, sheets.
  void New(std::int32_t sheets) {
    // For books built in code. A book that is to be loaded skips this and starts from what the
    // constructor made.
    book.Globals().EnsureRequiredRecords(true);
    book.InsertSheets(false, -1, nullptr, sheets, 0);
  }
  // Rewinds the stream, which after a save stands at its end. Exceptions of the loader pass
  // through to the caller; the tests of broken and encrypted packages count on that.
  void Load(rtl::TStream& stream) {
    stream.SetPosition(0);
    TXlsxLoadOptions options;
    options.FileName = u"book.xlsx";
    LoadWorkbookFromXlsx(book, stream, options);
  }
  // Sheets, rows and columns count from zero here and in the readers below: sheet 1, row 4, column
  // 0 is Sheet2!A5.
  TCellList& Cells(std::int32_t sheet) { return *book.Sheets().Get_Item(sheet)->Cells; }
  // The value a reader sees: a formula gives its cached result.
  TCellValue Value(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    TCellValue v;
    std::int32_t xf = 0;
    Cells(sheet).GetValue(row, col, -1, v, xf, nullptr);
    return v.IsFormula() ? TCellValue::FromFormulaValue(v.FormulaResult) : v;
  }
  std::u16string FormulaText(std::int32_t sheet, std::int32_t row, std::int32_t col) {
    // A cell without tokens gives an empty text, so a constant can be told from a formula. The
    // cell's own position goes to the converter along with the tokens, as relative references are
    // worded from it. The text begins with an equals sign.
    const TParsedTokenList* tokens = Cells(sheet).GetFormulaTokens(row, col);
    if (tokens == nullptr) return u"";
    return TFormulaConvertInternalToText::AsString(const_cast<TParsedTokenList&>(*tokens), row, col, &xls);
  }
  std::u16string NameFormula(std::int32_t i) {
    // A name has no cell of its own, so row 0 and column 0 stand in as the position. The names
    // read this way in the tests have absolute references, which do not depend on it.
    TNameRecord& n = *book.Globals().Get_Names().Get_Item(i);
    return TFormulaConvertInternalToText::AsString(const_cast<TParsedTokenList&>(n.Tokens()), 0, 0, &xls);
  }
};

// Gives the same instant on each call, five o'clock on 4 March 2022. Saves made with it can be
// compared byte for byte, where the running clock would put different times into the packages.
std::chrono::system_clock::time_point Fixed() {
  using namespace std::chrono;
  return sys_days{year{2022} / 3 / 4} + hours{5};
}

void Save(TWorkbook& book, rtl::TMemoryStream& out) {
  // Saving prepares the binary theme body too; the workbook object installs its writer at start-up.
  InstallThemePackageHandlers();
  TXlsxSaveOptions options;
  options.Clock = [] { return Fixed(); };
  SaveWorkbookAsXlsx(book, out, options);
}

// Copies the whole file into memory and hands the stream over rewound. The file on disk is not
// held open, and the stream can be read a second time after loading, as the check of kept parts
// does.
std::unique_ptr<rtl::TMemoryStream> FileStream(const fs::path& path) {
  const xlstest::Bytes bytes = xlstest::ReadBytes(path);
  auto s = std::make_unique<rtl::TMemoryStream>();
  s->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  s->SetPosition(0);
  return s;
}

// Unpacks a package into a map from name to content, so two packages can be compared whatever the
// order or compression of their entries. If a name occurred twice, the later content would replace
// the earlier.
std::map<std::u16string, std::string> ZipEntries(rtl::TMemoryStream& package) {
  std::map<std::u16string, std::string> out;
  package.SetPosition(0);
  TZippyReader zip;
  zip.Open(package, false);
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const std::u16string name = zip.Files().Item(i).Name;
    auto e = zip.GetFile(name);
    std::string bytes(static_cast<std::size_t>(e->GetSize()), '\0');
    // An empty entry needs no read and stays an empty string, so it still counts as present.
    if (!bytes.empty()) e->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    out[name] = std::move(bytes);
  }
  return out;
}

// Runs the action while listening for errors and returns the texts of one kind in the order they
// came. Reports of other kinds are passed over. An exception from the action is not caught here.
std::vector<std::u16string> CollectWarnings(const std::function<void()>& action, TabulonError kind) {
  std::vector<std::u16string> got;
  {
    // The listener writes into the local list, so it is confined to this block and is gone before
    // the list is returned.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      if (e.ErrorKind() != kind) return;
      if (kind == TabulonError::XlsxContentLeftOut) {
        // The cast holds because of the kind tested just before. Content left out is noted as
        // sheet name, slash, kind; other errors give their message.
        const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
        got.push_back(left.SheetName + u"/" + left.Kind);
      } else {
        got.push_back(e.Message());
      }
    });
    action();
  }
  return got;
}

}  // namespace

// Builds a workbook in code, saves it, and reads the package into a second book. The expectations
// look at that second book, so a value that the package lost cannot be found in the first model by
// mistake.
TEST(XlsxWorkbookLoad, ModelBuiltWorkbookComesBackFromItsPackage) {
  TBook w;
  w.New(2);
  TWorkbook& book = w.book;
  book.Globals().SetSheetVisible(1, TXlsSheetVisible::Hidden);
  book.Globals().Date1904 = true;
  TCellList& cells = w.Cells(0);
  cells.SetValue(0, 0, 1.5, 0);
  cells.SetValue(0, 1, std::u16string(u"text & <more>"), 0);
  cells.SetValue(0, 2, TCellValue(true), 0);
  // The same text as in B1, so the shared string table has a repeat to fold into one entry; the
  // last expectation counts it.
  cells.SetValue(1, 1, std::u16string(u"text & <more>"), 0);
  // This is Sheet2!A5, the cell the name Answer refers to below.
  w.Cells(1).SetValue(4, 0, 42.0, 0);
  // A name on the first sheet that refers to the second, and a formula that uses it.
  TNameRecordList& names = book.Globals().Get_Names();
  names.Add(TNameRecord::CreateTempName(u"Answer", -1));
  names.Get_Item(0)->SetTokens(ParseFormulaText(&w.xls, 1, u"=Sheet2!$A$5", true, 0, 0));
  cells.AddRowRecord(1, std::make_unique<TRowRecord>(255));
  // The formula goes into A2 with its result stored by hand: A1*2+Answer is 1.5*2+42, which is 45.
  // The 45 read back later is this stored result.
  cells.AddRecord(
      TCell::Create(0, 0,
                    TFormulaRecord::Create(1, 0, ParseFormulaText(&w.xls, 1, u"=A1*2+Answer", true, 1, 0),
                                           TSingleFormulaValue(45.0), 0, false),
                    cells.Get_Records()),
      1, nullptr);
  TSheet& sheet = *book.Sheets().Get_Item(0);
  sheet.MergedCells->MergeCells(2, 3, 3, 4);
  // The range counts from zero, so the link sits on A3.
  sheet.HLinks->Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(2, 0, 2, 0),
      THyperLink::Create(THyperLinkType::Url, u"https://example.org/x", u"", u"", u"")));
  rtl::TMemoryStream package;
  Save(book, package);

  TBook back;
  back.Load(package);
  TWorkbookGlobals& g = back.book.Globals();
  // An assert and not an expectation, because the lines after it ask for sheets by index.
  ASSERT_EQ(back.book.Sheets().Get_Count(), 2);
  EXPECT_EQ(g.GetSheetName(1), u"Sheet2");
  EXPECT_EQ(g.GetSheetVisible(1), TXlsSheetVisible::Hidden);
  EXPECT_TRUE(g.Get_Dates1904());
  EXPECT_EQ(back.Value(0, 0, 0).AsNumber(), 1.5);
  EXPECT_EQ(back.Value(0, 0, 1).Text.ToString(), u"text & <more>");
  EXPECT_EQ(back.Value(0, 1, 1).Text.ToString(), u"text & <more>");
  EXPECT_TRUE(back.Value(0, 0, 2).IsBoolean());
  EXPECT_EQ(back.Value(1, 4, 0).AsNumber(), 42.0);
  EXPECT_EQ(back.Value(0, 1, 0).AsNumber(), 45.0);
  EXPECT_EQ(back.FormulaText(0, 1, 0), u"=A1*2+Answer");
  ASSERT_EQ(g.Get_Names().Get_Count(), 1);
  EXPECT_EQ(g.Get_Names().Get_Item(0)->Get_Name(), u"Answer");
  EXPECT_EQ(back.NameFormula(0), u"=Sheet2!$A$5");
  TSheet& s = *back.book.Sheets().Get_Item(0);
  EXPECT_EQ(s.MergedCells->CellMergedListCount(), 1);
  EXPECT_EQ(s.MergedCells->CellMergedBounds(3, 4).Right, 4);
  ASSERT_EQ(s.HLinks->Count(), 1);
  // One entry for the repeated text.
  EXPECT_EQ(g.Get_SST().Get_Count(), 1);
}

namespace {

// Days of an ISO date-time text as a serial of the workbook's date system.
double IsoSerial(const std::u16string& text, bool dates1904) {
  using namespace std::chrono;
  // Drops the upper half of each UTF-16 unit, which loses nothing in an ISO date, as that is plain
  // ASCII.
  const std::string t(text.begin(), text.end());
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0;
  // Scanning stops at the first part that is missing and the rest keep their zeros, so a bare date
  // gives a whole number of days.
  std::sscanf(t.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &s);
  const sys_days day{year{y} / mo / d};
  // Counting from 30 December 1899 gives 61 for 1 March 1900, the serial the 1900 system has for
  // it. Earlier dates come out one too high and are lowered below: 1 January 1900 counts 2 and
  // becomes 1. The 1904 system counts its first day as 0 and needs no such step.
  const sys_days base = dates1904 ? sys_days{year{1904} / 1 / 1} : sys_days{year{1899} / 12 / 30};
  double serial = static_cast<double>((day - base).count());
  // The 1900 system counts a 29 February 1900 that never was.
  if (!dates1904 && serial < 61) serial -= 1;
  // The time is added as a part of a day: noon is 43200 seconds of 86400, or 0.5.
  return serial + (h * 3600 + mi * 60 + s) / 86400.0;
}

// Compares the model's first 60 rows and 30 columns of every sheet with what openpyxl read; returns
// the count of cells compared.
int CompareWithExpected(TBook& w, const xlstest::TJson& sheets) {
  TWorkbookGlobals& g = w.book.Globals();
  int compared = 0;
  // The other reader lists worksheets only, chart sheets not.
  std::size_t worksheets = 0;
  for (std::int32_t i = 0; i < w.book.Sheets().Get_Count(); ++i) worksheets += w.book.IsWorkSheet(i) ? 1 : 0;
  EXPECT_EQ(worksheets, sheets.Items.size());
  for (std::size_t si = 0; si < sheets.Items.size(); ++si) {
    const xlstest::TJson& expected = sheets.Items[si];
    // Sheets are matched by name, since chart sheets in the model shift the positions against the
    // other reader's list. A sheet that is not found is reported and the rest are still compared.
    std::int32_t sheet = -1;
    if (!w.book.FindSheet(expected["name"].Str, sheet)) {
      ADD_FAILURE() << "no sheet " << si;
      continue;
    }
    // Remembers the positions the other reader listed, so the sweep after this loop can look at
    // the remaining ones.
    std::set<std::pair<int, int>> seen;
    for (const xlstest::TJson& c : expected["cells"].Items) {
      // An expected cell is a list of row, column, type letter and value, with row and column
      // counted from zero as in the model.
      const int row = static_cast<int>(c.Items[0].Num), col = static_cast<int>(c.Items[1].Num);
      seen.insert({row, col});
      const std::u16string type = c.Items[2].Str;
      const TCellValue v = w.Value(sheet, row, col);
      SCOPED_TRACE(std::to_string(sheet) + ":" + std::to_string(row) + "," + std::to_string(col));
      ++compared;
      if (type == u"s") {
        EXPECT_TRUE(v.IsString());
        EXPECT_EQ(v.Text.ToString(), c.Items[3].Str);
      } else if (type == u"n") {
        EXPECT_TRUE(v.IsNumber());
        // The tolerance grows with the value: 42 may differ by 4.2e-13, and an expected 0 has to
        // match exactly.
        EXPECT_NEAR(v.NumberValue, c.Items[3].Num, std::abs(c.Items[3].Num) * 1e-14);
      } else if (type == u"d") {
        EXPECT_TRUE(v.IsNumber());
        // One hundred-thousandth of a day is a little under a second, which leaves room for
        // rounding in the date's text.
        EXPECT_NEAR(v.NumberValue, IsoSerial(c.Items[3].Str, g.Get_Dates1904()), 1e-5);
      } else if (type == u"b") {
        EXPECT_TRUE(v.IsBoolean());
        EXPECT_EQ(v.NumberValue, c.Items[3].Num);
      } else if (type == u"e") {
        // That the cell holds an error is checked, but not which one.
        EXPECT_TRUE(v.IsError());
      }
    }
    // Nothing the other reader did not see, but for empty texts.
    TCellList& cells = w.Cells(sheet);
    // Sweeps the 60 by 30 corner of the sheet for cells that the other reader did not list, so
    // values made up by the loader show as well as lost ones.
    for (std::int32_t row = 0; row < 60; ++row)
      for (std::int32_t col = 0; col < 30; ++col) {
        if (seen.count({row, col}) > 0) continue;
        const TCellValue v = w.Value(sheet, row, col);
        const bool blank = v.IsEmpty() || (v.IsString() && v.Text.ToString().empty());
        EXPECT_TRUE(blank) << "extra cell " << sheet << ":" << row << "," << col;
      }
    static_cast<void>(cells);
  }
  return compared;
}

// Searching backwards from position 0 can match just at the start, so this is a prefix test. The
// last prefix has no closing slash and takes in names such as xl/comments1.xml. Relationship files
// are excluded, so a save may word them differently.
bool IsKeptContent(const std::u16string& name) {
  for (const char16_t* folder : {u"xl/drawings/", u"xl/charts/", u"xl/media/", u"xl/comments"})
    if (name.rfind(folder, 0) == 0 && name.find(u"_rels/") == std::u16string::npos) return true;
  return false;
}

}  // namespace

// Takes each shared workbook through two comparisons with the same expected values: once as
// loaded, and once after a save and a second load. Along the way it collects what the save
// reported as left out.
TEST(XlsxWorkbookLoad, SharedPackagesOpenWithTheValuesAnotherReaderSawAndAgainAfterASave) {
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  // Lives to the end of the test, so the loads and the saves alike run without a drawing layer.
  const TDrawingLayerScope noDrawingLayer(nullptr);
  int files = 0, compared = 0;
  std::vector<std::string> failed;
  // Without the drawing layer, drawings and charts must come back as they were. (Tables and notes
  // are written from their models; tests/engine/api/xls_file_tables_test.cpp and
  // xls_file_notes_test.cpp compare them.)
  const std::set<std::string> keptParts{"WithDrawing.xlsx", "WithChart.xlsx"};
  std::map<std::string, std::vector<std::u16string>> leftOut;
  // A save makes no thumbnail: these files' are dropped.
  const std::set<std::string> thumbnails{"ElapsedFormatTests.xlsx", "GeneralFormatTests.xlsx",
                                         "TextFormatTests.xlsx", "commentTest.xlsx"};
  for (const auto& [file, expected] : xlstest::Expected()) {
    // Entries for other file types, and those for which the other reader gave no list, are passed
    // over and do not count as files.
    if (fs::path(file).extension() != ".xlsx" || expected["openpyxl"].Kind != xlstest::TJson::List) continue;
    // The other reader sees no sheet in strict packages; those are checked against another.
    if (expected["openpyxl"].Items.empty()) continue;
    SCOPED_TRACE(file);
    ++files;
    auto stream = FileStream(xlstest::kFolder / file);
    TBook w;
    // A file that fails to load is reported and noted, and the loop goes on, so one failure does
    // not hide the results of the files after it.
    try {
      w.Load(*stream);
    } catch (const ETabulonException& e) {
      const std::u16string m = e.Message();
      ADD_FAILURE() << "load: " << std::string(m.begin(), m.end());
      failed.push_back(file);
      continue;
    }
    compared += CompareWithExpected(w, expected["openpyxl"]);
    // Saved and read again, the values stay.
    rtl::TMemoryStream copy;
    // Declared outside the block that saves and loads it, since the comparison comes after that
    // block.
    TBook again;
    try {
      const std::vector<std::u16string> reports =
          CollectWarnings([&] { Save(w.book, copy); }, TabulonError::XlsxContentLeftOut);
      // A file without reports gets no entry, so a run in which nothing is left out ends with an
      // empty map, the one expected at the end.
      if (!reports.empty()) leftOut[file] = reports;
      if (thumbnails.count(file) > 0) {
        EXPECT_EQ(ZipEntries(copy).count(u"docProps/thumbnail.jpeg"), 0u);
      }
      if (keptParts.count(file) > 0) {
        // The original entries come from the stream that was loaded; ZipEntries rewinds it, so
        // reading it a second time works.
        const std::map<std::u16string, std::string> before = ZipEntries(*stream), after = ZipEntries(copy);
        int kept = 0;
        for (const auto& [name, bytes] : before) {
          if (!IsKeptContent(name)) continue;
          ++kept;
          auto it = after.find(name);
          if (it == after.end())
            ADD_FAILURE() << "lost " << std::string(name.begin(), name.end());
          else
            EXPECT_TRUE(it->second == bytes) << "changed " << std::string(name.begin(), name.end());
        }
        // Without this, a package with no such parts would pass the loop above with nothing
        // compared.
        EXPECT_GT(kept, 0);
      }
      again.Load(copy);
    } catch (const ETabulonException& e) {
      const std::u16string m = e.Message();
      ADD_FAILURE() << "save and load: " << std::string(m.begin(), m.end());
      failed.push_back(file);
      continue;
    }
    CompareWithExpected(again, expected["openpyxl"]);
  }
  // Pins the number of files that got past the filters, so a workbook that drops out of the set is
  // noticed. The count of cells comes from the first comparison alone; that of the reloaded books
  // is not added.
  EXPECT_EQ(files, 47);
  EXPECT_GT(compared, 2000);
  for (const std::string& f : failed) ADD_FAILURE() << f;
  // What no save writes yet is reported, each kind once per sheet or workbook.
  using TReports = std::vector<std::u16string>;
  // Pivot tables, their caches, connections, custom XML parts, chart sheets and the persons of
  // threaded comments are saved.
  const std::map<std::string, TReports> expectedLeftOut{};
  EXPECT_EQ(leftOut, expectedLeftOut);
}

// Saves a workbook, loads it and saves it again; each entry of the second package has to equal its
// twin in the first. Both saves use the fixed clock, so time stamps do not stand in the way.
TEST(XlsxWorkbookLoad, OwnPackageSavesAgainToTheSameBytes) {
  TBook w;
  w.New(2);
  TCellList& cells = w.Cells(0);
  cells.SetValue(0, 0, 2.25, 0);
  cells.SetValue(0, 1, std::u16string(u"text"), 0);
  cells.SetValue(3, 2, TCellValue(false), 0);
  w.book.Globals().Get_Names().Add(TNameRecord::CreateTempName(u"Where", -1));
  w.book.Globals().Get_Names().Get_Item(0)->SetTokens(
      ParseFormulaText(&w.xls, 1, u"=Sheet2!$B$3", true, 0, 0));
  w.book.Sheets().Get_Item(0)->MergedCells->MergeCells(4, 0, 5, 1);
  rtl::TMemoryStream first;
  Save(w.book, first);
  TBook back;
  back.Load(first);
  rtl::TMemoryStream second;
  Save(back.book, second);
  const std::map<std::u16string, std::string> a = ZipEntries(first), b = ZipEntries(second);
  // With equal sizes, finding each name of the first package in the second is enough to show that
  // both hold the same names.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    ASSERT_NE(it, b.end()) << std::string(name.begin(), name.end());
    EXPECT_TRUE(it->second == bytes) << std::string(name.begin(), name.end()) << "\n"
                                     << bytes << "\n"
                                     << it->second;
  }
}

// Expects the load to be refused with the adapter's own exception. An exception of another type is
// not caught here and fails the test.
TEST(XlsxWorkbookLoad, AnEncryptedPackageNeedsItsPassword) {
  const fs::path path = xlstest::kFolder / "protected_passtika.xlsx";
  if (!fs::exists(path)) GTEST_SKIP() << "no shared workbooks";
  // The provider is installed at start-up; without it the package could not even be tried.
  InstallEncryptionFactory();
  auto stream = FileStream(path);
  TBook w;
  // Without a protection object only the default password is tried.
  try {
    w.Load(*stream);
    // Records the failure and returns from the test; it does not throw, so the handler below
    // cannot take it for the refusal.
    FAIL() << "loaded";
  } catch (const ETabulonXlsAdapterException& e) {
    // The exact code is compared, so a different failure of the same exception type does not pass.
    EXPECT_EQ(e.ErrorCode(), 52);
  }
}

namespace {

using xlsxtest::Shell;
using xlsxtest::TConversionBatch;
using xlsxtest::TConverter;

// A workbook openpyxl writes, copied by LibreOffice and gnumeric in the program's conversion batch.
constexpr char kOpenpyxlWriter[] =
    "import openpyxl, datetime, sys\n"
    "from openpyxl.styles import Font, PatternFill, Border, Side\n"
    "from openpyxl.workbook.defined_name import DefinedName\n"
    "from openpyxl.utils.datetime import CALENDAR_MAC_1904\n"
    "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Data'; wb.epoch = CALENDAR_MAC_1904\n"
    "ws['A1'] = 1.5; ws['A1'].font = Font(bold=True); ws['A1'].number_format = '0.00%'\n"
    "ws['B1'] = 'caf\\u00e9 & <more>'; ws['B1'].fill = PatternFill('solid', fgColor='FFFF0000')\n"
    "ws['C1'] = True; ws['C1'].border = Border(left=Side(style='thin'))\n"
    "ws['D1'] = '=A1*2'; ws['E1'] = datetime.datetime(2020, 1, 1, 12, 0)\n"
    "ws.merge_cells('A3:B4'); ws['A5'] = 'link'; ws['A5'].hyperlink = 'https://example.org/x'\n"
    "wb.defined_names.append(DefinedName('Total', attr_text='Data!$A$1'))\n"
    "wb.save(sys.argv[1])\n";

// Registered while static objects are set up, before the tests run, so the batch knows of it when
// the first result is asked for. The variable exists to make the call happen and is not read. The
// function given makes the input workbook and tells whether that worked; without openpyxl it
// reports false.
[[maybe_unused]] const bool kOpenpyxlBookConverted = TConversionBatch::Get().Register(
    "openpyxl_book", {TConverter::OfficeXlsx, TConverter::GnumericXlsx}, [](const fs::path& in) {
      if (!xlsxtest::HasOpenpyxl()) return false;
      const fs::path script = in.parent_path() / "openpyxl_book_writer.py";
      // The stream is a temporary that closes at the end of this statement, so the script is
      // complete on disk before Python is started on it.
      std::ofstream(script) << kOpenpyxlWriter;
      return Shell(xlsxtest::Python() + " '" + script.string() + "' '" + in.string() + "'").second == 0;
    });

// Packages openpyxl cannot read (strict ones, one with a style it refuses), against LibreOffice's
// text of their first sheet.
const std::vector<std::string> kCsvChecked{"SimpleStrict", "sample.strict", "picture"};

// Runs once at start-up and registers a text conversion for each of the three names. The list
// stands above it in the same source, so it is already filled at that time.
[[maybe_unused]] const bool kSharedPackagesConverted = [] {
  for (const std::string& name : kCsvChecked)
    TConversionBatch::Get().Register(name, {TConverter::OfficeCsv}, [name](const fs::path& in) {
      const fs::path source = xlstest::kFolder / (name + ".xlsx");
      std::error_code failed;
      // A workbook that is absent or cannot be copied gives false. The error code argument keeps a
      // failed copy from throwing.
      return fs::exists(source) && fs::copy_file(source, in, failed);
    });
  return true;
}();

// Codes each UTF-16 unit by itself in one, two or three bytes, so it suits text without surrogate
// pairs. The letter é, 0xE9, becomes 0xC3 0xA9: its upper bits give 3 and its lower six bits give
// 0x29.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Six decimals, as the Python reader prints them, so that numbers can be compared as text: 1.5 is
// 1.500000 on both sides.
std::string Fixed6(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6f", v);
  return buffer;
}

// Turns a position counted from zero into a cell name. The letters are digits of base 26 without a
// zero, hence the c - 1 in both places: column 27 starts as 28, gives B, goes on with 1 and gives
// A, so the result is AB.
std::string A1(std::int32_t row, std::int32_t col) {
  std::string letters;
  for (std::int32_t c = col + 1; c > 0; c = (c - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

// The fields of one line of comma-separated text, quotes removed.
std::vector<std::string> CsvFields(const std::string& line) {
  // Starts with one field, so an empty line gives a single empty field and back() has something to
  // add to from the first character on.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // A doubled quote inside quotes stands for one quote character and is tested before the plain
    // quote, which would end the quoted stretch. The field "a ""b"", c" becomes a "b", c, with its
    // comma kept.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back().push_back('"');
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

// What the model says about the checked cells, in the words of the reader script below.
std::map<std::string, std::string> Describe(TBook& w) {
  // The keys and the form of the values are those the Python script prints, so the two maps can be
  // compared directly. Without the sheet Data the map stays empty and the comparison fails.
  std::map<std::string, std::string> d;
  std::int32_t sheet = -1;
  if (!w.book.FindSheet(u"Data", sheet)) return d;
  TWorkbookGlobals& g = w.book.Globals();
  d["num"] = Fixed6(w.Value(sheet, 0, 0).AsNumber());
  d["text"] = Utf8(w.Value(sheet, 0, 1).Text.ToString());
  d["bool"] = w.Value(sheet, 0, 2).NumberValue != 0 ? "1" : "0";
  std::u16string formula = w.FormulaText(sheet, 0, 3);
  // The script prints formulas without the equals sign, so it is taken off here too.
  if (!formula.empty() && formula[0] == u'=') formula.erase(0, 1);
  d["formula"] = Utf8(formula);
  d["date"] = Fixed6(w.Value(sheet, 0, 4).AsNumber());
  // Goes from the cell to its format index and from there to the whole format, which the font,
  // fill, border and number format lines below share.
  auto format = [&](std::int32_t row, std::int32_t col) {
    return g.GetCellFormat(w.Cells(sheet).GetXFFormat(row, col, -1));
  };
  d["bold"] = (format(0, 0).Font.Style & 1) != 0 ? "1" : "0";
  d["fill"] = format(0, 1).FillPattern.Pattern == TTbnPatternStyle::Solid ? "solid" : "none";
  d["border"] = format(0, 2).Borders.Left.Style == TTbnBorderStyle::Thin ? "thin" : "none";
  const std::u16string numberFormat = format(0, 0).Format;
  // An empty format in the model is what openpyxl calls General.
  d["numfmt"] = numberFormat.empty() ? "General" : Utf8(numberFormat);
  // The set sorts the names, as the script does with its own list, so the order of the ranges in
  // the workbook does not matter.
  std::set<std::string> merges;
  TSheet& s = *w.book.Sheets().Get_Item(sheet);
  for (std::int32_t i = 0; i < s.MergedCells->CellMergedListCount(); ++i) {
    const TXlsCellRange r = s.MergedCells->CellMergedList(i);
    // The merged ranges count from one and A1 counts from zero, so each edge is lowered by one:
    // top 3 and left 1 become A3.
    merges.insert(A1(r.Top - 1, r.Left - 1) + ":" + A1(r.Bottom - 1, r.Right - 1));
  }
  for (const std::string& m : merges) d["merges"] += m + ",";
  TNameRecordList& names = g.Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i)
    if (names.Get_Item(i)->Get_Name() == u"Total") {
      std::u16string text = w.NameFormula(i);
      if (!text.empty() && text[0] == u'=') text.erase(0, 1);
      d["name"] = Utf8(text);
    }
  // Row 4 counted from zero is that of A5, the cell the writer script gives a link.
  for (std::int32_t i = 0; i < s.HLinks->Count(); ++i)
    if (s.HLinks->Item(i).GetCellRange().Top == 4) d["link"] = Utf8(s.HLinks->Item(i).GetProperties().Text);
  d["epoch"] = g.Get_Dates1904() ? "1904" : "1900";
  return d;
}

}  // namespace

// Compares the model's description of a workbook with what openpyxl prints for the same file, for
// the original and for the converted copies that exist. A second part compares three further
// packages with the text LibreOffice made of them.
TEST(XlsxWorkbookLoad, OpenpyxlWorkbookAndItsConvertedCopiesOpenWithWhatOpenpyxlReads) {
  if (!xlsxtest::HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl absent";
  TConversionBatch& batch = TConversionBatch::Get();
  const fs::path book = batch.Input("openpyxl_book");
  ASSERT_FALSE(book.empty()) << batch.Log();
  // Without LibreOffice or gnumeric their copies are left out.
  std::vector<std::string> files{book.string()};
  for (TConverter to : {TConverter::OfficeXlsx, TConverter::GnumericXlsx}) {
    const fs::path copy = batch.Result("openpyxl_book", to);
    if (!copy.empty()) files.push_back(copy.string());
  }
  // Opens each file twice, since openpyxl gives either formulas or their stored results in one
  // load. Each fact is printed as a line of path, key and value with bars between, which is what
  // the loop below splits.
  const std::string reader =
      "import openpyxl, sys\n"
      "from openpyxl.utils.datetime import to_excel\n"
      "for f in sys.argv[1:]:\n"
      "    wb = openpyxl.load_workbook(f); v = openpyxl.load_workbook(f, data_only=True)\n"
      "    ws = wb['Data']; wv = v['Data']\n"
      "    out = {'num': '%.6f' % wv['A1'].value, 'text': wv['B1'].value, 'bool': '1' if wv['C1'].value else "
      "'0'}\n"
      "    fo = ws['D1'].value; out['formula'] = fo[1:] if isinstance(fo, str) and fo.startswith('=') else "
      "''\n"
      "    out['date'] = '%.6f' % to_excel(wv['E1'].value, wb.epoch)\n"
      "    out['bold'] = '1' if ws['A1'].font.b else '0'\n"
      "    out['fill'] = 'solid' if ws['B1'].fill.fill_type == 'solid' else 'none'\n"
      "    left = ws['C1'].border.left\n"
      "    out['border'] = 'thin' if left is not None and left.style == 'thin' else 'none'\n"
      "    out['numfmt'] = ws['A1'].number_format\n"
      "    out['merges'] = ''.join(m + ',' for m in sorted(str(r) for r in ws.merged_cells.ranges))\n"
      "    for n in wb.defined_names.definedName:\n"
      "        if n.name == 'Total': out['name'] = n.attr_text\n"
      "    if ws['A5'].hyperlink is not None: out['link'] = ws['A5'].hyperlink.target\n"
      "    out['epoch'] = str(wb.epoch.year)\n"
      "    for k in sorted(out): print(f + '|' + k + '|' + out[k])\n";
  const fs::path readerScript = book.parent_path() / "openpyxl_book_reader.py";
  std::ofstream(readerScript) << reader;
  // One call of the reader over the three workbooks.
  std::string script = xlsxtest::Python() + " '" + readerScript.string() + "'";
  for (const std::string& f : files) script += " '" + f + "'";
  const auto [out, status] = Shell(script);
  ASSERT_EQ(status, 0) << out;
  std::map<std::string, std::map<std::string, std::string>> expected;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first two bars, so a value may contain bars itself. Output without two bars is
    // passed over.
    const std::size_t a = line.find('|'), b = line.find('|', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    expected[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
  }
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    auto stream = FileStream(f);
    TBook w;
    w.Load(*stream);
    // The path is the key, just as it was given to the script. If the script printed nothing for a
    // file, the lookup makes an empty map, which differs from the description.
    EXPECT_EQ(Describe(w), expected[f]);
  }
  for (const std::string& f : kCsvChecked) {
    SCOPED_TRACE(f);
    const fs::path text = batch.Result(f, TConverter::OfficeCsv);
    // No text means the conversion could not be made, as when LibreOffice or the package is
    // absent, and the file is passed over.
    if (text.empty()) continue;
    auto stream = FileStream(xlstest::kFolder / (f + ".xlsx"));
    TBook w;
    w.Load(*stream);
    std::ifstream csv(text);
    std::int32_t row = 0, cells = 0;
    for (std::string line; std::getline(csv, line); ++row) {
      const std::vector<std::string> fields = CsvFields(line);
      for (std::size_t col = 0; col < fields.size(); ++col) {
        const TCellValue v = w.Value(0, row, static_cast<std::int32_t>(col));
        SCOPED_TRACE(A1(row, static_cast<std::int32_t>(col)));
        char* end = nullptr;
        // The field is a number when the scan ends at its last character. The model's cell has to
        // be a number too; otherwise the two are compared as text, so digits stored as text keep
        // their leading zeros.
        const double number = std::strtod(fields[col].c_str(), &end);
        if (fields[col].empty()) {
          EXPECT_TRUE(v.IsEmpty() || (v.IsString() && v.Text.ToString().empty()));
        } else if (end != nullptr && *end == 0 && v.IsNumber()) {
          // Wider than the tolerance used for openpyxl's values, as this number went through the
          // printed text of a cell.
          EXPECT_NEAR(v.NumberValue, number, std::abs(number) * 1e-9);
          ++cells;
        } else {
          EXPECT_EQ(Utf8(v.Text.ToString()), fields[col]);
          ++cells;
        }
      }
    }
    // Empty fields are not counted, so this shows that at least one real value was compared.
    EXPECT_GT(cells, 0);
  }
}

// Builds a small package by hand, with names no save would produce, loads it while collecting
// warnings, and then saves it to see what comes back.
TEST(XlsxWorkbookLoad, NamesReadAfterEverySheetAndAnUnreadableNameIsRefError) {
  // A name of the first sheet refers to the second; another cannot be read.
  rtl::TMemoryStream package;
  {
    TPackageWriter w(package);
    // Creates a part and writes its XML in one step; the relationships that lead to it are added
    // separately below.
    auto part = [&](const std::u16string& name, const std::u16string& type, const std::string& xml) {
      w.CreatePart(name, type)->GetStream().Write(xml.data(), static_cast<std::int32_t>(xml.size()));
    };
    const std::string ns =
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // The name Ahead belongs to the first sheet and points to the second, so it can be read
    // properly once both are known. The text of Bad is no formula. The order here is the order of
    // the indexes used later.
    part(u"/xl/workbook.xml", kWorkbookContentType,
         "<workbook " + ns +
             "><sheets><sheet name=\"One\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Two\" sheetId=\"2\" "
             "r:id=\"rId2\"/></sheets><definedNames><definedName name=\"Ahead\" localSheetId=\"0\">Two!$B$2"
             "</definedName><definedName name=\"Bad\">One!!A1(</definedName>"
             // Filter-database names of both sheets; only the second has an autofilter.
             "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"0\" hidden=\"1\">One!$A$1:$A$2"
             "</definedName><definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"1\" hidden=\"1\">"
             "Two!$B$1:$B$2</definedName></definedNames></workbook>");
    const std::u16string sheetType =
        u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
    part(u"/xl/worksheets/sheet1.xml", sheetType, "<worksheet " + ns + "><sheetData/></worksheet>");
    part(u"/xl/worksheets/sheet2.xml", sheetType,
         "<worksheet " + ns +
             "><sheetData><row r=\"2\"><c r=\"B2\"><v>7</v></c></row></sheetData>"
             "<autoFilter ref=\"B1:B2\"/></worksheet>");
    // An empty source makes this a relationship of the package itself, the one that leads a reader
    // to the workbook.
    w.CreateRelationship(u"", u"xl/workbook.xml", 0, TransitionalRel(u"officeDocument"), u"rId1");
    // A package-level tree of a kind nothing reads: a part with a child.
    part(u"/extra/a.xml", u"application/xml", "<a/>");
    part(u"/extra/b.xml", u"application/xml", "<b/>");
    w.CreateRelationship(u"", u"extra/a.xml", 0, u"http://example.org/unknown", u"rId9");
    // The target is relative to the folder of its source, so b.xml means /extra/b.xml.
    w.CreateRelationship(u"/extra/a.xml", u"b.xml", 0, u"http://example.org/child", u"rId1");
    // The ids rId1 and rId2 have to match those in the sheets element, as they tie each sheet to
    // its part.
    for (const char16_t* n : {u"1", u"2"})
      w.CreateRelationship(u"/xl/workbook.xml", u"worksheets/sheet" + std::u16string(n) + u".xml", 0,
                           TransitionalRel(u"worksheet"), u"rId" + std::u16string(n));
    w.Close();
  }
  TBook w;
  const std::vector<std::u16string> warnings =
      CollectWarnings([&] { w.Load(package); }, TabulonError::XlsxInvalidName);
  // Four names, so the unreadable one keeps its place in the list with a reference error for a
  // formula and does not shift those after it.
  ASSERT_EQ(w.book.Globals().Get_Names().Get_Count(), 4);
  EXPECT_EQ(w.NameFormula(0), u"=Two!$B$2");
  EXPECT_EQ(w.NameFormula(1), u"=#REF!");
  // Exactly one warning, so neither the forward reference nor the filter names were complained
  // about.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(u"Bad"), std::u16string::npos);
  EXPECT_EQ(w.Value(1, 1, 1).AsNumber(), 7.0);
  // The unknown tree comes back whole.
  rtl::TMemoryStream copy;
  Save(w.book, copy);
  const std::map<std::u16string, std::string> entries = ZipEntries(copy);
  // Asserted first because at() throws for a name that is not in the map.
  ASSERT_EQ(entries.count(u"extra/a.xml"), 1u);
  EXPECT_EQ(entries.at(u"extra/a.xml"), "<a/>");
  ASSERT_EQ(entries.count(u"extra/b.xml"), 1u);
  EXPECT_EQ(entries.at(u"extra/b.xml"), "<b/>");
  // Both filter-database names go back, the one of the sheet without an autofilter too.
  const std::string& workbook = entries.at(u"xl/workbook.xml");
  // The sheet id and the formula are searched as one text, so a name that went back under the
  // wrong sheet would not be found.
  EXPECT_NE(workbook.find("localSheetId=\"0\">One!$A$1:$A$2"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("localSheetId=\"1\">Two!$B$1:$B$2"), std::string::npos) << workbook;
}
