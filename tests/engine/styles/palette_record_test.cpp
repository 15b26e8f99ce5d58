/*
 * Checks the 56-entry colour palette record: its default contents, reading and completing a body,
 * colour changes and copying. A body consists of a two-byte count followed by four bytes per
 * entry, with red first and a reserved byte last. Tests build such bodies by hand, pass them to
 * the record and compare the bytes returned by Saved or the colours returned by the getters. The
 * last test covers a simpler record that carries its body unchanged.
 */
#include "engine/styles/palette_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/records/mem_ole2.h"
#include "engine/styles/default_palette.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

// Returns the body alone: the first four bytes of the output are the record header with id and
// length, and they are cut off.
std::vector<std::uint8_t> Saved(const TBaseRecord& r) {
  MemOle2 out;
  TSaveData save;
  r.SaveToStream(out, save, 0);
  const std::vector<std::uint8_t> bytes = out.GetBytes();
  return std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end());
}

TEST(TPaletteRecord, DefaultPaletteEqualsTheReferenceTable) {
  std::ifstream f(std::string(MORVANE_SHARED_REFDATA) + "/biff8-default-palette.tsv");
  // The reference table is optional, so a missing file skips the test instead of failing it.
  if (!f) GTEST_SKIP() << "shared refdata not present";
  const TPaletteRecord& p = TPaletteRecord::DefaultPalette();
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    int index, r, g, b;
    in >> index >> r >> g >> b;
    // The table numbers its colours from 8 while the record counts from 0, so index 8 is position
    // 0 and index 63 is position 55.
    const int position = index - 8;
    // Rows must follow each other without gaps or repeats; together with the final count of 56
    // this proves that each position was compared once.
    ASSERT_EQ(position, n);
    EXPECT_EQ(p.GetRgbColor(position), TUIColor::FromArgb(r, g, b)) << index;
    // GetColor packs red into the low byte and blue into the third, so pure red is 0x0000FF.
    EXPECT_EQ(p.GetColor(position), r | (g << 8) | (b << 16)) << index;
    ++n;
  }
  EXPECT_EQ(n, 56);
}

TEST(TPaletteRecord, StandardEntries) {
  const auto p = TPaletteRecord::CreateStandard();
  EXPECT_EQ(p->Id, 0x92);
  // The size is 2 bytes of count plus 56 entries of 4 bytes, which makes 226.
  EXPECT_EQ(p->Get_DataSize(), 226);
  EXPECT_EQ(p->GetRgbColor(0), TUIColor::FromArgb(0, 0, 0));
  EXPECT_EQ(p->GetRgbColor(1), TUIColor::FromArgb(255, 255, 255));
  EXPECT_EQ(p->GetColor(2), 0x0000FF);
  EXPECT_EQ(p->GetColor(55), 0x333333);
  EXPECT_TRUE(p->IsStandard());
  EXPECT_EQ(p->Version(), 0);
  EXPECT_TRUE(p->ContainsColor(TUIColor::FromArgb(255, 0, 0)));
  EXPECT_FALSE(p->ContainsColor(TUIColor::FromArgb(1, 2, 3)));
}

TEST(TPaletteRecord, ShortBodyIsCompletedFromTheDefault) {
  // A body for 16 entries: 2 + 16 * 4 = 66 bytes.
  std::vector<std::uint8_t> body(66, 0);
  body[0] = 16;
  // Entry i starts at offset 2 + 4 * i with its red byte, so entry 15 gets the value 16 at offset
  // 62.
  for (int i = 0; i < 16; ++i) body[2 + 4 * i] = static_cast<std::uint8_t>(i + 1);  // red 1..16
  TPaletteRecord p(kPaletteRecordId, body);
  EXPECT_EQ(p.GetRgbColor(15), TUIColor::FromArgb(16, 0, 0));
  // Position 16 is the first one the short body does not supply, so it marks the border between
  // read and default colours.
  EXPECT_EQ(p.GetRgbColor(16), TPaletteRecord::DefaultPalette().GetRgbColor(16));
  const std::vector<std::uint8_t> saved = Saved(p);
  ASSERT_EQ(saved.size(), 226u);
  // The saved count is 56 although the body said 16, because the completed record is what gets
  // written.
  EXPECT_EQ(saved[0] | (saved[1] << 8), 56);
  EXPECT_EQ(p.TotalSize(), 230);
}

