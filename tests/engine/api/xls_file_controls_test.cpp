// Form controls through the workbook object: states read from and written to linked cells, the
// adding operations, and comments by their place in a row.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/tbn_consts.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/notes.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "platform/rtl/stream.h"
#include "tests/engine/api/api_test_support.h"
#include "tests/engine/api/package_edit.h"

using namespace tabulon;

namespace {

// Unlike a note's box, these anchors move and size with the cells. Offsets are zero, so the
// arguments are plain rows and columns counted from 1.
TClientAnchor ControlsAnchor(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) {
  return TClientAnchor::Create(TTbnAnchorType::MoveAndSize, row1, 0, col1, 0, row2, 0, col2, 0);
}

// Passed as the link of a control that has none; such a control answers with its stored state.
const TCellAddress kNoCell = TCellAddress::Empty();

// Reads sheet 1 whichever sheet is active. The format index that the call also returns is dropped.
TCellValue CellAt(TXlsFile& xls, std::int32_t row, std::int32_t col) {
  std::int32_t xf = 0;
  return xls.GetCellValue(1, row, col, xf);
}

// A linked cell overrides the state stored in the box, but only when its value can be read as one.
// The states are 0 for unchecked, 1 for checked and 2 for the mixed state, which a cell holds as
// #N/A.
TEST(XlsFileControls, ACheckBoxReadsItsLinkedCellWhenTheCellDecides) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const std::int32_t box =
      xls.AddCheckbox(ControlsAnchor(1, 1, 2, 3), TRichString(u"Check"), 1, TCellAddress::Create(1, 6), u"");
  EXPECT_EQ(box, 1);
  // Adding the box already writes its state to the link, as the boolean TRUE and not as the number
  // 1.
  EXPECT_TRUE(CellAt(xls, 1, 6).IsBoolean());
  EXPECT_EQ(CellAt(xls, 1, 6).NumberValue, 1);
  struct Case {
    TCellValue Value;
    std::int32_t State;
  };
  // The box keeps its stored 1 all through the table, because the cell is changed directly. So an
  // answer of 0 or 2 comes from the cell, while #DIV/0! and "yes" decide nothing and leave the
  // stored 1.
  const Case cases[] = {{TCellValue::Empty(), 0},
                        {TCellValue(TTbnFormulaErrorValue::ErrNA), 2},
                        {TCellValue(TTbnFormulaErrorValue::ErrDiv0), 1},  // the stored state
                        {TCellValue(u"yes"), 1},
                        {TCellValue(false), 0},
                        {TCellValue(u"TRUE"), 1}};
  for (const Case& c : cases) {
    xls.SetCellValue(1, 1, 6, c.Value, -1);
    EXPECT_EQ(xls.GetCheckboxState(box, u""), c.State) << rtl::Utf16ToUtf8(c.Value.ToString().Value());
  }
  // Writing mirrors reading: state 2 goes into the cell as #N/A, and state 1 turns it back into a
  // boolean.
  xls.SetCheckboxState(box, u"", 2);
  EXPECT_TRUE(CellAt(xls, 1, 6).IsError());
  EXPECT_EQ(static_cast<std::int32_t>(CellAt(xls, 1, 6).NumberValue),
            static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrNA));
  xls.SetCheckboxState(box, u"", 1);
  EXPECT_TRUE(CellAt(xls, 1, 6).IsBoolean());
  EXPECT_EQ(CellAt(xls, 1, 6).NumberValue, 1);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCheckboxState(2, u""); }), 5);
}

