/*
 * Carries the source and destination sides of a formula copy or move and manages the copy stamp
 * kept in the source workbook's globals. The context holds no stamp of its own: reading,
 * increasing, pushing and popping go through SourceGlobals, so contexts over the same globals
 * share one stamp. A push returns the earlier stamp, and the caller must hand that value to the
 * matching pop. Without source globals the stamp changes do nothing.
 */
#include "engine/core/model_bases.h"

#include "engine/core/core_errors.h"
#include "platform/rtl/checked.h"

namespace tabulon {
namespace {

// An absent list or a negative index means no sheet, but an index past the end of a given list
// raises. With three sheets, -1 gives null, 2 the last sheet, and 3 raises.
TSheet* SheetAt(const std::optional<std::span<TSheet* const>>& list, std::int32_t index) {
  if (!list.has_value() || index < 0) return nullptr;
  if (static_cast<std::size_t>(index) >= list->size()) RaiseArgEx();
  return (*list)[static_cast<std::size_t>(index)];
}

}  // namespace

TCopiedGen TCopiedGen::IncGeneration() const {
  return TCopiedGen{rtl::CheckedAdd<std::int64_t>(Generation, 1), Depth};
}

TCopiedGen TCopiedGen::Push() const { return TCopiedGen{0, rtl::CheckedAdd(Depth, 1)}; }

TSheetInfo::TSheetInfo(std::int32_t insSheet, std::int32_t sourceFormulaSheet, std::int32_t destFormulaSheet,
                       TCoreWorkbookGlobals* sourceGlobals, TCoreWorkbookGlobals* destGlobals,
                       TSheet* sourceSheet, TSheet* destSheet, bool option)
    : InsSheet(insSheet),
      SourceFormulaSheet(sourceFormulaSheet),
      DestFormulaSheet(destFormulaSheet),
      SourceSheet(sourceSheet),
      DestSheet(destSheet),
      SourceGlobals(sourceGlobals),
      DestGlobals(destGlobals),
      Option(option) {}

TSheetInfo::TSheetInfo(std::int32_t insSheet, std::int32_t sourceFormulaSheet, std::int32_t destFormulaSheet,
                       TCoreWorkbookGlobals* sourceGlobals, TCoreWorkbookGlobals* destGlobals,
                       std::optional<std::span<TSheet* const>> sourceSheetList,
                       std::optional<std::span<TSheet* const>> destSheetList, bool option)
    : TSheetInfo(insSheet, sourceFormulaSheet, destFormulaSheet, sourceGlobals, destGlobals, nullptr, nullptr,
                 option) {
  SourceSheet = SheetAt(sourceSheetList, sourceFormulaSheet);
  DestSheet = SheetAt(destSheetList, destFormulaSheet);
}

// Every caller gets the same mutable object, so its public fields must be left as they are.
TSheetInfo& TSheetInfo::EmptySheetInfo() {
  static TSheetInfo empty(-1, -1, -1, nullptr, nullptr, nullptr, nullptr, false);
  return empty;
}

TCopiedGen TSheetInfo::CopiedGen() const {
  return SourceGlobals == nullptr ? TCopiedGen() : SourceGlobals->CopiedGenStamp();
}

void TSheetInfo::IncCopiedGen() {
  if (SourceGlobals == nullptr) return;
  // Held by reference so that the assignment reaches the workbook's stamp and not a local copy.
  TCopiedGen& stamp = SourceGlobals->CopiedGenStamp();
  stamp = stamp.IncGeneration();
}

TCopiedGen TSheetInfo::PushCopiedGen() {
  if (SourceGlobals == nullptr) return TCopiedGen();
  TCopiedGen& stamp = SourceGlobals->CopiedGenStamp();
  const TCopiedGen saved = stamp;
  stamp = stamp.Push();
  return saved;
}

// Restores the whole stamp, dropping what was counted deeper: {5, 0} pushed is {0, 1}, two
// increments make {2, 1}, and the pop brings back {5, 0}.
void TSheetInfo::PopCopiedGen(const TCopiedGen& saved) {
  if (SourceGlobals != nullptr) SourceGlobals->CopiedGenStamp() = saved;
}

TReferences* TSheetInfo::Get_SourceReferences() const {
  return SourceGlobals == nullptr ? nullptr : SourceGlobals->References();
}

TReferences* TSheetInfo::Get_DestReferences() const {
  return DestGlobals == nullptr ? nullptr : DestGlobals->References();
}

TNameRecordList* TSheetInfo::Get_SourceNames() const {
  return SourceGlobals == nullptr ? nullptr : SourceGlobals->Names();
}

TNameRecordList* TSheetInfo::Get_DestNames() const {
  return DestGlobals == nullptr ? Get_SourceNames() : DestGlobals->Names();
}

std::int32_t TSheetInfo::CopyDXF(std::int32_t index) const {
  // Without one of the two workbooks there is no list to copy between.
  if (index < 0 || SourceGlobals == DestGlobals || SourceGlobals == nullptr || DestGlobals == nullptr)
    return index;
  // This can add to the destination workbook's list although the method is const, since only the
  // context itself stays unchanged.
  return DestGlobals->AddDXFCopyFrom(*SourceGlobals, index);
}

}  // namespace tabulon
