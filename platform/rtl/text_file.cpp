/*
 * Reads a file whole, decodes it to UTF-16 and cuts it into lines, or runs the same path backwards
 * to save. Loads start in LoadBytesFromFile, pass through DecodeBytes and end in SplitLines or
 * TTextLines, which must go on breaking text at the same places. Saves narrow down to
 * SaveBytesToFile, so joining and encoding are finished before the disk is touched. System error
 * numbers are captured right after the failing call and carried along, because later calls may
 * overwrite errno.
 */
#include "platform/rtl/text_file.h"

#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/ustring.h"

namespace rtl {

namespace {

// The error number comes in as an argument, so errno is read before building the message can
// change it.
[[noreturn]] void RaiseOpen(const std::u16string& fileName, int err) {
  throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + SysErrorMessage(err));
}

[[noreturn]] void RaiseCreate(const std::u16string& fileName, int err) {
  throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(err));
}

// Closes its descriptor when the scope ends, also when an exception leaves it. -1 means there is
// nothing to close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Writes replace the file a link points to, not the link.
std::u16string WriteTarget(const std::u16string& fileName) {
  const std::string native = Utf16ToUtf8(fileName);
  struct stat st {};
  // lstat describes the link itself; stat would follow it and S_ISLNK could not hold.
  if (lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(native.c_str(), resolved) != nullptr) return Utf8ToUtf16(resolved);
  }
  return ExpandFileName(fileName);
}

}  // namespace

