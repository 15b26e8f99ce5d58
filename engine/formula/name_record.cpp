/*
 * Reads, edits, sizes and writes a defined name together with its comment. Reading takes 14 fixed
 * bytes, the name, the tokens with their extra data, then four macro texts, and saving writes them
 * in that same order. The token list may be shared between memberwise copies, so the Arrange
 * methods and the table edits obtain it through OwnTokens, which splits it off first. The size
 * methods repeat the layout of SaveToStream, so a change to one must be made in the other.
 */
#include "engine/formula/name_record.h"

#include <vector>

#include "engine/core/bit_ops.h"
#include "engine/core/calc_state.h"
#include "engine/core/cell_range.h"
#include "engine/core/excel_file.h"
#include "engine/core/hash_comparers.h"
#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/token_manipulator.h"
#include "engine/formula/tokens_to_biff8.h"
#include "engine/records/data_stream.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// The scope is written as Sheet + 1 in 16 bits, so the largest one is stored as 65532 and cannot
// wrap to 0, which stands for the workbook.
constexpr std::int32_t kMaxSheetScope = 65531;

// One character above 0xFF makes the whole text 16-bit: "é" (0xE9) still fits in a byte, "€"
// (0x20AC) does not.
bool Wide(std::u16string_view text) {
  for (char16_t c : text)
    if (c > 0xFF) return true;
  return false;
}

// A string without a count: option byte and characters; nothing for an empty text.
std::int32_t StringSize(std::u16string_view text) {
  // An empty text has no option byte either. "AB" takes 1 + 2 = 3 bytes, and two characters with a
  // wide one among them take 1 + 4 = 5.
  if (text.empty()) return 0;
  return 1 + static_cast<std::int32_t>(text.size()) * (Wide(text) ? 2 : 1);
}

// Must write exactly the bytes StringSize counts, because record headers are filled from those
// sizes. Wide characters go low byte first.
void WriteString(IDataStream& stream, std::u16string_view text) {
  if (text.empty()) return;
  std::vector<std::uint8_t> bytes;
  const bool wide = Wide(text);
  bytes.push_back(wide ? 1 : 0);
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    if (wide) bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
}

// count characters at pos (option byte, then 8- or 16-bit characters); pos moves past them.
std::u16string ReadString(std::span<const std::uint8_t> body, std::size_t& pos, std::size_t count) {
  // Mirrors WriteString: a zero count has no option byte in the body, so pos must stay where it
  // is.
  if (count == 0) return {};
  rtl::CheckSpan(body.size(), pos, 1);
  const bool wide = (body[pos++] & 1) != 0;
  // The check covers all characters before any is read: three wide ones need 6 bytes after the
  // option byte.
  rtl::CheckSpan(body.size(), pos, count * (wide ? 2 : 1));
  std::u16string text(count, u'\0');
  for (std::size_t i = 0; i < count; ++i)
    text[i] = wide ? static_cast<char16_t>(body[pos + 2 * i] | (body[pos + 2 * i + 1] << 8)) : body[pos + i];
  pos += count * (wide ? 2 : 1);
  return text;
}

// NAME keeps the length of its name and of each macro text in a single byte, so a longer one would
// spill into the neighbouring field.
void CheckLength(std::u16string_view text) {
  if (static_cast<std::int32_t>(text.size()) > TNameRecord::kMaxText)
    TTbnMessages::ThrowException(TbnErr{154}, {TNameRecord::kMaxText});
}

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

// The list starts empty rather than null, since HasFormulaData, the size methods and saving
// dereference it unchecked.
TNameRecord::TNameRecord() : tokens_(std::make_shared<TParsedTokenList>()) {}
TNameRecord::~TNameRecord() = default;

