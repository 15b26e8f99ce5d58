// Form controls on a sheet drawing: adding each kind, their states and option-button groups, spin
// settings, links and input ranges, and the objects of a legacy drawing part merged with the
// DrawingML shapes that refer to them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/parts_and_relationships.h"
#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/legacy_drawing_info.h"
#include "engine/shapes/object_properties.h"
#include "engine/shapes/shape_properties.h"
#include "tests/engine/drawing/drawing_fakes.h"
#include "tests/engine/drawing/obj_test_workbook.h"

using namespace tabulon;
using drawing_test::XlsCode;

namespace {

// A workbook with one sheet, its object drawing and the sheet's sizes.
struct TControlsBook {
  // Declared first because Sheet and Dwg take pointers out of it while they are initialised.
  // Members are built in declaration order and destroyed in reverse, so Globals also outlives
  // both.
  TWorkbookGlobals Globals{nullptr};
  TWorkSheet Sheet{&Globals, TGuid()};
  TDrawing Dwg{Globals.DrawingGroup.get(), 0x00EC, 0};
  objtest::TObjWorkbook Workbook;
  // Left empty until the constructor body runs, since it is built from the sheet. The
  // option-button and link tests pass it on so that anchors can be measured.
  std::unique_ptr<RowColSize> Sizes;

  TControlsBook() {
    // The cell list is given the sheet's own column collection and a pointer back to the sheet, so
    // the sheet has to exist before this line and must stay at the same address afterwards.
    Sheet.Cells =
        std::make_unique<TCellList>(&Globals, Sheet.Columns.get(), &Sheet, std::make_unique<TCellFormulas>());
    Sizes = std::make_unique<RowColSize>(100, 1, 1, Sheet);
  }
};

// Takes the row before the column for each corner, and fixes the value that follows each
// coordinate at zero. ControlAnchor(2, 0, 6, 2) runs from row 2, column 0 to row 6, column 2.
TClientAnchor ControlAnchor(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  return TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0);
}

// The index must name an existing object, because the result of GetDwg is dereferenced unchecked.
// The cast gives null when the client data is of another class, which callers can test for.
TMsObj* ControlObjAt(TControlsBook& b, std::int32_t index) {
  return dynamic_cast<TMsObj*>(b.Dwg.GetDwg(index)->ClientData());
}

// Reaches the whole shape container of the object, where ControlObjAt gives only its OBJ data.
// Tests need the container to look for sibling records such as the text box.
TEscherContainerRecord* ControlContainerAt(TControlsBook& b, std::int32_t index) {
  return TEscherNavigator::Navigate(b.Dwg.Cache(), index, u"");
}

// Adds one control of the OBJ type with the caption "Caption" where the kind takes text.
std::int32_t AddControlOfType(TControlsBook& b, std::int32_t type, const TClientAnchor& anchor,
                              TEscherClientDataRecord** record = nullptr) {
  // Reaches only the four kinds whose operations accept a caption: 11, 12, 14 and 19. The others
  // have no parameter for it.
  const TRichString caption(u"Caption");
  switch (type) {
    case 7:
      return b.Dwg.AddButton(anchor, &b.Workbook, &b.Sheet, nullptr, nullptr, record);
    case 11:
      return b.Dwg.AddCheckbox(anchor, caption, 0, &b.Workbook, &b.Sheet, nullptr, u"", nullptr, record);
    case 12:
      return b.Dwg.AddRadioButton(anchor, caption, 0, &b.Workbook, &b.Sheet, nullptr, u"", nullptr, record);
    case 14:
      return b.Dwg.AddLabel(anchor, caption, &b.Workbook, &b.Sheet, nullptr, u"", nullptr, record);
    case 16:
      return b.Dwg.AddSpinner(anchor, &b.Workbook, &b.Sheet, nullptr, u"", nullptr, record);
    case 17:
      return b.Dwg.AddScrollBar(anchor, &b.Workbook, &b.Sheet, nullptr, u"", nullptr, record);
    case 18:
      return b.Dwg.AddListBox(anchor, &b.Workbook, &b.Sheet, nullptr, u"", 0, nullptr, record);
    case 19:
      return b.Dwg.AddGroupBox(anchor, caption, &b.Workbook, &b.Sheet, nullptr, u"", nullptr, record);
    // Type 20 arrives here, and so would any number not listed above, so a mistyped type yields a
    // combo box instead of an error.
    default:
      return b.Dwg.AddComboBox(anchor, &b.Workbook, &b.Sheet, nullptr, u"", nullptr, record);
  }
}

