// TXlsFile: form controls of the active sheet, the cells they are linked to, and comments by their
// place in a row.
#include <cmath>

#include "engine/api/xls_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/notes.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"

namespace tabulon {

namespace {

// Drives the form controls of the active sheet through its drawing, where object indexes count
// from 0 instead of 1. A linked cell has the first word: the state getters ask
// GetControlLinkedValue and fall back to the value stored in the drawing when the cell gives no
// usable answer. The state setters change the drawing first and then the cell. The Add methods
// create the control before anything else, because links, ranges and macros are set by its index.
// Notes addressed by their place in a row follow, and the rendering calls end in an exception.
constexpr double kLinkedNumberLimit = 2147483647.0;

// Runs before the drawing is touched, so a null anchor adds nothing.
void CheckControlAnchor(const TClientAnchor& anchor) {
  if (anchor.IsNull()) TTbnMessages::ThrowException(TbnErr{167}, {u"anchor"});
}

// An error value carries its code in NumberValue, which is what tells #N/A from the other errors.
bool IsNotAvailable(const TCellValue& value) {
  return value.IsError() && static_cast<std::int32_t>(value.NumberValue) ==
                                static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrNA);
}

// A linked number that counts: above 0 and below the 32-bit limit, truncated; 0 otherwise.
std::int32_t LinkedCount(double value) {
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined. For example 2.9 gives 2, while 0.5, -3 and NaN give 0.
  return value > 0 && value < kLinkedNumberLimit ? static_cast<std::int32_t>(std::trunc(value)) : 0;
}

// How a linked cell decides a list's selection or a spinner's value; false: the stored one holds.
bool LinkedNumber(const TCellValue& value, bool linked, bool dates1904, std::int32_t& result) {
  // An empty or #N/A linked cell decides the value as 0. Without a link the result is also 0, but
  // the false return sends the caller to the stored value.
  if (!linked || value.IsEmpty() || IsNotAvailable(value)) {
    result = 0;
    return linked;
  }
  // Errors other than #N/A decide nothing, and neither does a value that cannot be turned into a
  // number.
  if (value.IsError()) return false;
  double number = 0;
  if (!TBaseParsedToken::ExtToDouble(value.ToSingleFormulaValue(), dates1904, number)) return false;
  result = LinkedCount(number);
  return true;
}

}  // namespace

// Throws when the sheet has no drawing, so callers can use the reference without a null test. It
// belongs to the sheet that is active at the time of the call.
TDrawing& TXlsFile::ControlDrawing() {
  TSheet& sheet = ActiveSheetModel();
  if (sheet.ObjectDrawing == nullptr) XlsMessages::ThrowException(XlsErr{20});
  return *sheet.ObjectDrawing;
}

// On a sheet without objects the allowed range is 1 to 0, so no index passes.
void TXlsFile::CheckControlIndex(std::int32_t objectIndex, const std::u16string& objectPath) {
  CheckActiveSheet();
  CheckRangeObjPath(objectIndex, 1, Get_ObjectCount(), objectPath, TbnParam::ObjectIndex);
}

// An empty result has two meanings, told apart by linked: false means there is no link, true means
// that the linked cell is empty or its sheet cannot be found. The getters rely on this to choose
// between the cell and the drawing. The index is checked here, so they need no check of their own.
TCellValue TXlsFile::GetControlLinkedValue(std::int32_t objectIndex, const std::u16string& objectPath,
                                           bool& linked) {
  linked = false;
  CheckControlIndex(objectIndex, objectPath);
  RowColSize sizes(screenScaling_, heightCorrection_, widthCorrection_, ActiveSheetModel());
  // A link whose sheet was deleted still counts as a link, to an empty cell.
  const TCellAddress cell = ControlDrawing().GetObjectLink(objectIndex - 1, objectPath, this, sizes, &linked);
  if (!cell.HasValue()) return TCellValue::Empty();
  linked = true;
  // A link without a sheet name refers to the active sheet.
  const std::int32_t sheet = cell.Sheet.empty() ? Get_ActiveSheet() : GetSheetIndex(cell.Sheet, false);
  if (sheet <= 0) return TCellValue::Empty();
  std::int32_t xf = 0;
  return GetCellValue(sheet, cell.Row, cell.Col, xf);
}

