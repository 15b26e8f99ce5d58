// The charts of the shared workbooks, read into record trees and put back into their sheets'
// drawings in place of the records read, saved, and converted by LibreOffice: each chart keeps its
// kind and the cells its series are drawn from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/xls_chart.h"
#include "engine/core/client_anchor.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/shapes/shape_options.h"
#include "engine/shapes/shape_properties.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/charts/chart_test_support.h"
#include "tests/engine/charts/embedded_chart_records.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;

// Runs two batches in which this engine writes workbooks and other programs read them. For each
// batch a producer function saves .xls files into a directory, a Python script converts them there
// and writes its findings to a text file, and a test compares that text with literal lines.
// Producer and test meet through the batch name alone. Missing test data, Python or LibreOffice
// skips a test, whereas a producer error or a reader.err file fails it.
const char* const kFiles[] = {"SimpleChart.xls", "WithTwoCharts.xls", "45538_classic_Header.xls"};

// Replaces every chart block (CHART to its END) of the sheet's drawing with the CHART record of
// its tree; trees keeps the top-level lists, which own the caches the records use.
void SpliceCharts(TXlsFile& xls, TMiscRecordList& drawing,
                  std::vector<std::unique_ptr<TChartRecordList>>& trees) {
  // The count is read again on each pass because a splice shrinks the list: a block of twelve
  // records becomes one, and the loop goes on with the record after it.
  for (std::int32_t i = 0; i < drawing.Get_Count(); ++i) {
    if (drawing.Get_Item(i) == nullptr || drawing.Get_Item(i)->Get_GetId() != 0x1002) continue;
    TMiscRecordList block;
    std::int32_t end = i;
    // Depth rises on BEGIN (0x1033) and falls on END (0x1034). For CHART BEGIN SERIES BEGIN END
    // END it runs 0, 1, 1, 2, 1, 0, so the last END closes the block. The scan has no other stop:
    // the block must be balanced and hold no null records.
    for (std::int32_t depth = 0;; ++end) {
      const std::int32_t id = drawing.Get_Item(end)->Get_GetId();
      if (id == 0x1033) ++depth;
      if (id == 0x1034 && --depth == 0) break;
    }
    for (std::int32_t k = i; k <= end; ++k) block.Add(drawing.NilRecord(k));
    // The records go through bytes: the block is saved and parsed again, so what enters the
    // drawing is built by the tree loader.
    auto tree = charttest::LoadTree(charttest::Save(block), &xls);
    // Deleting from the end down keeps the lower indexes valid and leaves i as the place for the
    // new record.
    for (std::int32_t k = end; k >= i; --k) drawing.Delete(k);
    drawing.Insert(i, tree->NilRecord(0));
    trees.push_back(std::move(tree));
  }
}

void ProduceBooks(const fs::path& dir) {
  const fs::path folder = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks";
  if (!fs::exists(folder)) return;
  for (const char* name : kFiles) {
    TXlsFile xls;
    charttest::OpenKeepingCharts(xls, rtl::Utf8ToUtf16((folder / name).string()));
    std::vector<std::unique_ptr<TChartRecordList>> trees;
    charttest::ForEachEmbeddedChart(xls, [&](TMiscRecordList& records) {
      SpliceCharts(xls, records, trees);
      return false;
    });
    // Without a splice the saved book would still hold the charts it was read with, and the
    // comparison could pass without testing a tree. The list starts empty for each book, so one
    // book cannot cover for another.
    if (trees.empty()) throw std::runtime_error(std::string("no chart spliced into ") + name);
    xls.Save(rtl::Utf8ToUtf16((dir / name).string()));
  }
}

// Writes one line per chart part, as book|kinds|references. The convert function is not defined
// here, so the batch runner has to supply it. The first failed conversion leaves skip.txt and ends
// the loop; charts.txt is written even then, which is why the test looks for skip.txt first.
constexpr const char* kChartsReader = R"py(
import glob, html, os, re, zipfile
lines = []
for book in sorted(glob.glob('*.xls')):
    target = book + '.xlsx'
    if not convert(book, target, 'Calc MS Excel 2007 XML'):
        open('skip.txt', 'w').write('soffice')
        break
    with zipfile.ZipFile(target) as z:
        for part in sorted(n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)):
            xml = z.read(part).decode('utf-8')
            kinds = re.findall(r'<c:(\w+Chart)>', xml)
            # Cell references only: literal series names come out as quoted texts.
            refs = [html.unescape(f) for f in re.findall(r'<c:f>([^<]*)</c:f>', xml)]
            refs = [f for f in refs if '!' in f]
            lines.append(book + '|' + ','.join(kinds) + '|' + ';'.join(refs))
open('charts.txt', 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
)py";

