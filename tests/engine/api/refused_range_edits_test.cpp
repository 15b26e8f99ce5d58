// Every range edit, against everything that may refuse it, where the edit meets it: cutting it, in
// the room a move makes or in the gap a move leaves. A refused edit leaves the workbook as a fresh
// copy of it reads (its recalculated repeatable save, its cells, notes, merged ranges, objects and
// rule ranges); a made one saves in both formats and opens again as it was made. Around the block
// that refuses lie merged ranges, rules and notes across every band an edit shifts, so that an edit
// undone by shifting back what it shifted shows.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_public.h"
#include "engine/core/table_definition.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/tables/xlsx_pivot.h"
#include "fuzz/range_edit_fuzz_body.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"
#include "tests/engine/api/range_edit_states.h"
#include "tests/engine/api/xls_file_test_support.h"
#include "tests/engine/xlsx/picture_test_support.h"

namespace tabulon {
namespace {

using apitest::Bytes;
using apitest::Cells1;
using apitest::LastCol;
using apitest::Outcome;
using apitest::StateOf;
using apitest::TBookState;

const TTbnInsertMode kDown = TTbnInsertMode::ShiftRangeDown;
const TTbnInsertMode kRight = TTbnInsertMode::ShiftRangeRight;
const TTbnInsertMode kRows = TTbnInsertMode::ShiftRowDown;
const TTbnInsertMode kColumns = TTbnInsertMode::ShiftColRight;
const TTbnInsertMode kNoneDown = TTbnInsertMode::NoneDown;
const TTbnInsertMode kNoneRight = TTbnInsertMode::NoneRight;

// Sheet 1 is the source of copies from another sheet, sheet 2 the one edited; another workbook of
// one sheet is the source of copies from another workbook. The block that may refuse lies over
// D10:F12 of the sheet edited.
constexpr int kSource = 1;
constexpr int kEdited = 2;

enum class TRefuser {
  ArrayFormula,
  DataTable,
  Table,
  Merged,
  KeptNotes,
  KeptNotesOnTheSource,
  Ole,
  GridEdge,
  PivotTable,
  PivotTableWithPageFields
};

const char* NameOf(TRefuser r) {
  switch (r) {
    case TRefuser::ArrayFormula:
      return "an array formula";
    case TRefuser::DataTable:
      return "a data table";
    case TRefuser::Table:
      return "a table";
    case TRefuser::Merged:
      return "merged cells";
    case TRefuser::KeptNotes:
      return "notes kept as read";
    case TRefuser::KeptNotesOnTheSource:
      return "notes kept as read on the source";
    case TRefuser::Ole:
      return "an embedded object";
    case TRefuser::GridEdge:
      return "the last column of the grid";
    case TRefuser::PivotTable:
      return "a pivot table";
    case TRefuser::PivotTableWithPageFields:
      return "a pivot table with page fields";
  }
  return "";
}

void PrintTo(TRefuser r, std::ostream* os) { *os << NameOf(r); }

// Rows 1 to 20, columns A to L: row x 100 + column.
void FillValues(TXlsFile& x) {
  for (int r = 1; r <= 20; ++r)
    for (int c = 1; c <= 12; ++c) x.SetCellValue(r, c, r * 100.0 + c, -1);
}

// What an edit undone by shifting cells back would leave cut: merged ranges across column E below the
// block (C15:G15) and across row 11 right of it (H10:H12), across column K below K16 (J19:L19) and row
// 16 right of it (M15:M17); a rule over C14:G14, a validation over I9:I13 and, when asked, notes on
// E14 and I11.
void AddBystanders(TXlsFile& x, bool notes) {
  x.MergeCells(15, 3, 15, 7);
  x.MergeCells(10, 8, 12, 8);
  x.MergeCells(19, 10, 19, 12);
  x.MergeCells(15, 13, 17, 13);
  auto rule = TConditionalExpressionRule::Create(1, false, u"=C14>1405");
  rule->Get_FormatDef().ApplyFont.BoldAndItalic = true;
  rule->Get_FormatDef().Font.Style = TTbnFontStyles::Bold;
  x.AddConditionalFormat(TConditionalFormat::Create({Cells1(14, 3, 14, 7)}, {rule}, false));
  TDataValidationInfo below;
  below.ValidationType = TDataValidationDataType::Custom;
  below.FirstFormula = u"=I9<2000";
  x.AddDataValidation(Cells1(9, 9, 13, 9), below);
  if (!notes) return;
  x.SetComment(14, 5, TRichString(u"below"), u"Ann", nullptr);
  x.SetComment(11, 9, TRichString(u"beside"), u"Ann", nullptr);
}

void AddBlock(TXlsFile& x, TRefuser refuser) {
  switch (refuser) {
    case TRefuser::ArrayFormula: {
      TFormula f = TFormula::Create(u"{=A1:C3*10}");
      f.Span = TFormulaSpan::Create(3, 3, true);
      x.SetCellValue(10, 4, TCellValue(f), -1);
      break;
    }
    case TRefuser::DataTable:
      // The formula row D9:F9 and the input values C10:C12 around the results, the column input G1.
      for (int c = 4; c <= 6; ++c)
        x.SetCellValue(9, c, TFormula::Create(u"=G1*" + rtl::Utf8ToUtf16(std::to_string(c))), -1);
      for (int r = 10; r <= 12; ++r) x.SetCellValue(r, 3, r * 1.5, -1);
      x.SetWhatIfTable(Cells1(10, 4, 12, 6), TCellAddress(), TCellAddress::Create(1, 7));
      break;
    case TRefuser::Table: {
      for (int c = 4; c <= 6; ++c) x.SetCellValue(10, c, u"Head" + rtl::Utf8ToUtf16(std::to_string(c)), -1);
      std::shared_ptr<TTableDefinition> d = TTableDefinition_Create();
      d->Name = u"Block";
      d->Range = Cells1(10, 4, 12, 6);
      d->HasHeaderRow = true;
      x.AddTable(*d);
      break;
    }
    case TRefuser::Merged:
      x.MergeCells(10, 4, 12, 6);
      break;
    case TRefuser::GridEdge:
      // Content in the last column beside rows 11 and 16.
      x.SetCellValue(11, LastCol(), 3.0, -1);
      x.SetCellValue(16, LastCol(), 4.0, -1);
      break;
    default:
      break;
  }
}

// A picture-type shape the engine cannot build: the legacy drawing that holds it, and the notes'
// boxes with it, stay as read.
constexpr char kShapeNotBuilt[] =
    "<v:shape id=\"_x0000_s1030\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:96pt;"
    "margin-top:30pt;width:48pt;height:15pt;z-index:3\"><x:ClientData ObjectType=\"Pict\"><x:SizeWithCells/>"
    "<x:Anchor>3, 0, 3, 0, 4, 0, 4, 0</x:Anchor><x:CF>Pict</x:CF></x:ClientData></v:shape>";

// The workbook saved as a package whose only legacy drawing gets a shape it cannot build.
Bytes WithNotesKeptAsRead(TXlsFile& x) {
  return apitest::PackageWithPartsChanged(apitest::SaveToBytes(x, TFileFormats::Xlsx),
                                          [](const std::u16string& name, std::string& text) {
                                            if (name == u"xl/drawings/vmlDrawing1.vml")
                                              text.insert(text.rfind("</xml>"), kShapeNotBuilt);
                                          });
}

constexpr char kRelationshipKinds[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string RelationshipTo(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRelationshipKinds + type + "\" Target=\"" + target +
         "\"/>";
}

// The workbook saved as a package whose sheet edited has an OLE object embedded over E11:F12.
Bytes WithEmbeddedObject(TXlsFile& x) {
  const std::string objects =
      "<legacyDrawing r:id=\"rId90\"/><oleObjects><oleObject progId=\"Package\" dvAspect=\"DVASPECT_ICON\" "
      "shapeId=\"1025\" r:id=\"rId91\"/></oleObjects>";
  const std::string shapes =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap "
      "v:ext=\"edit\" data=\"1\"/></o:shapelayout><v:shapetype id=\"_x0000_t75\" coordsize=\"21600,21600\" "
      "o:spt=\"75\" path=\"m@4@5l@4@11@9@11@9@5xe\"/><v:shape id=\"Object 1\" o:spid=\"_x0000_s1025\" "
      "type=\"#_x0000_t75\" style=\"position:absolute;margin-left:200pt;margin-top:150pt;width:96pt;"
      "height:30pt;z-index:1\"><v:imagedata o:relid=\"rId1\" o:title=\"\"/><x:ClientData ObjectType=\"Pict\">"
      "<x:SizeWithCells/><x:Anchor>4, 0, 10, 0, 5, 30, 11, 10</x:Anchor><x:CF>Pict</x:CF>"
      "<x:AutoLine>False</x:AutoLine></x:ClientData></v:shape></xml>";
  const std::string png(test::kPicturePng.begin(), test::kPicturePng.end());
  const auto rels = [](const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
  };
  const auto override = [](const std::string& part, const std::string& type) {
    return "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
  };
  return apitest::PackageWithPartsChanged(
      apitest::SaveToBytes(x, TFileFormats::Xlsx),
      [&](const std::u16string& name, std::string& text) {
        if (name == u"xl/worksheets/sheet2.xml") text.insert(text.find("</worksheet>"), objects);
        if (name == u"[Content_Types].xml")
          text.insert(text.find("</Types>"),
                      override("/xl/drawings/vmlDrawing9.vml",
                               "application/vnd.openxmlformats-officedocument.vmlDrawing") +
                          override("/xl/media/image9.png", "image/png") +
                          override("/xl/embeddings/oleObject9.bin",
                                   "application/vnd.openxmlformats-officedocument.oleObject"));
      },
      {{u"xl/worksheets/_rels/sheet2.xml.rels",
        rels(RelationshipTo("rId90", "vmlDrawing", "../drawings/vmlDrawing9.vml") +
             RelationshipTo("rId91", "oleObject", "../embeddings/oleObject9.bin"))},
       {u"xl/drawings/vmlDrawing9.vml", shapes},
       {u"xl/drawings/_rels/vmlDrawing9.vml.rels",
        rels(RelationshipTo("rId1", "image", "../media/image9.png"))},
       {u"xl/media/image9.png", png},
       {u"xl/embeddings/oleObject9.bin", "an object"}});
}

const std::filesystem::path kPivotBook =
    std::filesystem::path(MORVANE_SHARED_TESTDATA) / "workbooks" / "ExcelPivotTableSample.xlsx";

// Puts what before the first of the tags that text holds, the last of them being its end tag.
void InsertBeforeFirst(std::string& text, std::initializer_list<const char*> tags, const std::string& what) {
  for (const char* tag : tags)
    if (const std::size_t at = text.find(tag); at != std::string::npos) return void(text.insert(at, what));
}

// Its row and column fields become its two page fields, which stand in the two rows above the blank
// row over its location.
void WithTwoPageFields(std::string& pivot) {
  for (const char* axis : {"axisRow", "axisCol"}) {
    const std::size_t at = pivot.find(axis);
    pivot.replace(at, std::string(axis).size(), "axisPage");
  }
  const std::size_t fields = pivot.find("<rowFields");
  pivot.replace(
      fields, pivot.find("<dataFields") - fields,
      "<rowItems count=\"1\"><i/></rowItems><colItems count=\"1\"><i/></colItems><pageFields "
      "count=\"2\"><pageField fld=\"0\" hier=\"-1\"/><pageField fld=\"2\" hier=\"-1\"/></pageFields>");
  const std::size_t end = pivot.find("/>", pivot.find("<location"));
  pivot.insert(end, " rowPageCount=\"2\" colPageCount=\"1\"");
}

// The workbook saved as a package whose sheet edited holds the first pivot table of the shared pivot
// workbook, laid over the block D10:F12 or the range given, with its cache, which reads sheet 1;
// with pages, its page fields stand over D7:E8 above the blank row 9.
Bytes WithPivotTable(TXlsFile& x, const std::string& location = "D10:F12", bool pages = false) {
  const Bytes sample = apitest::ReadFile(kPivotBook);
  std::string pivot = apitest::PartText(sample, u"xl/pivotTables/pivotTable1.xml");
  const std::size_t ref = pivot.find(" ref=\"", pivot.find("<location"));
  pivot.replace(ref, pivot.find('"', ref + 6) + 1 - ref, " ref=\"" + location + "\"");
  if (pages) WithTwoPageFields(pivot);
  std::string cache = apitest::PartText(sample, u"xl/pivotCache/pivotCacheDefinition1.xml");
  const std::size_t sheet = cache.find("sheet=\"Tabelle1\"");
  cache.replace(sheet, 16, "sheet=\"" + rtl::Utf16ToUtf8(x.GetSheetName(kSource)) + "\"");
  const Bytes saved = apitest::SaveToBytes(x, TFileFormats::Xlsx);
  const std::u16string sheetRels = u"xl/worksheets/_rels/sheet2.xml.rels";
  const std::string toPivot = RelationshipTo("rId91", "pivotTable", "../pivotTables/pivotTable1.xml");
  std::vector<std::pair<std::u16string, std::string>> added = {
      {u"xl/pivotTables/pivotTable1.xml", pivot},
      {u"xl/pivotTables/_rels/pivotTable1.xml.rels",
       apitest::PartText(sample, u"xl/pivotTables/_rels/pivotTable1.xml.rels")},
      {u"xl/pivotCache/pivotCacheDefinition1.xml", cache}};
  const bool sheetHasRels = !apitest::PartText(saved, sheetRels).empty();
  if (!sheetHasRels)
    added.emplace_back(sheetRels,
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                           toPivot + "</Relationships>");
  const std::string kinds = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  return apitest::PackageWithPartsChanged(
      saved,
      [&](const std::u16string& name, std::string& text) {
        if (name == sheetRels) InsertBeforeFirst(text, {"</Relationships>"}, toPivot);
        if (name == u"xl/_rels/workbook.xml.rels")
          InsertBeforeFirst(
              text, {"</Relationships>"},
              RelationshipTo("rId90", "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"));
        if (name == u"xl/workbook.xml")
          InsertBeforeFirst(text,
                            {"<smartTagPr", "<webPublishing", "<fileRecoveryPr", "<extLst", "</workbook>"},
                            "<pivotCaches><pivotCache cacheId=\"0\" r:id=\"rId90\"/></pivotCaches>");
        if (name == u"[Content_Types].xml")
          InsertBeforeFirst(
              text, {"</Types>"},
              "<Override PartName=\"/xl/pivotTables/pivotTable1.xml\" ContentType=\"" + kinds +
                  "pivotTable+xml\"/><Override PartName=\"/xl/pivotCache/pivotCacheDefinition1.xml\" "
                  "ContentType=\"" +
                  kinds + "pivotCacheDefinition+xml\"/>");
      },
      added);
}

// The workbook with its block, and the other workbook copies may come from.
struct TBooks {
  std::unique_ptr<TXlsFile> Book;
  std::unique_ptr<TXlsFile> Other;
};

std::unique_ptr<TXlsFile> Opened(const Bytes& package) {
  auto xls = std::make_unique<TXlsFile>(true);
  auto in = apitest::MemoryStream(package);
  xls->Open(*in);
  return xls;
}

// Rows 1 to 20 of a source sheet, columns A and B text in row 10, as a table's header cells must
// hold.
void FillSource(TXlsFile& x) {
  FillValues(x);
  x.SetCellValue(10, 1, u"Left", -1);
  x.SetCellValue(10, 2, u"Right", -1);
}

std::unique_ptr<TXlsFile> MakeBook(TRefuser refuser) {
  auto x = std::make_unique<TXlsFile>(true);
  x->NewFile(2);
  x->Set_ActiveSheet(kEdited);
  FillValues(*x);
  x->Set_ActiveSheet(kSource);
  FillSource(*x);
  if (refuser == TRefuser::KeptNotesOnTheSource)
    x->SetComment(17, 1, TRichString(u"source"), u"Ann", nullptr);
  x->Set_ActiveSheet(kEdited);
  AddBystanders(*x, refuser != TRefuser::KeptNotesOnTheSource && refuser != TRefuser::Ole);
  AddBlock(*x, refuser);
  if (refuser == TRefuser::KeptNotes || refuser == TRefuser::KeptNotesOnTheSource)
    return Opened(WithNotesKeptAsRead(*x));
  if (refuser == TRefuser::Ole) return Opened(WithEmbeddedObject(*x));
  if (refuser == TRefuser::PivotTable) return Opened(WithPivotTable(*x));
  if (refuser == TRefuser::PivotTableWithPageFields) return Opened(WithPivotTable(*x, "D10:F12", true));
  return x;
}

std::unique_ptr<TXlsFile> MakeOther(TRefuser refuser) {
  auto x = std::make_unique<TXlsFile>(true);
  x->NewFile(1);
  FillSource(*x);
  if (refuser != TRefuser::KeptNotesOnTheSource) return x;
  x->SetComment(17, 1, TRichString(u"source"), u"Ann", nullptr);
  return Opened(WithNotesKeptAsRead(*x));
}

// The other workbook only when the edit copies from it.
TBooks MakeBooks(TRefuser refuser, bool withOther) {
  TBooks books{MakeBook(refuser), withOther ? MakeOther(refuser) : std::make_unique<TXlsFile>(true)};
  books.Book->Set_ActiveSheet(kEdited);
  return books;
}

enum class TKind { Insert, CopyOnSheet, CopyFromAnother, Move, Delete, Sort, Subtotal };

// What an edit must make of a pivot table.
enum class TPivotFate {
  // Refused naming it, or made leaving it over its cells.
  Any,
  // It would cut it: refused naming it.
  Cut,
  // It takes it whole along, or away from the cells it shifts: made, the pivot table over its cells.
  Whole,
  // It deletes all of its cells: made, and the pivot table goes with them.
  Gone
};

struct TEdit {
  std::string Name;
  TKind Kind;
  // How it shifts cells, if it does.
  TTbnInsertMode Mode;
  std::function<void(TXlsFile& book, TXlsFile& other)> Do;
  // For the pivot table over D10:F12, and for the one whose page fields stand above it in D7:E8
  // (over the blank row 9): D7:F12 in all. Edits made for pivot tables only have a fate for both.
  TPivotFate Plain = TPivotFate::Any;
  TPivotFate Paged = TPivotFate::Any;
};

const char* ModeName(TTbnInsertMode m) {
  switch (m) {
    case TTbnInsertMode::NoneDown:
      return "no shift down";
    case TTbnInsertMode::NoneRight:
      return "no shift right";
    case TTbnInsertMode::ShiftRangeDown:
      return "cells down";
    case TTbnInsertMode::ShiftRangeRight:
      return "cells right";
    case TTbnInsertMode::ShiftRowDown:
      return "whole rows";
    case TTbnInsertMode::ShiftColRight:
      return "whole columns";
  }
  return "";
}

constexpr std::array<TTbnInsertMode, 6> kModes = {kNoneDown, kNoneRight, kDown, kRight, kRows, kColumns};

// Where a copy into the block's band or a move that makes room there lands, 1-based: cells down at E
// (beside D), cells right at row 11 (below row 10), whole rows at 11, whole columns at E, and without
// shifting onto E11.
std::pair<int, int> IntoTheBlock(TTbnInsertMode m) {
  switch (m) {
    case TTbnInsertMode::ShiftRangeDown:
      return {10, 5};
    case TTbnInsertMode::ShiftRangeRight:
      return {11, 4};
    case TTbnInsertMode::ShiftRowDown:
      return {11, 1};
    case TTbnInsertMode::ShiftColRight:
      return {1, 5};
    default:
      return {11, 5};
  }
}

// K16, far from the block, as whole rows and columns land: row 16, column K.
std::pair<int, int> FarAway(TTbnInsertMode m) {
  if (m == kRows) return {16, 1};
  if (m == kColumns) return {1, 11};
  return {16, 11};
}

std::vector<TEdit> Edits() {
  std::vector<TEdit> edits;
  const auto add = [&edits](std::string name, TKind kind, TTbnInsertMode mode,
                            std::function<void(TXlsFile&, TXlsFile&)> edit) {
    if (kind != TKind::Sort && kind != TKind::Subtotal) name += std::string(" ") + ModeName(mode);
    edits.push_back({std::move(name), kind, mode, std::move(edit)});
  };
  // Cells inserted across the block.
  for (const TTbnInsertMode m : {kDown, kRight, kRows, kColumns}) {
    const auto [row, col] = IntoTheBlock(m);
    add("insert", TKind::Insert, m, [row, col, m](TXlsFile& x, TXlsFile&) {
      x.InsertAndCopyRange(Cells1(row, col, row, col), row, col, 1, m, kCopyModeNoContents);
    });
  }
  for (const TTbnInsertMode m : kModes) {
    const auto [row, col] = IntoTheBlock(m);
    const TXlsCellRange pair = Cells1(17, 1, 18, 2);
    // A17:B18's copies into the block's band, from the sheet itself, another sheet, another workbook.
    add("copy into the block", TKind::CopyOnSheet, m,
        [=](TXlsFile& x, TXlsFile&) { x.InsertAndCopyRange(pair, row, col, 1, m, 0); });
    add("copy from another sheet into the block", TKind::CopyFromAnother, m,
        [=](TXlsFile& x, TXlsFile&) { x.InsertAndCopyRange(pair, row, col, 1, m, 0, &x, kSource); });
    add("copy from another workbook into the block", TKind::CopyFromAnother, m,
        [=](TXlsFile& x, TXlsFile& other) { x.InsertAndCopyRange(pair, row, col, 1, m, 0, &other, 1); });
    // Part of the block copied far away.
    const auto [farRow, farCol] = FarAway(m);
    add("copy of part of the block", TKind::CopyOnSheet, m,
        [=](TXlsFile& x, TXlsFile&) { x.InsertAndCopyRange(Cells1(11, 5, 12, 6), farRow, farCol, 1, m, 0); });
  }
  for (const TTbnInsertMode m : kModes) {
    const auto [farRow, farCol] = FarAway(m);
    const auto [row, col] = IntoTheBlock(m);
    // Cutting the block: E11 moved far away.
    add("move of part of the block", TKind::Move, m,
        [=](TXlsFile& x, TXlsFile&) { x.MoveRange(Cells1(11, 5, 11, 5), farRow, farCol, m, true); });
    // In the room the move makes: K16 moved into the block's band, cells down at E8 and right at B11.
    const int roomRow = m == kDown ? 8 : row;
    const int roomCol = m == kRight ? 2 : col;
    const int fromRow = m == kColumns ? 1 : 16;
    const int fromCol = m == kRows ? 1 : 11;
    add("move into the block's room", TKind::Move, m, [=](TXlsFile& x, TXlsFile&) {
      x.MoveRange(Cells1(fromRow, fromCol, fromRow, fromCol), roomRow, roomCol, m, true);
    });
  }
  // In the gap the move leaves: E8 moved away with cells down, B11 with cells right.
  add("move leaving a gap over the block", TKind::Move, kDown,
      [](TXlsFile& x, TXlsFile&) { x.MoveRange(Cells1(8, 5, 8, 5), 16, 11, kDown, true); });
  add("move leaving a gap over the block", TKind::Move, kRight,
      [](TXlsFile& x, TXlsFile&) { x.MoveRange(Cells1(11, 2, 11, 2), 16, 11, kRight, true); });
  for (const TTbnInsertMode m : {kDown, kRight, kRows, kColumns, kNoneDown}) {
    add("delete", TKind::Delete, m,
        [m](TXlsFile& x, TXlsFile&) { x.DeleteRange(kEdited, kEdited, Cells1(11, 5, 11, 5), m, true); });
  }
  for (const TTbnInsertMode m : {kDown, kRows}) {
    add("delete over both sheets", TKind::Delete, m,
        [m](TXlsFile& x, TXlsFile&) { x.DeleteRange(kSource, kEdited, Cells1(11, 5, 11, 5), m, true); });
  }
  // The whole block shifted along, moved or deleted: lines before it, cells over exactly its columns
  // (rows) or a band holding them, on one sheet or both; with the pivot table's page fields or not.
  const auto pivotEdit = [&](std::string name, TKind kind, TTbnInsertMode mode, TPivotFate plain,
                             TPivotFate paged, std::function<void(TXlsFile&, TXlsFile&)> edit) {
    add("pivot table: " + std::move(name), kind, mode, std::move(edit));
    edits.back().Plain = plain;
    edits.back().Paged = paged;
  };
  const TPivotFate whole = TPivotFate::Whole;
  const TPivotFate cut = TPivotFate::Cut;
  const TPivotFate gone = TPivotFate::Gone;
  const auto insertRow = [](int row) {
    return [row](TXlsFile& x, TXlsFile&) {
      x.InsertAndCopyRange(Cells1(row, 1, row, 1), row, 1, 1, kRows, kCopyModeNoContents);
    };
  };
  const auto deleteRows = [](int first, int last, TTbnInsertMode mode = kRows, int left = 1, int right = 1) {
    return [=](TXlsFile& x, TXlsFile&) {
      x.DeleteRange(kEdited, kEdited, Cells1(first, left, last, right), mode, true);
    };
  };
  pivotEdit("insert above", TKind::Insert, kRows, whole, whole, insertRow(5));
  pivotEdit("insert left", TKind::Insert, kColumns, whole, whole, [](TXlsFile& x, TXlsFile&) {
    x.InsertAndCopyRange(Cells1(1, 2, 1, 2), 1, 2, 2, kColumns, kCopyModeNoContents);
  });
  pivotEdit("insert over its columns", TKind::Insert, kDown, whole, whole, [](TXlsFile& x, TXlsFile&) {
    x.InsertAndCopyRange(Cells1(5, 4, 5, 6), 5, 4, 1, kDown, kCopyModeNoContents);
  });
  pivotEdit("insert over its body's rows", TKind::Insert, kRight, whole, cut, [](TXlsFile& x, TXlsFile&) {
    x.InsertAndCopyRange(Cells1(10, 2, 12, 2), 10, 2, 1, kRight, kCopyModeNoContents);
  });
  pivotEdit("insert over all its rows", TKind::Insert, kRight, whole, whole, [](TXlsFile& x, TXlsFile&) {
    x.InsertAndCopyRange(Cells1(7, 2, 12, 2), 7, 2, 1, kRight, kCopyModeNoContents);
  });
  pivotEdit("delete above", TKind::Delete, kDown, whole, whole, deleteRows(5, 6, kDown, 3, 7));
  pivotEdit("delete above over both sheets", TKind::Delete, kRows, whole, whole,
            [](TXlsFile& x, TXlsFile&) { x.DeleteRange(kSource, kEdited, Cells1(5, 1, 5, 1), kRows, true); });
  pivotEdit("move its body", TKind::Move, kNoneDown, whole, cut,
            [](TXlsFile& x, TXlsFile&) { x.MoveRange(Cells1(10, 4, 12, 6), 3, 8, kNoneDown, true); });
  pivotEdit("move its body and the blank row", TKind::Move, kDown, whole, cut,
            [](TXlsFile& x, TXlsFile&) { x.MoveRange(Cells1(9, 4, 12, 6), 2, 8, kDown, true); });
  pivotEdit("move all of it", TKind::Move, kNoneDown, whole, whole,
            [](TXlsFile& x, TXlsFile&) { x.MoveRange(Cells1(7, 4, 12, 6), 3, 8, kNoneDown, true); });
  pivotEdit("move all of it", TKind::Move, kDown, whole, whole,
            [](TXlsFile& x, TXlsFile&) { x.MoveRange(Cells1(6, 4, 12, 6), 2, 8, kDown, true); });
  // Lines of the page fields and the blank row, and the body's first line.
  pivotEdit("insert at its first page field", TKind::Insert, kRows, whole, whole, insertRow(7));
  pivotEdit("insert between its page fields", TKind::Insert, kRows, whole, cut, insertRow(8));
  pivotEdit("insert under its page fields", TKind::Insert, kRows, whole, cut, insertRow(9));
  pivotEdit("insert at its body's top", TKind::Insert, kRows, whole, cut, insertRow(10));
  pivotEdit("copy between its page fields", TKind::CopyOnSheet, kRows, whole, cut,
            [](TXlsFile& x, TXlsFile&) { x.InsertAndCopyRange(Cells1(17, 1, 18, 2), 8, 1, 1, kRows, 0); });
  pivotEdit("insert into its page fields", TKind::Insert, kDown, whole, cut, [](TXlsFile& x, TXlsFile&) {
    x.InsertAndCopyRange(Cells1(8, 4, 8, 6), 8, 4, 1, kDown, kCopyModeNoContents);
  });
  pivotEdit("insert beside a page field", TKind::Insert, kRight, whole, cut, [](TXlsFile& x, TXlsFile&) {
    x.InsertAndCopyRange(Cells1(8, 2, 8, 2), 8, 2, 1, kRight, kCopyModeNoContents);
  });
  pivotEdit("move into its page fields' room", TKind::Move, kDown, cut, cut,
            [](TXlsFile& x, TXlsFile&) { x.MoveRange(Cells1(16, 11, 16, 11), 8, 5, kDown, true); });
  pivotEdit("delete a page field's row", TKind::Delete, kRows, whole, cut, deleteRows(8, 8));
  pivotEdit("delete the blank row", TKind::Delete, kRows, whole, cut, deleteRows(9, 9));
  pivotEdit("delete the blank row's cells", TKind::Delete, kDown, whole, cut, deleteRows(9, 9, kDown, 4, 6));
  pivotEdit("sort of columns along a page field", TKind::Sort, kNoneRight, whole, cut,
            [](TXlsFile& x, TXlsFile&) {
              const std::int32_t row[] = {8};
              const TSortOrder descending[] = {TSortOrder::Descending};
              x.Sort(Cells1(8, 3, 8, 7), false, row, descending, nullptr, 0);
            });
  // All of its cells deleted: its body's, or with its page fields'.
  pivotEdit("delete its body's rows", TKind::Delete, kRows, gone, cut, deleteRows(10, 12));
  pivotEdit("delete its body's cells", TKind::Delete, kDown, gone, cut, deleteRows(10, 12, kDown, 4, 6));
  pivotEdit("delete all its rows", TKind::Delete, kRows, gone, gone, deleteRows(7, 12));
  pivotEdit("delete all its cells", TKind::Delete, kDown, gone, gone, deleteRows(7, 12, kDown, 4, 6));
  pivotEdit("delete all its cells", TKind::Delete, kRight, gone, gone, deleteRows(7, 12, kRight, 4, 6));
  pivotEdit("delete its columns", TKind::Delete, kColumns, gone, gone, deleteRows(1, 1, kColumns, 4, 6));
  pivotEdit(
      "delete all its rows over both sheets", TKind::Delete, kRows, gone, gone,
      [](TXlsFile& x, TXlsFile&) { x.DeleteRange(kSource, kEdited, Cells1(7, 1, 12, 1), kRows, true); });
  // A total row after each row of A1:B20 (every value of A is a group of its own): rows go in above
  // the block before others go in through it.
  add("subtotals through the block", TKind::Subtotal, kRows, [](TXlsFile& x, TXlsFile&) {
    const std::int32_t summed[] = {2};
    x.Subtotal(Cells1(1, 1, 20, 2), 1, 9, summed, u"Total");
  });
  const TSortOrder descending[] = {TSortOrder::Descending};
  add("sort of rows through the block", TKind::Sort, kNoneDown, [=](TXlsFile& x, TXlsFile&) {
    const std::int32_t column[] = {5};
    x.Sort(Cells1(9, 5, 13, 5), true, column, descending, nullptr, 0);
  });
  add("sort of columns through the block", TKind::Sort, kNoneRight, [=](TXlsFile& x, TXlsFile&) {
    const std::int32_t row[] = {11};
    x.Sort(Cells1(11, 3, 11, 7), false, row, descending, nullptr, 0);
  });
  return edits;
}

bool IsPivot(TRefuser refuser) {
  return refuser == TRefuser::PivotTable || refuser == TRefuser::PivotTableWithPageFields;
}

TPivotFate FateOf(TRefuser refuser, const TEdit& edit) {
  if (refuser == TRefuser::PivotTable) return edit.Plain;
  return refuser == TRefuser::PivotTableWithPageFields ? edit.Paged : TPivotFate::Any;
}

// The notes of another sheet concern copies from it, an embedded object copies, merged cells sorts
// (every book has merged ranges across the bands the other edits shift), the grid's last column
// what pushes cells right; the edits made for pivot tables, the pivot tables, whose locations are
// ranges of their own that must follow them, or go.
bool Tried(TRefuser refuser, const TEdit& edit) {
  if (edit.Plain != TPivotFate::Any || edit.Paged != TPivotFate::Any) return IsPivot(refuser);
  switch (refuser) {
    case TRefuser::KeptNotesOnTheSource:
      return edit.Kind == TKind::CopyFromAnother;
    case TRefuser::Ole:
      return edit.Kind == TKind::CopyOnSheet || edit.Kind == TKind::CopyFromAnother;
    case TRefuser::Merged:
      return edit.Kind == TKind::Sort;
    case TRefuser::GridEdge:
      return edit.Kind != TKind::Delete && edit.Kind != TKind::Sort &&
             (edit.Mode == kRight || edit.Mode == kColumns);
    default:
      return true;
  }
}

constexpr TRefuser kRefusers[] = {TRefuser::ArrayFormula, TRefuser::DataTable,
                                  TRefuser::Table,        TRefuser::Merged,
                                  TRefuser::KeptNotes,    TRefuser::KeptNotesOnTheSource,
                                  TRefuser::Ole,          TRefuser::GridEdge,
                                  TRefuser::PivotTable,   TRefuser::PivotTableWithPageFields};

// Where the pivot table of the sheet edited lies, 1-based: its location, or its extent with the page
// fields and the blank row; null without one.
TXlsCellRange PivotLocation(TXlsFile& x, bool extent = false) {
  const TXlsxPivotTableList& pivots = *x.Workbook().Sheets().Get_Item(kEdited - 1)->PivotTables;
  if (pivots.Get_Count() != 1 || pivots.Get_Item(0)->Location() == nullptr) return TXlsCellRange::Null();
  return (extent ? pivots.Get_Item(0)->Extent() : pivots.Get_Item(0)->Location()->Range).Inc();
}

double NumberAt(TXlsFile& x, int row, int col) {
  std::int32_t xf = -1;
  const TCellValue v = x.GetCellValue(kEdited, row, col, xf);
  return v.IsNumber() ? v.AsNumber() : -1;
}

// Whether a cell of the sheet edited, where the edits put them, holds the number.
bool OnTheSheet(TXlsFile& x, double value) {
  for (int r = 1; r <= 40; ++r)
    for (int c = 1; c <= 24; ++c)
      if (NumberAt(x, r, c) == value) return true;
  return false;
}

// A made edit leaves the pivot table's extent over its cells, wherever they went: each value of
// D10:F12 (D7:F12 with the page fields) lies at its place in the extent, unless an edit that shifts
// nothing wrote over it (it is then nowhere on the sheet).
void ExpectPivotOverItsCells(TXlsFile& x, bool shifts, int firstRow) {
  const TXlsCellRange at = PivotLocation(x, true);
  ASSERT_FALSE(at.IsNull());
  const int rows = 12 - firstRow + 1;
  ASSERT_TRUE(at.RowCount() == rows && at.ColCount() == 3) << apitest::Ref(at);
  EXPECT_EQ(apitest::Ref(PivotLocation(x)),
            apitest::Ref(Cells1(at.Bottom - 2, at.Left, at.Bottom, at.Right)));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 3; ++c) {
      const double value = (firstRow + r) * 100 + 4 + c;
      if (NumberAt(x, at.Top + r, at.Left + c) == value || (!shifts && !OnTheSheet(x, value))) continue;
      ADD_FAILURE() << apitest::Ref(Cells1(firstRow + r, 4 + c, firstRow + r, 4 + c))
                    << " is not at its place in the pivot table over " << apitest::Ref(at);
    }
}

// A pivot table deleted whole leaves nothing of itself: no pivot table on the sheet, and a save with
// no pivot table or pivot cache part and no pivot cache listed.
void ExpectPivotGone(TXlsFile& x) {
  const TXlsxPivotTableList& pivots = *x.Workbook().Sheets().Get_Item(kEdited - 1)->PivotTables;
  EXPECT_EQ(pivots.Get_Count(), 0);
  const Bytes saved = apitest::SaveToBytes(x, TFileFormats::Xlsx);
  for (const std::u16string& name : apitest::PartNames(saved))
    EXPECT_EQ(name.find(u"pivot"), std::u16string::npos) << rtl::Utf16ToUtf8(name);
  EXPECT_EQ(apitest::PartText(saved, u"xl/workbook.xml").find("pivotCache"), std::string::npos);
}

class RefusedRangeEdits : public ::testing::TestWithParam<TRefuser> {};

TEST_P(RefusedRangeEdits, ARefusedEditLeavesTheBookAsAFreshCopyAndAMadeOneReopens) {
  const TRefuser refuser = GetParam();
  const bool pivot = IsPivot(refuser);
  // The first row of the pivot table's cells: its page fields' with them.
  const int firstRow = refuser == TRefuser::PivotTableWithPageFields ? 7 : 10;
  if (pivot && !std::filesystem::exists(kPivotBook)) GTEST_SKIP() << "shared testdata not present";
  // A fresh copy of the book, as every refused edit must leave it.
  std::optional<TBookState> expected;
  int refused = 0;
  for (const TEdit& edit : Edits()) {
    if (!Tried(refuser, edit)) continue;
    SCOPED_TRACE(edit.Name);
    TBooks books = MakeBooks(refuser, edit.Name.find("another workbook") != std::string::npos);
    TXlsFile& xls = *books.Book;
    // The first recalculation settles the repeatable save.
    fuzz_range_edit::RepeatableBytes(xls);
    const std::string outcome = Outcome([&] { edit.Do(xls, *books.Other); }, true);
    const TPivotFate fate = FateOf(refuser, edit);
    if (fate == TPivotFate::Whole || fate == TPivotFate::Gone) {
      EXPECT_EQ(outcome, "made");
    }
    if (fate == TPivotFate::Cut) {
      EXPECT_NE(outcome, "made");
    }
    if (outcome != "made") {
      ++refused;
      if (!expected) {
        TBooks fresh = MakeBooks(refuser, false);
        fuzz_range_edit::RepeatableBytes(*fresh.Book);
        expected = StateOf(*fresh.Book);
      }
      xls.Set_ActiveSheet(kEdited);
      const TBookState after = StateOf(xls);
      apitest::ExpectSameLines(after.Lines, expected->Lines);
      EXPECT_FALSE(expected->Saved.empty());
      EXPECT_TRUE(after.Saved == expected->Saved) << outcome;
      if (pivot) {
        EXPECT_EQ(apitest::Ref(PivotLocation(xls)), "D10:F12");
        EXPECT_NE(outcome.find("pivot table \"PivotTable1\""), std::string::npos) << outcome;
      }
      continue;
    }
    const bool shifts = edit.Kind == TKind::Sort || (edit.Mode != kNoneDown && edit.Mode != kNoneRight);
    const auto expectPivot = [&](TXlsFile& x) {
      if (fate == TPivotFate::Gone) {
        ExpectPivotGone(x);
      } else {
        ExpectPivotOverItsCells(x, shifts, firstRow);
      }
    };
    if (pivot) expectPivot(xls);
    for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
      SCOPED_TRACE(format == TFileFormats::Xls ? "reopened .xls" : "reopened .xlsx");
      std::unique_ptr<TXlsFile> again;
      EXPECT_EQ(Outcome([&] { again = apitest::SavedAndReopened(xls, format); }, true), "made");
      // A binary save leaves Open XML pivot tables out.
      if (pivot && again != nullptr && format == TFileFormats::Xlsx) expectPivot(*again);
    }
  }
  // The block refuses some of the edits tried with it.
  EXPECT_GT(refused, 0);
}

// A pivot table whose cells are not stored yet (one written to be refreshed on opening) lies over the
// grid's last rows or columns: lines inserted before it would squeeze it there, or push it off.
TEST(PivotTableRangeEdits, APivotTablePushedPastTheGridsEndIsRefusedBeforeAnythingChanges) {
  if (!std::filesystem::exists(kPivotBook)) GTEST_SKIP() << "shared testdata not present";
  const std::string lastRows =
      "D" + std::to_string(apitest::LastRow() - 1) + ":F" + std::to_string(apitest::LastRow());
  const std::string lastCols = apitest::Ref(Cells1(10, LastCol() - 2, 12, LastCol()));
  struct TCase {
    const char* Name;
    std::string Location;
    std::function<void(TXlsFile&)> Do;
    const char* Refusal;
  };
  const TCase cases[] = {
      {"a whole row", lastRows,
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(5, 1, 5, 1), 5, 1, 1, kRows, kCopyModeNoContents); },
       "xls 49"},
      {"two whole rows", lastRows,
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(5, 1, 5, 1), 5, 1, 2, kRows, kCopyModeNoContents); },
       "xls 49"},
      {"cells down over its columns", lastRows,
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(5, 3, 5, 7), 5, 3, 1, kDown, kCopyModeNoContents); },
       "xls 49"},
      {"a whole column", lastCols,
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 2, 1, 2), 1, 2, 1, kColumns, kCopyModeNoContents); },
       "xls 50"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto make = [&] {
      auto x = std::make_unique<TXlsFile>(true);
      x->NewFile(2);
      x->Set_ActiveSheet(kEdited);
      FillValues(*x);
      auto opened = Opened(WithPivotTable(*x, c.Location));
      opened->Set_ActiveSheet(kEdited);
      fuzz_range_edit::RepeatableBytes(*opened);
      return opened;
    };
    const std::unique_ptr<TXlsFile> xls = make();
    const std::string before = apitest::Ref(PivotLocation(*xls));
    EXPECT_EQ(Outcome([&] { c.Do(*xls); }).substr(0, 6), c.Refusal);
    EXPECT_EQ(apitest::Ref(PivotLocation(*xls)), before);
    const std::unique_ptr<TXlsFile> fresh = make();
    const TBookState after = StateOf(*xls);
    const TBookState expected = StateOf(*fresh);
    apitest::ExpectSameLines(after.Lines, expected.Lines);
    EXPECT_TRUE(after.Saved == expected.Saved);
  }
}