// Expects an index that is already checked, as the state setters do before they call it. A control
// without a link, or with a link to a sheet that cannot be found, is left alone without an error,
// so the same setters serve linked and unlinked controls.
void TXlsFile::SetControlLinkedValue(std::int32_t objectIndex, const std::u16string& objectPath,
                                     const TCellValue& value) {
  RowColSize sizes(screenScaling_, heightCorrection_, widthCorrection_, ActiveSheetModel());
  const TCellAddress cell = ControlDrawing().GetObjectLink(objectIndex - 1, objectPath, this, sizes);
  if (!cell.HasValue()) return;
  const std::int32_t sheet = cell.Sheet.empty() ? Get_ActiveSheet() : GetSheetIndex(cell.Sheet, false);
  if (sheet <= 0) return;
  SetCellValue(sheet, cell.Row, cell.Col, value, -1);
}

void TXlsFile::SetObjectLinkedCell(std::int32_t objectIndex, const std::u16string& objectPath,
                                   const TCellAddress& cell) {
  CheckControlIndex(objectIndex, objectPath);
  RowColSize sizes(screenScaling_, heightCorrection_, widthCorrection_, ActiveSheetModel());
  // The sizes object is built from the current scaling and the active sheet, so it is made anew
  // for the call and not kept.
  ControlDrawing().SetObjectLink(nullptr, objectIndex - 1, objectPath, cell, nullptr, this, &sizes);
}

TCellAddress TXlsFile::GetObjectLinkedCell(std::int32_t objectIndex, const std::u16string& objectPath) {
  CheckControlIndex(objectIndex, objectPath);
  RowColSize sizes(screenScaling_, heightCorrection_, widthCorrection_, ActiveSheetModel());
  return ControlDrawing().GetObjectLink(objectIndex - 1, objectPath, this, sizes);
}

TCellAddressRange TXlsFile::GetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath) {
  CheckControlIndex(objectIndex, objectPath);
  return ControlDrawing().GetObjectInputRange(objectIndex - 1, objectPath, this);
}

void TXlsFile::SetObjectInputRange(std::int32_t objectIndex, const std::u16string& objectPath,
                                   const TCellAddressRange& inputRange) {
  CheckControlIndex(objectIndex, objectPath);
  ControlDrawing().SetFormulaRange(nullptr, objectIndex - 1, objectPath, inputRange, nullptr, this);
}

std::u16string TXlsFile::GetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath) {
  CheckControlIndex(objectIndex, objectPath);
  return ControlDrawing().GetObjectMacro(objectIndex - 1, objectPath, this);
}

// ---- state

std::int32_t TXlsFile::GetCheckboxState(std::int32_t objectIndex, const std::u16string& objectPath) {
  // The cell decides first: empty gives 0, #N/A gives 2, and a value that converts to a boolean
  // gives 1 or 0. Other errors and values that do not convert fall through to the state in the
  // drawing.
  bool linked = false;
  const TCellValue value = GetControlLinkedValue(objectIndex, objectPath, linked);
  if (linked) {
    if (value.IsEmpty()) return 0;
    if (IsNotAvailable(value)) return 2;
    bool flag = false;
    if (!value.IsError() && TBaseParsedToken::ExtToBool(value.ToSingleFormulaValue(), flag))
      return flag ? 1 : 0;
  }
  return ControlDrawing().GetCheckbox(objectIndex - 1, objectPath);
}

void TXlsFile::SetCheckboxState(std::int32_t objectIndex, const std::u16string& objectPath,
                                std::int32_t state) {
  CheckControlIndex(objectIndex, objectPath);
  ControlDrawing().SetCheckbox(objectIndex - 1, objectPath, state);
  // The cell gets what GetCheckboxState can read back: FALSE for 0, TRUE for 1 and #N/A for 2.
  TCellValue value;
  if (state == 0 || state == 1)
    value = TCellValue(state == 1);
  else if (state == 2)
    value = TCellValue(TTbnFormulaErrorValue::ErrNA);
  SetControlLinkedValue(objectIndex, objectPath, value);
}

