// The OBJ record: subrecords read, kept in their canonical order and written back; the raw
// accessors; and the formula subrecords with their binary form, ranges and edits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/parts_and_relationships.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/obj_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/table_tokens.h"
#include "engine/records/base_record.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/engine/drawing/obj_test_workbook.h"

using namespace tabulon;
using namespace objtest;

namespace {

// Parses a record body without its four-byte header and with no continue record. The workbook is
// null by default, so these tests read the subrecords without resolving sheets.
std::unique_ptr<TObjRecord> ObjRecParse(const Bytes& body, TExcelFile* xls = nullptr) {
  std::unique_ptr<TContinueRecord> none;
  return std::make_unique<TObjRecord>(kObjRecordId, body, TObjFormulaContext{xls, nullptr}, none);
}

// The body the record writes, its header checked and dropped.
Bytes ObjRecSaved(const TObjRecord& obj, TSaveData sd = {}) {
  // Every save made through this helper also checks the header: the record id and then the body
  // length, both low byte first. TotalSize must count the header too, so it equals the whole
  // output and not just the returned body. Offsets used by callers therefore start at the first
  // subrecord.
  MemOle2 out;
  obj.SaveToStream(out, sd, 0);
  Bytes bytes = out.GetBytes();
  EXPECT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), kObjRecordId);
  EXPECT_EQ(static_cast<std::size_t>(bytes[2] | (bytes[3] << 8)), bytes.size() - 4);
  EXPECT_EQ(obj.TotalSize(), static_cast<std::int32_t>(bytes.size()));
  return Bytes(bytes.begin() + 4, bytes.end());
}

// Lists the subrecord types in stored order, so one comparison covers both which subrecords are
// present and where they stand.
std::vector<std::int32_t> ObjRecTypes(const TObjRecord& obj) {
  std::vector<std::int32_t> out;
  for (std::int32_t i = 0; i < obj.Get_Count(); ++i) out.push_back(obj.Item(i).Get_SubrecordType());
  return out;
}

// Wraps a single token as a complete formula. The token is moved in with push_back because a
// braced initializer list would have to copy its elements.
std::unique_ptr<TParsedTokenList> ObjRecToken(TTokenPtr token) {
  std::vector<TTokenPtr> tokens;
  tokens.push_back(std::move(token));
  return std::make_unique<TParsedTokenList>(std::move(tokens));
}

// =A1 as the 5 bytes of a cell reference with relative row and column.
const Bytes kObjRecRefA1 = {0x24, 0, 0, 0, 0xC0};

// Builds the 20 bytes behind a 0x0C header: four zero bytes, then eight words. Value, min and max
// sit at body offsets 4, 6 and 8, the page step at 12 and the last word, which carries the
// flat-look bit, at 18. Add 4 to each when counting from the subrecord header.
Bytes ObjRecSbsBody(std::int32_t value, std::int32_t min, std::int32_t max, std::int32_t page = 10) {
  return Cat({Bytes(4, 0), W16(value), W16(min), W16(max), W16(1), W16(page), W16(0), W16(16), W16(1)});
}

}  // namespace

// ---- parse and save

