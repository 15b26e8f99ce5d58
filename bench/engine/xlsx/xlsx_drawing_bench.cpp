// A sheet drawing of 2,000 distinct 16 x 16 PNG pictures (and one of 2,000 or 4,000 text boxes with
// fill, line and text) written as a package with the drawing part and the media, and read back
// through the drawing part reader. openpyxl_drawing_bench.py does the same pictures with openpyxl.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_png.h"
#include "engine/core/client_anchor.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/encryption_data.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "engine/xlsx/xlsx_media.h"
#include "engine/xlsx/xlsx_text_body.h"
#include "platform/rtl/stream.h"

using namespace tabulon;

namespace {

// The pictures are made once in the constructor, so a benchmark that builds its store before the
// loop does not time their making. PictureData returns its vector by value, so a copy of the bytes
// is part of the timed save.
class TBenchStore : public IPictureStore {
 public:
  explicit TBenchStore(std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) pictures_.push_back(bench::Png16(i));
  }
  std::int32_t Count() const override { return static_cast<std::int32_t>(pictures_.size()); }
  std::int32_t References(std::int32_t) const override { return 1; }
  std::u16string ContentType(std::int32_t) const override { return u"image/png"; }
  // The index counts from 0 and goes straight into the vector without a range check, whereas
  // Pictures numbers BStorePos from 1.
  std::vector<std::uint8_t> PictureData(std::int32_t index) const override {
    return pictures_[static_cast<std::size_t>(index)];
  }

 private:
  std::vector<std::vector<std::uint8_t>> pictures_;
};

// Text source with plain text and nothing else: KeptText builds the rich string from text_ at the
// time of the call, and the other answers are empty, zero or false.
class TBenchText : public IShapeTextSource {
 public:
  explicit TBenchText(std::u16string text) : text_(std::move(text)) {}
  TDrawingRichString KeptText() const override { return TDrawingRichString::Create(text_); }
  std::u16string KeptBodyPr() const override { return {}; }
  std::u16string KeptLstStyle() const override { return {}; }
  std::int32_t TextAnchor() const override { return 0; }
  bool OwnTextMargins() const override { return false; }
  std::int64_t TextMargin(std::int32_t) const override { return 0; }
  std::int32_t WrapText() const override { return 0; }
  std::uint32_t TextBooleans() const override { return 0; }
  bool HasTextObject() const override { return false; }
  TDrawingAlignment TextObjectHAlign() const override { return TDrawingAlignment::Left; }
  std::int32_t TextObjectVAlign() const override { return 0; }
  TDrawingRichString TextObjectText(TDrawingAlignment) const override { return TDrawingRichString::Null(); }

 private:
  std::u16string text_;
};

// A sheet of uniform rows and columns: sizes come back as constants whatever the index. The
// setters drop their argument, so nothing one round does can change the sizes seen by the next.
class TBenchRowColSize : public IRowColSize {
 public:
  std::int32_t DefaultRowHeightVisual(bool) override { return 300; }
  bool IsEmptyRow(std::int32_t) override { return true; }
  std::int32_t GetRowHeight(std::int32_t, bool) override { return 300; }
  std::int32_t GetColWidth(std::int32_t, bool) override { return 2048; }
  // Leaves the argument as the caller initialised it, since there is no cached font to hand out.
  void GetCachedFont0(TCachedFontWidth&) override {}
  void SetCachedFont0(const TCachedFontWidth&) override {}
  std::int32_t Get_DefaultColWidth() override { return 2048; }
  void Set_DefaultColWidth(std::int32_t) override {}
  bool Get_ShowFormulaText() override { return false; }
  void Set_ShowFormulaText(bool) override {}
  void Get_GetDefaultFont(TTbnFont&) override {}
  double Get_WidthCorrection() override { return 1; }
  void Set_WidthCorrection(double) override {}
  double Get_HeightCorrection() override { return 1; }
  void Set_HeightCorrection(double) override {}
  std::int32_t Get_ScreenScaling() override { return 100; }
  void Set_ScreenScaling(std::int32_t) override {}
  double ColMult() override { return 32; }
};

