/*
 * Reads one formula stored as BIFF8 token bytes and builds the engine's own list of parsed tokens
 * from it. ParseRPN stores its options in the converter, then runs a reader that walks the bytes
 * once, adding tokens to a builder and noting which token index each byte position became. Array
 * constants and memory areas lie after the token bytes and are consumed by a second cursor, in the
 * order their tokens appear. Jumps keep byte positions during the walk and are turned into token
 * indexes at the end, because a forward target has no index yet when its jump is read.
 */
#include "engine/formula/biff8_to_tokens.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "engine/core/bit_ops.h"
#include "engine/core/core_errors.h"
#include "engine/core/dictionary.h"
#include "engine/core/excel_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/str_ops.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/operator_tokens.h"
#include "engine/formula/reference_operators.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/table_tokens.h"
#include "engine/functions/attr_sum_token.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

// ---------------------------------------------------------------------------------------------
// TTokenOffset

void TTokenOffset::Add(std::int32_t key, std::int32_t value) {
  // Reading moves forward, so keys normally arrive in ascending order and go straight to the end.
  // An earlier key is inserted at its sorted place, since every lookup is a binary search, and a
  // key already present raises instead of replacing its value.
  if (entries_.empty() || entries_.back().first < key) {
    entries_.emplace_back(key, value);
    return;
  }
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const auto& e, std::int32_t k) { return e.first < k; });
  if (it != entries_.end() && it->first == key) RaiseBaseException(kDuplicatedKey);
  entries_.insert(it, {key, value});
}

// On a miss value is left as the caller set it, so only the result tells whether it may be used.
bool TTokenOffset::TryGetValue(std::int32_t key, std::int32_t& value) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const auto& e, std::int32_t k) { return e.first < k; });
  if (it == entries_.end() || it->first != key) return false;
  value = it->second;
  return true;
}

// For keys that must exist: a byte position where no token starts, such as a jump into the middle
// of one, ends here as an error.
std::int32_t TTokenOffset::Get_Item(std::int32_t key) const {
  std::int32_t value = 0;
  if (!TryGetValue(key, value)) XlsMessages::ThrowException(XlsErr{4});
  return value;
}

// Keeps the indexes right after a token is taken out of the list. With index 1 removed, stored
// values 0, 1, 2, 3 become 0, 1, 1, 2: the removed token's own position now leads to the token
// that followed it.
void TTokenOffset::RemovedToken(std::int32_t index) {
  for (auto& e : entries_) {
    if (e.second > index) --e.second;
  }
}

std::vector<std::int32_t> TTokenOffset::Get_Keys() const {
  std::vector<std::int32_t> keys;
  keys.reserve(entries_.size());
  for (const auto& e : entries_) keys.push_back(e.first);
  return keys;
}

