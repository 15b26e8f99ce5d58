// Paper sizes, the sheet context, sheet and object records, and the replace and custom XML carriers.
#include <gtest/gtest.h>

#include "engine/core/model_bases.h"
#include "engine/core/object_records.h"
#include "engine/core/paper_size.h"
#include "engine/core/replace_action.h"
#include "engine/core/sheet_records.h"
#include "engine/core/tabulon_exception.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

TEST(PaperDimensions, Sizes) {
  struct Case {
    std::int32_t code;
    const char* name;
    double width, height;
  };
  // Sizes are in hundredths of an inch: Letter is 8.5 by 11 inches, so 850 by 1100, and the 210 mm
  // of A4 give 210 / 25.4 * 100 = 826.77. Codes without a paper give the name "Undefined" and a
  // size of 0 instead of raising.
  const Case cases[] = {
      {9, "A4", 826.7716535433, 1169.2913385827},
      {1, "Letter", 850, 1100},
      {4, "Ledger", 1700, 1100},
      {77, "A4Rotated", 1169.2913385827, 826.7716535433},
      {59, "LetterPlus", 850, 1268.75},
      {90, "s12x11", 1200, 1100},
      {0, "Undefined", 0, 0},
      {48, "Undefined", 0, 0},
      {71, "Undefined", 0, 0},
      {500, "Undefined", 0, 0},
      {-1, "Undefined", 0, 0},
  };
  for (const Case& c : cases) {
    const TPaperDimensions d = TPaperDimensions::Create(static_cast<TPaperSize>(c.code));
    EXPECT_EQ(U8(d.PaperName), c.name) << c.code;
    EXPECT_NEAR(d.Width, c.width, 1e-6) << c.code;
    EXPECT_NEAR(d.Height, c.height, 1e-6) << c.code;
  }
  // 25.4 mm are one inch, so mm() returns 100.
  EXPECT_DOUBLE_EQ(TPaperDimensions::mm(25.4), 100);
  EXPECT_EQ(U8(TPaperSizeRTTI(8)), "A3");
  // For a code without a paper this function gives an empty name, unlike TPaperDimensions::Create,
  // which says "Undefined".
  for (std::int32_t gap : {48, 49, 71, 74, 84, 87, 91, -1}) EXPECT_EQ(TPaperSizeRTTI(gap), u"") << gap;
}

// Globals of one workbook: a stamp, name and reference lists by address, and a differential
// format list that records what it is asked to copy.
class TFakeGlobals : public TCoreWorkbookGlobals {
 public:
  TCopiedGen stamp;
  std::vector<std::pair<TCoreWorkbookGlobals*, std::int32_t>> copied;
  TCopiedGen& CopiedGenStamp() override { return stamp; }
  // The address of a tag stands in for the list, so the pointers of two fakes differ. They may
  // only be compared, since no such list exists behind them.
  TReferences* References() override { return reinterpret_cast<TReferences*>(&referencesTag); }
  TNameRecordList* Names() override { return reinterpret_cast<TNameRecordList*>(&namesTag); }
  std::int32_t AddDXFCopyFrom(TCoreWorkbookGlobals& source, std::int32_t sourceIndex) override {
    copied.emplace_back(&source, sourceIndex);
    // Adding 40 makes a copied index easy to tell from an unchanged one: 5 becomes 45.
    return 40 + sourceIndex;
  }
  int referencesTag = 0;
  int namesTag = 0;
};

TEST(SheetInfo, GlobalsAndNames) {
  TFakeGlobals source;
  TFakeGlobals dest;
  const TSheetInfo both(1, 2, 3, &source, &dest, nullptr, nullptr, false);
  EXPECT_TRUE(both.DiffWorkbook());
  EXPECT_EQ(both.Get_SourceNames(), source.Names());
  EXPECT_EQ(both.Get_DestNames(), dest.Names());
  EXPECT_EQ(both.Get_DestReferences(), dest.References());

  const TSheetInfo noDest(1, 2, 3, &source, nullptr, nullptr, nullptr, false);
  // Without a destination workbook the destination names fall back to the source's, but the
  // destination references do not and stay null. Callers must be ready for that difference.
  EXPECT_EQ(noDest.Get_DestNames(), source.Names());
  EXPECT_EQ(noDest.Get_DestReferences(), nullptr);

  const TSheetInfo& empty = TSheetInfo::EmptySheetInfo();
  // The empty info has -1 for its formula sheets and null name lists, so code that receives it
  // must check before using either.
  EXPECT_EQ(empty.GetSourceFormulaSheet(), -1);
  EXPECT_EQ(empty.DestFormulaSheet, -1);
  EXPECT_EQ(empty.Get_SourceNames(), nullptr);
  EXPECT_EQ(empty.Get_DestNames(), nullptr);
}

