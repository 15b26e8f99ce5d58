/*
 * Rewrites the token stream of a cell formula from the BIFF2-5 layouts to the BIFF8 one, and from
 * BIFF8 back to BIFF5. One forward walk copies runs of unchanged tokens, drops or rewrites the
 * others, and collects byte pieces plus a separate block for the data behind the tokens; Get_Size,
 * CopyToPtr and Bytes join the two. While loading, sheet references are gathered in a
 * TExternSheetList whose positions go straight into the tokens, so RegisterAll must later obtain
 * the same positions. Loading reports a bad token by exception, saving by a returned error value.
 */
#include "engine/formula/biff5_formula_converter.h"

#include <cstring>

#include "engine/core/str_ops.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/xls_messages.h"
#include "engine/model/references.h"

namespace tabulon {

namespace {

// kInternal marks a broken rule between callers and this code, such as an index that differs from
// the one already written into tokens. kInvalid marks input that is cut short or out of range.
constexpr XlsErr kInternal{0};
constexpr XlsErr kInvalid{4};
constexpr XlsErr kTokenNotSupported{10};

// Folds case for ASCII letters only: "Sum" equals "SUM", but an accented letter has to match
// exactly.
bool SameText(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i];
    char16_t y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A null encoding is accepted; the bytes are then expanded by UnCompressUnicode instead of going
// through a code page.
std::u16string DecodeBytes(std::span<const std::uint8_t> bytes, const TEncoding* encoding) {
  if (encoding != nullptr) return encoding->GetString(bytes);
  return StrOps::UnCompressUnicode(bytes, 0, static_cast<std::int32_t>(bytes.size()));
}

// A string of the current form: count (8 or 16 bits), option byte, characters one byte each when
// they all fit, else two.
void AppendBiff8String(std::vector<std::uint8_t>& out, const std::u16string& text, bool len16) {
  // The count is in characters, even when each takes two bytes. Without len16 only its low 8 bits
  // are written, so the text must not exceed 255 characters. "AB" with len16 gives 02 00 00 41 42.
  const std::size_t n = text.size();
  out.push_back(static_cast<std::uint8_t>(n));
  if (len16) out.push_back(static_cast<std::uint8_t>(n >> 8));
  const bool wide = StrOps::IsWide(text);
  out.push_back(wide ? 1 : 0);
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    if (wide) out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

// Low byte first, and just the low 16 bits are kept, so -1 and 0xFFFF both come out as FF FF.
void Put16(std::vector<std::uint8_t>& out, std::int32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutZeros(std::vector<std::uint8_t>& out, std::size_t count) { out.insert(out.end(), count, 0); }

}  // namespace

// ---- extern-sheet entries

std::int32_t TExternSheetLocalEntry::AddReference(std::int32_t sheetCount, TReferences& references) {
  return references.AddSheet(sheetCount, FirstSheet, LastSheet);
}

bool TExternSheetExternEntry::ExtEquals(const std::u16string& fileName, const std::u16string& firstSheetName,
                                        const std::u16string& lastSheetName) const {
  return SameText(FileName, fileName) && SameText(FirstSheetName, firstSheetName) &&
         SameText(LastSheetName, lastSheetName);
}

std::int32_t TExternSheetExternEntry::AddReference(std::int32_t, TReferences& references) {
  return references.AddSheetFromExternalFile(FileName, FirstSheetName, LastSheetName);
}

// The position is zero-based. A new name goes at the end, because positions handed out earlier are
// already stored in tokens and must not shift.
std::int32_t TExternSheetAddinEntry::AddName(const std::u16string& name) {
  for (std::size_t i = 0; i < Names.size(); ++i)
    if (SameText(Names[i], name)) return static_cast<std::int32_t>(i);
  Names.push_back(name);
  return static_cast<std::int32_t>(Names.size()) - 1;
}

// Registers the names in order and returns the index from the last call. An entry without names
// would leave the result at -1, which is refused below.
std::int32_t TExternSheetAddinEntry::AddReference(std::int32_t, TReferences& references) {
  std::int32_t result = -1;
  for (std::size_t i = 0; i < Names.size(); ++i) {
    std::int32_t nameIndex = 0;
    result = references.AddAddinExternalName(Names[i], nameIndex);
    // Tokens already carry these positions.
    if (nameIndex != static_cast<std::int32_t>(i)) XlsMessages::ThrowException(kInternal);
  }
  if (result < 0) XlsMessages::ThrowException(kInternal);
  return result;
}

// Equal references share one entry. The returned index is written to a token at once, so an entry
// must keep its place in the list from then on.
std::int32_t TExternSheetList::AddExternSheet(std::int32_t firstSheet, std::int32_t lastSheet) {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->LocalEquals(firstSheet, lastSheet)) return static_cast<std::int32_t>(i);
  entries_.push_back(std::make_unique<TExternSheetLocalEntry>(firstSheet, lastSheet));
  return Get_Count() - 1;
}

std::int32_t TExternSheetList::AddExternSheet(const std::u16string& fileName,
                                              const std::u16string& firstSheetName,
                                              const std::u16string& lastSheetName) {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->ExtEquals(fileName, firstSheetName, lastSheetName)) return static_cast<std::int32_t>(i);
  entries_.push_back(std::make_unique<TExternSheetExternEntry>(fileName, firstSheetName, lastSheetName));
  return Get_Count() - 1;
}

// All add-in functions share one entry, made on the first call and remembered in addin_; the cast
// below relies on addin_ pointing at it. The return value is the entry's index, while nameIndex
// receives the zero-based position of the name inside it.
std::int32_t TExternSheetList::AddAddinName(const std::u16string& functionName, std::int32_t& nameIndex) {
  if (addin_ < 0) {
    entries_.push_back(std::make_unique<TExternSheetAddinEntry>());
    addin_ = Get_Count() - 1;
  }
  nameIndex =
      static_cast<TExternSheetAddinEntry&>(*entries_[static_cast<std::size_t>(addin_)]).AddName(functionName);
  return addin_;
}

// Hands the entries over in list order. Each must receive its own list position, since converted
// tokens already hold it: entry 2 has to come back as 2. Anything else throws, as formulas would
// otherwise point at the wrong sheet.
void TExternSheetList::RegisterAll(std::int32_t sheetCount, TReferences& references) {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->AddReference(sheetCount, references) != static_cast<std::int32_t>(i))
      XlsMessages::ThrowException(kInternal);
}

