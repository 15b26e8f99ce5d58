/*
 * These tests build small record streams by hand, load them through TXlsRecordLoader with a
 * RecordDispatcher attached, and check what arrived in the sheet or the workbook globals. Stream
 * wraps sheet records in a worksheet BOF and EOF, while LoadGlobals feeds records one by one as
 * part of the globals. Most tests are tables of cases run in a loop, with a new TDispatchWorld for
 * every case so that nothing carries over. Loading is judged by XlsErrorOf, where -1 means that no
 * error was raised and another number is the expected error code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/drawing/drawing_group.h"
#include "engine/formula/array_record.h"
#include "engine/formula/formula_record.h"
#include "engine/model/custom_views.h"
#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/page_setup.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "tests/engine/xls/xls_dispatch_support.h"

namespace xlstest {
namespace {

using namespace tabulon;

using DispatchRecords = std::vector<std::pair<std::uint16_t, Bytes>>;

// A network-path HLINK over A1 whose path is n - 1 characters 'p': 36 + 2n body bytes.
Bytes LongHLinkBody(int n) {
  // The fixed part is 8 bytes of cell range, 16 of identifier, 8 of version and flags and 4 of
  // length, which makes the 36. All zeros in the range mean A1.
  Bytes b(8, 0);
  const Bytes clsid = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                       0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  b.insert(b.end(), clsid.begin(), clsid.end());
  b.insert(b.end(), {2, 0, 0, 0, 0x03, 0x01, 0, 0});
  // The length counts the closing null as well as the n - 1 letters. Only its two low bytes are
  // written, so n has to stay below 65536.
  b.insert(b.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0});
  for (int i = 0; i < n - 1; ++i) b.insert(b.end(), {'p', 0});
  b.insert(b.end(), {0, 0});
  return b;
}

Bytes DispatchCat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Takes the bytes from `from` up to but not including `to`, so two pieces that share a boundary
// join without loss or overlap. `to` must not pass the end of b.
Bytes Piece(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// The BOF makes the loader read the records as a worksheet's. Passing false for withEof leaves the
// stream without its closing record.
TStreamBuilder Stream(const DispatchRecords& records, bool withEof = true) {
  TStreamBuilder b;
  b.Add(0x0809, WorksheetBof());
  for (const auto& [id, body] : records) b.Add(id, body);
  if (withEof) b.Add(0x000A, {});
  return b;
}

// Each UTF-16 unit is cut down to one char, so this suits ASCII text only; tests with wider
// characters compare u16string values directly.
std::string Text(const TCellValue& v) {
  std::string s;
  for (char16_t c : v.Text.Value()) s.push_back(static_cast<char>(c));
  return s;
}

// Row and column count from 0. The result is null when the cell does not hold a TFormulaRecord,
// which is why callers assert on it before using it.
TFormulaRecord* FormulaAt(const TDispatchWorld& w, int row, int col) {
  const TCell cell = w.sheet->Cells->GetCell(row, col);
  return dynamic_cast<TFormulaRecord*>(cell.Get_AsFormula(w.sheet->Cells->Get_Records()));
}

// One load and its outcome. The check runs only after a load without error, so cases that expect
// an error pass nullptr for it.
struct TCase {
  const char* what;
  DispatchRecords records;
  int error;  // -1: loads
  std::function<void(TDispatchWorld&)> check;
};

// ARRAY, SHRFMLA and STRING carry no meaning alone: each completes the FORMULA read before it. The
// cases pair them in valid orders, then break the pairing and expect error 4.
TEST(RecordDispatcher, FormulasAndTheRecordsThatFollowThem) {
  const std::vector<TCase> cases = {
      {"FORMULA then ARRAY: one cell that owns the array",
       {{0x0006, FormulaBody(0, 0, Exp(0, 0), false, 0x0001)}, {0x0221, ArrayBody(0, 1, 0, Int(7))}},
       -1,
       [](TDispatchWorld& w) {
         ASSERT_NE(FormulaAt(w, 0, 0), nullptr);
         EXPECT_NE(FormulaAt(w, 0, 0)->Get_ArrayRecord(), nullptr);
         // The array covers rows 0 and 1, but only the FORMULA makes a cell; the ARRAY record
         // hangs on it and adds none.
         EXPECT_EQ(w.sheet->Cells->Get_Records().Get_Count(), 1);
       }},
      {"SHRFMLA after its first FORMULA, then a FORMULA that finds it",
       {{0x0006, FormulaBody(0, 0, Exp(0, 0), false, 0x0008)},
        {0x04BC, ShrFmlaBody(0, 1, 0, RefN(0, 1))},
        {0x0006, FormulaBody(1, 0, Exp(0, 0), false, 0x0008)}},
       -1,
       [](TDispatchWorld& w) {
         // The shared reference is relative, 0 rows and 1 column away: from A1 it gives B1 and
         // from A2 it gives B2.
         EXPECT_EQ(Text(w.Value(0, 0)), "=B1");
         EXPECT_EQ(Text(w.Value(1, 0)), "=B2");
         // The later cell keeps the shared tokens instead of a copy of its own.
         ASSERT_NE(FormulaAt(w, 1, 0), nullptr);
         EXPECT_TRUE(FormulaAt(w, 1, 0)->Get_SharesTokens());
       }},
      {"a later cell that the shared tokens do not fit gets its own copy, wrapped at the grid",
       {{0x0006, FormulaBody(65534, 0, Exp(65534, 0), false, 0x0008)},
        {0x04BC, ShrFmlaBody(65534, 65535, 0, RefN(1, 0))},
        {0x0006, FormulaBody(65535, 0, Exp(65534, 0), false, 0x0008)}},
       -1,
       [](TDispatchWorld& w) {
         // The reference is one row down. From row index 65534 it reaches index 65535, shown as
         // A65536; from 65535 it would reach 65536, past the grid, and wraps to index 0, shown as
         // A1. The wrapped cell therefore cannot use the common tokens.
         EXPECT_EQ(Text(w.Value(65534, 0)), "=A65536");
         EXPECT_EQ(Text(w.Value(65535, 0)), "=A1");
         ASSERT_NE(FormulaAt(w, 65535, 0), nullptr);
         EXPECT_FALSE(FormulaAt(w, 65535, 0)->Get_SharesTokens());
       }},
      {"a second SHRFMLA of the anchor serves its own formula; the first stays for the rest",
       {{0x0006, FormulaBody(0, 0, Exp(0, 0), false, 0x0008)},
        {0x04BC, ShrFmlaBody(0, 2, 0, RefN(0, 1))},
        {0x0006, FormulaBody(1, 0, Exp(0, 0), false, 0x0008)},
        {0x04BC, ShrFmlaBody(0, 2, 0, RefN(0, 2))},
        {0x0006, FormulaBody(2, 0, Exp(0, 0), false, 0x0008)}},
       -1,
       [](TDispatchWorld& w) {
         // The second SHRFMLA follows the FORMULA in row 1, so that cell takes its offset of two
         // columns and reads C2. The cell in row 2 names the same anchor but still gets the first
         // formula, one column away, which is B3.
         EXPECT_EQ(Text(w.Value(1, 0)), "=C2");
         EXPECT_EQ(Text(w.Value(2, 0)), "=B3");
       }},
      {"STRING gives the formula its text result",
       {{0x0006, FormulaBody(0, 0, Int(1), true)}, {0x0207, StringBody("abc")}},
       -1,
       [](TDispatchWorld& w) {
         ASSERT_NE(FormulaAt(w, 0, 0), nullptr);
         // The text is read from the formula's stored result, because w.Value would return the
         // formula itself.
         EXPECT_EQ(TCellValue::FromFormulaValue(FormulaAt(w, 0, 0)->Get_FormulaValue()).ToString().Value(),
                   u"abc");
       }},
      {"FORMULA bodies long, short, then long again are each read whole",
       {{0x0006, FormulaBody(0, 0, DispatchCat({Int(1), Int(2), {0x03}, Int(3), {0x03}}))},
        {0x0006, FormulaBody(1, 0, Int(7))},
        {0x0006, FormulaBody(2, 0, DispatchCat({Int(4), Int(5), {0x03}}))}},
       -1,
       [](TDispatchWorld& w) {
         // The tokens are in postfix order: 1, 2, add, 3, add becomes 1+2+3. Placing a short body
         // between two long ones would show bytes left over from an earlier record in a later
         // formula.
         EXPECT_EQ(Text(w.Value(0, 0)), "=1+2+3");
         EXPECT_EQ(Text(w.Value(1, 0)), "=7");
         EXPECT_EQ(Text(w.Value(2, 0)), "=4+5");
       }},
      {"FORMULA, LABELSST at its cell, then STRING",
       {{0x0006, FormulaBody(0, 0, Int(1), true)},
        {0x00FD, CellBody(0, 0, 0, {0, 0, 0, 0})},
        {0x0207, StringBody("abc")}},
       4,
       nullptr},
      {"ARRAY with no FORMULA before it", {{0x0221, ArrayBody(0, 1, 0, Int(7))}}, 4, nullptr},
      {"STRING with no FORMULA before it", {{0x0207, StringBody("x")}}, 4, nullptr},
      {"SHRFMLA with no FORMULA before it", {{0x04BC, ShrFmlaBody(0, 1, 0, RefN(0, 1))}}, 4, nullptr},
      {"SHRFMLA after a FORMULA that is not shared",
       {{0x0006, FormulaBody(0, 0, Int(1))}, {0x04BC, ShrFmlaBody(0, 1, 0, RefN(0, 1))}},
       4,
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // One shared string is present from the start, so the LABELSST case can refer to entry 0 and
    // its error does not come from a missing string.
    TDispatchWorld w({"s0"});
    const int error = XlsErrorOf([&] { w.Load(Stream(c.records)); });
    EXPECT_EQ(error, c.error);
    if (error == -1 && c.check) c.check(w);
  }
}

// A STRING body starts with a two-byte character count, low byte first, and a flag byte that says
// how the characters are stored and what else is in the record. The cases change one of these at a
// time.
TEST(RecordDispatcher, StringRecordsGiveTheFormulaItsText) {
  struct TStringCase {
    const char* what;
    DispatchRecords after;  // the STRING record and what follows it
    int error;
    std::u16string text;
  };
  // With flag 0x08 a two-byte run count comes before the characters and four bytes per run after
  // them. With 0x04 a four-byte size comes before and that many bytes after. A CONTINUE starts
  // with a flag byte of its own: of five characters, three are read as 8-bit and the last two as
  // 16-bit. Bytes beyond the count are ignored, but too few give error 14.
  const std::vector<TStringCase> cases = {
      {"8-bit characters above 127", {{0x0207, {3, 0, 0, 'a', 0xE9, 0xFF}}}, -1, u"a\u00E9\u00FF"},
      {"16-bit characters", {{0x0207, {2, 0, 1, 0xAC, 0x20, '1', 0}}}, -1, u"\u20AC1"},
      {"bytes after the counted characters", {{0x0207, {1, 0, 0, 'a', 'b'}}}, -1, u"a"},
      {"formatting runs after the characters",
       {{0x0207, {2, 0, 0x08, 1, 0, 'h', 'i', 0, 0, 0, 0}}},
       -1,
       u"hi"},
      {"phonetic data after the characters", {{0x0207, {2, 0, 0x04, 2, 0, 0, 0, 'h', 'i', 0, 0}}}, -1, u"hi"},
      {"characters going on in a CONTINUE, wider there",
       {{0x0207, {5, 0, 0, 'a', 'b', 'c'}}, {0x003C, {1, 0x16, 0x04, 'b', 0}}},
       -1,
       u"abc\u0416b"},
      {"more characters counted than the record holds", {{0x0207, {5, 0, 0, 'a', 'b'}}}, 14, u""},
      {"16-bit characters cut short", {{0x0207, {2, 0, 1, 'a', 0, 'b'}}}, 14, u""},
  };
  for (const TStringCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The same FORMULA goes ahead of each case's records, so that the STRING has a formula to
    // complete.
    DispatchRecords records = {{0x0006, FormulaBody(0, 0, Int(1), true)}};
    records.insert(records.end(), c.after.begin(), c.after.end());
    TDispatchWorld w({"s0"});
    EXPECT_EQ(XlsErrorOf([&] { w.Load(Stream(records)); }), c.error);
    // After a failed load there is no text to compare, so the case ends with the error code.
    if (c.error != -1) continue;
    ASSERT_NE(FormulaAt(w, 0, 0), nullptr);
    EXPECT_EQ(FormulaAt(w, 0, 0)->Get_FormulaValue().Text, c.text);
  }
}

TEST(RecordDispatcher, TextCellsBecomeSharedStrings) {
  TDispatchWorld w;
  // A LABEL body is the cell's position followed by the same count, flag and characters as a
  // STRING, so StringBody can supply its tail.
  Bytes label = CellBody(2, 3, 0, StringBody("plain"));
  w.Load(Stream({{0x0204, label}}));
  // The world was made without strings, so the one entry must come from the LABEL.
  EXPECT_EQ(w.globals.Get_SST().Get_Count(), 1);
  EXPECT_EQ(Text(w.Value(2, 3)), "plain");
  const TCell cell = w.sheet->Cells->GetCell(2, 3);
  // The cell holds an entry of the shared strings, as a LABELSST cell does, and not a label record
  // of its own.
  EXPECT_NE(dynamic_cast<TSSTEntry*>(cell.Get_AsCell(w.sheet->Cells->Get_Records())), nullptr);
}

// What these records do depends on what was read before them: an open custom view, the last
// hyperlink, or a sheet instead of the globals. Where the needed neighbour is missing, the load
// has to fail.
TEST(RecordDispatcher, SheetRecordsThatDependOnTheirNeighbours) {
  Bytes view(64, 0);
  view[0] = 1;  // a GUID that is not the empty one
  const std::vector<TCase> cases = {
      {"margins inside a custom view change only the view",
       {{0x0026, DoubleBody(1.5)},
        {0x01AA, view},
        {0x0026, DoubleBody(2.5)},
        {0x01AB, {}},
        {0x0027, DoubleBody(3.5)}},
       -1,
       [](TDispatchWorld& w) {
         // The sheet keeps 1.5 although 2.5 was read later, because that margin came between the
         // view's opening and closing records. Once 0x01AB has closed the view, margins go to the
         // sheet again, as the 3.5 shows.
         EXPECT_EQ(w.sheet->PageSetup->LeftMargin, 1.5);
         EXPECT_EQ(w.sheet->PageSetup->RightMargin, 3.5);
         ASSERT_EQ(w.sheet->CustomViews.Get_Count(), 1);
         EXPECT_EQ(w.sheet->CustomViews.Views[0]->PageSetup->LeftMargin, 2.5);
         EXPECT_NE(w.sheet->CustomViews.Views[0]->PageSetup->RightMargin, 3.5);
       }},
      {"HLINKTOOLTIP with no HLINK before it", {{0x0800, Zeros(16)}}, 4, nullptr},
      {"an HLINK with a CONTINUE piece is one link, and its tip still follows it",
       {{0x01B8, Piece(LongHLinkBody(4200), 0, 8224)},
        {0x003C, Piece(LongHLinkBody(4200), 8224, 36 + 8400)},
        {0x0800, {0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 't', 0, 0, 0}}},
       -1,
       [](TDispatchWorld& w) {
         // With n = 4200 the body has 8436 bytes: 8224 in the HLINK and the remaining 212 in the
         // CONTINUE. The path comes back as 4199 letters, without its closing null, and the tip
         // finds its link although a CONTINUE stands between them.
         ASSERT_EQ(w.sheet->HLinks->Count(), 1);
         const THyperLink link = w.sheet->HLinks->Item(0).GetProperties();
         EXPECT_EQ(link.Text, std::u16string(4199, u'p'));
         EXPECT_EQ(link.ScreenTip, u"t");
       }},
      {"a DV whose formulas run on into a CONTINUE piece",
       {{0x01B2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
        {0x01BE, {0x01, 0, 0x08, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0x1E}},
        {0x003C, {1, 0, 3, 0, 0, 0, 0x1E, 10, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0}}},
       -1,
       [](TDispatchWorld& w) {
         // The DV ends right after the token byte 0x1E, and the two-byte operand of that token
         // opens the CONTINUE. The rest of that piece holds the second formula and one range, rows
         // 0 to 4 of column 0. A reader that handled the pieces separately would lose the first
         // formula.
         ASSERT_EQ(w.sheet->DataValidation->Count(), 1);
         const TDataValidation& dv = w.sheet->DataValidation->Item(0);
         EXPECT_NE(dv.FirstFormula, nullptr);
         EXPECT_NE(dv.SecondFormula, nullptr);
         EXPECT_EQ(dv.GetRanges(false), (std::vector<TXlsCellRange>{TXlsCellRange::Create(0, 0, 4, 0)}));
       }},
      {"CF before any CONDFMT", {{0x01B1, Zeros(12)}}, 33, nullptr},
      {"CHART inside a worksheet", {{0x1002, Zeros(16)}}, 4, nullptr},
      {"XFEXT outside the globals", {{0x087D, Zeros(20)}}, 4, nullptr},
      {"XFCRC outside the globals", {{0x087C, Zeros(20)}}, 4, nullptr},
      {"a protected-range FEAT with continuations is kept whole",
       {{0x0868,
         [] {
           Bytes b(27, 0);
           // The body repeats its own record identifier, 0x0868, low byte first.
           b[0] = 0x68;
           b[1] = 0x08;
           b[12] = 2;  // protected ranges
           return b;
         }()},
        {0x0812, Zeros(8)}},
       -1,
       [](TDispatchWorld& w) {
         // The continuation is attached to the FEAT through Continue, so the list holds one
         // record, not two.
         ASSERT_EQ(w.sheet->Feat.Get_Count(), 1);
         const auto* feat = dynamic_cast<const TxBaseRecord*>(w.sheet->Feat.Get_Item(0));
         ASSERT_NE(feat, nullptr);
         EXPECT_NE(feat->Continue, nullptr);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TDispatchWorld w;
    const int error = XlsErrorOf([&] { w.Load(Stream(c.records)); });
    EXPECT_EQ(error, c.error);
    if (error == -1 && c.check) c.check(w);
  }
}

TEST(RecordDispatcher, SheetRecordsInTheGlobalsAreRefused) {
  // BLANK and LABELSST bring shared values (the one blank record, an entry of the shared strings):
  // refusing them must leave those alone.
  const std::pair<std::uint16_t, Bytes> cells[] = {{0x0203, CellBody(0, 0, 0, Zeros(8))},
                                                   {0x0201, CellBody(0, 0, 0, {})},
                                                   {0x00FD, CellBody(0, 0, 0, {0, 0, 0, 0})}};
  for (const auto& [id, body] : cells) {
    SCOPED_TRACE(Hex4(id));
    // One string is in the table beforehand, so the final count can show whether a refused
    // LABELSST took it away.
    TDispatchWorld w({"kept"});
    TStreamBuilder b;
    b.Add(id, body).Add(0x000A, {});
    w.data = b.Get();
    TMemoryRecordStream stream(w.data);
    TRecordLoaderContext context;
    context.SST = &w.globals.Get_SST();
    TXlsRecordLoader loader(stream, context, nullptr, nullptr, nullptr);
    loader.AttachDispatcher(std::make_unique<RecordDispatcher>(&w.globals, &loader));
    // Records are loaded one by one here and not through w.Load, so the first header has to be
    // read before LoadRecord is called.
    loader.ReadHeader();
    EXPECT_EQ(XlsErrorOf([&] { loader.LoadRecord(true); }), 4);
    EXPECT_EQ(w.globals.Get_SST().Get_Count(), 1);
  }
}

// Loads the records into the globals, one LoadRecord(true) each.
void LoadGlobals(TDispatchWorld& w, const DispatchRecords& records) {
  // Data, stream and loader are stored in the world because each refers to the one before it and
  // has to outlive this function.
  TStreamBuilder b;
  for (const auto& [id, body] : records) b.Add(id, body);
  b.Add(0x000A, {});
  w.data = b.Get();
  w.stream = std::make_unique<TMemoryRecordStream>(w.data);
  w.loader = std::make_unique<TXlsRecordLoader>(*w.stream, TRecordLoaderContext{}, nullptr, nullptr, nullptr);
  w.loader->AttachDispatcher(std::make_unique<RecordDispatcher>(&w.globals, w.loader.get()));
  w.loader->ReadHeader();
  // The loop runs once more than there are records, to take the EOF too: two records need three
  // calls. This works as long as each record is loaded by its own call, so a list with a CONTINUE
  // in it would not fit.
  for (std::size_t i = 0; i <= records.size(); ++i) w.loader->LoadRecord(true);
}

TEST(RecordDispatcher, WorkbookRecordsAndValues) {
  const std::vector<std::pair<DispatchRecords, std::function<void(TDispatchWorld&)>>> cases = {
      // PRECISION says whether full precision is used: the workbook keeps the opposite.
      {{{0x000E, {1, 0}}}, [](TDispatchWorld& w) { EXPECT_FALSE(w.globals.PrecisionAsDisplayed); }},
      {{{0x000E, {0, 0}}}, [](TDispatchWorld& w) { EXPECT_TRUE(w.globals.PrecisionAsDisplayed); }},
      {{{0x0022, {1, 0}}, {0x0040, {1, 0}}, {0x008D, {2, 0}}},
       [](TDispatchWorld& w) {
         EXPECT_TRUE(w.globals.Date1904);
         EXPECT_TRUE(w.globals.Backup);
         EXPECT_EQ(w.globals.HideObj, 2);
       }},
      {{{0x003D, Zeros(18)}, {0x003D, Zeros(18)}},
       [](TDispatchWorld& w) {
         // In the globals each WINDOW1 adds a window, so two records leave two entries.
         ASSERT_EQ(w.globals.Windows.size(), 2u);
         EXPECT_NE(w.globals.Windows[1], nullptr);
       }},
      // The drawing group reads its stream; records of a later model stay raw, in file order; the
      // interface section keeps its own.
      {{{0x00EB, {0x0F, 0, 0, 0xF0, 0, 0, 0, 0}},
        {0x1234, Zeros(2)},
        {0x00E1, {0xB0, 0x04}},
        {0x0193, Zeros(2)},
        {0x00E2, {}}},
       [](TDispatchWorld& w) {
         EXPECT_TRUE(w.globals.DrawingGroup->HasRoot());
         EXPECT_EQ(w.globals.OtherRecords.Get_Count(), 1);
         // The section counts its own borders: 0x00E1, the record inside it and 0x00E2 make three.
         // The unknown 0x1234 came before the section opened, so it is the single entry in the
         // workbook's list.
         EXPECT_EQ(w.globals.Get_FileEncryption().OtherRecords.Get_Count(), 3);
         EXPECT_FALSE(w.globals.InInterface);
       }},
  };
  for (const auto& [records, check] : cases) {
    TDispatchWorld w;
    LoadGlobals(w, records);
    check(w);
  }
}

TEST(RecordDispatcher, CalcModeReadInASheetSetsTheWorkbook) {
  TDispatchWorld w;
  // Both records follow a worksheet BOF and are read as the sheet's, yet the calculation mode is
  // expected in the workbook's options.
  w.Load(Stream({{0x000D, {0, 0}}, {0x003D, Zeros(18)}}));
  EXPECT_EQ(w.globals.CalcOptions.CalcMode, 0);
  // A sheet's own WINDOW1 is dropped in a file of many sheets.
  EXPECT_TRUE(w.globals.Windows.empty());
}

TEST(RecordDispatcher, ASecondSharedStringTableCannotFreeTheStringsOfLoadedCells) {
  TDispatchWorld w({"first"});
  // The cell is loaded first and refers to "first". The table that follows would replace the
  // strings under it, so it is refused with error 4, and the cell must still read its text
  // afterwards.
  EXPECT_EQ(XlsErrorOf([&] {
              w.Load(Stream({{0x00FD, CellBody(0, 0, 0, {0, 0, 0, 0})}, {0x00FC, SstBody({"second"})}}));
            }),
            4);
  EXPECT_EQ(Text(w.Value(0, 0)), "first");
  // An empty table has nothing to free: a second one is read.
  TDispatchWorld empty;
  // The second table is accepted because the first had no entries, and entry 0 is then "only".
  empty.Load(Stream(
      {{0x00FC, SstBody({})}, {0x00FC, SstBody({"only"})}, {0x00FD, CellBody(1, 1, 0, {0, 0, 0, 0})}}));
  EXPECT_EQ(Text(empty.Value(1, 1)), "only");
}

}  // namespace
}  // namespace xlstest