// Runs every kind through the same steps in a fresh workbook and compares the OBJ type, the
// shading flag and the presence of a text box with the table.
TEST(DrawingControls, EachKindGetsItsTypeShadingAndTextOnlyWhereItTakesText) {
  struct Case {
    std::int32_t Type;
    bool Shaded;
    bool HasText;
  };
  const Case cases[] = {{11, false, true},  {12, false, true},  {14, false, true},
                        {19, false, true},  {16, true, false},  {17, true, false},
                        {18, false, false}, {20, false, false}, {7, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    TControlsBook b;
    // With a check box already at index 0, the expected index 1 shows that the adding operation
    // answers the position of the new object and not a constant zero.
    AddControlOfType(b, 11, ControlAnchor(0, 0, 1, 1));  // an object before it
    const std::int32_t index = AddControlOfType(b, c.Type, ControlAnchor(2, 2, 4, 4));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(b.Dwg.ObjectCount(), 2);
    TMsObj* obj = ControlObjAt(b, index);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->Get_ObjType(), c.Type);
    TEscherContainerRecord* container = ControlContainerAt(b, index);
    auto* shape = dynamic_cast<TEscherSpContainerRecord*>(container);
    ASSERT_NE(shape, nullptr);
    // All kinds share one shape type, so the shape record cannot tell them apart; the type in the
    // OBJ data does.
    EXPECT_EQ(shape->SP->Get_ShapeType(), 201);
    if (c.Type != 7 && c.Type != 14) {  // neither keeps a shading flag
      EXPECT_EQ(obj->GetObject3D(), c.Shaded);
    }
    auto* box = container->FindRec<TEscherClientTextBoxRecord>();
    // Comparing presence with HasText covers both directions: a missing text box fails for a
    // label, and a superfluous one fails for a spinner. The caption is read only when the box is
    // there.
    EXPECT_EQ(box != nullptr, c.HasText);
    if (box != nullptr) {
      EXPECT_EQ(box->GetValue(&b.Workbook).Value(), u"Caption");
    }
  }
}

TEST(DrawingControls, CheckBoxStatesAndWhatOtherKindsAnswer) {
  TControlsBook b;
  // These four calls have to come before anything is added: on an empty drawing, index 0 is
  // reported with code 20. Once three objects exist, the out-of-range index 7 gives code 56
  // instead.
  EXPECT_EQ(XlsCode([&] { b.Dwg.GetCheckbox(0, u""); }), 20);
  EXPECT_EQ(XlsCode([&] { b.Dwg.SetObjectSpinValue(0, u"", 3); }), 20);
  EXPECT_EQ(XlsCode([&] {
              b.Dwg.SetObjectLink(nullptr, 0, u"", TCellAddress::Create(1, 1), nullptr, &b.Workbook,
                                  b.Sizes.get());
            }),
            20);
  EXPECT_EQ(XlsCode([&] {
              b.Dwg.SetFormulaRange(nullptr, 0, u"", TCellAddressRange::Null(), nullptr, &b.Workbook);
            }),
            20);
  const TRichString none;
  b.Dwg.AddCheckbox(ControlAnchor(0, 0, 1, 1), none, 0, &b.Workbook, &b.Sheet, nullptr, u"", nullptr);
  b.Dwg.AddCheckbox(ControlAnchor(2, 0, 3, 1), none, 1, &b.Workbook, &b.Sheet, nullptr, u"", nullptr);
  b.Dwg.AddListBox(ControlAnchor(4, 0, 5, 1), &b.Workbook, &b.Sheet, nullptr, u"", 0, nullptr);
  EXPECT_EQ(b.Dwg.GetCheckbox(0, u""), 0);
  EXPECT_EQ(b.Dwg.GetCheckbox(1, u""), 1);
  // Object 2 is a list box, and the answer for it is 2. Check box 0 also answers 2 after being set
  // to that state below, so the number alone does not tell the two situations apart.
  EXPECT_EQ(b.Dwg.GetCheckbox(2, u""), 2);
  // Object 1 is a checked check box, yet it does not count as a checked option button: the query
  // looks at the kind as well as the state.
  EXPECT_FALSE(b.Dwg.GetRadioButton(1, u""));
  // Setting the state of a kind that has none is answered with false, not with an exception.
  EXPECT_FALSE(b.Dwg.SetCheckbox(2, u"", 1));
  EXPECT_TRUE(b.Dwg.SetCheckbox(0, u"", 2));
  EXPECT_EQ(b.Dwg.GetCheckbox(0, u""), 2);
  EXPECT_EQ(XlsCode([&] { b.Dwg.GetCheckbox(7, u""); }), 56);
}

TEST(DrawingControls, SpinSettingsAndInputRangesReachOnlyTheKindsThatTakeThem) {
  TControlsBook b;
  AddControlOfType(b, 11, ControlAnchor(0, 0, 1, 1));
  AddControlOfType(b, 18, ControlAnchor(2, 0, 6, 2));
  AddControlOfType(b, 16, ControlAnchor(8, 0, 9, 1));
  // As the reads below show, the order starts with minimum 5, maximum 100 and increment 3, and the
  // last argument is the page step 10.
  const TSpinProperties settings = TSpinProperties::Create(5, 100, 3, 16, 10);
  // Taken before the write so that the next comparison can prove the check box ignored the
  // settings, whatever its defaults are. The write itself raises no error.
  const TSpinProperties checkBefore = b.Dwg.GetObjectSpinProperties(0, u"");
  b.Dwg.SetObjectSpinProperties(0, u"", settings);
  EXPECT_EQ(b.Dwg.GetObjectSpinProperties(0, u""), checkBefore);
  b.Dwg.SetObjectSpinProperties(1, u"", settings);
  EXPECT_EQ(b.Dwg.GetObjectSpinProperties(1, u"").Incr, 3);
  EXPECT_EQ(b.Dwg.GetObjectSpinProperties(1, u"").Page, 10);
  b.Dwg.SetObjectSpinProperties(2, u"", settings);
  EXPECT_EQ(b.Dwg.GetObjectSpinProperties(2, u"").Min, 5);
  EXPECT_EQ(b.Dwg.GetObjectSpinProperties(2, u"").Max, 100);
  // The value is set apart from the settings and lies inside the range 5 to 100 given just before.
  b.Dwg.SetObjectSpinValue(2, u"", 42);
  EXPECT_EQ(b.Dwg.GetObjectSpinValue(2, u""), 42);

  // Rows 2 to 4 of column 1, that is A2:A4.
  const TCellAddressRange range =
      TCellAddressRange::Create(TCellAddress::Create(2, 1), TCellAddress::Create(4, 1));
  // A check box takes no input range: the call passes without an exception, and the range read
  // back has no value.
  b.Dwg.SetFormulaRange(nullptr, 0, u"", range, nullptr, &b.Workbook);
  EXPECT_FALSE(b.Dwg.GetObjectInputRange(0, u"", &b.Workbook).HasValue());
  b.Dwg.SetFormulaRange(nullptr, 1, u"", range, nullptr, &b.Workbook);
  const TCellAddressRange read = b.Dwg.GetObjectInputRange(1, u"", &b.Workbook);
  ASSERT_TRUE(read.HasValue());
  EXPECT_EQ(read.TopLeft().Row, 2);
  EXPECT_EQ(read.BottomRight().Row, 4);
  b.Dwg.SetObjectSelection(1, u"", 2);
  EXPECT_EQ(b.Dwg.GetObjectSelection(1, u""), 2);
}

