// DrawingML drawing parts: anchors, shapes, pictures, groups, graphic frames and geometry written
// from and read into object descriptions through fakes of the sheet drawing and chart parts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/warning_listener.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "engine/shapes/shape_geom.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_drawing_objects.h"
#include "engine/xlsx/xlsx_media.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/engine/xlsx/outside_tools.h"
#include "tests/engine/xlsx/package_test_support.h"
#include "tests/engine/xlsx/xlsx_sheet_test_support.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

// Rows of 20 px, columns of 64 px.
class TDrawingPartsRowColSize : public IRowColSize {
 public:
  // Row heights are in twentieths of a point: 300 is 15 pt, or 20 px at 96 dpi. With 9525 EMU to a
  // pixel, one row is 190500 EMU, the figure behind the vertical positions and sizes expected in
  // the tests below. Changing it shifts those expectations too.
  std::int32_t DefaultRowHeightVisual(bool) override { return 300; }
  bool IsEmptyRow(std::int32_t) override { return false; }
  std::int32_t GetRowHeight(std::int32_t, bool) override { return 300; }
  // A width of 2048 divided by the 32 of ColMult gives the 64 px column. Anchor offsets count 1024
  // units to a column, so each pixel is 16 units, and a column is 64 * 9525 = 609600 EMU wide.
  std::int32_t GetColWidth(std::int32_t, bool) override { return 2048; }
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

// Stands in for a sheet on both sides of the part. The writer pulls from Objects and Notes, which
// a test fills beforehand; the reader pushes into Added, NoteCells and Links, which a test
// inspects afterwards. The two directions share no container, so what was read is not mixed with
// what was set up for writing.
class TFakeDrawing : public IDrawingObjects {
 public:
  // 0 is the default used for plain sheets; 2 makes the writer treat the sheet as a dialog sheet,
  // as the refusal test shows.
  std::int32_t Kind = 0;
  std::vector<TXlsxDrawingObjectPtr> Objects;
  std::vector<TXlsxDrawingObjectPtr> Notes;
  std::vector<TXlsxDrawingObjectPtr> Added;
  std::vector<std::u16string> NoteCells;
  std::vector<std::pair<std::int64_t, std::u16string>> Links;
  TDrawingPartsRowColSize Sizes;

  std::int32_t SheetKind() const override { return Kind; }
  std::u16string SheetName() const override { return u"Sheet1"; }
  IRowColSize& RowColSize() override { return Sizes; }
  std::int32_t ObjectCount() const override { return static_cast<std::int32_t>(Objects.size()); }
  // Access goes through at(), so an index past the count throws out_of_range instead of reading
  // beyond the vector.
  const TXlsxDrawingObject& Object(std::int32_t index) const override { return *Objects.at(index); }
  std::int32_t NoteBoxCount() const override { return static_cast<std::int32_t>(Notes.size()); }
  const TXlsxDrawingObject& NoteBox(std::int32_t index) const override { return *Notes.at(index); }
  // Takes ownership of the object and reports it as accepted. The objects stay in the order in
  // which the reader delivers them, which tests rely on when they look at Added[0] and Added[1].
  bool AddObject(TXlsxDrawingObjectPtr object) override {
    Added.push_back(std::move(object));
    return true;
  }
  // Just the cell reference is recorded. The shape passed along is owned by the unnamed parameter
  // and is destroyed when the call ends, so a test can't look at the note's box through this fake.
  void AddNote(const TXlsxCommentInfo& comment, TXlsxDrawingObjectPtr) override {
    NoteCells.push_back(comment.Cell.Get_CellRef());
  }
  // Links are collected as pairs of shape id and formula, separately from the object itself,
  // because the reader delivers them through this call.
  void SetShapeLink(std::int64_t shapeId, const std::u16string& formula) override {
    Links.emplace_back(shapeId, formula);
  }
};

class TFakeChart : public IXlsxChart {
 public:
  // Not owned. Null means the chart has no user shapes to hand back from WriteChart; a vector set
  // here must outlive the writing.
  std::vector<TXlsxUserShape>* Shapes = nullptr;
};

// Keeps the chart parts out of these tests: it notes what it was asked for and otherwise does the
// least that leaves a valid part. Numbers holds the numbers passed on writing, ReadIds the
// relationship ids passed on reading, both in call order.
class TFakeChartParts : public IXlsxChartParts {
 public:
  std::vector<std::int32_t> Numbers;
  std::vector<std::u16string> ReadIds;
  // The content of the chart part is ignored. A fresh chart is returned so that the object read
  // gets a non-null Chart.
  TXlsxChartPtr ReadChart(TOpenXmlReader&, const std::u16string& relId) override {
    ReadIds.push_back(relId);
    return std::make_shared<TFakeChart>();
  }
  // Writes an empty chartSpace into the part the caller has already opened, since no part is
  // created here. The cast holds because the charts in these tests are TFakeChart instances, made
  // by Chart() or ReadChart; another IXlsxChart passed in would be undefined behaviour.
  const std::vector<TXlsxUserShape>* WriteChart(TOpenXmlWriter& w, const IXlsxChart& chart,
                                                std::int32_t number) override {
    Numbers.push_back(number);
    w.WriteStartDocument(u"chartSpace", u"c", w.Namespaces().ChartNamespace);
    w.WriteEndDocument();
    return static_cast<const TFakeChart&>(chart).Shapes;
  }
};

// The arguments after the placement run row, row offset, column, column offset, first for the near
// corner and then for the far one. The result spans B2 to the corner of D5: two columns and three
// rows, so 128 x 60 px or 1219200 x 571500 EMU. Many expected strings depend on these numbers.
TClientAnchor TwoCell(TTbnAnchorType placement = TTbnAnchorType::MoveAndSize, std::int32_t dx1 = 0) {
  return TClientAnchor::Create(placement, 1, 0, 1, dx1, 4, 0, 3, 0);
}

// Passing std::nullopt leaves the object without a sheet anchor, as members of groups and shapes
// of chart drawings need, since their place is held elsewhere.
TXlsxDrawingObjectPtr NewObject(TObjectType type, std::int64_t id,
                                std::optional<TClientAnchor> anchor = TwoCell()) {
  auto o = std::make_unique<TXlsxDrawingObject>();
  o->ObjectType = type;
  o->ShapeId = id;
  o->Anchor = anchor;
  return o;
}

// The Chart pointer makes the difference to NewObject(TObjectType::Chart, id): without it the
// writer leaves the object out and reports it, as RefusedObjectsWriteNothingAndAreReportedByKind
// checks.
TXlsxDrawingObjectPtr Chart(std::int64_t id) {
  auto o = NewObject(TObjectType::Chart, id);
  o->Chart = std::make_shared<TFakeChart>();
  return o;
}

// Needed because the object pointers are move-only, and an initializer list would have to copy its
// elements into the vector.
std::vector<TXlsxDrawingObjectPtr> One(TXlsxDrawingObjectPtr o) {
  std::vector<TXlsxDrawingObjectPtr> v;
  v.push_back(std::move(o));
  return v;
}

// The drawing part written for the objects on a sheet of the kind, with the reports made.
struct TWritten {
  std::string Xml;
  std::vector<std::u16string> Reports;
};

// Puts the objects into a fake sheet, writes one drawing part into an in-memory package and
// returns its text. An error thrown by the writer passes through to the caller, which the test of
// the unknown image type uses.
TWritten WriteObjects(std::vector<TXlsxDrawingObjectPtr> objects, bool strict = false, std::int32_t kind = 0,
                      std::vector<TXlsxDrawingObjectPtr> notes = {}) {
  TFakeDrawing drawing;
  drawing.Kind = kind;
  drawing.Objects = std::move(objects);
  drawing.Notes = std::move(notes);
  TWritten result;
  {
    // Listens just while the package is built, so that reports of other tests are not collected.
    // The handler writes into result by reference, which is why result is declared outside the
    // block and outlives the scope object.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      // The kind has to be checked before the cast below, since the downcast is unchecked and
      // other kinds of error may reach the same handler.
      if (e.ErrorKind() != TabulonError::XlsxContentLeftOut) return;
      result.Reports.push_back(static_cast<const TXlsxContentLeftOutError&>(e).Kind);
    });
    TWrittenPackage package(
        [&](TOpenXmlWriter& w) {
          TXlsxDrawingWriter d(w);
          // The first argument is the relationship id on the sheet, the last the number of the
          // drawing part. With number 1 the part is drawing1.xml, the name asked for below.
          d.WriteDrawing(1, drawing, u"/xl/worksheets/sheet1.xml", 1);
        },
        strict);
    result.Xml = package.Text(u"xl/drawings/drawing1.xml");
  }
  return result;
}

std::string WriteOne(TXlsxDrawingObjectPtr o, bool strict = false) {
  return WriteObjects(One(std::move(o)), strict).Xml;
}

bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A package with a sheet relating the drawing text as rId1 (and a chart part as rId2 of it).
class TDrawingFixture {
 public:
  // Relationship ids belong to the part that holds them, so rId1 occurs twice: on the sheet it
  // leads to the drawing, on the drawing it leads to the image. Drawing text given here can
  // therefore use rId1 for a picture and rId2 for a chart; other ids have no target.
  explicit TDrawingFixture(const std::string& drawingXml)
      : package_(
            {MinimalWorkbook(),
             {u"/xl/worksheets/sheet1.xml", u"application/xml", "<worksheet/>"},
             {u"/xl/drawings/drawing1.xml", u"application/vnd.openxmlformats-officedocument.drawing+xml",
              drawingXml},
             {u"/xl/charts/chart1.xml", u"application/xml", "<chartSpace/>"},
             {u"/xl/media/image1.jpeg", u"image/jpeg", "\xFF\xD8\xFF"}},
            {WorkbookRel(),
             {u"/xl/worksheets/sheet1.xml", u"../drawings/drawing1.xml", TransitionalRel(u"drawing"),
              u"rId1"},
             {u"/xl/drawings/drawing1.xml", u"../charts/chart1.xml", TransitionalRel(u"chart"), u"rId2"},
             {u"/xl/drawings/drawing1.xml", u"../media/image1.jpeg", TransitionalRel(u"image"), u"rId1"}}) {
    // The drawing is found through a relationship of the current part, so the sheet must be
    // selected before ReadDrawing is asked for rId1.
    Reader().SelectMasterPartFromUri(u"/xl/worksheets/sheet1.xml", Reader().Namespaces().MainNamespace);
    loader_ = std::make_unique<TXlsxDrawingLoader>(Reader());
    loader_->SetChartParts(&charts_);
  }
  TOpenXmlReader& Reader() { return package_.Reader(); }
  TXlsxDrawingLoader& Loader() { return *loader_; }
  TFakeChartParts& Charts() { return charts_; }
  // With comments given, shapes whose id is a key of the dictionary become notes; with the default
  // null they are read as ordinary objects.
  void Read(TFakeDrawing& drawing, const TFVDictionary<std::int32_t, TXlsxCommentInfo>* comments = nullptr) {
    loader_->ReadDrawing(u"rId1", drawing, comments);
  }

