/*
 * Reads, edits, checks and writes a sheet's cell validation rules, together with the formulas
 * those rules use. A sheet list owns the validations and the header bytes written before them; a
 * validation owns its settings, up to two token lists and its cell ranges. Formulas are stored as
 * written for the first cell of the ranges, so code that changes the ranges must rewrite the
 * formulas when that cell changes. Edits go from the list to each validation, which may hand back
 * extra validations when its cells no longer agree on one formula, and the list inserts those
 * beside their origin. The binary format holds offsets instead, so loading converts them after the
 * ranges are known and saving converts a clone. Checks turn the tokens into text for the tested
 * cell and let the workbook calculate it.
 */
#include "engine/model/data_validation.h"

#include <algorithm>
#include <cmath>

#include "engine/core/bit_ops.h"
#include "engine/core/excel_file.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/formula_parser.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/token_manipulator.h"
#include "engine/formula/tokens_to_biff8.h"
#include "engine/model/edit_parts.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"
#include "engine/records/excel_string.h"

namespace tabulon {

namespace {

// The text limits apply only in HeaderBytes, where AppendDvString cuts what is longer without an
// error. The model itself keeps the full text, so a validation can still hand out more than the
// binary record stored.
constexpr std::int32_t kDvInputCaptionMax = 32;
constexpr std::int32_t kDvErrorCaptionMax = 32;
constexpr std::int32_t kDvInputTextMax = 255;
constexpr std::int32_t kDvErrorTextMax = 225;
// Unlike the caption and text limits this one is not applied by cutting: CreateFromData raises an
// error for a longer formula, since half a formula would not parse.
constexpr std::int32_t kDvMaxFormulaText = 255;
// The part of the header record kept in dvalData_. The record count that follows it in the stream
// is left out, because SaveToStream works it out again each time.
constexpr std::int32_t kDValKeptBytes = 14;

// Starting header for a sheet that has none. Its 14 bytes match kDValKeptBytes: the prompt flag is
// bit 0 of byte 0, the two window values start at bytes 2 and 6, and the last four bytes are those
// ClearObjId fills.
const std::vector<std::uint8_t>& DefaultDValHeader() {
  static const std::vector<std::uint8_t> header = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  return header;
}

// Both record and pos are references, so one call after another walks through the fields and on
// into continuation pieces. A text of exactly one NUL is how AppendDvString stores an empty one,
// and is turned back here.
std::u16string ReadDvString(TxBaseRecord*& record, std::int32_t& pos) {
  TExcelString s = TExcelString::Create(2, record, pos, false);
  return s.Data == std::u16string(1, u'\0') ? std::u16string() : s.Data;
}

// Counts the limit in UTF-16 units and cuts before the empty test, so the stored text has at least
// one character.
void AppendDvString(std::vector<std::uint8_t>& out, const std::u16string& text, std::int32_t limit) {
  std::u16string cut = text.substr(0, static_cast<std::size_t>(limit));
  // An empty text is stored as one NUL character.
  if (cut.empty()) cut.push_back(u'\0');
  const TExcelString s = TExcelString::Create(nullptr, 2, cut, {}, false);
  // The buffer is grown first because CopyToPtr writes into bytes that must already exist,
  // starting at the old end.
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(s.TotalSize()));
  s.CopyToPtr(out, static_cast<std::int32_t>(at));
}

// Low byte first, so 0x1234 is stored as 34 12. Bits above the sixteenth are dropped, which is why
// HeaderBytes passes its 32 flag bits in two calls.
void AppendWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// In the binary format the relative parts of a validation's references are offsets from the
// validated cell, in plain and 3-D references alike (readers take plain ones the same way); the
// model keeps them as the cells they read from the base cell. Absolute references read the same
// cells from anywhere and stay as they are.
bool HasRelativePart(const TBaseRefToken& ref) {
  if (const auto* cell = dynamic_cast<const TRefToken*>(&ref)) return !cell->RowAbs || !cell->ColAbs;
  // The cast is unchecked: callers must pass a cell or an area reference, as PlainRelativeRef
  // makes sure before it asks.
  const auto& area = static_cast<const TAreaToken&>(ref);
  return !area.Row1Abs || !area.Col1Abs || !area.Row2Abs || !area.Col2Abs;
}

// A plain reference of the model whose relative parts must become offsets from base; null otherwise.
const TBaseRefToken* PlainRelativeRef(const TBaseParsedToken* token) {
  const auto* ref = dynamic_cast<const TBaseRefToken*>(token);
  // Tokens that can hold offsets already are in the stored form, and #REF! forms have no cell to
  // measure from, so neither is converted.
  if (ref == nullptr || ref->Get_CanHaveRelativeOffsets() || ref->IsErr()) return nullptr;
  // Other kinds of reference are turned away here because HasRelativePart, OffsetsFit and Rebased
  // treat whatever is not a TRefToken as an area without checking.
  if (dynamic_cast<const TRefToken*>(ref) == nullptr && dynamic_cast<const TAreaToken*>(ref) == nullptr)
    return nullptr;
  return HasRelativePart(*ref) ? ref : nullptr;
}

// Any distance on the format's grid is one offset of the word or byte that holds it, counted in
// -half .. half - 1.
std::int32_t Wrapped(std::int32_t offset, std::int32_t size) {
  // The inner sum makes the remainder non-negative, as C++ keeps the sign of a negative dividend.
  // With size 65536 an offset of 40000 gives 72768, then 7232, then -25536: going 25536 rows up
  // reaches the same row around the grid.
  return ((offset + size / 2) % size + size) % size - size / 2;
}
std::int32_t RowOffset(std::int32_t row, const TAddress& base) {
  // The row is brought onto the format's smaller grid before the distance is taken, so both ends
  // of the subtraction count rows of the same grid. Row 4 seen from base row 9 gives -5.
  return Wrapped(Biff8Utils::CheckAndContractBiff8Row(row) - base.Row, 65536);
}
std::int32_t ColOffset(std::int32_t col, const TAddress& base) {
  // Columns wrap at 256: column 200 seen from base column 10 is 190 to the right, which is stored
  // as -66.
  return Wrapped(Biff8Utils::CheckAndContractBiff8Col(col) - base.Col, 256);
}

// Lets WithOffsets tell references that may fall back to their plain form from those that must be
// converted whatever their offset.
bool IsThreeD(const TBaseRefToken& ref) {
  return dynamic_cast<const TRef3dToken*>(&ref) != nullptr ||
         dynamic_cast<const TArea3dToken*>(&ref) != nullptr;
}

// The token writer refuses the largest offset forward (32767 rows, 127 columns); such a reference on
// this sheet stays a plain one, which our reader takes as the cells it reads, rather than failing the
// save. A 3-D reference has no plain form for validations and raises the format's error.
bool OffsetsFit(const TBaseRefToken& ref, const TAddress& base) {
  const auto fits = [&](std::int32_t row, bool rowAbs, std::int32_t col, bool colAbs) {
    // Absolute parts are not turned into offsets, so they cannot fail the test. From base row 0,
    // row 32767 gives exactly the refused offset, while row 32768 wraps to -32768 and fits.
    return (rowAbs || RowOffset(row, base) != 32767) && (colAbs || ColOffset(col, base) != 127);
  };
  if (const auto* c = dynamic_cast<const TRefToken*>(&ref)) return fits(c->Row, c->RowAbs, c->Col, c->ColAbs);
  const auto& a = static_cast<const TAreaToken&>(ref);
  // One corner that does not fit keeps the whole area plain, since a token is either in the offset
  // form or not.
  return fits(a.Row1, a.Row1Abs, a.Col1, a.Col1Abs) && fits(a.Row2, a.Row2Abs, a.Col2, a.Col2Abs);
}

// The reference with each relative part as an offset from base (toOffsets), or back as the cell it
// reads from base. Offsets wrap around the format's grid, as the readers' references do; the
// format's last row and column stand for the engine's, as in plain references.
TTokenPtr Rebased(const TBaseRefToken& ref, const TAddress& base, bool toOffsets) {
  // The wrap must use the binary format's grid, not the larger one of the model, or an offset that
  // crosses the edge would come back as a different cell.
  constexpr TGridSize grid = TGridSize::Rows64K;
  // The two directions undo each other for a relative row: with base row 9, row 4 becomes -5 on
  // the way out, and -5 + 9 gives 4 on the way back.
  const auto row = [&](std::int32_t r, bool absolute) {
    // Absolute rows are still contracted on the way out, because the smaller grid has to hold them
    // too. On the way back they are returned as they are.
    if (toOffsets) return absolute ? Biff8Utils::CheckAndContractBiff8Row(r) : RowOffset(r, base);
    return absolute ? r : Biff8Utils::ExpandBiff8Row(TBaseRefToken::WrapRow(r + base.Row, grid));
  };
  // Same steps as for rows, with the column grid.
  const auto col = [&](std::int32_t c, bool absolute) {
    if (toOffsets) return absolute ? Biff8Utils::CheckAndContractBiff8Col(c) : ColOffset(c, base);
    return absolute ? c : Biff8Utils::ExpandBiff8Col(TBaseRefToken::WrapColumn(c + base.Col, grid));
  };
  // Plain and offset ids of 2-D references differ by 8; the #REF! forms of both share the plain ids,
  // and 3-D references have one id for both.
  const auto id = [&](std::int32_t from) { return ref.IsErr() ? from : from + (toOffsets ? 8 : -8); };
  // A cell and a 3-D cell both match this cast, so the 3-D case must be tested inside it before
  // the plain token is made; otherwise the sheet would be lost.
  if (const auto* c = dynamic_cast<const TRefToken*>(&ref)) {
    const std::int32_t r = row(c->Row, c->RowAbs), k = col(c->Col, c->ColAbs);
    if (const auto* sheets = dynamic_cast<const TRef3dToken*>(c)) {
      if (toOffsets)
        return MakeToken<TRef3dNToken>(c->Id, sheets->ExternSheet, r, k, c->RowAbs, c->ColAbs, grid);
      // The 3-D forms keep c->Id in both directions; it is the token type that changes between
      // offsets and cells.
      return MakeToken<TRef3dToken>(c->Id, sheets->ExternSheet, r, k, c->RowAbs, c->ColAbs);
    }
    if (toOffsets) return MakeToken<TRefNToken>(id(c->Id), r, k, c->RowAbs, c->ColAbs, grid);
    return MakeToken<TRefToken>(id(c->Id), r, k, c->RowAbs, c->ColAbs);
  }
  // What is not a cell is taken to be an area, so callers may pass only these two kinds.
  const auto& a = static_cast<const TAreaToken&>(ref);
  // Each corner is converted on its own with its own absolute flags, so an area such as A$1:A5
  // keeps its first row fixed while the last one becomes an offset.
  const std::int32_t r1 = row(a.Row1, a.Row1Abs), k1 = col(a.Col1, a.Col1Abs);
  const std::int32_t r2 = row(a.Row2, a.Row2Abs), k2 = col(a.Col2, a.Col2Abs);
  // As for cells, the 3-D test comes first because a 3-D area is also a TAreaToken.
  if (const auto* sheets = dynamic_cast<const TArea3dToken*>(&a)) {
    if (toOffsets)
      return MakeToken<TArea3dNToken>(a.Id, sheets->ExternSheet, r1, k1, a.Row1Abs, a.Col1Abs, r2, k2,
                                      a.Row2Abs, a.Col2Abs, grid);
    return MakeToken<TArea3dToken>(a.Id, sheets->ExternSheet, r1, k1, a.Row1Abs, a.Col1Abs, r2, k2, a.Row2Abs,
                                   a.Col2Abs);
  }
  if (toOffsets)
    return MakeToken<TAreaNToken>(id(a.Id), r1, k1, a.Row1Abs, a.Col1Abs, r2, k2, a.Row2Abs, a.Col2Abs, grid);
  return MakeToken<TAreaToken>(id(a.Id), r1, k1, a.Row1Abs, a.Col1Abs, r2, k2, a.Row2Abs, a.Col2Abs);
}

// The tokens as the binary format stores them for a validation whose formulas are written for base;
// null when they need no change.
std::unique_ptr<TParsedTokenList> WithOffsets(const TParsedTokenList& tokens, const TAddress& base) {
  // Without a first cell there is nothing to measure offsets from, and the formula is written as
  // it stands.
  if (!base.HasValue()) return nullptr;
  std::unique_ptr<TParsedTokenList> result;
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    // Read from the original list, not from the clone. Tokens are replaced one for one, so index i
    // means the same token in both.
    const TBaseRefToken* ref = PlainRelativeRef(tokens.GetToken(i));
    if (ref == nullptr || (!IsThreeD(*ref) && !OffsetsFit(*ref, base))) continue;
    // The clone is made at the first token that changes. The model's own formula is left alone by
    // a save, and a formula with nothing to convert costs no copy.
    if (!result) result = tokens.Clone(false, nullptr);
    // ReplaceToken works on the current position, so the list has to be moved to i first.
    result->MoveTo(i);
    result->ReplaceToken(Rebased(*ref, base, true));
  }
  return result;
}