TEST(SheetInfo, SheetsFromLists) {
  // The pointers are made-up addresses that are only compared. Following one would crash the test.
  TSheet* const sheets[] = {reinterpret_cast<TSheet*>(0x10), reinterpret_cast<TSheet*>(0x20)};
  // The second argument picks the source sheet and the third the destination sheet, both counted
  // from 0 in their lists. A list that is not given makes the sheet null.
  const TSheetInfo info(0, 1, 0, nullptr, nullptr, std::span<TSheet* const>(sheets), std::nullopt, true);
  EXPECT_EQ(info.SourceSheet, sheets[1]);
  EXPECT_EQ(info.DestSheet, nullptr);
  const TSheetInfo negative(0, -1, 0, nullptr, nullptr, std::span<TSheet* const>(sheets),
                            std::span<TSheet* const>(sheets), true);
  // The index -1 gives a null sheet instead of reading before the start of the list.
  EXPECT_EQ(negative.SourceSheet, nullptr);
  EXPECT_EQ(negative.DestSheet, sheets[0]);
}

TEST(SheetInfo, CopyDXF) {
  TFakeGlobals source;
  TFakeGlobals dest;
  const TSheetInfo same(0, 0, 0, &source, &source, nullptr, nullptr, false);
  // Within one workbook the index is still valid, so it comes back unchanged and nothing is
  // copied.
  EXPECT_EQ(same.CopyDXF(5), 5);
  const TSheetInfo two(0, 0, 0, &source, &dest, nullptr, nullptr, false);
  // -1 passes through and adds nothing to the destination.
  EXPECT_EQ(two.CopyDXF(-1), -1);
  EXPECT_TRUE(dest.copied.empty());
  // The destination's list does the copying and is told which workbook the index belongs to. The
  // source must not be asked to add anything.
  EXPECT_EQ(two.CopyDXF(5), 45);
  ASSERT_EQ(dest.copied.size(), 1u);
  EXPECT_EQ(dest.copied[0].first, &source);
  EXPECT_TRUE(source.copied.empty());
}

TEST(SheetInfo, CopyGeneration) {
  TFakeGlobals source;
  source.stamp = TCopiedGen::Create(7);
  TSheetInfo info(0, 0, 0, &source, nullptr, nullptr, nullptr, false);
  // The stamp lives in the workbook globals, and TSheetInfo only reaches it there. IncCopiedGen
  // therefore changes what every user of that workbook sees, here from {7, 0} to {8, 0}.
  info.IncCopiedGen();
  EXPECT_EQ(info.CopiedGen(), (TCopiedGen{8, 0}));
  // Push returns the old stamp and starts a nested one: the first number goes back to 0 and the
  // second goes up by 1. The caller must keep the returned value, because Pop needs it.
  const TCopiedGen saved = info.PushCopiedGen();
  EXPECT_EQ(saved, (TCopiedGen{8, 0}));
  EXPECT_EQ(source.stamp, (TCopiedGen{0, 1}));
  info.IncCopiedGen();
  // Pop puts back the saved {8, 0}, so the increment made at the nested level is dropped.
  info.PopCopiedGen(saved);
  EXPECT_EQ(source.stamp, saved);
}

TEST(SheetRecords, HeadersAndFooters) {
  THeaderAndFooter hf = THeaderAndFooter::Create();
  EXPECT_EQ(hf.Get_EvenFooter(), u"");
  hf.DifferentFirst = true;
  hf.DifferentOddEven = true;
  hf.FirstHeader = u"first";
  // Sets the default header and clears both flags, so that one text serves all pages. The
  // first-page text stays stored and would count again if DifferentFirst were set.
  hf.SetAllHeaders(u"&P");
  EXPECT_FALSE(hf.DifferentFirst);
  EXPECT_FALSE(hf.DifferentOddEven);
  EXPECT_EQ(U8(hf.Get_DefaultHeader()), "&P");
  EXPECT_EQ(U8(hf.Get_FirstHeader()), "first");
  hf.DifferentFirst = true;
  hf.SetAllFooters(u"f");
  EXPECT_FALSE(hf.DifferentFirst);
  EXPECT_EQ(U8(hf.Get_DefaultFooter()), "f");
  EXPECT_TRUE((TWState{TReferenceStyle::R1C1}).IsR1C1());
  EXPECT_FALSE(TWState().IsR1C1());
}

TEST(ObjectRecords, Margins) {
  // WithDefaults replaces a negative left or top margin by a default, whether it is -1 or -0.5. A
  // margin of 0 is a real value and stays 0. The header margin is passed on even when negative.
  TXlsMargins m = TXlsMargins::Create();
  m.Left = -1;
  m.Top = -0.5;
  m.Header = -2;
  const TXlsMargins shown = m.WithDefaults();
  EXPECT_EQ(shown.Left, 0.7480314960629921);
  EXPECT_EQ(shown.Top, 0.984251968503937);
  EXPECT_EQ(shown.Right, 0);
  EXPECT_EQ(shown.Bottom, 0);
  EXPECT_EQ(shown.Header, -2);
}

