/*
 * Translates formulas between the engine's parsed postfix list and the public token objects, in
 * both directions. Both forms keep the same postfix order, so a conversion is one pass, token by
 * token: one way switches on the base id, the other on the public type and appends to a builder.
 * Cell positions are 0-based in parsed tokens and 1-based in public ones, while relative offsets
 * pass unchanged. The workbook resolves what parsed tokens hold as indexes, such as names and
 * sheets. Converting to public tokens moves the list's single read position, so nothing else may
 * walk that list meanwhile.
 */
#include "engine/formula/public_token_convert.h"

#include <cmath>
#include <string>

#include "engine/core/excel_file.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/value_conversions.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_errors.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/operator_tokens.h"
#include "engine/formula/public_tokens.h"
#include "engine/formula/reference_operators.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

namespace {

// Function index of a call whose real name is not in the function table but in its first argument,
// a name token.
constexpr std::int32_t kUserDefined = 255;
// Function index of SUM, needed because the attribute form of SUM is published as an ordinary
// one-argument call.
constexpr std::int32_t kSumFunction = 4;

// Returns the base pointer type, so that every branch of the switches below can return its own
// token class without a cast.
template <class T, class... Args>
std::unique_ptr<TToken> Make(Args&&... args) {
  return std::make_unique<T>(std::forward<Args>(args)...);
}

// Sheet names of an external-sheet entry: those of this workbook or of the other one.
void ExternSheetNames(TExcelFile* xls, std::int32_t externSheet, std::u16string& book, std::u16string& first,
                      std::u16string& last) {
  // The sheet numbers received here are 0-based and GetSheetName takes 1-based ones, hence the +
  // 1: sheet1 = 0 reads the name of sheet 1. For another book the names delivered by the call
  // itself are kept.
  std::int32_t sheet1 = 0;
  std::int32_t sheet2 = 0;
  bool external = false;
  xls->GetSheetsFromExternSheet(externSheet, sheet1, sheet2, external, book, first, last);
  if (!external) {
    // An empty book name is how public tokens say "this workbook", so whatever the call left in
    // book must not survive.
    book.clear();
    first = xls->GetSheetName(sheet1 + 1);
    last = xls->GetSheetName(sheet2 + 1);
  }
}

// Finds the name by skipping all arguments backwards from the call, which leaves the position on
// the first token of the first argument. For the list name, 1, 2, call with ArgCount 3, the
// position goes 3, 2, 1, 0 and token 0 is the name. The list must stand on the call at entry. The
// answer is empty when that token is no name token.
std::u16string UserFunctionName(TExcelFile* xls, TParsedTokenList& tokens, const TBaseFunctionToken& call) {
  const std::int32_t saved = tokens.SavePosition();
  std::u16string name;
  try {
    for (std::int32_t i = 0; i < call.ArgCount; ++i) tokens.Flush();
    TBaseParsedToken* first = tokens.GetToken(tokens.SavePosition());
    if (auto* nameX = dynamic_cast<TNameXToken*>(first)) {
      std::u16string book;
      bool isAddin = false;
      std::int32_t nameSheet = 0;
      // Only the name is wanted; the other variables are there to receive the remaining outputs.
      xls->GetNamedRangeData(nameX->ExternSheet, nameX->NameIndex, name, isAddin, book, nameSheet);
    } else if (auto* internal = dynamic_cast<TNameToken*>(first)) {
      if (auto* names = dynamic_cast<INameRecordList*>(xls))
        name = names->GetNameText(internal->NameIndex - 1);
    }
  } catch (const std::exception&) {
    // The name only fills an error message, so a failed lookup gives an empty name instead of
    // replacing the error the caller is about to raise.
    name.clear();
  }
  // Reached after a caught failure too, so the caller gets its position back in both cases.
  tokens.RestorePosition(saved);
  return name;
}

// A public function token holds just a name and an argument count; the operand class of the parsed
// id is dropped and AddFunction works it out again from the function data. A user-defined call has
// no table name to publish and raises, with the name found in its arguments in the message.
std::unique_ptr<TToken> Function(TExcelFile* xls, TParsedTokenList& tokens, TBaseFunctionToken* call) {
  const TCellFunctionData* fn = call->GetFunctionData();
  if (fn->Index() == kUserDefined) {
    const std::u16string name = UserFunctionName(xls, tokens, *call);
    RaiseFormulaNotSupported(u"public token of the user-defined function \"" + name + u"\"");
  }
  return Make<TTokenFunction>(fn->Name(), call->ArgCount);
}

// SpaceKind packs two facts: the low bit selects the character and the half selects the position.
// Kind 3 is a carriage return (3 & 1) at position 1 (3 / 2). The cast needs the position
// enumerators numbered 0 to 2 in the order AddWhitespace uses for kinds 0, 2 and 4, or a round
// trip would move the whitespace.
std::unique_ptr<TToken> Attr(TBaseParsedToken* token) {
  if (auto* space = dynamic_cast<TAttrSpaceToken*>(token)) {
    // Checked before the division, because a kind of 6 or more would be cast to a position past
    // the third, and -1 / 2 would pass for position 0.
    if (space->SpaceKind < 0 || space->SpaceKind > 5) return Make<TTokenUnsupported>();
    const auto character = (space->SpaceKind & 1) != 0 ? TTokenWhitespaceCharacter::CarriageReturn
                                                       : TTokenWhitespaceCharacter::Space;
    const auto position = static_cast<TTokenWhitespacePosition>(space->SpaceKind / 2);
    return Make<TTokenWhitespace>(space->SpaceCount, character, position);
  }
  // The one-argument SUM shorthand.
  if (dynamic_cast<TBaseFunctionToken*>(token) != nullptr)
    return Make<TTokenFunction>(TXlsFunction::GetData(kSumFunction)->Name(), 1);
  return Make<TTokenUnsupported>();
}

}  // namespace