// Offsets read from a file become the model's references as written for base.
void ReadOffsets(TParsedTokenList* tokens, const TAddress& base) {
  // Must run after the ranges are loaded, because base is their first cell. Unlike WithOffsets it
  // changes the list in place, as these tokens were just read and belong to the validation being
  // built.
  if (tokens == nullptr || !base.HasValue()) return;
  for (std::int32_t i = 0; i < tokens->Get_Count(); ++i) {
    const auto* ref = dynamic_cast<const TBaseRefToken*>(tokens->GetToken(i));
    // Only the reader's offset tokens are converted; plain references in the file already name
    // their cells.
    if (ref == nullptr || !ref->Get_CanHaveRelativeOffsets()) continue;
    tokens->MoveTo(i);
    // Rebased builds the new token from ref before ReplaceToken runs, so ref is not used once its
    // token has been replaced.
    tokens->ReplaceToken(Rebased(*ref, base, false));
  }
}

// Writes one formula as a length word, the unused word, then the token data. The base must be the
// same first cell that a reader will find in the ranges written after it, or the offsets will
// point elsewhere.
void AppendFormula(std::vector<std::uint8_t>& out, TParsedTokenList* tokens, std::uint16_t unused,
                   INameRecordList* names, const TAddress& base) {
  if (tokens == nullptr) {
    // A missing formula still takes four bytes, a zero length and its unused word, because a
    // reader expects both formulas at fixed places in the order.
    AppendWord(out, 0);
    AppendWord(out, unused);
    return;
  }
  const std::unique_ptr<TParsedTokenList> offsets = WithOffsets(*tokens, base);
  std::vector<std::uint8_t> data;
  std::int32_t len = 0;
  TFormulaConvertInternalToBiff8::GetTokenData(names, offsets ? *offsets : *tokens,
                                               TFormulaType::DataValidation, data, len);
  // The length written is the one the converter reports for the expression, not data.size(), which
  // may also count extra data after it.
  AppendWord(out, static_cast<std::uint32_t>(len));
  AppendWord(out, unused);
  out.insert(out.end(), data.begin(), data.end());
}

// The bytes of a record chain from pos on: what is left of this piece and every piece after it.
std::vector<std::uint8_t> RestOfChain(const TxBaseRecord& record, std::int32_t pos) {
  // A pos below zero counts as zero and one beyond the piece as its end. In the latter case the
  // result holds just the continuation pieces.
  const std::size_t from = std::min(static_cast<std::size_t>(std::max(pos, 0)), record.Data.size());
  std::vector<std::uint8_t> rest(record.Data.begin() + static_cast<std::ptrdiff_t>(from), record.Data.end());
  for (const TxBaseRecord* piece = record.Continue.get(); piece != nullptr; piece = piece->Continue.get())
    rest.insert(rest.end(), piece->Data.begin(), piece->Data.end());
  return rest;
}

// Reads one formula at pos and moves past its expression and the extra data of its array constants;
// a formula may run on into the continuation pieces, and record follows pos there.
std::unique_ptr<TParsedTokenList> ReadDvFormula(TExcelFile* xls, TFunctionCache* cache, TxBaseRecord*& record,
                                                std::int32_t& pos, std::uint16_t& unused) {
  // Four bytes stand before the expression: its length and a word without use here, which is kept
  // so that a saved file gets it back unchanged.
  std::uint8_t head[4] = {};
  BitOps::ReadMem(record, pos, head, 0, 4, nullptr);
  const std::int32_t size = head[0] | (head[1] << 8);
  unused = static_cast<std::uint16_t>(head[2] | (head[3] << 8));
  // A zero length means no formula. By now pos is behind the four bytes, so the next field can be
  // read directly.
  if (size < 1) return nullptr;
  {
    // A chain that ends inside the expression is a damaged record (XlsErr 14), found before parsing.
    TxBaseRecord* probe = record;
    // The probe moves copies of record and pos. The real ones must stay at the start of the
    // expression, from where RestOfChain collects the bytes.
    std::int32_t probePos = pos;
    BitOps::ReadMem(probe, probePos, nullptr, 0, size, nullptr);
  }
  // The cache given by the caller wins, then the workbook's, then the shared one, so tokens end up
  // in the workbook they belong to whenever it is known.
  if (cache == nullptr && xls != nullptr) cache = xls->Get_FunctionCache();
  // Without a workbook, interned tokens live in one process-wide cache.
  static TFunctionCache shared;
  // The parser wants one unbroken buffer, while the record may be cut anywhere, so the remaining
  // pieces are joined. The buffer also holds what follows the formula; size tells the parser where
  // the expression ends.
  const std::vector<std::uint8_t> rest = RestOfChain(*record, pos);
  TFormulaConvertBiff8ToInternal reader;
  // Relative parts of 3-D references are offsets too.
  auto tokens = reader.ParseRPN(xls, 0, 0, rest, 0, size, true, cache != nullptr ? cache : &shared);
  // The reader does not tell how much extra data it took: writing the tokens again, as a cell
  // formula that keeps its array constants, tells.
  std::vector<std::uint8_t> again;
  // Receives the length of the rewritten expression, so that again.size() - len is the extra data
  // alone.
  std::int32_t len = 0;
  TFormulaConvertInternalToBiff8::GetTokenData(nullptr, *tokens, TFormulaType::Normal, again, len);
  // Skips the stored expression plus the extra data. With size 20, 35 bytes written again and len
  // 22, the extra data is 13 and pos moves by 33. The stored size is used for the expression
  // because the rewritten one may differ in length.
  BitOps::ReadMem(record, pos, nullptr, 0, size + static_cast<std::int32_t>(again.size()) - len, nullptr);
  return tokens;
}

// Raised by CheckCanAdjust when a validation has formulas but no IFormulaAdjuster is installed.
[[noreturn]] void RaiseCannotAdjust() {
  throw ETabulonException(u"Adjusting the references of data validation formulas is not supported yet.");
}

// Turns formula text into tokens for a validation. A negative baseRow means that the text has no
// known starting cell, and the parser is then not given one.
std::unique_ptr<TParsedTokenList> ParseDvFormula(const std::u16string& text, TExcelFile* xls,
                                                 bool readingXlsx, bool lenient, std::int32_t type,
                                                 std::int32_t baseRow, std::int32_t baseCol) {
  const std::int32_t activeSheet = xls != nullptr ? xls->Get_ActiveSheet() : 1;
  // Type 3, the list, asks for a reference as its result, so that CheckList can walk through the
  // cells; the other types want a value.
  TFormulaConvertTextToInternal parser(xls, activeSheet, text, !readingXlsx && !lenient, false, false, u"",
                                       type == 3 ? TFmReturnType::Reference : TFmReturnType::Value);
  if (readingXlsx) {
    parser.SetReadingXlsx();
    if (baseRow >= 0) parser.SetStartForRelativeRefs(baseRow, baseCol);
  }
  // All parser settings have to be in place before Parse, which is the call that does the work
  // GetTokens then hands over.
  parser.SetReadingCFsOrDVs();
  parser.Parse();
  return parser.GetTokens();
}

// Tokens shared through a token cache belong to their workbook: a copy for another workbook takes
// them from that workbook's cache (cache set), a copy within the workbook shares them.
std::unique_ptr<TParsedTokenList> CloneTokens(const std::unique_ptr<TParsedTokenList>& tokens,
                                              TFunctionCache* cache) {
  return tokens ? tokens->Clone(cache != nullptr, cache) : nullptr;
}

// True for absolute references as well, since an edit can move the cells they name. A formula of
// constants such as 1+2 gives false, and edits then need not part the validation.
bool RefersToCells(const std::unique_ptr<TParsedTokenList>& tokens) {
  if (!tokens) return false;
  for (std::int32_t i = 0; i < tokens->Get_Count(); ++i)
    if (dynamic_cast<const TBaseRefToken*>(tokens->GetToken(i)) != nullptr) return true;
  return false;
}

// Tokens written for the cell from rewritten for the cell to (0-based): relative references keep
// their offsets.
void WriteFor(TParsedTokenList& tokens, const TAddress& from, const TAddress& to) {
  // A formula =A1 written for B1 becomes =A3 when written for B3: the row difference 2 is added to
  // its relative parts. Both addresses must be real cells, as the -1 of a missing one would be
  // taken as a distance.
  if (from.Row != to.Row || from.Col != to.Col)
    TTokenManipulator::ArrangeCopyOffsets(tokens, to.Row - from.Row, to.Col - from.Col);
}

// The token cache of the workbook a copy goes to; null when the copy stays in its workbook.
TFunctionCache* TargetTokenCache(const TSheetInfo* sheetInfo) {
  // Copies inside one workbook, or without sheet information, share their tokens and need no other
  // cache.
  if (sheetInfo == nullptr || !sheetInfo->DiffWorkbook()) return nullptr;
  auto* globals = dynamic_cast<TWorkbookGlobals*>(sheetInfo->DestGlobals);
  if (globals == nullptr)
    throw ETabulonException(
        u"Not supported: copying data validation formulas to another workbook without its token cache");
  return &globals->Get_FunctionCache();
}

}  // namespace

// ---- one validation

TDataValidation::TDataValidation() {
  // The other methods use the range list without a null check, so a validation owns one from the
  // start, even while it has no cells.
  rangeValuesList_ = std::make_unique<TRangeValuesList>(432, true, true, true, true);
}

TDataValidation::~TDataValidation() = default;

