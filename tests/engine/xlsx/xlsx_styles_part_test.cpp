// The styles part: every list written whole and in order, read back into equal lists, indexes
// the file gets wrong made safe, and what the writer writes read by openpyxl as meant.
#include "engine/xlsx/xlsx_styles_part.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/package/zip.h"
#include "engine/records/encryption_data.h"
#include "engine/records/future_storage.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/palette_record.h"
#include "engine/styles/style_records.h"
#include "engine/styles/table_styles.h"
#include "engine/styles/xf_records.h"
#include "engine/xlsx/xlsx_style_elements.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/xlsx/drawing_test_support.h"
#include "tests/engine/xlsx/outside_tools.h"

using namespace tabulon;
using tabulon::test::AdapterCode;
using tabulon::test::CoreCode;
namespace fs = std::filesystem;

namespace {

// The formatting lists of a workbook, empty, with the palette writes recorded.
class TListGlobals : public TStyleGlobals {
 public:
  // These tests have no workbook. The list getters return references to the public members below,
  // so a test can fill a list before writing and inspect it after reading.
  TExcelFile* Get_Workbook() override { return nullptr; }
  std::int32_t Get_XlsWriterVersion() override { return 0; }
  TFontRecordList& Get_Fonts() override { return Fonts; }
  TFormatRecordList& Get_Formats() override { return Formats; }
  TStyleRecordList& Get_Styles() override { return Styles; }
  TXFRecordList& Get_StyleXFs() override { return StyleXFs; }
  TXFRecordList& Get_CellXFs() override { return CellXFs; }
  TBorderList& Get_Borders() override { return Borders; }
  TPatternList& Get_Patterns() override { return Patterns; }
  // Adds nothing; the tests put their styles into the list directly.
  std::int32_t AddStyleFormat(const TTbnFormat&, const std::u16string&) override { return -1; }
  // Records the call instead of changing a palette. A test that wants the colours in a later save
  // has to copy them into a TPaletteRecord itself.
  void SetColorPalette(std::int32_t position, TUIColor color) override {
    PaletteWrites.emplace_back(position, color.ToArgb());
  }

  TFontRecordList Fonts;
  TFormatRecordList Formats;
  TStyleRecordList Styles;
  TXFRecordList StyleXFs;
  TXFRecordList CellXFs;
  TBorderList Borders;
  TPatternList Patterns;
  // Pairs of a palette position counted from 0 and its ARGB value, in the order the reader set
  // them.
  std::vector<std::pair<std::int32_t, std::int32_t>> PaletteWrites;
};

// Owns all that a TXlsxStyleLists refers to, so it must outlive the lists, readers and writers
// made from it. The same type serves as source for writing and as target for reading.
struct TStyles {
  TListGlobals Globals;
  TDXFRecordList Dxfs;
  TXlsxTableStyleRecordList TableStyles;
  // May stay null, as in many of the tests below.
  std::unique_ptr<TPaletteRecord> Palette;
  std::unique_ptr<TFutureStorage> MruColors;
  std::unique_ptr<TFutureStorage> Kept;
  // The palette goes in as the raw pointer it is at this moment, so Palette must be set before the
  // call. The two storages go in by reference, which is how the reader can create them.
  TXlsxStyleLists Lists() { return {Globals, Dxfs, TableStyles, Palette.get(), MruColors, Kept}; }
};

// Bottom alignment and locked protection are what an xf without children means, so an XF made here
// is written without those children unless the test changes something. The link flags keep their
// defaults, so no apply attributes appear either.
std::unique_ptr<TXFRecord> MakeXF(std::int32_t font, std::int32_t fill = 0, std::int32_t border = 0) {
  auto xf = std::make_unique<TXFRecord>(kXFRecordId);
  xf->FontIndex = font;
  xf->FillIndex = fill;
  xf->BorderIndex = border;
  xf->Alignment.VAlignment = TVTbnAlignment::Bottom;
  xf->Protection.Locked = true;
  return xf;
}

// The size is in twentieths of a point, so the default 220 is 11 points.
void AddFont(TStyles& s, const std::u16string& name, std::int32_t size20 = 220) {
  TTbnFont f = TTbnFont::Create();
  f.Name = name;
  f.Size20 = size20;
  s.Globals.Fonts.AddNotReusableFont(std::make_unique<TFontRecord>(f));
}

std::string ReadZipEntry(rtl::TMemoryStream& package, const std::u16string& name) {
  package.SetPosition(0);
  // The package was rewound above because writing it left the position at the end.
  TZippyReader zip;
  zip.Open(package, false);
  auto e = zip.GetFile(name);
  // The buffer takes the entry's unpacked size, so a single Read fills it.
  std::string bytes(static_cast<std::size_t>(e->GetSize()), '\0');
  e->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// The styles part as the writer writes it into a package of one sheet.
std::string WriteStylesPart(TStyles& s) {
  rtl::TMemoryStream package;
  {
    TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(false));
    TXlsxStylesPartWriter(w, s.Lists()).WriteStyles(1);
    // A zip archive keeps its directory at the end, so the package has to be closed before
    // ReadZipEntry can open it.
    w.Close();
  }
  return ReadZipEntry(package, u"xl/styles.xml");
}

// Reads a styleSheet document into the lists.
void ReadStylesXml(const std::string& xml, TStyles& s) {
  // Reads the bare XML without a package around it. ReadActualStyles is the step that comes after
  // the part has been found; ReadStyles, used near the end, also does the finding.
  rtl::TMemoryStream ms;
  ms.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
  ms.SetPosition(0);
  TOpenXmlReader r(ms);
  // Moves the reader onto the styleSheet element, where ReadActualStyles expects to start.
  r.NextTag();
  TXlsxStyleLists lists = s.Lists();
  TXlsxStylesPartReader(r, lists).ReadActualStyles();
}

std::string Sheet(const std::string& inner) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
         inner + "</styleSheet>";
}

