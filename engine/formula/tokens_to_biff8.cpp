/*
 * Encodes a parsed formula as BIFF8 token bytes, with the values of array constants and memory
 * areas collected in a second buffer that is appended after the tokens. The first pass writes each
 * token in list order, records the byte offset where it starts, and leaves zero words where a jump
 * or size is not yet known. Two fix-up passes follow: one inserts the name tokens that newer
 * functions need, the other fills the zero words from the final offsets. References to tables are
 * resolved against a thread-local place (workbook, sheet, row) that a caller sets with a scope
 * object. What a formula type cannot hold is replaced by an error constant, and the same test lets
 * a caller ask beforehand whether a formula would lose parts.
 */
#include "engine/formula/tokens_to_biff8.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/bit_ops.h"
#include "engine/core/excel_file.h"
#include "engine/core/str_ops.h"
#include "engine/core/table_definition.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/biff8_to_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/operator_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/table_tokens.h"
#include "engine/functions/attr_sum_token.h"

namespace tabulon {

namespace {

// The column count is stored less one in a single byte, so 256 columns become 255, the largest
// value that fits.
constexpr std::int32_t kMaxArrayColumns = 256;
// The row count of an array constant is stored in a word.
constexpr std::int32_t kMaxArrayRows = 65536;
constexpr std::int32_t kMaxStoredArgCount = 127;
// Error codes of the file format: this one reads #REF!, the next one #N/A.
constexpr std::uint8_t kRefErrorCode = 0x17;
constexpr std::uint8_t kNACode = 0x2A;
// One id byte, a word for the name index and a zero word: the bytes inserted for each newer
// function.
constexpr std::int32_t kFutureNameSize = 5;
// Grid limits counted from 1, as the table areas compared with them are; the coordinates written
// to the file count from 0.
constexpr std::int32_t kMaxBiff8Rows = 65536;
constexpr std::int32_t kMaxBiff8Columns = 256;

// Innermost active scope of this thread, or null outside any scope. Being per thread, formulas
// written in parallel do not see each other's row or sheet.
thread_local const TBiff8FormulaPlace* currentPlace = nullptr;

// Used for token lists that contradict themselves, such as an unknown id or a backward jump,
// rather than for input the user can correct.
[[noreturn]] void InternalError() { XlsMessages::ThrowException(XlsErr{0}); }

// Serves one formula only: Run moves the token buffer out, and the offsets and placeholders
// describe that one list. It keeps references to the list and the names, so both must outlive it.
class TBiff8Writer {
 public:
  TBiff8Writer(INameRecordList* names, TParsedTokenList& tokens, TFormulaType type)
      : names_(names), list_(tokens), type_(type) {}

  // The results are assigned only after all passes have succeeded, so an exception from a token or
  // a fix-up leaves the caller's data and len as they were.
  void Run(std::vector<std::uint8_t>& data, std::int32_t& len) {
    const std::int32_t count = list_.Get_Count();
    tokens_.reserve(static_cast<std::size_t>(count) * 4 + 8);
    // One entry more than there are tokens: a jump or a memory token may end behind the last
    // token, and that end needs an offset too.
    offsets_.assign(static_cast<std::size_t>(count) + 1, 0);
    for (std::int32_t i = 0; i < count; ++i) {
      offsets_[static_cast<std::size_t>(i)] = Size();
      Add(list_.GetToken(i), i);
    }
    offsets_[static_cast<std::size_t>(count)] = Size();
    // The order matters: inserting names moves later bytes, so jump distances computed before it
    // would be too short wherever a name falls between a jump and its target.
    FixFutureFunctions();
    FixGotoAndMemTokens();
    // The length covers the tokens alone, without the extra data appended below. It has to be
    // taken before the move empties the buffer.
    len = Size();
    data = std::move(tokens_);
    data.insert(data.end(), extra_.begin(), extra_.end());
  }

