/*
 * Turns a byte stream into UTF-16 characters block by block. A constructor settles the encoding as
 * mode_ and may leave bytes it has already read in bytes_; FillBuffer then tops that buffer up,
 * decodes what is complete into chars_ and moves the undecoded tail to the front for the next
 * round. Callers consume the window between pos_ and end_, and a window still empty after a refill
 * means the end of the data. The text import class at the bottom wraps such a reader and reports
 * that end as -1 or false.
 */
#include "engine/package/xml_stream_reader.h"

#include <algorithm>
#include <cstring>

#include "engine/core/char_scan.h"
#include "engine/core/core_errors.h"
#include "engine/core/tbn_encoding.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes U+FFFD. out has room for n + 1 units.
std::int32_t DecodeUtf8(const std::uint8_t* s, std::int32_t n, char16_t* out) {
  char16_t* o = out;
  std::int32_t i = 0;
  while (i < n) {
    // Package XML is mostly ASCII: its runs are widened in blocks.
    const auto ascii = static_cast<std::int32_t>(WidenAscii(s + i, static_cast<std::size_t>(n - i), o));
    o += ascii;
    i += ascii;
    if (i == n) break;
    const std::uint32_t b = s[i];
    std::int32_t len = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
      len = 2;
      cp = b & 0x1F;
      min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      cp = b & 0x0F;
      min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      cp = b & 0x07;
      min = 0x10000;
    }
    bool ok = len > 0 && i + len <= n;
    // Continuation bytes add six bits each: for E2 82 AC the lead gives cp 2, then 0x82, then
    // 0x20AC.
    for (std::int32_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // min rejects overlong forms, such as C0 80 for zero. Only one byte is skipped, so the bytes
    // after it are examined afresh and C0 80 ends up as two U+FFFD.
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *o++ = 0xFFFD;
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which splits into D83D and DE00. Four bytes give two units, so
      // the output still never outgrows the input.
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
    i += len;
  }
  return static_cast<std::int32_t>(o - out);
}

}  // namespace

TXmlStreamReader::TXmlStreamReader(rtl::TStream& stream, bool) : stream_(stream), bytes_(kByteBufferSize) {}

TXmlStreamReader::TXmlStreamReader(rtl::TStream& stream) : TXmlStreamReader(stream, true) {
  mode_ = 1;
  // An empty stream raises nothing and stays in UTF-8 mode; one or two bytes are refused as no
  // XML.
  const std::int64_t left = stream_.Size() - stream_.Position();
  if (left > 0) {
    if (left < 3) RaiseBaseException(kInvalidXmlFile);
    std::uint8_t head[2];
    const std::int32_t got = stream_.Read(head, 2);
    if (got < 2) RaiseBaseException(kInvalidXmlFile);
    bool content = true;
    switch (head[0]) {
      case 0xEF: {
        std::uint8_t third;
        stream_.Read(&third, 1);
        content = false;
        break;
      }
      case 0xFF:
        mode_ = 2;
        content = false;
        break;
      case 0xFE:
        mode_ = 3;
        content = false;
        break;
      case 0x00:
        mode_ = 3;
        break;
      // Without a byte-order mark the first character tells: "<" followed by a zero byte is
      // little-endian UTF-16, while a leading zero byte, handled above, is big-endian.
      case 0x3C:
        mode_ = head[1] == 0 ? 2 : 1;
        break;
      default:
        break;
    }
    if (content) {
      // These two bytes are content, not a mark, so they go back in front of what FillBuffer reads
      // next.
      bytes_[0] = head[0];
      bytes_[1] = head[1];
      byte_count_ = 2;
    }
  }
  InitChars(mode_ == 1 ? kByteBufferSize + 1 : kByteBufferSize / 2 + 1);
}

