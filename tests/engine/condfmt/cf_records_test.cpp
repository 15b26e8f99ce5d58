// The binary conditional-format records: the bytes a rule is written as, what hand-made bodies
// read as, the formulas written for newer rule kinds, and the loader and writer together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/condfmt/cf_records.h"
#include "engine/condfmt/cf_xls_io.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/records/mem_ole2.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/gradients.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/condfmt/cf_test_support.h"

namespace {

using namespace tabulon;
using namespace cftest;
using apitest::XlsErrorOf;
using Body = std::vector<std::uint8_t>;

// Reads four bytes, lowest first. The top byte is cast before the shift because a plain uint8_t
// becomes a signed int, where a set high bit would run into the sign. at() throws when a body is
// shorter than expected.
std::uint32_t U32At(const Body& b, std::size_t at) {
  return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) |
         (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}
std::uint32_t U16At(const Body& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
double DoubleAt(const Body& b, std::size_t at) {
  double v = 0;
  // The double is copied byte by byte because its offset in a record need not be aligned for the
  // type.
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// Holds one workbook and the short ways from a public rule to its stored form, record bytes and
// formula text. Blocks made by Stored put their formats into this workbook, so they must be
// written and read with the Context of the same fixture.
class CfRecordsTest : public ::testing::Test {
 protected:
  TCfBook book;
  // Built anew at each call; it only points into book and must not outlive the fixture.
  TCFContext Context() { return TCFContext{&book.Xls, &book.Globals()}; }

  // The stored form of one public rule over the 1-based ranges.
  std::unique_ptr<TConditionalFormatDXF> Stored(std::vector<TXlsCellRange> ranges,
                                                std::vector<TConditionalFormatRulePtr> rules) {
    return TConditionalFormatDXF::FromConditionalFormat(
        &book.Xls, book.Globals(), TConditionalFormat::Create(std::move(ranges), std::move(rules), false));
  }
  // Record writers need one range for the formulas to refer to, and the first of the block is
  // used. Further ranges are ignored here.
  TXlsCellRange First(const TConditionalFormatDXF& block) {
    const TExcelRange& r = block.Ranges().Item(0);
    return TXlsCellRange::Create(r.FirstRow, r.FirstCol, r.LastRow, r.LastCol);
  }
  // The rule is given by its position in block.Rules, not by its priority. CF12 takes it the same
  // way.
  Body CF(const TConditionalFormatDXF& block, std::size_t rule = 0) {
    return TCFRecord::ToBiff8(Context(), *block.Rules[rule], First(block));
  }
  Body CF12(const TConditionalFormatDXF& block, std::size_t rule = 0) {
    return TCF12Record::ToBiff8(Context(), *block.Rules[rule], First(block));
  }
  // No formula gives an empty text, so a test can compare it like any other. The const_cast is
  // there because the printer takes a non-const list. The two zeros print relative references as
  // seen from A1.
  std::u16string Text(const TParsedTokenList* tokens) {
    return tokens == nullptr ? u""
                             : TFormulaConvertInternalToText::AsString(*const_cast<TParsedTokenList*>(tokens),
                                                                       0, 0, &book.Xls);
  }
  // The standard formula of a rule as printed for the first cell.
  std::u16string Standard(const TConditionalFormatDXF& block, std::size_t rule = 0) {
    // The function may build the formula itself and hand ownership back through this pointer. It
    // is therefore declared outside the call, so the tokens are still alive when Text prints them.
    std::unique_ptr<TParsedTokenList> owned;
    return Text(TCFRecord::GetStandardFormula(*block.Rules[rule], &book.Xls, First(block), owned));
  }
};

// ---- CF bodies

TEST_F(CfRecordsTest, CFBodiesOfTheClassicRule) {
  const TXlsCellRange a1a5 = Range(1, 1, 5, 1);
  auto plain = TConditionalCellIsRule::Create(1, false, TConditionType::GreaterThan, u"=3");
  auto bold = TConditionalCellIsRule::Create(1, false, TConditionType::GreaterThan, u"=3");
  bold->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  bold->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  auto boldWithFormat = TConditionalCellIsRule::Create(1, false, TConditionType::GreaterThan, u"=3");
  boldWithFormat->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  boldWithFormat->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  boldWithFormat->Get_FormatDef().ApplyNumberFormat = true;
  boldWithFormat->Get_FormatDef().NumberFormat = u"0.000";

  struct Case {
    const char* name;
    TConditionalFormatRulePtr rule;
    std::uint32_t flags;
    std::uint32_t flags2;
    std::size_t size;
  };
  // A plain body is 6 head bytes, 6 flag bytes and 3 for the token of =3, so 15. The font block
  // adds 118, giving 133. The number format 0.000 adds 2 + 2 + 1 + 10 = 15, with two bytes per
  // character. In the flags the number format sets bit 25 and clears bit 19.
  const Case cases[] = {
      {"no format", plain, 0x803F3FFF, 0x8000, 15},
      {"font only", bold, 0x843FFFFF, 0x8000, 133},
      // A custom number format: its block (size, count, flags byte, 5 characters) before the font's.
      {"font and number format", boldWithFormat, 0x8637FFFF, 0x8001, 133 + 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Body body = CF(*Stored({a1a5}, {c.rule}));
    // Type 1 is a value rule and 5 its greater-than operator. Rules written as formulas have 2 and
    // 0 in these two bytes.
    EXPECT_EQ(body[0], 1);
    EXPECT_EQ(body[1], 5);
    // The byte length of the first formula. The formula itself follows after the whole format, at
    // the end of the body.
    EXPECT_EQ(U16At(body, 2), 3u);  // tInt 3
    EXPECT_EQ(U32At(body, 6), c.flags);
    EXPECT_EQ(U16At(body, 10), c.flags2);
    EXPECT_EQ(body.size(), c.size);
  }
  // The font block: bold at weight 700, italic and strikeout applied, nothing else.
  const Body font = CF(*Stored({a1a5}, {bold}));
  // The blocks of the format start at 12, after the 6 head bytes and 6 flag bytes; the second
  // number is the place within the font block. All ones stand for a size that the rule does not
  // set.
  EXPECT_EQ(U32At(font, 12 + 0x40), 0xFFFFFFFFu);
  EXPECT_EQ(U16At(font, 12 + 0x48), 700u);
  // A set bit here marks a style that the format leaves alone. 0x02 covers bold and italic
  // together and is clear, which is what makes the weight of 700 count.
  EXPECT_EQ(U32At(font, 12 + 0x58), 0x18u | 0x80u);
  EXPECT_EQ(U32At(font, 12 + 0x5C), 1u);
  EXPECT_EQ(U32At(font, 12 + 0x60), 1u);
  EXPECT_EQ(U16At(font, 12 + 0x74), 1u);
}

TEST_F(CfRecordsTest, AGradientIsWrittenSolidOfItsFirstStop) {
  auto rule = TConditionalExpressionRule::Create(1, false, u"=A1>0");
  TTbnFillPattern fill = TTbnFillPattern::Create();
  // The two stops have different palette colours, so the test can see that the first one is used.
  const TGradientStop stops[] = {TGradientStop::Create(0, TExcelColor::FromIndex(3)),
                                 TGradientStop::Create(1, TExcelColor::FromIndex(5))};
  fill.Set_Gradient(TExcelLinearGradient_Create(stops, 90));
  rule->Get_FormatDef().Fill = fill;
  rule->Get_FormatDef().ApplyFill = TCondFmtApplyFill::Create(true);
  const Body body = CF(*Stored({Range(1, 1, 2, 2)}, {rule}));
  // Bit 29 says that a pattern block is present. Without it the offsets below would point into the
  // formula, so the check is fatal.
  ASSERT_EQ(U32At(body, 6) & (1u << 29), 1u << 29);
  // With neither a number format nor a font in the rule, the pattern is the first block after the
  // flags.
  const std::size_t pattern = 12;
  EXPECT_EQ(U16At(body, pattern) >> 10, 1u);           // solid
  EXPECT_EQ(U16At(body, pattern + 2) & 0x7F, 3u + 7);  // the first stop's palette entry
  EXPECT_EQ(
      (U16At(body, pattern + 2) >> 7) & 0x7F,
      static_cast<std::uint32_t>(
          TExcelColor::Automatic().GetBiff8ColorIndex(&book.Xls, TAutomaticColor::DefaultBackground) & 0x7F));
}

TEST_F(CfRecordsTest, NewerKindsAreWrittenAsFormulasAndRangeFormatsWithout) {
  const Body top =
      CF(*Stored({Range(1, 1, 5, 1)}, {TConditionalTopNRule::Create(1, false, 3, false, false)}));
  // A top rule is written as type 2, a formula, with no operator.
  EXPECT_EQ(top[0], 2);
  EXPECT_EQ(top[1], 0);
  EXPECT_GT(U16At(top, 2), 0u);
  // The length of the second formula, which a formula rule does not have.
  EXPECT_EQ(U16At(top, 4), 0u);
  TDXFRecordList dxfs;
  const auto read = TCFRecord::GetConditionalRule(top, dxfs, Context());
  // The CF body alone holds nothing but the formula, so the top rule comes back as an expression.
  // Its kind returns only when a CFEX record is applied to it.
  EXPECT_EQ(read->RuleType, TConditionalFormatKind::Expression);
  EXPECT_EQ(Text(read->Formula1.get()), u"=LARGE(($A$1:$A$5), MIN(3,COUNT($A$1:$A$5)))<=A1");

  auto bar = TConditionalDataBarRule::Create(1, u"");
  const Body barBody = CF(*Stored({Range(1, 1, 5, 1)}, {bar}));
  // No formula can stand in for a bar, so the record is written with a formula length of 0.
  EXPECT_EQ(U16At(barBody, 2), 0u);
}

// ---- reading the DXFN

// A CF body of an expression without formulas whose DXFN has the flags and the blocks.
Body HandMadeCF(std::uint32_t flags, std::uint32_t flags2, const Body& blocks) {
  // Type 2, operator 0 and two formula lengths of 0: the shortest head that can be read, so that
  // the format is all there is to decode.
  Body b = {2, 0, 0, 0, 0, 0};
  // The flags go in lowest byte first, the order in which U32At reads them.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(flags >> (8 * i)));
  b.push_back(static_cast<std::uint8_t>(flags2));
  b.push_back(static_cast<std::uint8_t>(flags2 >> 8));
  b.insert(b.end(), blocks.begin(), blocks.end());
  return b;
}

// The smallest font block the tests need: a weight, the style bits and the mask of styles not
// included. The fields set to all ones leave their property unset, which the size check in the
// decoding test relies on.
Body FontBlock(std::uint32_t weight, std::uint32_t style, std::uint32_t styleNotIncluded) {
  // 118 bytes, the same size by which a font enlarges the written bodies. The reader takes blocks
  // by their fixed size, so it must not change.
  Body f(118, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0x40, 0xFFFFFFFF);
  put32(0x44, style);
  f[0x48] = static_cast<std::uint8_t>(weight);
  f[0x49] = static_cast<std::uint8_t>(weight >> 8);
  put32(0x50, 0xFFFFFFFF);
  put32(0x58, styleNotIncluded);
  put32(0x5C, 1);
  put32(0x60, 1);
  return f;
}

TEST_F(CfRecordsTest, DecodingTheDifferentialFormat) {
  // The flags of a body without any format, as in the writer's first case. The cases below set the
  // bit of a block that is present and clear the bits of the properties that it changes.
  constexpr std::uint32_t nothing = 0x803F3FFF;
  TDXFRecordList dxfs;
  // The rule is gone when the lambda returns, as it holds only an index. The reference goes into
  // dxfs, which is declared outside for that reason, and each case uses it before decoding the
  // next body.
  const auto decode = [&](const Body& body) -> const TDXFRecord& {
    const auto rule = TCFRecord::GetConditionalRule(body, dxfs, Context());
    return *dxfs.Get_Item(rule->DxfId);
  };
  {
    SCOPED_TRACE("italic not included keeps bold and italic unapplied at weight 700");
    const TDXFRecord& d =
        decode(HandMadeCF(nothing | (1u << 26), 0x8000, FontBlock(700, 0, 0x18 | 0x02 | 0x80)));
    // The mask has 0x02 set, so the weight of 700 in the block does not count.
    EXPECT_FALSE(d.ApplyFont.HasStyleBoldAndItalic());
    EXPECT_FALSE(d.ApplyFont.HasStyleStrikeout());
    EXPECT_FALSE(d.ApplyFont.Size20);
  }
  {
    SCOPED_TRACE("bold and italic included");
    // The same weight with 0x02 left out of the mask: bold comes from the weight, italic from the
    // style bit 2.
    const TDXFRecord& d = decode(HandMadeCF(nothing | (1u << 26), 0x8000, FontBlock(700, 2, 0x18 | 0x80)));
    EXPECT_TRUE(d.ApplyFont.HasStyleBoldAndItalic());
    EXPECT_EQ(d.Font.Style & (TTbnFontStyles::Bold | TTbnFontStyles::Italic),
              TTbnFontStyles::Bold | TTbnFontStyles::Italic);
  }
  {
    SCOPED_TRACE("only hidden included");
    // Bit 30 announces the two-byte protection block and clearing bit 9 marks hidden as changed.
    // Locked keeps its bit, so it must stay unapplied although the block has room for it.
    const TDXFRecord& d = decode(HandMadeCF((nothing & ~(1u << 9)) | (1u << 30), 0x8000, {0x02, 0x00}));
    EXPECT_TRUE(d.ApplyProtection.Hidden);
    EXPECT_TRUE(d.Protection.Hidden);
    EXPECT_FALSE(d.ApplyProtection.Locked);
  }
  struct IndentCase {
    std::uint8_t field;
    bool hasValue;
    std::uint8_t value;
  };
  // 7 is taken as it stands. 255 means that the wide field is not used, so the old 4-bit indent of
  // 3 counts. 251 is outside the accepted range and leaves the indent at 0.
  for (const IndentCase& c : {IndentCase{7, true, 7}, IndentCase{255, true, 3}, IndentCase{251, false, 0}}) {
    SCOPED_TRACE(c.field);
    // byte 2 holds the 4-bit indent 3; bytes 4-7 the 32-bit one.
    const TDXFRecord& d =
        decode(HandMadeCF((nothing & ~(1u << 5)) | (1u << 27), 0x8000, {0, 0, 3, 0, c.field, 0, 0, 0}));
    // The indent is applied in all three cases, because the flag bit decides this and not the
    // value found.
    EXPECT_TRUE(d.ApplyAlignment.Indent);
    EXPECT_EQ(d.Alignment.Indent, c.hasValue ? c.value : 0);
    EXPECT_FALSE(d.ApplyAlignment.HAlignment);
  }
  // A body cut inside a block is an invalid record, not a read past it.
  Body cut = HandMadeCF(nothing | (1u << 26), 0x8000, FontBlock(400, 0, 0x9A));
  // Ten bytes less leave the font block at 108 of its 118 bytes while the flags still announce it.
  cut.resize(cut.size() - 10);
  EXPECT_EQ(XlsErrorOf([&] { decode(cut); }), 33);
}

// ---- standard formulas

TEST_F(CfRecordsTest, StandardFormulasReferToTheFirstOfTheBlocksRanges) {
  // The second range has other rows and columns, so a formula that took it up would not match the
  // expected texts.
  const std::vector<TXlsCellRange> two = {Range(2, 1, 6, 2), Range(10, 5, 12, 5)};
  struct Case {
    TConditionalFormatRulePtr rule;
    const char16_t* text;
  };
  // A1 in these texts is the formatted cell itself, while the range is absolute. The percent forms
  // fall back to MAX or MIN when the percentage comes to less than one cell: 10 percent of 5 cells
  // gives INT(0.5) = 0, which LARGE could not take. With deviations the comparison includes the
  // limit even when the rule's equal flag is false, as the last case shows.
  const Case cases[] = {
      {TConditionalTopNRule::Create(1, false, 3, false, false),
       u"=LARGE(($A$2:$B$6), MIN(3,COUNT($A$2:$B$6)))<=A1"},
      {TConditionalTopNRule::Create(1, false, 3, true, false),
       u"=SMALL(($A$2:$B$6), MIN(3,COUNT($A$2:$B$6)))>=A1"},
      {TConditionalTopNRule::Create(1, false, 10, false, true),
       u"=IF(INT(COUNT($A$2:$B$6)*10%)>0,LARGE($A$2:$B$6,INT(COUNT($A$2:$B$6)*10%)), MAX($A$2:$B$6))<=A1"},
      {TConditionalTopNRule::Create(1, false, 10, true, true),
       u"=IF(INT(COUNT($A$2:$B$6)*10%)>0,SMALL($A$2:$B$6,INT(COUNT($A$2:$B$6)*10%)), MIN($A$2:$B$6))>=A1"},
      {TConditionalUniqueValuesRule::Create(1, false), u"=AND(COUNTIF($A$2:$B$6, A1)=1,NOT(ISBLANK(A1)))"},
      {TConditionalDuplicateValuesRule::Create(1, false), u"=AND(COUNTIF($A$2:$B$6, A1)>1,NOT(ISBLANK(A1)))"},
      {TConditionalContainsTextRule::Create(1, false, u"abc"), u"=NOT(ISERROR(SEARCH(\"abc\",A1)))"},
      {TConditionalNotContainsTextRule::Create(1, false, u"abc"), u"=ISERROR(SEARCH(\"abc\",A1))"},
      {TConditionalBeginsWithTextRule::Create(1, false, u"abc"), u"=LEFT(A1,LEN(\"abc\"))=\"abc\""},
      {TConditionalEndsWithTextRule::Create(1, false, u"abc"), u"=RIGHT(A1,LEN(\"abc\"))=\"abc\""},
      // A text referring to a cell is copied twice.
      {TConditionalBeginsWithTextRule::Create(1, false, u"=$C$1"), u"=LEFT(A1,LEN($C$1))=$C$1"},
      {TConditionalContainsBlanksRule::Create(1, false), u"=LEN(TRIM(A1))=0"},
      {TConditionalNotContainsBlanksRule::Create(1, false), u"=LEN(TRIM(A1))>0"},
      {TConditionalContainsErrorsRule::Create(1, false), u"=ISERROR(A1)"},
      {TConditionalNotContainsErrorsRule::Create(1, false), u"=NOT(ISERROR(A1))"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::Today), u"=FLOOR(A1,1)=TODAY()"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::Yesterday), u"=FLOOR(A1,1)=TODAY()-1"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::Tomorrow), u"=FLOOR(A1,1)=TODAY()+1"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::Last7Days),
       u"=AND(TODAY()-FLOOR(A1,1)<=6,FLOOR(A1,1)<=TODAY())"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::ThisMonth),
       u"=AND(MONTH(A1)=MONTH(TODAY()),YEAR(A1)=YEAR(TODAY()))"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::LastMonth),
       u"=OR(AND(MONTH(A1)=MONTH(TODAY())-1,YEAR(A1)=YEAR(TODAY())),AND(MONTH(A1)=12,MONTH(TODAY())=1,YEAR("
       u"A1)="
       u"YEAR(TODAY())-1))"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::NextMonth),
       u"=OR(AND(MONTH(A1)=MONTH(TODAY())+1,YEAR(A1)=YEAR(TODAY())),AND(MONTH(A1)=1,MONTH(TODAY())=12,YEAR("
       u"A1)="
       u"YEAR(TODAY())+1))"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::ThisWeek),
       u"=AND(TODAY()-ROUNDDOWN(A1,0)<=WEEKDAY(TODAY())-1,ROUNDDOWN(A1,0)-TODAY()<=7-WEEKDAY(TODAY()))"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::LastWeek),
       u"=AND(TODAY()-ROUNDDOWN(A1,0)>=(WEEKDAY(TODAY())),TODAY()-ROUNDDOWN(A1,0)<(WEEKDAY(TODAY())+7))"},
      {TConditionalTimePeriodRule::Create(1, false, TTimePeriod::NextWeek),
       u"=AND(ROUNDDOWN(A1,0)-TODAY()>(7-WEEKDAY(TODAY())),ROUNDDOWN(A1,0)-TODAY()<(15-WEEKDAY(TODAY())))"},
      {TConditionalAboveAverageRule::Create(1, false, false, false, 0),
       u"=A1>AVERAGE(IF(ISERROR($A$2:$B$6), \"\",IF(ISBLANK($A$2:$B$6), \"\", $A$2:$B$6)))"},
      {TConditionalAboveAverageRule::Create(1, false, true, true, 0),
       u"=A1<=AVERAGE(IF(ISERROR($A$2:$B$6), \"\",IF(ISBLANK($A$2:$B$6), \"\", $A$2:$B$6)))"},
      {TConditionalAboveAverageRule::Create(1, false, false, true, 2),
       u"=(A1-AVERAGE($A$2:$B$6))>=STDEVP($A$2:$B$6)*(2)"},
      {TConditionalAboveAverageRule::Create(1, false, true, false, 1),
       u"=(A1-AVERAGE($A$2:$B$6))<=STDEVP($A$2:$B$6)*(-1)"},
  };
  for (const Case& c : cases) {
    // A new block per case, so that the rule is at position 0 and the two ranges are the same for
    // all.
    const auto block = Stored(two, {c.rule});
    EXPECT_EQ(Standard(*block), c.text);
  }
  // Value rules and range formats have none; an expression is its own formula.
  EXPECT_EQ(Standard(*Stored(two, {TConditionalCellIsRule::Create(1, false, TConditionType::Equal, u"=1")})),
            u"");
  EXPECT_EQ(Standard(*Stored(two, {TConditionalExpressionRule::Create(1, false, u"=B3>0")})), u"=B3>0");
}

