/*
 * Converts text between UTF-16 and the bytes of a numbered code page, and maps page numbers to
 * names and byte-order marks. The strict and lenient calls share DecodeImpl and EncodeImpl:
 * decoding passes a flag, encoding passes a callback that either raises or appends '?'. Both
 * switch on the page number, convert the Unicode pages, 1252, Latin-1 and ASCII directly, and send
 * other pages through FindPage to an iconv loop. The constant table kPages drives both name lookup
 * and the choice of iconv converter, so its row order matters. Conversions keep no state between
 * calls.
 */
#include "platform/rtl/encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/ustring.h"

namespace rtl {

namespace {

struct PageName {
  int codePage;
  // In the rows of further names nullptr carries no meaning, because lookups by number stop at the
  // page's first row.
  const char* iconvName;  // nullptr: converted here
  const char* webName;
};

// The first row of a code page gives its web name; later rows are further names that map to it.
constexpr PageName kPages[] = {
    {kCpUtf8, nullptr, "utf-8"},
    {kCpUtf16LE, nullptr, "utf-16"},
    {kCpUtf16BE, nullptr, "unicodeFFFE"},
    {kCpUtf32LE, nullptr, "utf-32"},
    {kCpUtf32BE, nullptr, "utf-32BE"},
    {kCpAscii, nullptr, "us-ascii"},
    {kCpLatin1, nullptr, "iso-8859-1"},
    {kCpAnsi, nullptr, "windows-1252"},
    {1250, "CP1250", "windows-1250"},
    {1251, "CP1251", "windows-1251"},
    {1253, "CP1253", "windows-1253"},
    {1254, "CP1254", "windows-1254"},
    {1255, "CP1255", "windows-1255"},
    {1256, "CP1256", "windows-1256"},
    {1257, "CP1257", "windows-1257"},
    {1258, "CP1258", "windows-1258"},
    {874, "CP874", "windows-874"},
    {932, "CP932", "shift_jis"},
    {936, "CP936", "gb2312"},
    {949, "CP949", "ks_c_5601-1987"},
    {950, "CP950", "big5"},
    {437, "CP437", "IBM437"},
    {850, "CP850", "ibm850"},
    {866, "CP866", "cp866"},
    {10000, "MACINTOSH", "macintosh"},
    {20866, "KOI8-R", "koi8-r"},
    {21866, "KOI8-U", "koi8-u"},
    {28592, "ISO-8859-2", "iso-8859-2"},
    {28593, "ISO-8859-3", "iso-8859-3"},
    {28594, "ISO-8859-4", "iso-8859-4"},
    {28595, "ISO-8859-5", "iso-8859-5"},
    {28596, "ISO-8859-6", "iso-8859-6"},
    {28597, "ISO-8859-7", "iso-8859-7"},
    {28598, "ISO-8859-8", "iso-8859-8"},
    {28599, "ISO-8859-9", "iso-8859-9"},
    {28603, "ISO-8859-13", "iso-8859-13"},
    {28605, "ISO-8859-15", "iso-8859-15"},
    {50220, "ISO-2022-JP", "iso-2022-jp"},
    {51932, "EUC-JP", "euc-jp"},
    {51949, "EUC-KR", "euc-kr"},
    {54936, "GB18030", "gb18030"},
    // Further names.
    {kCpUtf8, nullptr, "utf8"},
    {kCpUtf16LE, nullptr, "utf-16le"},
    {kCpUtf16LE, nullptr, "unicode"},
    {kCpUtf16BE, nullptr, "utf-16be"},
    {kCpUtf32LE, nullptr, "utf-32le"},
    {kCpAscii, nullptr, "ascii"},
    {kCpAscii, nullptr, "us"},
    {kCpLatin1, nullptr, "iso8859-1"},
    {kCpLatin1, nullptr, "latin1"},
    {kCpLatin1, nullptr, "iso_8859-1"},
    {kCpAnsi, nullptr, "cp1252"},
    {kCpAnsi, nullptr, "x-ansi"},
    {1250, nullptr, "cp1250"},
    {1251, nullptr, "cp1251"},
    {1255, nullptr, "cp1255"},
    {932, nullptr, "sjis"},
    {932, nullptr, "shift-jis"},
    {932, nullptr, "windows-31j"},
    {932, nullptr, "cp932"},
    {936, nullptr, "gbk"},
    {936, nullptr, "cp936"},
    {949, nullptr, "cp949"},
    {949, nullptr, "ks_c_5601"},
    {950, nullptr, "cp950"},
    {437, nullptr, "cp437"},
    {850, nullptr, "cp850"},
    {10000, nullptr, "mac"},
    {28592, nullptr, "latin2"},
    {28605, nullptr, "latin-9"},
};

// Returns the first row with this number, so the row that holds the iconv name must stay ahead of
// the page's further names. If {932, nullptr, "sjis"} came first, page 932 would look like one
// converted here and the converters would raise for it.
const PageName* FindPage(int codePage) {
  for (const auto& p : kPages)
    if (p.codePage == codePage) return &p;
  return nullptr;
}

[[noreturn]] void RaiseNoMapping() { throw EEncodingError(msg::kNoMappingForUnicode); }

[[noreturn]] void RaiseUnknownPage(int codePage) {
  throw EEncodingError(u"No mapping for code page " + IntToStr(codePage));
}

// Windows-1252 bytes 0x80..0x9F; the unassigned bytes keep their own value (C1 controls).
constexpr char16_t k1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Gives the byte for a UTF-16 unit, or -1 when 1252 has none. U+2019 sits at index 18 of the table
// and so becomes 0x92. U+0081 is found in the table as itself, while U+0080 is absent and gives
// -1.
int Encode1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == c) return 0x80 + i;
  return -1;
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Expects a code point up to U+10FFFF. Above U+FFFF it writes a surrogate pair: U+1F600 less
// 0x10000 is 0xF600, whose upper bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
std::u16string DecodeUtf8(std::string_view s, bool strict) {
  std::u16string out;
  // Enough for any input: a sequence of up to three bytes yields one unit, a four-byte sequence
  // two, and a rejected byte one.
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = 0;
    // min is the smallest code point that needs this length; a lower result means an overlong
    // form, such as E0 80 80, which decodes to 0.
    char32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    // len stays 0 for bytes that cannot start a sequence (0x80..0xC1 and 0xF5..0xFF). The length
    // test comes before the loop so that a sequence cut off at the end is never read past the
    // input.
    bool ok = len > 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      if (strict) RaiseNoMapping();
      out.push_back(0xFFFD);
      // Moves on by one byte, not by len, so valid text after a broken lead byte survives: E2 82
      // 41 gives U+FFFD, U+FFFD, 'A'.
      ++i;
      continue;
    }
    AppendCodePoint(out, cp);
    i += len;
  }
  return out;
}