std::unique_ptr<TXmlStreamReader> TXmlStreamReader::CreateNoXML(rtl::TStream& stream,
                                                                const TEncoding& encoding, bool detectBom) {
  std::unique_ptr<TXmlStreamReader> r(new TXmlStreamReader(stream, true));
  const std::int32_t page = encoding.CodePage();
  std::int32_t bomPage = 0;
  if (stream.Size() - stream.Position() >= 3) {
    std::uint8_t b[3];
    const std::int32_t got = stream.Read(b, 2);
    std::int32_t kept = got;
    // A mark is dropped when detection is on or when it matches the caller's own encoding;
    // otherwise its bytes stay in the data. A recognised mark overrides the encoding passed in.
    if (got == 2 && b[0] == 0xFF && b[1] == 0xFE && (detectBom || page == rtl::kCpUtf16LE)) {
      bomPage = rtl::kCpUtf16LE;
      kept = 0;
    } else if (got == 2 && b[0] == 0xFE && b[1] == 0xFF && (detectBom || page == rtl::kCpUtf16BE)) {
      bomPage = rtl::kCpUtf16BE;
      kept = 0;
    } else if (got == 2 && b[0] == 0xEF && b[1] == 0xBB && (detectBom || page == rtl::kCpUtf8)) {
      if (stream.Read(b + 2, 1) == 1) {
        if (b[2] == 0xBF) {
          bomPage = rtl::kCpUtf8;
          kept = 0;
        } else {
          kept = 3;
        }
      }
    }
    std::copy(b, b + kept, r->bytes_.begin());
    r->byte_count_ = kept;
  }
  const std::int32_t used = bomPage != 0 ? bomPage : page;
  if (used == rtl::kCpUtf16LE) {
    r->mode_ = 2;
  } else if (used == rtl::kCpUtf16BE) {
    r->mode_ = 3;
  } else if (used == rtl::kCpUtf8) {
    r->mode_ = 1;
  } else {
    r->mode_ = 0;
    r->encoding_ = &encoding;
  }
  r->InitChars(r->mode_ == 2 || r->mode_ == 3 ? kByteBufferSize / 2 + 1 : kByteBufferSize + 1);
  return r;
}

TXmlStreamReader::~TXmlStreamReader() = default;

void TXmlStreamReader::InitChars(std::int32_t capacity) {
  // One more for the put-back slot at position 0.
  chars_.assign(static_cast<std::size_t>(capacity) + 1, u'\0');
  pos_ = 1;
  end_ = 1;
}

void TXmlStreamReader::RaiseEnd() { RaiseBaseException(kEndOfXmlFile); }

void TXmlStreamReader::Backup(char16_t c) {
  // Position 0 is reached when a refill came between reading c and putting it back. The buffer no
  // longer holds c then, so it is stored in the spare slot; otherwise it is still in place.
  --pos_;
  if (pos_ == 0) chars_[0] = c;
}

std::u16string TXmlStreamReader::NextString(std::int32_t count) {
  std::u16string s;
  s.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (std::int32_t i = 0; i < count; ++i) s += NextChar();
  return s;
}