 private:
  std::int32_t Size() const { return static_cast<std::int32_t>(tokens_.size()); }
  void Byte(std::vector<std::uint8_t>& s, std::int32_t v) { s.push_back(static_cast<std::uint8_t>(v)); }
  void Word(std::vector<std::uint8_t>& s, std::int32_t v) {
    s.push_back(static_cast<std::uint8_t>(v & 0xFF));
    s.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
  }
  void Zeros(std::vector<std::uint8_t>& s, std::int32_t n) {
    s.insert(s.end(), static_cast<std::size_t>(n), 0);
  }
  void Double(std::vector<std::uint8_t>& s, double v) {
    // Shifting the bits out gives little-endian order whatever the byte order of the machine: 1.0
    // ends in the bytes F0 3F.
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) s.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  // Remembers the position of the word before writing it, together with the index of the token
  // that owns it, so that FixGotoAndMemTokens can find both.
  void Placeholder(std::int32_t token) {
    placeholders_.Add(Size(), token);
    Word(tokens_, 0);
  }

  // Appends one token to the byte buffer. The id byte is written first and its operands after it;
  // the switch goes by the base id, while the byte written is the token's full id.
  void Add(TBaseParsedToken* token, std::int32_t index) {
    const std::int32_t base = token->GetBaseId();
    // The substitute is a complete two-byte #N/A constant. Returning here also means that no
    // placeholder, extra data or newer function is registered for the dropped token, so the fix-up
    // passes never meet it.
    if (TFormulaConvertInternalToBiff8::IsError(base, type_)) {
      Byte(tokens_, 0x1C);
      Byte(tokens_, kNACode);
      return;
    }
    Byte(tokens_, token->GetId());
    switch (base) {
      case 0x01: {
        const auto* t = static_cast<TExp_Token*>(token);
        Biff8Utils::CheckRow(t->Row);
        Biff8Utils::CheckCol(t->Col);
        Word(tokens_, t->Row);
        Word(tokens_, t->Col);
        return;
      }
      case 0x02:
        if (auto* obj = dynamic_cast<TTableObjToken*>(token)) {
          Word(tokens_, obj->Row);
          Word(tokens_, obj->Col);
        } else if (auto* table = dynamic_cast<TTableToken*>(token)) {
          Biff8Utils::CheckRow(table->Row);
          Biff8Utils::CheckCol(table->Col);
          Word(tokens_, table->Row);
          Word(tokens_, table->Col);
        } else {
          InternalError();
        }
        return;
      case 0x17:
        AddStr(static_cast<TStrDataToken*>(token)->GetData());
        return;
      case 0x19:
        WriteAttr(token, index);
        return;
      case 0x1C:
        Byte(tokens_, static_cast<std::int32_t>(static_cast<TErrDataToken*>(token)->GetData()));
        return;
      case 0x1D:
        Byte(tokens_, static_cast<TBoolDataToken*>(token)->GetData() ? 1 : 0);
        return;
      case 0x1E: {
        const double v = std::nearbyint(static_cast<TDataToken*>(token)->Value.AsNumber());
        // Written as a negated range test so that NaN, for which every comparison is false, is
        // refused too. A value such as 2.6 has already been rounded to 3.
        if (!(v >= 0 && v <= 65535)) InternalError();
        Word(tokens_, static_cast<std::int32_t>(v));
        return;
      }
      case 0x1F:
        Double(tokens_, static_cast<TDataToken*>(token)->Value.AsNumber());
        return;
      case 0x20:
        // The token holds only seven unused bytes. The values go to the extra data, which carries
        // no link back to the token, so they have to be added in the same order as the tokens.
        Zeros(tokens_, 7);
        AddArray(*static_cast<TArrayDataToken*>(token)->Data);
        return;
      case 0x21:
        Word(tokens_, static_cast<TBaseFunctionToken*>(token)->GetFunctionData()->Index());
        return;
      case 0x22:
        AddFuncVar(static_cast<TBaseFunctionToken*>(token), index);
        return;
      case 0x23:
        Word(tokens_, static_cast<TNameToken*>(token)->NameIndex);
        Word(tokens_, 0);
        return;
      case 0x24:
      case 0x2A:
      case 0x2C:
        WriteRef(static_cast<TRefToken*>(token), base == 0x2A);
        return;
      case 0x25:
      case 0x2B:
      case 0x2D:
        WriteArea(static_cast<TAreaToken*>(token), base == 0x2B);
        return;
      case 0x26:
        // Four unused bytes, then the size of the subexpression that follows, filled in later. The
        // list of areas itself goes to the extra data, in token order like the array constants.
        Zeros(tokens_, 4);
        Placeholder(index);
        AddMemArea(static_cast<TMemAreaToken*>(token)->Areas);
        return;
      case 0x27:
        // The error code is kept, so the token reads back the same.
        Byte(tokens_, static_cast<TMemErrToken*>(token)->ErrorCode);
        Zeros(tokens_, 3);
        Placeholder(index);
        return;
      case 0x28:
        Zeros(tokens_, 4);
        Placeholder(index);
        return;
      case 0x29:
      case 0x2E:
      case 0x2F:
        Placeholder(index);
        return;
      case 0x39: {
        const auto* t = static_cast<TNameXToken*>(token);
        Word(tokens_, t->ExternSheet);
        Word(tokens_, t->NameIndex);
        Word(tokens_, 0);
        return;
      }
      case 0x3A:
      case 0x3C:
        // The 3-D forms differ from the plain ones only by this leading word, which selects the
        // sheet.
        Word(tokens_, token->Get_ExternSheet());
        WriteRef(static_cast<TRefToken*>(token), base == 0x3C);
        return;
      case 0x3B:
      case 0x3D:
        Word(tokens_, token->Get_ExternSheet());
        WriteArea(static_cast<TAreaToken*>(token), base == 0x3D);
        return;
      case -1: {
        const auto* ref = dynamic_cast<const TStructRefToken*>(token);
        if (ref != nullptr && WriteTableArea(*ref)) return;
        // Tables of other workbooks, or of sheets the file's globals hold no entry for: #REF!, and
        // the listener hears of it once, when the formula is written rather than measured.
        const TBiff8FormulaPlace* place = TBiff8PlaceScope::Current();
        if ((place == nullptr || place->Row > 0) && TTabulonTrace::HasListeners()) {
          const std::u16string table = ref != nullptr ? ref->TableName : std::u16string();
          TTabulonTrace::Write(std::make_unique<TXlsxContentLeftOutError>(
              u"A formula's reference to the table \"" + table +
                  u"\" is saved as #REF!: the file holds no reference to the table's sheet.",
              std::u16string(), u"the table references"));
        }
        // Replaces the id byte written before the switch. This relies on WriteTableArea having
        // appended nothing when it returns false.
        tokens_.back() = 0x1C;
        Byte(tokens_, kRefErrorCode);
        return;
      }
      default:
        // Operators and the other tokens in this range consist of the id byte alone.
        if (base >= 0x03 && base <= 0x16) return;
        InternalError();
    }
  }