std::u16string DecodeUtf16(std::string_view s, bool bigEndian, bool strict) {
  // An odd length is refused before any work, so the U+FFFD for a leftover byte below is reached
  // only in lenient mode.
  if (strict && s.size() % 2 != 0) RaiseNoMapping();
  std::u16string out;
  out.reserve(s.size() / 2 + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  // Bytes are combined by hand, so the result does not depend on the byte order of the machine.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(bigEndian ? static_cast<char16_t>(p[i] << 8 | p[i + 1])
                            : static_cast<char16_t>(p[i + 1] << 8 | p[i]));
  if (s.size() % 2 != 0) out.push_back(0xFFFD);
  return out;
}

std::u16string DecodeUtf32(std::string_view s, bool bigEndian, bool strict) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  // Testing i + 3 rather than size() - 4 avoids unsigned wrap-around on inputs shorter than four
  // bytes, and i is left at the first byte of an incomplete unit.
  for (; i + 3 < s.size(); i += 4) {
    // The top byte is widened to char32_t first, since shifting a promoted int by 24 could reach
    // its sign bit. In little-endian form 00 F6 01 00 gives U+1F600.
    const char32_t cp = bigEndian ? (char32_t(p[i]) << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3])
                                  : (char32_t(p[i + 3]) << 24 | p[i + 2] << 16 | p[i + 1] << 8 | p[i]);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      if (strict) RaiseNoMapping();
      out.push_back(0xFFFD);
    } else {
      AppendCodePoint(out, cp);
    }
  }
  // One to three leftover bytes together become a single U+FFFD.
  if (i < s.size()) {
    if (strict) RaiseNoMapping();
    out.push_back(0xFFFD);
  }
  return out;
}

// Lets a unique_ptr own the descriptor, so it is closed on every way out, including when a strict
// conversion raises halfway. This relies on iconv_t being a pointer type, as it is in glibc.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const char* to, const char* from, int codePage) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open reports failure as -1, not null, so this must be tested before the handle takes
  // ownership; otherwise the deleter would close an invalid descriptor.
  if (cd == reinterpret_cast<iconv_t>(-1)) RaiseUnknownPage(codePage);
  return IconvHandle(cd);
}

