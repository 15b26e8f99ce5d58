// The workbook of 10,000 notes and 500 PNG pictures that drawing_stream_workload.py makes, opened
// through the workbook object from bytes in memory (the first open warms the caches, the later ones
// are timed) and saved as .xls into memory. "xlrd" times the independent Python reader's
// open_workbook(formatting_info=True) of the same file instead. One reader per run, so that the
// printed peak is that reader's alone: alternate runs to compare.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "platform/rtl/stream.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

constexpr char kXlrdBookScript[] = R"(import resource, sys, time
import xlrd
best = None
for i in range(4):
    t = time.time()
    b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
    s = time.time() - t
    if i > 0: best = s if best is None else min(best, s)
u = resource.getrusage(resource.RUSAGE_SELF)
print('xlrd: open %.3f s (best of 3 after one), peak %d KiB, %d sheets' % (best, u.ru_maxrss, b.nsheets))
)";

long BookPeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s work-folder [xlrd]\n", argv[0]);
    return 2;
  }
  const fs::path dir = fs::absolute(argv[1]);
  fs::create_directories(dir);
  const fs::path xls = dir / "notes_pictures.xls";
  if (!fs::exists(xls)) {
    const fs::path script = fs::path(MORVANE_BENCH_SOURCE_DIR) / "drawing_stream_workload.py";
    const std::string make = "/usr/bin/python3 '" + script.string() + "' '" + dir.string() + "' >/dev/null";
    if (std::system(make.c_str()) != 0 || !fs::exists(xls)) {
      std::fprintf(stderr, "could not make %s (openpyxl, PIL and LibreOffice are needed)\n", xls.c_str());
      return 1;
    }
  }
  if (argc == 3 && std::string(argv[2]) == "xlrd") {
    std::ofstream(dir / "xlrd_book_open.py") << kXlrdBookScript;
    const std::string run =
        "/usr/bin/python3 '" + (dir / "xlrd_book_open.py").string() + "' '" + xls.string() + "'";
    return std::system(run.c_str()) == 0 ? 0 : 1;
  }

  std::ifstream f(xls, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)),
                                        std::istreambuf_iterator<char>());
  rtl::TMemoryStream in;
  in.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));

  double bestOpen = 1e9;
  double bestSave = 1e9;
  double bestFileSave = 1e9;
  const fs::path copy = dir / "notes_pictures_saved.xls";
  std::int64_t saved = 0;
  std::int32_t objects = 0;
  std::int32_t pictures = 0;
  for (int round = 0; round < 4; ++round) {
    TXlsFile book;
    in.SetPosition(0);
    auto t0 = std::chrono::steady_clock::now();
    book.Open(in, TFileFormats::Automatic, u',', 1, 1, {}, {}, nullptr, false);
    const double open = Since(t0);
    // The output's pages are taken before the timing, as a file's would be by the system.
    rtl::TMemoryStream out;
    out.SetSize(static_cast<std::int64_t>(bytes.size()) * 2);
    out.SetPosition(0);
    t0 = std::chrono::steady_clock::now();
    book.Save(out, TFileFormats::Xls, u',', nullptr);
    const double save = Since(t0);
    fs::remove(copy);
    t0 = std::chrono::steady_clock::now();
    book.Save(copy.u16string(), TFileFormats::Xls, u',', nullptr);
    const double fileSave = Since(t0);
    if (round > 0) {
      bestOpen = std::min(bestOpen, open);
      bestSave = std::min(bestSave, save);
      bestFileSave = std::min(bestFileSave, fileSave);
    }
    saved = out.Position();
    objects = book.Get_ObjectCount();
    pictures = book.Get_ImageCount();
  }
  std::printf(
      "ours: open %.3f s, .xls save %.3f s into memory, %.3f s into a file (best of 3 after one), "
      "peak %ld KiB; %d objects, %d pictures, %lld bytes read, %lld written\n",
      bestOpen, bestSave, bestFileSave, BookPeakKiB(), objects, pictures,
      static_cast<long long>(bytes.size()), static_cast<long long>(saved));
  return 0;
}
