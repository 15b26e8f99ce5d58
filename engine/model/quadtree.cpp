/*
 * Indexes cell ranges in a quadtree, so that those near a cell or rectangle are found without
 * testing every one. The root starts as a leaf that collects items; when its bucket fills, it
 * becomes a square divided into four quadrants, and items crossing a midline stay at the node as
 * straddlers. An item outside the square puts a larger parent above it. Loop tests each range it
 * reaches before reporting it, while Find only gathers candidates on the way to the cell. Nodes
 * hold plain pointers, so an item must stay alive while the tree is in use.
 */
#include "engine/model/quadtree.h"

#include <algorithm>

#include "engine/core/xls_messages.h"

namespace tabulon {

namespace {

// A leaf splits on reaching this number, so it holds at most 9 between calls.
constexpr std::int32_t kBucketSize = 10;

}  // namespace

// Outside the unnamed namespace: the tree node, declared in the header, holds one as a member.
// An item's bounds in order: a range read inverted still has a place in the index.
struct TQuadBox {
  std::int32_t Top;
  std::int32_t Left;
  std::int32_t Bottom;
  std::int32_t Right;

  static TQuadBox Of(const TExcelRange& r) {
    return {std::min(r.FirstRow, r.LastRow), std::min(r.FirstCol, r.LastCol), std::max(r.FirstRow, r.LastRow),
            std::max(r.FirstCol, r.LastCol)};
  }
  bool Contains(const TQuadBox& o) const {
    return o.Top >= Top && o.Bottom <= Bottom && o.Left >= Left && o.Right <= Right;
  }
  bool Meets(std::int32_t firstRow, std::int32_t firstCol, std::int32_t lastRow, std::int32_t lastCol) const {
    return Top <= lastRow && firstRow <= Bottom && Left <= lastCol && firstCol <= Right;
  }
  void FitInside(const TQuadBox& o) {
    Top = std::min(Top, o.Top);
    Left = std::min(Left, o.Left);
    Bottom = std::max(Bottom, o.Bottom);
    Right = std::max(Right, o.Right);
  }
  // The last row of the upper half: 0 to 15 gives 16 / 2 - 1 = 7, so the quadrants cover 0 to 7
  // and 8 to 15.
  std::int32_t MidRow() const { return (Top + Bottom + 1) / 2 - 1; }
  std::int32_t MidCol() const { return (Left + Right + 1) / 2 - 1; }
  TQuadBox Quadrant(int q) const {
    const std::int32_t mr = MidRow(), mc = MidCol();
    switch (q) {
      case 0:
        return {Top, Left, mr, mc};
      case 1:
        return {Top, mc + 1, mr, Right};
      case 2:
        return {mr + 1, Left, Bottom, mc};
      default:
        return {mr + 1, mc + 1, Bottom, Right};
    }
  }
  // The quadrant wholly holding o, or -1 when o crosses a midline.
  int QuadrantOf(const TQuadBox& o) const {
    const std::int32_t mr = MidRow(), mc = MidCol();
    if (o.Right <= mc && o.Bottom <= mr) return 0;
    if (o.Left > mc && o.Bottom <= mr) return 1;
    if (o.Right <= mc && o.Top > mr) return 2;
    if (o.Left > mc && o.Top > mr) return 3;
    return -1;
  }
};

namespace {

std::int64_t RoundUpToPowerOf2(std::int64_t v) {
  // Without the decrement an exact power would double: 8 becomes 7 and comes back as 8, while 5
  // becomes 4, fills to 7 and gives 8.
  --v;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return v + 1;
}

// The smallest e x e square aligned to multiples of e that holds the box.
void MakeBoxPowerOf2(TQuadBox& b) {
  std::int64_t e = RoundUpToPowerOf2(std::int64_t{std::max(b.Bottom - b.Top, b.Right - b.Left)} + 1);
  std::int64_t right = 0, bottom = 0;
  for (;;) {
    right = e * (b.Left / e) + e - 1;
    bottom = e * (b.Top / e) + e - 1;
    // Rows 5 to 9 and columns 2 to 3 start with e = 8, whose square ends at row 7; e = 16 then
    // gives 0 to 15 both ways.
    if (bottom >= b.Bottom && right >= b.Right) break;
    e *= 2;
  }
  b.Right = static_cast<std::int32_t>(right);
  b.Bottom = static_cast<std::int32_t>(bottom);
  b.Left = static_cast<std::int32_t>(right + 1 - e);
  b.Top = static_cast<std::int32_t>(bottom + 1 - e);
}

}  // namespace

class TQuadTreeNode {
 public:
  // A leaf over the box, holding the item.
  TQuadTreeNode(const TQuadBox& box, TExcelRange* item) : box_(box), leaf_(true) {
    bucket_[0] = item;
    bucketCount_ = 1;
  }
  // A parent above oldNode, holding the item as its only straddler.
  TQuadTreeNode(std::unique_ptr<TQuadTreeNode> oldNode, TExcelRange* item)
      : box_(TQuadBox::Of(*item)), leaf_(false) {
    box_.FitInside(oldNode->box_);
    MakeBoxPowerOf2(box_);
    // Kept here even if it would fit a quadrant, which loses no result since searches look at the
    // straddlers of each node they visit.
    straddlers_.push_back(item);
    const int q = box_.QuadrantOf(oldNode->box_);
    // The old node has been squared already and the new square is larger, so it falls into a
    // single quadrant; anything else is an internal error.
    if (q < 0) XlsMessages::ThrowException(XlsErr{0});
    children_[static_cast<std::size_t>(q)] = std::move(oldNode);
  }

