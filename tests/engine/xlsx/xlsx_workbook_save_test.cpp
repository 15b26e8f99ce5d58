// A whole workbook model saved as a package: a workbook built through the models, checked by unzip,
// xmllint, a relationship check and openpyxl in one batched call, and by the texts LibreOffice and
// gnumeric make of it in the program's conversion batch.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/excel_color.h"
#include "engine/core/formula_value.h"
#include "engine/core/object_records.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_font.h"
#include "engine/core/warning_listener.h"
#include "engine/drawing/drawing_group.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_record.h"
#include "engine/formula/name_record.h"
#include "engine/model/cell_list.h"
#include "engine/model/col_info.h"
#include "engine/model/data_validation.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/name_record_list.h"
#include "engine/model/page_setup.h"
#include "engine/model/references.h"
#include "engine/model/row_cell_lists.h"
#include "engine/model/row_record.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/zip.h"
#include "engine/records/base_record.h"
#include "engine/records/bg_pic_record.h"
#include "engine/styles/tbn_format.h"
#include "engine/styles/xf_records.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/engine/xlsx/drawing_test_support.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/engine/xlsx/picture_test_support.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
namespace fs = std::filesystem;

namespace {

// The workbook interface the globals hand to formula texts and the property parts.
class TSaveInterface final : public tabulon::testing::TParserWorkbook {
 public:
  TSaveInterface() { Sheets = {u"Sheet1"}; }
  std::int32_t Get_SheetCount() override { return static_cast<std::int32_t>(Sheets.size()); }
  std::u16string GetSheetName(std::int32_t i) override { return Sheets.at(static_cast<std::size_t>(i - 1)); }
  TXlsSheetVisible GetSheetVisible(std::int32_t) override { return TXlsSheetVisible::Visible; }
  bool Get_RecommendReadOnly() override { return false; }
  bool Get_HasWorkbookPassword() override { return false; }
  bool Get_HasSharedWorkbookPassword() override { return false; }
  std::u16string GetStandardOLEProperty(std::int32_t) override { return {}; }
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_NeedsRecalc() override { return false; }
};

using xlsxtest::HasTool;
using xlsxtest::Shell;
using xlsxtest::TConversionBatch;
using xlsxtest::TConverter;

std::chrono::system_clock::time_point FixedSave() {
  using namespace std::chrono;
  return sys_days{year{2022} / 3 / 4} + hours{5};
}

// A new workbook with one empty worksheet.
struct TNewBook {
  TNewBook() {
    book.NewFile();
    // What every loaded workbook has: a window, the minimum fonts and formats.
    book.Globals().EnsureRequiredRecords(true);
    book.InsertSheets(false, -1, nullptr, 1, 0);
  }
  TSaveInterface xls;
  TWorkbook book{&xls, nullptr};
};

// A workbook built through the models with every kind of content a reader checks below.
void BuildModelBook(TNewBook& w) {
  TWorkbook& book = w.book;
  TSaveInterface& xls = w.xls;
  // A hidden second sheet and the 1904 date system travel through the workbook part.
  xls.Sheets = {u"Sheet1", u"Sheet2"};
  book.InsertSheets(false, -1, nullptr, 1, 1);
  TWorkbookGlobals& g = book.Globals();
  g.SetSheetVisible(1, TXlsSheetVisible::Hidden);
  g.Date1904 = true;
  // One cell format with a number format, a bold red font, a solid fill, a thin left border and
  // centred text.
  TTbnFormat f = g.GetCellFormat(0);
  f.Format = u"0.00%";
  f.Font.Style = static_cast<std::uint16_t>(f.Font.Style | TTbnFontStyles::Bold);
  f.Font.Color = TExcelColor::FromArgb(0xFF, 0x00, 0x00, 0);
  f.FillPattern.Pattern = TTbnPatternStyle::Solid;
  f.FillPattern.FgColor = TExcelColor::FromArgb(0xFF, 0xFF, 0x00, 0);
  f.Borders.Left.Style = TTbnBorderStyle::Thin;
  f.HAlignment = THTbnAlignment::Center;
  g.Get_CellXFs().Add(TXFRecord::Create(f, g, true, false));
  const std::int32_t xf = g.Get_CellXFs().Get_Count() - 1;

  // A format of its own number format.
  TTbnFormat custom = g.GetCellFormat(0);
  custom.Format = u"#,##0.000\" kg\"";
  g.Get_CellXFs().Add(TXFRecord::Create(custom, g, true, false));
  const std::int32_t customXf = g.Get_CellXFs().Get_Count() - 1;

  TCellList& cells = *book.Sheets().Get_Item(0)->Cells;
  cells.SetValue(0, 0, 1.5, xf);
  cells.SetValue(0, 1, std::u16string(u"text & <more>"), 0);
  cells.SetValue(0, 2, TCellValue(true), 0);
  cells.SetValue(1, 1, std::u16string(u"text & <more>"), 0);
  cells.SetValue(5, 0, TCellValue(TTbnFormulaErrorValue::ErrDiv0), 0);
  cells.SetValue(1, 3, 1234.5, customXf);
  // A blank cell that only carries its format.
  cells.SetValue(1, 4, TCellValue(), xf);
  cells.AddRowRecord(1, std::make_unique<TRowRecord>(255));
  // Row 5 at 30 points.
  cells.AddRowRecord(4,
                     std::make_unique<TRowRecord>(0, false, 600, true, false, false, 0, false, false, false));
  cells.AddRecord(TCell::Create(0, 0,
                                TFormulaRecord::Create(1, 0, ParseFormulaText(&xls, 1, u"=A1*2", true, 1, 0),
                                                       TSingleFormulaValue(3.0), 0, false),
                                cells.Get_Records()),
                  1, nullptr);
  TNameRecordList& names = g.Get_Names();
  names.Add(TNameRecord::CreateTempName(u"Answer", -1));
  names.Get_Item(0)->SetTokens(ParseFormulaText(&xls, 1, u"=Sheet1!$A$1:$B$2", true, 0, 0));
  // The sheet's own merged cells, links, panes, widths and page setup.
  TSheet& sheet = *book.Sheets().Get_Item(0);
  sheet.MergedCells->MergeCells(2, 3, 3, 4);
  sheet.HLinks->Add(THLinkRecord::CreateNew(
      TXlsCellRange::Create(2, 0, 2, 0),
      THyperLink::Create(THyperLinkType::Url, u"https://example.org/x", u"", u"", u"")));
  sheet.Window->FreezePanes(2, 1);
  sheet.Columns->SetColWidth(1, 1, 20 * 256);
  sheet.PageSetup->Set_PrintLandscape(true);
  TXlsMargins margins = sheet.PageSetup->Get_Margins();
  margins.Left = 1.25;
  sheet.PageSetup->Set_Margins(margins);
  sheet.PageSetup->HeaderFooter.DefaultHeader = u"&CTitle";
  // Background pictures: a PNG kept as it is, and on the hidden sheet a binary file's bitmap,
  // which goes as PNG.
  sheet.Set_BgPic(std::make_unique<TBgPicRecord>(TXlsImgType::Png, tabulon::test::kPicturePng));
  book.Sheets().Get_Item(1)->Set_BgPic(
      std::make_unique<TBgPicRecord>(TBgPicRecord::kId, tabulon::test::PictureBgPicBody(), nullptr));
}

void SaveModelBook(const fs::path& path, bool strict) {
  TNewBook w;
  BuildModelBook(w);
  rtl::TMemoryStream stream;
  TXlsxSaveOptions options;
  options.Clock = [] { return FixedSave(); };
  options.Strict = strict;
  SaveWorkbookAsXlsx(w.book, stream, options);
  const std::vector<std::uint8_t> bytes(stream.Bytes().begin(), stream.Bytes().end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The texts of LibreOffice and gnumeric, and whether LibreOffice opens the strict save at all.
[[maybe_unused]] const bool kModelBookConverted = [] {
  TConversionBatch& batch = TConversionBatch::Get();
  batch.Register("model_book", {TConverter::OfficeCsv, TConverter::GnumericCsv, TConverter::OfficeXlsx},
                 [](const fs::path& in) {
                   SaveModelBook(in, false);
                   return true;
                 });
  batch.Register("model_book_strict", {TConverter::OfficeCsv}, [](const fs::path& in) {
    SaveModelBook(in, true);
    return true;
  });
  return true;
}();

// The parts of a package by name, as bytes.
std::map<std::string, std::vector<std::uint8_t>> SavedPackageParts(const std::vector<std::uint8_t>& package) {
  rtl::TMemoryStream in;
  in.Write(package.data(), static_cast<std::int32_t>(package.size()));
  in.SetPosition(0);
  TZippyReader zip;
  zip.Open(in, false);
  std::map<std::string, std::vector<std::uint8_t>> parts;
  for (std::int32_t i = 0; i < zip.Files().Count(); ++i) {
    const TZipFileInfo& entry = zip.Files().Item(i);
    std::unique_ptr<rtl::TStream> part = zip.GetFile(entry);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(part->Size()));
    part->SetPosition(0);
    if (!bytes.empty()) part->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    parts[rtl::Utf16ToUtf8(entry.Name)] = std::move(bytes);
  }
  return parts;
}

std::vector<std::uint8_t> SavedFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string TextOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Every r:id of every part names a relationship of that part; every internal target exists.
constexpr char kRelationshipCheck[] = R"PY(
import sys, zipfile, re, posixpath
z = zipfile.ZipFile(sys.argv[1]); names = set(z.namelist()); bad = []
for n in names:
    if not n.endswith('.xml'): continue
    d, b = posixpath.split(n)
    rels = posixpath.join(d, '_rels', b + '.rels')
    ids = {}
    if rels in names:
        for m in re.finditer(r'<Relationship ([^>]*)/?>', z.read(rels).decode()):
            a = dict(re.findall(r'(\w+)="([^"]*)"', m.group(1)))
            ids[a['Id']] = a
            if a.get('TargetMode') != 'External' and posixpath.normpath(posixpath.join(d, a['Target'])).lstrip('/') not in names:
                bad.append(rels + ':' + a['Target'])
    for i in re.findall(r'r:(?:id|embed|link|pict)="([^"]*)"', z.read(n).decode('utf-8', 'replace')):
        if i not in ids: bad.append(n + ':' + i)
print('unresolved', bad)
)PY";

}  // namespace