// ---- in-file list of BIFF2-4

const std::u16string* TExternSheetInFileList::Text(std::int32_t index) const {
  // The index is zero-based. One out of range gives null, which the methods below turn into false
  // or an empty string, so a bad sheet number is no error here.
  if (index < 0 || index >= Get_Count()) return nullptr;
  return &texts_[static_cast<std::size_t>(index)];
}

bool TExternSheetInFileList::IsRefToLocalSheet(std::int32_t index) const {
  const std::u16string* t = Text(index);
  return t != nullptr && t->size() == 1 && ((*t)[0] == u'\x02' || (*t)[0] == u'\0');
}

bool TExternSheetInFileList::IsAddin(std::int32_t index) const {
  const std::u16string* t = Text(index);
  return t != nullptr && t->size() >= 2 && (*t)[0] == u'\x01' && (*t)[1] == u':';
}

std::u16string TExternSheetInFileList::FileName(std::int32_t index) const {
  const std::u16string* t = Text(index);
  if (t == nullptr || t->empty()) return {};
  // A first character below \x0A is a code and not part of the name, so it is cut off.
  if ((*t)[0] < u'\x0A') return t->substr(1);
  return *t;
}

// The old list names a file but no sheet, so the sheet name is derived from the file name by
// removing the path and the last extension: "\x01DIR\SALES.XLS" becomes "SALES". Text of one
// character or less gives an empty name.
std::u16string TExternSheetInFileList::SheetName(std::int32_t index) const {
  const std::u16string* t = Text(index);
  if (t == nullptr || t->size() <= 1) return {};
  std::u16string name = FileName(index);
  const std::size_t slash = name.find_last_of(u"\\/:");
  if (slash != std::u16string::npos) name = name.substr(slash + 1);
  // Searched after the path is gone, so a dot in a folder name cannot cut the result.
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  return name;
}

// ---- BIFF5 extern texts

const TBiff5ExternTexts::TSheet* TBiff5ExternTexts::Get_Sheet(std::int32_t index) const {
  // Numbering starts at 1, so 0 yields null just as an index past the end does.
  if (index < 1 || index > static_cast<std::int32_t>(sheets_.size())) return nullptr;
  return &sheets_[static_cast<std::size_t>(index - 1)];
}

bool TBiff5ExternTexts::IsAddinText(const std::u16string& text) {
  return (text.size() == 1 && text[0] == u':') || (text.size() >= 2 && text[0] == u'\x01' && text[1] == u':');
}

// Exactly one character is required. \x02 followed by more text is a sheet of this book and
// belongs to IsOwnSheetText, so no text satisfies both tests.
bool TBiff5ExternTexts::IsOwnBookText(const std::u16string& text) {
  return text.size() == 1 && (text[0] == u'\x04' || text[0] == u'\x02' || text[0] == u'\0');
}

bool TBiff5ExternTexts::IsOwnSheetText(const std::u16string& text) {
  return text.size() > 1 && (text[0] == u'\x02' || text[0] == u'\x03');
}

// ---- the token walk

class TBiff5FormulaConverter::TWalk {
 public:
  // pos_ is the next byte to read and flushed_ the first input byte not yet dealt with; what lies
  // between them goes out unchanged at the next Flush. The end must lie within the input, since At
  // checks against end_ alone.
  TWalk(TBiff5FormulaConverter& owner, std::span<const std::uint8_t> in, std::int32_t start, std::int32_t end)
      : owner_(owner), in_(in), pos_(start), flushed_(start), end_(end) {}

  // Old form to the current one.
  bool ToBiff8 = true;
  // Makes plain cell and area references 3D even when no 0x1A token has set a sheet; they then get
  // the entry for sheets 0 to 0.
  bool ForceThreeD = false;
  // The version of the old form. Saving leaves it at 5, so the size choices in the walk take their
  // BIFF5 branch there.
  std::int32_t Version = 5;
  const TEncoding* Encoding = nullptr;
  bool ConvertStrings = true;
  const TExternSheetInFileList* InFile = nullptr;
  TExternSheetList* ExternSheets = nullptr;
  const TBiff5ExternTexts* ExternTexts = nullptr;
  const TReferences* References = nullptr;
  // Sheet index of the workbook -> index in the written file, -1 for a sheet the file leaves out.
  const std::vector<std::int32_t>* SheetMap = nullptr;

  std::optional<TFormulaErrorValue> Run();

