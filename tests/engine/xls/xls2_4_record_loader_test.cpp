// The loader of the oldest worksheet files over hand-made streams: the header check, cell formats
// and their numbering, cells, fonts, formats, code pages, names, and the rebuilt layout records.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tbn_encoding.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/name_record.h"
#include "engine/model/cell_value_records.h"
#include "engine/model/col_info.h"
#include "engine/model/label_records.h"
#include "engine/model/row_record.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/xf_records.h"
#include "engine/xls/xls2_4_record_loader.h"
#include "tests/engine/support/dropped_content_reports.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/engine/xls/xls_test_support.h"

namespace xlstest {
namespace {

using namespace tabulon;

// Builds worksheet streams byte by byte, runs them through the loader and checks what a fake
// dispatcher received. Small helpers assemble the record bodies. TSheet24 puts a BOF in front,
// takes the loader through its opening calls in order and leaves it ready for LoadAll, which feeds
// it the remaining records. The tests then read the dispatcher's call list and its stored records
// by position. Most conversion tests at the end need no stream: they hand one old record body to a
// static function of the loader and compare the bytes of the newer layout.
Bytes W24(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// Joins the parts in argument order with no padding, so the offset of a field is the sum of the
// sizes before it.
Bytes Join24(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One length byte, then the characters. The cast keeps only the low 8 bits of the size, so a text
// must stay within 255 bytes.
Bytes Text24(const std::string& s) {
  Bytes b = {static_cast<std::uint8_t>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// A cell of Excel 2.x: row, column, three attribute bytes (the first holds the format), rest.
Bytes Cell2(std::uint16_t row, std::uint16_t col, std::uint8_t format, const Bytes& rest) {
  // The rest begins at byte 7: two bytes each for row and column, then three attribute bytes.
  return Join24({W24(row), W24(col), {format, 0, 0}, rest});
}

// The version word is 0x0500 for id 0x0809 and 2 for any other id, BIFF3 and BIFF4 included. That
// lets the header test show that the older versions come from the record id and not from the body.
Bytes Bof24(std::uint16_t id, std::uint16_t type = 0x0010) {
  return TStreamBuilder().Add(id, Join24({W24(id == 0x0809 ? 0x0500 : 2), W24(type)})).Get();
}

class TNamedFakeFile final : public tabulon::testing::TFakeExcelFile {
 public:
  std::u16string Get_ActiveFileName() override { return u"book.xls"; }
};

// A loader over a BOF of the given id and the records after it, every record read as the sheet's.
struct TSheet24 {
  // The calls keep a fixed order: the dispatcher is attached first, the header is checked, the
  // encoding and sheet name are set, and only then is the BOF consumed. When the constructor ends,
  // the next record read is the first one the test supplied.
  TSheet24(std::uint16_t bofId, const Bytes& records, const TEncoding* encoding = nullptr,
           IOldFileObjects* objects = nullptr)
      : Data(Join24({Bof24(bofId), records})), Stream(Data) {
    TRecordLoaderContext context;
    context.Xls = &Xls;
    context.FunctionCache = &Cache;
    Loader = std::make_unique<TXls2_4RecordLoader>(Stream, context, nullptr, &Borders, &Fills, objects);
    auto fake = std::make_unique<TFakeDispatcher>();
    // The raw pointer is taken before the move, because the loader owns the fake from
    // AttachDispatcher on. It stays usable only while the loader keeps that dispatcher.
    Dispatcher = fake.get();
    Loader->AttachDispatcher(std::move(fake));
    // EXPECT and not ASSERT: the ASSERT macros return from the function, which a constructor does
    // not allow. A failed check is recorded and the construction goes on.
    EXPECT_TRUE(Loader->CheckHeader());
    Loader->Prepare(encoding);
    Loader->SetSheetName(u"Old");
    Loader->ReadHeader();
    EXPECT_NE(Loader->LoadBOFRecord(), nullptr);
  }
  // An error of the loader leaves this loop as an exception, which is how the refusal tests see
  // it.
  void LoadAll() {
    while (!Loader->Get_Eof()) Loader->LoadRecord(&Rcx, false);
  }
  // The index counts the records the dispatcher stored, not those in the stream. A CODEPAGE in
  // front, for instance, takes no place, so the label after it is record 0. A wrong index or a
  // wrong type throws, so each use also checks the record's class.
  template <class T>
  T& Record(std::size_t i) const {
    return dynamic_cast<T&>(*Dispatcher->Records.at(i));
  }
  const Bytes& Body(std::size_t i) const { return Record<TxBaseRecord>(i).Data; }

  // Members are built in the order declared and destroyed in reverse. Data must come before
  // Stream, which is built from it, and Loader comes after the file, cache and lists whose
  // addresses it is given, so it goes before they do.
  Bytes Data;
  TMemoryRecordStream Stream;
  TNamedFakeFile Xls;
  TFunctionCache Cache;
  TBorderList Borders;
  TPatternList Fills;
  TRCX Rcx;
  std::unique_ptr<TXls2_4RecordLoader> Loader;
  TFakeDispatcher* Dispatcher = nullptr;
};

// The loader gets null for its lists and an empty context here, as checking the header needs only
// the stream.
TEST(Xls2_4RecordLoader, TheHeaderCheckTakesOnlyAWorksheetBof) {
  struct Case {
    const char* what;
    Bytes data;
    bool accepted;
    std::int32_t version;
  } cases[] = {
      {"7 bytes", Zeros(7), false, 0},
      {"BOF of 8 bytes", TStreamBuilder().Add(0x0209, Join24({W24(0), W24(0x10), Zeros(4)})).Get(), false, 0},
      {"id 0x0109", Bof24(0x0109), false, 0},
      {"BIFF3 workbook type", Bof24(0x0209, 0x0100), false, 0},
      {"BIFF2", Bof24(0x0009), true, 2},
      {"BIFF3", Bof24(0x0209), true, 3},
      {"BIFF4", Bof24(0x0409), true, 4},
      {"version in the body", Bof24(0x0809), true, 5},
  };
  // An accepted BOF has a body of 4 bytes, so one with 8 is refused although its id and type fit.
  // BIFF3 and BIFF4 carry 2 in the body yet answer 3 and 4, from the id; 0x0809 answers 5 out of
  // the body's 0x0500. Versions are compared for accepted streams only.
  for (const Case& c : cases) {
    TMemoryRecordStream stream(c.data);
    TXls2_4RecordLoader loader(stream, TRecordLoaderContext{}, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(loader.CheckHeader(), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(loader.Get_Version(), c.version) << c.what;
    }
  }
}

// Three XF records give five formats, because a style and a plain format are added, and cell
// formats move up by two: 1 becomes 3 and 0 becomes 2. Format 63 refers to the last 0x0044 record.
// Before there is one it counts as 63 itself and gives 65; after the record with 7 it gives 7 + 2
// = 9.
TEST(Xls2_4RecordLoader, Biff2FormatsComeAfterAStyleAndAPlainFormat) {
  const Bytes xf = {0, 0, 0, 0};
  TSheet24 sheet(0x0009, TStreamBuilder()
                             .Add(0x0043, xf)
                             .Add(0x0043, xf)
                             .Add(0x0043, xf)
                             .Add(0x0003, Cell2(1, 2, 1, Zeros(8)))
                             .Add(0x0001, Cell2(2, 0, 63, {}))
                             .Add(0x0044, W24(7))
                             .Add(0x0001, Cell2(3, 0, 63, {}))
                             .Add(0x0002, Cell2(4, 0, 0, W24(40000)))
                             .Get());
  sheet.LoadAll();
  EXPECT_EQ(sheet.Dispatcher->Calls,
            (std::vector<std::string>{"W:00E0 typed", "W:00E0 typed", "W:00E0 typed", "W:00E0 typed",
                                      "W:00E0 typed", "CELL:1,2,3:0203", "CELL:2,0,65:0201",
                                      "CELL:3,0,9:0201", "CELL:4,0,2:027E"}));
  // Five formats and three cells come first, so the integer cell is record 8. Its 40000 must be
  // read unsigned: as a signed 16-bit number it would be -25536.
  EXPECT_EQ(sheet.Record<TRKRecord>(8).GetValue(nullptr, nullptr).AsNumber(), 40000.0);
}

// The first font is followed at once by its colour record, and the stored 24 becomes index 64.
// Another record stands between the second font and its colour, so that font keeps 8, the colour a
// BIFF2 font starts with. Colour records are not stored, which makes the second font record 1.
TEST(Xls2_4RecordLoader, FontColorOnlyColoursTheFontRightBeforeIt) {
  const Bytes font = Join24({W24(200), W24(0), Text24("Arial")});
  TSheet24 sheet(0x0009, TStreamBuilder()
                             .Add(0x0031, font)
                             .Add(0x0045, W24(24))
                             .Add(0x0031, font)
                             .Add(0x000C, W24(100))
                             .Add(0x0045, W24(24))
                             .Get());
  sheet.LoadAll();
  EXPECT_EQ(sheet.Record<TFontRecord>(0).Color, TExcelColor::FromBiff8ColorIndex(64));
  EXPECT_EQ(sheet.Record<TFontRecord>(0).Name, u"Arial");
  EXPECT_EQ(sheet.Record<TFontRecord>(1).Color, TExcelColor::FromBiff8ColorIndex(8));
}

// Both 0x041E records carry the same word 0x20 before the text, and 0x001E has no such word. The
// ids are still 0, 1 and 2, so they come from a count shared by both record kinds and not from the
// file.
TEST(Xls2_4RecordLoader, FormatsAreNumberedInFileOrder) {
  TSheet24 sheet(0x0409, TStreamBuilder()
                             .Add(0x041E, Join24({W24(0x20), Text24("General")}))
                             .Add(0x041E, Join24({W24(0x20), Text24("0.00")}))
                             .Add(0x001E, Text24("#,##0"))
                             .Get());
  sheet.LoadAll();
  ASSERT_EQ(sheet.Dispatcher->Records.size(), 3u);
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(sheet.Record<TFormatRecord>(i).FormatId, i);
  EXPECT_EQ(sheet.Record<TFormatRecord>(1).FormatString, u"0.00");
}

// Each case reads the single byte 0x80, which differs between the pages: it is Ä in Mac Roman and
// the euro sign in Windows-1252.
TEST(Xls2_4RecordLoader, CodePagesAndTheCallersEncoding) {
  struct Case {
    std::uint16_t codePage;
    bool passed;
    std::u16string text;
  } cases[] = {
      {32768, false, u"\u00C4"},  // Mac Roman 0x80
      {32769, false, u"\u20AC"},
      {1200, false, u"\u20AC"},  // claims UTF-16, keeps the 8-bit page
      {32768, true, u"\u20AC"},  // the caller's Windows-1252 wins
  };
  for (const Case& c : cases) {
    // Declared before the sheet so that it outlives the loader, which receives only its address.
    TEncoding latin(1252);
    TSheet24 sheet(0x0209,
                   TStreamBuilder()
                       .Add(0x0042, W24(c.codePage))
                       .Add(0x0204, CellBody(0, 0, 0, Join24({W24(1), {0x80}})))
                       .Get(),
                   c.passed ? &latin : nullptr);
    sheet.LoadAll();
    EXPECT_EQ(sheet.Record<TLabelRecord>(0).GetValue(nullptr, nullptr).Text.Value(), c.text) << c.codePage;
  }
}

TEST(Xls2_4RecordLoader, Biff2LabelsAndStringResultsBecomeCurrentStrings) {
  // There is no XF record in this stream, so the two extra formats are not dispatched either: the
  // cell is the only call. Its format 0 is numbered 2 all the same.
  TSheet24 sheet(0x0009, TStreamBuilder().Add(0x0004, Cell2(0, 1, 0, Text24("abc"))).Get());
  sheet.LoadAll();
  EXPECT_EQ(sheet.Dispatcher->Calls, (std::vector<std::string>{"CELL:0,1,2:0204"}));
  EXPECT_EQ(sheet.Record<TLabelRecord>(0).GetValue(nullptr, nullptr).Text.Value(), u"abc");
}

TEST(Xls2_4RecordLoader, NamesBuiltInByTextInAnyCaseAreLocalToTheSheet) {
  // =1 as the name's formula (tInt 1).
  const auto name2 = [](const std::string& text) {
    // In this older layout the formula size is one byte, the 3 after the name's length. The three
    // token bytes follow the name.
    return Join24({{0, 0, 0, static_cast<std::uint8_t>(text.size()), 3},
                   Bytes(text.begin(), text.end()),
                   {0x1E, 1, 0}});
  };
  // Here the formula size is a word, and the options byte can mark a name as built in: 0x20 with
  // the one-character name 0x06.
  const auto name3 = [](std::uint8_t options, const std::string& text) {
    return Join24({{options, 0, 0, static_cast<std::uint8_t>(text.size())},
                   W24(3),
                   Bytes(text.begin(), text.end()),
                   {0x1E, 1, 0}});
  };
  // Both name layouts sit in one BIFF2 stream, so the record id decides how a name is read, not
  // the version of the sheet.
  TSheet24 sheet(0x0009, TStreamBuilder()
                             .Add(0x0018, name2("Print_Area"))
                             .Add(0x0018, name2("print_titles"))
                             .Add(0x0018, name2("Tax"))
                             .Add(0x0218, name3(0x20, std::string(1, '\x06')))
                             .Add(0x0218, name3(0, "Rate"))
                             .Get());
  sheet.LoadAll();
  ASSERT_EQ(sheet.Dispatcher->Records.size(), 5u);
  struct Expected {
    std::u16string name;
    std::int32_t sheet;
  } expected[] = {{u"\x06", 0}, {u"\x07", 0}, {u"Tax", -1}, {u"\x06", 0}, {u"Rate", -1}};
  // Sheet 0 is the one sheet of the file and -1 means the whole workbook. The built-in flag must
  // be set for exactly the names that are local, including the two recognised by their text alone.
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& name = sheet.Record<TNameRecord>(i);
    EXPECT_EQ(name.Get_Name(), expected[i].name) << i;
    EXPECT_EQ(name.Sheet, expected[i].sheet) << i;
    EXPECT_EQ((name.OptionFlags & TNameRecord::kBuiltIn) != 0, expected[i].sheet == 0) << i;
    EXPECT_TRUE(name.HasFormulaData()) << i;
  }
}

TEST(Xls2_4RecordLoader, RefusesWhatItCannotRead) {
  struct Case {
    std::uint16_t id;
    Bytes body;
    int error;
  } cases[] = {
      {0x002F, Zeros(4), 54},
      {0x003C, Zeros(4), 4},
      // A BIFF3 formula with a token that has no conversion (0x18).
      {0x0206, Join24({CellBody(0, 0, 0, Zeros(10)), W24(2), {0x18, 0x00}}), 10},
  };
  for (const Case& c : cases) {
    // The sheet is built outside the lambda, so the expected error has to come from loading the
    // records and not from the header. The 0x003C case is a continuation with no record before it
    // to continue.
    TSheet24 sheet(0x0209, TStreamBuilder().Add(c.id, c.body).Get());
    EXPECT_EQ(XlsErrorOf([&] { sheet.LoadAll(); }), c.error) << c.id;
  }
}

TEST(Xls2_4RecordLoader, FormulasArraysAndTablesGetTheCurrentLayout) {
  // BIFF2 =1+2 with result 3 at B1 in format 0; its ARRAY and a one-input TABLE.
  Bytes result(8, 0);
  const double three = 3;
  std::memcpy(result.data(), &three, 8);
  // After the result come a flag byte and a length byte of 7: two integer tokens of 3 bytes each
  // and the one-byte addition.
  const Bytes formula2 = Join24({Cell2(0, 1, 0, result), {0, 7}, {0x1E, 1, 0, 0x1E, 2, 0, 0x03}});
  TSheet24 sheet(0x0009, TStreamBuilder()
                             .Add(0x0006, formula2)
                             .Add(0x0036, Join24({W24(5), W24(6), {1, 2, 0, 1}, W24(3), W24(4)}))
                             .Get());
  sheet.LoadAll();
  // The two indexed checks need at least two calls, hence the ASSERT. They look at record ids
  // only: the formula goes out as 0x0006 and the table, 0x0036 in the file, as 0x0236.
  ASSERT_GE(sheet.Dispatcher->Calls.size(), 2u);
  EXPECT_EQ(sheet.Dispatcher->Calls[0], "S:0006 typed");
  EXPECT_EQ(sheet.Dispatcher->Calls[1], "S:0236 typed");
}

TEST(Xls2_4RecordLoader, ObjectsItCannotKeepAreReportedOncePerKind) {
  tabulon::testing::TDroppedContentReports reports;
  // The object type is the word at byte 4, and 6 is a text box. Three of them must give a single
  // report.
  const Bytes textBox = Join24({Zeros(4), W24(6), Zeros(30)});
  TSheet24 sheet(0x0409, TStreamBuilder()
                             .Add(0x005D, textBox)
                             .Add(0x005D, textBox)
                             .Add(0x005D, textBox)
                             .Add(0x001C, Join24({W24(1), W24(2), W24(2), {'o', 'k'}}))
                             .Get());
  sheet.LoadAll();
  // No object receiver was passed, so the note is reported as dropped as well. The "Old" in the
  // reports is the sheet name set by TSheet24.
  sheet.Loader->AfterLoaded();
  EXPECT_EQ(reports.Seen, (std::vector<std::string>{"Old/text boxes", "Old/notes"}));
}

class TNotes24 final : public IOldFileObjects {
 public:
  std::vector<std::string> Seen;
  void SetComment(std::int32_t sheet, std::int32_t row, std::int32_t col,
                  const std::u16string& text) override {
    // Each entry holds the place, the length and the last character, enough to show that the end
    // of a long text arrived. The text must not be empty, since back() needs a character.
    Seen.push_back(std::to_string(sheet) + ":" + std::to_string(row) + "," + std::to_string(col) + " " +
                   std::to_string(text.size()) + " " + std::string(1, static_cast<char>(text.back())));
  }
  void AddPicture(std::int32_t, std::span<const std::uint8_t>, std::span<const std::uint8_t>) override {}
};

TEST(Xls2_4RecordLoader, ALongNoteGoesOnInRecordsOfRow0xFFFF) {
  // The first record gives the full length, 3000, but holds only 2048 characters. The continuation
  // gives the length of its own part, 952, and 2048 + 952 = 3000. The last letter is a z, so a
  // text cut short or joined wrongly would not end in it. The note in row 7 must start a new text.
  Bytes first = Join24({W24(4), W24(2), W24(3000)});
  first.insert(first.end(), 2048, 'a');
  Bytes rest = Join24({W24(0xFFFF), W24(0), W24(952)});
  rest.insert(rest.end(), 951, 'b');
  rest.push_back('z');
  TNotes24 notes;
  TSheet24 sheet(0x0209,
                 TStreamBuilder()
                     .Add(0x001C, first)
                     .Add(0x001C, rest)
                     .Add(0x001C, Join24({W24(7), W24(0), W24(2), {'o', 'k'}}))
                     .Get(),
                 nullptr, &notes);
  sheet.LoadAll();
  sheet.Loader->AfterLoaded();
  EXPECT_EQ(notes.Seen, (std::vector<std::string>{"0:4,2 3000 z", "0:7,0 2 k"}));
}

// ---- conversions of the old format and layout records

TEST(Xls2_4Conversions, CellFormats) {
  // In the framed case 0xFA is 0x80 for shading, 0x78 for the four borders and 2 for centred. The
  // result word 0x8051 holds fill 17 in its low 6 bits, then bottom style 1, then colour 64 from
  // bit 9. The plain case takes the same bytes but loses format, borders and fill while keeping
  // font and alignment. In the BIFF3 case colours 24 and 25 become 64 and 65: 64 + 65 * 128 =
  // 0x20C0.
  struct Case {
    const char* what;
    Bytes xf;
    Bytes expected;
  } cases[] = {
      // BIFF2, four borders and shading, format 5, font 1, centred: thin sides in colour 64, fill 17.
      {"BIFF2 framed",
       TXls2_4RecordLoader::GetXF2(Bytes{1, 0, 5, 0xFA}, false, false),
       {1, 0, 5, 0, 0, 0, 0x22, 0xB4, 0xC0, 0x20, 0x51, 0x80, 0x49, 0x80, 0x40, 0x20}},
      {"BIFF2 plain",
       TXls2_4RecordLoader::GetXF2(Bytes{1, 0, 5, 0xFA}, false, true),
       {1, 0, 0, 0, 0, 0, 0x22, 0xB4, 0xC0, 0x20, 0, 0, 0, 0, 0, 0}},
      {"BIFF2 style",
       TXls2_4RecordLoader::GetXF2(Bytes{0, 0, 0x40, 0}, true, true),
       {0, 0, 0, 0, 0xF5, 0xFF, 0x20, 0xB4, 0xC0, 0x20, 0, 0, 0, 0, 0, 0}},
      // BIFF3 fill: pattern 1, colours 24 and 25.
      {"BIFF3 fill",
       TXls2_4RecordLoader::GetXF3(Join24({{0, 0, 0, 0}, W24(0), W24(1 | (24 << 6) | (25 << 11)), Zeros(4)})),
       {0, 0, 0, 0, 0, 0, 0x20, 0, 0xC0, 0x20, 1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.xf, c.expected) << c.what;
}

TEST(Xls2_4Conversions, Fonts) {
  // Options 5 are bold (1) and underline (4): they come back as weight 700 and an underline byte
  // of 1, where options 0 give 400 and 0. BIFF2 stores no colour and gets 8; the BIFF3 font keeps
  // its 12.
  const Bytes biff2 = Join24({W24(240), W24(5), Text24("A")});
  EXPECT_EQ(TXls2_4RecordLoader::GetFontDataBiff24(biff2, true),
            Join24({W24(240), W24(5), W24(8), W24(700), W24(0), {1, 0, 0, 0}, Text24("A")}));
  const Bytes biff3 = Join24({W24(240), W24(0), W24(12), Text24("A")});
  EXPECT_EQ(TXls2_4RecordLoader::GetFontDataBiff24(biff3, false),
            Join24({W24(240), W24(0), W24(12), W24(400), W24(0), {0, 0, 0, 0}, Text24("A")}));
}

TEST(Xls2_4Conversions, LayoutRecords) {
  // The row of 18 has its format flag at byte 10. Format 5, taken from 0x1005, becomes 7 by the
  // same shift of two as in cells, and the flag turns into 0x80. The breaks case claims 9 entries
  // but holds one, so the count is made from the data. A short setup of 12 bytes is filled with
  // zeros to 34, and only the low four option bits survive.
  struct Case {
    const char* what;
    Bytes converted;
    Bytes expected;
  } cases[] = {
      {"row of 16", TXls2_4RecordLoader::GetRow2(Join24({W24(3), W24(0), W24(5), W24(300), Zeros(8)})),
       Join24({W24(3), W24(0), W24(5), W24(300), Zeros(8)})},
      {"row of 18 with a format",
       TXls2_4RecordLoader::GetRow2(
           Join24({W24(3), W24(0), W24(5), W24(300), {0, 0, 1}, Zeros(5), W24(0x1005)})),
       Join24({W24(3), W24(0), W24(5), W24(300), Zeros(4), {0x80, 0}, W24(7)})},
      {"column width", TXls2_4RecordLoader::GetColWidth2(Join24({{2, 4}, W24(3000)})),
       Join24({W24(2), W24(4), W24(3000), Zeros(6)})},
      {"default row height", TXls2_4RecordLoader::ConvertBiff2DefRowHeight(W24(0x80FF)),
       Join24({W24(0), W24(0xFF)})},
      {"breaks", TXls2_4RecordLoader::PageBreakToBiff8(Join24({W24(9), W24(70)})),
       Join24({W24(1), W24(70), W24(0), W24(255)})},
      {"hidden window", TXls2_4RecordLoader::Biff4To8Windows1(Join24({W24(1), W24(2), W24(3), W24(4), {1}})),
       Join24({W24(1), W24(2), W24(3), W24(4), {0x39, 0}, Zeros(4), W24(1), W24(600)})},
      {"short setup",
       TXls2_4RecordLoader::Biff4SetupToBiff8(Join24({W24(9), W24(100), W24(1), W24(1), W24(1), W24(0xFF)})),
       Join24({W24(9), W24(100), W24(1), W24(1), W24(1), W24(0x0F), Zeros(22)})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.converted, c.expected) << c.what;
  // A full setup keeps its resolutions, header and footer margins and copies.
  Bytes full = Join24({W24(9), W24(100), W24(1), W24(1), W24(1), W24(0x44), Zeros(22)});
  // Every byte gets its own offset as value, so a field moved by even one byte would show.
  for (std::size_t i = 12; i < 34; ++i) full[i] = static_cast<std::uint8_t>(i);
  const Bytes setup = TXls2_4RecordLoader::Biff4SetupToBiff8(full);
  EXPECT_EQ(Bytes(setup.begin() + 12, setup.end()), Bytes(full.begin() + 12, full.end()));
  EXPECT_EQ(setup[10], 0x04);
}

TEST(Xls2_4Conversions, WindowsAndColumnDefaults) {
  // Each of the first bytes becomes one flag bit: the ones at positions 0 and 2 give 1 + 4 = 5.
  const auto biff2 = TXls2_4RecordLoader::CreateWindow2RecordBiff2(Join24({{1, 0, 1, 0, 0}, W24(5), W24(2)}));
  EXPECT_EQ(biff2->Flags & 0x1F, 0x05);
  EXPECT_EQ(biff2->FirstRow, 5);
  EXPECT_EQ(biff2->FirstCol, 2);
  // Columns 2 to 4 with formats 0, 1 and 3: column 2 keeps its own.
  TSheet24 sheet(0x0009,
                 TStreamBuilder().Add(0x0020, Join24({W24(2), W24(5), {0, 0, 0, 1, 0, 0, 3, 0, 0}})).Get());
  sheet.LoadAll();
  EXPECT_EQ(sheet.Dispatcher->Calls, (std::vector<std::string>{"COLDEF:2:0:3:5"}));
}

}  // namespace
}  // namespace xlstest