// The linked cell holds the position of the selected button, not a flag for this one. A cell with
// 2.7 counts as 2, so the button at position 2 answers true and the one at position 3 false.
bool TXlsFile::GetRadioButtonState(std::int32_t objectIndex, const std::u16string& objectPath) {
  bool linked = false;
  const TCellValue value = GetControlLinkedValue(objectIndex, objectPath, linked);
  if (linked) {
    if (value.IsEmpty() || IsNotAvailable(value)) return false;
    double number = 0;
    if (!value.IsError() &&
        TBaseParsedToken::ExtToDouble(value.ToSingleFormulaValue(), Get_OptionsDates1904(), number)) {
      const std::int32_t wanted = LinkedCount(number);
      // No position is looked up for 0, which stands for no selection.
      if (wanted == 0) return false;
      RowColSize sizes(screenScaling_, heightCorrection_, widthCorrection_, ActiveSheetModel());
      return ControlDrawing().GetRbPosition(objectIndex - 1, objectPath, sizes) == wanted;
    }
  }
  return ControlDrawing().GetRadioButton(objectIndex - 1, objectPath);
}

void TXlsFile::SetRadioButtonState(std::int32_t objectIndex, const std::u16string& objectPath,
                                   bool selected) {
  CheckControlIndex(objectIndex, objectPath);
  RowColSize sizes(screenScaling_, heightCorrection_, widthCorrection_, ActiveSheetModel());
  std::int32_t position = 0;
  // The drawing also fills in the button's position, which the cell needs. When it returns false
  // the cell keeps its value.
  if (!ControlDrawing().SetRadioButton(objectIndex - 1, objectPath, selected, position, sizes)) return;
  // Selecting the button at position 3 writes 3. Clearing it empties the cell, which
  // GetRadioButtonState reads as not selected.
  SetControlLinkedValue(objectIndex, objectPath, selected ? TCellValue(position) : TCellValue::Empty());
}

// A linked cell that is empty, #N/A, zero or negative gives selection 0; the drawing's own
// selection is used only when LinkedNumber returns false.
std::int32_t TXlsFile::GetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath) {
  bool linked = false;
  const TCellValue value = GetControlLinkedValue(objectIndex, objectPath, linked);
  std::int32_t result = 0;
  if (LinkedNumber(value, linked, Get_OptionsDates1904(), result)) return result;
  return ControlDrawing().GetObjectSelection(objectIndex - 1, objectPath);
}

void TXlsFile::SetObjectSelection(std::int32_t objectIndex, const std::u16string& objectPath,
                                  std::int32_t selection) {
  CheckControlIndex(objectIndex, objectPath);
  ControlDrawing().SetObjectSelection(objectIndex - 1, objectPath, selection);
  // Without this write a linked cell would keep its old number, and GetObjectSelection would go on
  // returning that instead of the new selection.
  SetControlLinkedValue(objectIndex, objectPath, TCellValue(selection));
}

TSpinProperties TXlsFile::GetObjectSpinProperties(std::int32_t objectIndex,
                                                  const std::u16string& objectPath) {
  CheckControlIndex(objectIndex, objectPath);
  return ControlDrawing().GetObjectSpinProperties(objectIndex - 1, objectPath);
}

void TXlsFile::SetObjectSpinProperties(std::int32_t objectIndex, const std::u16string& objectPath,
                                       const TSpinProperties& spinProperties) {
  CheckControlIndex(objectIndex, objectPath);
  ControlDrawing().SetObjectSpinProperties(objectIndex - 1, objectPath, spinProperties);
}

// Follows the same rule as GetObjectSelection, so a linked cell with -5 reads as 0, and one with
// 7.8 as 7.
std::int32_t TXlsFile::GetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath) {
  bool linked = false;
  const TCellValue value = GetControlLinkedValue(objectIndex, objectPath, linked);
  std::int32_t result = 0;
  if (LinkedNumber(value, linked, Get_OptionsDates1904(), result)) return result;
  return ControlDrawing().GetObjectSpinValue(objectIndex - 1, objectPath);
}

void TXlsFile::SetObjectSpinValue(std::int32_t objectIndex, const std::u16string& objectPath,
                                  std::int32_t value) {
  CheckControlIndex(objectIndex, objectPath);
  ControlDrawing().SetObjectSpinValue(objectIndex - 1, objectPath, value);
  // The cell is written after the drawing because a later read prefers the cell.
  SetControlLinkedValue(objectIndex, objectPath, TCellValue(value));
}