// Three option buttons inside a group box, and two more outside any box.
struct TRadioSheet : TControlsBook {
  // Filled through the record parameter of the adding operations, so a test can look at the OBJ
  // data of one button directly. Inside[0] belongs to drawing index 1, because the group box takes
  // index 0. The pointers are not owned here.
  TEscherClientDataRecord* Inside[3] = {};
  TRadioSheet() {
    // The order of adding fixes the indexes used by the tests: 0 is the group box, 1 to 3 are the
    // buttons inside it, 4 and 5 the ones outside.
    AddControlOfType(*this, 19, ControlAnchor(0, 0, 12, 6));
    // The buttons lie at rows 1-2, 4-5 and 7-8 in columns 1-3, all within the box at rows 0-12 and
    // columns 0-6. No call names the box, so the anchors alone make them its members; moving one
    // out would change the groups.
    for (std::int32_t i = 0; i < 3; ++i)
      AddControlOfType(*this, 12, ControlAnchor(1 + 3 * i, 1, 2 + 3 * i, 3), &Inside[i]);
    // Rows 20 and 23 are below the end of the box at row 12, which keeps these two buttons out of
    // its group.
    AddControlOfType(*this, 12, ControlAnchor(20, 1, 21, 3));
    AddControlOfType(*this, 12, ControlAnchor(23, 1, 24, 3));
  }
  // Passes OBJ type 12 so that the query is about option buttons, and gives the state as a number,
  // 0 or 1.
  std::int32_t State(std::int32_t index) { return Dwg.GetCheckboxOrRadioButton(index, u"", 12); }
};

TEST(DrawingControls, CheckingAButtonUnchecksTheRestOfItsGroupOnly) {
  TRadioSheet b;
  // An output of SetRadioButton. It starts at -1, a value none of the calls below is expected to
  // give, so a call that fails to write it is noticed.
  std::int32_t position = -1;
  EXPECT_TRUE(b.Dwg.SetRadioButton(4, u"", true, position, *b.Sizes));
  // The position counts from 1 within the group, not within the drawing: index 4 is the first
  // button outside the box.
  EXPECT_EQ(position, 1);
  // Leaves button 3 checked, and button 4 from the call before. The next call can then show that
  // checking button 2 clears button 3 but not button 4.
  for (std::int32_t i : {1, 3}) EXPECT_TRUE(b.Dwg.SetRadioButton(i, u"", true, position, *b.Sizes));
  EXPECT_EQ(position, 3);
  EXPECT_TRUE(b.Dwg.SetRadioButton(2, u"", true, position, *b.Sizes));
  EXPECT_EQ(position, 2);
  EXPECT_EQ(b.State(1), 0);
  EXPECT_EQ(b.State(2), 1);
  EXPECT_EQ(b.State(3), 0);
  EXPECT_EQ(b.State(4), 1);  // another group
  // Button 3 is unchecked by now, yet still has position 3: the position follows the place in the
  // group, not the state.
  EXPECT_EQ(b.Dwg.GetRbPosition(3, u"", *b.Sizes), 3);

  // Unchecking touches no other button, even one checked beside it.
  TEscherContainerRecord* container = nullptr;
  // SetCheckOrRadio writes a single button and leaves its group alone. It is used to get buttons 1
  // and 2 checked together, a state that SetRadioButton would not produce because it clears the
  // others.
  EXPECT_TRUE(b.Dwg.SetCheckOrRadio(1, u"", container, 12, 1));
  EXPECT_TRUE(b.Dwg.SetRadioButton(2, u"", false, position, *b.Sizes));
  // Unchecking reports position 0, even though button 1 is still checked at this moment.
  EXPECT_EQ(position, 0);
  EXPECT_EQ(b.State(1), 1);
  EXPECT_EQ(b.State(2), 0);
  EXPECT_FALSE(b.Dwg.SetRadioButton(2, u"", false, position, *b.Sizes));  // nothing changed

  // The two buttons outside the box are one group.
  EXPECT_TRUE(b.Dwg.SetRadioButton(5, u"", true, position, *b.Sizes));
  // Button 5 is the second of its group. Button 4 had been checked since the start of the test, so
  // its state of 0 below comes from this call.
  EXPECT_EQ(position, 2);
  EXPECT_EQ(b.State(4), 0);
  EXPECT_TRUE(b.Dwg.GetRadioButton(5, u""));
  EXPECT_FALSE(b.Dwg.SetRadioButton(0, u"", true, position, *b.Sizes));  // the group box
}