// The base id folds the operand classes together, so 0x44 and 0x64 both arrive as 0x24 and one
// case serves all three. The static_casts rely on the id alone to tell the token's class. Only
// function calls read the list, and for them it must stand on token.
std::unique_ptr<TToken> TFormulaConverterInternalToToken::GetPublicToken(TExcelFile* xls,
                                                                         TParsedTokenList& tokens,
                                                                         TBaseParsedToken* token) {
  const std::int32_t base = token->GetBaseId();
  switch (base) {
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
      // The base id doubles as the public operator code; Add hands the same number to GetParsedOp
      // on the way back.
      return Make<TTokenOperator>(base);
    case 0x0F:
      return Make<TTokenRangeOp>(TRangeOp::Intersection);
    case 0x10:
      return Make<TTokenRangeOp>(TRangeOp::Union);
    case 0x11:
      return Make<TTokenRangeOp>(TRangeOp::Range);
    case 0x15:
      return Make<TTokenParenthesis>();
    case 0x16:
      return Make<TTokenMissingArgument>();
    case 0x17:
      return Make<TTokenData>(TFormulaValue(static_cast<TStrDataToken*>(token)->GetData()));
    case 0x19:
      return Attr(token);
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
      return Make<TTokenData>(static_cast<TDataToken*>(token)->Value);
    case 0x20:
      return Make<TTokenDataArray>(static_cast<TArrayDataToken*>(token)->Data);
    case 0x21:
    case 0x22:
      return Function(xls, tokens, static_cast<TBaseFunctionToken*>(token));
    // NameIndex is 1-based while the name list is read 0-based, so index 1 reads entry 0. An index
    // outside 1 to the name count gives an unsupported token rather than a read past the list.
    case 0x23: {
      auto* names = dynamic_cast<INameRecordList*>(xls);
      const std::int32_t index = static_cast<TNameToken*>(token)->NameIndex;
      if (names == nullptr || index < 1 || index > names->GetNameCount()) return Make<TTokenUnsupported>();
      // A sheet above 0 means the name belongs to that sheet; otherwise the sheet name stays empty
      // and the name counts as workbook-wide.
      const std::int32_t sheet = names->GetNameSheet(index - 1);
      return Make<TTokenName>(names->GetNameText(index - 1), std::u16string(),
                              sheet > 0 ? xls->GetSheetName(sheet) : std::u16string());
    }
    // Row 4 and column 2 become row 5 and column 3. The absolute flags travel along, so $ signs
    // can be shown again.
    case 0x24: {
      const auto* t = static_cast<TRefToken*>(token);
      return Make<TTokenCellAddress>(u"",
                                     TCellAddress::Create(u"", t->Row + 1, t->Col + 1, t->RowAbs, t->ColAbs));
    }
    case 0x25: {
      const auto* t = static_cast<TAreaToken*>(token);
      return Make<TTokenCellRange>(u"", u"", u"", t->Row1 + 1, t->Col1 + 1, t->Row2 + 1, t->Col2 + 1,
                                   t->Row1Abs, t->Col1Abs, t->Row2Abs, t->Col2Abs);
    }
    // Row and Col are offsets from the cell that holds the formula, not positions, so adding 1
    // would shift the reference.
    case 0x2C: {
      const auto* t = static_cast<TRefToken*>(token);
      return Make<TTokenRelativeCellAddress>(u"", u"", t->Row, t->Col);
    }
    case 0x2D: {
      const auto* t = static_cast<TAreaToken*>(token);
      return Make<TTokenRelativeCellRange>(u"", u"", u"", t->Row1, t->Col1, t->Row2, t->Col2);
    }
    case 0x2A:
    case 0x2B:
    case 0x3C:
    case 0x3D:
      // The flags come from the id: 0x2B and 0x3D are areas, 0x3C and 0x3D are 3-D. So 0x3D gives
      // true, true and 0x2A gives false, false.
      return Make<TTokenReferenceError>(base == 0x2B || base == 0x3D, base == 0x3C || base == 0x3D, false);
    // Relative and absolute 3-D cells share this id, so only the class tells offsets from
    // positions. The relative class is tested first: a token passing both casts must be read as
    // offsets. A cell has one sheet, so last is not used.
    case 0x3A: {
      std::u16string book, first, last;
      ExternSheetNames(xls, token->Get_ExternSheet(), book, first, last);
      const auto* t = static_cast<TRefToken*>(token);
      if (dynamic_cast<TRef3dNToken*>(token) != nullptr)
        return Make<TTokenRelativeCellAddress>(book, first, t->Row, t->Col);
      if (dynamic_cast<TRef3dToken*>(token) != nullptr)
        return Make<TTokenCellAddress>(
            book, TCellAddress::Create(first, t->Row + 1, t->Col + 1, t->RowAbs, t->ColAbs));
      return Make<TTokenUnsupported>();
    }
    // The same split as for 3-D cells, but an area can span sheets, so both sheet names are passed
    // on.
    case 0x3B: {
      std::u16string book, first, last;
      ExternSheetNames(xls, token->Get_ExternSheet(), book, first, last);
      const auto* t = static_cast<TAreaToken*>(token);
      if (dynamic_cast<TArea3dNToken*>(token) != nullptr)
        return Make<TTokenRelativeCellRange>(book, first, last, t->Row1, t->Col1, t->Row2, t->Col2);
      if (dynamic_cast<TArea3dToken*>(token) != nullptr)
        return Make<TTokenCellRange>(book, first, last, t->Row1 + 1, t->Col1 + 1, t->Row2 + 1, t->Col2 + 1,
                                     t->Row1Abs, t->Col1Abs, t->Row2Abs, t->Col2Abs);
      return Make<TTokenUnsupported>();
    }
    // CalcBaseToken yields 0 to 0x3F, so -1 can only come from a token that overrides GetBaseId;
    // it cannot collide with the ids above.
    case -1: {
      const auto* t = static_cast<TStructRefToken*>(token);
      std::u16string book, first, last;
      // A negative index means the table is in this workbook and leaves book empty. Of the names
      // fetched here only book is used, since a table reference shows no sheet.
      if (t->ExternSheet >= 0) {
        std::int32_t sheet1 = 0, sheet2 = 0;
        bool external = false;
        xls->GetSheetsFromExternSheet(t->ExternSheet, sheet1, sheet2, external, book, first, last);
      }
      // The columns by the names the formula's text shows: those it was written with may have
      // changed since, or gone to another column.
      std::u16string firstColumn, lastColumn;
      static_cast<void>(t->ColumnNames(xls, firstColumn, lastColumn));
      return Make<TTokenStructuredReference>(book, t->TableName, t->Args.Sections, firstColumn, lastColumn,
                                             t->Args.SpaceAfterComma, t->Args.SpaceInsideBrackets);
    }
    default:
      // External names (0x39), tables, memory tokens, array pointers.
      return Make<TTokenUnsupported>();
  }
}