void TXmlStreamReader::FillBuffer() {
  if (!exhausted_) {
    const std::int32_t want = kByteBufferSize - byte_count_;
    std::int32_t got = 0;
    // A read may return less than asked for, so the loop goes on until the buffer is full or
    // nothing more comes. Without it a short read would count as the end, since got below want
    // sets exhausted_ for good.
    while (got < want) {
      const std::int32_t n = stream_.Read(bytes_.data() + byte_count_ + got, want - got);
      if (n <= 0) break;
      got += n;
    }
    if (got < want) exhausted_ = true;
    byte_count_ += got;
  }
  std::int32_t usable = byte_count_;
  std::int32_t decoded = 0;
  char16_t* out = chars_.data() + 1;
  const std::int32_t capacity = static_cast<std::int32_t>(chars_.size()) - 1;
  switch (mode_) {
    case 1: {
      if (!exhausted_ && usable > 0) {
        // A sequence cut by the block end waits for the next block.
        std::int32_t k = usable;
        while (k > 0 && usable - k < 3 && (bytes_[static_cast<std::size_t>(k - 1)] & 0xC0) == 0x80) --k;
        if (k > 0 && (bytes_[static_cast<std::size_t>(k - 1)] & 0xC0) == 0xC0) usable = k - 1;
      }
      decoded = DecodeUtf8(bytes_.data(), usable, out);
      break;
    }
    case 2:
    case 3: {
      // Clearing the lowest bit keeps an odd byte back until its partner arrives.
      usable = std::min(usable & ~1, (capacity - 1) * 2);
      const bool le = mode_ == 2;
      for (std::int32_t i = 0; i < usable; i += 2) {
        const auto lo = bytes_[static_cast<std::size_t>(le ? i : i + 1)];
        const auto hi = bytes_[static_cast<std::size_t>(le ? i + 1 : i)];
        out[decoded++] = static_cast<char16_t>(lo | hi << 8);
      }
      break;
    }
    default: {
      if (usable == 0) break;
      // A multi-byte character cut by the block end decodes with the next block.
      std::u16string text;
      std::int32_t n = usable;
      // An empty result is taken as a failed decode, so up to three bytes are dropped from the end
      // and tried again. On the last block the first try stands.
      for (; n > 0 && n > usable - 4; --n) {
        text =
            encoding_->GetString(std::span<const std::uint8_t>(bytes_.data(), static_cast<std::size_t>(n)));
        if (!text.empty() || exhausted_) break;
      }
      if (text.empty()) RaiseBaseException(kInvalidCharsForEncoding);
      if (static_cast<std::int32_t>(text.size()) >= capacity) RaiseBaseException(kUnexpectedError);
      text.copy(out, text.size());
      decoded = static_cast<std::int32_t>(text.size());
      usable = n;
      break;
    }
  }
  // The undecoded bytes must move to the front, because the next read appends at byte_count_.
  const std::int32_t rest = byte_count_ - usable;
  if (rest > 0) std::memmove(bytes_.data(), bytes_.data() + usable, static_cast<std::size_t>(rest));
  byte_count_ = rest;
  pos_ = 1;
  end_ = 1 + decoded;
}

std::u16string TXmlStreamReader::ReadLine(bool& atEnd) {
  std::u16string line;
  // atEnd is set only when no character was left at the call, so an empty line and a last line
  // without a line break both come back with atEnd false.
  atEnd = Eof();
  if (atEnd) return line;
  while (!Eof()) {
    const char16_t c = NextCharNotEOF();
    if (c == u'\n') return line;
    if (c == u'\r') {
      // Eof() refills if the carriage return was the block's last character, so a CR LF pair split
      // between blocks still ends one line.
      if (!Eof()) {
        const char16_t d = NextCharNotEOF();
        if (d != u'\n') Backup(d);
      }
      return line;
    }
    line += c;
  }
  return line;
}

// ---------------------------------------------------------------------------------------------

TTabulonStreamReader::TTabulonStreamReader(rtl::TStream& stream, const TEncoding& encoding, bool detectBom)
    : reader_(TXmlStreamReader::CreateNoXML(stream, encoding, detectBom)) {}

TTabulonStreamReader::~TTabulonStreamReader() { Close(); }

// Drops the reader but leaves the stream alone. Peek and Read then give -1 and ReadLine gives
// false; closing twice does no harm.
void TTabulonStreamReader::Close() { reader_.reset(); }

std::int32_t TTabulonStreamReader::Peek() {
  if (reader_ == nullptr || reader_->Eof()) return -1;
  return reader_->PeekChar();
}

std::int32_t TTabulonStreamReader::Read() {
  if (reader_ == nullptr || reader_->Eof()) return -1;
  return reader_->NextCharNotEOF();
}

std::int32_t TTabulonStreamReader::Read(char16_t*, std::int32_t, std::int32_t) {
  RaiseBaseException(kMethodNotImplemented);
}

std::int32_t TTabulonStreamReader::ReadBlock(char16_t*, std::int32_t, std::int32_t) {
  RaiseBaseException(kMethodNotImplemented);
}

bool TTabulonStreamReader::ReadLine(std::u16string& line) {
  line.clear();
  if (reader_ == nullptr) return false;
  bool atEnd = false;
  line = reader_->ReadLine(atEnd);
  return !atEnd;
}

std::u16string TTabulonStreamReader::ReadToEnd() { RaiseBaseException(kMethodNotImplemented); }

}  // namespace tabulon