// Links the group through its last button, then compares what the single objects hold with what
// the drawing answers for them.
TEST(DrawingControls, AGroupsLinkLivesOnItsFirstButtonAndEveryButtonReadsIt) {
  TRadioSheet b;
  // Index 3 is the third button in the box, chosen so that the link has to travel to another
  // object, the first button, to be stored.
  b.Dwg.SetObjectLink(nullptr, 3, u"", TCellAddress::Create(5, 6), nullptr, &b.Workbook, b.Sizes.get());
  auto* first = dynamic_cast<TMsObj*>(b.Inside[0]->ClientData());
  auto* third = dynamic_cast<TMsObj*>(b.Inside[2]->ClientData());
  EXPECT_EQ(first->GetObjectLink(&b.Workbook).Row, 5);
  EXPECT_EQ(first->GetObjectLink(&b.Workbook).Col, 6);
  // Asked directly, the third button has no link. Asked through the drawing, as in the loop below,
  // it answers with the link of its group's first button. Code that reads the OBJ data alone
  // therefore misses it.
  EXPECT_FALSE(third->GetObjectLink(&b.Workbook).HasValue());
  for (std::int32_t i : {1, 2, 3}) {
    const TCellAddress link = b.Dwg.GetObjectLink(i, u"", &b.Workbook, *b.Sizes);
    EXPECT_EQ(link.Row, 5);
    EXPECT_EQ(link.Col, 6);
  }
  // The buttons outside the box form a separate group and are not affected by the link.
  EXPECT_FALSE(b.Dwg.GetObjectLink(4, u"", &b.Workbook, *b.Sizes).HasValue());
  // A group box takes no link.
  b.Dwg.SetObjectLink(nullptr, 0, u"", TCellAddress::Create(1, 1), nullptr, &b.Workbook, b.Sizes.get());
  EXPECT_FALSE(b.Dwg.GetObjectLink(0, u"", &b.Workbook, *b.Sizes).HasValue());
}

TEST(DrawingControls, FixingRadioButtonsChecksEachLinkedGroupFromItsCell) {
  TRadioSheet b;
  b.Dwg.SetObjectLink(nullptr, 1, u"", TCellAddress::Create(5, 6), nullptr, &b.Workbook, b.Sizes.get());
  // Describes the cell the test workbook will answer for: row 5, column 6, the same cell the group
  // was linked to. It has to be set before FixRadioButtons reads the value.
  b.Workbook.CellSheet = 1;
  b.Workbook.CellRow = 5;
  b.Workbook.CellCol = 6;
  // The cell holds the 1-based position within the group, so 3.0 selects the third button, which
  // is drawing index 3 because the group box comes first.
  b.Workbook.CellValue = TCellValue(3.0);
  b.Dwg.FixRadioButtons(&b.Workbook, 0, *b.Sizes);
  EXPECT_EQ(b.State(1), 0);
  EXPECT_EQ(b.State(3), 1);
}

TEST(DrawingControls, MacrosAndTheirTexts) {
  TControlsBook b;
  AddControlOfType(b, 7, ControlAnchor(0, 0, 1, 1));
  EXPECT_EQ(b.Dwg.GetObjectMacro(0, u"", &b.Workbook), u"");
  b.Dwg.SetButtonMacro(nullptr, 0, u"", TDrawing::GetFmlaTokens(&b.Workbook, 1, u"Sheet1!A1"), &b.Workbook);
  // Only the presence of a macro text is tested here, not its exact form.
  EXPECT_NE(b.Dwg.GetObjectMacro(0, u"", &b.Workbook), u"");
  EXPECT_EQ(TDrawing::GetFmlaTokens(&b.Workbook, 1, u""), nullptr);
  // A text that does not parse is reported by an exception and never as a null result, so callers
  // can treat null as "no formula".
  EXPECT_THROW(TDrawing::GetFmlaTokens(&b.Workbook, 1, u"(("), ETabulonException);
}

TEST(DrawingControls, ControlsWithObjectPropertiesTakeTheirNamesThroughTheGeneralAddingOperations) {
  TControlsBook b;
  TObjectProperties props;
  props.ShapeName = u"Box";
  b.Dwg.AddCheckbox(ControlAnchor(0, 0, 1, 1), TRichString(), 0, &b.Workbook, &b.Sheet, &props, u"", nullptr);
  // The same properties object is renamed and used again. Finding "Box" afterwards shows that the
  // check box took its name when it was added and does not follow later changes.
  props.ShapeName = u"Go";
  b.Dwg.AddButton(ControlAnchor(2, 0, 3, 1), &b.Workbook, &b.Sheet, &props, nullptr);
  EXPECT_EQ(b.Dwg.ObjectCount(), 2);
  EXPECT_NE(b.Dwg.FindPath(u"Box"), u"");
  EXPECT_NE(b.Dwg.FindPath(u"Go"), u"");
  EXPECT_EQ(b.Dwg.FindPath(u"Gone"), u"");
}

// ---- legacy objects

