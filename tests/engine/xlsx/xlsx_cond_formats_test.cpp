// Conditional formats of a worksheet part: the base elements and the 2010 extension block read
// into the sheet's list and written back from it, a data bar paired across both by its id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/condfmt/cf_list.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/range_list.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/styles/dxf_records.h"
#include "engine/xlsx/xlsx_cond_formats.h"
#include "tests/engine/xlsx/package_test_support.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"
#include "tests/support/process_slots.h"

namespace tabulon::test {
namespace {

// Read puts both prefixes on the worksheet root so that the x14 and xm elements in the test
// strings can be parsed. Written output does not use this constant, because the writer declares
// the prefixes itself on the ext and x14:conditionalFormatting elements.
constexpr const char* kCfNamespaces =
    " xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\""
    " xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"";

// The ids the writer makes: {00000001-0000-0000-0000-000000000000}, then 2, 3...
TRuleIdSource CountingIds() {
  // The counter sits behind a shared pointer, so copies of the returned source continue one
  // sequence instead of each starting again at 1.
  auto n = std::make_shared<std::uint32_t>(0);
  return [n] {
    TGuid g;
    // Increments before use, so the first id is 1. Only D1 is set, and the expected ids need the
    // rest of the guid to stay zero.
    g.D1 = ++*n;
    return g;
  };
}

TExcelColor Argb(std::uint32_t argb) { return TExcelColor::FromArgb(static_cast<std::int32_t>(argb)); }

// Valid for n from 1 to 9 only: seven fixed zeros plus one digit make the eight digits of the
// first group, and 10 would make nine.
std::string Id(int n) { return "{0000000" + std::to_string(n) + "-0000-0000-0000-000000000000}"; }

// GoogleTest builds a new fixture for each test, so no formats, differential formats or ids carry
// over between tests. Loops inside one test share the sheet and must clear the list themselves.
class XlsxCondFmtTest : public ::testing::Test {
 protected:
  // Must stay declared before the sheet, whose initializer calls it. Members are destroyed in
  // reverse order, so the sheet also goes first.
  TSheetWorld world;
  std::unique_ptr<TSheet> sheet = world.NewSheet();

  TConditionalFormatDXFList& List() { return *sheet->ConditionalFormatList; }