// Registers the batch while static objects are constructed, so it is known before the test asks
// for it; the name has to match the one given to ReaderBatch.
const apitest::TReaderBatchProducer kChartsProducer("charts", kChartsReader, ProduceBooks);

TEST(ChartOutside, SplicedChartsConvertWithTheirKindsAndCells) {
  if (!fs::exists(fs::path(MORVANE_SHARED_TESTDATA) / "workbooks"))
    GTEST_SKIP() << "shared testdata not present";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("charts");
  // Checked before the skips, so that a failed producer is not hidden by a missing Python.
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"));
  if (fs::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "soffice is missing";
  // A set makes the comparison independent of the numbers the converter gives its chart parts.
  std::set<std::string> charts;
  std::ifstream in(batch.Dir / "charts.txt");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) charts.insert(line);
  const std::set<std::string> expected = {
      "SimpleChart.xls|barChart|Sheet1!$A$1:$A$25;Sheet1!$B$1:$B$25",
      "WithTwoCharts.xls|lineChart|Sheet1!$A$1:$A$6;Sheet1!$B$1:$B$6",
      "WithTwoCharts.xls|areaChart|Sheet1!$D$1:$D$6;Sheet1!$E$1:$E$6",
      "45538_classic_Header.xls|pie3DChart|'Top Six Functions'!$A$8:$A$14;'Top Six Functions'!$B$8:$B$14",
      "45538_classic_Header.xls|pie3DChart|'Top Five Industries'!$A$8:$A$13;'Top Five Industries'!$B$8:$B$13",
  };
  EXPECT_EQ(charts, expected);
}

// SimpleChart with a shape put on its chart through the chart interface, saved as .xls.
void ProduceChartObjects(const fs::path& dir) {
  const fs::path file = fs::path(MORVANE_SHARED_TESTDATA) / "workbooks" / "SimpleChart.xls";
  if (!fs::exists(file)) return;
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(file.string()));
  xls.Set_ActiveSheet(1);
  const std::shared_ptr<TXlsChart> chart = xls.GetChart(1, u"");
  if (chart == nullptr) throw std::runtime_error("SimpleChart has no chart");
  std::shared_ptr<IShapeProperties> shape = TShapeProperties_Create();
  shape->SetShapeType(static_cast<TShapeType>(1));
  shape->SetObjectType(TObjectType::Rectangle);
  shape->SetShapeOptions(TShapeOptionList_Create());
  shape->SetShapeName(u"Note");
  shape->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 400, 0, 400, 0, 1200, 0, 2000, 0));
  chart->AddAutoShape(shape);
  // The text is addressed by object index, so the shape has to be on the chart first. The reader
  // script searches for these same words.
  chart->SetObjectText(1, u"", std::u16string(u"Chart note"));
  // Saving goes through the workbook, so the note reaches the file only if the chart handed out
  // above is tied to it.
  xls.Save(rtl::Utf8ToUtf16((dir / "chartobjects.xls").string()));
}

// Writes two lines whatever is installed, xlrd first and soffice second, because the test reads
// them by position. A missing xlrd is reported as such, while other xlrd errors end the script.
// The note is looked for in all XML parts, as a converter may store shapes outside the chart part.
constexpr const char* kChartObjectsReader = R"py(
import re, zipfile
lines = []
try:
    import xlrd
    book = xlrd.open_workbook('chartobjects.xls')
    lines.append('xlrd|' + str(book.nsheets))
except ImportError:
    lines.append('xlrd|missing')
if convert('chartobjects.xls', 'chartobjects.xlsx', 'Calc MS Excel 2007 XML'):
    with zipfile.ZipFile('chartobjects.xlsx') as z:
        charts = [n for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n)]
        text = any('Chart note' in z.read(n).decode('utf-8') for n in z.namelist() if n.endswith('.xml'))
        lines.append('soffice|%d|%s' % (len(charts), text))
else:
    lines.append('soffice|missing')
open('objects.txt', 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
)py";

const apitest::TReaderBatchProducer kChartObjectsProducer("chartobjects", kChartObjectsReader,
                                                          ProduceChartObjects);

TEST(ChartOutside, AShapePutOnAChartOfRecordsLeavesAFileOtherProgramsOpen) {
  if (!fs::exists(fs::path(MORVANE_SHARED_TESTDATA) / "workbooks"))
    GTEST_SKIP() << "shared testdata not present";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("chartobjects");
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"));
  std::ifstream in(batch.Dir / "objects.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  // A missing xlrd drops this check without skipping the test, so the LibreOffice line below still
  // counts.
  if (lines[0] != "xlrd|missing") {
    EXPECT_EQ(lines[0], "xlrd|3");
  }
  if (lines[1] == "soffice|missing") GTEST_SKIP() << "soffice is missing";
  EXPECT_EQ(lines[1], "soffice|1|True");
}

}  // namespace
}  // namespace tabulon