// Builds into a local list and moves it to result at the end, so an exception part way leaves the
// caller's result as it was. An empty list is at Eof at once and gives an empty public list.
void TFormulaConverterInternalToToken::Convert(TExcelFile* xls, TParsedTokenList& tokens,
                                               std::shared_ptr<ITokenList>& result) {
  std::shared_ptr<ITokenList> list;
  TTokenList_Create(tokens.Get_Count(), list);
  // Start is -1, one before the first token, because Eof is already true on the last one: with
  // three tokens the loop ends when the position reaches 2.
  tokens.ResetPositionToStart();
  while (!tokens.Eof()) {
    TBaseParsedToken* token = tokens.ForwardPop();
    // Positions the list on the token, as reading the arguments of a call expects.
    const std::int32_t at = tokens.SavePosition();
    tokens.MoveTo(at);
    std::unique_ptr<TToken> item = GetPublicToken(xls, tokens, token);
    // Puts the position back on the token just converted, so the next ForwardPop continues from
    // there whatever the conversion read.
    tokens.MoveTo(at);
    if (item != nullptr) list->Add(std::move(item));
  }
  result = std::move(list);
}

// ---------------------------------------------------------------------------------------------
// Public to parsed

namespace {

// Holds the state of one conversion: the workbook and the builder that grows with each Add. A
// public token adds at most one parsed token, which is what keeps the postfix order intact.
class TTokenAdder {
 public:
  explicit TTokenAdder(TExcelFile* xls) : xls_(xls) {}

