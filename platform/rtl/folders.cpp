/*
 * Works out the user's folders and languages from environment variables, reading them afresh on
 * each call. DownloadsFolder builds on the other two folder functions: one locates user-dirs.dirs
 * and the other replaces $HOME inside it. PreferredLanguages uses the locale variables alone.
 */
#include "platform/rtl/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

namespace rtl {

namespace {

// Unset and empty variables both come back empty, so callers need one test.
std::u16string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::u16string() : Utf8ToUtf16(v);
}

// "de_CH.UTF-8@euro" -> "de-CH"; "C" and "POSIX" -> empty.
std::u16string LocaleToTag(std::u16string_view locale) {
  // The cut comes before the comparison so that "C.UTF-8" also counts as "C".
  const std::size_t cut = locale.find_first_of(u".@");
  std::u16string tag(locale.substr(0, cut));
  if (tag == u"C" || tag == u"POSIX") return {};
  for (auto& c : tag)
    if (c == u'_') c = u'-';
  return tag;
}

}  // namespace

std::u16string HomeFolder() {
  std::u16string home = Env("HOME");
  if (home.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
      home = Utf8ToUtf16(pw->pw_dir);
  }
  return ExcludeTrailingPathDelimiter(home);
}

std::u16string ApplicationSupportFolder() {
  const std::u16string config = Env("XDG_CONFIG_HOME");
  // Relative values are invalid under the convention and ignored.
  if (!config.empty() && config.front() == kPathDelim) return ExcludeTrailingPathDelimiter(config);
  return HomeFolder() + u"/.config";
}

std::u16string DownloadsFolder() {
  const std::u16string home = HomeFolder();
  const std::u16string fallback = home + u"/Downloads";
  TStringVector lines;
  try {
    lines = LoadLinesFromFile(ApplicationSupportFolder() + u"/user-dirs.dirs");
  } catch (const Exception&) {
    return fallback;
  }
  for (const auto& raw : lines) {
    const std::u16string line = Trim(raw);
    const int eq = Pos(u"=", line);
    // Pos counts from 1 and gives 0 when there is no '='. The whole key is compared, so a
    // commented-out "#XDG_DOWNLOAD_DIR" does not match.
    if (eq == 0 || Trim(Copy(line, 1, eq - 1)) != u"XDG_DOWNLOAD_DIR") continue;
    std::u16string value = Trim(Copy(line, eq + 1));
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
      value = value.substr(1, value.size() - 2);
    // $HOME must end there or be followed by '/'; "$HOMEX/a" is left alone and then skipped as not
    // absolute.
    if (value.rfind(u"$HOME", 0) == 0 && (value.size() == 5 || value[5] == kPathDelim))
      value = home + value.substr(5);
    // Only absolute paths are valid.
    if (value.empty() || value.front() != kPathDelim) continue;
    return ExcludeTrailingPathDelimiter(value);
  }
  return fallback;
}

std::vector<std::u16string> PreferredLanguages() {
  std::u16string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = Env(name);
    // The first non-empty variable decides, even if it says "C": LC_ALL=C hides LANG and gives an
    // empty list.
    if (!locale.empty()) break;
  }
  const std::u16string mainTag = LocaleToTag(locale);
  std::vector<std::u16string> out;
  auto add = [&out](std::u16string tag) {
    if (tag.empty()) return;
    for (const auto& t : out)
      if (SameText(t, tag)) return;
    out.push_back(std::move(tag));
  };
  // LANGUAGE counts only when a real locale is set, as gettext treats it.
  if (!mainTag.empty())
    for (const auto& item : SplitString(Env("LANGUAGE"), u":")) add(LocaleToTag(item));
  // The main locale goes last, and duplicates keep their first position: LANGUAGE "de:en" with
  // LANG "de_CH.UTF-8" gives de, en, de-CH.
  add(mainTag);
  return out;
}

}  // namespace rtl
