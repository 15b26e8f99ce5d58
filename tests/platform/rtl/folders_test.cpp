/*
 * Checks how the folder and language lookups follow the environment. Each test runs with HOME
 * pointing at a fresh temporary directory and XDG_CONFIG_HOME unset, then sets variables or writes
 * a user-dirs.dirs file and asks again. Answers must change within one test, so the lookups cannot
 * keep their first result. The fixture puts the old variables back when it is destroyed.
 */
#include "platform/rtl/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "platform/rtl/ustring.h"

namespace {

namespace fs = std::filesystem;
using Tags = std::vector<std::u16string>;

// Sets environment variables for one test and restores them afterwards.
class EnvScope {
 public:
  // A null value removes the variable, which is not the same as setting it to an empty string. The
  // old value is saved on the first call for a name only, so repeated calls still restore what was
  // there before the test.
  void Set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // Copied into a string, because a later setenv may invalidate what getenv returned.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvScope() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and tmpl then
    // holds the real name.
    std::string tmpl = (fs::temp_directory_path() / "rtl-folders-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    env_.Set("HOME", tmpl.c_str());
    env_.Set("XDG_CONFIG_HOME", nullptr);
  }
  void TearDown() override { fs::remove_all(home_); }
  std::u16string Home(const std::string& rest = "") const { return rtl::Utf8ToUtf16(home_.string() + rest); }
  // The temporary stream closes at the end of its statement, so the text is on disk before a
  // lookup. Each call replaces the earlier file.
  void UserDirs(const fs::path& configDir, const std::string& text) const {
    fs::create_directories(configDir);
    std::ofstream(configDir / "user-dirs.dirs") << text;
  }

  EnvScope env_;
  fs::path home_;
};

TEST_F(FoldersTest, ApplicationSupportFolder) {
  EXPECT_EQ(rtl::ApplicationSupportFolder(), Home("/.config"));
  env_.Set("XDG_CONFIG_HOME", "/etc/xdg-test/");
  EXPECT_EQ(rtl::ApplicationSupportFolder(), u"/etc/xdg-test");
  env_.Set("XDG_CONFIG_HOME", "relative/config");  // not valid: ignored
  EXPECT_EQ(rtl::ApplicationSupportFolder(), Home("/.config"));
  env_.Set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(rtl::ApplicationSupportFolder(), Home("/.config"));
}

TEST_F(FoldersTest, DownloadsFolder) {
  EXPECT_EQ(rtl::DownloadsFolder(), Home("/Downloads"));  // no user-dirs file
  struct Case {
    std::string file;
    std::u16string folder;
  };
  // The first literal is split before "chargements" because a \x escape takes in every hex digit
  // that follows, and 'c' is one.
  const Case cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9"
       "chargements\"\n",
       Home("/T\u00E9l\u00E9chargements")},
      {"XDG_DOWNLOAD_DIR=\"/srv/downloads/\"\n", u"/srv/downloads"},
      {"  XDG_DOWNLOAD_DIR = \"$HOME\"\n", Home()},
      {"XDG_DOWNLOAD_DIR=\"$HOMEX/x\"\n", Home("/Downloads")},  // not the $HOME variable
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", Home("/Downloads")},  // not valid
      {"XDG_DOWNLOAD_DIRS=\"/elsewhere\"\n", Home("/Downloads")},
      {"XDG_DOWNLOAD_DIR=\"caf\xE9\"\n", Home("/Downloads")},  // unreadable file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    UserDirs(home_ / ".config", c.file);
    EXPECT_EQ(rtl::DownloadsFolder(), c.folder);
  }
  // The file is looked for under XDG_CONFIG_HOME.
  env_.Set("XDG_CONFIG_HOME", (home_ / "cfg").c_str());
  // The file of the last case is still in .config and would give Downloads, so /dl proves the new
  // place is read.
  UserDirs(home_ / "cfg", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
  EXPECT_EQ(rtl::DownloadsFolder(), Home("/dl"));
}

// The locale is the first non-empty one of LC_ALL, LC_MESSAGES and LANG, without encoding or
// modifier. LANGUAGE entries come first, and the locale follows unless already listed.
TEST_F(FoldersTest, PreferredLanguages) {
  struct Case {
    const char *language, *lcAll, *lcMessages, *lang;
    Tags tags;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "de_CH.UTF-8", {u"de-CH"}},
      {"fr_FR:en", nullptr, nullptr, "de_CH.UTF-8", {u"fr-FR", u"en", u"de-CH"}},
      {"fr:de_CH", nullptr, nullptr, "de_CH.UTF-8@euro", {u"fr", u"de-CH"}},
      {nullptr, "pt_BR", "es_ES", "de_CH", {u"pt-BR"}},
      {nullptr, "", "es_ES.UTF-8", "de_CH", {u"es-ES"}},
      {"fr", nullptr, nullptr, "C.UTF-8", {}},  // LANGUAGE does not count under the C locale
      {nullptr, nullptr, nullptr, "POSIX", {}},
      {nullptr, nullptr, nullptr, nullptr, {}},
  };
  for (const auto& c : cases) {
    env_.Set("LANGUAGE", c.language);
    env_.Set("LC_ALL", c.lcAll);
    env_.Set("LC_MESSAGES", c.lcMessages);
    env_.Set("LANG", c.lang);
    EXPECT_EQ(rtl::PreferredLanguages(), c.tags) << (c.lang ? c.lang : "(none)");
  }
}

}  // namespace