  // A reference to a table of the workbook becomes an absolute area of the reference class: on the
  // sheet being written a plain one, on another sheet a 3-D one through the sheet's extern-sheet
  // entry when the globals hold one. Where the reference reads an error (a missing section, this
  // row outside the data) or falls outside the format's grid, the area is the #REF! area of the
  // same size, so that measuring without a row gives the size written.
  bool WriteTableArea(const TStructRefToken& ref) {
    const TBiff8FormulaPlace* place = TBiff8PlaceScope::Current();
    if (place == nullptr || type_ != TFormulaType::Normal || ref.ExternSheet >= 0) return false;
    auto* tables = dynamic_cast<IFormulaTables*>(place->Xls);
    if (tables == nullptr) return false;
    const TTableDefinition* table = tables->GetTable(ref.TableName);
    if (table == nullptr) return false;
    const std::int32_t sheet = tables->GetTableSheet(ref.TableName);
    std::int32_t entry = -1;
    if (sheet != place->Sheet) {
      const std::vector<std::int32_t>* entries = place->SheetEntries;
      // Sheets count from 1 and the entries from 0: sheet 3 reads element 2. A negative element
      // means that the sheet has no entry.
      if (entries == nullptr || sheet < 1 || sheet > static_cast<std::int32_t>(entries->size())) return false;
      entry = (*entries)[static_cast<std::size_t>(sheet - 1)];
      if (entry < 0) return false;
    }
    TXlsCellRange area;
    const bool valid = ref.GetArea(*table, place->Xls, sheet, place->Row, area) == kNoError &&
                       area.Top >= 1 && area.Left >= 1 && area.Bottom <= kMaxBiff8Rows &&
                       area.Right <= kMaxBiff8Columns;
    if (entry >= 0) {
      // The id byte already in the buffer is overwritten, since the kind of area is known only
      // now. The error form takes the same eight operand bytes, plus the sheet word in the 3-D
      // case.
      tokens_.back() = valid ? 0x3B : 0x3D;
      Word(tokens_, entry);
    } else {
      tokens_.back() = valid ? 0x25 : 0x2B;
    }
    if (!valid) {
      Zeros(tokens_, 8);
      return true;
    }
    // The area counts from 1 and the file from 0, with both rows ahead of both columns: B3:D10
    // gives 2, 9, 1, 3. The relative flags in the column words stay clear, which makes the
    // reference absolute.
    Word(tokens_, area.Top - 1);
    Word(tokens_, area.Bottom - 1);
    Word(tokens_, area.Left - 1);
    Word(tokens_, area.Right - 1);
    return true;
  }