// ---- CF12 and CFEX

TEST_F(CfRecordsTest, CF12Payloads) {
  const TXlsCellRange r = Range(1, 1, 5, 1);
  {
    SCOPED_TRACE("three stops at 0, 0.5 and 1");
    auto scale = TConditionalColorScaleRule::Create(1, u"");
    auto& vc = *scale->Get_FormatDef().ValuesAndColors;
    vc.Values->Add(TConditionalFormatValueObject::Create(false, TCfvoType::Min, u""));
    vc.Values->Add(TConditionalFormatValueObject::Create(false, TCfvoType::Number, u"=50"));
    vc.Values->Add(TConditionalFormatValueObject::Create(false, TCfvoType::Max, u""));
    // The three colours are of different kinds, plain, theme with a tint, and palette, so the
    // comparison at the end covers each way of storing one.
    vc.Colors->Add(TExcelColor::FromArgb(0x10, 0x20, 0x30, 0));
    vc.Colors->Add(TExcelColor::FromTheme(TThemeColor::Accent2, 0.25));
    vc.Colors->Add(TExcelColor::FromIndex(5));
    const Body b = CF12(*Stored({r}, {scale}));
    // The rule type comes right after the 12-byte header: 3 for a scale, 4 for a bar.
    EXPECT_EQ(b[12], 3);
    // Header 12, rule head 6, no DXFN12 (6), active formula 2, flags 1, priority 2, template 2,
    // parameters 17: the payload starts at 48.
    EXPECT_EQ(U16At(b, 29), 2u);
    // The number of thresholds, three bytes into the payload that starts at 48.
    EXPECT_EQ(b[51], 3);
    // The first threshold. From here the offsets depend on the kind of each one, so p moves by the
    // size of the last.
    std::size_t p = 54;
    EXPECT_EQ(b[p], 2);  // minimum, no value
    // The position on the scale, spread evenly by index: 0, 1/2 and 2/2 for three stops.
    EXPECT_DOUBLE_EQ(DoubleAt(b, p + 3), 0);
    // A threshold without a value takes 11 bytes: its type, two for the token length and eight for
    // the position.
    p += 11;
    EXPECT_EQ(b[p], 1);
    EXPECT_EQ(U16At(b, p + 1), 0u);  // a number: no tokens, the double
    EXPECT_DOUBLE_EQ(DoubleAt(b, p + 3), 50);
    // A number has its value first and the position after it, eight bytes further on.
    EXPECT_DOUBLE_EQ(DoubleAt(b, p + 11), 0.5);
    // 19 bytes are the 11 of a plain threshold and 8 for the number.
    p += 19;
    EXPECT_EQ(b[p], 3);
    EXPECT_DOUBLE_EQ(DoubleAt(b, p + 3), 1);
    TDXFRecordList dxfs;
    const auto back = TCF12Record::GetConditionalRule(b, dxfs, Context());
    ASSERT_EQ(back->RuleType, TConditionalFormatKind::ColorScale);
    const auto& values = *back->ColorScale->ValuesAndColors->Values;
    // Fatal, because the items are read by index below.
    ASSERT_EQ(values.Get_Count(), 3);
    EXPECT_EQ(values.Get_Item(0).CfvoType, TCfvoType::Min);
    EXPECT_EQ(values.Get_Item(1).CfvoType, TCfvoType::Number);
    // The record held a bare double, yet the stored rule has its thresholds as formulas, so the
    // number comes back as =50.
    EXPECT_EQ(Text(values.Get_Item(1).Value.get()), u"=50");
    EXPECT_EQ(values.Get_Item(2).CfvoType, TCfvoType::Max);
    // Equality covers the order of the colours as well as the theme colour and its tint.
    EXPECT_TRUE(back->ColorScale->ValuesAndColors->Colors->Equals(vc.Colors.get()));
  }
  {
    SCOPED_TRACE("a bar: automatic minimum as minimum, a cell threshold as tokens, no stop flag");
    auto bar = TConditionalDataBarRule::Create(1, u"");
    // The record has no type for an automatic minimum. It is written as a plain minimum, and that
    // is what the reader must return.
    bar->Get_FormatDef().MinValue = TConditionalFormatValueObject::Create(false, TCfvoType::AutoMin, u"");
    bar->Get_FormatDef().MaxValue =
        TConditionalFormatValueObject::Create(false, TCfvoType::Formula, u"=$C$1");
    bar->Get_FormatDef().MinLength = 10;
    bar->Get_FormatDef().MaxLength = 90;
    auto block = Stored({r}, {bar});
    // Set on the stored rule directly, so the test can show that the writer drops the flag and
    // that it is not merely unset.
    block->Rules[0]->StopIfTrue = true;
    const Body b = CF12(*block);
    EXPECT_EQ(b[12], 4);
    // With no format, the flags stand at 26: header 12, rule head 6, empty format 6 and the length
    // of the active formula 2.
    EXPECT_EQ(b[26] & 2, 0);  // flags: stop-if-true not written for a bar
    TDXFRecordList dxfs;
    const auto back = TCF12Record::GetConditionalRule(b, dxfs, Context());
    ASSERT_EQ(back->DataBar->Values->Get_Count(), 2);
    EXPECT_EQ(back->DataBar->Values->Get_Item(0).CfvoType, TCfvoType::Min);
    EXPECT_EQ(back->DataBar->Values->Get_Item(1).CfvoType, TCfvoType::Formula);
    EXPECT_EQ(Text(back->DataBar->Values->Get_Item(1).Value.get()), u"=$C$1");
    EXPECT_EQ(back->DataBar->MinLength, 10);
    EXPECT_EQ(back->DataBar->MaxLength, 90);
    EXPECT_FALSE(back->StopIfTrue);
  }
}

