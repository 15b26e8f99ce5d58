/*
 * Drives two independent passes over the same bytes, one after the other. The first has the
 * engine's own writer place them in a stream of a small hand-built compound file, then loads that
 * stream's properties, asks for each value as text and rewrites its file times. The second cuts
 * the bytes into a FILEPASS body and a run of records, and decodes and re-encodes the records
 * under two passwords. Engine exceptions end a pass quietly, while a record that does not survive
 * the round trip traps.
 */
#pragma once
// One fuzz input read as a property-set stream (inside a compound file the engine writes around it)
// and as FILEPASS followed by records decoded by the loader's rules. Only the engine's errors may
// come out. Shared by the fuzz target and its corpus replay test.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/records/encryption_data.h"
#include "engine/storage/file_pass_record.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/ole2_properties.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"

namespace fuzz_property_set {

// A compound file holding one empty stream: header, one FAT sector, one directory sector.
inline std::vector<std::uint8_t> EmptyCompoundFile(const std::u16string& streamName) {
  // Three 512-byte blocks: the header at 0, the FAT at 512 and the directory, which is sector 1,
  // at 1024. Zero filling also leaves the stream's size at 0.
  std::vector<std::uint8_t> b(512 * 3, 0);
  auto put32 = [&](std::size_t p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[p + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  auto put16 = [&](std::size_t p, std::uint16_t v) {
    b[p] = static_cast<std::uint8_t>(v);
    b[p + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy_n(signature, 8, b.begin());
  put16(0x18, 0x3E);
  put16(0x1A, 3);
  put16(0x1C, 0xFFFE);
  put16(0x1E, 9);
  put16(0x20, 6);
  put32(0x2C, 1);           // FAT sectors
  put32(0x30, 1);           // directory start
  put32(0x38, 4096);        // mini stream cut-off
  put32(0x3C, 0xFFFFFFFE);  // no mini FAT
  put32(0x44, 0xFFFFFFFE);  // no DIFAT sectors
  put32(0x4C, 0);           // the FAT is sector 0
  for (std::size_t p = 0x50; p < 512; p += 4) put32(p, 0xFFFFFFFF);
  for (std::size_t p = 512; p < 1024; p += 4) put32(p, 0xFFFFFFFF);
  // The FAT's first two entries describe sectors 0 and 1: the FAT itself, then the directory as a
  // chain of one sector.
  put32(512, 0xFFFFFFFD);
  put32(516, 0xFFFFFFFE);
  const std::u16string root = u"Root Entry";
  for (std::size_t i = 0; i < root.size(); ++i) put16(1024 + 2 * i, root[i]);
  // The links of the four 128-byte entries must say "none", since a zero would point at entry 0.
  // The root's child link is set after this loop, which would otherwise overwrite it.
  for (std::size_t e = 0; e < 4; ++e) {
    const std::size_t at = 1024 + e * 128;
    put32(at + 0x44, 0xFFFFFFFF);
    put32(at + 0x48, 0xFFFFFFFF);
    put32(at + 0x4C, 0xFFFFFFFF);
  }
  put16(1024 + 0x40, static_cast<std::uint16_t>((root.size() + 1) * 2));
  b[1024 + 0x42] = 5;
  b[1024 + 0x43] = 1;
  put32(1024 + 0x74, 0xFFFFFFFE);
  put32(1024 + 0x4C, 1);
  const std::size_t entry = 1024 + 128;
  for (std::size_t i = 0; i < streamName.size() && i < 31; ++i) put16(entry + 2 * i, streamName[i]);
  // The length is in bytes and counts the closing zero, so a name of 19 units gives 40. Names are
  // cut at 31 units to fit the 64-byte field.
  put16(entry + 0x40, static_cast<std::uint16_t>((std::min<std::size_t>(streamName.size(), 31) + 1) * 2));
  b[entry + 0x42] = 2;
  b[entry + 0x43] = 1;
  put32(entry + 0x74, 0xFFFFFFFE);
  return b;
}

inline void PropertySetSteps(std::span<const std::uint8_t> data) {
  const std::u16string name = std::u16string(1, u'\x05') + u"SummaryInformation";
  rtl::TMemoryStream file;
  {
    const std::vector<std::uint8_t> empty = EmptyCompoundFile(name);
    rtl::TMemoryStream source;
    source.Write(empty.data(), static_cast<std::int32_t>(empty.size()));
    source.SetPosition(0);
    // Building the file happens outside the try, so an exception from the writer escapes and fails
    // the run.
    tabulon::TOle2File writer(source);
    writer.PrepareForWrite(file, name, {});
    writer.WriteRaw(data, static_cast<std::int32_t>(data.size()));
    writer.FinishStream();
  }
  file.SetPosition(0);
  try {
    tabulon::TOle2File f(file);
    f.SelectStream(name);
    tabulon::TOle2Properties properties;
    properties.Load(f, false);
    for (std::uint32_t id : properties.Properties().Keys().ToArray()) properties.GetValueAsString(id);
    // Selected again so that the rewrite does not start from where loading left the stream.
    f.SelectStream(name);
    tabulon::TOle2Properties::SetFileTimes(f, 40000.5, true, 40001.5, true);
  } catch (const rtl::Exception&) {
  }
}

// The first two bytes give FILEPASS's body length; records follow it.
inline void FilePassSteps(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return;
  // Clamped to the bytes present: in a 12-byte input, a stated length of 16 becomes 10 and no
  // records remain.
  const std::size_t length = std::min<std::size_t>(data[0] | data[1] << 8, data.size() - 2);
  const std::vector<std::uint8_t> body(data.begin() + 2,
                                       data.begin() + 2 + static_cast<std::ptrdiff_t>(length));
  const std::span<const std::uint8_t> stream = data.subspan(2 + length);
  // Each password starts with fresh encryption data, and an exception under the first does not
  // stop the second.
  for (const char16_t* password : {u"", u"abc"}) {
    tabulon::TEncryptionData encryption;
    encryption.Password = password;
    try {
      tabulon::TFilePassRecord filePass(tabulon::kFilePassId, body);
      try {
        tabulon::OpenFilePass(encryption, filePass);
      } catch (const tabulon::ETabulonException&) {
        // A wrong password still leaves an engine to decode with.
        encryption.SetEngine(filePass.CreateEncryptionEngine(password));
      }
      tabulon::TEncryptionEngine& engine = *encryption.Engine();
      std::size_t p = 0;
      while (p + 4 <= stream.size()) {
        const std::uint16_t id = static_cast<std::uint16_t>(stream[p] | stream[p + 1] << 8);
        // A last record that claims more than is left is shortened; p + 4 is within the stream
        // here, so the subtraction cannot wrap.
        const std::size_t size =
            std::min<std::size_t>(stream[p + 2] | stream[p + 3] << 8, stream.size() - p - 4);
        const std::vector<std::uint8_t> record(stream.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                               stream.begin() + static_cast<std::ptrdiff_t>(p + 4 + size));
        const auto n = static_cast<std::int32_t>(size);
        // Records passed over here still advance p, so later ones keep their true stream
        // positions.
        if (id != 0x0809 && id != 0x00E1 && n > 0) {
          const std::vector<std::uint8_t> plain =
              engine.Decode(record, 0, static_cast<std::int64_t>(p + 4), n, n);
          std::vector<std::uint8_t> again = engine.Encode(plain, 0, static_cast<std::int64_t>(p + 4), n, n);
          // Both calls get the same position and length, so encoding must restore the record
          // exactly. A trap is used because the catch below cannot swallow it.
          if (again != record) __builtin_trap();
        }
        p += 4 + size;
      }
    } catch (const rtl::Exception&) {
    }
  }
}

inline void Run(std::span<const std::uint8_t> data) {
  PropertySetSteps(data);
  FilePassSteps(data);
}

}  // namespace fuzz_property_set