  void Add(const TToken& token) {
    switch (token.TokenType()) {
      case TTokenType::CellAddress: {
        const auto& t = static_cast<const TTokenCellAddress&>(token);
        const TCellAddress& a = t.Address();
        // Has to precede the test for an empty sheet: a book without a sheet would otherwise take
        // the plain branch and silently turn into a reference to the formula's own sheet.
        CheckBookHasSheet(t.BookName, a.Sheet);
        if (a.Sheet.empty()) {
          Append(MakeToken<TRefToken>(0x24, a.Row - 1, a.Col - 1, a.RowAbsolute, a.ColAbsolute));
        } else {
          // A single sheet is passed as both ends of the span.
          Append(MakeToken<TRef3dToken>(0x3A, GetExternSheet(t.BookName, a.Sheet, a.Sheet), a.Row - 1,
                                        a.Col - 1, a.RowAbsolute, a.ColAbsolute));
        }
        return;
      }
      case TTokenType::RelativeCellAddress: {
        const auto& t = static_cast<const TTokenRelativeCellAddress&>(token);
        CheckBookHasSheet(t.BookName, t.SheetName);
        if (t.SheetName.empty()) {
          // Offsets are stored as given, with both absolute flags false so that row and column
          // move with the cell.
          Append(MakeToken<TRefNToken>(0x2C, t.Row, t.Column, false, false, TGridSize::Current));
        } else {
          Append(MakeToken<TRef3dNToken>(0x3A, GetExternSheet(t.BookName, t.SheetName, t.SheetName), t.Row,
                                         t.Column, false, false, TGridSize::Current));
        }
        return;
      }
      case TTokenType::CellRange: {
        const auto& t = static_cast<const TTokenCellRange&>(token);
        CheckBookHasSheet(t.BookName, t.FirstSheet);
        if (t.FirstSheet.empty()) {
          Append(MakeToken<TAreaToken>(0x25, t.Row1 - 1, t.Column1 - 1, t.Row1Absolute, t.Column1Absolute,
                                       t.Row2 - 1, t.Column2 - 1, t.Row2Absolute, t.Column2Absolute));
        } else {
          // LastOf fills in a missing last sheet, so an area on one sheet gets a span from that
          // sheet to itself.
          Append(MakeToken<TArea3dToken>(
              0x3B, GetExternSheet(t.BookName, t.FirstSheet, LastOf(t.FirstSheet, t.LastSheet)), t.Row1 - 1,
              t.Column1 - 1, t.Row1Absolute, t.Column1Absolute, t.Row2 - 1, t.Column2 - 1, t.Row2Absolute,
              t.Column2Absolute));
        }
        return;
      }
      case TTokenType::RelativeCellRange: {
        const auto& t = static_cast<const TTokenRelativeCellRange&>(token);
        CheckBookHasSheet(t.BookName, t.FirstSheet);
        if (t.FirstSheet.empty()) {
          Append(MakeToken<TAreaNToken>(0x2D, t.Row1, t.Column1, false, false, t.Row2, t.Column2, false,
                                        false, TGridSize::Current));
        } else {
          Append(MakeToken<TArea3dNToken>(
              0x3B, GetExternSheet(t.BookName, t.FirstSheet, LastOf(t.FirstSheet, t.LastSheet)), t.Row1,
              t.Column1, false, false, t.Row2, t.Column2, false, false, TGridSize::Current));
        }
        return;
      }
      case TTokenType::Function:
        AddFunction(static_cast<const TTokenFunction&>(token));
        return;
      case TTokenType::Operator:
        Append(TParsedTokenListBuilder::GetParsedOp(
            static_cast<std::uint8_t>(static_cast<const TTokenOperator&>(token).Operator)));
        return;
      case TTokenType::RangeOp:
        switch (static_cast<const TTokenRangeOp&>(token).Operator) {
          case TRangeOp::Union:
            // A slot can hold the shared instance because TTokenRelease does not free shared
            // tokens; the same goes for the other Instance() tokens here.
            Append(TTokenPtr(TUnionToken::Instance()));
            return;
          case TRangeOp::Intersection:
            Append(TTokenPtr(TISectToken::Instance()));
            return;
          case TRangeOp::Range:
            Append(TTokenPtr(TRangeToken::Instance()));
            return;
        }
        // Reached when no operator case returned. The raise must not return, since control would
        // run on into the whitespace case.
        RaiseFormulaNotSupported(u"a range operator of another kind");
      case TTokenType::Whitespace:
        AddWhitespace(static_cast<const TTokenWhitespace&>(token));
        return;
      case TTokenType::Parenthesis:
        Append(TTokenPtr(TParenToken::Instance()));
        return;
      case TTokenType::Name:
        AddName(static_cast<const TTokenName&>(token));
        return;
      case TTokenType::Data:
        AddData(static_cast<const TTokenData&>(token).Data());
        return;
      case TTokenType::DataArray: {
        // Cloned so that the formula does not share its grid with the public token, which the
        // caller still owns. The id 0x60 folds to base 0x20, the case that publishes data arrays.
        auto copy = FormulaValueArrayClone(static_cast<const TTokenDataArray&>(token).Data());
        Append(TTokenPtr(Cache()->AddArrayToken(std::make_unique<TArrayDataToken>(0x60, copy))));
        return;
      }
      case TTokenType::MissingArgument:
        Append(TTokenPtr(TMissingArgDataToken::Instance()));
        return;
      case TTokenType::ReferenceError: {
        // Without a sheet to name, a 3-D #REF! is written as the plain one.
        const auto& t = static_cast<const TTokenReferenceError&>(token);
        if (t.IsArea) {
          // The error is carried by the id, so the coordinates are just zeros.
          Append(MakeToken<TAreaToken>(0x2B, 0, 0, false, false, 0, 0, false, false));
        } else {
          Append(MakeToken<TRefToken>(0x2A, 0, 0, false, false));
        }
        return;
      }
      case TTokenType::StructuredReference:
        AddStructReference(static_cast<const TTokenStructuredReference&>(token));
        return;
      case TTokenType::Unsupported:
        return;
    }
    // Each case above returns or raises, so only a token type without a case gets here.
    RaiseFormulaNotSupported(u"public token");
  }