 private:
  // The order of the members matters: the loader refers to the reader inside package_ and to
  // charts_, and members are destroyed in reverse, so the loader goes first.
  TReadPackage package_;
  TFakeChartParts charts_;
  std::unique_ptr<TXlsxDrawingLoader> loader_;
};

// Declares the prefixes xdr, a, r and mc once on the root, so the fragments below can use them
// without declarations. Other prefixes, such as a14 or c, have to be declared in the fragment
// itself, or the text is not well-formed for a namespace-aware reader.
constexpr char kWsDr[] =
    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">";

std::string Part(const std::string& anchors) { return std::string(kWsDr) + anchors + "</xdr:wsDr>"; }

// The id is taken as text so that a test can pass one that is out of range, such as -3. inner goes
// after nvSpPr, where spPr and style belong; attrs is pasted straight after the element name and
// must start with a space.
std::string Sp(const std::string& id, const std::string& inner = {}, const std::string& attrs = {}) {
  return "<xdr:sp" + attrs + "><xdr:nvSpPr><xdr:cNvPr id=\"" + id +
         "\" name=\"S\"/><xdr:cNvSpPr/></xdr:nvSpPr>" + inner + "</xdr:sp>";
}

// Covers the same cells as TwoCell(), columns 1 to 3 and rows 1 to 4. colOff is in EMU and applies
// to the near corner alone. An empty editAs omits the attribute altogether, which is how the
// default placement gets tested.
std::string TwoCellXml(const std::string& object, const std::string& colOff = "0",
                       const std::string& editAs = {}) {
  return "<xdr:twoCellAnchor" + (editAs.empty() ? std::string() : " editAs=\"" + editAs + "\"") +
         "><xdr:from><xdr:col>1</xdr:col><xdr:colOff>" + colOff +
         "</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
         "<xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0</"
         "xdr:rowOff>"
         "</xdr:to>" +
         object + "<xdr:clientData/></xdr:twoCellAnchor>";
}

