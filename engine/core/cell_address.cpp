#include "engine/core/cell_address.h"

#include "engine/core/hash_coder.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {
namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit09(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsBareNameChar(char16_t c) { return IsAsciiLetter(c) || c == u'_' || c == u'\\'; }

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// "'" + text + "'" with every inner "'" doubled ends at a single "'"; the closing quote itself is
// not checked, so "'abc" yields "ab".
bool TryUnquote(std::u16string_view text, std::u16string& unquoted) {
  unquoted.clear();
  if (text.empty()) return false;
  if (text[0] != u'\'') {
    const std::size_t bang = text.rfind(u'!');
    const std::size_t end = bang == std::u16string_view::npos || bang == 0 ? text.size() : bang;
    unquoted.assign(text.substr(0, end));
    return true;
  }
  if (text.size() < 2) return false;
  std::size_t i = 1;
  while (i < text.size() - 1) {
    if (text[i] == u'\'') {
      if (text[i + 1] != u'\'') break;
      unquoted.push_back(u'\'');
      i += 2;
    } else {
      unquoted.push_back(text[i]);
      ++i;
    }
  }
  return true;
}

}  // namespace

TCellAddress TCellAddress::Create(std::u16string sheet, std::int32_t row, std::int32_t col, bool rowAbsolute,
                                  bool colAbsolute) {
  TCellAddress a;
  a.Row = row;
  a.Col = col;
  a.RowAbsolute = rowAbsolute;
  a.ColAbsolute = colAbsolute;
  a.Sheet = std::move(sheet);
  a.set_ = true;
  return a;
}

bool TCellAddress::Equals(const TCellAddress& other) const {
  return Row == other.Row && Col == other.Col && RowAbsolute == other.RowAbsolute &&
         ColAbsolute == other.ColAbsolute && Sheet == other.Sheet;
}

std::int32_t TCellAddress::GetHashCode() const {
  return HashCoder::GetHashObj({Row, Col, RowAbsolute, ColAbsolute, std::u16string_view(Sheet)});
}

std::u16string TCellAddress::EncodeColumn(std::int32_t col) {
  if (col <= 26) return std::u16string(1, static_cast<char16_t>(u'A' + col - 1));
  return EncodeColumn((col - 1) / 26) + static_cast<char16_t>(u'A' + (col - 1) % 26);
}

std::u16string TCellAddress::QuoteSheet(std::u16string_view name) {
  bool needsQuotes = false;
  bool startsWithBracket = false;
  bool closeSeen = false;
  for (std::size_t i = 0; i < name.size() && !needsQuotes; ++i) {
    const char16_t c = name[i];
    if (IsBareNameChar(c)) continue;
    if (i == 0) {
      if (c == u'[') {
        startsWithBracket = true;
        continue;
      }
      needsQuotes = true;
      break;
    }
    if (IsDigit09(c) || c == u'?' || c == u'.') continue;
    if (c == u']' && startsWithBracket && !closeSeen) {
      closeSeen = true;
      // A workbook part must be followed by a plain sheet name.
      if (i + 1 < name.size() && !IsBareNameChar(name[i + 1])) {
        needsQuotes = true;
        break;
      }
      continue;
    }
    needsQuotes = true;
  }
  if (startsWithBracket && !closeSeen) needsQuotes = true;
  if (!needsQuotes && !name.empty() && NameIsReserved(name)) needsQuotes = true;
  if (!needsQuotes) return std::u16string(name);
  std::u16string result = u"'";
  for (char16_t c : name) {
    if (c == u'\'') result.push_back(u'\'');
    result.push_back(c);
  }
  result.push_back(u'\'');
  return result;
}

bool TCellAddress::NameIsReserved(std::u16string_view name) {
  TCellAddress scratch;
  if (scratch.TrySetCellRef(name)) return true;
  if (name == u"R" || name == u"r" || name == u"C" || name == u"c") return true;
  return String_Equals(name, u"true", OrdinalIgnoreCase) || String_Equals(name, u"false", OrdinalIgnoreCase);
}

std::u16string TCellAddress::GetSheetRef() const {
  if (Sheet.empty()) return {};
  return QuoteSheet(Sheet) + u'!';
}

std::u16string TCellAddress::Get_CellRef() const {
  std::u16string result = GetSheetRef();
  if (ColAbsolute) result.push_back(u'$');
  result += EncodeColumn(Col);
  if (RowAbsolute) result.push_back(u'$');
  result += IntToString(Row);
  return result;
}

bool TCellAddress::TrySetCellRef(std::u16string_view text) {
  Sheet.clear();
  Row = 1;
  Col = 1;
  set_ = true;
  std::u16string upper(text);
  for (char16_t& c : upper) c = UpperAscii(c);
  std::u16string_view rest = upper;
  const std::size_t bang = upper.find(u'!');
  if (bang != std::u16string::npos) {
    std::u16string_view sheet = std::u16string_view(upper).substr(0, bang);
    rest = std::u16string_view(upper).substr(bang + 1);
    if (sheet.size() > 2) {
      std::u16string unquoted;
      if (!TryUnquote(sheet, unquoted)) return false;
      Sheet = std::move(unquoted);
    } else {
      Sheet.assign(sheet);
    }
  }

  std::size_t p = 0;
  ColAbsolute = p < rest.size() && rest[p] == u'$';
  if (ColAbsolute) ++p;
  std::int32_t col = 0;
  std::int32_t letters = 0;
  while (p < rest.size() && rest[p] >= u'A' && rest[p] <= u'Z') {
    if (++letters > TTbnConsts::Max_LettersInColumnName()) return false;
    col = col * 26 + (rest[p] - u'A' + 1);
    ++p;
  }
  if (col < 1 || col > TTbnConsts::MaxColCount()) return false;
  RowAbsolute = p < rest.size() && rest[p] == u'$';
  if (RowAbsolute) ++p;
  if (p >= rest.size()) return false;
  std::int32_t row = 0;
  for (; p < rest.size(); ++p) {
    if (!IsDigit09(rest[p])) return false;
    row = row * 10 + (rest[p] - u'0');
    if (row > TTbnConsts::MaxRowCount()) return false;
  }
  if (row < 1) return false;
  Row = row;
  Col = col;
  return true;
}

}  // namespace tabulon
