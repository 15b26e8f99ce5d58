// The text object: the TXO record with its text and run CONTINUE records read and written, its
// options, and a text linked to a cell.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/drawing/txo.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/carried_records.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/engine/drawing/obj_test_workbook.h"

using namespace tabulon;
using namespace objtest;
using drawing_test::TBinRecord;

namespace {

constexpr std::uint16_t kTxoTestId = 0x01B6, kTxoTestContinueId = 0x003C;

// Builds the fixed 18-byte body: options at byte 0, rotation at 2, six reserved bytes at 4, text
// length at 10, size of the runs in bytes at 12, ifnt at 14 and a zero word at 16. The reserved
// bytes are not zero, so a load that loses them shows.
Bytes TxoTestBody(std::int32_t cch, std::int32_t cbRuns, std::int32_t ifnt = 0,
                  std::int32_t options = 0x0212) {
  return Cat({W16(options), W16(0), Bytes{1, 2, 3, 4, 5, 6}, W16(cch), W16(cbRuns), W16(ifnt), W16(0)});
}

// A TXO record with its CONTINUE pieces.
std::unique_ptr<TTXORecord> TxoTestRecord(const Bytes& body, const std::vector<Bytes>& pieces) {
  // The chain holds the first piece and later pieces hang one behind the other, so last is only a
  // pointer to the tail. Without pieces the chain stays null.
  std::unique_ptr<TContinueRecord> chain;
  TContinueRecord* last = nullptr;
  for (const Bytes& p : pieces) {
    auto piece = std::make_unique<TContinueRecord>(kTxoTestContinueId, p);
    // Taken before the move below, which leaves piece empty.
    TContinueRecord* raw = piece.get();
    if (last == nullptr)
      chain = std::move(piece);
    else
      last->AddContinue(std::move(piece));
    last = raw;
  }
  return std::make_unique<TTXORecord>(kTxoTestId, body, chain);
}

// One run entry is 8 bytes: first character, font index and four more bytes, of which only the
// first can be set here.
Bytes TxoTestRun(std::int32_t first, std::int32_t font, std::int32_t tail = 0) {
  return Cat({W16(first), W16(font), Bytes{static_cast<std::uint8_t>(tail), 0, 0, 0}});
}

// Saves the object and cuts the stream into its records. It also holds TotalSize to the number of
// bytes really written, so a test that saves through here checks the size as well.
std::vector<TBinRecord> TxoTestSaved(TTXO& txo, TObjWorkbook& wb) {
  TSaveData sd;
  sd.ExcelFile = &wb;
  MemOle2 out;
  txo.SaveToStream(out, sd);
  const Bytes bytes = out.GetBytes();
  EXPECT_EQ(txo.TotalSize(), static_cast<std::int64_t>(bytes.size()));
  return drawing_test::SplitBinRecords(bytes);
}

// Font 0 made bold. A fresh test workbook does not have it, so setting or copying a text that uses
// it has to add a font.
TTbnFont TxoTestBold() {
  TTbnFont f = TObjWorkbook::FontNumber(0);
  f.Style = TTbnFontStyles::Bold;
  return f;
}

}  // namespace

TEST(Txo, ANewTextObjectIsLockedLeftAndTop) {
  TTXO txo;
  // 0x0212 is horizontal 1 in bits 1 to 3 (0x0002), vertical 1 in bits 4 to 6 (0x0010) and the
  // lock bit 0x0200. The file counts vertical values from 1 and the engine from 0, so GetVAlign
  // gives 0.
  EXPECT_EQ(txo.Options, 0x0212);
  EXPECT_EQ(txo.Rotation, 0);
  EXPECT_TRUE(txo.GetLockText());
  EXPECT_EQ(txo.GetHAlign(), 1);
  EXPECT_EQ(txo.GetVAlign(), 0);
  EXPECT_EQ(txo.ObjRecord(), TClientType::Txo);
}

