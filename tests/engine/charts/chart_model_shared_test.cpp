// The charts of workbooks other programs wrote, read as chart sections the way a chart sheet is
// read: each writes back the bytes it was read from, and the chart interface reads its settings.
// Edited and put back in place of the records read, the workbooks convert in LibreOffice.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/api/xls_file.h"
#include "engine/charts/chart_options.h"
#include "engine/charts/tbn_chart.h"
#include "engine/charts/xls_chart.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/mem_ole2.h"
#include "engine/records/stream_records.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/reader_batch.h"
#include "tests/engine/charts/chart_test_support.h"
#include "tests/engine/charts/embedded_chart_records.h"

namespace tabulon {
namespace {

namespace fs = std::filesystem;
using charttest::Bytes;

// The folder comes from a macro fixed at build time. It may be absent on a given machine, so each
// test checks for it, or for a book in it, and skips before opening a file.
fs::path SharedBooks() { return fs::path(MORVANE_SHARED_TESTDATA) / "workbooks"; }

// Reads the whole Workbook stream of a compound file straight from disk, past the engine's record
// model, so that tests compare with the file's own bytes. A file that is not OLE2, or has no such
// stream, gives an empty result. ChartSubstreams then finds no charts in it, and the callers'
// checks on the chart count fail.
Bytes BookStream(const fs::path& file) {
  rtl::TFileStream stream(rtl::Utf8ToUtf16(file.string()), rtl::TFileMode::OpenRead);
  TOle2File ole(stream, true);
  if (ole.NotOle2() || !ole.SelectStream(u"Workbook", true)) return {};
  Bytes bytes(static_cast<std::size_t>(ole.Get_Length()));
  ole.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// Each chart substream (BOF to its EOF) that holds a CHART record, as bytes.
std::vector<Bytes> ChartSubstreams(const Bytes& stream) {
  std::vector<Bytes> result;
  // Offsets of the BOF records still open, innermost last. A chart embedded in a sheet has its BOF
  // on top of the sheet's, so the CHART record is matched to the chart's own substream and not to
  // the sheet around it.
  std::vector<std::size_t> bofs;
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(stream[pos] | stream[pos + 1] << 8);
    // A record is a two-byte id, a two-byte data length, both little-endian, and then the data.
    // Bytes 09 08 10 00 give id 0x0809 and length 16, so the next record starts 20 bytes on.
    const std::size_t next = pos + 4 + (stream[pos + 2] | stream[pos + 3] << 8);
    if (id == 0x0809) bofs.push_back(pos);
    if (id == 0x1002 && !bofs.empty()) {
      // The substream's EOF: the first EOF at depth 0 after its BOF.
      std::size_t p = bofs.back();
      // The walk starts on the BOF itself, which takes depth from 0 to 1, and its matching EOF
      // brings it back to 0. Because p moves past a record before the id is tested, it stands just
      // behind that EOF when the loop breaks.
      for (std::int32_t depth = 0; p + 4 <= stream.size();) {
        const std::uint16_t at = static_cast<std::uint16_t>(stream[p] | stream[p + 1] << 8);
        p += 4 + (stream[p + 2] | stream[p + 3] << 8);
        if (at == 0x0809) ++depth;
        if (at == 0x000A && --depth == 0) break;
      }
      // The copy includes both the BOF and the EOF, which makes it a complete substream that
      // LoadChartSection can read on its own. The outer loop then goes on from the CHART record,
      // not from the end of the copy.
      result.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(bofs.back()),
                          stream.begin() + static_cast<std::ptrdiff_t>(p));
    }
    // Each EOF closes the innermost open substream, so records that follow an embedded chart count
    // for the sheet again.
    if (id == 0x000A && !bofs.empty()) bofs.pop_back();
    pos = next;
  }
  return result;
}

// Serialises the chart section into memory the way a workbook save would write it. The save data
// carries the workbook the section belongs to, so xls must be the one the section was loaded with.
Bytes SavedSection(TTbnChart& chart, TExcelFile* xls) {
  MemOle2 out;
  TSaveData save;
  save.ExcelFile = xls;
  chart.SaveToStream(out, save);
  Bytes bytes = out.GetBytes();
  return bytes;
}

// The BOF of a save names this writer: compare the rest.
bool SameButWriter(Bytes saved, const Bytes& read) {
  // Bytes 0 to 7, the record header with the version and substream type, must still match, as must
  // everything from byte 18 on. Only bytes 8 to 17 are taken from the read stream. saved is passed
  // by value, so this patch stays local. Streams shorter than 18 bytes never count as the same.
  if (saved.size() < 18 || read.size() < 18) return false;
  std::copy(read.begin() + 8, read.begin() + 18, saved.begin() + 8);
  return saved == read;
}

// Where two record streams first differ, for the failure message.
std::string FirstDifference(const Bytes& saved, const Bytes& read) {
  std::size_t a = 0, b = 0;
  for (int n = 0; a + 4 <= saved.size() && b + 4 <= read.size(); ++n) {
    const std::size_t sa = 4 + (saved[a + 2] | saved[a + 3] << 8), sb = 4 + (read[b + 2] | read[b + 3] << 8);
    // The first record is the BOF, whose contents may differ by writer, so only its size is
    // compared here.
    const bool bof = n == 0;
    // The size test comes first, so the contents are compared only for records of equal length.
    // The compared bytes start at the header, so a different id is reported as well.
    if (sa != sb || (!bof && !std::equal(saved.begin() + a, saved.begin() + a + sa, read.begin() + b))) {
      char text[96];
      std::snprintf(text, sizeof text, "record %d: written %04X (%zu), read %04X (%zu)", n,
                    saved[a] | saved[a + 1] << 8, sa - 4, read[b] | read[b + 1] << 8, sb - 4);
      return text;
    }
    a += sa;
    b += sb;
  }
  // Reached when no record differs over the length both streams share: one of them may simply go
  // on longer.
  return "sizes " + std::to_string(saved.size()) + " and " + std::to_string(read.size());
}

// The stream without its HEADERFOOTER records.
Bytes WithoutHeaderFooter(const Bytes& stream) {
  Bytes out;
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    const std::size_t next = pos + 4 + (stream[pos + 2] | stream[pos + 3] << 8);
    // Records are copied with their headers and in their order, so the result is still a record
    // stream that FirstDifference can walk.
    if ((stream[pos] | stream[pos + 1] << 8) != 0x089C)
      out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(pos),
                 stream.begin() + static_cast<std::ptrdiff_t>(next));
    pos = next;
  }
  return out;
}