std::u16string DecodeIconv(std::string_view s, const PageName& page, bool strict) {
  // Naming the byte order keeps iconv from writing a byte-order mark and fixes how flushOut pairs
  // the bytes.
  IconvHandle cd = OpenIconv("UTF-16LE", page.iconvName, page.codePage);
  std::u16string out;
  // The 16 spare bytes keep the buffer usable for empty input. The size is not a hard limit, as
  // the loop empties the buffer and carries on after E2BIG.
  std::string buf(s.size() * 4 + 16, '\0');
  // iconv takes a non-const pointer but does not write to the input.
  char* in = const_cast<char*>(s.data());
  std::size_t inLeft = s.size();
  auto flushOut = [&](char* outPtr) {
    const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
    for (const char* q = buf.data(); q + 1 < outPtr; q += 2, b += 2)
      out.push_back(static_cast<char16_t>(b[1] << 8 | b[0]));
  };
  bool flushed = false;
  // Each pass converts until iconv stops, and iconv itself advances in and inLeft. Once the input
  // is used up, one more pass with null input writes out what the converter still holds, and that
  // pass ends the loop.
  while (!flushed) {
    char* outPtr = buf.data();
    std::size_t outLeft = buf.size();
    std::size_t r;
    if (inLeft > 0) {
      r = iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft);
    } else {
      r = iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, &outPtr, &outLeft);
      flushed = true;
    }
    // errno is saved at once because appending to out may allocate and change it.
    const int err = errno;
    flushOut(outPtr);
    if (r != static_cast<std::size_t>(-1)) continue;
    if (err == E2BIG) {
      // The final flush did not fit, so it has to run again with an emptied buffer.
      flushed = false;
      continue;
    }
    // EILSEQ is an invalid sequence and EINVAL one cut off at the end of the input; lenient mode
    // replaces these two, and other errors raise in both modes.
    if ((err != EILSEQ && err != EINVAL) || strict) RaiseNoMapping();
    out.push_back(0xFFFD);
    // The error came from the final flush, so there is no input byte to step over.
    if (inLeft == 0) break;
    ++in;
    --inLeft;
    iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, nullptr, nullptr);  // reset shift state
  }
  return out;
}

// Encodes into bytes; a character that cannot be encoded calls onBad, which either raises or
// substitutes.
template <class OnBad>
std::string EncodeIconv(std::u16string_view text, const PageName& page, OnBad onBad) {
  // The page's own name is now the target. The input is laid out low byte first below to match
  // "UTF-16LE" on any machine.
  IconvHandle cd = OpenIconv(page.iconvName, "UTF-16LE", page.codePage);
  std::string in16;
  in16.reserve(text.size() * 2);
  for (char16_t c : text) {
    in16.push_back(static_cast<char>(c & 0xFF));
    in16.push_back(static_cast<char>(c >> 8));
  }
  std::string out;
  std::string buf(in16.size() * 2 + 16, '\0');
  char* in = in16.data();
  std::size_t inLeft = in16.size();
  bool flushed = false;
  while (!flushed) {
    char* outPtr = buf.data();
    std::size_t outLeft = buf.size();
    std::size_t r;
    if (inLeft > 0) {
      r = iconv(static_cast<iconv_t>(cd.get()), &in, &inLeft, &outPtr, &outLeft);
    } else {
      r = iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, &outPtr, &outLeft);
      flushed = true;
    }
    const int err = errno;
    // Output made before the stop is kept first, so a substitute lands in its proper place. With
    // "a€b" in KOI8-R, 'a' is appended here, onBad adds '?', and the next pass converts 'b',
    // giving "a?b".
    out.append(buf.data(), outPtr);
    if (r != static_cast<std::size_t>(-1)) continue;
    if (err == E2BIG) {
      flushed = false;
      continue;
    }
    if (inLeft == 0) {  // the page could not close its shift state
      onBad(out);
      break;
    }
    // The offending unit: a surrogate pair counts as one character.
    std::size_t skip = 2;
    // A pair needs four bytes, so the second unit is read only when it is there.
    if (inLeft >= 4) {
      const char16_t c =
          static_cast<char16_t>(static_cast<unsigned char>(in[1]) << 8 | static_cast<unsigned char>(in[0]));
      const char16_t d =
          static_cast<char16_t>(static_cast<unsigned char>(in[3]) << 8 | static_cast<unsigned char>(in[2]));
      if (IsHighSurrogate(c) && IsLowSurrogate(d)) skip = 4;
    }
    // Keeps the subtraction from inLeft below from wrapping around.
    if (skip > inLeft) skip = inLeft;
    // Close any shift sequence before the substitute so that it is read as ASCII.
    char* resetPtr = buf.data();
    std::size_t resetLeft = buf.size();
    iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, &resetPtr, &resetLeft);
    out.append(buf.data(), resetPtr);
    onBad(out);
    in += skip;
    inLeft -= skip;
  }
  return out;
}

