/*
 * Declares token classes under a common base that records the kind of each object, and a list that
 * owns them. A reader gets an enumerator from the list, calls MoveNext, looks at TokenType of the
 * current token and casts to the matching class. Fields with a rule are private and change through
 * checking setters; the public fields accept what they are given. Order carries meaning: 1+2 is
 * the data 1, the data 2, then the operator 0x03, so operands must be added before the operator or
 * function that uses them.
 */
#pragma once
// A formula as plain token objects for programs that read or build it token by token: 1-based
// rows and columns, sheets and books by name, functions by name, constants as formula values.
// The list keeps the postfix order of parsed formulas.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/formula_value.h"
#include "engine/core/root_object.h"

namespace tabulon {

// One value per concrete token class. Each constructor passes its own value to TToken, so a new
// class needs a new entry here.
enum class TTokenType : std::int32_t {
  CellAddress = 0,
  RelativeCellAddress = 1,
  CellRange = 2,
  RelativeCellRange = 3,
  Function = 4,
  Operator = 5,
  RangeOp = 6,
  Whitespace = 7,
  Parenthesis = 8,
  Name = 9,
  Data = 10,
  DataArray = 11,
  MissingArgument = 12,
  ReferenceError = 13,
  StructuredReference = 14,
  Unsupported = 15,
};

enum class TRangeOp : std::int32_t { Union = 0, Intersection = 1, Range = 2 };
enum class TTokenWhitespaceCharacter : std::int32_t { Space = 0, CarriageReturn = 1 };
enum class TTokenWhitespacePosition : std::int32_t {
  BeforeNextToken = 0,
  BeforeOpeningParenthesis = 1,
  BeforeClosingParenthesis = 2
};

class TToken : public TTabulonObject {
 public:
  TTokenType TokenType() const { return tokenType_; }

 protected:
  // Protected, so only derived classes set the kind, and there is no setter to change it later;
  // casting by TokenType relies on that.
  explicit TToken(TTokenType type) : tokenType_(type) {}

 private:
  TTokenType tokenType_;
};

// Setters of checked fields raise core errors and keep the old value.
class TTokenCellAddress : public TToken {
 public:
  TTokenCellAddress(std::u16string bookName, const TCellAddress& address);
  std::u16string BookName;
  const TCellAddress& Address() const { return address_; }
  void SetAddress(const TCellAddress& value);