// One workbook of the round-trip test. Charts is the number of chart substreams its stream must
// hold, checked first so that a chart the scan misses fails the test instead of going uncompared.
struct TSharedChart {
  const char* File;
  std::int32_t Charts;
  // The page setup writes HEADERFOOTER from its fields, at its own place: flag bits it does not
  // model and a record standing after the series data are not kept. Those charts are compared
  // without it.
  bool HeaderFooterKept;
};

TEST(ChartModelShared, EveryChartReadAsASectionWritesBackByteForByte) {
  if (!fs::exists(SharedBooks())) GTEST_SKIP() << "shared testdata not present";
  InstallTabulon();
  for (const TSharedChart& file :
       {TSharedChart{"SimpleChart.xls", 1, true}, TSharedChart{"WithTwoCharts.xls", 2, false},
        TSharedChart{"45538_classic_Header.xls", 2, false}}) {
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((SharedBooks() / file.File).string()));
    // The bytes come from the file itself, while xls supplies the globals the section is loaded
    // against. Both therefore have to be the same book.
    const std::vector<Bytes> substreams = ChartSubstreams(BookStream(SharedBooks() / file.File));
    ASSERT_EQ(static_cast<std::int32_t>(substreams.size()), file.Charts) << file.File;
    for (std::size_t i = 0; i < substreams.size(); ++i) {
      auto chart = charttest::LoadChartSection(substreams[i], &xls, &xls.Workbook().Globals(), true);
      // HEADERFOOTER is taken out of both sides or neither; filtering only one would report a
      // difference in every chart that has the record.
      const Bytes saved = file.HeaderFooterKept ? SavedSection(*chart, &xls)
                                                : WithoutHeaderFooter(SavedSection(*chart, &xls));
      const Bytes read = file.HeaderFooterKept ? substreams[i] : WithoutHeaderFooter(substreams[i]);
      EXPECT_TRUE(SameButWriter(saved, read))
          << file.File << " chart " << i << ": " << FirstDifference(saved, read);
    }
  }
}