// Moves only the keys; the token indexes stay. Keys 0, 3, 8 shifted from 3 by 2 become 0, 5, 10. A
// negative delta must not carry a moved key down to or below an unmoved one, as the binary
// searches need strictly ascending keys.
void TTokenOffset::ShiftKeys(std::int32_t position, std::int32_t delta) {
  // Order is kept: every key from position on moves by the same amount.
  for (auto& e : entries_) {
    if (e.first >= position) e.first += delta;
  }
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::int32_t kSubtotal = 344;
constexpr std::int32_t kAggregate = 515;
constexpr std::int32_t kUserDefined = 255;
// The smallest stored array item: a text item of no characters (type, count word, option byte).
constexpr std::int32_t kMinArrayItemSize = 4;

// Also serves as a plain bounds check: several callers drop the result and ask only for the last
// byte they are about to skip. The negative test comes first because the cast would turn a
// negative position into a huge one.
std::int32_t Byte(Bytes data, std::int32_t pos) {
  if (pos < 0 || static_cast<std::size_t>(pos) >= data.size()) throw rtl::ERangeError(rtl::msg::kRangeError);
  return data[static_cast<std::size_t>(pos)];
}

// Puts the little-endian bytes together from the highest down, so the result depends neither on
// the host's byte order nor on alignment.
double Double(Bytes data, std::int32_t pos) {
  if (pos < 0 || static_cast<std::size_t>(pos) + 8 > data.size())
    throw rtl::ERangeError(rtl::msg::kRangeError);
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | data[static_cast<std::size_t>(pos + i)];
  return std::bit_cast<double>(bits);
}

// The class bits of a code kept, its base id replaced.
std::int32_t WithBase(std::int32_t code, std::int32_t newBase) {
  // The class is the difference between the code and its base, so it survives the swap: 0x5A has
  // base 0x3A, and with the new base 0x24 it becomes 0x44.
  return code - TBaseParsedToken::CalcBaseToken(code) + newBase;
}

// Row and Col each hold either a position or a signed offset, depending on how the corner was
// read; the flags tell which once the reading mode is known.
struct TCorner {
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  bool RowAbs = true;
  bool ColAbs = true;
};

// Plain coordinates expand the format's last row and column whatever their flags; offsets are
// two's complement, 16 bits for rows and the low 8 bits for columns.
TCorner ReadCorner(std::int32_t rowWord, std::int32_t colWord, bool offsets) {
  TCorner c;
  // Both flags travel in the top bits of the column word, and a set bit means relative, hence the
  // comparison with zero.
  c.RowAbs = (colWord & 0x8000) == 0;
  c.ColAbs = (colWord & 0x4000) == 0;
  // Row and column are decided separately, so a mixed reference can hold an offset in one and a
  // position in the other. With offsets on, row word 0xFFFF and column word 0xC0FE give row -1 and
  // column -2, both relative.
  if (offsets && !c.RowAbs) {
    c.Row = static_cast<std::int16_t>(rowWord);
  } else {
    c.Row = Biff8Utils::ExpandBiff8Row(rowWord);
  }
  if (offsets && !c.ColAbs) {
    c.Col = static_cast<std::int8_t>(colWord & 0xFF);
  } else {
    c.Col = Biff8Utils::ExpandBiff8Col(colWord & 0xFF);
  }
  return c;
}

// Reads a single formula and is then discarded. It keeps references to the converter and to the
// caller's bytes, so both must outlive it.
class TBiff8Reader {
 public:
  TBiff8Reader(TFormulaConvertBiff8ToInternal& conv, TExcelFile* xls, Bytes data, std::int32_t start,
               std::int32_t len)
      : conv_(conv), xls_(xls) {
    if (start < 0 || len < 0 || static_cast<std::size_t>(start) + static_cast<std::size_t>(len) > data.size())
      throw rtl::ERangeError(rtl::msg::kRangeError);
    start_ = start;
    end_ = start + len;
    // Cut at the end of the tokens, so a token that runs short cannot take its missing bytes from
    // the extra data behind it. Positions count from the start of the buffer in both spans.
    tokens_ = data.first(static_cast<std::size_t>(end_));
    data_ = data;
    extra_ = end_;
  }

  bool HasSubtotal = false;
  bool HasAggregate = false;
  // The code that stopped the reading.
  std::int32_t FailedCode = 0;

  // False when a token cannot be read.
  bool DoRPN() {
    // Evaluate receives p on the token's code byte and leaves it on the token's last byte; the
    // increment below then reaches the next code. An integer token at 10 takes three bytes, so p
    // comes back as 12 and the loop goes on at 13.
    std::int32_t p = start_;
    while (p < end_) {
      // Must come before Evaluate, while the builder's count is still the index the coming token
      // will get.
      offsets_.Add(p, builder_.Get_Count());
      const std::int32_t code = tokens_[static_cast<std::size_t>(p)];
      if (!Evaluate(code, p)) {
        builder_.Clear();
        FailedCode = code;
        return false;
      }
      ++p;
    }
    // The position just past the last token is a legal target too, for example of a jump that
    // leaves the formula's final branch. Without this entry resolving it would raise.
    offsets_.Add(p, builder_.Get_Count());
    if (hasJumps_) FixGotosAndMemTokens();
    return true;
  }

  TParsedTokenListBuilder& Builder() { return builder_; }
  // Past the token bytes and the extra data read for them.
  std::int32_t ExtraEnd() const { return extra_; }

 private:
  std::int32_t Word(std::int32_t pos) const { return BitOps::GetWord(tokens_, pos); }

  void Append(TTokenPtr token) { builder_.Add(std::move(token)); }
  // Every token that holds a byte position must be added through here, or the final pass may be
  // skipped and the position taken for a token index.
  void AppendJump(TTokenPtr token) {
    hasJumps_ = true;
    builder_.Add(std::move(token));
  }

  bool Evaluate(std::int32_t code, std::int32_t& p) {
    const std::int32_t base = TBaseParsedToken::CalcBaseToken(code);
    // Each case has to leave p on its token's last byte. Cases without operand bytes therefore do
    // not touch it.
    switch (base) {
      case 0x01:
        Append(MakeToken<TExp_Token>(Word(p + 1), Word(p + 3)));
        p += 4;
        return true;
      case 0x02:
        if (conv_.TableAsObject) {
          Append(MakeToken<TTableObjToken>(Word(p + 1), Word(p + 3)));
        } else {
          Append(MakeToken<TTableToken>(Word(p + 1), Word(p + 3)));
        }
        p += 4;
        return true;
      case 0x03:
      case 0x04:
      case 0x05:
      case 0x06:
      case 0x07:
      case 0x08:
      case 0x09:
      case 0x0A:
      case 0x0B:
      case 0x0C:
      case 0x0D:
      case 0x0E:
      case 0x12:
      case 0x13:
      case 0x14:
        Append(TParsedTokenListBuilder::GetParsedOp(static_cast<std::uint8_t>(base)));
        return true;
      case 0x0F:
        Append(TTokenPtr(TISectToken::Instance()));
        return true;
      case 0x10:
        Append(TTokenPtr(TUnionToken::Instance()));
        return true;
      case 0x11:
        Append(TTokenPtr(TRangeToken::Instance()));
        return true;
      case 0x15:
        Append(TTokenPtr(TParenToken::Instance()));
        return true;
      case 0x16:
        Append(TTokenPtr(TMissingArgDataToken::Instance()));
        return true;
      case 0x17: {
        std::u16string text;
        std::int64_t size = 0;
        StrOps::GetSimpleString(false, tokens_, p + 1, false, 0, text, size);
        if (static_cast<std::int64_t>(p) + size > end_) throw rtl::ERangeError(rtl::msg::kRangeError);
        Append(MakeToken<TStrDataToken>(text, std::u16string(), false));
        p += static_cast<std::int32_t>(size);
        return true;
      }
      case 0x19:
        ReadAttr(p);
        return true;
      case 0x1C:
        Append(MakeToken<TErrDataToken>(TFormulaMessages::ErrorFromFileCode(Byte(tokens_, p + 1))));
        p += 1;
        return true;
      case 0x1D:
        Append(MakeToken<TBoolDataToken>(Byte(tokens_, p + 1) == 1));
        p += 1;
        return true;
      case 0x1E:
        Append(MakeToken<TIntDataToken>(Word(p + 1)));
        p += 2;
        return true;
      case 0x1F:
        Append(MakeToken<TNumDataToken>(Double(tokens_, p + 1)));
        p += 8;
        return true;
      case 0x20:
        // Called for its range check alone: the seven bytes after the code are skipped unread, and
        // the array's contents come from the extra data.
        Byte(tokens_, p + 7);
        ReadArray(code);
        p += 7;
        return true;
      case 0x21:
        return ReadFixedFunction(code, p);
      case 0x22:
        ReadVarFunction(code, p);
        return true;
      case 0x23:
        // Four bytes follow the code but only the first word, the name's index, is used; the check
        // covers the rest.
        Byte(tokens_, p + 4);
        Append(MakeToken<TNameToken>(code, Word(p + 1)));
        p += 4;
        return true;
      case 0x24:
      // The error form 0x2A has the same layout as the reference, and the code handed to the token
      // keeps the two apart.
      case 0x2A: {
        const TCorner c = ReadCorner(Word(p + 1), Word(p + 3), false);
        Append(MakeToken<TRefToken>(code, c.Row, c.Col, c.RowAbs, c.ColAbs));
        p += 4;
        return true;
      }
      case 0x2C: {
        const TCorner c = ReadCorner(Word(p + 1), Word(p + 3), true);
        Append(MakeToken<TRefNToken>(code, c.Row, c.Col, c.RowAbs, c.ColAbs, TGridSize::Current));
        p += 4;
        return true;
      }
      case 0x25:
      case 0x2B: {
        // Both row words are stored before both column words, so the first corner pairs the words
        // at 1 and 5 and the second those at 3 and 7.
        const TCorner a = ReadCorner(Word(p + 1), Word(p + 5), false);
        const TCorner b = ReadCorner(Word(p + 3), Word(p + 7), false);
        Append(
            MakeToken<TAreaToken>(code, a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col, b.RowAbs, b.ColAbs));
        p += 8;
        return true;
      }
      case 0x2D: {
        const TCorner a = ReadCorner(Word(p + 1), Word(p + 5), true);
        const TCorner b = ReadCorner(Word(p + 3), Word(p + 7), true);
        Append(MakeToken<TAreaNToken>(code, a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col, b.RowAbs,
                                      b.ColAbs, TGridSize::Current));
        p += 8;
        return true;
      }
      case 0x26: {
        // The length word counts the bytes of the subexpression after this seven-byte header: at p
        // 0 with length 10 the subexpression ends at 17. Only the header is skipped, as the main
        // loop reads the subexpression's tokens like any others.
        const std::int32_t target = p + 7 + Word(p + 5);
        AppendJump(MakeToken<TMemAreaToken>(code, ReadMemAreas(), target));
        p += 6;
        return true;
      }
      case 0x27: {
        const std::int32_t target = p + 7 + Word(p + 5);
        AppendJump(MakeToken<TMemErrToken>(code, Byte(tokens_, p + 1), target));
        p += 6;
        return true;
      }
      case 0x28:
        AppendJump(MakeToken<TMemNoMemToken>(code, p + 7 + Word(p + 5)));
        p += 6;
        return true;
      case 0x29:
        // Here the header is three bytes, with the length word straight after the code, so the end
        // is counted from p + 3.
        AppendJump(MakeToken<TMemFuncToken>(code, p + 3 + Word(p + 1)));
        p += 2;
        return true;
      case 0x2E:
        AppendJump(MakeToken<TMemAreaNToken>(code, p + 3 + Word(p + 1)));
        p += 2;
        return true;
      case 0x2F:
        AppendJump(MakeToken<TMemNoMemNToken>(code, p + 3 + Word(p + 1)));
        p += 2;
        return true;
      case 0x39:
        Byte(tokens_, p + 6);
        // The sheet reference comes first in the bytes and the name second, the reverse of the
        // order the token takes them in.
        Append(MakeToken<TNameXToken>(code, Word(p + 3), Word(p + 1)));
        p += 6;
        return true;
      case 0x3A:
      case 0x3C:
        Read3dRef(code, base, p);
        return true;
      case 0x3B:
      case 0x3D:
        Read3dArea(code, base, p);
        return true;
      default:
        // Only reports the failure; ParseRPN chooses between an empty formula and an error. A
        // known token that is cut short raises a range error instead and never reaches that
        // choice.
        return false;
    }
  }

  void Read3dRef(std::int32_t code, std::int32_t base, std::int32_t& p) {
    const std::int32_t externSheet = Word(p + 1);
    const std::int32_t rowWord = Word(p + 3);
    const std::int32_t colWord = Word(p + 5);
    p += 6;
    // A reference to the local sheet loses its sheet and becomes a plain one, with its error form
    // kept: 0x3A turns into 0x24 and 0x3C into 0x2A. This test precedes the relative mode, so
    // local coordinates are read as positions even when that mode is on.
    if (conv_.LocalReferences != nullptr && conv_.LocalReferences->IsLocalSheet(externSheet)) {
      const TCorner c = ReadCorner(rowWord, colWord, false);
      Append(
          MakeToken<TRefToken>(WithBase(code, base == 0x3A ? 0x24 : 0x2A), c.Row, c.Col, c.RowAbs, c.ColAbs));
    } else if (conv_.RelativeMode) {
      const TCorner c = ReadCorner(rowWord, colWord, true);
      Append(
          MakeToken<TRef3dNToken>(code, externSheet, c.Row, c.Col, c.RowAbs, c.ColAbs, TGridSize::Current));
    } else {
      const TCorner c = ReadCorner(rowWord, colWord, false);
      Append(MakeToken<TRef3dToken>(code, externSheet, c.Row, c.Col, c.RowAbs, c.ColAbs));
    }
  }

  void Read3dArea(std::int32_t code, std::int32_t base, std::int32_t& p) {
    const std::int32_t externSheet = Word(p + 1);
    const std::int32_t row1 = Word(p + 3);
    const std::int32_t row2 = Word(p + 5);
    const std::int32_t col1 = Word(p + 7);
    const std::int32_t col2 = Word(p + 9);
    p += 10;
    const bool local = conv_.LocalReferences != nullptr && conv_.LocalReferences->IsLocalSheet(externSheet);
    // Both corners must be read in the same mode, and a local sheet switches offsets off just as
    // it does for single cells.
    const bool offsets = !local && conv_.RelativeMode;
    const TCorner a = ReadCorner(row1, col1, offsets);
    const TCorner b = ReadCorner(row2, col2, offsets);
    if (local) {
      Append(MakeToken<TAreaToken>(WithBase(code, base == 0x3B ? 0x25 : 0x2B), a.Row, a.Col, a.RowAbs,
                                   a.ColAbs, b.Row, b.Col, b.RowAbs, b.ColAbs));
    } else if (offsets) {
      Append(MakeToken<TArea3dNToken>(code, externSheet, a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col,
                                      b.RowAbs, b.ColAbs, TGridSize::Current));
    } else {
      Append(MakeToken<TArea3dToken>(code, externSheet, a.Row, a.Col, a.RowAbs, a.ColAbs, b.Row, b.Col,
                                     b.RowAbs, b.ColAbs));
    }
  }

  void ReadAttr(std::int32_t& p) {
    const std::int32_t options = Byte(tokens_, p + 1);
    const std::int32_t dataWord = Word(p + 2);
    // After the option byte and the data word; CHOOSE adds its jump table.
    std::int32_t end = p + 4;
    // The order of the tests matters. A space token may carry the volatile bit as well, so options
    // 0x41 has to meet the 0x40 test before the 0x01 test, or its spacing would be lost.
    if ((options & 0x10) != 0) {
      Append(TTokenPtr(TAttrSumToken::Instance()));
    } else if ((options & 0x40) != 0) {
      Append(TTokenPtr(Cache()->GetAttrSpaceToken(static_cast<std::uint8_t>(dataWord & 0xFF),
                                                  static_cast<std::uint8_t>(dataWord >> 8),
                                                  (options & 0x01) != 0)));
    } else if ((options & 0x01) != 0) {
      Append(TTokenPtr(TAttrVolatileToken::Instance()));
    } else if ((options & 0x02) != 0) {
      // The distance counts from the end of this four-byte token: at p 10 with a data word of 6
      // the target is 20.
      AppendJump(MakeToken<TAttrOptIfToken>(end + dataWord));
    } else if ((options & 0x04) != 0) {
      // The data word is one less than the number of entries, and each entry is a distance from
      // the start of the table. At p 20 with a data word of 2 there are three entries, the table
      // runs from 24 to 29, and an entry of 6 points at 30, the first token after it.
      const std::int32_t entries = dataWord + 1;
      const std::int32_t table = p + 4;
      // The whole table is checked before anything is allocated for it.
      Byte(tokens_, table + 2 * entries - 1);
      std::vector<std::int32_t> targets(static_cast<std::size_t>(entries));
      for (std::int32_t k = 0; k < entries; ++k)
        targets[static_cast<std::size_t>(k)] = table + Word(table + 2 * k);
      AppendJump(MakeToken<TAttrOptChooseToken>(std::move(targets)));
      end = table + 2 * entries;
    } else if ((options & 0x08) != 0 || options == 0) {
      // A goto stores one less than the distance to its target, hence the added 1: at p 10 with a
      // data word of 7 the target is 22.
      AppendJump(MakeToken<TAttrGotoToken>(end + dataWord + 1));
    }
    p = end - 1;
  }

  bool ReadFixedFunction(std::int32_t code, std::int32_t& p) {
    bool found = false;
    const TCellFunctionData* fn = TXlsFunction::GetData(Word(p + 1), found);
    // The token stores no argument count, so it has to come from the function's data. An index not
    // in the table therefore stops the reading, whereas a variable-argument call can go on with a
    // placeholder.
    if (!found || fn == nullptr) return false;
    Append(TParsedTokenListBuilder::GetParsedFormula(code, fn, static_cast<std::uint8_t>(fn->MinArgCount()),
                                                     Cache()));
    p += 2;
    return true;
  }

  void ReadVarFunction(std::int32_t code, std::int32_t& p) {
    // Only the low seven bits are the count; the top bit is dropped.
    std::int32_t argCount = Byte(tokens_, p + 1) & 0x7F;
    const std::int32_t index = Word(p + 2);
    p += 3;
    bool found = false;
    const TCellFunctionData* fn = TXlsFunction::GetData(index, found);
    if (!found || fn == nullptr) fn = TXlsFunction::GetUnknownFunction(index);
    if (index == kSubtotal) HasSubtotal = true;
    if (index == kUserDefined) {
      const TCellFunctionData* future = FutureFunction(argCount);
      // The name was counted as the first argument. Once its token is gone the count must drop
      // too: a call stored with 4 arguments becomes the built-in function with 3.
      if (future != nullptr) {
        fn = future;
        --argCount;
        if (fn->Index() == kAggregate) HasAggregate = true;
      }
    }
    Append(TParsedTokenListBuilder::GetParsedFormula(code, fn, static_cast<std::uint8_t>(argCount), Cache()));
  }

  // A call of the user-defined slot whose first argument is an add-in name "_xlfn.NAME" calls the
  // built-in NAME; the name token goes.
  const TCellFunctionData* FutureFunction(std::int32_t argCount) {
    auto* names = dynamic_cast<INameRecordList*>(xls_);
    if (names == nullptr || argCount < 1) return nullptr;
    std::int32_t first = 0;
    {
      // Walks back from the end of the list over one whole operand per Flush, which leaves the
      // position at the first token of the first argument. The view lives only in this block, so
      // it is gone before the builder's list is changed below.
      TBorrowedTokenList view = builder_.ToParsedTokenListNoClear();
      view->MoveTo(view->Get_Count());
      try {
        for (std::int32_t i = 0; i < argCount; ++i) view->Flush();
      } catch (const rtl::ERangeError&) {
        // Fewer operands than the call counts: not a call of a newer function.
        return nullptr;
      }
      first = view->SavePosition();
    }
    if (first < 0 || first >= builder_.Get_Count()) return nullptr;
    TBaseParsedToken* token = builder_.Get_Item(first);
    auto* name = dynamic_cast<TNameToken*>(token);
    if (name == nullptr || dynamic_cast<TNameXToken*>(token) != nullptr) return nullptr;
    // NameIndex is 1-based while GetNameText counts from 0; an index outside the list means an
    // ordinary user-defined call, not an error.
    if (name->NameIndex < 1 || name->NameIndex > names->GetNameCount()) return nullptr;
    const std::u16string text = names->GetNameText(name->NameIndex - 1);
    const std::u16string_view prefix = TCellFunctionData::kFuturePrefix;
    // Both sides are upper-cased, so the prefix matches in any case, and a name made of the prefix
    // alone is refused because no function name would remain.
    if (text.size() <= prefix.size() || String_ToUpperInvariant(std::u16string_view(text).substr(
                                            0, prefix.size())) != String_ToUpperInvariant(prefix))
      return nullptr;
    const TCellFunctionData* fn =
        TXlsFunction::GetData(String_ToUpperInvariant(std::u16string_view(text).substr(prefix.size())));
    if (fn == nullptr) return nullptr;
    // These two steps belong together. The offsets already hold an entry for the call being read,
    // and it has to drop by one with the rest to match the index the call gets when appended.
    builder_.RemoveAt(first);
    offsets_.RemovedToken(first);
    return fn;
  }

  void ReadArray(std::int32_t code) {
    // Both sizes are stored less one, so an array has at least one item. A column byte of 2 and a
    // row word of 1 mean 3 columns and 2 rows, and the 6 items need at least 24 bytes after this
    // header.
    const std::int32_t cols = Byte(data_, extra_) + 1;
    const std::int32_t rows = BitOps::GetWord(data_, extra_ + 1) + 1;
    extra_ += 3;
    const std::int64_t items = std::int64_t{rows} * cols;
    // Comes before the grid is created, so a few bytes claiming a huge array cannot cause a huge
    // allocation. The product is 64-bit because 65536 rows by 256 columns, at 4 bytes each, leaves
    // little room in 32 bits.
    if (items * kMinArrayItemSize > static_cast<std::int64_t>(data_.size()) - extra_)
      throw rtl::ERangeError(rtl::msg::kRangeError);
    auto grid = FormulaValueArrayCreate(rows, cols);
    // Items are stored row by row, and each one moves extra_ past itself, so this loop order
    // cannot be changed.
    for (std::int32_t r = 0; r < rows; ++r) {
      for (std::int32_t c = 0; c < cols; ++c) {
        (*grid)[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = ReadArrayItem();
      }
    }
    TArrayDataToken* shared = Cache()->AddArrayToken(std::make_unique<TArrayDataToken>(code, grid));
    Append(TTokenPtr(shared));
  }

  TSingleFormulaValue ReadArrayItem() {
    const std::int32_t type = Byte(data_, extra_);
    switch (type) {
      case 0x00:
        // Every item but text takes nine bytes, a type and eight more, whether or not they are all
        // used. Asking for the last one checks the whole item before the cursor moves.
        Byte(data_, extra_ + 8);
        extra_ += 9;
        return {};
      case 0x01: {
        const double v = Double(data_, extra_ + 1);
        extra_ += 9;
        return TSingleFormulaValue(v);
      }
      case 0x02: {
        std::u16string text;
        std::int64_t size = 0;
        StrOps::GetSimpleString(true, data_, extra_ + 1, false, 0, text, size);
        if (extra_ + 1 + size > static_cast<std::int64_t>(data_.size()))
          throw rtl::ERangeError(rtl::msg::kRangeError);
        extra_ += 1 + static_cast<std::int32_t>(size);
        return TSingleFormulaValue(std::move(text));
      }
      case 0x04: {
        Byte(data_, extra_ + 8);
        const bool v = data_[static_cast<std::size_t>(extra_ + 1)] != 0;
        extra_ += 9;
        return TSingleFormulaValue(v);
      }
      case 0x10: {
        Byte(data_, extra_ + 8);
        const std::int32_t code = data_[static_cast<std::size_t>(extra_ + 1)];
        extra_ += 9;
        return TSingleFormulaValue(TFormulaMessages::ErrorFromFileCode(code));
      }
      default:
        // An item of unknown type has no known length, so nothing after it could be found. This
        // raises straight through ParseRPN, even when recovery from invalid tokens is switched on.
        XlsMessages::ThrowException(XlsErr{10}, {type});
    }
  }

  std::vector<TRefRange> ReadMemAreas() {
    const std::int32_t count = BitOps::GetWord(data_, extra_);
    extra_ += 2;
    // Each area takes eight bytes, so a count of 2 needs 16 after the count word. Checked before
    // the vector is sized.
    if (std::int64_t{count} * 8 > static_cast<std::int64_t>(data_.size()) - extra_)
      throw rtl::ERangeError(rtl::msg::kRangeError);
    std::vector<TRefRange> areas(static_cast<std::size_t>(count));
    for (TRefRange& a : areas) {
      a.FirstRow = BitOps::GetWord(data_, extra_);
      a.LastRow = BitOps::GetWord(data_, extra_ + 2);
      a.FirstCol = BitOps::GetWord(data_, extra_ + 4);
      a.LastCol = BitOps::GetWord(data_, extra_ + 6);
      extra_ += 8;
    }
    return areas;
  }

  // Turns byte positions into token indexes. It must run once only, after the whole formula is
  // read and any name tokens have been removed, since a second run would look up indexes as if
  // they were byte positions.
  void FixGotosAndMemTokens() {
    for (std::int32_t i = builder_.Get_Count() - 1; i >= 0; --i) {
      TBaseParsedToken* token = builder_.Get_Item(i);
      if (auto* jump = dynamic_cast<TAttrGotoToken*>(token)) {
        jump->Target = offsets_.Get_Item(jump->Target);
      } else if (auto* choose = dynamic_cast<TAttrOptChooseToken*>(token)) {
        for (std::int32_t& t : choose->Targets) t = offsets_.Get_Item(t);
      } else if (auto* mem = dynamic_cast<TSimpleMemToken*>(token)) {
        mem->EndPosition = offsets_.Get_Item(mem->EndPosition);
      }
    }
  }

  TFunctionCache* Cache() const {
    // Asked for only by function calls, spaces and arrays, so a formula without them can be parsed
    // with no cache at all.
    if (conv_.Cache == nullptr) TTbnMessages::ThrowException(TbnErr{0}, {});
    return conv_.Cache;
  }

  TFormulaConvertBiff8ToInternal& conv_;
  TExcelFile* xls_;
  Bytes tokens_;
  Bytes data_;
  std::int32_t start_ = 0;
  std::int32_t end_ = 0;
  // Next unread byte of the extra data. Nothing stores where a given token's data starts, so a
  // token that skipped its share would shift all those after it.
  std::int32_t extra_ = 0;
  TParsedTokenListBuilder builder_;
  TTokenOffset offsets_;
  // Jumps and memory tokens hold byte positions until the end of the formula.
  bool hasJumps_ = false;
};

}  // namespace

// The options are kept in this object and the reader looks them up there, so one converter must
// not parse two formulas at the same time. LocalReferences is not set here and applies as the
// caller left it.
std::unique_ptr<TParsedTokenList> TFormulaConvertBiff8ToInternal::ParseRPN(
    TExcelFile* xls, std::int32_t row, std::int32_t col, std::span<const std::uint8_t> data,
    std::int32_t start, std::int32_t len, bool relativeMode, bool& hasSubtotal, bool& hasAggregate,
    bool tableAsObject, TFunctionCache* cache) {
  RelativeMode = relativeMode;
  TableAsObject = tableAsObject;
  Cache = cache;
  hasSubtotal = false;
  hasAggregate = false;
  TBiff8Reader reader(*this, xls, data, start, len);
  // Set before reading so that a formula that fails still reports the end of its tokens; only a
  // complete reading moves it past the extra data.
  DataEnd = start + len;
  if (reader.DoRPN()) {
    hasSubtotal = reader.HasSubtotal;
    hasAggregate = reader.HasAggregate;
    DataEnd = reader.ExtraEnd();
    return reader.Builder().ToParsedTokenList();
  }
  // Recovery gives an empty list, with both flags still false, and covers only codes the reader
  // reported as unreadable. Without a workbook there is no such setting and the error is raised.
  if (xls != nullptr && (xls->ErrorActions & kErrorActionRecoverInvalidFormulaTokens) != 0) {
    if (TTabulonTrace::HasListeners()) {
      TTabulonTrace::Write(std::make_unique<TRecoveryInvalidFormulaTokens>(XlsMessages::GetString(XlsErr{90}),
                                                                           xls->Get_ActiveFileName()));
    }
    return std::make_unique<TParsedTokenList>();
  }
  // Row and column are 0-based here and 1-based in the message, so the first cell is reported as
  // 1, 1.
  XlsMessages::ThrowException(XlsErr{8}, {row + 1, col + 1, reader.FailedCode});
}

// For callers that need neither flag; data tables are then read as plain table tokens.
std::unique_ptr<TParsedTokenList> TFormulaConvertBiff8ToInternal::ParseRPN(
    TExcelFile* xls, std::int32_t row, std::int32_t col, std::span<const std::uint8_t> data,
    std::int32_t start, std::int32_t len, bool relativeMode, TFunctionCache* cache) {
  bool hasSubtotal = false;
  bool hasAggregate = false;
  return ParseRPN(xls, row, col, data, start, len, relativeMode, hasSubtotal, hasAggregate, false, cache);
}

}  // namespace tabulon