TEST_F(CfRecordsTest, TemplatesOfTheExtendedRecords) {
  const TXlsCellRange r = Range(1, 1, 5, 1);
  struct Case {
    const char* name;
    TConditionalFormatRulePtr rule;
    // The template number, which tells a reader which kind of rule the formula in the CF record
    // stands for.
    std::uint32_t templateId;
    // The first of the 16 parameter bytes. Its meaning depends on the template: for deviations it
    // is their number, for a date rule the period.
    std::uint8_t param0;
    // What a reader makes of the CF record with this CFEX.
    TConditionalFormatKind read;
  };
  // A text given as a cell reference cannot be described by the text template. It gets template 1,
  // a plain formula, and is read back as an expression, unlike the same rule with a fixed text.
  const Case cases[] = {
      {"contains a string", TConditionalContainsTextRule::Create(1, false, u"abc"), 8, 0,
       TConditionalFormatKind::ContainsText},
      {"ends with a string", TConditionalEndsWithTextRule::Create(1, false, u"abc"), 8, 3,
       TConditionalFormatKind::EndsWith},
      {"contains a cell's text", TConditionalContainsTextRule::Create(1, false, u"=C1"), 1, 0,
       TConditionalFormatKind::Expression},
      {"below or equal to the average", TConditionalAboveAverageRule::Create(1, false, true, true, 0), 30, 0,
       TConditionalFormatKind::AboveAverage},
      {"two deviations above", TConditionalAboveAverageRule::Create(1, false, false, false, 2), 25, 2,
       TConditionalFormatKind::AboveAverage},
      {"last week", TConditionalTimePeriodRule::Create(1, false, TTimePeriod::LastWeek), 23, 4,
       TConditionalFormatKind::TimePeriod},
      {"top 5 percent", TConditionalTopNRule::Create(1, false, 5, false, true), 5, 3,
       TConditionalFormatKind::TopN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto block = Stored({r}, {c.rule});
    // Position 1 and block number 7 are chosen to differ from each other and from 0, so the checks
    // below can tell the two fields apart.
    const Body ex = TCFExRecord::ToBiff8(Context(), block->Rules[0].get(), 1, 7, false, First(*block));
    // No format: head 26, DXFN12 absent, then the parameters.
    EXPECT_EQ(ex.size(), 43u);
    EXPECT_EQ(ex[21], c.templateId);
    EXPECT_EQ(U16At(ex, 16), 7u);
    EXPECT_EQ(U16At(ex, 18), 1u);
    // The length of the parameters that follow. With this byte they make 17, which added to the
    // head of 26 gives the 43 above.
    EXPECT_EQ(ex[26], 16);
    EXPECT_EQ(ex[27], c.param0);
    // Read back onto the expression a classic reader would see.
    TDXFRecordList dxfs;
    // The CF record must be read first, since UpdateDXF changes an existing rule in place: it
    // turns the expression into the kind named by the template.
    auto read = TCFRecord::GetConditionalRule(CF(*block), dxfs, Context());
    TCFExRecord::UpdateDXF(ex, *read, dxfs, Context());
    EXPECT_EQ(read->RuleType, c.read);
  }
  auto bold = TConditionalCellIsRule::Create(1, true, TConditionType::Equal, u"=1");
  bold->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  auto block = Stored({r}, {bold});
  // With the flag set, the rule is held in full by a CF12 record, so the CFEX shrinks to 18 bytes
  // and the bold format is left out.
  EXPECT_EQ(TCFExRecord::ToBiff8(Context(), block->Rules[0].get(), 0, 1, true, First(*block)).size(), 18u);
  const Body classic = TCFExRecord::ToBiff8(Context(), block->Rules[0].get(), 0, 1, false, First(*block));
  // Compared with a rule without a format, the record grows by exactly the size of its format,
  // since the 43 bytes count none.
  EXPECT_EQ(classic.size(), 43u + static_cast<std::size_t>(TCF12Record::CalcDXFN12Size(
                                      Context(), TCFRecord::RuleFormat(Context(), *block->Rules[0]))));
  // Tells the reader that a format comes before the parameters.
  EXPECT_EQ(classic[25], 1);
}

// ---- loader and writer

struct TRecord {
  std::int32_t Id;
  Body Data;
};

// Cuts a stream into records by their headers: two bytes of id, two of length, then the body. A
// body of 15 bytes moves p on by 19. Fewer than four bytes at the end cannot be a header and end
// the loop.
std::vector<TRecord> Split(const Body& stream) {
  std::vector<TRecord> out;
  for (std::size_t p = 0; p + 4 <= stream.size();) {
    const std::int32_t id = static_cast<std::int32_t>(U16At(stream, p));
    const std::size_t len = U16At(stream, p + 2);
    out.push_back({id, Body(stream.begin() + static_cast<std::ptrdiff_t>(p + 4),
                            stream.begin() + static_cast<std::ptrdiff_t>(p + 4 + len))});
    p += 4 + len;
  }
  return out;
}

// Adds the whole way out and back to the record helpers. Save writes a list and splits it into
// records, tests may drop, move or add some, and Load feeds them to the loader. Both use the
// workbook of the base fixture, which holds the formats.
class CfXlsIoTest : public CfRecordsTest {
 protected:
  std::vector<TRecord> Save(const TConditionalFormatDXFList& list) {
    MemOle2 stream;
    // Three sizes must agree: the one returned, the one in the stream, and the one TotalSize works
    // out without writing. A writer change that touches only one of them fails here in every test
    // that saves.
    const std::int64_t written =
        TXlsConditionalFormatWriter::SaveToStream(list, &stream, Context(), TXlsCellRange::Null());
    const Body bytes = stream.GetBytes();
    EXPECT_EQ(written, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(TXlsConditionalFormatWriter::TotalSize(list, Context(), TXlsCellRange::Null()), written);
    return Split(bytes);
  }
  std::unique_ptr<TConditionalFormatDXFList> Load(const std::vector<TRecord>& records) {
    auto list = std::make_unique<TConditionalFormatDXFList>();
    // The loader works on the list by reference, so the list is made first and outlives it.
    TXlsConditionalFormatLoader loader(*list, Context());
    for (const TRecord& r : records) {
      // Passes the records on in their given order, which matters because CF and CF12 bodies
      // belong to the block started before them. Ids other than these five are skipped.
      if (r.Id == kCondFmtRecordId || r.Id == kCondFmt12RecordId) loader.StartNewCondFmt(r.Id, r.Data);
      if (r.Id == kCFRecordId) loader.AddCF(r.Data);
      if (r.Id == kCF12RecordId) loader.AddCF12(r.Data);
      if (r.Id == kCFExRecordId) loader.AddCFEx(r.Data);
    }
    // Must come after the last record, as CFEX records that arrived before their block are applied
    // only now. The workbook's formats are passed in so that equal ones can be shared.
    loader.EndAllCondFmt(book.Globals().Get_DXFs());
    return list;
  }
  // Keeps only the order of the record kinds, which is what a block's choice between CF and CF12
  // shows.
  static std::vector<std::int32_t> Ids(const std::vector<TRecord>& records) {
    std::vector<std::int32_t> ids;
    for (const TRecord& r : records) ids.push_back(r.Id);
    return ids;
  }
  // Moves the blocks into the list, so the caller's pointers are null afterwards. A test that
  // needs something from a block must read it before this call.
  static std::unique_ptr<TConditionalFormatDXFList> ListOf(
      std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks) {
    auto list = std::make_unique<TConditionalFormatDXFList>();
    for (auto& b : blocks) list->Add(std::move(b));
    // Priorities are put in order over the whole list, as blocks are built separately from one
    // another.
    list->FixPriorities();
    return list;
  }
};

TEST_F(CfXlsIoTest, ClassicRecordsAloneStopIfTrueInFileOrder) {
  std::vector<TRecord> records = {{kCondFmtRecordId, TCondFmtRecord::Head(false, 3, 1, Range(0, 0, 4, 0))}};
  // The range list that follows the head: a count of 1, then rows 0 to 4 and columns 0 to 0, two
  // bytes each and counted from 0. This is the same area as A1:A5 below.
  records[0].Data.insert(records[0].Data.end(), {1, 0, 0, 0, 4, 0, 0, 0, 0, 0});
  auto block =
      Stored({Range(1, 1, 5, 1)}, {TConditionalCellIsRule::Create(1, false, TConditionType::Equal, u"=1"),
                                   TConditionalCellIsRule::Create(2, false, TConditionType::Equal, u"=2"),
                                   TConditionalCellIsRule::Create(3, false, TConditionType::Equal, u"=3")});
  // The rules go in backwards, =3 first. File order and the original priorities then disagree, and
  // the result shows which one counts.
  for (std::size_t i = 0; i < 3; ++i) records.push_back({kCFRecordId, CF(*block, 2 - i)});
  auto list = Load(records);
  ASSERT_EQ(list->Get_Count(), 1);
  // CF records hold no priority, so the numbers are given out only here, after loading.
  list->FixPriorities();
  const auto& rules = list->Get_Item(0).Rules;
  ASSERT_EQ(rules.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The rules were created without the flag. A CF record has no place for it, and a rule read
    // from such records alone stops the later ones.
    EXPECT_TRUE(rules[i]->StopIfTrue);
    EXPECT_EQ(rules[i]->Priority, static_cast<std::int32_t>(i) + 1);
    EXPECT_EQ(Text(rules[i]->Formula1.get()), i == 0 ? u"=3" : i == 1 ? u"=2" : u"=1");
  }
}

TEST_F(CfXlsIoTest, AValueRuleAndABarShareOneClassicBlock) {
  auto value = TConditionalCellIsRule::Create(1, false, TConditionType::GreaterThan, u"=5");
  value->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  auto bar = TConditionalDataBarRule::Create(2, u"");
  bar->Get_FormatDef().MinLength = 10;
  std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks;
  blocks.push_back(Stored({Range(1, 1, 5, 1)}, {value, bar}));
  const auto owned = ListOf(std::move(blocks));
  const TConditionalFormatDXFList& list = *owned;
  const std::vector<TRecord> records = Save(list);
  // The value rule is a CF record with its CFEX. The bar has no classic form: a short CFEX ties it
  // to the block, and the CF12 right after it holds the rule.
  EXPECT_EQ(Ids(records), (std::vector<std::int32_t>{kCondFmtRecordId, kCFRecordId, kCFExRecordId,
                                                     kCFExRecordId, kCF12RecordId}));
  EXPECT_EQ(U16At(records[0].Data, 0), 1u);       // one CF record
  // The lowest bit of the word is a separate flag, so the block number starts one bit higher.
  EXPECT_EQ(U16At(records[0].Data, 2) >> 1, 1u);  // nID 1
  EXPECT_EQ(U32At(records[2].Data, 12), 0u);      // classic CFEX at position 0
  EXPECT_EQ(U16At(records[2].Data, 18), 0u);
  EXPECT_EQ(records[3].Data.size(), 18u);  // the CONDFMT12 kind
  // 1 marks a CFEX whose rule is in the following CF12 record; the classic one above has 0 here.
  EXPECT_EQ(U32At(records[3].Data, 12), 1u);
  // The block number again, the same as in the head record. It is the only link between a CFEX and
  // its block.
  EXPECT_EQ(U16At(records[3].Data, 16), 1u);

  // A CFEX that comes before its block applies at the end.
  std::vector<TRecord> early = records;
  // Moves the classic CFEX from place 2 to the front and leaves the rest in order. The bar's CFEX
  // must not be moved like this, as its CF12 has to follow it directly.
  std::rotate(early.begin(), early.begin() + 2, early.begin() + 3);
  for (const auto& order : {records, early}) {
    auto back = Load(order);
    ASSERT_EQ(back->Get_Count(), 1);
    const auto& rules = back->Get_Item(0).Rules;
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0]->RuleType, TConditionalFormatKind::CellIs);
    EXPECT_EQ(rules[0]->Priority, 1);
    // The CF record alone would give true, so false proves that the CFEX was applied.
    EXPECT_FALSE(rules[0]->StopIfTrue);
    EXPECT_EQ(rules[1]->RuleType, TConditionalFormatKind::DataBar);
    EXPECT_EQ(rules[1]->Priority, 2);
  }
}

