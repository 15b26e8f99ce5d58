#pragma once
// Abstract bases that break the circles between the engine's areas: a low layer declares a field
// or parameter of the base type, and the real class further up derives from it. Also the sheet
// context in which formulas are converted, copied or moved between sheets and workbooks.
#include <cstdint>
#include <optional>
#include <span>

#include "engine/core/root_object.h"

namespace tabulon {

class TExcelObjectList;
class TSheet;
class TReferences;
class TNameRecordList;

// The copy-generation stamp: objects copied in one operation carry the stamp of that operation.
struct TCopiedGen {
  std::int64_t Generation = 0;
  std::int32_t Depth = 0;

  static TCopiedGen Create(std::int32_t generation) { return TCopiedGen{generation, 0}; }
  TCopiedGen IncGeneration() const;
  // One level deeper, counting from 0 again.
  TCopiedGen Push() const;
  friend bool operator==(const TCopiedGen&, const TCopiedGen&) = default;
};

class TCoreSheetInfo : public TTabulonObject {
 public:
  virtual TCopiedGen CopiedGen() const = 0;
  virtual std::int32_t GetInsSheet() const = 0;
  virtual std::int32_t GetSourceFormulaSheet() const = 0;
};

class TCoreWorkbook : public TTabulonObject {};
class TCoreWindow : public TTabulonObject {};
class TCoreThemeFont : public TTabulonObject {};
class TCorePendingStructRef : public TTabulonObject {};
class TCorePxlSaveData : public TTabulonObject {};
class TCoreXlsxRecordWriter : public TTabulonObject {};

// What the sheet context needs of a workbook's globals; the workbook model's globals derive from it.
class TCoreWorkbookGlobals : public TTabulonObject {
 public:
  // The workbook's stamp, read and written in place.
  virtual TCopiedGen& CopiedGenStamp() = 0;
  virtual TReferences* References() = 0;
  virtual TNameRecordList* Names() = 0;
  // This workbook's index of a copy of source's differential format sourceIndex: an equal format
  // already in the list, or the copy added (a copy not taken is freed).
  virtual std::int32_t AddDXFCopyFrom(TCoreWorkbookGlobals& source, std::int32_t sourceIndex) = 0;
};

// Does not own the sheets or globals it points to.
class TSheetInfo : public TCoreSheetInfo {
 public:
  TSheetInfo(std::int32_t insSheet, std::int32_t sourceFormulaSheet, std::int32_t destFormulaSheet,
             TCoreWorkbookGlobals* sourceGlobals, TCoreWorkbookGlobals* destGlobals, TSheet* sourceSheet,
             TSheet* destSheet, bool option);
  // The sheets are taken from the lists at the formula-sheet indexes, when a list is given and its
  // index is not negative.
  TSheetInfo(std::int32_t insSheet, std::int32_t sourceFormulaSheet, std::int32_t destFormulaSheet,
             TCoreWorkbookGlobals* sourceGlobals, TCoreWorkbookGlobals* destGlobals,
             std::optional<std::span<TSheet* const>> sourceSheetList,
             std::optional<std::span<TSheet* const>> destSheetList, bool option);

  // The process-wide context of formulas converted without any sheet: no references, both
  // formula sheets -1.
  static TSheetInfo& EmptySheetInfo();

  std::int32_t InsSheet;
  std::int32_t SourceFormulaSheet;
  std::int32_t DestFormulaSheet;
  TSheet* SourceSheet = nullptr;
  TSheet* DestSheet = nullptr;
  TCoreWorkbookGlobals* SourceGlobals;
  TCoreWorkbookGlobals* DestGlobals;
  // Passed through for the caller: absolute references inside a copied block move with it.
  bool Option;
  // Empty at creation; the caller's slot.
  TTabulonObject* Reference = nullptr;
  // Not owned; when given, a range copy reports the objects it found and the copies it made.
  TExcelObjectList* ObjectList = nullptr;

  std::int32_t GetInsSheet() const override { return InsSheet; }
  std::int32_t GetSourceFormulaSheet() const override { return SourceFormulaSheet; }
  bool DiffWorkbook() const { return SourceGlobals != DestGlobals; }

  // The source workbook's stamp; a default stamp without source globals.
  TCopiedGen CopiedGen() const override;
  void IncCopiedGen();
  // Returns the stamp as it was and starts a deeper one.
  TCopiedGen PushCopiedGen();
  void PopCopiedGen(const TCopiedGen& saved);

  // Null when those globals are absent.
  TReferences* Get_SourceReferences() const;
  TReferences* Get_DestReferences() const;
  TNameRecordList* Get_SourceNames() const;
  // The source's names when there is no destination.
  TNameRecordList* Get_DestNames() const;

  // The destination's index of the source's differential format; the index unchanged when it is
  // negative or nothing needs copying.
  std::int32_t CopyDXF(std::int32_t index) const;
};

}  // namespace tabulon
