// Workbooks of many objects opened and saved again: 10,000 and 40,000 cell notes (.xlsx and .xls)
// and 2,000 and 8,000 pictures (.xlsx), each made by us first. Prints each size's best of three
// and the ratio of the larger to the smaller (4 times the objects: goal at most 4.4), beside
// openpyxl loading and saving the same .xlsx files and the office suite doing so, in the same run.
//   bench_object_resave [ours [NAME]]   (ours: leave out the peers; NAME: only the files named so)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/support/bench_png.h"
#include "bench/support/office_start.h"
#include "engine/api/xls_file.h"
#include "engine/core/image_properties.h"
#include "engine/core/rich_string.h"
#include "engine/graphics/image_utils.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

constexpr int kRounds = 3;

// Loads and saves each file given, three times, and prints the best of each.
constexpr char kOpenpyxlScript[] = R"(import sys, time, openpyxl
for name in sys.argv[1:]:
    best = 1e9
    for _ in range(3):
        t = time.perf_counter()
        wb = openpyxl.load_workbook(name)
        wb.save('peer-' + name)
        best = min(best, time.perf_counter() - t)
    print('openpyxl %-22s %.3f s' % (name, best))
)";

const std::string kOfficeScript = bench::OfficeStartScript("morvane_resave_bench") +
                                  R"(filters = {'.xlsx': 'Calc Office Open XML', '.xls': 'MS Excel 97'}
for name in sys.argv[1:]:
    best = 1e9
    for _ in range(3):
        t = time.perf_counter()
        doc = desktop.loadComponentFromURL('file://' + here + '/' + name, '_blank', 0, (prop('Hidden', True),))
        doc.storeToURL('file://' + here + '/office-' + name, (prop('FilterName', filters[os.path.splitext(name)[1]]),))
        best = min(best, time.perf_counter() - t)
        doc.close(True)
    print('office   %-22s %.3f s' % (name, best))
)" + bench::OfficeStopScript();

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void MakeNotes(const fs::path& file, int count, TFileFormats format) {
  TXlsFile xls(true);
  xls.NewFile(1);
  for (int i = 0; i < count; ++i) {
    const int r = i / 10 + 1, c = i % 10 + 1;
    xls.SetComment(r, c, TRichString(U16("note " + std::to_string(c) + " of row " + std::to_string(r))),
                   U16("Author " + std::to_string(i % 7)), nullptr);
  }
  xls.Save(file.u16string(), format);
}

void MakePictures(const fs::path& file, int count) {
  TXlsFile xls(true);
  xls.NewFile(1);
  for (int i = 0; i < count; ++i) {
    TImageProperties props;
    props.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1 + 2 * i, 0, 1 + i % 5, 0, 2 + 2 * i,
                                         0, 2 + i % 5, 0);
    xls.AddImage(::bench::Png16(i), TXlsImgType::Png, props);
  }
  xls.Save(file.u16string(), TFileFormats::Xlsx);
}

// Best of kRounds: open and save again.
double Resave(const fs::path& file) {
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    TXlsFile xls(true);
    xls.Open(file.u16string());
    fs::path out = file;
    out.replace_filename("ours-" + file.filename().string());
    xls.Save(out.u16string());
    best = std::min(best, Since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool oursOnly = argc > 1 && std::string(argv[1]) == "ours";
  // A folder of this run's own: runs side by side must not remove each other's files.
  const fs::path dir =
      fs::temp_directory_path() / ("morvane_object_resave_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct TCase {
    const char* Name;
    int Count;
    int Kind;  // 0 notes .xlsx, 1 notes .xls, 2 pictures .xlsx
  };
  const TCase cases[] = {{"notes10000.xlsx", 10000, 0},  {"notes40000.xlsx", 40000, 0},
                         {"notes10000.xls", 10000, 1},   {"notes40000.xls", 40000, 1},
                         {"pictures2000.xlsx", 2000, 2}, {"pictures8000.xlsx", 8000, 2}};
  std::string files;
  double previous = 0;
  const std::string only = argc > 2 ? argv[2] : "";
  for (const TCase& c : cases) {
    if (!only.empty() && only != c.Name) continue;
    const fs::path file = dir / c.Name;
    if (c.Kind == 2)
      MakePictures(file, c.Count);
    else
      MakeNotes(file, c.Count, c.Kind == 1 ? TFileFormats::Xls : TFileFormats::Xlsx);
    files += std::string(" ") + c.Name;
    const double seconds = Resave(file);
    if (c.Count == 10000 || c.Count == 2000 || previous == 0)
      std::printf("tabulon  %-22s %.3f s\n", c.Name, seconds);
    else
      std::printf("tabulon  %-22s %.3f s  (%.2fx the smaller; goal at most 4.40x)\n", c.Name, seconds,
                  seconds / previous);
    std::fflush(stdout);
    previous = seconds;
  }
  if (!oursOnly) {
    std::ofstream(dir / "peer.py") << kOpenpyxlScript;
    std::ofstream(dir / "office.py") << kOfficeScript;
    const std::string cd = "cd '" + dir.string() + "' && HOME='" + dir.string() + "' ";
    std::string xlsx;
    for (const TCase& c : cases)
      if (c.Kind != 1) xlsx += std::string(" ") + c.Name;
    if (std::system((cd + "/usr/bin/python3 peer.py" + xlsx).c_str()) != 0)
      std::printf("openpyxl did not run\n");
    std::fflush(stdout);
    if (std::system((cd + "/usr/bin/python3 office.py" + files).c_str()) != 0)
      std::printf("the office suite did not run\n");
  }
  fs::remove_all(dir);
  return 0;
}
