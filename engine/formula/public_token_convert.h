#pragma once
// Public expression tokens to parsed formulas and back, token by token in postfix order.
#include <memory>

namespace tabulon {

class ITokenList;
class TBaseParsedToken;
class TExcelFile;
class TParsedTokenList;
class TToken;

class TFormulaConverterInternalToToken {
 public:
  TFormulaConverterInternalToToken() = delete;
  // One public token per parsed token; tokens without a public form give TTokenUnsupported. A
  // call of a user-defined or add-in function raises the not-supported error naming it.
  static void Convert(TExcelFile* xls, TParsedTokenList& tokens, std::shared_ptr<ITokenList>& result);
  static std::unique_ptr<TToken> GetPublicToken(TExcelFile* xls, TParsedTokenList& tokens,
                                                TBaseParsedToken* token);
};

class TFormulaConverterTokenToInternal {
 public:
  TFormulaConverterTokenToInternal() = delete;
  // TTokenUnsupported is skipped; what has no parsed form (a name or a reference in another book
  // without its sheet, an unknown range operator, data of another kind) raises the
  // not-supported error.
  static std::unique_ptr<TParsedTokenList> Convert(TExcelFile* xls, const ITokenList& tokens);
};

}  // namespace tabulon
