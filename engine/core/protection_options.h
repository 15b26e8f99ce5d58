#pragma once
// What a workbook, a shared workbook and a sheet protect, and the user ranges that a password or a
// user list unlocks on a protected sheet. Values, copied in and out of the workbook interface.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/cell_range.h"

namespace tabulon {

struct TWorkbookProtectionOptions {
  bool Window = false;
  bool Structure = false;
  static TWorkbookProtectionOptions Create() { return {}; }
  friend bool operator==(const TWorkbookProtectionOptions&, const TWorkbookProtectionOptions&) = default;
};

struct TSharedWorkbookProtectionOptions {
  bool SharingWithTrackChanges = false;
  static TSharedWorkbookProtectionOptions Create() { return {}; }
  friend bool operator==(const TSharedWorkbookProtectionOptions&,
                         const TSharedWorkbookProtectionOptions&) = default;
};

// The first three say what is protected; the others what a user may still do on a protected sheet.
struct TSheetProtectionOptions {
  bool Contents = false;
  bool Objects = false;
  bool Scenarios = false;
  bool FormatCells = false;
  bool FormatColumns = false;
  bool FormatRows = false;
  bool InsertColumns = false;
  bool InsertRows = false;
  bool InsertHyperlinks = false;
  bool DeleteColumns = false;
  bool DeleteRows = false;
  bool SelectLockedCells = false;
  bool SortCellRange = false;
  bool EditAutoFilters = false;
  bool EditPivotTables = false;
  bool SelectUnlockedCells = false;

  static constexpr std::int32_t FieldCount = 16;
  static TSheetProtectionOptions Create() { return {}; }
  // Field i in the order above.
  bool Get(std::int32_t field) const;
  void Set(std::int32_t field, bool value);
  friend bool operator==(const TSheetProtectionOptions&, const TSheetProtectionOptions&) = default;
};

// A range of a protected sheet that a password or a user list unlocks.
class TProtectedRange {
 public:
  static TProtectedRange Create() { return {}; }
  TProtectedRange Clone() const { return *this; }

  const std::u16string& Get_Password() const { return password_; }
  void Set_Password(std::u16string value) { password_ = std::move(value); }
  const std::vector<TXlsCellRange>& Get_Ranges() const { return ranges_; }
  // A null range at index i: core error 167 with "aRanges[i]".
  void Set_Ranges(std::span<const TXlsCellRange> ranges);
  std::u16string Name;
  const std::u16string& Get_PasswordHash() const { return passwordHash_; }
  // Clears the plain password.
  void Set_PasswordHash(std::u16string hex);
  // Kept for the workbook interface; neither file format reads or writes it.
  std::u16string UsersDescriptor;
  std::u16string SecurityDescriptor;
  const std::vector<std::uint8_t>& Get_SecurityDescriptorXLS() const { return securityDescriptorXLS_; }
  void Set_SecurityDescriptorXLS(std::span<const std::uint8_t> bytes) {
    securityDescriptorXLS_.assign(bytes.begin(), bytes.end());
  }

  bool Equals(const TProtectedRange& other) const;
  friend bool operator==(const TProtectedRange& a, const TProtectedRange& b) { return a.Equals(b); }
  static bool SameRanges(std::span<const TXlsCellRange> a, std::span<const TXlsCellRange> b);

 private:
  std::u16string password_;
  std::vector<TXlsCellRange> ranges_;
  std::u16string passwordHash_;
  std::vector<std::uint8_t> securityDescriptorXLS_;
};

}  // namespace tabulon