// Wraps the anchor in a complete part, reads it and hands out the one object found. The object
// outlives the fixture, as ownership is moved out of the fake sheet.
std::unique_ptr<TXlsxDrawingObject> ReadOne(const std::string& anchorXml) {
  TDrawingFixture f(Part(anchorXml));
  TFakeDrawing drawing;
  f.Read(drawing);
  // EXPECT is used because ASSERT can only return from functions without a result. With no object
  // the caller gets null, so tests check the pointer before they use it.
  EXPECT_EQ(drawing.Added.size(), 1u);
  if (drawing.Added.empty()) return nullptr;
  return std::move(drawing.Added.front());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writer

TEST(DrawingPartWriter, TwoCellPlacementGivesEditAs) {
  struct Case {
    TTbnAnchorType placement;
    const char* expected;
  };
  const Case cases[] = {{TTbnAnchorType::MoveAndSize, "<xdr:twoCellAnchor>"},
                        {TTbnAnchorType::MoveNoSize, "<xdr:twoCellAnchor editAs=\"oneCell\">"},
                        {TTbnAnchorType::NoMoveNoSize, "<xdr:twoCellAnchor editAs=\"absolute\">"}};
  for (const Case& c : cases) {
    // The placement decides just the editAs attribute. The two markers are checked for each case
    // because they must stay the same whatever the placement is.
    const std::string xml = WriteOne(NewObject(TObjectType::Rectangle, 2, TwoCell(c.placement)));
    EXPECT_TRUE(Has(xml, c.expected)) << xml;
    EXPECT_TRUE(Has(xml, "<xdr:from><xdr:col>1</xdr:col>")) << xml;
    EXPECT_TRUE(Has(xml, "<xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row>"))
        << xml;
  }
}

TEST(DrawingPartWriter, OffsetsAreWholePixels) {
  // 64 px columns: 16 units of 1/1024 a pixel, so 8 is half a pixel.
  for (const std::int32_t dx : {8, 24, 1000}) {
    const std::string xml =
        WriteOne(NewObject(TObjectType::Rectangle, 2, TwoCell(TTbnAnchorType::MoveAndSize, dx)));
    std::smatch m;
    // The search stops at the first colOff, which belongs to the from marker; the one of the far
    // corner is 0 and would pass without testing anything.
    ASSERT_TRUE(std::regex_search(xml, m, std::regex("<xdr:colOff>([0-9]+)</xdr:colOff>"))) << xml;
    const long long emu = std::stoll(m[1]);
    // A whole pixel is 9525 EMU at 96 dpi, so a remainder would mean a fraction of a pixel was
    // written.
    EXPECT_EQ(emu % 9525, 0) << dx;
    // The tolerance is a little above one half, so both neighbours of a half pixel are accepted:
    // for 24 either 1 px or 2 px passes. The test fixes that offsets are rounded, not in which
    // direction.
    EXPECT_NEAR(static_cast<double>(emu) / 9525.0, dx / 16.0, 0.5001) << dx;
  }
}

TEST(DrawingPartWriter, OneCellAndAbsoluteAnchors) {
  TClientAnchor one = TwoCell();
  // Only the kind of anchor element changes; the far corner stays in the object, and the writer
  // turns it into a size by adding up the columns and rows between the corners.
  one.CellAnchorType = TCellAnchorType::OneCell;
  std::string xml = WriteOne(NewObject(TObjectType::Rectangle, 2, one));
  // Two columns of 64 px and three rows of 20 px.
  EXPECT_TRUE(Has(xml, "<xdr:oneCellAnchor><xdr:from>")) << xml;
  EXPECT_TRUE(Has(xml, "<xdr:ext cx=\"1219200\" cy=\"571500\" />")) << xml;
  TClientAnchor absolute = TwoCell();
  absolute.CellAnchorType = TCellAnchorType::Absolute;
  xml = WriteOne(NewObject(TObjectType::Rectangle, 2, absolute));
  // The position is the distance of B2 from the sheet's corner: one column of 64 px is 609600 EMU
  // and one row of 20 px is 190500 EMU. The size is the same as for the one-cell anchor.
  EXPECT_TRUE(Has(xml,
                  "<xdr:absoluteAnchor><xdr:pos x=\"609600\" y=\"190500\" /><xdr:ext cx=\"1219200\" "
                  "cy=\"571500\" />"))
      << xml;
}

// Relationship ids and part numbers of charts run on through all drawings of one writer instead of
// restarting for each. The second drawing thus refers to chart3.xml as rId8, although it is the
// first chart on its sheet.
TEST(DrawingPartWriter, ChartsNumberAcrossDrawingsAfterThePictures) {
  TFakeChartParts parts;
  std::string rels1, rels2;
  TWrittenPackage package([&](TOpenXmlWriter& w) {
    // The 5 is the number of pictures in the workbook. Ids 1 to 5 are set aside for them, since a
    // picture uses its position in the store as its id, so the first chart gets rId6.
    TXlsxDrawingWriter d(w, 5);
    TFakeDrawing first, second;
    first.Objects.push_back(Chart(2));
    first.Objects.push_back(Chart(3));
    second.Objects.push_back(Chart(2));
    d.WriteDrawing(1, first, u"/xl/worksheets/sheet1.xml", 1);
    d.WriteDrawing(1, second, u"/xl/worksheets/sheet2.xml", 2);
    // Writing a drawing only queues its charts. The chart parts themselves follow in
    // WritePendingCharts, which must come after the last WriteDrawing to include all of them.
    EXPECT_EQ(d.PendingChartCount(), 3);
    d.WritePendingCharts(parts);
  });
  for (const char16_t* name : {u"xl/charts/chart1.xml", u"xl/charts/chart2.xml", u"xl/charts/chart3.xml"})
    EXPECT_TRUE(package.Has(name)) << rtl::Utf16ToUtf8(name);
  rels1 = package.Text(u"xl/drawings/_rels/drawing1.xml.rels");
  rels2 = package.Text(u"xl/drawings/_rels/drawing2.xml.rels");
  // The expected ids follow from 5 pictures plus the running count of charts: 6 and 7 in the first
  // drawing, 8 in the second.
  EXPECT_TRUE(Has(rels1, "Target=\"../charts/chart1.xml\"") && Has(rels1, "Id=\"rId6\"")) << rels1;
  EXPECT_TRUE(Has(rels1, "Target=\"../charts/chart2.xml\"") && Has(rels1, "Id=\"rId7\"")) << rels1;
  EXPECT_TRUE(Has(rels2, "Target=\"../charts/chart3.xml\"") && Has(rels2, "Id=\"rId8\"")) << rels2;
  const std::string drawing1 = package.Text(u"xl/drawings/drawing1.xml");
  EXPECT_TRUE(
      Has(drawing1, "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart"))
      << drawing1;
  // The id inside the drawing must equal the one in its relationships, or the frame would point at
  // nothing. The number passed on to the chart parts is a different one: it continues after 8, so
  // the three charts get 9, 10 and 11.
  EXPECT_TRUE(Has(drawing1, "r:id=\"rId6\" />")) << drawing1;
  // The chart parts number after all drawings' relationships.
  EXPECT_EQ(parts.Numbers, (std::vector<std::int32_t>{9, 10, 11}));
}

// A control is wrapped in a Choice that requires a14, with an empty Fallback, so an application
// that does not know a14 shows nothing for it. The whole anchor goes inside, not just the shape.
TEST(DrawingPartWriter, FormControlsGoInsideAlternateContent) {
  // Builds a new control for each call, because writing consumes the object and the test needs one
  // for each kind of file.
  const auto control = [] {
    auto o = NewObject(TObjectType::CheckBox, 1025);
    o->IsFormControl = true;
    return o;
  };
  const std::string transitional = WriteOne(control(), false);
  EXPECT_TRUE(Has(transitional,
                  "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/"
                  "markup-compatibility/2006\"><mc:Choice xmlns:a14=\"http://schemas.microsoft.com/"
                  "office/drawing/2010/main\" Requires=\"a14\"><xdr:twoCellAnchor>"))
      << transitional;
  EXPECT_TRUE(Has(transitional, "</xdr:twoCellAnchor></mc:Choice><mc:Fallback /></mc:AlternateContent>"))
      << transitional;
  EXPECT_TRUE(Has(transitional, "<xdr:cNvPr id=\"1025\" name=\"CheckBox 1025\" hidden=\"1\">"))
      << transitional;
  // The spid repeats the shape id behind the prefix _x0000_s, the form in which VML names its
  // shapes.
  EXPECT_TRUE(Has(transitional, "spid=\"_x0000_s1025\"")) << transitional;
  const std::string strict = WriteOne(control(), true);
  EXPECT_TRUE(Has(strict, "Requires=\"a14\"><xdr:twoCellAnchor>")) << strict;
  EXPECT_TRUE(Has(strict, "<mc:Fallback />")) << strict;
  // Strict files keep the AlternateContent wrapper but carry neither the hidden flag nor the
  // compatExt link to a VML shape.
  EXPECT_FALSE(Has(strict, "hidden=")) << strict;
  EXPECT_FALSE(Has(strict, "compatExt")) << strict;
}

// Left-out objects fall into two groups. Controls of dialog sheets and charts without a chart
// object are reported, since content is lost. Special dropdown arrows and comments are skipped
// silently here, so their list of reports is empty.
TEST(DrawingPartWriter, RefusedObjectsWriteNothingAndAreReportedByKind) {
  struct Case {
    std::int32_t sheetKind;
    TXlsxDrawingObjectPtr object;
    std::vector<std::u16string> reports;
  };
  auto arrow = NewObject(TObjectType::ComboBox, 3);
  arrow->IsSpecialDropdown = true;
  // The type says chart but no Chart object is set, which is what makes the writer refuse it.
  auto binaryChart = NewObject(TObjectType::Chart, 4);
  std::vector<Case> cases;
  cases.push_back({2, NewObject(TObjectType::ComboBox, 2), {u"the controls of dialog sheets"}});
  cases.push_back({2, NewObject(TObjectType::Button, 2), {u"the controls of dialog sheets"}});
  cases.push_back({0, std::move(arrow), {}});
  cases.push_back({0, std::move(binaryChart), {u"charts"}});
  cases.push_back({0, NewObject(TObjectType::Comment, 5), {}});
  // The loop takes a mutable reference because the object is moved out of each case.
  for (Case& c : cases) {
    const TWritten written = WriteObjects(One(std::move(c.object)), false, c.sheetKind);
    // "Anchor" is part of each of the three anchor element names, so one search covers
    // twoCellAnchor, oneCellAnchor and absoluteAnchor.
    EXPECT_FALSE(Has(written.Xml, "Anchor")) << written.Xml;
    EXPECT_EQ(written.Reports, c.reports);
  }
  // Two charts of one sheet are told once.
  std::vector<TXlsxDrawingObjectPtr> two;
  two.push_back(NewObject(TObjectType::Chart, 2));
  two.push_back(NewObject(TObjectType::Chart, 3));
  // The shape ids differ, so one report for both charts shows that reports are merged by kind
  // within a sheet, not by object.
  EXPECT_EQ(WriteObjects(std::move(two)).Reports.size(), 1u);
}

// A plain substring search, so attribute order and spacing in the expected text count. The writer
// puts a space before "/>", which the expected strings have to include.
TEST(DrawingPartWriter, NoteBoxesOnlyInStrictFiles) {
  const auto notes = [] {
    std::vector<TXlsxDrawingObjectPtr> v;
    v.push_back(NewObject(TObjectType::Comment, 1025));
    v.push_back(NewObject(TObjectType::Comment, 1026));
    return v;
  };
  // Note boxes are passed separately from the objects, which are empty here, so whatever anchor
  // turns up can only come from a note.
  const std::string transitional = WriteObjects({}, false, 0, notes()).Xml;
  EXPECT_FALSE(Has(transitional, "Anchor")) << transitional;
  const std::string strict = WriteObjects({}, true, 0, notes()).Xml;
  EXPECT_EQ(Count(strict, "<xdr:sp>"), 2u) << strict;
  EXPECT_TRUE(Has(strict, "name=\"Comment 1026\"")) << strict;
}

// A name set on the object is written as it stands; otherwise the name is made of a word for the
// kind and the shape id. An ActiveX control is stored as a picture but is named "Object", so the
// flag has to win over the object type.
TEST(DrawingPartWriter, DefaultNames) {
  auto activeX = NewObject(TObjectType::Picture, 1030);
  activeX->IsActiveXWithData = true;
  activeX->HasRelatedParts = true;
  // The object is written as a picture, so it gets a place in the picture store and an image type
  // as well.
  activeX->BStorePos = 1;
  activeX->ImageType = 1;
  struct Case {
    TXlsxDrawingObjectPtr object;
    const char* name;
  };
  std::vector<Case> cases;
  cases.push_back({NewObject(TObjectType::Rectangle, 2), "name=\"Rectangle 2\""});
  cases.push_back({std::move(activeX), "name=\"Object 1030\""});
  cases.push_back({Chart(1027), "name=\"Chart 1027\""});
  auto named = NewObject(TObjectType::Rectangle, 7);
  named->Name = u"Box";
  cases.push_back({std::move(named), "name=\"Box\""});
  for (Case& c : cases) {
    const std::string xml = WriteOne(std::move(c.object));
    EXPECT_TRUE(Has(xml, c.name)) << xml;
  }
}

// Angles are written in 1/60000 of a degree, so 30 degrees is 1800000. One flip mirrors the shape
// and reverses the sense of the turn, hence the minus sign; two flips together equal a half turn
// and leave the sense as it was. The reader undoes the same rule, so both must change together.
TEST(DrawingPartWriter, RotationIsNegatedForOneFlip) {
  struct Case {
    bool flipH, flipV;
    const char* expected;
  };
  // The case with flipV alone is covered by WrittenPartReadsBack, which writes 45 degrees with
  // FlipV and expects 45 again.
  const Case cases[] = {{true, false, "<a:xfrm rot=\"-1800000\" flipH=\"1\">"},
                        {true, true, "<a:xfrm rot=\"1800000\" flipH=\"1\" flipV=\"1\">"},
                        {false, false, "<a:xfrm rot=\"1800000\">"}};
  for (const Case& c : cases) {
    auto o = NewObject(TObjectType::Rectangle, 2);
    o->Rotation = 30;
    o->FlipH = c.flipH;
    o->FlipV = c.flipV;
    const std::string xml = WriteOne(std::move(o));
    EXPECT_TRUE(Has(xml, c.expected)) << xml;
  }
  // Without a child anchor the place lives in the anchor.
  const std::string plain = WriteOne(NewObject(TObjectType::Rectangle, 2));
  EXPECT_TRUE(Has(plain, "<a:xfrm><a:off x=\"0\" y=\"0\" /><a:ext cx=\"0\" cy=\"0\" /></a:xfrm>")) << plain;
}

// Child elements of custGeom must come in the order of the schema: avLst, gdLst, ahLst, cxnLst,
// then the optional rect, then pathLst. The expected strings span neighbouring elements so that a
// changed order fails too.
TEST(DrawingPartWriter, CustomGeometry) {
  const auto custom = [](bool withRect) {
    TShapeGeomPtr g = TShapeGeom_Create(u"");
    auto path = std::make_unique<TShapePath>();
    // A path fill of 7 is expected to come out as fill="norm".
    path->Fill = static_cast<TPathFillMode>(7);
    path->Stroke = true;
    path->ExtrusionOk = true;
    // Just the width is set. The expected path element has no h attribute, so an unset height is
    // omitted and not written as 0.
    path->W = 100;
    auto move = std::make_unique<TShapeActionMoveTo>();
    // Guides without a name are written by their value, so x becomes 0 and y becomes 5. The text
    // rectangle below is the opposite case: its guides have names and no value, and the names l,
    // t, r and b are written.
    move->Pt = {TShapeGuide::Create(u"", TShapeVal::Create(0)),
                TShapeGuide::Create(u"", TShapeVal::Create(5))};
    path->Actions.push_back(std::move(move));
    path->Actions.push_back(std::make_unique<TShapeActionClose>());
    g->PathList().Add(std::move(path));
    if (withRect) {
      auto rect = std::make_unique<TShapeTextRect>();
      rect->L = TShapeGuide::Create(u"l", nullptr);
      rect->T = TShapeGuide::Create(u"t", nullptr);
      rect->R = TShapeGuide::Create(u"r", nullptr);
      rect->B = TShapeGuide::Create(u"b", nullptr);
      g->SetTextRect(std::move(rect));
    }
    auto o = NewObject(TObjectType::MicrosoftOfficeDrawing, 2);
    o->Geom = g;
    return o;
  };
  std::string xml = WriteOne(custom(false));
  EXPECT_TRUE(Has(xml, "<a:custGeom><a:avLst /><a:gdLst /><a:ahLst /><a:cxnLst /><a:pathLst>")) << xml;
  EXPECT_TRUE(
      Has(xml, "<a:path w=\"100\" fill=\"norm\"><a:moveTo><a:pt x=\"0\" y=\"5\" /></a:moveTo><a:close />"))
      << xml;
  // Without a text rectangle the element is omitted entirely; there is no default one.
  EXPECT_FALSE(Has(xml, "<a:rect")) << xml;
  xml = WriteOne(custom(true));
  EXPECT_TRUE(Has(xml, "<a:cxnLst /><a:rect l=\"l\" t=\"t\" r=\"r\" b=\"b\" /><a:pathLst>")) << xml;
  // A preset keeps its name; no geometry is a rectangle.
  EXPECT_TRUE(Has(WriteOne(NewObject(TObjectType::Rectangle, 2)), "<a:prstGeom prst=\"rect\"><a:avLst />"));
}

// In the schema the style element needs all of lnRef, fillRef, effectRef and fontRef. With one
// missing, here the font, the writer drops the whole element, since a partial one would be
// invalid.
TEST(DrawingPartWriter, StyleOnlyWithAllFourReferences) {
  const TDrawingColor accent = TDrawingColor::FromTheme(TThemeColor::Accent1);
  const auto styled = [&](bool withFont) {
    auto o = NewObject(TObjectType::Rectangle, 2);
    // The theme style is counted from 0 in the model and from 1 in the file, where 0 stands for no
    // line. Style 1 therefore gives idx="2".
    o->LineRef = TShapeLine_Create(true, nullptr, accent, 1);
    // The flag for the theme's background fills moves the index to the range that starts at 1001.
    // Style 2 is the third of them: 1001 + 2 = 1003.
    o->FillRef = TShapeFill_Create(nullptr, true, 2, accent, true);
    o->EffectRef = TShapeEffects_Create(0, accent);
    if (withFont) o->FontRef = TShapeFont_Create(TFontScheme::Minor, accent);
    return o;
  };
  EXPECT_FALSE(Has(WriteOne(styled(false)), "style"));
  const std::string xml = WriteOne(styled(true));
  EXPECT_TRUE(Has(xml,
                  "<xdr:style><a:lnRef idx=\"2\"><a:schemeClr val=\"accent1\" /></a:lnRef><a:fillRef "
                  "idx=\"1003\">"))
      << xml;
  EXPECT_TRUE(Has(xml, "<a:effectRef idx=\"0\">")) << xml;
  EXPECT_TRUE(Has(xml, "<a:fontRef idx=\"minor\">")) << xml;
}

// A picture is tied to its media by its position in the picture store: BStorePos 2 gives the
// relationship rId2 and the part image2. The image type selects the extension, here 3 for png.
TEST(DrawingPartWriter, PicturesAndUnknownImageType) {
  auto pic = NewObject(TObjectType::Picture, 3);
  pic->BStorePos = 2;
  pic->ImageType = 3;
  pic->LockAspectRatio = true;
  // The crop is in 1/65536 of the picture, while the file has 1/1000 of a percent. 32768 is one
  // half, so it is written as l="50000"; the sides that are 0 get no attribute.
  pic->Crop = TCropArea::Create(0, 0, 32768, 0);
  std::string rels;
  TWrittenPackage package([&](TOpenXmlWriter& w) {
    // The picture count has to cover the highest position in use, 2 here, so that chart ids would
    // start after it.
    TXlsxDrawingWriter d(w, 2);
    TFakeDrawing drawing;
    drawing.Objects = One(std::move(pic));
    d.WriteDrawing(1, drawing, u"/xl/worksheets/sheet1.xml", 1);
  });
  const std::string xml = package.Text(u"xl/drawings/drawing1.xml");
  EXPECT_TRUE(Has(xml, "<a:picLocks noChangeAspect=\"1\" />")) << xml;
  EXPECT_TRUE(Has(xml, "r:embed=\"rId2\"")) << xml;
  EXPECT_TRUE(Has(xml, "<a:srcRect l=\"50000\" />")) << xml;
  rels = package.Text(u"xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_TRUE(Has(rels, "Target=\"../media/image2.png\"")) << rels;

  auto unknown = NewObject(TObjectType::Picture, 3);
  unknown->BStorePos = 1;
  unknown->ImageType = 8;
  std::vector<TXlsxDrawingObjectPtr> objects = One(std::move(unknown));
  // An image type without a known extension ends the save with error 4 instead of writing a
  // relationship to a part that can't be named.
  EXPECT_EQ(XlsErrCode([&] { WriteObjects(std::move(objects)); }), 4);
}

