// The Excel 5.0/95 loader over hand-made "Book" streams: texts by code page and font character set,
// records whose layout changed, names, notes, pictures and what is left out and reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/tbn_encoding.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/name_record.h"
#include "engine/model/col_info.h"
#include "engine/model/label_records.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/xf_records.h"
#include "engine/xls/xls95_record_loader.h"
#include "tests/engine/support/dropped_content_reports.h"
#include "tests/engine/support/fake_excel_file.h"
#include "tests/engine/xls/xls_test_support.h"

namespace xlstest {
namespace {

using namespace tabulon;

// Runs the loader over hand-made streams and checks both the records it dispatches and the
// comments and pictures it hands to an object receiver. This fake receiver notes each call, with
// sizes for pictures and texts for notes. TBook95 wires a loader to a fake dispatcher and reads
// the header; LoadAll then feeds it every remaining record as part of one chosen sheet. Tests look
// records up by position, so records the loader takes in without dispatching, such as CODEPAGE,
// must be left out of the count. Several tests run one stream twice, with and without an encoding
// or a receiver, to show what that argument changes.
class TFakeOldObjects final : public IOldFileObjects {
 public:
  std::vector<std::string> Calls;
  std::vector<std::u16string> Texts;
  void SetComment(std::int32_t sheet, std::int32_t row, std::int32_t col,
                  const std::u16string& text) override {
    Calls.push_back("note " + std::to_string(sheet) + ":" + std::to_string(row) + "," + std::to_string(col));
    Texts.push_back(text);
  }
  void AddPicture(std::int32_t sheet, std::span<const std::uint8_t> obj,
                  std::span<const std::uint8_t> imData) override {
    Calls.push_back("picture " + std::to_string(sheet) + ":" + std::to_string(obj.size()) + "," +
                    std::to_string(imData.size()));
  }
};

Bytes Word(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// Plain concatenation: lengths inside a body are written by the caller and have to match the parts
// that follow.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A FONT body of the older layout with its character set and a one-letter name.
Bytes Font95(std::uint8_t charSet) {
  // The character set is byte 12 of the body: five words, then two single bytes before it. The
  // name is the length byte 1 and the letter.
  return Cat({Word(200), Word(0), Word(0x7FFF), Word(400), Word(0), {0, 0, charSet, 0, 1, 'A'}});
}

// The first word is the index of a font, counted from 0 in the order of the FONT records. It is
// the link from a cell's format to a character set.
Bytes Xf95(std::uint16_t font) { return Cat({Word(font), Word(0), Word(1), Zeros(10)}); }

// The column is always 0. The text has a length word and 8-bit characters, with no hint of its
// encoding in the record.
Bytes Label95(std::uint16_t row, std::uint16_t xf, const Bytes& bytes) {
  return CellBody(row, 0, xf, Cat({Word(static_cast<std::uint16_t>(bytes.size())), bytes}));
}

Bytes BoundSheet95(const std::string& name) {
  // The name follows a position, an option word and one length byte, so it must stay within 255
  // characters.
  Bytes b = Cat({Zeros(4), Word(0), {static_cast<std::uint8_t>(name.size())}});
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

struct TBook95 {
  // Unlike the older loader's fixture, this one does not load a BOF. A stream that starts with one
  // needs an explicit LoadBOFRecord before LoadAll. The encoding may be null; then the file's own
  // code page counts.
  explicit TBook95(const Bytes& bytes, const TEncoding* encoding = nullptr,
                   IOldFileObjects* objects = nullptr)
      : Data(bytes), Stream(Data) {
    TRecordLoaderContext context;
    context.Xls = &Xls;
    context.FunctionCache = &Cache;
    Loader = std::make_unique<TXls95RecordLoader>(Stream, context, &Borders, &Fills, encoding, objects);
    auto fake = std::make_unique<TFakeDispatcher>();
    Dispatcher = fake.get();
    Loader->AttachDispatcher(std::move(fake));
    Loader->ReadHeader();
  }
  // Every record as a sheet record of the current sheet (globals records go where they belong).
  void LoadAll(std::int32_t sheet = 0) {
    // The sheet index is set before the first record, because notes and pictures are handed on
    // with it.
    Loader->CurrentSheetIndex = sheet;
    TRCX rcx;
    while (!Loader->Get_Eof()) Loader->LoadRecord(&rcx, false);
  }
  std::u16string LabelText(std::size_t record) const {
    // Throws if the record is not a label or the index is past the end, so a shift in the
    // dispatched records does not go unnoticed.
    return dynamic_cast<TLabelRecord&>(*Dispatcher->Records.at(record))
        .GetValue(nullptr, nullptr)
        .Text.Value();
  }
  const Bytes& Body(std::size_t record) const {
    return dynamic_cast<TxBaseRecord&>(*Dispatcher->Records.at(record)).Data;
  }

  // The order matters: Stream is built from Data, and Loader is declared after the objects it gets
  // pointers to, so it is destroyed before them.
  Bytes Data;
  TMemoryRecordStream Stream;
  tabulon::testing::TFakeExcelFile Xls;
  TFunctionCache Cache;
  TBorderList Borders;
  TPatternList Fills;
  std::unique_ptr<TXls95RecordLoader> Loader;
  TFakeDispatcher* Dispatcher = nullptr;
};

// The way to a text's page is cell, XF, font, character set. Set 0 names no page of its own and
// leaves the choice to the workbook's encoding; set 128 selects 932 whatever that encoding is.
TEST(Xls95RecordLoader, CellTextsFollowTheFontsCharacterSetThenTheCodePage) {
  // Fonts 0 (set 0) and 1 (set 128); XF 0 uses font 0, XF 1 font 1. 0xC0 is U+0410 in 1251,
  // 0x82 0xA0 a hiragana letter in 932.
  const auto stream = [](std::uint16_t codePage) {
    return TStreamBuilder()
        .Add(0x0042, Word(codePage))
        .Add(0x0031, Font95(0))
        .Add(0x0031, Font95(128))
        .Add(0x00E0, Xf95(0))
        .Add(0x00E0, Xf95(1))
        .Add(0x0204, Label95(0, 0, {0xC0}))
        .Add(0x0204, Label95(1, 1, {0x82, 0xA0}))
        .Get();
  };
  TBook95 book(stream(1251));
  book.LoadAll();
  // Two fonts and two XFs take records 0 to 3, so the labels are 4 and 5.
  EXPECT_EQ(book.LabelText(4), u"\u0410");
  EXPECT_EQ(book.LabelText(5), u"\u3042");
  // The caller's encoding wins over CODEPAGE; the font's character set still picks its own page.
  TEncoding latin(1252);
  TBook95 passed(stream(1251), &latin);
  passed.LoadAll();
  // The same byte 0xC0 is now read in Windows-1252 and gives U+00C0 in place of the Cyrillic
  // letter.
  EXPECT_EQ(passed.LabelText(4), u"\u00C0");
  EXPECT_EQ(passed.LabelText(5), u"\u3042");
}

TEST(Xls95RecordLoader, CodePagesOfTheOlderFiles) {
  struct Case {
    std::uint16_t codePage;
    std::u16string text;
  } cases[] = {
      {32768, u"\u00C4"},  // Mac Roman 0x80
      {1200, u"\u20AC"},   // claims UTF-16, keeps the 8-bit page
      {32769, u"\u20AC"},
      {1251, u"\u0402"},
  };
  for (const Case& c : cases) {
    // Without FONT and XF records no character set can interfere, so the code page alone decides
    // how 0x80 is read. The label is record 0.
    TBook95 book(TStreamBuilder().Add(0x0042, Word(c.codePage)).Add(0x0204, Label95(0, 0, {0x80})).Get());
    book.LoadAll();
    EXPECT_EQ(book.LabelText(0), c.text) << c.codePage;
  }
}

TEST(Xls95RecordLoader, FormatsFollowTheLayoutTheFirstBofAnnounces) {
  // Both bodies use record id 0x041E. Under 0x0500 the text has one length byte; under 0x0600 it
  // has a length word and an option byte, so the letters start two bytes later. Read with the
  // wrong layout, "ab" would not come out.
  struct Case {
    std::uint16_t version;
    Bytes format;
  } cases[] = {
      {0x0500, {0xA4, 0, 2, 'a', 'b'}},
      {0x0600, {0xA4, 0, 2, 0, 0, 'a', 'b'}},
  };
  for (const Case& c : cases) {
    TBook95 book(
        TStreamBuilder().Add(0x0809, Cat({Word(c.version), Word(5), Zeros(4)})).Add(0x041E, c.format).Get());
    // This call reads the version that decides the layout, so it has to come before the FORMAT
    // record. The format's id 0xA4 is kept as stored, while the older loader counts its formats in
    // file order.
    book.Loader->LoadBOFRecord();
    book.LoadAll();
    ASSERT_EQ(book.Dispatcher->Records.size(), 1u) << c.version;
    const auto& format = dynamic_cast<TFormatRecord&>(*book.Dispatcher->Records[0]);
    EXPECT_EQ(format.FormatId, 0xA4);
    EXPECT_EQ(format.FormatString, u"ab");
  }
}

TEST(Xls95RecordLoader, RebuildsRecordsWhoseLayoutChanged) {
  TBook95 book(TStreamBuilder()
                   .Add(0x007D, Cat({Word(1), Word(1), Word(2048), Word(0), Word(0), Word(0)}))
                   .Add(0x001B, Cat({Word(2), Word(10), Word(20)}))
                   .Add(0x0014, {3, 'a', 'b', 'c'})
                   .Add(0x023E, Cat({Word(0x06B6), Word(5), Word(2), Zeros(4)}))
                   .Get());
  book.LoadAll();
  // Four records go in but only three are stored: the 0x0014 text arrives in the dispatcher's
  // Values.
  ASSERT_EQ(book.Dispatcher->Records.size(), 3u);
  // The options word in the stream is 0, so the 2 is set by the loader.
  EXPECT_EQ(dynamic_cast<TColInfoRecord&>(*book.Dispatcher->Records[0]).Get_Options(), 2);
  // Each break, a single word before, gains the range 0 to 255: two breaks turn 6 bytes into 14.
  EXPECT_EQ(book.Body(1), Cat({Word(2), Word(10), Word(0), Word(255), Word(20), Word(0), Word(255)}));
  // The length byte 3 becomes a length word followed by an option byte of 0 for 8-bit characters.
  EXPECT_EQ(book.Dispatcher->Values.at(0), (Bytes{3, 0, 0, 'a', 'b', 'c'}));
  const auto& window = dynamic_cast<TWindow2Record&>(*book.Dispatcher->Records[2]);
  EXPECT_EQ(window.Flags, 0x06B6);
  EXPECT_EQ(window.FirstRow, 5);
  EXPECT_EQ(window.FirstCol, 2);
  // The body in the stream has 10 bytes and the record reports 18, the length of the newer layout.
  EXPECT_EQ(window.Length, 18);
}

TEST(Xls95RecordLoader, NamesKeepTheirSheetScope) {
  // "Tax" on the second sheet (scope word 2), =1.5 as a number token.
  const Bytes name = Cat({Word(0),
                          {0, 3},
                          Word(9),
                          Word(0),
                          Word(2),
                          {0, 0, 0, 0},
                          {'T', 'a', 'x'},
                          {0x1F, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}});
  // "N" = {1} with the description "d": the array constant lies between the tokens and the texts.
  const Bytes withArray = Cat({Word(0),
                               {0, 1},
                               Word(8),
                               Word(0),
                               Word(0),
                               {0, 1, 0, 0},
                               {'N'},
                               {0x60, 0, 0, 0, 0, 0, 0, 0},
                               {1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
                               {'d'}});
  TBook95 book(TStreamBuilder().Add(0x0018, name).Add(0x0018, withArray).Get());
  book.LoadAll();
  ASSERT_EQ(book.Dispatcher->Records.size(), 2u);
  const auto& record = dynamic_cast<TNameRecord&>(*book.Dispatcher->Records[0]);
  EXPECT_EQ(record.Get_Name(), u"Tax");
  // The scope word counts sheets from 1 and the record from 0, so 2 becomes 1. A scope of 0 means
  // the whole workbook and becomes -1.
  EXPECT_EQ(record.Sheet, 1);
  EXPECT_TRUE(record.HasFormulaData());
  const auto& array = dynamic_cast<TNameRecord&>(*book.Dispatcher->Records[1]);
  EXPECT_EQ(array.Sheet, -1);
  EXPECT_TRUE(array.HasFormulaData());
  EXPECT_EQ(array.Description, u"d");
}

TEST(Xls95RecordLoader, AChartObjectIsLeftOutAndReportedOnce) {
  tabulon::testing::TDroppedContentReports reports;
  // The object type is the word at byte 4: 5 for the chart here and 8 for the picture below.
  const Bytes chartObj = Cat({Zeros(4), Word(5), Zeros(30)});
  const Bytes pictureObj = Cat({Zeros(4), Word(8), Zeros(30)});
  // The chart brings a substream of its own, from the BOF of type 0x20 to the 0x000A record. That
  // end must not be taken for the end of the sheet, which the number cell at the very end proves.
  const auto stream = TStreamBuilder()
                          .Add(0x0085, BoundSheet95("Data"))
                          .Add(0x005D, chartObj)
                          .Add(0x007F, Zeros(8))
                          .Add(0x0809, Cat({Word(0x0500), Word(0x20)}))
                          .Add(0x1001, Word(0))
                          .Add(0x000A, {})
                          .Add(0x005D, pictureObj)
                          .Add(0x007F, Zeros(8))
                          .Add(0x003C, Zeros(4))
                          .Add(0x0203, CellBody(0, 0, 0, Zeros(8)))
                          .Get();
  TBook95 book(stream);
  book.LoadAll();
  // The bound sheet and the number cell: the chart, its substream and the picture add nothing.
  EXPECT_EQ(book.Dispatcher->Calls, (std::vector<std::string>{"W:0085 typed", "CELL:0,0,0:0203"}));
  EXPECT_EQ(reports.Seen, (std::vector<std::string>{"Data/charts", "Data/pictures"}));
  // With somewhere to go the picture arrives with its continuation.
  TFakeOldObjects objects;
  TBook95 kept(stream, nullptr, &objects);
  kept.LoadAll();
  // The object body has 4 + 2 + 30 = 36 bytes and the image data 8 + 4 = 12 with its continuation.
  // The chart's own 0x007F record must not turn up as a second picture.
  EXPECT_EQ(objects.Calls, (std::vector<std::string>{"picture 0:36,12"}));
}

TEST(Xls95RecordLoader, NotesBecomeCommentsAndALongNoteStaysWhole) {
  std::string text(3000, 'n');
  // The two marks stand on either side of the split after 2048 characters, so a character lost or
  // doubled at the joint would break the comparison below.
  text[2047] = 'x';
  text[2048] = 'y';
  Bytes first = Cat({Word(4), Word(2), Word(3000)});
  first.insert(first.end(), text.begin(), text.begin() + 2048);
  // Row 0xFFFF marks a continuation, and its length word counts only the 952 characters it holds.
  Bytes rest = Cat({Word(0xFFFF), Word(0), Word(952)});
  rest.insert(rest.end(), text.begin() + 2048, text.end());
  const Bytes stream = TStreamBuilder()
                           .Add(0x001C, first)
                           .Add(0x001C, rest)
                           .Add(0x001C, Cat({Word(7), Word(0), Word(2), {'o', 'k'}}))
                           .Get();
  TFakeOldObjects objects;
  TBook95 book(stream, nullptr, &objects);
  book.LoadAll(1);
  book.Loader->AfterLoaded();
  // Three records give two notes: the continuation makes no call of its own. The 1 in front is the
  // sheet index given to LoadAll.
  EXPECT_EQ(objects.Calls, (std::vector<std::string>{"note 1:4,2", "note 1:7,0"}));
  ASSERT_EQ(objects.Texts.size(), 2u);
  EXPECT_EQ(objects.Texts[0], std::u16string(text.begin(), text.end()));
  EXPECT_EQ(objects.Texts[1], u"ok");
  // Without a comment model the notes are reported, not lost in silence.
  tabulon::testing::TDroppedContentReports reports;
  TBook95 unkept(stream);
  unkept.LoadAll(1);
  unkept.Loader->AfterLoaded();
  // No sheet name is in this stream, so the part before the slash is empty. Two dropped notes give
  // one report.
  EXPECT_EQ(reports.Seen, (std::vector<std::string>{"/notes"}));
}

TEST(Xls95RecordLoader, UnderCodePage1200NoteTextsAreUtf16) {
  // A writer that stores CODEPAGE 1200 keeps 8-bit cell texts but writes notes in UTF-16, their
  // length in bytes; other code pages read the same bytes as 8-bit characters.
  const Bytes utf16 = {'o', 0, 'k', 0, 0x14, 0x20};
  // Six bytes are three characters under 1200 (0x14 0x20 is U+2014) but six under 1252, where the
  // last two are a control character and a space. The second string needs its explicit length, as
  // the constructor would otherwise stop at the first zero.
  for (auto [codePage, want] :
       {std::pair{1200, std::u16string(u"ok\u2014")}, std::pair{1252, std::u16string(u"o\0k\0\x14 ", 6)}}) {
    SCOPED_TRACE(codePage);
    TFakeOldObjects objects;
    TBook95 book(TStreamBuilder()
                     .Add(0x0042, Word(codePage))
                     .Add(0x001C, Cat({Word(1), Word(1), Word(6), utf16}))
                     .Get(),
                 nullptr, &objects);
    book.LoadAll(1);
    book.Loader->AfterLoaded();
    ASSERT_EQ(objects.Texts.size(), 1u);
    EXPECT_EQ(objects.Texts[0], want);
  }
}

TEST(Xls95RecordLoader, RefusesWhatItCannotRead) {
  struct Case {
    std::uint16_t id;
    Bytes body;
    int error;
  } cases[] = {
      {0x002F, Zeros(4), 54},
      {0x003C, Zeros(4), 4},
      {0x0006, Cat({CellBody(0, 0, 0, Zeros(14)), Word(2), {0x18, 0x00}}), 10},
  };
  for (const Case& c : cases) {
    TBook95 book(TStreamBuilder().Add(c.id, c.body).Get());
    EXPECT_EQ(XlsErrorOf([&] { book.LoadAll(); }), c.error) << c.id;
  }
}

}  // namespace
}  // namespace xlstest