// A group shares one link, whose number is the place of the selected button. The group box is
// object 1, so the buttons are objects 2 to 4 and their places 1 to 3.
TEST(XlsFileControls, AnOptionButtonIsSelectedWhenItsPlaceIsTheLinkedNumber) {
  TXlsFile xls(true);
  xls.NewFile(1);
  xls.AddGroupBox(ControlsAnchor(1, 1, 14, 6), TRichString(u"Group"), u"");
  for (std::int32_t i = 0; i < 3; ++i)
    xls.AddRadioButton(ControlsAnchor(2 + 4 * i, 2, 3 + 4 * i, 4), TRichString(u"Option"), u"");
  // The fraction is dropped when this is read as a place: 2.9 selects place 2, which is object 3.
  xls.SetCellValue(1, 1, 8, TCellValue(2.9), -1);
  xls.SetRadioButtonState(4, u"", true);  // no link yet: nothing written
  EXPECT_TRUE(xls.GetRadioButtonState(4, u""));
  EXPECT_FALSE(xls.GetRadioButtonState(2, u""));
  // The link given to the third button is the group's.
  xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing->SetObjectLink(
      nullptr, 3, u"", TCellAddress::Create(1, 8), nullptr, &xls, nullptr);
  // The drawing counts objects from 0, so index 3 above is object 4, the third button. From here
  // the cell decides: button 4 is still selected in its stored state but answers false, because
  // the cell names place 2.
  EXPECT_FALSE(xls.GetRadioButtonState(2, u""));
  EXPECT_TRUE(xls.GetRadioButtonState(3, u""));
  EXPECT_FALSE(xls.GetRadioButtonState(4, u""));
  // #N/A means that no button is selected and does not fall back on the stored state, unlike the
  // text set next.
  xls.SetCellValue(1, 1, 8, TCellValue(TTbnFormulaErrorValue::ErrNA), -1);
  EXPECT_FALSE(xls.GetRadioButtonState(3, u""));
  xls.SetCellValue(1, 1, 8, TCellValue(u"x"), -1);
  EXPECT_TRUE(xls.GetRadioButtonState(4, u""));  // not a number: the stored state
  // Selecting a button writes its place within the group, not its object index: object 2 is place
  // 1.
  xls.SetRadioButtonState(2, u"", true);
  EXPECT_EQ(CellAt(xls, 1, 8).NumberValue, 1);
  // Deselecting the button the cell names empties the cell; no zero is written.
  xls.SetRadioButtonState(2, u"", false);
  EXPECT_TRUE(CellAt(xls, 1, 8).IsEmpty());
}

TEST(XlsFileControls, AControlsLinkedCellIsReadAndSetByIndexOrPath) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const std::int32_t box =
      xls.AddCheckbox(ControlsAnchor(1, 1, 2, 3), TRichString(u"Check"), 0, TCellAddress::Create(1, 6), u"");
  const TCellAddress boxCell = xls.GetObjectLinkedCell(box, u"");
  EXPECT_EQ(boxCell.Row, 1);
  EXPECT_EQ(boxCell.Col, 6);
  // The path alone selects the object.
  EXPECT_EQ(xls.GetObjectLinkedCell(0, u"\\1").Col, 6);

  // The check box is object 1 and the group box object 2, so the three buttons are objects 3 to 5.
  xls.AddGroupBox(ControlsAnchor(4, 1, 17, 6), TRichString(u"Group"), u"");
  for (std::int32_t i = 0; i < 3; ++i)
    xls.AddRadioButton(ControlsAnchor(5 + 4 * i, 2, 6 + 4 * i, 4), TRichString(u"Option"), u"");
  // The third button's link is its group's: every button answers it.
  xls.SetObjectLinkedCell(5, u"", TCellAddress::Create(u"Sheet1", 8, 2, false, false));
  for (std::int32_t button = 3; button <= 5; ++button) {
    const TCellAddress cell = xls.GetObjectLinkedCell(button, u"");
    EXPECT_EQ(cell.Row, 8) << button;
    EXPECT_EQ(cell.Col, 2) << button;
  }
  // Object 4 is the second button, so 2 lands in B8 although the link was given through object 5.
  xls.SetRadioButtonState(4, u"", true);
  EXPECT_EQ(CellAt(xls, 8, 2).NumberValue, 2);

  // A label takes no link; a group box has none.
  const std::int32_t label = xls.AddLabel(ControlsAnchor(20, 1, 21, 3), TRichString(u"Label"), u"");
  // The call returns without an error and leaves the label unlinked.
  xls.SetObjectLinkedCell(label, u"", TCellAddress::Create(1, 9));
  EXPECT_FALSE(xls.GetObjectLinkedCell(label, u"").HasValue());
  EXPECT_FALSE(xls.GetObjectLinkedCell(2, u"").HasValue());
  // One past the last object, and index 0 with no path to name an object, are both refused with
  // code 5.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetObjectLinkedCell(label + 1, u""); }), 5);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetObjectLinkedCell(0, u"", kNoCell); }), 5);
}

// "A2:A4" for rows 2-4 of column 1; "" for the null range.
std::string RangeText(const TCellAddressRange& range) {
  if (range.IsNull()) return "";
  const auto cell = [](const TCellAddress& c) {
    // A column becomes a single letter, so this holds for columns 1 to 26: column 2 gives 'B'.
    return std::string(1, static_cast<char>('A' + c.Col - 1)) + std::to_string(c.Row);
  };
  return cell(range.TopLeft()) + ":" + cell(range.BottomRight());
}

