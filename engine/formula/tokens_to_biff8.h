#pragma once
// Parsed formulas into formula bytes of the binary format: the token string, then the extra data
// of array constants and memory areas. What a record kind may not hold becomes #N/A.
#include <cstdint>
#include <vector>

namespace tabulon {

class INameRecordList;
class TExcelFile;
class TParsedTokenList;

enum class TFormulaType : std::int32_t { Normal = 0, Name = 1, DataValidation = 2, CondFmt = 3, Chart = 4 };

// Where the cell formulas being measured or written sit. The binary format has no structured
// references: while a place is current, one to a table on the place's sheet is written as the
// table's cells; without a place it is written as #REF!. A save sets the place around each sheet,
// for measuring and writing alike, so that both give the same sizes.
struct TBiff8FormulaPlace {
  TExcelFile* Xls = nullptr;
  // 1-based.
  std::int32_t Sheet = 0;
  // 1-based row of the cell for the table's this-row references; 0 while the sheet is measured,
  // which gives the same size.
  std::int32_t Row = 0;
  // The extern-sheet entry the written globals hold for each 0-based sheet (-1: none); null when
  // there are none. Tables of other sheets need one.
  const std::vector<std::int32_t>* SheetEntries = nullptr;
};

// Makes a place current on this thread for its lifetime; the outer one comes back after it.
class TBiff8PlaceScope {
 public:
  explicit TBiff8PlaceScope(const TBiff8FormulaPlace& place);
  ~TBiff8PlaceScope();
  TBiff8PlaceScope(const TBiff8PlaceScope&) = delete;
  TBiff8PlaceScope& operator=(const TBiff8PlaceScope&) = delete;
  // Null when none.
  static const TBiff8FormulaPlace* Current();

 private:
  TBiff8FormulaPlace place_;
  const TBiff8FormulaPlace* outer_;
};

class TFormulaConvertInternalToBiff8 {
 public:
  TFormulaConvertInternalToBiff8() = delete;

  // The format's cap on the token bytes of one formula.
  static constexpr std::int32_t kMaxTokenBytes = 1800;

  // data gets the token bytes followed by the extra data, len the token bytes alone. names (may be
  // null) gives the add-in names newer functions are stored under. The list's position moves.
  static void GetTokenData(INameRecordList* names, TParsedTokenList& tokens, TFormulaType formulaType,
                           std::vector<std::uint8_t>& data, std::int32_t& len);
  // Whether a token of that base id is written as #N/A in a formula of that type.
  static bool IsError(std::int32_t baseId, TFormulaType formulaType);
  // Whether some token of the formula (may be null) has no form in a formula of that type and is
  // written as an error value. A conditional format's 3-D cells count as held: its writer makes them
  // areas.
  static bool LosesParts(const TParsedTokenList* tokens, TFormulaType formulaType);
};

}  // namespace tabulon
