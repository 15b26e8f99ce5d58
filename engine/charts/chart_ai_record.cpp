/*
 * Holds one data link of a chart as either a parsed formula or a literal text, and converts it
 * between its BIFF8 bytes, its tokens and the text a user sees. ReferenceType tells which form is
 * in use: a formula lives in tokens_, a literal in a child text record. When cells are inserted,
 * moved or copied, the tokens are rewritten in place by the installed formula adjuster. bounds_
 * remembers the area those tokens refer to, so that later inserts outside it can be skipped, and
 * it has to be reset whenever the tokens are replaced.
 */
#include "engine/charts/chart_ai_record.h"

#include <utility>

#include "engine/charts/chart_copy_fixups.h"
#include "engine/charts/chart_record_list.h"
#include "engine/charts/chart_series_records.h"
#include "engine/core/excel_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/formula_bounds.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/token_manipulator.h"
#include "engine/model/formula_adjuster.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// One byte each for LinkId and ReferenceType, then two bytes each for Flags, NumberFormat and the
// token length: 1 + 1 + 2 + 2 + 2 = 8.
constexpr std::int32_t kAIFixedSize = 8;
// Values of ReferenceType that this code acts on; SetDefinition stores 0 for an empty definition.
constexpr std::int32_t kRefTypeText = 1;
constexpr std::int32_t kRefTypeFormula = 2;

// Throws when no adjuster is installed. The Arrange methods return early on an empty token list,
// so links without a formula don't need one.
IFormulaAdjuster& ChartAdjuster() {
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  if (adjuster == nullptr)
    throw ETabulonException(u"Adjusting the references of chart formulas is not supported yet.");
  return *adjuster;
}

// Token errors of an edit name the token, as the user sees them for chart formulas.
template <class F>
void WithChartTokenErrors(F&& edit) {
  try {
    edit();
  } catch (const ETokenException& e) {
    XlsMessages::ThrowException(XlsErr{28}, {e.TokenId()});
  }
}

}  // namespace

// tokens_ starts as an empty list rather than null, and the setters turn a null into an empty
// list, because the methods read its count without checking the pointer.
TChartAIRecord::TChartAIRecord(std::int32_t id)
    : TChartBaseRecord(id, std::vector<std::uint8_t>()), tokens_(std::make_unique<TParsedTokenList>()) {}

TChartAIRecord::~TChartAIRecord() = default;

// The words are little-endian. Bytes 6 and 7 holding 0B 00 give a cce of 11, and the tokens are
// then read from offset 8. A body shorter than the fixed part is refused, and a cce of 0 leaves
// the token list empty.
std::unique_ptr<TChartAIRecord> TChartAIRecord::CreateFromBiff8(TExcelFile* xls,
                                                                std::span<const std::uint8_t> body,
                                                                TFunctionCache* cache) {
  auto r = std::make_unique<TChartAIRecord>(kChartAIRecordId);
  if (body.size() < static_cast<std::size_t>(kAIFixedSize)) XlsMessages::ThrowException(XlsErr{4});
  r->LinkId = body[0];
  r->ReferenceType = body[1];
  r->Flags = body[2] | (body[3] << 8);
  r->NumberFormat = body[4] | (body[5] << 8);
  const std::int32_t cce = body[6] | (body[7] << 8);
  if (cce > 0) {
    // The caller's cache comes first, then the workbook's, and the static one serves only when
    // neither is there.
    if (cache == nullptr && xls != nullptr) cache = xls->Get_FunctionCache();
    // Without a workbook, interned tokens live in one process-wide cache.
    static TFunctionCache shared;
    TFormulaConvertBiff8ToInternal reader;
    r->tokens_ =
        reader.ParseRPN(xls, 0, 0, body, kAIFixedSize, cce, false, cache != nullptr ? cache : &shared);
    if (r->tokens_ == nullptr) r->tokens_ = std::make_unique<TParsedTokenList>();
  }
  return r;
}

// An empty definition clears the type, one that begins with the formula start token is parsed, and
// anything else is stored as a literal in a child record. Old text children are removed first in
// all three cases, so a literal doesn't end up beside an earlier one.
void TChartAIRecord::SetDefinition(TExcelFile* xls, const std::u16string& definition, TChartCache* cache,
                                   std::int32_t numberFormat, bool linked) {
  if (TChartBaseRecordList* children = Children()) {
    // Runs from the end, so that a deletion doesn't shift the children still to be visited.
    for (std::int32_t i = children->Get_Count() - 1; i >= 0; --i)
      if (dynamic_cast<TChartSeriesTextRecord*>(children->Get_Item(i)) != nullptr) children->Delete(i);
  }
  const std::u16string_view start = TFormulaMessages::TokenString(TFormulaToken::tokFormulaStart);
  if (definition.empty()) {
    ReferenceType = 0;
  } else if (std::u16string_view(definition).starts_with(start)) {
    SetFormulaDefinition(xls, definition);
    ReferenceType = kRefTypeFormula;
  } else {
    ReferenceType = kRefTypeText;
    if (Children() == nullptr) CreateChildren(std::make_unique<TChartRecordList>(cache));
    Children()->Add(TChartSeriesTextRecord::CreateFromData(definition));
  }
  NumberFormat = numberFormat;
  // Bit 0 is set when the format is not linked, the reverse of the parameter. Flags of 5 become 4
  // when linked, and 4 becomes 5 when not; the other bits are kept.
  Flags = linked ? (Flags & ~1) : (Flags | 1);
}