 private:
  // Checked against end_ and not the buffer's size, so a damaged operand cannot run on into the
  // array data behind the tokens.
  std::uint8_t At(std::int64_t p) const {
    if (p < 0 || p >= end_) Fail(0);
    return in_[static_cast<std::size_t>(p)];
  }
  std::int32_t Word(std::int64_t p) const { return At(p) | (At(p + 1) << 8); }
  // A token cut short: the file is damaged (loading), or the formula has no BIFF5 form (saving).
  [[noreturn]] void Fail(std::uint8_t token) const {
    if (ToBiff8) XlsMessages::ThrowException(kInvalid);
    throw TFormulaErrorValue{token, false};
  }
  // On saving, the thrown value is caught in Run and returned to the caller; external tells that
  // the reference leads to another workbook.
  [[noreturn]] void Unsupported(std::uint8_t token, bool external = false) const {
    if (ToBiff8) XlsMessages::ThrowException(kTokenNotSupported, {static_cast<std::int32_t>(token)});
    throw TFormulaErrorValue{token, external};
  }
  // Only moves pos_. The bytes passed over reach the output at the next Flush, unless the caller
  // moves flushed_ past them first, as Operand does.
  void Copy(std::int64_t count) {
    if (pos_ + count > end_) Fail(At(pos_));
    pos_ += count;
  }
  void Flush() {
    if (pos_ > flushed_)
      owner_.pieces_.emplace_back(in_.begin() + flushed_, in_.begin() + static_cast<std::ptrdiff_t>(pos_));
    flushed_ = pos_;
  }
  // The first flush saves the bytes still waiting before this token; without it they would be
  // skipped along with the token.
  void Drop(std::int64_t count) {
    Flush();
    Copy(count);
    flushed_ = pos_;
  }
  // Flushing first keeps the order: Copy(2) followed by Append({0}) puts the zero right behind the
  // two copied bytes.
  void Append(std::vector<std::uint8_t> piece) {
    Flush();
    owner_.pieces_.push_back(std::move(piece));
  }
  // Changes a token byte that has already been flushed. This works only while that byte is the
  // last one of the last piece, which Operand ensures by holding back the new operand until it is
  // complete.
  void ChangeLastOp(std::uint8_t id) { owner_.pieces_.back().back() = id; }
  std::int32_t VersionSize(std::int32_t v2, std::int32_t v3to5) const {
    if (Version < 2 || Version > 5) XlsMessages::ThrowException(kInternal);
    return Version == 2 ? v2 : v3to5;
  }

  void Attr();
  void String();
  void Operand(std::uint8_t token);
  void OperandTo8(std::uint8_t token, std::uint8_t base, std::uint8_t cls, std::vector<std::uint8_t>& out);
  void OperandTo5(std::uint8_t token, std::uint8_t base, std::vector<std::uint8_t>& out);
  void RowsAndColumns5To8(std::int64_t p, bool area, bool relativeOffsets, std::vector<std::uint8_t>& out);
  void RowsAndColumns8To5(std::uint8_t token, std::int64_t p, bool area, bool relativeOffsets,
                          std::vector<std::uint8_t>& out);
  std::int32_t Convert2DTo3D();
  void ArrayTo8();
  void ArrayTo5();

  TBiff5FormulaConverter& owner_;
  std::span<const std::uint8_t> in_;
  std::int64_t pos_;
  std::int64_t flushed_;
  std::int64_t end_;
  // Zero-based index into InFile, set by token 0x1A and cleared by 0x1B; -1 means that no sheet is
  // set.
  std::int32_t sheetNumber_ = -1;
  // Where the next array constant starts in the data after the tokens.
  std::size_t arrayAt_ = 0;
  // Copy of the input from end_ on. Array constants are taken from it one after another, in the
  // order of their tokens.
  std::vector<std::uint8_t> extraIn_;
};