// The objects are added in a fixed order that the case table relies on: list box 1, combo box 2,
// check box 3, button 4, label 5.
TEST(XlsFileControls, AnInputRangeAndAMacroAreReadAndSetByIndexOrPath) {
  TXlsFile xls(true);
  // Before a file is opened or made there is no workbook to ask, which is reported as code 2 ahead
  // of the object index.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetObjectInputRange(1, u""); }), 2);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetObjectMacro(1, u""); }), 2);
  xls.NewFile(1);
  const TCellAddressRange items =
      TCellAddressRange::Create(TCellAddress::Create(2, 1), TCellAddress::Create(4, 1));
  const TCellAddressRange others =
      TCellAddressRange::Create(TCellAddress::Create(1, 2), TCellAddress::Create(3, 2));
  xls.AddListBox(ControlsAnchor(1, 3, 5, 4), u"", kNoCell, items, 0, 0);
  xls.AddComboBox(ControlsAnchor(7, 3, 8, 4), u"", kNoCell, items, 0);
  xls.AddCheckbox(ControlsAnchor(10, 3, 11, 4), TRichString(u"Check"), 0, kNoCell, u"");
  xls.AddButton(ControlsAnchor(13, 3, 14, 4), TRichString(u"Run"), u"", u"RunIt");
  xls.AddLabel(ControlsAnchor(16, 3, 17, 4), TRichString(u"Label"), u"");
  // Index 0 goes with a path, which then names the object alone. An empty RangeSet marks a control
  // that ignores the range it is given.
  struct Case {
    std::int32_t Index;
    std::u16string Path;
    std::string Range;     // as read
    std::string RangeSet;  // after SetObjectInputRange with B1:B3
    std::u16string Macro;
  };
  const Case cases[] = {
      {1, u"", "A2:A4", "B1:B3", u""},     // list box
      {0, u"\\2", "A2:A4", "B1:B3", u""},  // combo box by its path alone
      {3, u"", "", "", u""},               // check box: no range, and it takes none
      {4, u"", "", "", u"=RunIt"},         // button with its macro
      {0, u"\\5", "", "", u""},            // label by its path
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Index != 0 ? std::to_string(c.Index) : rtl::Utf16ToUtf8(c.Path));
    EXPECT_EQ(RangeText(xls.GetObjectInputRange(c.Index, c.Path)), c.Range);
    // A macro given as "RunIt" is read back as a formula text with a leading "=".
    EXPECT_EQ(xls.GetObjectMacro(c.Index, c.Path), c.Macro);
    xls.SetObjectInputRange(c.Index, c.Path, others);
    EXPECT_EQ(RangeText(xls.GetObjectInputRange(c.Index, c.Path)), c.RangeSet);
  }
  // Any object takes a macro; an empty text clears it.
  xls.SetObjectMacro(3, u"", u"CheckIt");
  EXPECT_EQ(xls.GetObjectMacro(3, u""), u"=CheckIt");
  xls.SetObjectMacro(4, u"", u"");
  EXPECT_EQ(xls.GetObjectMacro(4, u""), u"");
  // Each survives a save in either format; a package names the macro as it was given.
  for (const TFileFormats format : {TFileFormats::Xls, TFileFormats::Xlsx}) {
    const apitest::Bytes saved = apitest::SaveToBytes(xls, format);
    if (format == TFileFormats::Xlsx) {
      // The package holds the bare name without the "=" that GetObjectMacro puts before it.
      const std::string legacy = apitest::PartText(saved, u"xl/drawings/vmlDrawing1.vml");
      EXPECT_NE(legacy.find("<x:FmlaMacro>CheckIt</x:FmlaMacro>"), std::string::npos) << legacy;
    }
    TXlsFile again(true);
    auto in = apitest::MemoryStream(saved);
    again.Open(*in);
    // Object 2 is the combo box, whose range was changed through its path in the table above; the
    // check box got its macro afterwards. Both changes must come through the file.
    EXPECT_EQ(RangeText(again.GetObjectInputRange(2, u"")), "B1:B3");
    EXPECT_EQ(again.GetObjectMacro(3, u""), u"=CheckIt");
  }
  // Five objects exist, so 0 without a path and 6 lie just outside on either side.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetObjectInputRange(0, u""); }), 5);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.SetObjectInputRange(6, u"", items); }), 5);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetObjectMacro(6, u""); }), 5);
}