TEST(Txo, RunsAreWrittenOpenedAndClosed) {
  TObjWorkbook wb;
  // Written runs start at character 0 and end with an entry at the text length. A missing opening
  // or closing entry is added with font 0, a run past the end (7 in a text of 5) is dropped, and
  // runs already at both ends get nothing added.
  struct TCase {
    const char* what;
    TRichString text;
    std::vector<Bytes> runs;  // entries of the run record; none: no CONTINUE at all
  } cases[] = {
      {"empty", TRichString(), {}},
      {"five characters", TRichString(u"Hello"), {TxoTestRun(0, 0), TxoTestRun(5, 0)}},
      {"bold run at 2",
       TRichString(u"Hello", std::vector<TRTFRun>{TRTFRun::Create(2, TxoTestBold())}),
       {TxoTestRun(0, 0), TxoTestRun(2, 8), TxoTestRun(5, 0)}},
      {"run past the end",
       TRichString(u"Hello", std::vector<TRTFRun>{TRTFRun::Create(7, TxoTestBold())}),
       {TxoTestRun(0, 0), TxoTestRun(5, 0)}},
      {"runs at both ends",
       TRichString(u"Hi", std::vector<TRTFRun>{TRTFRun::Create(0, TObjWorkbook::FontNumber(3)),
                                               TRTFRun::Create(2, TObjWorkbook::FontNumber(2))}),
       {TxoTestRun(0, 3), TxoTestRun(2, 2)}},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTXO txo;
    txo.SetText(c.text, &wb);
    const std::vector<TBinRecord> recs = TxoTestSaved(txo, wb);
    // A text gives three records: the TXO, the characters and the runs. An empty text gives the
    // TXO alone.
    ASSERT_EQ(recs.size(), c.runs.empty() ? 1u : 3u);
    EXPECT_EQ(recs[0].Id, kTxoTestId);
    ASSERT_EQ(recs[0].Body.size(), 18u);
    const std::int32_t len = c.text.Get_Length();
    // Length and run size are little-endian words. For the bold case they are 5 and 8 * 3 = 24.
    EXPECT_EQ(recs[0].Body[10] | (recs[0].Body[11] << 8), len);
    EXPECT_EQ(recs[0].Body[12] | (recs[0].Body[13] << 8), static_cast<std::int32_t>(8 * c.runs.size()));
    if (c.runs.empty()) continue;
    EXPECT_EQ(recs[1].Id, kTxoTestContinueId);
    // The first byte of a text piece is its width flag: 0 for one byte a character, 1 for two.
    EXPECT_EQ(recs[1].Body[0], 0);
    EXPECT_EQ(recs[1].Body.size(), static_cast<std::size_t>(1 + len));
    Bytes expected;
    for (const Bytes& r : c.runs) expected = Cat({expected, r});
    EXPECT_EQ(recs[2].Body, expected);
  }
}

TEST(Txo, AWideCharacterMakesTheTextSixteenBit) {
  TObjWorkbook wb;
  TTXO txo;
  txo.SetText(TRichString(u"a\u20ACb"), &wb);
  const std::vector<TBinRecord> recs = TxoTestSaved(txo, wb);
  ASSERT_EQ(recs.size(), 3u);
  // The euro sign 0x20AC does not fit in one byte, so the whole piece is flagged 1 and its three
  // characters take 6 bytes, low byte first.
  EXPECT_EQ(recs[1].Body, (Bytes{1, 'a', 0, 0xAC, 0x20, 'b', 0}));
}

TEST(Txo, LongTextsArePiecedWithoutSplittingCharacters) {
  TObjWorkbook wb;
  std::u16string text;
  for (std::int32_t i = 0; i < 10000; ++i) text.push_back(static_cast<char16_t>(0x4E00 + i % 500));
  std::vector<TRTFRun> runs;
  for (std::int32_t i = 0; i < 1500; ++i)
    runs.push_back(TRTFRun::Create(1 + i * 6, TObjWorkbook::FontNumber(i % 3)));
  TTXO txo;
  txo.SetText(TRichString(text, runs), &wb);
  const std::vector<TBinRecord> recs = TxoTestSaved(txo, wb);
  // One TXO, three text pieces and two run pieces.
  ASSERT_EQ(recs.size(), 6u);
  // A record holds at most 8224 bytes. After the flag byte 8223 are left, an odd number, so only
  // 4111 two-byte characters fit: 1 + 8222 = 8223. Two such pieces leave 10000 - 8222 = 1778
  // characters, or 1 + 3556 = 3557 bytes.
  EXPECT_EQ(recs[1].Body.size(), 8223u);
  EXPECT_EQ(recs[2].Body.size(), 8223u);
  EXPECT_EQ(recs[3].Body.size(), 3557u);
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(recs[i].Body[0], 1);
  // Run pieces have no flag byte, so 1028 entries of 8 bytes fill a record exactly. The 1500 runs
  // plus the opening and closing entries make 1502, which leaves 474 for the last piece.
  EXPECT_EQ(recs[4].Body.size(), 8224u);
  EXPECT_EQ(recs[5].Body.size(), 8u * 1502 - 8224);

  // What was written reads back whole.
  std::vector<Bytes> pieces;
  for (std::size_t i = 1; i < recs.size(); ++i) pieces.push_back(recs[i].Body);
  auto record = TxoTestRecord(recs[0].Body, pieces);
  TTXO again;
  again.Load(*record, {&wb, nullptr});
  EXPECT_EQ(again.StoredText().Value(), text);
  EXPECT_EQ(again.StoredText().Get_RTFRunCount(), 1502);
  // The opening entry added at character 0 shifts the runs by one, so index 1500 is the run
  // created with i = 1499.
  EXPECT_EQ(again.StoredText().RTFRun(1500).FirstChar, 1 + 1499 * 6);
  EXPECT_EQ(again.RemainingData, nullptr);
}