TEST(DrawingLegacyObjects, LegacyIds) {
  // Built by count and character because a string made from a literal ends at the first NUL, which
  // would lose the rest of the text.
  const std::u16string nul(1, u'\0');
  struct Case {
    std::u16string Text;
    std::int32_t Id;
  };
  // A legacy id is a NUL, the letter s and digits that fit a signed 32-bit number; anything else
  // gives -1. 2147483647 is still accepted, while 2147483648 is refused and does not wrap round.
  // Negative numbers are refused too, so -1 cannot be a real id.
  const Case cases[] = {{nul + u"s1025", 1025},
                        {u"s1025", -1},
                        {nul + u"sabc", -1},
                        {u"", -1},
                        {nul + u"s", -1},
                        {nul + u"x12", -1},
                        {nul + u"s2147483647", 2147483647},
                        {nul + u"s2147483648", -1},
                        {nul + u"s-5", -1}};
  for (const Case& c : cases) EXPECT_EQ(TDrawing::GetLegacyId(c.Text), c.Id);
  EXPECT_TRUE(TDrawing::DecAnchor(TClientAnchor::Null()).IsNull());
  // Moves a 1-based anchor to the 0-based form of the drawing: row 3 becomes 2. A null anchor
  // stays null.
  EXPECT_EQ(TDrawing::DecAnchor(ControlAnchor(3, 4, 5, 6)).Row1, 2);
}

TObjectPropertiesPtr LegacyControl(TObjectType type) {
  auto props = std::make_shared<TObjectProperties>();
  props->ShapeOptions = TShapeProperties_Create();
  props->ShapeOptions->SetObjectType(type);
  // Meant as a 1-based anchor, as legacy parts have them: an object added from it starts at row 4
  // of the drawing.
  props->Anchor = ControlAnchor(5, 5, 7, 7);
  return props;
}

TEST(DrawingLegacyObjects, AShapeReferringToALegacyIdTakesItsPropertiesOnce) {
  TLegacyInfo legacy;
  TObjectPropertiesPtr stored = LegacyControl(TObjectType::CheckBox);
  stored->LegacyShapeId = std::u16string(1, u'\0') + u"s1025";
  legacy.Loader.Add(stored);

  TObjectProperties shape;
  shape.LegacyShapeId = stored->LegacyShapeId;
  shape.ShapeName = u"Check 1";
  shape.Anchor = ControlAnchor(1, 2, 3, 4);
  TObjectPropertiesPtr merged;
  ASSERT_TRUE(TDrawing::MergeWithLegacy(shape, -1, legacy, merged));
  // The merge writes into the stored properties and hands out that same object, not a copy.
  // Changes made through merged are therefore seen through stored as well.
  EXPECT_EQ(merged, stored);
  EXPECT_EQ(merged->ShapeName, u"Check 1");
  EXPECT_EQ(merged->Anchor->Row1, 2);  // made 1-based as legacy anchors are
  EXPECT_TRUE(stored->AlreadyLoaded);
  // The only stored object has been claimed, so nothing is left for a later pass over the
  // unclaimed ones.
  EXPECT_FALSE(legacy.Loader.HasRemaining());

  // A shape inside a group keeps its place there.
  TObjectProperties member;
  member.LegacyShapeId = stored->LegacyShapeId;
  member.ChildOffset = TDrawingPoint::Create();
  member.ChildExtent = TObjectChildExtent{9000, 4000};
  // Merges into the same stored object a second time, although it is already marked as loaded. The
  // anchor left by the first merge has to disappear, because a member is placed by its child
  // offset and extent.
  ASSERT_TRUE(TDrawing::MergeWithLegacy(member, -1, legacy, merged));
  EXPECT_FALSE(merged->Anchor.has_value() && merged->Anchor->HasValue());
  EXPECT_EQ(merged->GetChExt().Cx, 9000);

  TObjectProperties unknown;
  // Without the leading NUL the text is no legacy id, so the stored object 1025 is not found.
  unknown.LegacyShapeId = u"s1025";
  EXPECT_FALSE(TDrawing::MergeWithLegacy(unknown, -1, legacy, merged));
  TObjectProperties plain;
  // Id 4 is neither stored nor defined in this context, and the shape has no legacy text either,
  // so there is nothing to merge.
  EXPECT_FALSE(TDrawing::MergeWithLegacy(plain, 4, legacy, merged));
}

TEST(DrawingLegacyObjects, TextsThatDoNotParseLeaveNoObjectBehind) {
  TControlsBook b;
  TObjectPropertiesPtr list = LegacyControl(TObjectType::ListBox);
  list->LinkedCell = u"F3";
  list->EnsureComboBoxProperties().LinkedText = u"A2:A4";
  // The linked cell and the range parse; only the macro is broken. The empty drawing and the null
  // root afterwards show that a late failure leaves nothing half built.
  list->Macro = u"((";
  EXPECT_THROW(b.Dwg.AddLegacyObject(&b.Workbook, nullptr, 1, &b.Sheet, *list, nullptr), ETabulonException);
  EXPECT_EQ(b.Dwg.ObjectCount(), 0);
  EXPECT_EQ(b.Dwg.Root(), nullptr);

  TObjectPropertiesPtr line = LegacyControl(TObjectType::Line);
  // A kind that the legacy road does not build is answered with -1 and no exception, unlike a text
  // that does not parse.
  EXPECT_EQ(b.Dwg.AddLegacyObject(&b.Workbook, nullptr, 1, &b.Sheet, *line, nullptr), -1);
  EXPECT_EQ(b.Dwg.ObjectCount(), 0);
}

}  // namespace

namespace {

// A legacy context holding the check box of legacy shape 1025 and the definition of control 7.
struct TLegacySheet {
  TLegacyInfo Legacy;
  // Shared with the loader, so a test can still read AlreadyLoaded and the merged values after the
  // object has been used.
  TObjectPropertiesPtr Stored = LegacyControl(TObjectType::CheckBox);

