#pragma once
// One fuzz input as binary formula bytes: the first byte picks the reading mode and the formula
// type, the next two the length of the token bytes, the rest is the data. What reads is written
// back and the written bytes read again. Bad bytes may only raise the engine's errors. Shared by
// the fuzz target and its corpus replay test.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/formula/tokens_to_biff8.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/formula/parser_workbook.h"

namespace fuzz_biff8_formula {

inline void Run(std::span<const std::uint8_t> input) {
  if (input.size() < 3) return;
  const std::uint8_t mode = input[0];
  const std::span<const std::uint8_t> data = input.subspan(3);
  const std::int32_t len =
      std::min<std::int32_t>(input[1] | (input[2] << 8), static_cast<std::int32_t>(data.size()));
  tabulon::testing::TParserWorkbook xls;
  xls.AddNameText(u"_xlfn.IFERROR");
  xls.Names.back().Addin = true;
  xls.AddNameText(u"Name2");
  if ((mode & 0x08) != 0) xls.ErrorActions |= tabulon::kErrorActionRecoverInvalidFormulaTokens;
  const auto type = static_cast<tabulon::TFormulaType>((mode >> 4) % 5);
  try {
    auto reader = tabulon::TFormulaConvertBiff8ToInternal::Create();
    bool subtotal = false;
    bool aggregate = false;
    auto list = reader.ParseRPN(&xls, 0, 0, data, 0, len, (mode & 1) != 0, subtotal, aggregate,
                                (mode & 2) != 0, &xls.Cache);
    std::vector<std::uint8_t> written;
    std::int32_t writtenLen = 0;
    tabulon::TFormulaConvertInternalToBiff8::GetTokenData(&xls, *list, type, written, writtenLen);
    tabulon::TTokenManipulator::TotalSizeWithArray(*list, type);
    auto again = reader.ParseRPN(&xls, 0, 0, written, 0, writtenLen, (mode & 1) != 0, &xls.Cache);
    (void)again;
  } catch (const rtl::Exception&) {
  }
}

}  // namespace fuzz_biff8_formula