TEST(ChartModelShared, ASimpleChartReadsThroughTheChartInterface) {
  const fs::path path = SharedBooks() / "SimpleChart.xls";
  if (!fs::exists(path)) GTEST_SKIP() << "shared testdata not present";
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(path.string()));
  const std::vector<Bytes> substreams = ChartSubstreams(BookStream(path));
  ASSERT_EQ(substreams.size(), 1u);
  auto section = charttest::LoadChartSection(substreams[0], &xls, &xls.Workbook().Globals(), true);
  // The two font-basis records before the chart block are kept.
  EXPECT_EQ(section->FontBases.Get_Count(), 2);
  // The interface works on the section through a plain pointer, so section has to outlive chart.
  TXlsChart chart(&xls, section.get());

  const auto groups = chart.Get_ChartOptions();
  ASSERT_EQ(groups.size(), 1u);
  auto* bar = dynamic_cast<TBarChartOptions*>(groups[0].get());
  ASSERT_NE(bar, nullptr);
  EXPECT_DOUBLE_EQ(bar->Get_BarOverlap(), 0);
  EXPECT_DOUBLE_EQ(bar->Get_CategoriesGap(), 1.5);

  ASSERT_EQ(chart.Get_SeriesCount(), 1);
  // Series are numbered from 1 here, while the vectors returned by the interface are indexed from
  // 0.
  auto series = chart.GetSeries(1);
  EXPECT_EQ(series->Get_DataDefinition(), u"=Sheet1!$B$1:$B$25");
  EXPECT_EQ(series->Get_CategoriesDefinition(), u"=Sheet1!$A$1:$A$25");
  // One value for each cell of B1:B25, the range the definition above names.
  ASSERT_EQ(series->Get_DataValues().size(), 25u);
  EXPECT_EQ(series->Get_DataValues()[0].AsNumber(), 3);

  const auto axes = chart.GetChartAxis();
  ASSERT_EQ(axes.size(), 1u);
  auto* dates = dynamic_cast<TCategoryAxis*>(&axes[0]->Get_CategoryAxis());
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(dates->Min, 36526);
  EXPECT_EQ(dates->Max, 36540);
  EXPECT_EQ(dates->Options, 0xFF);

  auto legend = chart.GetChartLegend();
  ASSERT_NE(legend, nullptr);
  EXPECT_EQ(legend->Get_X(), 3376);
  EXPECT_EQ(legend->Get_Y(), 1381);
  EXPECT_EQ(legend->Get_Width(), 595);
  EXPECT_EQ(legend->Get_Height(), 300);
  EXPECT_EQ(legend->Get_Placement(), TChartLegendPos::Right);
}

// ---- edits through the chart interface, converted by LibreOffice

void AddChartSheet(TXlsFile& xls);

// The records of a stream as raw records, in order.
std::vector<std::unique_ptr<TxBaseRecord>> RawRecords(const Bytes& stream) {
  // Splits the stream into id and data; the four header bytes are not kept in the record's data.
  // This turns the output of SavedSection back into records that a drawing list can hold.
  std::vector<std::unique_ptr<TxBaseRecord>> records;
  for (std::size_t pos = 0; pos + 4 <= stream.size();) {
    const std::uint16_t id = static_cast<std::uint16_t>(stream[pos] | stream[pos + 1] << 8);
    const std::size_t size = stream[pos + 2] | stream[pos + 3] << 8;
    records.push_back(std::make_unique<TxBaseRecord>(
        id, std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                      stream.begin() + static_cast<std::ptrdiff_t>(pos + 4 + size))));
    pos += 4 + size;
  }
  return records;
}

