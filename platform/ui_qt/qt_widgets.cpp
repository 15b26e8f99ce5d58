/*
 * Supplies the Qt back end with docking by edge, splitter drags, elided text, a grid model fed by
 * callbacks and a viewer for very long texts. The docking classes ask QtHost for children and
 * widgets on each pass, so they hold no list that could go stale, and the window hands its events
 * to the same host. In the text viewer the vertical scroll bar's value picks the first segment,
 * painting lays out from there down and records what it drew, and mouse hits are looked up in that
 * record. A change of lines, wrapping, font or size must therefore refresh the scroll ranges too.
 */
#include "platform/ui_qt/qt_widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <climits>

namespace ui {

namespace {

constexpr int kSpacing = 4;

// Reads the UTF-16 units in place as QChar and copies them into the string. The length is passed
// along, so the view needs no terminating null.
QString QText(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size()));
}

Qt::Alignment ToQt(TextAlign a) {
  switch (a) {
    case TextAlign::Trailing:
      return Qt::AlignRight | Qt::AlignVCenter;
    case TextAlign::Center:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case TextAlign::Leading:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

// The size a component asks for: its own width and height where set, else the widget's hint.
QSize Preferred(const Component& c, const QWidget& w) {
  // A widget without a size hint reports -1 by -1, which is raised to 0 here. Example: a component
  // with width 120 and height 0, on a widget hinting 80 by 24, gets 120 by 24.
  const QSize hint = w.sizeHint().expandedTo(QSize(0, 0));
  return {c.Width() > 0 ? c.Width() : hint.width(), c.Height() > 0 ? c.Height() : hint.height()};
}

// One entry of a layout pass. The pointers are borrowed, and the list is built anew for each pass.
struct Docked {
  const Component* c;
  QWidget* w;
  int gap;  // room left after it; a splitter touches what it resizes
};

// Undocked children are dropped first, so that neighbours in the list are neighbours on screen
// when the gaps are set. A left panel, its splitter and a client get the gaps 0, 0 and 4: none
// before or after the splitter.
std::vector<Docked> DockedChildren(const QtHost& host, const Component* owner) {
  std::vector<Docked> docked;
  for (const Component* c : host.ChildrenOf(owner)) {
    if (QWidget* w = host.DockedWidget(c)) docked.push_back({c, w, kSpacing});
  }
  for (size_t i = 0; i < docked.size(); ++i) {
    const bool splitter = docked[i].c->GetKind() == Kind::Splitter;
    const bool nextSplitter = i + 1 < docked.size() && docked[i + 1].c->GetKind() == Kind::Splitter;
    if (splitter || nextSplitter) docked[i].gap = 0;
  }
  return docked;
}

}  // namespace

// --- ElidingLabel ---

void ElidingLabel::SetFullText(const QString& text, qsizetype partStart, qsizetype partLength) {
  full_ = text;
  // The start is clamped first, so the upper limit for the length cannot turn negative. With 10
  // characters, start 8 and length 5, the length becomes 2.
  part_start_ = std::clamp<qsizetype>(partStart, 0, text.size());
  part_length_ = std::clamp<qsizetype>(partLength, 0, text.size() - part_start_);
  Fit();
  // The size hint is measured from the full text, so the layout has to ask for it again.
  updateGeometry();
}

QSize ElidingLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

// Measures the full text, not the shortened one on show. Otherwise an elided label would ask only
// for its shortened width and would not grow back when room returns.
QSize ElidingLabel::sizeHint() const {
  const QFontMetrics fm(font());
  const QMargins m = contentsMargins();
  return {fm.horizontalAdvance(full_) + 2 * margin() + m.left() + m.right(), QLabel::sizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  Fit();
}

// Starts from the full text each time, so a label that becomes wider regains its characters.
void ElidingLabel::Fit() {
  const QFontMetrics fm(font());
  const int room = std::max(contentsRect().width() - 2 * margin(), 0);
  QString shown = full_;
  if (fm.horizontalAdvance(full_) > room) {
    if (part_length_ > 0) {
      const QString before = full_.left(part_start_);
      const QString after = full_.mid(part_start_ + part_length_);
      // The text around the part keeps its width and the part gets what remains: with room for 100
      // pixels and 60 taken by the rest, the part is elided to 40.
      const int rest = fm.horizontalAdvance(before) + fm.horizontalAdvance(after);
      const QString part =
          fm.elidedText(full_.mid(part_start_, part_length_), Qt::ElideMiddle, std::max(room - rest, 0));
      shown = before + (part.isEmpty() ? QString(QChar(0x2026)) : part) + after;
    }
    // Still too wide when the surrounding text alone exceeds the room, or when no part was named.
    // The end is then cut as well.
    if (fm.horizontalAdvance(shown) > room) shown = fm.elidedText(shown, Qt::ElideRight, room);
  }
  // QLabel's setText asks for a new layout, which may resize the label and lead back here. Setting
  // only a changed text stops that cycle.
  if (text() != shown) setText(shown);
  const QString tip = shown == full_ ? QString() : full_;
  if (toolTip() != tip) setToolTip(tip);
}

// --- DockPanel ---

DockPanel::DockPanel(QtHost& host, const Component* owner, int margin, QWidget* parent)
    : QFrame(parent), host_(host), owner_(owner), margin_(margin) {}

QSize DockPanel::sizeHint() const {
  // Folded from the last child back to the first: each docked strip adds to the room the later ones
  // need.
  int w = 0, h = 0;
  const auto docked = DockedChildren(host_, owner_);
  // Example with margin 4 and gaps of 4: a top strip of 100 by 20, a left panel of 50 by 30, a
  // client of 200 by 100. Going back, the client gives 200 by 100, the left panel makes it 254 by
  // 100, the top strip 254 by 124, and the margins 262 by 132. Going forward, the left panel's
  // height would be compared with the top strip's instead of being added to it.
  for (auto it = docked.rbegin(); it != docked.rend(); ++it) {
    const Component* c = it->c;
    const QSize p = Preferred(*c, *it->w);
    const int gap = it->gap;
    switch (c->GetAlign()) {
      case Align::Left:
      case Align::Right:
        w += p.width() + gap;
        h = std::max(h, p.height());
        break;
      // Clients share one rectangle, so they need the largest size among them, not the sum.
      case Align::Client:
        w = std::max(w, p.width());
        h = std::max(h, p.height());
        break;
      default:
        h += p.height() + gap;
        w = std::max(w, p.width());
        break;
    }
  }
  return {w + 2 * margin_, h + 2 * margin_};
}

// Cuts strips off the free rectangle r in child order, so an earlier child gets the longer strip
// at a corner. Sizes are limited to what is left, and children that come too late get zero width
// or height.
void DockPanel::Relayout() {
  QRect r = contentsRect().adjusted(margin_, margin_, -margin_, -margin_);
  std::vector<QWidget*> clients;
  for (const Docked& d : DockedChildren(host_, owner_)) {
    const Component* c = d.c;
    QWidget* widget = d.w;
    const QSize p = Preferred(*c, *widget);
    const int gap = d.gap;
    switch (c->GetAlign()) {
      case Align::Bottom: {
        const int hh = std::min(p.height(), std::max(r.height(), 0));
        widget->setGeometry(r.x(), r.y() + r.height() - hh, r.width(), hh);
        r.setHeight(std::max(r.height() - hh - gap, 0));
        break;
      }
      case Align::Left: {
        const int ww = std::min(p.width(), std::max(r.width(), 0));
        widget->setGeometry(r.x(), r.y(), ww, r.height());
        // QRect's right edge is left + width - 1, so a left edge of right + 1 means an empty
        // rectangle. Example: from x 0 and width 100, a panel of 30 with gap 4 moves the left edge
        // to 34 and leaves 66.
        r.setLeft(std::min(r.left() + ww + gap, r.right() + 1));
        break;
      }
      case Align::Right: {
        const int ww = std::min(p.width(), std::max(r.width(), 0));
        widget->setGeometry(r.x() + r.width() - ww, r.y(), ww, r.height());
        r.setWidth(std::max(r.width() - ww - gap, 0));
        break;
      }
      case Align::Client:
        // Held back until all strips are cut, so that a client listed before a docked sibling does
        // not cover it.
        clients.push_back(widget);
        break;
      default: {
        const int hh = std::min(p.height(), std::max(r.height(), 0));
        widget->setGeometry(r.x(), r.y(), r.width(), hh);
        r.setTop(std::min(r.top() + hh + gap, r.bottom() + 1));
        break;
      }
    }
  }
  for (QWidget* w : clients) w->setGeometry(r);
}

void DockPanel::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  Relayout();
}

// --- SplitterHandle ---

SplitterHandle::SplitterHandle(QtHost& host, Splitter& splitter, QWidget* parent)
    : QWidget(parent), host_(host), splitter_(splitter) {
  UpdateCursor();
}

// The cursor is set from the current align and does not follow it: call this again after the align
// changes.
void SplitterHandle::UpdateCursor() {
  const Align a = splitter_.GetAlign();
  setCursor(a == Align::Top || a == Align::Bottom ? Qt::SplitVCursor : Qt::SplitHCursor);
}

// Each match replaces the one before, and the search ends at the splitter itself, so the result is
// the nearest earlier sibling on the same side. Hidden and undocked siblings are passed over;
// nullptr means there is nothing to resize.
Component* SplitterHandle::Target() const {
  Component* found = nullptr;
  for (Component* c : host_.ChildrenOf(splitter_.Parent())) {
    if (c == &splitter_) break;
    if (c->Visible() && c->GetAlign() == splitter_.GetAlign() && host_.DockedWidget(c)) found = c;
  }
  return found;
}

void SplitterHandle::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  target_ = Target();
  if (!target_) return;
  start_ = mapToGlobal(e->position()).toPoint();
  const QWidget* w = host_.DockedWidget(target_);
  const bool horizontal = splitter_.GetAlign() == Align::Left || splitter_.GetAlign() == Align::Right;
  // Taken from the widget, since the component's own size may be 0, which leaves the size to the
  // widget's hint.
  start_size_ = horizontal ? w->width() : w->height();
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* e) {
  if (!target_) return;
  // Screen positions: the handle itself moves as the panel grows.
  const QPoint d = mapToGlobal(e->position()).toPoint() - start_;
  // Each move starts from the size at the press plus the whole distance dragged, so limits and
  // rounding do not add up over many moves.
  int size = start_size_;
  switch (splitter_.GetAlign()) {
    case Align::Left:
      size += d.x();
      break;
    case Align::Right:
      // A right or bottom panel grows against the axis: dragging 30 pixels to the left (d.x() is
      // -30) turns a width of 200 into 230.
      size -= d.x();
      break;
    case Align::Top:
      size += d.y();
      break;
    case Align::Bottom:
      size -= d.y();
      break;
    default:
      return;
  }
  // Stays at 1 or more even with a minimum size of 0, because docking reads a size of 0 as unset
  // and would jump back to the widget's hint.
  size = std::max(size, std::max(splitter_.MinSize(), 1));
  Component* t = target_;
  const bool horizontal = splitter_.GetAlign() == Align::Left || splitter_.GetAlign() == Align::Right;
  // The handler captures plain copies and nothing of the handle, so clearing target_ does not
  // affect it.
  host_.Dispatch([t, size, horizontal] {
    if (horizontal) {
      t->SetWidth(size);
    } else {
      t->SetHeight(size);
    }
  });
}