// Resets the settings and formulas but not the ranges or the two unused words. LoadFromStream
// overwrites those words and fills the ranges itself.
void TDataValidation::Clear() {
  ValidationType = 0;
  Condition = 0;
  FirstFormula.reset();
  SecondFormula.reset();
  IgnoreEmptyCells = InCellDropDown = ExplicitList = ShowErrorBox = ShowInputBox = false;
  ErrorBoxCaption.clear();
  ErrorBoxText.clear();
  InputBoxCaption.clear();
  InputBoxText.clear();
  ErrorIcon = 2;
  ImeMode = 0;
}

// Copies the plain settings only. Formulas and ranges are left to the callers, because how they
// are copied depends on where the copy goes. A new setting has to be added here and, if it tells
// validations apart, in IsDvInfo as well.
std::unique_ptr<TRangeEntry> TDataValidation::MemberwiseClone() const {
  auto copy = std::make_unique<TDataValidation>();
  copy->ValidationType = ValidationType;
  copy->Condition = Condition;
  copy->IgnoreEmptyCells = IgnoreEmptyCells;
  copy->InCellDropDown = InCellDropDown;
  copy->ExplicitList = ExplicitList;
  copy->ShowErrorBox = ShowErrorBox;
  copy->ErrorBoxCaption = ErrorBoxCaption;
  copy->ErrorBoxText = ErrorBoxText;
  copy->ShowInputBox = ShowInputBox;
  copy->InputBoxCaption = InputBoxCaption;
  copy->InputBoxText = InputBoxText;
  copy->ErrorIcon = ErrorIcon;
  copy->ImeMode = ImeMode;
  copy->FirstFormulaUnused = FirstFormulaUnused;
  copy->SecondFormulaUnused = SecondFormulaUnused;
  return copy;
}

std::unique_ptr<TRangeEntry> TDataValidation::DoCopyTo(const TSheetInfo* sheetInfo) const {
  // Comes first so that a copy that cannot be finished raises its error before anything is built.
  CheckCanCopyTo(sheetInfo);
  auto copy = TRangeEntry::DoCopyTo(sheetInfo);
  auto& dv = static_cast<TDataValidation&>(*copy);
  // May be null when there are no formulas; CheckCanCopyTo has refused the case of formulas
  // without an adjuster, so the uses below need no test of their own.
  IFormulaAdjuster* adjuster = IFormulaAdjuster::Installed();
  if (sheetInfo != nullptr && sheetInfo->DiffWorkbook()) {
    // The copy's tokens are that workbook's, as a cell formula's are: its sheets, its names and the
    // tables copied with the validation.
    if (FirstFormula) dv.FirstFormula = adjuster->CopyTokens(*FirstFormula, sheetInfo);
    if (SecondFormula) dv.SecondFormula = adjuster->CopyTokens(*SecondFormula, sheetInfo);
    return copy;
  }
  // Within a workbook the tokens can be shared through its cache, and only references that depend
  // on the sheet are then adjusted.
  dv.FirstFormula = CloneTokens(FirstFormula, nullptr);
  dv.SecondFormula = CloneTokens(SecondFormula, nullptr);
  for (TParsedTokenList* f : {dv.FirstFormula.get(), dv.SecondFormula.get()})
    if (f != nullptr) adjuster->ArrangeInsertSheets(*f, sheetInfo);
  return copy;
}

void TDataValidation::CheckCanCopyTo(const TSheetInfo* sheetInfo) const {
  CheckCanAdjust();
  // Called only for the exception it raises when the target workbook has no usable token cache;
  // the cache itself is not needed here.
  if (FirstFormula || SecondFormula) TargetTokenCache(sheetInfo);
}

void TDataValidation::CheckCanAdjust() const {
  // Validations without formulas pass even with no adjuster. Once this has returned, code that
  // holds a formula may use Installed() without testing it.
  if ((FirstFormula || SecondFormula) && IFormulaAdjuster::Installed() == nullptr) RaiseCannotAdjust();
}

// The fields come in a fixed order: flags, four texts, two formulas, ranges. Each read starts
// where the last one stopped, so none can be skipped or swapped, and HeaderBytes must write in the
// same order.
void TDataValidation::LoadFromStream(TExcelFile* xls, TFunctionCache* cache, TxBaseRecord& record) {
  Clear();
  // Every field is read through the record's chain: a writer may cut the body anywhere.
  TxBaseRecord* current = &record;
  std::int32_t pos = 0;
  std::uint8_t f[4] = {};
  BitOps::ReadMem(current, pos, f, 0, 4, nullptr);
  const std::uint32_t flags =
      std::uint32_t{f[0]} | std::uint32_t{f[1]} << 8 | std::uint32_t{f[2]} << 16 | std::uint32_t{f[3]} << 24;
  // Example: 0x000C0103 gives type 3, IgnoreEmptyCells from 0x100 and both message boxes from
  // 0xC0000. Icon, input mode and condition are 0, and the list arrow is shown because 0x200 is
  // clear.
  ValidationType = static_cast<std::int32_t>(flags & 0x0F);
  ErrorIcon = static_cast<std::int32_t>((flags >> 4) & 0x07);
  ExplicitList = (flags & 0x80) != 0;
  IgnoreEmptyCells = (flags & 0x100) != 0;
  // This bit has the opposite sense of the field: set means that there is no arrow in the cell.
  // OptionFlags turns it around again.
  InCellDropDown = (flags & 0x200) == 0;
  ImeMode = static_cast<std::int32_t>((flags >> 10) & 0xFF);
  ShowInputBox = (flags & 0x40000) != 0;
  ShowErrorBox = (flags & 0x80000) != 0;
  Condition = static_cast<std::int32_t>((flags >> 20) & 0x0F);
  // Both captions come before both texts, not each caption with its own text.
  InputBoxCaption = ReadDvString(current, pos);
  ErrorBoxCaption = ReadDvString(current, pos);
  InputBoxText = ReadDvString(current, pos);
  ErrorBoxText = ReadDvString(current, pos);
  FirstFormula = ReadDvFormula(xls, cache, current, pos, FirstFormulaUnused);
  SecondFormula = ReadDvFormula(xls, cache, current, pos, SecondFormulaUnused);
  rangeValuesList_->LoadFromBiff8(current, pos);
  // Left to the end because FormulaBase needs the ranges, which follow the formulas in the record.
  // Until then the tokens still hold offsets.
  ReadOffsets(FirstFormula.get(), FormulaBase());
  ReadOffsets(SecondFormula.get(), FormulaBase());
}

// Type 0 accepts anything and needs no formula. The second formula is required only by types that
// compare numbers, and only for conditions 0 and 1, which test against two bounds; the list and
// custom types use the first alone.
void TDataValidation::CheckNullFormulas() const {
  if (!FirstFormula && ValidationType != 0) XlsMessages::ThrowException(XlsErr{75});
  const bool needsSecond = ValidationType == 1 || ValidationType == 2 || ValidationType == 4 ||
                           ValidationType == 5 || ValidationType == 6;
  if (!SecondFormula && needsSecond && (Condition == 0 || Condition == 1))
    XlsMessages::ThrowException(XlsErr{76});
}

// The reverse of the bit reading in LoadFromStream; a change to one needs the same change in the
// other. Example: type 1, icon 2, empty cells ignored, arrow shown and condition 1 give 0x100121.
std::uint32_t TDataValidation::OptionFlags() const {
  std::uint32_t flags = static_cast<std::uint32_t>(ValidationType) & 0x0F;
  // The mask keeps a value that is too large from spilling into the neighbouring bits; it is cut,
  // not reported.
  flags |= (static_cast<std::uint32_t>(ErrorIcon) & 0x07) << 4;
  if (ExplicitList) flags |= 0x80;
  if (IgnoreEmptyCells) flags |= 0x100;
  if (!InCellDropDown) flags |= 0x200;
  flags |= (static_cast<std::uint32_t>(ImeMode) & 0xFF) << 10;
  if (ShowInputBox) flags |= 0x40000;
  if (ShowErrorBox) flags |= 0x80000;
  flags |= (static_cast<std::uint32_t>(Condition) & 0x0F) << 20;
  return flags;
}

std::vector<std::uint8_t> TDataValidation::HeaderBytes(INameRecordList* names) const {
  // Checked before any byte is built, so a validation that lacks a needed formula raises its error
  // without leaving half a record behind.
  CheckNullFormulas();
  std::vector<std::uint8_t> out;
  const std::uint32_t flags = OptionFlags();
  // The low word goes first, which makes the two words read back as one 32-bit little-endian
  // number.
  AppendWord(out, flags & 0xFFFF);
  AppendWord(out, flags >> 16);
  AppendDvString(out, InputBoxCaption, kDvInputCaptionMax);
  AppendDvString(out, ErrorBoxCaption, kDvErrorCaptionMax);
  AppendDvString(out, InputBoxText, kDvInputTextMax);
  AppendDvString(out, ErrorBoxText, kDvErrorTextMax);
  // Both formulas are measured from the same cell, the first of all the ranges. That holds even
  // when only part of the ranges is being saved.
  AppendFormula(out, FirstFormula.get(), FirstFormulaUnused, names, FormulaBase());
  AppendFormula(out, SecondFormula.get(), SecondFormulaUnused, names, FormulaBase());
  return out;
}

bool TDataValidation::LosesPartsInBinary() const {
  return TFormulaConvertInternalToBiff8::LosesParts(FirstFormula.get(), TFormulaType::DataValidation) ||
         TFormulaConvertInternalToBiff8::LosesParts(SecondFormula.get(), TFormulaType::DataValidation);
}

void TDataValidation::SaveToStream(IDataStream& stream, TSaveData& saveData) {
  SaveRangeToStream(stream, saveData, TXlsCellRange::Null());
}

void TDataValidation::SaveRangeToStream(IDataStream& stream, TSaveData& saveData,
                                        const TXlsCellRange& range) {
  // A null range stands for the whole validation. One without cells to save is left out before
  // HeaderBytes runs, so its missing formulas cannot fail the save.
  if (range.IsNull() ? IsEmpty() : IsEmpty(range)) return;
  INameRecordList* names = saveData.ExcelFile != nullptr ? saveData.ExcelFile->GetNameRecordList() : nullptr;
  // The header bytes are made once and handed to the range list, which may need several records
  // for many ranges and repeats them in each.
  rangeValuesList_->SaveRecords(stream, kDVId, HeaderBytes(names), range);
}

// Has to agree with what SaveRangeToStream writes, so both use the same test for having no cells.
std::int64_t TDataValidation::TotalSize() {
  return IsEmpty() ? 0 : rangeValuesList_->RecordsSize(HeaderSize(), TXlsCellRange::Null());
}

std::int64_t TDataValidation::TotalRangeSize(const TXlsCellRange& range) {
  return IsEmpty(range) ? 0 : rangeValuesList_->RecordsSize(HeaderSize(), range);
}

