// ClientData and ClientTextbox atoms with their client data, the object cache by OBJ id, and
// option buttons grouped by the group boxes around them.
#include "engine/drawing/escher_client_data.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/core/cell_range.h"
#include "engine/core/formula_messages.h"
#include "engine/drawing/break_list.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_opt.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "tests/engine/drawing/escher_dwg_fixtures.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

// Columns come before rows here. The atom at the end is either a ClientTextbox or a ClientData, so
// a drawing of these shapes has one atom per shape, in the same order, in the object cache.
TDwgBytes CdShape(std::uint32_t id, std::uint16_t col1, std::uint16_t row1, std::uint16_t col2,
                  std::uint16_t row2, bool textbox = false) {
  return EscherBytes(0xF, 0xF004,
                     Concat({DwgSp(id, 0xA00), DwgNamedOpt(u""), DwgAnchor(col1, row1, col2, row2),
                             textbox ? DwgClientTextbox() : DwgClientData()}));
}

// Gives the atoms, in load order, fake client data of these ids and types.
std::vector<TFakeObj*> GiveClientData(TDwg& d,
                                      const std::vector<std::pair<std::int32_t, std::int32_t>>& objs) {
  // These pointers do not own the data, which the atoms take over. Once an atom is freed, its
  // pointer must not be used.
  std::vector<TFakeObj*> out;
  for (std::int32_t i = 0; i < d.Cache.Obj->Get_Count(); ++i) {
    auto data = std::make_unique<TFakeObj>(objs.at(static_cast<std::size_t>(i)).first,
                                           objs.at(static_cast<std::size_t>(i)).second);
    out.push_back(data.get());
    d.Cache.Obj->Get_Item(i)->AssignClientData(std::move(data), false);
  }
  return out;
}

// Takes the position from the anchor of the shape that holds the atom. Works only for atoms
// directly inside a shape container with a client anchor, as the casts check nothing.
class TCdAnchors : public IRadioButtonAnchors {
 public:
  TClientAnchor GetObjectAnchorAbsolute(TEscherClientDataRecord& record) override {
    auto* c = static_cast<TEscherSpContainerRecord*>(record.Parent);
    return static_cast<TEscherImageAnchorRecord*>(c->ClientAnchor)->GetAnchor();
  }
};

class TCdCells : public IRadioLinkCells {
 public:
  std::int32_t GetSheetIndex(const std::u16string& name) override { return name == u"Other" ? 2 : -1; }
  TCellValue GetCellValue(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    // Keeps the last request, so a test can see which sheet and cell a link was read from.
    Asked = {sheet, row, col};
    return Value;
  }
  bool Dates1904() override { return false; }
  TCellValue Value;
  std::array<std::int32_t, 3> Asked{};
};

std::vector<std::int32_t> IdsOf(const TRadioGroupCache& g) {
  std::vector<std::int32_t> ids;
  for (TEscherClientDataRecord* b : g.Buttons) ids.push_back(b->Get_ObjId());
  return ids;
}

// A box (OBJ 1) around buttons 2, 3, 4; buttons 5 and 6 outside it.
TDwgBytes RadioDrawing() {
  // The box covers columns 0 to 10 and rows 0 to 20. The last two buttons lie within its columns
  // but begin at rows 30 and 33, below it.
  return DwgDrawing({CdShape(1025, 0, 0, 10, 20), CdShape(1026, 1, 1, 3, 2), CdShape(1027, 1, 3, 3, 4),
                     CdShape(1028, 1, 5, 3, 6), CdShape(1029, 1, 30, 3, 31), CdShape(1030, 1, 33, 3, 34)});
}

// OBJ id and type: 19 for the box, 12 for a button. The ids run from 1, so the data with id n is
// at n - 1 in what GiveClientData returns.
const std::vector<std::pair<std::int32_t, std::int32_t>> kRadioObjs = {{1, 19}, {2, 12}, {3, 12},
                                                                       {4, 12}, {5, 12}, {6, 12}};

}  // namespace

