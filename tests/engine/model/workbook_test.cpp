// The workbook: the binary load loop over hand-made record lists (sheet kinds, stray records
// between sections, streams cut short, virtual reading that picks sheets), the checks and fixes
// before a save, the BOUNDSHEET positions of a written stream, and the edits across sheets.
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "engine/core/formula_holders.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/name_record.h"
#include "engine/functions/worksheet_functions.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/sheet_window.h"
#include "engine/records/window_records.h"
#include "engine/shapes/theme.h"
#include "engine/storage/protection.h"
#include "engine/storage/xor_encryption.h"
#include "engine/styles/style_records.h"
#include "engine/styles/theme_record.h"
#include "engine/styles/xf_records.h"
#include "tests/engine/model/workbook_fixture.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using booktest::Bof;
using booktest::BoundSheet;
using booktest::Eof;
using booktest::Number;
using booktest::Stream;
using booktest::TBookWorld;
using booktest::TScriptedReader;
using modeltest::Bytes;
using modeltest::Record;
using modeltest::XlsErrorOf;

namespace booktest {

// The first list is taken by value, so callers can extend a shared list such as three or four and
// use it again unchanged.
std::vector<Record> Cat(std::vector<Record> a, const std::vector<Record>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------- the load loop

TEST(WorkbookLoad, SectionsBetweenAndAfterTheSheets) {
  const std::vector<Record> three = Stream({0x10, 0x10, 0x10});
  std::vector<Record> strayEof = Stream({0x10, 0x10});
  // Index 7 is the second sheet's BOF: one BOF, two BOUNDSHEETs and one EOF for the globals, then
  // three records for the first sheet. The stray record therefore lands exactly between two
  // sheets.
  strayEof.insert(strayEof.begin() + 7, Eof());
  std::vector<Record> strayOther = Stream({0x10, 0x10});
  strayOther.insert(strayOther.begin() + 7, Record{0x0042, {0xE4, 0x04}});
  std::vector<Record> cutShort = Stream({0x10, 0x10});
  // Dropping three records removes the whole second sheet, while the globals still name two.
  cutShort.resize(cutShort.size() - 3);
  struct Case {
    const char* name;
    std::vector<Record> records;
    int error;
    int sheets;
  };
  // An error of -1 means that the load succeeded. The sheet count is checked after failures as
  // well: a sheet finished before the bad record stays in the workbook, so both streams that break
  // after their first sheet leave 1.
  const Case cases[] = {
      {"only an EOF", {Eof()}, -1, 0},
      {"a first record that is no BOF", {Number(0, 0, 1), Eof()}, 4, 0},
      {"three named sheets, then more bytes", Cat(three, {Bof(0x10), Eof()}), -1, 3},
      {"an EOF between sections", strayEof, -1, 2},
      {"another record between sections", strayOther, 4, 1},
      {"a stream ending before its second sheet", cutShort, 4, 1},
  };
  for (const Case& c : cases) {
    TBookWorld w;
    EXPECT_EQ(w.Load(c.records), c.error) << c.name;
    EXPECT_EQ(w.book.Sheets().Get_Count(), c.sheets) << c.name;
  }
  TBookWorld w;
  ASSERT_EQ(w.Load(Cat(three, {Bof(0x10), Eof()})), -1);
  // Loading ends once the three named sheets are read, so the extra BOF and EOF are still waiting
  // in the loader.
  EXPECT_EQ(w.loader->Remaining(), 2u);
  EXPECT_TRUE(w.book.Get_GlobalsLoaded());
  EXPECT_EQ(w.loader->currentSheets, (std::vector<std::int32_t>{0, 0, 1, 2}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.A1(i), i + 1);
}

TEST(WorkbookLoad, EachSubstreamTypeMakesItsSheetKind) {
  // A chart sheet with an embedded substream of its own stays whole: the next sheet still loads.
  std::vector<Record> records = Stream({0x10, 0x40, 0x20, 0x0100});
  // Index 12 is the third sheet's BOF: the globals take 1 + 4 + 1 records and the two sheets
  // before it 3 each. The embedded substream goes in right behind that BOF, so its own EOF comes
  // before the one that ends the sheet.
  const auto chart = records.begin() + 1 + 4 + 1 + 6;
  records.insert(chart + 1, {Bof(0x20), Record{0x1002, Bytes(16, 0)}, Eof()});
  for (int i = 0; i < 4; ++i) {
    // Positions here are record indexes. The first three sheets start at 6, 9 and 12; the fourth
    // would start at 15 but is pushed to 18 by the three inserted records.
    const std::uint32_t pos = 6 + 3 * i + (i == 3 ? 3 : 0);
    records[1 + i] = BoundSheet(pos, u"S" + std::u16string(1, static_cast<char16_t>(u'1' + i)));
  }
  TBookWorld w;
  ASSERT_EQ(w.Load(records), -1);
  ASSERT_EQ(w.book.Sheets().Get_Count(), 4);
  EXPECT_EQ(w.book.SheetType(0), kWorksheetKind);
  EXPECT_EQ(w.book.SheetType(1), kMacroSheetKind);
  EXPECT_EQ(w.book.SheetType(2), kUnsupportedSheetKind);
  EXPECT_EQ(w.book.SheetType(3), kUnsupportedSheetKind);
  // Had the embedded EOF ended the sheet, fewer than five records would be kept and the rest would
  // be met between sections.
  EXPECT_EQ(w.Sheet(2).UnknownRecords.Get_Count(), 5);  // NUMBER, BOF, chart record, EOF, EOF
  EXPECT_TRUE(w.book.IsWorkSheet(0));
  EXPECT_FALSE(w.book.IsWorkSheet(1));
  // WorkSheets refuses a sheet of another kind by throwing, so callers that can't be sure of the
  // kind have to ask IsWorkSheet first.
  EXPECT_THROW(w.book.WorkSheets(2), rtl::Exception);
  EXPECT_EQ(w.book.WorkSheets(0).Get_SheetType(), kWorksheetKind);
}

TEST(WorkbookLoad, VirtualReadingFollowsTheSheetsTheHandlerNames) {
  const std::vector<Record> four = Stream({0x10, 0x10, 0x10, 0x10});
  {
    // The third sheet first: the first two exist, empty; then the first is asked for again.
    TScriptedReader reader({u"S3", u"s1"});
    TBookWorld w;
    std::u16string message;
    w.NewLoader(four, &reader);
    // Reaching S3 has already created the two sheets before it, so the later request for the first
    // one can't be met. It is found although the handler writes s1 for S1, and the message repeats
    // the handler's spelling.
    EXPECT_EQ(XlsErrorOf([&] { w.book.LoadFromStream(*w.loader); }, &message), 88);
    EXPECT_EQ(message, u"Sheet \"s1\" has already been processed and can't be read again.");
    ASSERT_EQ(w.book.Sheets().Get_Count(), 3);
    EXPECT_EQ(w.A1(0), 0);
    EXPECT_EQ(w.A1(1), 0);
    EXPECT_EQ(w.A1(2), 3);
    // One jump, straight to sheet index 2; the failed request causes no second move.
    EXPECT_EQ(w.loader->moves, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(reader.flushes, (std::vector<std::int32_t>{3}));
  }
  {
    // Leaving sheet 1 at its first cell goes on at sheet 2's BOF; an empty name ends reading
    // with the rest of the sheets there, empty.
    TScriptedReader reader({u"S1", u"S2", u""});
    TBookWorld w;
    ASSERT_EQ(w.Load(Cat(Stream({0x10, 0x10, 0x10}), {}), &reader), -1);
    ASSERT_EQ(w.book.Sheets().Get_Count(), 3);
    EXPECT_EQ(w.A1(0), 1);
    EXPECT_EQ(w.A1(1), 2);
    EXPECT_EQ(w.A1(2), 0);
  }
  {
    TScriptedReader reader({u"S1", u"S2"});
    TBookWorld w;
    w.NewLoader(Stream({0x10, 0x10}), &reader);
    // Stopping inside the first sheet leaves records of it unread, so the loader must move to
    // sheet 1 instead of just reading on. The value 2 in that sheet's A1 shows that the jump
    // landed on the right section.
    w.loader->stopAtFirstCell = true;
    ASSERT_NO_THROW(w.book.LoadFromStream(*w.loader));
    EXPECT_EQ(w.loader->moves, (std::vector<std::int32_t>{1}));
    EXPECT_EQ(w.A1(1), 2);
  }
  {
    // Nothing wanted at all: every sheet is there, empty.
    TScriptedReader reader({});
    TBookWorld w;
    ASSERT_EQ(w.Load(four, &reader), -1);
    EXPECT_EQ(w.book.Sheets().Get_Count(), 4);
    EXPECT_EQ(w.A1(0), 0);
  }
  {
    TScriptedReader reader({u"Nope"});
    TBookWorld w;
    w.NewLoader(four, &reader);
    // Only ETabulonCoreException is caught, so an exception of another type fails the test instead
    // of passing for an unknown sheet.
    try {
      w.book.LoadFromStream(*w.loader);
      ADD_FAILURE() << "an unknown sheet was read";
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 9);
    }
  }
}

// The fill list holds its two reserved fills before the first XF is read, and an encrypted
// file's password becomes the open password it is saved with again.
TEST(WorkbookLoad, ReservedFillsAndTheOpenPassword) {
  struct Case {
    const char* name;
    bool encrypted;
    bool withProtection;
    std::u16string openPassword;
  };
  const Case cases[] = {
      {"an encrypted file", true, true, u"s3cret"},
      {"a plain file keeps the caller's password", false, true, u"before"},
      {"no protection object", true, false, u""},
  };
  for (const Case& c : cases) {
    TBookWorld w;
    w.NewLoader(Stream({0x10}));
    TProtection protection(&w.xls);
    protection.OpenPassword = u"before";
    // The password text is set in all cases but the engine only for encrypted ones. The plain case
    // thus shows that the engine's presence, not a filled Password, decides whether OpenPassword
    // is replaced.
    w.loader->encryption.Password = u"s3cret";
    if (c.encrypted) w.loader->encryption.SetEngine(std::make_unique<TXorEncryption>(u"s3cret"));
    w.book.LoadFromStream(*w.loader, c.withProtection ? &protection : nullptr);
    if (c.withProtection) {
      EXPECT_EQ(protection.OpenPassword, c.openPassword) << c.name;
    }
    const TPatternList& fills = w.book.Globals().Get_Patterns();
    // An assertion, since Item(0) and Item(1) below need both entries to exist.
    ASSERT_GE(fills.Get_Count(), 2) << c.name;
    EXPECT_EQ(fills.Item(0).Pattern, TTbnPatternStyle::None) << c.name;
    EXPECT_EQ(fills.Item(1).Pattern, TTbnPatternStyle::Gray125) << c.name;
  }
}

// ---------------------------------------------------------------- saving

// A workbook of n empty worksheets over required globals.
void MakeBook(TBookWorld& w, int n) {
  w.book.Globals().EnsureRequiredRecords(true);
  // Puts n new sheets before position 0; the workbook has none yet when the tests call this.
  w.book.InsertSheets(false, -1, nullptr, n, 0);
}

// Each call builds fresh save data, so a test may save, change the book and save again. Exceptions
// pass through to the caller, which the tests of refused saves depend on.
Bytes Save(TBookWorld& w) {
  TSaveData sd(&w.xls, nullptr, &w.book.Globals(), 0, 0);
  return modeltest::Capture([&](IDataStream& s) { w.book.SaveToStream(s, sd); });
}

TEST(WorkbookSave, BoundSheetsPointAtTheirSheetsBOF) {
  TBookWorld w;
  MakeBook(w, 3);
  // Giving the sheets different contents makes their sizes differ, so an offset computed from the
  // wrong sheet's size would show.
  w.Sheet(1).Cells->SetValue(4, 2, 12.5, -1);
  w.Sheet(2).Cells->SetValue(0, 0, std::u16string(u"text"), -1);
  const Bytes bytes = Save(w);
  std::vector<std::uint32_t> offsets;
  std::vector<std::size_t> sheetBofs;
  std::size_t pos = 0;
  while (pos + 4 <= bytes.size()) {
    // Each record starts with a two-byte id and a two-byte body size, low byte first; bytes 09 08
    // give id 0x0809. The shift binds tighter than the bitwise or, so no parentheses are needed.
    const int id = bytes[pos] | bytes[pos + 1] << 8;
    const std::size_t size = bytes[pos + 2] | bytes[pos + 3] << 8;
    if (id == kBoundSheetId)
      offsets.push_back(bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 | bytes[pos + 7] << 24);
    // The BOF at position 0 opens the globals and has no BOUNDSHEET, so it is left out.
    if (id == kBofId && pos > 0) sheetBofs.push_back(pos);
    pos += 4 + size;
  }
  // Ending exactly on the last byte shows that the record sizes cover the stream without a gap or
  // a cut record.
  EXPECT_EQ(pos, bytes.size());
  ASSERT_EQ(offsets.size(), 3u);
  EXPECT_EQ(std::vector<std::size_t>(offsets.begin(), offsets.end()), sheetBofs);
}

TEST(WorkbookSave, OneSheetsRangeAlonePointsAtItsBOF) {
  TBookWorld w;
  MakeBook(w, 3);
  w.Sheet(1).Cells->SetValue(1, 1, 2.5, -1);
  w.Sheet(1).Cells->SetValue(8, 4, 9.0, -1);
  w.Sheet(2).Cells->SetValue(0, 0, 4.0, -1);
  TSaveData sd(&w.xls, nullptr, &w.book.Globals(), 0, 0);
  const Bytes bytes = modeltest::Capture(
      [&](IDataStream& s) { w.book.SaveRangeToStream(s, sd, 1, TXlsCellRange::Create(1, 1, 2, 2)); });
  std::vector<std::uint32_t> offsets;
  std::vector<std::size_t> sheetBofs;
  std::vector<std::pair<int, int>> cells;
  std::size_t pos = 0;
  for (const auto& [id, body] : modeltest::ParseRecords(bytes)) {
    if (id == kBoundSheetId) offsets.push_back(body[0] | body[1] << 8 | body[2] << 16 | body[3] << 24);
    if (id == kBofId && pos > 0) sheetBofs.push_back(pos);
    // A number can be stored as NUMBER, RK or MULRK, and all three begin with row and column, so
    // the check doesn't depend on which one the writer picks.
    if (id == 0x0203 || id == 0x027E || id == 0x00BD)
      cells.emplace_back(body[0] | body[1] << 8, body[2] | body[3] << 8);
    // ParseRecords hands over bodies without their headers, so the four header bytes are added
    // back to keep pos a true stream position.
    pos += 4 + body.size();
  }
  // The book holds three sheets, but a range save must list just the one it writes.
  ASSERT_EQ(offsets.size(), 1u);
  EXPECT_EQ(sheetBofs, (std::vector<std::size_t>{offsets[0]}));
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{1, 1}}));
  // Three sheets have indexes 0 to 2, so 3 is the first one refused.
  EXPECT_EQ(XlsErrorOf([&] {
              MemOle2 s;
              w.book.SaveRangeToStream(s, sd, 3, TXlsCellRange::Create(0, 0, 0, 0));
            }),
            34);
}

