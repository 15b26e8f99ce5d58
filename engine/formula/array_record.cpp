/*
 * Holds one formula for a whole array range, evaluates it to a grid and moves it between memory
 * and the binary record. Reading and creating fill the range, options and tokens; saving keeps
 * only the range's size and takes the position from the caller. GetValueAndRecalc caches the grid
 * behind recalculated_, which also decides which four reserved bytes are written. The edit methods
 * change the tokens and leave both the range and the cached result alone, so a new evaluation
 * needs Set_Recalculated(false) first.
 */
#include "engine/formula/array_record.h"

#include "engine/core/cell_range.h"
#include "engine/core/excel_file.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/records/data_stream.h"

namespace tabulon {

namespace {

// Reads a little-endian word: bytes 0x21, 0x02 give 0x0221. The caller makes sure that at + 1 lies
// inside b.
std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Wraps a single value so that GetValueAndRecalc can return a grid in every case.
TFormulaValueArray OneByOne(const TSingleFormulaValue& value) {
  return std::make_shared<TFormulaValueGrid>(1, TFormulaValueRow{value});
}

}  // namespace

// Defined here because the header only forward-declares TParsedTokenList, and unique_ptr needs the
// complete type to delete it.
TArrayRecord::~TArrayRecord() = default;

std::unique_ptr<TArrayRecord> TArrayRecord::CreateFromBiff8(TExcelFile* xls, std::int32_t id,
                                                            std::span<const std::uint8_t> body,
                                                            TFunctionCache* cache) {
  // This check covers the fixed reads below, up to the token length at offset 12. Rows are words
  // but columns single bytes, so a column read here is at most 255.
  if (body.size() < 14) XlsMessages::ThrowException(XlsErr{4});
  std::unique_ptr<TArrayRecord> r(new TArrayRecord());
  r->id_ = id;
  r->firstRow_ = Word(body, 0);
  r->lastRow_ = Word(body, 2);
  r->firstCol_ = body[4];
  r->lastCol_ = body[5];
  r->optionFlags_ = Word(body, 6);
  r->chn_ = std::array<std::uint8_t, 4>{body[8], body[9], body[10], body[11]};
  // The token reader reports both flags, but the record has no use for them.
  bool hasSubtotal = false;
  bool hasAggregate = false;
  // The array's own tokens are never relative to a cell.
  r->tokens_ = TTokenManipulator::CreateFromBiff8(xls, -1, -1, body, 14, Word(body, 12), false, hasSubtotal,
                                                  hasAggregate, cache);
  return r;
}

std::unique_ptr<TArrayRecord> TArrayRecord::Create(std::int32_t id, const TXlsCellRange& range,
                                                   std::unique_ptr<TParsedTokenList> tokens,
                                                   std::uint16_t optionFlags) {
  std::unique_ptr<TArrayRecord> r(new TArrayRecord());
  r->id_ = id;
  r->firstRow_ = range.Top;
  r->lastRow_ = range.Bottom;
  r->firstCol_ = range.Left;
  r->lastCol_ = range.Right;
  // A null list becomes an empty one, because copying, sizing and saving dereference tokens_
  // without a test.
  r->tokens_ = tokens != nullptr ? std::move(tokens) : std::make_unique<TParsedTokenList>();
  r->optionFlags_ = optionFlags;
  return r;
}

// The cached result and the recalculating_ mark are not copied and start out null and false. A
// copy can therefore have recalculated_ set without a result, which is why GetValueAndRecalc tests
// both.
TArrayRecord::TArrayRecord(const TArrayRecord& other)
    : tokens_(other.tokens_->Clone(false, nullptr)),
      chn_(other.chn_),
      id_(other.id_),
      firstRow_(other.firstRow_),
      lastRow_(other.lastRow_),
      firstCol_(other.firstCol_),
      lastCol_(other.lastCol_),
      optionFlags_(other.optionFlags_),
      recalculated_(other.recalculated_) {}

std::unique_ptr<TBaseRecord> TArrayRecord::MemberwiseClone() const {
  return std::unique_ptr<TArrayRecord>(new TArrayRecord(*this));
}

std::unique_ptr<TBaseRecord> TArrayRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  std::unique_ptr<TArrayRecord> r(new TArrayRecord(*this));
  // For a copy into another workbook the plain clone is replaced by one made for that target
  // through sheetInfo.
  if (sheetInfo != nullptr && sheetInfo->DiffWorkbook())
    r->tokens_ = TTokenManipulator::CloneForCopy(*tokens_, sheetInfo);
  // The copy must be evaluated in its new place. Until then, saving it writes the reserved bytes
  // it took over, if it has some.
  r->recalculated_ = false;
  return r;
}

void TArrayRecord::SaveToStream(IDataStream&, TSaveData&, std::int32_t) const {
  TTbnMessages::ThrowException(TbnErr{0});
}

// The 14 stands for two row words, two column bytes, the options, four reserved bytes and the
// token length. The sum goes into the record header, so it must match what SaveToStream writes.
std::int32_t TArrayRecord::TotalSizeNoHeaders() const {
  return 14 + TTokenManipulator::TotalSizeWithArray(*tokens_, TFormulaType::Normal);
}

