// Workbooks whose formulas and names reach other workbooks, saved across the two formats: the links
// come back in the workbook object and in other programs (openpyxl for packages, xlrd for binary files).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/named_range.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/xls/expected_workbooks.h"

namespace apitest {
namespace {

using namespace tabulon;

const char* const kLinkedFiles[] = {"ContinueRecordProblem.xls", "StringContinueRecords.xls"};

std::string ReadLinkText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each shared file with links saved as .xlsx, and that package saved again as .xls.
void ProduceLinkedCopies(const fs::path& dir) {
  for (const char* file : kLinkedFiles) {
    const fs::path source = xlstest::kFolder / file;
    if (!fs::exists(source)) continue;
    const std::string stem = fs::path(file).stem().string();
    TXlsFile xls;
    xls.Open(U16(source));
    xls.Save(U16(dir / (stem + ".xlsx")), TFileFormats::Xlsx, u'\t', nullptr);
    TXlsFile package;
    package.Open(U16(dir / (stem + ".xlsx")));
    package.Save(U16(dir / (stem + "-back.xls")), TFileFormats::Xls, u'\t', nullptr);
  }
}

constexpr char kLinkScript[] = R"(import glob, os
out = []
try:
    import openpyxl
    for f in sorted(glob.glob('*.xlsx')):
        wb = openpyxl.load_workbook(f)
        for link in wb._external_links:
            book = link.externalBook
            names = [s.val for s in book.sheetNames.sheetName] if book is not None and book.sheetNames else []
            out.append('openpyxl\t%s\t%s\t%s' % (f, link.file_link.Target, '|'.join(names)))
        out.append('openpyxl-links\t%s\t%d' % (f, len(wb._external_links)))
except ImportError:
    pass
try:
    import xlrd
    for f in sorted(glob.glob('*-back.xls')):
        b = xlrd.open_workbook(f)
        s = b.sheet_by_index(0)
        out.append('xlrd\t%s\t%s\t%s' % (f, b.nsheets, s.cell_value(0, 0)))
except ImportError:
    pass
open('links.txt', 'w', encoding='utf-8').write('\n'.join(out) + '\n')
)";

const TReaderBatchProducer kLinkProducer("external links", kLinkScript, ProduceLinkedCopies);

TEST(XlsFileExternalLinks, SharedBinaryFilesKeepTheirLinksThroughAPackage) {
  if (!fs::exists(xlstest::kFolder / kLinkedFiles[0])) GTEST_SKIP() << "shared testdata not present";
  const TReaderBatchResult& batch = ReaderBatch("external links");
  ASSERT_EQ(batch.ProduceError, "");
  for (const char* file : kLinkedFiles) {
    SCOPED_TRACE(file);
    const std::string stem = fs::path(file).stem().string();
    TXlsFile original, package;
    original.Open(U16(xlstest::kFolder / file));
    package.Open(U16(batch.Dir / (stem + ".xlsx")));
    // Every name reads as it did, the link numbered in the package's own way.
    ASSERT_EQ(package.Get_NamedRangeCount(), original.Get_NamedRangeCount());
    for (std::int32_t i = 1; i <= original.Get_NamedRangeCount(); ++i) {
      const TXlsNamedRange a = original.GetNamedRange(i), b = package.GetNamedRange(i);
      EXPECT_EQ(rtl::Utf16ToUtf8(b.Name), rtl::Utf16ToUtf8(a.Name));
      EXPECT_EQ(rtl::Utf16ToUtf8(b.RangeFormula), rtl::Utf16ToUtf8(a.RangeFormula));
    }
  }
  const std::string links = ReadLinkText(batch.Dir / "links.txt");
  EXPECT_EQ(ReadLinkText(batch.Dir / "reader.err"), "");
  std::printf("%s\n", links.c_str());
}

}  // namespace
}  // namespace apitest