// Reads the workbook's n-th embedded chart (from 0, sheets in order) from its sheet's kept drawing
// into a chart section, lets edit change it through the chart interface, and puts the section's
// records in its place.
void EditEmbeddedChart(TXlsFile& xls, std::int32_t n, const std::function<void(TXlsChart&)>& edit) {
  // Starts at -1 because it is raised before it is compared: the first BOF makes it 0 and matches
  // n = 0. It lives outside the callback so that the count runs on from one sheet's drawing to the
  // next.
  std::int32_t seen = -1;
  bool edited = false;
  charttest::ForEachEmbeddedChart(xls, [&](TMiscRecordList& drawing) {
    for (std::int32_t i = 0; i < drawing.Get_Count(); ++i) {
      // The order of the two tests matters: seen goes up only on a BOF, since the second half is
      // not evaluated for other records.
      if (drawing.Get_Item(i)->Get_GetId() != 0x0809 || ++seen != n) continue;
      std::int32_t end = i;
      // Finds the EOF that closes this BOF, counting nested pairs. end is the index of that EOF,
      // so the chart covers i to end inclusive.
      for (std::int32_t depth = 0;; ++end) {
        const std::int32_t id = drawing.Get_Item(end)->Get_GetId();
        if (id == 0x0809) ++depth;
        if (id == 0x000A && --depth == 0) break;
      }
      TMiscRecordList block;
      // The records go over to block, but their slots stay in drawing until the delete loop below,
      // so i and end remain valid for both loops.
      for (std::int32_t k = i; k <= end; ++k) block.Add(drawing.NilRecord(k));
      auto section =
          charttest::LoadChartSection(charttest::Save(block, &xls), &xls, &xls.Workbook().Globals(), true);
      {
        // The interface object is gone before the section is saved and its records are taken.
        TXlsChart chart(&xls, section.get());
        edit(chart);
      }
      // Deleting from the back leaves the indexes still to be deleted unchanged.
      for (std::int32_t k = end; k >= i; --k) drawing.Delete(k);
      std::vector<std::unique_ptr<TxBaseRecord>> records = RawRecords(SavedSection(*section, &xls));
      for (std::size_t k = 0; k < records.size(); ++k)
        drawing.Insert(i + static_cast<std::int32_t>(k), std::move(records[k]));
      edited = true;
      return true;
    }
    return false;
  });
  // A chart index that does not exist stops the producer, so that an unedited book is not saved
  // under the name of an edited one.
  if (!edited) throw std::runtime_error("no embedded chart " + std::to_string(n));
}

// SimpleChart's chart added to its workbook as the chart sheet "Chart1", after Sheet1.
void AddChartSheet(TXlsFile& xls) {
  const std::vector<Bytes> substreams = ChartSubstreams(BookStream(SharedBooks() / "SimpleChart.xls"));
  auto chart = charttest::LoadChartSection(substreams.at(0), &xls, &xls.Workbook().Globals());
  // A sheet is inserted first so that the workbook has a name and a bound sheet record for it; its
  // contents are then replaced by the chart. The sheet calls count from 1 and the two lists below
  // from 0, so sheet 2 is item 1.
  xls.InsertAndCopySheets(0, 2, 1);
  xls.Set_ActiveSheet(2);
  xls.Set_SheetName(u"Chart1");
  xls.Workbook().Sheets().Set_Item(1, std::move(chart));
  TBoundSheetRecord& bound = *xls.Workbook().Globals().Get_BoundSheets().Get_Records().Get_Item(1);
  // In the bound sheet record the low byte of this word holds the visibility and the high byte the
  // sheet type, where 2 means chart. The low byte is kept: 0x0000 becomes 0x0200 and 0x0001
  // becomes 0x0201. The type has to agree with the chart section now stored at that index.
  bound.SetWord(4, (bound.GetWord(4) & 0xFF) | 0x0200);
  xls.Set_ActiveSheet(1);
}