// Shapes on a chart are placed either by fractions of the chart's area, as the first one, or by a
// starting point and a size in EMU, as the second one with Absolute set. They have no sheet
// anchor, which is why the objects are made with std::nullopt.
TEST(DrawingPartWriter, ChartDrawings) {
  std::vector<TXlsxUserShape> shapes(2);
  shapes[0].FromX = 0.1;
  shapes[0].FromY = 0.2;
  shapes[0].ToX = 0.5;
  shapes[0].ToY = 0.6;
  shapes[0].Object = NewObject(TObjectType::Rectangle, 2, std::nullopt);
  shapes[1].Absolute = true;
  shapes[1].Cx = 914400;
  shapes[1].Cy = 457200;
  shapes[1].Object = NewObject(TObjectType::Rectangle, 3, std::nullopt);
  // Printing is on by default. Turning it off for the second shape alone lets the test below see
  // that clientData appears only where it differs from the default.
  shapes[1].Object->Printable = false;
  TWrittenPackage package([&](TOpenXmlWriter& w) {
    TXlsxDrawingWriter d(w);
    w.CreatePart(u"/xl/charts/chart1.xml", u"application/xml");
    w.WriteStartDocument(u"chartSpace", u"c", w.Namespaces().ChartNamespace);
    w.WriteEndDocument();
    // The number 12 shows up twice: in the part name chartdrawing12.xml and in the chart's
    // relationship id rId12.
    d.WriteChartDrawing(12, u"/xl/charts/chart1.xml", 1, shapes);
  });
  EXPECT_EQ(TXlsxDrawingWriter::ChartDrawingName(12), u"/xl/drawings/chartdrawing12.xml");
  const std::string xml = package.Text(u"xl/drawings/chartdrawing12.xml");
  EXPECT_TRUE(Has(xml,
                  "<cdr:relSizeAnchor><cdr:from><cdr:x>0.1</cdr:x><cdr:y>0.2</cdr:y></cdr:from><cdr:to>"
                  "<cdr:x>0.5</cdr:x><cdr:y>0.6</cdr:y></cdr:to><cdr:sp>"))
      << xml;
  EXPECT_TRUE(Has(xml,
                  "<cdr:absSizeAnchor><cdr:from><cdr:x>0</cdr:x><cdr:y>0</cdr:y></cdr:from><cdr:ext "
                  "cx=\"914400\" cy=\"457200\" /><cdr:sp>"))
      << xml;
  EXPECT_TRUE(Has(xml, "<cdr:clientData fPrintsWithSheet=\"0\" /></cdr:absSizeAnchor>")) << xml;
  // Exactly one occurrence: the second shape's element closes itself and the first shape, with
  // default settings, writes none.
  EXPECT_EQ(Count(xml, "clientData"), 1u) << xml;
  const std::string rels = package.Text(u"xl/charts/_rels/chart1.xml.rels");
  EXPECT_TRUE(Has(rels, "Target=\"../drawings/chartdrawing12.xml\"") && Has(rels, "Id=\"rId12\"")) << rels;
}

// The group's xfrm gives the child coordinate space the same origin and size as the group itself,
// so members are not scaled and their coordinates can be written as they are.
TEST(DrawingPartWriter, GroupsWriteTheirMembers) {
  auto group = NewObject(TObjectType::Group, 2);
  // The four numbers are left, top, right and bottom, not width and height. The difference does
  // not show here as the origin is 0.
  group->ChildBounds = TXlsxEmuRect{0, 0, 100, 50};
  auto member = NewObject(TObjectType::Oval, 3, std::nullopt);
  // The same order of edges: 60 - 10 gives the width of 50 and 40 - 10 the height of 30 that are
  // expected below.
  member->ChildAnchor = TXlsxEmuRect{10, 10, 60, 40};
  group->Members.push_back(std::move(member));
  const std::string xml = WriteOne(std::move(group));
  EXPECT_TRUE(Has(xml,
                  "<xdr:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\" /><a:ext cx=\"100\" cy=\"50\" /><a:chOff "
                  "x=\"0\" y=\"0\" /><a:chExt cx=\"100\" cy=\"50\" /></a:xfrm></xdr:grpSpPr><xdr:sp>"))
      << xml;
  EXPECT_TRUE(Has(xml, "<a:off x=\"10\" y=\"10\" /><a:ext cx=\"50\" cy=\"30\" />")) << xml;
}

// ---------------------------------------------------------------------------------------------
// Reader

TEST(DrawingPartReader, Placements) {
  // The editAs attribute is on the wrong kind of element on purpose: a one-cell anchor has a fixed
  // placement, so "absolute" must be ignored and MoveNoSize result. fLocksWithSheet is turned off
  // while fPrintsWithSheet is left to its default of true.
  auto o = ReadOne(
      "<xdr:oneCellAnchor "
      "editAs=\"absolute\"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2"
      "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:ext cx=\"1219200\" cy=\"190500\"/>" +
      Sp("2") + "<xdr:clientData fLocksWithSheet=\"0\"/></xdr:oneCellAnchor>");
  ASSERT_TRUE(o && o->Anchor.has_value());
  EXPECT_EQ(o->Anchor->AnchorType, TTbnAnchorType::MoveNoSize);
  EXPECT_EQ(o->Anchor->CellAnchorType, TCellAnchorType::OneCell);
  EXPECT_EQ(o->Anchor->Col1, 1);
  EXPECT_EQ(o->Anchor->Row1, 2);
  // Two columns wide and one row high, wherever the far corner is counted.
  double height = 0, width = 0;
  TDrawingPartsRowColSize sizes;
  o->Anchor->Inc().CalcImageCoords(height, width, sizes);
  // 1219200 / 9525 is 128 px and 190500 / 9525 is 20 px. The extent is turned into a far corner on
  // reading, so measuring it again tests that conversion without fixing which cell the corner is
  // assigned to.
  EXPECT_DOUBLE_EQ(width, 128);
  EXPECT_DOUBLE_EQ(height, 20);
  EXPECT_FALSE(o->Locked);
  EXPECT_TRUE(o->Printable);
  const struct {
    // The empty string stands for a missing attribute, whose meaning is the same as "twoCell".
    const char* editAs;
    TTbnAnchorType placement;
  } cases[] = {{"", TTbnAnchorType::MoveAndSize},
               {"oneCell", TTbnAnchorType::MoveNoSize},
               {"absolute", TTbnAnchorType::NoMoveNoSize},
               {"twoCell", TTbnAnchorType::MoveAndSize}};
  for (const auto& c : cases) {
    auto t = ReadOne(TwoCellXml(Sp("2"), "0", c.editAs));
    ASSERT_TRUE(t && t->Anchor.has_value());
    EXPECT_EQ(t->Anchor->AnchorType, c.placement) << c.editAs;
    EXPECT_EQ(t->Anchor->CellAnchorType, TCellAnchorType::TwoCell);
  }
}

TEST(DrawingPartReader, OffsetsRoundToWholePixels) {
  struct Case {
    const char* emu;
    std::int32_t dx;  // 1/1024 of a 64 px column
  };
  // 9525 EMU is 1 px and so 16 units; 4000 is 0.42 px and rounds down to 0; 95250 is 10 px and
  // gives 160.
  const Case cases[] = {{"9525", 16}, {"4000", 0}, {"95250", 160}};
  for (const Case& c : cases) {
    auto o = ReadOne(TwoCellXml(Sp("2"), c.emu));
    ASSERT_TRUE(o && o->Anchor.has_value());
    EXPECT_EQ(o->Anchor->Get_Dx1(), c.dx) << c.emu;
  }
}

// An absolute anchor has no cells in the file. The reader walks the columns and rows from the
// corner of the sheet to find the cell, which is why it needs the sheet's row and column sizes.
TEST(DrawingPartReader, AbsoluteAnchorAtTheCorner) {
  auto o = ReadOne("<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"609600\" cy=\"190500\"/>" +
                   Sp("2") + "<xdr:clientData/></xdr:absoluteAnchor>");
  ASSERT_TRUE(o && o->Anchor.has_value());
  EXPECT_EQ(o->Anchor->Col1, 0);
  EXPECT_EQ(o->Anchor->Row1, 0);
  EXPECT_EQ(o->Anchor->Get_Dx1(), 0);
  EXPECT_EQ(o->Anchor->Get_Dy1(), 0);
  EXPECT_EQ(o->Anchor->CellAnchorType, TCellAnchorType::Absolute);
  EXPECT_EQ(o->Anchor->AnchorType, TTbnAnchorType::NoMoveNoSize);
  // A point inside the sheet lands in its cell: 100 px right and 30 px down is B2 plus 36 and 10.
  auto inside =
      ReadOne("<xdr:absoluteAnchor><xdr:pos x=\"952500\" y=\"285750\"/><xdr:ext cx=\"9525\" cy=\"9525\"/>" +
              Sp("2") + "<xdr:clientData/></xdr:absoluteAnchor>");
  ASSERT_TRUE(inside && inside->Anchor.has_value());
  // 952500 EMU is 100 px: one column of 64 px fits and 36 px remain. 285750 EMU is 30 px: one row
  // of 20 px fits and 10 px remain.
  EXPECT_EQ(inside->Anchor->Col1, 1);
  EXPECT_EQ(inside->Anchor->Row1, 1);
  EXPECT_EQ(inside->Anchor->Get_Dx1(), 36 * 16);
}

