#include "engine/formula/formula_record.h"

#include <bit>

#include "engine/core/cell_range.h"
#include "engine/core/excel_file.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/array_record.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/function_catalogue.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/table_record.h"
#include "engine/formula/table_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/cell_list_interface.h"
#include "engine/records/data_stream.h"
#include "engine/records/string_records.h"

namespace tabulon {

namespace {

std::uint16_t Word(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

bool KnownError(std::uint8_t code) {
  switch (code) {
    case 0:
    case 7:
    case 15:
    case 23:
    case 29:
    case 36:
    case 42:
    case 43:
      return true;
    default:
      return false;
  }
}

// Unknown kinds and unknown error codes load as Empty: bad result bytes never fail a load.
TSingleFormulaValue DecodeResult(std::span<const std::uint8_t> b) {
  if (Word(b, 12) != 0xFFFF) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[6 + i];
    return TSingleFormulaValue(std::bit_cast<double>(bits));
  }
  switch (b[6]) {
    case 0:
    case 3:
      return TSingleFormulaValue(std::u16string());
    case 1:
      return TSingleFormulaValue(b[8] == 1);
    case 2:
      if (KnownError(b[8])) return TSingleFormulaValue(static_cast<TTbnFormulaErrorValue>(b[8]));
      return {};
    default:
      return {};
  }
}

template <class T>
std::unique_ptr<T> Own(std::unique_ptr<TBaseRecord> record) {
  return std::unique_ptr<T>(static_cast<T*>(record.release()));
}

}  // namespace

TFormulaRecord::~TFormulaRecord() = default;

std::unique_ptr<TFormulaRecord> TFormulaRecord::CreateFromBiff8(TExcelFile* xls,
                                                                std::span<const std::uint8_t> body,
                                                                TFunctionCache* cache) {
  if (body.size() < 22) XlsMessages::ThrowException(XlsErr{4});
  std::unique_ptr<TFormulaRecord> r(new TFormulaRecord());
  r->row_ = Word(body, 0);
  r->col_ = Word(body, 2);
  const std::int32_t cce = Word(body, 20);
  r->data_ = TTokenManipulator::CreateFromBiff8(xls, r->row_, r->col_, body, 22, cce, false, r->hasSubtotal_,
                                                r->hasAggregate_, cache);
  r->value_ = DecodeResult(body);
  r->optionFlags_ = Word(body, 14);
  r->chn_ = std::array<std::uint8_t, 4>{body[16], body[17], body[18], body[19]};
  return r;
}

std::unique_ptr<TFormulaRecord> TFormulaRecord::Create(std::int32_t row, std::int32_t col,
                                                       std::unique_ptr<TParsedTokenList> tokens,
                                                       const TSingleFormulaValue& result,
                                                       std::uint16_t optionFlags, bool bx) {
  return Create(row, col, TXlsCellRange::Null(), std::move(tokens), nullptr, result, optionFlags, 0, bx);
}

std::unique_ptr<TFormulaRecord> TFormulaRecord::Create(
    std::int32_t row, std::int32_t col, const TXlsCellRange& arrayRange,
    std::unique_ptr<TParsedTokenList> tokens, std::unique_ptr<TParsedTokenList> arrayTokens,
    const TSingleFormulaValue& result, std::uint16_t optionFlags, std::uint16_t arrayOptionFlags, bool bx) {
  std::unique_ptr<TFormulaRecord> r(new TFormulaRecord());
  r->row_ = row;
  r->col_ = col;
  r->SetFormulaResult(result);
  r->bx_ = bx;
  r->recalculated_ = true;
  r->optionFlags_ = optionFlags;
  r->data_ = tokens != nullptr ? std::move(tokens) : std::make_unique<TParsedTokenList>();
  if (arrayTokens != nullptr)
    r->arrayRecord_ =
        TArrayRecord::Create(TArrayRecord::kId, arrayRange, std::move(arrayTokens), arrayOptionFlags);
  r->FindSubtotal(r->hasSubtotal_, r->hasAggregate_);
  return r;
}

void TFormulaRecord::FindSubtotal(bool& hasSubtotal, bool& hasAggregate) const {
  hasSubtotal = false;
  hasAggregate = false;
  for (std::int32_t i = 0; i < data_->Get_Count(); ++i) {
    const auto* f = dynamic_cast<const TBaseFunctionToken*>(data_->GetToken(i));
    if (f == nullptr || f->FunctionData == nullptr) continue;
    const std::int32_t id = f->FunctionData->Index();
    if (id == 344) hasSubtotal = true;
    if (id == 515) hasAggregate = true;
  }
}

void TFormulaRecord::Set_ArrayRecord(std::unique_ptr<TArrayRecord> value) { arrayRecord_ = std::move(value); }

void TFormulaRecord::Set_TableRecord(std::unique_ptr<TTableRecord> value) { tableRecord_ = std::move(value); }

void TFormulaRecord::MixShared(const TParsedTokenList& shared, std::int32_t row, TGridSize gridSize) {
  MixShared(shared, row, col_, gridSize);
}

void TFormulaRecord::MixShared(const TParsedTokenList& shared, std::int32_t row, std::int32_t col,
                               TGridSize gridSize) {
  if (&shared != data_.get()) data_ = shared.Clone(false, nullptr);
  optionFlags_ &= static_cast<std::uint16_t>(~kSharedFormula);
  ArrangeSharedTokens(row, col, gridSize);
  FindSubtotal(hasSubtotal_, hasAggregate_);
}

void TFormulaRecord::ArrangeSharedTokens(std::int32_t row, std::int32_t col, TGridSize gridSize) {
  try {
    TTokenManipulator::ArrangeSharedFormulas(*data_, row, col, gridSize);
  } catch (const ETokenException& e) {
    XlsMessages::ThrowException(XlsErr{8}, {row + 1, col + 1, e.TokenId()});
  }
}

bool TFormulaRecord::HasExternRefs() const { return TTokenManipulator::HasExternRefs(*data_, false); }

std::unique_ptr<TParsedTokenList> TFormulaRecord::CloneData() const { return data_->Clone(false, nullptr); }

std::unique_ptr<TBaseRecord> TFormulaRecord::MemberwiseClone() const {
  std::unique_ptr<TFormulaRecord> r(new TFormulaRecord(*this));
  return r;
}

TFormulaRecord::TFormulaRecord(const TFormulaRecord& other)
    : data_(other.data_->Clone(false, nullptr)),
      arrayRecord_(other.arrayRecord_ != nullptr ? Own<TArrayRecord>(other.arrayRecord_->MemberwiseClone())
                                                 : nullptr),
      tableRecord_(other.tableRecord_ != nullptr ? Own<TTableRecord>(other.tableRecord_->MemberwiseClone())
                                                 : nullptr),
      chn_(other.chn_),
      value_(other.value_),
      row_(other.row_),
      col_(other.col_),
      optionFlags_(other.optionFlags_),
      bx_(other.bx_),
      recalculating_(other.recalculating_),
      recalculated_(other.recalculated_),
      hasSubtotal_(other.hasSubtotal_),
      hasAggregate_(other.hasAggregate_) {}

std::unique_ptr<TBaseRecord> TFormulaRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  // Tokens cached per workbook (functions, names) need the target's caches, which come later.
  if (sheetInfo != nullptr && sheetInfo->DiffWorkbook())
    throw ETabulonException(u"Copying formula cells to another workbook is not supported yet.");
  std::unique_ptr<TFormulaRecord> r(new TFormulaRecord(*this));
  if (arrayRecord_ != nullptr) r->arrayRecord_ = Own<TArrayRecord>(arrayRecord_->DoCopyTo(sheetInfo));
  r->value_ = TSingleFormulaValue();
  r->recalculated_ = false;
  r->recalculating_ = false;
  return r;
}