 private:
  TCellAddress address_;
};

// Both offsets may be negative: from a formula in C5, row -2 and column 1 mean D3.
class TTokenRelativeCellAddress : public TToken {
 public:
  TTokenRelativeCellAddress(std::u16string bookName, std::u16string sheetName, std::int32_t row,
                            std::int32_t column)
      : TToken(TTokenType::RelativeCellAddress),
        BookName(std::move(bookName)),
        SheetName(std::move(sheetName)),
        Row(row),
        Column(column) {}
  std::u16string BookName;
  std::u16string SheetName;
  // Offsets from the formula's cell, as stored in the formula.
  std::int32_t Row;
  std::int32_t Column;
};

// Has one absolute flag per coordinate, matching the $ signs: $A1:B$2 has rows 1 and 2, columns 1
// and 2, with Column1Absolute and Row2Absolute true and the other two false. The constructor
// stores the corners as given and does not sort them.
class TTokenCellRange : public TToken {
 public:
  TTokenCellRange(std::u16string bookName, std::u16string firstSheet, std::u16string lastSheet,
                  std::int32_t row1, std::int32_t column1, std::int32_t row2, std::int32_t column2,
                  bool row1Absolute, bool column1Absolute, bool row2Absolute, bool column2Absolute)
      : TToken(TTokenType::CellRange),
        BookName(std::move(bookName)),
        FirstSheet(std::move(firstSheet)),
        LastSheet(std::move(lastSheet)),
        Row1(row1),
        Column1(column1),
        Row2(row2),
        Column2(column2),
        Row1Absolute(row1Absolute),
        Column1Absolute(column1Absolute),
        Row2Absolute(row2Absolute),
        Column2Absolute(column2Absolute) {}
  std::u16string BookName;
  std::u16string FirstSheet;
  std::u16string LastSheet;
  std::int32_t Row1, Column1, Row2, Column2;
  bool Row1Absolute, Column1Absolute, Row2Absolute, Column2Absolute;
};

class TTokenRelativeCellRange : public TToken {
 public:
  TTokenRelativeCellRange(std::u16string bookName, std::u16string firstSheet, std::u16string lastSheet,
                          std::int32_t row1, std::int32_t column1, std::int32_t row2, std::int32_t column2)
      : TToken(TTokenType::RelativeCellRange),
        BookName(std::move(bookName)),
        FirstSheet(std::move(firstSheet)),
        LastSheet(std::move(lastSheet)),
        Row1(row1),
        Column1(column1),
        Row2(row2),
        Column2(column2) {}
  std::u16string BookName;
  std::u16string FirstSheet;
  std::u16string LastSheet;
  // Row comes before column in each corner, unlike A1 notation, and the compiler cannot tell
  // swapped arguments apart.
  std::int32_t Row1, Column1, Row2, Column2;
};

// Only functions of the built-in catalogue, with 0 to 255 arguments.
class TTokenFunction : public TToken {
 public:
  TTokenFunction(const std::u16string& functionName, std::int32_t argumentCount);
  const std::u16string& FunctionName() const { return functionName_; }
  std::int32_t ArgumentCount() const { return argumentCount_; }
  void SetFunctionName(const std::u16string& value);
  void SetArgumentCount(std::int32_t value);

 private:
  std::u16string functionName_;
  // How many operands just before this token belong to the call: SUM(1,2) is data 1, data 2, then
  // SUM with 2. An operand may itself be several tokens.
  std::int32_t argumentCount_ = 0;
};

class TTokenOperator : public TToken {
 public:
  // The operator code of the binary token format (0x03 addition ... 0x14 percent).
  explicit TTokenOperator(std::int32_t op) : TToken(TTokenType::Operator), Operator(op) {}
  std::int32_t Operator;
};

// Follows its two operands in the list: a range built over two references is reference, reference,
// then Range, while a plain area is one TTokenCellRange.
class TTokenRangeOp : public TToken {
 public:
  explicit TTokenRangeOp(TRangeOp op) : TToken(TTokenType::RangeOp), Operator(op) {}
  TRangeOp Operator;
};

class TTokenWhitespace : public TToken {
 public:
  TTokenWhitespace(std::int32_t whitespaceCount, TTokenWhitespaceCharacter character,
                   TTokenWhitespacePosition position);
  std::int32_t WhitespaceCount() const { return whitespaceCount_; }
  void SetWhitespaceCount(std::int32_t value);
  TTokenWhitespaceCharacter Character;
  TTokenWhitespacePosition Position;

 private:
  std::int32_t whitespaceCount_ = 1;
};

// Has no fields: postfix order already fixes the grouping, so the token records that parentheses
// were written and does not change the result.
class TTokenParenthesis : public TToken {
 public:
  TTokenParenthesis() : TToken(TTokenType::Parenthesis) {}
};

class TTokenName : public TToken {
 public:
  TTokenName(const std::u16string& name, std::u16string bookName, std::u16string sheetName);
  const std::u16string& Name() const { return name_; }
  void SetName(const std::u16string& value);
  std::u16string BookName;
  // The sheet of a sheet-level name; empty for a workbook-level one.
  std::u16string SheetName;

 private:
  std::u16string name_;
};

class TTokenData : public TToken {
 public:
  explicit TTokenData(const TFormulaValue& data);
  const TFormulaValue& Data() const { return data_; }
  // An empty value raises, so an omitted function argument needs TTokenMissingArgument instead.
  void SetData(const TFormulaValue& value);