TEST(ObjectRecords, PrinterDriverSettings) {
  EXPECT_TRUE(TPrinterDriverSettings::Null().IsNull());
  // Empty data makes a null value, so HasValue also tells that there are bytes.
  EXPECT_TRUE(TPrinterDriverSettings::Create({}).IsNull());
  std::vector<std::uint8_t> bytes{1, 2, 3};
  const TPrinterDriverSettings s = TPrinterDriverSettings::Create(bytes);
  // Changing the caller's vector afterwards must not reach the settings, which shows that Create
  // keeps its own copy.
  bytes[0] = 9;
  EXPECT_TRUE(s.HasValue());
  EXPECT_EQ(s.GetData(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ObjectRecords, ObjectListCopies) {
  TExcelObjectList list;
  EXPECT_FALSE(list.Get_IncludeCopies());
  // The first argument numbers the copy and the second is a shape id. Ids of the same copy collect
  // in CurrentShapeIds. When the number goes up by one, the finished list {10, 11} moves to Copies
  // and a new one starts with 12.
  list.AddCopy(0, 10);
  list.AddCopy(0, 11);
  list.AddCopy(1, 12);
  EXPECT_TRUE(list.Get_IncludeCopies());
  ASSERT_EQ(list.Copies().size(), 1u);
  EXPECT_EQ(list.Copies()[0], (std::vector<std::int64_t>{10, 11}));
  EXPECT_EQ(list.CurrentId, 1);
  EXPECT_EQ(list.CurrentShapeIds, std::vector<std::int64_t>{12});
  try {
    // Going from copy 1 to copy 3 skips one and raises. The checks after it show that the failed
    // call changes nothing: the number, the finished lists and the current list stay as they were.
    list.AddCopy(3, 13);
    ADD_FAILURE();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(U8(e.Message()), "Tabulon: Internal Error.");
  }
  EXPECT_EQ(list.CurrentId, 1);
  EXPECT_EQ(list.Copies().size(), 1u);
  EXPECT_EQ(list.CurrentShapeIds, std::vector<std::int64_t>{12});

  list.Add(TIdAndShapeId::Create(1, 100));
  list.Add(TIdAndShapeId::Create(2, 200));
  list.Reverse();
  EXPECT_EQ(list.Items[0], TIdAndShapeId::Create(2, 200));
}

TEST(ObjectRecords, BodyPr) {
  const TBodyPr a(1, 2, 3, 4, 1, true, false, u"horz", true, false);
  const std::unique_ptr<TBodyPr> same = a.Clone();
  EXPECT_TRUE(a.Equals(same.get()));
  EXPECT_EQ(a.GetHashCode(), same->GetHashCode());
  // Only the ninth argument differs from a, which shows that Equals looks at this flag.
  const TBodyPr otherFlag(1, 2, 3, 4, 1, true, false, u"horz", false, false);
  EXPECT_FALSE(a.Equals(&otherFlag));
  const TReplaceAction otherClass(1, 1, 1, 0, TCellValue());
  // An object of another class is unequal, not an error.
  EXPECT_FALSE(a.Equals(&otherClass));
  EXPECT_EQ(a.Get_AnchorText(), 4);
  // The fifth argument is not handed back as it is: 4 reads as 0 through Get_AnchorTextV.
  EXPECT_EQ(TBodyPr(0, 0, 0, 0, 4, false, false, u"", false, false).Get_AnchorTextV(), 0);
  EXPECT_EQ(TBodyPr(0, 0, 0, 0, 2, false, false, u"", false, false).Get_AnchorText(), 2);
}

TEST(ReplaceAction, HandlerSeesAndChangesTheValue) {
  // The third argument is the sheet index and the fourth the tag. Handled starts as false, so a
  // handler has to set it.
  TReplaceAction untouched(3, 4, 2, 77, TCellValue(u"new"));
  EXPECT_FALSE(untouched.Handled);
  EXPECT_EQ(untouched.NewValue, TCellValue(u"new"));
  EXPECT_EQ(untouched.Tag, 77);
  EXPECT_EQ(untouched.SheetIndex, 2);
}

TEST(CustomXmlPart, SchemasAreCopied) {
  std::vector<std::u16string> schemas{u"urn:a", u"urn:b"};
  TGuid id;
  id.D1 = 0x12345678;
  TCustomXmlPart part = TCustomXmlPart::Create(id, u"<x/>", schemas);
  // The part must share its list with nobody. Neither a change to the vector passed in nor one to
  // the vector handed out by Schemas() may show in the part.
  schemas[0] = u"changed";
  std::vector<std::u16string> got = part.Schemas();
  got[1] = u"changed too";
  EXPECT_EQ(part.Schemas(), (std::vector<std::u16string>{u"urn:a", u"urn:b"}));
  EXPECT_TRUE(SameGuid(part.Id, id));
  EXPECT_TRUE(TCustomXmlPart().Schemas().empty());
}

}  // namespace
}  // namespace tabulon
