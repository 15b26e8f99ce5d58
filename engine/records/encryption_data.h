#pragma once
// The encryption state of one file being read or written, and the abstract engine through which
// record readers decode and record writers encode body bytes. Without an engine the file is not
// encrypted and bytes pass through unchanged.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/root_object.h"

namespace tabulon {

class TProtection;
class TOnPasswordEventArgs;
class TExcelFile;

// The password the binary format's methods use when none is given: the format's own published
// value, which every reader of the format tries, so it is no secret and not a setting.
inline constexpr std::u16string_view kDefaultWorkbookPassword = u"VelvetSweatshop";

// streamPosition is the offset in the workbook stream of the first byte passed; recordSize the
// body size of the record the bytes belong to.
class TEncryptionEngine : public TTabulonObject {
 public:
  virtual bool CheckHash(std::u16string_view password) = 0;
  // A new array as long as data; [start, start + count) transformed, every other byte zero.
  virtual std::vector<std::uint8_t> Decode(std::span<const std::uint8_t> data, std::int32_t start,
                                           std::int64_t streamPosition, std::int32_t count,
                                           std::int32_t recordSize) = 0;
  virtual std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data, std::int32_t start,
                                           std::int64_t streamPosition, std::int32_t count,
                                           std::int32_t recordSize) = 0;
  virtual std::uint16_t Encode(std::uint16_t value, std::int32_t recordSize, std::int64_t streamPosition) = 0;
  virtual std::uint32_t Encode(std::uint32_t value, std::int32_t recordSize, std::int64_t streamPosition) = 0;
  // In place.
  virtual void Encode(std::uint8_t* buffer, std::int32_t count, std::int64_t streamPosition,
                      std::int32_t recordSize) = 0;
  // The whole FILEPASS record announcing this engine, header included, and its length.
  virtual std::vector<std::uint8_t> GetFilePassRecord() = 0;
  virtual std::int32_t GetFilePassRecordLen() = 0;
};

class TEncryptionData : public TTabulonObject {
 public:
  // A file without a protection object: empty password, no engine.
  TEncryptionData();
  // The password starts as the protection object's open password; not owned, may be null.
  explicit TEncryptionData(TProtection* protection);
  ~TEncryptionData() override;

  std::u16string Password;
  // The body size announced by the record output stream's last header.
  std::int32_t CurrentRecordSize = 0;

  TEncryptionEngine* Engine() const { return engine_.get(); }
  // Frees the previous engine.
  void SetEngine(std::unique_ptr<TEncryptionEngine> engine);
  // The FILEPASS record's length, 0 while the file is not encrypted.
  std::int32_t TotalSize() const;
  TProtection* Protection() const { return protection_; }
  // Forwards to the protection object's handler; nothing without one.
  void OnPassword(TOnPasswordEventArgs& args);
  bool AssignedOnPassword() const;
  // The workbook owning the protection object, or null.
  TExcelFile* Get_Xls() const;

 private:
  TProtection* protection_ = nullptr;
  std::unique_ptr<TEncryptionEngine> engine_;
};

}  // namespace tabulon
