/*
 * Gives the sheet protection options access by number, and the protected ranges their checked
 * setters and their comparison.
 */
#include "engine/core/protection_options.h"

#include <algorithm>

#include "engine/core/messages.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {

namespace {

constexpr TbnErr kParameterNull{167};

// The position here is the field number of Get and Set, so 3 is FormatCells. A new option needs an
// entry here and a higher FieldCount; a count above the entries would leave null member pointers
// at the end.
bool TSheetProtectionOptions::*const kSheetFields[TSheetProtectionOptions::FieldCount] = {
    &TSheetProtectionOptions::Contents,         &TSheetProtectionOptions::Objects,
    &TSheetProtectionOptions::Scenarios,        &TSheetProtectionOptions::FormatCells,
    &TSheetProtectionOptions::FormatColumns,    &TSheetProtectionOptions::FormatRows,
    &TSheetProtectionOptions::InsertColumns,    &TSheetProtectionOptions::InsertRows,
    &TSheetProtectionOptions::InsertHyperlinks, &TSheetProtectionOptions::DeleteColumns,
    &TSheetProtectionOptions::DeleteRows,       &TSheetProtectionOptions::SelectLockedCells,
    &TSheetProtectionOptions::SortCellRange,    &TSheetProtectionOptions::EditAutoFilters,
    &TSheetProtectionOptions::EditPivotTables,  &TSheetProtectionOptions::SelectUnlockedCells,
};

}  // namespace

// The caller keeps field within 0 to FieldCount - 1.
bool TSheetProtectionOptions::Get(std::int32_t field) const { return this->*kSheetFields[field]; }

void TSheetProtectionOptions::Set(std::int32_t field, bool value) { this->*kSheetFields[field] = value; }

// The whole input is checked before anything is stored, so a null range leaves the old list as it
// was. An empty input clears the list.
void TProtectedRange::Set_Ranges(std::span<const TXlsCellRange> ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].IsNull()) {
      TTbnMessages::ThrowException(kParameterNull,
                                   {u"aRanges[" + IntToString(static_cast<std::int64_t>(i)) + u"]"});
    }
  }
  ranges_.assign(ranges.begin(), ranges.end());
}

// Set_Password does not clear the hash in return, so a caller who wants to keep both sets the hash
// first.
void TProtectedRange::Set_PasswordHash(std::u16string hex) {
  passwordHash_ = std::move(hex);
  password_.clear();
}

// Order and length count: the same ranges in another order are not equal.
bool TProtectedRange::SameRanges(std::span<const TXlsCellRange> a, std::span<const TXlsCellRange> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool TProtectedRange::Equals(const TProtectedRange& other) const {
  return password_ == other.password_ && Name == other.Name && passwordHash_ == other.passwordHash_ &&
         UsersDescriptor == other.UsersDescriptor && SecurityDescriptor == other.SecurityDescriptor &&
         SameRanges(ranges_, other.ranges_) && securityDescriptorXLS_ == other.securityDescriptorXLS_;
}

}  // namespace tabulon
