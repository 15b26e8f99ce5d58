// Worksheet files of Excel 2.x, 3.0 and 4.0 opened through the workbook object: hand-made streams
// and the shared files as the independent readers see them, their formulas recalculated, their
// print settings, and their saves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/warning_listener.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_globals.h"
#include "engine/model/page_breaks.h"
#include "engine/model/sheet_list.h"
#include "engine/records/page_setup_records.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/engine/xls/expected_workbooks.h"
#include "tests/engine/xls/xls_test_support.h"

namespace apitest {
namespace {

using namespace tabulon;
namespace fs = std::filesystem;
using xlstest::Bytes;
using xlstest::TStreamBuilder;

const char* const kOldFiles[] = {"testEXCEL_3.xls", "testEXCEL_4.xls"};

Bytes OldWord(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

Bytes OldJoin(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes OldDouble(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

// -1 when the open succeeds, else the adapter error code (-2 for another error).
int OpenError(TXlsFile& xls, const Bytes& bytes, const TEncoding* encoding = nullptr) {
  rtl::TMemoryStream in;
  if (!bytes.empty()) in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  in.SetPosition(0);
  return xlstest::XlsErrorOf([&] {
    xls.Open(in, TFileFormats::Automatic, u'\t', 1, 1, {}, {}, const_cast<TEncoding*>(encoding), true);
  });
}

TEST(XlsFileBiff2_4, StreamsThatAreNoWorksheetOfTheOldFormatsAreRefused) {
  const auto bof = [](std::uint16_t id, std::uint16_t type, std::size_t length = 4) {
    return TStreamBuilder().Add(id, OldJoin({OldWord(2), OldWord(type), xlstest::Zeros(length - 4)})).Get();
  };
  struct Case {
    const char* what;
    Bytes data;
  } cases[] = {
      {"7 bytes", xlstest::Zeros(7)},
      {"BOF of 8 bytes", bof(0x0209, 0x10, 8)},
      {"id 0x0109", bof(0x0109, 0x10)},
      {"BIFF3 workbook", bof(0x0209, 0x0100)},
  };
  for (const Case& c : cases) {
    TXlsFile xls;
    EXPECT_EQ(OpenError(xls, c.data), 63) << c.what;
  }
  TXlsFile encrypted;
  EXPECT_EQ(OpenError(encrypted, OldJoin({bof(0x0409, 0x10), TStreamBuilder().Add(0x002F, OldWord(0)).Get()})), 54);
}

TEST(XlsFileBiff2_4, AStreamCutShortStillLoadsItsSheet) {
  const Bytes bytes = TStreamBuilder()
                          .Add(0x0009, OldJoin({OldWord(2), OldWord(0x10)}))
                          .Add(0x0003, OldJoin({OldWord(0), OldWord(0), {0, 0, 0}, OldDouble(1.5)}))
                          .Get();
  TXlsFile xls;
  ASSERT_EQ(OpenError(xls, bytes), -1);
  EXPECT_EQ(xls.Get_SheetCount(), 1);
  // A memory stream has no file to name the sheet after.
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetSheetName(1)), "Sheet");
  std::int32_t xf = 0;
  EXPECT_EQ(xls.GetCellValue(1, 1, 1, xf).AsNumber(), 1.5);
  EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xls);
}

// ---- the shared files

// What xlrd (with formatting_info) sees: "row,col|type|value|format|font|bold|alignment" for each
// non-empty cell of the first sheet (0-based), numbers as %.12g; and of the saves, xlrd and openpyxl.
constexpr char kOldReader[] = R"py(import os
def shown(v):
    return "%.12g" % v if isinstance(v, (int, float)) else str(v)
def xlrd_dump(path, target):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    with open(target, "w", encoding="utf-8") as out:
        for r in range(sheet.nrows):
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                if cell.ctype in (0, 6):
                    continue
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                print("%d,%d|%d|%s|%s|%s|%d|%d" % (r, c, cell.ctype, shown(cell.value),
                      book.format_map[xf.format_key].format_str, font.name, font.bold,
                      xf.alignment.hor_align), file=out)
        print("breaks %s" % [b[0] for b in sheet.horizontal_page_breaks], file=out)
        for n in book.name_obj_list:
            if n.name == "Print_Area" and n.result:
                print("print area %s" % [r.coords for r in n.result.value], file=out)
        if hasattr(sheet, "header_margin"):
            print("margins %s %s copies %s" % (sheet.header_margin, sheet.footer_margin,
                  getattr(sheet, "copies_num", None)), file=out)
def openpyxl_dump(path, target):
    import openpyxl
    book = openpyxl.load_workbook(path, data_only=True)
    sheet = book.worksheets[0]
    with open(target, "w", encoding="utf-8") as out:
        for row in sheet.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                print("%d,%d|%s|%s|%s|%d|%s" % (c.row - 1, c.column - 1, shown(c.value), c.number_format,
                      c.font.name, 1 if c.font.b else 0, c.alignment.horizontal or "general"), file=out)
        print("breaks %s" % [b.id for b in sheet.row_breaks.brk], file=out)
        print("print area %s" % sheet.print_area, file=out)
        print("margins %s %s copies %s" % (sheet.page_margins.header, sheet.page_margins.footer,
              sheet.page_setup.copies), file=out)
# Each dump is written here, named after its file.
for line in open("files.txt", encoding="utf-8").read().splitlines():
    target = os.path.basename(line) + ".txt"
    try:
        if line.endswith(".xlsx"):
            openpyxl_dump(line, target)
        else:
            xlrd_dump(line, target)
    except ImportError:
        pass
    except Exception as e:
        open(target, "w").write("error %s\n" % e)
)py";

void ProduceOldFiles(const fs::path& dir) {
  std::ofstream files(dir / "files.txt");
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) return;
  for (const char* file : kOldFiles) {
    files << (xlstest::kFolder / file).string() << "\n";
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    for (const char* extension : {".xls", ".xlsx"}) {
      const fs::path path = dir / (std::string(file) + ".saved" + extension);
      xls.Save(rtl::Utf8ToUtf16(path.string()));
      files << path.string() << "\n";
    }
  }
}

