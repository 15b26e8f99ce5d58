#pragma once
// Internal Qt classes of the Qt back end: the docking container, the splitter handle, the grid model
// and the main window. None of them declares new signals or slots, so no moc is needed.
#include <QAbstractScrollArea>
#include <QAbstractTableModel>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPoint>
#include <memory>
#include <vector>

#include "platform/ui/components.h"

class QTextLayout;

namespace ui {

class Form;

// What the Qt classes need of the back end.
class QtHost {
 public:
  virtual ~QtHost() = default;
  // Children of a container component (nullptr: the window's top level), in order.
  virtual std::vector<Component*> ChildrenOf(const Component* owner) const = 0;
  // The widget that a container docks for the component; nullptr when it is not docked.
  virtual QWidget* DockedWidget(const Component* c) const = 0;
  virtual void Dispatch(const std::function<void()>& handler) = 0;
  virtual void DeferError(std::exception_ptr e) = 0;
  // The main window's events.
  virtual void WindowCloseRequested() = 0;
  virtual void WindowGeometryChanged() = 0;
  virtual void WindowStateChanged() = 0;
  virtual void WindowEnterPressed() = 0;
};

// Places its children by their Align, in child order, as the desktop framework docks them: Top and
// Bottom take full-width strips, Left and Right full-height strips of what is left, Client the rest.
// None is stacked like Top.
class DockPanel : public QFrame {
 public:
  DockPanel(QtHost& host, const Component* owner, int margin, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, 0}; }
  void Relayout();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QtHost& host_;
  const Component* owner_;
  int margin_;
};

// Dragging it resizes the sibling docked before it on the same side, never below the minimum size.
class SplitterHandle : public QWidget {
 public:
  SplitterHandle(QtHost& host, Splitter& splitter, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {6, 6}; }
  void UpdateCursor();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  Component* Target() const;
  QtHost& host_;
  Splitter& splitter_;
  Component* target_ = nullptr;
  QPoint start_;
  int start_size_ = 0;
};

// Holds no cells: every cell the view shows is asked of the grid's get-value event when painted.
class GridModel : public QAbstractTableModel {
 public:
  GridModel(QtHost& host, Grid& grid, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Rows or columns changed.
  void Reset();
  // Cells must be asked again.
  void Refresh();
  // The grid goes away: show nothing from now on.
  void Detach();

 private:
  QtHost& host_;
  Grid* grid_;
  mutable bool failed_ = false;  // one error box per content, not one per painted cell
};

// A one-line label whose text may name a part to shorten: when the whole text does not fit, that
// part loses characters from its middle (then, if still needed, the text its end) and the whole text
// becomes the tooltip.
class ElidingLabel : public QLabel {
 public:
  explicit ElidingLabel(QWidget* parent = nullptr) : QLabel(parent) {}
  void SetFullText(const QString& text, qsizetype partStart, qsizetype partLength);
  const QString& FullText() const { return full_; }
  // Any width will do: the text shortens to fit.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void Fit();
  QString full_;
  qsizetype part_start_ = 0, part_length_ = 0;
};

// A read-only text view of a memo's lines that copies none of them: only the lines in view are laid
// out, so a statement of millions of lines opens, scrolls and jumps to its end as fast as a short one.
// The vertical scroll bar stands for every line (its value is the first line shown, a line longer
// than a few thousand characters counting as several). The keys of a read-only text box scroll it
// (Ctrl+Home and Ctrl+End to either end); the mouse selects, Ctrl+A selects all, Ctrl+C copies.
class LinesView : public QAbstractScrollArea {
 public:
  explicit LinesView(QWidget* parent = nullptr);
  // The lines stay the caller's and must outlive the view or be replaced first; nullptr shows none.
  void SetLines(const rtl::TTextLines* lines);
  void SetWordWrap(bool wrap);
  bool WordWrap() const { return wrap_; }
  qsizetype LineCount() const { return lines_ ? qsizetype(lines_->size()) : 0; }
  // The first line in view and the last one at least partly in view (-1 when there is none).
  qsizetype FirstVisibleLine() const;
  qsizetype LastVisibleLine() const;
  // Every line, joined with line feeds.
  QString Text() const;
  QString SelectedText() const;
  void SelectAll();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // A piece of a line laid out on its own: a whole line, or a part of a very long one.
  struct Segment {
    qsizetype line = 0;
    qsizetype start = 0;
    qsizetype length = 0;
  };
  struct Pos {
    qsizetype line = 0;
    qsizetype column = 0;
    bool operator<(const Pos& o) const { return line != o.line ? line < o.line : column < o.column; }
    bool operator==(const Pos& o) const { return line == o.line && column == o.column; }
  };
  // A segment as last painted: where it is and its layout, for finding what the mouse points at.
  struct Painted {
    Segment segment;
    int top = 0;
    int height = 0;
    std::shared_ptr<QTextLayout> layout;
  };

  qsizetype SegmentCount() const;
  Segment SegmentAt(qsizetype index) const;
  qsizetype FirstSegmentOf(qsizetype line) const;
  QString SegmentText(const Segment& s) const;
  std::shared_ptr<QTextLayout> Layout(const Segment& s) const;
  int SegmentHeight(const Segment& s) const;
  // The first segment that still fills the view down to the last line.
  qsizetype LastTopSegment() const;
  void UpdateScrollBars();
  Pos HitTest(const QPoint& p) const;
  int TextWidth() const;

  const rtl::TTextLines* lines_ = nullptr;
  // Set only when some line is longer than a segment: the first segment of each line, and the total.
  std::vector<qsizetype> segment_starts_;
  qsizetype longest_ = 0;
  bool wrap_ = false;
  std::vector<Painted> painted_;
  Pos anchor_, cursor_;
  bool selecting_ = false;
};

class MainWin : public QMainWindow {
 public:
  explicit MainWin(QtHost& host);
  bool tracking = false;    // writes user moves, resizes and state changes back to the form
  bool allowClose = false;  // the close query agreed

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  QtHost& host_;
};

}  // namespace ui
