// 2,000 distinct 16 x 16 PNG pictures anchored on one sheet through the workbook interface, saved
// as .xlsx and opened again, beside openpyxl_drawing_bench.py doing the same in the same run; then
// 2,000 and 4,000 text boxes with fill, line and text the same way. Prints the best of the rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_png.h"
#include "engine/api/xls_file.h"
#include "engine/core/image_properties.h"
#include "engine/graphics/image_utils.h"
#include "engine/shapes/shape_properties.h"

using namespace tabulon;

namespace {

namespace fs = std::filesystem;

// Builds a sheet of pictures or text boxes, saves it, opens it in a second workbook object and
// counts what came back. Pictures and TextBoxes start the clock before building and hand it to
// SaveAndLoad, so the save figure includes creating the objects. The best times live in main and
// are carried through the rounds by reference, then compared as ratios at the end.
double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Where openpyxl's script puts picture i, one cell wide and high.
TClientAnchor Place(int i) {
  // Ten to a band, with an empty row and column between neighbours: i = 23 gives row 5 and column
  // 7, and the anchor ends at row 6, column 8.
  const int row = (i / 10) * 2 + 1, col = (i % 10) * 2 + 1;
  return TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row, 0, col, 0, row + 1, 0, col + 1, 0);
}

// Starts far above any real time, so the first round replaces both values.
struct TTimes {
  double save = 1e9, load = 1e9;
};

// The two minimums are kept apart, so the best save and the best load may come from different
// rounds.
void Keep(TTimes& best, double save, double load) {
  best.save = std::min(best.save, save);
  best.load = std::min(best.load, load);
}

// The caller's start time is used for the save and then reset for the load. The flag pictures
// chooses which count is compared with expected.
void SaveAndLoad(TXlsFile& xls, const fs::path& file, std::chrono::steady_clock::time_point start,
                 int expected, bool pictures, TTimes& best) {
  fs::remove(file);
  xls.Save(file.u16string(), TFileFormats::Xlsx);
  const double save = Since(start);
  // Constructed before the clock restarts, so the load time covers only opening and counting.
  TXlsFile back;
  start = std::chrono::steady_clock::now();
  back.Open(file.u16string());
  const int found = pictures ? back.Get_ImageCount() : back.Get_ObjectCount();
  const double load = Since(start);
  // A wrong count is only reported; the round's times are still kept.
  if (found != expected) std::printf("read %d objects of %d\n", found, expected);
  Keep(best, save, load);
}

// The PNG bytes are made once in main, so encoding them is not part of the time.
void Pictures(const std::vector<std::vector<std::uint8_t>>& pngs, const fs::path& file, TTimes& best) {
  const auto start = std::chrono::steady_clock::now();
  TXlsFile xls;
  xls.NewFile(1);
  for (int i = 0; i < static_cast<int>(pngs.size()); ++i) {
    TImageProperties props;
    props.Anchor = Place(i);
    xls.AddImage(pngs[static_cast<std::size_t>(i)], TXlsImgType::Png, props);
  }
  SaveAndLoad(xls, file, start, static_cast<int>(pngs.size()), true, best);
}

void TextBoxes(int count, const fs::path& file, TTimes& best) {
  const auto start = std::chrono::steady_clock::now();
  TXlsFile xls;
  xls.NewFile(1);
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<IShapeProperties> box = TShapeProperties_Create();
    box->SetShapeType(static_cast<TShapeType>(202));
    box->SetObjectType(TObjectType::Text);
    box->SetShapeOptions(TShapeOptionList_Create());
    box->SetAnchor(Place(i));
    // One letter after "Box ", repeating after 26: i = 27 gives "Box B".
    box->SetText(
        TDrawingRichString::Create(u"Box " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26))));
    // The returned index is what the two property calls below use to address this box.
    const std::int32_t index = xls.AddAutoShape(box);
    // Only the lowest byte varies, from 0 to 199, so the boxes share 200 values and the sum never
    // carries into the next byte.
    xls.SetObjectProperty(index, u"", 385, static_cast<std::int64_t>(0x0080FF00 + i % 200));
    xls.SetObjectProperty(index, u"", 448, static_cast<std::int64_t>(0x00000080));
  }
  SaveAndLoad(xls, file, start, count, false, best);
}

}  // namespace

int main(int argc, char** argv) {
  // Three rounds without an argument; a number below one, or text that is not a number, gives one.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path dir = fs::temp_directory_path() / "morvane_sheet_drawing_bench";
  fs::create_directories(dir);
  const std::string peer = std::string("/usr/bin/python3 '") + OPENPYXL_DRAWING_BENCH + "'";
  std::vector<std::vector<std::uint8_t>> pngs;
  for (int i = 0; i < 2000; ++i) pngs.push_back(bench::Png16(i));
  TTimes pictures, boxes2, boxes4;
  for (int round = 0; round < rounds; ++round) {
    Pictures(pngs, dir / "pictures.xlsx", pictures);
    TextBoxes(2000, dir / "boxes2.xlsx", boxes2);
    TextBoxes(4000, dir / "boxes4.xlsx", boxes4);
    // Printed lines go out before the child writes its own to the same output.
    std::fflush(stdout);
    if (std::system(peer.c_str()) != 0) std::printf("openpyxl did not run\n");
    std::fflush(stdout);
  }
  std::printf("tabulon best of %d: 2000 pictures save %.3f s, load %.3f s\n", rounds, pictures.save,
              pictures.load);
  // Both sides have 2,000 objects, so these ratios compare the cost of one text box with that of
  // one picture.
  std::printf("  2000 text boxes save %.3f s, load %.3f s (%.2fx, %.2fx the pictures)\n", boxes2.save,
              boxes2.load, boxes2.save / pictures.save, boxes2.load / pictures.load);
  // Twice the boxes should give about 2x; a step that grows with the square of the count would
  // push the ratio towards 4x.
  std::printf("  4000 text boxes save %.3f s, load %.3f s (%.2fx, %.2fx of 2000)\n", boxes4.save, boxes4.load,
              boxes4.save / boxes2.save, boxes4.load / boxes2.load);
  fs::remove_all(dir);
  return 0;
}