  // The length is a single byte that counts UTF-16 units, not bytes. Text over the limit raises an
  // error here, unlike strings inside array constants, which are cut.
  void AddStr(const std::u16string& text) {
    if (static_cast<std::int32_t>(text.size()) > TTbnConsts::Max_FormulaStringConstant())
      TTbnMessages::ThrowException(TbnErr{164}, {text, std::u16string()});
    Byte(tokens_, static_cast<std::int32_t>(text.size()));
    WriteChars(tokens_, text);
  }

  // Option byte and characters: one byte each when every character fits, else UTF-16.
  void WriteChars(std::vector<std::uint8_t>& s, const std::u16string& text) {
    if (!StrOps::IsWide(text)) {
      Byte(s, 0);
      for (char16_t c : text) Byte(s, c);
    } else {
      Byte(s, 1);
      for (char16_t c : text) Word(s, c);
    }
  }

  void AddFuncVar(TBaseFunctionToken* token, std::int32_t index) {
    const TCellFunctionData* fn = token->GetFunctionData();
    const bool future = !fn->FutureName().empty();
    // A newer function is stored as a call of the generic function 0x00FF, whose first argument is
    // the function's name. Three arguments are therefore stored as four.
    const std::int32_t stored = token->ArgCount + (future ? 1 : 0);
    // Bit 7 of the count byte is the prompt flag: more arguments cannot be stored.
    if (stored > kMaxStoredArgCount) TTbnMessages::ThrowException(TbnErr{32}, {fn->Name()});
    Byte(tokens_, stored);
    if (future) {
      Word(tokens_, 0x00FF);
      // The name token belongs before the arguments, which are already written, so the function is
      // only noted here and FixFutureFunctions inserts the name.
      futures_.push_back(index);
    } else {
      Word(tokens_, fn->Index());
    }
  }

  void WriteAttr(TBaseParsedToken* token, std::int32_t index) {
    if (dynamic_cast<TAttrVolatileToken*>(token) != nullptr) {
      Byte(tokens_, 0x01);
      Word(tokens_, 0);
    } else if (dynamic_cast<TAttrSumToken*>(token) != nullptr) {
      Byte(tokens_, 0x10);
      Word(tokens_, 0);
    } else if (auto* space = dynamic_cast<TAttrSpaceToken*>(token)) {
      // The space flag 0x40 and the volatile flag 0x01 share one byte, so a single token can carry
      // both.
      Byte(tokens_, space->Volatile ? 0x41 : 0x40);
      Byte(tokens_, space->SpaceKind);
      Byte(tokens_, space->SpaceCount);
    } else if (dynamic_cast<TAttrOptIfToken*>(token) != nullptr) {
      Byte(tokens_, 0x02);
      Placeholder(index);
    } else if (auto* choose = dynamic_cast<TAttrOptChooseToken*>(token)) {
      const auto entries = static_cast<std::int32_t>(choose->Targets.size());
      if (entries < 1 || entries > 65536) InternalError();
      Byte(tokens_, 0x04);
      // The last target is not a choice but the end of the table, so the stored count is one less:
      // three choices have four targets and take eight bytes.
      Word(tokens_, entries - 1);
      // Only the start of the table is registered. Its words are filled together from the token's
      // targets.
      placeholders_.Add(Size(), index);
      Zeros(tokens_, 2 * entries);
    } else if (dynamic_cast<TAttrGotoToken*>(token) != nullptr) {
      Byte(tokens_, 0x08);
      Placeholder(index);
    } else {
      InternalError();
    }
  }