TEST(DrawingPartReader, SizeOfZeroKeepsTheAnchorOnlyNegativeDoesNot) {
  struct Case {
    bool absolute;
    const char* cx;
    const char* cy;
    bool anchored;
  };
  // Both one-cell and absolute anchors are run, with zero in each direction. A zero extent is
  // legitimate for a horizontal or vertical line, so it keeps its place; a negative one has no
  // meaning and the object is delivered without an anchor.
  const Case cases[] = {{false, "0", "190500", true},      {false, "609600", "0", true},
                        {false, "-9525", "190500", false}, {true, "0", "190500", true},
                        {true, "609600", "0", true},       {true, "609600", "-9525", false}};
  for (const Case& c : cases) {
    const std::string ext = std::string("<xdr:ext cx=\"") + c.cx + "\" cy=\"" + c.cy + "\"/>";
    auto o =
        ReadOne(c.absolute ? "<xdr:absoluteAnchor><xdr:pos x=\"95250\" y=\"0\"/>" + ext + Sp("2") +
                                 "<xdr:clientData/></xdr:absoluteAnchor>"
                           : "<xdr:oneCellAnchor><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff>"
                             "<xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>" +
                                 ext + Sp("2") + "<xdr:clientData/></xdr:oneCellAnchor>");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->Anchor.has_value(), c.anchored) << c.absolute << " " << c.cx << " " << c.cy;
    if (!o->Anchor.has_value()) continue;
    // The line keeps the place it was drawn at: 10 px right of the corner or in A1.
    EXPECT_EQ(o->Anchor->Get_Dx1(), c.absolute ? 160 : 0) << c.absolute << " " << c.cx;
    EXPECT_EQ(o->Anchor->Col1, 0);
    EXPECT_EQ(o->Anchor->Row1, 0);
  }
  // Two-cell anchors without a marker have no place.
  auto noTo = ReadOne(
      "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1"
      "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>" +
      Sp("2") + "<xdr:clientData/></xdr:twoCellAnchor>");
  // The object itself still arrives, without a place: a bad anchor does not make the reader drop
  // the shape.
  ASSERT_TRUE(noTo);
  EXPECT_FALSE(noTo->Anchor.has_value());
}

// The same slicer markup is classified by what surrounds it: within a Choice that requires sle15
// it is a table slicer, on its own an ordinary one. The frame is kept as XML and must be written
// back with its wrapper, or the distinction would be lost in the next read.
TEST(DrawingPartReader, SlicerUnder2012ChoiceRoundTrips) {
  const std::string frame =
      "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"4\" name=\"Slicer\"/>"
      "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" "
      "cy=\"0\"/>"
      "</xdr:xfrm><a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/drawing/2010/slicer\">"
      "<sle:slicer xmlns:sle=\"http://schemas.microsoft.com/office/drawing/2010/slicer\" name=\"S1\"/>"
      "</a:graphicData></a:graphic></xdr:graphicFrame>";
  const std::string ac =
      "<mc:AlternateContent><mc:Choice "
      "xmlns:sle15=\"http://schemas.microsoft.com/office/drawing/2012/slicer\" "
      "Requires=\"sle15\">" +
      frame + "</mc:Choice><mc:Fallback>" + Sp("4") + "</mc:Fallback></mc:AlternateContent>";
  auto o = ReadOne(TwoCellXml(ac));
  ASSERT_TRUE(o);
  ASSERT_NE(o->Extension, nullptr);
  EXPECT_EQ(o->Extension->ExtensionType, TExtensionType::TableSlicer);
  // The extension text is compared by a piece of its content, as the serialized form may differ
  // from the input in spacing and declarations.
  EXPECT_TRUE(Has(rtl::Utf16ToUtf8(o->Extension->Xml), "name=\"S1\""));
  // The 2010 slicer alone is kind 2.
  auto plain = ReadOne(TwoCellXml(frame));
  ASSERT_TRUE(plain && plain->Extension);
  EXPECT_EQ(plain->Extension->ExtensionType, TExtensionType::Slicer);

  // The type is set by hand before writing, as in ShapePropertiesAndGeometry, so that the writer
  // handles the object as a drawing shape.
  o->ObjectType = TObjectType::MicrosoftOfficeDrawing;
  const std::string xml = WriteOne(std::move(o));
  EXPECT_TRUE(Has(xml, "Requires=\"sle15\"><xdr:graphicFrame>")) << xml;
  EXPECT_TRUE(
      Has(xml, "<a:graphicData uri=\"http://schemas.microsoft.com/office/drawing/2010/slicer\"><sle:slicer"))
      << xml;
  // The Fallback shape has to survive as well, since applications without sle15 support show it in
  // place of the slicer.
  EXPECT_TRUE(Has(xml, "<mc:Fallback><xdr:sp>")) << xml;
}

// The shape id links a drawing shape with its comment. Shape 1025 is in the dictionary and goes to
// AddNote; shape 7 is not and goes to AddObject, so no shape is delivered twice.
TEST(DrawingPartReader, CommentShapesBecomeNotes) {
  TDrawingFixture f(Part(TwoCellXml(Sp("1025")) + TwoCellXml(Sp("7"))));
  TFVDictionary<std::int32_t, TXlsxCommentInfo> comments;
  comments.Add(1025,
               std::make_unique<TXlsxCommentInfo>(TCellAddress::Create(u"C3"), u"me", TRichString(u"hi")));
  TFakeDrawing drawing;
  f.Read(drawing, &comments);
  EXPECT_EQ(drawing.NoteCells, (std::vector<std::u16string>{u"C3"}));
  ASSERT_EQ(drawing.Added.size(), 1u);
  EXPECT_EQ(drawing.Added[0]->ShapeId, 7);
}

// A plain shape's textlink is passed to SetShapeLink as a formula, with the equals sign added. A
// shape with a compatExt is a control known by its VML id: its link is kept as text on the object,
// without the sign, and SetShapeLink is not called.
TEST(DrawingPartReader, TextLinks) {
  const std::string control =
      "<xdr:sp textlink=\"B2\"><xdr:nvSpPr><xdr:cNvPr id=\"1025\" name=\"C\"><a:extLst><a:ext "
      "uri=\"{63B3BB69-23CF-44E3-9099-C40C66FF867C}\"><a14:compatExt "
      "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" spid=\"_x0000_s1025\"/></a:ext>"
      "</a:extLst></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr></xdr:sp>";
  TDrawingFixture f(Part(TwoCellXml(Sp("2", {}, " textlink=\"A1\"")) + TwoCellXml(control)));
  TFakeDrawing drawing;
  f.Read(drawing);
  EXPECT_EQ(drawing.Links, (std::vector<std::pair<std::int64_t, std::u16string>>{{2, u"=A1"}}));
  ASSERT_EQ(drawing.Added.size(), 2u);
  // A non-empty CompatShapeId is what marks the second shape as a control, and so explains why its
  // link is missing from Links.
  EXPECT_FALSE(drawing.Added[1]->CompatShapeId.empty());
  EXPECT_EQ(drawing.Added[1]->TextLink, u"B2");
}

TEST(DrawingPartReader, StyleReferences) {
  // Makes a complete style so that just the line and fill indices vary; the effect and font
  // references are the same in both reads.
  const auto style = [](const std::string& ln, const std::string& fill) {
    return "<xdr:style><a:lnRef idx=\"" + ln +
           "\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"" + fill +
           "\"><a:schemeClr val=\"accent1\"/></a:fillRef><a:effectRef idx=\"0\"><a:schemeClr "
           "val=\"accent1\"/>"
           "</a:effectRef><a:fontRef idx=\"major\"><a:schemeClr val=\"lt1\"/></a:fontRef></xdr:style>";
  };
  auto none = ReadOne(TwoCellXml(Sp("2", style("0", "1001"))));
  ASSERT_TRUE(none && none->LineRef && none->FillRef && none->FontRef && none->EffectRef);
  // Index 0 means no line, but the reference itself is still present. A caller must ask HasLine,
  // as a non-null LineRef does not imply a line.
  EXPECT_FALSE(none->LineRef->HasLine());
  EXPECT_TRUE(none->FillRef->UseThemeBk());
  // 1001 is the first background fill, which is style 0 in the model; GetIdx converts back to the
  // index of the file.
  EXPECT_EQ(none->FillRef->ThemeStyle(), 0);
  EXPECT_EQ(none->FillRef->GetIdx(), 1001);
  EXPECT_EQ(none->FontRef->ThemeScheme(), TFontScheme::Major);
  auto line = ReadOne(TwoCellXml(Sp("2", style("2", "0"))));
  ASSERT_TRUE(line && line->LineRef && line->FillRef);
  EXPECT_TRUE(line->LineRef->HasLine());
  // The counterpart to the writer: idx 2 in the file is style 1 in the model.
  EXPECT_EQ(line->LineRef->ThemeStyle(), 1);
  EXPECT_EQ(line->FillRef->GetIdx(), 0);
}

// The id identifies a shape for comments, links and controls, so a missing or negative one stops
// the read with error 4 instead of being replaced.
TEST(DrawingPartReader, ShapeIdIsRequired) {
  const std::string noId = "<xdr:sp><xdr:nvSpPr><xdr:cNvPr name=\"S\"/><xdr:cNvSpPr/></xdr:nvSpPr></xdr:sp>";
  for (const std::string& sp : {noId, Sp("-3")}) {
    TDrawingFixture f(Part(TwoCellXml(sp)));
    TFakeDrawing drawing;
    EXPECT_EQ(XlsErrCode([&] { f.Read(drawing); }), 4) << sp;
  }
}

