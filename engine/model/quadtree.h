#pragma once
// A spatial index over rectangular ranges: which items meet a rectangle, and which may hold a cell.
// Built by adding items one by one and rebuilt from scratch when its owner's list changed.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/model/range_list.h"

namespace tabulon {

class TQuadTreeNode;

// The index over plain ranges; TQuadTree<T> gives it the item type.
class TQuadTreeBase : public TTabulonObject {
 public:
  using TAction = std::function<void(TExcelRange&)>;

  explicit TQuadTreeBase(bool ownsItems);
  ~TQuadTreeBase() override;

  bool OwnsItems() const { return ownsItems_; }
  void Clear();
  // Items meeting the rectangle (or lying wholly inside it with mustBeInside), straddlers of a
  // node first, then its children upper-left, upper-right, lower-left, lower-right, then its bucket.
  void Loop(std::int32_t firstRow, std::int32_t firstCol, TAction action, bool mustBeInside,
            std::int32_t lastRow, std::int32_t lastCol) const;
  // Candidates that may hold the cell, and the region around it where the same candidates hold;
  // false with nothing outside the indexed area.
  bool Find(std::int32_t row, std::int32_t col, std::vector<TExcelRange*>& result, TXlsCellRange& box) const;
  // The root's box (first row, first column, last row, last column); the null range when empty.
  TXlsCellRange RootBox() const;
  // Whether the root is a leaf, and its straddlers: for checks of the tree's shape.
  bool RootIsLeaf() const;
  std::int32_t RootStraddlerCount() const;

 protected:
  void AddItem(TExcelRange* item);
  void AddOwned(std::unique_ptr<TExcelRange> item);

 private:
  bool ownsItems_;
  std::unique_ptr<TQuadTreeNode> root_;
  // Items of an owning tree; nodes only point at them.
  std::vector<std::unique_ptr<TExcelRange>> owned_;
};

template <class T>
class TQuadTree : public TQuadTreeBase {
 public:
  using TQuadTreeBase::TQuadTreeBase;
  // A tree that does not own its items.
  void Add(T* item) { AddItem(item); }
  // A tree that owns its items.
  void Add(std::unique_ptr<T> item) { AddOwned(std::move(item)); }
  void Loop(std::int32_t firstRow, std::int32_t firstCol, const std::function<void(T&)>& action,
            bool mustBeInside, std::int32_t lastRow, std::int32_t lastCol) const {
    TQuadTreeBase::Loop(
        firstRow, firstCol, [&](TExcelRange& r) { action(static_cast<T&>(r)); }, mustBeInside, lastRow,
        lastCol);
  }
};

}  // namespace tabulon
