// Case mapping follows the current culture. These tests need a Turkish current culture, which is
// fixed when the process starts: ctest runs them once more with a Turkish locale in the environment
// (see CMakeLists.txt), where MORVANE_EXPECT_CULTURE makes sure they really ran.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/core/hash_coder.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

class TurkishCulture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = rtl::Utf16ToUtf8(TTabulonFormatSettings::Current().Name());
    const char* expected = std::getenv("MORVANE_EXPECT_CULTURE");
    if (expected != nullptr) {
      ASSERT_EQ(name, expected);
    } else if (name.rfind("tr", 0) != 0) {
      GTEST_SKIP() << "the current culture is not Turkish";
    }
  }
};

TEST_F(TurkishCulture, CaseInsensitiveComparerKeepsDottedAndDotlessIApart) {
  const TTbnOrdinalStringComparer noCase(false);
  EXPECT_FALSE(noCase.Equals(u"I", u"i"));
  EXPECT_TRUE(noCase.Equals(u"I", u"\u0131"));
  EXPECT_TRUE(noCase.Equals(u"\u0130STANBUL", u"istanbul"));
  EXPECT_NE(noCase.GetHashCode(u"I"), noCase.GetHashCode(u"i"));
  EXPECT_EQ(LocaleLowerCaseFull(u"KIRIK"), u"k\u0131r\u0131k");
  EXPECT_EQ(HashCoder::HashCaseInsensitive(u"\u0130L"), HashCoder::Hash(u"il"));
}

TEST_F(TurkishCulture, LocaleAwareCaseOfStringsAndCharacters) {
  EXPECT_EQ(String_ToLower(u"I\u0130", true), u"\u0131i");
  EXPECT_EQ(String_ToUpper(u"i\u0131", true), u"\u0130I");
  EXPECT_EQ(Char_ToLower(u'I'), u'\u0131');
  EXPECT_EQ(Char_ToUpper(u'i'), u'\u0130');
  // The invariant forms and the a-z forms are not Turkish.
  EXPECT_EQ(Char_ToLowerInvariant(u'I'), u'i');
  EXPECT_EQ(String_ToLower(u"I", false), u"i");
  EXPECT_EQ(String_ToLowerInvariant(u"I"), u"i");
}

}  // namespace
}  // namespace tabulon