void TChartAIRecord::SetFormulaDefinition(TExcelFile* xls, const std::u16string& text) {
  // The parser needs a sheet to read the text against: the active one, or 1 when there is no
  // workbook.
  const std::int32_t activeSheet = xls != nullptr ? xls->Get_ActiveSheet() : 1;
  TFormulaConvertTextToInternal parser(xls, activeSheet, text, true);
  parser.Parse();
  std::unique_ptr<TParsedTokenList> parsed = parser.GetTokens();
  tokens_ = parsed != nullptr ? std::move(parsed) : std::make_unique<TParsedTokenList>();
  // The bounds describe the old tokens. Kept, they could make a later insert skip a formula that
  // it should adjust.
  bounds_.reset();
}

// Takes ownership of the tokens. ReferenceType is left alone, and GetDefinition shows the tokens
// only when that type says formula.
void TChartAIRecord::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
  tokens_ = tokens != nullptr ? std::move(tokens) : std::make_unique<TParsedTokenList>();
  bounds_.reset();
}

// ReferenceType alone decides where the text comes from. A literal with no text child and a
// formula with no tokens both give an empty string.
std::u16string TChartAIRecord::GetDefinition(TExcelFile* xls) const {
  if (ReferenceType == kRefTypeText) {
    const TChartSeriesTextRecord* text = FindRec<TChartSeriesTextRecord>();
    return text != nullptr ? text->Get_Text() : std::u16string();
  }
  if (ReferenceType == kRefTypeFormula && tokens_->Get_Count() > 0) {
    return TFormulaConvertInternalToText::AsString(*tokens_, 0, 0, xls);
  }
  return std::u16string();
}

// The tokens are cloned so that adjusting one record doesn't alter the other. The bounds are not
// copied: the clone starts without them and gets its own at its first adjustment.
std::unique_ptr<TBaseRecord> TChartAIRecord::MemberwiseClone() const {
  auto r = std::make_unique<TChartAIRecord>(Id);
  r->LinkId = LinkId;
  r->ReferenceType = ReferenceType;
  r->Flags = Flags;
  r->NumberFormat = NumberFormat;
  r->tokens_ = tokens_->Clone(false, nullptr);
  return r;
}

std::unique_ptr<TBaseRecord> TChartAIRecord::CopyTo(TChartCache* cache, TSheetInfo* sheetInfo) const {
  std::unique_ptr<TBaseRecord> copy = TChartBaseRecord::CopyTo(cache, sheetInfo);
  auto& link = static_cast<TChartAIRecord&>(*copy);
  // The copy's tokens are replaced by ones the adjuster makes for the destination in sheetInfo.
  // With no tokens the adjuster isn't asked for, so such a link can be copied even when none is
  // installed.
  if (tokens_->Get_Count() > 0) link.tokens_ = ChartAdjuster().CopyTokens(*tokens_, sheetInfo);
  if (link.tokens_ == nullptr) link.tokens_ = std::make_unique<TParsedTokenList>();
  link.NumberFormat = TChartCopyFixups::CopyNumberFormat(NumberFormat, sheetInfo);
  return copy;
}

std::vector<std::uint8_t> TChartAIRecord::BuildBody(TExcelFile* xls) const {
  std::vector<std::uint8_t> tokenData;
  std::int32_t cce = 0;
  if (tokens_->Get_Count() > 0) {
    INameRecordList* names = xls != nullptr ? xls->GetNameRecordList() : nullptr;
    TFormulaConvertInternalToBiff8::GetTokenData(names, *tokens_, TFormulaType::Chart, tokenData, cce);
  }
  std::vector<std::uint8_t> body;
  body.reserve(kAIFixedSize + tokenData.size());
  // Mirrors the layout CreateFromBiff8 reads, low byte first. LinkId 1 with ReferenceType 2 gives
  // 1 + 512 = 513, written as 01 02, which reads back as the same two fields.
  for (const std::int32_t v : {LinkId + 256 * ReferenceType, Flags, NumberFormat, cce}) {
    body.push_back(static_cast<std::uint8_t>(v));
    body.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  for (const std::uint8_t b : tokenData) body.push_back(b);
  return body;
}

void TChartAIRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  const std::vector<std::uint8_t> body = BuildBody(saveData.ExcelFile);
  // The record itself goes out before its children, which follow it in the stream as records of
  // their own.
  SaveDataToStream(stream, body);
  if (TChartBaseRecordList* children = Children()) children->SaveToStream(stream, saveData, row);
}