  // Public because the caller takes the finished list from it after the last Add.
  TParsedTokenListBuilder Builder;

 private:
  void Append(TTokenPtr token) { Builder.Add(std::move(token)); }

  // Array and whitespace tokens are obtained through the workbook's cache, so a workbook without
  // one raises here instead of failing on a null pointer.
  TFunctionCache* Cache() {
    TFunctionCache* cache = xls_->Get_FunctionCache();
    if (cache == nullptr) TTbnMessages::ThrowException(TbnErr{0}, {});
    return cache;
  }

  // Returns a reference to one of its arguments, so the result is good only as long as both
  // strings live.
  static const std::u16string& LastOf(const std::u16string& first, const std::u16string& last) {
    return last.empty() ? first : last;
  }

  // A book alone cannot say where the reference points.
  static void CheckBookHasSheet(const std::u16string& book, const std::u16string& sheet) {
    if (!book.empty() && sheet.empty())
      RaiseFormulaNotSupported(u"reference to the book \"" + book + u"\" without a sheet");
  }

  // Builds the sheet text the workbook looks up: book B with sheets Jan and Mar gives [B]Jan:Mar,
  // and one sheet of this workbook gives just Jan. Returns an index of 0 or more, or raises.
  std::int32_t GetExternSheet(const std::u16string& book, const std::u16string& first,
                              const std::u16string& last) {
    if (book.empty()) {
      for (const std::u16string* name : {&first, &last}) {
        // Checking each name first lets the error name the missing sheet instead of the whole
        // span. Sheets of another book are left to the lookup below.
        if (xls_->GetSheetIndex(*name, false) < 1) TTbnMessages::ThrowException(TbnErr{9}, {*name});
      }
    }
    std::u16string text = book.empty() ? std::u16string() : u"[" + book + u"]";
    text += first;
    if (last != first) text += u":" + last;
    const std::int32_t result = xls_->GetExternSheet(text, false, false, false);
    if (result < 0) TTbnMessages::ThrowException(TbnErr{9}, {text});
    return result;
  }