void TArrayRecord::SaveToStream(IDataStream& stream, std::int32_t row, TSaveData& saveData,
                                std::int32_t col) const {
  stream.WriteHeader(static_cast<std::uint16_t>(id_), static_cast<std::uint16_t>(TotalSizeNoHeaders()));
  stream.Write16(static_cast<std::uint16_t>(row));
  stream.Write16(static_cast<std::uint16_t>(row + RowCount() - 1));
  // First column in the low byte, last in the high byte. A 3x2 array saved at row 4, column 1
  // writes rows 4 and 6 and the word 0x0201.
  stream.Write16(static_cast<std::uint16_t>((col & 0xFF) | ((col + ColCount() - 1) & 0xFF) << 8));
  stream.Write16(optionFlags_);
  static constexpr std::array<std::uint8_t, 4> kZeroChn{};
  // The bytes read from a file are written back only while the array has not been recalculated;
  // otherwise four zeros take their place.
  stream.Write(
      chn_ && !recalculated_ ? std::span<const std::uint8_t>(*chn_) : std::span<const std::uint8_t>(kZeroChn),
      4);
  INameRecordList* names = saveData.ExcelFile != nullptr ? saveData.ExcelFile->GetNameRecordList() : nullptr;
  TTokenManipulator::SaveToStream(names, stream, TFormulaType::Normal, *tokens_, true);
}

TFormulaValueArray TArrayRecord::GetValueAndRecalc(TWorkbookInfo& info, TCalcState& state, TCalcStack stack) {
  if (recalculated_ && arrayResult_ != nullptr) return arrayResult_;
  // Reached when evaluating the tokens leads back to this array. The inner caller gets #REF!, and
  // the outer evaluation replaces that result when it ends.
  if (recalculating_) {
    arrayResult_ = OneByOne(TSingleFormulaValue(TTbnFormulaErrorValue::ErrRef));
    return arrayResult_;
  }
  recalculating_ = true;
  try {
    const TFormulaValue value = tokens_->EvaluateAll(info, state, stack);
    // A formula that yields one value still gives a 1x1 grid.
    arrayResult_ = value.IsArray() ? value.AsArray() : OneByOne(value.ToSingleValue());
  } catch (const ETabulonException&) {
    arrayResult_ = OneByOne(TSingleFormulaValue(TTbnFormulaErrorValue::ErrNA));
  } catch (const EFloatMathError&) {
    arrayResult_ = OneByOne(TSingleFormulaValue(TTbnFormulaErrorValue::ErrNum));
  } catch (...) {
    arrayResult_ = OneByOne(TSingleFormulaValue(TTbnFormulaErrorValue::ErrNA));
  }
  // Reached after failures too, since the handlers above turn them into error grids. Were the mark
  // left set, the next evaluation would be taken for a circular one. A failure is cached like any
  // other result.
  recalculating_ = false;
  recalculated_ = true;
  return arrayResult_;
}

// Runs one token edit and turns a token failure into an error that names the cell and the token.
// Row and column are reported one higher than given, so (0, 0) appears as (1, 1).
template <class TWalk>
void TArrayRecord::Adjust(std::int32_t row, std::int32_t col, TWalk&& walk) {
  try {
    walk();
  } catch (const ETokenException& e) {
    XlsMessages::ThrowException(XlsErr{8}, {row + 1, col + 1, e.TokenId()});
  }
}

void TArrayRecord::ArrangeInsertRange(std::int32_t row, std::int32_t col, const TXlsCellRange& range,
                                      std::int32_t rowCount, std::int32_t colCount,
                                      const TSheetInfo& sheetInfo) {
  Adjust(row, col, [&] {
    // An insertion passes the range and counts with zero offsets; ArrangeCopyRange calls the same
    // function with a null range, zero counts and the offsets.
    TTokenManipulator::ArrangeInsertAndCopyRange(*tokens_, range, row, col, rowCount, colCount, 0, 0,
                                                 sheetInfo, true, nullptr);
  });
}

void TArrayRecord::ArrangeMoveRange(std::int32_t row, std::int32_t col, const TXlsCellRange& range,
                                    std::int32_t newRow, std::int32_t newCol, const TSheetInfo& sheetInfo) {
  Adjust(row, col, [&] {
    TTokenManipulator::ArrangeMoveRange(*tokens_, range, row, col, newRow, newCol, sheetInfo, nullptr);
  });
}

void TArrayRecord::ArrangeCopyRange(std::int32_t row, std::int32_t col, std::int32_t rowOffset,
                                    std::int32_t colOffset, const TSheetInfo& sheetInfo) {
  Adjust(row, col, [&] {
    TTokenManipulator::ArrangeInsertAndCopyRange(*tokens_, TXlsCellRange::Null(), row, col, 0, 0, rowOffset,
                                                 colOffset, sheetInfo, true, nullptr);
  });
}

}  // namespace tabulon
