/*
 * Copies, hands over and frees trees of package parts. The destructor and Clone walk the tree with
 * a work list on the heap instead of calling themselves for each level, so the depth of a tree
 * does not use up the stack.
 */
#include "engine/core/parts_and_relationships.h"

#include <unordered_map>
#include <utility>

namespace tabulon {

TPartsAndRelationships::TPartsAndRelationships(bool withChildren) {
  if (withChildren) Children = std::make_unique<TChildren>();
}

TPartsAndRelationships::~TPartsAndRelationships() {
  // Children are detached onto a work list before they go, so each destructor below sees no children.
  std::vector<std::unique_ptr<TPartsAndRelationships>> pending;
  if (Children != nullptr) {
    for (auto& c : *Children) pending.push_back(std::move(c));
    Children.reset();
  }
  while (!pending.empty()) {
    std::unique_ptr<TPartsAndRelationships> node = std::move(pending.back());
    pending.pop_back();
    if (node->Children != nullptr) {
      for (auto& c : *node->Children) pending.push_back(std::move(c));
      node->Children.reset();
    }
  }
}

std::unique_ptr<TPartsAndRelationships> TPartsAndRelationships::Clone() const {
  // Keyed by the address of the source array, not by its content: two separate arrays with equal
  // bytes stay separate in the copy.
  std::unordered_map<const std::vector<std::uint8_t>*, TData> copies;
  auto copyNode = [&copies](const TPartsAndRelationships& from) {
    // The child list is always made, so a node whose Children is null gets an empty list in its
    // copy.
    auto to = std::make_unique<TPartsAndRelationships>(true);
    if (from.Data != nullptr) {
      TData& copy = copies[from.Data.get()];
      if (copy == nullptr) copy = std::make_shared<const std::vector<std::uint8_t>>(*from.Data);
      to->Data = copy;
    }
    to->PartName = from.PartName;
    to->ContentType = from.ContentType;
    to->Relationship = from.Relationship;
    return to;
  };
  std::unique_ptr<TPartsAndRelationships> root = copyNode(*this);
  std::vector<std::pair<const TPartsAndRelationships*, TPartsAndRelationships*>> work{{this, root.get()}};
  while (!work.empty()) {
    // The pair is taken by value because pop_back destroys the entry it came from.
    const auto [from, to] = work.back();
    work.pop_back();
    if (from->Children == nullptr) continue;
    to->Children->reserve(from->Children->size());
    for (const auto& child : *from->Children) {
      to->Children->push_back(copyNode(*child));
      work.emplace_back(child.get(), to->Children->back().get());
    }
  }
  return root;
}

// Only the child list leaves this object, whose Children is null afterwards, not empty. The names
// and the relationship are copied, and Data is shared by both.
std::unique_ptr<TPartsAndRelationships> TPartsAndRelationships::Own() {
  auto result = std::make_unique<TPartsAndRelationships>(false);
  result->Data = Data;
  result->PartName = PartName;
  result->ContentType = ContentType;
  result->Relationship = Relationship;
  result->Children = std::move(Children);
  return result;
}

}  // namespace tabulon