// Stores the macro as parsed formula tokens, not as text. An empty name hands null tokens to the
// drawing.
void TXlsFile::SetObjectMacro(std::int32_t objectIndex, const std::u16string& objectPath,
                              const std::u16string& macro) {
  CheckActiveSheet();
  std::unique_ptr<TParsedTokenList> tokens;
  if (!macro.empty()) {
    // The parser is given formula text, so the start token goes before the macro name.
    std::u16string text(TFormulaMessages::TokenString(TFormulaToken::tokFormulaStart));
    text += macro;
    TFormulaConvertTextToInternal parser(this, Get_ActiveSheet(), text, true);
    // The mode has to be set before Parse() runs. Parsing comes before the drawing is touched, so
    // if it throws the button keeps its macro.
    parser.SetEnteringMacros();
    parser.Parse();
    tokens = parser.GetTokens();
  }
  ControlDrawing().SetButtonMacro(nullptr, objectIndex - 1, objectPath, std::move(tokens), this);
}

// ---- adding controls

std::int32_t TXlsFile::AddCheckbox(const TClientAnchor& anchor, const TRichString& text, std::int32_t state,
                                   const TCellAddress& linkedCell, const std::u16string& name) {
  CheckControlAnchor(anchor);
  TSheet& sheet = ActiveSheetModel();
  // The index that comes back counts from 1 and can go straight into the setters below.
  const std::int32_t index = AddedControl(
      ControlDrawing().AddCheckbox(anchor.Dec(), text, state, this, &sheet, nullptr, name, nullptr));
  if (linkedCell.HasValue()) {
    // The link comes before the state, as SetCheckboxState finds the cell through it. In the other
    // order the cell would not receive the state.
    SetObjectLinkedCell(index, u"", linkedCell);
    SetCheckboxState(index, u"", state);
  }
  return index;
}

std::int32_t TXlsFile::AddRadioButton(const TClientAnchor& anchor, const TRichString& text,
                                      const std::u16string& name) {
  CheckControlAnchor(anchor);
  TSheet& sheet = ActiveSheetModel();
  return AddedControl(
      ControlDrawing().AddRadioButton(anchor.Dec(), text, 0, this, &sheet, nullptr, name, nullptr));
}

std::int32_t TXlsFile::AddGroupBox(const TClientAnchor& anchor, const TRichString& text,
                                   const std::u16string& name) {
  CheckControlAnchor(anchor);
  TSheet& sheet = ActiveSheetModel();
  return AddedControl(ControlDrawing().AddGroupBox(anchor.Dec(), text, this, &sheet, nullptr, name, nullptr));
}

// The selection is applied only together with a linked cell; without one the argument has no
// effect.
std::int32_t TXlsFile::AddComboBox(const TClientAnchor& anchor, const std::u16string& name,
                                   const TCellAddress& linkedCell, const TCellAddressRange& inputRange,
                                   std::int32_t selection) {
  CheckControlAnchor(anchor);
  TSheet& sheet = ActiveSheetModel();
  const std::int32_t index =
      AddedControl(ControlDrawing().AddComboBox(anchor.Dec(), this, &sheet, nullptr, name, nullptr));
  if (inputRange.HasValue()) SetObjectInputRange(index, u"", inputRange);
  if (linkedCell.HasValue()) {
    // Linked first, so that SetObjectSelection also writes the selection to the cell.
    SetObjectLinkedCell(index, u"", linkedCell);
    SetObjectSelection(index, u"", selection);
  }
  return index;
}

// Works like AddComboBox, with the selection type given to the drawing when the list is created.
// The selection again takes effect only with a linked cell.
std::int32_t TXlsFile::AddListBox(const TClientAnchor& anchor, const std::u16string& name,
                                  const TCellAddress& linkedCell, const TCellAddressRange& inputRange,
                                  std::int32_t selectionType, std::int32_t selection) {
  CheckControlAnchor(anchor);
  TSheet& sheet = ActiveSheetModel();
  const std::int32_t index = AddedControl(
      ControlDrawing().AddListBox(anchor.Dec(), this, &sheet, nullptr, name, selectionType, nullptr));
  if (inputRange.HasValue()) SetObjectInputRange(index, u"", inputRange);
  if (linkedCell.HasValue()) {
    SetObjectLinkedCell(index, u"", linkedCell);
    SetObjectSelection(index, u"", selection);
  }
  return index;
}