TEST(EscherClientData, ObjIdsRaiseTheMaximumAndAreFound) {
  TDwg d(DwgDrawing({CdShape(1025, 0, 0, 1, 1), CdShape(1026, 0, 0, 1, 1), CdShape(1027, 0, 0, 1, 1, true)}));
  ASSERT_EQ(d.Cache.Obj->Get_Count(), 3);
  std::int32_t kind = -1;
  // Until client data is assigned, an atom answers which kind it waits for: 2 for ClientData, 1
  // for ClientTextbox.
  EXPECT_TRUE(d.Cache.Obj->Get_Item(0)->WaitingClientKind(kind));
  EXPECT_EQ(kind, 2);
  EXPECT_TRUE(d.Cache.Obj->Get_Item(2)->WaitingClientKind(kind));
  EXPECT_EQ(kind, 1);
  // Between 12 and 40, so that one id raises the maximum and the other must not lower it.
  d.Cache.MaxObjId = 30;
  GiveClientData(d, {{40, 8}, {12, 8}, {40, 6}});
  EXPECT_FALSE(d.Cache.Obj->Get_Item(0)->WaitingClientKind(kind));
  EXPECT_EQ(d.Cache.MaxObjId, 40);
  // Of two with one id the earlier answers; a freed record is no longer found.
  EXPECT_EQ(d.Cache.Obj->GetObj(40), d.Cache.Obj->Get_Item(0));
  EXPECT_EQ(d.Cache.Obj->GetObj(99), nullptr);
  TEscherClientDataRecord* second = d.Cache.Obj->Get_Item(1);
  EXPECT_EQ(d.Cache.Obj->GetObj(12), second);
  // Index 0 is the patriarch's own shape, so 2 is the second shape, whose atom has id 12. The
  // pointer second is not valid after this.
  d.Cache.Patriarch->ContainedRecords.Delete(2);
  EXPECT_EQ(d.Cache.Obj->GetObj(12), nullptr);
  EXPECT_EQ(d.Cache.Obj->Get_Count(), 2);
}

