#include "engine/core/string_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/rtl/format_settings.h"
#include "platform/rtl/ustring.h"
#include "tests/support/u8.h"

namespace tabulon {
namespace {

struct FormatCase {
  const char16_t* tmpl;
  std::vector<TFormatArg> args;
  const char16_t* expected;
};

TEST(StringFormat, ExpandsAndDropsPlaceholders) {
  const std::u16string text = u"text";
  const FormatCase cases[] = {
      {u"a {0} b {1} c", {5, 7}, u"a 5 b 7 c"},
      {u"{1}{0}", {5, 7}, u"75"},
      {u"{0:X2}", {10}, u"0A"},
      {u"{0:x}", {10}, u"a"},
      {u"{0:D5}", {10}, u"10"},
      {u"{0:X}", {255}, u"FF"},
      {u"{0:Xz}", {255}, u"FF"},  // not a width: at least one digit
      {u"0x{0:X4}", {-1}, u"0xFFFFFFFF"},
      {u"{2}", {1, 2}, u"2}"},  // index past the arguments: the brace is dropped
      {u"{0}", {}, u"0}"},
      {u"{{0}}", {9}, u"9}"},  // no escape: the first brace starts an abandoned placeholder
      {u"{0", {9}, u"0"},
      {u"{0:X2", {9}, u"0:X2"},
      {u"{ 0}", {9}, u" 0}"},
      {u"x{", {9}, u"x"},
      {u"{101}", {9}, u"101}"},
      {u"{}", {9}, u"9"},       // no digits: argument 0
      {u"{:X2}", {10}, u"0A"},  // the same with a format
      {u"{0:}", {9}, u"9"},     // an empty format
      {u"}{0}}", {1}, u"}1}"},  // a lone closing brace is plain text
      {u"{0}|{1}|{2}|{3}", {true, false, u'c', 'd'}, u"TRUE|FALSE|c|d"},
      {u"[{0}]", {text}, u"[text]"},
      {u"[{0}]", {std::int64_t{1} << 40}, u"[1099511627776]"},
      {u"[{0:X}]", {std::int64_t{255}}, u"[255]"},  // 64-bit integers are always decimal
      // Unsigned 32-bit codes: hexadecimal under "X"/"x", their own (positive) value in decimal.
      {u"{0:X}", {std::uint32_t{0xABCD1234u}}, u"ABCD1234"},
      {u"{0:x8}", {std::uint32_t{0x80004005u}}, u"80004005"},
      {u"{0:X4}", {std::uint16_t{0xBEEF}}, u"BEEF"},
      {u"{0}", {std::uint32_t{0xABCD1234u}}, u"2882343476"},
      {u"[{0}]", {static_cast<const void*>(nullptr)}, u"[]"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(U8(StringFormat(c.tmpl, TFormatArgs(c.args))), U8(c.expected)) << U8(c.tmpl);
  }
}

TEST(StringFormat, FloatsFollowTheCultureAndInvariantDoesNot) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  rtl::FormatSettingsScope scope(fs);
  EXPECT_EQ(U8(StringFormat(u"{0:0.00}", {1.5})), "1,50");
  EXPECT_EQ(U8(StringFormatInvariant(u"{0:0.00}", {1.5})), "1.50");
  EXPECT_EQ(U8(StringFormat(u"{0}", {2.25})), "2,25");  // no picture: the general text
  EXPECT_EQ(U8(StringFormat(u"{0}", {true})), "TRUE");  // Booleans ignore the culture
}

TEST(StringFormat, CurrencyAndVariantArguments) {
  rtl::TFormatSettings fs = rtl::TFormatSettings::Invariant();
  fs.DecimalSeparator = u',';
  rtl::FormatSettingsScope scope(fs);
  const std::u16string text = u"abc";
  const FormatCase cases[] = {
      {u"{0}", {TFormatArg::Currency(125000)}, u"12,5"},
      {u"{0}", {TFormatArg::Currency(-1)}, u"-0,0001"},
      {u"{0}", {TFormatArg::Currency(30000)}, u"3"},
      {u"{0}", {TFormatArg::Currency(0)}, u"0"},
      // The extremes of the 64-bit amount keep every digit.
      {u"{0}", {TFormatArg::Currency(INT64_MAX)}, u"922337203685477,5807"},
      {u"{0}", {TFormatArg::Currency(INT64_MIN)}, u"-922337203685477,5808"},
      {u"{0:X2}", {TFormatArg::Currency(10 * 10000)}, u"10"},  // formats do not apply
      {u"[{0}]", {TFormatArg::Variant()}, u"[]"},
      {u"{0}|{1}", {TFormatArg::Variant(true), TFormatArg::Variant(false)}, u"True|False"},
      {u"{0:X2}", {TFormatArg::Variant(10)}, u"10"},
      {u"{0}", {TFormatArg::Variant(std::int64_t{1} << 40)}, u"1099511627776"},
      {u"{0}", {TFormatArg::Variant(2.5)}, u"2,5"},
      {u"{0}", {TFormatArg::Variant(std::u16string_view(text))}, u"abc"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(U8(StringFormat(c.tmpl, TFormatArgs(c.args))), U8(c.expected)) << U8(c.tmpl);
  }
  EXPECT_EQ(U8(StringFormatInvariant(u"{0} {1}", {TFormatArg::Currency(15000), TFormatArg::Variant(0.25)})),
            "1.5 0.25");
}

}  // namespace
}  // namespace tabulon
