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
#include "engine/formula/name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/page_setup.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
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
            if n.name == "Print_Area":
                print("print area %s" % [tuple(a) for a in n.area2d()[1]] if n.result else "", file=out)
def openpyxl_dump(path, target):
    import openpyxl
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    with open(target, "w", encoding="utf-8") as out:
        for row in sheet.iter_rows():
            for c in row:
                if c.value is None or isinstance(c.value, str) and c.value.startswith("="):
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

}  // namespace
}  // namespace apitest