TEST(ObjRecord, BodiesWriteBackAsTheyCame) {
  // Each body must come back byte for byte, including what a canonical rewrite could lose: a
  // missing FtEnd, bytes after FtEnd, or an unknown type standing before the Cmo.
  struct TCase {
    const char* what;
    Bytes body;
  } cases[] = {
      {"no FtEnd", Cat({Cmo(7, 3, 0x4011), Sub(0x06, {0, 0})})},
      {"FtEnd with padding", Cat({Cmo(7, 3, 0x4011), FtEnd(), Bytes{0, 0, 0, 0}})},
      {"unknown type in front", Cat({Sub(0x1A, {1, 2, 3}), Cmo(7, 3, 0x4011), FtEnd()})},
      {"list data with its tail",
       Cat({Cmo(18, 2, 0x11), Sub(0x0C, ObjRecSbsBody(0, 0, 3, 5)), W16(0x13), W16(0x1FEE), W16(0),
            Bytes{0, 0, 1, 0, 0x08, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto obj = ObjRecParse(c.body);
    EXPECT_EQ(ObjRecSaved(*obj), c.body);
  }
  // The missing end marker must not be supplied on load either: only the two subrecords of the
  // body are listed.
  auto noEnd = ObjRecParse(cases[0].body);
  EXPECT_EQ(ObjRecTypes(*noEnd), (std::vector<std::int32_t>{0x15, 0x06}));
}

TEST(ObjRecord, CmoReservedBytesAreZeroedOnLoad) {
  // The fourth argument fills the reserved bytes with 0xAB. They must be written as zero, while
  // type, id and flags keep their values.
  auto obj = ObjRecParse(Cat({Cmo(2, 9, 0x6011, 0xAB), FtEnd()}));
  EXPECT_EQ(ObjRecSaved(*obj), Cat({Cmo(2, 9, 0x6011, 0), FtEnd()}));
  EXPECT_EQ(obj->Get_ObjType(), 2);
  EXPECT_EQ(obj->Get_ObjId(), 9);
  EXPECT_EQ(obj->Get_ObjFlags(), 0x6011);
}

TEST(ObjRecord, ListDataTakesEveryByteToTheEndOfTheRecord) {
  // List data does not end where its length word says. The formula here is empty, so all 20
  // remaining bytes, down to the closing 9, 9, belong to the tail and no further subrecord is read
  // from them.
  const Bytes tail = {0, 0, 2, 0, 0x01, 0x03, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 9, 9};
  auto obj = ObjRecParse(Cat({Cmo(20, 1, 0x2101), W16(0x13), W16(0x1FEE), W16(0), tail}));
  TFmlaObjSubrecord* lbs = obj->recf(ft::LbsData);
  ASSERT_NE(lbs, nullptr);
  EXPECT_EQ(lbs->After(), tail);
  EXPECT_EQ(ObjRecTypes(*obj), (std::vector<std::int32_t>{0x15, 0x13}));
  EXPECT_TRUE(obj->IsAutoFilter());
  EXPECT_TRUE(obj->IsSpecialDropdown());
}

TEST(ObjRecord, SubrecordsRunningPastTheBodyAreInvalid) {
  // Each body is cut off at a different level: the subrecord header, a plain payload (8 bytes
  // announced, 2 present), a formula (12 announced, 6 present) and the formula inside list data
  // (20 announced, 3 present). All must fail with the same code, 4, rather than give a partly read
  // record.
  const Bytes bodies[] = {
      Cat({Cmo(7, 1, 0), Bytes{0x06, 0}}),                                // a type without its length
      Cat({Cmo(7, 1, 0), W16(0x06), W16(8), Bytes{0, 0}}),                // a length past the end
      Cat({Cmo(7, 1, 0), W16(0x14), W16(12), W16(5), Bytes(4, 0)}),       // a formula past the end
      Cat({Cmo(7, 1, 0), W16(0x13), W16(0x1FEE), W16(20), Bytes(3, 0)}),  // list formula past the end
  };
  for (const Bytes& b : bodies) EXPECT_EQ(drawing_test::XlsCode([&] { ObjRecParse(b); }), 4);
}

TEST(ObjRecord, AnObjWithoutCmoReadsAsUndefined) {
  auto obj = ObjRecParse(Cat({Sub(0x06, {0, 0}), FtEnd()}));
  EXPECT_EQ(obj->Get_ObjType(), -1);
  EXPECT_EQ(obj->Get_ObjId(), 0);
  EXPECT_EQ(obj->Get_ObjFlags(), 0);
  // With no Cmo there is nowhere to store an id, so the setter has no effect and the getter still
  // returns 0.
  obj->Set_ObjId(7);
  EXPECT_EQ(obj->Get_ObjId(), 0);
}

TEST(ObjRecord, AddedSubrecordsTakeTheirPlaceInTheOrder) {
  TObjRecord obj;
  // The subrecords are added out of order on purpose, with the end marker first. Add has to find
  // the position by type, so the result does not depend on the order of the calls.
  obj.Add(std::make_unique<TxObjSubrecord>(FtEnd()));
  obj.Add(std::make_unique<TxObjSubrecord>(Sub(0x0C, ObjRecSbsBody(0, 0, 100))));
  obj.Add(std::make_unique<TxObjSubrecord>(Cmo(16, 1, 0x11)));
  EXPECT_EQ(ObjRecTypes(obj), (std::vector<std::int32_t>{0x15, 0x0C, 0x00}));
  obj.Add(std::make_unique<TxObjSubrecord>(Sub(0x12, Bytes(8, 0))));
  obj.Add(std::make_unique<TxObjSubrecord>(Sub(0x1A, {})));
  obj.Add(std::make_unique<TxObjSubrecord>(Sub(0x0A, Bytes(12, 0))));
  // The unknown type 0x1A lands in front of the Cmo, and 0x0A goes between the Cmo and 0x0C
  // although it was added last.
  EXPECT_EQ(ObjRecTypes(obj), (std::vector<std::int32_t>{0x1A, 0x15, 0x0A, 0x0C, 0x12, 0x00}));
  // Lookup by type must follow the shifted positions: 0x12 is now the fifth entry.
  EXPECT_EQ(obj.rec(0x12), &obj.Item(4));
  // A type may occur once. The second Cmo raises an assertion, and the count checked afterwards
  // shows that the failed Add left the six subrecords as they were.
  try {
    obj.Add(std::make_unique<TxObjSubrecord>(Cmo(16, 2, 0)));
    FAIL() << "a second FtCmo was taken";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Assertion failure");
  }
  EXPECT_EQ(obj.Get_Count(), 6);
}

// Bounds are corrected before the value. A min of 40000 does not fit a signed 16-bit word and
// becomes 0, while a max of 40000 is cut to 32767. With min 50 and max 20, max is raised to 50 and
// the value 5 follows it to 50. With max 30, the value 90 drops to 30.
TEST(ObjRecord, ScrollValuesArePutInBoundsOnSave) {
  struct TCase {
    std::int32_t value, min, max;
    std::int32_t savedValue, savedMin, savedMax;
  } cases[] = {
      {5, 40000, 10, 5, 0, 10},
      {5, 50, 20, 50, 50, 50},
      {70, 0, 40000, 70, 0, 32767},
      {90, 0, 30, 30, 0, 30},
  };
  for (const TCase& c : cases) {
    auto obj = ObjRecParse(Cat({Cmo(17, 1, 0x11), Sub(0x0C, ObjRecSbsBody(c.value, c.min, c.max)), FtEnd()}));
    const Bytes saved = ObjRecSaved(*obj);
    // The Cmo takes 22 bytes, then come the 4-byte header of the scroll subrecord and its 4
    // leading zero bytes, which puts the value at 30, min at 32 and max at 34.
    const std::size_t at = 22 + 8;
    EXPECT_EQ(saved[at] | (saved[at + 1] << 8), c.savedValue) << c.min << " " << c.max;
    EXPECT_EQ(saved[at + 2] | (saved[at + 3] << 8), c.savedMin) << c.min << " " << c.max;
    EXPECT_EQ(saved[at + 4] | (saved[at + 5] << 8), c.savedMax) << c.min << " " << c.max;
  }
}

TEST(ObjRecord, AListBoxGetsItsPageStepFromItsHeight) {
  auto obj = ObjRecParse(Cat({Cmo(18, 1, 0x11), Sub(0x0C, ObjRecSbsBody(0, 0, 3, 10)), FtEnd()}));
  TSaveData sd;
  sd.IsListBox = true;
  sd.ListBoxHeight = 1000;
  const Bytes saved = ObjRecSaved(*obj, sd);
  // The page step is at 22 + 4 + 12. With a list box height of 1000 the stored 10 is replaced by
  // 5.
  EXPECT_EQ(saved[22 + 16], 5);
  // A height of 0 gives nothing to work the page step out from, so the stored 10 is kept. A fresh
  // record is parsed so that the first save cannot influence the result.
  sd.ListBoxHeight = 0;
  auto other = ObjRecParse(Cat({Cmo(18, 1, 0x11), Sub(0x0C, ObjRecSbsBody(0, 0, 3, 10)), FtEnd()}));
  EXPECT_EQ(ObjRecSaved(*other, sd)[22 + 16], 10);
}

TEST(ObjRecord, CheckboxStateChangesOnlyWhenDifferent) {
  // The first payload byte holds the state. The setter returns whether it changed something:
  // setting 1 again gives false, and an out-of-range 7 is stored as 2.
  auto obj = ObjRecParse(Cat({Cmo(11, 1, 0x11), Sub(0x12, {1, 0, 0, 0, 0, 0, 3, 0}), FtEnd()}));
  EXPECT_EQ(obj->GetCheckbox(), 1);
  EXPECT_FALSE(obj->SetCheckbox(1));
  EXPECT_TRUE(obj->SetCheckbox(7));
  EXPECT_EQ(obj->GetCheckbox(), 2);
  EXPECT_TRUE(obj->SetCheckbox(0));
  EXPECT_EQ(obj->GetCheckbox(), 0);
  // A button has no checkbox subrecord, so setting the state reports no change and reading it
  // gives 2, not 0.
  auto button = ObjRecParse(Cat({Cmo(7, 1, 0x11), FtEnd()}));
  EXPECT_FALSE(button->SetCheckbox(1));
  EXPECT_EQ(button->GetCheckbox(), 2);
}

TEST(ObjRecord, FlatLookIsReadFromTheFirstControlSubrecordAndWrittenToAll) {
  auto obj = ObjRecParse(Cat(
      {Cmo(11, 1, 0x11), Sub(0x0C, ObjRecSbsBody(0, 0, 3)), Sub(0x12, {0, 0, 0, 0, 0, 0, 1, 0}), FtEnd()}));
  EXPECT_FALSE(obj->Get_Obj3D());  // FtCblsData says flat; FtSbs is not asked
  // The object already reads as flat, yet the setter must not stop there: the scroll subrecord
  // still lacks its own flat bit, 0x08 in the last word. Data includes the subrecord header, so
  // body offset 18 is index 22.
  obj->Set_Obj3D(false);
  EXPECT_NE(obj->recx(ft::Sbs)->Data[22] & 0x08, 0);
  obj->Set_Obj3D(true);
  EXPECT_TRUE(obj->Get_Obj3D());
  EXPECT_EQ(obj->recx(ft::Sbs)->Data[22] & 0x08, 0);
  // Without a control subrecord to hold the flat bit, the object reads as 3D.
  EXPECT_TRUE(ObjRecParse(Cat({Cmo(7, 1, 0x11), FtEnd()}))->Get_Obj3D());
}

// ---- formula subrecords

TEST(ObjFormula, EmptyAndShortFormulasWriteTheirBinaryForm) {
  // An empty formula is a zero length word with nothing behind it: no token count, no unused bytes
  // and no padding.
  auto empty = ObjRecParse(Cat({Cmo(11, 1, 0x11), W16(0x14), W16(0), FtEnd()}));
  EXPECT_EQ(empty->recf(ft::CblsFmla)->Get_Tokens().Get_Count(), 0);
  EXPECT_EQ(ObjRecSaved(*empty), Cat({Cmo(11, 1, 0x11), Bytes{0x14, 0, 0, 0}, FtEnd()}));

  TObjRecord obj;
  obj.Add(std::make_unique<TxObjSubrecord>(Cmo(11, 1, 0x11)));
  // The length 12 is made of the 2-byte token count, 4 unused bytes, 5 token bytes and 1 byte of
  // padding to reach an even size.
  obj.SetObjectFormula(ft::CblsFmla, ObjRecToken(MakeToken<TRefToken>(0x24, 0, 0, false, false)));
  EXPECT_EQ(ObjRecSaved(obj),
            Cat({Cmo(11, 1, 0x11), W16(0x14), W16(12), W16(5), Bytes(4, 0), kObjRecRefA1, Bytes{0}}));
}

TEST(ObjFormula, FormulaUnusedBytesAreWrittenAsZero) {
  // The four bytes between token count and tokens carry 1, 2, 3, 4 here. They are not kept on
  // load, and the tokens after them must still be read from the right offset.
  const Bytes body =
      Cat({Cmo(11, 1, 0x11), W16(0x14), W16(12), W16(5), Bytes{1, 2, 3, 4}, kObjRecRefA1, Bytes{0}, FtEnd()});
  auto obj = ObjRecParse(body);
  EXPECT_EQ(ObjRecSaved(*obj), Cat({Cmo(11, 1, 0x11), W16(0x14), W16(12), W16(5), Bytes(4, 0), kObjRecRefA1,
                                    Bytes{0}, FtEnd()}));
  TObjWorkbook wb;
  EXPECT_EQ(obj->recf(ft::CblsFmla)->Address(&wb).Row, 1);
}

TEST(ObjFormula, ListDataLengthFollowsItsPlace) {
  // The length word depends on what stands before the list data, not on the list data itself: in
  // both cases it and the preceding bytes add up to 8220. Cmo and scroll data take 46 bytes,
  // giving 0x1FEE (8174). The two extra subrecords add 16 + 8 bytes, giving 0x1FD6 (8150).
  struct TCase {
    Bytes before;
    std::int32_t word;
  } cases[] = {
      {Cat({Cmo(18, 1, 0x11), Sub(0x0C, ObjRecSbsBody(0, 0, 3))}), 0x1FEE},
      {Cat({Cmo(18, 1, 0x11), Sub(0x0A, Bytes(12, 0)), Sub(0x0B, Bytes(4, 0)),
            Sub(0x0C, ObjRecSbsBody(0, 0, 3))}),
       0x1FD6},
  };
  for (const TCase& c : cases) {
    auto obj = ObjRecParse(c.before);
    obj->SetObjectFormula(ft::LbsData,
                          ObjRecToken(MakeToken<TAreaToken>(0x25, 1, 0, false, false, 3, 0, false, false)));
    const Bytes saved = ObjRecSaved(*obj);
    const std::size_t at = c.before.size();
    EXPECT_EQ(saved[at] | (saved[at + 1] << 8), 0x13);
    EXPECT_EQ(saved[at + 2] | (saved[at + 3] << 8), c.word);
    // List data created by setting a formula, not by loading, gets the default tail, which closes
    // the record.
    EXPECT_EQ(Bytes(saved.end() - 14, saved.end()), TObjRecord::CalcAfter(ft::LbsData));
  }
}

TEST(ObjFormula, PictureFormulaOfAControlReadsItsKeyAndLinks) {
  const Bytes key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Table token (5 bytes), padded; tail: 4 bytes for the table, the 4-byte key count, the key;
  // then the link =A1 and an empty list range.
  const Bytes main = Cat({W16(6 + 5 + 1), W16(5), Bytes(4, 0), Bytes{0x02, 0, 0, 0, 0}, Bytes{0}});
  const Bytes tail = Cat({Bytes(4, 0), Bytes{10, 0, 0, 0}, key});
  const Bytes link = Cat({W16(12), W16(5), Bytes(4, 0), kObjRecRefA1, Bytes{0}});
  const Bytes list = W16(0);
  // The subrecord length covers all four parts: 14 bytes of main formula, 18 of table bytes and
  // key, 14 of link formula and 2 of empty list range, 48 in all.
  const std::int32_t cb = static_cast<std::int32_t>(main.size() + tail.size() + link.size() + list.size());
  const Bytes body =
      Cat({Cmo(8, 1, 0x6011), Sub(0x08, W16(0x0010)), W16(0x09), W16(cb), main, tail, link, list, FtEnd()});
  auto obj = ObjRecParse(body);
  TPicFmlaObjSubrecord* pf = obj->recpf();
  ASSERT_NE(pf, nullptr);
  EXPECT_EQ(pf->After(), tail);
  ASSERT_NE(pf->LinkFormula(), nullptr);
  EXPECT_EQ(pf->LinkFormula()->Tokens().Get_Count(), 1);
  // An empty list range is still a formula object with no tokens, not a null pointer.
  ASSERT_NE(pf->ListRangeFormula(), nullptr);
  EXPECT_EQ(pf->ListRangeFormula()->Tokens().Get_Count(), 0);
  EXPECT_TRUE(obj->Get_IsActiveX());
  EXPECT_FALSE(obj->Get_IsCamera());
  EXPECT_EQ(ObjRecSaved(*obj), body);

  // The length word is worked out again from the parts.
  obj->SetPictFormula(ObjRecToken(MakeToken<TAreaToken>(0x25, 1, 0, false, false, 3, 0, false, false)), true);
  const Bytes saved = ObjRecSaved(*obj);
  // The length word follows the 22-byte Cmo, the 6-byte flags subrecord and the 2-byte type. The
  // true argument selects the list range: it grows from 2 bytes to 2 + 16 (2 + 4 + 9 tokens + 1
  // padding), so 48 becomes 64.
  const std::size_t at = 22 + 6;
  EXPECT_EQ(saved[at + 2] | (saved[at + 3] << 8), cb + 16);  // a 9-byte area, padded
}

TEST(ObjFormula, PictureKeyCountPastTheSubrecordIsInvalid) {
  const Bytes main = Cat({W16(12), W16(5), Bytes(4, 0), Bytes{0x02, 0, 0, 0, 0}, Bytes{0}});
  // The key count is the largest signed 32-bit number while only 6 bytes follow. Adding any offset
  // to it in 32 bits would overflow, so this covers the bounds check at its limit as well as the
  // plain shortage of bytes.
  const Bytes tail = Cat({Bytes(4, 0), Bytes{0xFF, 0xFF, 0xFF, 0x7F}, Bytes(6, 0)});
  const std::int32_t cb = static_cast<std::int32_t>(main.size() + tail.size());
  const Bytes body =
      Cat({Cmo(8, 1, 0x6011), Sub(0x08, W16(0x0010)), W16(0x09), W16(cb), main, tail, FtEnd()});
  EXPECT_EQ(drawing_test::XlsCode([&] { ObjRecParse(body); }), 4);
}

TEST(ObjFormula, RangesOfReferenceFormulas) {
  TObjWorkbook wb;
  // The index is the extern sheet number in the token and the entry is the sheet it stands for.
  // Number 1 leads to Sheet2; numbers 2 and 3 lead to -1 and 5, which must give a null range and
  // an address without a value.
  wb.ExternToSheet = {0, 1, -1, 5};
  TObjFormula onSheet2(ObjRecToken(MakeToken<TRef3dToken>(0x3A, 1, 2, 1, true, true)));
  const TCellAddressRange r = onSheet2.Range(&wb);
  ASSERT_FALSE(r.IsNull());
  EXPECT_EQ(r.TopLeft().Sheet, u"Sheet2");
  // Tokens count rows and columns from 0 and addresses from 1, so row 2, column 1 becomes row 3,
  // column 2. A single cell fills both corners of the range.
  EXPECT_EQ(r.TopLeft().Row, 3);
  EXPECT_EQ(r.TopLeft().Col, 2);
  EXPECT_TRUE(r.TopLeft().RowAbsolute);
  EXPECT_TRUE(r.TopLeft().ColAbsolute);
  EXPECT_EQ(r.BottomRight().Row, 3);
  for (std::int32_t externSheet : {2, 3}) {
    TObjFormula f(ObjRecToken(MakeToken<TRef3dToken>(0x3A, externSheet, 2, 1, true, true)));
    EXPECT_TRUE(f.Range(&wb).IsNull()) << externSheet;
    EXPECT_FALSE(f.Address(&wb).HasValue()) << externSheet;
  }
  TObjFormula area(ObjRecToken(MakeToken<TAreaToken>(0x25, 0, 0, false, false, 4, 2, true, false)));
  EXPECT_EQ(area.Range(&wb).BottomRight().Row, 5);
  EXPECT_EQ(area.Range(&wb).BottomRight().Col, 3);
  // A reference without a sheet of its own leaves the sheet name empty; it is not filled in from
  // the workbook.
  EXPECT_TRUE(area.Range(&wb).TopLeft().Sheet.empty());
}

TEST(ObjFormula, RemovingAFormulaDropsOrEmptiesItsSubrecord) {
  auto obj = ObjRecParse(Cat({Cmo(18, 1, 0x11), Sub(0x0C, ObjRecSbsBody(0, 0, 3))}));
  obj->SetObjectFormula(ft::Macro, ObjRecToken(MakeToken<TRefToken>(0x24, 0, 0, false, false)));
  obj->SetObjectFormula(ft::LbsData,
                        ObjRecToken(MakeToken<TAreaToken>(0x25, 1, 0, false, false, 3, 0, false, false)));
  EXPECT_EQ(ObjRecTypes(*obj), (std::vector<std::int32_t>{0x15, 0x0C, 0x04, 0x13}));
  // The macro subrecord disappears with its formula, but list data stays with no tokens. The third
  // call names a type the record does not have and must change nothing.
  obj->RemoveFmla(ft::Macro);
  obj->RemoveFmla(ft::LbsData);
  obj->RemoveFmla(ft::CblsFmla);
  EXPECT_EQ(ObjRecTypes(*obj), (std::vector<std::int32_t>{0x15, 0x0C, 0x13}));
  EXPECT_EQ(obj->recf(ft::LbsData)->Get_Tokens().Get_Count(), 0);
  // Dropping the macro moved the list data from index 3 to 2, and lookup by type has to find it
  // there.
  EXPECT_EQ(obj->rec(ft::LbsData), &obj->Item(2));
}

TEST(ObjFormula, CameraIsAPictureFormulaOfOneReference) {
  // Camera and control share the same Cmo and the same zero flags, so the formula alone must tell
  // them apart: a plain reference makes a camera, a formula from AddPicFmla an OLE object, even
  // with an empty class name.
  TObjRecord camera;
  camera.Add(std::make_unique<TxObjSubrecord>(Cmo(8, 1, 0x6011)));
  camera.Add(std::make_unique<TxObjSubrecord>(Sub(0x08, W16(0))));
  camera.AddPicFmlaCamera(ObjRecToken(MakeToken<TAreaToken>(0x25, 0, 0, false, false, 4, 2, false, false)));
  EXPECT_TRUE(camera.Get_IsCamera());
  EXPECT_FALSE(camera.Get_IsOleObject());
  TObjWorkbook wb;
  EXPECT_EQ(camera.recpf()->Range(&wb).BottomRight().Row, 5);

  TObjRecord control;
  control.Add(std::make_unique<TxObjSubrecord>(Cmo(8, 1, 0x6011)));
  control.Add(std::make_unique<TxObjSubrecord>(Sub(0x08, W16(0))));
  control.AddPicFmla(u"", nullptr, nullptr, nullptr);
  EXPECT_FALSE(control.Get_IsCamera());
  EXPECT_TRUE(control.Get_IsOleObject());
}

TEST(ObjFormula, NewControlFormulaHoldsTheClassNameCharacterCount) {
  TObjRecord obj;
  obj.Add(std::make_unique<TxObjSubrecord>(Cmo(8, 1, 0x2015)));
  obj.Add(std::make_unique<TxObjSubrecord>(Sub(0x08, W16(0x31))));
  TPartsAndRelationships parts;
  parts.PartName = u"/xl/activeX/activeX1.xml";
  obj.AddPicFmla(u"Forms.CheckBox.1", &parts, nullptr, nullptr);
  ASSERT_NE(obj.GetRelatedParts(), nullptr);
  EXPECT_EQ(obj.GetRelatedParts()->PartName, u"/xl/activeX/activeX1.xml");
  const Bytes& extra = obj.recpf()->Formula().Extra();
  ASSERT_EQ(extra.size(), 22u);  // 3 + the stored string of 18 bytes, made even
  // The count at index 1 is 16, the characters of the class name. They are stored one byte each at
  // 4 to 19, with a zero byte on either side.
  EXPECT_EQ(extra[0], 3);
  EXPECT_EQ(extra[1], 16);
  EXPECT_EQ(extra[3], 0);
  EXPECT_EQ(std::string(extra.begin() + 4, extra.begin() + 20), "Forms.CheckBox.1");
  EXPECT_EQ(extra[20], 0);
  // What is written reads back as the same control.
  const Bytes saved = ObjRecSaved(obj);
  auto again = ObjRecParse(saved);
  ASSERT_NE(again->recpf(), nullptr);
  EXPECT_TRUE(again->recpf()->Formula().IsTable());
  // The padding byte is read as part of the class bytes; what is written stays the same.
  const Bytes& read = again->recpf()->Formula().Extra();
  EXPECT_EQ(Bytes(read.begin(), read.begin() + 22), extra);
  EXPECT_EQ(ObjRecSaved(*again), saved);
  EXPECT_EQ(drawing_test::XlsCode([] {
              TObjRecord o;
              // Here characters and bytes differ: 200 characters of two bytes each take 400 bytes,
              // so the count fits in one byte only when it counts characters.
              o.AddPicFmla(std::u16string(200, u'\u4E00'), nullptr, nullptr, nullptr);
            }),
            0);
}
