// 500 and 1,000 PNG pictures of 64 x 64 (made by PIL) added through the workbook interface and the
// workbook saved as .xls, beside openpyxl adding 500 to an .xlsx and saving, in the same run. The
// pictures differ from one another, so the picture store keeps each.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/image_properties.h"
#include "engine/graphics/image_utils.h"
#include "platform/rtl/stream.h"

namespace {

namespace fs = std::filesystem;
using namespace tabulon;

constexpr char kPeerScript[] = R"(import os, sys, time, random
from PIL import Image
import openpyxl
from openpyxl.drawing.image import Image as XlImage
count = int(sys.argv[1])
random.seed(7)
for i in range(1000):
    img = Image.new('RGB', (64, 64), (255, 255, 255))
    for _ in range(40):
        img.putpixel((random.randrange(64), random.randrange(64)), (random.randrange(256), 0, i % 256))
    img.save('pic%04d.png' % i)
wb = openpyxl.Workbook()
ws = wb.active
t = time.perf_counter()
for i in range(count):
    ws.add_image(XlImage('pic%04d.png' % i), 'B%d' % (1 + 4 * i))
wb.save('peer.xlsx')
print('openpyxl %d pictures added and saved %.3f s' % (count, time.perf_counter() - t))
)";

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TPictureRun {
  double Add = 0;
  double Save = 0;
  std::size_t Bytes = 0;
  double Total() const { return Add + Save; }
};

// Adds count pictures and saves; the file's size shows that every picture went in.
TPictureRun AddAndSave(const std::vector<std::vector<std::uint8_t>>& pictures, int count) {
  TPictureRun run;
  const auto start = std::chrono::steady_clock::now();
  TXlsFile xls;
  xls.NewFile(1);
  for (int i = 0; i < count; ++i) {
    TImageProperties props;
    props.Anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 1 + 4 * i, 0, 2, 0, 4 + 4 * i, 0, 3, 0);
    xls.AddImage(pictures[static_cast<std::size_t>(i)], TXlsImgType::Png, props);
  }
  run.Add = Seconds(start);
  const auto saving = std::chrono::steady_clock::now();
  rtl::TMemoryStream out;
  xls.Save(out, TFileFormats::Xls);
  run.Save = Seconds(saving);
  run.Bytes = out.Bytes().size();
  if (xls.Get_ImageCount() != count)
    std::fprintf(stderr, "only %d pictures were added\n", xls.Get_ImageCount());
  return run;
}

// The fastest of several rounds of each size, the sizes taken in turn: a run lasts milliseconds, so
// one slow round (the neighbours, fresh pages) would otherwise decide the ratio.
void BestOfEach(const std::vector<std::vector<std::uint8_t>>& pictures, int rounds, TPictureRun& five,
                TPictureRun& thousand) {
  five = AddAndSave(pictures, 500);
  thousand = AddAndSave(pictures, 1000);
  for (int i = 1; i < rounds; ++i) {
    const TPictureRun a = AddAndSave(pictures, 500);
    if (a.Total() < five.Total()) five = a;
    const TPictureRun b = AddAndSave(pictures, 1000);
    if (b.Total() < thousand.Total()) thousand = b;
  }
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / "morvane_picture_bench";
  fs::create_directories(dir);
  std::ofstream(dir / "peer.py") << kPeerScript;
  const std::string command = "cd '" + dir.string() + "' && /usr/bin/python3 peer.py 500";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the peer script failed (python3-pil and python3-openpyxl are needed)\n");
    return 1;
  }
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < 1000; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "pic%04d.png", i);
    pictures.push_back(ReadAll(dir / name));
  }
  // The first run warms the allocator and the code; it is not counted.
  AddAndSave(pictures, 500);
  TPictureRun five;
  TPictureRun thousand;
  BestOfEach(pictures, 15, five, thousand);
  std::printf("tabulon 500 pictures added and saved %.3f s (add %.3f, save %.3f; %zu bytes)\n", five.Total(),
              five.Add, five.Save, five.Bytes);
  std::printf(
      "tabulon 1000 pictures added and saved %.3f s (add %.3f, save %.3f; %zu bytes): %.2f x of 500\n",
      thousand.Total(), thousand.Add, thousand.Save, thousand.Bytes, thousand.Total() / five.Total());
  fs::remove_all(dir);
  return 0;
}
