#pragma once
// Bytes to UTF-16 in large blocks for the XML reader (encoding detected from the first bytes) and
// for delimited-text import (encoding chosen by the caller).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rtl {
class TStream;
}  // namespace rtl

namespace tabulon {

class TEncoding;

inline constexpr char16_t kInvalidXmlFile[] = u"Invalid XML file.";
inline constexpr char16_t kEndOfXmlFile[] = u"Reached the end of the xml file.";
inline constexpr char16_t kInvalidCharsForEncoding[] =
    u"The file has invalid characters for the encoding used.";
inline constexpr char16_t kUnexpectedError[] = u"Unexpected error.";
inline constexpr char16_t kMethodNotImplemented[] = u"Method not implemented.";

class TXmlStreamReader {
 public:
  static constexpr std::int32_t kByteBufferSize = 0x8300;

  // For XML: UTF-8 or UTF-16 by the first bytes.
  explicit TXmlStreamReader(rtl::TStream& stream);
  // For text import: the caller's encoding (not owned, must outlive the reader) unless a byte-order
  // mark says otherwise.
  static std::unique_ptr<TXmlStreamReader> CreateNoXML(rtl::TStream& stream, const TEncoding& encoding,
                                                       bool detectBom);
  ~TXmlStreamReader();
  TXmlStreamReader(const TXmlStreamReader&) = delete;
  TXmlStreamReader& operator=(const TXmlStreamReader&) = delete;

  bool Eof() {
    if (pos_ < end_) return false;
    FillBuffer();
    return pos_ >= end_;
  }
  char16_t NextChar() {
    if (pos_ >= end_ && CharsInBuffer() == 0) RaiseEnd();
    return chars_[static_cast<std::size_t>(pos_++)];
  }
  char16_t NextCharNotEOF() { return chars_[static_cast<std::size_t>(pos_++)]; }
  char16_t PeekChar() {
    if (pos_ >= end_ && CharsInBuffer() == 0) RaiseEnd();
    return chars_[static_cast<std::size_t>(pos_)];
  }
  void MoveNext() { ++pos_; }
  void Backup(char16_t c);
  std::u16string NextString(std::int32_t count);
  // The characters available from Position(); refills first when none is left. 0 means the end.
  std::int32_t CharsInBuffer() {
    if (pos_ >= end_) FillBuffer();
    return end_ - pos_;
  }
  std::u16string ReadLine(bool& atEnd);

  // Direct access for the XML reader's scans.
  const char16_t* Buffer() const { return chars_.data(); }
  std::int32_t Position() const { return pos_; }
  void SetPosition(std::int32_t pos) { pos_ = pos; }
  std::int32_t End() const { return end_; }

  // 0 any encoding, 1 UTF-8, 2 UTF-16LE, 3 UTF-16BE.
  std::int32_t Mode() const { return mode_; }

 private:
  TXmlStreamReader(rtl::TStream& stream, bool);
  void FillBuffer();
  void InitChars(std::int32_t capacity);
  [[noreturn]] static void RaiseEnd();

  rtl::TStream& stream_;
  const TEncoding* encoding_ = nullptr;
  std::int32_t mode_ = 1;
  std::vector<std::uint8_t> bytes_;
  std::int32_t byte_count_ = 0;
  std::vector<char16_t> chars_;
  std::int32_t pos_ = 1;
  std::int32_t end_ = 1;
  bool exhausted_ = false;
};

// The abstract text reader of the delimited-text import.
class TTextReader {
 public:
  TTextReader() = default;
  virtual ~TTextReader() = default;
  TTextReader(const TTextReader&) = delete;
  TTextReader& operator=(const TTextReader&) = delete;

  virtual void Close() = 0;
  virtual std::int32_t Peek() = 0;
  virtual std::int32_t Read() = 0;
  virtual std::int32_t Read(char16_t* buffer, std::int32_t index, std::int32_t count) = 0;
  virtual std::int32_t ReadBlock(char16_t* buffer, std::int32_t index, std::int32_t count) = 0;
  // False at the end of the data.
  virtual bool ReadLine(std::u16string& line) = 0;
  virtual std::u16string ReadToEnd() = 0;
};

class TTabulonStreamReader : public TTextReader {
 public:
  TTabulonStreamReader(rtl::TStream& stream, const TEncoding& encoding, bool detectBom);
  ~TTabulonStreamReader() override;

  void Close() override;
  std::int32_t Peek() override;
  std::int32_t Read() override;
  std::int32_t Read(char16_t* buffer, std::int32_t index, std::int32_t count) override;
  std::int32_t ReadBlock(char16_t* buffer, std::int32_t index, std::int32_t count) override;
  bool ReadLine(std::u16string& line) override;
  std::u16string ReadToEnd() override;

 private:
  std::unique_ptr<TXmlStreamReader> reader_;
};

}  // namespace tabulon
