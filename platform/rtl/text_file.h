#pragma once
// Text files as string lists: whole-file reads into lines and whole-file writes.
// Reading: a byte-order mark decides the encoding; without one the text must be valid UTF-8 or
// EEncodingError is raised (callers then retry with kCpAnsi). Lines break at CRLF, LF or CR; a
// final line break adds no empty line. Writing goes to a temporary file in the same folder that
// is renamed over the target, so a failed write leaves the old file as it was.
// A missing or unreadable file raises EFOpenError; a failed write raises EFCreateError.
#include <cstddef>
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
