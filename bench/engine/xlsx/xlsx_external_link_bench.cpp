// A workbook whose one external link caches 100,000 cells of another book (10,000 rows x 10 columns,
// numbers and texts), loaded and saved as .xlsx through the workbook interface, beside openpyxl
// loading and saving the same file in the same run. Prints each side's load and save times; an
// argument repeats both sides that many times, alternating, and keeps each side's best.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/xls_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

// The package is written directly, so that the cached cells are the only large part.
constexpr char kMakeScript[] = R"(import zipfile
ROWS, COLS = 10000, 10
def col(c):
    return chr(ord('A') + c)
link = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n',
        '<externalLink xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<externalBook r:id="rId1"><sheetNames><sheetName val="Data"/></sheetNames>'
        '<sheetDataSet><sheetData sheetId="0">']
for r in range(1, ROWS + 1):
    link.append('<row r="%d">' % r)
    for c in range(COLS):
        if c % 2 == 0:
            link.append('<cell r="%s%d"><v>%s</v></cell>' % (col(c), r, repr(r * 10 + c + 0.25)))
        else:
            link.append('<cell r="%s%d" t="str"><v>item %d</v></cell>' % (col(c), r, (r * 7 + c) % 5000))
    link.append('</row>')
link.append('</sheetData></sheetDataSet></externalBook></externalLink>')
sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
         '<row r="1"><c r="A1"><f>[1]Data!A1</f><v>10.25</v></c>'
         '<c r="B1"><f>SUM([1]Data!A1:A10000)</f><v>0</v></c></row></sheetData></worksheet>')
workbook = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
            '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>'
            '<externalReferences><externalReference r:id="rId2"/></externalReferences></workbook>')
rels = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
pkg = 'http://schemas.openxmlformats.org/package/2006/relationships'
ct = 'application/vnd.openxmlformats-officedocument.spreadsheetml.'
with zipfile.ZipFile('linked.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml',
               '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/xl/workbook.xml" ContentType="' + ct + 'sheet.main+xml"/>'
               '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="' + ct + 'worksheet+xml"/>'
               '<Override PartName="/xl/externalLinks/externalLink1.xml" ContentType="' + ct +
               'externalLink+xml"/></Types>')
    z.writestr('_rels/.rels', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<Relationships xmlns="' + pkg + '"><Relationship Id="rId1" Type="' + rels +
               '/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', workbook)
    z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<Relationships xmlns="' + pkg + '">'
               '<Relationship Id="rId1" Type="' + rels + '/worksheet" Target="worksheets/sheet1.xml"/>'
               '<Relationship Id="rId2" Type="' + rels + '/externalLink" Target="externalLinks/externalLink1.xml"/>'
               '</Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', sheet)
    z.writestr('xl/externalLinks/externalLink1.xml', ''.join(link))
    z.writestr('xl/externalLinks/_rels/externalLink1.xml.rels',
               '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
               '<Relationships xmlns="' + pkg + '"><Relationship Id="rId1" Type="' + rels +
               '/externalLinkPath" Target="file:///C:/Data/Other%20Book.xlsx" TargetMode="External"/>'
               '</Relationships>')
)";

// Runs in the benchmark's folder, hence the bare file names. The import comes before the first
// timer and the cell count between the two timers, so neither is timed. The count shows that the
// cached cells were really loaded: 10,000 rows of 10 make 100,000. Saving under another name
// leaves linked.xlsx unchanged for the next round.
constexpr char kPeerScript[] = R"(import time, zipfile, openpyxl
t = time.perf_counter()
wb = openpyxl.load_workbook('linked.xlsx')
load = time.perf_counter() - t
cells = sum(len(r.cell) for r in wb._external_links[0].externalBook.sheetDataSet.sheetData[0].row)
t = time.perf_counter()
wb.save('peer.xlsx')
save = time.perf_counter() - t
print('openpyxl load %.3f s, save %.3f s (%d cached cells)' % (load, save, cells))
)";

// The steady clock does not jump when the system time is set, so a difference cannot come out
// negative.
double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max raises that and negative values to 1: "5"
  // runs five rounds, "abc" and "-2" one.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const fs::path dir = fs::temp_directory_path() / "morvane_external_link_bench";
  fs::create_directories(dir);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
  // script before python3 opens it.
  std::ofstream(dir / "make.py") << kMakeScript;
  std::ofstream(dir / "peer.py") << kPeerScript;
  // Each std::system call starts its own shell, so the change of folder has to be part of every
  // command and does not affect this process. The quotes keep a path with spaces in one piece.
  const std::string cd = "cd '" + dir.string() + "' && ";
  // Without linked.xlsx neither side has anything to load, so a failure here ends the run with
  // exit code 1.
  if (std::system((cd + "/usr/bin/python3 make.py").c_str()) != 0) {
    std::printf("the workbook could not be made\n");
    return 1;
  }
  // Starting values far above any real time, so the first round replaces both.
  double bestLoad = 1e9, bestSave = 1e9;
  for (int round = 0; round < rounds; ++round) {
    // A new workbook object per round, so no round loads into one that already holds cells. It is
    // constructed before the timer starts.
    TXlsFile xls;
    auto start = std::chrono::steady_clock::now();
    xls.Open((dir / "linked.xlsx").u16string());
    const double load = Since(start);
    // From the second round on, the previous result is still there; removing it makes each save
    // create its file anew. It happens between the two timers and so counts for neither, and in
    // the first round a missing file is no error.
    fs::remove(dir / "saved.xlsx");
    start = std::chrono::steady_clock::now();
    xls.Save((dir / "saved.xlsx").u16string());
    const double save = Since(start);
    bestLoad = std::min(bestLoad, load);
    bestSave = std::min(bestSave, save);
    // The file size is read after the save time has been taken, so asking for it adds nothing to
    // the figure.
    std::printf("tabulon load %.3f s, save %.3f s (%lld bytes)\n", load, save,
                static_cast<long long>(fs::file_size(dir / "saved.xlsx")));
    // The script writes to the same output from its own process. Without the flush, output sent to
    // a pipe or file could show the openpyxl line ahead of the one printed just before it.
    std::fflush(stdout);
    // A missing openpyxl costs just the comparison: the message is printed and the rounds go on.
    if (std::system((cd + "/usr/bin/python3 peer.py").c_str()) != 0) std::printf("openpyxl did not run\n");
    std::fflush(stdout);
  }
  // With a single round the best times equal the line already printed, so they are left out.
  if (rounds > 1) std::printf("tabulon best load %.3f s, save %.3f s\n", bestLoad, bestSave);
  // Removes the scripts together with the made workbook and both saved copies; the printed times
  // are all that remains.
  fs::remove_all(dir);
  return 0;
}
