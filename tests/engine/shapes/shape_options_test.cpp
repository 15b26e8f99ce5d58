/*
 * Checks the option list that holds drawing properties by numeric id: the name and kind of an id,
 * and the storing and reading of booleans, 16.16 fixed-point numbers, texts, bytes and images.
 * Setters convert to the stored form according to the kind of the id, and getters convert back or
 * return the default they are given. A value that equals its default leaves no entry, and this
 * runs through many of the checks.
 */
#include "engine/shapes/shape_options.h"

#include <gtest/gtest.h>

#include "engine/core/tabulon_exception.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

constexpr std::int32_t Id(TShapeOption o) { return static_cast<std::int32_t>(o); }

TEST(TShapeOption, NamesAndKinds) {
  struct Case {
    std::int32_t id;
    const char* name;
    TShapeOptionType kind;
  };
  // Similar names do not imply the same kind: lineOpacity is a signed number while fillOpacity and
  // shadowOpacity are 16.16 values. An id without a name gives an empty string and the kind
  // Unknown.
  const Case cases[] = {
      {0x382, "pihlShape", TShapeOptionType::Hyperlink},
      {0x001, "", TShapeOptionType::Unknown},
      {0x000, "None", TShapeOptionType::Unknown},
      {0x1F9, "fInsetPen", TShapeOptionType::Unknown},
      {0x1FA, "fInsetPenOK", TShapeOptionType::Unknown},
      {0x1C1, "lineOpacity", TShapeOptionType::Signed},
      {0x182, "fillOpacity", TShapeOptionType::Fixed1616},
      {0x204, "shadowOpacity", TShapeOptionType::Fixed1616},
      {0x60F, "lineBottomDashStyle", TShapeOptionType::Bytes},
      {0x610, "", TShapeOptionType::Unknown},
      {0x077, "LockRotation", TShapeOptionType::Bool},
      {0x23F, "fshadowObscured", TShapeOptionType::Bool},
      {0x186, "fillBlip", TShapeOptionType::Image},
      {0x0C1, "gtextRTF", TShapeOptionType::Text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(U8(TShapeOptionRTTI(c.id)), c.name);
    EXPECT_EQ(TShapeOptionList::ShapeOptionType(c.id), c.kind);
  }
  // 193 is 0x0C1 and 780 is 0x30C, the two ids whose one-byte encodings are checked in the text
  // tests.
  EXPECT_TRUE(TShapeOptionList_IsASCII(193));
  EXPECT_TRUE(TShapeOptionList_IsUTF8(780));
  EXPECT_FALSE(TShapeOptionList_IsASCII(780));
}

TEST(TShapeOptionList, BoolGroups) {
  struct Case {
    std::int32_t id, group, bit;
  };
  // Booleans share one number per group, stored under the group's last id, and the bit is the
  // distance to it: 0x1BF - 0x1BB = 4. The last two ids belong to no group, so they map to
  // themselves with bit 0.
  const Case cases[] = {{0x1BB, 0x1BF, 4}, {0x1BF, 0x1BF, 0}, {0x077, 0x07F, 8},
                        {0x27F, 0x27F, 0}, {0x1F9, 0x1F9, 0}, {0x181, 0x181, 0}};
  for (const Case& c : cases) {
    std::int32_t group = 0, bit = 0;
    TShapeOptionList::CalcBoolKey(c.id, group, bit);
    EXPECT_EQ(group, c.group) << c.id;
    EXPECT_EQ(bit, c.bit) << c.id;
  }
  const TShapeOptionListPtr list = TShapeOptionList_Create();
  list->SetBool(Id(TShapeOption::fFilled), true);
  // fFilled is bit 4: the value bit is 0x10 and its use bit lies 16 places higher, at 0x100000.
  EXPECT_EQ(list->AsLong(0x1BF, -1), 0x100010);
  list->SetBool(Id(TShapeOption::fFilled), false);
  // Setting false clears the value bit but keeps the use bit. That is what separates an explicit
  // false from an unset flag, for which the caller's default applies.
  EXPECT_EQ(list->AsLong(0x1BF, -1), 0x100000);
  EXPECT_FALSE(list->AsBool(Id(TShapeOption::fFilled), true));
  EXPECT_TRUE(list->AsBool(Id(TShapeOption::fHitTestFill), true));  // its use bit is clear
  // A written group stays even when it is 0.
  const TShapeOptionListPtr zero = TShapeOptionList_Create();
  zero->SetBool(0x1F9, false);
  // Bit 0 is clear and its use bit, 0x10000, is set.
  EXPECT_EQ(zero->Item(0x1F9).Number, 0x10000);
  zero->Add(0x181, TShapeOptionValue::Create(std::int64_t{0x10001}));
  EXPECT_TRUE(zero->AsBool(0x181, false));  // not a boolean: bit 0 of the id itself
}

TEST(TShapeOptionList, FixedPoint) {
  struct Case {
    double value;
    std::int64_t stored;
    double readBack;
  };
  // The stored number is the value times 65536: 1.5 gives 98304, or 0x18000. The upper clip is
  // 0x7FFFFFFF, which reads back as 32767 plus 65535/65536.
  const Case cases[] = {
      {1.5, 0x18000, 1.5},
      {-0.5, -32768, -0.5},
      {-1, -65536, -1},
      {32767.5, 0x7FFF8000, 32767.5},
      // Whole parts beyond 16 bits are clipped when set, not truncated when read.
      {40000, 0x7FFFFFFF, 32767 + 65535 / 65536.0},
      {-40000, -32768LL * 65536, -32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TShapeOptionListPtr list = TShapeOptionList_Create();
    list->Set1616(0x182, c.value, 0);
    EXPECT_EQ(list->AsLong(0x182, 0), c.stored);
    EXPECT_EQ(list->As1616(0x182, 9), c.readBack);
  }
  // The argument is a raw 32-bit pattern: 0xFFFF8000 is -32768 as a signed number, and divided by
  // 65536 that is -0.5.
  EXPECT_EQ(TShapeOptionList::Get1616(0xFFFF8000), -0.5);
  EXPECT_EQ(TShapeOptionList::Get1616(0x00018000), 1.5);
  const TShapeOptionListPtr list = TShapeOptionList_Create();
  // The value equals the default given as the third argument, so no entry is made, and reading
  // returns the reader's own default.
  list->Set1616(0x182, 0, 0);
  EXPECT_TRUE(list->Item(0x182).IsNull());
  EXPECT_EQ(list->As1616(0x182, 0.25), 0.25);
}

TEST(TShapeOptionList, NumbersTextsAndBytes) {
  const TShapeOptionListPtr list = TShapeOptionList_Create();
  // Equal to its default, 5 is not stored, so the later read gives its own default of 7.
  list->SetLong(0x181, 5, 5);
  EXPECT_TRUE(list->Keys().empty());
  EXPECT_EQ(list->AsLong(0x181, 7), 7);
  // One stored pattern, three readings: -1 for the signed getters, 0xFFFFFFFF for the unsigned
  // one. The default of an absent id goes through the same signed conversion.
  list->SetLong(0x181, 0xFFFFFFFF, 0);
  EXPECT_EQ(list->AsSignedLong(0x181, 0), -1);
  EXPECT_EQ(list->AsInt32(0x181, 0), -1);
  EXPECT_EQ(list->AsUInt32(0x181, 0), 0xFFFFFFFFu);
  EXPECT_EQ(list->AsSignedLong(0x999, 0xFFFFFFFF), -1);

  list->SetString(0x381, u"Ab");
  // Ordinary texts are UTF-16 with the low byte first and a two-byte terminator. The ASCII and
  // UTF-8 ids below end in a single zero byte.
  EXPECT_EQ(list->AsByteArray(0x381), (std::vector<std::uint8_t>{0x41, 0, 0x62, 0, 0, 0}));
  EXPECT_EQ(U8(list->AsUnicodeString(0x381, u"x")), "Ab");
  list->SetString(0x0C1, u"Ab");
  EXPECT_EQ(list->AsByteArray(0x0C1), (std::vector<std::uint8_t>{0x41, 0x62, 0}));
  EXPECT_EQ(U8(list->AsUnicodeString(0x0C1, u"")), "Ab");
  list->SetString(0x30C, u"\u00e9");
  EXPECT_EQ(list->AsByteArray(0x30C), (std::vector<std::uint8_t>{0xC3, 0xA9, 0}));
  // An empty text removes the entry instead of storing a lone terminator.
  list->SetString(0x381, u"");
  EXPECT_TRUE(list->Item(0x381).IsNull());

  // Fractions are cut off, not rounded.
  list->SetValue(0x181, 16777215.9);
  EXPECT_EQ(list->AsLong(0x181, 0), 16777215);
  list->SetValue(0x1C1, 2.7);
  EXPECT_EQ(list->AsLong(0x1C1, 0), 2);
  // Caught by hand because both the error code and the message matter; FAIL covers the case where
  // nothing is thrown.
  try {
    list->SetValue(0x381, 1.0);
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 194);
    EXPECT_EQ(U8(e.Message()), "Value type is invalid for ShapeOption \"wzDescription\".");
  }
  EXPECT_THROW(list->SetValue(0x181, true), ETabulonCoreException);
  EXPECT_THROW(list->SetImage(0x181, std::vector<std::uint8_t>{1}), ETabulonCoreException);
  const std::vector<std::uint8_t> pic = {1, 2, 3};
  list->SetImage(0x186, pic);
  EXPECT_TRUE(list->Item(0x186).IsImageByteArray());
  // The list's byte getter returns nothing for an image; its bytes are reached through the item.
  EXPECT_TRUE(list->AsByteArray(0x186).empty());
  EXPECT_EQ(list->Item(0x186).AsByteArray(), pic);
  try {
    list->Item(0x186).AsNumber();
    FAIL();
  } catch (const ETabulonCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 190);
    EXPECT_EQ(U8(e.Message()),
              "Incompatible Types: Value is of type ImageByteArray and should be of type Number.");
  }
}

TEST(TShapeOptionList, EqualityAndClone) {
  const TShapeOptionListPtr a = TShapeOptionList_Create();
  const TShapeOptionListPtr b = TShapeOptionList_Create();
  a->SetLong(0x181, 3, 0);
  b->SetLong(0x181, 3, 0);
  EXPECT_TRUE(a->Equals(b.get()));
  const std::vector<std::uint8_t> bytes = {1, 2};
  a->SetBytes(0x145, bytes);
  b->SetBytes(0x145, bytes);
  EXPECT_FALSE(a->Equals(b.get()));  // equal bytes in different arrays
  const TShapeOptionListPtr c = a->Clone();
  // Byte entries compare by array identity, so this holds only because the clone shares the arrays
  // of the original. Numbers are separate: changing 0x181 in the clone leaves 3 in the original.
  EXPECT_TRUE(c->Equals(a.get()));
  c->SetLong(0x181, 4, 0);
  EXPECT_EQ(a->AsLong(0x181, 0), 3);
  a->Add(0x104, TShapeOptionValue::Create(true, 2));
  // The picture-index mark is part of the value and has to survive cloning.
  EXPECT_TRUE(a->Clone()->Item(0x104).IsPictureIndex);
}

}  // namespace
}  // namespace tabulon