 private:
  TFormulaValue data_;
};

class TTokenDataArray : public TToken {
 public:
  explicit TTokenDataArray(const TFormulaValueArray& data);
  const TFormulaValueArray& Data() const { return data_; }
  void SetData(const TFormulaValueArray& value);

 private:
  TFormulaValueArray data_;
};

class TTokenMissingArgument : public TToken {
 public:
  TTokenMissingArgument() : TToken(TTokenType::MissingArgument) {}
};

class TTokenReferenceError : public TToken {
 public:
  TTokenReferenceError(bool isArea, bool is3D, bool extraFlag)
      : TToken(TTokenType::ReferenceError), IsArea(isArea), Is3D(is3D), ExtraFlag(extraFlag) {}
  bool IsArea;
  bool Is3D;
  bool ExtraFlag;
};

// Sections can combine: headers with data is 2 + 4 = 6. The constructor checks neither the bits
// nor the column names.
class TTokenStructuredReference : public TToken {
 public:
  TTokenStructuredReference(std::u16string bookName, std::u16string tableName, std::uint8_t sections,
                            std::u16string firstColumn, std::u16string lastColumn, bool spaceAfterComma,
                            bool spaceInsideBrackets)
      : TToken(TTokenType::StructuredReference),
        BookName(std::move(bookName)),
        TableName(std::move(tableName)),
        Sections(sections),
        FirstColumn(std::move(firstColumn)),
        LastColumn(std::move(lastColumn)),
        SpaceAfterComma(spaceAfterComma),
        SpaceInsideBrackets(spaceInsideBrackets) {}
  std::u16string BookName;
  std::u16string TableName;
  // Bit 0 #All, 1 #Headers, 2 #Data, 3 #Totals, 4 #This Row.
  std::uint8_t Sections;
  std::u16string FirstColumn;
  std::u16string LastColumn;
  bool SpaceAfterComma;
  bool SpaceInsideBrackets;
};

// Marks a place where a parsed token had no public form. Converting the list back skips it, so a
// list holding one may not give the original formula again.
class TTokenUnsupported : public TToken {
 public:
  TTokenUnsupported() : TToken(TTokenType::Unsupported) {}
};

class ITokenEnumerator {
 public:
  virtual ~ITokenEnumerator() = default;
  // Must return true before Current is used, since a new enumerator stands before the first token.
  // False means the end.
  virtual bool MoveNext() = 0;
  // The pointer is borrowed: the list still owns the token, so callers must not delete it, and it
  // dies with RemoveAt, Clear or the list itself.
  virtual TToken* Current() const = 0;
};

// Owns its tokens: Add and Insert take them, RemoveAt and Clear free them. Shared by reference.
class ITokenList {
 public:
  virtual ~ITokenList() = default;
  virtual void Add(std::unique_ptr<TToken> token) = 0;
  virtual void Clear() = 0;
  virtual void Insert(std::int32_t index, std::unique_ptr<TToken> token) = 0;
  virtual void RemoveAt(std::int32_t index) = 0;
  virtual std::unique_ptr<ITokenEnumerator> GetEnumerator() const = 0;
};

class TTokenList : public TRefCountObject, public ITokenList {
 public:
  explicit TTokenList(std::int32_t capacity);
  void Add(std::unique_ptr<TToken> token) override;
  void Clear() override { tokens_.clear(); }
  // An index out of range raises the list's index error.
  void Insert(std::int32_t index, std::unique_ptr<TToken> token) override;
  void RemoveAt(std::int32_t index) override;
  std::unique_ptr<ITokenEnumerator> GetEnumerator() const override;

 private:
  // The vector is the single owner, so erasing an entry deletes its token and the list cannot be
  // copied.
  std::vector<std::unique_ptr<TToken>> tokens_;
};

// Replaces what the caller's pointer held; an earlier list is freed if nothing else shares it.
void TTokenList_Create(std::int32_t capacity, std::shared_ptr<ITokenList>& list);

}  // namespace tabulon