TEST(DrawingPartReader, ShapePropertiesAndGeometry) {
  const std::string spPr =
      "<xdr:spPr bwMode=\"gray\"><a:xfrm rot=\"1800000\" flipH=\"1\"><a:off x=\"10\" y=\"20\"/><a:ext "
      "cx=\"30\" "
      "cy=\"40\"/></a:xfrm><a:prstGeom prst=\"noSuchPreset\"><a:avLst><a:gd name=\"adj\" fmla=\"val 5000\"/>"
      "</a:avLst></a:prstGeom><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:ln w=\"12700\"/>"
      "</xdr:spPr>";
  auto o = ReadOne(TwoCellXml(Sp("2", spPr)));
  ASSERT_TRUE(o);
  // An unknown preset name gives no shape type, but the geometry keeps the name and its adjustment
  // values. That is what lets the shape be written back unchanged further down.
  EXPECT_EQ(o->ShapeType, TShapeType::NotPrimitive);
  ASSERT_NE(o->Geom, nullptr);
  EXPECT_EQ(o->Geom->Get_Name(), u"noSuchPreset");
  EXPECT_EQ(o->Geom->AvList().Get_Count(), 1);
  EXPECT_TRUE(o->FlipH);
  // The file has +30 degrees with one flip. As the turn runs the other way in a mirrored shape,
  // the model holds -30; the writer negates it again.
  EXPECT_DOUBLE_EQ(o->Rotation, -30);
  EXPECT_EQ(o->BwMode, 2);
  ASSERT_TRUE(o->ChildAnchor.has_value());
  // The file gives offset and extent, the model edges: 10 + 30 = 40.
  EXPECT_EQ(o->ChildAnchor->Right, 40);
  EXPECT_NE(o->Fill, nullptr);
  EXPECT_TRUE(o->HasFill);
  EXPECT_NE(o->Line, nullptr);
  // Written back, the rotation and flip come out as read.
  o->ObjectType = TObjectType::MicrosoftOfficeDrawing;
  const std::string xml = WriteOne(std::move(o));
  EXPECT_TRUE(
      Has(xml, "<xdr:spPr bwMode=\"gray\"><a:xfrm rot=\"1800000\" flipH=\"1\"><a:off x=\"10\" y=\"20\" />"))
      << xml;
  EXPECT_TRUE(Has(xml, "<a:prstGeom prst=\"noSuchPreset\"><a:avLst><a:gd name=\"adj\" fmla=\"val 5000\" />"))
      << xml;

  auto known = ReadOne(TwoCellXml(Sp("2", "<xdr:spPr><a:prstGeom prst=\"ellipse\"/></xdr:spPr>")));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->ShapeType, TShapeType::Ellipse);
}

TEST(DrawingPartReader, NonVisualProperties) {
  const std::string sp =
      "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"5\" name=\"N\" descr=\"D\" title=\"T\" hidden=\"1\"><a:extLst>"
      "<a:ext uri=\"{A}\"><x:one xmlns:x=\"urn:x\"/></a:ext><a:ext uri=\"{B}\"><x:two "
      "xmlns:x=\"urn:x\"/></a:ext>"
      "</a:extLst></xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr></xdr:sp>";
  auto o = ReadOne(TwoCellXml(sp));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->Name, u"N");
  EXPECT_EQ(o->AltText, u"D");
  EXPECT_EQ(o->Title, u"T");
  EXPECT_TRUE(o->Hidden);
  // Of two unknown extensions the second is kept.
  EXPECT_TRUE(Has(rtl::Utf16ToUtf8(o->KeptExtensionXml), "x:two")) << rtl::Utf16ToUtf8(o->KeptExtensionXml);
  EXPECT_FALSE(Has(rtl::Utf16ToUtf8(o->KeptExtensionXml), "x:one"));
  // Groups and connectors keep the published flag set before they are read.
  auto group =
      ReadOne(TwoCellXml("<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"9\" name=\"G\"/><xdr:cNvGrpSpPr/>"
                         "</xdr:nvGrpSpPr><xdr:grpSpPr/>" +
                         Sp("10") + "</xdr:grpSp>"));
  ASSERT_TRUE(group);
  // The group's own XML has no fPublished attribute, so true can only be the value preset for
  // groups. The member shape shows the contrast: its flag stays false.
  EXPECT_TRUE(group->Published);
  ASSERT_EQ(group->Members.size(), 1u);
  EXPECT_FALSE(group->Members[0]->Published);
}

// Bounds the depth of groups: a file nested 100000 deep gives error 4, while 64 levels are read in
// full. The exact limit lies somewhere between and is not fixed by this test.
TEST(DrawingPartReader, DeeplyNestedGroupsAreRefused) {
  // Opening and closing tags are collected separately and then joined, so each group is the sole
  // member of the one around it. The ids start at 2 and are unique.
  const auto nested = [](std::int32_t levels) {
    std::string open, close;
    for (std::int32_t i = 0; i < levels; ++i) {
      open += "<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"" + std::to_string(i + 2) +
              "\" name=\"G\"/></xdr:nvGrpSpPr>";
      close += "</xdr:grpSp>";
    }
    return TwoCellXml(open + close);
  };
  TDrawingFixture deep(Part(nested(100000)));
  TFakeDrawing drawing;
  EXPECT_EQ(XlsErrCode([&] { deep.Read(drawing); }), 4);
  TDrawingFixture fits(Part(nested(64)));
  TFakeDrawing ok;
  fits.Read(ok);
  ASSERT_EQ(ok.Added.size(), 1u);
  std::int32_t depth = 1;
  // Follows the first member down to the innermost group, which has no members. depth starts at 1
  // to count the outermost group itself.
  for (const TXlsxDrawingObject* g = ok.Added[0].get(); !g->Members.empty(); g = g->Members[0].get()) ++depth;
  EXPECT_EQ(depth, 64);
}

TEST(DrawingPartReader, ChartsAndPicturesOfFrames) {
  const std::string chart =
      "<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"3\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr>"
      "<a:graphicFrameLocks noChangeAspect=\"1\"/></xdr:cNvGraphicFramePr></xdr:nvGraphicFramePr><xdr:xfrm/>"
      "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
      "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId2\"/></a:graphicData>"
      "</a:graphic></xdr:graphicFrame>";
  TDrawingFixture f(Part(TwoCellXml(chart)));
  TFakeDrawing drawing;
  f.Read(drawing);
  ASSERT_EQ(drawing.Added.size(), 1u);
  EXPECT_EQ(drawing.Added[0]->ObjectType, TObjectType::Chart);
  EXPECT_NE(drawing.Added[0]->Chart, nullptr);
  EXPECT_TRUE(drawing.Added[0]->LockAspectRatio);
  // The id must reach the chart reader as it is in the file. In this fixture rId2 of the drawing
  // is the chart part.
  EXPECT_EQ(f.Charts().ReadIds, (std::vector<std::u16string>{u"rId2"}));
}

// Takes the text produced by the writer and puts it in a second package by hand, since reading
// needs a relationship from the chart part to the drawing.
TEST(DrawingPartReader, ChartDrawingsRoundTrip) {
  std::vector<TXlsxUserShape> shapes(1);
  shapes[0].FromX = 0.1;
  shapes[0].FromY = 0.2;
  shapes[0].ToX = 0.5;
  shapes[0].ToY = 0.6;
  shapes[0].Object = NewObject(TObjectType::Rectangle, 2, std::nullopt);
  TWrittenPackage written([&](TOpenXmlWriter& w) {
    TXlsxDrawingWriter d(w);
    d.WriteChartDrawing(1, u"/xl/charts/chart1.xml", 0, shapes);
  });
  TReadPackage package({MinimalWorkbook(),
                        {u"/xl/charts/chart1.xml", u"application/xml", "<chartSpace/>"},
                        {u"/xl/drawings/chartdrawing1.xml", u"application/xml",
                         written.Text(u"xl/drawings/chartdrawing1.xml")}},
                       {WorkbookRel(),
                        {u"/xl/charts/chart1.xml", u"../drawings/chartdrawing1.xml",
                         TransitionalRel(u"chartUserShapes"), u"rId1"}});
  package.Reader().SelectMasterPartFromUri(u"/xl/charts/chart1.xml",
                                           package.Reader().Namespaces().ChartNamespace);
  TXlsxDrawingLoader loader(package.Reader());
  std::vector<TXlsxUserShape> read;
  loader.ReadChartDrawing(u"rId1", read);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_FALSE(read[0].Absolute);
  // The fractions go through decimal text, and DoubleEq comparison checks that they come back
  // without a loss of precision.
  EXPECT_DOUBLE_EQ(read[0].FromX, 0.1);
  EXPECT_DOUBLE_EQ(read[0].FromY, 0.2);
  EXPECT_DOUBLE_EQ(read[0].ToX, 0.5);
  EXPECT_DOUBLE_EQ(read[0].ToY, 0.6);
  ASSERT_NE(read[0].Object, nullptr);
  EXPECT_EQ(read[0].Object->ShapeId, 2);
  EXPECT_FALSE(read[0].Object->Anchor.has_value());
}

// ReadDownRevDrawing fills one object given by the caller, so each anchor in the part overwrites
// the one before. Both the id and the position must come from the last anchor; a mix of the two
// would be an error.
TEST(DrawingPartReader, ShapeXmlSecondAnchorWins) {
  const std::string part =
      Part(TwoCellXml(Sp("2"), "0") +
           "<xdr:twoCellAnchor><xdr:from><xdr:col>5</xdr:col>"
           "<xdr:colOff>0</xdr:colOff><xdr:row>6</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>"
           "<xdr:to><xdr:col>7</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>8</xdr:row>"
           "<xdr:rowOff>0</xdr:rowOff></xdr:to>" +
           Sp("3") + "<xdr:clientData/></xdr:twoCellAnchor>");
  const std::u16string shapeXmlRel = u"http://schemas.microsoft.com/office/2006/relationships/shapeXml";
  TReadPackage package(
      {MinimalWorkbook(),
       {u"/xl/drawings/vmlDrawing1.vml", u"application/vnd.openxmlformats-officedocument.vmlDrawing",
        "<xml/>"},
       {u"/xl/drawings/drawing9.xml", u"application/xml", part}},
      {WorkbookRel(), {u"/xl/drawings/vmlDrawing1.vml", u"drawing9.xml", shapeXmlRel, u"rId1"}});
  package.Reader().SelectMasterPartFromUri(u"/xl/drawings/vmlDrawing1.vml", u"urn:schemas-microsoft-com:vml");
  TXlsxDrawingLoader loader(package.Reader());
  TXlsxDrawingObject object;
  TDrawingPartsRowColSize sizes;
  // No relationship id is passed: the part is found by the relationship type shapeXml on the
  // selected VML drawing.
  loader.ReadDownRevDrawing(object, &sizes);
  EXPECT_EQ(object.ShapeId, 3);
  ASSERT_TRUE(object.Anchor.has_value());
  EXPECT_EQ(object.Anchor->Col1, 5);
  EXPECT_EQ(object.Anchor->Row2, 8);
}