void TFormulaRecord::SetFormulaResult(const TSingleFormulaValue& value) {
  switch (value.Kind) {
    case TFormulaValueKind::Empty:
    case TFormulaValueKind::MissingArg:
      value_ = TSingleFormulaValue(0.0);
      break;
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
    case TFormulaValueKind::StringValue:
    case TFormulaValueKind::Boolean:
    case TFormulaValueKind::Error:
      value_ = value;
      break;
    default:
      value_ = TSingleFormulaValue(TTbnFormulaErrorValue::ErrNA);
      break;
  }
}

void TFormulaRecord::SetFormulaValue(const std::u16string& text) { value_ = TSingleFormulaValue(text); }

void TFormulaRecord::ClearResult() {
  ClearChn();
  value_ = TSingleFormulaValue();
}

void TFormulaRecord::ClearChn() {
  if (chn_) chn_->fill(0);
}

bool TFormulaRecord::IsExp(std::int64_t& key) const {
  key = 0;
  if (data_->Get_Count() != 1) return false;
  const auto* exp = dynamic_cast<const TExp_Token*>(data_->GetToken(0));
  if (exp == nullptr) return false;
  key = static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(exp->Row)) << 32 |
                                  static_cast<std::uint32_t>(exp->Col));
  return true;
}

bool TFormulaRecord::IsArrayFormula() const {
  return data_->Get_Count() == 1 && dynamic_cast<const TExp_Token*>(data_->GetToken(0)) != nullptr;
}