// Each kind of cells that the edit treats alike has its formulas adjusted from a cell of its own;
// kinds whose formulas come out alike stay one validation. arrangeRanges moves the ranges.
std::vector<std::unique_ptr<TDataValidation>> TDataValidation::PartByKinds(
    TEditParts& kinds, const TAddress& base,
    const std::function<void(TParsedTokenList&, const TAddress&)>& adjust,
    const std::function<void()>& arrangeRanges) {
  // Receives the validations beyond this one. This object stays in use as the first kind, so
  // callers can keep their pointer to it.
  std::vector<std::unique_ptr<TDataValidation>> parts;
  // Each kind's formulas, written for the cell its first cell lands on.
  std::vector<std::unique_ptr<TDataValidation>> adjusted;
  bool parting = false;
  for (std::int32_t k = 0; k < kinds.Count(); ++k) {
    // Each kind has a cell before the edit and the place where it lands. Formulas are adjusted
    // from the first and afterwards belong to the second.
    const TAddress at = kinds.Cell(k);
    const TAddress landed = kinds.Landed(k);
    std::unique_ptr<TRangeValuesList> cell = rangeValuesList_->CreateEmptyLike();
    // A one-cell range makes FormulaBase of the copy return the landing cell, which is what
    // SameOffsets needs to compare two kinds.
    cell->AddForced(std::make_unique<TExcelRange>(landed.Row, landed.Col, landed.Row, landed.Col));
    adjusted.push_back(CopyOver(std::move(cell)));
    TDataValidation& mine = *adjusted.back();
    for (TParsedTokenList* f : {mine.FirstFormula.get(), mine.SecondFormula.get()}) {
      if (f == nullptr) continue;
      // Rewriting for the kind's own cell must come before the adjustment. If B1:B10 holds =A1 and
      // a kind starts at B5, the adjuster has to see =A5 standing at B5, or it would test the
      // wrong cell against the edit.
      WriteFor(*f, base, at);
      // Written for the one cell of mine, where at lands.
      adjust(*f, at);
    }
    // Compares with earlier leading kinds only and stops once this kind has joined one. A group
    // therefore keeps a single leader, whose formulas serve all of it.
    for (std::int32_t l = 0; l < k && kinds.Leads(k); ++l)
      if (kinds.Leads(l) && adjusted[static_cast<std::size_t>(l)]->SameOffsets(mine)) kinds.Join(k, l);
    // Set only when a second leader remains. If all kinds joined the first, the ranges need no
    // parting and stay whole.
    if (k > 0 && kinds.Leads(k)) parting = true;
  }
  // Runs after the formulas are adjusted, because they were cloned and written relative to the old
  // first cell, and before the parting, which divides the ranges as they are after the edit.
  arrangeRanges();
  std::vector<std::unique_ptr<TRangeValuesList>> ranges;
  if (parting) ranges = kinds.PartRanges(*rangeValuesList_);
  for (std::size_t k = 0; k < adjusted.size(); ++k) {
    // The first kind is handled even if it has lost its cells, as its formulas go back into this
    // object. Other kinds give a validation only when they have cells of their own.
    if (k > 0 && (ranges.empty() || !ranges[k] || ranges[k]->Count() == 0)) continue;
    TDataValidation& v = k == 0 ? *this : *adjusted[k];
    if (k == 0) {
      // The first kind's copy was only needed for its formulas; the settings of this object have
      // not changed.
      FirstFormula = std::move(adjusted[0]->FirstFormula);
      SecondFormula = std::move(adjusted[0]->SecondFormula);
    }
    if (!ranges.empty()) v.rangeValuesList_ = std::move(ranges[k]);
    // The first cell of the final ranges can differ from the cell where the kind landed, for
    // instance when kinds were joined. The formulas are moved to that cell to keep the rule that
    // they are written for it. Without cells there is no target and they stay as they are.
    const TAddress now = v.FormulaBase();
    for (TParsedTokenList* f : {v.FirstFormula.get(), v.SecondFormula.get()})
      if (f != nullptr && now.HasValue()) WriteFor(*f, kinds.Landed(static_cast<std::int32_t>(k)), now);
    if (k > 0) parts.push_back(std::move(adjusted[k]));
  }
  return parts;
}

// Moves the validation's cells for an insertion or deletion and returns the validations that had
// to be split off. Negative counts mean a deletion, as DeleteRange passes them.
std::vector<std::unique_ptr<TDataValidation>> TDataValidation::ShiftCells(const TXlsCellRange& band,
                                                                          std::int32_t rowCount,
                                                                          std::int32_t colCount,
                                                                          const TSheetInfo* sheetInfo) {
  CheckCanAdjust();
  // Taken before the ranges move: the formulas are still written for the old first cell, and the
  // adjuster needs that position.
  const TAddress base = FormulaBase();
  // Only when the formulas stand on the sheet being edited can an edit move the cells and what
  // they read against each other. Without sheet information this is assumed.
  const bool ownSheet =
      sheetInfo == nullptr || sheetInfo->GetSourceFormulaSheet() == sheetInfo->GetInsSheet();
  // Here one adjustment serves all the cells, or nothing refers to cells at all, so the validation
  // stays in one piece and the costlier search for kinds is skipped.
  if (!ownSheet || !base.HasValue() || (!RefersToCells(FirstFormula) && !RefersToCells(SecondFormula))) {
    TRangeEntry::ArrangeInsertRange(band, rowCount, colCount, sheetInfo);
    for (TParsedTokenList* f : {FirstFormula.get(), SecondFormula.get()})
      if (f != nullptr)
        IFormulaAdjuster::Installed()->ArrangeInsertAndCopyRange(*f, band, base.Row, base.Col, rowCount,
                                                                 colCount, 0, 0, sheetInfo, true, nullptr);
    return {};
  }
  return PartShifted(band, rowCount, colCount, sheetInfo, false);
}

std::vector<std::unique_ptr<TDataValidation>> TDataValidation::PartShifted(const TXlsCellRange& band,
                                                                           std::int32_t rowCount,
                                                                           std::int32_t colCount,
                                                                           const TSheetInfo* sheetInfo,
                                                                           bool cellsStay) {
  // The base, the formulas and the ranges all have to be seen in their state before the edit, so
  // the kinds are found before PartByKinds changes anything.
  const TAddress base = FormulaBase();
  const TParsedTokenList* const formulas[] = {FirstFormula.get(), SecondFormula.get()};
  TEditParts kinds =
      TEditParts::Shift(*rangeValuesList_, formulas, base, band, rowCount, colCount, cellsStay);
  return PartByKinds(
      kinds, base,
      [&](TParsedTokenList& tokens, const TAddress& at) {
        IFormulaAdjuster::Installed()->ArrangeInsertAndCopyRange(tokens, band, at.Row, at.Col, rowCount,
                                                                 colCount, 0, 0, sheetInfo, true, nullptr);
      },
      [&] {
        // With cellsStay the edit reaches only what the formulas read, so the validation's own
        // ranges must not be shifted.
        if (!cellsStay) TRangeEntry::ArrangeInsertRange(band, rowCount, colCount, sheetInfo);
      });
}

std::vector<std::unique_ptr<TDataValidation>> TDataValidation::ShiftReadCells(const TXlsCellRange& band,
                                                                              std::int32_t rowCount,
                                                                              std::int32_t colCount,
                                                                              const TSheetInfo* sheetInfo) {
  // For edits that move cells the formulas read but not the validated cells. Without a first cell
  // or any reference there is nothing to change, and the adjuster is not asked for.
  const TAddress base = FormulaBase();
  if (!base.HasValue() || (!RefersToCells(FirstFormula) && !RefersToCells(SecondFormula))) return {};
  CheckCanAdjust();
  return PartShifted(band, rowCount, colCount, sheetInfo, true);
}

void TDataValidation::AddCells(std::span<const TXlsCellRange> cells) { ChangeCells(cells, true); }

bool TDataValidation::RemoveCells(std::span<const TXlsCellRange> cells) { return ChangeCells(cells, false); }

bool TDataValidation::ChangeCells(std::span<const TXlsCellRange> cells, bool adding) {
  // Kept from before the change, since the formulas are still written for this cell and the ranges
  // will soon no longer tell which one it was.
  const TAddress before = FormulaBase();
  bool held = false;
  // Cells the validation holds already are not listed twice.
  for (const TXlsCellRange& c : cells) {
    // The call stands before the || on purpose. The other way round, a first hit would stop the
    // remaining ranges from being cleared.
    held = rangeValuesList_->ClearRange(c) || held;
    // By clearing first and adding afterwards, an overlap such as B3:B5 on B1:B10 ends up listed
    // once.
    if (adding)
      rangeValuesList_->AddAndMerge(std::make_unique<TExcelRange>(c.Top, c.Left, c.Bottom, c.Right));
  }
  const TAddress after = FormulaBase();
  // When the last cell goes, or there was none before, no distance can be taken and the formulas
  // are left as written.
  if (!before.HasValue() || !after.HasValue()) return held;
  // Example: B1:B10 with =A1 loses B1:B3. The first cell is now B4, so the formula becomes =A4 and
  // B4 still reads the cell to its left.
  for (TParsedTokenList* f : {FirstFormula.get(), SecondFormula.get()})
    if (f != nullptr) WriteFor(*f, before, after);
  return held;
}

std::vector<std::unique_ptr<TDataValidation>> TDataValidation::InsertAndCopyCells(
    const TXlsCellRange& sourceRange, std::int32_t destRow, std::int32_t destCol, std::int32_t rowCount,
    std::int32_t colCount, std::int32_t copyMode, TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) {
  std::vector<std::unique_ptr<TDataValidation>> parts;
  // The two None modes copy over existing cells, so nothing is shifted and no validation can be
  // split.
  if (insertMode != TTbnInsertMode::NoneDown && insertMode != TTbnInsertMode::NoneRight)
    parts = ShiftCells(sourceRange.OffsetForIns(destRow, destCol, insertMode), rowCount, colCount, sheetInfo);
  if (copyMode == kCopyModeNoContents) return parts;
  // The source cells may now belong to any of the split parts, so the copy is made in each of
  // them.
  std::vector<TDataValidation*> validations = {this};
  for (const auto& p : parts) validations.push_back(p.get());
  for (TDataValidation* v : validations) {
    // The range list reports these limits, but they are not needed here.
    std::int32_t minCol = 0, maxCol = 0, minRow = 0, maxRow = 0;
    v->rangeValuesList_->CopyRangeInclusive(sourceRange, destRow, destCol, rowCount, colCount, minCol, maxCol,
                                            minRow, maxRow);
  }
  return parts;
}

// Makes a validation for copied cells whose formulas follow the copy. The cells must not be empty,
// because the first of them gives the position from which the formulas are written.
std::unique_ptr<TDataValidation> TDataValidation::CopiedValidation(std::span<const TXlsCellRange> cells,
                                                                   const TCellCopy& copy,
                                                                   const TSheetInfo* sheetInfo) const {
  CheckCanAdjust();
  std::unique_ptr<TRangeValuesList> ranges = rangeValuesList_->CreateEmptyLike();
  for (const TXlsCellRange& c : cells)
    ranges->AddAndMerge(std::make_unique<TExcelRange>(c.Top, c.Left, c.Bottom, c.Right));
  std::unique_ptr<TDataValidation> copied = CopyOver(std::move(ranges));
  const TAddress to = copied->FormulaBase();
  // Steps back from the first copied cell to the source cell it came from. With a row offset of
  // 10, a copy that starts at row 14 takes its formulas from row 4.
  const TAddress at = TAddress::Create(nullptr, -1, to.Row - copy.RowOffset, to.Col - copy.ColOffset);
  for (TParsedTokenList* f : {copied->FirstFormula.get(), copied->SecondFormula.get()})
    if (f != nullptr) WriteForCopy(*f, FormulaBase(), at, copy, sheetInfo);
  return copied;
}

