#pragma once
// Parsed formulas into formula bytes of the binary format: the token string, then the extra data
// of array constants and memory areas. What a record kind may not hold becomes #N/A.
#include <cstdint>
#include <vector>

namespace tabulon {

class INameRecordList;
class TParsedTokenList;

enum class TFormulaType : std::int32_t { Normal = 0, Name = 1, DataValidation = 2, CondFmt = 3, Chart = 4 };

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
};

}  // namespace tabulon
