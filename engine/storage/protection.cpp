/*
 * Passes workbook questions on to the owner and keeps a sheet's protected ranges in two
 * containers: a vector for their order and a map for finding names without regard to case. Each
 * container holds its own clone of a range, so adding, deleting and clearing must change both
 * together.
 */
#include "engine/storage/protection.h"

#include "engine/core/excel_file.h"
#include "engine/core/messages.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"

namespace tabulon {

namespace {

constexpr TbnErr kParameterNull{167};
constexpr TbnErr kRangeNameExists{169};
constexpr TbnErr kRangeNameInvalid{170};

}  // namespace

void TProtection::DoOnPassword(TOnPasswordEventArgs& args) const {
  if (OnPassword) OnPassword(args);
}

// The owner is used unchecked in these three, so it must be set and outlive this object.
bool TProtection::Get_RecommendReadOnly() const { return owner_->Get_RecommendReadOnly(); }
bool TProtection::Get_HasWorkbookPassword() const { return owner_->Get_HasWorkbookPassword(); }
bool TProtection::Get_HasSharedWorkbookPassword() const { return owner_->Get_HasSharedWorkbookPassword(); }

// Must fold case exactly as the comparison does, or names that compare equal could land in
// different buckets.
std::size_t TProtectedRangeList::NoCase::operator()(const std::u16string& s) const {
  return std::hash<std::u16string>()(String_ToUpperInvariant(s));
}

bool TProtectedRangeList::NoCase::operator()(const std::u16string& a, const std::u16string& b) const {
  return String_ToUpperInvariant(a) == String_ToUpperInvariant(b);
}

// "Q1 total" passes, while "1st" fails on its first character.
bool TProtectedRangeList::ValidateName(std::u16string_view name) {
  if (name.empty() || !Char_IsLetter(name[0])) return false;
  for (char16_t c : name) {
    if (!Char_IsLetterOrDigit(c) && c != u'_' && c != u'.' && c != u' ') return false;
  }
  return true;
}

void TProtectedRangeList::Validate(const TProtectedRange& range, std::int32_t index) const {
  // Tested apart because ValidateName refuses an empty name too, which would give the other error.
  if (range.Name.empty()) TTbnMessages::ThrowException(kParameterNull, {u"range.Name"});
  if (!ValidateName(range.Name)) TTbnMessages::ThrowException(kRangeNameInvalid, {range.Name});
  const auto it = byName_.find(range.Name);
  if (it == byName_.end()) return;
  // A range may keep its name when it replaces itself: the holder of the name must equal the range
  // at index.
  if (index < 0 || index >= Get_Count() || !it->second.Equals(ranges_[static_cast<std::size_t>(index)]))
    TTbnMessages::ThrowException(kRangeNameExists, {range.Name});
}

void TProtectedRangeList::Add(const TProtectedRange& range) {
  // Comes first because emplace ignores a name already present, which would leave the vector one
  // entry ahead of the map.
  Validate(range, -1);
  ranges_.push_back(range.Clone());
  byName_.emplace(range.Name, range.Clone());
}

void TProtectedRangeList::Delete(std::int32_t index) {
  const auto i = static_cast<std::size_t>(index);
  if (index < 0 || i >= ranges_.size())
    TTbnMessages::ThrowException(TbnErr{5}, {u"index", index, 0, Get_Count() - 1});
  // The map goes first, as its key is read from the vector element erased next.
  byName_.erase(ranges_[i].Name);
  ranges_.erase(ranges_.begin() + index);
}

void TProtectedRangeList::Clear() {
  ranges_.clear();
  byName_.clear();
}

TProtectedRange TProtectedRangeList::Get_Item(std::int32_t index) const {
  if (index < 0 || index >= Get_Count())
    TTbnMessages::ThrowException(TbnErr{5}, {u"index", index, 0, Get_Count() - 1});
  return ranges_[static_cast<std::size_t>(index)].Clone();
}

std::unique_ptr<TProtectedRangeList> TProtectedRangeList::Clone() const {
  auto result = std::make_unique<TProtectedRangeList>();
  for (const TProtectedRange& r : ranges_) result->Add(r);
  return result;
}

}  // namespace tabulon