  void AddFunction(const TTokenFunction& t) {
    const TCellFunctionData* fn = TXlsFunction::GetData(t.FunctionName());
    if (fn == nullptr) TTbnMessages::ThrowException(TbnErr{24}, {t.FunctionName(), std::u16string()});
    if (fn->FutureFunction()) {
      std::int32_t nameIndex = 0;
      // Called for its effect on the workbook, which must know the internal name of a newer
      // function; the index returned is not used.
      xls_->EnsureAddInInternalName(fn->FutureName(), true, nameIndex);
    }
    // 0x21 is a call with a fixed argument count and 0x22 one that stores its count; newer
    // functions take 0x22 even when their count is fixed. The return type then adds the operand
    // class: a fixed function returning a value gets 0x21 + 0x20 = 0x41, a variable one returning
    // an array 0x22 + 0x40 = 0x62.
    std::int32_t id = fn->MaxArgCount() == fn->MinArgCount() && !fn->FutureFunction() ? 0x21 : 0x22;
    if (fn->ReturnType() == TFmReturnType::Array) id += 0x40;
    if (fn->ReturnType() == TFmReturnType::Value) id += 0x20;
    // The limit of 254 also keeps the count within the byte it is cast to below.
    if (t.ArgumentCount() >= 255) TTbnMessages::ThrowException(TbnErr{32}, {fn->Name()});
    Append(TParsedTokenListBuilder::GetParsedFormula(id, fn, static_cast<std::uint8_t>(t.ArgumentCount()),
                                                     Cache()));
  }

  // The reverse of Attr: the position gives 0, 2 or 4 and a carriage return adds 1, so a line
  // break before a closing parenthesis is kind 5.
  void AddWhitespace(const TTokenWhitespace& t) {
    std::int32_t kind = 0;
    const bool lineBreak = t.Character == TTokenWhitespaceCharacter::CarriageReturn;
    const bool knownCharacter = lineBreak || t.Character == TTokenWhitespaceCharacter::Space;
    switch (t.Position) {
      case TTokenWhitespacePosition::BeforeNextToken:
        kind = 0;
        break;
      case TTokenWhitespacePosition::BeforeOpeningParenthesis:
        kind = 2;
        break;
      case TTokenWhitespacePosition::BeforeClosingParenthesis:
        kind = 4;
        break;
      default:
        kind = -1;
        break;
    }
    // An unknown position or character falls back to kind 0, a space before the next token,
    // instead of failing the whole formula.
    kind = kind < 0 || !knownCharacter ? 0 : kind + (lineBreak ? 1 : 0);
    // The count is stored in one byte; a larger one raises, since the cast would wrap 256 to 0.
    if (t.WhitespaceCount() > 255) throw rtl::ERangeError(rtl::msg::kRangeError);
    Append(TTokenPtr(Cache()->GetAttrSpaceToken(static_cast<std::uint8_t>(kind),
                                                static_cast<std::uint8_t>(t.WhitespaceCount()), false)));
  }