  // Rows and columns of one corner. Offsets of the relative forms are two's complement; plain
  // coordinates narrow the engine's last row and column to the format's.
  void WriteRowCol(std::vector<std::uint8_t>& s, std::int32_t row, std::int32_t col, bool rowAbs, bool colAbs,
                   bool offsets, bool error, bool rowPart) {
    // A reference already in error may hold coordinates beyond the format's grid. They are clamped
    // first, so that the checks below see values within it.
    if (error) {
      if (row > 65535) row = 65535;
      if (col > 255) col = 255;
    }
    // Called once for the row word and once for the column word, because an area stores its two
    // rows before its two columns.
    if (rowPart) {
      if (offsets && !rowAbs) {
        Word(s, Biff8Utils::CheckAndContractRelativeBiff8Row(row));
      } else {
        Word(s, Biff8Utils::CheckAndContractBiff8Row(row));
      }
      return;
    }
    std::int32_t word = offsets && !colAbs ? Biff8Utils::CheckAndContractRelativeBiff8Col(col)
                                           : Biff8Utils::CheckAndContractBiff8Col(col);
    // The column needs only the low byte of the word, and the top two bits mark relative parts:
    // column 2 is 0x0002 when both parts are absolute and 0xC002 when both are relative.
    if (!colAbs) word |= 0x4000;
    if (!rowAbs) word |= 0x8000;
    Word(s, word);
  }

  void WriteRef(TRefToken* t, bool error) {
    const bool offsets = t->Get_CanHaveRelativeOffsets();
    WriteRowCol(tokens_, t->Row, t->Col, t->RowAbs, t->ColAbs, offsets, error, true);
    WriteRowCol(tokens_, t->Row, t->Col, t->RowAbs, t->ColAbs, offsets, error, false);
  }

  void WriteArea(TAreaToken* t, bool error) {
    const bool offsets = t->Get_CanHaveRelativeOffsets();
    // Rows of both corners, then columns of both corners: eight bytes in all.
    WriteRowCol(tokens_, t->Row1, t->Col1, t->Row1Abs, t->Col1Abs, offsets, error, true);
    WriteRowCol(tokens_, t->Row2, t->Col2, t->Row2Abs, t->Col2Abs, offsets, error, true);
    WriteRowCol(tokens_, t->Row1, t->Col1, t->Row1Abs, t->Col1Abs, offsets, error, false);
    WriteRowCol(tokens_, t->Row2, t->Col2, t->Row2Abs, t->Col2Abs, offsets, error, false);
  }

  // The width is that of the first row. Shorter rows are filled with empty items and the surplus
  // of longer ones is left out, because the format stores a full rectangle. An empty grid has no
  // columns and is refused.
  void AddArray(const TFormulaValueGrid& grid) {
    const auto cols = static_cast<std::int32_t>(grid.empty() ? 0 : grid[0].size());
    const auto rows = std::max<std::int32_t>(1, static_cast<std::int32_t>(grid.size()));
    if (cols < 1 || cols > kMaxArrayColumns)
      TTbnMessages::ThrowException(TbnErr{101}, {cols, kMaxArrayColumns});
    const std::int32_t maxRows = std::min(TTbnConsts::MaxRowCount(), kMaxArrayRows);
    if (rows > maxRows) TTbnMessages::ThrowException(TbnErr{102}, {rows, maxRows});
    // Both sizes are stored less one: two rows of three columns start with the byte 2 and the word
    // 1, and the items follow row by row.
    Byte(extra_, cols - 1);
    Word(extra_, rows - 1);
    for (std::int32_t r = 0; r < rows; ++r) {
      const TFormulaValueRow* row =
          r < static_cast<std::int32_t>(grid.size()) ? &grid[static_cast<std::size_t>(r)] : nullptr;
      for (std::int32_t c = 0; c < cols; ++c) {
        static const TSingleFormulaValue kEmpty;
        const TSingleFormulaValue& v = row != nullptr && c < static_cast<std::int32_t>(row->size())
                                           ? (*row)[static_cast<std::size_t>(c)]
                                           : kEmpty;
        WriteArrayItem(v);
      }
    }
  }