std::unique_ptr<TNameRecord> TNameRecord::CreateFromBiff8(TExcelFile* xls, std::int32_t id,
                                                          std::span<const std::uint8_t> body,
                                                          TFunctionCache* cache) {
  rtl::CheckSpan(body.size(), 0, 14);
  std::unique_ptr<TNameRecord> r(new TNameRecord());
  r->Id = id;
  r->OptionFlags = BitOps::GetWord(body, 0);
  // A zero byte means no shortcut and leaves the text empty.
  if (body[2] != 0) r->Shortcut = std::u16string(1, static_cast<char16_t>(body[2]));
  const std::int32_t cce = BitOps::GetWord(body, 4);
  // Stored 1-based with 0 for the workbook: 3 becomes sheet 2, and 0 becomes -1.
  r->Sheet = BitOps::GetWord(body, 8) - 1;
  std::size_t pos = 14;
  r->name_ = ReadString(body, pos, body[3]);
  if (pos >= body.size()) return r;
  bool hasSubtotal = false, hasAggregate = false;
  auto reader = TFormulaConvertBiff8ToInternal::Create();
  // Row and column are -1 because a name has no cell of its own. This parse must come before the
  // macro texts, as it sets the DataEnd they start from.
  r->tokens_ = reader.ParseRPN(xls, -1, -1, body, static_cast<std::int32_t>(pos), cce, true, hasSubtotal,
                               hasAggregate, false, cache);
  // The macro texts follow the tokens and their extra data (array constants).
  pos = static_cast<std::size_t>(reader.DataEnd);
  // The order matches both the count bytes 10 to 13 and the order of the texts in the body.
  std::u16string* texts[] = {&r->CustomMenu, &r->Description, &r->HelpTopic, &r->StatusText};
  for (int i = 0; i < 4; ++i) {
    const std::size_t count = body[10 + i];
    // A text counted in a body that has already ended stays empty. One that begins but is cut
    // short runs into the span check of ReadString.
    if (count > 0 && pos < body.size()) *texts[i] = ReadString(body, pos, count);
  }
  return r;
}

std::unique_ptr<TNameRecord> TNameRecord::Create(std::int32_t id, std::unique_ptr<TParsedTokenList> tokens,
                                                 std::int32_t optionFlags, std::u16string name,
                                                 std::u16string shortcut, std::int32_t sheet,
                                                 std::u16string customMenu, std::u16string description,
                                                 std::u16string helpTopic, std::u16string statusText,
                                                 std::u16string comment) {
  std::unique_ptr<TNameRecord> r(new TNameRecord());
  r->Id = id;
  // Without tokens the empty list from the constructor stays in place, so tokens_ is not null.
  if (tokens) r->tokens_ = std::move(tokens);
  r->OptionFlags = optionFlags;
  r->name_ = std::move(name);
  r->Shortcut = std::move(shortcut);
  r->Sheet = sheet;
  r->CustomMenu = std::move(customMenu);
  r->Description = std::move(description);
  r->HelpTopic = std::move(helpTopic);
  r->StatusText = std::move(statusText);
  r->Comment = std::move(comment);
  return r;
}

std::unique_ptr<TNameRecord> TNameRecord::CreateTempName(std::u16string name, std::int32_t sheet) {
  return Create(kNameRecordId, nullptr, 0, std::move(name), {}, sheet, {}, {}, {}, {}, {});
}

std::unique_ptr<TNameRecord> TNameRecord::CreateAddin(std::u16string name, bool hiddenFunction) {
  if (!hiddenFunction)
    return Create(kNameRecordId, nullptr, kUserFunction | kFunction | kProc, std::move(name), {}, -1, {}, {},
                  {}, {}, {});
  // One error constant: #NAME? (code 29).
  static constexpr std::uint8_t kNameError[] = {0x1C, 0x1D};
  bool hasSubtotal = false, hasAggregate = false;
  auto tokens = TTokenManipulator::CreateFromBiff8(nullptr, -1, -1, kNameError, 0, 2, true, hasSubtotal,
                                                   hasAggregate, nullptr);
  return Create(kNameRecordId, std::move(tokens), kHidden | kFunction | kProc, std::move(name), {}, -1, {},
                {}, {}, {}, {});
}

