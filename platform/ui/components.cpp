/*
 * Keeps the state of the window's components and reports changes to it. A typical setter returns
 * early when the value is the same, stores the new one, tells the form's observer through Changed,
 * and last fires OnChange where the component has one. The observer therefore hears of a value
 * before the logic's handler does, and writing back a value already held causes no further event.
 * Dialogs hold settings only and hand themselves to the back end, while ParseFilter splits their
 * filter text.
 */
#include "platform/ui/components.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/form.h"

namespace ui {

Component::Component(Form& owner, std::u16string name, Kind kind)
    : owner_(owner), name_(std::move(name)), kind_(kind) {}

Component::~Component() = default;

void Component::Changed(Property p) {
  // Without an observer the change is only stored; nothing is queued for one that attaches later.
  if (FormObserver* o = owner_.Observer()) o->ComponentChanged(*this, p);
}

void Component::SetText(std::u16string text) {
  if (text == text_) return;
  text_ = std::move(text);
  Changed(Property::Text);
}

void Component::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  Changed(Property::Visible);
}

void Component::SetEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  Changed(Property::Enabled);
}

void Component::SetAlign(Align a) {
  if (a == align_) return;
  align_ = a;
  Changed(Property::Size);
}

void Component::SetWidth(int w) {
  if (w == width_) return;
  width_ = w;
  Changed(Property::Size);
}

void Component::SetHeight(int h) {
  if (h == height_) return;
  height_ = h;
  Changed(Property::Size);
}

void Component::SetParent(Component* parent) {
  if (parent == parent_) return;
  // Walks up from the new parent to rule out a cycle: if A holds B, A.SetParent(B) visits B, then
  // reaches A and throws. Both checks come before any link changes, so a refused move leaves the
  // tree as it was.
  for (Component* p = parent; p; p = p->parent_) {
    if (p == this) throw rtl::EArgumentException(u"A component cannot be placed inside itself");
  }
  if (parent && &parent->owner_ != &owner_)
    throw rtl::EArgumentException(u"A component cannot be placed on another window");
  if (parent_) {
    auto& siblings = parent_->children_;
    // Erasing keeps the remaining siblings in order, which matters for tab pages, whose index is
    // their position.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  // The component becomes the last child of its new parent. Setting the same parent again returns
  // early above and so does not move it to the end.
  if (parent_) parent_->children_.push_back(this);
  Changed(Property::Parent);
}

void Splitter::SetMinSize(int v) {
  if (v == min_size_) return;
  min_size_ = v;
  Changed(Property::Size);
}

void Label::SetText(std::u16string text, std::size_t partStart, std::size_t partLength) {
  // The start is clamped first so that the subtraction below cannot wrap around. For a text of 10
  // units, start 8 with length 5 becomes 8 and 2, and start 12 becomes 10 with length 0.
  partStart = std::min(partStart, text.size());
  partLength = std::min(partLength, text.size() - partStart);
  if (text == Text() && partStart == part_start_ && partLength == part_length_) return;
  // Stored before the text, because setting the text notifies the observer, which must find the
  // matching part.
  part_start_ = partStart;
  part_length_ = partLength;
  // The back end reads the part with the text: a text that stays the same still has to be shown
  // again when only its part changed.
  if (text == Text()) {
    Changed(Property::Text);
  } else {
    // The base version has to be named: a plain SetText(text) would pick this class's override,
    // which calls back into this function without end.
    Component::SetText(std::move(text));
  }
}

void Edit::SetText(std::u16string text) {
  // Tested here as well as in the base, which returns silently on an equal text; without this,
  // OnChange would fire for no change.
  if (text == Text()) return;
  Component::SetText(std::move(text));
  Fire(OnChange);
}

void Button::SetDefault(bool d) {
  if (d == default_) return;
  default_ = d;
  Changed(Property::Appearance);
}

void CheckBox::SetChecked(bool c) {
  if (c == checked_) return;
  checked_ = c;
  Changed(Property::Checked);
  Fire(OnChange);
}

void ListComponent::SetItems(std::vector<std::u16string> items) {
  items_ = std::move(items);
  // Reset before the notification, so the observer does not see an old index against the new
  // entries. Equal entries are not detected: they too clear the selection and notify.
  item_index_ = -1;
  Changed(Property::Items);
}

void ListComponent::SetItemIndex(int index) {
  // With three entries, 0 to 2 are kept and 3 becomes -1. This happens before the comparison, so
  // an invalid index with nothing selected fires no event.
  if (index < 0 || index >= static_cast<int>(items_.size())) index = -1;
  if (index == item_index_) return;
  item_index_ = index;
  Changed(Property::ItemIndex);
  Fire(OnChange);
}

std::u16string ListComponent::Selected() const {
  // The index needs no upper check, since SetItems resets it and SetItemIndex admits only valid
  // positions.
  return item_index_ >= 0 ? items_[static_cast<size_t>(item_index_)] : std::u16string();
}

int ListComponent::IndexOf(std::u16string_view text) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == text) return static_cast<int>(i);
  }
  return -1;
}

