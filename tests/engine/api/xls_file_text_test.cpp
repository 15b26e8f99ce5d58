// Delimited text through the workbook object: opening text as a new one-sheet file, importing into
// an open one, and what another reader finds in a binary file saved from opened text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"

namespace tabulon {
namespace {

// Writes the bytes unchanged, so a byte order mark or a line ending in the literal reaches the
// parser as given. The stream is rewound because writing leaves the position at the end, and the
// empty case skips the write altogether.
void OpenCsv(TXlsFile& xls, const std::string& bytes) {
  rtl::TMemoryStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  xls.Open(stream, TFileFormats::Text, u',', 1, 1, {});
}

// Row and column are 1-based. The text is converted to UTF-8 so that it compares with plain narrow
// literals.
std::string CellText(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  return rtl::Utf16ToUtf8(xls.GetCellValue(row, col).ToSimpleString());
}

class XlsFileText : public ::testing::Test {
 protected:
  // Pins the decimal point, so that 12.5 parses as a number on any machine. As a fixture member it
  // is in force before each test body starts and ends with that test.
  rtl::FormatSettingsScope culture_{rtl::TFormatSettings::Invariant()};
};

TEST_F(XlsFileText, OpeningTextStartsANewOneSheetFileOpenedAsBinary) {
  TXlsFile xls(true);
  xls.NewFile(3);
  // A value beyond the text's two rows, on a three-sheet workbook: both must be gone after the
  // open.
  xls.SetCellValue(5, 5, TCellValue(1.0), -1);
  // The text starts with a UTF-8 byte order mark, which must not become part of the first field,
  // and ends in a line break, which must not count as a third row.
  OpenCsv(xls, "\xEF\xBB\xBFname,amount\r\n\"Smith, John\",12.5\r\n");
  EXPECT_EQ(xls.Get_SheetCount(), 1);
  EXPECT_EQ(xls.Get_FileFormatWhenOpened(), TFileFormats::Xls);
  EXPECT_EQ(CellText(xls, 1, 1), "name");
  EXPECT_EQ(CellText(xls, 2, 1), "Smith, John");
  EXPECT_TRUE(xls.GetCellValue(2, 2).IsNumber());
  EXPECT_TRUE(xls.GetCellValue(5, 5).IsEmpty());
  EXPECT_EQ(xls.Get_RowCount(), 2);
}

TEST_F(XlsFileText, AnEmptyStreamOpensAnEmptySheet) {
  TXlsFile xls(true);
  OpenCsv(xls, "");
  EXPECT_EQ(xls.Get_SheetCount(), 1);
  EXPECT_EQ(xls.Get_RowCount(), 0);
}

TEST_F(XlsFileText, ImportAddsToTheOpenWorkbookAtTheStartCell) {
  TXlsFile xls(true);
  xls.NewFile(2);
  xls.SetCellValue(1, 1, TCellValue(u"kept"), -1);
  rtl::TMemoryStream stream;
  const std::string bytes = "a;b\n1;2";
  stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  stream.SetPosition(0);
  // Both second-row fields are digits, so only the column kind can make them differ: from start
  // cell (3, 2), the 1 lands in (4, 2) as a number and the 2 in (4, 3) as a string.
  const TColumnImportType kinds[] = {TColumnImportType::General, TColumnImportType::Text};
  xls.Import(stream, 3, 2, u';', kinds, {}, nullptr, true);
  EXPECT_EQ(xls.Get_SheetCount(), 2);
  EXPECT_EQ(CellText(xls, 1, 1), "kept");
  EXPECT_EQ(CellText(xls, 3, 2), "a");
  EXPECT_TRUE(xls.GetCellValue(4, 2).IsNumber());
  EXPECT_TRUE(xls.GetCellValue(4, 3).IsString());
}

// Neither NewFile nor Open has been called, so there is no sheet to import into.
TEST_F(XlsFileText, ImportWithoutAWorkbookRaises) {
  TXlsFile xls(true);
  rtl::TMemoryStream stream;
  EXPECT_ANY_THROW(xls.Import(stream, 1, 1, u',', {}, {}, nullptr, true));
}

// Fields that test quoting, doubled quotes, a quoted line break, text after a closing quote and
// an empty field; no dates or Booleans, which a spreadsheet converts and a CSV reader does not.
constexpr char kCsvFixture[] =
    "name,amount,note\r\n"
    "\"Smith, John\",12.5,\"said \"\"hi\"\"\"\r\n"
    "plain,-3,\"two\nlines\"\r\n"
    "\"abc\"def,,x\r\n"
    "caf\xC3\xA9,1e3,\"\"\n";

// The inner block closes the stream, which flushes the text to disk before Open reads it.
void ProduceCsvThroughXls(const std::filesystem::path& dir) {
  {
    // Binary mode keeps the mix of line endings intact; a text-mode stream on Windows would expand
    // each line feed, even the one inside quotes.
    std::ofstream csv(dir / "in.csv", std::ios::binary);
    csv << kCsvFixture;
  }
  TXlsFile xls(true);
  xls.Open(apitest::U16(dir / "in.csv"), TFileFormats::Text, u',', 1, 1, {});
  xls.Save(apitest::U16(dir / "csv.xls"), TFileFormats::Xls);
}

// Number cells are compared as floats, so 1e3 matches 1000.0; others are compared as strings, with
// a missing or empty cell equal to an empty field. The output file is opened before xlrd is
// imported, so a missing xlrd leaves it empty rather than absent.
constexpr char kCsvReaders[] = R"(import csv
out = open('csv.txt', 'w')
try:
    import xlrd
    sh = xlrd.open_workbook('csv.xls').sheet_by_index(0)
    rows = list(csv.reader(open('in.csv', newline='', encoding='utf-8')))
    bad = 0
    for r, fields in enumerate(rows):
        for c, field in enumerate(fields):
            cell = sh.cell(r, c) if r < sh.nrows and c < sh.row_len(r) else None
            value = None if cell is None or cell.ctype == xlrd.XL_CELL_EMPTY else cell.value
            if cell is not None and cell.ctype == xlrd.XL_CELL_NUMBER:
                same = field != '' and float(field) == value
            else:
                same = (value or '') == field
            if not same:
                bad += 1
                out.write('mismatch %d %d %r %r\n' % (r, c, field, value))
    out.write('checked %d %d\n' % (len(rows), bad))
except ImportError:
    pass
)";

// The name must match the one the test passes to ReaderBatch.
const apitest::TReaderBatchProducer kCsvProducer("csvtext", kCsvReaders, ProduceCsvThroughXls);

TEST(XlsFileTextReaders, ABinaryFileSavedFromOpenedTextHoldsTheFieldsACsvReaderFinds) {
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("csvtext");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(std::filesystem::exists(batch.Dir / "reader.err"))
      << apitest::ReadFile(batch.Dir / "reader.err").data();
  const apitest::Bytes bytes = apitest::ReadFile(batch.Dir / "csv.txt");
  const std::string seen(bytes.begin(), bytes.end());
  // The script writes its summary line whenever the comparison completes, so empty output without
  // an error file means the import failed.
  if (seen.empty()) GTEST_SKIP() << "python3-xlrd is not installed";
  // Five records, although the fixture spans six physical lines, because the quoted line break
  // stays inside its field; the zero is the mismatch count.
  EXPECT_EQ(seen, "checked 5 0\n");
}

}  // namespace
}  // namespace tabulon
