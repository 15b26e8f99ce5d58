/*
 * The fakes answer with fixed bounds, an unchanged clone or an empty object instead of doing real
 * work, and leave what they saw in variables owned by the test.
 */
#include "tests/engine/charts/chart_test_support.h"

#include <stdexcept>

#include "engine/formula/formula_bounds.h"
#include "engine/formula/parsed_tokens.h"

namespace charttest {

void TCountingAdjuster::ArrangeInsertAndCopyRange(tabulon::TParsedTokenList&, const tabulon::TXlsCellRange&,
                                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                  std::int32_t, std::int32_t, const tabulon::TSheetInfo*,
                                                  bool, tabulon::TFormulaBounds* bounds) {
  // Counting comes first because it may throw, and then the bounds stay untouched.
  Count();
  if (bounds == nullptr) return;
  bounds->AddSheet(0);
  bounds->AddRows(rows_[0], rows_[1]);
  bounds->AddCols(cols_[0], cols_[1]);
}

std::unique_ptr<tabulon::TParsedTokenList> TCountingAdjuster::CopyTokens(
    const tabulon::TParsedTokenList& tokens, const tabulon::TSheetInfo*) {
  return tokens.Clone(false, nullptr);
}

std::shared_ptr<tabulon::TTabulonObject> TFakeSpPrReader::ReadSpPr(std::span<const std::uint8_t> xml) {
  // Stored before the refusal, so a test can also inspect rejected XML.
  seen_->assign(xml.begin(), xml.end());
  static const std::string bad = "<bad";
  // The size is checked first so that the comparison stays inside short input.
  if (xml.size() >= bad.size() && std::equal(bad.begin(), bad.end(), xml.begin()))
    throw std::runtime_error("refused XML");
  return std::make_shared<tabulon::TTabulonObject>();
}

}  // namespace charttest
