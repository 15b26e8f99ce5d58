#pragma once
// Small value types shared by the UI layer's model, its back ends and the window logic.
#include <cstdint>

namespace ui {

// What a component is; back ends choose the widget by it.
enum class Kind : std::uint8_t {
  Panel,      // plain container (also a bar of buttons)
  Layout,     // invisible container
  ScrollBox,  // scrolling container
  Splitter,   // drag handle between a side panel and the rest
  Label,
  Edit,
  Button,
  CheckBox,
  ComboBox,
  SpinBox,
  RadioGroup,
  Memo,
  Grid,
  TabControl,
  TabPage,
  MainMenu,
  MenuItem,
  OpenDialog,
  SaveDialog,
};

// Where a component sits inside its parent.
enum class Align : std::uint8_t { None, Top, Bottom, Left, Right, Client };

enum class TextAlign : std::uint8_t { Leading, Trailing, Center };

enum class WindowState : std::uint8_t { Normal, Maximized };

// The results of modal message boxes, numbered as the classic message-box results.
enum class ModalResult : std::int32_t { None = 0, OK = 1, Cancel = 2, Yes = 6, No = 7 };

// Modal message boxes: a message with OK, a question with Yes and No, and the error box shown for an
// exception that escaped an event handler (OK).
enum class MsgKind : std::uint8_t { Message, Question, Error };

// The property of a component (or of the window) that changed; back ends refresh just that.
enum class Property : std::uint8_t {
  Text,  // text, caption or label
  Visible,
  Enabled,
  Parent,     // moved to another container
  Size,       // width / height / align
  Items,      // combo box or radio group entries
  ItemIndex,  // selected entry, active tab
  Checked,
  Value,       // spin box value
  Range,       // spin box minimum / maximum / decimals
  Lines,       // memo lines
  Columns,     // grid columns
  RowCount,    // grid rows
  Content,     // grid cells must be asked again (end of an update bracket, realign)
  Appearance,  // fonts, word wrap, row height, tab height, options, default button
  Geometry,    // window position and size
  State,       // window state, centring
};

}  // namespace ui
