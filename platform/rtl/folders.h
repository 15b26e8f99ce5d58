#pragma once
// The user's desktop folders and languages, as the freedesktop conventions define them.
// Folders are returned without a trailing '/'.
#include <string>
#include <vector>

namespace rtl {

// The home folder: $HOME, else the password database's entry.
std::u16string HomeFolder();
// Where applications keep their settings: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config. Not created.
std::u16string ApplicationSupportFolder();
// XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or an absolute path), else
// ~/Downloads. Not created.
std::u16string DownloadsFolder();
// The user's preferred languages, most preferred first, as language tags ("de-CH", "en"): the
// LANGUAGE list, then the first set of LC_ALL, LC_MESSAGES and LANG. Empty when nothing is set
// (or only the "C"/"POSIX" locale).
std::vector<std::u16string> PreferredLanguages();

}  // namespace rtl