TEST(XlsxWorkbookSave, ModelBuiltWorkbookReadsBackInIndependentReaders) {
  const bool unzip = HasTool("unzip"), xmllint = HasTool("xmllint");
  const std::string python = xlsxtest::Python();
  const bool openpyxl = xlsxtest::HasOpenpyxl();
  if (!unzip && !xmllint && !openpyxl) GTEST_SKIP() << "no independent reader installed";
  TConversionBatch& batch = TConversionBatch::Get();
  const fs::path book = batch.Input("model_book");
  ASSERT_FALSE(book.empty()) << batch.Log();
  const std::string dir = book.parent_path().string();
  std::ofstream(book.parent_path() / "relationships.py") << kRelationshipCheck;
  // One batched call: archive test, every XML part through xmllint, relationships, openpyxl.
  std::string script = "cd '" + dir + "' && ";
  if (unzip) script += "unzip -tq model_book.xlsx && mkdir -p x && unzip -oq model_book.xlsx -d x && ";
  if (unzip && xmllint) script += "find x -name '*.xml' -o -name '*.rels' | xargs xmllint --noout && ";
  if (unzip) script += "echo si=$(grep -o '<si>' x/xl/sharedStrings.xml | wc -l) && ";
  script += python + " relationships.py model_book.xlsx && ";
  if (openpyxl)
    script += python +
              " -c \"import openpyxl; wb = openpyxl.load_workbook('model_book.xlsx'); ws = wb['Sheet1']; "
              "print('values', [repr(ws[r].value) for r in ('A1', 'B1', 'C1', 'A2', 'B2', 'A6')]); "
              "print('merged', [str(r) for r in ws.merged_cells.ranges], 'link', ws['A3'].hyperlink.target); "
              "print('sheets', [(s.title, s.sheet_state) for s in wb], 'epoch', wb.epoch.year); "
              "c = ws['A1']; print('format', c.number_format, c.font.b, c.font.color.rgb, c.fill.fill_type, "
              "c.fill.fgColor.rgb, c.border.left.style, c.alignment.horizontal); "
              "print('names', [(n.name, n.attr_text) for n in wb.defined_names.definedName]); "
              "print('custom', ws['D2'].number_format, ws['D2'].value, repr(ws['E2'].value), "
              "ws['E2'].number_format); "
              "print('view', ws.freeze_panes, ws.column_dimensions['B'].width, ws.row_dimensions[5].height, "
              "ws.page_setup.orientation, ws.page_margins.left, ws.oddHeader.center.text)\" && ";
  script += "echo CHECKED";
  const auto [out, status] = Shell(script);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("CHECKED"), std::string::npos) << out;
  EXPECT_NE(out.find("unresolved []"), std::string::npos) << out;
  // The repeated text is one shared entry.
  if (unzip) {
    EXPECT_NE(out.find("si=1\n"), std::string::npos) << out;
  }
  if (openpyxl) {
    EXPECT_NE(out.find("values ['1.5', \"'text & <more>'\", 'True', \"'=A1*2'\", \"'text & <more>'\", "
                       "\"'#DIV/0!'\"]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("merged ['D3:E4'] link https://example.org/x"), std::string::npos) << out;
    EXPECT_NE(out.find("sheets [('Sheet1', 'visible'), ('Sheet2', 'hidden')] epoch 1904"), std::string::npos)
        << out;
    EXPECT_NE(out.find("format 0.00% True FFFF0000 solid FFFFFF00 thin center"), std::string::npos) << out;
    EXPECT_NE(out.find("names [('Answer', 'Sheet1!$A$1:$B$2')]"), std::string::npos) << out;
    EXPECT_NE(out.find("custom #,##0.000\" kg\" 1234.5 None 0.00%"), std::string::npos) << out;
    EXPECT_NE(out.find("view B3 20.0 30.0 landscape 1.25 Title"), std::string::npos) << out;
  }
  // The background pictures: each sheet's picture element names its own image part, the PNG as
  // given and the bitmap as a PNG of the same pixels. (openpyxl reads no background pictures.)
  {
    std::map<std::string, std::vector<std::uint8_t>> parts = SavedPackageParts(SavedFileBytes(book));
    EXPECT_NE(TextOf(parts["xl/worksheets/sheet1.xml"]).find("<picture r:id=\"rId2\" />"), std::string::npos);
    EXPECT_NE(TextOf(parts["xl/worksheets/sheet2.xml"]).find("<picture r:id=\"rId1\" />"), std::string::npos);
    const std::string rels1 = TextOf(parts["xl/worksheets/_rels/sheet1.xml.rels"]);
    EXPECT_NE(
        rels1.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                   "image\" Target=\"../media/image1.png\""),
        std::string::npos)
        << rels1;
    EXPECT_NE(TextOf(parts["xl/worksheets/_rels/sheet2.xml.rels"]).find("Target=\"../media/image2.png\""),
              std::string::npos);
    EXPECT_EQ(parts["xl/media/image1.png"], tabulon::test::kPicturePng);
    EXPECT_EQ(tabulon::test::PixelsOf(parts["xl/media/image2.png"]), tabulon::test::kPicturePixels);
  }
  // LibreOffice reads them: its own package of the book has a background picture on both sheets,
  // the first one's bytes unchanged.
  if (const fs::path office = batch.Result("model_book", TConverter::OfficeXlsx); office.empty()) {
    EXPECT_FALSE(HasTool("soffice")) << "model_book was not converted\n" << batch.Log();
  } else {
    std::map<std::string, std::vector<std::uint8_t>> parts = SavedPackageParts(SavedFileBytes(office));
    for (const char* sheet : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"})
      EXPECT_NE(TextOf(parts[sheet]).find("<picture r:id="), std::string::npos) << sheet;
    bool same = false;
    for (const auto& [name, bytes] : parts)
      same = same || (name.rfind("xl/media/", 0) == 0 && bytes == tabulon::test::kPicturePng);
    EXPECT_TRUE(same);
  }
  // LibreOffice's and gnumeric's texts of the first sheet hold the values; the strict save opens.
  for (const auto& [name, to] : {std::pair{"model_book", TConverter::OfficeCsv},
                                 {"model_book", TConverter::GnumericCsv},
                                 {"model_book_strict", TConverter::OfficeCsv}}) {
    const fs::path text = batch.Result(name, to);
    if (text.empty()) {
      const bool installed = HasTool(to == TConverter::GnumericCsv ? "ssconvert" : "soffice");
      EXPECT_FALSE(installed) << name << " was not converted\n" << batch.Log();
      continue;
    }
    std::ifstream in(text);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    SCOPED_TRACE(text.string());
    // The number as shown or as stored, as each program writes its text.
    const std::string number = first.substr(0, first.find(','));
    EXPECT_TRUE(number == "1.5" || number == "150%" || number == "150.00%") << first;
    EXPECT_NE(first.find("text & <more>"), std::string::npos) << first;
    EXPECT_NE(first.find("TRUE"), std::string::npos) << first;
    EXPECT_EQ(second.rfind("3", 0), 0u) << second;
  }
}

TEST(XlsxWorkbookSave, WhatCannotBeSavedIsReported) {
  // Without the drawing layer the drawing groups have no part to go to either.
  const test::TDrawingLayerScope noDrawingLayer(nullptr);
  TNewBook w;
  w.book.Globals().UserCustomization = {1, 2, 3};
  // What a binary file keeps as its records: a sheet's drawing and header picture, and the
  // workbook's two drawing groups. A validation is written, so it is not reported.
  TSheet& sheet = *w.book.Sheets().Get_Item(0);
  sheet.HeaderImages.Add(std::make_unique<TxBaseRecord>(0x0866, std::vector<std::uint8_t>{}));
  sheet.HeaderImages.Add(std::make_unique<TxBaseRecord>(0x0866, std::vector<std::uint8_t>{}));
  sheet.Drawing.Add(std::make_unique<TxBaseRecord>(0x00EC, std::vector<std::uint8_t>{}));
  sheet.Notes.AddRecord(0, 0, std::make_unique<TNoteRecord>(0, 1, u""));
  sheet.DataValidation = std::make_unique<TDataValidationList>();
  sheet.DataValidation->Add(std::make_unique<TDataValidation>());
  w.book.Globals().DrawingGroup->EnsureDwgGroup();
  w.book.Globals().HeaderImageGroup->EnsureDwgGroup();
  std::vector<std::u16string> reports;
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
        const auto& left = static_cast<const TXlsxContentLeftOutError&>(e);
        reports.push_back(left.SheetName + u"/" + left.Kind);
      });
  rtl::TMemoryStream stream;
  SaveWorkbookAsXlsx(w.book, stream);
  listening.reset();
  EXPECT_GT(stream.GetSize(), 0);
  // The note is written from the model, with the sheet drawing every sheet has.
  EXPECT_EQ(reports, (std::vector<std::u16string>{u"Sheet1/drawing", u"Sheet1/header pictures",
                                                  u"/drawing group", u"/header picture group"}));
  // The user customization is written back, under its package relationship.
  stream.SetPosition(0);
  TZippyReader zip;
  zip.Open(stream, false);
  ASSERT_TRUE(zip.FileExists(u"userCustomization/customUI.xml"));
  std::unique_ptr<rtl::TStream> part = zip.GetFile(u"userCustomization/customUI.xml");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(part->GetSize()));
  part->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(XlsxWorkbookSave, BackgroundPictureGoesThroughABinaryFileAndBack) {
  // Set in the model, saved as a package, read, saved as a binary file, read, saved as a package.
  TXlsFile xls;
  xls.NewFile(1);
  xls.Workbook().Sheets().Get_Item(0)->Set_BgPic(
      std::make_unique<TBgPicRecord>(TXlsImgType::Png, tabulon::test::kPicturePng));
  rtl::TMemoryStream first;
  xls.Save(first, TFileFormats::Xlsx);
  first.SetPosition(0);
  xls.Open(first);
  const auto* read = dynamic_cast<const TBgPicRecord*>(xls.Workbook().Sheets().Get_Item(0)->BgPic.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->PictureData(), tabulon::test::kPicturePng);
  rtl::TMemoryStream binary;
  xls.Save(binary, TFileFormats::Xls);
  binary.SetPosition(0);
  xls.Open(binary);
  const auto* bitmap = dynamic_cast<const TBgPicRecord*>(xls.Workbook().Sheets().Get_Item(0)->BgPic.get());
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(bitmap->FromBiff());
  rtl::TMemoryStream last;
  xls.Save(last, TFileFormats::Xlsx);
  std::map<std::string, std::vector<std::uint8_t>> parts =
      SavedPackageParts(std::vector<std::uint8_t>(last.Bytes().begin(), last.Bytes().end()));
  EXPECT_NE(TextOf(parts["xl/worksheets/sheet1.xml"]).find("<picture r:id=\"rId1\" />"), std::string::npos);
  EXPECT_NE(TextOf(parts["xl/worksheets/_rels/sheet1.xml.rels"]).find("Target=\"../media/image1.png\""),
            std::string::npos);
  EXPECT_EQ(tabulon::test::PixelsOf(parts["xl/media/image1.png"]), tabulon::test::kPicturePixels);
}