// A null target_ is the state of not dragging; moves are ignored until the next press finds a
// target.
void SplitterHandle::mouseReleaseEvent(QMouseEvent*) { target_ = nullptr; }

// --- GridModel ---

GridModel::GridModel(QtHost& host, Grid& grid, QObject* parent)
    : QAbstractTableModel(parent), host_(host), grid_(&grid) {}

int GridModel::rowCount(const QModelIndex& parent) const {
  // In a table model cells have no children, so a valid parent has no rows. After Detach the grid
  // is null and the model is empty.
  return parent.isValid() || !grid_ ? 0 : grid_->RowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !grid_ ? 0 : grid_->ColumnCount();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!grid_ || !index.isValid()) return {};
  if (role == Qt::DisplayRole) {
    // The cell text comes from a callback that may throw, and an exception must not pass through
    // Qt's painting code. The first one is handed to the host for later; the failing cells stay
    // blank.
    try {
      return QText(grid_->CellText(index.column(), index.row()));
    } catch (...) {
      if (!failed_) {
        failed_ = true;
        host_.DeferError(std::current_exception());
      }
      return {};
    }
  }
  // The column is checked again because the grid may have lost columns since the view obtained
  // this index.
  if (role == Qt::TextAlignmentRole && index.column() < grid_->ColumnCount())
    return int(ToQt(grid_->Columns()[size_t(index.column())].align));
  return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (!grid_ || orientation != Qt::Horizontal || section < 0 || section >= grid_->ColumnCount()) return {};
  const GridColumn& col = grid_->Columns()[size_t(section)];
  if (role == Qt::DisplayRole) return QText(col.header);
  if (role == Qt::TextAlignmentRole) return int(ToQt(col.align));
  return {};
}