TEST(XlsFileControls, ListsAndSpinnersReadOnlyCountsInRangeFromTheirCells) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const TCellAddressRange items =
      TCellAddressRange::Create(TCellAddress::Create(2, 1), TCellAddress::Create(4, 1));
  const std::int32_t list =
      xls.AddListBox(ControlsAnchor(1, 3, 5, 4), u"", TCellAddress::Create(3, 6), items, 0, 2);
  // Adding a list box with a selection writes that selection to its linked cell.
  EXPECT_EQ(CellAt(xls, 3, 6).NumberValue, 2);
  const std::int32_t combo = xls.AddComboBox(ControlsAnchor(7, 3, 8, 4), u"", kNoCell, items, 0);
  // The drawing counts from 0, hence combo - 1.
  EXPECT_EQ(xls.Workbook()
                .Sheets()
                .Get_Item(0)
                ->ObjectDrawing->GetObjectInputRange(combo - 1, u"", &xls)
                .BottomRight()
                .Row,
            4);
  struct Case {
    TCellValue Value;
    std::int32_t Selection;
  };
  // The stored selection is 2. A negative number, one too large for a signed 32-bit count, and
  // #N/A all read as no selection, 2.7 loses its fraction, and a text leaves the answer to the
  // stored 2.
  const Case cases[] = {{TCellValue(-3.0), 0},
                        {TCellValue(3000000000.0), 0},
                        {TCellValue(2.7), 2},
                        {TCellValue(TTbnFormulaErrorValue::ErrNA), 0},
                        {TCellValue(u"x"), 2}};
  for (const Case& c : cases) {
    xls.SetCellValue(1, 3, 6, c.Value, -1);
    EXPECT_EQ(xls.GetObjectSelection(list, u""), c.Selection);
  }

  xls.SetCellValue(1, 5, 6, TCellValue(u"kept"), -1);
  const std::int32_t spinner =
      xls.AddSpinner(ControlsAnchor(10, 3, 11, 4), u"", TSpinProperties::Create(0, 100, 1, 16, 10),
                     TCellAddress::Create(5, 6));
  // Adding the spinner leaves the text in its linked cell alone; the first value set through the
  // spinner then replaces it.
  EXPECT_EQ(CellAt(xls, 5, 6).ToString().Value(), u"kept");
  EXPECT_EQ(xls.GetObjectSpinProperties(spinner, u"").Max, 100);
  xls.SetObjectSpinValue(spinner, u"", 40);
  EXPECT_EQ(CellAt(xls, 5, 6).NumberValue, 40);
  xls.SetCellValue(1, 5, 6, TCellValue(12.0), -1);
  // The stored value is 40 by now, so the 12 has to come from the cell.
  EXPECT_EQ(xls.GetObjectSpinValue(spinner, u""), 12);
}

// A new book of two sheets whose first holds a checked box linked to Sheet2!F1 and a spinner
// linked to Sheet2!F2; their indexes.
std::pair<std::int32_t, std::int32_t> AddControlsLinkedToSheet2(TXlsFile& xls) {
  xls.NewFile(2);
  const std::int32_t box = xls.AddCheckbox(ControlsAnchor(1, 1, 2, 3), TRichString(u"Check"), 1,
                                           TCellAddress::Create(u"Sheet2", 1, 6, false, false), u"");
  const std::int32_t spinner = xls.AddSpinner(ControlsAnchor(4, 1, 5, 3), u"", TSpinProperties::Null(),
                                              TCellAddress::Create(u"Sheet2", 2, 6, false, false));
  return {box, spinner};
}

// The controls stand on the first sheet while their cells are on the second, so both directions
// must go by the sheet in the link.
TEST(XlsFileControls, ALinkOnAnotherSheetReadsAndWritesThere) {
  TXlsFile xls(true);
  const auto [box, spinner] = AddControlsLinkedToSheet2(xls);
  std::int32_t xf = 0;
  EXPECT_EQ(xls.GetCellValue(2, 1, 6, xf).NumberValue, 1);
  xls.SetCellValue(2, 1, 6, TCellValue(false), -1);
  EXPECT_EQ(xls.GetCheckboxState(box, u""), 0);
  xls.SetObjectSpinValue(spinner, u"", 9);
  EXPECT_EQ(xls.GetCellValue(2, 2, 6, xf).NumberValue, 9);
  // The same address on the controls' own sheet must stay empty.
  EXPECT_TRUE(CellAt(xls, 2, 6).IsEmpty());
}

