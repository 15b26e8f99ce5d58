#pragma once
// File and path helpers. Paths are UTF-16 and converted to UTF-8 for the file system; the path
// delimiter is '/'.
#include <string>
#include <string_view>

namespace rtl {

inline constexpr char16_t kPathDelim = u'/';

bool FileExists(const std::u16string& fileName);      // an existing file (not a folder); follows links
bool DirectoryExists(const std::u16string& dirName);  // an existing folder; follows links
// Creates the folder and every missing parent; true when the folder exists afterwards.
bool ForceDirectories(const std::u16string& dirName);
bool DeleteFile(const std::u16string& fileName);  // true when the file was removed
// Renames (replacing an existing target, as the file system does); true on success.
bool RenameFile(const std::u16string& oldName, const std::u16string& newName);

// "/a/b/c.txt": path "/a/b/", name "c.txt", extension ".txt", folder "/a/b".
std::u16string ExtractFilePath(std::u16string_view fileName);  // up to and including the last '/'
std::u16string ExtractFileDir(std::u16string_view fileName);   // the same without the trailing '/'
std::u16string ExtractFileName(std::u16string_view fileName);  // after the last '/'
// From the last '.' of the name part, with the dot; empty when the name has no dot.
std::u16string ExtractFileExt(std::u16string_view fileName);
// Replaces the extension (or appends one); extension includes its dot or is empty to remove it.
std::u16string ChangeFileExt(std::u16string_view fileName, std::u16string_view extension);
std::u16string IncludeTrailingPathDelimiter(std::u16string_view path);
std::u16string ExcludeTrailingPathDelimiter(std::u16string_view path);
// Absolute form of a path relative to the current folder; "." and ".." are resolved by name
// (symbolic links are not followed).
std::u16string ExpandFileName(std::u16string_view fileName);
std::u16string GetCurrentDir();

// The running program's own file, and its folder with a trailing '/'.
std::u16string ExecutableFileName();
std::u16string ExecutableFolder();

// Creates a new empty file with a unique name in folder (prefix + random part) and returns its
// full name; raises EFCreateError when that is impossible.
std::u16string TempFileName(const std::u16string& folder, std::u16string_view prefix = u"tmp");

// The system's text for an errno value, for messages.
std::u16string SysErrorMessage(int errorCode);

}  // namespace rtl