void GridModel::Reset() {
  beginResetModel();
  // Cleared before endResetModel, which makes the views ask for cells again, so that an error in
  // the new content is reported.
  failed_ = false;
  endResetModel();
}

void GridModel::Refresh() {
  failed_ = false;
  const int rows = rowCount(), cols = columnCount();
  // Unlike a reset, this leaves the views' selection and scroll position alone. An empty grid has
  // no corner cells to name, so nothing is emitted.
  if (rows > 0 && cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1), {Qt::DisplayRole});
}

void GridModel::Detach() {
  beginResetModel();
  // Set between the begin and end calls, so that views asking again after the reset already find
  // no grid.
  grid_ = nullptr;
  endResetModel();
}

// --- LinesView ---

namespace {

// A line longer than this is laid out in pieces of this many characters (an OFX file may hold its
// whole statement on one line).
constexpr qsizetype kSegmentChars = 4096;
// Pixels kept free around the text. Wrapping, scroll ranges, painting and hit testing all count
// with it and must agree.
constexpr int kTextMargin = 4;

}  // namespace

LinesView::LinesView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  // The vertical bar counts segments, not pixels, so one step is one segment.
  verticalScrollBar()->setSingleStep(1);
  UpdateScrollBars();
}

void LinesView::SetLines(const rtl::TTextLines* lines) {
  // An empty list is stored as nullptr, so elsewhere a set lines_ means at least one line.
  lines_ = lines && !lines->empty() ? lines : nullptr;
  segment_starts_.clear();
  longest_ = 0;
  painted_.clear();
  // Selection positions and painted segments refer to the old lines and would index wrongly into
  // the new ones.
  anchor_ = cursor_ = Pos{};
  if (lines_) {
    bool split = false;
    for (std::size_t i = 0; i < lines_->size(); ++i) {
      const auto n = qsizetype((*lines_)[i].size());
      longest_ = std::max(longest_, n);
      split = split || n > kSegmentChars;
    }
    // Without a long line, segment and line numbers are the same and the table is not needed,
    // which saves one entry per line.
    if (split) {
      segment_starts_.reserve(lines_->size() + 1);
      qsizetype total = 0;
      for (std::size_t i = 0; i < lines_->size(); ++i) {
        segment_starts_.push_back(total);
        // Rounds up, and gives an empty line one segment so that it still takes a row. Lines of
        // 10, 9000 and 0 characters count 1, 3 and 1, and the table becomes 0, 1, 4, 5.
        total += std::max<qsizetype>(1, (qsizetype((*lines_)[i].size()) + kSegmentChars - 1) / kSegmentChars);
      }
      segment_starts_.push_back(total);
    }
  }
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

void LinesView::SetWordWrap(bool wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  UpdateScrollBars();
  viewport()->update();
}

qsizetype LinesView::SegmentCount() const {
  if (!lines_) return 0;
  return segment_starts_.empty() ? qsizetype(lines_->size()) : segment_starts_.back();
}

qsizetype LinesView::FirstSegmentOf(qsizetype line) const {
  return segment_starts_.empty() ? line : segment_starts_[std::size_t(line)];
}

// Needs lines and an index below SegmentCount().
LinesView::Segment LinesView::SegmentAt(qsizetype index) const {
  if (segment_starts_.empty()) return {index, 0, qsizetype((*lines_)[std::size_t(index)].size())};
  const auto it = std::upper_bound(segment_starts_.begin(), segment_starts_.end() - 1, index) - 1;
  const auto line = qsizetype(it - segment_starts_.begin());
  const qsizetype start = (index - *it) * kSegmentChars;
  const auto size = qsizetype((*lines_)[std::size_t(line)].size());
  return {line, start, std::min(kSegmentChars, size - start)};
}

QString LinesView::SegmentText(const Segment& s) const {
  const std::u16string_view text =
      (*lines_)[std::size_t(s.line)].substr(std::size_t(s.start), std::size_t(s.length));
  return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

int LinesView::TextWidth() const { return std::max(viewport()->width() - 2 * kTextMargin, 1); }

std::shared_ptr<QTextLayout> LinesView::Layout(const Segment& s) const {
  auto layout = std::make_shared<QTextLayout>(SegmentText(s), font());
  QTextOption option;
  option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout->setTextOption(option);
  // Keeps the shaping results after endLayout, since the same layout is drawn and later asked for
  // mouse positions.
  layout->setCacheEnabled(true);
  const QFontMetrics fm(font());
  qreal y = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    if (wrap_) line.setLineWidth(TextWidth());
    line.setPosition(QPointF(0, y));
    // Rows advance by the font's line spacing, the unit in which segment heights are counted too.
    // Changing one without the other would make segments overlap or drift apart.
    y += fm.lineSpacing();
  }
  layout->endLayout();
  return layout;
}

int LinesView::SegmentHeight(const Segment& s) const {
  const QFontMetrics fm(font());
  // Spares the costly layout where the answer is known to be one row.
  if (!wrap_ || s.length == 0) return fm.lineSpacing();
  return std::max(Layout(s)->lineCount(), 1) * fm.lineSpacing();
}

qsizetype LinesView::LastTopSegment() const {
  const qsizetype count = SegmentCount();
  if (count == 0) return 0;
  const int room = std::max(viewport()->height() - 2 * kTextMargin, 1);
  if (!wrap_) return std::max<qsizetype>(0, count - std::max(room / QFontMetrics(font()).lineSpacing(), 1));
  int used = 0;
  qsizetype top = count;
  while (top > 0) {
    const int h = SegmentHeight(SegmentAt(top - 1));
    // Adds segments from the end upward while they fit: with room 100 and heights of 40, two fit
    // and the third does not. The last segment is taken even when it is taller than the view, so
    // the end can always be reached.
    if (used + h > room && top < count) break;
    used += h;
    --top;
  }
  return top;
}

void LinesView::UpdateScrollBars() {
  const int lineSpacing = QFontMetrics(font()).lineSpacing();
  const int visible = std::max((viewport()->height() - 2 * kTextMargin) / lineSpacing, 1);
  QScrollBar* v = verticalScrollBar();
  v->setPageStep(visible);
  v->setRange(0, int(std::min<qsizetype>(LastTopSegment(), INT_MAX)));
  QScrollBar* h = horizontalScrollBar();
  if (wrap_ || !lines_) {
    h->setRange(0, 0);
  } else {
    // A fixed-pitch font: the longest line's width without measuring every line.
    const qint64 widest = qint64(std::min(longest_, kSegmentChars)) * QFontMetrics(font()).maxWidth();
    // Computed in 64 bits and clamped before it is narrowed to int. Text 800 pixels wide in a 600
    // pixel view scrolls by 800 + 8 - 600 = 208. Longer lines are cut into segments that each
    // start at the left, so one segment's width is the limit.
    h->setRange(0, int(std::clamp<qint64>(widest + 2 * kTextMargin - viewport()->width(), 0, INT_MAX)));
    h->setPageStep(viewport()->width());
    h->setSingleStep(QFontMetrics(font()).averageCharWidth() * 4);
  }
}

qsizetype LinesView::FirstVisibleLine() const {
  if (!lines_) return -1;
  return SegmentAt(verticalScrollBar()->value()).line;
}

qsizetype LinesView::LastVisibleLine() const {
  if (!lines_) return -1;
  const int room = viewport()->height() - kTextMargin;
  int y = kTextMargin;
  qsizetype index = verticalScrollBar()->value();
  // Starts with the top line, so a view too low for any row still gets an answer. Heights are
  // worked out here and not taken from the last painting, which may be out of date.
  qsizetype last = SegmentAt(index).line;
  for (; index < SegmentCount() && y < room; ++index) {
    const Segment s = SegmentAt(index);
    last = s.line;
    y += SegmentHeight(s);
  }
  return last;
}

QString LinesView::Text() const {
  QString text;
  for (qsizetype i = 0; i < LineCount(); ++i) {
    if (i > 0) text += QLatin1Char('\n');
    const std::u16string_view line = (*lines_)[std::size_t(i)];
    text += QString(reinterpret_cast<const QChar*>(line.data()), qsizetype(line.size()));
  }
  return text;
}

QString LinesView::SelectedText() const {
  if (!lines_ || anchor_ == cursor_) return {};
  const Pos from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  QString text;
  // Goes by lines, not segments, so a long line shown in several pieces is copied without breaks.
  for (qsizetype i = from.line; i <= to.line; ++i) {
    const std::u16string_view line = (*lines_)[std::size_t(i)];
    const auto begin =
        std::size_t(i == from.line ? std::min<qsizetype>(from.column, qsizetype(line.size())) : 0);
    const auto end = std::size_t(i == to.line ? std::min<qsizetype>(to.column, qsizetype(line.size()))
                                              : qsizetype(line.size()));
    if (i > from.line) text += QLatin1Char('\n');
    if (end > begin)
      text += QString(reinterpret_cast<const QChar*>(line.data() + begin), qsizetype(end - begin));
  }
  return text;
}

void LinesView::SelectAll() {
  if (!lines_) return;
  anchor_ = Pos{0, 0};
  cursor_ = Pos{LineCount() - 1, qsizetype((*lines_)[lines_->size() - 1].size())};
  viewport()->update();
}

void LinesView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().base());
  painted_.clear();
  if (!lines_) return;
  p.setPen(palette().text().color());
  const Pos from = std::min(anchor_, cursor_), to = std::max(anchor_, cursor_);
  const int x = kTextMargin - horizontalScrollBar()->value();
  int y = kTextMargin;
  for (qsizetype index = verticalScrollBar()->value(); index < SegmentCount() && y < viewport()->height();
       ++index) {
    const Segment s = SegmentAt(index);
    const std::shared_ptr<QTextLayout> layout = Layout(s);
    QList<QTextLayout::FormatRange> selections;
    const Pos segFrom{s.line, s.start}, segTo{s.line, s.start + s.length};
    // The selection runs up to but not including its end, so one that merely touches the segment's
    // edge marks nothing in it.
    if (from < to && from < segTo && !(to < segFrom) && !(to == segFrom)) {
      // Turns line columns into columns of this segment. A selection of columns 4000 to 5000 in a
      // long line marks 4000 to 4096 in the first segment and 0 to 904 in the second.
      const qsizetype a = from.line == s.line ? std::max<qsizetype>(from.column - s.start, 0) : 0;
      const qsizetype b = to.line == s.line ? std::min(to.column - s.start, s.length) : s.length;
      QTextLayout::FormatRange r;
      r.start = int(a);
      r.length = int(std::max<qsizetype>(b - a, 0));
      r.format.setBackground(palette().highlight());
      r.format.setForeground(palette().highlightedText());
      if (r.length > 0) selections.push_back(r);
    }
    layout->draw(&p, QPointF(x, y), selections);
    const int h = std::max(layout->lineCount(), 1) * QFontMetrics(font()).lineSpacing();
    // The layout is kept with its place on screen, so a mouse hit is resolved against what was
    // drawn.
    painted_.push_back({s, y, h, layout});
    y += h;
  }
}