std::int32_t TXlsFile::AddButton(const TClientAnchor& anchor, const TRichString& text,
                                 const std::u16string& name, const std::u16string& macro) {
  CheckControlAnchor(anchor);
  TSheet& sheet = ActiveSheetModel();
  // The button's caption, outline and not-printing flag travel in its object properties.
  TObjectProperties props(anchor.Dec(), u"", name);
  props.Print = false;
  props.ShapeBorder =
      TLineStyle_Create(TSolidFill_Create(TDrawingColor::FromSystem(TSystemColor::WindowText)));
  props.RichText = TDrawingRichString::FromRichString(text, this, TDrawingAlignment::Center);
  props.TextProperties = std::make_unique<TObjectTextProperties>(true, 2, 1, 0);
  const std::int32_t index =
      AddedControl(ControlDrawing().AddButton(anchor.Dec(), this, &sheet, &props, nullptr));
  // The macro is set by index, so the button has to exist first; an exception while parsing the
  // name leaves the button in the drawing.
  SetObjectMacro(index, u"", macro);
  return index;
}

std::int32_t TXlsFile::AddLabel(const TClientAnchor& anchor, const TRichString& text,
                                const std::u16string& name) {
  CheckControlAnchor(anchor);
  TSheet& sheet = ActiveSheetModel();
  return AddedControl(ControlDrawing().AddLabel(anchor.Dec(), text, this, &sheet, nullptr, name, nullptr));
}

// The properties are set before the link, and no starting value is written here. With a link,
// GetObjectSpinValue then goes by what the cell holds.
std::int32_t TXlsFile::AddSpinner(const TClientAnchor& anchor, const std::u16string& name,
                                  const TSpinProperties& spinProperties, const TCellAddress& linkedCell) {
  CheckControlAnchor(anchor);
  TSheet& sheet = ActiveSheetModel();
  const std::int32_t index =
      AddedControl(ControlDrawing().AddSpinner(anchor.Dec(), this, &sheet, nullptr, name, nullptr));
  if (spinProperties.HasValue()) SetObjectSpinProperties(index, u"", spinProperties);
  if (linkedCell.HasValue()) SetObjectLinkedCell(index, u"", linkedCell);
  return index;
}

std::int32_t TXlsFile::AddScrollBar(const TClientAnchor& anchor, const std::u16string& name,
                                    const TSpinProperties& spinProperties, const TCellAddress& linkedCell) {
  CheckControlAnchor(anchor);
  TSheet& sheet = ActiveSheetModel();
  const std::int32_t index =
      AddedControl(ControlDrawing().AddScrollBar(anchor.Dec(), this, &sheet, nullptr, name, nullptr));
  // Properties without a value are skipped, which leaves the scroll bar with those the drawing
  // gave it.
  if (spinProperties.HasValue()) SetObjectSpinProperties(index, u"", spinProperties);
  if (linkedCell.HasValue()) SetObjectLinkedCell(index, u"", linkedCell);
  return index;
}

// ---- comments by their place in a row

std::int32_t TXlsFile::CommentRowCount() { return ActiveSheetModel().Notes.Get_Count(); }

std::int32_t TXlsFile::CommentCountRow(std::int32_t row) {
  TSheet& sheet = ActiveSheetModel();
  // Column 1 is a filler, as only the row is to be checked.
  CheckRowAndCol(row, 1);
  // A row without a note list counts as 0 and is not asked for its list.
  if (!sheet.Notes.HasRowList(row - 1)) return 0;
  return sheet.Notes.Get_Item(row - 1).Count();
}

// ---- rendering

namespace {

// Being noreturn, it lets the rendering methods end without a return value. RenderFactory() is
// called first, so an exception from it comes before the one below.
[[noreturn]] void RaiseNoRenderEngine() {
  RenderFactory();
  // An installed factory still has nothing that draws objects or cells.
  throw ETabulonException(u"Rendering objects and cells is not supported.");
}

}  // namespace