  // Except for strings, an item takes nine bytes, a kind byte and eight of content, so the shorter
  // contents are padded with zeros.
  void WriteArrayItem(const TSingleFormulaValue& v) {
    switch (v.Kind) {
      case TFormulaValueKind::Empty:
        Byte(extra_, 0x00);
        Zeros(extra_, 8);
        return;
      case TFormulaValueKind::Number:
        Byte(extra_, 0x01);
        Double(extra_, v.AsNumber());
        return;
      case TFormulaValueKind::StringValue: {
        std::u16string text = v.AsString();
        // Longer text is cut silently to 255 units; the length that follows is taken after the cut
        // and is a word here, not a byte as in a string token.
        if (text.size() > 255) text.resize(255);
        Byte(extra_, 0x02);
        Word(extra_, static_cast<std::int32_t>(text.size()));
        WriteChars(extra_, text);
        return;
      }
      case TFormulaValueKind::Boolean:
        Byte(extra_, 0x04);
        Byte(extra_, v.AsBoolean() ? 1 : 0);
        Zeros(extra_, 7);
        return;
      case TFormulaValueKind::Error:
        Byte(extra_, 0x10);
        Byte(extra_, static_cast<std::int32_t>(v.AsError()));
        Zeros(extra_, 7);
        return;
      // Dates and the remaining kinds have no form in an array constant, so the whole conversion
      // fails instead of storing a changed value.
      case TFormulaValueKind::DateTime:
        XlsMessages::ThrowException(XlsErr{10}, {std::u16string(u"DateTime")});
      default:
        XlsMessages::ThrowException(XlsErr{10}, {std::u16string(u"Formula")});
    }
  }

  // Writes a word with the number of areas, then four words for each: first row, last row, first
  // column, last column.
  void AddMemArea(const std::vector<TRefRange>& areas) {
    if (areas.size() > 65535) InternalError();
    Word(extra_, static_cast<std::int32_t>(areas.size()));
    for (const TRefRange& a : areas) {
      Word(extra_, Biff8Utils::CheckAndContractBiff8Row(a.FirstRow));
      Word(extra_, Biff8Utils::CheckAndContractBiff8Row(a.LastRow));
      Word(extra_, Biff8Utils::CheckAndContractBiff8Col(a.FirstCol));
      Word(extra_, Biff8Utils::CheckAndContractBiff8Col(a.LastCol));
    }
  }

  // Finds an add-in name without regard to case and returns its index counted from 1, as name
  // tokens store it. Without a name list the index is 0; with one, a name that is absent raises an
  // error, so the names must be added before the formula is converted.
  std::int32_t FindName(const std::u16string& futureName) {
    if (names_ == nullptr) return 0;
    const std::u16string wanted = String_ToUpperInvariant(futureName);
    const std::int32_t count = names_->GetNameCount();
    for (std::int32_t i = 0; i < count; ++i) {
      if (names_->IsAddinName(i) && String_ToUpperInvariant(names_->GetNameText(i)) == wanted) return i + 1;
    }
    TTbnMessages::ThrowException(TbnErr{51}, {futureName});
  }