// Handles one token per pass. Each branch must move pos_ past the whole token, or an operand byte
// would be read as the next token. When an error value is returned, pieces_ holds just the part
// flushed so far and is no complete formula.
std::optional<TFormulaErrorValue> TBiff5FormulaConverter::TWalk::Run() {
  if (static_cast<std::int64_t>(in_.size()) > end_) {
    extraIn_.assign(in_.begin() + end_, in_.end());
  }
  try {
    while (pos_ < end_) {
      const std::uint8_t t = in_[static_cast<std::size_t>(pos_)];
      // Tokens 0x01 and 0x02 point to a formula or table kept in a record of its own; they are
      // passed on when loading but refused when saving.
      if (!ToBiff8 && t < 3) Unsupported(t);
      if (t >= 3 && t <= 0x16) {
        Copy(1);
        continue;
      }
      // From 0x20 on, a token exists in several classes that differ in bits 5 and 6. 0x44 and 0x64
      // both give base 0x24, so one case serves them all.
      const std::uint8_t base = t >= 0x20 ? static_cast<std::uint8_t>((t & 0x1F) | 0x20) : t;
      switch (base) {
        case 0x20:
        case 0x23:
        case 0x24:
        case 0x25:
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D:
        case 0x39:
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D:
          Operand(t);
          continue;
        case 0x01:
        case 0x02:
          // BIFF2 stores the column in one byte; the zero becomes its high byte and brings the
          // token to the 5 bytes of the later form.
          if (Version == 2 && ToBiff8) {
            Copy(4);
            Append({0});
          } else {
            Copy(5);
          }
          continue;
        case 0x17:
          String();
          continue;
        case 0x1C:
        case 0x1D:
          Copy(2);
          continue;
        case 0x1E:
          Copy(3);
          continue;
        case 0x1F:
          Copy(9);
          continue;
        case 0x1A:
          // The stored number counts from 1 and sits at a different offset in BIFF2; a stored 0
          // gives -1, the same as no sheet. The token itself is dropped, and the references up to
          // 0x1B take the sheet into their own operands instead.
          if (Version == 2) {
            sheetNumber_ = At(pos_ + 5) - 1;
            Drop(8);
          } else {
            sheetNumber_ = At(pos_ + 7) - 1;
            Drop(11);
          }
          continue;
        case 0x1B:
          sheetNumber_ = -1;
          Drop(VersionSize(4, 5));
          continue;
        case 0x21:
          // Function numbers are one byte wide up to BIFF3. The appended zero is the high byte: 41
          // 0F becomes 41 0F 00.
          if (Version <= 3 && ToBiff8) {
            Copy(2);
            Append({0});
          } else {
            Copy(3);
          }
          continue;
        case 0x22:
          // The argument count comes before the function number, so a zero at the end is again the
          // high byte: 42 02 01 becomes 42 02 01 00.
          if (Version <= 3 && ToBiff8) {
            Copy(3);
            Append({0});
          } else {
            Copy(4);
          }
          continue;
        case 0x19:
          Attr();
          continue;
        case 0x26:
        case 0x27:
        case 0x28:
          // Only the token's own bytes go; the tokens that follow it are walked as usual.
          Drop(VersionSize(5, 7));
          continue;
        case 0x29:
        case 0x2E:
        case 0x2F:
          Drop(VersionSize(2, 3));
          continue;
        default:
          Unsupported(t);
      }
    }
    Flush();
  } catch (const TFormulaErrorValue& error) {
    return error;
  }
  // The number of bytes behind the input tokens that the array constants took up, which can differ
  // from what they occupy in the output.
  owner_.arrayInputSize_ = static_cast<std::int32_t>(arrayAt_);
  // Data after the array constants the tokens reached stays as it was.
  if (arrayAt_ < extraIn_.size())
    owner_.extra_.insert(owner_.extra_.end(), extraIn_.begin() + static_cast<std::ptrdiff_t>(arrayAt_),
                         extraIn_.end());
  return std::nullopt;
}

void TBiff5FormulaConverter::TWalk::Attr() {
  const std::uint8_t options = At(pos_ + 1);
  // Bits 0x02, 0x04 and 0x08 mark the jumps for IF, CHOOSE and GOTO. Their distances are in bytes
  // and would no longer fit once tokens change length, so these tokens are dropped whole. Up to
  // version 3 the spacing token, bit 0x40, goes too.
  const bool drop = (options & 0x0E) != 0 || (Version <= 3 && (options & 0x40) != 0);
  std::int64_t size = VersionSize(3, 4);
  if ((options & 0x04) != 0) {
    // A jump table of n + 1 entries follows the count. In BIFF5 with n = 3 the token takes 4 + 4 *
    // 2 = 12 bytes.
    const std::int32_t n = Version == 2 ? At(pos_ + 2) : Word(pos_ + 2);
    size += static_cast<std::int64_t>(n + 1) * VersionSize(1, 2);
  }
  if (drop) {
    Drop(size);
  } else if (Version == 2 && ToBiff8) {
    Copy(size);
    Append({0});
  } else {
    Copy(size);
  }
}

void TBiff5FormulaConverter::TWalk::String() {
  if (!ToBiff8 || !ConvertStrings) {
    // Already a string of the current form: count, option byte, characters.
    const std::int64_t length = StrOps::GetStrLen(false, in_.first(static_cast<std::size_t>(end_)),
                                                  static_cast<std::int32_t>(pos_ + 1), false, 0);
    Copy(1 + length);
    return;
  }
  Copy(1);
  const std::int32_t n = At(pos_);
  // pos_ is at the count byte, so the last character is at pos_ + n. Reading it proves that the
  // whole string lies before end_, which the subspan below needs.
  if (n > 0) At(pos_ + n);
  const std::u16string text =
      DecodeBytes(in_.subspan(static_cast<std::size_t>(pos_ + 1), static_cast<std::size_t>(n)), Encoding);
  std::vector<std::uint8_t> out;
  AppendBiff8String(out, text, false);
  Append(std::move(out));
  // The token byte went out with the flush in Append. Moving both positions past the old count and
  // characters keeps them out of the output.
  pos_ += 1 + n;
  flushed_ = pos_;
}

void TBiff5FormulaConverter::TWalk::Operand(std::uint8_t token) {
  const std::uint8_t base = static_cast<std::uint8_t>((token & 0x1F) | 0x20);
  const std::uint8_t cls = static_cast<std::uint8_t>(token & 0x60);
  // Flushing right after the token byte leaves it at the end of the last piece, where ChangeLastOp
  // can reach it. The new operand is added once complete, and flushed_ then jumps over the old one
  // so that it is not copied as well.
  Copy(1);
  Flush();
  std::vector<std::uint8_t> out;
  if (ToBiff8) {
    OperandTo8(token, base, cls, out);
  } else {
    OperandTo5(token, base, out);
  }
  owner_.pieces_.push_back(std::move(out));
  flushed_ = pos_;
}