template <class OnBad>
std::string EncodeImpl(std::u16string_view text, int codePage, OnBad onBad) {
  std::string out;
  switch (codePage) {
    case kCpUtf8:
    case kCpUtf16LE:
    case kCpUtf16BE:
    case kCpUtf32LE:
    case kCpUtf32BE: {
      // Only a first estimate; the string grows when characters need more bytes.
      out.reserve(text.size() * (codePage == kCpUtf8 ? 1 : 2));
      for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
          // Reverses AppendCodePoint: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
          // extra ++i keeps the second half from being seen as unpaired.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
          ++i;
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
          onBad(out);
          // Unicode pages write the replacement in their own form.
          if (codePage == kCpUtf8) continue;
          // Takes back the one byte onBad appended, so that '?' can be written below as a full
          // two- or four-byte unit. An onBad that returns must therefore append exactly one byte.
          out.pop_back();
          cp = u'?';
        }
        auto put = [&](unsigned v) { out.push_back(static_cast<char>(v)); };
        if (codePage == kCpUtf8) {
          if (cp < 0x80) {
            put(cp);
          } else if (cp < 0x800) {
            // U+00E9 becomes C3 A9: the lead byte carries the upper bits and each following byte
            // six more.
            put(0xC0 | cp >> 6), put(0x80 | (cp & 0x3F));
          } else if (cp < 0x10000) {
            put(0xE0 | cp >> 12), put(0x80 | (cp >> 6 & 0x3F)), put(0x80 | (cp & 0x3F));
          } else {
            put(0xF0 | cp >> 18), put(0x80 | (cp >> 12 & 0x3F)), put(0x80 | (cp >> 6 & 0x3F)),
                put(0x80 | (cp & 0x3F));
          }
        } else if (codePage == kCpUtf32LE || codePage == kCpUtf32BE) {
          const bool be = codePage == kCpUtf32BE;
          // The shift is applied before the mask. For U+20AC, big-endian shifts of 24, 16, 8 and 0
          // give 00 00 20 AC.
          for (int k = 0; k < 4; ++k) put(cp >> (be ? 24 - 8 * k : 8 * k) & 0xFF);
        } else {
          // A code point above U+FFFF needs two units, and the byte order applies within each
          // unit, not across the pair.
          std::u16string units;
          AppendCodePoint(units, cp);
          for (char16_t u : units) {
            if (codePage == kCpUtf16BE)
              put(u >> 8), put(u & 0xFF);
            else
              put(u & 0xFF), put(u >> 8);
          }
        }
      }
      return out;
    }
    case kCpAnsi:
    case kCpLatin1:
    case kCpAscii: {
      out.reserve(text.size());
      for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Surrogates lie above 0xFF and are not in the 1252 table, so they come out as -1 on all
        // three pages.
        int b = codePage == kCpAnsi ? Encode1252(c) : (c <= (codePage == kCpAscii ? 0x7F : 0xFF) ? c : -1);
        if (b >= 0) {
          out.push_back(static_cast<char>(b));
          continue;
        }
        // Skips the second half of a pair, so one character yields one substitute and is counted
        // once.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
        onBad(out);
      }
      return out;
    }
    default: {
      const PageName* page = FindPage(codePage);
      // Raised before any conversion, so an unknown page fails in lenient mode and for empty text
      // too. This includes the 0 that CodePageFromName returns for an unknown name.
      if (page == nullptr || page->iconvName == nullptr) RaiseUnknownPage(codePage);
      return EncodeIconv(text, *page, onBad);
    }
  }
}