TEST(Txo, ATextOverTheLimitIsRefused) {
  TObjWorkbook wb;
  TTXO txo;
  txo.SetText(TRichString(std::u16string(32768, u'x')), &wb);
  // The length is checked when saving: SetText takes the 32768 characters outside the checked
  // call, and the save then fails with code 60. The same object saves again once its text is one
  // character shorter.
  EXPECT_EQ(drawing_test::XlsCode([&] { TxoTestSaved(txo, wb); }), 60);
  txo.SetText(TRichString(std::u16string(32767, u'x')), &wb);
  EXPECT_EQ(TxoTestSaved(txo, wb)[1].Body.size(), 8224u);
}

TEST(Txo, LoadReadsTextAcrossPiecesAndRunsWithTheirFonts) {
  TObjWorkbook wb;
  // "Hello" with "He" 8-bit in the first piece and "llo" 16-bit in the next; runs split over two
  // pieces; a font index with high bits set; then the drawing's next bytes.
  auto record =
      TxoTestRecord(TxoTestBody(5, 24, 2, 0x0234),
                    {Bytes{0, 'H', 'e'}, Bytes{1, 'l', 0, 'l', 0, 'o', 0},
                     Cat({TxoTestRun(0, 0x0E00, 7), TxoTestRun(2, 3)}), TxoTestRun(5, 0), Bytes{0xAA, 0xBB}});
  TTXO txo;
  txo.Load(*record, {&wb, nullptr});
  EXPECT_EQ(txo.StoredText().Value(), u"Hello");
  ASSERT_EQ(txo.StoredText().Get_RTFRunCount(), 3);
  // The index 0x0E00 is read as font 0. The save below writes it as plain 0, and the 7 in the
  // entry's tail is gone too.
  EXPECT_EQ(txo.StoredText().RTFRun(0).Font, TObjWorkbook::FontNumber(0));
  EXPECT_EQ(txo.StoredText().RTFRun(1).Font, TObjWorkbook::FontNumber(3));
  EXPECT_EQ(txo.Options, 0x0234);
  EXPECT_EQ(txo.GetHAlign(), 2);
  EXPECT_EQ(txo.GetHDAlign(), TDrawingAlignment::Center);
  EXPECT_EQ(txo.GetVAlign(), 2);
  EXPECT_EQ(txo.Reserved, (Bytes{1, 2, 3, 4, 5, 6}));
  ASSERT_NE(txo.RemainingData, nullptr);
  // The piece behind the runs belongs to the drawing. It is handed over in RemainingData and is
  // not written by the save.
  EXPECT_EQ(txo.RemainingData->Data, (Bytes{0xAA, 0xBB}));
  const std::vector<TBinRecord> recs = TxoTestSaved(txo, wb);
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].Body, TxoTestBody(5, 24, 2, 0x0234));
  EXPECT_EQ(recs[2].Body, Cat({TxoTestRun(0, 0), TxoTestRun(2, 3), TxoTestRun(5, 0)}));
}

TEST(Txo, ATextlessTxoKeepsTheDrawingBytesBehindIt) {
  TObjWorkbook wb;
  // With a length of 0 there are no text or run pieces, so the first CONTINUE is already drawing
  // data and the whole chain has to be passed on.
  auto record = TxoTestRecord(TxoTestBody(0, 0), {Bytes{0x0F, 0x00, 0x04, 0xF0}, Bytes{9}});
  TTXO txo;
  txo.Load(*record, {&wb, nullptr});
  EXPECT_EQ(txo.StoredText().Get_Length(), 0);
  ASSERT_NE(txo.RemainingData, nullptr);
  EXPECT_EQ(txo.RemainingData->Data, (Bytes{0x0F, 0x00, 0x04, 0xF0}));
  ASSERT_NE(txo.RemainingData->Continue, nullptr);
  EXPECT_EQ(TxoTestSaved(txo, wb).size(), 1u);
}

TEST(Txo, AShortChainIsAReadError) {
  TObjWorkbook wb;
  // Five characters and two runs are announced, but the chain ends after "He".
  auto record = TxoTestRecord(TxoTestBody(5, 16), {Bytes{0, 'H', 'e'}});
  TTXO txo;
  EXPECT_EQ(drawing_test::XlsCode([&] { txo.Load(*record, {&wb, nullptr}); }), 14);
}