// The old form packs a 14-bit row and two flags into one word and gives the column a byte; the new
// one has a full row word and keeps the flags in the column's high byte. Word 0xC004 with column 2
// becomes 04 00 02 C0. In both forms an area stores its two rows before its two columns.
void TBiff5FormulaConverter::TWalk::RowsAndColumns5To8(std::int64_t p, bool area, bool relativeOffsets,
                                                       std::vector<std::uint8_t>& out) {
  const std::int32_t rows = area ? 2 : 1;
  std::int32_t words[2] = {};
  for (std::int32_t i = 0; i < rows; ++i) words[i] = Word(p + 2 * i);
  for (std::int32_t i = 0; i < rows; ++i) {
    std::int32_t row = words[i] & 0x3FFF;
    const bool rowRelative = (words[i] & 0x8000) != 0;
    // An offset of -1 is stored as 0x3FFF. Bit 13 is set, so the top two bits are filled in and
    // the 16-bit result is 0xFFFF, again -1.
    if (relativeOffsets && rowRelative) {
      // A row offset of a shared formula is signed in 14 bits.
      if ((row & 0x2000) != 0) row |= 0xC000;
    } else if (area && i == 1 && row == 0x3FFF && TTbnConsts::GridVersion() != TExcelVersion::Grid97_2003) {
      // An area that ends at the last row of the old grid is taken to run to the bottom, so its
      // end moves to the largest row number a word can hold.
      row = 0xFFFF;
    }
    Put16(out, row);
  }
  for (std::int32_t i = 0; i < rows; ++i) {
    out.push_back(At(p + 2 * rows + i));
    out.push_back(static_cast<std::uint8_t>((words[i] >> 8) & 0xC0));
  }
}

// Finds the entry for a reference that carries no sheet itself. Sheets 0 to 0 are used when no
// sheet is set, when there is no list, or when the list marks the file's own sheet. Otherwise the
// entry names the outside file, with its derived sheet name as both first and last.
std::int32_t TBiff5FormulaConverter::TWalk::Convert2DTo3D() {
  if (InFile == nullptr || sheetNumber_ < 0 || InFile->IsRefToLocalSheet(sheetNumber_))
    return ExternSheets->AddExternSheet(0, 0);
  const std::u16string sheet = InFile->SheetName(sheetNumber_);
  return ExternSheets->AddExternSheet(InFile->FileName(sheetNumber_), sheet, sheet);
}