// CheckOpen() goes first, so its error takes precedence over the one about rendering.
std::unique_ptr<TUIImage> TXlsFile::RenderObject(std::int32_t, double, const std::u16string&) {
  CheckOpen();
  RaiseNoRenderEngine();
}

std::unique_ptr<TUIImage> TXlsFile::RenderCells(std::int32_t row1, std::int32_t col1, std::int32_t row2,
                                                std::int32_t col2, bool, double) {
  CheckOpen();
  // Both rows before either column.
  CheckRowAndCol(row1, 1);
  // The fixed 1 keeps the other coordinate out of the check. If row2 and col1 are both out of
  // range, row2 is reported.
  CheckRowAndCol(row2, 1);
  CheckRowAndCol(1, col1);
  CheckRowAndCol(1, col2);
  RaiseNoRenderEngine();
}

TUISize TXlsFile::CellRangeDimensions(std::int32_t, std::int32_t, std::int32_t, std::int32_t, bool) {
  RaiseNoRenderEngine();
}

std::u16string TXlsFile::RenderObjectAsSVG(std::int32_t, const std::u16string&, const std::u16string&) {
  CheckOpen();
  RaiseNoRenderEngine();
}

void TXlsFile::RenderObjectAsSVG(std::int32_t, const std::u16string&, rtl::TStream&, const std::u16string&) {
  CheckOpen();
  RaiseNoRenderEngine();
}

// ---- comments by their place in a row

void TXlsFile::CheckCommentPlace(std::int32_t row, std::int32_t commentIndex) {
  // CommentCountRow also checks the row. A row without notes gives the range 1 to 0, which refuses
  // any index, so callers can take the row's list afterwards.
  CheckRange(commentIndex, 1, CommentCountRow(row), TbnParam::CommentIndex);
}

TRichString TXlsFile::GetCommentRow(std::int32_t row, std::int32_t commentIndex) {
  CheckCommentPlace(row, commentIndex);
  TNoteList& notes = ActiveSheetModel().Notes;
  const auto& list = static_cast<const TNoteRecordList&>(notes.Get_Item(row - 1));
  return notes.GetText(*list.Note(commentIndex - 1));
}

std::int32_t TXlsFile::GetCommentRowCol(std::int32_t row, std::int32_t commentIndex) {
  CheckCommentPlace(row, commentIndex);
  // Stored columns count from 0: a note in column C is held as 2 and returned as 3.
  return ActiveSheetModel().Notes.Get_Item(row - 1).Get_Item(commentIndex - 1).Get_Col() + 1;
}

TRichString TXlsFile::GetComment(std::int32_t row, std::int32_t col) {
  TNoteList& notes = ActiveSheetModel().Notes;
  CheckRowAndCol(row, col);
  const TNoteRecord* note = notes.FindNote(row - 1, col - 1);
  // A cell without a note gives an empty text, the same as a note with nothing in it;
  // GetCommentProperties tells them apart by returning null.
  return note == nullptr ? TRichString() : notes.GetText(*note);
}

void TXlsFile::SetCommentRow(std::int32_t row, std::int32_t commentIndex, const TRichString& text,
                             const TCommentProperties* properties, bool deleteWhenEmpty) {
  CheckCommentPlace(row, commentIndex);
  TNoteList& notes = ActiveSheetModel().Notes;
  const auto& list = static_cast<const TNoteRecordList&>(notes.Get_Item(row - 1));
  // The column is copied before any deletion, because deleting the note changes the list it is
  // read from.
  const std::int32_t col = list.Get_Item(commentIndex - 1).Get_Col();
  if (deleteWhenEmpty && text.IsEmpty()) {
    notes.DeleteNote(row - 1, col);
    return;
  }
  if (properties != nullptr) {
    // Built before the old note is deleted, so an exception in this step leaves the note in place.
    const TNoteBoxLayout layout = CommentBoxLayout(*properties);
    notes.DeleteNote(row - 1, col);
    // The replacement takes the old cell but an empty author, so the previous author is not
    // carried over.
    notes.AddNewComment(row - 1, col, layout, u"", text);
    return;
  }
  // With no properties the note stays in place and only its text is replaced.
  notes.SetText(*list.Note(commentIndex - 1), text);
}

}  // namespace tabulon