TEST(XlsFileControls, ALinkWhoseSheetWasDeletedReadsAsAnEmptyCellAndTakesNothing) {
  TXlsFile xls(true);
  const auto [box, spinner] = AddControlsLinkedToSheet2(xls);
  // Stores 7 in the spinner as well as in the cell, so that the 0 expected after the deletion
  // cannot be the stored value.
  xls.SetObjectSpinValue(spinner, u"", 7);
  // DeleteSheet takes a number of sheets and starts at the active one, so the second sheet is made
  // active first and the first one again afterwards.
  xls.Set_ActiveSheet(2);
  xls.DeleteSheet(1);
  ASSERT_EQ(xls.Get_SheetCount(), 1);
  xls.Set_ActiveSheet(1);
  // Stored: checked and 7; the link still decides, as an empty cell.
  EXPECT_EQ(xls.GetCheckboxState(box, u""), 0);
  // A broken link does not count as no link: the stored check and the 7 must not come back.
  EXPECT_EQ(xls.GetObjectSpinValue(spinner, u""), 0);
  xls.SetObjectSpinValue(spinner, u"", 9);
  xls.SetCheckboxState(box, u"", 1);
  // The controls' own sheet is now the only one, and the writes must not land at the same
  // addresses on it.
  for (std::int32_t row = 1; row <= 2; ++row) EXPECT_TRUE(CellAt(xls, row, 6).IsEmpty()) << row;
  // A control that was never linked keeps answering its stored state.
  const std::int32_t unlinked =
      xls.AddCheckbox(ControlsAnchor(7, 1, 8, 3), TRichString(u"Free"), 1, kNoCell, u"");
  EXPECT_EQ(xls.GetCheckboxState(unlinked, u""), 1);
}

TEST(XlsFileControls, AddingChecksItsAnchorAndAButtonTakesItsCaptionAndMacro) {
  TXlsFile xls(true);
  std::string message;
  // The anchor is checked before the workbook: a null anchor gives 167 although no file exists
  // yet, and the same call with a good anchor gives 2.
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.AddLabel(TClientAnchor::Null(), TRichString(), u""); }, &message),
            167);
  EXPECT_NE(message.find("anchor"), std::string::npos);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.AddLabel(ControlsAnchor(1, 1, 2, 2), TRichString(), u""); }), 2);
  xls.NewFile(1);
  // A button's caption and look go through the general adding operations.
  xls.AddButton(ControlsAnchor(1, 1, 2, 2), TRichString(u"Go"), u"", u"Sheet1!A1");
  EXPECT_EQ(xls.Get_ObjectCount(), 1);
  // Macros are looked at through the drawing here, which counts from 0: the button is index 0 and
  // the label, object 2 of the workbook, is index 1.
  TDrawing& drawing = *xls.Workbook().Sheets().Get_Item(0)->ObjectDrawing;
  EXPECT_FALSE(drawing.GetObjectMacro(0, u"", &xls).empty());
  const std::int32_t label = xls.AddLabel(ControlsAnchor(1, 1, 2, 2), TRichString(u"Note"), u"");
  xls.SetObjectMacro(label, u"", u"Sheet1!A1");
  EXPECT_FALSE(drawing.GetObjectMacro(1, u"", &xls).empty());
  xls.SetObjectMacro(label, u"", u"");
  EXPECT_TRUE(drawing.GetObjectMacro(1, u"", &xls).empty());
}

TEST(XlsFileControls, AButtonIsOutlinedInTheWindowTextColour) {
  TXlsFile xls(true);
  xls.NewFile(1);
  const std::int32_t button = xls.AddButton(ControlsAnchor(1, 1, 2, 2), TRichString(u"Go"), u"", u"");
  const std::shared_ptr<IShapeProperties> props = xls.GetObjectProperties(button, u"", true);
  ASSERT_NE(props, nullptr);
  // A line: the line bit set (an absent property reads as a line); system colour 64 (windowText).
  EXPECT_EQ(props->ShapeOptions()->AsLong(511, 0x00080008) & 0x8, 0x8);
  // The 64 is 0x40 in the low byte, and the high byte marks the value as a colour index and not an
  // RGB colour.
  EXPECT_EQ(props->ShapeOptions()->AsLong(448, -1), 0x08000040);
}