bool TFormulaRecord::IsTableFormula() const {
  return data_->Get_Count() == 1 && dynamic_cast<const TTableToken*>(data_->GetToken(0)) != nullptr;
}

bool TFormulaRecord::HasArrayFormula(const ICellList& cells, TArrayRecord*& record, std::int32_t& row,
                                     std::int32_t& col, std::int32_t& rowCount,
                                     std::int32_t& colCount) const {
  record = nullptr;
  row = col = rowCount = colCount = 0;
  if (data_->Get_Count() != 1) return false;
  const auto* exp = dynamic_cast<const TExp_Token*>(data_->GetToken(0));
  if (exp == nullptr) return false;
  TArrayRecord* found = cells.FoundArrayFormula(exp->Row, exp->Col);
  if (found == nullptr) return false;
  record = found;
  row = exp->Row;
  col = exp->Col;
  rowCount = found->RowCount();
  colCount = found->ColCount();
  return true;
}

bool TFormulaRecord::HasTableFormula(const ICellList& cells, TTableRecord*& record, std::int32_t& row,
                                     std::int32_t& col, std::int32_t& rowCount,
                                     std::int32_t& colCount) const {
  record = nullptr;
  row = col = rowCount = colCount = 0;
  if (data_->Get_Count() != 1) return false;
  const auto* table = dynamic_cast<const TTableToken*>(data_->GetToken(0));
  if (table == nullptr) return false;
  TTableRecord* found = cells.FoundTableFormula(table->Row, table->Col);
  if (found == nullptr) return false;
  record = found;
  row = table->Row;
  col = table->Col;
  rowCount = found->F.LastRow - found->F.FirstRow + 1;
  colCount = found->F.LastCol - found->F.FirstCol + 1;
  return true;
}

TFormulaSpan TFormulaRecord::GetSpan(const ICellList& cells) const {
  std::int32_t row = 0, col = 0, rowCount = 0, colCount = 0;
  TArrayRecord* array = nullptr;
  if (HasArrayFormula(cells, array, row, col, rowCount, colCount))
    return TFormulaSpan::Create(rowCount, colCount, array == arrayRecord_.get());
  TTableRecord* table = nullptr;
  if (HasTableFormula(cells, table, row, col, rowCount, colCount))
    return TFormulaSpan::Create(rowCount, colCount, table == tableRecord_.get());
  return TFormulaSpan::Create();
}

bool TFormulaRecord::HasStringRecord() const { return value_.IsString() && !value_.Text.empty(); }