// NamePos is not carried over either: the copy starts at -1.
std::unique_ptr<TNameRecord> TNameRecord::CopyWithoutFormulaData() const {
  return Create(Id, nullptr, OptionFlags, name_, Shortcut, Sheet, CustomMenu, Description, HelpTopic,
                StatusText, Comment);
}

void TNameRecord::Set_Name(const std::u16string& name) {
  if (TTbnIStringComparer::Ordinal()->Compare(name, name_) == 0) return;
  name_ = name;
}

void TNameRecord::SetTokens(std::unique_ptr<TParsedTokenList> tokens) {
  // Null leaves the present formula as it is; it does not clear it.
  if (tokens) tokens_ = std::move(tokens);
}

bool TNameRecord::HasFormulaData() const { return tokens_->Get_Count() > 0; }

void TNameRecord::ArrangeInsertSheets(std::int32_t firstSheet, std::int32_t count) {
  // Workbook names and scope 0xFFFF are left alone, as are sheets before firstSheet. Inserting one
  // sheet at 2 moves scope 2 to 3 and leaves scope 1.
  if (Sheet < 0 || Sheet == 0xFFFF || firstSheet > Sheet) return;
  const std::int32_t moved = rtl::CheckedAdd(Sheet, count);
  if (moved > kMaxSheetScope) XlsMessages::ThrowException(XlsErr{51}, {moved, kMaxSheetScope});
  Sheet = moved;
}

// Swapping in a clone leaves the old list to the other holders. The reference returned is good
// only until tokens_ is next replaced, so callers use it at once.
TParsedTokenList& TNameRecord::OwnTokens() {
  // Tokens shared with a memberwise copy are not this name's to move.
  if (tokens_.use_count() > 1) tokens_ = tokens_->Clone(false, nullptr);
  return *tokens_;
}

void TNameRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset) {
  TTokenManipulator::ArrangeCopyOffsets(OwnTokens(), rowOffset, colOffset);
}

void TNameRecord::ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset,
                                   const TSheetInfo& sheetInfo) {
  // No copied block: the empty range leaves absolute references where they are.
  TTokenManipulator::ArrangeInsertAndCopyRange(OwnTokens(), TXlsCellRange::Create(0, 0, -1, -1), -1, -1, 0, 0,
                                               rowOffset, colOffset, sheetInfo, true, nullptr);
}

void TNameRecord::ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                                     const TSheetInfo& sheetInfo) {
  // The two zeros are the copy offsets: here references move only because of the inserted rows and
  // columns, the reverse of the call in ArrangeCopyRange.
  TTokenManipulator::ArrangeInsertAndCopyRange(OwnTokens(), range, -1, -1, rowCount, colCount, 0, 0,
                                               sheetInfo, true, nullptr);
}

void TNameRecord::ArrangeMoveRange(const TXlsCellRange& range, std::int32_t newRow, std::int32_t newCol,
                                   const TSheetInfo& sheetInfo) {
  TTokenManipulator::ArrangeMoveRange(OwnTokens(), range, -1, -1, newRow, newCol, sheetInfo, nullptr);
}

void TNameRecord::ArrangeCopySheet(const TSheetInfo& sheetInfo) {
  TTokenManipulator::ArrangeInsertSheets(OwnTokens(), sheetInfo);
  Sheet = sheetInfo.InsSheet;
}

void TNameRecord::RenameTables(const std::function<bool(std::u16string&)>& rename) {
  // The first pass only finds out whether a reference would change, so a shared list is not cloned
  // for nothing. Both passes call rename, which therefore has to give the same answers twice.
  if (tokens_ != nullptr && RenameTableRefs(*tokens_, rename, false)) RenameTableRefs(OwnTokens(), rename);
}

void TNameRecord::ReleaseTableRefs(const TTableRefRelease& release) {
  // Holds is asked first for the same reason: a name that does not use the table keeps sharing its
  // list.
  if (tokens_ != nullptr && release.Holds(*tokens_)) release.Apply(OwnTokens(), {0, -1, true});
}

TNameRecord::TArea TNameRecord::CalcRC(TExcelFile& workbook) const {
  if (tokens_ == nullptr) return TArea();
  return CalcRC(*tokens_, workbook);
}