// The two attributes combine into one placement: both give MoveAndSize, moving alone MoveNoSize,
// and neither NoMoveNoSize. They take effect only if both markers are present; otherwise the
// anchor passed in stays exactly as it was, placement included.
TEST(DrawingPartReader, FormControlAnchors) {
  const std::string markers =
      "<xdr:from><xdr:col>1</xdr:col><xdr:colOff>9525</xdr:colOff><xdr:row>2</xdr:row><xdr:rowOff>0</"
      "xdr:rowOff>"
      "</xdr:from><xdr:to><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>4</xdr:row><xdr:rowOff>0"
      "</xdr:rowOff></xdr:to>";
  struct Case {
    std::string xml;
    bool changed;
    TTbnAnchorType type;
  };
  const Case cases[] = {
      {"<anchor moveWithCells=\"1\" sizeWithCells=\"1\">" + markers + "</anchor>", true,
       TTbnAnchorType::MoveAndSize},
      {"<anchor moveWithCells=\"1\">" + markers + "</anchor>", true, TTbnAnchorType::MoveNoSize},
      {"<anchor>" + markers + "</anchor>", true, TTbnAnchorType::NoMoveNoSize},
      {"<anchor "
       "moveWithCells=\"1\"><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>"
       "<xdr:rowOff>0</xdr:rowOff></xdr:from></anchor>",
       false, TTbnAnchorType::MoveAndSize},
      {"<anchor moveWithCells=\"1\"/>", false, TTbnAnchorType::MoveAndSize}};
  for (const Case& c : cases) {
    const std::string xml =
        "<doc xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\">" + c.xml +
        "<after/></doc>";
    rtl::TMemoryStream stream;
    stream.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
    stream.SetPosition(0);
    TOpenXmlReader reader(stream);
    // The first call moves to the doc element, the second to the anchor, where ReadObjectAnchor
    // expects the reader to stand.
    reader.NextTag();
    reader.NextTag();
    TXlsxDrawingLoader loader(reader);
    // The starting values differ from those in the XML in every coordinate, so an anchor that was
    // not touched can't be mistaken for one that was read.
    TClientAnchor anchor = TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 9, 0, 9, 0, 10, 0, 10, 0);
    const TClientAnchor before = anchor;
    TDrawingPartsRowColSize sizes;
    loader.ReadObjectAnchor(anchor, &sizes);
    // The reader must have left the anchor element completely, also in the self-closing and
    // incomplete cases. Otherwise the caller would lose its place in the surrounding XML.
    EXPECT_EQ(reader.RecordLocalName(), u"after") << c.xml;
    if (!c.changed) {
      EXPECT_TRUE(anchor == before) << c.xml;
      continue;
    }
    EXPECT_EQ(anchor.AnchorType, c.type) << c.xml;
    EXPECT_EQ(anchor.Col1, 1);
    EXPECT_EQ(anchor.Row1, 2);
    // 9525 EMU is 1 px, or 16 units of a 64 px column.
    EXPECT_EQ(anchor.Get_Dx1(), 16);
    EXPECT_EQ(anchor.Col2, 3);
  }
}

TEST(DrawingParts, WrittenPartReadsBack) {
  std::vector<TXlsxDrawingObjectPtr> objects;
  // The offset of 32 units is exactly 2 px. It has to be a whole pixel, or rounding on writing
  // would make the comparison of the anchors fail.
  auto rect = NewObject(TObjectType::Rectangle, 2, TwoCell(TTbnAnchorType::MoveNoSize, 32));
  rect->Name = u"Box";
  rect->AltText = u"alt";
  rect->Fill = TSolidFill_Create(TDrawingColor::FromRgb(0, 0x80, 0));
  rect->FlipV = true;
  rect->Rotation = 45;
  rect->Printable = false;
  objects.push_back(std::move(rect));
  auto pic = NewObject(TObjectType::Picture, 3);
  // Position 1 gives the relationship id rId1, which in TDrawingFixture leads to the image.
  // Another position would find no picture on reading back.
  pic->BStorePos = 1;
  pic->ImageType = 2;
  objects.push_back(std::move(pic));
  const std::string xml = WriteObjects(std::move(objects)).Xml;
  TDrawingFixture f(xml);
  TFakeDrawing drawing;
  f.Read(drawing);
  ASSERT_EQ(drawing.Added.size(), 2u);
  const TXlsxDrawingObject& box = *drawing.Added[0];
  EXPECT_EQ(box.Name, u"Box");
  EXPECT_EQ(box.AltText, u"alt");
  EXPECT_TRUE(box.FlipV);
  // Written as -45 degrees because of the single flip, and negated once more on reading.
  EXPECT_DOUBLE_EQ(box.Rotation, 45);
  EXPECT_FALSE(box.Printable);
  ASSERT_TRUE(box.Anchor.has_value());
  EXPECT_TRUE(*box.Anchor == TwoCell(TTbnAnchorType::MoveNoSize, 32));
  EXPECT_TRUE(FillStylesEqual(box.Fill.get(), TSolidFill_Create(TDrawingColor::FromRgb(0, 0x80, 0)).get()));
  EXPECT_EQ(drawing.Added[1]->ObjectType, TObjectType::Picture);
  ASSERT_NE(drawing.Added[1]->BlipFill, nullptr);
  // No name was set, so this is the default one the writer made from kind and id; after reading it
  // is an ordinary name.
  EXPECT_EQ(drawing.Added[1]->Name, u"Picture 3");
}

// ---------------------------------------------------------------------------------------------
// The save with a drawing layer installed

namespace {

// Supplies the workbook-level answers a save asks for, with one visible sheet and no passwords.
class TDrawingSaveInterface final : public tabulon::testing::TParserWorkbook {
 public:
  TDrawingSaveInterface() { Sheets = {u"Sheet1"}; }
  std::int32_t Get_SheetCount() override { return static_cast<std::int32_t>(Sheets.size()); }
  // Sheet numbers start at 1 here while the vector starts at 0; a number out of range throws
  // through at().
  std::u16string GetSheetName(std::int32_t i) override { return Sheets.at(static_cast<std::size_t>(i - 1)); }
  TXlsSheetVisible GetSheetVisible(std::int32_t) override { return TXlsSheetVisible::Visible; }
  bool Get_RecommendReadOnly() override { return false; }
  bool Get_HasWorkbookPassword() override { return false; }
  bool Get_HasSharedWorkbookPassword() override { return false; }
  std::u16string GetStandardOLEProperty(std::int32_t) override { return {}; }
  std::int32_t Get_RecalcVersion() override { return 1; }
  bool Get_NeedsRecalc() override { return false; }
};

class TFakeDrawingSource : public IDrawingObjectsSource {
 public:
  TFakeChartParts Charts;
  // Builds the objects anew for each call, as the caller owns the result. The chart takes part in
  // the numbering and in the chart parts, which come from the same source.
  std::unique_ptr<IDrawingObjects> ForSheet(tabulon::TSheet&) override {
    auto drawing = std::make_unique<TFakeDrawing>();
    drawing->Objects.push_back(NewObject(TObjectType::Rectangle, 2));
    drawing->Objects.push_back(Chart(3));
    return drawing;
  }
  IXlsxChartParts& ChartParts() override { return Charts; }
};

}  // namespace

TEST(DrawingParts, SaveWritesTheDrawingOfTheInstalledLayer) {
  const auto save = [] {
    TDrawingSaveInterface xls;
    TWorkbook book{&xls, nullptr};
    book.NewFile();
    // The globals are completed before the sheet is inserted; both have to happen before the save.
    book.Globals().EnsureRequiredRecords(true);
    book.InsertSheets(false, -1, nullptr, 1, 0);
    rtl::TMemoryStream stream;
    SaveWorkbookAsXlsx(book, stream);
    stream.SetPosition(0);
    auto copy = std::make_unique<rtl::TMemoryStream>();
    // The bytes are copied to a stream on the heap, so that the caller can keep the package after
    // the local workbook and stream are gone.
    const std::vector<std::uint8_t> bytes(stream.Bytes().begin(), stream.Bytes().end());
    copy->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return copy;
  };
  const auto entry = [](rtl::TMemoryStream& stream, std::u16string_view name) {
    TZippyReader zip;
    zip.Open(stream, false);
    // A missing entry gives an empty string, so comparing with "" below means the part is absent
    // or has no content.
    if (!zip.FileExists(name)) return std::string();
    auto s = zip.GetFile(name);
    std::string bytes(static_cast<std::size_t>(s->GetSize()), '\0');
    if (!bytes.empty()) s->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
  };
  // Without a layer the sheet has no drawing part.
  std::unique_ptr<rtl::TMemoryStream> plain;
  {
    // A null layer is set explicitly, so the result does not depend on a layer that may have been
    // installed before.
    const TDrawingLayerScope none(nullptr);
    plain = save();
  }
  EXPECT_EQ(entry(*plain, u"xl/drawings/drawing1.xml"), "");

  TFakeDrawingSource source;
  std::unique_ptr<rtl::TMemoryStream> saved;
  {
    // The source is declared before this scope and so outlives it. The layer is installed just for
    // the save; the checks afterwards work on the bytes alone.
    const TDrawingLayerScope layer(&source);
    saved = save();
  }
  const std::string sheet = entry(*saved, u"xl/worksheets/sheet1.xml");
  EXPECT_TRUE(Has(sheet, "<drawing r:id=\"rId1\" />")) << sheet;
  const std::string sheetRels = entry(*saved, u"xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_TRUE(Has(sheetRels, "Target=\"../drawings/drawing1.xml\"")) << sheetRels;
  const std::string drawing = entry(*saved, u"xl/drawings/drawing1.xml");
  EXPECT_TRUE(Has(drawing, "name=\"Rectangle 2\"")) << drawing;
  EXPECT_TRUE(Has(drawing, "name=\"Chart 3\"")) << drawing;
  EXPECT_TRUE(Has(entry(*saved, u"xl/charts/chart1.xml"), "chartSpace"));
  EXPECT_EQ(source.Charts.Numbers.size(), 1u);
  const std::string types = entry(*saved, u"[Content_Types].xml");
  EXPECT_TRUE(Has(types, "/xl/drawings/drawing1.xml")) << types;
}

namespace {

// Writes the objects for every sheet asked; what a read adds goes to Read.
class TRoundTripSource : public IDrawingObjectsSource {
 public:
  TFakeChartParts Charts;
  std::vector<TXlsxDrawingObjectPtr> Read;
  // False while the package is written and true while it is read: one installed layer serves both
  // halves of the test, and this flag chooses which kind of sheet ForSheet returns.
  bool Reading = false;
  std::unique_ptr<IDrawingObjects> ForSheet(tabulon::TSheet&) override {
    if (Reading) return std::make_unique<TCollecting>(*this);
    auto drawing = std::make_unique<TFakeDrawing>();
    auto box = NewObject(TObjectType::Rectangle, 2, TwoCell(TTbnAnchorType::MoveNoSize));
    box->Name = u"Box";
    drawing->Objects.push_back(std::move(box));
    return drawing;
  }
  IXlsxChartParts& ChartParts() override { return Charts; }

