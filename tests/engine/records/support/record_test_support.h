#pragma once
// What the record tests share: a record output stream that remembers which bytes went out through
// the raw (never encrypted) write, a Pocket Excel stream that collects bytes, and a save helper.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "engine/records/pxl_stream.h"

namespace tabulon::testing {

using Bytes = std::vector<std::uint8_t>;

// Every byte written, with a parallel flag that is true for bytes of headers and raw writes.
class TRawTrackingStream : public MemOle2 {
 public:
  void WriteHeader(std::uint16_t id, std::uint16_t size) override {
    MemOle2::WriteHeader(id, size);
    raw.insert(raw.end(), 4, true);
  }
  void Write16(std::uint16_t value) override {
    MemOle2::Write16(value);
    raw.insert(raw.end(), 2, false);
  }
  void Write32(std::uint32_t value) override {
    MemOle2::Write32(value);
    raw.insert(raw.end(), 4, false);
  }
  void Write32(std::int32_t value) override { Write32(static_cast<std::uint32_t>(value)); }
  void WriteMem(const void* buffer, std::int32_t count) override {
    MemOle2::WriteMem(buffer, count);
    raw.insert(raw.end(), static_cast<std::size_t>(count), false);
  }
  void Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override {
    MemOle2::WriteRaw(data, offset, count);
    if (count > 0) raw.insert(raw.end(), static_cast<std::size_t>(count), false);
  }
  void Write(std::span<const std::uint8_t> data, std::int32_t count) override { Write(data, 0, count); }
  void WriteRaw(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override {
    MemOle2::WriteRaw(data, offset, count);
    if (count > 0) raw.insert(raw.end(), static_cast<std::size_t>(count), true);
  }
  void WriteRaw(std::span<const std::uint8_t> data, std::int32_t count) override { WriteRaw(data, 0, count); }

  std::vector<bool> raw;
};

class TBytePxlStream : public TPxlStream {
 public:
  void WriteByte(std::uint8_t value) override { bytes.push_back(value); }
  void Write16(std::uint16_t value) override {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  void Write(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) override {
    bytes.insert(bytes.end(), data.begin() + offset, data.begin() + offset + count);
  }
  void WriteString8(const std::u16string& text) override {
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    Chars(text);
  }
  void WriteString16(const std::u16string& text) override {
    Write16(static_cast<std::uint16_t>(text.size()));
    Chars(text);
  }
  Bytes bytes;

 private:
  void Chars(const std::u16string& text) {
    for (char16_t c : text) Write16(c);
  }
};

// The records read nothing of the Pocket Excel save context, which is not part of the engine yet:
// they get a reference that names no object they could use.
inline TPxlSaveData& UnusedPxlSaveData() {
  alignas(std::max_align_t) static unsigned char storage[64];
  return *reinterpret_cast<TPxlSaveData*>(storage);
}

inline Bytes Saved(const TBaseRecord& record, TSaveData& saveData) {
  MemOle2 out;
  record.SaveToStream(out, saveData, 0);
  return out.GetBytes();
}

inline Bytes Saved(const TBaseRecord& record) {
  TSaveData saveData;
  return Saved(record, saveData);
}

// What a class-level writer puts out.
template <typename F>
Bytes Written(F&& write) {
  MemOle2 out;
  write(static_cast<IDataStream&>(out));
  return out.GetBytes();
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace tabulon::testing