std::array<std::uint8_t, 8> TFormulaRecord::FormulaResultAsByteArray(bool dates1904) const {
  std::array<std::uint8_t, 8> b{};
  auto number = [&b](double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  };
  switch (value_.Kind) {
    case TFormulaValueKind::Number:
      number(value_.Num);
      return b;
    // Written as its serial, as the Open XML writer does; #N/A would lose the result.
    case TFormulaValueKind::DateTime:
      number(TTbnDateTime::ToOADate(dates1904, value_.Num));
      return b;
    default:
      break;
  }
  b[6] = 0xFF;
  b[7] = 0xFF;
  switch (value_.Kind) {
    case TFormulaValueKind::StringValue:
      b[0] = value_.Text.empty() ? 3 : 0;
      break;
    case TFormulaValueKind::Boolean:
      b[0] = 1;
      b[2] = value_.Num != 0 ? 1 : 0;
      break;
    case TFormulaValueKind::Error:
      b[0] = 2;
      b[2] = static_cast<std::uint8_t>(value_.Num);
      break;
    default:
      b[0] = 2;
      b[2] = 42;
      break;
  }
  return b;
}

std::int32_t TFormulaRecord::FormulaSize() const {
  return TTokenManipulator::TotalSizeWithArray(*data_, TFormulaType::Normal);
}

std::int32_t TFormulaRecord::StringRecordSize() const {
  return HasStringRecord() ? TStringRecordData(value_.Text).Get_Length() : 0;
}

std::int32_t TFormulaRecord::TotalSizeNoHeaders() const { return 6 + 16 + FormulaSize(); }

std::int32_t TFormulaRecord::TotalSize() const {
  return TotalSizeNoHeaders() + kRecordHeaderSize +
         (arrayRecord_ != nullptr ? arrayRecord_->TotalSize() : 0) +
         (tableRecord_ != nullptr ? tableRecord_->TotalSize() : 0) + StringRecordSize();
}

void TFormulaRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  const bool dates1904 = saveData.ExcelFile != nullptr && saveData.ExcelFile->Get_OptionsDates1904();
  const auto result = FormulaResultAsByteArray(dates1904);
  stream.Write(result, 8);
  stream.Write16(static_cast<std::uint16_t>(optionFlags_ & ~kCalcOnLoad));
  static constexpr std::array<std::uint8_t, 4> kZeroChn{};
  stream.Write(
      chn_ && !recalculated_ ? std::span<const std::uint8_t>(*chn_) : std::span<const std::uint8_t>(kZeroChn),
      4);
  INameRecordList* names = saveData.ExcelFile != nullptr ? saveData.ExcelFile->GetNameRecordList() : nullptr;
  TTokenManipulator::SaveToStream(names, stream, TFormulaType::Normal, *data_, true);
  // The array and table are written from this cell, wherever they were first read.
  if (arrayRecord_ != nullptr) arrayRecord_->SaveToStream(stream, row, saveData, col_);
  if (tableRecord_ != nullptr) tableRecord_->SaveToStream(stream);
  if (HasStringRecord()) TStringRecordData(value_.Text).SaveToStream(stream);
}

double TFormulaRecord::GetNumericValue(TCellValueKind& kind, std::uint8_t& errorCode) const {
  errorCode = 0xFF;
  switch (value_.Kind) {
    case TFormulaValueKind::Number:
    case TFormulaValueKind::DateTime:
      kind = TCellValueKind::Number;
      return value_.Num;
    case TFormulaValueKind::StringValue:
      kind = TCellValueKind::StringValue;
      return value_.Text.empty() ? 0 : 1;
    case TFormulaValueKind::Boolean:
      kind = TCellValueKind::Boolean;
      return value_.Num != 0 ? 1 : 0;
    case TFormulaValueKind::Error:
      kind = TCellValueKind::Error;
      errorCode = static_cast<std::uint8_t>(value_.Num);
      return 0;
    default:
      kind = TCellValueKind::Empty;
      return 0;
  }
}

}  // namespace tabulon
