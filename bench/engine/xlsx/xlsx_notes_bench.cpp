// 10,000 notes (1,000 rows x 10 columns, 7 authors) set through the workbook interface, saved as
// .xlsx and that file loaded, beside openpyxl doing the same in the same run. Prints each side's
// set, save and load times; an argument repeats both sides that many times, alternating, and keeps
// each side's best.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/rich_string.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

// Times three steps in each round: building a workbook full of notes, saving it, and opening the
// saved file in a second workbook object. It then runs a Python script that repeats the steps
// through openpyxl in a child process. Both sides put their files in one temporary directory,
// which main creates before the first round and removes after the last. The script carries its own
// copy of the sizes, so a change to these constants has to be made there too.
constexpr int kRows = 1000;
constexpr int kCols = 10;
constexpr int kAuthors = 7;

constexpr char kPeerScript[] = R"(import time, openpyxl
from openpyxl.comments import Comment
ROWS, COLS, AUTHORS = 1000, 10, 7
t = time.perf_counter()
wb = openpyxl.Workbook()
ws = wb.active
for r in range(1, ROWS + 1):
    for c in range(1, COLS + 1):
        ws.cell(row=r, column=c).comment = Comment('note %d of row %d' % (c, r), 'Author %d' % ((r * COLS + c) % AUTHORS))
made = time.perf_counter() - t
t = time.perf_counter()
wb.save('peer.xlsx')
save = time.perf_counter() - t
t = time.perf_counter()
wb = openpyxl.load_workbook('peer.xlsx')
notes = sum(1 for row in wb.active.iter_rows() for c in row if c.comment is not None)
load = time.perf_counter() - t
print('openpyxl set %.3f s, save %.3f s, load %.3f s (%d notes)' % (made, save, load, notes))
)";

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Widens byte by byte, which is right for ASCII only; a multi-byte UTF-8 character would come out
// as several wrong ones.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and max turns that or a negative count into one
  // round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const fs::path dir = fs::temp_directory_path() / "morvane_notes_bench";
  fs::create_directories(dir);
  std::ofstream(dir / "peer.py") << kPeerScript;
  // The script saves peer.xlsx under a relative name, so it has to run inside the directory.
  const std::string cd = "cd '" + dir.string() + "' && ";
  double bestSet = 1e9, bestSave = 1e9, bestLoad = 1e9;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    // Constructed inside the timed span, so the set time of the first round also carries any
    // one-time start-up.
    TXlsFile xls(true);
    xls.NewFile(1);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        xls.SetComment(r, c, TRichString(U16("note " + std::to_string(c) + " of row " + std::to_string(r))),
                       U16("Author " + std::to_string((r * kCols + c) % kAuthors)), nullptr);
    const double set = Since(start);
    // Removed before the clock restarts, so deleting the last round's file is not counted as
    // saving.
    fs::remove(dir / "saved.xlsx");
    start = std::chrono::steady_clock::now();
    xls.Save((dir / "saved.xlsx").u16string());
    const double save = Since(start);
    start = std::chrono::steady_clock::now();
    TXlsFile loaded;
    loaded.Open((dir / "saved.xlsx").u16string());
    const double load = Since(start);
    bestSet = std::min(bestSet, set);
    bestSave = std::min(bestSave, save);
    bestLoad = std::min(bestLoad, load);
    std::printf("tabulon set %.3f s, save %.3f s, load %.3f s (%lld bytes)\n", set, save, load,
                static_cast<long long>(fs::file_size(dir / "saved.xlsx")));
    // Flushed before the child writes to the same output, or the lines could appear out of order
    // when it is piped.
    std::fflush(stdout);
    if (std::system((cd + "/usr/bin/python3 peer.py").c_str()) != 0) std::printf("openpyxl did not run\n");
    std::fflush(stdout);
  }
  if (rounds > 1)
    std::printf("tabulon best set %.3f s, save %.3f s, load %.3f s\n", bestSet, bestSave, bestLoad);
  fs::remove_all(dir);
  return 0;
}