  // Inserts, before the first argument of each newer function, the name token of its add-in name.
  void FixFutureFunctions() {
    if (futures_.empty()) return;
    const std::int32_t count = list_.Get_Count();
    // Functions come in list order, so an inner call is handled before the one around it. When
    // both begin at the same token, the outer name is inserted later and thus lands in front of
    // the inner one, as the nesting requires.
    for (const std::int32_t f : futures_) {
      auto* fn = static_cast<TBaseFunctionToken*>(list_.GetToken(f));
      // Stepping back over as many arguments as the function has finds the token where its first
      // argument begins.
      list_.MoveTo(f);
      for (std::int32_t i = 0; i < fn->ArgCount; ++i) list_.Flush();
      std::int32_t p = list_.SavePosition();
      while (p > 0) {
        TBaseParsedToken* before = list_.GetToken(p - 1);
        // Tokens that calculation skips, other than attributes, can stand ahead of the first
        // argument and belong to it, so the name goes in front of them as well.
        if (dynamic_cast<TIgnoreInCalcToken*>(before) == nullptr ||
            dynamic_cast<TAttrToken*>(before) != nullptr)
          break;
        --p;
      }
      const std::int32_t at = offsets_[static_cast<std::size_t>(p)];
      const std::int32_t nameIndex = FindName(fn->GetFunctionData()->FutureName());
      const std::uint8_t name[kFutureNameSize] = {0x23, static_cast<std::uint8_t>(nameIndex & 0xFF),
                                                  static_cast<std::uint8_t>((nameIndex >> 8) & 0xFF), 0, 0};
      tokens_.insert(tokens_.begin() + at, std::begin(name), std::end(name));
      // Starts at p + 1, so token p keeps its offset and a jump to it now lands on the inserted
      // name, not behind it. With a name inserted at 10, a following token at 13 moves to 18.
      for (std::int32_t k = p + 1; k <= count; ++k) offsets_[static_cast<std::size_t>(k)] += kFutureNameSize;
      // The unfilled words have moved with the bytes, so their recorded positions have to follow.
      placeholders_.ShiftKeys(at, kFutureNameSize);
    }
  }

  void SetWord(std::int32_t pos, std::int32_t value) {
    // Distances are unsigned words, so a target lying before the jump, or more than 65535 bytes
    // away, cannot be stored.
    if (value < 0 || value > 0xFFFF) InternalError();
    tokens_[static_cast<std::size_t>(pos)] = static_cast<std::uint8_t>(value & 0xFF);
    tokens_[static_cast<std::size_t>(pos) + 1] = static_cast<std::uint8_t>(value >> 8);
  }

  // An index equal to the number of tokens is valid and gives the end of the token bytes.
  std::int32_t Offset(std::int32_t tokenIndex) const {
    if (tokenIndex < 0 || static_cast<std::size_t>(tokenIndex) >= offsets_.size()) InternalError();
    return offsets_[static_cast<std::size_t>(tokenIndex)];
  }

  // Must run last, when no more bytes will be inserted.
  void FixGotoAndMemTokens() {
    for (const std::int32_t p : placeholders_.Get_Keys()) {
      TBaseParsedToken* token = list_.GetToken(placeholders_.Get_Item(p));
      if (auto* optIf = dynamic_cast<TAttrOptIfToken*>(token)) {
        // Counted from the byte after the word: with the word at 5 and the target at 20, the
        // distance is 13.
        SetWord(p, Offset(optIf->Target) - (p + 2));
      } else if (auto* choose = dynamic_cast<TAttrOptChooseToken*>(token)) {
        // Distances of a choose table are counted from the start of the table, not from the single
        // entry. With four entries at 10, a first choice right behind the table at 18 gives 8.
        for (std::size_t k = 0; k < choose->Targets.size(); ++k)
          SetWord(p + 2 * static_cast<std::int32_t>(k), Offset(choose->Targets[k]) - p);
      } else if (auto* jump = dynamic_cast<TAttrGotoToken*>(token)) {
        // This token's distance is stored one less than an if's: the same word at 5 and target at
        // 20 give 12.
        SetWord(p, Offset(jump->Target) - (p + 2) - 1);
      } else if (auto* mem = dynamic_cast<TSimpleMemToken*>(token)) {
        // The size of the bytes between this word and the end of the subexpression, including
        // names inserted in between.
        SetWord(p, Offset(mem->EndPosition) - (p + 2));
      } else {
        InternalError();
      }
    }
  }

