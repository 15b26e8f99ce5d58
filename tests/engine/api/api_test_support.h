#pragma once
// Helpers of the workbook-object tests: error codes of a call, byte images of saves, scratch
// folders and the binary workbook stream inside a compound file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/storage/cfb_builder.h"

namespace apitest {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// The code (and text) of the core error the call raises; -1 for none, -2 for another error.
inline int CoreErrorOf(const std::function<void()>& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const tabulon::ETabulonCoreException& e) {
    if (message != nullptr) *message = rtl::Utf16ToUtf8(e.Message());
    return e.ErrorCode();
  } catch (...) {
    return -2;
  }
  return -1;
}

inline int XlsErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const tabulon::ETabulonXlsAdapterException& e) {
    return e.ErrorCode();
  } catch (...) {
    return -2;
  }
  return -1;
}

// The message of whatever the call raises; empty when it raises nothing.
inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const rtl::Exception& e) {
    return rtl::Utf16ToUtf8(e.Message());
  }
  return {};
}

inline std::u16string U16(const fs::path& p) { return rtl::Utf8ToUtf16(p.string()); }

inline Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& p, const Bytes& bytes) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every line of a text file, as std::getline splits it.
inline std::vector<std::string> ReadLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::unique_ptr<rtl::TMemoryStream> MemoryStream(const Bytes& bytes) {
  auto s = std::make_unique<rtl::TMemoryStream>();
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  s->SetPosition(0);
  return s;
}

inline Bytes SaveToBytes(tabulon::TXlsFile& xls, tabulon::TFileFormats format) {
  rtl::TMemoryStream out;
  xls.Save(out, format);
  return {out.Bytes().begin(), out.Bytes().end()};
}

// A scratch folder removed with everything in it.
class TScratch {
 public:
  TScratch() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("tbn-api-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TScratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Names of the files in the folder.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

// The bytes of one stream of a compound file.
inline Bytes StreamOf(const Bytes& compoundFile, const std::u16string& name) {
  auto in = MemoryStream(compoundFile);
  tabulon::TOle2File file(*in);
  file.SelectStream(name);
  Bytes data(static_cast<std::size_t>(file.Get_Length()));
  if (!data.empty()) file.Read(data.data(), static_cast<std::int32_t>(data.size()));
  return data;
}

// One binary record: id, length and body.
inline Bytes RecordBytes(std::uint16_t id, const Bytes& body) {
  Bytes r(4 + body.size());
  r[0] = static_cast<std::uint8_t>(id);
  r[1] = static_cast<std::uint8_t>(id >> 8);
  r[2] = static_cast<std::uint8_t>(body.size());
  r[3] = static_cast<std::uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), r.begin() + 4);
  return r;
}

// A compound file whose only stream holds the given workbook records under the given name.
inline Bytes CompoundFileWith(const std::u16string& streamName, const Bytes& records) {
  std::vector<cfbtest::Entry> entries(2);
  entries[0].name = u"Root Entry";
  entries[0].type = 5;
  entries[0].child = 1;
  entries[1].name = streamName;
  entries[1].data = records;
  return cfbtest::Build(entries).bytes;
}

// The offset of the body of the first record with the id in a record stream; npos when absent.
inline std::size_t FindRecordBody(const Bytes& records, std::uint16_t id) {
  std::size_t p = 0;
  while (p + 4 <= records.size()) {
    const std::uint16_t rid = static_cast<std::uint16_t>(records[p] | (records[p + 1] << 8));
    const std::size_t len = static_cast<std::size_t>(records[p + 2] | (records[p + 3] << 8));
    if (rid == id) return p + 4;
    p += 4 + len;
  }
  return std::string::npos;
}

// The FILEPASS record's encryption type in a saved binary workbook; -1 without one.
inline int FilePassType(const Bytes& file) {
  const Bytes records = StreamOf(file, u"Workbook");
  const std::size_t body = FindRecordBody(records, 0x002F);
  return body == std::string::npos ? -1 : records[body] | (records[body + 1] << 8);
}

}  // namespace apitest