TEST_F(CfXlsIoTest, RecordChoiceOfBlocks) {
  {
    SCOPED_TRACE("five value rules: three CF by priority, two more under a second head record");
    std::vector<TConditionalFormatRulePtr> rules;
    // The priorities are out of order, and each formula is its own priority as a number. The bytes
    // of a CF record therefore tell which rule it came from.
    for (int p : {5, 1, 4, 2, 3})
      rules.push_back(TConditionalCellIsRule::Create(
          p, false, TConditionType::Equal, u"=" + std::u16string(1, static_cast<char16_t>(u'0' + p))));
    std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks;
    blocks.push_back(Stored({Range(1, 1, 5, 1)}, rules));
    const auto owned = ListOf(std::move(blocks));
    const TConditionalFormatDXFList& list = *owned;
    const std::vector<TRecord> records = Save(list);
    // Every rule is a CF record, so readers of those alone see all five; the CFEX records follow
    // each head record's rules in the block's own order: 1, 2, 3, then 5, 4.
    EXPECT_EQ(Ids(records),
              (std::vector<std::int32_t>{kCondFmtRecordId, kCFRecordId, kCFRecordId, kCFRecordId,
                                         kCondFmtRecordId, kCFRecordId, kCFRecordId, kCFExRecordId,
                                         kCFExRecordId, kCFExRecordId, kCFExRecordId, kCFExRecordId}));
    // A head record takes at most three CF records, so the five rules are split into 3 and 2.
    EXPECT_EQ(U16At(records[0].Data, 0), 3u);
    EXPECT_EQ(U16At(records[4].Data, 0), 2u);
    EXPECT_EQ(U16At(records[4].Data, 2) >> 1, 2u);  // nID 2
    // Places 0 and 4 are the head records. The rules of the second group are thus one place
    // further on than their priority: record 5 holds 4 and record 6 holds 5.
    for (std::size_t i : {1, 2, 3, 5, 6})
      EXPECT_EQ(records[i].Data[13], i < 4 ? i : i - 1);  // the tInt of the formula after the empty DXFN
    auto back = Load(records);
    // The two head records are read as two blocks, although one block was written.
    ASSERT_EQ(back->Get_Count(), 2);
    std::vector<std::int32_t> priorities;
    for (std::int32_t b = 0; b < 2; ++b) {
      EXPECT_EQ(back->Get_Item(b).Ranges().Count(), 1);
      for (const auto& r : back->Get_Item(b).Rules) priorities.push_back(r->Priority);
    }
    // Joined over both blocks, the priorities come back in order, so the split does not change
    // which rule wins.
    EXPECT_EQ(priorities, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  }
  {
    SCOPED_TRACE("top N: CF on one range, CF12 on two");
    std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks;
    // With one range the LARGE formula can name it, so the rule fits a CF record. The second block
    // has two ranges and goes to CF12.
    blocks.push_back(Stored({Range(1, 1, 5, 1)}, {TConditionalTopNRule::Create(1, false, 3, false, false)}));
    blocks.push_back(Stored({Range(1, 2, 5, 2), Range(1, 4, 5, 4)},
                            {TConditionalTopNRule::Create(2, false, 3, false, false)}));
    const auto owned = ListOf(std::move(blocks));
    const TConditionalFormatDXFList& list = *owned;
    const std::vector<TRecord> records = Save(list);
    EXPECT_EQ(Ids(records), (std::vector<std::int32_t>{kCondFmtRecordId, kCFRecordId, kCondFmt12RecordId,
                                                       kCF12RecordId, kCFExRecordId}));
    // This head record starts with a 12-byte header, so the word found at 2 in the classic one is
    // at 14.
    EXPECT_EQ(U16At(records[2].Data, 14) >> 1, 2u);  // the second block's nID
    auto back = Load(records);
    ASSERT_EQ(back->Get_Count(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
      const auto& rule = *back->Get_Item(i).Rules.at(0);
      // Both ways of storing give the same kind, rank and direction, so a reader cannot tell which
      // record was used.
      EXPECT_EQ(rule.RuleType, TConditionalFormatKind::TopN);
      EXPECT_EQ(rule.Rank, 3);
      EXPECT_FALSE(rule.Bottom);
    }
  }
}

TEST_F(CfXlsIoTest, RulesThatNameOnlyTheirCellAreCFRecordsOverSeveralAreas) {
  // Text, blank, error and date rules read only the cell they format, as an expression rule does.
  const TConditionalFormatRulePtr rules[] = {
      TConditionalContainsTextRule::Create(1, false, u"ab"),
      TConditionalEndsWithTextRule::Create(1, false, u"z"), TConditionalContainsBlanksRule::Create(1, false),
      TConditionalNotContainsErrorsRule::Create(1, false),
      TConditionalTimePeriodRule::Create(1, false, TTimePeriod::Yesterday)};
  for (const TConditionalFormatRulePtr& rule : rules) {
    // A list per rule, so that the expected record order is the same for each kind.
    std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks;
    blocks.push_back(Stored({Range(2, 2, 5, 2), Range(2, 4, 5, 4)}, {rule}));
    const auto owned = ListOf(std::move(blocks));
    const std::vector<TRecord> records = Save(*owned);
    SCOPED_TRACE(static_cast<int>(rule->Get_Kind()));
    EXPECT_EQ(Ids(records), (std::vector<std::int32_t>{kCondFmtRecordId, kCFRecordId, kCFExRecordId}));
    // Readers of the CF record alone see a formula rule over both areas; with the CFEX, the rule itself.
    std::vector<TRecord> classicOnly(records.begin(), records.begin() + 2);
    auto plain = Load(classicOnly);
    ASSERT_EQ(plain->Get_Count(), 1);
    // Both areas stay in the one block; the rule is not split by area.
    EXPECT_EQ(plain->Get_Item(0).Ranges().Count(), 2);
    EXPECT_EQ(plain->Get_Item(0).Rules.at(0)->RuleType, TConditionalFormatKind::Expression);
    auto back = Load(records);
    ASSERT_EQ(back->Get_Count(), 1);
    // The CFEX turns the expression back into the kind that was saved.
    EXPECT_EQ(back->Get_Item(0).Rules.at(0)->RuleType, rule->Get_Kind());
  }
}

TEST_F(CfXlsIoTest, RulesOverTheWholeRangeAreCFRecordsWhileTheirFormulaNamesEveryArea) {
  // Unique, duplicate and average rules name each area; a top rule would need their union, and a
  // formula past what the classic readers take goes to CF12 too.
  struct TCase {
    TConditionalFormatRulePtr Rule;
    std::int32_t Areas;
    // Whether the block is expected as CF and CFEX records; if not, it must be in CF12 form.
    bool Classic;
  };
  // The duplicate rule appears twice with the same settings. Only the number of areas differs, 2
  // against 150, so it is the length of the formula that decides between the forms.
  const TCase cases[] = {
      {TConditionalDuplicateValuesRule::Create(1, false), 2, true},
      {TConditionalUniqueValuesRule::Create(1, false), 3, true},
      {TConditionalAboveAverageRule::Create(1, false, true, true, 0), 2, true},
      {TConditionalAboveAverageRule::Create(1, false, false, false, 2), 2, true},
      {TConditionalTopNRule::Create(1, false, 3, false, false), 2, false},
      {TConditionalDuplicateValuesRule::Create(1, false), 150, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Rule->Get_Kind()));
    std::vector<TXlsCellRange> ranges;
    // Areas of four rows start every ten rows, 2 to 5, 12 to 15 and so on, so they neither touch
    // nor overlap and cannot be joined into one.
    const auto top = [](std::int32_t i) { return 10 * i + 2; };
    for (std::int32_t i = 0; i < c.Areas; ++i) ranges.push_back(Range(top(i), 2, top(i) + 3, 2));
    std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks;
    blocks.push_back(Stored(ranges, {c.Rule}));
    const auto owned = ListOf(std::move(blocks));
    const std::vector<TRecord> records = Save(*owned);
    if (!c.Classic) {
      // No CFEX goes with this form, since CF12 holds the whole rule itself.
      EXPECT_EQ(Ids(records), (std::vector<std::int32_t>{kCondFmt12RecordId, kCF12RecordId}));
      continue;
    }
    EXPECT_EQ(Ids(records), (std::vector<std::int32_t>{kCondFmtRecordId, kCFRecordId, kCFExRecordId}));
    std::vector<TRecord> classicOnly(records.begin(), records.begin() + 2);
    auto plain = Load(classicOnly);
    ASSERT_EQ(plain->Get_Count(), 1);
    EXPECT_EQ(plain->Get_Item(0).Ranges().Count(), c.Areas);
    EXPECT_EQ(plain->Get_Item(0).Rules.at(0)->RuleType, TConditionalFormatKind::Expression);
    const std::u16string formula = Text(plain->Get_Item(0).Rules.at(0)->Formula1.get());
    for (std::int32_t i = 0; i < c.Areas; ++i) {
      // The absolute text of one area: for i = 1 it is $B$12:$B$15. An area missing from the
      // formula would be left out of the count or average in readers that know only the CF record.
      const std::string area = "$B$" + std::to_string(top(i)) + ":$B$" + std::to_string(top(i) + 3);
      // The formula is converted to UTF-8 both for the search and so that a failure can print it.
      EXPECT_NE(rtl::Utf16ToUtf8(formula).find(area), std::string::npos) << rtl::Utf16ToUtf8(formula);
    }
    auto back = Load(records);
    ASSERT_EQ(back->Get_Count(), 1);
    EXPECT_EQ(back->Get_Item(0).Rules.at(0)->RuleType, c.Rule->Get_Kind());
  }
}

TEST_F(CfXlsIoTest, RulesWithNumberFormatsAreCFRecords) {
  auto value = TConditionalCellIsRule::Create(1, false, TConditionType::GreaterThan, u"=5");
  value->Get_FormatDef().ApplyNumberFormat = true;
  value->Get_FormatDef().NumberFormat = u"0.0%";
  auto expression = TConditionalExpressionRule::Create(2, false, u"=A1>2");
  expression->Get_FormatDef().ApplyNumberFormat = true;
  expression->Get_FormatDef().NumberFormat = u"0.00";
  std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks;
  blocks.push_back(Stored({Range(1, 1, 5, 1)}, {value, expression}));
  const auto owned = ListOf(std::move(blocks));
  const std::vector<TRecord> records = Save(*owned);
  EXPECT_EQ(Ids(records), (std::vector<std::int32_t>{kCondFmtRecordId, kCFRecordId, kCFRecordId,
                                                     kCFExRecordId, kCFExRecordId}));
  // Read from the CF records alone, and with their CFEX records.
  std::vector<TRecord> classicOnly(records.begin(), records.begin() + 3);
  // The first three records are the head and both CF records. The formats must be the same with
  // and without the CFEX records, so neither reader loses them.
  for (const auto& order : {classicOnly, records}) {
    auto back = Load(order);
    ASSERT_EQ(back->Get_Count(), 1);
    const auto& rules = back->Get_Item(0).Rules;
    ASSERT_EQ(rules.size(), 2u);
    std::vector<std::u16string> formats;
    for (const auto& rule : rules) {
      // The format, or its number format, may be absent. Either case adds an empty text, so a lost
      // format shows up as a difference in the comparison.
      const TDXFRecord* dxf = TCFRecord::RuleFormat(Context(), *rule);
      formats.push_back(dxf != nullptr && dxf->NumberFormat != nullptr ? dxf->NumberFormat->FormatString
                                                                       : u"");
    }
    EXPECT_EQ(formats, (std::vector<std::u16string>{u"0.0%", u"0.00"}));
  }
}

TEST_F(CfXlsIoTest, RecordsOutOfPlaceAndEqualFormats) {
  // Formats equal to the workbook's are shared with it.
  auto rule = TConditionalCellIsRule::Create(1, false, TConditionType::Equal, u"=1");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks;
  blocks.push_back(Stored({Range(1, 1, 5, 1)}, {rule}));
  // Read now, because ListOf takes the blocks away. The format count next to it is likewise taken
  // before the loading it is compared with.
  const std::int32_t dxf = blocks[0]->Rules[0]->DxfId;
  const std::int32_t formats = book.Globals().Get_DXFs().Get_Count();
  const auto owned = ListOf(std::move(blocks));
  const TConditionalFormatDXFList& list = *owned;
  auto back = Load(Save(list));
  // The same index as before saving: the format read from the records was matched with the one in
  // the workbook.
  EXPECT_EQ(back->Get_Item(0).Rules[0]->DxfId, dxf);
  // Loading added no second copy of the format.
  EXPECT_EQ(book.Globals().Get_DXFs().Get_Count(), formats);

  // A CF12 of an unknown type adds nothing; a CFEX of a block never started is dropped.
  Body unknown(40, 0);
  // Byte 12 is the rule type, where a scale has 3 and a bar 4.
  unknown[12] = 9;
  std::vector<TRecord> records = Save(list);
  // Put after the head and its CF record, where it falls into an open block and could add a second
  // rule there.
  records.insert(records.begin() + 2, {kCF12RecordId, unknown});
  // Block number 9 matches no head record, as the only block saved has number 1.
  records.push_back({kCFExRecordId, TCFExRecord::ToBiff8(Context(), list.Get_Item(0).Rules[0].get(), 0, 9,
                                                         false, Range(0, 0, 0, 0))});
  auto again = Load(records);
  ASSERT_EQ(again->Get_Item(0).Rules.size(), 1u);
  // The rule's own CFEX still applies, with the two stray records around it.
  EXPECT_EQ(again->Get_Item(0).Rules[0]->Priority, 1);
}

// The formula texts of a public rule, one after the other.
std::u16string Formulas(const TConditionalFormatRule& rule) {
  // A kind without a branch here gives an empty text. Two such rules would compare as equal, so a
  // new kind in the test below needs a branch of its own.
  if (const auto* e = dynamic_cast<const TConditionalExpressionRule*>(&rule)) return e->Formula;
  if (const auto* c = dynamic_cast<const TConditionalCellIsRule*>(&rule))
    return c->Formula1 + u" " + c->Formula2;
  std::u16string values;
  if (const auto* scale = dynamic_cast<const TConditionalColorScaleRule*>(&rule)) {
    const TConditionalFormatValueList& list = *scale->Get_FormatDef().ValuesAndColors->Values;
    // The space after each threshold keeps the texts apart, so a character that moves from one to
    // the next is noticed.
    for (std::int32_t i = 0; i < list.Get_Count(); ++i) values += list.Get_Item(i).Value + u" ";
  }
  return values;
}

TEST_F(CfXlsIoTest, CellsOfAnotherSheetKeepTheirReferences) {
  auto scale = TConditionalColorScaleRule::Create(4, u"");
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Formula, u"=Sheet2!$B$1"));
  scale->Get_FormatDef().ValuesAndColors->Values->Add(
      TConditionalFormatValueObject::Create(false, TCfvoType::Max, u""));
  scale->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromArgb(0xFF0000));
  scale->Get_FormatDef().ValuesAndColors->Colors->Add(TExcelColor::FromArgb(0x0000FF));
  // The references cover absolute, relative and mixed cells, an area, a lost reference and a
  // threshold, all on the other sheet. Each must come back with its sheet name and its dollar
  // signs as they were.
  const std::vector<TConditionalFormatRulePtr> rules = {
      TConditionalExpressionRule::Create(1, false, u"=Sheet2!$A$1>5"),
      TConditionalExpressionRule::Create(2, false, u"=AND(Sheet2!A1>SUM(Sheet2!$A$1:$B$2),Sheet2!#REF!<>1)"),
      TConditionalCellIsRule::Create(3, false, TConditionType::Between, u"=Sheet2!A$2", u"=Sheet2!$C3"),
      scale,
  };
  std::vector<std::unique_ptr<TConditionalFormatDXF>> blocks;
  // The block starts at B2 and not at A1, so a mistake in shifting the relative references would
  // change the texts.
  blocks.push_back(Stored({Range(2, 2, 4, 3)}, rules));
  // The record holds the cell as a 3-D area of itself, not #N/A.
  const Body first = TCFRecord::FormulaBytes(&book.Xls, blocks[0]->Rules[0]->Formula1.get());
  ASSERT_FALSE(first.empty());
  // The mask removes the class bits of the token and leaves its kind, 0x1B, the area with a sheet.
  EXPECT_EQ(first[0] & 0x1F, 0x1B);
  const auto owned = ListOf(std::move(blocks));
  auto back = Load(Save(*owned));
  ASSERT_EQ(back->Get_Count(), 1);
  // Back to public rules, so that the comparison is made on the texts a user entered and not on
  // tokens.
  const TConditionalFormat read = back->Get_Item(0).ToConditionalFormat(&book.Xls, book.Globals());
  // Fatal, because both lists are indexed together below.
  ASSERT_EQ(read.Rules.size(), rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i)
    EXPECT_EQ(rtl::Utf16ToUtf8(Formulas(*read.Rules[i])), rtl::Utf16ToUtf8(Formulas(*rules[i])));
}

TEST(CfPendingCFEx, ThreeSlotsOnly) {
  TPendingCFEx pending;
  TConditionalFormatRuleDXF rule(TConditionalFormatKind::CellIs, u"", -1, 1, false);
  // Slots count from 0, so 2 is the last of the three. CFPos then has to give back the slot for
  // the same rule pointer.
  pending.SetRule(2, &rule);
  EXPECT_EQ(pending.CFPos(&rule), 2);
  EXPECT_EQ(XlsErrorOf([&] { pending.SetRule(3, &rule); }), 0);
}

}  // namespace
