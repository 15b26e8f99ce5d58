#pragma once
// The abstract text writer the engine writes text through (XML parts, Base64, string collectors).
#include <cstdint>
#include <span>
#include <string_view>

namespace tabulon {

// Writers raise "Not implemented." for the kinds the engine never writes through them.
class TTextWriter {
 public:
  TTextWriter() = default;
  virtual ~TTextWriter() = default;
  TTextWriter(const TTextWriter&) = delete;
  TTextWriter& operator=(const TTextWriter&) = delete;

  virtual void Close() = 0;
  virtual void Flush() = 0;
  virtual void Write(bool value) = 0;
  virtual void Write(char16_t value) = 0;
  virtual void Write(std::span<const char16_t> chars) = 0;
  virtual void Write(double value) = 0;
  virtual void Write(std::int32_t value) = 0;
  virtual void Write(std::int64_t value) = 0;
  virtual void Write(float value) = 0;
  virtual void Write(std::u16string_view value) = 0;
  virtual void Write(std::uint32_t value) = 0;
  virtual void Write(std::uint64_t value) = 0;
  virtual void Write(std::span<const char16_t> chars, std::int32_t index, std::int32_t count) = 0;
  virtual void WriteLine() = 0;
  // A literal would otherwise take the bool form.
  void Write(const char16_t* text) { Write(std::u16string_view(text)); }
  void WriteLine(bool v) { WriteThenLine(v); }
  void WriteLine(char16_t v) { WriteThenLine(v); }
  void WriteLine(std::span<const char16_t> v) { WriteThenLine(v); }
  void WriteLine(double v) { WriteThenLine(v); }
  void WriteLine(std::int32_t v) { WriteThenLine(v); }
  void WriteLine(std::int64_t v) { WriteThenLine(v); }
  void WriteLine(float v) { WriteThenLine(v); }
  void WriteLine(std::u16string_view v) { WriteThenLine(v); }
  void WriteLine(std::uint32_t v) { WriteThenLine(v); }
  void WriteLine(std::uint64_t v) { WriteThenLine(v); }
  void WriteLine(std::span<const char16_t> chars, std::int32_t index, std::int32_t count) {
    Write(chars, index, count);
    WriteLine();
  }

 private:
  template <typename T>
  void WriteThenLine(T v) {
    Write(v);
    WriteLine();
  }
};

}  // namespace tabulon