// A sheet that claims a size past 32-bit stream positions.
class THugeSheet : public TWorkSheet {
 public:
  using TBaseSection::TotalSize;
  using TWorkSheet::TWorkSheet;
  // This is 16 bytes short of 2^32. The sheet behind it starts at the size of the globals plus
  // this value, which no longer fits in 32 bits once the globals take 16 bytes or more.
  std::int64_t TotalSize(const TSaveData&) override { return 0xFFFFFFF0LL; }
};

TEST(WorkbookSave, ABOFPastFourGigabytesIsAnOverflowNotAWrappedPosition) {
  TBookWorld w;
  MakeBook(w, 2);
  auto huge = std::make_unique<THugeSheet>(&w.book.Globals(), TGuid());
  huge->EnsureRequiredRecords();
  // The huge sheet must come first: its own start still fits, and it is the start of the second
  // sheet that overflows. The list takes over ownership.
  w.book.Sheets().SetThis(0, std::move(huge));
  TSaveData sd(&w.xls, nullptr, &w.book.Globals(), 0, 0);
  try {
    // Calling the offset step directly reaches the overflow without writing any sheet. Only
    // EIntOverflow is caught, so a wrapped position ends in the failure below and another
    // exception type isn't mistaken for success.
    w.book.FixBoundSheetsOffset(nullptr, sd);
    ADD_FAILURE() << "no overflow";
  } catch (const rtl::EIntOverflow&) {
  }
}