void SpinBox::SetValue(double v) {
  // std::clamp requires min_ <= max_, which SetMin and SetMax keep true by dragging the other
  // bound along.
  v = std::clamp(v, min_, max_);
  if (v == value_) return;
  value_ = v;
  Changed(Property::Value);
  Fire(OnChange);
}

void SpinBox::SetMin(double v) {
  min_ = v;
  // From range 0 to 100 and value 0, SetMin(120) gives range 120 to 120; the observer hears of the
  // range first, then SetValue moves the value to 120 and fires OnChange.
  if (max_ < min_) max_ = min_;
  Changed(Property::Range);
  SetValue(value_);
}

void SpinBox::SetMax(double v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  Changed(Property::Range);
  SetValue(value_);
}

void SpinBox::SetDecimalDigits(int d) {
  if (d == decimals_) return;
  decimals_ = d;
  Changed(Property::Range);
}

void Memo::SetTextLines(rtl::TTextLines lines) {
  lines_ = std::move(lines);
  Changed(Property::Lines);
}

void Memo::SetFontFamily(std::u16string family) {
  font_family_ = std::move(family);
  Changed(Property::Appearance);
}

void Memo::SetWordWrap(bool w) {
  if (w == word_wrap_) return;
  word_wrap_ = w;
  Changed(Property::Appearance);
}

void Grid::AddColumn(GridColumn c) {
  columns_.push_back(std::move(c));
  Changed(Property::Columns);
}

void Grid::ClearColumns() {
  columns_.clear();
  Changed(Property::Columns);
}

void Grid::SetRowCount(int n) {
  n = std::max(n, 0);
  if (n == row_count_) return;
  row_count_ = n;
  Changed(Property::RowCount);
}

void Grid::SetRowHeight(int h) {
  row_height_ = h;
  Changed(Property::Appearance);
}

void Grid::SetOptions(unsigned o) {
  options_ = o;
  Changed(Property::Appearance);
}

std::u16string Grid::CellText(int col, int row) const {
  // The limits are checked before the call, so the handler is asked only for cells inside the
  // grid.
  if (!OnGetValue || col < 0 || col >= ColumnCount() || row < 0 || row >= row_count_) return {};
  return OnGetValue(col, row);
}

void Grid::EndUpdate() {
  // Nested pairs report once, at the outermost end, and an unmatched call does nothing. The
  // bracket does not hold back other setters: SetRowCount still notifies at once.
  if (update_level_ > 0 && --update_level_ == 0) Changed(Property::Content);
}

void Grid::Realign() { Changed(Property::Content); }

std::vector<Component*> TabControl::Pages() const {
  std::vector<Component*> pages;
  // Collected afresh on each call, so an active index counts TabPage children only and skips
  // children of other kinds.
  for (Component* c : Children()) {
    if (c->GetKind() == Kind::TabPage) pages.push_back(c);
  }
  return pages;
}

void TabControl::SetActiveIndex(int i) {
  if (i < 0 || i >= static_cast<int>(Pages().size())) i = -1;
  if (i == active_) return;
  active_ = i;
  Changed(Property::ItemIndex);
  Fire(OnChange);
}

void TabControl::SetTabHeight(int h) {
  tab_height_ = h;
  Changed(Property::Appearance);
}

std::vector<FileFilter> ParseFilter(std::u16string_view filter) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  // The <= lets a trailing bar yield a last empty part; after the final part start is size + 1,
  // which ends the loop.
  while (start <= filter.size()) {
    size_t bar = filter.find(u'|', start);
    if (bar == std::u16string_view::npos) bar = filter.size();
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  std::vector<FileFilter> result;
  if (filter.empty()) return result;
  // Parts are taken in pairs, and a last description without patterns is dropped.
  // "Text|*.txt;*.csv|All|*.*" has four parts and gives two filters, the first with two patterns.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    FileFilter f;
    f.description = std::u16string(parts[i]);
    std::u16string_view pats = parts[i + 1];
    size_t s = 0;
    while (s <= pats.size()) {
      size_t semi = pats.find(u';', s);
      if (semi == std::u16string_view::npos) semi = pats.size();
      // Skips empty patterns, as from a doubled or trailing semicolon.
      if (semi > s) f.patterns.emplace_back(pats.substr(s, semi - s));
      s = semi + 1;
    }
    result.push_back(std::move(f));
  }
  return result;
}

bool OpenDialog::Execute() { return Owner().App().GetBackend().ExecuteOpenDialog(*this); }

bool SaveDialog::Execute() { return Owner().App().GetBackend().ExecuteSaveDialog(*this); }

}  // namespace ui
