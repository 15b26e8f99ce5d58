// 50,000 separate 2x2 merged blocks made through the workbook interface and the workbook saved as
// .xlsx, beside openpyxl doing the same in the same run. Prints each side's merge and save times.
// An argument limits openpyxl to that many merges (its merging slows down as the list grows).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/api/xls_file.h"
#include "platform/rtl/stream.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

constexpr int kBlocks = 50000;
constexpr int kBlocksPerBand = 250;

constexpr char kPeerScript[] = R"(import sys, time, openpyxl
count = int(sys.argv[1])
wb = openpyxl.Workbook()
ws = wb.active
t = time.perf_counter()
for i in range(count):
    r = 1 + 3 * (i // 250)
    c = 1 + 3 * (i % 250)
    ws.merge_cells(start_row=r, start_column=c, end_row=r + 1, end_column=c + 1)
merged = time.perf_counter() - t
t = time.perf_counter()
wb.save('peer.xlsx')
print('openpyxl %d merges %.3f s, save %.3f s' % (count, merged, time.perf_counter() - t))
)";

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int peerCount = argc > 1 ? std::atoi(argv[1]) : kBlocks;
  TXlsFile xls;
  xls.NewFile(1);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kBlocks; ++i) {
    const int row = 1 + 3 * (i / kBlocksPerBand);
    const int col = 1 + 3 * (i % kBlocksPerBand);
    xls.MergeCells(row, col, row + 1, col + 1);
  }
  const double merged = Seconds(start);
  start = std::chrono::steady_clock::now();
  rtl::TMemoryStream out;
  xls.Save(out, TFileFormats::Xlsx);
  const double saved = Seconds(start);
  std::printf("tabulon %d merges %.3f s, save %.3f s, total %.3f s\n", kBlocks, merged, saved,
              merged + saved);

  std::fflush(stdout);
  const fs::path dir = fs::temp_directory_path() / "morvane_merge_bench";
  fs::create_directories(dir);
  std::ofstream(dir / "peer.py") << kPeerScript;
  const std::string command =
      "cd '" + dir.string() + "' && /usr/bin/python3 peer.py " + std::to_string(peerCount);
  if (std::system(command.c_str()) != 0) std::printf("openpyxl did not run\n");
  fs::remove_all(dir);
  return 0;
}