LinesView::Pos LinesView::HitTest(const QPoint& point) const {
  if (!lines_ || painted_.empty()) return {};
  const Painted* hit = &painted_.back();
  if (point.y() < painted_.front().top) hit = &painted_.front();
  for (const Painted& pt : painted_) {
    if (point.y() >= pt.top && point.y() < pt.top + pt.height) {
      hit = &pt;
      break;
    }
  }
  // Undoes the offset used in painting: x 50 with the text scrolled by 100 is 50 - 4 + 100 = 146
  // within the layout.
  const QPointF local(point.x() - kTextMargin + horizontalScrollBar()->value(), point.y() - hit->top);
  int column = int(hit->segment.length);
  for (int i = 0; i < hit->layout->lineCount(); ++i) {
    const QTextLine line = hit->layout->lineAt(i);
    // The last row also takes points below it, so a row is found whenever the layout has one.
    if (local.y() < line.y() + line.height() || i + 1 == hit->layout->lineCount()) {
      column = line.xToCursor(local.x());
      break;
    }
  }
  if (point.y() < painted_.front().top) column = 0;
  // The column within the segment becomes a column of the whole line, the form in which selections
  // are stored.
  return {hit->segment.line, hit->segment.start + column};
}

void LinesView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  UpdateScrollBars();
}

