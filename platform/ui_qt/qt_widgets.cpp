#include "platform/ui_qt/qt_widgets.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <algorithm>

namespace ui {

namespace {

constexpr int kSpacing = 4;

QString Q(std::u16string_view s) {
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
  const QSize hint = w.sizeHint().expandedTo(QSize(0, 0));
  return {c.Width() > 0 ? c.Width() : hint.width(), c.Height() > 0 ? c.Height() : hint.height()};
}

struct Docked {
  const Component* c;
  QWidget* w;
  int gap;  // room left after it; a splitter touches what it resizes
};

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
  part_start_ = std::clamp<qsizetype>(partStart, 0, text.size());
  part_length_ = std::clamp<qsizetype>(partLength, 0, text.size() - part_start_);
  Fit();
  updateGeometry();
}

QSize ElidingLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize ElidingLabel::sizeHint() const {
  const QFontMetrics fm(font());
  const QMargins m = contentsMargins();
  return {fm.horizontalAdvance(full_) + 2 * margin() + m.left() + m.right(), QLabel::sizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  Fit();
}

void ElidingLabel::Fit() {
  const QFontMetrics fm(font());
  const int room = std::max(contentsRect().width() - 2 * margin(), 0);
  QString shown = full_;
  if (fm.horizontalAdvance(full_) > room) {
    if (part_length_ > 0) {
      const QString before = full_.left(part_start_);
      const QString after = full_.mid(part_start_ + part_length_);
      const int rest = fm.horizontalAdvance(before) + fm.horizontalAdvance(after);
      const QString part =
          fm.elidedText(full_.mid(part_start_, part_length_), Qt::ElideMiddle, std::max(room - rest, 0));
      shown = before + (part.isEmpty() ? QString(QChar(0x2026)) : part) + after;
    }
    if (fm.horizontalAdvance(shown) > room) shown = fm.elidedText(shown, Qt::ElideRight, room);
  }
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

void SplitterHandle::UpdateCursor() {
  const Align a = splitter_.GetAlign();
  setCursor(a == Align::Top || a == Align::Bottom ? Qt::SplitVCursor : Qt::SplitHCursor);
}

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
  start_size_ = horizontal ? w->width() : w->height();
}

void SplitterHandle::mouseMoveEvent(QMouseEvent* e) {
  if (!target_) return;
  // Screen positions: the handle itself moves as the panel grows.
  const QPoint d = mapToGlobal(e->position()).toPoint() - start_;
  int size = start_size_;
  switch (splitter_.GetAlign()) {
    case Align::Left:
      size += d.x();
      break;
    case Align::Right:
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
  size = std::max(size, std::max(splitter_.MinSize(), 1));
  Component* t = target_;
  const bool horizontal = splitter_.GetAlign() == Align::Left || splitter_.GetAlign() == Align::Right;
  host_.Dispatch([t, size, horizontal] {
    if (horizontal) {
      t->SetWidth(size);
    } else {
      t->SetHeight(size);
    }
  });
}

void SplitterHandle::mouseReleaseEvent(QMouseEvent*) { target_ = nullptr; }

// --- GridModel ---

GridModel::GridModel(QtHost& host, Grid& grid, QObject* parent)
    : QAbstractTableModel(parent), host_(host), grid_(&grid) {}

int GridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !grid_ ? 0 : grid_->RowCount();
}

int GridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !grid_ ? 0 : grid_->ColumnCount();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
  if (!grid_ || !index.isValid()) return {};
  if (role == Qt::DisplayRole) {
    try {
      return Q(grid_->CellText(index.column(), index.row()));
    } catch (...) {
      if (!failed_) {
        failed_ = true;
        host_.DeferError(std::current_exception());
      }
      return {};
    }
  }
  if (role == Qt::TextAlignmentRole && index.column() < grid_->ColumnCount())
    return int(ToQt(grid_->Columns()[size_t(index.column())].align));
  return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (!grid_ || orientation != Qt::Horizontal || section < 0 || section >= grid_->ColumnCount()) return {};
  const GridColumn& col = grid_->Columns()[size_t(section)];
  if (role == Qt::DisplayRole) return Q(col.header);
  if (role == Qt::TextAlignmentRole) return int(ToQt(col.align));
  return {};
}

void GridModel::Reset() {
  beginResetModel();
  failed_ = false;
  endResetModel();
}

void GridModel::Refresh() {
  failed_ = false;
  const int rows = rowCount(), cols = columnCount();
  if (rows > 0 && cols > 0) emit dataChanged(index(0, 0), index(rows - 1, cols - 1), {Qt::DisplayRole});
}

void GridModel::Detach() {
  beginResetModel();
  grid_ = nullptr;
  endResetModel();
}

// --- MainWin ---

MainWin::MainWin(QtHost& host) : host_(host) {}

void MainWin::closeEvent(QCloseEvent* e) {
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
  if (tracking) host_.WindowGeometryChanged();
}

void MainWin::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (tracking) host_.WindowGeometryChanged();
}

void MainWin::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (tracking && e->type() == QEvent::WindowStateChange) host_.WindowStateChanged();
}

}  // namespace ui
