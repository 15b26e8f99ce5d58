#pragma once
// What the readers of the older binary formats share: the code pages of their 8-bit texts, the
// notes they gather, where notes and pictures go, and the report of content they cannot read.
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/notes.h"

namespace tabulon {

class TEncoding;

// The encodings of the code-page numbers the older files store.
struct TOldCodePages {
  TOldCodePages() = delete;
  // The workbook encoding a CODEPAGE value selects; null keeps the current one. 1200 claims UTF-16,
  // yet writers that store it keep 8-bit texts in the system's page, so it changes nothing.
  static std::unique_ptr<TEncoding> ForCodePage(std::int32_t value);
  // The code page of a font's character set; 0 for the sets that use the workbook's.
  static std::int32_t ForCharSet(std::int32_t charSet);
};

// Where the old readers hand notes and pictures: the comment and picture model of the workbook.
class IOldFileObjects {
 public:
  virtual ~IOldFileObjects() = default;
  // A comment at the cell (sheet, row and column 0-based) with the standard box for that cell.
  // Its size is not fitted to the text: that needs a render engine, which this program lacks.
  virtual void SetComment(std::int32_t sheet, std::int32_t row, std::int32_t col,
                          const std::u16string& text) = 0;
  // A picture: the OBJ body that places it and the IMDATA body (with its continuations) it shows.
  virtual void AddPicture(std::int32_t sheet, std::span<const std::uint8_t> obj,
                          std::span<const std::uint8_t> imData) = 0;
};

// The byte forms both older readers convert their records with: little-endian words, the characters of
// a BIFF8 string, and 8-bit texts in the file's code page. A read past the body raises XlsErr 4.
struct TOldFileBytes {
  TOldFileBytes() = delete;
  static std::int32_t Word(std::span<const std::uint8_t> body, std::size_t at);
  static void PutWord(std::vector<std::uint8_t>& out, std::size_t at, std::int32_t value);
  static void AppendWord(std::vector<std::uint8_t>& out, std::int32_t value);
  // The characters of a string without its count: option byte, then one or two bytes each.
  static void AppendChars(std::vector<std::uint8_t>& out, const std::u16string& text);
  // count bytes from at, cut at the body's end; null encoding: Latin-1.
  static std::u16string Decode(std::span<const std::uint8_t> body, std::size_t at, std::size_t count,
                               const TEncoding* encoding);
  // The 112-byte BIFF8 body of WRITEACCESS from the older one: the user name as a BIFF8 string.
  static std::vector<std::uint8_t> WriteAccessBody(std::span<const std::uint8_t> body,
                                                   const TEncoding* encoding);
};

// The records the older formats store with the body they have in BIFF8: they load unchanged.
struct TOldRecordLayouts {
  TOldRecordLayouts() = delete;
  // Unchanged since BIFF2-4.
  static bool SameSinceBiff4(std::int32_t id);
  // Those, and the ones that took their BIFF8 form in BIFF5.
  static bool SameInBiff5(std::int32_t id);
};

// Reports content an open leaves out, once per sheet and kind.
class TOldFileDroppedReporter {
 public:
  void Report(const std::u16string& sheetName, const std::u16string& kind);

 private:
  std::set<std::pair<std::u16string, std::u16string>> reported_;
};

}  // namespace tabulon