void LinesView::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  // Row height and character width both come from the font, so the ranges change with it.
  if (e->type() == QEvent::FontChange) {
    UpdateScrollBars();
    viewport()->update();
  }
}

// The vertical distance is in segments of varying height, so the old pixels cannot simply be
// shifted; the view is painted anew.
void LinesView::scrollContentsBy(int, int) { viewport()->update(); }

void LinesView::keyPressEvent(QKeyEvent* e) {
  QScrollBar* v = verticalScrollBar();
  QScrollBar* h = horizontalScrollBar();
  if (e == QKeySequence::Copy) {
    const QString text = SelectedText();
    // With nothing selected, the clipboard keeps what it holds.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
    return;
  }
  if (e == QKeySequence::SelectAll) {
    SelectAll();
    return;
  }
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  switch (e->key()) {
    case Qt::Key_Up:
      v->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return;
    case Qt::Key_Down:
      v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return;
    case Qt::Key_PageUp:
      v->triggerAction(QAbstractSlider::SliderPageStepSub);
      return;
    case Qt::Key_PageDown:
      v->triggerAction(QAbstractSlider::SliderPageStepAdd);
      return;
    case Qt::Key_Home:
      if (ctrl) v->triggerAction(QAbstractSlider::SliderToMinimum);
      h->triggerAction(QAbstractSlider::SliderToMinimum);
      return;
    case Qt::Key_End:
      if (ctrl) v->triggerAction(QAbstractSlider::SliderToMaximum);
      return;
    case Qt::Key_Left:
      h->triggerAction(QAbstractSlider::SliderSingleStepSub);
      return;
    case Qt::Key_Right:
      h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(e);
  }
}