  TLegacySheet() {
    Stored->LegacyShapeId = std::u16string(1, u'\0') + u"s1025";
    Legacy.Loader.Add(Stored);
    // An empty definition is enough: here it matters only that id 7 is known and id 8 is not.
    Legacy.Controls.Add(7, std::make_unique<TControlDefinition>());
  }
};

TObjectPropertiesPtr DrawingMLShape(TObjectType type, const std::u16string& legacyShapeId) {
  auto props = std::make_shared<TObjectProperties>();
  props->ShapeOptions = TShapeProperties_Create();
  props->ShapeOptions->SetObjectType(type);
  props->ShapeOptions->SetShapeType(static_cast<TShapeType>(1));
  // A 0-based anchor, unlike the one in LegacyControl. Merging adds one and adding the object
  // takes it away again, so row 1 ends as row 1.
  props->Anchor = ControlAnchor(1, 1, 3, 3);
  props->LegacyShapeId = legacyShapeId;
  return props;
}

}  // namespace

TEST(DrawingLegacyObjects, AddingAnObjectTakesTheLegacyRoadOnlyWithAContextThatDescribesIt) {
  const std::u16string known = std::u16string(1, u'\0') + u"s1025";
  struct Case {
    const char* Name;
    bool WithContext;
    TObjectType Type;
    std::u16string LegacyText;
    std::int32_t ControlId;
    std::int32_t ObjType;  // of the object added; 0: nothing added
    bool Answered;         // AddObject answers a client data record
    bool PlacedByShape;    // the DrawingML shape's place is the object's
  };
  const Case cases[] = {
      {"legacy text of a stored object", true, TObjectType::Rectangle, known, -1, 11, false, true},
      {"legacy text that names nothing", true, TObjectType::Rectangle, known + u"9", -1, 0, false, false},
      // Without legacy properties the shape's own (0-based) anchor goes the legacy road, which
      // takes anchors as 1-based.
      {"control id of a definition", true, TObjectType::CheckBox, u"", 7, 11, false, false},
      {"control id without definition", true, TObjectType::Rectangle, u"", 8, 30, true, true},
      {"legacy text without a context", false, TObjectType::Rectangle, known, 7, 30, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TControlsBook b;
    TLegacySheet legacy;
    TObjectPropertiesPtr shape = DrawingMLShape(c.Type, c.LegacyText);
    TEscherClientDataRecord* answer = b.Dwg.AddObject(&b.Workbook, &b.Sheet, 1, *shape, nullptr, true,
                                                      c.WithContext ? &legacy.Legacy : nullptr, c.ControlId);
    // Objects that go the legacy road are added without a record being answered. A null answer
    // thus does not mean that nothing was added; the object count tells that.
    EXPECT_EQ(answer != nullptr, c.Answered);
    if (c.ObjType == 0) {
      EXPECT_EQ(b.Dwg.ObjectCount(), 0);
      // Leaves before the AlreadyLoaded comparison at the end of the loop, whose formula would not
      // hold for a legacy text that matches no stored object.
      continue;
    }
    ASSERT_EQ(b.Dwg.ObjectCount(), 1);
    EXPECT_EQ(ControlObjAt(b, 0)->Get_ObjType(), c.ObjType);
    // The DrawingML shape's place wins over the legacy part's.
    if (c.PlacedByShape) {
      // The stored anchor starts at legacy row 5 and would have given row 4, so row 1 can only
      // come from the DrawingML shape.
      EXPECT_EQ(b.Dwg.GetObjectAnchor(0, u"").Row1, 1);
    }
    EXPECT_EQ(legacy.Stored->AlreadyLoaded, c.WithContext && !c.LegacyText.empty());
  }
}

TEST(DrawingLegacyObjects, MembersOfAGroupFindTheirLegacyObjectsToo) {
  TControlsBook b;
  TLegacySheet legacy;
  TObjectPropertiesPtr group = DrawingMLShape(TObjectType::Group, u"");
  group->ShapeOptions->SetShapeType(static_cast<TShapeType>(0));
  // The first member refers to the stored check box and the second to nothing. This order returns
  // in the list of types compared at the end.
  for (const std::u16string& text : {legacy.Stored->LegacyShapeId, std::u16string()}) {
    TObjectPropertiesPtr member = DrawingMLShape(TObjectType::Rectangle, text);
    // Members have no sheet anchor; their place is given by the offset and extent inside the
    // group.
    member->Anchor = TClientAnchor::Null();
    member->ChildOffset = TDrawingPoint::Create();
    member->ChildExtent = TObjectChildExtent{9000, 4000};
    group->Children.push_back(member);
  }
  b.Dwg.AddObject(&b.Workbook, &b.Sheet, 1, *group, nullptr, true, &legacy.Legacy);
  EXPECT_TRUE(legacy.Stored->AlreadyLoaded);
  // Only the group counts as an object of the drawing, so its members have to be looked up inside
  // its container.
  ASSERT_EQ(b.Dwg.ObjectCount(), 1);
  auto* g = dynamic_cast<TEscherSpgrContainerRecord*>(
      b.Dwg.Patriarch()->ContainedRecords[b.Dwg.Patriarch()->ContainedRecords.Count() - 1]);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->ContainedRecords.Count(), 3);  // its own shape, the check box, the rectangle
  std::vector<std::int32_t> types;
  // Starts at 1 to skip the group's own shape.
  for (std::int32_t i = 1; i < 3; ++i) {
    auto* member = dynamic_cast<TEscherContainerRecord*>(g->ContainedRecords[i]);
    ASSERT_NE(member, nullptr);
    auto* data = member->FindRec<TEscherClientDataRecord>();
    ASSERT_NE(data, nullptr);
    types.push_back(dynamic_cast<TMsObj*>(data->ClientData())->Get_ObjType());
  }
  EXPECT_EQ(types, (std::vector<std::int32_t>{11, 30}));
}