bool TDataValidation::ReadsCells() const {
  return RefersToCells(FirstFormula) || RefersToCells(SecondFormula);
}

// Settings and formulas of this validation over other ranges. The formulas are still written for
// this object's first cell, so the caller has to rewrite them if the new ranges start elsewhere.
std::unique_ptr<TDataValidation> TDataValidation::CopyOver(std::unique_ptr<TRangeValuesList> ranges) const {
  // MemberwiseClone returns the base type but makes a TDataValidation, which is what allows the
  // cast. Ownership passes from one pointer to the other without a gap that could throw.
  std::unique_ptr<TDataValidation> copy(static_cast<TDataValidation*>(MemberwiseClone().release()));
  copy->FirstFormula = CloneTokens(FirstFormula, nullptr);
  copy->SecondFormula = CloneTokens(SecondFormula, nullptr);
  copy->rangeValuesList_ = std::move(ranges);
  return copy;
}

// Tells whether the formulas of two validations mean the same seen from their own first cells: =A1
// for B1 equals =A5 for B5. The settings are not compared, so it suits copies of one validation.
bool TDataValidation::SameOffsets(const TDataValidation& other) const {
  const TAddress mine = FormulaBase(), theirs = other.FormulaBase();
  // Seen from each side's first cell in turn: a reference pushed off the grid from one of them
  // becomes #REF!, which would hide a difference seen only the other way.
  const auto same = [](const std::unique_ptr<TParsedTokenList>& a, const TAddress& aBase,
                       const std::unique_ptr<TParsedTokenList>& b, const TAddress& bBase) {
    // A missing formula equals only another missing one.
    if (!a || !b) return !a && !b;
    // Moved on a clone, as the comparison must not change either validation.
    std::unique_ptr<TParsedTokenList> seen = b->Clone(false, nullptr);
    WriteFor(*seen, bBase, aBase);
    return a->SameTokens(seen.get());
  };
  return same(FirstFormula, mine, other.FirstFormula, theirs) &&
         same(other.FirstFormula, theirs, FirstFormula, mine) &&
         same(SecondFormula, mine, other.SecondFormula, theirs) &&
         same(other.SecondFormula, theirs, SecondFormula, mine);
}

// A relative reference reads, from every cell, the cell at the same offset; a move that takes some
// of the cells away, or some of the cells they read, keeps the offsets of cells that move together
// with what they read and changes the others. So the cells are parted by kinds as for a shift.
std::vector<std::unique_ptr<TDataValidation>> TDataValidation::MoveCells(const TXlsCellRange& cellRange,
                                                                         std::int32_t newRow,
                                                                         std::int32_t newCol,
                                                                         const TSheetInfo* sheetInfo) {
  // Follows the same plan as ShiftCells, with a move in place of an insertion.
  CheckCanAdjust();
  // As for a shift, the first cell is needed as it was before the ranges move.
  const TAddress base = FormulaBase();
  const bool ownSheet =
      sheetInfo == nullptr || sheetInfo->GetSourceFormulaSheet() == sheetInfo->GetInsSheet();
  if (!ownSheet || !base.HasValue() || (!RefersToCells(FirstFormula) && !RefersToCells(SecondFormula))) {
    TRangeEntry::MoveRange(cellRange, newRow, newCol, sheetInfo);
    for (TParsedTokenList* f : {FirstFormula.get(), SecondFormula.get()})
      if (f != nullptr)
        IFormulaAdjuster::Installed()->ArrangeMoveRange(*f, cellRange, base.Row, base.Col, newRow, newCol,
                                                        sheetInfo, nullptr);
    return {};
  }
  return PartMoved(cellRange, newRow, newCol, sheetInfo, false);
}

std::vector<std::unique_ptr<TDataValidation>> TDataValidation::PartMoved(const TXlsCellRange& cellRange,
                                                                         std::int32_t newRow,
                                                                         std::int32_t newCol,
                                                                         const TSheetInfo* sheetInfo,
                                                                         bool cellsStay) {
  // Read before the move, like the ranges and formulas given to TEditParts.
  const TAddress base = FormulaBase();
  const TParsedTokenList* const formulas[] = {FirstFormula.get(), SecondFormula.get()};
  TEditParts kinds =
      TEditParts::Move(*rangeValuesList_, formulas, base, cellRange, newRow, newCol, cellsStay);
  return PartByKinds(
      kinds, base,
      [&](TParsedTokenList& tokens, const TAddress& at) {
        IFormulaAdjuster::Installed()->ArrangeMoveRange(tokens, cellRange, at.Row, at.Col, newRow, newCol,
                                                        sheetInfo, nullptr);
      },
      [&] {
        // When only the cells being read have moved, the validated cells keep their places.
        if (!cellsStay) TRangeEntry::MoveRange(cellRange, newRow, newCol, sheetInfo);
      });
}

std::vector<std::unique_ptr<TDataValidation>> TDataValidation::MoveReadCells(const TXlsCellRange& cellRange,
                                                                             std::int32_t newRow,
                                                                             std::int32_t newCol,
                                                                             const TSheetInfo* sheetInfo) {
  // The counterpart of ShiftReadCells for a move: the formulas follow the cells they read while
  // the ranges stay.
  const TAddress base = FormulaBase();
  if (!base.HasValue() || (!RefersToCells(FirstFormula) && !RefersToCells(SecondFormula))) return {};
  CheckCanAdjust();
  return PartMoved(cellRange, newRow, newCol, sheetInfo, true);
}

// Relative references are offsets from the cell being validated, which moves with the ranges: the
// formulas are adjusted as standing at the first cell before the edit, so that a reference keeps
// pointing at its cell. Row and column -1 without a range.
TAddress TDataValidation::FormulaBase() const {
  return IsEmpty() ? TAddress::Null() : rangeValuesList_->MinCellBase0();
}

void TDataValidation::UpdateDeletedRanges(TDeletedRanges& deleted) {
  CheckCanAdjust();
  for (TParsedTokenList* f : {FirstFormula.get(), SecondFormula.get()})
    if (f != nullptr) IFormulaAdjuster::Installed()->UpdateDeletedRanges(*f, deleted);
}

// Builds a validation without ranges from the public settings; the caller adds the cells. The
// formulas must have been written for the first of those cells, because adding ranges does not
// rewrite them.
std::unique_ptr<TDataValidation> TDataValidation::CreateFromData(const TDataValidationInfo& info,
                                                                 TExcelFile* xls, bool readingXlsx,
                                                                 std::int32_t baseRow, std::int32_t baseCol,
                                                                 bool lenientFormulas) {
  auto dv = std::make_unique<TDataValidation>();
  dv->ValidationType = static_cast<std::int32_t>(info.ValidationType);
  dv->Condition = static_cast<std::int32_t>(info.Condition);
  dv->IgnoreEmptyCells = info.IgnoreEmptyCells;
  dv->InCellDropDown = info.InCellDropDown;
  dv->ExplicitList = info.ListFlag;
  dv->ErrorIcon = static_cast<std::int32_t>(info.ErrorIcon);
  dv->ImeMode = static_cast<std::int32_t>(info.ImeMode);
  dv->ShowErrorBox = info.ShowErrorBox;
  dv->ErrorBoxCaption = info.ErrorTitle;
  dv->ErrorBoxText = info.ErrorText;
  dv->ShowInputBox = info.ShowInputBox;
  dv->InputBoxCaption = info.InputTitle;
  dv->InputBoxText = info.InputText;
  const std::u16string* texts[2] = {&info.FirstFormula, &info.SecondFormula};
  for (int k = 0; k < 2; ++k) {
    const std::u16string& text = *texts[k];
    // An empty text leaves the pointer null, which the rest of the class takes as no formula.
    if (text.empty()) continue;
    // The length is counted in UTF-16 units, so 255 passes and 256 raises. The error is 73 for the
    // first formula and 74 for the second.
    if (static_cast<std::int32_t>(text.size()) > kDvMaxFormulaText)
      XlsMessages::ThrowException(XlsErr{73 + k}, {text});
    auto tokens =
        ParseDvFormula(text, xls, readingXlsx, lenientFormulas, dv->ValidationType, baseRow, baseCol);
    (k == 0 ? dv->FirstFormula : dv->SecondFormula) = std::move(tokens);
  }
  // Formulas missing from an xlsx file do not stop it from being read. They are still reported if
  // the validation is later written in the binary format, by HeaderBytes.
  if (!readingXlsx) dv->CheckNullFormulas();
  return dv;
}

void TDataValidation::GetDataValidationInfo(TExcelFile* xls, bool relativeToFirstCell,
                                            const TFormulaTextOptions& context,
                                            TDataValidationInfo& info) const {
  info = TDataValidationInfo::Empty();
  info.ValidationType = static_cast<TDataValidationDataType>(ValidationType);
  info.Condition = static_cast<TDataValidationConditionType>(Condition);
  info.IgnoreEmptyCells = IgnoreEmptyCells;
  info.InCellDropDown = InCellDropDown;
  info.ListFlag = ExplicitList;
  info.ShowErrorBox = ShowErrorBox;
  info.ErrorTitle = ErrorBoxCaption;
  info.ErrorText = ErrorBoxText;
  info.ShowInputBox = ShowInputBox;
  info.InputTitle = InputBoxCaption;
  info.InputText = InputBoxText;
  info.ErrorIcon = static_cast<TDataValidationIcon>(ErrorIcon);
  info.ImeMode = static_cast<TDataValidationImeMode>(ImeMode);
  // The position the text is written for. It stays at 0, 0 unless the caller asks for the first
  // cell and the validation has one.
  std::int32_t row = 0, col = 0;
  if (relativeToFirstCell && !IsEmpty()) {
    const TAddress base = rangeValuesList_->MinCellBase0();
    if (base.HasValue()) {
      row = base.Row;
      col = base.Col;
    }
  }
  if (FirstFormula)
    info.FirstFormula = TFormulaConvertInternalToText::AsString(*FirstFormula, row, col, xls, context);
  if (SecondFormula)
    info.SecondFormula = TFormulaConvertInternalToText::AsString(*SecondFormula, row, col, xls, context);
}

// Asks whether formulas parsed for this cell can be shared once the added ranges have joined. A
// wrong yes would make the new cells read from shifted places.
bool TDataValidation::HasBaseCell(std::int32_t row, std::int32_t col,
                                  std::span<const TXlsCellRange> added) const {
  // Constants mean the same from any cell.
  if (!RefersToCells(FirstFormula) && !RefersToCells(SecondFormula)) return true;
  if (IsEmpty()) return false;
  const TAddress base = rangeValuesList_->MinCellBase0();
  // The tokens can only be taken over if both validations are written for the same first cell.
  // With base row 4, an added range that starts at row 3 could become the new first cell, so the
  // answer is then no.
  if (!base.HasValue() || base.Row != row || base.Col != col) return false;
  // The first cell is picked along the ranges in order, the added ones last.
  return std::none_of(added.begin(), added.end(),
                      [&](const TXlsCellRange& r) { return r.Top < row || r.Left < col; });
}