// Stands on both sides of the benchmark. For saving, Objects is filled beforehand and read through
// ObjectCount and Object; for loading, an empty one is passed in and AddObject counts what
// arrives.
class TBenchDrawing : public IDrawingObjects {
 public:
  std::vector<TXlsxDrawingObjectPtr> Objects;
  std::int64_t Added = 0;
  std::int32_t SheetKind() const override { return 0; }
  std::u16string SheetName() const override { return u"Sheet1"; }
  IRowColSize& RowColSize() override { return sizes_; }
  std::int32_t ObjectCount() const override { return static_cast<std::int32_t>(Objects.size()); }
  const TXlsxDrawingObject& Object(std::int32_t i) const override {
    return *Objects[static_cast<std::size_t>(i)];
  }
  std::int32_t NoteBoxCount() const override { return 0; }
  // NoteBoxCount is 0, so no index is valid here; the body just satisfies the interface and needs
  // a non-empty Objects if it is ever called.
  const TXlsxDrawingObject& NoteBox(std::int32_t) const override { return *Objects.front(); }
  // Counts the object and does not store it, so Objects stays empty after a load and Added is the
  // figure to compare with the number saved.
  bool AddObject(TXlsxDrawingObjectPtr) override {
    ++Added;
    return true;
  }
  void AddNote(const TXlsxCommentInfo&, TXlsxDrawingObjectPtr) override {}
  void SetShapeLink(std::int64_t, const std::u16string&) override {}

 private:
  TBenchRowColSize sizes_;
};

// Lays the objects out ten to a line on every second row and column, so that none overlap. For i =
// 23 the anchor starts at row 4, column 6 and ends at row 5, column 7.
TClientAnchor Place(std::int32_t i) {
  const std::int32_t row = (i / 10) * 2;
  const std::int32_t col = (i % 10) * 2;
  return TClientAnchor::Create(TTbnAnchorType::MoveNoSize, row, 0, col, 100, row + 1, 0, col + 1, 0);
}

// Object i refers to picture i + 1, so the store passed to Save beside this drawing must hold at
// least count pictures.
std::unique_ptr<TBenchDrawing> Pictures(std::int32_t count) {
  auto d = std::make_unique<TBenchDrawing>();
  for (std::int32_t i = 0; i < count; ++i) {
    auto o = std::make_unique<TXlsxDrawingObject>();
    o->ObjectType = TObjectType::Picture;
    o->ShapeId = 1025 + i;
    o->Anchor = Place(i);
    o->BStorePos = i + 1;
    o->ImageType = 3;
    o->LockAspectRatio = true;
    d->Objects.push_back(std::move(o));
  }
  return d;
}

// Owns the text sources that the objects of TextBoxes point to with plain pointers, so it has to
// outlive the drawing. Holding them by unique_ptr keeps their addresses steady while the vector
// grows.
std::vector<std::unique_ptr<TBenchText>> gTexts;

std::unique_ptr<TBenchDrawing> TextBoxes(std::int32_t count) {
  auto d = std::make_unique<TBenchDrawing>();
  // Frees the sources of the previous call: a drawing made earlier by TextBoxes must not be used
  // after this.
  gTexts.clear();
  for (std::int32_t i = 0; i < count; ++i) {
    auto o = std::make_unique<TXlsxDrawingObject>();
    o->ObjectType = TObjectType::Text;
    o->ShapeId = 1025 + i;
    o->Anchor = Place(i);
    // The cast keeps the low eight bits, so the fills repeat every 256 boxes: box 300 gets green
    // 44, the same as box 44.
    o->Fill = TSolidFill_Create(TDrawingColor::FromRgb(0xFF, static_cast<std::uint8_t>(i), 0));
    o->Line = TLineStyle_Create(TSolidFill_Create(TDrawingColor::FromRgb(0, 0, 0xFF)), 12700);
    // The last letter runs from A to Z and starts over, so box 27 reads "Box number B" like box 1.
    gTexts.push_back(
        std::make_unique<TBenchText>(u"Box number " + std::u16string(1, char16_t(u'A' + i % 26))));
    o->TextSource = gTexts.back().get();
    d->Objects.push_back(std::move(o));
  }
  return d;
}

