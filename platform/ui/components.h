#pragma once
// The model objects the window logic manipulates. A back end renders them and writes user input back
// through the same setters, so the logic never knows which back end runs it.
//
// Events: setting a value (edit text, checked, item index, spin value, active tab) fires the component's
// OnChange when the value actually changes, whoever changed it; Click() fires OnClick.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/text_file.h"
#include "platform/ui/types.h"

namespace ui {

class Form;
class Component;

using NotifyEvent = std::function<void(Component& sender)>;

class Component {
 public:
  Component(Form& owner, std::u16string name, Kind kind);
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Form& Owner() const { return owner_; }
  const std::u16string& Name() const { return name_; }
  Kind GetKind() const { return kind_; }

  // Text, caption or label, as the kind shows it.
  const std::u16string& Text() const { return text_; }
  virtual void SetText(std::u16string text);

  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool e);

  Align GetAlign() const { return align_; }
  void SetAlign(Align a);
  // Preferred size in points; 0 lets the back end choose.
  int Width() const { return width_; }
  int Height() const { return height_; }
  void SetWidth(int w);
  void SetHeight(int h);

  // nullptr: directly on the window.
  Component* Parent() const { return parent_; }
  void SetParent(Component* parent);
  const std::vector<Component*>& Children() const { return children_; }

 protected:
  void Changed(Property p);
  void Fire(const NotifyEvent& e) {
    if (e) e(*this);
  }

 private:
  Form& owner_;
  std::u16string name_;
  Kind kind_;
  std::u16string text_;
  bool visible_ = true;
  bool enabled_ = true;
  Align align_ = Align::None;
  int width_ = 0;
  int height_ = 0;
  Component* parent_ = nullptr;
  std::vector<Component*> children_;

  friend class Form;
};

class Panel : public Component {
 public:
  Panel(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::Panel) {}

 protected:
  Panel(Form& owner, std::u16string name, Kind kind) : Component(owner, std::move(name), kind) {}
};

class Layout : public Panel {
 public:
  Layout(Form& owner, std::u16string name) : Panel(owner, std::move(name), Kind::Layout) {}
};

class ScrollBox : public Panel {
 public:
  ScrollBox(Form& owner, std::u16string name) : Panel(owner, std::move(name), Kind::ScrollBox) {}
};

class Splitter : public Component {
 public:
  Splitter(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::Splitter) {}
  int MinSize() const { return min_size_; }
  void SetMinSize(int v);

 private:
  int min_size_ = 0;
};

// One line of text. A long text may name a part that can be shortened (a file path inside a
// sentence): when the whole text does not fit, the back end shortens that part in its middle, keeps
// the rest readable and offers the whole text as a tooltip.
class Label : public Component {
 public:
  Label(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::Label) {}
  // A plain text: nothing in it is to be shortened.
  void SetText(std::u16string text) override { SetText(std::move(text), 0, 0); }
  // partStart and partLength (in UTF-16 units) are clamped to the text.
  void SetText(std::u16string text, std::size_t partStart, std::size_t partLength);
  std::size_t ShortenableStart() const { return part_start_; }
  std::size_t ShortenableLength() const { return part_length_; }

 private:
  std::size_t part_start_ = 0;
  std::size_t part_length_ = 0;
};

class Edit : public Component {
 public:
  Edit(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::Edit) {}
  void SetText(std::u16string text) override;
  NotifyEvent OnChange;
};

class Button : public Component {
 public:
  Button(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::Button) {}
  // The button that Enter presses.
  bool Default() const { return default_; }
  void SetDefault(bool d);
  void Click() { Fire(OnClick); }
  NotifyEvent OnClick;

 private:
  bool default_ = false;
};

class CheckBox : public Component {
 public:
  CheckBox(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::CheckBox) {}
  bool Checked() const { return checked_; }
  void SetChecked(bool c);
  NotifyEvent OnChange;

 private:
  bool checked_ = false;
};

// Entries with one selected (-1: none); combo boxes and radio groups.
class ListComponent : public Component {
 public:
  const std::vector<std::u16string>& Items() const { return items_; }
  // Replaces the entries; the selection becomes -1 without an event.
  void SetItems(std::vector<std::u16string> items);
  int ItemIndex() const { return item_index_; }
  // An index outside the entries selects nothing (-1).
  void SetItemIndex(int index);
  // The selected entry's text, empty when nothing is selected.
  std::u16string Selected() const;
  // Position of the entry equal to text (exact), -1 when absent.
  int IndexOf(std::u16string_view text) const;
  NotifyEvent OnChange;

 protected:
  ListComponent(Form& owner, std::u16string name, Kind kind) : Component(owner, std::move(name), kind) {}

 private:
  std::vector<std::u16string> items_;
  int item_index_ = -1;
};

class ComboBox : public ListComponent {
 public:
  ComboBox(Form& owner, std::u16string name) : ListComponent(owner, std::move(name), Kind::ComboBox) {}
};

class RadioGroup : public ListComponent {
 public:
  RadioGroup(Form& owner, std::u16string name) : ListComponent(owner, std::move(name), Kind::RadioGroup) {}
};

