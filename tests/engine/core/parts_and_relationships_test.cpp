// Kept package parts: hand-over, copies and freeing of the tree.
#include "engine/core/parts_and_relationships.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tabulon;

namespace {

// A part with every field filled, so that a field lost in a hand-over or copy shows.
std::unique_ptr<TPartsAndRelationships> Part(const std::u16string& name) {
  auto p = std::make_unique<TPartsAndRelationships>();
  p->PartName = name;
  p->ContentType = u"application/x-test";
  p->Relationship = {u"rId1", name, u"urn:t", 0};
  p->Data = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  return p;
}

}  // namespace

TEST(PartsAndRelationships, OwnTakesTheChildrenAndLeavesNone) {
  auto leaf = Part(u"/leaf");
  // Passing false builds a part without a child list; Own has to cope with that too.
  EXPECT_EQ(TPartsAndRelationships(false).Children, nullptr);
  leaf->Children.reset();
  std::unique_ptr<TPartsAndRelationships> taken = leaf->Own();
  EXPECT_EQ(taken->Children, nullptr);

  auto parent = Part(u"/p");
  parent->Children->push_back(Part(u"/c"));
  // Holds on to the array so that its identity can be compared after the hand-over.
  const TPartsAndRelationships::TData data = parent->Data;
  std::unique_ptr<TPartsAndRelationships> owner = parent->Own();
  EXPECT_EQ(parent->Children, nullptr);
  // Freeing the old part first proves that the new owner really holds the children.
  parent.reset();
  ASSERT_EQ(owner->Children->size(), 1u);
  EXPECT_EQ((*owner->Children)[0]->PartName, u"/c");
  EXPECT_EQ(owner->Data, data);  // the same array
  EXPECT_EQ(owner->Relationship, (TRelationship{u"rId1", u"/p", u"urn:t", 0}));
}

TEST(PartsAndRelationships, CloneSharesNothingButKeepsRepeatsShared) {
  auto root = Part(u"/r");
  auto a = Part(u"/a");
  // Two parts share one data array, which the copy must duplicate once and not twice.
  auto again = std::make_unique<TPartsAndRelationships>();
  again->PartName = u"/a";
  again->Data = a->Data;  // a part reached twice
  root->Children->push_back(std::move(a));
  root->Children->push_back(std::move(again));
  root->Children->push_back(std::make_unique<TPartsAndRelationships>(false));
  std::unique_ptr<TPartsAndRelationships> copy = root->Clone();
  ASSERT_EQ(copy->Children->size(), 3u);
  const auto& c = *copy->Children;
  // The array is a new one, yet its bytes are equal.
  EXPECT_NE(c[0]->Data, (*root->Children)[0]->Data);
  EXPECT_EQ(*c[0]->Data, *(*root->Children)[0]->Data);
  // Sharing inside the tree survives: both copied children point to the same new array.
  EXPECT_EQ(c[0]->Data, c[1]->Data);
  EXPECT_EQ(c[2]->Data, nullptr);
  EXPECT_TRUE(c[2]->IsEmpty());
  // The copy has to outlive its source.
  root.reset();
  EXPECT_EQ(copy->ContentType, u"application/x-test");
  EXPECT_EQ(copy->Relationship.Target, u"/r");
}