// Writes the books that the reader script converts, one for each kind of edit. Without the shared
// testdata it writes nothing, and the test skips on the same condition.
void ProduceEditedBooks(const fs::path& dir) {
  if (!fs::exists(SharedBooks())) return;
  const auto edited = [&](const char* source, const char* target, std::int32_t chartIndex,
                          const std::function<void(TXlsChart&)>& edit) {
    TXlsFile xls;
    // EditEmbeddedChart looks for charts in the drawings kept with the sheets, so the book is
    // opened through the helper that keeps them.
    charttest::OpenKeepingCharts(xls, rtl::Utf8ToUtf16((SharedBooks() / source).string()));
    EditEmbeddedChart(xls, chartIndex, edit);
    xls.Save(rtl::Utf8ToUtf16((dir / target).string()));
  };
  // Only the data range changes. The categories must come out of the conversion as A1:A25 still,
  // which the expected line for this book checks.
  edited("SimpleChart.xls", "SetSeries.xls", 0, [](TXlsChart& chart) {
    auto series = chart.GetSeries(1);
    series->Set_DataDefinition(u"=Sheet1!$B$2:$B$15");
    chart.SetSeries(1, *series);
  });
  // The new series takes index and number 1, after the 0 of the first one, and has its own shorter
  // ranges so that it can be told apart in the converted chart.
  edited("SimpleChart.xls", "AddSeries.xls", 0, [](TXlsChart& chart) {
    auto series = TChartSeries_Create();
    series->Set_DataDefinition(u"=Sheet1!$B$1:$B$10");
    series->Set_CategoriesDefinition(u"=Sheet1!$A$1:$A$10");
    series->Set_SeriesIndex(1);
    series->Set_SeriesNumber(1);
    chart.AddSeries(*series);
  });
  edited("WithTwoCharts.xls", "DeleteSeries.xls", 0, [](TXlsChart& chart) { chart.DeleteSeries(1); });
  edited("SimpleChart.xls", "NoLegend.xls", 0, [](TXlsChart& chart) { chart.RemoveChartLegend(); });
  {
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((SharedBooks() / "SimpleChart.xls").string()));
    AddChartSheet(xls);
    xls.Save(rtl::Utf8ToUtf16((dir / "ChartSheet.xls").string()));
  }
}

// Runs in the folder of the produced books, with convert supplied by the batch. Each chart part of
// a converted book gives one line of six fields joined by bars; ChartSheet.xls gives one more with
// its sheet names and chart count. A failed conversion leaves skip.txt and ends the loop.
// References are unescaped, so a literal series name shows up in plain quotes, as in "2nd Column".
constexpr const char* kEditedChartsReader = R"py(
import glob, html, re, zipfile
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
            series = xml.count('<c:ser>')
            refs = [html.unescape(f) for f in re.findall(r'<c:f>([^<]*)</c:f>', xml)]
            names = [html.unescape(v) for v in re.findall(r'<c:tx><c:strRef>.*?<c:v>([^<]*)</c:v>', xml)]
            legend = 'legend' if '<c:legend>' in xml else 'no legend'
            lines.append('|'.join([book, ','.join(kinds), str(series), ';'.join(refs), ';'.join(names), legend]))
    if book == 'ChartSheet.xls':
        with zipfile.ZipFile(target) as z:
            names = re.findall(r'<sheet name="([^"]*)"', z.read('xl/workbook.xml').decode('utf-8'))
            charts = sum(1 for n in z.namelist() if re.match(r'xl/charts/chart\d+\.xml$', n))
        lines.append(book + '|sheets|' + ';'.join(names) + '|charts ' + str(charts))
open('charts.txt', 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
)py";

// Ties the script and the producer to a name; the test below asks for its batch by the same
// string, so the two must change together.
const apitest::TReaderBatchProducer kEditedChartsProducer("edited charts", kEditedChartsReader,
                                                          ProduceEditedBooks);