class SpinBox : public Component {
 public:
  SpinBox(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::SpinBox) {}
  double Value() const { return value_; }
  // Clamped to the range.
  void SetValue(double v);
  double Min() const { return min_; }
  double Max() const { return max_; }
  // Setting one bound past the other moves the other along; the value is clamped (and OnChange fires
  // when that moves it).
  void SetMin(double v);
  void SetMax(double v);
  int DecimalDigits() const { return decimals_; }
  void SetDecimalDigits(int d);
  NotifyEvent OnChange;

 private:
  double value_ = 0;
  double min_ = 0;
  double max_ = 100;
  int decimals_ = 0;
};

class Memo : public Component {
 public:
  Memo(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::Memo) {}
  // The lines in one text: a large file's lines cost no string apiece.
  const rtl::TTextLines& Lines() const { return lines_; }
  void SetLines(const std::vector<std::u16string>& lines) { SetTextLines(rtl::TTextLines(lines)); }
  void SetTextLines(rtl::TTextLines lines);
  void Clear() { SetTextLines(rtl::TTextLines()); }
  const std::u16string& FontFamily() const { return font_family_; }
  void SetFontFamily(std::u16string family);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool w);

 private:
  rtl::TTextLines lines_;
  std::u16string font_family_;
  bool word_wrap_ = false;
};

struct GridColumn {
  std::u16string header;
  int width = 64;  // points
  TextAlign align = TextAlign::Leading;
};

// A grid that stores no cells: each visible cell's text is asked for through OnGetValue.
class Grid : public Component {
 public:
  enum Option : unsigned {
    AlternatingRowBackground = 1u << 0,
    ColumnResize = 1u << 1,
    ColLines = 1u << 2,
    RowLines = 1u << 3,
    RowSelect = 1u << 4,
    Tabs = 1u << 5,
    Header = 1u << 6,
    HeaderClick = 1u << 7,
  };

  Grid(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::Grid) {}

  const std::vector<GridColumn>& Columns() const { return columns_; }
  void AddColumn(GridColumn c);
  void ClearColumns();
  int ColumnCount() const { return static_cast<int>(columns_.size()); }

  int RowCount() const { return row_count_; }
  void SetRowCount(int n);  // negative counts as 0
  int RowHeight() const { return row_height_; }
  void SetRowHeight(int h);
  unsigned Options() const { return options_; }
  void SetOptions(unsigned o);

  // The text of one cell, from OnGetValue; empty outside the grid or without a handler.
  std::u16string CellText(int col, int row) const;

  // Brackets changes; the outermost EndUpdate asks the back end to fetch the cells again.
  void BeginUpdate() { ++update_level_; }
  void EndUpdate();
  // Asks the back end to fetch the visible cells again.
  void Realign();

  std::function<std::u16string(int col, int row)> OnGetValue;

 private:
  std::vector<GridColumn> columns_;
  int row_count_ = 0;
  int row_height_ = 0;
  unsigned options_ = 0;
  int update_level_ = 0;
};

// Pages are the TabPage children, in order.
class TabControl : public Component {
 public:
  TabControl(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::TabControl) {}
  std::vector<Component*> Pages() const;
  int ActiveIndex() const { return active_; }
  void SetActiveIndex(int i);  // outside the pages: -1
  int TabHeight() const { return tab_height_; }
  void SetTabHeight(int h);
  NotifyEvent OnChange;

 private:
  int active_ = -1;
  int tab_height_ = 0;
};

class TabPage : public Component {
 public:
  TabPage(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::TabPage) {}
};

// The menu bar; its children are the top-level MenuItems.
class MainMenu : public Component {
 public:
  MainMenu(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::MainMenu) {}
};

// A menu entry; Text is its caption, its MenuItem children form its submenu.
class MenuItem : public Component {
 public:
  MenuItem(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::MenuItem) {}
  void Click() { Fire(OnClick); }
  NotifyEvent OnClick;
};

// Filters are written "description|patterns|description|patterns", patterns separated by ";".
struct FileFilter {
  std::u16string description;
  std::vector<std::u16string> patterns;  // "*.qfx", "*.*"
};
std::vector<FileFilter> ParseFilter(std::u16string_view filter);

// Dialogs are plain settings: the logic fills them, Execute() runs them modally through the back end.
class OpenDialog : public Component {
 public:
  OpenDialog(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::OpenDialog) {}
  std::u16string Title;
  std::u16string Filter;
  int FilterIndex = 0;
  std::u16string InitialDir;
  std::u16string FileName;  // proposed name in; the first chosen file out
  bool MultiSelect = false;
  std::vector<std::u16string> Files;  // the chosen files, full paths, after Execute
  // False on cancel (FileName and Files unchanged).
  bool Execute();
};

class SaveDialog : public Component {
 public:
  SaveDialog(Form& owner, std::u16string name) : Component(owner, std::move(name), Kind::SaveDialog) {}
  std::u16string Title;
  std::u16string Filter;
  int FilterIndex = 0;
  std::u16string InitialDir;
  std::u16string FileName;    // proposed name in; the chosen full path out
  std::u16string DefaultExt;  // appended when the chosen name has no extension ("CSV", no dot)
  bool OverwritePrompt = false;
  // False on cancel, or when the overwrite question was answered No (FileName unchanged).
  bool Execute();
};

}  // namespace ui