// The package: a workbook part, one sheet part relating the drawing part, and the media.
std::unique_ptr<rtl::TMemoryStream> Save(TBenchDrawing& drawing, const TBenchStore* store) {
  auto ms = std::make_unique<rtl::TMemoryStream>();
  TOpenXmlWriter w(ms.get(), true, TOpenXmlNamespaces::GetNamespaces(false));
  w.CreatePart(u"/xl/workbook.xml",
               u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
  w.CreateRelationshipFromUri(u"/", w.Namespaces().OfficeDocumentRelType, 1);
  w.WriteStartDocument(u"workbook", true);
  w.WriteEndDocument();
  w.CreatePart(u"/xl/worksheets/sheet1.xml",
               u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
  // Load selects the sheet by rId1, so this number and that id have to agree. The same goes for
  // the last argument of WriteDrawing below and the id given to ReadDrawing.
  w.CreateRelationshipFromUri(u"/xl/workbook.xml", w.Namespaces().WorksheetRelType, 1);
  w.WriteStartDocument(u"worksheet", true);
  w.WriteEndDocument();
  // Text boxes are saved without a store, which counts here as zero pictures.
  TXlsxDrawingWriter d(w, store != nullptr ? store->Count() : 0);
  d.WriteDrawing(1, drawing, u"/xl/worksheets/sheet1.xml", 1);
  d.WriteMedia(store, nullptr);
  // The zip directory goes at the end of the package, so the stream can be read back only after
  // this call.
  w.Close();
  return ms;
}

void Load(rtl::TMemoryStream& ms, TBenchDrawing& into) {
  // LoadPictures reads the same stream in every round, and Save leaves it just written, so the
  // position has to go back to the start.
  ms.SetPosition(0);
  bool strict = false;
  TOpenXmlReader r(ms, true, nullptr, u"t.xlsx", 0, false, true, strict);
  bool macro = false, isTemplate = false;
  // Workbook, sheet and drawing are selected in that order because a relationship id has meaning
  // only within its source part: the two rId1 below name different parts.
  r.SelectWorkbook(macro, isTemplate);
  r.SelectSheet(u"rId1");
  TXlsxDrawingLoader(r).ReadDrawing(u"rId1", into, nullptr);
}

// Store and drawing are built before the loop, so the time covers writing the package and freeing
// the returned stream.
void SavePictures(benchmark::State& state) {
  const TBenchStore store(2000);
  auto drawing = Pictures(2000);
  for (auto _ : state) benchmark::DoNotOptimize(Save(*drawing, &store));
}
BENCHMARK(SavePictures)->Unit(benchmark::kMillisecond)->Iterations(3);

// Saves once outside the loop and times the reading alone.
void LoadPictures(benchmark::State& state) {
  const TBenchStore store(2000);
  auto drawing = Pictures(2000);
  auto saved = Save(*drawing, &store);
  for (auto _ : state) {
    // A new object for each round starts Added at 0; a shared one would reach 4000 in the second
    // round and fail the check.
    TBenchDrawing read;
    Load(*saved, read);
    // A reader that skipped pictures would look fast, so a short count is reported as an error.
    if (read.Added != 2000) state.SkipWithError("not every picture was read");
  }
}
BENCHMARK(LoadPictures)->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs for 2,000 and for 4,000 boxes, so the two times show how the cost grows when the count
// doubles. One drawing serves all rounds of a run, and with it one filling of gTexts.
void SaveAndLoadTextBoxes(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  auto drawing = TextBoxes(count);
  for (auto _ : state) {
    auto saved = Save(*drawing, nullptr);
    TBenchDrawing read;
    Load(*saved, read);
    if (read.Added != count) state.SkipWithError("not every text box was read");
  }
}
BENCHMARK(SaveAndLoadTextBoxes)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times the whole round trip, with a new package and a new receiving drawing in each round.
void SaveAndLoadPictures(benchmark::State& state) {
  const TBenchStore store(2000);
  auto drawing = Pictures(2000);
  for (auto _ : state) {
    auto saved = Save(*drawing, &store);
    TBenchDrawing read;
    Load(*saved, read);
  }
}
BENCHMARK(SaveAndLoadPictures)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
