// Ten chart parts of 5 series x 20,000 points each, written with caches computed afresh from the
// cells, beside writing the same 1,000,000 values as the cells of a sheet part in the same run.
// No peer program recomputes chart caches, so the cell writing is the yardstick (goal: the charts
// take at most its time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/engine_install.h"
#include "engine/api/xls_file.h"
#include "engine/charts/xlsx_chart_space.h"
#include "engine/model/cell_list.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/package/opc_package.h"
#include "engine/package/open_xml_namespaces.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/encryption_data.h"
#include "engine/xlsx/xlsx_chart_part.h"
#include "engine/xlsx/xlsx_sheet_writer.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

constexpr int kCharts = 10;
constexpr int kSeries = 5;
constexpr int kPoints = 20000;
constexpr int kRounds = 6;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Processor seconds of every thread of the process: on a loaded machine the wall time of a
// writer that deflates beside the caller's thread says little alone.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string ColumnName(int col) {
  std::string name;
  for (; col > 0; col = (col - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (col - 1) % 26));
  return name;
}

std::string ChartXml(int chart) {
  std::string xml =
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart><c:plotArea><c:lineChart>";
  for (int s = 1; s <= kSeries; ++s) {
    const std::string col = ColumnName(chart * kSeries + s);
    xml += "<c:ser><c:idx val=\"" + std::to_string(s) + "\"/><c:val><c:numRef><c:f>Sheet1!$" + col + "$1:$" +
           col + "$" + std::to_string(kPoints) + "</c:f></c:numRef></c:val></c:ser>";
  }
  return xml + "</c:lineChart></c:plotArea></c:chart></c:chartSpace>";
}

// The chart spaces, read from a package of chart parts related from one drawing part.
std::vector<std::unique_ptr<TXlsxChartSpace>> ReadCharts(TXlsFile& xls) {
  rtl::TMemoryStream stream;
  {
    TPackageWriter w(stream);
    const std::string workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>";
    w.CreatePart(u"/xl/workbook.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")
        ->GetStream()
        .Write(workbook.data(), static_cast<std::int32_t>(workbook.size()));
    const std::string drawing =
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\"/>";
    w.CreatePart(u"/xl/drawings/drawing1.xml", kDrawingPartContentType)
        ->GetStream()
        .Write(drawing.data(), static_cast<std::int32_t>(drawing.size()));
    w.CreateRelationship(
        u"", u"xl/workbook.xml", 0,
        u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument", u"rId1");
    for (int k = 0; k < kCharts; ++k) {
      const std::string xml = ChartXml(k);
      const std::u16string name = u"chart" + rtl::Utf8ToUtf16(std::to_string(k + 1)) + u".xml";
      w.CreatePart(u"/xl/charts/" + name, kChartPartContentType)
          ->GetStream()
          .Write(xml.data(), static_cast<std::int32_t>(xml.size()));
      w.CreateRelationship(u"/xl/drawings/drawing1.xml", u"../charts/" + name, 0,
                           u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart",
                           u"rId" + rtl::Utf8ToUtf16(std::to_string(k + 1)));
    }
    w.Close();
  }
  stream.SetPosition(0);
  bool strict = false;
  TOpenXmlReader r(stream, false, nullptr, u"bench.xlsx", 16, false, true, strict);
  r.SelectMasterPartFromUri(u"/xl/drawings/drawing1.xml", r.Namespaces().SpreadsheetDrawingNamespace);
  std::vector<std::unique_ptr<TXlsxChartSpace>> spaces;
  for (int k = 0; k < kCharts; ++k) {
    spaces.push_back(std::make_unique<TXlsxChartSpace>());
    TXlsxChartReader(r, &xls).ReadChart(u"rId" + rtl::Utf8ToUtf16(std::to_string(k + 1)), *spaces.back());
  }
  return spaces;
}

}  // namespace

