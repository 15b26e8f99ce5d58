// The custom document property value and its order.
#include <gtest/gtest.h>

#include "engine/core/document_custom_property.h"

using namespace tabulon;

namespace {

// Varies only the id and format id; the other fields are equal, so they cannot affect a
// comparison.
TDocumentCustomProperty Prop(std::int32_t id, std::u16string fmtId) {
  return TDocumentCustomProperty::Create(u"n", std::move(fmtId), id, u"", TDocumentCustomPropertyType::Text,
                                         u"v");
}

// The id decides first: 5 against 3 gives 1 although {A} sorts before {Z}. With equal ids the
// format ids are compared case-sensitively, and "a" (0x61) is above "A" (0x41). The results are
// matched exactly as -1, 0 and 1, not just by sign.
TEST(DocumentCustomProperty, OrderIsByIdThenFormatIdByCodeUnits) {
  struct Case {
    TDocumentCustomProperty a, b;
    int sign;
  } cases[] = {
      {Prop(5, u"{A}"), Prop(3, u"{Z}"), 1},
      {Prop(3, u"{Z}"), Prop(5, u"{A}"), -1},
      {Prop(4, u"{abc}"), Prop(4, u"{ABC}"), 1},
      {Prop(4, u"{ABC}"), Prop(4, u"{ABC}"), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TDocumentCustomPropertyComparer::Compare(c.a, c.b), c.sign);
}

// VtName is the optional last argument of Create and stays empty when omitted, even for the kind
// Other.
TEST(DocumentCustomProperty, EmptyAndCreatedForms) {
  const TDocumentCustomProperty empty = TDocumentCustomProperty::Get_Empty();
  EXPECT_EQ(empty.Kind, TDocumentCustomPropertyType::Other);
  EXPECT_EQ(empty.PropId, 0);
  EXPECT_TRUE(empty.Name.empty() && empty.FmtId.empty() && empty.Value.empty());
  const TDocumentCustomProperty other =
      TDocumentCustomProperty::Create(u"n", u"f", 7, u"A1", TDocumentCustomPropertyType::Other, u"x");
  EXPECT_TRUE(other.VtName.empty());
  const TDocumentCustomProperty named =
      TDocumentCustomProperty::Create(u"n", u"f", 7, u"A1", TDocumentCustomPropertyType::Other, u"x", u"i8");
  EXPECT_EQ(named.VtName, u"i8");
  EXPECT_EQ(named.LinkTarget, u"A1");
}

}  // namespace