TEST(TPaletteRecord, FullBodyIsWrittenBackByteForByte) {
  std::vector<std::uint8_t> body(226);
  // The multiples of 7 also fill the reserved bytes, for example 35 at offset 5, so the comparison
  // shows that these survive saving.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
  // The pattern also ran over the count, so it is set to 56 here; a different count would cause a
  // rebuild.
  body[0] = 56;
  body[1] = 0;
  TPaletteRecord p(kPaletteRecordId, body);
  EXPECT_EQ(Saved(p), body);
  // The reserved byte takes part in the comparison with the default.
  std::vector<std::uint8_t> standard(TPaletteRecord::DefaultPalette().Data);
  // Offset 5 is the fourth byte of the first entry, whose colour bytes sit at offsets 2 to 4.
  standard[5] = 1;
  EXPECT_FALSE(TPaletteRecord(kPaletteRecordId, standard).IsStandard());
  // A longer body with count 56 is kept whole.
  std::vector<std::uint8_t> longer(TPaletteRecord::DefaultPalette().Data);
  longer.push_back(9);
  EXPECT_EQ(Saved(TPaletteRecord(kPaletteRecordId, longer)).size(), 227u);
  // A full-length body with a short count is rebuilt, keeping its own bytes.
  std::vector<std::uint8_t> counted(body);
  // The length still fits 56 entries but the count says 10. Saving must correct the count to 56
  // and take no default colours for entries 10 to 55.
  counted[0] = 10;
  const std::vector<std::uint8_t> rebuilt = Saved(TPaletteRecord(kPaletteRecordId, counted));
  EXPECT_EQ(rebuilt[0], 56);
  EXPECT_TRUE(std::equal(rebuilt.begin() + 2, rebuilt.end(), body.begin() + 2));
}

TEST(TPaletteRecord, SetColorAndItsErrors) {
  auto p = TPaletteRecord::CreateStandard();
  const TUIColor orange = TUIColor::FromArgb(255, 165, 0);
  p->SetColor(3, orange);
  // Orange is 255, 165, 0; with red in the low byte and 165 being A5, the packed value is
  // 0x00A5FF.
  EXPECT_EQ(p->GetColor(3), 0x00A5FF);
  EXPECT_EQ(p->GetRgbColor(3), orange);
  EXPECT_FALSE(p->IsStandard());
  EXPECT_EQ(p->Version(), 1);
  EXPECT_TRUE(p->ContainsColor(orange));
  // The Lab value must follow the new colour, so a value kept from before SetColor would fail
  // here.
  EXPECT_NEAR(p->GetLabColor(3).L, TLabColor::Create(orange).L, 1e-12);
  try {
    // Position 56 is one past the end. SetColor reports it as too many entries with code 1, while
    // GetRgbColor reports a bad index with code 31.
    p->SetColor(56, orange);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_EQ(rtl::Utf16ToUtf8(e.Message()),
              "Too many entries for this kind of record (56 out of a maximum of 55)");
  }
  try {
    p->GetRgbColor(-1);
    FAIL();
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 31);
    EXPECT_EQ(rtl::Utf16ToUtf8(e.Message()),
              "The index \"-1\" of the property \"Palette Color Index\" is not in the range 0-55");
  }
  EXPECT_THROW(p->GetColor(56), ETabulonXlsAdapterException);
  EXPECT_THROW(p->GetLabColor(56), ETabulonXlsAdapterException);
}

TEST(TPaletteRecord, MembershipCountsEntriesHoldingTheSameColour) {
  // The default palette holds blue (0000FF) at positions 4 and 31.
  auto p = TPaletteRecord::CreateStandard();
  const TUIColor blue = TUIColor::FromArgb(0, 0, 255);
  ASSERT_EQ(p->GetRgbColor(4), blue);
  ASSERT_EQ(p->GetRgbColor(31), blue);
  // Blue is still present at position 31, so overwriting one of its two entries must not remove it
  // from the membership test; overwriting the second one must.
  p->SetColor(4, TUIColor::FromArgb(1, 2, 3));
  EXPECT_TRUE(p->ContainsColor(blue));
  p->SetColor(31, TUIColor::FromArgb(1, 2, 4));
  EXPECT_FALSE(p->ContainsColor(blue));
}

TEST(TPaletteRecord, CopiesShareNothing) {
  auto p = TPaletteRecord::CreateStandard();
  p->SetColor(0, TUIColor::FromArgb(9, 9, 9));
  const auto copy = p->DoCopyTo(nullptr);
  auto* c = dynamic_cast<TPaletteRecord*>(copy.get());
  ASSERT_NE(c, nullptr);
  // The copy takes over the version reached by the source, which is 1 after one SetColor, and does
  // not start again at 0.
  EXPECT_EQ(c->Version(), 1);
  EXPECT_EQ(c->GetRgbColor(0), TUIColor::FromArgb(9, 9, 9));
  // Writing to the copy must leave the source's colours and its membership answers alone, so both
  // records are asked about 9, 9, 9 afterwards.
  c->SetColor(0, TUIColor::FromArgb(8, 8, 8));
  EXPECT_EQ(p->GetRgbColor(0), TUIColor::FromArgb(9, 9, 9));
  EXPECT_TRUE(p->ContainsColor(TUIColor::FromArgb(9, 9, 9)));
  EXPECT_FALSE(c->ContainsColor(TUIColor::FromArgb(9, 9, 9)));
  EXPECT_EQ(p->GetColor(0), 0x090909);
}

TEST(TClrtClientRecord, KeptAsRead) {
  const std::vector<std::uint8_t> body = {1, 2, 3, 4, 5};
  TClrtClientRecord r(kClrtClientRecordId, body);
  const auto copy = r.DoCopyTo(nullptr);
  // The copy must keep the concrete record type as well as the bytes and the id.
  EXPECT_NE(dynamic_cast<TClrtClientRecord*>(copy.get()), nullptr);
  EXPECT_EQ(Saved(*copy), body);
  EXPECT_EQ(copy->Get_GetId(), 0x105C);
}

}  // namespace
}  // namespace tabulon
