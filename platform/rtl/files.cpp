/*
 * Wraps POSIX file calls and does path arithmetic on UTF-16 strings, converting to UTF-8 just
 * before each system call. The Extract and Change functions work on the text alone, while
 * ExpandFileName also needs the current folder for relative paths. ForceDirectories builds on
 * these to create parents first. Most failures come back as false or an empty string; TempFileName
 * raises instead, with the text from SysErrorMessage.
 */
#include "platform/rtl/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace rtl {

namespace {

std::string Native(std::u16string_view path) { return Utf16ToUtf8(path); }

std::size_t LastDelim(std::u16string_view s) { return s.rfind(kPathDelim); }

}  // namespace

bool FileExists(const std::u16string& fileName) {
  struct stat st {};
  return !fileName.empty() && stat(Native(fileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::u16string& dirName) {
  struct stat st {};
  return !dirName.empty() && stat(Native(dirName).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works on the absolute form and calls itself for the parent before creating the folder. For
// "/a/b" with neither present, "/a" is made first; the recursion ends at the first folder that
// exists.
bool ForceDirectories(const std::u16string& dirName) {
  if (dirName.empty()) return false;
  const std::u16string dir = ExcludeTrailingPathDelimiter(ExpandFileName(dirName));
  if (dir.empty() || DirectoryExists(dir)) return true;
  const std::u16string parent = ExtractFileDir(dir);
  if (parent != dir && !ForceDirectories(parent)) return false;
  // EEXIST counts as success if a folder is there, because another process may have created it
  // since the check above.
  return mkdir(Native(dir).c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(dir));
}

bool DeleteFile(const std::u16string& fileName) {
  // stat follows links, so a link to a folder counts as a folder and is not removed.
  return !DirectoryExists(fileName) && unlink(Native(fileName).c_str()) == 0;
}

bool RenameFile(const std::u16string& oldName, const std::u16string& newName) {
  return std::rename(Native(oldName).c_str(), Native(newName).c_str()) == 0;
}

std::u16string ExtractFilePath(std::u16string_view fileName) {
  const std::size_t i = LastDelim(fileName);
  return i == std::u16string_view::npos ? std::u16string() : std::u16string(fileName.substr(0, i + 1));
}

std::u16string ExtractFileDir(std::u16string_view fileName) {
  std::size_t i = LastDelim(fileName);
  if (i == std::u16string_view::npos) return {};
  // The root keeps its delimiter; runs of delimiters count as one.
  while (i > 0 && fileName[i - 1] == kPathDelim) --i;
  // "/a//b" gives "/a", and "/c.txt" gives "/" because index 0 still keeps one character.
  return std::u16string(fileName.substr(0, i == 0 ? 1 : i));
}

std::u16string ExtractFileName(std::u16string_view fileName) {
  const std::size_t i = LastDelim(fileName);
  return std::u16string(i == std::u16string_view::npos ? fileName : fileName.substr(i + 1));
}

// The dot is sought only after the last delimiter: "/a.b/c" has no extension, while ".profile" is
// all extension.
std::u16string ExtractFileExt(std::u16string_view fileName) {
  const std::u16string_view name = fileName.substr(LastDelim(fileName) + 1);
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(dot));
}

std::u16string ChangeFileExt(std::u16string_view fileName, std::u16string_view extension) {
  const std::size_t base = LastDelim(fileName) + 1;  // npos + 1 == 0
  const std::size_t dot = fileName.substr(base).rfind(u'.');
  std::u16string out(dot == std::u16string_view::npos ? fileName : fileName.substr(0, base + dot));
  out += extension;
  return out;
}

std::u16string IncludeTrailingPathDelimiter(std::u16string_view path) {
  std::u16string out(path);
  if (out.empty() || out.back() != kPathDelim) out.push_back(kPathDelim);
  return out;
}

// Stops at one character, so "/" stays the root instead of becoming empty.
std::u16string ExcludeTrailingPathDelimiter(std::u16string_view path) {
  std::u16string out(path);
  while (out.size() > 1 && out.back() == kPathDelim) out.pop_back();
  return out;
}

std::u16string ExpandFileName(std::u16string_view fileName) {
  if (fileName.empty()) return {};
  std::u16string full(fileName);
  if (full.front() != kPathDelim) full = IncludeTrailingPathDelimiter(GetCurrentDir()) + full;
  std::vector<std::u16string> parts;
  for (const std::u16string& part : SplitString(full, u"/")) {
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      // A ".." at the root has nothing to remove and is dropped. "/a/./b/../c/" becomes "/a/c/",
      // keeping its trailing delimiter.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::u16string out;
  for (const auto& p : parts) out += u"/" + p;
  const bool trailing = full.back() == kPathDelim;
  if (out.empty() || trailing) out.push_back(kPathDelim);
  return out;
}

std::u16string GetCurrentDir() {
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means the buffer was too small, so it is doubled; other errors give an empty result.
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return Utf8ToUtf16(buf.data());
}

std::u16string ExecutableFileName() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // may be cut short and is tried again at twice the size.
    if (static_cast<std::size_t>(n) < buf.size()) return Utf8ToUtf16(std::string_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
}

std::u16string ExecutableFolder() { return ExtractFilePath(ExecutableFileName()); }

std::u16string TempFileName(const std::u16string& folder, std::u16string_view prefix) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::u16string base = IncludeTrailingPathDelimiter(folder) + std::u16string(prefix);
  int lastError = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::u16string name = base;
    // 36 must match the number of characters in kDigits.
    for (int i = 0; i < 10; ++i) name.push_back(static_cast<char16_t>(kDigits[rng() % 36]));
    // 0666 leaves the final permissions to the user's umask, as a newly created file gets.
    const int fd = open(Native(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // O_EXCL makes open fail if the name exists, so success means this call created the file. It
    // stays on disk, empty, to hold the name.
    if (fd >= 0) {
      close(fd);
      return name;
    }
    lastError = errno;
    // Only a name clash is worth another random name; an error such as a missing folder would
    // simply repeat.
    if (lastError != EEXIST) break;
  }
  throw EFCreateError(u"Cannot create file \"" + base + u"\". " + SysErrorMessage(lastError));
}

std::u16string SysErrorMessage(int errorCode) {
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* text = strerror_r(errorCode, buf, sizeof buf);
  // The text may lie in the local buf, so it is converted before returning.
  return Utf8ToUtf16(text);
}

}  // namespace rtl