// Compares the settings and the tokens exactly as stored, without moving them to a common cell as
// SameOffsets does. Equal tokens therefore mean equal cells only if the first cells match, which
// HasBaseCell checks. Ranges and the unused words are left out.
bool TDataValidation::IsDvInfo(const TDataValidation& o) const {
  auto sameTokens = [](const std::unique_ptr<TParsedTokenList>& a,
                       const std::unique_ptr<TParsedTokenList>& b) {
    if (!a || !b) return !a && !b;
    return a->SameTokens(b.get());
  };
  return ValidationType == o.ValidationType && Condition == o.Condition &&
         IgnoreEmptyCells == o.IgnoreEmptyCells && InCellDropDown == o.InCellDropDown &&
         ExplicitList == o.ExplicitList && ShowErrorBox == o.ShowErrorBox &&
         ErrorBoxCaption == o.ErrorBoxCaption && ErrorBoxText == o.ErrorBoxText &&
         ShowInputBox == o.ShowInputBox && InputBoxCaption == o.InputBoxCaption &&
         InputBoxText == o.InputBoxText && ErrorIcon == o.ErrorIcon && ImeMode == o.ImeMode &&
         sameTokens(FirstFormula, o.FirstFormula) && sameTokens(SecondFormula, o.SecondFormula);
}

// Neither removes an overlap nor rewrites the formulas, unlike AddCells. AddRanges clears the
// cells beforehand and picks a target whose first cell will do.
void TDataValidation::AddRange(const TXlsCellRange& range) {
  rangeValuesList_->AddAndMerge(TExcelRange::FromXlsCellRange(range, false));
}

bool TDataValidation::Contains(std::int32_t row, std::int32_t col, TXlsCellRange& range) const {
  // Searches from the last range back and reports the one that holds the cell. On a miss the
  // output is set to null, so callers need not reset it between validations.
  for (std::int32_t i = rangeValuesList_->Count() - 1; i >= 0; --i) {
    const TExcelRange& r = rangeValuesList_->Item(i);
    if (!r.Contains(row, col)) continue;
    range = r.ToXlsCellRange(true);
    return true;
  }
  range = TXlsCellRange::Null();
  return false;
}

// Counts a validation as the newer kind when it is a list whose formula holds a sheet-qualified
// reference. Other types are of the older kind, whatever their formulas hold.
bool TDataValidation::IsFromSpecifiedVersion(bool needs2010) const {
  bool is2010 = false;
  if (ValidationType == 3 && FirstFormula) {
    for (std::int32_t i = FirstFormula->Get_Count() - 1; i >= 0 && !is2010; --i) {
      const TBaseParsedToken* t = FirstFormula->GetToken(i);
      is2010 =
          dynamic_cast<const TRef3dToken*>(t) != nullptr || dynamic_cast<const TArea3dToken*>(t) != nullptr;
    }
  }
  return is2010 == needs2010;
}

// ---- checks

namespace {

// Sheet, row and column count from 1 here, while the check methods count from 0 and add 1 when
// they call. The cell is recalculated first, so the check sees its current result.
TCellValue ReadCell(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col) {
  auto state = TCalcState::Create();
  std::int32_t xf = 0;
  return xls.GetCellValueAndRecalc(sheet, row, col, xf, state.get(), TCalcStack::Create());
}

std::u16string TextOf(const TCellValue& v) { return v.ToString().Value(); }

// The formula as the cell (0-based) sees it: written for the base cell, its relative references
// move by the cell's distance from there.
std::u16string FormulaText(TParsedTokenList* tokens, TExcelFile& xls, const TAddress& base, std::int32_t row,
                           std::int32_t col) {
  // At the base cell the stored tokens already fit and no clone is needed. Otherwise, with base
  // row 0 and the tested cell at row 4, =A1 is written as =A5.
  if (!base.HasValue() || (base.Row == row && base.Col == col))
    return TFormulaConvertInternalToText::AsString(*tokens, 0, 0, &xls);
  std::unique_ptr<TParsedTokenList> moved = tokens->Clone(false, nullptr);
  TTokenManipulator::ArrangeCopyOffsets(*moved, row - base.Row, col - base.Col);
  return TFormulaConvertInternalToText::AsString(*moved, 0, 0, &xls);
}

}  // namespace

// A maxErrors of zero or less means no limit. The limit counts what is already in errors, so a
// caller that passes the same vector on shares one limit between validations.
void TDataValidation::CheckDataValidations(TExcelFile& xls, std::int32_t sheet,
                                           std::vector<TCellAddress>& errors, std::int32_t maxErrors) const {
  for (std::int32_t i = 0; i < rangeValuesList_->Count(); ++i) {
    CheckOneDataValidationRange(xls, sheet, rangeValuesList_->Item(i), errors, maxErrors);
    if (maxErrors > 0 && static_cast<std::int32_t>(errors.size()) >= maxErrors) return;
  }
}

void TDataValidation::CheckOneDataValidationRange(TExcelFile& xls, std::int32_t sheet,
                                                  const TExcelRange& range, std::vector<TCellAddress>& errors,
                                                  std::int32_t maxErrors) const {
  // Goes through each cell, empty ones too, so the time grows with the area of the range and not
  // with the number of filled cells.
  for (std::int32_t r = range.FirstRow; r <= range.LastRow; ++r)
    for (std::int32_t c = range.FirstCol; c <= range.LastCol; ++c) {
      CheckOneDataValidation(xls, sheet, r, c, &errors);
      if (maxErrors > 0 && static_cast<std::int32_t>(errors.size()) >= maxErrors) return;
    }
}

// Row, column and sheet count from 0. A null errors asks only for the answer.
bool TDataValidation::CheckOneDataValidation(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                             std::int32_t col, std::vector<TCellAddress>* errors) const {
  bool ok = true;
  // Type 1 takes whole numbers; 2, 4 and 5 are other numeric types that share one test; 3 is the
  // list, 6 the text length and 7 a custom formula. Remaining values, 0 among them, accept any
  // cell.
  switch (ValidationType) {
    case 1:
      ok = CheckCondition(xls, sheet, row, col, true);
      break;
    case 2:
    case 4:
    case 5:
      ok = CheckCondition(xls, sheet, row, col, false);
      break;
    case 3:
      ok = CheckList(xls, sheet, row, col);
      break;
    case 6:
      ok = CheckTextLength(xls, sheet, row, col);
      break;
    case 7:
      ok = CheckCustom(xls, sheet, row, col);
      break;
    default:
      break;
  }
  // Errors are reported with positions counted from 1.
  if (!ok && errors != nullptr)
    errors->push_back(TCellAddress::Create(xls.GetSheetName(sheet + 1), row + 1, col + 1, false, false));
  return ok;
}

bool TDataValidation::CheckCondition(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                                     bool mustBeInteger) const {
  auto state = TCalcState::Create();
  TCellValueKind kind = TCellValueKind::Empty;
  std::int32_t errorCode = 0;
  const double value = xls.GetCellValueNumericAndRecalc(sheet + 1, row + 1, col + 1, state.get(),
                                                        TCalcStack::Create(), kind, errorCode);
  state.reset();
  switch (kind) {
    // An empty cell either passes or is tested as the number 0, so with IgnoreEmptyCells off it
    // can still satisfy a rule such as 0 to 10.
    case TCellValueKind::Empty:
      if (IgnoreEmptyCells) return true;
      return CheckCondition(xls, sheet, row, col, mustBeInteger, 0);
    // Texts, errors and formulas without a usable result cannot meet a numeric rule, not even a
    // condition such as different from.
    case TCellValueKind::StringValue:
    case TCellValueKind::Error:
    case TCellValueKind::Formula:
      return false;
    default:
      return CheckCondition(xls, sheet, row, col, mustBeInteger, value);
  }
}

bool TDataValidation::CheckCondition(TExcelFile& xls, std::int32_t sheet, std::int32_t row, std::int32_t col,
                                     bool mustBeInteger, double value) const {
  // Comparing with the rounded-down value catches any fraction: 3.5 fails while -2 passes. It is
  // done first, before any formula is calculated.
  if (mustBeInteger && value != std::floor(value)) return false;
  const TCellValue v1 = GetFormula(FirstFormula.get(), xls, sheet, row, col);
  // A bound that points to an empty cell sets no rule when empty cells are ignored. Otherwise it
  // fails the next test, which asks for a number.
  if (v1.Kind == TCellValueKind::Empty && IgnoreEmptyCells) return true;
  if (v1.Kind != TCellValueKind::Number) return false;
  const double f1 = v1.NumberValue;
  // The second bound is calculated only by the two conditions that use it, so an unusable second
  // formula does not matter to the others. A bound that is not a number makes the check fail.
  auto second = [&](double& f2) {
    const TCellValue v2 = GetFormula(SecondFormula.get(), xls, sheet, row, col);
    if (v2.Kind != TCellValueKind::Number) return false;
    f2 = v2.NumberValue;
    return true;
  };
  double f2 = 0;
  // Condition 0 includes both bounds and 1 is its opposite: for 1 and 10, the value 10 passes the
  // first and fails the second, and 11 the other way round. The bounds are not swapped, so 10 and
  // 1 let nothing through condition 0.
  switch (Condition) {
    case 0:
      return second(f2) && f1 <= value && value <= f2;
    case 1:
      return second(f2) && (value < f1 || value > f2);
    case 2:
      return value == f1;
    case 3:
      return value != f1;
    case 4:
      return value > f1;
    case 5:
      return value < f1;
    case 6:
      return value >= f1;
    case 7:
      return value <= f1;
    // A condition outside 0 to 7 cannot be tested and counts as not met.
    default:
      return false;
  }
}

bool TDataValidation::CheckTextLength(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                      std::int32_t col) const {
  const TCellValue v = ReadCell(xls, sheet + 1, row + 1, col + 1);
  if (v.Kind == TCellValueKind::Empty && IgnoreEmptyCells) return true;
  // A number is measured by its text, in UTF-16 units: 125 has length 3. The result is then
  // compared like any other number.
  return CheckCondition(xls, sheet, row, col, true, static_cast<double>(TextOf(v).size()));
}

bool TDataValidation::CheckCustom(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                  std::int32_t col) const {
  // The cell is read only if its being empty could decide the result.
  if (IgnoreEmptyCells && ReadCell(xls, sheet + 1, row + 1, col + 1).Kind == TCellValueKind::Empty)
    return true;
  const TCellValue v = GetFormula(FirstFormula.get(), xls, sheet, row, col);
  if (v.Kind == TCellValueKind::Empty && IgnoreEmptyCells) return true;
  bool result = false;
  // A result that cannot be turned into true or false, such as an error, rejects the cell.
  if (!TBaseParsedToken::ExtToBool(v.ToSingleFormulaValue(), result)) return false;
  return result;
}

