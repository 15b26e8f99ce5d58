/*
 * Fills, copies and compares small records for margins, printer data, data validation and text
 * bodies, and gathers the shape ids made by repeated copies. In TExcelObjectList the ids of the
 * copy in progress stay in CurrentShapeIds and move to copies_ when AddCopy sees the next id.
 * Copies must therefore arrive in order and without gaps, and CopyShapeIds looks in both places.
 */
#include "engine/core/object_records.h"

#include <algorithm>

#include "engine/core/generic_helpers.h"
#include "engine/core/hash_coder.h"
#include "engine/core/messages.h"
#include "engine/core/tbn_messages.h"

namespace tabulon {

TXlsMargins TXlsMargins::WithDefaults() const {
  constexpr double kSideDefault = 0.7480314960629921;
  constexpr double kTopBottomDefault = 0.984251968503937;
  TXlsMargins m = *this;
  // A negative margin counts as unset, while 0 is a real margin and stays.
  if (m.Left < 0) m.Left = kSideDefault;
  if (m.Right < 0) m.Right = kSideDefault;
  if (m.Top < 0) m.Top = kTopBottomDefault;
  if (m.Bottom < 0) m.Bottom = kTopBottomDefault;
  return m;
}

TPrinterDriverSettings TPrinterDriverSettings::Create(std::span<const std::uint8_t> data) {
  TPrinterDriverSettings s;
  // The bytes are copied, so the caller's buffer need not outlive the settings.
  s.data_.assign(data.begin(), data.end());
  return s;
}

void TExcelObjectList::Reverse() { std::reverse(Items.begin(), Items.end()); }

std::span<const std::vector<std::int64_t>> TExcelObjectList::Copies() const {
  // Holds finished copies only; the ids of the copy in progress are not among them.
  if (!copies_.has_value()) return {};
  return *copies_;
}

void TExcelObjectList::AddCopy(std::int32_t id, std::int64_t shapeId) {
  if (id == CurrentId) {
    CurrentShapeIds.push_back(shapeId);
    return;
  }
  // Compared in 64 bits so that CurrentId + 1 cannot overflow. While copy 2 is in progress, ids 2
  // and 3 are accepted, and 1 or 4 raises.
  if (static_cast<std::int64_t>(id) != static_cast<std::int64_t>(CurrentId) + 1) {
    TTbnMessages::ThrowException(TbnErr{0});
  }
  if (!copies_.has_value()) copies_.emplace();
  copies_->push_back(std::move(CurrentShapeIds));
  // A moved-from vector has unspecified contents, so it is emptied before the new copy uses it.
  CurrentShapeIds.clear();
  CurrentId = id;
  CurrentShapeIds.push_back(shapeId);
}

std::span<const std::int64_t> TExcelObjectList::CopyShapeIds(std::int32_t id) const {
  // The copy in progress is not in copies_ yet. With copies 0 and 1 finished and 2 in progress, id
  // 2 is answered here, 0 and 1 from copies_, and 3 gets an empty span. The spans view the list's
  // own storage, so a later AddCopy can invalidate them.
  if (id == CurrentId) return CurrentShapeIds;
  if (id < 0 || !copies_.has_value() || static_cast<std::size_t>(id) >= copies_->size()) return {};
  return (*copies_)[static_cast<std::size_t>(id)];
}

// Stores the arguments as given, without checking that the formulas suit the type or condition.
TDataValidationInfo TDataValidationInfo::Create(
    TDataValidationDataType validationType, TDataValidationConditionType condition,
    std::u16string firstFormula, std::u16string secondFormula, bool ignoreEmptyCells, bool inCellDropDown,
    bool listFlag, bool showErrorBox, std::u16string errorTitle, std::u16string errorText, bool showInputBox,
    std::u16string inputTitle, std::u16string inputText, TDataValidationIcon errorIcon) {
  TDataValidationInfo d;
  d.ValidationType = validationType;
  d.Condition = condition;
  d.FirstFormula = std::move(firstFormula);
  d.SecondFormula = std::move(secondFormula);
  d.IgnoreEmptyCells = ignoreEmptyCells;
  d.InCellDropDown = inCellDropDown;
  d.ListFlag = listFlag;
  d.ShowErrorBox = showErrorBox;
  d.ErrorTitle = std::move(errorTitle);
  d.ErrorText = std::move(errorText);
  d.ShowInputBox = showInputBox;
  d.InputTitle = std::move(inputTitle);
  d.InputText = std::move(inputText);
  d.ErrorIcon = errorIcon;
  return d;
}

TBodyPr::TBodyPr(const std::int64_t& leftInset, const std::int64_t& topInset, const std::int64_t& rightInset,
                 const std::int64_t& bottomInset, std::int32_t anchorCode, bool anchorCenter, bool upright,
                 std::u16string vert, bool wrap, bool autoFit)
    : LeftInset(leftInset),
      TopInset(topInset),
      RightInset(rightInset),
      BottomInset(bottomInset),
      AnchorCode(anchorCode),
      AnchorCenter(anchorCenter),
      Upright(upright),
      Vert(std::move(vert)),
      Wrap(wrap),
      AutoFit(autoFit) {}

bool TBodyPr::Equals(const TTabulonObject* other) const {
  const TBodyPr* o = TryCast<const TBodyPr>::Convert(other);
  if (o == nullptr) return false;
  return LeftInset == o->LeftInset && TopInset == o->TopInset && RightInset == o->RightInset &&
         BottomInset == o->BottomInset && AnchorCode == o->AnchorCode && AnchorCenter == o->AnchorCenter &&
         Upright == o->Upright && Vert == o->Vert && Wrap == o->Wrap && AutoFit == o->AutoFit;
}

// Hashes the same fields that Equals compares, so equal objects hash alike. A field hashed here
// but left out of Equals would break that.
std::int32_t TBodyPr::GetHashCode() const {
  return HashCoder::GetHashObj({LeftInset, TopInset, RightInset, BottomInset, AnchorCode, AnchorCenter,
                                Upright, std::u16string_view(Vert), Wrap, AutoFit});
}

// The arguments follow the constructor's order: left, top, right, bottom. Swapping two insets
// would still compile, because they share a type.
std::unique_ptr<TBodyPr> TBodyPr::Clone() const {
  return std::make_unique<TBodyPr>(LeftInset, TopInset, RightInset, BottomInset, AnchorCode, AnchorCenter,
                                   Upright, Vert, Wrap, AutoFit);
}

}  // namespace tabulon