const TReaderBatchProducer kOldProducer("biff2_4", kOldReader, ProduceOldFiles);

std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string Number12(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

// This object's view in xlrd's form.
std::vector<std::string> OurCells(TXlsFile& xls) {
  std::vector<std::string> out;
  for (std::int32_t r = 1; r <= xls.GetRowCount(1); ++r) {
    for (std::int32_t c = 1; c <= xls.GetColCount(1, false); ++c) {
      std::int32_t xf = 0;
      TCellValue v = xls.GetCellValue(1, r, c, xf);
      if (v.IsFormula()) v = TCellValue::FromFormulaValue(v.FormulaResult);
      if (v.IsEmpty()) continue;
      int type = 2;
      std::string value;
      if (v.IsString()) {
        type = 1;
        value = rtl::Utf16ToUtf8(v.Text.Value());
      } else if (v.IsBoolean()) {
        type = 4;
        value = v.AsBoolean() ? "1" : "0";
      } else if (v.IsError()) {
        type = 5;
      } else {
        value = Number12(v.AsNumber());
      }
      if (type == 1 && value.empty()) continue;
      const TTbnFormat format = xls.GetFormat(xls.GetCellFormat(1, r, c));
      const std::string numberFormat = format.Format.empty() ? "General" : rtl::Utf16ToUtf8(format.Format);
      out.push_back(std::to_string(r - 1) + "," + std::to_string(c - 1) + "|" + std::to_string(type) + "|" +
                    value + "|" + numberFormat + "|" + rtl::Utf16ToUtf8(format.Font.Name) + "|" +
                    std::to_string((format.Font.Style & TTbnFontStyles::Bold) != 0 ? 1 : 0) + "|" +
                    std::to_string(static_cast<int>(format.HAlignment)));
    }
  }
  return out;
}

// xlrd's cells, dates taken as the numbers they are and empty texts left out as this object has none.
std::vector<std::string> XlrdCells(const fs::path& path) {
  std::vector<std::string> out;
  for (std::string line : Lines(path)) {
    if (line.find('|') == std::string::npos) continue;
    const std::size_t type = line.find('|') + 1;
    if (line[type] == '3') line[type] = '2';
    if (line.compare(type, 3, "1||") == 0) continue;
    out.push_back(line);
  }
  return out;
}

TEST(XlsFileBiff2_4, SharedFilesMatchTheIndependentReader) {
  const TReaderBatchResult& batch = ReaderBatch("biff2_4");
  ASSERT_EQ(batch.ProduceError, "");
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  rtl::FormatSettingsScope culture(EnUs());
  for (const char* file : kOldFiles) {
    SCOPED_TRACE(file);
    const fs::path seen = batch.Dir / (std::string(file) + ".txt");
    if (!fs::exists(seen)) GTEST_SKIP() << "python3-xlrd is needed";
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / file).string()));
    ASSERT_EQ(xls.Get_SheetCount(), 1);
    EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetSheetName(1)), fs::path(file).stem().string());
    const std::vector<std::string> want = XlrdCells(seen);
    EXPECT_GT(want.size(), 150u);
    EXPECT_EQ(OurCells(xls), want);
  }
}

