/*
 * Implements the checks behind the public token objects and the list that holds them. Constructors
 * of checked tokens hand their arguments to the setters, so a token is validated the same way when
 * built and when changed later, and a bad value raises before the field is assigned. The list
 * keeps owning pointers in one vector, in the order given, and its enumerator walks that same
 * vector by index, borrowing it rather than copying.
 */
#include "engine/formula/public_tokens.h"

#include <limits>

#include "engine/core/named_range.h"
#include "engine/core/tbn_messages.h"
#include "engine/formula/function_catalogue.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

[[noreturn]] void RaiseNull(const char16_t* parameter) {
  TTbnMessages::ThrowException(TbnErr{167}, {std::u16string(parameter)});
}

// Both ends are allowed: with 0 to 255, the value 255 passes and 256 raises.
void CheckRange(const char16_t* parameter, std::int32_t value, std::int32_t minimum, std::int32_t maximum) {
  if (value < minimum || value > maximum)
    TTbnMessages::ThrowException(TbnErr{5}, {std::u16string(parameter), value, minimum, maximum});
}

}  // namespace

TTokenCellAddress::TTokenCellAddress(std::u16string bookName, const TCellAddress& address)
    : TToken(TTokenType::CellAddress), BookName(std::move(bookName)) {
  SetAddress(address);
}

void TTokenCellAddress::SetAddress(const TCellAddress& value) {
  if (value.IsNull()) RaiseNull(u"Address");
  address_ = value;
}

TTokenFunction::TTokenFunction(const std::u16string& functionName, std::int32_t argumentCount)
    : TToken(TTokenType::Function) {
  SetFunctionName(functionName);
  SetArgumentCount(argumentCount);
}

void TTokenFunction::SetFunctionName(const std::u16string& value) {
  if (value.empty()) RaiseNull(u"FunctionName");
  if (TXlsFunction::GetData(value) == nullptr)
    TTbnMessages::ThrowException(TbnErr{24}, {value, std::u16string()});
  // The name is stored as the caller spelled it; the catalogue entry serves only as proof that the
  // function exists.
  functionName_ = value;
}

void TTokenFunction::SetArgumentCount(std::int32_t value) {
  CheckRange(u"ArgumentCount", value, 0, 255);
  argumentCount_ = value;
}

TTokenWhitespace::TTokenWhitespace(std::int32_t whitespaceCount, TTokenWhitespaceCharacter character,
                                   TTokenWhitespacePosition position)
    : TToken(TTokenType::Whitespace), Character(character), Position(position) {
  SetWhitespaceCount(whitespaceCount);
}

void TTokenWhitespace::SetWhitespaceCount(std::int32_t value) {
  // The upper limit is the largest int32, so just the lower one can fail: 0 or a negative count
  // raises.
  CheckRange(u"WhitespaceCount", value, 1, std::numeric_limits<std::int32_t>::max());
  whitespaceCount_ = value;
}

TTokenName::TTokenName(const std::u16string& name, std::u16string bookName, std::u16string sheetName)
    : TToken(TTokenType::Name), BookName(std::move(bookName)), SheetName(std::move(sheetName)) {
  SetName(name);
}

void TTokenName::SetName(const std::u16string& value) {
  if (value.empty()) RaiseNull(u"Name");
  bool isInternal = false;
  if (!TXlsNamedRange::IsValidRangeName(value, isInternal))
    TTbnMessages::ThrowException(TbnErr{170}, {value});
  name_ = value;
}

TTokenData::TTokenData(const TFormulaValue& data) : TToken(TTokenType::Data) { SetData(data); }

void TTokenData::SetData(const TFormulaValue& value) {
  if (value.IsEmpty()) RaiseNull(u"Data");
  data_ = value;
}

TTokenDataArray::TTokenDataArray(const TFormulaValueArray& data) : TToken(TTokenType::DataArray) {
  SetData(data);
}

void TTokenDataArray::SetData(const TFormulaValueArray& value) {
  if (value == nullptr) RaiseNull(u"Data");
  data_ = value;
}

// ---------------------------------------------------------------------------------------------
// List

namespace {

class TTokenListEnumerator : public ITokenEnumerator {
 public:
  explicit TTokenListEnumerator(const std::vector<std::unique_ptr<TToken>>& tokens) : tokens_(tokens) {}
  bool MoveNext() override {
    // The index stops at the token count, so further calls keep returning false. An empty list
    // goes from -1 to 0 and returns false at once.
    if (index_ + 1 >= static_cast<std::int64_t>(tokens_.size())) {
      index_ = static_cast<std::int64_t>(tokens_.size());
      return false;
    }
    ++index_;
    return true;
  }
  TToken* Current() const override { return rtl::CheckedAt(tokens_, index_).get(); }

 private:
  // Refers to the list's own vector, so the list must outlive the enumerator. Removing the current
  // token mid-walk shifts the next one into its place, and the following MoveNext steps over it.
  const std::vector<std::unique_ptr<TToken>>& tokens_;
  std::int64_t index_ = -1;
};

}  // namespace

TTokenList::TTokenList(std::int32_t capacity) {
  // A negative capacity counts as 0; cast directly, -1 would become a huge unsigned size.
  tokens_.reserve(static_cast<std::size_t>(std::max(capacity, 0)));
}

void TTokenList::Add(std::unique_ptr<TToken> token) { tokens_.push_back(std::move(token)); }

void TTokenList::Insert(std::int32_t index, std::unique_ptr<TToken> token) {
  // The bound is one more than the count so that an index equal to the count appends: a list of 3
  // accepts 0 to 3, while RemoveAt accepts 0 to 2.
  rtl::CheckIndex(index, tokens_.size() + 1);
  tokens_.insert(tokens_.begin() + index, std::move(token));
}

void TTokenList::RemoveAt(std::int32_t index) {
  rtl::CheckIndex(index, tokens_.size());
  tokens_.erase(tokens_.begin() + index);
}

std::unique_ptr<ITokenEnumerator> TTokenList::GetEnumerator() const {
  return std::make_unique<TTokenListEnumerator>(tokens_);
}

void TTokenList_Create(std::int32_t capacity, std::shared_ptr<ITokenList>& list) {
  list = std::make_shared<TTokenList>(capacity);
}

}  // namespace tabulon
