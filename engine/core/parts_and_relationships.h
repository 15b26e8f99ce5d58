#pragma once
// Package parts the engine does not understand, kept with the relationships that reached them so
// that a save writes them back unchanged: one part and the parts its relationships lead to.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/root_object.h"

namespace tabulon {

// A package relationship, as read from or written to a relationship part.
struct TRelationship {
  std::u16string Id;
  std::u16string Target;  // as written
  std::u16string Type;
  std::int32_t TargetMode = 0;  // 0 internal, 1 external
  // Whether a part of the package is behind it: no target outside the package, none on purpose
  // ("NULL"), nor a place in the book ("#Sheet1!B2"), which some writers give without the
  // external mode.
  bool LeadsToPart() const { return TargetMode == 0 && Target != u"NULL" && !Target.starts_with(u'#'); }
  friend bool operator==(const TRelationship&, const TRelationship&) = default;
};

class TPartsAndRelationships : public TTabulonObject {
 public:
  using TData = std::shared_ptr<const std::vector<std::uint8_t>>;
  using TChildren = std::vector<std::unique_ptr<TPartsAndRelationships>>;

  // With an empty child list.
  TPartsAndRelationships() : Children(std::make_unique<TChildren>()) {}
  // The child list is made only with withChildren.
  explicit TPartsAndRelationships(bool withChildren);
  // Frees the children without recursion, so a very deep tree cannot exhaust the stack.
  ~TPartsAndRelationships() override;

  // The part's bytes. A part reached twice in one tree shares one array between its two entries;
  // the second entry has no children (the first holds them).
  TData Data;
  std::u16string PartName;
  std::u16string ContentType;
  TRelationship Relationship;
  std::unique_ptr<TChildren> Children;  // may be null

  // A deep copy sharing nothing with this tree; an array shared by two entries here is shared by
  // their two copies.
  std::unique_ptr<TPartsAndRelationships> Clone() const;
  // Moves the content into a new object; this one keeps no children afterwards.
  std::unique_ptr<TPartsAndRelationships> Own();
  // No part: nothing was found for the relationship (no name, no type, no relationship), or the
  // relationship leads outside the package (LeadsOutside).
  bool IsEmpty() const { return PartName.empty(); }
  // A relationship to no part (a target outside the package, or a place in the book), kept alone.
  bool LeadsOutside() const {
    return PartName.empty() && !Relationship.LeadsToPart() && !Relationship.Target.empty();
  }
};

}  // namespace tabulon