TEST(XlsFileControls, RenderingChecksItsArgumentsThenNeedsTheRenderEngine) {
  TXlsFile xls(true);
  rtl::TMemoryStream svg;
  const std::vector<std::function<void()>> calls = {
      [&] { xls.RenderObject(1, 96, u""); },
      [&] { xls.RenderCells(1, 1, 2, 2, true, 96); },
      [&] { xls.RenderObjectAsSVG(1, u"", u"title"); },
      [&] { xls.RenderObjectAsSVG(1, u"", svg, u"title"); },
  };
  // With no workbook open, each call stops with code 2 before it gets as far as the engine.
  for (const auto& call : calls) EXPECT_EQ(apitest::CoreErrorOf(call), 2);
  // Measuring checks nothing first.
  EXPECT_NE(apitest::MessageOf([&] { xls.CellRangeDimensions(1, 1, 2, 2, false); }).find("render engine"),
            std::string::npos);
  xls.NewFile(1);
  // The new sheet has no object 1, yet the engine is what gets reported, so it is asked for before
  // the object is looked up.
  for (const auto& call : calls)
    EXPECT_NE(apitest::MessageOf(call).find("render engine has not been initialized"), std::string::npos);
  struct Case {
    std::int32_t Row1, Col1, Row2, Col2, Error;
  };
  // Two past the constants is the first value refused; one past them is still accepted, as the
  // last call of this test shows.
  const std::int32_t rowPast = TTbnConsts::Max_Rows() + 2;
  const std::int32_t colPast = TTbnConsts::Max_Columns() + 2;
  // Rows give code 3 and columns code 4. The last case has a bad column in its first corner and a
  // bad row in its second, and answers 3: both rows are checked before the columns.
  for (const Case& c : {Case{0, 1, 1, 1, 3}, Case{1, 1, rowPast, 1, 3}, Case{1, 0, 1, 1, 4},
                        Case{1, 1, 1, colPast, 4}, Case{1, 0, rowPast, 1, 3}})
    EXPECT_EQ(apitest::CoreErrorOf([&] { xls.RenderCells(c.Row1, c.Col1, c.Row2, c.Col2, false, 96); }),
              c.Error)
        << c.Row1 << "," << c.Col1 << "," << c.Row2 << "," << c.Col2;
  // The largest accepted row and column, with the first corner below the second, get through the
  // checks and reach the engine. Corners in reverse order are not an error.
  EXPECT_NE(apitest::MessageOf([&] {
              xls.RenderCells(TTbnConsts::Max_Rows() + 1, 1, 1, TTbnConsts::Max_Columns() + 1, false, 96);
            }).find("render engine"),
            std::string::npos);
}

// One control of each kind, with states, links, ranges and spin values set.
void AddEveryControl(TXlsFile& xls) {
  // ExpectEveryControl finds these by number, so the order counts: check box 1, group 2, options 3
  // to 5, list 6, combo 7, spinner 8, scroll bar 9, label 10. A control added in between would
  // shift those behind it.
  const TCellAddressRange items =
      TCellAddressRange::Create(TCellAddress::Create(2, 1), TCellAddress::Create(4, 1));
  xls.AddCheckbox(ControlsAnchor(1, 3, 2, 4), TRichString(u"Check"), 1, TCellAddress::Create(1, 6), u"");
  xls.AddGroupBox(ControlsAnchor(4, 3, 16, 5), TRichString(u"Group"), u"");
  for (std::int32_t i = 0; i < 3; ++i)
    xls.AddRadioButton(ControlsAnchor(5 + 3 * i, 3, 6 + 3 * i, 4), TRichString(u"Option"), u"");
  // The options have no link, so this selection lives in the controls alone and shows whether a
  // save keeps the stored state.
  xls.SetRadioButtonState(4, u"", true);
  xls.AddListBox(ControlsAnchor(18, 3, 22, 4), u"", TCellAddress::Create(3, 6), items, 0, 2);
  xls.AddComboBox(ControlsAnchor(24, 3, 25, 4), u"", TCellAddress::Create(4, 6), items, 3);
  xls.AddSpinner(ControlsAnchor(27, 3, 28, 4), u"", TSpinProperties::Create(0, 100, 1, 16, 10),
                 TCellAddress::Create(5, 6));
  xls.AddScrollBar(ControlsAnchor(30, 3, 31, 6), u"", TSpinProperties::Create(0, 100, 1, 16, 10, true),
                   TCellAddress::Create(6, 6));
  xls.AddLabel(ControlsAnchor(33, 3, 34, 5), TRichString(u"Label"), u"");
}