std::u16string DecodeImpl(std::string_view bytes, int codePage, bool strict) {
  switch (codePage) {
    case kCpUtf8:
      return DecodeUtf8(bytes, strict);
    case kCpUtf16LE:
    case kCpUtf16BE:
      return DecodeUtf16(bytes, codePage == kCpUtf16BE, strict);
    case kCpUtf32LE:
    case kCpUtf32BE:
      return DecodeUtf32(bytes, codePage == kCpUtf32BE, strict);
    case kCpAnsi:
    case kCpLatin1:
    case kCpAscii: {
      std::u16string out;
      out.reserve(bytes.size());
      for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (codePage == kCpAscii && b >= 0x80) {
          if (strict) RaiseNoMapping();
          out.push_back(0xFFFD);
        } else {
          // Outside 0x80..0x9F a 1252 byte equals its code point, as Latin-1 and ASCII bytes do
          // throughout; 0x92 goes through the table to U+2019.
          out.push_back(codePage == kCpAnsi && b >= 0x80 && b < 0xA0 ? k1252High[b - 0x80] : b);
        }
      }
      return out;
    }
    default: {
      const PageName* page = FindPage(codePage);
      if (page == nullptr || page->iconvName == nullptr) RaiseUnknownPage(codePage);
      return DecodeIconv(bytes, *page, strict);
    }
  }
}

}  // namespace

// Being in the table is not enough for an iconv page: the converter must also open on this
// machine, which is tried here and closed again.
bool IsCodePageSupported(int codePage) {
  const PageName* page = FindPage(codePage);
  if (page == nullptr) return false;
  if (page->iconvName == nullptr) return true;
  iconv_t cd = iconv_open("UTF-16LE", page->iconvName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

int CodePageFromName(std::u16string_view name) {
  const std::u16string trimmed = Trim(name);
  // The whole table is searched, further names included, before any number is read out of the
  // name.
  for (const auto& p : kPages)
    if (SameText(trimmed, Utf8ToUtf16(p.webName))) return p.codePage;
  // "windows-NNNN", "cpNNNN" and "ibmNNN" with any page of the table.
  for (std::u16string_view prefix : {u"windows-", u"cp", u"ibm"}) {
    // Requires one to five characters after the prefix. The upper limit also keeps n within int,
    // since non-digits are added to it too before digits rejects them.
    if (trimmed.size() <= prefix.size() || trimmed.size() > prefix.size() + 5 || !StartsText(prefix, trimmed))
      continue;
    int n = 0;
    bool digits = true;
    for (char16_t c : std::u16string_view(trimmed).substr(prefix.size())) {
      digits = digits && IsAsciiDigit(c);
      n = n * 10 + (c - u'0');
    }
    // "cp1253" has no row of its own, but 1253 is in the table, so it is accepted here; a number
    // without a row is refused.
    if (digits && FindPage(n) != nullptr) return n;
  }
  return 0;
}

// Uses the page's first row, so a further name is normalised by a round trip: "sjis" gives 932,
// which gives "shift_jis".
std::u16string CodePageWebName(int codePage) {
  const PageName* page = FindPage(codePage);
  return page == nullptr ? std::u16string() : Utf8ToUtf16(page->webName);
}

// A byte-order mark is not removed: EF BB BF at the start decodes to U+FEFF unless the caller
// first skips the length DetectBom reports.
std::u16string DecodeBytes(std::string_view bytes, int codePage) { return DecodeImpl(bytes, codePage, true); }

std::u16string DecodeBytesLenient(std::string_view bytes, int codePage) {
  return DecodeImpl(bytes, codePage, false);
}

std::string EncodeText(std::u16string_view text, int codePage) {
  // The callback never returns, so no partial result reaches the caller.
  return EncodeImpl(text, codePage, [](std::string&) { RaiseNoMapping(); });
}

std::string EncodeTextLenient(std::u16string_view text, int codePage, std::size_t* replaced) {
  std::size_t count = 0;
  std::string out = EncodeImpl(text, codePage, [&count](std::string& o) {
    ++count;
    o.push_back('?');
  });
  // Written only after the conversion has finished; when an exception is raised the caller's
  // variable keeps its old value.
  if (replaced != nullptr) *replaced = count;
  return out;
}

int DetectBom(std::string_view bytes, std::size_t& bomLength) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bomLength = 3;
    return kCpUtf8;
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
    bomLength = 2;
    return kCpUtf16LE;
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") {
    bomLength = 2;
    return kCpUtf16BE;
  }
  bomLength = 0;
  return 0;
}

// These marks contain no zero byte, so plain literals can build the string. A mark with zero bytes
// would need an explicit length.
std::string BomBytes(int codePage) {
  switch (codePage) {
    case kCpUtf8:
      return "\xEF\xBB\xBF";
    case kCpUtf16LE:
      return "\xFF\xFE";
    case kCpUtf16BE:
      return "\xFE\xFF";
    default:
      return {};
  }
}

}  // namespace rtl