// Records what the workbook announces before writing.
class TExpectingStream : public MemOle2 {
 public:
  // Sizes are collected in a list so that a repeated announcement is noticed too. At keeps the
  // position at the latest call and stays -1 if there was none.
  void ExpectSize(std::int64_t bytes) override {
    Expected.push_back(bytes);
    At = Get_Position();
  }
  std::vector<std::int64_t> Expected;
  std::int64_t At = -1;
};

TEST(WorkbookSave, TheStreamIsToldItsWholeSizeBeforeTheRecords) {
  TBookWorld w;
  MakeBook(w, 3);
  w.Sheet(1).Cells->SetValue(4, 2, 12.5, -1);
  w.Sheet(2).Cells->SetValue(0, 0, std::u16string(u"text"), -1);
  TSaveData sd(&w.xls, nullptr, &w.book.Globals(), 0, 0);
  TExpectingStream s;
  w.book.SaveToStream(s, sd);
  EXPECT_EQ(s.At, 0);
  // Comparing with a one-element list checks two things at once: the size is announced exactly
  // once, and it equals the number of bytes that were then written.
  EXPECT_EQ(s.Expected, (std::vector<std::int64_t>{static_cast<std::int64_t>(s.GetBytes().size())}));
}

TEST(WorkbookSave, SheetCountMustMatchTheBoundSheets) {
  TBookWorld w;
  MakeBook(w, 2);
  // Deleting through the sheet list bypasses the workbook, so the globals keep two BOUNDSHEETs for
  // one remaining sheet. The save must stop at that mismatch.
  w.book.Sheets().DeleteSheets(1, 1);
  EXPECT_EQ(XlsErrorOf([&] { Save(w); }), 4);
}