int main() {
  InstallTabulon();
  TXlsFile xls;
  xls.NewFile(1, TExcelFileFormat::v2007);
  for (int c = 1; c <= kCharts * kSeries; ++c)
    for (int r = 1; r <= kPoints; ++r) xls.SetCellValue(r, c, TCellValue(r * 0.25 + c), 0);
  const std::vector<std::unique_ptr<TXlsxChartSpace>> spaces = ReadCharts(xls);
  TSheet& sheet = *xls.Workbook().Sheets().Get_Item(0);

  // Each round times both writers, the charts first in even rounds and last in odd ones, so that
  // neither always runs in the other's wake. Each writes into its own stream, emptied but kept from
  // round to round as a file would be: growing a fresh block of memory step by step costs page
  // faults and copies that depend on where the size falls between powers of two, not on the writer.
  rtl::TMemoryStream chartOut;
  rtl::TMemoryStream cellOut;
  const auto reuse = [](rtl::TMemoryStream& out) -> rtl::TMemoryStream& {
    out.SetSize(0);
    out.SetPosition(0);
    return out;
  };
  const auto writeCharts = [&]() {
    rtl::TMemoryStream& out = reuse(chartOut);
    TOpenXmlWriter w(&out, true, TOpenXmlNamespaces::GetNamespaces(false));
    for (int k = 0; k < kCharts; ++k) {
      w.CreatePart(u"/xl/charts/chart" + rtl::Utf8ToUtf16(std::to_string(k + 1)) + u".xml",
                   kChartPartContentType);
      TXlsxChartWriter(w, &xls, nullptr, nullptr).WriteChartPart(*spaces[static_cast<std::size_t>(k)]);
    }
    w.Close();
    return out.GetSize();
  };
  const auto writeCells = [&]() {
    rtl::TMemoryStream& out = reuse(cellOut);
    TOpenXmlWriter w(&out, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(u"/xl/worksheets/sheet1.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
    w.WriteStartDocument(u"worksheet", true);
    TXlsxCellWriter::WriteSheetData(w, *sheet.Cells, sheet.DefaultRowHeight(), &xls, false);
    w.WriteEndDocument();
    w.Close();
    return out.GetSize();
  };
  struct TTimed {
    double Wall = 1e30;
    double Cpu = 1e30;
    std::int64_t Bytes = 0;
  };
  const auto timed = [](auto write, TTimed& best, double& wall, double& cpu) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuNow();
    best.Bytes = write();
    wall = Seconds(start);
    cpu = CpuNow() - cpuStart;
    best.Wall = std::min(best.Wall, wall);
    best.Cpu = std::min(best.Cpu, cpu);
  };
  TTimed charts, cells;
  for (int round = 0; round < kRounds; ++round) {
    double chartWall = 0, chartCpu = 0, cellWall = 0, cellCpu = 0;
    if (round % 2 == 0) {
      timed(writeCharts, charts, chartWall, chartCpu);
      timed(writeCells, cells, cellWall, cellCpu);
    } else {
      timed(writeCells, cells, cellWall, cellCpu);
      timed(writeCharts, charts, chartWall, chartCpu);
    }
    std::printf("round %d (%s first): charts %.3f s, cpu %.3f s; cells %.3f s, cpu %.3f s\n", round + 1,
                round % 2 == 0 ? "charts" : "cells", chartWall, chartCpu, cellWall, cellCpu);
  }
  const double chartTime = charts.Wall, chartCpu = charts.Cpu, cellTime = cells.Wall, cellCpu = cells.Cpu;
  const std::int64_t chartBytes = charts.Bytes, cellBytes = cells.Bytes;
  std::printf("best: %d chart parts, %d series x %d points, fresh caches: %.3f s, cpu %.3f s (%lld bytes)\n",
              kCharts, kSeries, kPoints, chartTime, chartCpu, static_cast<long long>(chartBytes));
  std::printf("best: the same %d values as sheet cells:            %.3f s, cpu %.3f s (%lld bytes)\n",
              kCharts * kSeries * kPoints, cellTime, cellCpu, static_cast<long long>(cellBytes));
  std::printf("ratio %.2f, cpu %.2f (goal at most 1.00)\n", chartTime / cellTime, chartCpu / cellCpu);
  return 0;
}