// Writes just the operand to out, as the token byte is already flushed. The cases note the
// operand's start in p before Copy, which checks the length and moves pos_ on; fields are then
// read relative to p.
void TBiff5FormulaConverter::TWalk::OperandTo8(std::uint8_t token, std::uint8_t base, std::uint8_t cls,
                                               std::vector<std::uint8_t>& out) {
  const bool threeD = ForceThreeD || sheetNumber_ >= 0;
  switch (base) {
    case 0x24:
    case 0x2C: {
      const std::int64_t p = pos_;
      Copy(3);
      if (threeD) {
        ChangeLastOp(static_cast<std::uint8_t>(0x3A | cls));
        Put16(out, Convert2DTo3D());
      }
      RowsAndColumns5To8(p, false, base == 0x2C, out);
      return;
    }
    case 0x25:
    case 0x2D: {
      const std::int64_t p = pos_;
      Copy(6);
      if (threeD) {
        ChangeLastOp(static_cast<std::uint8_t>(0x3B | cls));
        Put16(out, Convert2DTo3D());
      }
      RowsAndColumns5To8(p, true, base == 0x2D, out);
      return;
    }
    case 0x2A:
      Copy(3);
      if (threeD) {
        ChangeLastOp(static_cast<std::uint8_t>(0x3C | cls));
        Put16(out, 0xFFFF);
      }
      // The BIFF8 error token has a 4-byte operand where the old one has 3, so the bytes are
      // replaced rather than copied.
      PutZeros(out, 4);
      return;
    case 0x2B:
      Copy(6);
      if (threeD) {
        ChangeLastOp(static_cast<std::uint8_t>(0x3D | cls));
        Put16(out, 0xFFFF);
      }
      PutZeros(out, 8);
      return;
    case 0x3A:
    case 0x3C:
    case 0x3B:
    case 0x3D: {
      const bool area = base == 0x3B || base == 0x3D;
      const std::int64_t p = pos_;
      // The old operand holds a 2-byte index, 8 bytes skipped here, 2 bytes each for first and
      // last sheet, then 3 bytes of row and column or 6 for an area: 17 or 20 in all.
      Copy(area ? 20 : 17);
      // Read as signed, because a negative index stands for this workbook.
      const auto ixals = static_cast<std::int16_t>(Word(p));
      if (ixals >= 0) {
        // Another workbook: this reader keeps no links to other files.
        ChangeLastOp(static_cast<std::uint8_t>((area ? 0x3D : 0x3C) | cls));
        // Rows and columns still follow below: the error token's operand is as long as that of the
        // reference it replaces.
        Put16(out, 0);
      } else {
        Put16(out, ExternSheets->AddExternSheet(Word(p + 10), Word(p + 12)));
      }
      RowsAndColumns5To8(p + 14, area, false, out);
      return;
    }
    case 0x23: {
      const std::int64_t p = pos_;
      // The operand length varies by version, but the name index comes first in each of them and
      // is the one field kept.
      Copy(Version == 5 ? 14 : (Version == 2 ? 7 : 10));
      const std::int32_t index = Word(p);
      if (sheetNumber_ < 0) {
        Put16(out, index);
        PutZeros(out, 2);
      } else if (InFile != nullptr && InFile->IsRefToLocalSheet(sheetNumber_)) {
        ChangeLastOp(static_cast<std::uint8_t>(0x39 | cls));
        Put16(out, ExternSheets->AddExternSheet(0, 0));
        Put16(out, index);
        PutZeros(out, 2);
      } else {
        // A name set under another file's sheet cannot be resolved here and turns into #REF!.
        ChangeLastOp(static_cast<std::uint8_t>(0x2A | cls));
        PutZeros(out, 4);
      }
      return;
    }
    case 0x39: {
      const std::int64_t p = pos_;
      Copy(24);
      const auto ixals = static_cast<std::int16_t>(Word(p));
      const std::int32_t nameIndex = Word(p + 10);
      // Without the extern texts the index cannot be resolved, so the token stays as it is with
      // entry 0 and its own name index.
      if (ExternTexts == nullptr) {
        Put16(out, 0);
        Put16(out, nameIndex);
        PutZeros(out, 2);
        return;
      }
      // Entries are looked up by magnitude, whatever the sign; 0 finds none.
      const TBiff5ExternTexts::TSheet* sheet = ExternTexts->Get_Sheet(ixals < 0 ? -ixals : ixals);
      // Name indexes count from 1. One outside the entry's list leaves name null, which the
      // byIndex case below can still accept.
      const std::u16string* name =
          sheet != nullptr && nameIndex >= 1 && nameIndex <= static_cast<std::int32_t>(sheet->Names.size())
              ? &sheet->Names[static_cast<std::size_t>(nameIndex - 1)]
              : nullptr;
      if (name != nullptr && TBiff5ExternTexts::IsAddinText(sheet->Text)) {
        std::int32_t index = 0;
        Put16(out, ExternSheets->AddAddinName(*name, index));
        // AddAddinName yields a zero-based position, while the token counts from 1.
        Put16(out, index + 1);
        PutZeros(out, 2);
        return;
      }
      const bool ownBook = sheet != nullptr && TBiff5ExternTexts::IsOwnBookText(sheet->Text);
      const std::int32_t local =
          name != nullptr && ownBook && ExternTexts->FindLocalName ? ExternTexts->FindLocalName(*name) : -1;
      // This book's entry, or one of its sheets', with no EXTERNNAME of its own (as files mostly
      // write them): the index counts the book's NAME records.
      const bool byIndex =
          name == nullptr && sheet != nullptr && (ownBook || TBiff5ExternTexts::IsOwnSheetText(sheet->Text));
      if (local >= 0 || (byIndex && nameIndex >= 1)) {
        ChangeLastOp(static_cast<std::uint8_t>(0x23 | cls));
        // FindLocalName gives a zero-based index, hence the + 1; nameIndex already counts from 1.
        Put16(out, local >= 0 ? local + 1 : nameIndex);
        PutZeros(out, 2);
      } else {
        // A name of another book, or one the file does not list: #REF!.
        ChangeLastOp(static_cast<std::uint8_t>(0x2A | cls));
        PutZeros(out, 4);
      }
      return;
    }
    case 0x20:
      // The operand itself holds nothing that is needed, as the values lie behind the tokens. Each
      // 0x20 token uses up one constant there, so skipping ArrayTo8 for one of them would give
      // later tokens the wrong values.
      Copy(Version == 2 ? 6 : 7);
      PutZeros(out, 7);
      ArrayTo8();
      return;
    default:
      Unsupported(token);
  }
}

void TBiff5FormulaConverter::TWalk::ArrayTo8() {
  std::vector<std::uint8_t>& extra = owner_.extra_;
  auto at = [&](std::size_t p) -> std::uint8_t {
    if (p >= extraIn_.size()) XlsMessages::ThrowException(kInvalid);
    return extraIn_[p];
  };
  std::size_t p = arrayAt_;
  // The old form stores plain counts, with 256 columns written as 0; the new one stores counts
  // less one. Two columns by three rows go from 02 03 00 to 01 02 00.
  const std::int32_t cols = at(p) == 0 ? 256 : at(p);
  const std::int32_t rows = at(p + 1) | (at(p + 2) << 8);
  // No rows cannot be expressed as a count less one.
  if (rows == 0) XlsMessages::ThrowException(kInvalid);
  extra.push_back(static_cast<std::uint8_t>(cols - 1));
  Put16(extra, rows - 1);
  p += 3;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(cols) * rows; ++i) {
    const std::uint8_t type = at(p);
    switch (type) {
      case 0x00:
      case 0x01:
      case 0x04:
      case 0x10:
        // These elements are 9 bytes long with their type. Reading the last byte checks the length
        // before the insert copies the range.
        at(p + 8);
        extra.insert(extra.end(), extraIn_.begin() + static_cast<std::ptrdiff_t>(p),
                     extraIn_.begin() + static_cast<std::ptrdiff_t>(p + 9));
        p += 9;
        break;
      case 0x02: {
        const std::size_t n = at(p + 1);
        if (n > 0) at(p + 1 + n);
        extra.push_back(type);
        // Strings in an array constant take a 16-bit count, unlike those of string tokens.
        AppendBiff8String(extra, DecodeBytes(std::span(extraIn_).subspan(p + 2, n), Encoding), true);
        p += 2 + n;
        break;
      }
      default:
        XlsMessages::ThrowException(kTokenNotSupported, {static_cast<std::int32_t>(type)});
    }
  }
  arrayAt_ = p;
}