namespace {

std::vector<std::uint8_t> PreviewPng() {
  std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  // Filler up to 64 bytes with no image content. That is enough for code that stores the bytes and
  // recognises the format, but not for code that decodes the picture.
  png.resize(64, 7);
  return png;
}

// A picture-type legacy object with a preview picture, linked to F3 and filled from A2:A4.
TObjectPropertiesPtr LegacyPicture(bool activeX, bool ole) {
  TObjectPropertiesPtr props = LegacyControl(TObjectType::Picture);
  props->ShapeOptions->SetIsActiveX(activeX);
  props->ShapeOptions->SetIsOleObject(ole);
  props->BlipFill =
      TBlipFill_Create(0, false, TBlip_Create(TBlipCompression::None, PreviewPng(), u"p.png", u"image/png"),
                       TDrawingRelativeRectNullable(), nullptr);
  props->LinkedCell = u"F3";
  props->EnsureComboBoxProperties().LinkedText = u"A2:A4";
  return props;
}

std::unique_ptr<TPartsAndRelationships> ControlData(const std::u16string& name) {
  auto parts = std::make_unique<TPartsAndRelationships>();
  parts->PartName = name;
  parts->ContentType = u"application/vnd.ms-office.activeX+xml";
  parts->Data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  return parts;
}

}  // namespace

