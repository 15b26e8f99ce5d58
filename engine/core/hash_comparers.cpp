/*
 * Maps letter case through ICU and supplies string comparers that use either that mapping or a
 * plain a-z fold. The ordinal comparer takes texts as they are or, when case-insensitive,
 * lower-cased in full for the current culture. TCaseInsensitiveStringComparer folds only a-z and
 * uses no locale. Within a comparer, Equals and GetHashCode must fold alike, or equal texts could
 * get different codes and be missed in a hash table.
 */
#include "engine/core/hash_comparers.h"

#include <unicode/ustring.h>

#include <string>

#include "engine/core/hash_coder.h"
#include "engine/core/tabulon_format_settings.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

std::u16string CaseMapFull(std::u16string_view s, const char* localeId, bool upper) {
  if (s.empty()) return std::u16string();
  std::u16string out(s.size(), u'\0');
  // The first try assumes that the length stays the same. On overflow ICU reports the needed
  // length in n and the second try uses it: upper-casing ß needs 2 units for SS. err starts afresh
  // each time because ICU does nothing when handed a failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    auto* dest = reinterpret_cast<UChar*>(out.data());
    const auto* src = reinterpret_cast<const UChar*>(s.data());
    const auto capacity = static_cast<int32_t>(out.size());
    const auto length = static_cast<int32_t>(s.size());
    const int32_t n = upper ? u_strToUpper(dest, capacity, src, length, localeId, &err)
                            : u_strToLower(dest, capacity, src, length, localeId, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) return std::u16string(s);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::u16string(s);
}

// The string is static, so the pointer stays valid after the return.
const char* CurrentCaseLocale() {
  // The current culture is fixed for the run, and so is its locale.
  static const std::string id =
      rtl::Utf16ToUtf8(LocaleHandleName(TTabulonFormatSettings::Current().LocaleID()));
  return id.c_str();
}

std::u16string LocaleLowerCaseFull(std::u16string_view s) {
  return CaseMapFull(s, CurrentCaseLocale(), false);
}

namespace {

// Orders by the bytes of little-endian text, low byte first, not by code unit: U+0100 comes before
// U+0041 because 0x00 is less than 0x41. A text that is a prefix of the other comes first.
int CompareLeBytes(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const int lowA = a[i] & 0xFF, lowB = b[i] & 0xFF;
    if (lowA != lowB) return lowA - lowB;
    return (a[i] >> 8) - (b[i] >> 8);
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

inline char16_t FoldAz(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

}  // namespace

int TTbnOrdinalStringComparer::Compare(std::u16string_view a, std::u16string_view b) const {
  if (case_sensitive_) return CompareLeBytes(a, b);
  return CompareLeBytes(LocaleLowerCaseFull(a), LocaleLowerCaseFull(b));
}

bool TTbnOrdinalStringComparer::Equals(const std::u16string& a, const std::u16string& b) const {
  if (case_sensitive_) return a == b;
  return LocaleLowerCaseFull(a) == LocaleLowerCaseFull(b);
}

int32_t TTbnOrdinalStringComparer::GetHashCode(const std::u16string& s) const {
  return static_cast<int32_t>(TabulonHash(case_sensitive_ ? s : LocaleLowerCaseFull(s)));
}

const std::shared_ptr<const TTbnOrdinalStringComparer>& TTbnStringComparer::Ordinal() {
  static const std::shared_ptr<const TTbnOrdinalStringComparer> instance =
      std::make_shared<TTbnOrdinalStringComparer>(true);
  return instance;
}

const std::shared_ptr<const TTbnOrdinalStringComparer>& TTbnIStringComparer::Ordinal() {
  static const std::shared_ptr<const TTbnOrdinalStringComparer> instance =
      std::make_shared<TTbnOrdinalStringComparer>(false);
  return instance;
}

int TCaseInsensitiveStringComparer::Compare(std::u16string_view a, std::u16string_view b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Folding goes upward, so the order differs from that of the lower-casing comparer: a becomes
    // 65 and sorts before the underscore at 95, where 97 would sort after it.
    const char16_t x = FoldAz(a[i]), y = FoldAz(b[i]);
    if (x != y) return int(x) - int(y);
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool TCaseInsensitiveStringComparer::Equals(const std::u16string& a, const std::u16string& b) const {
  // FoldAz keeps the length, so texts of different lengths cannot be equal and skip the loop.
  return a.size() == b.size() && Compare(a, b) == 0;
}

int32_t TCaseInsensitiveStringComparer::GetHashCode(const std::u16string& s) const {
  std::u16string upper(s);
  for (char16_t& c : upper) c = FoldAz(c);
  return HashCoder::Hash(upper);
}

const std::shared_ptr<const TCaseInsensitiveStringComparer>& TCaseInsensitiveStringComparer::Instance() {
  static const std::shared_ptr<const TCaseInsensitiveStringComparer> instance =
      std::make_shared<TCaseInsensitiveStringComparer>();
  return instance;
}

}  // namespace tabulon