TEST(ChartModelShared, EditedChartsConvertInLibreOffice) {
  if (!fs::exists(SharedBooks())) GTEST_SKIP() << "shared testdata not present";
  const apitest::TReaderBatchResult& batch = apitest::ReaderBatch("edited charts");
  // The order of these checks separates failures from missing tools: an error while producing the
  // books or in the script fails the test, while a missing python3 or soffice skips it.
  ASSERT_EQ(batch.ProduceError, "");
  if (!batch.Ran) GTEST_SKIP() << "python3 could not be run";
  ASSERT_FALSE(fs::exists(batch.Dir / "reader.err"));
  if (fs::exists(batch.Dir / "skip.txt")) GTEST_SKIP() << "soffice is missing";
  // A multiset makes the order of the lines irrelevant but still counts repeats. ChartSheet.xls
  // must give the same bar chart line twice, and a plain set would accept it once.
  std::multiset<std::string> lines;
  std::ifstream in(batch.Dir / "charts.txt");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  // book|kinds|series|references|series names|legend
  const std::multiset<std::string> expected = {
      "SetSeries.xls|barChart|1|Sheet1!$A$1:$A$25;Sheet1!$B$2:$B$15||legend",
      "AddSeries.xls|barChart|2|Sheet1!$A$1:$A$25;Sheet1!$B$1:$B$25;Sheet1!$A$1:$A$25;Sheet1!$B$1:$B$10||"
      "legend",
      "DeleteSeries.xls|lineChart|1|\"2nd Column\";Sheet1!$B$1:$B$6|2nd Column|legend",
      "DeleteSeries.xls|areaChart|2|\"Base Numbers\";Sheet1!$D$1:$D$6;\"Squares\";Sheet1!$E$1:$E$6|Base "
      "Numbers;Squares|legend",
      "NoLegend.xls|barChart|1|Sheet1!$A$1:$A$25;Sheet1!$B$1:$B$25||no legend",
      // The embedded chart of Sheet1 stays; the chart sheet brings the second bar chart (LibreOffice
      // keeps it as a sheet holding the chart).
      "ChartSheet.xls|barChart|1|Sheet1!$A$1:$A$25;Sheet1!$B$1:$B$25||legend",
      "ChartSheet.xls|barChart|1|Sheet1!$A$1:$A$25;Sheet1!$B$1:$B$25||legend",
      "ChartSheet.xls|sheets|Sheet1;Chart1;Sheet2;Sheet3|charts 2",
  };
  EXPECT_EQ(lines, expected);
}

TEST(ChartModelShared, AChartSheetSavesAndReadsBackByteForByte) {
  if (!fs::exists(SharedBooks())) GTEST_SKIP() << "shared testdata not present";
  // The process id keeps test runs going on at the same time out of each other's folder; anything
  // left under that name is removed first.
  const fs::path dir = fs::temp_directory_path() / ("chart_sheet_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path first = dir / "first.xls", second = dir / "second.xls";
  {
    TXlsFile xls;
    xls.Open(rtl::Utf8ToUtf16((SharedBooks() / "SimpleChart.xls").string()));
    AddChartSheet(xls);
    xls.Save(rtl::Utf8ToUtf16(first.string()));
  }
  TXlsFile reread;
  reread.Open(rtl::Utf8ToUtf16(first.string()));
  // The three sheets of SimpleChart.xls and the inserted chart sheet.
  ASSERT_EQ(reread.Get_SheetCount(), 4);
  reread.Set_ActiveSheet(2);
  EXPECT_EQ(reread.Get_SheetName(), u"Chart1");
  // The cast succeeds only if the sheet was read back as a chart section and not as a worksheet.
  auto* chart = dynamic_cast<TTbnChart*>(reread.Workbook().Sheets().Get_Item(1));
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->Def().Get_Cache().Series().Get_Count(), 1);
  EXPECT_EQ(chart->FontBases.Get_Count(), 2);
  // AddChartSheet left sheet 1 active when the first file was saved. The active sheet is part of
  // what a workbook stores, so it is set back before the second save to keep the streams
  // comparable.
  reread.Set_ActiveSheet(1);
  reread.Save(rtl::Utf8ToUtf16(second.string()));
  // Only the Workbook streams are compared, not the whole files. The BOF needs no exception here,
  // since the same writer produced both.
  const Bytes written = BookStream(first), rewritten = BookStream(second);
  EXPECT_TRUE(written == rewritten) << FirstDifference(rewritten, written);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tabulon