// Shows the order of the decision: ActiveX first, then OLE, then camera. The ActiveX and camera
// cases also need a preview picture, and a camera needs a link. Whatever meets none of these is
// answered with -1 and adds nothing.
TEST(DrawingLegacyObjects, PictureTypeObjectsBecomeActiveXOleOrCameraOrNothing) {
  enum class TKind { ActiveX, Ole, Camera, None };
  struct Case {
    const char* Name;
    bool ActiveX;
    bool Ole;
    bool Camera;
    std::u16string Link;
    bool Filled;
    TKind Kind;
  };
  const Case cases[] = {
      {"ActiveX", true, false, false, u"F3", true, TKind::ActiveX},
      {"ActiveX wins over an OLE mark", true, true, false, u"F3", true, TKind::ActiveX},
      {"OLE object", false, true, false, u"F3", true, TKind::Ole},
      {"ActiveX without a picture", true, false, false, u"F3", false, TKind::None},
      {"camera", false, false, true, u"B2:C5", true, TKind::Camera},
      {"camera with an empty link", false, false, true, u"", true, TKind::None},
      {"camera without a picture", false, false, true, u"B2:C5", false, TKind::None},
      {"plain picture", false, false, false, u"F3", true, TKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TControlsBook b;
    TObjectPropertiesPtr props = LegacyPicture(c.ActiveX, c.Ole);
    props->Camera = c.Camera;
    props->LinkedCell = c.Link;
    if (!c.Filled) props->BlipFill = nullptr;
    // The places in the list matter: the first text becomes the program id and the third the
    // update mode of an OLE object.
    props->DefinitionTexts = {u"Package", u"", u"OLEUPDATE_ONCALL"};
    props->SecondDefinitionFlag = true;
    const std::unique_ptr<TPartsAndRelationships> data = ControlData(u"/xl/activeX/activeX1.xml");
    const std::int32_t index = b.Dwg.AddLegacyObject(&b.Workbook, nullptr, 1, &b.Sheet, *props, data.get());
    if (c.Kind == TKind::None) {
      EXPECT_EQ(index, -1);
      EXPECT_EQ(b.Dwg.ObjectCount(), 0);
      continue;
    }
    ASSERT_EQ(index, 0);
    ASSERT_EQ(b.Dwg.ObjectCount(), 1);
    TMsObj* obj = ControlObjAt(b, 0);
    // The three kinds share one OBJ type, so only the flags compared next tell them apart.
    EXPECT_EQ(obj->Get_ObjType(), 8);
    EXPECT_EQ(obj->Get_IsActiveX(), c.Kind == TKind::ActiveX);
    EXPECT_EQ(obj->IsOleObject(), c.Kind == TKind::Ole);
    EXPECT_EQ(obj->IsCamera(), c.Kind == TKind::Camera);
    // Legacy anchors are 1-based.
    EXPECT_EQ(b.Dwg.GetObjectAnchor(0, u"").Row1, 4);
    EXPECT_EQ(b.Dwg.GetOPT(0)->ImageType(), TXlsImgType::Png);
    if (c.Kind == TKind::Camera) {
      EXPECT_EQ(obj->GetFmlaLinkXlsx(&b.Workbook), u"B2:C5");
      // Related data was passed in for the camera too, but it is not kept.
      EXPECT_EQ(obj->GetRelatedParts(), nullptr);
      continue;
    }
    // The object holds a copy of the related data.
    ASSERT_NE(obj->GetRelatedParts(), nullptr);
    EXPECT_NE(obj->GetRelatedParts(), data.get());
    EXPECT_EQ(obj->GetRelatedParts()->PartName, u"/xl/activeX/activeX1.xml");
    // The source still has its name, so the data was copied and not moved out. The caller keeps
    // ownership of its own parts.
    EXPECT_EQ(data->PartName, u"/xl/activeX/activeX1.xml");
    if (c.Kind == TKind::ActiveX) {
      EXPECT_EQ(obj->GetFmlaLinkXlsx(&b.Workbook), u"F3");
      EXPECT_EQ(obj->GetFmlaRangeXlsx(&b.Workbook), u"A2:A4");
    } else {
      EXPECT_EQ(obj->OleProgId, u"Package");
      EXPECT_EQ(obj->OleUpdate, u"OLEUPDATE_ONCALL");
      EXPECT_TRUE(obj->IsOleIcon());
    }
  }
}

TEST(DrawingLegacyObjects, APictureLinkThatDoesNotParseAddsNothing) {
  TControlsBook b;
  // Both rounds use one drawing, so anything left by the ActiveX round would also show up in the
  // camera round.
  for (const bool camera : {false, true}) {
    TObjectPropertiesPtr props = LegacyPicture(!camera, false);
    props->Camera = camera;
    props->LinkedCell = u"((";
    EXPECT_THROW(b.Dwg.AddLegacyObject(&b.Workbook, nullptr, 1, &b.Sheet, *props, nullptr),
                 ETabulonException);
    EXPECT_EQ(b.Dwg.ObjectCount(), 0);
  }
}

TEST(DrawingLegacyObjects, TheControlDefinitionDecidesWhatAPictureIsAndGivesItsData) {
  for (const bool activeX : {true, false}) {
    SCOPED_TRACE(activeX);
    TControlsBook b;
    TLegacyInfo legacy;
    // The legacy part marked the object the other way round.
    TObjectPropertiesPtr stored = LegacyPicture(!activeX, activeX);
    stored->LegacyShapeId = std::u16string(1, u'\0') + u"s1030";
    legacy.Loader.Add(stored);
    auto definition = std::make_unique<TControlDefinition>();
    definition->IsActiveX = activeX;
    definition->RelatedData = ControlData(u"/xl/embeddings/oleObject1.bin");
    definition->Texts = {u"Excel.Sheet.12", u"", u""};
    // The context takes ownership and definition is empty afterwards. The key 1030 equals the
    // number in the stored legacy id, which is how the control id given to AddObject leads to the
    // stored object although the shape has no legacy text.
    legacy.Controls.Add(1030, std::move(definition));

    TObjectPropertiesPtr shape = DrawingMLShape(TObjectType::Picture, u"");
    shape->Camera = true;  // merged over, but an ActiveX or OLE mark comes first
    b.Dwg.AddObject(&b.Workbook, &b.Sheet, 1, *shape, nullptr, true, &legacy, 1030);
    EXPECT_TRUE(stored->AlreadyLoaded);
    EXPECT_TRUE(stored->Camera);
    ASSERT_EQ(b.Dwg.ObjectCount(), 1);
    TMsObj* obj = ControlObjAt(b, 0);
    EXPECT_EQ(obj->Get_IsActiveX(), activeX);
    EXPECT_EQ(obj->IsOleObject(), !activeX);
    ASSERT_NE(obj->GetRelatedParts(), nullptr);
    // The stored properties carry no data of their own, so this part comes from the definition,
    // for ActiveX and OLE alike.
    EXPECT_EQ(obj->GetRelatedParts()->PartName, u"/xl/embeddings/oleObject1.bin");
    // An ActiveX control takes none of the definition's OLE texts.
    EXPECT_EQ(obj->OleProgId, activeX ? u"" : u"Excel.Sheet.12");
  }
}

TEST(DrawingLegacyObjects, ALegacyListTakesItsSelectionLinkAndRangeAndALabelItsTextLink) {
  TControlsBook b;
  TObjectPropertiesPtr list = LegacyControl(TObjectType::ListBox);
  list->LinkedCell = u"F3";
  list->EnsureComboBoxProperties().LinkedText = u"A2:A4";
  // ComboBoxProperties may be used directly only because EnsureComboBoxProperties has created it
  // on the line before.
  list->ComboBoxProperties->SelectionType = 2;
  ASSERT_EQ(b.Dwg.AddLegacyObject(&b.Workbook, nullptr, 1, &b.Sheet, *list, nullptr), 0);
  TMsObj* obj = ControlObjAt(b, 0);
  EXPECT_EQ(obj->Get_SelectionType(), 2);
  EXPECT_EQ(obj->GetFmlaLinkXlsx(&b.Workbook), u"F3");
  EXPECT_EQ(obj->GetFmlaRangeXlsx(&b.Workbook), u"A2:A4");

  TObjectPropertiesPtr label = LegacyControl(TObjectType::Label);
  label->LinkedCell = u"B7";
  // Index 1 because the label joins the list box in the same drawing.
  ASSERT_EQ(b.Dwg.AddLegacyObject(&b.Workbook, nullptr, 1, &b.Sheet, *label, nullptr), 1);
  auto* box = ControlContainerAt(b, 1)->FindRec<TEscherClientTextBoxRecord>();
  ASSERT_NE(box, nullptr);
  auto* txo = dynamic_cast<TTXO*>(box->ClientData());
  ASSERT_NE(txo, nullptr);
  // The linked cell of a label goes to its text record, whose text is then marked as linked, and
  // not to the OBJ data, where a list box keeps its link.
  EXPECT_TRUE(txo->Get_IsLinkedText());
  // A label has no cell link of its own.
  EXPECT_EQ(ControlObjAt(b, 1)->GetFmlaLinkXlsx(&b.Workbook), u"");
}
