// Case mapping follows the current culture. These tests need a Turkish current culture, which is
// fixed when the process starts: in any other process each test runs itself again in a child
// process with a Turkish locale in its environment, where MORVANE_EXPECT_CULTURE makes sure the
// culture really is Turkish. ctest also runs them once in a Turkish environment (CMakeLists.txt).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/hash_coder.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/tabulon_format_settings.h"
#include "engine/core/tbn_strings.h"
#include "platform/rtl/ustring.h"

extern char** environ;

namespace tabulon {
namespace {

class TurkishCulture : public ::testing::Test {
 protected:
  // True when the test ran in a Turkish child process (its outcome is this test's): the caller
  // returns. False when this process is the Turkish one and the test runs here.
  static bool RanInTurkishChild() {
    const std::string name = rtl::Utf16ToUtf8(TTabulonFormatSettings::Current().Name());
    if (const char* expected = std::getenv("MORVANE_EXPECT_CULTURE")) {
      EXPECT_EQ(name, expected);
      return false;
    }
    if (name.rfind("tr", 0) == 0) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string item = *e;
      if (item.rfind("LANG=", 0) == 0 || item.rfind("LC_", 0) == 0 || item.rfind("GTEST_", 0) == 0) continue;
      env.push_back(item);
    }
    env.insert(env.end(), {"LANG=tr_TR.UTF-8", "LC_ALL=tr_TR.UTF-8", "MORVANE_EXPECT_CULTURE=tr-TR"});
    std::vector<char*> envp;
    for (std::string& item : env) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data());
    EXPECT_EQ(spawned, 0) << "could not start the Turkish run";
    if (spawned != 0) return true;
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the Turkish run failed (its output is above)";
    return true;
  }
};

TEST_F(TurkishCulture, CaseInsensitiveComparerKeepsDottedAndDotlessIApart) {
  if (RanInTurkishChild()) return;
  const TTbnOrdinalStringComparer noCase(false);
  EXPECT_FALSE(noCase.Equals(u"I", u"i"));
  EXPECT_TRUE(noCase.Equals(u"I", u"\u0131"));
  EXPECT_TRUE(noCase.Equals(u"\u0130STANBUL", u"istanbul"));
  EXPECT_NE(noCase.GetHashCode(u"I"), noCase.GetHashCode(u"i"));
  EXPECT_EQ(LocaleLowerCaseFull(u"KIRIK"), u"k\u0131r\u0131k");
  EXPECT_EQ(HashCoder::HashCaseInsensitive(u"\u0130L"), HashCoder::Hash(u"il"));
}

TEST_F(TurkishCulture, LocaleAwareCaseOfStringsAndCharacters) {
  if (RanInTurkishChild()) return;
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