bool TDataValidation::CheckList(TExcelFile& xls, std::int32_t sheet, std::int32_t row,
                                std::int32_t col) const {
  const TCellValue cell = ReadCell(xls, sheet + 1, row + 1, col + 1);
  if (cell.Kind == TCellValueKind::Empty && IgnoreEmptyCells) return true;
  if (!FirstFormula) return false;
  // The references must be moved to the tested cell, since the workbook calculates from text and
  // would otherwise read the cells meant for the first one.
  const std::u16string text =
      FormulaText(FirstFormula.get(), xls, rangeValuesList_->MinCellBase0(), row, col);
  // The formula is first tried as a reference. No ranges means that it gave a list of texts, or
  // nothing at all.
  const std::vector<TCellAddressRange> ranges = xls.RecalcRange(sheet + 1, row + 1, col + 1, text);
  if (ranges.empty()) {
    const std::u16string list = TextOf(xls.RecalcRelativeFormula(sheet + 1, row + 1, col + 1, text));
    if (list.empty()) return false;
    const std::u16string cellText = TextOf(cell);
    std::size_t start = 0;
    for (;;) {
      // Items are separated by NUL characters. In Yes, NUL, No the first item ends at 3, the next
      // starts at 4, and the last one is found by the missing separator.
      const std::size_t end = list.find(u'\0', start);
      const std::u16string_view item = std::u16string_view(list).substr(
          start, end == std::u16string::npos ? std::u16string::npos : end - start);
      // The lengths must agree as well as the comparison, so a cell cannot match an item of
      // another length.
      if (cellText.size() == item.size() && String_Compare(cellText, item, 2) == 0) return true;
      if (end == std::u16string::npos) return false;
      start = end + 1;
    }
  }
  // Converted once here, as the same cell is compared with every cell of the source ranges.
  const TSingleFormulaValue checked = cell.ToSingleFormulaValue();
  for (const TCellAddressRange& r : ranges) {
    // A reference may span several sheets, so both ends are looked up and the sheets between them
    // are searched too.
    const std::int32_t s1 = xls.GetSheetIndex(r.TopLeft().Sheet, true);
    const std::int32_t s2 = xls.GetSheetIndex(r.BottomRight().Sheet, true);
    for (std::int32_t s = s1; s <= s2; ++s)
      for (std::int32_t rr = r.TopLeft().Row; rr <= r.BottomRight().Row; ++rr)
        for (std::int32_t cc = r.TopLeft().Col; cc <= r.BottomRight().Col; ++cc) {
          const TFormulaValue cmp =
              TBaseParsedToken::CompareValues(checked, ReadCell(xls, s, rr, cc).ToSingleFormulaValue());
          const TSingleFormulaValue single = cmp.ToSingleValue();
          // Two values are equal when the comparison gives the number 0. A comparison that ends in
          // an error is not a number and counts as no match.
          if (single.IsNumber() && single.AsNumber() == 0) return true;
        }
  }
  return false;
}

TCellValue TDataValidation::GetFormula(TParsedTokenList* tokens, TExcelFile& xls, std::int32_t sheet,
                                       std::int32_t row, std::int32_t col) const {
  // A missing formula gives an empty value, which CheckCondition treats like an empty bound.
  if (tokens == nullptr) return TCellValue();
  return xls.RecalcRelativeFormula(sheet + 1, row + 1, col + 1,
                                   FormulaText(tokens, xls, rangeValuesList_->MinCellBase0(), row, col));
}

// ---- the sheet's list

TDataValidationList::TDataValidationList() = default;

TDataValidationList::~TDataValidationList() = default;

void TDataValidationList::Clear() {
  validations_.clear();
  dvalData_.clear();
}

std::int32_t TDataValidationList::GetCount(const TXlsCellRange& range) const {
  return static_cast<std::int32_t>(std::count_if(validations_.begin(), validations_.end(),
                                                 [&](const auto& v) { return !v->IsEmpty(range); }));
}

// Takes ownership and returns the index. That index holds only until validations are split or
// removed, as both shift the list.
std::int32_t TDataValidationList::Add(std::unique_ptr<TDataValidation> validation) {
  validations_.push_back(std::move(validation));
  return Count() - 1;
}

void TDataValidationList::LoadDVal(const TxBaseRecord& record) {
  // Starting from the defaults means that a record shorter than 14 bytes still leaves a whole
  // header: one of 10 bytes keeps the default last four.
  dvalData_ = DefaultDValHeader();
  // Whatever follows the first 14 bytes is dropped, above all the record count, which would be out
  // of date after the first edit.
  const std::size_t n = std::min<std::size_t>(record.Data.size(), kDValKeptBytes);
  std::copy(record.Data.begin(), record.Data.begin() + static_cast<std::ptrdiff_t>(n), dvalData_.begin());
}

void TDataValidationList::LoadDV(TExcelFile* xls, TFunctionCache* cache, TxBaseRecord& record) {
  auto dv = std::make_unique<TDataValidation>();
  // The validation joins the list only when it has been read completely, so an error leaves the
  // list as it was.
  dv->LoadFromStream(xls, cache, record);
  Add(std::move(dv));
}

void TDataValidationList::CopyFrom(const TDataValidationList* source, const TSheetInfo* sheetInfo) {
  // Copying a list into itself would add to the vector while walking through it, so it is refused.
  if (source == this) XlsMessages::ThrowException(XlsErr{0});
  // The header is replaced by the source's, or dropped when there is no source. Validations
  // already in this list stay, and the copies are added behind them.
  dvalData_.clear();
  if (source == nullptr) return;
  // Refused before anything is copied.
  for (const auto& v : source->validations_) v->CheckCanCopyTo(sheetInfo);
  dvalData_ = source->dvalData_;
  validations_.reserve(validations_.size() + source->validations_.size());
  for (const auto& v : source->validations_) {
    auto copy = TRangeEntry::Clone(v.get(), sheetInfo);
    validations_.push_back(std::unique_ptr<TDataValidation>(static_cast<TDataValidation*>(copy.release())));
  }
}

void TDataValidationList::AddRanges(std::span<const TXlsCellRange> ranges, const TDataValidationInfo& info,
                                    TExcelFile* xls, bool dropHeaderWhenEmpty, bool readingXlsx,
                                    bool lenientFormulas, std::int32_t baseRow, std::int32_t baseCol) {
  // Cells leave their old validations first, so that a cell belongs to one validation and the new
  // settings win.
  for (const TXlsCellRange& range : ranges) ClearRange(range, dropHeaderWhenEmpty);
  // Built even if an equal validation exists, because the formulas can only be compared as tokens.
  auto created = TDataValidation::CreateFromData(info, xls, readingXlsx, baseRow, baseCol, lenientFormulas);
  TDataValidation* target = nullptr;
  for (const auto& v : validations_) {
    // Formulas are kept as written for the validation's first cell: another first cell would make
    // the same text mean other cells.
    if (v->IsDvInfo(*created) && (baseRow < 0 || v->HasBaseCell(baseRow, baseCol, ranges))) {
      target = v.get();
      break;
    }
  }
  if (target == nullptr) {
    // The header is made with the first new validation, unless a file or an earlier call has given
    // one.
    if (dvalData_.empty()) CreateNewHeaderData();
    // The pointer is taken before the move. Only the ownership changes then, so it still points to
    // the same object inside the list.
    target = created.get();
    Add(std::move(created));
  }
  for (const TXlsCellRange& range : ranges) target->AddRange(range);
}

void TDataValidationList::ClearRange(const TXlsCellRange& range, bool dropHeaderWhenEmpty) {
  bool hit = false;
  // As in ChangeCells, the call has to stand before the || so that later validations are cleared
  // too.
  for (const auto& v : validations_) hit = v->RemoveCells({&range, 1}) || hit;
  if (hit) ShrinkList();
  // Dropping the header also forgets the window position and the prompt flag, which is why the
  // caller decides.
  if (dropHeaderWhenEmpty && validations_.empty()) dvalData_.clear();
}

void TDataValidationList::GetDataValidation(std::int32_t row, std::int32_t col, TExcelFile* xls,
                                            TXlsCellRange& range, bool relativeToFirstCell,
                                            const TFormulaTextOptions& context,
                                            TDataValidationInfo& info) const {
  range = TXlsCellRange::Null();
  // The first validation that holds the cell decides. Contains also fills range with the block
  // that was hit and leaves it null after a miss.
  for (const auto& v : validations_) {
    if (v->Contains(row, col, range)) {
      v->GetDataValidationInfo(xls, relativeToFirstCell, context, info);
      return;
    }
  }
  info = TDataValidationInfo::Empty();
}

void TDataValidationList::GetDataValidation(std::int32_t index, TExcelFile* xls, bool relativeToFirstCell,
                                            const TFormulaTextOptions& context,
                                            TDataValidationInfo& info) const {
  Item(index).GetDataValidationInfo(xls, relativeToFirstCell, context, info);
}

// Run by the list before an edit, so that a missing adjuster is reported while all validations are
// still unchanged, not halfway through them.
void TDataValidationList::CheckCanAdjust() const {
  for (const auto& v : validations_) v->CheckCanAdjust();
}

void TDataValidationList::InsertAndCopyRange(const TXlsCellRange& sourceRange, std::int32_t destRow,
                                             std::int32_t destCol, std::int32_t rowCount,
                                             std::int32_t colCount, std::int32_t copyMode,
                                             TTbnInsertMode insertMode, const TSheetInfo* sheetInfo) {
  if (insertMode != TTbnInsertMode::NoneDown && insertMode != TTbnInsertMode::NoneRight) CheckCanAdjust();
  // The copies of a source the insertion moves whole read from where it went, with validations of
  // their own where its formulas cannot serve both.
  const std::vector<TCellCopy> copies =
      copyMode != kCopyModeNoContents
          ? CopiesOfMovedSource(sourceRange, destRow, destCol, rowCount, colCount, insertMode)
          : std::vector<TCellCopy>{};
  // The loop reads size() again each time and PlaceAfter moves i past the new parts. They have
  // been adjusted already, and handling them again would shift them twice.
  for (std::size_t i = 0; i < validations_.size(); ++i)
    PlaceAfter(i, validations_[i]->InsertAndCopyCells(sourceRange, destRow, destCol, rowCount, colCount,
                                                      copies.empty() ? copyMode : kCopyModeNoContents,
                                                      insertMode, sheetInfo));
  // Only runs when the validations were told to copy nothing themselves, so the cells are not
  // copied twice.
  if (!copies.empty()) CopyCells(copies, sheetInfo);
}