// What AddEveryControl made, read back from the saved bytes.
void ExpectEveryControl(const apitest::Bytes& saved) {
  TXlsFile again(true);
  auto in = apitest::MemoryStream(saved);
  again.Open(*in);
  // Stops here when objects are missing or doubled, since the indexes below would then name other
  // controls.
  ASSERT_EQ(again.Get_ObjectCount(), 10);
  EXPECT_EQ(again.GetCheckboxState(1, u""), 1);
  EXPECT_TRUE(again.GetRadioButtonState(4, u""));
  EXPECT_FALSE(again.GetRadioButtonState(3, u""));
  EXPECT_EQ(again.GetObjectSelection(6, u""), 2);
  EXPECT_EQ(again.GetObjectSelection(7, u""), 3);
  TDrawing& drawing = *again.Workbook().Sheets().Get_Item(0)->ObjectDrawing;
  RowColSize sizes(100, 1, 1, *again.Workbook().Sheets().Get_Item(0));
  for (std::int32_t i = 0; i < 6; ++i) {
    // Drawing indexes from 0: check box, list, combo, spinner and scroll bar, all linked to column
    // F, and then 2, the first option button, which has no link and must give column 0.
    const std::int32_t index = std::vector<std::int32_t>{0, 5, 6, 7, 8, 2}[static_cast<std::size_t>(i)];
    const TCellAddress link = drawing.GetObjectLink(index, u"", &again, sizes);
    EXPECT_EQ(link.Col, index == 2 ? 0 : 6) << index;
  }
  EXPECT_EQ(drawing.GetObjectInputRange(5, u"", &again).BottomRight().Row, 4);
  EXPECT_EQ(drawing.GetObjectInputRange(6, u"", &again).TopLeft().Row, 2);
  // Object 9 is the scroll bar. It was the one made with the horizontal flag, which must survive
  // next to the numbers.
  const TSpinProperties spin = again.GetObjectSpinProperties(9, u"");
  EXPECT_EQ(spin.Max, 100);
  EXPECT_EQ(spin.Page, 10);
  EXPECT_TRUE(spin.Horizontal);
}

TEST(XlsFileControls, ControlsKeepTheirStatesLinksAndRangesThroughAnXlsFile) {
  TXlsFile xls(true);
  xls.NewFile(1);
  AddEveryControl(xls);
  ExpectEveryControl(apitest::SaveToBytes(xls, TFileFormats::Xls));
}

// Controls from a package have to become objects of the drawing, because a binary save has no
// package parts in which raw markup could be carried.
TEST(XlsFileControls, ControlsReadFromAPackageAreControlsOfTheModelInEitherSave) {
  TXlsFile xls(true);
  xls.NewFile(1);
  AddEveryControl(xls);
  const apitest::Bytes package = apitest::SaveToBytes(xls, TFileFormats::Xlsx);
  TXlsFile read(true);
  auto in = apitest::MemoryStream(package);
  read.Open(*in);
  // Built into the drawing, not kept as the parts were read.
  ASSERT_EQ(read.Get_ObjectCount(), 10);
  const TSheet& sheet = *read.Workbook().Sheets().Get_Item(0);
  // The sheet may have kept nothing at all, which leaves XlsxKeep null; if it kept something, the
  // controls must not be among it.
  EXPECT_TRUE(sheet.XlsxKeep == nullptr || sheet.XlsxKeep->Slot(TXlsxSheetSlot::Controls) == nullptr);
  {
    SCOPED_TRACE("package to binary");
    ExpectEveryControl(apitest::SaveToBytes(read, TFileFormats::Xls));
  }
  {
    SCOPED_TRACE("package to package");
    ExpectEveryControl(apitest::SaveToBytes(read, TFileFormats::Xlsx));
  }
}

