// A sheet of long texts (inline strings, 1,000 distinct ones of about 400 to 2,000 characters, five a
// row) generated as 12.5 MB and 50 MB of sheet XML, each file opened through the workbook interface
// with every value read, beside openpyxl's read-only mode reading every value of the same file, each in
// a process of its own so that its peak resident size is its own. Prints each side's seconds and peak,
// the seconds per MB of XML of both sizes (a step that grows faster than the sheet shows as a larger
// figure at 50 MB), and the machine's load before and after.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/cell_value.h"
#include "engine/core/rich_string.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

// The package is written directly: the sheet is its only large part.
constexpr char kMakeScript[] = R"(import random, sys, zipfile
path, target = sys.argv[1], int(sys.argv[2])
words = ['payment', 'transfer', 'invoice', 'account', 'reference', 'statement', 'balance', 'standing',
         'order', 'direct', 'debit', 'credit', 'card', 'salary', 'rent', 'interest', 'fee', 'charge',
         'refund', 'deposit', 'withdrawal', 'cheque', 'branch', 'period', 'customer', '&amp;', '&lt;note&gt;']
def text(i):
    r = random.Random(i)
    return '%d: ' % i + ' '.join(r.choice(words) for _ in range(r.randint(60, 300)))
texts = [text(i) for i in range(1000)]
pick = random.Random(7)
head = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
parts, size, row = [head], len(head), 0
while size < target:
    row += 1
    s = '<row r="%d">' % row + ''.join('<c r="%s%d" t="inlineStr"><is><t>%s</t></is></c>'
                                       % ('ABCDE'[c], row, texts[pick.randrange(1000)]) for c in range(5)) + '</row>'
    parts.append(s)
    size += len(s)
parts.append('</sheetData></worksheet>')
rels = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
pkg = 'http://schemas.openxmlformats.org/package/2006/relationships'
ct = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
decl = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', decl +
               '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/xl/workbook.xml" ContentType="' + ct + 'sheet.main+xml"/>'
               '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="' + ct + 'worksheet+xml"/></Types>')
    z.writestr('_rels/.rels', decl + '<Relationships xmlns="' + pkg + '"><Relationship Id="rId1" Type="' +
               rels + '/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', decl + '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
               'xmlns:r="' + rels + '"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', decl + '<Relationships xmlns="' + pkg + '"><Relationship Id="rId1" '
               'Type="' + rels + '/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', ''.join(parts))
print('%s: %d rows, %.1f MB of sheet XML' % (path, row, size / 1e6))
)";

constexpr char kPeerScript[] = R"(import resource, sys, time, openpyxl
t = time.perf_counter()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
values = chars = 0
for row in wb.active.iter_rows(values_only=True):
    for v in row:
        if v is not None:
            values += 1
            chars += len(v)
print('openpyxl read-only %.3f s, peak %.0f MiB (%d values, %d characters)'
      % (time.perf_counter() - t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024, values, chars))
)";

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The child's side: the file opened and every value read. The first workbook object fills the
// process-wide tables (functions, fonts, the empty file), as importing the module does for openpyxl,
// whose time starts after it: that start-up is given apart.
int Load(const char* path) {
  auto start = std::chrono::steady_clock::now();
  TXlsFile xls;
  const double startup = Since(start);
  const double startupPeak = PeakMiB();
  start = std::chrono::steady_clock::now();
  xls.Open(fs::path(path).u16string());
  long long values = 0, chars = 0;
  const std::int32_t sheet = xls.Get_ActiveSheet();
  for (std::int32_t row = 1, rows = xls.Get_RowCount(); row <= rows; ++row) {
    for (std::int32_t i = 1, n = xls.ColCountInRow(sheet, row); i <= n; ++i) {
      std::int32_t xf = 0;
      const TCellValue v = xls.GetCellValueIndexed(sheet, row, i, xf);
      if (v.IsEmpty()) continue;
      ++values;
      if (v.IsString()) chars += static_cast<long long>(v.AsString().Value().size());
    }
  }
  const double seconds = Since(start);
  std::printf(
      "tabulon %.3f s, peak %.0f MiB (%lld values, %lld characters); start-up before it %.3f s, %.0f MiB\n",
      seconds, PeakMiB(), values, chars, startup, startupPeak);
  return 0;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--load") return Load(argv[2]);
  const fs::path dir = fs::temp_directory_path() / "morvane_long_strings_bench";
  fs::create_directories(dir);
  std::ofstream(dir / "make.py") << kMakeScript;
  std::ofstream(dir / "peer.py") << kPeerScript;
  const std::string cd = "cd '" + dir.string() + "' && ";
  std::printf("load average before: %s\n", LoadAverage().c_str());
  for (const char* size : {"12500000", "50000000"}) {
    const std::string file = std::string("sheet_") + size + ".xlsx";
    if (std::system((cd + "/usr/bin/python3 make.py " + file + " " + size).c_str()) != 0) {
      std::printf("the workbook could not be made\n");
      return 1;
    }
    std::fflush(stdout);
    if (std::system((cd + "'" + fs::absolute(argv[0]).string() + "' --load " + file).c_str()) != 0)
      std::printf("tabulon did not read it\n");
    std::fflush(stdout);
    if (std::system((cd + "/usr/bin/python3 peer.py " + file).c_str()) != 0)
      std::printf("openpyxl did not run\n");
    std::fflush(stdout);
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  fs::remove_all(dir);
  return 0;
}