// A table whose cells hold nothing (one without a header row) lies over the grid's last rows or
// columns: lines inserted before it would squeeze it there, or push it off. Another table the
// insertion moves is listed after it, so that an insertion refused part way would have moved that
// one already.
TEST(TableRangeEdits, ATablePushedPastTheGridsEndIsRefusedBeforeAnythingChanges) {
  struct TCase {
    const char* Name;
    // The empty table over the last rows (else columns) of D:F (rows 10 to 12).
    bool LastRows;
    std::function<void(TXlsFile&)> Do;
    const char* Refusal;
  };
  const TCase cases[] = {
      {"a whole row", true,
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(5, 1, 5, 1), 5, 1, 1, kRows, kCopyModeNoContents); },
       "xls 49"},
      {"three whole rows", true,
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(5, 1, 5, 1), 5, 1, 3, kRows, kCopyModeNoContents); },
       "xls 49"},
      {"cells down over its columns", true,
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(5, 3, 5, 7), 5, 3, 1, kDown, kCopyModeNoContents); },
       "xls 49"},
      {"a whole column", false,
       [](TXlsFile& x) { x.InsertAndCopyRange(Cells1(1, 2, 1, 2), 1, 2, 1, kColumns, kCopyModeNoContents); },
       "xls 50"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto make = [&] {
      auto x = std::make_unique<TXlsFile>(true);
      x->NewFile(1);
      FillValues(*x);
      std::shared_ptr<TTableDefinition> low = TTableDefinition_Create();
      low->Name = u"Low";
      low->Range = c.LastRows ? Cells1(apitest::LastRow() - 2, 4, apitest::LastRow(), 6)
                              : Cells1(10, LastCol() - 2, 12, LastCol());
      for (int i = 1; i <= 3; ++i)
        low->AddColumn(TTableColumnDefinition::Create(u"L" + rtl::Utf8ToUtf16(std::to_string(i)), i));
      x->AddTable(*low);
      for (int col = 4; col <= 6; ++col)
        x->SetCellValue(14, col, u"Head" + rtl::Utf8ToUtf16(std::to_string(col)), -1);
      std::shared_ptr<TTableDefinition> high = TTableDefinition_Create();
      high->Name = u"High";
      high->Range = Cells1(14, 4, 16, 6);
      high->HasHeaderRow = true;
      x->AddTable(*high);
      fuzz_range_edit::RepeatableBytes(*x);
      return x;
    };
    const std::unique_ptr<TXlsFile> xls = make();
    EXPECT_EQ(Outcome([&] { c.Do(*xls); }).substr(0, 6), c.Refusal);
    const std::unique_ptr<TXlsFile> fresh = make();
    const TBookState after = StateOf(*xls);
    const TBookState expected = StateOf(*fresh);
    apitest::ExpectSameLines(after.Lines, expected.Lines);
    EXPECT_TRUE(after.Saved == expected.Saved);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryBlock, RefusedRangeEdits, ::testing::ValuesIn(kRefusers),
                         [](const ::testing::TestParamInfo<TRefuser>& info) {
                           std::string name = NameOf(info.param);
                           std::string id;
                           bool upper = true;
                           for (const char c : name) {
                             if (c == ' ') {
                               upper = true;
                               continue;
                             }
                             id += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                             upper = false;
                           }
                           return id;
                         });

}  // namespace
}  // namespace tabulon