  INameRecordList* names_;
  TParsedTokenList& list_;
  TFormulaType type_;
  std::vector<std::uint8_t> tokens_;
  // Contents of array constants and memory areas, appended after the tokens at the end of Run.
  std::vector<std::uint8_t> extra_;
  // Start of each token in tokens_, by token index, with the end of the buffer as last entry.
  std::vector<std::int32_t> offsets_;
  // Byte position of each word still to be filled, mapped to the index of its token.
  TTokenOffset placeholders_;
  std::vector<std::int32_t> futures_;
};

}  // namespace

// The previous place is kept and restored by the destructor, so scopes can be nested, provided
// they end in the reverse order of their creation.
TBiff8PlaceScope::TBiff8PlaceScope(const TBiff8FormulaPlace& place) : place_(place), outer_(currentPlace) {
  currentPlace = &place_;
}

TBiff8PlaceScope::~TBiff8PlaceScope() { currentPlace = outer_; }

const TBiff8FormulaPlace* TBiff8PlaceScope::Current() { return currentPlace; }

// Tells beforehand whether a formula would be changed by the conversion. A token with base id -1
// counts as a loss even where GetTokenData could write it as an area, so the answer errs towards
// true.
bool TFormulaConvertInternalToBiff8::LosesParts(const TParsedTokenList* tokens, TFormulaType formulaType) {
  if (tokens == nullptr) return false;
  for (std::int32_t i = 0; i < tokens->Get_Count(); ++i) {
    const std::int32_t base = tokens->GetToken(i)->GetBaseId();
    // IsError refuses 3-D cells for conditional formats, but there they are not lost, because
    // their writer turns them into areas first.
    if (formulaType == TFormulaType::CondFmt && (base == 0x3A || base == 0x3C)) continue;
    if (base == -1 || IsError(base, formulaType)) return true;
  }
  return false;
}

bool TFormulaConvertInternalToBiff8::IsError(std::int32_t baseId, TFormulaType formulaType) {
  switch (formulaType) {
    case TFormulaType::Normal:
      return false;
    // A name belongs to no cell, so references without a sheet are refused, while the 3-D forms
    // are kept.
    case TFormulaType::Name:
      switch (baseId) {
        case 0x01:
        case 0x02:
        case 0x24:
        case 0x25:
        case 0x2A:
        case 0x2B:
        case 0x2C:
        case 0x2D:
          return true;
        default:
          return false;
      }
    case TFormulaType::DataValidation:
    case TFormulaType::CondFmt:
      switch (baseId) {
        case 0x01:
        case 0x02:
        case 0x0F:
        case 0x10:
        case 0x26:
        case 0x28:
        case 0x39:
          return true;
        // Conditional formats keep 3-D areas but no 3-D cells (their writer turns cells into areas);
        // validations keep both, as lists from other sheets need them.
        case 0x3A:
        case 0x3C:
          return formulaType == TFormulaType::CondFmt;
        // A validation's formula is followed by the extra data of its array constants, as a cell
        // formula is; a conditional format's has no room for it.
        case 0x20:
          return formulaType == TFormulaType::CondFmt;
        default:
          return false;
      }
    // The reverse of the cases above: only the listed ids are kept and any other is refused, so a
    // new token kind is an error in charts until it is added here.
    case TFormulaType::Chart:
      switch (baseId) {
        case 0x15:
        case 0x10:
        case 0x29:
        case 0x39:
        case 0x3A:
        case 0x3B:
        case 0x3C:
        case 0x3D:
          return false;
        default:
          return true;
      }
  }
  return false;
}

// Table references resolve only inside a TBiff8PlaceScope; without one they become #REF!. The list
// is not const because finding the arguments of newer functions moves its current position.
void TFormulaConvertInternalToBiff8::GetTokenData(INameRecordList* names, TParsedTokenList& tokens,
                                                  TFormulaType formulaType, std::vector<std::uint8_t>& data,
                                                  std::int32_t& len) {
  TBiff8Writer writer(names, tokens, formulaType);
  writer.Run(data, len);
}

}  // namespace tabulon
