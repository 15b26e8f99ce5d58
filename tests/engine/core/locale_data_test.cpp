/*
 * Checks locale identifiers against the culture names they resolve to, compared as UTF-8.
 */
#include "engine/core/locale_data.h"

#include <gtest/gtest.h>

#include "platform/rtl/ustring.h"

namespace tabulon {
namespace {

TEST(LocaleData, IdentifiersToCultureNames) {
  // 0x0C0A and 0x040A both give es-ES; 0, 0x10407 and 0x0430 give an empty name.
  const std::pair<std::int32_t, const char*> cases[] = {
      {0x0409, "en-US"}, {0x0C0A, "es-ES"},      {0x040A, "es-ES"}, {0x2409, "en-029"}, {0x0401, "ar-SA"},
      {0x540A, "es-US"}, {0x0428, "tg-Cyrl-TJ"}, {0, ""},           {0x10407, ""},      {0x0430, ""},
  };
  for (const auto& [lcid, name] : cases)
    EXPECT_EQ(rtl::Utf16ToUtf8(GetLocaleNameFromLCID(lcid)), name) << lcid;
}

}  // namespace
}  // namespace tabulon
