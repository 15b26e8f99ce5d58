#pragma once
// Text encodings by code page number: UTF-16 text <-> bytes. Unicode pages and Windows-1252 are
// converted here; every other page goes through glibc iconv. On Linux the "ANSI" page is 1252.
#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

inline constexpr int kCpAnsi = 1252;  // the system's ANSI code page on this platform
inline constexpr int kCpUtf8 = 65001;
inline constexpr int kCpUtf16LE = 1200;
inline constexpr int kCpUtf16BE = 1201;
inline constexpr int kCpUtf32LE = 12000;
inline constexpr int kCpUtf32BE = 12001;
inline constexpr int kCpAscii = 20127;
inline constexpr int kCpLatin1 = 28591;

// True when the code page can be converted on this machine.
bool IsCodePageSupported(int codePage);
// The code page of an encoding name as documents declare it ("utf-8", "ISO-8859-1", "windows-1250",
// "shift_jis", "utf-32BE", "cp1252", ...; case-insensitive); 0 when the name is unknown.
int CodePageFromName(std::u16string_view name);
// The preferred web name of a code page ("utf-8", "windows-1252", ...); empty when unknown.
std::u16string CodePageWebName(int codePage);

// Decoding. Strict: a byte sequence that is not valid in the page raises EEncodingError.
// Lenient: each undecodable byte (or truncated unit) becomes U+FFFD.
// Windows-1252 decodes every byte (its five unassigned bytes map to the C1 controls of the same
// value, as the original platform does), so neither variant fails for it.
// An unknown code page raises EEncodingError in both variants.
std::u16string DecodeBytes(std::string_view bytes, int codePage);
std::u16string DecodeBytesLenient(std::string_view bytes, int codePage);

// Encoding. Strict: a character the page cannot hold (or an unpaired surrogate) raises
// EEncodingError. Lenient: such a character becomes '?'; replaced (when given) counts them.
std::string EncodeText(std::u16string_view text, int codePage);
std::string EncodeTextLenient(std::u16string_view text, int codePage, std::size_t* replaced = nullptr);

// Byte-order marks. DetectBom gives the code page the bytes start with (kCpUtf8, kCpUtf16LE,
// kCpUtf16BE) and the mark's length, or 0 and length 0 when there is no mark.
int DetectBom(std::string_view bytes, std::size_t& bomLength);
// The mark written in front of text in a page: EF BB BF, FF FE, FE FF; empty for other pages.
std::string BomBytes(int codePage);

}  // namespace rtl