  // The node standing in this one's place afterwards.
  static std::unique_ptr<TQuadTreeNode> Add(std::unique_ptr<TQuadTreeNode> self, TExcelRange* item) {
    TQuadTreeNode& n = *self;
    const TQuadBox itemBox = TQuadBox::Of(*item);
    if (n.leaf_) {
      n.bucket_[static_cast<std::size_t>(n.bucketCount_++)] = item;
      // A leaf stretches over any item, so only a split node or a parent ever gets a parent above
      // it.
      n.box_.FitInside(itemBox);
      if (n.bucketCount_ == kBucketSize) n.Split();
      return self;
    }
    if (n.box_.Contains(itemBox)) {
      n.SendNodeToQuadrant(item);
      return self;
    }
    return std::make_unique<TQuadTreeNode>(std::move(self), item);
  }

  const TQuadBox& Box() const { return box_; }
  bool IsLeaf() const { return leaf_; }
  std::int32_t StraddlerCount() const { return static_cast<std::int32_t>(straddlers_.size()); }

  void FindRectangle(std::int32_t firstRow, std::int32_t firstCol, const TQuadTreeBase::TAction& action,
                     bool mustBeInside, std::int32_t lastRow, std::int32_t lastCol) const {
    // Every item lies within its node's box, so a box that misses the rectangle rules out the
    // whole subtree. The action must not add items or clear the tree, since its vectors are being
    // walked.
    if (!box_.Meets(firstRow, firstCol, lastRow, lastCol)) return;
    for (TExcelRange* s : straddlers_)
      if (s->IntersectsOrContainedIn(firstRow, firstCol, lastRow, lastCol, mustBeInside)) action(*s);
    if (!leaf_) {
      for (const auto& child : children_)
        if (child) child->FindRectangle(firstRow, firstCol, action, mustBeInside, lastRow, lastCol);
      return;
    }
    for (std::int32_t i = 0; i < bucketCount_; ++i) {
      TExcelRange* item = bucket_[static_cast<std::size_t>(i)];
      if (item->IntersectsOrContainedIn(firstRow, firstCol, lastRow, lastCol, mustBeInside)) action(*item);
    }
  }

  void FindNodes(std::int32_t row, std::int32_t col, std::vector<TExcelRange*>& result, TQuadBox& box) const {
    result.insert(result.end(), straddlers_.begin(), straddlers_.end());
    if (leaf_) {
      result.insert(result.end(), bucket_.begin(), bucket_.begin() + bucketCount_);
      return;
    }
    const TQuadBox cell{row, col, row, col};
    // One cell cannot cross a midline, so q is never -1.
    const int q = box_.QuadrantOf(cell);
    box = box_.Quadrant(q);
    const auto& child = children_[static_cast<std::size_t>(q)];
    // A child that was put under a parent can cover less than its quadrant, so the cell may lie
    // outside it.
    if (child && child->box_.Contains(cell)) child->FindNodes(row, col, result, box);
  }