// Ids far from the others, or negative, are indexed apart from the flat table of close ones; once the
// drawing grows so that the table reaches them, they must still be found.
TEST(EscherClientData, FarAndNegativeIdsAreFoundAsTheDrawingGrowsTowardsThem) {
  TDwg d(DwgDrawing({CdShape(1025, 0, 0, 1, 1), CdShape(1026, 0, 0, 1, 1), CdShape(1027, 0, 0, 1, 1)}));
  GiveClientData(d, {{1100, 8}, {-3, 8}, {7, 8}});
  TEscherObjCache& objs = *d.Cache.Obj;
  TEscherClientDataRecord* far = objs.Get_Item(0);
  TEscherClientDataRecord* negative = objs.Get_Item(1);
  EXPECT_EQ(objs.GetObj(1100), far);
  EXPECT_EQ(objs.GetObj(-3), negative);
  EXPECT_EQ(objs.GetObj(7), objs.Get_Item(2));
  EXPECT_EQ(objs.GetObj(8), nullptr);
  // Copies take ids 1101 on.
  TCopyContext ctx;
  std::vector<TEscherRecord*> copies;
  // Eighty copies of the atom with id 7 take 1101 to 1180, one above the highest id each time.
  // They bring in the close ids that let the table reach 1100, which was filed while it stood
  // alone.
  for (int i = 0; i < 80; ++i) copies.push_back(objs.Get_Item(2)->CopyDwg(0, 0, ctx.Info));
  for (int i = 0; i < 80; ++i) EXPECT_EQ(objs.GetObj(1101 + i), copies[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(objs.GetObj(1100), far);
  EXPECT_EQ(objs.GetObj(-3), negative);
  EXPECT_EQ(objs.GetObj(1181), nullptr);
  d.Cache.Patriarch->ContainedRecords.Delete(1);  // the first shape, after the patriarch's own
  EXPECT_EQ(objs.GetObj(1100), nullptr);
  EXPECT_EQ(objs.GetObj(-3), negative);
}

// A look-up while the atoms still wait for their OBJ records (a note read before them asks so)
// files nothing under id 0; new client data moves a record to its new id; a freed record is found
// under no id.
TEST(EscherClientData, RecordsAreFoundByTheIdTheirClientDataHasNow) {
  TDwg d(DwgDrawing({CdShape(1025, 0, 0, 1, 1), CdShape(1026, 0, 0, 1, 1)}));
  TEscherObjCache& objs = *d.Cache.Obj;
  // Atoms without client data have no id yet, and this early look-up must not leave anything
  // behind that hides ids 3 and 4 later.
  EXPECT_EQ(objs.GetObj(0), nullptr);
  GiveClientData(d, {{3, 8}, {4, 8}});
  TEscherClientDataRecord* first = objs.Get_Item(0);
  TEscherClientDataRecord* second = objs.Get_Item(1);
  EXPECT_EQ(objs.GetObj(0), nullptr);
  EXPECT_EQ(objs.GetObj(3), first);
  // Takes the place of the data with id 3. The old id has to be dropped, or GetObj(3) would still
  // answer this record.
  first->AssignClientData(std::make_unique<TFakeObj>(7, 8), false);
  EXPECT_EQ(objs.GetObj(3), nullptr);
  EXPECT_EQ(objs.GetObj(7), first);
  d.Cache.Patriarch->ContainedRecords.Delete(1);
  for (const std::int32_t id : {0, 3, 7}) EXPECT_EQ(objs.GetObj(id), nullptr) << id;
  EXPECT_EQ(objs.GetObj(4), second);
}

TEST(EscherClientData, ACopyTakesTheNextIdAndItsOffsets) {
  TDwg d(DwgDrawing({CdShape(1025, 0, 0, 1, 1), CdShape(1026, 0, 0, 1, 1)}));
  GiveClientData(d, {{5, 8}, {9, 8}});
  TCopyContext ctx;
  // The row offset is 2. The new id is 10, one above the maximum of 9, not one above the source's
  // 5.
  TEscherRecord* copied = d.Cache.Obj->Get_Item(0)->CopyDwg(2, 0, ctx.Info);
  auto* record = dynamic_cast<TEscherClientDataRecord*>(copied);
  ASSERT_NE(record, nullptr);
  auto* data = static_cast<TFakeObj*>(record->ClientData());
  EXPECT_TRUE(data->Copied);
  EXPECT_EQ(record->Get_ObjId(), 10);
  EXPECT_EQ(d.Cache.MaxObjId, 10);
  EXPECT_EQ(data->CopyRowOffset, 2);
  EXPECT_EQ(d.Cache.Obj->GetObj(10), record);
}

TEST(EscherClientData, SavingWritesTheClientRecordsOutsideTheDrawingBytes) {
  TDwg d(DwgDrawing({CdShape(1025, 0, 1, 1, 3)}));
  TFakeObj* obj = GiveClientData(d, {{1, kObjTypeListBox}})[0];
  // Seven bytes, with a four-byte record header of their own: type 0x5D and length 3, low bytes
  // first.
  obj->Bytes = {0x5D, 0x00, 0x03, 0x00, 1, 2, 3};
  TEscherClientDataRecord* atom = d.Cache.Obj->Get_Item(0);

  std::int32_t nextPos = 0, pendingId = 0;
  std::int64_t realPos = 0;
  TBreakList plan({}, 0);
  // The drawing position moves by the atom's 8-byte header alone, while the real position also
  // counts the 7 bytes of the client record that follows it.
  atom->SplitRecords(0, nextPos, 0, 0x3C, &plan, pendingId, realPos);
  EXPECT_EQ(realPos, 8 + 7);
  EXPECT_EQ(nextPos, 8);
  EXPECT_EQ(pendingId, 0x00EC);

  TWorkbookGlobals globals(nullptr);
  TWorkSheet sheet(&globals, TGuid());
  sheet.Cells =
      std::make_unique<TCellList>(&globals, sheet.Columns.get(), &sheet, std::make_unique<TCellFormulas>());
  MemOle2 out;
  TSaveData sd;
  sd.CurrentSheet = &sheet;
  TBreakList breaks({}, 100);
  breaks.Add(0xEC, 8224);
  const std::int64_t before = breaks.AcumSize();
  atom->SaveToStream(out, sd, &breaks);
  EXPECT_EQ(out.GetBytes(), Concat({EscherBytes(0x0, 0xF011, {}), obj->Bytes}));
  // Only the client record is added here: the breaks count drawing bytes, so they have to be told
  // of the 7 bytes in between.
  EXPECT_EQ(breaks.AcumSize() - before, 7);
  // A list box hands its anchor's height (zoom 100) to the OBJ writer; rows 1 to 3 at the default.
  RowColSize sizes(100, 1, 1, sheet);
  EXPECT_DOUBLE_EQ(obj->SavedListBoxHeight, 2.0 * sizes.GetRowHeight(1, true));
  // The flag is off again after the save, so the next object is not taken for a list box.
  EXPECT_FALSE(sd.IsListBox);
}

TEST(EscherClientData, RangeEditsReachEveryClientData) {
  TDwg d(DwgDrawing({CdShape(1025, 0, 0, 1, 1), CdShape(1026, 0, 0, 1, 1, true)}));
  std::vector<TFakeObj*> objs = GiveClientData(d, {{1, 8}, {0, 6}});
  TCopyContext ctx;
  d.Cache.Obj->ArrangeInsertRange(TXlsCellRange::Create(2, 0, 5, 255), 4, 0, ctx.Info, false);
  EXPECT_EQ(objs[0]->InsertedRows, 4);
  EXPECT_EQ(objs[1]->InsertedRows, 4);
  EXPECT_FALSE(d.Cache.Obj->Get_Item(0)->HasExternRefs());
  // An atom still without its object record counts as referring outside.
  EXPECT_TRUE(TEscherClientDataRecord(nullptr, nullptr, nullptr).HasExternRefs());
}

TEST(EscherClientData, TextBoxAlignmentAndRotation) {
  TDwg d(DwgDrawing({CdShape(1025, 0, 0, 1, 1, true)}));
  GiveClientData(d, {{0, 6}});
  auto* box = static_cast<TEscherClientTextBoxRecord*>(d.Cache.Obj->Get_Item(0));
  struct TAlign {
    std::int32_t engine;
    std::int32_t stored;
  };
  // 5 is stored as 4, while 2, 3 and 7 keep their numbers. The engine values 4 and 0 fall back to
  // 1.
  for (const TAlign& c :
       {TAlign{2, 2}, TAlign{3, 3}, TAlign{5, 4}, TAlign{7, 7}, TAlign{4, 1}, TAlign{0, 1}}) {
    box->Set_HAlign(c.engine);
    EXPECT_EQ(box->Get_HAlign(), c.stored) << c.engine;
  }
  for (std::int32_t engine : {0, 1, 2, 3}) {
    box->Set_TextRotation(engine);
    EXPECT_EQ(box->Get_TextRotation(), engine);
  }
  box->Set_TextRotation(1);
  // 7 is outside 0 to 3 and is ignored, so the 1 set just before stays. That earlier call is
  // needed because the loop ends with 3.
  box->Set_TextRotation(7);
  EXPECT_EQ(box->Get_TextRotation(), 1);
  // The client data has its own numbering: engine value 1 is kept as 2.
  EXPECT_EQ(static_cast<TFakeObj*>(box->ClientData())->Rotation, 2);
}

TEST(EscherClientData, TablesFindTheClientDataBesideThem) {
  // The first shape has both atoms, so cache items 0 and 1 belong to it; item 2, left without
  // data, belongs to the second shape.
  TDwg d(DwgDrawing({EscherBytes(0xF, 0xF004,
                                 Concat({DwgSp(1025, 0xA00), DwgNamedOpt(u"Ole"), DwgAnchor(0, 0, 1, 1),
                                         DwgClientData(), DwgClientTextbox()})),
                     CdShape(1026, 0, 0, 1, 1)}));
  std::vector<TFakeObj*> objs;
  auto obj = std::make_unique<TFakeObj>(1, 8);
  obj->OleObject = true;
  objs.push_back(obj.get());
  d.Cache.Obj->Get_Item(0)->AssignClientData(std::move(obj), false);
  d.Cache.Obj->Get_Item(1)->AssignClientData(std::make_unique<TFakeObj>(0, 6, TClientType::Txo), false);
  auto* box = static_cast<TEscherClientTextBoxRecord*>(d.Cache.Obj->Get_Item(1));
  box->SetValue(TRichString(u"note"), nullptr);
  EXPECT_EQ(box->GetValue(nullptr).Value(), u"note");

  // The shape is named Ole, so the look-up ignores case.
  TEscherOPTRecord* ole = d.Cache.OptByName->FindObj(u"ole");
  ASSERT_NE(ole, nullptr);
  EXPECT_EQ(ole->GetObj(), objs[0]);
  EXPECT_EQ(ole->GetTXO(), box->ClientData());
  EXPECT_TRUE(ole->Get_IsOleObject());
  EXPECT_FALSE(ole->Get_IsFormControl());
  // A shape whose atom has no client data yet answers none.
  auto* plain = static_cast<TEscherOPTRecord*>(
      static_cast<TEscherSpContainerRecord*>(d.Cache.Patriarch->ContainedRecords[2])->Opt);
  EXPECT_EQ(plain->GetObj(), nullptr);
  EXPECT_EQ(plain->GetTXO(), nullptr);
  EXPECT_FALSE(plain->Get_IsOleObject());
}

TEST(RadioButtons, BoxesGroupTheButtonsTheyHold) {
  TDwg d(RadioDrawing());
  std::vector<TFakeObj*> objs = GiveClientData(d, kRadioObjs);
  TCdAnchors sizes;
  d.Cache.RadioButtons->BuildTree(sizes);
  // Group 0 holds the buttons outside the box, group 1 those inside it.
  ASSERT_EQ(d.Cache.RadioButtons->GroupCount(), 2);
  EXPECT_EQ(IdsOf(d.Cache.RadioButtons->Group(1)), (std::vector<std::int32_t>{2, 3, 4}));
  EXPECT_EQ(IdsOf(d.Cache.RadioButtons->Group(0)), (std::vector<std::int32_t>{5, 6}));
  // First is set on one button per group, and the last button points back to it: 2, 3, 4, 2 and 5,
  // 6, 5.
  const std::map<std::int32_t, std::pair<bool, std::int32_t>> ring = {
      {2, {true, 3}}, {3, {false, 4}}, {4, {false, 2}}, {5, {true, 6}}, {6, {false, 5}}};
  for (const auto& [id, expected] : ring) {
    EXPECT_EQ(objs[static_cast<std::size_t>(id - 1)]->First, expected.first) << id;
    EXPECT_EQ(objs[static_cast<std::size_t>(id - 1)]->NextId, expected.second) << id;
  }
}

TEST(RadioButtons, ChainsReadFromAFileAndDuplicatedIds) {
  TDwg d(DwgDrawing({CdShape(1025, 0, 0, 10, 20), CdShape(1026, 1, 1, 3, 2), CdShape(1027, 1, 3, 3, 4),
                     CdShape(1028, 1, 30, 3, 31), CdShape(1029, 1, 33, 3, 34), CdShape(1030, 1, 36, 3, 37)}));
  // The chain 3 -> 2 in the box, whatever the positions; two outside buttons claim id 7.
  std::vector<TFakeObj*> objs = GiveClientData(d, {{1, 19}, {2, 12}, {3, 12}, {7, 12}, {7, 12}, {9, 12}});
  // 3 is the first and points to 2, and 2 points back to 3. By position 2 would come first, so the
  // order below shows that the chain was followed.
  objs[2]->First = true;
  objs[2]->NextId = 2;
  objs[1]->NextId = 3;
  TCdAnchors sizes;
  d.Cache.RadioButtons->BuildTree(sizes);
  EXPECT_EQ(IdsOf(d.Cache.RadioButtons->Group(1)), (std::vector<std::int32_t>{3, 2}));
  // Both buttons with id 7 are kept, along with 9; telling buttons apart by id alone would lose
  // one.
  EXPECT_EQ(d.Cache.RadioButtons->Group(0).Buttons.size(), 3u);
  EXPECT_EQ(d.Cache.RadioButtons->PendingCount(), 0);
}

TEST(RadioButtons, CopiesAndDeletedBoxesArePlacedByPosition) {
  TDwg d(RadioDrawing());
  GiveClientData(d, kRadioObjs);
  TCdAnchors sizes;
  d.Cache.RadioButtons->BuildTree(sizes);
  TCopyContext ctx;
  // Button 2 is copied in place, so the copy lies in the box too. Its id is 7, after the highest
  // so far, and it joins the group at the end in spite of its position.
  d.Cache.Obj->Get_Item(1)->CopyDwg(0, 0, ctx.Info);
  d.Cache.RadioButtons->BuildTree(sizes);
  EXPECT_EQ(IdsOf(d.Cache.RadioButtons->Group(1)), (std::vector<std::int32_t>{2, 3, 4, 7}));

  d.Cache.Patriarch->ContainedRecords.Delete(1);  // the box
  // The group goes with its box at once. The rebuild below then puts its buttons after those that
  // were already outside.
  EXPECT_EQ(d.Cache.RadioButtons->GroupCount(), 1);
  d.Cache.RadioButtons->BuildTree(sizes);
  EXPECT_EQ(IdsOf(d.Cache.RadioButtons->Group(0)), (std::vector<std::int32_t>{5, 6, 2, 3, 4, 7}));
}

TEST(RadioButtons, LinkedCellsCheckTheButtons) {
  TDwg d(RadioDrawing());
  std::vector<TFakeObj*> objs = GiveClientData(d, kRadioObjs);
  objs[2]->Link = {true, u"", 4, 2};  // on button 3: moves to the group's first
  TCdAnchors sizes;
  d.Cache.RadioButtons->BuildTree(sizes);
  EXPECT_TRUE(objs[1]->Link.HasLink);
  EXPECT_FALSE(objs[2]->Link.HasLink);

  struct TCase {
    TCellValue value;
    std::vector<std::int32_t> states;  // buttons 2, 3, 4
  };
  // The value is cut to a whole number and counts buttons from 1: 2.9 gives 2, the second. Text
  // that reads as a number counts as one. Numbers below 1, an empty cell and the N/A error clear
  // the group; other text and the division error leave it as it was.
  const std::vector<TCase> cases = {
      {TCellValue(2.0), {0, 1, 0}},
      {TCellValue(2.9), {0, 1, 0}},
      {TCellValue(std::u16string(u"3")), {0, 0, 1}},
      {TCellValue(0.0), {0, 0, 0}},
      {TCellValue(0.5), {0, 0, 0}},
      {TCellValue(-1.0), {0, 0, 0}},
      {TCellValue(TTbnFormulaErrorValue::ErrNA), {0, 0, 0}},
      {TCellValue(), {0, 0, 0}},
      {TCellValue(std::u16string(u"abc")), {-1, -1, -1}},
      {TCellValue(TTbnFormulaErrorValue::ErrDiv0), {-1, -1, -1}},
  };
  TCdCells cells;
  for (const TCase& c : cases) {
    // -1 is neither on nor off, so a button that FixLinks leaves alone can be told from one it
    // clears.
    for (TFakeObj* o : objs) o->Checked = -1;
    cells.Value = c.value;
    // The link names no sheet, so the one given here as 0 is read. The cells are asked for it as
    // sheet 1, counting from 1.
    d.Cache.RadioButtons->FixLinks(cells, sizes, 0);
    EXPECT_EQ((std::vector<std::int32_t>{objs[1]->Checked, objs[2]->Checked, objs[3]->Checked}), c.states)
        << &c - cases.data();
  }
  EXPECT_EQ(cells.Asked, (std::array<std::int32_t, 3>{1, 4, 2}));

  // A link set on a later button goes to the first; on another sheet it reads that sheet.
  d.Cache.RadioButtons->ChangeFmla(sizes, d.Cache.Obj->Get_Item(3), false, {true, u"Other", 7, 1});
  EXPECT_EQ(objs[1]->Link.Sheet, u"Other");
  EXPECT_FALSE(objs[3]->Link.HasLink);
  cells.Value = TCellValue(1.0);
  d.Cache.RadioButtons->FixLinks(cells, sizes, 0);
  // Sheet 2 is the answer of GetSheetIndex; row 7 and column 1 come from the new link.
  EXPECT_EQ(cells.Asked, (std::array<std::int32_t, 3>{2, 7, 1}));
  EXPECT_EQ(objs[1]->Checked, 1);
}
