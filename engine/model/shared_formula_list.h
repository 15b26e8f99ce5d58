#pragma once
// The shared formulas met while one sheet is read: each SHRFMLA record's tokens, found by the
// position its cells' EXP tokens point to. Lives only while the sheet loads.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/dictionary.h"
#include "engine/core/root_object.h"

namespace tabulon {

class TParsedTokenList;
class TSharedTokens;

// Turns the token bytes of a SHRFMLA body into parsed tokens, with the reader's formula context.
class ISharedFormulaParser {
 public:
  virtual ~ISharedFormulaParser() = default;
  virtual std::unique_ptr<TParsedTokenList> ParseRPN(std::span<const std::uint8_t> body, std::int32_t start,
                                                     std::int32_t length) = 0;
};

class TSharedFormula : public TTabulonObject {
 public:
  // The tokens from byte start of the body for length bytes.
  TSharedFormula(ISharedFormulaParser& parser, std::uint64_t key, std::span<const std::uint8_t> body,
                 std::int32_t start, std::int32_t length);
  // For a SHRFMLA body: the token length at bytes 8-9, the tokens from byte 10.
  static std::unique_ptr<TSharedFormula> FromShrFmla(ISharedFormulaParser& parser, std::uint64_t key,
                                                     std::span<const std::uint8_t> body);
  ~TSharedFormula() override;

  // The row in the high 32 bits, the column in the low 32.
  static std::uint64_t MakeKey(std::uint32_t row, std::uint32_t col) {
    return std::uint64_t{row} << 32 | col;
  }

  std::uint64_t Key;
  std::unique_ptr<TParsedTokenList> Tokens;
  // The tokens as the formula's cells keep them; made by the reader once the first cell has them.
  std::shared_ptr<TSharedTokens> Shared;
};

class TShrFmlaRecordList : public TTabulonObject {
 public:
  TShrFmlaRecordList();
  ~TShrFmlaRecordList() override;

  // Stores the shared formula unless one with its key is there already; the first one stays.
  // A refused formula is handed back, so the caller can still use its tokens before it goes.
  [[nodiscard]] std::unique_ptr<TSharedFormula> Add(std::unique_ptr<TSharedFormula> sharedFormula);
  bool TryGetValue(std::uint64_t key, TSharedFormula*& sharedFormula) const {
    const TRecent& recent = recent_[key % kRecent];
    if (recent.Formula != nullptr && recent.Key == key) {
      sharedFormula = recent.Formula;
      return true;
    }
    return Find(key, sharedFormula);
  }
  std::int32_t Get_Count() const { return list_.Count(); }

 private:
  bool Find(std::uint64_t key, TSharedFormula*& sharedFormula) const;

  TFVDictionary<std::uint64_t, TSharedFormula> list_;
  // The formula last found for a few anchor columns (the key's low bits): a sheet's cells come row
  // by row, each row asking for the same few anchors. Formulas are never removed, so an entry stays
  // right while the list lives.
  struct TRecent {
    std::uint64_t Key = 0;
    TSharedFormula* Formula = nullptr;
  };
  static constexpr std::size_t kRecent = 16;
  mutable std::array<TRecent, kRecent> recent_{};
};

}  // namespace tabulon