TEST(Txo, ALinkedTextShowsItsCellFormatted) {
  TObjWorkbook wb;
  wb.CellSheet = 1;
  wb.CellRow = 2;
  wb.CellCol = 1;
  wb.CellValue = TCellValue(3.5);
  wb.CellFormat = u"0.00";
  std::vector<TTokenPtr> tokens;
  // The token counts rows and columns from 0, the workbook from 1: row 1, column 0 here is the
  // cell at row 2, column 1 set above.
  tokens.push_back(MakeToken<TRefToken>(0x24, 1, 0, true, true));
  TTXO txo;
  txo.SetText(TRichString(u"old", std::vector<TRTFRun>{TRTFRun::Create(1, TxoTestBold())}), &wb);
  txo.SetLinkedCell(std::make_unique<TParsedTokenList>(std::move(tokens)));
  EXPECT_TRUE(txo.Get_IsLinkedText());
  const TRichString shown = txo.GetText(&wb);
  // The cell's value in the cell's own format replaces the stored "old", as a single run in the
  // bold font of the stored text.
  EXPECT_EQ(shown.Value(), u"3.50");
  ASSERT_EQ(shown.Get_RTFRunCount(), 1);
  EXPECT_EQ(shown.RTFRun(0).Font, TxoTestBold());
  EXPECT_EQ(txo.GetText(nullptr).Value(), u"3.50");
  // The link is written in the record, and read back.
  const std::vector<TBinRecord> recs = TxoTestSaved(txo, wb);
  // The link makes the body longer than the plain 18 bytes: 16 fixed bytes and 14 for the link.
  EXPECT_EQ(recs[0].Body.size(), 16u + 14u);
  std::vector<Bytes> pieces{recs[1].Body, recs[2].Body};
  auto record = TxoTestRecord(recs[0].Body, pieces);
  TTXO again;
  again.Load(*record, {&wb, nullptr});
  EXPECT_TRUE(again.Get_IsLinkedText());
  EXPECT_EQ(again.CellLink()->Address(&wb).Row, 2);
}

TEST(Txo, AlignmentsOfTheOptionWordInTheEngineValues) {
  // The same file value is put in both fields. Value 5 stands for no alignment and reads as the
  // defaults, left (1) and top (0); 7 is the largest that three bits hold.
  struct TCase {
    std::int32_t file, h, v;
  } cases[] = {{1, 1, 0}, {2, 2, 1}, {3, 3, 2}, {4, 5, 3}, {5, 1, 0}, {7, 7, 4}};
  for (const TCase& c : cases) {
    TTXO txo;
    txo.SetTxoHAlign(c.file);
    txo.SetTxoVAlign(c.file);
    EXPECT_EQ(txo.GetHAlign(), c.h) << c.file;
    EXPECT_EQ(txo.GetVAlign(), c.v) << c.file;
    // Setting the alignments must leave the lock bit of the same word as it was.
    EXPECT_TRUE(txo.GetLockText());
  }
  TTXO txo;
  txo.SetLockText(false);
  EXPECT_EQ(txo.Options, 0x0012);
  txo.Clear();
  EXPECT_EQ(txo.Options, 0x0212);
}

TEST(Txo, ACopyRegistersItsFontsInTheTargetWorkbook) {
  TObjWorkbook source, target;
  TWorkbookGlobals targetGlobals(&target);
  drawing_test::TFakeGlobals sourceGlobals;
  TSheetInfo info(0, 0, 0, &sourceGlobals, &targetGlobals, nullptr, nullptr, false);
  TTXO txo;
  txo.SetText(TRichString(u"Hi", std::vector<TRTFRun>{TRTFRun::Create(1, TxoTestBold())}), &source);
  txo.Reserved = {1, 2, 3, 4, 5, 6};
  txo.Rotation = 3;
  // Counted after the globals are set up, so that only fonts added by the copy make a difference.
  const std::size_t before = target.Fonts.size();
  auto copy = txo.DoCopyTo(info);
  EXPECT_EQ(target.Fonts.size(), before + 1);
  EXPECT_EQ(target.Fonts.back(), TxoTestBold());
  auto& t = static_cast<TTXO&>(*copy);
  EXPECT_EQ(t.StoredText(), txo.StoredText());
  EXPECT_EQ(t.Rotation, 3);
  // Rotation goes along with the copy, but the reserved bytes start again as zeros.
  EXPECT_EQ(t.Reserved, Bytes(6, 0));
}