 private:
  // The sheet object belongs to the reader and may be gone when the read ends. Objects are
  // therefore passed on to the owner, which the test still holds, instead of staying in Added.
  class TCollecting : public TFakeDrawing {
   public:
    explicit TCollecting(TRoundTripSource& owner) : owner_(owner) {}
    bool AddObject(TXlsxDrawingObjectPtr object) override {
      owner_.Read.push_back(std::move(object));
      return true;
    }

   private:
    TRoundTripSource& owner_;
  };
};

}  // namespace

TEST(DrawingParts, SheetReaderReadsTheDrawingOfTheInstalledLayer) {
  TRoundTripSource source;
  const TDrawingLayerScope layer(&source);
  TSheetWorld world;
  auto written = world.NewSheet();
  const TXlsxSheetSaveContext save = world.SaveContext();
  const std::vector<std::uint8_t> bytes = SavePackage(*written, save);
  // Has to be set between the save and the read. Left false, the objects would land in a temporary
  // fake and Read would stay empty.
  source.Reading = true;
  TSheetWorld again;
  auto sheet = ReadPackage(bytes, again, again.LoadContext());
  ASSERT_EQ(source.Read.size(), 1u);
  EXPECT_EQ(source.Read[0]->Name, u"Box");
  ASSERT_TRUE(source.Read[0]->Anchor.has_value());
  EXPECT_TRUE(*source.Read[0]->Anchor == TwoCell(TTbnAnchorType::MoveNoSize));
  // Nothing of the drawing stays kept.
  if (sheet->XlsxKeep != nullptr) {
    EXPECT_EQ(sheet->XlsxKeep->Slot(TXlsxSheetSlot::Drawing), nullptr);
    for (const auto& tree : sheet->XlsxKeep->Parts)
      EXPECT_EQ(tree->Relationship.Target.find(u"drawing"), std::u16string::npos);
  }
}

// An empty relationship id is tolerated by default: the link keeps its tooltip and has an empty
// Uri. With ErrorOnInvalidHyperlink set before the read, the same markup raises error 77.
TEST(DrawingPartReader, HyperlinksWithoutIdRaiseOnlyWhenAsked) {
  const std::string sp =
      "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"S\"><a:hlinkClick r:id=\"\" "
      "tooltip=\"tip\"/></xdr:cNvPr>"
      "<xdr:cNvSpPr/></xdr:nvSpPr></xdr:sp>";
  for (const bool raise : {false, true}) {
    TDrawingFixture f(Part(TwoCellXml(sp)));
    f.Loader().ErrorOnInvalidHyperlink = raise;
    TFakeDrawing drawing;
    if (raise) {
      EXPECT_EQ(XlsErrCode([&] { f.Read(drawing); }), 77);
      continue;
    }
    f.Read(drawing);
    ASSERT_EQ(drawing.Added.size(), 1u);
    ASSERT_TRUE(drawing.Added[0]->ClickLink.has_value());
    EXPECT_EQ(drawing.Added[0]->ClickLink->Tooltip, u"tip");
    EXPECT_TRUE(drawing.Added[0]->ClickLink->Uri.empty());
  }
}

// The schema allows cNvPr a single extLst. The control's own compatExt and the extension kept from
// an earlier read must therefore share it, with compatExt in front.
TEST(DrawingPartWriter, KeptExtensionsShareOneListWithTheControlsExtension) {
  auto control = NewObject(TObjectType::Button, 1026);
  control->IsFormControl = true;
  control->KeptExtensionXml = u"<a:ext uri=\"{B}\"><x:two xmlns:x=\"urn:x\" /></a:ext>";
  const std::string xml = WriteOne(std::move(control));
  EXPECT_EQ(Count(xml, "<a:extLst>"), 1u) << xml;
  EXPECT_TRUE(Has(xml, "spid=\"_x0000_s1026\" /></a:ext><a:ext uri=\"{B}\"><x:two")) << xml;
}

// An explicit noFill still produces a Fill object, as opposed to an absent one, which leaves it
// unset. HasFill carries the actual answer, so testing Fill for null is not enough to tell whether
// a shape is filled.
TEST(DrawingPartReader, NoFillIsReadAsNoFill) {
  struct Case {
    const char* fill;
    bool hasFill;
  };
  const Case cases[] = {{"<a:noFill/>", false},
                        {"<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>", true}};
  for (const Case& c : cases) {
    auto o = ReadOne(TwoCellXml(Sp("2", std::string("<xdr:spPr>") + c.fill + "<a:ln/></xdr:spPr>")));
    ASSERT_TRUE(o && o->Fill);
    EXPECT_EQ(o->HasFill, c.hasFill) << c.fill;
  }
}

// ---------------------------------------------------------------------------------------------
// Checked by openpyxl

namespace {

const std::vector<std::uint8_t> kOnePixelPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01,
    0x0D, 0x0A, 0x2D, 0xB4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Claims two pictures, so both objects in the test below have a media part, and returns the same
// bytes for each. The reference count of 1 marks both as being in use.
class TOnePictureStore : public IPictureStore {
 public:
  std::int32_t Count() const override { return 2; }
  std::int32_t References(std::int32_t) const override { return 1; }
  std::u16string ContentType(std::int32_t) const override { return u"image/png"; }
  std::vector<std::uint8_t> PictureData(std::int32_t) const override { return kOnePixelPng; }
};

}  // namespace

// Has an independent program read the package. The workbook and sheet parts are written by hand
// with just what a reader needs to get to the drawing, and the anchors it finds are compared with
// those in the model.
TEST(DrawingParts, OpenpyxlReadsThePicturesAtTheirAnchors) {
  if (!xlsxtest::HasOpenpyxl()) GTEST_SKIP() << "python3-openpyxl not installed";
  TWrittenPackage package([&](TOpenXmlWriter& w) {
    w.CreatePart(u"/xl/workbook.xml", kWorkbookContentType);
    w.CreateRelationshipFromUri(u"/", w.Namespaces().OfficeDocumentRelType, 1);
    w.WriteStartDocument(u"workbook", true);
    w.WriteStartElement(u"sheets", false);
    w.WriteStartElement(u"sheet", false);
    w.WriteAtt(u"name", u"Sheet1");
    w.WriteAtt(u"sheetId", std::int32_t{1});
    w.WriteRelationship(u"id", 1);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndDocument();
    w.CreatePart(u"/xl/worksheets/sheet1.xml",
                 u"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
    w.CreateRelationshipFromUri(u"/xl/workbook.xml", w.Namespaces().WorksheetRelType, 1);
    w.WriteStartDocument(u"worksheet", true);
    w.WriteStartElement(u"sheetData", false);
    w.WriteEndElement();
    w.WriteStartElement(u"drawing", false);
    // This id must match the first argument of WriteDrawing below, as the drawing is attached to
    // the sheet under that number.
    w.WriteRelationship(u"id", 1);
    w.WriteEndElement();
    w.WriteEndDocument();
    TFakeDrawing drawing;
    // Column 8 and 31 px (295275 EMU), row 1 and 12 px (114300 EMU) in 64 x 20 px cells.
    auto png = NewObject(TObjectType::Picture, 2,
                         TClientAnchor::Create(TTbnAnchorType::MoveNoSize, 1, 153, 8, 496, 5, 0, 10, 0));
    png->BStorePos = 1;
    png->ImageType = 3;
    drawing.Objects.push_back(std::move(png));
    auto second = NewObject(TObjectType::Picture, 3, TwoCell());
    second->BStorePos = 2;
    second->ImageType = 3;
    drawing.Objects.push_back(std::move(second));
    const TOnePictureStore store;
    TXlsxDrawingWriter d(w, store.Count());
    // The media parts come after the drawing, which refers to them by position: rId1 and rId2 for
    // the two pictures.
    d.WriteDrawing(1, drawing, u"/xl/worksheets/sheet1.xml", 1);
    d.WriteMedia(&store, nullptr);
  });
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("w77-drawing-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "pictures.xlsx").string();
  {
    const std::vector<std::uint8_t> bytes = package.Bytes();
    // Closed before the script starts, since buffered bytes might not have reached the file
    // otherwise.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // The script first parses each XML and relationship part, so malformed XML gives a non-zero
  // status even where openpyxl would not look at it. Then it prints the near corner of each
  // picture, one line per image.
  const std::string script =
      "import sys, zipfile, xml.dom.minidom, openpyxl\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for n in z.namelist():\n"
      "    if n.endswith('.xml') or n.endswith('.rels'): xml.dom.minidom.parseString(z.read(n))\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "for i in ws._images:\n"
      "    f = i.anchor._from\n"
      "    print(f.col, f.colOff, f.row, f.rowOff)\n";
  const std::string scriptPath = (dir / "check.py").string();
  {
    std::FILE* f = std::fopen(scriptPath.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  const auto [out, status] = xlsxtest::Shell(xlsxtest::Python() + " " + scriptPath + " " + path);
  // Removed before the expectations are checked; the output and status are already in variables at
  // this point.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << out;
  // The second line is the TwoCell() anchor: column 1 and row 1 without offsets. openpyxl counts
  // from 0 like the model, so no conversion is needed.
  EXPECT_EQ(out, "8 295275 1 114300\n1 0 1 0\n");
}

namespace {

// A text source with kept text and neutral answers for the rest: no margins of its own and no
// separate text object, so the writer has just KeptText to take the words from.
class TDrawingPartText : public IShapeTextSource {
 public:
  TDrawingRichString KeptText() const override { return TDrawingRichString::Create(u"Hello"); }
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
};

}  // namespace

TEST(DrawingParts, TextBoxesKeepTheirText) {
  const TDrawingPartText text;
  auto box = NewObject(TObjectType::Text, 2);
  // A plain pointer that the object doesn't own; text must live until the box has been written.
  box->TextSource = &text;
  const std::string xml = WriteOne(std::move(box));
  EXPECT_TRUE(Has(xml, "</xdr:spPr><xdr:txBody>")) << xml;
  EXPECT_TRUE(Has(xml, "<a:t>Hello</a:t>")) << xml;
  // ReadOne adds the root element itself, so the written root has to be cut off: the piece runs
  // from the start of the anchor to just before the closing wsDr.
  auto read = ReadOne(
      xml.substr(xml.find("<xdr:twoCellAnchor"), xml.rfind("</xdr:wsDr>") - xml.find("<xdr:twoCellAnchor")));
  ASSERT_TRUE(read && read->TextBody.has_value());
  EXPECT_EQ(read->TextBody->Text.ToString(), u"Hello");
}