void LinesView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  cursor_ = HitTest(e->position().toPoint());
  // With Shift held the anchor stays, so the click extends the selection instead of starting a new
  // one.
  if (!(e->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
  selecting_ = true;
  viewport()->update();
}

void LinesView::mouseMoveEvent(QMouseEvent* e) {
  if (!selecting_) return QAbstractScrollArea::mouseMoveEvent(e);
  const QPoint p = e->position().toPoint();
  // Dragged past an edge: the text scrolls along.
  if (p.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (p.y() > viewport()->height()) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  cursor_ = HitTest(p);
  viewport()->update();
}

void LinesView::mouseReleaseEvent(QMouseEvent* e) {
  if (!selecting_) return QAbstractScrollArea::mouseReleaseEvent(e);
  selecting_ = false;
  // On platforms with a separate selection clipboard, such as X11, the text marked with the mouse
  // goes there; the ordinary clipboard is left alone.
  if (QClipboard* cb = QApplication::clipboard(); cb && cb->supportsSelection()) {
    const QString text = SelectedText();
    if (!text.isEmpty()) cb->setText(text, QClipboard::Selection);
  }
}

// --- MainWin ---

MainWin::MainWin(QtHost& host) : host_(host) {}

void MainWin::closeEvent(QCloseEvent* e) {
  // Lets through a close that was already agreed; otherwise it would be refused and asked about
  // again.
  if (allowClose) {
    e->accept();
    return;
  }
  // The window logic decides; when it agrees, HideForm closes the window.
  e->ignore();
  host_.WindowCloseRequested();
}

void MainWin::keyPressEvent(QKeyEvent* e) {
  // Enter that no focused control took presses the default button.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
    host_.WindowEnterPressed();
    e->accept();
    return;
  }
  QMainWindow::keyPressEvent(e);
}

void MainWin::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  // With tracking off, moves are handled by Qt but not reported to the host.
  if (tracking) host_.WindowGeometryChanged();
}

void MainWin::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (tracking) host_.WindowGeometryChanged();
}

void MainWin::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Qt sends many kinds of change through here, such as font and style; only a change of window
  // state is passed on.
  if (tracking && e->type() == QEvent::WindowStateChange) host_.WindowStateChanged();
}

}  // namespace ui