// Counts the reports of content an open leaves out while it lives.
class TDroppedReports {
 public:
  TDroppedReports() {
    TTabulonTrace::SetEnabled(true);
    TTabulonTrace::SetErrorHandler([this](const TTabulonErrorInfo& e) {
      if (e.ErrorKind() == TabulonError::XlsContentDropped) {
        const auto& d = static_cast<const TXlsContentDroppedError&>(e);
        Seen.push_back(rtl::Utf16ToUtf8(d.SheetName) + "/" + rtl::Utf16ToUtf8(d.Kind));
      }
    });
  }
  ~TDroppedReports() { TTabulonTrace::SetErrorHandler(nullptr); }
  std::vector<std::string> Seen;
};

std::string PrintAreaText(TXlsFile& xls) {
  TNameRecordList& names = xls.Workbook().Globals().Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i) {
    const TNameRecord* name = names.Get_Item(i);
    if (name->Get_Name() == u"\x06" && name->Sheet == 0)
      return rtl::Utf16ToUtf8(TFormulaConvertInternalToText::AsString(*name->EvaluableTokens(), 0, 0, &xls));
  }
  return "(none)";
}

TEST(XlsFileBiff2_4, Excel4SheetRecalculatesAndKeepsItsPrintSettings) {
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  rtl::FormatSettingsScope culture(EnUs());
  TDroppedReports reports;
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16((xlstest::kFolder / "testEXCEL_4.xls").string()));
  // Its three text boxes are left out, reported once.
  EXPECT_EQ(reports.Seen, (std::vector<std::string>{"testEXCEL_4/text boxes"}));
  EXPECT_EQ(rtl::Utf16ToUtf8(xls.GetStringFromCell(1, 11, 3).Value()), "(2)");
  std::map<std::pair<std::int32_t, std::int32_t>, double> cached;
  for (std::int32_t r = 1; r <= xls.GetRowCount(1); ++r) {
    for (std::int32_t c = 1; c <= xls.GetColCount(1, false); ++c) {
      std::int32_t xf = 0;
      const TCellValue v = xls.GetCellValue(1, r, c, xf);
      if (v.IsFormula()) cached[{r, c}] = TCellValue::FromFormulaValue(v.FormulaResult).AsNumber();
    }
  }
  EXPECT_EQ(cached.size(), 157u);
  xls.Recalc(true);
  for (const auto& [at, before] : cached) {
    std::int32_t xf = 0;
    const double after = TCellValue::FromFormulaValue(xls.GetCellValue(1, at.first, at.second, xf).FormulaResult).AsNumber();
    EXPECT_NEAR(after, before, 1e-9 * std::max(1.0, std::fabs(before))) << at.first << "," << at.second;
  }
  // The break before row 71 and the print area of the sheet; the setup's margins and copies, which
  // the first save keeps.
  for (TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    std::unique_ptr<TXlsFile> copy = SavedAndReopened(xls, format);
    for (TXlsFile* book : {&xls, copy.get()}) {
      EXPECT_TRUE(book->Workbook().Sheets().Get_Item(0)->SheetGlobals->HPageBreaks.HasPageBreak(70));
      EXPECT_EQ(PrintAreaText(*book), "=testEXCEL_4!$A$1:$L$163");
      const TSetupRecord& setup = *book->Workbook().Sheets().Get_Item(0)->PageSetup->Setup;
      EXPECT_EQ(setup.Get_HeaderMargin(), 0.5);
      EXPECT_EQ(setup.Get_FooterMargin(), 0.5);
      EXPECT_EQ(setup.Get_Copies(), 1);
    }
  }
}