TEST(WorkbookSave, VisibleSheetsAndTheFirstVisibleTab) {
  const auto H = TXlsSheetVisible::Hidden;
  const auto V = TXlsSheetVisible::Visible;
  const auto VH = TXlsSheetVisible::VeryHidden;
  struct Case {
    std::vector<TXlsSheetVisible> visible;
    int selected;
    int firstTab;
    int error;
    int firstTabAfter;
  };
  const Case cases[] = {
      {{H, V, V}, 1, 0, -1, 1},  // a hidden first tab moves to the lowest visible sheet
      {{V, H, V}, 2, 1, -1, 0},   {{V, V, V}, 0, 7, -1, 0},  // past the sheets
      {{V, V, V}, 0, 2, -1, 2},                              // a visible one is kept
      {{V, H, V}, 1, 0, 41, 0},                              // the selected sheet is hidden
      {{H, VH, H}, -1, 0, 42, 0},                            // nothing visible
  };
  for (const Case& c : cases) {
    TBookWorld w;
    MakeBook(w, 3);
    for (int i = 0; i < 3; ++i) {
      w.book.Globals().SetSheetVisible(i, c.visible[i]);
      // A selected value of -1 matches no sheet, so the case with nothing visible runs with
      // nothing selected.
      w.Sheet(i).Window->Set_Selected(i == c.selected);
    }
    // The replacement is the lowest visible sheet, not the next one: with V, H, V and first tab 1
    // the result is 0, not 2. An index past the end, such as 7 with three sheets, is treated the
    // same way.
    w.book.Globals().SetFirstSheetVisible(c.firstTab);
    std::u16string message;
    EXPECT_EQ(XlsErrorOf([&] { w.book.FixSheetVisible(); }, &message), c.error) << c.firstTab;
    // After an error the first tab isn't checked, so the last column has no meaning in the failing
    // cases.
    if (c.error < 0) {
      EXPECT_EQ(w.book.Globals().GetFirstSheetVisible(), c.firstTabAfter);
    }
    if (c.error == 42) {
      EXPECT_EQ(message, u"There are not visible sheets on the file");
    }
  }
}

