#pragma once
// The protection object of a workbook interface object (open password, methods for encrypted
// saves, password handler), the arguments of the password event and a sheet's protected ranges.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/protection_options.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TExcelFile;

// The method of a binary save with a password.
enum class TEncryptionType : std::int32_t { Xor = 0, Standard = 1 };
// The cipher of an Open XML save with a password.
enum class TEncryptionAlgorithm : std::int32_t { AES_128 = 0, AES_192 = 1, AES_256 = 2 };

class TOnPasswordEventArgs : public TTabulonObject {
 public:
  explicit TOnPasswordEventArgs(TExcelFile* xls) : xls_(xls) {}
  // Empty when raised; the handler writes the password to try.
  std::u16string Password;
  TExcelFile* Get_Xls() const { return xls_; }

 private:
  TExcelFile* xls_;
};

using TOnPasswordEvent = std::function<void(TOnPasswordEventArgs&)>;

class TProtection : public TTabulonObject {
 public:
  explicit TProtection(TExcelFile* owner) : owner_(owner) {}

  TEncryptionType EncryptionType = TEncryptionType::Standard;
  TEncryptionAlgorithm EncryptionAlgorithm = TEncryptionAlgorithm::AES_128;
  std::u16string OpenPassword;
  TOnPasswordEvent OnPassword;

  const std::u16string& Get_OpenPassword() const { return OpenPassword; }
  TExcelFile* Owner() const { return owner_; }
  // Calls the handler, when there is one; it may change only the arguments' password.
  void DoOnPassword(TOnPasswordEventArgs& args) const;
  bool AssignedOnPassword() const { return static_cast<bool>(OnPassword); }
  // Asked of the owning workbook, whose records hold them.
  bool Get_RecommendReadOnly() const;
  bool Get_HasWorkbookPassword() const;
  bool Get_HasSharedWorkbookPassword() const;

 private:
  TExcelFile* owner_;
};

// A sheet's protected ranges in order, with their names unique without regard to case.
class TProtectedRangeList : public TTabulonObject {
 public:
  // Validates and appends a copy; nothing changes when it fails.
  void Add(const TProtectedRange& range);
  void Delete(std::int32_t index);
  void Clear();
  std::int32_t Get_Count() const { return static_cast<std::int32_t>(ranges_.size()); }
  // A copy: changing it leaves the list alone.
  TProtectedRange Get_Item(std::int32_t index) const;
  // Every range added again, each validated again.
  std::unique_ptr<TProtectedRangeList> Clone() const;
  // index -1 when adding; else the position the range would replace. Core errors 167 (no name),
  // 170 (a name ValidateName refuses) and 169 (a name already taken).
  void Validate(const TProtectedRange& range, std::int32_t index) const;
  // A letter first; then letters, digits, "_", "." and spaces.
  static bool ValidateName(std::u16string_view name);

 private:
  struct NoCase {
    std::size_t operator()(const std::u16string& s) const;
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };
  std::vector<TProtectedRange> ranges_;
  std::unordered_map<std::u16string, TProtectedRange, NoCase, NoCase> byName_;
};

}  // namespace tabulon