  // Runs the children through the whole sheet reader rather than the conditional format reader
  // alone, so base blocks and the extension list arrive in document order, as in a real part.
  void Read(const std::string& children) {
    TXmlText xml(std::string("<worksheet") + kCfNamespaces + ">" + children + "</worksheet>");
    TXlsxSheetReader::ReadSheet(xml.Reader(), *sheet, world.LoadContext());
  }
  // Both blocks as the sheet writer places them: the base elements, then the extension list.
  std::string Written() {
    // A new source for each call makes ids start at 1 in every written text, which lets tests
    // compare against Id(1) however often they save.
    TRuleIdSource ids = CountingIds();
    const std::string xml = WriteInside([&](TOpenXmlWriter& w) {
      // One writer serves both passes, over the same list and id source. A data bar needs this,
      // since its base rule and its 2010 rule must carry the same id.
      TXlsxConditionalFormatWriter writer(w, &world.workbook, &world.globals, ids);
      writer.WriteConditionalFormatting(List(), false);
      // The extension list is opened only when something goes into it. Tests that compare the full
      // text of a base-only sheet rely on no empty extLst following the blocks.
      if (List().Has2010Entries()) {
        w.WriteStartElement(u"extLst", false);
        writer.WriteConditionalFormats2010(List());
        w.WriteEndElement();
      }
    });
    // Strips the wrapper by length: 6 characters in front and 7 behind, 13 in all. This depends on
    // WriteInside using exactly this root element with no attributes.
    const std::string open = "<root>", close = "</root>";
    return xml.substr(open.size(), xml.size() - open.size() - close.size());
  }
  // Block and rule are 0-based positions in the list, not priorities. A missing rule throws from
  // at(), so tests assert the counts first where they matter.
  TConditionalFormatRuleDXF& Rule(std::int32_t block, std::size_t rule = 0) {
    return *List().Get_Item(block).Rules.at(rule);
  }
  // A block over the ranges (0-based) with one rule.
  TConditionalFormatRuleDXF& Add(std::vector<TXlsCellRange> ranges, TConditionalFormatKind kind) {
    auto list = std::make_unique<TRangeValuesList>(512, true, true, false, false);
    for (const TXlsCellRange& r : ranges) list->AddForced(TExcelRange::FromXlsCellRange(r, false));
    std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> rules;
    // Priority is the current block count plus one, so the first added block gets 1 and the second
    // gets 2. With -1 as the third argument the expected texts carry no dxfId attribute.
    rules.push_back(
        std::make_unique<TConditionalFormatRuleDXF>(kind, u"", -1, List().Get_Count() + 1, false));
    // Taken before the vector is moved away. The rule lives on the heap and only its owner moves,
    // so the returned reference stays good until the list drops the block, for example through
    // Clear.
    TConditionalFormatRuleDXF* rule = rules.back().get();
    List().Add(std::make_unique<TConditionalFormatDXF>(false, std::move(list), std::move(rules)));
    return *rule;
  }
};

// Seven kinds share one block and must return as identical text, so attribute order, priorities
// and non-default attributes such as gte="0" count as much as the values. The smallest row and
// column of the two ranges come from different ranges, giving B3.
TEST_F(XlsxCondFmtTest, BaseRulesOfEveryKindComeBackAsTheyWereRead) {
  // Formulas are relative to the top-left cell of the ranges (B2 here, over two ranges).
  const std::string base =
      "<conditionalFormatting sqref=\"C3:D4 B5\">"
      "<cfRule type=\"expression\" dxfId=\"0\" priority=\"1\" "
      "stopIfTrue=\"1\"><formula>A1&gt;$C$1</formula></cfRule>"
      "<cfRule type=\"cellIs\" dxfId=\"1\" priority=\"2\" operator=\"between\"><formula>B2</formula>"
      "<formula>10</formula></cfRule>"
      "<cfRule type=\"top10\" dxfId=\"0\" priority=\"3\" percent=\"1\" bottom=\"1\" rank=\"5\"/>"
      "<cfRule type=\"duplicateValues\" dxfId=\"0\" priority=\"4\"/>"
      "<cfRule type=\"aboveAverage\" dxfId=\"0\" priority=\"5\" aboveAverage=\"0\" equalAverage=\"1\" "
      "stdDev=\"2\"/>"
      "<cfRule type=\"colorScale\" priority=\"6\"><colorScale><cfvo type=\"min\"/><cfvo type=\"percentile\" "
      "val=\"50\"/><cfvo type=\"num\" val=\"$A$1\" gte=\"0\"/><color rgb=\"FFF8696B\"/><color "
      "rgb=\"FFFFEB84\"/>"
      "<color theme=\"4\"/></colorScale></cfRule>"
      "<cfRule type=\"iconSet\" priority=\"7\"><iconSet iconSet=\"4Arrows\" showValue=\"0\" reverse=\"1\">"
      "<cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"25\"/><cfvo type=\"formula\" "
      "val=\"$B$1*2\"/><cfvo type=\"percent\" val=\"75\"/></iconSet></cfRule>"
      "</conditionalFormatting>";
  Read(base);
  ASSERT_EQ(List().Get_Count(), 1);
  EXPECT_EQ(List().Get_Item(0).Rules.size(), 7u);
  std::string spaced = base;
  // The writer puts a space before the slash of an empty element, so the source text is adapted to
  // it. The search resumes 3 characters on: a match at 10 becomes " />" at 10 to 12 and the next
  // search starts at 13. Resuming at 10 would find the same slash again and never end.
  for (std::size_t at = spaced.find("/>"); at != std::string::npos; at = spaced.find("/>", at + 3))
    spaced.replace(at, 2, " />");
  EXPECT_EQ(Written(), spaced);
}

// The rules here are given no formula of their own. The writer derives it from the kind, the
// period and the top-left cell of the ranges.
TEST_F(XlsxCondFmtTest, TextBlankErrorAndPeriodRulesWriteTheirBuiltFormulas) {
  // The period is the numeric value of the enum and matters only for TimePeriod rows; the other
  // kinds pass 0.
  struct TCase {
    TConditionalFormatKind kind;
    std::int32_t period;
    const char* expected;
  };
  // The week formulas count from Sunday, where WEEKDAY gives 1. On a Wednesday, WEEKDAY is 4: this
  // week runs from 3 days back to 3 days ahead, last week covers 4 to 10 days back, and next week
  // 4 to 10 days ahead. Last 7 days means today and the 6 days before it. The month formulas
  // compare the year too, so that January's last month is December of the year before.
  const TCase cases[] = {
      {TConditionalFormatKind::ContainsBlanks, 0, "<formula>LEN(TRIM(C3))=0</formula>"},
      {TConditionalFormatKind::NotContainsBlanks, 0, "<formula>LEN(TRIM(C3))&gt;0</formula>"},
      {TConditionalFormatKind::ContainsErrors, 0, "<formula>ISERROR(C3)</formula>"},
      {TConditionalFormatKind::NotContainsErrors, 0, "<formula>NOT(ISERROR(C3))</formula>"},
      {TConditionalFormatKind::TimePeriod, 0, "timePeriod=\"today\"><formula>FLOOR(C3,1)=TODAY()</formula>"},
      {TConditionalFormatKind::TimePeriod, 1,
       "timePeriod=\"yesterday\"><formula>FLOOR(C3,1)=TODAY()-1</formula>"},
      {TConditionalFormatKind::TimePeriod, 2,
       "timePeriod=\"tomorrow\"><formula>FLOOR(C3,1)=TODAY()+1</formula>"},
      {TConditionalFormatKind::TimePeriod, 3,
       "timePeriod=\"last7Days\"><formula>AND(TODAY()-FLOOR(C3,1)&lt;=6,FLOOR(C3,1)&lt;=TODAY())</formula>"},
      {TConditionalFormatKind::TimePeriod, 4,
       "timePeriod=\"thisMonth\"><formula>AND(MONTH(C3)=MONTH(TODAY()),YEAR(C3)=YEAR(TODAY()))</formula>"},
      {TConditionalFormatKind::TimePeriod, 5,
       "timePeriod=\"lastMonth\"><formula>AND(MONTH(C3)=MONTH(EDATE(TODAY(),0-1)),YEAR(C3)=YEAR(EDATE(TODAY()"
       ","
       "0-1)))</formula>"},
      {TConditionalFormatKind::TimePeriod, 6,
       "timePeriod=\"nextMonth\"><formula>AND(MONTH(C3)=MONTH(EDATE(TODAY(),0+1)),YEAR(C3)=YEAR(EDATE(TODAY()"
       ","
       "0+1)))</formula>"},
      {TConditionalFormatKind::TimePeriod, 7,
       "timePeriod=\"thisWeek\"><formula>AND(TODAY()-ROUNDDOWN(C3,0)&lt;=WEEKDAY(TODAY())-1,ROUNDDOWN(C3,0)-"
       "TODAY()&lt;=7-WEEKDAY(TODAY()))</formula>"},
      {TConditionalFormatKind::TimePeriod, 8,
       "timePeriod=\"lastWeek\"><formula>AND(TODAY()-ROUNDDOWN(C3,0)&gt;=(WEEKDAY(TODAY())),TODAY()-"
       "ROUNDDOWN(C3,0)&lt;(WEEKDAY(TODAY())+7))</formula>"},
      {TConditionalFormatKind::TimePeriod, 9,
       "timePeriod=\"nextWeek\"><formula>AND(ROUNDDOWN(C3,0)-TODAY()&gt;(7-WEEKDAY(TODAY())),ROUNDDOWN(C3,0)-"
       "TODAY()&lt;(15-WEEKDAY(TODAY())))</formula>"},
  };
  for (const TCase& c : cases) {
    // Periods stay below 100, so kind times 100 plus period gives each row its own number in a
    // failure message.
    SCOPED_TRACE(static_cast<int>(c.kind) * 100 + c.period);
    // Without this, blocks of earlier rows would stay in the written text and could satisfy a
    // search meant for this row.
    List().Clear();
    // The top-left cell comes from the smallest row and the smallest column of different ranges.
    TConditionalFormatRuleDXF& rule =
        Add({TXlsCellRange::Create(2, 4, 5, 6), TXlsCellRange::Create(7, 2, 8, 2)}, c.kind);
    // The ranges are 0-based top, left, bottom, right: E3:G6 and C8:C9. Row 3 comes from the first
    // and column C from the second, so the formulas use C3, a cell in neither range.
    rule.TimePeriod = static_cast<TTimePeriod>(c.period);
    const std::string xml = Written();
    EXPECT_NE(xml.find(c.expected), std::string::npos) << xml;
    // No range starts at C3, so the ranges keep the order in which they were added.
    EXPECT_NE(xml.find("sqref=\"E3:G6 C8:C9\""), std::string::npos) << xml;
  }
}

// Other readers take the first listed range's top-left cell for the base of the formulas, which are
// written for the top-left cell of all the ranges.
TEST_F(XlsxCondFmtTest, TheRangeStartingAtTheTopLeftCellIsListedFirst) {
  struct TCase {
    const char* name;
    const char* ranges;
    const char* written;
    bool is2010;
  };
  // Only the range that starts at the common top-left cell moves to the front; the others keep
  // their order among themselves, as E5, C10:C12 and D2 do in the second row. In the third row the
  // corner is A1, from row 1 of C1:C3 and column A of A5:B6.
  const TCase cases[] = {
      {"last", "C10:C12 A1:B3", "A1:B3 C10:C12", false},
      {"among others", "E5 C10:C12 A1:B3 D2", "A1:B3 E5 C10:C12 D2", false},
      // A1 starts no range: the order stays.
      {"none", "C1:C3 A5:B6 B2", "C1:C3 A5:B6 B2", false},
      {"2010 block", "C10:C12 A1:B3", "A1:B3 C10:C12", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    List().Clear();
    const std::string ranges = c.ranges;
    // The 2010 case refers to another sheet in its formula and carries its format inline, and it
    // must come back in the 2010 block. The base case uses a plain formula and a format index.
    if (c.is2010)
      Read(
          "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings>"
          "<x14:conditionalFormatting><x14:cfRule type=\"expression\" priority=\"1\" id=\"{2}\">"
          "<xm:f>Sheet2!$C1&gt;A1</xm:f><x14:dxf><font><b/></font></x14:dxf></x14:cfRule><xm:sqref>" +
          ranges + "</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>");
    else
      Read("<conditionalFormatting sqref=\"" + ranges +
           "\"><cfRule type=\"expression\" dxfId=\"0\" priority=\"1\"><formula>$C1&gt;A1</formula></cfRule>"
           "</conditionalFormatting>");
    const std::string xml = Written();
    const std::string written = c.written;
    // The formula must be unchanged although the ranges were reordered: its base is the corner of
    // all the ranges, which does not depend on their order.
    EXPECT_NE(xml.find(c.is2010 ? "<xm:f>Sheet2!$C1&gt;A1</xm:f>" : "<formula>$C1&gt;A1</formula>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(c.is2010 ? "<xm:sqref>" + written + "</xm:sqref>" : "sqref=\"" + written + "\""),
              std::string::npos)
        << xml;
  }
}

// The same family of text rules lands in different blocks: a constant fits the base text
// attribute, while a cell reference is written as a second formula that only the 2010 form has
// here.
TEST_F(XlsxCondFmtTest, TextRulesGoToTheBlockTheirTextNeeds) {
  // A constant text stays in the base block.
  TConditionalFormatRuleDXF& abc =
      Add({TXlsCellRange::Create(1, 1, 4, 2)}, TConditionalFormatKind::ContainsText);
  abc.SetText(u"abc", true, &world.workbook);
  EXPECT_EQ(
      Written(),
      "<conditionalFormatting sqref=\"B2:C5\"><cfRule type=\"containsText\" priority=\"1\" "
      "operator=\"containsText\" text=\"abc\"><formula>NOT(ISERROR(SEARCH(&quot;abc&quot;,B2)))</formula>"
      "</cfRule></conditionalFormatting>");

  // A cell reference only in the 2010 block, with the built formula and the reference.
  List().Clear();
  TConditionalFormatRuleDXF& ref =
      Add({TXlsCellRange::Create(1, 1, 4, 2)}, TConditionalFormatKind::BeginsWith);
  // The last two numbers are the 0-based row and column the formula is relative to, here B2, the
  // corner of the range. The flag for external references is set on the rule through the last
  // argument.
  ref.Formula1 = TXlsxConditionalFormatReader::ParseFormula(u"$A$1", &world.workbook, 1, 1, 1,
                                                            ref.FormulasHaveExternRefs);
  const std::string xml = Written();
  // rfind with position 0 matches only at the very start, so this says that the text does not open
  // with a base block. The x14 elements further on do not disturb it.
  EXPECT_EQ(xml.rfind("<conditionalFormatting", 0), std::string::npos) << xml;
  EXPECT_NE(xml.find("<x14:cfRule type=\"beginsWith\" priority=\"1\" id=\"" + Id(1) +
                     "\" operator=\"beginsWith\"><xm:f>LEFT(B2,LEN($A$1))=$A$1</xm:f><xm:f>$A$1</xm:f>"
                     "</x14:cfRule><xm:sqref>B2:C5</xm:sqref>"),
            std::string::npos)
      << xml;
}

TEST_F(XlsxCondFmtTest, IconSetsAndThresholdKindsByBlock) {
  TConditionalFormatRuleDXF& lights =
      Add({TXlsCellRange::Create(0, 0, 3, 0)}, TConditionalFormatKind::IconSet);
  // The rule is created with a kind only; its icon set must be attached before anything can be
  // written or filled in.
  lights.IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
  lights.IconSet->IconSet = TCondFmtIconSet::TrafficLights1_3;
  lights.IconSet->ShowValue = true;
  bool external = false;
  lights.IconSet->Values->Add(std::make_unique<TConditionalFormatValueObjectDXF>(
      true, TCfvoType::Percent,
      TXlsxConditionalFormatReader::ParseFormula(u"0", &world.workbook, 1, 0, 0, external), false));
  // An automatic minimum in a set that stays in the base block is written as plain min, since the
  // base form has no automatic kinds.
  lights.IconSet->Values->Add(
      std::make_unique<TConditionalFormatValueObjectDXF>(true, TCfvoType::AutoMin, nullptr, false));
  TConditionalFormatRuleDXF& none = Add({TXlsCellRange::Create(0, 1, 3, 1)}, TConditionalFormatKind::IconSet);
  none.IconSet = std::make_unique<TConditionalFormatDefIconSetDXF>();
  none.IconSet->ShowValue = true;
  // The first argument is the "greater than or equal" flag: false gives gte="0" in the expected
  // text, while the true values above write no attribute. IconSet itself is left at its default
  // here.
  none.IconSet->Values->Add(
      std::make_unique<TConditionalFormatValueObjectDXF>(false, TCfvoType::AutoMax, nullptr, false));
  const std::string xml = Written();
  // Kind 4 names no set; kind 0 needs the 2010 block and is written as 3TrafficLights1 there.
  EXPECT_NE(xml.find("<conditionalFormatting sqref=\"A1:A4\"><cfRule type=\"iconSet\" priority=\"1\">"
                     "<iconSet><cfvo type=\"percent\" val=\"0\" /><cfvo type=\"min\" /></iconSet>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<x14:iconSet iconSet=\"3TrafficLights1\"><x14:cfvo type=\"autoMax\" gte=\"0\" />"),
            std::string::npos)
      << xml;

  struct TKind {
    std::int32_t kind;
    const char16_t* base;
    const char16_t* ext;
  };
  // Kinds 6 and 7 are the lossy ones: the base name drops the "auto", and only the 2010 name leads
  // back to the same kind.
  for (const TKind& k : {TKind{0, u"num", u"num"}, TKind{5, u"percentile", u"percentile"},
                         TKind{6, u"min", u"autoMin"}, TKind{7, u"max", u"autoMax"}}) {
    EXPECT_EQ(TXlsxConditionalFormatWriter::GetCfvo(k.kind, false), k.base);
    EXPECT_EQ(TXlsxConditionalFormatWriter::GetCfvo(k.kind, true), k.ext);
    EXPECT_EQ(TXlsxConditionalFormatReader::GetCfvo(k.ext), k.kind);
  }
  // Plain min and max read as 3 and 2, not as 6 and 7. An automatic threshold therefore survives a
  // save and load only through the 2010 block.
  EXPECT_EQ(TXlsxConditionalFormatReader::GetCfvo(u"min"), 3);
  EXPECT_EQ(TXlsxConditionalFormatReader::GetCfvo(u"max"), 2);
  // An unknown kind number on writing and an unknown name on reading both raise error code 4
  // rather than falling back to some default.
  EXPECT_EQ(XlsErrCode([] { TXlsxConditionalFormatWriter::GetCfvo(8, false); }), 4);
  EXPECT_EQ(XlsErrCode([] { TXlsxConditionalFormatReader::GetCfvo(u"median"); }), 4);
}

// The base block holds what older readers understand and the 2010 block the rest. The shared id is
// the only thing that joins the two halves, and the priority is written in the base rule alone.
TEST_F(XlsxCondFmtTest, ADataBarIsWrittenInBothBlocksLinkedByItsId) {
  TConditionalFormatRuleDXF& bar = Add({TXlsCellRange::Create(1, 4, 16, 4)}, TConditionalFormatKind::DataBar);
  bar.DataBar = std::make_unique<TConditionalFormatDefDataBarDXF>();
  bar.DataBar->MinLength = 0;
  bar.DataBar->MaxLength = 100;
  bar.DataBar->ShowValue = true;
  bar.DataBar->Gradient = true;
  // These two flags are both true, yet only the first shows up in the expected text. An attribute
  // is left out when it has its default, and the defaults of the two differ.
  bar.DataBar->NegativeBarColorSameAsPositive = true;
  bar.DataBar->NegativeBarBorderColorSameAsPositive = true;
  bar.DataBar->Values->Add(
      std::make_unique<TConditionalFormatValueObjectDXF>(true, TCfvoType::AutoMin, nullptr, false));
  bar.DataBar->Values->Add(
      std::make_unique<TConditionalFormatValueObjectDXF>(true, TCfvoType::AutoMax, nullptr, false));
  // The fill color goes to the base rule and the axis color to the 2010 rule. Neither is repeated
  // in the other block, so reading a bar back needs both.
  bar.DataBar->Colors->FillColor = Argb(0xFF63C384u);
  bar.DataBar->Colors->AxisColor = Argb(0xFF000000u);
  EXPECT_EQ(Written(),
            "<conditionalFormatting sqref=\"E2:E17\"><cfRule type=\"dataBar\" priority=\"1\"><dataBar>"
            "<cfvo type=\"min\" /><cfvo type=\"max\" /><color rgb=\"FF63C384\" /></dataBar><extLst>"
            "<ext xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
            "uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\"><x14:id>" +
                Id(1) +
                "</x14:id></ext></extLst></cfRule></conditionalFormatting><extLst>"
                "<ext xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
                "uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings>"
                "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
                "<x14:cfRule type=\"dataBar\" id=\"" +
                Id(1) +
                "\"><x14:dataBar minLength=\"0\" maxLength=\"100\" negativeBarColorSameAsPositive=\"1\">"
                "<x14:cfvo type=\"autoMin\" /><x14:cfvo type=\"autoMax\" /><x14:axisColor rgb=\"FF000000\" />"
                "</x14:dataBar></x14:cfRule><xm:sqref>E2:E17</xm:sqref></x14:conditionalFormatting>"
                "</x14:conditionalFormattings></ext></extLst>");
  // Each save makes a new id.
  EXPECT_EQ(Narrow(bar.Id), Id(1));
}

// The two ids differ in letter case, so pairing must not compare them as plain text. A failed
// match would show up as a third block in the list.
TEST_F(XlsxCondFmtTest, ABaseBarAndIts2010RuleReadAsOne) {
  Read(
      "<conditionalFormatting sqref=\"E2:E17\"><cfRule type=\"dataBar\" dxfId=\"3\" priority=\"19\"><dataBar>"
      "<cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF63C384\"/></dataBar><extLst><ext "
      "uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\"><x14:id>{9B4F274F-F774-40EE-9C50-A8B810847010}</x14:id>"
      "</ext></extLst></cfRule></conditionalFormatting>"
      "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings>"
      "<x14:conditionalFormatting><x14:cfRule type=\"dataBar\" id=\"{9b4f274f-f774-40ee-9c50-a8b810847010}\">"
      "<x14:dataBar minLength=\"0\" maxLength=\"100\" border=\"1\" axisPosition=\"middle\" "
      "negativeBarBorderColorSameAsPositive=\"0\"><x14:cfvo type=\"autoMin\"/><x14:cfvo type=\"num\">"
      "<xm:f>5</xm:f></x14:cfvo><x14:borderColor rgb=\"FF63C384\"/><x14:negativeFillColor rgb=\"FFFF0000\"/>"
      "<x14:axisColor rgb=\"FF0000FF\"/></x14:dataBar></x14:cfRule><xm:sqref>E2:E17</xm:sqref>"
      "</x14:conditionalFormatting>"
      // An id no base rule has: a format of its own over the 2010 ranges.
      "<x14:conditionalFormatting><x14:cfRule type=\"iconSet\" priority=\"6\" id=\"{1}\">"
      "<x14:iconSet iconSet=\"3Stars\"><x14:cfvo type=\"percent\"><xm:f>0</xm:f></x14:cfvo>"
      "<x14:cfvo type=\"percent\"><xm:f>33</xm:f></x14:cfvo></x14:iconSet></x14:cfRule>"
      "<xm:sqref>Q2:Q17</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst>");
  ASSERT_EQ(List().Get_Count(), 2);
  ASSERT_EQ(List().Get_Item(0).Rules.size(), 1u);
  const TConditionalFormatRuleDXF& bar = Rule(0);
  // Priority and format index come from the base rule; the 2010 rule of the pair has neither.
  EXPECT_EQ(bar.Priority, 19);
  EXPECT_EQ(bar.DxfId, 3);
  ASSERT_NE(bar.DataBar, nullptr);
  EXPECT_EQ(bar.DataBar->MinLength, 0);
  EXPECT_EQ(bar.DataBar->MaxLength, 100);
  EXPECT_TRUE(bar.DataBar->Border);
  EXPECT_EQ(bar.DataBar->AxisPosition, TDataBarAxisPosition::Middle);
  // The 2010 rule names no fill color, so the base one must survive the merge while the other
  // colors are added to it.
  EXPECT_EQ(bar.DataBar->Colors->FillColor, Argb(0xFF63C384u));
  EXPECT_EQ(bar.DataBar->Colors->NegativeFillColor, Argb(0xFFFF0000u));
  EXPECT_EQ(bar.DataBar->Colors->AxisColor, Argb(0xFF0000FFu));
  // The 2010 thresholds replace the base ones instead of joining them: two remain, not four. The
  // base min becomes AutoMin, and the base max becomes the number 5.
  ASSERT_EQ(bar.DataBar->Values->Get_Count(), 2);
  EXPECT_EQ(bar.DataBar->Values->Get_Item(0).CfvoType, TCfvoType::AutoMin);
  EXPECT_EQ(bar.DataBar->Values->Get_Item(1).ValueText(&world.workbook), u"=5");

  const TConditionalFormatDXF& stars = List().Get_Item(1);
  // Q2:Q17 in 0-based terms: row 2 is 1 and column Q, the 17th letter, is 16.
  EXPECT_EQ(stars.AllRange().Top, 1);
  EXPECT_EQ(stars.AllRange().Left, 16);
  EXPECT_EQ(stars.Rules.at(0)->IconSet->IconSet, TCondFmtIconSet::Stars3);
  EXPECT_EQ(stars.Rules.at(0)->Priority, 6);
  // Nothing of the block is kept as XML.
  EXPECT_TRUE(sheet->XlsxKeep == nullptr || sheet->XlsxKeep->Empty());
}

TEST_F(XlsxCondFmtTest, TwoThousandTenFormulasAndFormatsFollowTheirRanges) {
  // A format equal to one already there takes its index; others are added.
  world.globals.Get_DXFs().Add(std::make_unique<TDXFRecord>());
  // In the markup the ranges follow the rules, yet the relative formulas can be resolved only once
  // the ranges' corner is known. The first rule also has a third formula, which must be ignored.
  Read(
      "<extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings>"
      "<x14:conditionalFormatting><x14:cfRule type=\"containsText\" priority=\"1\" operator=\"containsText\" "
      "id=\"{2}\"><xm:f>NOT(ISERROR(SEARCH(C2,B2)))</xm:f><xm:f>C2</xm:f><xm:f>skipped</xm:f>"
      "<x14:dxf><font><b/></font></x14:dxf></x14:cfRule>"
      "<x14:cfRule type=\"expression\" priority=\"2\" id=\"{3}\"><xm:f>[1]Sheet1!A1&gt;B2</xm:f>"
      "<x14:dxf><font><i/></font></x14:dxf></x14:cfRule>"
      "<xm:sqref>B2:C5</xm:sqref></x14:conditionalFormatting>"
      "<x14:conditionalFormatting><x14:cfRule type=\"expression\" priority=\"3\" id=\"{4}\">"
      "<xm:f>[1]Sheet1!A1</xm:f><x14:dxf><font><b/></font></x14:dxf></x14:cfRule>"
      "<xm:sqref>D1</xm:sqref></x14:conditionalFormatting>"
      "</x14:conditionalFormattings></ext></extLst>");
  ASSERT_EQ(List().Get_Count(), 2);
  // Index 0 is the empty record added above. Bold is new and takes 1, italic takes 2, and the
  // second bold finds 1 again, so three records remain.
  EXPECT_EQ(Rule(0, 0).DxfId, 1);
  EXPECT_EQ(Rule(0, 1).DxfId, 2);
  EXPECT_EQ(Rule(1, 0).DxfId, 1);
  EXPECT_EQ(world.globals.Get_DXFs().Get_Count(), 3);
  const std::string xml = Written();
  // The reference is relative to B2 on reading and on writing alike.
  EXPECT_NE(xml.find("<xm:f>NOT(ISERROR(SEARCH(C2,B2)))</xm:f><xm:f>C2</xm:f><x14:dxf><font><b /></font>"),
            std::string::npos)
      << xml;
}

// Covers what the reader ignores in a base block: the formula of a text rule that has a text
// attribute, formulas past the second, and rules of a kind it does not know.
TEST_F(XlsxCondFmtTest, BaseTextRulesTakeTheTextAndFormulasKeepTwo) {
  Read(
      "<conditionalFormatting sqref=\"B2:C5\">"
      "<cfRule type=\"beginsWith\" dxfId=\"0\" priority=\"1\" operator=\"beginsWith\" text=\"=x\">"
      "<formula>LEFT(B2,LEN(A1))=A1</formula></cfRule>"
      "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"2\" operator=\"notBetween\"><formula>1</formula>"
      "<formula>2</formula><formula>3</formula></cfRule>"
      "<cfRule type=\"unknownKind\" priority=\"3\"><formula>1</formula></cfRule>"
      "</conditionalFormatting>");
  // The rule of unknown kind is left out while its two neighbours stay.
  ASSERT_EQ(List().Get_Item(0).Rules.size(), 2u);
  const TConditionalFormatRuleDXF& text = Rule(0, 0);
  ASSERT_NE(text.Formula1, nullptr);
  ASSERT_EQ(text.Formula1->Get_Count(), 1);
  // The text begins with an equals sign but must be stored as one string constant, not parsed as a
  // formula. A token of another type would make the cast return null.
  auto* constant = dynamic_cast<const TStrDataToken*>(text.Formula1->GetToken(0));
  ASSERT_NE(constant, nullptr);
  EXPECT_EQ(constant->GetData(), u"=x");
  const TConditionalFormatRuleDXF& between = Rule(0, 1);
  EXPECT_EQ(between.Operator, TConditionType::NotBetween);
  // The third formula must not overwrite the second, which would show here as =3.
  EXPECT_EQ(between.Formula2Text(&world.workbook), u"=2");
}

TEST_F(XlsxCondFmtTest, AnUnknownPeriodDropsTheRuleWithAWarningAndTheSheetStillSaves) {
  std::vector<std::u16string> kinds;
  {
    // Collects only dropped-content warnings and only while the scope lives, so the later saves
    // are not listened to. The list is captured by reference and has to outlive the scope.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      if (const auto* dropped = dynamic_cast<const TXlsContentDroppedError*>(&e))
        kinds.push_back(dropped->Kind);
    });
    Read(
        "<conditionalFormatting sqref=\"A1\">"
        "<cfRule type=\"timePeriod\" dxfId=\"0\" priority=\"1\" timePeriod=\"nextYear\"><formula>1</formula>"
        "</cfRule><cfRule type=\"timePeriod\" dxfId=\"0\" priority=\"2\" timePeriod=\"lastWeek\"/>"
        "</conditionalFormatting>");
  }
  EXPECT_EQ(kinds, std::vector<std::u16string>{u"a conditional-format rule with an unknown time period"});
  // Only the faulty rule goes; its neighbour in the same block stays. That one has no formula in
  // the markup, which is no obstacle because the writer builds it from the period.
  ASSERT_EQ(List().Get_Item(0).Rules.size(), 1u);
  EXPECT_EQ(Rule(0).TimePeriod, TTimePeriod::LastWeek);
  EXPECT_NE(Written().find("timePeriod=\"lastWeek\""), std::string::npos);
  // A period no file gave still refuses the save.
  Rule(0).TimePeriod = static_cast<TTimePeriod>(-1);
  // Unlike the unknown name on reading, which costs one rule and a warning, an out-of-range period
  // in the model stops the write with error code 4.
  EXPECT_EQ(XlsErrCode([&] { Written(); }), 4);
}

TEST_F(XlsxCondFmtTest, UnknownThresholdKindsEndTheLoad) {
  // A threshold kind the reader does not know is not dropped with a warning, as an unknown period
  // is: the error leaves ReadSheet and the load fails with code 4.
  EXPECT_EQ(XlsErrCode([&] {
              Read(
                  "<conditionalFormatting sqref=\"A1\"><cfRule type=\"colorScale\" priority=\"1\">"
                  "<colorScale><cfvo type=\"median\"/></colorScale></cfRule></conditionalFormatting>");
            }),
            4);
}

}  // namespace
}  // namespace tabulon::test