// Undoes RowsAndColumns5To8 by putting the flags of the column word on top of a 14-bit row: row 4
// with column word 0xC002 gives the word 0xC004 and column byte 02. A row that does not fit ends
// the conversion with an error value.
void TBiff5FormulaConverter::TWalk::RowsAndColumns8To5(std::uint8_t token, std::int64_t p, bool area,
                                                       bool relativeOffsets, std::vector<std::uint8_t>& out) {
  const std::int32_t n = area ? 2 : 1;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t row = Word(p + 2 * i);
    const std::int32_t col = Word(p + 2 * n + 2 * i);
    if (relativeOffsets && (col & 0x8000) != 0) {
      // The offset has to fit 14 signed bits, -8192 to 8191. -1 then goes from 0xFFFF to 0x3FFF.
      const auto offset = static_cast<std::int16_t>(row);
      if (offset < -0x2000 || offset > 0x1FFF) Unsupported(token);
      row &= 0x3FFF;
    } else if (area && i == 1 && row == 0xFFFF) {
      // A whole column: the last row of the older grid.
      row = 0x3FFF;
    } else if (row > 0x3FFF) {
      Unsupported(token);
    }
    Put16(out, row | (col & 0xC000));
  }
  for (std::int32_t i = 0; i < n; ++i) out.push_back(At(p + 2 * n + 2 * i));
}

// Where fields are read here, that happens before Copy, since their offsets count from pos_;
// calling Copy first would read the following token instead.
void TBiff5FormulaConverter::TWalk::OperandTo5(std::uint8_t token, std::uint8_t base,
                                               std::vector<std::uint8_t>& out) {
  switch (base) {
    case 0x23:
      Put16(out, Word(pos_));
      Copy(4);
      PutZeros(out, 12);
      return;
    case 0x39: {
      const std::int32_t xti = Word(pos_);
      if (References == nullptr) Unsupported(token);
      const TExternSheetInfo info = References->GetSheetsFromExternSheet(xti);
      // A link to another workbook is refused, except for an add-in sheet, whose names can still
      // be written.
      if (info.IsExternal && !References->IsAddinSheet(xti)) Unsupported(token, true);
      // Index, 8 zeros, name index at offset 10 and 12 more zeros make up the 24 bytes that
      // OperandTo8 expects for this token.
      Put16(out, 0xFFFF);
      PutZeros(out, 8);
      Put16(out, Word(pos_ + 2));
      PutZeros(out, 12);
      Copy(6);
      return;
    }
    case 0x24:
    case 0x2C:
      RowsAndColumns8To5(token, pos_, false, base == 0x2C, out);
      Copy(4);
      return;
    case 0x25:
    case 0x2D:
      RowsAndColumns8To5(token, pos_, true, base == 0x2D, out);
      Copy(8);
      return;
    case 0x2A:
      Copy(4);
      PutZeros(out, 3);
      return;
    case 0x2B:
      Copy(8);
      PutZeros(out, 6);
      return;
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3D: {
      const bool area = base == 0x3B || base == 0x3D;
      const std::int32_t xti = Word(pos_);
      if (References == nullptr) Unsupported(token);
      const TExternSheetInfo info = References->GetSheetsFromExternSheet(xti);
      if (info.IsExternal) Unsupported(token, true);
      std::int32_t first = info.FirstSheet;
      std::int32_t last = info.LastSheet;
      if (SheetMap != nullptr) {
        // A file that leaves sheets out numbers the others anew; a reference to a left-out sheet
        // has no form there.
        const auto map = [this, token](std::int32_t sheet) {
          if (sheet < 0 || static_cast<std::size_t>(sheet) >= SheetMap->size() ||
              (*SheetMap)[static_cast<std::size_t>(sheet)] < 0)
            Unsupported(token);
          return (*SheetMap)[static_cast<std::size_t>(sheet)];
        };
        first = map(first);
        last = map(last);
      }
      // Tested after the mapping, because the number in the written file is what counts: sheet 300
      // mapped to 200 passes.
      if (first < 0 || last < 0 || first > 255 || last > 255) Unsupported(token);
      // Reads back as -1, the negative index by which OperandTo8 recognises this workbook.
      Put16(out, 0xFFFF);
      PutZeros(out, 8);
      Put16(out, first);
      Put16(out, last);
      RowsAndColumns8To5(token, pos_ + 2, area, false, out);
      Copy(area ? 10 : 6);
      return;
    }
    case 0x20:
      Copy(7);
      PutZeros(out, 7);
      ArrayTo5();
      return;
    default:
      Unsupported(token);
  }
}

