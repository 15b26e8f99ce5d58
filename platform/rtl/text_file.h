#pragma once
// Text files as string lists: whole-file reads into lines and whole-file writes.
// Reading: a byte-order mark decides the encoding; without one the text must be valid UTF-8 or
// EEncodingError is raised (callers then retry with kCpAnsi). Lines break at CRLF, LF or CR; a
// final line break adds no empty line. Writing goes to a temporary file in the same folder that
// is renamed over the target, so a failed write leaves the old file as it was.
// A missing or unreadable file raises EFOpenError; a failed write raises EFCreateError.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

using TStringVector = std::vector<std::u16string>;

// Byte-order mark first, else strict UTF-8.
std::u16string LoadTextFromFile(const std::u16string& fileName);
// In the given code page (strict). Only that page's own byte-order mark is skipped.
std::u16string LoadTextFromFile(const std::u16string& fileName, int codePage);
TStringVector LoadLinesFromFile(const std::u16string& fileName);
TStringVector LoadLinesFromFile(const std::u16string& fileName, int codePage);
// The whole file as bytes.
std::string LoadBytesFromFile(const std::u16string& fileName);

// Splits text into lines at CRLF, LF or CR; "a\n" gives one line, "" none.
TStringVector SplitLines(std::u16string_view text);

// A text and where each of its lines lies (split as SplitLines does): the lines of a large file
// without a string apiece.
class TTextLines {
 public:
  TTextLines() = default;
  explicit TTextLines(std::u16string text);
  explicit TTextLines(const TStringVector& lines);
  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::u16string_view operator[](std::size_t i) const {
    return std::u16string_view(text_).substr(starts_[i], ends_[i] - starts_[i]);
  }
  // Characters of the text, line breaks included.
  std::size_t Chars() const { return text_.size(); }
  TStringVector ToVector() const;
  bool operator==(const TStringVector& lines) const;

 private:
  std::u16string text_;
  std::vector<std::uint32_t> starts_, ends_;
};

TTextLines LoadTextLinesFromFile(const std::u16string& fileName);
TTextLines LoadTextLinesFromFile(const std::u16string& fileName, int codePage);

struct TextWriteOptions {
  int codePage = 65001;
  std::u16string lineBreak = u"\r\n";
  bool writeBom = false;
  // Characters the code page cannot hold raise EEncodingError when strict, else become '?'.
  bool strict = false;
  // When set, receives how many characters became '?' (0 when strict).
  std::size_t* replaced = nullptr;
};

// Each line followed by the line break.
void SaveLinesToFile(const std::u16string& fileName, const TStringVector& lines,
                     const TextWriteOptions& options = {});
// The text as it is (the line break option is not used).
void SaveTextToFile(const std::u16string& fileName, std::u16string_view text,
                    const TextWriteOptions& options = {});
void SaveBytesToFile(const std::u16string& fileName, std::string_view bytes);

}  // namespace rtl