 private:
  void Split() {
    MakeBoxPowerOf2(box_);
    leaf_ = false;
    for (std::int32_t i = 0; i < bucketCount_; ++i) SendNodeToQuadrant(bucket_[static_cast<std::size_t>(i)]);
    bucketCount_ = 0;
  }

  void SendNodeToQuadrant(TExcelRange* item) {
    const TQuadBox itemBox = TQuadBox::Of(*item);
    // A one-cell box is not divided. Its midline falls before it, so quadrant 3 would be the same
    // box, and ten items on one cell would split without end.
    const int q = box_.Bottom > box_.Top && box_.Right > box_.Left ? box_.QuadrantOf(itemBox) : -1;
    if (q < 0) {
      straddlers_.push_back(item);
      return;
    }
    auto& child = children_[static_cast<std::size_t>(q)];
    if (!child)
      child = std::make_unique<TQuadTreeNode>(box_.Quadrant(q), item);
    else if (child->box_.Contains(itemBox))
      child = Add(std::move(child), item);
    else
      child = std::make_unique<TQuadTreeNode>(std::move(child), item);
  }

  TQuadBox box_;
  bool leaf_;
  std::vector<TExcelRange*> straddlers_;
  std::array<TExcelRange*, kBucketSize> bucket_{};
  std::int32_t bucketCount_ = 0;
  std::array<std::unique_ptr<TQuadTreeNode>, 4> children_;
};

TQuadTreeBase::TQuadTreeBase(bool ownsItems) : ownsItems_(ownsItems) {}

TQuadTreeBase::~TQuadTreeBase() = default;

void TQuadTreeBase::Clear() {
  // The nodes point at the owned items, so they go first.
  root_.reset();
  owned_.clear();
}

void TQuadTreeBase::AddItem(TExcelRange* item) {
  // The item is filed by its bounds as they are now; changing them later leaves it in the old
  // place.
  if (!root_)
    root_ = std::make_unique<TQuadTreeNode>(TQuadBox::Of(*item), item);
  else
    root_ = TQuadTreeNode::Add(std::move(root_), item);
}

void TQuadTreeBase::AddOwned(std::unique_ptr<TExcelRange> item) {
  TExcelRange* raw = item.get();
  owned_.push_back(std::move(item));
  AddItem(raw);
}

void TQuadTreeBase::Loop(std::int32_t firstRow, std::int32_t firstCol, TAction action, bool mustBeInside,
                         std::int32_t lastRow, std::int32_t lastCol) const {
  if (root_) root_->FindRectangle(firstRow, firstCol, action, mustBeInside, lastRow, lastCol);
}

bool TQuadTreeBase::Find(std::int32_t row, std::int32_t col, std::vector<TExcelRange*>& result,
                         TXlsCellRange& box) const {
  result.clear();
  if (!root_) return false;
  const TQuadBox& rb = root_->Box();
  // For a cell outside the root box, box is left untouched. A cell inside gives true even when
  // there are no candidates.
  if (row < rb.Top || row > rb.Bottom || col < rb.Left || col > rb.Right) return false;
  TQuadBox found = rb;
  root_->FindNodes(row, col, result, found);
  box = TXlsCellRange::Create(found.Top, found.Left, found.Bottom, found.Right);
  return true;
}

TXlsCellRange TQuadTreeBase::RootBox() const {
  if (!root_) return TXlsCellRange::Null();
  const TQuadBox& b = root_->Box();
  return TXlsCellRange::Create(b.Top, b.Left, b.Bottom, b.Right);
}

bool TQuadTreeBase::RootIsLeaf() const { return root_ && root_->IsLeaf(); }

std::int32_t TQuadTreeBase::RootStraddlerCount() const { return root_ ? root_->StraddlerCount() : 0; }

}  // namespace tabulon