// Counts the tokens without building them, so it has to agree with what BuildBody writes. The sums
// are checked because the children's total may not fit in 32 bits.
std::int32_t TChartAIRecord::TotalSizeNoHeaders() const {
  std::int32_t total = kAIFixedSize;
  if (tokens_->Get_Count() > 0)
    total = rtl::CheckedAdd(total, TTokenManipulator::TotalSizeWithArray(*tokens_, TFormulaType::Chart));
  if (TChartBaseRecordList* children = Children())
    total = rtl::CheckedAdd(total, rtl::CheckedNarrow<std::int32_t>(children->Get_TotalSizeNoHeaders()));
  return total;
}

// Adds this record's header to the fixed part and the tokens; the children's total is taken with
// their own headers included.
std::int32_t TChartAIRecord::TotalSize() const {
  std::int32_t total = kRecordHeaderSize + kAIFixedSize;
  if (tokens_->Get_Count() > 0)
    total = rtl::CheckedAdd(total, TTokenManipulator::TotalSizeWithArray(*tokens_, TFormulaType::Chart));
  if (TChartBaseRecordList* children = Children())
    total = rtl::CheckedAdd(total, rtl::CheckedNarrow<std::int32_t>(children->Get_TotalSize()));
  return total;
}

void TChartAIRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                        std::int32_t colCount, const TSheetInfo* sheetInfo) {
  if (tokens_->Get_Count() == 0) return;
  ArrangeTokensInsertRange(range, rowCount, colCount, 0, 0, sheetInfo);
}

void TChartAIRecord::ArrangeTokensInsertRange(const TXlsCellRange& range, std::int32_t rowCount,
                                              std::int32_t colCount, std::int32_t copyRowOffset,
                                              std::int32_t copyColOffset, const TSheetInfo* sheetInfo) {
  // The shortcut needs bounds from an earlier adjustment and a pure insert. With a copy offset the
  // references may have to shift wherever the inserted range lies, so the tokens are then always
  // processed.
  if (bounds_ != nullptr && copyRowOffset == 0 && copyColOffset == 0) {
    const TSheetInfo& info = sheetInfo != nullptr ? *sheetInfo : TSheetInfo::EmptySheetInfo();
    if (bounds_->OutBounds(range, info, rowCount, colCount)) return;
  }
  if (bounds_ == nullptr) {
    bounds_ = std::make_unique<TFormulaBounds>();
  } else {
    // Emptied first, because the adjuster refills the bounds as it goes through the tokens and the
    // old area must not linger in them.
    bounds_->Clear();
  }
  IFormulaAdjuster& adjuster = ChartAdjuster();
  WithChartTokenErrors([&] {
    adjuster.ArrangeInsertAndCopyRange(*tokens_, range, -1, -1, rowCount, colCount, copyRowOffset,
                                       copyColOffset, sheetInfo, false, bounds_.get());
  });
}

// A move has no shortcut through the bounds: the tokens are processed each time, and the bounds
// are gathered afresh for the next insert.
void TChartAIRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                      const TSheetInfo* sheetInfo) {
  if (tokens_->Get_Count() == 0) return;
  if (bounds_ == nullptr) {
    bounds_ = std::make_unique<TFormulaBounds>();
  } else {
    bounds_->Clear();
  }
  IFormulaAdjuster& adjuster = ChartAdjuster();
  WithChartTokenErrors(
      [&] { adjuster.ArrangeMoveRange(*tokens_, range, -1, -1, newRow, newCol, sheetInfo, bounds_.get()); });
}

void TChartAIRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                      const TSheetInfo* sheetInfo) {
  if (tokens_->Get_Count() == 0) return;
  // The range runs from 0 to -1 and both counts are 0, so nothing is inserted and only the two
  // offsets act on the references.
  ArrangeTokensInsertRange(TXlsCellRange::Create(0, 0, -1, -1), 0, 0, rowOffset, colOffset, sheetInfo);
}

void TChartAIRecord::ArrangeCopySheet(const TSheetInfo* sheetInfo) {
  if (tokens_->Get_Count() == 0) return;
  IFormulaAdjuster& adjuster = ChartAdjuster();
  WithChartTokenErrors([&] { adjuster.ArrangeInsertSheets(*tokens_, sheetInfo); });
}

void TChartAIRecord::UpdateDeletedRanges(TDeletedRanges& deleted) {
  if (tokens_->Get_Count() == 0) return;
  ChartAdjuster().UpdateDeletedRanges(*tokens_, deleted);
}

// An empty token list answers false at once, which covers literal links that never held a formula.
bool TChartAIRecord::HasExternRefs() const {
  if (tokens_->Get_Count() == 0) return false;
  return TTokenManipulator::HasExternRefs(*tokens_, false);
}

}  // namespace tabulon