void TBiff5FormulaConverter::TWalk::ArrayTo5() {
  std::vector<std::uint8_t>& extra = owner_.extra_;
  auto at = [&](std::size_t p) -> std::uint8_t {
    if (p >= extraIn_.size()) throw TFormulaErrorValue{0x20, false};
    return extraIn_[p];
  };
  std::size_t p = arrayAt_;
  // The input holds counts less one. 256 columns are written as 0, which ArrayTo8 reads as 256
  // again. A stored row value of 0xFFFF means 65536 rows, too many for the count word, and is
  // refused.
  const std::int32_t cols = at(p) + 1;
  const std::int32_t rows = (at(p + 1) | (at(p + 2) << 8)) + 1;
  if (cols > 256 || rows > 0xFFFF) throw TFormulaErrorValue{0x20, false};
  extra.push_back(static_cast<std::uint8_t>(cols & 0xFF));
  Put16(extra, rows);
  p += 3;
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(cols) * rows; ++i) {
    const std::uint8_t type = at(p);
    if (type == 0x02) {
      std::u16string text;
      std::int64_t size = 0;
      StrOps::GetSimpleString(true, extraIn_, static_cast<std::int32_t>(p + 1), false, 0, text, size);
      std::vector<std::uint8_t> bytes = owner_.ownEncoding_->GetBytes(text);
      // The limit is on encoded bytes and not on characters, as the count written below is a
      // single byte.
      if (bytes.size() > 255) throw TFormulaErrorValue{0x20, false};
      extra.push_back(type);
      extra.push_back(static_cast<std::uint8_t>(bytes.size()));
      extra.insert(extra.end(), bytes.begin(), bytes.end());
      p += 1 + static_cast<std::size_t>(size);
    } else if (type == 0x00 || type == 0x01 || type == 0x04 || type == 0x10) {
      at(p + 8);
      extra.insert(extra.end(), extraIn_.begin() + static_cast<std::ptrdiff_t>(p),
                   extraIn_.begin() + static_cast<std::ptrdiff_t>(p + 9));
      p += 9;
    } else {
      throw TFormulaErrorValue{0x20, false};
    }
  }
  arrayAt_ = p;
}

// ---- converter

TBiff5FormulaConverter::TBiff5FormulaConverter() = default;
TBiff5FormulaConverter::~TBiff5FormulaConverter() = default;

// Converts the tokens from start up to end and treats what follows as array data. Sheet entries
// are added to externSheets without clearing it, so one list can serve many formulas before
// RegisterAll is called. The result of an earlier call is discarded.
void TBiff5FormulaConverter::LoadBiff5(std::span<const std::uint8_t> body, std::int32_t start,
                                       bool forceThreeD, std::int32_t version, const TEncoding* encoding,
                                       bool convertStrings, const TExternSheetInFileList* inFileList,
                                       TExternSheetList& externSheets, std::int32_t end,
                                       const TBiff5ExternTexts* externTexts) {
  if (version < 2 || version > 5) XlsMessages::ThrowException(kInternal);
  if (start < 0 || end < start || end > static_cast<std::int32_t>(body.size()))
    XlsMessages::ThrowException(kInvalid);
  pieces_.clear();
  extra_.clear();
  arrayInputSize_ = 0;
  TWalk walk(*this, body, start, end);
  walk.ForceThreeD = forceThreeD;
  walk.Version = version;
  walk.Encoding = encoding;
  walk.ConvertStrings = convertStrings;
  walk.InFile = inFileList;
  walk.ExternSheets = &externSheets;
  walk.ExternTexts = externTexts;
  // The return value can be ignored: with ToBiff8 set, Fail and Unsupported raise exceptions
  // instead of error values.
  walk.Run();
}

// An end below 0 means the whole body is tokens, with no array data behind them. A range that does
// not fit the body gives a default error value, with the output left empty.
std::optional<TFormulaErrorValue> TBiff5FormulaConverter::LoadBiff8(
    std::span<const std::uint8_t> body, std::int32_t start, const TReferences* references, std::int32_t end,
    const std::vector<std::int32_t>* sheetMap) {
  // Made once and kept for later calls. ArrayTo5 uses it without a null check, so it has to exist
  // before the walk.
  if (!ownEncoding_) ownEncoding_ = std::make_unique<TEncoding>(1252);
  pieces_.clear();
  extra_.clear();
  arrayInputSize_ = 0;
  if (end < 0) end = static_cast<std::int32_t>(body.size());
  if (start < 0 || start > end || end > static_cast<std::int32_t>(body.size())) return TFormulaErrorValue{};
  TWalk walk(*this, body, start, end);
  walk.ToBiff8 = false;
  walk.ConvertStrings = false;
  walk.References = references;
  walk.SheetMap = sheetMap;
  return walk.Run();
}

std::int32_t TBiff5FormulaConverter::Get_Size() const {
  std::size_t size = extra_.size();
  for (const auto& piece : pieces_) size += piece.size();
  return static_cast<std::int32_t>(size);
}

// The destination must be exactly start plus Get_Size() bytes long; one with room to spare is
// refused like one that is too short. The extra data goes last, since readers look for array
// constants right behind the tokens.
void TBiff5FormulaConverter::CopyToPtr(std::span<std::uint8_t> destination, std::int32_t start) const {
  if (start < 0 ||
      static_cast<std::size_t>(start) + static_cast<std::size_t>(Get_Size()) != destination.size())
    XlsMessages::ThrowException(kInternal);
  std::size_t at = static_cast<std::size_t>(start);
  for (const auto& piece : pieces_) {
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!piece.empty()) std::memcpy(destination.data() + at, piece.data(), piece.size());
    at += piece.size();
  }
  if (!extra_.empty()) std::memcpy(destination.data() + at, extra_.data(), extra_.size());
}

std::vector<std::uint8_t> TBiff5FormulaConverter::Bytes() const {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(Get_Size()));
  CopyToPtr(out, 0);
  return out;
}

}  // namespace tabulon