std::string LoadBytesFromFile(const std::u16string& fileName) {
  Fd f;
  f.fd = open(Utf16ToUtf8(fileName).c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) RaiseOpen(fileName, errno);
  std::string bytes;
  // Sized once: growing a large file's text step by step would copy it over and over.
  struct stat st {};
  // The size is only a hint for the reservation. The loop below reads until the end, so a file
  // that has grown since is still read whole.
  if (fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = read(f.fd, buf, sizeof buf);
    if (n == 0) break;
    // A signal may interrupt a read before data arrives, which is no failure, so it is tried
    // again. Other errors land here too, such as reading a directory, which open accepts.
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseOpen(fileName, errno);
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::u16string LoadTextFromFile(const std::u16string& fileName) {
  const std::string bytes = LoadBytesFromFile(fileName);
  std::size_t bomLength = 0;
  int codePage = DetectBom(bytes, bomLength);
  // No mark found: the text is decoded as UTF-8 from its first byte, since bomLength starts at 0.
  if (codePage == 0) codePage = kCpUtf8;
  return DecodeBytes(std::string_view(bytes).substr(bomLength), codePage);
}

std::u16string LoadTextFromFile(const std::u16string& fileName, int codePage) {
  const std::string bytes = LoadBytesFromFile(fileName);
  const std::string bom = BomBytes(codePage);
  std::string_view body(bytes);
  // A page without a mark gives an empty string here and nothing is skipped. substr shortens
  // itself to what is there, so a file smaller than the mark compares unequal.
  if (!bom.empty() && body.substr(0, bom.size()) == bom) body.remove_prefix(bom.size());
  return DecodeBytes(body, codePage);
}

TStringVector LoadLinesFromFile(const std::u16string& fileName) {
  return SplitLines(LoadTextFromFile(fileName));
}

TStringVector LoadLinesFromFile(const std::u16string& fileName, int codePage) {
  return SplitLines(LoadTextFromFile(fileName, codePage));
}

TStringVector SplitLines(std::u16string_view text) {
  TStringVector lines;
  // Counted first: a large file's lines are then moved into place once.
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR of a CRLF is passed over and its LF counted, so the pair is one break: "a\r\nb\rc"
    // has two.
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) ++breaks;
  }
  // One more for a last line that has no break after it.
  lines.reserve(breaks + 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c != u'\r' && c != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Steps over the LF of a CRLF, which would otherwise end an extra empty line.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

TTextLines::TTextLines(std::u16string text) : text_(std::move(text)) {
  // Offsets are kept in 32 bits, so a longer text is refused before a cast could cut one short.
  if (text_.size() >= std::numeric_limits<std::uint32_t>::max()) throw Exception(u"The file is too large");
  std::size_t start = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const char16_t c = text_[i];
    if (c != u'\r' && c != u'\n') continue;
    starts_.push_back(static_cast<std::uint32_t>(start));
    // The end is the index of the break itself, so the line's view leaves the break out.
    ends_.push_back(static_cast<std::uint32_t>(i));
    if (c == u'\r' && i + 1 < text_.size() && text_[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text_.size()) {
    starts_.push_back(static_cast<std::uint32_t>(start));
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
}

// Joins the lines with one LF after each and notes the offsets on the way: "ab" and "c" become
// "ab\nc\n" with starts 0 and 3, ends 2 and 4. The lines are not split again, so one that holds a
// break stays a single line.
TTextLines::TTextLines(const TStringVector& lines) {
  std::size_t chars = 0;
  for (const auto& l : lines) chars += l.size() + 1;
  if (chars >= std::numeric_limits<std::uint32_t>::max()) throw Exception(u"The text is too large");
  text_.reserve(chars);
  starts_.reserve(lines.size());
  ends_.reserve(lines.size());
  for (const auto& l : lines) {
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_ += l;
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_.push_back(u'\n');
  }
}

// Each line is copied into its own string, so the result outlives this object.
TStringVector TTextLines::ToVector() const {
  TStringVector lines;
  lines.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) lines.emplace_back((*this)[i]);
  return lines;
}

// Compares the lines' contents only: a text with CRLF breaks equals the same lines held with LF.
bool TTextLines::operator==(const TStringVector& lines) const {
  if (lines.size() != size()) return false;
  for (std::size_t i = 0; i < size(); ++i)
    if ((*this)[i] != lines[i]) return false;
  return true;
}

TTextLines LoadTextLinesFromFile(const std::u16string& fileName) {
  return TTextLines(LoadTextFromFile(fileName));
}

TTextLines LoadTextLinesFromFile(const std::u16string& fileName, int codePage) {
  return TTextLines(LoadTextFromFile(fileName, codePage));
}

void SaveBytesToFile(const std::u16string& fileName, std::string_view bytes) {
  if (fileName.empty()) RaiseCreate(fileName, ENOENT);
  const std::u16string target = WriteTarget(fileName);
  std::u16string temp;
  try {
    // The temporary file goes in the target's own folder because rename cannot cross file systems.
    // For "list.txt" the prefix is ".list.txt.".
    std::u16string prefix(1, u'.');
    prefix += ExtractFileName(target);
    prefix += u'.';
    temp = TempFileName(ExtractFilePath(target), prefix);
  } catch (const EFCreateError& e) {
    // Name the file the caller asked for; keep the system's reason.
    const std::u16string& m = e.Message();
    // Finds the closing quote, point and space that come before the reason; cut + 3 skips them. A
    // message of another form is kept whole.
    const std::size_t cut = m.rfind(u"\". ");
    throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " +
                        (cut == std::u16string::npos ? m : m.substr(cut + 3)));
  }
  const std::string nativeTemp = Utf16ToUtf8(temp);
  const std::string nativeTarget = Utf16ToUtf8(target);
  int err = 0;
  {
    Fd f;
    // There is no O_CREAT, so this relies on TempFileName having created the file.
    f.fd = open(nativeTemp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (f.fd < 0) err = errno;
    std::size_t done = 0;
    while (err == 0 && done < bytes.size()) {
      // write may take fewer bytes than offered, so the loop goes on from done. An interrupted
      // call leaves err at 0 and is repeated.
      const ssize_t n = write(f.fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno != EINTR) err = errno;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    // An existing file keeps its permissions.
    struct stat st {};
    // Set before the rename, so the target does not appear under its name with the temporary
    // file's permissions. The mask drops the file type bits.
    if (err == 0 && stat(nativeTarget.c_str(), &st) == 0) fchmod(f.fd, st.st_mode & 07777);
    // The data must reach the disk before the rename; otherwise a crash could leave the target's
    // name on an incomplete file.
    if (err == 0 && fsync(f.fd) != 0) err = errno;
    // close can report a late write failure, but an earlier error takes precedence. The -1 then
    // stops the destructor from closing the number again.
    if (f.fd >= 0 && close(f.fd) != 0 && err == 0) err = errno;
    f.fd = -1;
  }
  // rename swaps the file in one step: another program opening the target finds the old contents
  // or the new, not a mixture.
  if (err == 0 && std::rename(nativeTemp.c_str(), nativeTarget.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(nativeTemp.c_str());
    RaiseCreate(fileName, err);
  }
}

void SaveTextToFile(const std::u16string& fileName, std::u16string_view text,
                    const TextWriteOptions& options) {
  // Encoding comes before any file is touched, so a strict failure leaves the target alone.
  std::string bytes = options.writeBom ? BomBytes(options.codePage) : std::string();
  if (options.replaced) *options.replaced = 0;
  bytes += options.strict ? EncodeText(text, options.codePage)
                          : EncodeTextLenient(text, options.codePage, options.replaced);
  SaveBytesToFile(fileName, bytes);
}

// The last line gets a break as well, so "a" and "b" are saved as "a\r\nb\r\n" by default and load
// as two lines again. An empty list gives an empty text.
void SaveLinesToFile(const std::u16string& fileName, const TStringVector& lines,
                     const TextWriteOptions& options) {
  std::u16string text;
  for (const auto& line : lines) {
    text += line;
    text += options.lineBreak;
  }
  SaveTextToFile(fileName, text, options);
}

}  // namespace rtl
