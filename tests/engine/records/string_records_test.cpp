/*
 * Checks how text becomes a string record cut into continuation pieces, and how the reader joins
 * it again. TStringRecordData is the writing side: its Pieces are complete records, headers
 * included, saved one after the other. TStringRecord is the reading side: it takes bodies without
 * headers plus a chain of TContinueRecord, and Value() decodes them. The first test feeds one side
 * into the other, so both must agree on where the count and the option flags sit.
 */
#include "engine/records/string_records.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "tests/engine/records/support/record_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

using testing::Bytes;

std::vector<std::size_t> PieceSizes(const TStringRecordData& d) {
  std::vector<std::size_t> sizes;
  for (const auto& p : d.Pieces) sizes.push_back(p.size());
  return sizes;
}

TEST(StringRecordDataTest, SplitsIntoPieces) {
  struct Case {
    std::u16string text;
    std::vector<std::size_t> pieces;
    std::int32_t length;
  };
  // One character beyond the 8-bit range makes the whole text 16-bit: 4108 characters take 8216
  // bytes and, with the 7 bytes in front, exactly fill a piece of 8223.
  std::u16string wide4108(4107, u'a');
  wide4108 += u'\u0416';
  std::u16string wide4109 = wide4108 + u'b';
  // The first piece spends 7 bytes before its text (4 header, 2 count, 1 flags), later ones 5 (4
  // header, 1 flags). So 20000 characters split as 8216 + 8218 + 3566, in pieces of 8223, 8223 and
  // 3571 bytes.
  const Case cases[] = {
      {std::u16string(8216, u'x'), {8223}, 8223},
      {std::u16string(8217, u'x'), {8223, 6}, 8229},
      {std::u16string(20000, u'x'), {8223, 8223, 3571}, 20017},
      {wide4108, {8223}, 8223},
      {wide4109, {8223, 7}, 8230},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    TStringRecordData d(c.text);
    EXPECT_EQ(PieceSizes(d), c.pieces);
    EXPECT_EQ(d.Get_Length(), c.length);
    // Written as they are, headers included, and read back whole through the reader's record.
    MemOle2 out;
    d.SaveToStream(out);
    const Bytes written = out.GetBytes();
    EXPECT_EQ(static_cast<std::int32_t>(written.size()), c.length);
    std::unique_ptr<TContinueRecord> chain;
    TContinueRecord* last = nullptr;
    for (std::size_t i = 1; i < d.Pieces.size(); ++i) {
      const Bytes& p = d.Pieces[i];
      EXPECT_EQ(p[0] | p[1] << 8, 0x3C);
      EXPECT_EQ(p[4], d.Pieces[0][6]);  // each piece restates the option flags
      auto piece = std::make_unique<TContinueRecord>(0x3C, Bytes(p.begin() + 4, p.end()));
      // The chain takes ownership, so a plain pointer to its tail is kept for linking the next
      // piece.
      TContinueRecord* raw = piece.get();
      if (last == nullptr)
        chain = std::move(piece);
      else
        last->AddContinue(std::move(piece));
      last = raw;
    }
    TStringRecord read(0x0207, Bytes(d.Pieces[0].begin() + 4, d.Pieces[0].end()), chain);
    EXPECT_EQ(read.Value(), c.text);
  }
}

TEST(StringRecordDataTest, OneCharacterAndPocketExcel) {
  TStringRecordData d(u"Q");
  ASSERT_EQ(d.Pieces.size(), 1u);
  EXPECT_EQ(d.Pieces[0], (Bytes{0x07, 0x02, 4, 0, 1, 0, 0, 'Q'}));
  testing::TBytePxlStream pxl;
  d.SaveToPxl(pxl);
  EXPECT_EQ(pxl.bytes, (Bytes{7, 1, 0, 'Q', 0}));

  testing::TBytePxlStream none;
  // Text that needs a second piece puts nothing at all into the Pocket Excel stream.
  TStringRecordData(std::u16string(8217, u'x')).SaveToPxl(none);
  EXPECT_TRUE(none.bytes.empty());
}

TEST(StringRecordDataTest, TextBeyondTheCountIsCutAndReported) {
  std::vector<std::int32_t> reported;
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& info) {
        EXPECT_EQ(info.ErrorKind(), TabulonError::XlsTextCut);
        reported.push_back(static_cast<const TXlsTextCutError&>(info).Length);
      });
  TStringRecordData d(std::u16string(70000, u'z'));
  listening.reset();
  EXPECT_EQ(reported, (std::vector<std::int32_t>{70000}));
  // The count matches what the pieces hold: 65,535 characters.
  EXPECT_EQ(d.Pieces[0][4] | d.Pieces[0][5] << 8, 0xFFFF);
  std::size_t chars = d.Pieces[0].size() - 7;
  for (std::size_t i = 1; i < d.Pieces.size(); ++i) chars += d.Pieces[i].size() - 5;
  EXPECT_EQ(chars, 65535u);

  TStringRecordData exact(std::u16string(65535, u'z'));
  EXPECT_EQ(exact.Get_Length(), TStringRecordData(std::u16string(70000, u'z')).Get_Length());
}

TEST(StringRecordTest, NeverCopiedSizedOrSaved) {
  TStringRecord r(u"cached");
  EXPECT_EQ(r.Id, 0x0207);
  EXPECT_EQ(r.Data, (Bytes{6, 0, 0, 'c', 'a', 'c', 'h', 'e', 'd'}));
  EXPECT_EQ(TBaseRecord::Clone(&r, nullptr), nullptr);
  EXPECT_EQ(r.TotalSize(), 0);
  EXPECT_EQ(r.TotalSizeNoHeaders(), 0);
  EXPECT_TRUE(testing::Saved(r).empty());
  EXPECT_EQ(TStringRecord(u"\u20AC1").Data, (Bytes{2, 0, 1, 0xAC, 0x20, '1', 0}));
}

TEST(StringRecordTest, PiecesMayChangeCharacterWidth) {
  // Three 8-bit characters, then two 16-bit ones in the continuation.
  std::unique_ptr<TContinueRecord> chain =
      std::make_unique<TContinueRecord>(0x3C, Bytes{1, 0x16, 0x04, 'b', 0});
  // The count of 5 covers both pieces: three characters here and two in the continuation, read by
  // that piece's own flag byte.
  TStringRecord r(0x0207, Bytes{5, 0, 0, 'a', 'b', 'c'}, chain);
  EXPECT_EQ(r.Value(), u"abc\u0416b");
}

TEST(StringRecordTest, TextRunningPastThePiecesIsAnError) {
  std::unique_ptr<TContinueRecord> none;
  TStringRecord r(0x0207, Bytes{5, 0, 0, 'a', 'b'}, none);
  try {
    // Construction accepts the short body; the error comes only when the text is decoded.
    r.Value();
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 14);
  }
}

}  // namespace
}  // namespace tabulon