  // Sheet 0 asks for a workbook-wide name, and a sheet name must resolve to 1 or more. The index
  // found is 1-based, as the name case of GetPublicToken expects.
  void AddName(const TTokenName& t) {
    if (!t.BookName.empty())
      RaiseFormulaNotSupported(u"name \"" + t.Name() + u"\" of the book \"" + t.BookName + u"\"");
    std::int32_t sheet = 0;
    if (!t.SheetName.empty()) {
      sheet = xls_->GetSheetIndex(t.SheetName, false);
      if (sheet < 1) TTbnMessages::ThrowException(TbnErr{9}, {t.SheetName});
    }
    const std::int32_t index = xls_->FindNamedRange(t.Name(), sheet);
    if (index <= 0) TTbnMessages::ThrowException(TbnErr{51}, {t.Name()});
    Append(MakeToken<TNameToken>(0x23, index));
  }

  void AddData(const TFormulaValue& data) {
    // Converted first, with the workbook's date system, so that the tests below see only what a
    // formula constant can hold or fall through to the raise.
    const TFormulaValue v = TExcelTypes::ConvertToAllowedObject(data, xls_->Get_OptionsDates1904());
    if (v.IsNumber()) {
      const double n = v.AsNumber();
      // Whole numbers from 0 to 65535 take the integer token, all others the floating-point one:
      // 65535 is an integer, while 65536, -1 and 2.5 are not. NaN fails the comparisons and stays
      // a double.
      if (n >= 0 && n <= 65535 && std::floor(n) == n) {
        Append(MakeToken<TIntDataToken>(static_cast<std::int32_t>(n)));
      } else {
        Append(MakeToken<TNumDataToken>(n));
      }
    } else if (v.IsError()) {
      Append(MakeToken<TErrDataToken>(v.AsError()));
    } else if (v.IsBoolean()) {
      Append(MakeToken<TBoolDataToken>(v.AsBoolean()));
    } else if (v.IsString()) {
      Append(MakeToken<TStrDataToken>(v.AsString(), u"unknown", true));
    } else {
      RaiseFormulaNotSupported(u"data of this kind in a formula");
    }
  }

  void AddStructReference(const TTokenStructuredReference& t) {
    // Columns by name: ids are found against the table when the reference is used.
    TStructRefArgs args = TStructRefArgs::Create();
    // -1 marks the ids as not known yet, which leaves the names to identify the columns.
    args.FirstColumnId = -1;
    args.LastColumnId = -1;
    args.Sections = t.Sections;
    args.FirstColumnName = t.FirstColumn;
    args.LastColumnName = t.LastColumn;
    args.SpaceAfterComma = t.SpaceAfterComma;
    args.SpaceInsideBrackets = t.SpaceInsideBrackets;
    // -1 stands for this workbook, the value GetPublicToken tests for when it decides whether to
    // read a book name.
    std::int32_t externSheet = -1;
    if (!t.BookName.empty()) {
      TExcelFile* other = xls_->GetSupportingFile(t.BookName);
      // The cast of a null file gives null, so the one test below covers a book that is not loaded
      // as well as one without tables.
      auto* tables = dynamic_cast<IFormulaTables*>(other);
      if (tables == nullptr || tables->GetTableSheet(t.TableName) < 1)
        RaiseFormulaNotSupported(u"table \"" + t.TableName + u"\" of the book \"" + t.BookName + u"\"");
      // The reference names no sheet but an external-sheet entry needs one, so the sheet that
      // holds the table is used for both ends.
      const std::u16string sheet = other->GetSheetName(tables->GetTableSheet(t.TableName));
      externSheet = GetExternSheet(t.BookName, sheet, sheet);
    }
    Append(MakeToken<TStructRefToken>(externSheet, t.TableName, args));
  }

  // Borrowed, not owned: the workbook must outlive the adder.
  TExcelFile* xls_;
};

}  // namespace

// Tokens are added in list order and the list is handed out after the last one, so a token that
// raises leaves the caller with no partial formula.
std::unique_ptr<TParsedTokenList> TFormulaConverterTokenToInternal::Convert(TExcelFile* xls,
                                                                            const ITokenList& tokens) {
  TTokenAdder adder(xls);
  auto items = tokens.GetEnumerator();
  while (items->MoveNext()) adder.Add(*items->Current());
  return adder.Builder.ToParsedTokenList();
}

}  // namespace tabulon
