// The ROW record: bytes written, what a loaded body gives, options and collapse rules.
#include "engine/model/row_record.h"
#include "tests/engine/model/model_test_support.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;

namespace {

// The captured bytes begin with the four header bytes, so body offset n sits at index n + 4:
// columns at 6 and 8, height at 10, options at 16, XF at 18.
Bytes SaveRow(const TRowRecord& r, std::int32_t row, std::int32_t first, std::int32_t last,
              TSaveData sd = {}) {
  return Capture([&](IDataStream& s) { r.SaveToStream(s, sd, row, first, last); });
}

TEST(RowRecord, ExactBytes) {
  TRowRecord r(0, false, 9000, true, false, false, 2, false, true, false);
  // Height 9000 comes out as 0x2000, which is 8192: the writer caps it. Options 0x0142 hold
  // outline level 2 in the low bits plus the 0x0100 bit that a fresh record also has.
  EXPECT_EQ(SaveRow(r, 3, 1, 5), (Bytes{0x08, 0x02, 0x10, 0x00, 3, 0, 1,    0,    5,    0,
                                        0x00, 0x20, 0,    0,    0, 0, 0x42, 0x01, 0x0F, 0x10}));
  // Formatted with cell XF 0: the file's default cell XF.
  TRowRecord f;
  f.Set_XF(0);
  EXPECT_TRUE(f.IsFormatted());
  // An unformatted row also writes XF 15, so the 0x80 option bit is what marks this one as
  // formatted.
  EXPECT_EQ(SaveRow(f, 0, 0, 0)[16], 0x80);
  EXPECT_EQ(SaveRow(f, 0, 0, 0)[18], 0x0F);
  TSaveData sd;
  // Cell XFs follow the style XFs in the file, so with 20 style entries cell XF 3 is written as 20
  // + 3 = 23.
  sd.StyleXFMap.assign(20, 0);
  f.Set_XF(3);
  EXPECT_EQ(SaveRow(f, 0, 0, 0, sd)[18], 23);
  f.Set_XF(4000);
  EXPECT_EQ(modeltest::XlsErrorOf([&] { SaveRow(f, 0, 0, 0, sd); }), 72);
  MemOle2 s;
  EXPECT_THROW(f.SaveToStream(s, sd, 0), ETabulonException);
}

TEST(RowRecord, LoadedBody) {
  // The height word 0x80FF loads as 255 because its top bit is not part of the height. Options
  // 0x0127 give level 7 and hidden (0x20), with 0x80 clear.
  TxBaseRecord body(0x0208, {4, 0, 0, 0, 3, 0, 0xFF, 0x80, 0, 0, 0x34, 0x12, 0x27, 0x01, 0x12, 0x50});
  auto r = TRowRecord::Create(body, nullptr);
  EXPECT_EQ(r->Get_Height(), 255);
  EXPECT_EQ(r->GetRowOutlineLevel(), 7);
  EXPECT_TRUE(r->IsHidden());
  EXPECT_FALSE(r->IsFormatted());
  EXPECT_EQ(r->Get_XF(), 0);
  EXPECT_TRUE(r->ThickTop);
  EXPECT_TRUE(r->Phonetic);
  EXPECT_FALSE(r->ThickBottom);
  // Not formatted: XF 15 whatever the field held; the kept word goes back.
  const Bytes out = SaveRow(*r, 4, 0, 3);
  EXPECT_EQ(out[14], 0x34);
  EXPECT_EQ(out[15], 0x12);
  EXPECT_EQ(out[18], 0x0F);
  EXPECT_EQ(out[19], 0x50);
  TxBaseRecord shortBody(0x0208, {4, 0, 0, 0});
  EXPECT_THROW(TRowRecord::Create(shortBody, nullptr), rtl::Exception);
}

TEST(RowRecord, OptionsAndModified) {
  TRowRecord r(255);
  EXPECT_EQ(r.GetOptions(), 256);
  EXPECT_FALSE(r.IsModified(255, false));
  r.ThickTop = true;
  EXPECT_FALSE(r.IsModified(255, false));
  EXPECT_TRUE(r.IsModified(300, false));
  r.SetRowOutlineLevel(1);
  r.Collapse(2, 0, true);  // one level above the collapsed ones: carries the mark
  EXPECT_TRUE(r.IsCollapsed());
  EXPECT_FALSE(r.IsHidden());
  TRowRecord only;
  only.SetOptions(0x10);
  EXPECT_TRUE(only.IsModified(0, false));
  TRowRecord child;
  child.SetRowOutlineLevel(2);
  child.Collapse(2, 1, true);
  EXPECT_TRUE(child.IsHidden());
  EXPECT_TRUE(child.IsCollapsed());
  // The row at level 2 lies just above level 3, and expanding clears both marks left by the
  // previous call.
  child.Collapse(3, 0, false);
  EXPECT_FALSE(child.IsHidden());
  EXPECT_FALSE(child.IsCollapsed());
}

TEST(RowRecord, RangeSaveClampsColumns) {
  TRowRecord r;
  TSaveData sd;
  const Bytes out = Capture([&](IDataStream& s) { r.SaveRangeToStream(s, sd, 10, 20, 0, 2, 6); });
  EXPECT_EQ(out[6], 6);
  EXPECT_EQ(out[8], 6);
  auto copy = TBaseRecord::Clone(&r, nullptr);
  EXPECT_EQ(static_cast<TRowRecord*>(copy.get())->GetOptions(), 256);
}

}  // namespace