// Note boxes as the notes see them, kept in memory.
class TControlsNoteBoxes : public INoteShapes {
 public:
  // Box texts by object id. Ids start at 1 and are not used again after a box is removed, since
  // Next only rises.
  std::map<std::int32_t, std::u16string> Texts;
  std::int32_t Next = 1;
  // The cell and the layout are ignored, so a test on this class can check texts and authors but
  // not where a box stands.
  std::int32_t AddNoteBox(std::int32_t, std::int32_t, const TNoteBoxLayout&,
                          const TRichString& text) override {
    Texts[Next] = text.Value();
    return Next++;
  }
  bool HasBox(std::int32_t objId) const override { return Texts.count(objId) > 0; }
  void RemoveBox(std::int32_t objId) override { Texts.erase(objId); }
  // Copies nothing; 0 is an id that AddNoteBox does not give out.
  std::int32_t CopyBox(const INoteShapes&, std::int32_t, std::int32_t, std::int32_t) override { return 0; }
  // An unknown id throws std::out_of_range here and in SetText, so a note that points to a removed
  // box makes the test fail.
  TRichString GetText(std::int32_t objId) const override { return TRichString(Texts.at(objId)); }
  void SetText(std::int32_t objId, const TRichString& text) override { Texts.at(objId) = text.Value(); }
  bool IsHidden(std::int32_t) const override { return true; }
  bool GetAnchor(std::int32_t, TClientAnchor&) const override { return false; }
  bool SaveCommentCoords(std::int32_t, std::int32_t, std::int32_t, TNoteBoxCoords&) const override {
    return false;
  }
  void RestoreCommentCoords(std::int32_t, std::int32_t, std::int32_t, const TNoteBoxCoords&) override {}
};

TEST(XlsFileControls, CommentsByTheirPlaceInARow) {
  TXlsFile xls(true);
  xls.NewFile(1);
  // The list counts rows and columns from 0, the workbook object from 1: the notes added at 2, 5
  // and 2, 1 are F3 and B3.
  TNoteList& notes = xls.Workbook().Sheets().Get_Item(0)->Notes;
  TControlsNoteBoxes boxes;
  notes.Set_Shapes(&boxes);
  // Added from right to left, so that place 1 being B3 shows that places follow the columns and
  // not the order of adding.
  notes.AddNewComment(2, 5, TNoteBoxLayout(), u"Ann", TRichString(u"second"));
  notes.AddNewComment(2, 1, TNoteBoxLayout(), u"Bob", TRichString(u"first"));
  // Counts up to the last row that has notes, not the rows that have them: row 3 alone has notes
  // and the answer is 3.
  EXPECT_EQ(xls.CommentRowCount(), 3);
  EXPECT_EQ(xls.CommentCountRow(3), 2);
  EXPECT_EQ(xls.CommentCountRow(1), 0);
  EXPECT_EQ(xls.CommentCountRow(500), 0);
  EXPECT_EQ(xls.GetCommentRow(3, 2).Value(), u"second");
  EXPECT_EQ(xls.GetCommentRowCol(3, 2), 6);
  EXPECT_EQ(xls.GetComment(3, 2).Value(), u"first");
  // A valid cell without a note gives an empty text even far below the last note, while a place
  // past the row's last note or a row of 0 is an error.
  EXPECT_TRUE(xls.GetComment(900, 2).Value().empty());
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetCommentRow(3, 3); }), 5);
  EXPECT_EQ(apitest::CoreErrorOf([&] { xls.GetComment(0, 1); }), 3);

  // Without a box the note is changed in place, which is why Bob stays its author.
  xls.SetCommentRow(3, 1, TRichString(u"changed"), nullptr, false);
  EXPECT_EQ(xls.GetComment(3, 2).Value(), u"changed");
  EXPECT_EQ(notes.FindNote(2, 1)->Author, u"Bob");

  TCommentProperties props;
  props.Anchor = ControlsAnchor(1, 1, 4, 4);
  // With a box the note is made anew. This call has no author to pass on, so Ann gives way to an
  // empty one.
  xls.SetCommentRow(3, 2, TRichString(u"again"), &props, true);
  EXPECT_EQ(xls.GetComment(3, 6).Value(), u"again");
  EXPECT_EQ(notes.FindNote(2, 5)->Author, u"");

  // An empty text with the last argument true removes the note.
  xls.SetCommentRow(3, 1, TRichString(), nullptr, true);
  EXPECT_EQ(xls.CommentCountRow(3), 1);
  EXPECT_EQ(notes.FindNote(2, 1), nullptr);
  // The boxes are declared after the workbook and so are destroyed before it. Detaching them first
  // keeps the note list from being left with a pointer to an object that is gone.
  notes.Set_Shapes(nullptr);
  notes.Clear();
}

}  // namespace