// Works in two passes, first finding all copies and then placing them, because a copy that had
// already landed would be taken for a source by the next one.
void TDataValidationList::CopyCells(std::span<const TCellCopy> copies, const TSheetInfo* sheetInfo) {
  // Every validation's copies found before the first lands: the cells its formulas serve as they
  // are, and validations of their own for the copies they cannot.
  std::vector<std::vector<TXlsCellRange>> parts(validations_.size());
  std::vector<std::vector<std::unique_ptr<TDataValidation>>> own(validations_.size());
  for (std::size_t i = 0; i < validations_.size(); ++i) {
    const TDataValidation& v = *validations_[i];
    const bool readsCells = v.ReadsCells();
    for (const TCellCopy& copy : copies) {
      // The places where this copy puts cells of the validation; nothing comes back when the
      // copied area misses it.
      std::vector<TXlsCellRange> cells = v.RangeValuesList().CopiedParts({&copy, 1});
      if (cells.empty()) continue;
      std::unique_ptr<TDataValidation> copied;
      // Separate formulas are tried only if the insertion has moved cells and the formulas read
      // some. In other cases the validation's own formulas fit the copies.
      if (!copy.Inserted.IsNull() && readsCells) copied = v.CopiedValidation(cells, copy, sheetInfo);
      // When the formulas mean the same from both places, the copied cells simply join the
      // validation, which keeps the list short.
      if (!copied || v.SameOffsets(*copied)) {
        parts[i].insert(parts[i].end(), cells.begin(), cells.end());
        continue;
      }
      // Copies that differ from the source but agree with each other share one new validation, so
      // ten equal copies do not make ten validations.
      const auto same =
          std::find_if(own[i].begin(), own[i].end(), [&](const auto& o) { return o->SameOffsets(*copied); });
      if (same != own[i].end())
        (*same)->AddCells(cells);
      else
        own[i].push_back(std::move(copied));
    }
  }
  // Copies with validations of their own replace those the insertion grew over their cells.
  for (const auto& validations : own)
    for (const auto& copy : validations) {
      const std::vector<TXlsCellRange> cells = copy->GetRanges(false);
      // Some validations may be left without cells here. They must stay in the list for now, since
      // parts and own are matched to it by index.
      for (const auto& v : validations_) v->RemoveCells(cells);
    }
  // Goes backwards because each insertion shifts what lies behind it, while the entries still to
  // be handled keep their indexes.
  for (std::size_t i = validations_.size(); i-- > 0;) {
    if (!parts[i].empty()) validations_[i]->AddCells(parts[i]);
    // A copy of the index, as PlaceAfter moves the one it is given and would upset the countdown.
    std::size_t at = i;
    PlaceAfter(at, std::move(own[i]));
  }
  // Only now may the emptied validations go, as no index is needed any more.
  ShrinkList();
}

// Renames table references in the validations of one area. A validation that is only partly inside
// is split, so that its cells outside go on using the old name.
void TDataValidationList::RenameTables(const TXlsCellRange& area,
                                       const std::function<bool(std::u16string&)>& rename) {
  const TCellCopy inPlace{area};
  for (std::size_t i = 0; i < validations_.size(); ++i) {
    TDataValidation* v = validations_[i].get();
    // With apply false it only tells whether there is something to rename, and with true it does
    // it. It uses v by reference and so works on whatever v points to at the time of the call.
    const auto names = [&](bool apply) {
      bool renamed = false;
      // Both formulas are visited even after a hit in the first, or the second would keep the old
      // name.
      for (TParsedTokenList* f : {v->FirstFormula.get(), v->SecondFormula.get()})
        if (f != nullptr && RenameTableRefs(*f, rename, apply)) renamed = true;
      return renamed;
    };
    // Asked before anything is changed, so validations that do not use the tables are not split
    // for nothing.
    if (!names(false)) continue;
    const std::vector<TXlsCellRange> inside = v->RangeValuesList().CopiedParts({&inPlace, 1});
    if (inside.empty()) continue;
    bool whole = true;
    // Checking two opposite corners is enough, because both the area and the ranges are
    // rectangles.
    for (const TXlsCellRange& r : v->GetRanges(false))
      whole = whole && area.Contains(r.Top, r.Left) && area.Contains(r.Bottom, r.Right);
    if (!whole) {
      // The new part takes the cells inside the area with formulas written for its own first cell,
      // and the original gives those cells up.
      std::unique_ptr<TDataValidation> part = v->CopiedValidation(inside, inPlace, nullptr);
      v->RemoveCells(inside);
      // Must happen before part is moved into the list. From here on names(true) renames in the
      // split-off part and leaves the original alone.
      v = part.get();
      PlaceAfter(i, std::move(part));
    }
    names(true);
  }
}

void TDataValidationList::DeleteRange(const TXlsCellRange& cellRange, std::int32_t rowCount,
                                      std::int32_t colCount, const TSheetInfo* sheetInfo) {
  CheckCanAdjust();
  for (std::size_t i = 0; i < validations_.size(); ++i)
    PlaceAfter(i, validations_[i]->ShiftCells(cellRange, -rowCount, -colCount, sheetInfo));
  // Validations whose cells were all deleted are removed here, after the loop, so that its index
  // stays right.
  ShrinkList();
}

void TDataValidationList::MoveRange(const TXlsCellRange& cellRange, std::int32_t newRow, std::int32_t newCol,
                                    const TSheetInfo* sheetInfo) {
  CheckCanAdjust();
  for (std::size_t i = 0; i < validations_.size(); ++i)
    PlaceAfter(i, validations_[i]->MoveCells(cellRange, newRow, newCol, sheetInfo));
}

void TDataValidationList::ArrangeInsertRange(const TXlsCellRange& band, std::int32_t rowCount,
                                             std::int32_t colCount, const TSheetInfo* sheetInfo) {
  // For an insertion that moves cells the formulas read without moving the validated cells; the
  // ranges are left alone, unlike in InsertAndCopyRange.
  CheckCanAdjust();
  for (std::size_t i = 0; i < validations_.size(); ++i)
    PlaceAfter(i, validations_[i]->ShiftReadCells(band, rowCount, colCount, sheetInfo));
}

void TDataValidationList::ArrangeMoveRange(const TXlsCellRange& cellRange, std::int32_t newRow,
                                           std::int32_t newCol, const TSheetInfo* sheetInfo) {
  // The same for a move: only the formulas follow, and the validations may still be split.
  CheckCanAdjust();
  for (std::size_t i = 0; i < validations_.size(); ++i)
    PlaceAfter(i, validations_[i]->MoveReadCells(cellRange, newRow, newCol, sheetInfo));
}

void TDataValidationList::PlaceAfter(std::size_t& index, std::unique_ptr<TDataValidation> part) {
  // A null part leaves both the list and the index as they were.
  if (!part) return;
  // Beside the validation it came from, which keeps its index.
  validations_.insert(validations_.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(part));
  ++index;
}

void TDataValidationList::PlaceAfter(std::size_t& index,
                                     std::vector<std::unique_ptr<TDataValidation>> parts) {
  // The parts keep their order and index ends on the last of them: two parts placed after 3 go to
  // 4 and 5, and a loop using the index goes on at 6.
  for (auto& part : parts) PlaceAfter(index, std::move(part));
}

void TDataValidationList::UpdateDeletedRanges(TDeletedRanges& deleted) {
  CheckCanAdjust();
  for (const auto& v : validations_) v->UpdateDeletedRanges(deleted);
}

void TDataValidationList::ShrinkList() {
  // Indexes held from before are no longer right after this, which is why callers run it once
  // their loops are done.
  std::erase_if(validations_, [](const auto& v) { return v->IsEmpty(); });
}

std::int64_t TDataValidationList::TotalSize(const TXlsCellRange& range) {
  // Measuring also tidies the list, so this is not a pure query.
  ShrinkList();
  std::int64_t s = 0;
  for (const auto& v : validations_) s += range.IsNull() ? v->TotalSize() : v->TotalRangeSize(range);
  // Validations read without a DVAL still get a whole one.
  return s == 0 ? 0 : s + kDValKeptBytes + 8;
}

void TDataValidationList::SaveToStream(IDataStream& stream, TSaveData& saveData, const TXlsCellRange& range) {
  const bool all = range.IsNull();
  if (all ? validations_.empty() : GetCount(range) == 0) return;
  // Counts the records that will follow, not the validations, as one with many ranges takes
  // several. The number must be known before the header is written, so it is worked out from the
  // ranges here.
  std::uint32_t records = 0;
  for (const auto& v : validations_) {
    const std::int32_t n = all ? v->RangeValuesList().Count() : v->RangeValuesList().CountRangeRecords(range);
    if (n > 0) records += static_cast<std::uint32_t>(v->RangeValuesList().RepeatCountR(n));
  }
  // Without any record to follow, the header is left out as well, in step with TotalSize returning
  // 0.
  if (records == 0) return;
  const std::vector<std::uint8_t>& header = dvalData_.empty() ? DefaultDValHeader() : dvalData_;
  // The record length covers the 14 kept bytes and the count written after them, 18 in all.
  stream.WriteHeader(static_cast<std::uint16_t>(kDValId), static_cast<std::uint16_t>(header.size() + 4));
  stream.Write(header, static_cast<std::int32_t>(header.size()));
  stream.Write32(records);
  // The records must follow the header directly and be as many as it states, so the same range
  // decides both the count and the writing.
  for (const auto& v : validations_) {
    if (all)
      v->SaveToStream(stream, saveData);
    else
      v->SaveRangeToStream(stream, saveData, range);
  }
}

bool TDataValidationList::LosesPartsInBinary() const {
  // Validations without cells are not saved and so have nothing to lose.
  return std::any_of(validations_.begin(), validations_.end(),
                     [](const auto& v) { return !v->IsEmpty() && v->LosesPartsInBinary(); });
}

// Returns the index of the validation that the cell breaks, or -1 when it passes or no validation
// holds it. Only the first one holding the cell is asked.
std::int32_t TDataValidationList::CheckDataValidation(std::int32_t sheet, std::int32_t row, std::int32_t col,
                                                      TExcelFile& xls) const {
  for (std::int32_t i = 0; i < Count(); ++i) {
    TXlsCellRange range;
    if (!Item(i).Contains(row, col, range)) continue;
    return Item(i).CheckOneDataValidation(xls, sheet, row, col, nullptr) ? -1 : i;
  }
  return -1;
}

void TDataValidationList::CreateNewHeaderData() { dvalData_ = DefaultDValHeader(); }

// Without a header the values read as 0, and asking does not create one.
std::int32_t TDataValidationList::Get_xWindow() const {
  return dvalData_.empty() ? 0 : BitOps::GetInt32(dvalData_, 2);
}

std::int32_t TDataValidationList::Get_yWindow() const {
  return dvalData_.empty() ? 0 : BitOps::GetInt32(dvalData_, 6);
}

// The offset is the place of the value in the header, 2 for x and 6 for y, as in the getters.
// Values outside 0 to 65535 raise an error although the field has room for more.
void TDataValidationList::SetWindow(std::int32_t offset, std::int32_t value) {
  if (dvalData_.empty()) CreateNewHeaderData();
  if (value < 0 || value > 65535) TTbnMessages::ThrowException(TbnErr{5}, {u"xyWindow", value, 0, 65535});
  BitOps::SetCardinal(dvalData_, offset, value);
}

void TDataValidationList::Set_xWindow(std::int32_t value) { SetWindow(2, value); }

void TDataValidationList::Set_yWindow(std::int32_t value) { SetWindow(6, value); }

bool TDataValidationList::Get_DisablePrompts() const { return !dvalData_.empty() && (dvalData_[0] & 1) != 0; }

void TDataValidationList::Set_DisablePrompts(bool value) {
  if (dvalData_.empty()) CreateNewHeaderData();
  // Changes bit 0 alone and keeps the other bits of the byte as they came from the file. The cast
  // is needed because the operators give an int.
  dvalData_[0] = static_cast<std::uint8_t>(value ? dvalData_[0] | 1 : dvalData_[0] & ~1);
}

// Puts the last four bytes of the header back to the value they have in the default one. Without a
// header there is nothing to reset.
void TDataValidationList::ClearObjId() {
  if (dvalData_.empty()) return;
  std::fill(dvalData_.end() - 4, dvalData_.end(), 0xFF);
}

std::int32_t TDataValidationList::CountVersion(bool needs2010) const {
  return static_cast<std::int32_t>(
      std::count_if(validations_.begin(), validations_.end(),
                    [&](const auto& v) { return v->IsFromSpecifiedVersion(needs2010); }));
}

}  // namespace tabulon
