// A package that openpyxl writes with 20,000 conditionalFormatting elements of mixed kinds, opened
// and saved again, beside openpyxl's own load_workbook of the same file in the same run. The
// goal is at most half of openpyxl's time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/xls_file.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

// Writes this script to a temporary folder and runs it to make the workbook and time openpyxl's
// load, then opens and saves the same workbook in this process. The script passes its time back
// through standard output, redirected to a file that main reads. It has ended before our clock
// starts, so the two never compete for the machine. Only a failed script changes the exit code;
// the ratio is just printed.
constexpr const char* kMaker = R"py(
import sys, time, openpyxl
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, DataBarRule, FormulaRule, IconSetRule
from openpyxl.styles import Font, PatternFill
path = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
for r in range(1, 2001):
    for c in range(1, 11):
        ws.cell(row=r, column=c, value=r * 10 + c)
fill = PatternFill(start_color='FFC7CE', end_color='FFC7CE', fill_type='solid')
for i in range(20000):
    col = openpyxl.utils.get_column_letter(i % 10 + 1)
    row = i // 10 + 1
    ref = '%s%d:%s%d' % (col, row, col, row + 3)
    kind = i % 5
    if kind == 0:
        rule = CellIsRule(operator='greaterThan', formula=[str(i)], fill=fill)
    elif kind == 1:
        rule = FormulaRule(formula=['MOD(%s%d,2)=0' % (col, row)], font=Font(bold=True))
    elif kind == 2:
        rule = ColorScaleRule(start_type='min', start_color='F8696B', end_type='max', end_color='63BE7B')
    elif kind == 3:
        rule = DataBarRule(start_type='min', end_type='max', color='638EC6')
    else:
        rule = IconSetRule('3Arrows', 'percent', [0, 33, 67])
    ws.conditional_formatting.add(ref, rule)
wb.save(path)
start = time.perf_counter()
openpyxl.load_workbook(path)
print('%.3f' % (time.perf_counter() - start))
)py";

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "morvane-cf-bench";
  std::filesystem::create_directories(dir);
  const std::filesystem::path script = dir / "make.py", book = dir / "cf.xlsx", timing = dir / "openpyxl.txt";
  // The temporary stream closes at the end of the statement, so the script is fully on disk before
  // Python starts. In it, element 12 covers C2:C5 with a colour scale (12 % 10 + 1 = 3, 12 // 10 +
  // 1 = 2, 12 % 5 = 2).
  std::ofstream(script) << kMaker;
  // The single quotes keep a path with spaces in one piece.
  const std::string command =
      "/usr/bin/python3 '" + script.string() + "' '" + book.string() + "' > '" + timing.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "openpyxl could not make the file\n");
    return 1;
  }
  // Stays zero if no number can be read, and the ratio is then printed as 0 instead of dividing by
  // it.
  double openpyxl = 0;
  std::ifstream(timing) >> openpyxl;

  const auto start = std::chrono::steady_clock::now();
  TXlsFile xls;
  xls.Open(rtl::Utf8ToUtf16(book.string()));
  // The clock keeps running, so the total below includes this time.
  const double opened = Seconds(start);
  std::int32_t formats = xls.Get_ConditionalFormatCount();
  // Saving to memory keeps disk writes out of our total.
  rtl::TMemoryStream saved;
  xls.Save(saved, TFileFormats::Xlsx);
  const double total = Seconds(start);
  std::printf(
      "%d conditional formats: open %.3f s, open and save %.3f s (%lld bytes); openpyxl load_workbook "
      "%.3f s; ratio %.2f (goal at most 0.50)\n",
      formats, opened, total, static_cast<long long>(saved.GetSize()), openpyxl,
      openpyxl > 0 ? total / openpyxl : 0.0);
  std::filesystem::remove_all(dir);
  return 0;
}