// Returns the text from the first marker to the end of the next closing marker, both included. If
// either is missing the result is empty, so a later search in it fails as a plain expectation.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t a = text.find(from);
  if (a == std::string::npos) return {};
  const std::size_t b = text.find(to, a);
  return b == std::string::npos ? std::string() : text.substr(a, b + to.size() - a);
}

}  // namespace

TEST(XlsxStylesPart, FontNumbersSkipTheMissingFourthFont) {
  struct Case {
    std::int32_t Index;
    std::int32_t Count;
    std::int32_t Written;
  };
  // Binary font numbers leave out 4, so 0 to 3 stay and higher ones drop by one: 5 becomes 4 and 6
  // becomes 5. A 4 that turns up anyway becomes 3. The result must be below the count or it
  // becomes 0: 7 gives 6, which is not below 6, and 3 with 3 fonts is out as well.
  const Case cases[] = {{0, 6, 0}, {3, 6, 3}, {4, 6, 3}, {5, 6, 4},
                        {6, 6, 5}, {7, 6, 0}, {3, 3, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Index);
    EXPECT_EQ(TXlsxStylesPartWriter::FixFont4(c.Index, c.Count), c.Written);
  }

  TStyles s;
  // Names the fonts F0 to F5 by their position in the list, which lets the end of the test see
  // which entry a number leads to.
  for (int i = 0; i < 6; ++i) AddFont(s, u"F" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
  s.Globals.CellXFs.Add(MakeXF(5));
  s.Globals.CellXFs.Add(MakeXF(3));
  const std::string xml = WriteStylesPart(s);
  // The search stays inside cellXfs so that an xf of another list cannot satisfy it.
  const std::string cellXfs = Between(xml, "<cellXfs", "</cellXfs>");
  EXPECT_NE(cellXfs.find(R"(<xf fontId="4" numFmtId="0" fillId="0" borderId="0" xfId="0" />)"),
            std::string::npos)
      << cellXfs;
  EXPECT_NE(cellXfs.find(R"(<xf fontId="3" )"), std::string::npos) << cellXfs;

  // Read back, file font 4 is binary font 5 again.
  TStyles back;
  ReadStylesXml(xml, back);
  ASSERT_EQ(back.Globals.CellXFs.Get_Count(), 2);
  // The reader applies the opposite step, so 4 in the file becomes 5 again while 3 is unchanged.
  EXPECT_EQ(back.Globals.CellXFs.Get_Item(0)->FontIndex, 5);
  EXPECT_EQ(back.Globals.CellXFs.Get_Item(1)->FontIndex, 3);
  // GetFont takes the binary number, and number 5 is the fifth entry of the list, F4.
  EXPECT_EQ(back.Globals.Fonts.GetFont(5).Name, u"F4");
}

TEST(XlsxStylesPart, ListsThatAreEmptyOrStandardWriteTheirMinimum) {
  TStyles s;
  // The standard palette counts as nothing to save, so no colors element is expected although a
  // palette is present.
  s.Palette = TPaletteRecord::CreateStandard();
  AddFont(s, u"Calibri");
  const std::string xml = WriteStylesPart(s);
  EXPECT_EQ(xml.find("numFmts"), std::string::npos);
  EXPECT_EQ(xml.find("<fills"), std::string::npos);
  EXPECT_EQ(xml.find("cellXfs"), std::string::npos);
  // The cellStyles and dxfs elements are written even when their lists are empty, while numFmts,
  // fills, cellXfs and tableStyles are left out.
  EXPECT_NE(xml.find(R"(<cellStyles count="0" />)"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<dxfs count="0" />)"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("tableStyles"), std::string::npos);
  EXPECT_EQ(xml.find("colors"), std::string::npos);
}

TEST(XlsxStylesPart, LinkFlagsAlignmentAndProtection) {
  TStyles s;
  AddFont(s, u"Calibri");
  auto style = MakeXF(0);
  style->IsStyle = true;
  // The same flag is written with opposite values in the two lists. An unlinked font gives
  // applyFont 0 in a style XF and applyFont 1 in a cell XF.
  style->LinkedStyle.LinkedFont = false;  // the style leaves its font out
  s.Globals.StyleXFs.Add(std::move(style));
  auto cell = MakeXF(0);
  cell->LinkedStyle.LinkedFont = false;  // the cell sets its own font
  cell->Alignment.HAlignment = THTbnAlignment::CenterContinuous;
  cell->Alignment.VAlignment = TVTbnAlignment::Top;
  cell->Alignment.WrapText = true;
  // In this format 255 is not an angle but the mark for letters stacked vertically.
  cell->Alignment.Rotation = 255;
  cell->Protection.Locked = false;
  cell->Protection.Hidden = true;
  cell->QuotePrefix = true;
  s.Globals.CellXFs.Add(std::move(cell));
  const std::string xml = WriteStylesPart(s);
  // A style XF has no parent, so it carries no xfId, while the cell XF below does.
  EXPECT_NE(xml.find(R"(<cellStyleXfs count="1"><xf applyFont="0" fontId="0" numFmtId="0" fillId="0" )"
                     R"(borderId="0" /></cellStyleXfs>)"),
            std::string::npos)
      << xml;
  // Alignment and protection differ from the defaults, so their children are written, but both are
  // still linked and get no apply attribute.
  EXPECT_NE(xml.find(R"(<xf applyFont="1" fontId="0" numFmtId="0" fillId="0" borderId="0" xfId="0" )"
                     R"(quotePrefix="1"><alignment horizontal="centerContinuous" vertical="top" )"
                     R"(textRotation="255" wrapText="1" /><protection hidden="1" locked="0" /></xf>)"),
            std::string::npos)
      << xml;

  TStyles back;
  ReadStylesXml(xml, back);
  const TXFRecord& st = *back.Globals.StyleXFs.Get_Item(0);
  // The file has no such flag on an xf; the reader sets it for entries of cellStyleXfs.
  EXPECT_TRUE(st.IsStyle);
  EXPECT_FALSE(st.LinkedStyle.LinkedFont);
  EXPECT_TRUE(st.LinkedStyle.LinkedFill);
  const TXFRecord& c = *back.Globals.CellXFs.Get_Item(0);
  EXPECT_FALSE(c.LinkedStyle.LinkedFont);
  // The alignment and protection children alone must not unlink anything. The apply attributes
  // decide that.
  EXPECT_TRUE(c.LinkedStyle.LinkedNumberFormat && c.LinkedStyle.LinkedFill && c.LinkedStyle.LinkedBorder &&
              c.LinkedStyle.LinkedAlignment && c.LinkedStyle.LinkedProtection);
  EXPECT_EQ(c.Alignment.HAlignment, THTbnAlignment::CenterContinuous);
  EXPECT_EQ(c.Alignment.Rotation, 255);
  EXPECT_FALSE(c.Protection.Locked);
  EXPECT_TRUE(c.Protection.Hidden);
  EXPECT_TRUE(c.QuotePrefix);
  // Without alignment and protection children an XF is bottom-aligned and locked.
  TStyles plain;
  ReadStylesXml(Sheet(R"(<cellXfs><xf/></cellXfs>)"), plain);
  EXPECT_EQ(plain.Globals.CellXFs.Get_Item(0)->Alignment.VAlignment, TVTbnAlignment::Bottom);
  EXPECT_TRUE(plain.Globals.CellXFs.Get_Item(0)->Protection.Locked);
}

namespace {

// A workbook using every list of the styles part.
void FillEverything(TStyles& s) {
  // 164 is the first number open to custom formats. The cell format below uses it, while 170 is
  // there to make a second entry with a gap between the numbers.
  s.Globals.Formats.SetBucket(std::make_unique<TFormatRecord>(u"0.000 \"kg\"", 164, false, u""));
  s.Globals.Formats.SetBucket(std::make_unique<TFormatRecord>(u"yyyy-mm-dd", 170, false, u""));
  AddFont(s, u"Calibri");
  // 240 twentieths is 12 points. Each property here differs from the first font, so the written
  // element shows them.
  TTbnFont bold = TTbnFont::Create(u"Arial", 240, TExcelColor::FromArgb(0x12, 0x34, 0x56, 0), Bold | Italic,
                                   TTbnUnderline::SingleAccounting, 2, 0, TFontScheme::None);
  s.Globals.Fonts.AddNotReusableFont(std::make_unique<TFontRecord>(bold));
  // Puts the two fills a package must begin with, none and gray125, at 0 and 1. The solid fill
  // added next therefore gets number 2, which the XFs below use.
  s.Globals.Patterns.EnsureRequiredFills();
  TTbnFillPattern solid = TTbnFillPattern::Create();
  solid.Pattern = TTbnPatternStyle::Solid;
  solid.FgColor = TExcelColor::FromTheme(TThemeColor::Accent2, 0.4);
  // Model index 1 is written as indexed 8, the first palette colour of the file.
  solid.BgColor = TExcelColor::FromIndex(1);
  s.Globals.Patterns.AddForced(solid);
  // The empty border takes number 0, so the thin one is number 1.
  s.Globals.Borders.AddForced(TTbnBorders::Create());
  TTbnBorders thin = TTbnBorders::Create();
  thin.SetAllBorders(TTbnBorderStyle::Thin, TExcelColor::FromArgb(0xFF, 0, 0, 0));
  thin.Diagonal = TTbnOneBorder::Create(TTbnBorderStyle::Dashed, TExcelColor::FromIndex(10));
  thin.DiagonalStyle = TTbnDiagonalBorder::Both;
  s.Globals.Borders.AddForced(thin);

  // Three style XFs, numbered 0 to 2, one for each of the three named styles added further down.
  auto style = MakeXF(0);
  style->IsStyle = true;
  s.Globals.StyleXFs.Add(std::move(style));
  auto style2 = MakeXF(1, 2, 1);
  style2->IsStyle = true;
  style2->LinkedStyle.LinkedAlignment = false;
  s.Globals.StyleXFs.Add(std::move(style2));
  auto style3 = MakeXF(0);
  style3->IsStyle = true;
  s.Globals.StyleXFs.Add(std::move(style3));
  s.Globals.CellXFs.Add(MakeXF(0));
  // Font 1, fill 2 and border 1 are the second font, the solid fill and the thin border from
  // above. Parent 1 is the second style XF.
  auto cell = MakeXF(1, 2, 1);
  cell->FormatIndex = 164;
  cell->Parent = 1;
  cell->LinkedStyle = TLinkedStyle{false, false, false, true, false, false, true};
  cell->Alignment.Indent = 3;
  cell->Alignment.HAlignment = THTbnAlignment::Left;
  cell->Alignment.ReadingOrder = 2;
  cell->Alignment.ShrinkToFit = true;
  cell->PivotButton = true;
  // Unread extension XML is carried as text, and this gives the cell format some to carry.
  cell->AddFutureStorage(std::make_unique<TFutureStorageRecord>(u"<extLst><ext uri=\"{X}\"/></extLst>"));
  s.Globals.CellXFs.Add(std::move(cell));

  s.Globals.Styles.Add(TStyleRecord::CreateBuiltIn(0, 0, -1));
  // The level counts from 0, so level 2 is written as iLevel 2 but named RowLevel_3. The -1 in the
  // line above means no level, and no iLevel is written.
  s.Globals.Styles.Add(TStyleRecord::CreateBuiltIn(1, 1, 2));
  s.Globals.Styles.Add(TStyleRecord::CreateUserDefined(u"Mine", 2, true));

  auto dxf = std::make_unique<TDXFRecord>();
  dxf->EnsureFont();
  dxf->Font.Style = Bold;
  // Italic is selected while the font has only Bold, so the differential font must switch italic
  // off explicitly.
  dxf->ApplyFont.Style = Bold | Italic;
  dxf->ApplyFont.Color = true;
  dxf->Font.Color = TExcelColor::FromArgb(0x9C, 0, 0x06, 0);
  dxf->SetFormat(std::make_unique<TFormatRecord>(u"0.0%", 180, false, u""));
  TTbnFillPattern pink = TTbnFillPattern::Create();
  pink.Pattern = TTbnPatternStyle::Solid;
  pink.BgColor = TExcelColor::FromArgb(0xFF, 0xC7, 0xCE, 0);
  // Of the three selections only the last, the background, is on. The solid pattern is therefore
  // not written, and the reader has to infer it.
  dxf->SetFill(pink, false, false, true);
  // The value stays at its default, general. Selecting it is enough to have it written, and the
  // same goes for Locked on the next line.
  dxf->ApplyAlignment.HAlignment = true;
  dxf->ApplyProtection.Locked = true;
  // Comes before the OutsideBorders pointer is used a few lines below.
  dxf->EnsureAllBorders();
  dxf->Borders.Bottom =
      TTbnOneBorder::Create(TTbnBorderStyle::Medium, TExcelColor::FromTheme(TThemeColor::Dark1));
  dxf->ApplyBorders.Bottom = true;
  dxf->OutsideBorders->HasHorizontal = true;
  dxf->OutsideBorders->Horizontal = TTbnOneBorder::Create(TTbnBorderStyle::Thin, TExcelColor::Automatic());
  s.Dxfs.Add(std::move(dxf));
  // An empty format is written as an empty dxf element. It must not be dropped, or the number 1
  // used by the striped table style would point past the list.
  s.Dxfs.Add(std::make_unique<TDXFRecord>());

  auto table = std::make_unique<TXlsxTableStyleRecord>(u"Striped", false, true);
  // The arguments are element kind, stripe size and dxf number. Kind 0 is wholeTable with size 1,
  // which is left out of the file as the default; kind 5 is firstRowStripe with size 2.
  table->AddElement(0, 1, 0);
  table->AddElement(5, 2, 1);
  s.TableStyles.Add(std::move(table));
  // Both uses are on, which is the default, so unlike Striped this style gets no pivot attribute.
  // It has no elements and is written with count 0.
  s.TableStyles.Add(std::make_unique<TXlsxTableStyleRecord>(u"Empty", true, true));
  s.TableStyles.DefaultTableStyle = u"TableStyleMedium9";

  s.Palette = TPaletteRecord::CreateStandard();
  // The first and the last of the 56 entries are changed, so that a shift by one at either end
  // would show.
  s.Palette->SetColor(0, TUIColor::FromArgb(static_cast<std::int32_t>(0xFF123456)));
  s.Palette->SetColor(55, TUIColor::FromArgb(static_cast<std::int32_t>(0xFFABCDEF)));
  // The recent colours belong inside the colors element, the other kept XML after it at the end of
  // the part.
  TFutureStorage::Add(s.MruColors, std::make_unique<TFutureStorageRecord>(
                                       u"<mruColors><color rgb=\"FF00FF00\"/></mruColors>"));
  TFutureStorage::Add(
      s.Kept, std::make_unique<TFutureStorageRecord>(u"<extLst><ext uri=\"{S}\"><y/></ext></extLst>"));
}

}  // namespace

TEST(XlsxStylesPart, EveryListComesBackAsWritten) {
  TStyles s;
  FillEverything(s);
  const std::string first = WriteStylesPart(s);
  // Pieces are compared one by one so that a failure names the piece that is missing. Several run
  // across the border between two elements and so check their order too.
  for (
      const char* expected :
      {R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="0.000 &quot;kg&quot;" />)",
       R"(<font><b /><i /><u val="singleAccounting" /><sz val="12" /><color rgb="FF123456" />)"
       R"(<name val="Arial" /><family val="2" /></font>)",
       R"(<fill><patternFill patternType="solid"><fgColor tint="0.4" theme="5" /><bgColor indexed="8" />)",
       R"(<border diagonalDown="1" diagonalUp="1"><left style="thin"><color rgb="FFFF0000" /></left>)",
       R"(<cellStyle name="Normal" xfId="0" builtinId="0" />)",
       R"(<cellStyle name="RowLevel_3" xfId="1" builtinId="1" iLevel="2" />)",
       R"(<cellStyle name="Mine" xfId="2" hidden="1" />)",
       R"(<dxf><font><b /><i val="0" /><color rgb="FF9C0006" /></font><numFmt numFmtId="180" formatCode="0.0%" />)"
       R"(<fill><patternFill><bgColor rgb="FFFFC7CE" /></patternFill></fill><alignment horizontal="general" />)"
       R"(<protection locked="1" /><border><bottom style="medium"><color theme="1" /></bottom>)"
       R"(<horizontal style="thin"><color auto="1" /></horizontal></border></dxf><dxf />)",
       R"(<tableStyles count="2" defaultTableStyle="TableStyleMedium9"><tableStyle name="Striped" pivot="0" )"
       R"(count="2"><tableStyleElement type="wholeTable" dxfId="0" /><tableStyleElement type="firstRowStripe" )"
       R"(size="2" dxfId="1" /></tableStyle><tableStyle name="Empty" count="0" /></tableStyles>)",
       R"(<colors><indexedColors><rgbColor rgb="FF123456" />)",
       R"(<rgbColor rgb="FFABCDEF" /></indexedColors>)",
       R"(<mruColors><color rgb="FF00FF00"/></mruColors></colors><extLst><ext uri="{S}"><y/></ext></extLst>)"}) {
    EXPECT_NE(first.find(expected), std::string::npos) << expected << "\n" << first;
  }
  // 8 + 56 palette entries, the first palette entry standing in for the fixed colours.
  const std::string indexed = Between(first, "<indexedColors>", "</indexedColors>");
  // Counts by searching again from one character past the previous match.
  std::size_t entries = 0;
  for (std::size_t p = indexed.find("<rgbColor"); p != std::string::npos;
       p = indexed.find("<rgbColor", p + 1))
    ++entries;
  EXPECT_EQ(entries, 64u);

  TStyles back;
  // The reader reports palette colours through SetColorPalette, which the test globals only
  // record, so this palette itself stays standard.
  back.Palette = TPaletteRecord::CreateStandard();
  ReadStylesXml(first, back);
  EXPECT_EQ(back.Globals.Fonts.Get_Count(), 2);
  EXPECT_EQ(back.Globals.Fonts.GetFont(1).Underline, TTbnUnderline::SingleAccounting);
  EXPECT_EQ(back.Globals.Formats.Format(164), u"0.000 \"kg\"");
  // Item 2 is the solid fill. Comparing it by number also shows that the two required fills came
  // back ahead of it.
  EXPECT_EQ(back.Globals.Patterns.Item(2), s.Globals.Patterns.Item(2));
  EXPECT_EQ(back.Globals.Borders.Item(1), s.Globals.Borders.Item(1));
  EXPECT_EQ(back.Globals.Styles.GetStyle(u"Mine"), 2);
  ASSERT_EQ(back.Dxfs.Get_Count(), 2);
  EXPECT_TRUE(back.Dxfs.Get_Item(0)->Equals(s.Dxfs.Get_Item(0)));
  ASSERT_EQ(back.TableStyles.Get_Count(), 2);
  EXPECT_EQ(back.TableStyles.Get_Item(0)->Element(5)->Size, 2);
  // Of the 64 entries the first 8 are the fixed colours and set nothing, which leaves 56 writes at
  // positions 0 to 55.
  EXPECT_EQ(back.Globals.PaletteWrites.size(), 56u);
  EXPECT_EQ(back.Globals.PaletteWrites.front(), std::make_pair(0, static_cast<std::int32_t>(0xFF123456)));
  EXPECT_EQ(back.Globals.PaletteWrites.back(), std::make_pair(55, static_cast<std::int32_t>(0xFFABCDEF)));

  // The palette the reader set goes into the second save.
  back.Palette = TPaletteRecord::CreateStandard();
  // Does what a real workbook would do with the recorded calls, so the second save starts from the
  // same colours.
  for (const auto& [position, argb] : back.Globals.PaletteWrites)
    back.Palette->SetColor(position, TUIColor::FromArgb(argb));
  // Comparing the whole text catches anything the checks above do not look at, including order and
  // attributes.
  EXPECT_EQ(WriteStylesPart(back), first);
}

TEST(XlsxStylesPart, ReaderEdgeCases) {
  std::string colors = "<colors><indexedColors>";
  // Builds 66 entries, two more than the palette needs. The first 8 are white; each later one has
  // its own position as its colour, so entry 8 is 00000008 and entry 63 is 0000003F. The result
  // tells which entry went where.
  for (int i = 0; i < 66; ++i) {
    char rgb[16];
    std::snprintf(rgb, sizeof rgb, "00%06X", i < 8 ? 0xFFFFFF : i);
    colors += std::string("<rgbColor rgb=\"") + rgb + "\"/>";
  }
  colors += "</indexedColors></colors>";
  TStyles s;
  // The document mixes valid entries with numbers that are too large or negative, an unknown dxf
  // child, an unknown table element type and an unknown child of the root. Reading must get
  // through it without refusing.
  ReadStylesXml(
      Sheet(
          R"(<fonts><font><sz val="9"/></font><font/></fonts>)"
          R"(<fills><fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="gray125"/></fill>)"
          R"(</fills><borders><border/></borders>)"
          R"(<cellStyleXfs><xf/></cellStyleXfs>)"
          R"(<cellXfs><xf applyFont="1" fontId="1"/><xf fontId="9" fillId="7" borderId="3" xfId="5"/>)"
          R"(<xf fontId="4"/><xf fontId="-1" fillId="-2"/><xf fontId="2147483647"/></cellXfs>)"
          R"(<cellStyles><cellStyle name="Normal" xfId="0" builtinId="0"/><cellStyle name="Lost" xfId="9"/></cellStyles>)"
          R"(<dxfs count="1"><dxf><fill><patternFill><bgColor rgb="FF00B050"/></patternFill></fill><wibble/></dxf></dxfs>)"
          R"(<tableStyles count="1"><tableStyle name="T"><tableStyleElement type="headerRow" dxfId="0"/>)"
          R"(<tableStyleElement type="notAType" dxfId="0"/></tableStyle></tableStyles>)" +
          colors + R"(<unknownChild a="1"><z/></unknownChild>)"),
      s);
  const TListGlobals& g = s.Globals;
  // Equal fills stay two entries, so the file's fill numbers keep their meaning.
  EXPECT_EQ(g.Patterns.Get_Count(), 2);
  const TXFRecord& onlyFont = *g.CellXFs.Get_Item(0);
  // Applying the font alone unlinks the font alone; the other five asserted below stay linked.
  EXPECT_FALSE(onlyFont.LinkedStyle.LinkedFont);
  EXPECT_TRUE(onlyFont.LinkedStyle.LinkedFill && onlyFont.LinkedStyle.LinkedNumberFormat &&
              onlyFont.LinkedStyle.LinkedBorder && onlyFont.LinkedStyle.LinkedAlignment &&
              onlyFont.LinkedStyle.LinkedProtection);
  // Numbers past their lists become 0.
  const TXFRecord& past = *g.CellXFs.Get_Item(1);
  EXPECT_EQ(past.FontIndex, 0);
  EXPECT_EQ(past.FillIndex, 0);
  EXPECT_EQ(past.BorderIndex, 0);
  // The file asks for parent 5, but there is one style XF, number 0.
  EXPECT_EQ(past.Parent, 0);
  EXPECT_EQ(g.CellXFs.Get_Item(2)->FontIndex, 0);  // file font 4 is binary font 5, and there are 2 fonts
  EXPECT_EQ(g.CellXFs.Get_Item(3)->FontIndex, 0);
  EXPECT_EQ(g.CellXFs.Get_Item(3)->FillIndex, 0);
  // This is the largest 32-bit integer. Adding one for the skipped fourth font would overflow, yet
  // the number must end as 0 like the others past the list.
  EXPECT_EQ(g.CellXFs.Get_Item(4)->FontIndex, 0);
  // GetStyle gives the style's XF, not its place in the list: Lost is the second style, and its XF
  // 9 was past the list and became 0.
  EXPECT_EQ(g.Styles.GetStyle(u"Lost"), 0);
  // A dxf fill without a pattern type is solid; unknown dxf children are kept.
  const TDXFRecord& dxf = *s.Dxfs.Get_Item(0);
  EXPECT_EQ(dxf.FillPattern.Pattern, TTbnPatternStyle::Solid);
  ASSERT_NE(dxf.FutureStorage, nullptr);
  EXPECT_NE(dxf.FutureStorage->Get_Item(0)->Xml.find(u"wibble"), std::u16string::npos);
  // A table-style element without size is size 1; unknown element types are ignored.
  const TXlsxTableStyleRecord& t = *s.TableStyles.Get_Item(0);
  EXPECT_EQ(t.ElementCount, 1);
  EXPECT_EQ(t.Element(1)->Size, 1);
  // 66 indexed colours: entries 8 to 63 set the 56 palette entries.
  ASSERT_EQ(g.PaletteWrites.size(), 56u);
  EXPECT_EQ(g.PaletteWrites[0], std::make_pair(0, static_cast<std::int32_t>(0xFF000008)));
  EXPECT_EQ(g.PaletteWrites[55], std::make_pair(55, static_cast<std::int32_t>(0xFF00003F)));
  // The unknown child goes back with the next save.
  ASSERT_NE(s.Kept, nullptr);
  TStyles again;
  again.Globals.Fonts.AddNotReusableFont(std::make_unique<TFontRecord>(TTbnFont::Create()));
  // Only the kept XML moves over, so what the next save writes at the end can come from nowhere
  // else.
  again.Kept = std::move(s.Kept);
  const std::string written = WriteStylesPart(again);
  // The kept text is the reader's own rendering of the element, which puts spaces around the
  // equals sign, and the writer passes it on as it stands.
  EXPECT_NE(written.find(R"(<unknownChild a = "1"><z/></unknownChild></styleSheet>)"), std::string::npos)
      << written;
}

TEST(XlsxStylesPart, StyleWithoutNameOrBuiltInIdIsAnUnnamedUserStyle) {
  TStyles s;
  ReadStylesXml(
      Sheet(R"(<fonts><font/></fonts><cellStyleXfs><xf/><xf/></cellStyleXfs><cellXfs><xf/></cellXfs>)"
            R"(<cellStyles><cellStyle name="Normal" xfId="0" builtinId="0"/><cellStyle xfId="1"/>)"
            R"(</cellStyles>)"),
      s);
  // The count is asserted because the next line takes the second entry.
  ASSERT_EQ(s.Globals.Styles.Get_Count(), 2);
  const TStyleRecord& unnamed = *s.Globals.Styles.Get_Item(1);
  EXPECT_EQ(unnamed.Get_Name(), u"");
  // The style keeps its link to style XF 1 even though it has neither a name nor a built-in
  // number.
  EXPECT_EQ(unnamed.XF, 1);
  EXPECT_FALSE(unnamed.IsBuiltInStyle());
  EXPECT_EQ(s.Globals.Styles.GetStyle(u"Normal"), 0);
  // A package's style needs a name: the unnamed one stays out, its style XF stays in.
  const std::string written = WriteStylesPart(s);
  // The count attribute has to match what is written, so it says 1 although the list holds 2.
  EXPECT_NE(written.find(R"(<cellStyles count="1">)"), std::string::npos) << written;
  EXPECT_EQ(written.find(R"(<cellStyle xfId="1" />)"), std::string::npos) << written;
  TStyles again;
  ReadStylesXml(written, again);
  EXPECT_EQ(again.Globals.Styles.Get_Count(), 1);
  // Both style XFs survive although one has lost its style. Dropping it would shift the numbers
  // that cell formats use as xfId.
  EXPECT_EQ(again.Globals.StyleXFs.Get_Count(), 2);
}

// What binary files may hold that a package cannot: a font family given as the pitch-and-family
// byte, a built-in format number without text, and style numbers past the style XFs.
TEST(XlsxStylesPart, BinaryLeftoversAreWrittenAsThePackageAllows) {
  TStyles s;
  struct FamilyCase {
    std::uint8_t Stored;
    const char* Written;  // the family element, or "" for none
  };
  // Up to 14 the stored value is the family itself. Above that the high four bits are taken: 0x31
  // gives 3 and 0x52 gives 5. 0xF0 gives 15, which is past 14, so no element is written, and 0
  // writes none either.
  const FamilyCase families[] = {{0, ""},
                                 {2, "<family val=\"2\" />"},
                                 {14, "<family val=\"14\" />"},
                                 {0x22, "<family val=\"2\" />"},
                                 {0x31, "<family val=\"3\" />"},
                                 {0x52, "<family val=\"5\" />"},
                                 {0xF0, ""}};
  for (const FamilyCase& c : families) {
    TTbnFont f = TTbnFont::Create();
    f.Name = u"F";
    f.Family = c.Stored;
    s.Globals.Fonts.AddNotReusableFont(std::make_unique<TFontRecord>(f));
  }
  // Both formats have no text. 41 is a built-in number that readers know, so it is left out; 170
  // is custom and must be defined, so it is written as General.
  s.Globals.Formats.SetBucket(std::make_unique<TFormatRecord>(TFormatRecord::TKeep{}, 41, u""));
  s.Globals.Formats.SetBucket(std::make_unique<TFormatRecord>(TFormatRecord::TKeep{}, 170, u""));
  s.Globals.StyleXFs.Add(MakeXF(0));
  auto orphan = MakeXF(0);
  // There is a single style XF, so parent 14 points past the list.
  orphan->Parent = 14;
  s.Globals.CellXFs.Add(std::move(orphan));
  s.Globals.Styles.Add(TStyleRecord::CreateBuiltIn(0, 0, -1));
  // Unlike the cell format, which stays with another parent, this style is left out, and the
  // expected count below is 1.
  s.Globals.Styles.Add(TStyleRecord::CreateUserDefined(u"Far", 14, false));
  const std::string xml = WriteStylesPart(s);

  const std::string fonts = Between(xml, "<fonts", "</fonts>");
  // Moves forward from font to font, so each case is compared with the element at its own position
  // and not with an earlier one that happens to match.
  std::size_t at = 0;
  for (const FamilyCase& c : families) {
    SCOPED_TRACE(static_cast<int>(c.Stored));
    const std::size_t start = fonts.find("<font>", at);
    ASSERT_NE(start, std::string::npos) << fonts;
    at = fonts.find("</font>", start);
    const std::string font = fonts.substr(start, at - start);
    // An empty Written asks for the absence of any family element, not for an empty match, which
    // would succeed everywhere.
    if (*c.Written == 0)
      EXPECT_EQ(font.find("<family"), std::string::npos) << font;
    else
      EXPECT_NE(font.find(c.Written), std::string::npos) << font;
  }
  EXPECT_NE(xml.find(R"(<numFmts count="1"><numFmt numFmtId="170" formatCode="General" /></numFmts>)"),
            std::string::npos)
      << xml;
  // Searching the whole part covers the cell format and the style Far together.
  EXPECT_EQ(xml.find(R"(xfId="14")"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0" />)"),
            std::string::npos)
      << xml;
}

TEST(XlsxStylesPart, RefusedValues) {
  TStyles s;
  // Number-format ids index a table: an id no writer uses would make it enormous.
  EXPECT_EQ(AdapterCode([&] {
              ReadStylesXml(Sheet(R"(<numFmts><numFmt numFmtId="2000000000" formatCode="0"/></numFmts>)"), s);
            }),
            4);
  // The lower-case spelling is refused like the NaN of the font element test, this time through
  // the whole part reader.
  EXPECT_EQ(AdapterCode([&] { ReadStylesXml(Sheet(R"(<fonts><font><sz val="nan"/></font></fonts>)"), s); }),
            4);
  // A table-style element of an unknown kind cannot be named in the file.
  TStyles t;
  auto style = std::make_unique<TXlsxTableStyleRecord>(u"Bad", true, true);
  // Puts the element into its slot directly, because its kind, 40, does not agree with slot 3.
  // ElementCount then has to be set by hand, as on the next line.
  style->Elements[3] = std::make_unique<TXlsxTableStyleElementRecord>(40, 1, 0);
  style->ElementCount = 1;
  t.TableStyles.Add(std::move(style));
  // This failure comes up while writing and is caught by its core code, where the two reading
  // failures above are caught by adapter codes.
  EXPECT_EQ(CoreCode([&] { WriteStylesPart(t); }), 0);
}

TEST(XlsxStylesPart, DifferentialFormatsInsideExtensionsStayInTheMainNamespace) {
  TStyles s;
  FillEverything(s);
  rtl::TMemoryStream ms;
  {
    TOpenXmlWriter w(nullptr, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(ms, false);
    // Stands in for an extension list that holds differential formats under its own prefix.
    w.WriteStartElement(u"dxfs", u"x14", u"urn:x14", false);
    // Elements written without a prefix of their own now get x14. WriteDXF must use that for the
    // dxf element but not for the children.
    w.DefaultElementPrefix = u"x14";
    TXlsxStylesPartWriter(w, s.Lists()).WriteDXF(*s.Dxfs.Get_Item(0));
    // WriteDXF has to leave the prefix as it found it, since the caller goes on writing extension
    // elements.
    EXPECT_EQ(w.DefaultElementPrefix, u"x14");
    w.WriteEndElement();
    w.Close();
  }
  const std::string text(ms.Bytes().begin(), ms.Bytes().end());
  // The children come out unprefixed directly inside the prefixed dxf element.
  EXPECT_NE(text.find("<x14:dxf><font><b />"), std::string::npos) << text;
  EXPECT_EQ(text.find("<x14:font"), std::string::npos) << text;
}

namespace {

// A package of one sheet around the styles part: cell An uses cell format n - 1.
void WritePackage(rtl::TMemoryStream& package, TStyles& s, std::int32_t cells, bool withStyles = true) {
  // Writes the smallest package a reader can follow: the root leads to the workbook, the workbook
  // to one sheet and, if asked for, to the styles part.
  TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(false));
  w.CreatePart(TOpenXmlNamespaces::WorkbookUri,
               u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
  w.CreateRelationshipFromUri(u"/", w.Namespaces().OfficeDocumentRelType, 1);
  w.WriteStartDocument(u"workbook", true);
  w.WriteStartElement(u"sheets", false);
  w.WriteStartElement(u"sheet", false);
  w.WriteAtt(u"name", u"S");
  w.WriteAtt(u"sheetId", 1);
  // Must be the same id as the relationship made from the workbook to the sheet below, or the
  // sheet cannot be found.
  w.WriteRelationship(u"id", 1);
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteEndDocument();

  w.CreatePart(u"/xl/worksheets/sheet1.xml",
               u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
  // The call names just the source; the target is the part created right before it, so the two
  // calls must stay together.
  w.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri, w.Namespaces().WorksheetRelType, 1);
  w.WriteStartDocument(u"worksheet", false);
  std::u16string rows = u"<sheetData>";
  for (std::int32_t i = 1; i <= cells; ++i) {
    // Makes a single digit, which limits cells to 9.
    const std::u16string n(1, static_cast<char16_t>(u'0' + i));
    // Row 1 gets style 0, row 2 style 1, and so on, so the number of cells must not exceed the
    // number of cell formats.
    rows += u"<row r=\"" + n + u"\"><c r=\"A" + n + u"\" s=\"" +
            std::u16string(1, static_cast<char16_t>(u'0' + i - 1)) + u"\"><v>1.5</v></c></row>";
  }
  w.WriteRaw(rows + u"</sheetData>");
  w.WriteEndDocument();

  // Comes after the workbook part exists, because the styles part hangs on it as a relationship.
  if (withStyles) TXlsxStylesPartWriter(w, s.Lists()).WriteStyles(1);
  w.Close();
}

// Prints one line for each of A1, A2 and A3 with fields parted by bars, so the package needs three
// cells. A colour shows as type, value and tint. A missing value prints as None, which lets the
// test tell a left-out attribute from a written default.
constexpr char kOpenpyxlScript[] = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
def colour(c):
    if c is None: return 'None'
    return '%s:%s:%s' % (c.type, c.value, round(c.tint, 3))
for row in (1, 2, 3):
    c = ws.cell(row=row, column=1)
    f, fi, b, a, p = c.font, c.fill, c.border, c.alignment, c.protection
    print('|'.join(str(x) for x in [
        f.name, f.sz, f.b, f.i, f.u, colour(f.color), f.family,
        fi.fill_type, colour(fi.fgColor), colour(fi.bgColor),
        b.left.style, colour(b.left.color), b.diagonal.style, b.diagonalUp, b.diagonalDown,
        c.number_format, a.horizontal, a.vertical, a.wrap_text, a.indent, a.text_rotation, a.shrink_to_fit,
        a.readingOrder, p.locked, p.hidden]))
)PY";

}  // namespace

TEST(XlsxStylesPart, OpenpyxlReadsTheFormatsWritten) {
  TStyles s;
  FillEverything(s);
  // Becomes cell format 2, after the two from FillEverything, and so the format of A3. Fill 1 is
  // the required gray125.
  auto centred = MakeXF(0, 1, 0);
  // 14 is a built-in date format. It has no numFmt entry in the file, so openpyxl must know it by
  // number and reports mm-dd-yy.
  centred->FormatIndex = 14;
  // With nothing linked, the apply attributes are written, so that readers take these values from
  // the cell format and not from its style.
  centred->LinkedStyle = TLinkedStyle{false, false, false, false, false, false, false};
  centred->Alignment.HAlignment = THTbnAlignment::Center;
  centred->Alignment.VAlignment = TVTbnAlignment::Top;
  centred->Alignment.WrapText = true;
  centred->Alignment.Rotation = 90;
  centred->Protection = TTbnProtection{false, true};
  s.Globals.CellXFs.Add(std::move(centred));
  rtl::TMemoryStream package;
  WritePackage(package, s, 3);

  // Our own reader finds the styles part through the workbook and reads what was written.
  package.SetPosition(0);
  bool strict = false;
  TOpenXmlReader r(package, true, nullptr, u"s.xlsx", 16, false, true, strict);
  TStyles back;
  back.Palette = TPaletteRecord::CreateStandard();
  TXlsxStyleLists lists = back.Lists();
  // Unlike ReadActualStyles, this first follows the workbook's relationship to the part, so it
  // also checks what WritePackage linked.
  TXlsxStylesPartReader(r, lists).ReadStyles();
  ASSERT_EQ(back.Globals.CellXFs.Get_Count(), 3);
  EXPECT_EQ(back.Globals.CellXFs.Get_Item(2)->Alignment.Rotation, 90);

  // The skip stands after the checks of our own reader, so those run even where openpyxl is not
  // installed.
  if (!xlsxtest::HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl absent";
  // The process id in the name keeps test runs at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("tabulon_styles_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path book = dir / "styles.xlsx";
  const fs::path script = dir / "read.py";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // script starts. The script file below relies on the same.
  std::ofstream(book, std::ios::binary)
      .write(reinterpret_cast<const char*>(package.Bytes().data()),
             static_cast<std::streamsize>(package.Bytes().size()));
  std::ofstream(script) << kOpenpyxlScript;
  const auto [out, rc] = xlsxtest::Shell(xlsxtest::Python() + " " + script.string() + " " + book.string());
  // Removes the files before the exit code is asserted, so a failing run leaves nothing behind.
  fs::remove_all(dir);
  // Shows the script's output on failure, as a Python error would otherwise appear as an
  // unexplained mismatch.
  ASSERT_EQ(rc, 0) << out;
  // Attributes left out at their defaults read as openpyxl's defaults (no fill, vertical None).
  EXPECT_EQ(
      out,
      "Calibri|11.0|False|False|None|auto:True:0.0|None|None|rgb:00000000:0.0|rgb:00000000:0.0|None|None|"
      "None|False|False|General|None|None|None|0.0|0|None|0.0|True|False\n"
      "Arial|12.0|True|True|singleAccounting|rgb:FF123456:0.0|2.0|solid|theme:5:0.4|indexed:8:0.0|thin|"
      "rgb:FFFF0000:0.0|dashed|True|True|0.000 \"kg\"|left|None|None|3.0|0|True|2.0|True|False\n"
      "Calibri|11.0|False|False|None|auto:True:0.0|None|gray125|rgb:00000000:0.0|rgb:00000000:0.0|None|None|"
      "None|False|False|mm-dd-yy|center|top|True|0.0|90|None|0.0|False|True\n");
}

TEST(XlsxStylesPart, PackageWithoutStylesPartReadsNothing) {
  // Needed just to fill the parameter; with withStyles false it is not written.
  TStyles none;
  rtl::TMemoryStream package;
  WritePackage(package, none, 1, false);
  package.SetPosition(0);
  bool strict = false;
  TOpenXmlReader r(package, true, nullptr, u"n.xlsx", 16, false, true, strict);
  TStyles back;
  TXlsxStyleLists lists = back.Lists();
  // A package without the part is valid, so this must return normally and leave the lists empty.
  TXlsxStylesPartReader(r, lists).ReadStyles();
  EXPECT_EQ(back.Globals.CellXFs.Get_Count(), 0);
  EXPECT_EQ(back.Globals.Fonts.Get_Count(), 0);
}