TNameRecord::TArea TNameRecord::CalcRC(TParsedTokenList& tokens, TExcelFile& workbook) {
  TArea area;
  if (tokens.Get_Count() == 0) return area;
  TWorkbookInfo context(&workbook, 0, 0, 0, 0, 0, false);
  std::unique_ptr<TCalcState> state = TCalcState::Create();
  const TFormulaValue value = tokens.EvaluateAllRef(context, *state, TCalcStack::Create());
  if (!value.IsCellAddress()) return area;
  const TAddressArray addresses = value.AsCellAddress();
  // One address is a single cell, where front and back are the same element; two are the corners.
  // More than two, as a union may give, are not one rectangle.
  if (addresses.empty() || addresses.size() > 2) return area;
  const TAddress& first = addresses.front();
  const TAddress& last = addresses.back();
  // Addresses are 1-based and the area 0-based: B3:D5 gives rows 2 to 4 and columns 1 to 3.
  // Corners on different sheets lose only the sheet; the rows and columns are still filled in.
  area.Sheet = first.Sheet == last.Sheet ? first.Sheet - 1 : -1;
  area.Row1 = first.Row - 1;
  area.Col1 = first.Col - 1;
  area.Row2 = last.Row - 1;
  area.Col2 = last.Col - 1;
  return area;
}

void TNameRecord::UpdateDeletedRanges(TDeletedRanges& deleted) {
  TTokenManipulator::UpdateDeletedRanges(*tokens_, deleted);
}

std::unique_ptr<TBaseRecord> TNameRecord::DoCopyTo(TSheetInfo* sheetInfo) const {
  std::unique_ptr<TNameRecord> r = CopyWithoutFormulaData();
  // For another workbook the references, names and cached functions are mapped into it.
  r->tokens_ = TTokenManipulator::CloneForCopy(*tokens_, sheetInfo);
  return r;
}

std::unique_ptr<TBaseRecord> TNameRecord::MemberwiseClone() const {
  std::unique_ptr<TNameRecord> r = CopyWithoutFormulaData();
  // Only the pointer is copied, which keeps this cheap; the first edit through OwnTokens on either
  // record separates them.
  r->tokens_ = tokens_;
  return r;
}

std::int32_t TNameRecord::TotalSizeNoHeaders() const {
  std::int32_t size = 14 + TTokenManipulator::TotalSizeWithArray(*tokens_, TFormulaType::Name);
  for (const std::u16string* t : {&name_, &CustomMenu, &Description, &HelpTopic, &StatusText})
    size = rtl::CheckedAdd(size, StringSize(*t));
  return size;
}

std::int32_t TNameRecord::CommentTotalSizeNoHeaders() const {
  if (Comment.empty()) return 0;
  // A comment the record cannot count is refused here as on save, so sizes never disagree.
  CheckLength(Comment);
  // The 1 is the option byte of the name, present even for an empty name. Name "Rate" with comment
  // "ok" gives 16 + 1 + 4 + 3 = 24.
  return 16 + 1 + static_cast<std::int32_t>(name_.size()) * (Wide(name_) ? 2 : 1) + StringSize(Comment);
}

std::int32_t TNameRecord::CommentTotalSize() const {
  // The 4 bytes are the record header. No comment means no record, hence no header either.
  return Comment.empty() ? 0 : CommentTotalSizeNoHeaders() + 4;
}

std::int32_t TNameRecord::TotalSize() const {
  return rtl::CheckedAdd(TotalSizeNoHeaders() + 4, CommentTotalSize());
}

void TNameRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  // All lengths are checked before the first write, so a refused text leaves the stream untouched.
  CheckLength(name_);
  for (const std::u16string* t : {&CustomMenu, &Description, &HelpTopic, &StatusText}) CheckLength(*t);
  CheckLength(Comment);
  INameRecordList* names = saveData.ExcelFile != nullptr ? saveData.ExcelFile->GetNameRecordList() : nullptr;
  std::vector<std::uint8_t> tokenData;
  std::int32_t tokenLength = 0;
  if (tokens_->Get_Count() > 0)
    TFormulaConvertInternalToBiff8::GetTokenData(names, *tokens_, TFormulaType::Name, tokenData, tokenLength);
  // The record size takes all of tokenData, including array constants after the tokens, while the
  // length field below gets tokenLength, which the reader uses as the extent of the tokens.
  std::int32_t size = 14 + static_cast<std::int32_t>(tokenData.size());
  for (const std::u16string* t : {&name_, &CustomMenu, &Description, &HelpTopic, &StatusText})
    size += StringSize(*t);
  stream.WriteHeader(static_cast<std::uint16_t>(Id), static_cast<std::uint16_t>(size));
  stream.Write16(static_cast<std::uint16_t>(OptionFlags));
  // A shortcut that is not exactly one ASCII letter is written as 0, none.
  const std::int32_t key = Shortcut.size() == 1 && IsAsciiLetter(Shortcut[0]) ? Shortcut[0] : 0;
  // The low byte is the shortcut and the high byte the name length, read back as bytes 2 and 3:
  // "Rate" with R (82) gives 4 * 256 + 82 = 1106.
  stream.Write16(static_cast<std::uint16_t>(name_.size() * 256 + key));
  stream.Write16(static_cast<std::uint16_t>(tokenLength));
  stream.Write16(0);
  // For -1 the mask gives 65535, and adding 1 wraps to 0 in 16 bits, the workbook scope; sheet 2
  // is written as 3.
  stream.Write16(static_cast<std::uint16_t>((Sheet & 0xFFFF) + 1));
  // One byte for each count, lowest first, which the 255 limit checked above makes possible:
  // lengths 3 and 5 start as 3 + 5 * 256 = 1283.
  stream.Write32(static_cast<std::uint32_t>(CustomMenu.size() | Description.size() << 8 |
                                            HelpTopic.size() << 16 | StatusText.size() << 24));
  WriteString(stream, name_);
  stream.Write(tokenData, static_cast<std::int32_t>(tokenData.size()));
  for (const std::u16string* t : {&CustomMenu, &Description, &HelpTopic, &StatusText})
    WriteString(stream, *t);
  if (Comment.empty()) return;
  stream.WriteHeader(kNameCmtRecordId, static_cast<std::uint16_t>(CommentTotalSizeNoHeaders()));
  // The body repeats the record id; with ten zeros and the two counts this makes the 16 bytes that
  // CommentTotalSizeNoHeaders starts from.
  stream.Write16(kNameCmtRecordId);
  static constexpr std::uint8_t kZeros[10] = {};
  stream.Write(kZeros, 10);
  stream.Write32(static_cast<std::uint32_t>(name_.size() | Comment.size() << 16));
  // WriteString would drop the option byte of an empty name, which the size counts, so the name is
  // laid out by hand.
  std::vector<std::uint8_t> nameBytes{static_cast<std::uint8_t>(Wide(name_) ? 1 : 0)};
  for (char16_t c : name_) {
    nameBytes.push_back(static_cast<std::uint8_t>(c));
    if (Wide(name_)) nameBytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  stream.Write(nameBytes, static_cast<std::int32_t>(nameBytes.size()));
  WriteString(stream, Comment);
}

// ---------------------------------------------------------------- TNameCmtRecord

TNameCmtRecord::TNameCmtRecord(std::span<const std::uint8_t> body) {
  rtl::CheckSpan(body.size(), 0, 16);
  // The first 12 bytes, the id and the zeros on saving, are skipped without a check.
  const std::size_t nameCount = BitOps::GetWord(body, 12);
  const std::size_t commentCount = BitOps::GetWord(body, 14);
  std::size_t pos = 16;
  Name = ReadString(body, pos, nameCount);
  Comment = ReadString(body, pos, commentCount);
}

std::unique_ptr<TBaseRecord> TNameCmtRecord::MemberwiseClone() const {
  return std::make_unique<TNameCmtRecord>(Name, Comment);
}

}  // namespace tabulon