TEST(XlsFileBiff2_4, SavedCopiesReadAsTheSourcesInTheIndependentReaders) {
  const TReaderBatchResult& batch = ReaderBatch("biff2_4");
  ASSERT_EQ(batch.ProduceError, "");
  if (!fs::exists(xlstest::kFolder / "EXPECTED.jsonl")) GTEST_SKIP() << "no shared workbooks";
  const std::map<std::string, std::string> alignments = {{"0", "general"}, {"1", "left"}, {"2", "center"},
                                                         {"3", "right"}, {"4", "fill"}, {"5", "justify"},
                                                         {"6", "centerContinuous"}};
  for (const char* file : kOldFiles) {
    SCOPED_TRACE(file);
    const fs::path source = batch.Dir / (std::string(file) + ".txt");
    if (!fs::exists(source) || !fs::exists(batch.Dir / (std::string(file) + ".saved.xlsx.txt")))
      GTEST_SKIP() << "python3-xlrd and openpyxl are needed";
    const std::vector<std::string> want = Lines(source);
    // xlrd reads the binary save as it reads the source: cells, formats, fonts, breaks, print area.
    std::vector<std::string> saved = Lines(batch.Dir / (std::string(file) + ".saved.xls.txt"));
    std::string printArea;
    std::erase_if(saved, [&](const std::string& line) {
      if (line.rfind("print area", 0) == 0) printArea = line;
      return line.rfind("margins", 0) == 0 || line.rfind("print area", 0) == 0;
    });
    EXPECT_EQ(saved, want);
    // It does not read names of the older formats: the source has none to compare with.
    EXPECT_EQ(printArea,
              std::string(file) == "testEXCEL_4.xls" ? "print area [(0, 1, 0, 163, 0, 12)]" : "");
    // openpyxl the Open XML one, without types and with the alignment by name.
    std::vector<std::string> wantX;
    for (const std::string& line : XlrdCells(source)) {
      std::vector<std::string> parts;
      for (std::size_t at = 0;;) {
        const std::size_t bar = line.find('|', at);
        parts.push_back(line.substr(at, bar - at));
        if (bar == std::string::npos) break;
        at = bar + 1;
      }
      wantX.push_back(parts[0] + "|" + parts[2] + "|" + parts[3] + "|" + parts[4] + "|" + parts[5] + "|" +
                      alignments.at(parts[6]));
    }
    std::vector<std::string> gotX;
    std::string breaks;
    for (const std::string& line : Lines(batch.Dir / (std::string(file) + ".saved.xlsx.txt"))) {
      if (line.find('|') != std::string::npos) {
        gotX.push_back(line);
      } else if (line.rfind("breaks", 0) == 0) {
        breaks = line;
      }
    }
    EXPECT_EQ(gotX, wantX);
    EXPECT_EQ(breaks, std::string(file) == "testEXCEL_4.xls" ? "breaks [70]" : "breaks []");
  }
}

}  // namespace
}  // namespace apitest