TEST(WorkbookSave, ActiveSheetSelectsOnlyItAndResetsTheFirstTab) {
  TBookWorld w;
  MakeBook(w, 3);
  w.Sheet(0).Window->Set_Selected(true);
  w.Sheet(2).Window->Set_Selected(true);
  w.book.Globals().SetFirstSheetVisible(2);
  // Two other sheets are selected and the first tab is 2 beforehand, so the checks below show that
  // old selections are cleared and that the tab goes back to 0.
  w.book.Set_ActiveSheet(1);
  EXPECT_EQ(w.book.Get_ActiveSheet(), 1);
  EXPECT_EQ(w.book.Globals().GetFirstSheetVisible(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(w.Sheet(i).Window->Get_Selected(), i == 1) << i;
}

// A theme changed in memory is written through the installed theme writer; without one the save
// refuses rather than dropping the theme.
class TThemeWriter : public IThemePackageWriter {
 public:
  // Four fixed bytes are enough to recognise this writer's output inside the record, whatever
  // theme is passed.
  Bytes WriteTheme(const ITheme&, const TThemeRecord&, TExcelFile*) override { return {'P', 'K', 3, 4}; }
};

TEST(WorkbookSave, AChangedThemeNeedsTheThemeWriter) {
  // Holding the scope in an optional lets the test change writers midway. It starts with none
  // installed, so the result doesn't depend on what other tests left behind.
  std::optional<morvane::testing::TThemeWriterScope> writer(std::in_place, nullptr);
  TBookWorld w;
  MakeBook(w, 1);
  // Saves anew at each call, so the same lambda shows the state before and after the theme change.
  auto themes = [&] {
    std::vector<Bytes> out;
    for (const auto& [id, body] : modeltest::ParseRecords(Save(w)))
      if (id == kThemeRecordId) out.push_back(body);
    return out;
  };
  EXPECT_TRUE(themes().empty());  // the standard theme needs no record
  w.book.Globals().Get_ThemeRecord().Theme()->SetName(u"Changed");
  EXPECT_THROW(Save(w), ETabulonException);
  // emplace destroys the old scope before it builds the new one, so the two never overlap.
  writer.emplace(std::make_unique<TThemeWriter>());
  const std::vector<Bytes> written = themes();
  writer.reset();
  ASSERT_EQ(written.size(), 1u);
  // The theme package begins after 16 bytes of fixed fields in the record body.
  EXPECT_EQ(Bytes(written[0].begin() + 16, written[0].end()), (Bytes{'P', 'K', 3, 4}));
}

// Styles read in any order are written in name order.
TEST(WorkbookSave, StyleRecordsGoOutInNameOrder) {
  TBookWorld w;
  MakeBook(w, 1);
  TStyleRecordList& styles = w.book.Globals().Get_Styles();
  styles.Add(TStyleRecord::CreateUserDefined(u"Zeta", 0, false));
  styles.Add(TStyleRecord::CreateUserDefined(u"alpha", 0, false));
  styles.Add(TStyleRecord::CreateUserDefined(u"Mid", 0, false));
  std::vector<std::string> names;
  for (const auto& [id, body] : modeltest::ParseRecords(Save(w)))
    if (id == 0x0293 && (body[1] & 0x80) == 0) names.emplace_back(body.begin() + 5, body.end());
  // The order ignores case: by character code, Mid and Zeta would both come before alpha.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Mid", "Zeta"}));
}

TEST(WorkbookSave, R1C1IsWrittenAsREFMODE0) {
  TBookWorld w;
  MakeBook(w, 1);
  EXPECT_FALSE(w.book.Get_R1C1());
  w.book.Set_R1C1(true);
  EXPECT_FALSE(w.book.Globals().CalcOptions.RefModeA1);
  int refModes = 0;
  for (const auto& [id, body] : modeltest::ParseRecords(Save(w))) {
    // Record 0x000F is REFMODE. Its value is a 16-bit word, 0 for R1C1 and 1 for A1, so the flag
    // is stored the opposite way round from Get_R1C1. Counting the hits keeps the test from
    // passing when the record is missing.
    if (id != 0x000F) continue;
    ++refModes;
    EXPECT_EQ(body, (Bytes{0, 0}));
  }
  EXPECT_EQ(refModes, 1);
}

TEST(WorkbookSave, CodeNamesOnlyWithAMacroProject) {
  TBookWorld w;
  MakeBook(w, 3);
  w.book.Globals().Get_BoundSheets().SetSheetName(0, u"Data");
  w.book.Globals().Get_BoundSheets().SetSheetName(1, u"Book");
  w.book.Globals().Get_BoundSheets().SetSheetName(2, u"Sheet3");
  // The clashes differ only in case: Data meets the third sheet's DATA, and Book meets the code
  // name of the workbook itself.
  w.Sheet(2).Set_CodeName(u"DATA");
  w.book.Globals().Set_CodeName(u"book");
  w.book.FixCodeNames();
  EXPECT_EQ(w.Sheet(0).Get_CodeName(), u"");
  w.book.Globals().Set_HasMacro(true);
  w.book.FixCodeNames();
  // A taken name gets a number appended. The first sheet already gives way to the third, so names
  // that exist further on count as taken, and a code name that is already set stays as it is.
  EXPECT_EQ(w.Sheet(0).Get_CodeName(), u"Data1");
  EXPECT_EQ(w.Sheet(1).Get_CodeName(), u"Book1");
  EXPECT_EQ(w.Sheet(2).Get_CodeName(), u"DATA");
}

// ---------------------------------------------------------------- edits across sheets

TEST(WorkbookEdit, EmptySheetsInsertedBeforeSheet1) {
  TBookWorld w;
  MakeBook(w, 1);
  TWorkbookGlobals& g = w.book.Globals();
  EXPECT_EQ(g.GetSheetName(0), u"Sheet1");
  w.Sheet(0).Cells->SetValue(0, 0, 7.0, -1);
  // An external sheet entry and a local name both point at sheet 0, and a global name uses -1.
  // Inserting three sheets in front must move the first two to 3 and leave the -1 alone.
  const std::int32_t entry = g.Get_References().AddSheet(1, 0);
  g.Get_Names().Add(TNameRecord::CreateTempName(u"Local", 0));
  g.Get_Names().Add(TNameRecord::CreateTempName(u"Global", -1));

  w.book.InsertSheets(false, -1, nullptr, 3, 0);
  ASSERT_EQ(w.book.Sheets().Get_Count(), 4);
  std::vector<std::u16string> names;
  for (int i = 0; i < 4; ++i) names.push_back(g.GetSheetName(i));
  // New sheets take the next free numbers, as Sheet1 is in use, so the names don't follow the tab
  // order.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Sheet2", u"Sheet3", u"Sheet4", u"Sheet1"}));
  EXPECT_EQ(w.A1(3), 7);
  EXPECT_EQ(g.Get_References().GetSheetsFromExternSheet(entry).FirstSheet, 3);
  EXPECT_EQ(g.Get_Names().Get_Item(0)->Sheet, 3);
  EXPECT_EQ(g.Get_Names().Get_Item(1)->Sheet, -1);
  std::int32_t found = -1;
  EXPECT_TRUE(w.book.FindSheet(u"sheet1", found));
  EXPECT_EQ(found, 3);
  // A failed search also sets the result to -1, so the earlier 3 can't be taken for a match.
  EXPECT_FALSE(w.book.FindSheet(u"Sheet9", found));
  EXPECT_EQ(found, -1);

  std::u16string message;
  // With four sheets, position 4 is still valid because it means after the last one; 5 is the
  // first that is refused.
  EXPECT_EQ(XlsErrorOf([&] { w.book.InsertSheets(false, -1, nullptr, 1, 5); }, &message), 34);
  EXPECT_EQ(message, u"Sheet number \"5\" invalid. Must be between 0 and 4");
  // The second argument has a range check of its own: 4 is refused with four sheets, although the
  // insert position is valid. Neither failure changes the number of sheets.
  EXPECT_EQ(XlsErrorOf([&] { w.book.InsertSheets(false, 4, nullptr, 1, 0); }), 34);
  EXPECT_EQ(w.book.Sheets().Get_Count(), 4);
}

TEST(WorkbookEdit, NewFileStartsOverWithEmptyGlobalsOfTheSameOwner) {
  TBookWorld w;
  ASSERT_EQ(w.Load(Stream({0x10, 0x10})), -1);
  w.book.NewFile();
  EXPECT_EQ(w.book.Sheets().Get_Count(), 0);
  EXPECT_EQ(w.book.Globals().Get_SheetCount(), 0);
  // The globals start over but must still refer to the same owning workbook object.
  EXPECT_EQ(w.book.Globals().Get_Workbook(), &w.xls);
  EXPECT_FALSE(w.book.Get_GlobalsLoaded());
}

TEST(WorkbookEdit, DeleteSheetsChecksBeforeChangingAnything) {
  TBookWorld w;
  MakeBook(w, 3);
  std::u16string message;
  EXPECT_EQ(XlsErrorOf([&] { w.book.DeleteSheets(4, 1); }, &message), 34);
  EXPECT_EQ(message, u"Sheet number \"4\" invalid. Must be between 0 and 3");
  // Once the book has a macro project, deleting a valid sheet is refused with 47. Both counts are
  // checked afterwards, because the sheet list and the globals must stay the same length.
  w.book.Globals().Set_HasMacro(true);
  EXPECT_EQ(XlsErrorOf([&] { w.book.DeleteSheets(0, 1); }), 47);
  EXPECT_EQ(w.book.Sheets().Get_Count(), 3);
  EXPECT_EQ(w.book.Globals().Get_SheetCount(), 3);
}

TEST(WorkbookEdit, RecalcNumbersSheetsFromOneAndAlwaysDetachesTheList) {
  InstallWorksheetFunctions();
  TBookWorld w;
  MakeBook(w, 2);
  for (int i = 0; i < 2; ++i) {
    w.Sheet(i).Cells->SetValue(0, 0, 10.0 * (i + 1), -1);
    w.Sheet(i).Cells->SetValue(0, 1, TCellValue(TFormula::Create(u"=A1+1")), -1);
  }
  // The list is a local variable, so the workbook object must not keep a pointer to it once Recalc
  // has returned.
  TUnsupportedFormulaList list;
  w.book.CleanFlags();
  w.book.Recalc(&w.xls, &list);
  for (int i = 0; i < 2; ++i) {
    TCellValue v;
    std::int32_t xf = 0;
    w.Sheet(i).Cells->GetValue(0, 1, -1, v, xf, nullptr);
    ASSERT_EQ(v.Kind, TCellValueKind::Formula) << i;
    // A1 holds 10 and 20, so the formulas must give 11 and 21; a formula reading the other sheet's
    // A1 would show up here.
    EXPECT_EQ(v.FormulaResult.Num, 10.0 * (i + 1) + 1) << i;
  }
  // Lists holds the pointers handed to the workbook object in order: first the list, then null to
  // detach it.
  EXPECT_EQ(w.xls.Lists, (std::vector<TUnsupportedFormulaList*>{&list, nullptr}));

  w.book.ClearFormulaResults();
  w.book.CleanFlags();
  // The forced failure shows that the list is detached on the way out of an exception as well, not
  // just after a normal end.
  w.xls.FailRecalc = true;
  EXPECT_THROW(w.book.Recalc(&w.xls, &list), ETabulonException);
  EXPECT_EQ(w.xls.Lists.back(), nullptr);
}

}  // namespace booktest
