/*
 * Reads formula text from left to right and builds a token list in postfix order, operands before
 * the operator that uses them. TBaseFormulaParser is a recursive descent: each precedence level
 * calls the next tighter one, down to Factor, and reports its findings through the AddParsed
 * methods, which TFormulaConvertTextToInternal turns into tokens in Builder. The levels share
 * ParsePos, the WhiteSpaces stack and LastRefOpIndex, the token whose reference, value or array
 * class may still change once its use is known. The start cell and reading options must be set
 * before Parse, and GetTokens called after it.
 */
#include "engine/formula/formula_parser.h"

#include <array>
#include <cmath>

#include "engine/core/cell_address.h"
#include "engine/core/excel_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/messages.h"
#include "engine/core/named_range.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/function_cache.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/operator_tokens.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/formula/reference_operators.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"
#include "engine/formula/table_tokens.h"

namespace tabulon {

namespace {

char16_t Tok(TFormulaToken t) { return TFormulaMessages::TokenChar(t); }

// Does not return, so callers go on after a failed check without an else, relying on the checked
// condition.
[[noreturn]] void Raise(std::int32_t code, std::initializer_list<TFormatArg> args) {
  TTbnMessages::ThrowException(TbnErr{code}, args);
}

bool IsDigit09(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
// Digits are not included: callers that look for the continuation of a word test Char_IsDigit as
// well.
bool IsAlpha(char16_t c) { return Char_IsLetter(c) || c == u'_' || c == u'\\'; }
// A tab is no blank here; Factor meets it as a character up to 13 and looks it up as a
// one-character name.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\n' || c == u'\r'; }
char16_t Upper(char16_t c) { return Char_ToUpperInvariant(c); }
std::u16string UpperText(std::u16string_view s) { return String_ToUpperInvariant(s); }

// Judges, one character at a time, whether the word read so far can still be a number. GetAlpha
// feeds it while it collects a word whose kind is not yet known.
struct TNumState {
  bool Valid = true;
  bool AfterExponent = false;
  bool AtStart = true;
  std::int32_t ExponentCount = 0;
  std::int32_t DotCount = 0;

  // Returns whether c may join the word as part of a number. "1.5E+3" passes whole: one point, one
  // exponent letter, and a sign directly after that letter. In "1+2" the plus follows a digit, so
  // it is refused and the word ends at "1".
  bool Offer(char16_t c) {
    // Once the word cannot be a number, digits are still taken, so "B12" stays one word;
    // everything else is left to GetAlpha's own tests.
    if (!Valid) return IsDigit09(c);
    if (AtStart && c == u'.') {
      AtStart = false;
      ++DotCount;
      AfterExponent = false;
      return true;
    }
    if (IsDigit09(c)) {
      AtStart = false;
      AfterExponent = false;
      return true;
    }
    if (AtStart) return Valid = false;
    if (c == u'e' || c == u'E') {
      ++ExponentCount;
      AfterExponent = true;
      if (ExponentCount == 1) return true;
      return Valid = false;
    }
    // A digit clears AfterExponent, so in "1E5+2" the plus is an operator, while in "1E+5" it
    // belongs to the number.
    if ((c == u'+' || c == u'-') && AfterExponent) {
      AfterExponent = false;
      return true;
    }
    if (c == u'.') {
      ++DotCount;
      AfterExponent = false;
      if (DotCount < 2) return true;
      return Valid = false;
    }
    return Valid = false;
  }
};

// The first character is tested so that StringToFloat only sees words starting like a number. A
// conversion that throws or gives a result that is not finite counts as no number, and GetAlpha
// goes on to its other readings.
bool TryNumber(const std::u16string& w, double& value) {
  if (w.empty() || !(IsDigit09(w[0]) || w[0] == u'.')) return false;
  try {
    value = TFormulaMessages::StringToFloat(w);
    return std::isfinite(value);
  } catch (...) {
    return false;
  }
}

}  // namespace

// One cell reference as read, with 1-based Row and Col; the AddParsed methods take 0-based ones,
// so callers subtract 1. NoRow and NoCol mark a part that was not written, as in "A:C", and are
// different from a part that was written but is out of range.
struct TBaseFormulaParser::TOneRef {
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  bool RowAbs = false;
  bool ColAbs = false;
  bool NoRow = true;
  bool NoCol = true;
  bool IsRefErr = false;
};

// Counts nested Expression calls for as long as each one runs. Since every parenthesis and
// argument recurses, the bound makes deeply nested text end in a formula error instead of
// exhausting the stack.
class TBaseFormulaParser::TDepth {
 public:
  explicit TDepth(TBaseFormulaParser& p) : p_(p) {
    if (++p_.depth_ > kMaxNesting) p_.RaiseUnexpectedChar(p_.PeekChar(), p_.ParsePos);
  }
  ~TDepth() { --p_.depth_; }

 private:
  TBaseFormulaParser& p_;
};

// The length is taken from formulaText before the move empties it. Members initialise in
// declaration order, so FormulaLength has to stay declared ahead of FormulaText.
TBaseFormulaParser::TBaseFormulaParser(TExcelFile* xls, std::u16string formulaText, TFmReturnType returnType,
                                       bool readingXlsx, std::int32_t activeSheet)
    : FormulaLength(static_cast<std::int32_t>(formulaText.size())),
      MaxFormulaLength(TTbnConsts::Max_FormulaLen()),
      FormulaText(std::move(formulaText)),
      ReturnType(returnType),
      Xls(xls),
      ReadingXlsx(readingXlsx),
      ActiveSheet(activeSheet),
      WhiteSpaces(std::make_unique<TWhiteSpaceStack>()) {
  // Without a workbook no name can be found and the reference style is not taken from one;
  // ParseFormulaText may still switch R1C1 on afterwards.
  if (xls != nullptr) {
    NameList = dynamic_cast<INameRecordList*>(xls);
    R1C1 = xls->Get_FormulaReferenceStyle() == TReferenceStyle::R1C1;
  }
}

TBaseFormulaParser::~TBaseFormulaParser() = default;

std::u16string TBaseFormulaParser::Get_RemainingFormula() const {
  return AtEnd() ? std::u16string() : FormulaText.substr(static_cast<std::size_t>(ParsePos));
}

void TBaseFormulaParser::RaiseUnexpectedChar(char16_t c, std::int32_t pos) const {
  Raise(14, {std::u16string(1, c), pos, FormulaText});
}

// Looks past blanks without moving. The operator loops need this: they may call SkipWhiteSpace,
// which pushes a stack entry, only once they know that the operator is theirs. False means only
// blanks are left.
bool TBaseFormulaParser::PeekCharWs(char16_t& c) const {
  for (std::int32_t i = ParsePos; i < FormulaLength; ++i) {
    if (!IsBlank(FormulaText[static_cast<std::size_t>(i)])) {
      c = FormulaText[static_cast<std::size_t>(i)];
      return true;
    }
  }
  return false;
}

void TBaseFormulaParser::NextChar() {
  if (AtEnd()) return;
  NextCharPc();
}

// Moves without testing for the end, and enforces the length limit by position: a text of exactly
// MaxFormulaLength characters raises as its last character is passed.
void TBaseFormulaParser::NextCharPc() {
  ++ParsePos;
  if (ParsePos >= MaxFormulaLength) Raise(10, {FormulaText});
}

// Passes a run of blanks and pushes exactly one entry for it, even when there were none, because
// the token that follows pops one entry in Push. A call that is not matched by one pop would shift
// the blanks of all outer tokens.
void TBaseFormulaParser::SkipWhiteSpace() {
  const std::int32_t start = ParsePos;
  std::int32_t enters = 0;
  std::int32_t spaces = 0;
  bool any = true;
  while (any && !AtEnd()) {
    any = false;
    while (!AtEnd() && (PeekChar() == u'\r' || PeekChar() == u'\n')) {
      // A carriage return with its line feed counts as one line break. A break also resets the
      // spaces, so only those after the last break are kept: "\r\n", two spaces, "\n" and one
      // space give 2 breaks and 1 space.
      if (PeekChar() == u'\r' && ParsePos + 1 < FormulaLength &&
          FormulaText[static_cast<std::size_t>(ParsePos) + 1] == u'\n')
        NextCharPc();
      NextCharPc();
      // The counts are stored in one byte, so longer runs stay at 255 instead of wrapping to 0.
      if (enters < 255) ++enters;
      spaces = 0;
      any = true;
    }
    while (!AtEnd() && PeekChar() == u' ') {
      NextCharPc();
      if (spaces < 255) ++spaces;
      any = true;
    }
  }
  // Only blanks were left: no token follows that could pop an entry, so none is pushed and the
  // position goes back.
  if (AtEnd()) {
    ParsePos = start;
    return;
  }
  // The kind tells where the blanks stand: 0 and 1 for spaces and breaks before an ordinary token,
  // 2 and 3 before an opening parenthesis, 4 and 5 before a closing one.
  std::int32_t spaceKind = 0;
  std::int32_t enterKind = 1;
  if (PeekChar() == Tok(TFormulaToken::tokParenOpen)) {
    spaceKind = 2;
    enterKind = 3;
  } else if (PeekChar() == Tok(TFormulaToken::tokParenClose)) {
    spaceKind = 4;
    enterKind = 5;
  }
  WhiteSpaces->Push(TWhiteSpace::Create(static_cast<std::uint8_t>(enters), enterKind,
                                        static_cast<std::uint8_t>(spaces), spaceKind));
}

// Takes back a SkipWhiteSpace that found text after the blanks, removing its entry together with
// the move so the stack stays balanced.
void TBaseFormulaParser::UndoSkipWhiteSpace(std::int32_t position) {
  if (WhiteSpaces->Count() > 0 && ParsePos < FormulaLength) WhiteSpaces->Pop();
  ParsePos = position;
}

// Writes the innermost pending blanks as tokens, breaks before spaces, ahead of the token they
// precede. The entry is popped even when both counts are zero.
void TBaseFormulaParser::PopWhiteSpace() {
  if (WhiteSpaces->Count() == 0) return;
  const TWhiteSpace ws = WhiteSpaces->Pop();
  if (ws.EnterCount > 0) AddParsedSpace(ws.EnterCount, ws.EnterKind);
  if (ws.SpaceCount > 0) AddParsedSpace(ws.SpaceCount, ws.SpaceKind);
}

// Used after an argument: blanks before a separator are dropped, those before a closing
// parenthesis kept. "SUM(A1 ,2)" loses its space, "SUM(A1 )" keeps it as kind 4.
void TBaseFormulaParser::DiscardNormalWhiteSpace() {
  if (WhiteSpaces->Count() == 0) return;
  const TWhiteSpace ws = WhiteSpaces->Pop();
  if (ws.EnterCount > 0 && ws.EnterKind >= 2) AddParsedSpace(ws.EnterCount, ws.EnterKind);
  if (ws.SpaceCount > 0 && ws.SpaceKind >= 2) AddParsedSpace(ws.SpaceCount, ws.SpaceKind);
}

// An empty last argument has its blanks read right before ")", which gives them kinds 4 and 5.
// They belong to the missing argument's token, so they become ordinary blanks.
void TBaseFormulaParser::MakeLastWhitespaceNormal() {
  if (WhiteSpaces->Count() == 0) return;
  TWhiteSpace ws = WhiteSpaces->Pop();
  ws.SpaceKind = 0;
  ws.EnterKind = 1;
  WhiteSpaces->Push(ws);
}

// An array formula is wrapped in braces outside the equals sign, so the opening brace is read
// first and the closing one must follow the expression. Whatever remains after that is an error,
// trailing blanks included.
void TBaseFormulaParser::Go() {
  if (PeekChar() == Tok(TFormulaToken::tokArrayOpen) && HasPeek()) {
    IsArrayFormula = true;
    NextChar();
  }
  if (AtEnd() || PeekChar() != Tok(TFormulaToken::tokFormulaStart)) Raise(21, {FormulaText});
  NextChar();
  const TParseState state = TParseState::Create(IsArrayFormula, 0, false);
  Expression(state);
  // The class of the whole result can only be settled here, once the last operand or operator of
  // the formula is known.
  ConvertLastRefValueType(ReturnType, TParseState(), false);
  if (IsArrayFormula) {
    if (AtEnd() || PeekChar() != Tok(TFormulaToken::tokArrayClose)) Raise(20, {FormulaText});
    NextChar();
  }
  if (!AtEnd()) RaiseUnexpectedChar(PeekChar(), ParsePos);
  // Every entry has been popped by a token if the levels kept their balance; anything left means
  // blanks were attached to the wrong tokens.
  if (WhiteSpaces->Count() != 0) Raise(0, {});
}

// Entry to the precedence chain, from loosest to tightest: comparison, joining, sum, product,
// power, percent, sign, range and union, intersection, operand.
void TBaseFormulaParser::Expression(const TParseState& state) {
  TDepth depth(*this);
  ComTerm(state);
}

// Equal operators group from the left, since each one is written as soon as its right operand is
// complete: "1<2<3" gives 1, 2, less, 3, less.
void TBaseFormulaParser::ComTerm(const TParseState& state) {
  AndTerm(state);
  bool first = true;
  char16_t c = 0;
  while (PeekCharWs(c) && (c == u'=' || c == u'<' || c == u'>')) {
    // The left operand is converted only when an operator is found; a lone reference has to reach
    // the caller unchanged, as a function may want the reference itself. In later rounds the left
    // side is an operator already converted.
    if (first) ToValue(state);
    first = false;
    // These blanks belong to the operator, which is written only after its right operand. The
    // stack holds them meanwhile, below the entries that the right operand pushes and pops.
    SkipWhiteSpace();
    NextChar();
    std::uint8_t code = c == u'=' ? 0x0B : (c == u'<' ? 0x09 : 0x0D);
    // The second character must follow directly. "<>" starts as 0x09, becomes 0x0E and consumes
    // both characters, while "< >" stays 0x09 and leaves the rest to the right operand.
    if (!AtEnd()) {
      const char16_t d = PeekChar();
      if (c == u'<' && d == u'=') code = 0x0A;
      if (c == u'>' && d == u'=') code = 0x0C;
      if (c == u'<' && d == u'>') code = 0x0E;
      if (code == 0x0A || code == 0x0C || code == 0x0E) NextChar();
    }
    AndTerm(state);
    ToValue(state);
    AddParsedOp(code);
  }
}

void TBaseFormulaParser::AndTerm(const TParseState& state) {
  AddTerm(state);
  bool first = true;
  char16_t c = 0;
  while (PeekCharWs(c) && c == Tok(TFormulaToken::tokConcat)) {
    if (first) ToValue(state);
    first = false;
    SkipWhiteSpace();
    NextChar();
    AddTerm(state);
    ToValue(state);
    AddParsedOp(0x08);
  }
}

void TBaseFormulaParser::AddTerm(const TParseState& state) {
  MulTerm(state);
  bool first = true;
  char16_t c = 0;
  while (PeekCharWs(c) && (c == u'+' || c == u'-')) {
    if (first) ToValue(state);
    first = false;
    SkipWhiteSpace();
    NextChar();
    MulTerm(state);
    ToValue(state);
    AddParsedOp(c == u'+' ? 0x03 : 0x04);
  }
}

void TBaseFormulaParser::MulTerm(const TParseState& state) {
  ExpTerm(state);
  bool first = true;
  char16_t c = 0;
  while (PeekCharWs(c) && (c == u'*' || c == u'/')) {
    if (first) ToValue(state);
    first = false;
    SkipWhiteSpace();
    NextChar();
    ExpTerm(state);
    ToValue(state);
    AddParsedOp(c == u'*' ? 0x05 : 0x06);
  }
}

// Powers group from the left, so "2^3^2" is 64, not 512. A sign is read further down and binds
// tighter: "-2^2" is 4, whereas in "1-2^2" AddTerm takes the minus and the result is -3.
void TBaseFormulaParser::ExpTerm(const TParseState& state) {
  PerTerm(state);
  bool first = true;
  char16_t c = 0;
  while (PeekCharWs(c) && c == u'^') {
    if (first) ToValue(state);
    first = false;
    SkipWhiteSpace();
    NextChar();
    PerTerm(state);
    ToValue(state);
    AddParsedOp(0x07);
  }
}

// A postfix operator without a right operand: "5%%" writes 5 and two percent tokens. The sign is
// applied first, so "-5%" writes 5, minus, percent.
void TBaseFormulaParser::PerTerm(const TParseState& state) {
  NegTerm(state);
  bool first = true;
  char16_t c = 0;
  while (PeekCharWs(c) && c == u'%') {
    if (first) ToValue(state);
    first = false;
    SkipWhiteSpace();
    NextChar();
    AddParsedOp(0x14);
  }
}

// Signs stand before the operand but are written after it, innermost first: "-+5" gives 5, 0x12,
// 0x13. The reverse order also pops each sign's own blanks, as the last sign's entry lies on top
// of the stack.
void TBaseFormulaParser::NegTerm(const TParseState& state) {
  std::vector<char16_t> signs;
  char16_t c = 0;
  while (PeekCharWs(c) && (c == u'+' || c == u'-')) {
    SkipWhiteSpace();
    NextChar();
    signs.push_back(c);
  }
  RefTerm(state);
  // Without a sign the operand keeps its class, so that a plain reference can still serve as one.
  if (signs.empty()) return;
  ToValue(state);
  for (auto it = signs.rbegin(); it != signs.rend(); ++it) AddParsedOp(*it == u'+' ? 0x12 : 0x13);
}

// Joins references with ":" and ",". Directly inside a function's arguments the comma separates
// them instead, so a union needs its own parentheses, as in "SUM((A1,B2))". A plain "A1:B2" does
// not get here, as it is read whole as one area; "A1:INDEX(B1:B9,2)" does.
void TBaseFormulaParser::RefTerm(const TParseState& state) {
  ISectTerm(state);
  bool first = true;
  char16_t c = 0;
  while (PeekCharWs(c) && (c == u':' || (c == u',' && !state.DirectlyInFunction))) {
    if (first) ToRef(state);
    first = false;
    SkipWhiteSpace();
    // Both sides have to yield references; "1:A1" written with a constant operand cannot form a
    // range and is rejected at the operator.
    if (!LastIsReference()) RaiseUnexpectedChar(c, ParsePos);
    NextChar();
    ISectTerm(state);
    ToRef(state);
    if (!LastIsReference()) RaiseUnexpectedChar(c, ParsePos);
    AddParsedSep(c == u':' ? 0x11 : 0x10);
  }
}

// A blank is an operator only between two references, so three things are tested: the blank
// itself, a reference before it, and a following character that can start one. In "A1 +B1" the
// plus fails the last test and the blank stays formatting.
bool TBaseFormulaParser::IntersectionFollows() {
  if (AtEnd() || PeekChar() != Tok(TFormulaToken::tokIntersect)) return false;
  if (!LastIsReference()) return false;
  char16_t c = 0;
  if (!PeekCharWs(c)) return false;
  return IsAlpha(c) || IsDigit09(c) || Char_IsDigit(c) || c == u'#' || c == u'\'' || c == u'(' ||
         c == Tok(TFormulaToken::tokAbsolute);
}

void TBaseFormulaParser::ISectTerm(const TParseState& state) {
  Factor(state);
  bool first = true;
  while (IntersectionFollows()) {
    if (first) ToRef(state);
    first = false;
    // One blank is the operator itself; SkipWhiteSpace keeps the others as blanks of the
    // intersection token. Factor then pushes and pops an entry of its own above that one.
    NextChar();
    SkipWhiteSpace();
    Factor(state);
    ToRef(state);
    AddParsedSep(0x0F);
  }
}

// Reads one operand, chosen by its first character after the blanks. The entry pushed for those
// blanks must be popped on each path, by the one token that ends the operand or by
// UndoSkipWhiteSpace.
void TBaseFormulaParser::Factor(const TParseState& state) {
  const std::int32_t s = ParsePos;
  char16_t c = 0;
  if (!PeekCharWs(c)) Raise(20, {FormulaText});
  SkipWhiteSpace();
  if (c == Tok(TFormulaToken::tokParenOpen)) {
    NextChar();
    // Inside parentheses a comma means union again, even within a function's argument.
    Expression(state.WithDirectlyInFunction(false));
    char16_t close = 0;
    if (!PeekCharWs(close) || close != Tok(TFormulaToken::tokParenClose)) Raise(17, {FormulaText});
    SkipWhiteSpace();
    NextChar();
    // Two entries are pending: the one before ")" is written here, and the one before "(" goes
    // with the parenthesis token, whose Push pops it.
    PopWhiteSpace();
    AddParsedParen();
  } else if (c == u'"') {
    GetString();
  } else if (c == Tok(TFormulaToken::tokArrayOpen)) {
    GetArray();
  } else if (c == Tok(TFormulaToken::tokErrorStart)) {
    GetError();
  } else if (IsAlpha(c) || Char_IsDigit(c) || c == u'.' || (c == u'!' && InMacroSheet && ReadingXlsx)) {
    GetAlpha(state);
  } else if (c == Tok(TFormulaToken::tokAbsolute)) {
    GetReference();
  } else if (c == Tok(TFormulaToken::tokSheetQuote)) {
    GetQuotedRef3d(state);
  } else if (c == Tok(TFormulaToken::tokBookOpen)) {
    GetExternRef3d(state);
  } else if (c <= 13) {
    // Built-in names are kept as one control character. Line feed and carriage return cannot reach
    // this branch, as they count as blanks.
    const std::int32_t index = GetNamedRangeIndex(std::u16string(1, c), ActiveSheet, true);
    if (index < 0) RaiseUnexpectedChar(c, ParsePos + 1);
    NextChar();
    AddParsedName(index);
  } else if (state.DirectlyInFunction && (c == u')' || c == Tok(TFormulaToken::tokArgSep)) && s > 0 &&
             (FormulaText[static_cast<std::size_t>(s) - 1] == u'(' ||
              FormulaText[static_cast<std::size_t>(s) - 1] == Tok(TFormulaToken::tokArgSep))) {
    // An argument left empty: the slot starts right after "(" or a separator. Going back to s is
    // the signal GetFunctionArgs looks for, as it compares positions to tell a missing argument
    // from one that was read.
    UndoSkipWhiteSpace(s);
  } else if (!DoExtraToken(c)) {
    RaiseUnexpectedChar(c, ParsePos + 1);
  }
}

// Two quotes in a row stand for one inside the text, so "a""b" in quotes is read as a"b; a single
// quote ends it.
void TBaseFormulaParser::GetString() {
  NextChar();
  std::u16string text;
  while (true) {
    if (AtEnd()) Raise(12, {FormulaText});
    const char16_t c = PeekChar();
    NextChar();
    if (c == u'"') {
      if (!AtEnd() && PeekChar() == u'"') {
        text += u'"';
        NextChar();
        continue;
      }
      break;
    }
    text += c;
  }
  AddParsed(text);
}

// Adds upper-cased characters until the text equals an error literal, or until no literal begins
// with it. After "#N" several still fit; after "#NX" none does and the formula is refused. No
// separator is needed after the literal.
void TBaseFormulaParser::GetError() {
  std::u16string text;
  while (true) {
    if (AtEnd()) Raise(13, {text, FormulaText});
    text += Upper(PeekChar());
    NextChar();
    bool prefix = false;
    for (std::int32_t code : {0, 7, 15, 23, 29, 36, 42, 43}) {
      const std::u16string_view lit = TFormulaMessages::ErrString(code);
      if (lit == text) {
        // "#REF!" may also be the sheet part of a reference to a deleted sheet, so that longer
        // reading is tried before the plain error.
        if (code == 23) {
          if (!GetDeletedSheetRef()) AddParsedRefErr();
        } else
          AddParsed(static_cast<TTbnFormulaErrorValue>(code));
        return;
      }
      if (lit.size() > text.size() && lit.substr(0, text.size()) == text) prefix = true;
    }
    if (!prefix) Raise(13, {text, FormulaText});
  }
}

// "#REF!A1", "#REF!A1:B2", "#REF!#REF!": a reference whose sheet no longer exists, as formula text
// prints it; read back to the deleted-sheet entry so the text survives a round trip.
bool TBaseFormulaParser::GetDeletedSheetRef() {
  if (!HasPeek()) return false;
  // Only a character that can start a reference makes the longer reading worth trying; "#REF!+1"
  // is the plain error followed by an operator.
  const char16_t c = PeekChar();
  if (!(IsAlpha(c) || Char_IsDigit(c) || c == Tok(TFormulaToken::tokAbsolute) ||
        c == Tok(TFormulaToken::tokErrorStart)))
    return false;
  const std::int32_t start = ParsePos;
  const std::u16string sheetText(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrRef));
  // Clears the flag on every way out, including an exception while the sheet entry is looked up.
  // Left set, it would send later sheet references of this formula to the deleted sheet.
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{InDeletedSheetRef};
  InDeletedSheetRef = true;
  TOneRef ref;
  GetOneReference(ref);
  if (ref.IsRefErr) {
    if (IsValidEndPos(-1)) {
      AddParsed3dRefErr(sheetText);
      return true;
    }
  } else {
    const bool bad = IsImpossibleRef(ref);
    if (!bad) {
      // The area is tried before the single cell, as GetSecondAreaPart puts the position back on
      // ":" when it fails.
      if (HasPeek() && PeekChar() == Tok(TFormulaToken::tokRange) && GetSecondAreaPart(&sheetText, ref, -1))
        return true;
      if (R1C1 && ref.NoRow != ref.NoCol) {
        AddWholeRowOrCol(&sheetText, ref);
        return true;
      }
      if (!ref.NoRow && !ref.NoCol) {
        AddParsed3dRef(sheetText, ref.Row - 1, ref.Col - 1, ref.RowAbs, ref.ColAbs);
        return true;
      }
    }
  }
  // Nothing has been written yet, so going back is enough for GetError to add the plain error and
  // leave the rest to the operator levels.
  ParsePos = start;
  return false;
}

// Works in two steps: the raw element texts are collected while the shape is checked, then each is
// converted. With comma and semicolon as separators, "{1,2;3,4}" gives cols 2 at the semicolon,
// rows 2 and four items.
void TBaseFormulaParser::GetArray() {
  NextChar();
  std::int32_t rows = 1;
  std::int32_t cols = -1;
  std::int32_t inRow = 0;
  std::vector<std::u16string> items;
  std::u16string element;
  bool closed = false;
  while (!AtEnd()) {
    const char16_t c = PeekChar();
    NextChar();
    if (c == Tok(TFormulaToken::tokArrayClose)) {
      closed = true;
      break;
    }
    if (c == Tok(TFormulaToken::tokArrayRowSep)) {
      items.push_back(std::move(element));
      element.clear();
      ++inRow;
      if (cols < 0)
        cols = inRow;
      else if (cols != inRow)
        Raise(100, {FormulaText});
      inRow = 0;
      ++rows;
    } else if (c == Tok(TFormulaToken::tokArrayColSep)) {
      items.push_back(std::move(element));
      element.clear();
      ++inRow;
    } else {
      element += c;
    }
  }
  if (!closed) Raise(17, {FormulaText});
  // The last element has no separator after it, so it is added here; for a single row this is also
  // where cols gets its value.
  items.push_back(std::move(element));
  ++inRow;
  if (cols < 0) cols = inRow;
  // The last row has not been compared with cols yet. The product is formed in 64 bits so that it
  // cannot overflow.
  if ((rows > 1 && inRow != cols) || static_cast<std::int64_t>(items.size()) != std::int64_t{rows} * cols)
    Raise(100, {FormulaText});
  TFormulaValueArray values = FormulaValueArrayCreate(rows, cols);
  // Items lie row by row: with 2 columns, item 3 goes to row 3 / 2 = 1 and column 3 % 2 = 1, both
  // 0-based.
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(items.size()); ++i) {
    const std::u16string& t = items[static_cast<std::size_t>(i)];
    TSingleFormulaValue v;
    if (t.empty()) {
      v = TSingleFormulaValue();
    } else if (t[0] == u'"') {
      if (t.size() < 2 || t.back() != u'"') Raise(12, {t});
      const std::u16string inner = t.substr(1, t.size() - 2);
      std::u16string text;
      for (std::size_t k = 0; k < inner.size(); ++k) {
        // Within the outer quotes a quote has to be doubled and gives one; a lone quote is an
        // error.
        if (inner[k] == u'"') {
          if (k + 1 >= inner.size() || inner[k + 1] != u'"') Raise(12, {inner});
          ++k;
        }
        text += inner[k];
      }
      v = TSingleFormulaValue(text);
    } else if (UpperText(t) == TFormulaMessages::TokenString(TFormulaToken::tokTrue)) {
      v = TSingleFormulaValue(true);
    } else if (UpperText(t) == TFormulaMessages::TokenString(TFormulaToken::tokFalse)) {
      v = TSingleFormulaValue(false);
    } else if (t[0] == Tok(TFormulaToken::tokErrorStart)) {
      v = TSingleFormulaValue(TFormulaMessages::StringToErrCode(t, true));
    } else {
      double d = 0;
      try {
        d = TFormulaMessages::StringToFloat(t);
      } catch (const std::exception&) {
        Raise(14, {t, ParsePos, FormulaText});
      }
      v = TSingleFormulaValue(d);
    }
    (*values)[static_cast<std::size_t>(i / cols)][static_cast<std::size_t>(i % cols)] = v;
  }
  AddParsedArray(values);
}

// Collects one word, then decides by what follows it and by its content. The order matters: a
// following "(" or "!" settles function or sheet, references come before numbers so that "1:3" is
// a range of rows, and a name is what remains.
void TBaseFormulaParser::GetAlpha(const TParseState& state) {
  const std::int32_t start = ParsePos;
  TNumState num;
  bool colon = false;
  bool numValid = true;
  while (!AtEnd()) {
    const char16_t c = PeekChar();
    const bool wasValid = num.Valid;
    const bool byNumber = num.Offer(c);
    bool accepted = byNumber || c > 0x7F || IsAlpha(c) || c == u'$' || c == u'.' || c == u'?' || c == 0x061F;
    // One colon may join the word, so that both ends of "A1:B2" are covered by it; a second colon
    // ends the word.
    if (!accepted && c == u':' && !colon) {
      colon = true;
      accepted = true;
    }
    if (ParsePos == start && c == u'!') accepted = true;
    if (!accepted) {
      // The refused character may have spoilt num, so the verdict from before it counts: in "1+2"
      // the word "1" is still a number.
      numValid = wasValid;
      break;
    }
    numValid = num.Valid;
    NextChar();
  }
  const std::int32_t end = ParsePos;
  const std::u16string w =
      FormulaText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
  const std::u16string u = UpperText(w);
  const std::size_t colonAt = w.find(u':');
  // With a colon in it the word is no function name. In "A1:INDEX(" the reference reader takes A1
  // and leaves the colon to RefTerm.
  if (!AtEnd() && PeekChar() == Tok(TFormulaToken::tokParenOpen) && colonAt == std::u16string::npos) {
    GetFunction(nullptr, w, state);
    return;
  }
  if (!AtEnd() && PeekChar() == Tok(TFormulaToken::tokSheetSep)) {
    GetRef3d(w[0] == u'!' ? std::u16string() : u, state);
    return;
  }
  // A package may call a table what reads as a cell ("Tax2"), which its open renames: there a word
  // right before "[" is a table's name, as a reference is never followed by one.
  if (ReadingXlsx && colonAt == std::u16string::npos && !AtEnd() &&
      PeekChar() == Tok(TFormulaToken::tokBookOpen) && (IsAlpha(w[0]) || w[0] > 0x7F)) {
    GetTable2007Ref(nullptr, w);
    return;
  }
  if (GetReferenceAt(start, end)) return;
  if (!AtEnd() && PeekChar() == Tok(TFormulaToken::tokBookOpen) && !TCellAddress::NameIsReserved(u)) {
    GetTable2007Ref(nullptr, w);
    return;
  }
  double value = 0;
  if (numValid && TryNumber(w, value)) {
    AddParsed(value);
    return;
  }
  if (u == TFormulaMessages::TokenString(TFormulaToken::tokTrue)) {
    AddParsed(true);
    return;
  }
  if (u == TFormulaMessages::TokenString(TFormulaToken::tokFalse)) {
    AddParsed(false);
    return;
  }
  // Only the part before the colon is taken as a name, and the position returns to the colon.
  // "Start:End" thus becomes a name, a range operator read by RefTerm, and a second name.
  if (colonAt != std::u16string::npos) {
    ParsePos = start + static_cast<std::int32_t>(colonAt);
    GetName(w.substr(0, colonAt), UpperText(w.substr(0, colonAt)));
    return;
  }
  GetName(w, u);
}

bool TBaseFormulaParser::UnknownFunctionsAllowed() const {
  return ReadingXlsx || (Xls != nullptr && Xls->Get_AllowEnteringUnknownFunctionsAndNames());
}

std::int32_t TBaseFormulaParser::GetNamedRangeIndex(const std::u16string& name, std::int32_t sheet,
                                                    bool searchGlobal) const {
  if (NameList == nullptr) return -1;
  return NameList->GetNamedRangeIndex(name, sheet, searchGlobal);
}

// A name token needs an index in the workbook. A name that is not found is therefore an error,
// unless unknown names are allowed and this one is valid; then an empty entry is added for the
// token to point to.
void TBaseFormulaParser::GetName(const std::u16string& name, const std::u16string& upper) {
  bool isInternal = false;
  const std::u16string form = TXlsNamedRange::GetInternal(name, isInternal);
  const std::int32_t index = GetNamedRangeIndex(form, ActiveSheet, true);
  if (index >= 0) {
    AddParsedName(index);
    return;
  }
  bool internal = false;
  if (!UnknownNamesAllowed() || Xls == nullptr || !TXlsNamedRange::IsValidRangeName(upper, internal))
    Raise(13, {upper, FormulaText});
  AddParsedName(Xls->AddEmptyName(form, 0, 0));
}

// Looks the name up in the catalogue, then among the workbook's own and registered functions. A
// call by name uses function 255 with the name as an extra first operand: F(1,2) writes the name,
// 1, 2 and a function token with count 3.
void TBaseFormulaParser::GetFunction(const std::u16string* sheetText, std::u16string name,
                                     const TParseState& state) {
  constexpr std::u16string_view prefix = TCellFunctionData::kFuturePrefix;
  // The catalogue is searched by the upper-case name; a function it does not know keeps the
  // spelling of the file it was read from.
  std::u16string spelled = name;
  name = UpperText(name);
  // A prefixed name the catalogue does not know keeps its prefix: written back without it, it
  // would name a function no reader knows.
  bool prefixed = false;
  if (ReadingXlsx && name.size() >= prefix.size() &&
      UpperText(name.substr(0, prefix.size())) == UpperText(prefix)) {
    name.erase(0, prefix.size());
    spelled.erase(0, prefix.size());
    prefixed = true;
  }
  // Typed text stores the upper-case spelling; only a package keeps the case in which it was
  // written.
  if (!ReadingXlsx) spelled = name;
  const TCellFunctionData* function = FuncNameArray(name);
  std::int32_t extra = 0;
  if (function == nullptr && Xls != nullptr && !name.empty()) {
    TUserDefinedFunctionContainer* registered = Xls->GetUserDefinedFunctionFromDisplayName(name);
    // A function the workbook names itself (a macro of the book, or a name with no formula, as a
    // binary file keeps them) is called through that name, as the book's formulas call it. Names of
    // functions a package prefixes are no such names: typed text knows no prefix.
    const std::int32_t own = registered == nullptr && !UnknownFunctionsAllowed() &&
                                     name.rfind(UpperText(std::u16string(prefix)), 0) != 0
                                 ? GetNamedRangeIndex(name, ActiveSheet, true)
                                 : -1;
    bool ownAddin = false;
    // The list counts names from 0 and GetNamedRangeData from 1. A name in range can be called if
    // it is flagged as add-in or holds no formula; one with an ordinary formula cannot.
    if (own >= 0) {
      bool outOfRange = false;
      std::u16string addinName;
      const TParsedTokenList* tokens = Xls->GetNamedRangeData(own + 1, outOfRange, ownAddin, addinName);
      ownAddin = !outOfRange && (ownAddin || tokens == nullptr || tokens->Get_IsEmpty());
    }
    if (registered != nullptr || UnknownFunctionsAllowed() || ownAddin) {
      std::u16string stored = prefixed ? std::u16string(prefix) + spelled : spelled;
      TUserDefinedFunctionLocation location = (UnknownFunctionsAllowed() || ownAddin) && !ReadingXlsx
                                                  ? TUserDefinedFunctionLocation::Internal
                                                  : TUserDefinedFunctionLocation::External;
      // A registered function settles both the stored name and the location, overriding the
      // defaults chosen from the kind of text.
      if (registered != nullptr) {
        stored = registered->Function != nullptr ? registered->Function->InternalName : name;
        location = registered->Location;
      }
      function = TXlsFunction::GetData(255);
      if (location == TUserDefinedFunctionLocation::Internal) {
        std::int32_t index = own;
        if (!ownAddin) Xls->EnsureAddInInternalName(stored, false, index);
        AddParsedName(index);
      } else if (sheetText != nullptr) {
        AddParsedExternName(*sheetText, stored);
      } else {
        std::int32_t externSheet = -1;
        std::int32_t index = -1;
        Xls->EnsureAddInExternalName(stored, externSheet, index);
        AddParsedExternName(externSheet, index);
      }
      extra = 1;
      // The name token has just popped the blanks that Factor pushed for the function. A new entry
      // is needed for the function token, which would otherwise pop the blanks of an operator
      // around the call, as in "1 +F(2)".
      SkipWhiteSpace();
    }
  }
  if (function == nullptr) Raise(24, {name, FormulaText});
  // A future function also needs an add-in name in the workbook. The call only makes sure it
  // exists, so index is not used.
  if (function->FutureFunction() && Xls != nullptr) {
    std::int32_t index = -1;
    Xls->EnsureAddInInternalName(function->FutureName(), true, index);
  }
  // Arguments are written before their function, as postfix order requires; extra adds the name
  // operand to the count.
  const std::int32_t count = GetFunctionArgs(function, state.WithDirectlyInFunction(true));
  AddParsedFunction(function, count + extra);
}

// Starts on "(" and ends after ")", returning the number of arguments. Empty ones count, except
// that "F()" has none: "F(,)" gives 2.
std::int32_t TBaseFormulaParser::GetFunctionArgs(const TCellFunctionData* function,
                                                 const TParseState& state) {
  TParseState local = state;
  std::int32_t c = 0;
  NextChar();
  while (true) {
    const std::int32_t start = ParsePos;
    // Once an outer call or an earlier parameter has asked for an array, the setting stays on for
    // all the arguments that follow.
    if (!local.ForceArray) local.ForceArray = function->ParamType(c) == TFmReturnType::Array;
    Expression(local.WithOneMoreLevel());
    if (ParsePos == start) {
      SkipWhiteSpace();
      char16_t next = 0;
      // An empty slot is a missing argument if one came before it or a separator follows.
      // Otherwise the parentheses are empty: c goes to -1 here and back to 0 at the closing
      // parenthesis.
      if (c > 0 || (PeekCharWs(next) && next == Tok(TFormulaToken::tokArgSep))) {
        MakeLastWhitespaceNormal();
        AddParsedMissingArg();
      } else {
        PopWhiteSpace();
        --c;
      }
    } else {
      // Only the argument's last operator takes the class the parameter wants; its inner operands
      // were settled while the expression was read.
      ConvertLastRefValueType(function->ParamType(c), local, function->KeepArrayOperands());
      SkipWhiteSpace();
      DiscardNormalWhiteSpace();
    }
    if (AtEnd()) Raise(20, {FormulaText});
    const char16_t next = PeekChar();
    if (next == Tok(TFormulaToken::tokArgSep)) {
      NextChar();
      if (AtEnd()) Raise(20, {FormulaText});
    } else if (next == Tok(TFormulaToken::tokParenClose)) {
      ++c;
      break;
    } else {
      RaiseUnexpectedChar(next, ParsePos);
    }
    ++c;
  }
  NextChar();
  // The count is checked after the arguments are read, so an error inside an argument is reported
  // first.
  if (c < function->MinArgCount() || c > function->MaxArgCount())
    Raise(19, {function->Name(), function->MinArgCount(), function->MaxArgCount(), c});
  return c;
}

// ---- References ----

bool TBaseFormulaParser::ReadR1C1Parts(std::u16string_view text, std::size_t& pos, TR1C1Part& row,
                                       TR1C1Part& col) {
  // Reads a letter with an optional number or bracketed offset. "R[-2]C5" gives a relative row of
  // -2 and an absolute column of 5. A part that fails, such as "R[2" without its bracket, puts pos
  // back and stays not Present, so pos passes complete parts only.
  auto readPart = [&](char16_t letter, std::int64_t limit, TR1C1Part& part) {
    part = TR1C1Part();
    const std::size_t start = pos;
    if (pos >= text.size() || Upper(text[pos]) != letter) return;
    ++pos;
    bool relative = false;
    bool negative = false;
    if (pos < text.size() && text[pos] == Tok(TFormulaToken::tokRelOpen)) {
      relative = true;
      ++pos;
      if (pos < text.size() && text[pos] == Tok(TFormulaToken::tokMinus)) {
        negative = true;
        ++pos;
      }
    }
    std::int64_t value = 0;
    // Stops once the value is past the limit, so it cannot overflow. The value remains too large,
    // and the range checks of the callers reject it.
    while (pos < text.size() && IsDigit09(text[pos]) && value <= limit) {
      value = value * 10 + (text[pos] - u'0');
      ++pos;
    }
    if (relative) {
      if (pos >= text.size() || text[pos] != Tok(TFormulaToken::tokRelClose)) {
        pos = start;
        return;
      }
      ++pos;
    }
    part.Present = true;
    // Tells "R", where no digit was written and the current row is meant, from "R0", an absolute 0
    // that the range checks reject. In a relative part the closing bracket is the last character,
    // so the digit is looked for one place earlier.
    const bool digits = value != 0 || (pos > start + 1 && IsDigit09(text[pos - 1 - (relative ? 1 : 0)]));
    if (!digits && !relative) relative = true;
    part.Absolute = !relative;
    part.Value = static_cast<std::int32_t>(negative ? -value : value);
  };
  readPart(Tok(TFormulaToken::tokRowMark), TTbnConsts::Max_Rows() + 1, row);
  readPart(Tok(TFormulaToken::tokColMark), TTbnConsts::Max_Columns() + 1, col);
  return row.Present || col.Present;
}

bool TBaseFormulaParser::ReadR1C1Ref(bool forceAbsolute, TOneRef& ref) {
  std::size_t pos = static_cast<std::size_t>(ParsePos);
  TR1C1Part row;
  TR1C1Part col;
  ref.Row = -1;
  ref.Col = -1;
  if (!ReadR1C1Parts(FormulaText, pos, row, col)) return false;
  ParsePos = static_cast<std::int32_t>(pos);
  // The position is set directly, without NextChar, so the length limit has to be tested here.
  if (ParsePos >= MaxFormulaLength) Raise(10, {FormulaText});
  // Gives a 1-based position; relative parts count from the 0-based start and wrap round the
  // sheet. From start 4, R[2] is row 7; from start 0, R[-1] gives v = 0 and becomes the last row.
  auto resolve = [](const TR1C1Part& p, std::int32_t start, std::int32_t count) {
    if (p.Absolute) return p.Value;
    std::int64_t v = std::int64_t{p.Value} + start + 1;
    v = ((v - 1) % count + count) % count + 1;
    return static_cast<std::int32_t>(v);
  };
  if (row.Present) ref.Row = resolve(row, StartRow, TTbnConsts::Max_Rows() + 1);
  if (col.Present) ref.Col = resolve(col, StartCol, TTbnConsts::Max_Columns() + 1);
  if (!forceAbsolute) {
    ref.RowAbs = row.Absolute || !row.Present;
    ref.ColAbs = col.Absolute || !col.Present;
  }
  ref.NoRow = !row.Present;
  ref.NoCol = !col.Present;
  return true;
}

void TBaseFormulaParser::ReadA1Ref(TOneRef& ref) {
  bool dollar = false;
  if (PeekChar() == Tok(TFormulaToken::tokAbsolute) && HasPeek()) {
    ref.ColAbs = true;
    dollar = true;
    NextChar();
  }
  ref.Col = 0;
  // Base 26 with A as 1, so "AB" is 1 * 26 + 2 = 28. The bound ends the loop before the value can
  // overflow, and keeps it out of range so that it is rejected.
  while (HasPeek() && IsAsciiLetter(PeekChar()) && ref.Col <= TTbnConsts::Max_Columns() + 1) {
    ref.Col = ref.Col * 26 + (Upper(PeekChar()) - u'A' + 1);
    ref.NoCol = false;
    NextChar();
  }
  // The "$" was taken for the column's, but no letters followed: in "$5" it belongs to the row, so
  // it moves there.
  if (dollar && ref.NoCol) {
    ref.ColAbs = ForceAbsolute;
    ref.RowAbs = true;
  } else if (HasPeek() && PeekChar() == Tok(TFormulaToken::tokAbsolute)) {
    ref.RowAbs = true;
    NextChar();
  }
  ref.Row = 0;
  while (HasPeek() && IsDigit09(PeekChar()) && ref.Row <= TTbnConsts::Max_Rows() + 1) {
    ref.Row = ref.Row * 10 + (PeekChar() - u'0');
    ref.NoRow = false;
    NextChar();
  }
}

// Also refuses a reference that stops in the middle of a word: a letter, digit or point after it
// means the text is something longer, such as a name.
bool TBaseFormulaParser::IsImpossibleRef(const TOneRef& ref) const {
  return (!ref.NoRow && ref.Row <= 0) || (!ref.NoCol && ref.Col <= 0) ||
         ref.Row > TTbnConsts::Max_Rows() + 1 || ref.Col > TTbnConsts::Max_Columns() + 1 ||
         (ref.NoRow && ref.NoCol) ||
         (HasPeek() && (IsAlpha(PeekChar()) || Char_IsDigit(PeekChar()) || PeekChar() == u'.'));
}

// The return value carries no verdict; callers judge ref itself. After "#", Row and Col are -1
// with both parts marked as written, so a text that only begins like "#REF!" is rejected as an
// impossible position.
bool TBaseFormulaParser::GetOneReference(TOneRef& ref) {
  ref = TOneRef();
  ref.RowAbs = ForceAbsolute;
  ref.ColAbs = ForceAbsolute;
  if (HasPeek() && PeekChar() == Tok(TFormulaToken::tokErrorStart)) {
    const std::u16string_view lit = TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrRef);
    std::size_t k = 0;
    while (k < lit.size() && HasPeek() && PeekChar() == lit[k]) {
      NextChar();
      ++k;
    }
    ref.IsRefErr = k == lit.size();
    ref.Row = ref.Col = -1;
    ref.NoRow = ref.NoCol = false;
    return true;
  }
  if (R1C1)
    ReadR1C1Ref(ForceAbsolute, ref);
  else
    ReadA1Ref(ref);
  // A part that was not written spans the whole sheet. Marking it absolute keeps its limits fixed,
  // and keeps them from being turned into offsets from the start cell.
  if (ref.NoRow) ref.RowAbs = true;
  if (ref.NoCol) ref.ColAbs = true;
  return true;
}

// With endPos beyond the position, GetAlpha's word went further than the reference, which is fine
// only if it stopped at ":". For "A1:INDEX" the reader stops after A1 and is accepted; for "A1B"
// it is not. Otherwise, no letter or digit may follow directly.
bool TBaseFormulaParser::IsValidEndPos(std::int32_t endPos) const {
  if (endPos < 0 || endPos <= ParsePos) {
    if (AtEnd()) return true;
    const char16_t c = PeekChar();
    return !(IsAlpha(c) || Char_IsDigit(c));
  }
  return HasPeek() && PeekChar() == Tok(TFormulaToken::tokRange);
}

// An R1C1 part standing alone is a full row or column: "R3" becomes rows 2 to 2 and columns 0 to
// the last. Max_Rows and Max_Columns are the last 0-based positions, hence the + 1 in checks of
// 1-based values.
void TBaseFormulaParser::AddWholeRowOrCol(const std::u16string* sheetText, const TOneRef& ref) {
  std::int32_t r1 = 0, r2 = TTbnConsts::Max_Rows(), c1 = 0, c2 = TTbnConsts::Max_Columns();
  if (!ref.NoRow) r1 = r2 = ref.Row - 1;
  if (!ref.NoCol) c1 = c2 = ref.Col - 1;
  const bool rowAbs = ref.NoRow ? ref.ColAbs : ref.RowAbs;
  const bool colAbs = ref.NoCol ? ref.RowAbs : ref.ColAbs;
  (void)rowAbs;
  (void)colAbs;
  if (sheetText != nullptr)
    AddParsed3dArea(*sheetText, r1, r2, c1, c2, ref.RowAbs, ref.RowAbs, ref.ColAbs, ref.ColAbs);
  else
    AddParsedArea(r1, r2, c1, c2, ref.RowAbs, ref.RowAbs, ref.ColAbs, ref.ColAbs);
}

// Adds one reference token and returns true, or adds nothing and returns false. The position may
// have moved on failure; the callers either restore it or use it for their error text.
bool TBaseFormulaParser::ReadReference(std::int32_t endPos) {
  TOneRef ref;
  GetOneReference(ref);
  if (ref.IsRefErr) {
    if (!IsValidEndPos(endPos)) return false;
    AddParsedRefErr();
    return true;
  }
  if (ref.Row < 0 && ref.Col < 0 && !ref.NoRow) return false;
  if (!ref.NoRow && !ref.NoCol &&
      (ref.Row < 1 || ref.Row > TTbnConsts::Max_Rows() + 1 || ref.Col < 1 ||
       ref.Col > TTbnConsts::Max_Columns() + 1))
    return false;
  // In R1C1 a single part is complete, so "R1:R3" is read as two areas that RefTerm joins. In A1
  // style a lone column or row is only half of an area and needs GetSecondAreaPart.
  if (R1C1 && ref.NoRow != ref.NoCol) {
    if (!IsValidEndPos(endPos)) return false;
    AddWholeRowOrCol(nullptr, ref);
    return true;
  }
  if (HasPeek() && PeekChar() == Tok(TFormulaToken::tokRange) && GetSecondAreaPart(nullptr, ref, endPos))
    return true;
  if (ref.NoRow || ref.NoCol) return false;
  if (!IsValidEndPos(endPos)) return false;
  AddParsedRef(ref.Row - 1, ref.Col - 1, ref.RowAbs, ref.ColAbs);
  return true;
}

bool TBaseFormulaParser::GetReferenceAt(std::int32_t start, std::int32_t endPos) {
  const std::int32_t wordEnd = ParsePos;
  ParsePos = start;
  if (ReadReference(endPos)) return true;
  ParsePos = wordEnd;
  return false;
}

// Used after "$", which cannot begin a name, so failure is an error. The reported text has at
// least one character, even if nothing was consumed.
void TBaseFormulaParser::GetReference() {
  const std::int32_t start = ParsePos;
  if (ReadReference(-1)) return;
  const std::int32_t end = std::max(ParsePos, start + 1);
  Raise(13, {UpperText(std::u16string_view(FormulaText)
                           .substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))),
             FormulaText});
}

// Starts on ":" and either adds the whole area or goes back to the ":" and adds nothing, so the
// caller can still use the first part alone.
bool TBaseFormulaParser::GetSecondAreaPart(const std::u16string* sheetText, const TOneRef& first,
                                           std::int32_t endPos) {
  const std::int32_t saved = ParsePos;
  NextChar();
  TOneRef second;
  GetOneReference(second);
  TOneRef a = first;
  bool ok = !second.IsRefErr;
  if (ok && (!R1C1 || true)) {
    // Both ends have to leave out the same part, which is then filled in: "A:C" gets rows 1 to the
    // last. "A:B3" mixes the two forms and is no area.
    if (a.NoCol && second.NoCol && !a.NoRow && !second.NoRow) {
      a.Col = 1;
      second.Col = TTbnConsts::Max_Columns() + 1;
    } else if (a.NoRow && second.NoRow && !a.NoCol && !second.NoCol) {
      a.Row = 1;
      second.Row = TTbnConsts::Max_Rows() + 1;
    } else if (a.NoRow != second.NoRow || a.NoCol != second.NoCol) {
      ok = false;
    }
  }
  if (ok && (a.Row < 1 || a.Col < 1 || second.Row < 1 || second.Row > TTbnConsts::Max_Rows() + 1 ||
             second.Col < 1 || second.Col > TTbnConsts::Max_Columns() + 1))
    ok = false;
  if (ok && !IsValidEndPos(endPos)) ok = false;
  if (!ok) {
    ParsePos = saved;
    return false;
  }
  if (sheetText != nullptr)
    AddParsed3dArea(*sheetText, a.Row - 1, second.Row - 1, a.Col - 1, second.Col - 1, a.RowAbs, second.RowAbs,
                    a.ColAbs, second.ColAbs);
  else
    AddParsedArea(a.Row - 1, second.Row - 1, a.Col - 1, second.Col - 1, a.RowAbs, second.RowAbs, a.ColAbs,
                  second.ColAbs);
  return true;
}

void TBaseFormulaParser::GetRef3d(const std::u16string& sheetText, const TParseState& state) {
  if (AtEnd() || PeekChar() != Tok(TFormulaToken::tokSheetSep)) RaiseUnexpectedChar(PeekChar(), ParsePos);
  NextChar();
  GetGeneric3dRef(sheetText, state);
}

// Reads what follows "Sheet!". The word is first collected only to see whether "(" makes it a
// function; otherwise it is read again as a reference, and then as a table or a name.
void TBaseFormulaParser::GetGeneric3dRef(const std::u16string& sheetText, const TParseState& state) {
  const std::int32_t start = ParsePos;
  while (HasPeek() && (IsAlpha(PeekChar()) || Char_IsDigit(PeekChar()) || PeekChar() == u'.' ||
                       PeekChar() == u':' || PeekChar() > 0x7F))
    NextChar();
  std::u16string word =
      FormulaText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(ParsePos - start));
  bool quoted = false;
  if (word.empty() && HasPeek() && PeekChar() == Tok(TFormulaToken::tokSheetQuote)) {
    word = GetQuotedWord();
    quoted = true;
  }
  const std::int32_t wordEnd = ParsePos;
  const std::u16string upper = quoted ? std::u16string() : UpperText(word);
  if (HasPeek() && PeekChar() == Tok(TFormulaToken::tokParenOpen)) {
    GetFunction(&sheetText, quoted ? upper : word, state);
    return;
  }
  if (!quoted) {
    // The word was only looked at; the reference reader has to start again at its beginning.
    ParsePos = start;
    TOneRef ref;
    GetOneReference(ref);
    if (ref.IsRefErr) {
      AddParsed3dRefErr(sheetText);
      return;
    }
    const bool bad = IsImpossibleRef(ref);
    if (!bad) {
      if (HasPeek() && PeekChar() == Tok(TFormulaToken::tokRange) && GetSecondAreaPart(&sheetText, ref, -1))
        return;
      // In "Sheet1!Tax" the letters could be a column, but no row follows, so the whole word is a
      // name. A lone part is a reference only in R1C1.
      if (ref.NoRow || ref.NoCol) {
        if (R1C1 && ref.NoRow != ref.NoCol) {
          AddWholeRowOrCol(&sheetText, ref);
          return;
        }
        ParsePos = wordEnd;
        AddParsedExternName(sheetText, word);
        return;
      }
      AddParsed3dRef(sheetText, ref.Row - 1, ref.Col - 1, ref.RowAbs, ref.ColAbs);
      return;
    }
  }
  ParsePos = wordEnd;
  if (!quoted && HasPeek() && PeekChar() == Tok(TFormulaToken::tokBookOpen) &&
      !TCellAddress::NameIsReserved(upper)) {
    GetTable2007Ref(&sheetText, word);
    return;
  }
  if (word.empty()) RaiseUnexpectedChar(PeekChar(), ParsePos);
  AddParsedExternName(sheetText, word);
}

std::u16string TBaseFormulaParser::GetQuotedWord() {
  if (AtEnd() || PeekChar() != Tok(TFormulaToken::tokSheetQuote)) RaiseUnexpectedChar(PeekChar(), ParsePos);
  NextChar();
  std::u16string word;
  while (true) {
    if (AtEnd()) Raise(12, {FormulaText});
    const char16_t c = PeekChar();
    NextChar();
    if (c == Tok(TFormulaToken::tokSheetQuote)) {
      if (HasPeek() && PeekChar() == c) {
        word += c;
        NextChar();
        continue;
      }
      return word;
    }
    word += c;
  }
}

// Without a "!" after it, the quoted word is not a sheet but a name, passed on with an empty sheet
// text.
void TBaseFormulaParser::GetQuotedRef3d(const TParseState& state) {
  const std::u16string word = GetQuotedWord();
  if (HasPeek() && PeekChar() == Tok(TFormulaToken::tokSheetSep)) {
    GetRef3d(word, state);
    return;
  }
  AddParsedExternName(std::u16string(), word);
}

// A leading "[" opens either a workbook, as in "[Book]Sheet!A1", or a table reference without a
// table name, as in "[Qty]". Brackets are counted because the second form can nest them.
void TBaseFormulaParser::GetExternRef3d(const TParseState& state) {
  const std::int32_t start = ParsePos;
  if (AtEnd() || PeekChar() != Tok(TFormulaToken::tokBookOpen)) RaiseUnexpectedChar(PeekChar(), ParsePos);
  std::int32_t depth = 0;
  do {
    if (AtEnd()) Raise(12, {FormulaText});
    const char16_t c = PeekChar();
    if (c == Tok(TFormulaToken::tokBookOpen)) ++depth;
    if (c == Tok(TFormulaToken::tokBookClose)) --depth;
    NextChar();
  } while (depth > 0);
  const std::u16string bracketed =
      FormulaText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(ParsePos - start));
  // A letter or "!" after the brackets points to a sheet. Otherwise the table reading is tried,
  // and if it fails the text up to "!" is taken as the sheet, brackets included.
  if (AtEnd() || !(IsAlpha(PeekChar()) || PeekChar() == Tok(TFormulaToken::tokSheetSep))) {
    if (ReadStructRef(bracketed)) return;
  }
  while (!AtEnd() && PeekChar() != Tok(TFormulaToken::tokSheetSep)) NextChar();
  if (AtEnd()) Raise(12, {FormulaText});
  const std::u16string sheetText =
      FormulaText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(ParsePos - start));
  GetRef3d(sheetText, state);
}

void TBaseFormulaParser::GetTable2007Ref(const std::u16string* sheetText, const std::u16string& tableName) {
  // Typed text has to name a table that exists. Text from a package is not checked, as its tables
  // are read later.
  if (!ReadingXlsx && sheetText == nullptr) {
    IFormulaTables* tables = dynamic_cast<IFormulaTables*>(Xls);
    if (tables == nullptr || !tables->HasTable(tableName)) Raise(15, {tableName, ParsePos, FormulaText});
  }
  if (AtEnd() || PeekChar() != Tok(TFormulaToken::tokBookOpen)) RaiseUnexpectedChar(PeekChar(), ParsePos);
  NextChar();
  std::int32_t depth = 1;
  const std::int32_t start = ParsePos;
  while (depth > 0 && !AtEnd()) {
    const char16_t c = PeekChar();
    NextChar();
    // An apostrophe escapes the next character, so an escaped bracket is passed without changing
    // depth.
    if (c == u'\'') {
      if (AtEnd()) Raise(20, {FormulaText});
      NextChar();
    } else if (c == Tok(TFormulaToken::tokBookOpen)) {
      ++depth;
    } else if (c == Tok(TFormulaToken::tokBookClose)) {
      --depth;
    }
  }
  if (depth > 0) RaiseUnexpectedChar(PeekChar(), ParsePos);
  std::int32_t externSheet = -1;
  if (sheetText != nullptr) {
    if (Xls == nullptr) Raise(27, {*sheetText + u"!" + tableName});
    externSheet = Xls->GetExternSheet(*sheetText, ReadingXlsx, ReadingCFsOrDVs, InMacroSheet);
  }
  AddParsedStructRef(
      externSheet, tableName,
      FormulaText.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(ParsePos - start - 1)));
}

bool TBaseFormulaParser::ReadStructRef(const std::u16string& bracketed) {
  IFormulaTables* tables = dynamic_cast<IFormulaTables*>(Xls);
  if (tables == nullptr) return false;
  // Without a written table name the table is the one around the formula's cell, so the start cell
  // must have been set. It is 0-based and the lookup 1-based.
  const std::u16string table = tables->GetTableName(ActiveSheet, StartRow + 1, StartCol + 1);
  if (ReadingXlsx) {
    // A package's cells come before its tables: the name stays empty until the load completes
    // the reference with the table holding the cell. A quote after the brackets starts the sheet
    // of an external reference.
    if (table.empty() && !AtEnd() && PeekChar() == u'\'') return false;
  } else if (table.empty() || !tables->HasTable(table)) {
    return false;
  }
  AddParsedStructRef(-1, table, bracketed.substr(1, bracketed.size() - 2));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Text to tokens

TFormulaConvertTextToInternal::TFormulaConvertTextToInternal(TExcelFile* xls, std::int32_t activeSheet,
                                                             std::u16string text, bool raiseOnError,
                                                             bool relativeN, bool forceSheet,
                                                             std::u16string forcedSheetName,
                                                             TFmReturnType returnType, bool forceAbsolute)
    : TBaseFormulaParser(xls, std::move(text), returnType, false, activeSheet),
      RaiseOnError(raiseOnError),
      ForceSheet(forceSheet),
      RelativeN(relativeN),
      ForcedSheetName(std::move(forcedSheetName)),
      FunctionCache(xls != nullptr ? xls->Get_FunctionCache() : nullptr) {
  // A member of the base class, whose constructor takes no such argument, so it can only be set in
  // the body.
  ForceAbsolute = forceAbsolute;
}

TFormulaConvertTextToInternal::~TFormulaConvertTextToInternal() = default;

TFunctionCache* TFormulaConvertTextToInternal::Cache() const {
  if (FunctionCache != nullptr) return FunctionCache;
  // Without a workbook, interned whitespace and array tokens live in one process-wide cache.
  static TFunctionCache shared;
  return &shared;
}

// Builder exists only while the text is read. If Go throws, it is dropped and ParsedList is not
// touched; LastRefOpIndex starts at -1 so that no token is converted before one exists.
void TFormulaConvertTextToInternal::Parse() {
  LastRefOpIndex = -1;
  HasErrors = false;
  Builder = std::make_unique<TParsedTokenListBuilder>();
  try {
    Go();
  } catch (...) {
    Builder.reset();
    throw;
  }
  ParsedList = Builder->ToParsedTokenList();
  ParsedList->TextLength = FormulaLength;
  Builder.reset();
}

// Writes the pending blanks ahead of the token and pops their entry, which makes one Push the
// counterpart of one SkipWhiteSpace.
void TFormulaConvertTextToInternal::Push(TTokenPtr token) {
  PopWhiteSpace();
  AddParsedNoPop(std::move(token));
}

void TFormulaConvertTextToInternal::AddParsedNoPop(TTokenPtr token) {
  const std::int32_t id = token->GetId();
  // Parentheses (0x15) and blanks (0x19) do not become the last operator, so converting "(A1)"
  // reaches the reference inside. The index is taken before Add, when the count equals the new
  // token's position.
  if (id != 0x15 && id != 0x19) LastRefOpIndex = Builder->Get_Count();
  Builder->Add(std::move(token));
}

// Raises or, if errors are to be tolerated, records them and puts in a token that takes argCount
// operands, so the list stays well formed.
void TFormulaConvertTextToInternal::DoError(std::int32_t code, std::int32_t argCount) {
  HasErrors = true;
  if (RaiseOnError) Raise(code, {FormulaText});
  Push(MakeToken<TUnsupportedToken>(argCount, 0));
}

void TFormulaConvertTextToInternal::AddParsedUInt16(std::uint16_t value) {
  Push(MakeToken<TIntDataToken>(value));
}

// Whole numbers that fit 16 bits get the integer token: 65535 does, 65536 and 2.5 do not. Minus
// signs are operators, so the parser's own numbers are not negative.
void TFormulaConvertTextToInternal::AddParsed(double value) {
  if (value >= 0 && value <= 65535 && value == std::floor(value))
    AddParsedUInt16(static_cast<std::uint16_t>(value));
  else
    Push(MakeToken<TNumDataToken>(value));
}

void TFormulaConvertTextToInternal::AddParsed(const std::u16string& value) {
  bool check = false;
  if (Xls != nullptr) check = (Xls->ErrorActions & 2) != 0;
  Push(MakeToken<TStrDataToken>(value, FormulaText, check));
}

void TFormulaConvertTextToInternal::AddParsed(bool value) { Push(MakeToken<TBoolDataToken>(value)); }

void TFormulaConvertTextToInternal::AddParsed(TTbnFormulaErrorValue value) {
  Push(MakeToken<TErrDataToken>(value));
}

// Names are counted from 0 in the workbook and from 1 in tokens. While macros are entered, the
// name goes through a sheet entry instead of a plain name token.
void TFormulaConvertTextToInternal::AddParsedName(std::int32_t nameIndex) {
  if (EnteringMacros && Xls != nullptr) {
    AddParsedExternName(Xls->AddSheetRef(0xFFFF), nameIndex);
    return;
  }
  Push(MakeToken<TNameToken>(0x23, nameIndex + 1));
}

void TFormulaConvertTextToInternal::AddParsedExternName(std::int32_t externSheet, std::int32_t nameIndex) {
  Push(MakeToken<TNameXToken>(0x39, nameIndex + 1, externSheet));
}

// Finds the sheet first, then the name: in this workbook through the name list, in another one
// through its external names. Either lookup failing is an error.
void TFormulaConvertTextToInternal::AddParsedExternName(const std::u16string& sheetText,
                                                        const std::u16string& name) {
  if (Xls == nullptr) Raise(27, {sheetText + u"!" + name});
  bool isLocal = false;
  std::int32_t localSheet = -1;
  const std::int32_t externSheet =
      Xls->GetExternSheet(sheetText, false, ReadingXlsx, ReadingCFsOrDVs, InMacroSheet, isLocal, localSheet);
  if (externSheet < 0) Raise(27, {sheetText + u"!" + name});
  std::int32_t index = -1;
  if (isLocal) {
    index = NameList != nullptr ? NameList->GetNamedRangeIndex(name, localSheet + 1, true) : -1;
    // While a package is read, a name that is missing gets an empty entry, so the token has an
    // index.
    if (index < 0 && ReadingXlsx) index = Xls->AddEmptyName(name, localSheet + 1, 0x000C);
    // A workbook-level name of this file is the plain name.
    if (index >= 0 && localSheet < 0) {
      AddParsedName(index);
      return;
    }
  } else {
    index = Xls->EnsureExternName(externSheet, name);
  }
  if (index < 0) Raise(27, {sheetText + u"!" + name});
  AddParsedExternName(externSheet, index);
}

void TFormulaConvertTextToInternal::AddParsedRef(std::int32_t row, std::int32_t col, bool rowAbs,
                                                 bool colAbs) {
  if (ForceSheet) {
    AddParsed3dRef(ForcedSheetName, row, col, rowAbs, colAbs);
    return;
  }
  // Relative parts are stored as the distance from the start cell: with start row 4 and column 1,
  // B3 (row 2, column 1) becomes -2 and 0. A fully absolute reference needs no start cell and
  // takes the ordinary token.
  if (RelativeN && !(rowAbs && colAbs)) {
    Push(MakeToken<TRefNToken>(0x2C, rowAbs ? row : row - StartRow, colAbs ? col : col - StartCol, rowAbs,
                               colAbs, TGridSize::Current));
    return;
  }
  Push(MakeToken<TRefToken>(0x24, row, col, rowAbs, colAbs));
}

void TFormulaConvertTextToInternal::AddParsedRefErr() {
  // A reference error written without a sheet names none, also in a name (as a package keeps it):
  // its text then reads back as itself.
  Push(MakeToken<TRefToken>(0x2A, 0, 0, false, false));
}

void TFormulaConvertTextToInternal::AddParsedArea(std::int32_t row1, std::int32_t row2, std::int32_t col1,
                                                  std::int32_t col2, bool row1Abs, bool row2Abs, bool col1Abs,
                                                  bool col2Abs) {
  if (ForceSheet) {
    AddParsed3dArea(ForcedSheetName, row1, row2, col1, col2, row1Abs, row2Abs, col1Abs, col2Abs);
    return;
  }
  // One relative part among the four is enough for this token; each part is then stored as an
  // offset or a position according to its own flag.
  if (RelativeN && !(row1Abs && row2Abs && col1Abs && col2Abs)) {
    Push(MakeToken<TAreaNToken>(0x2D, row1Abs ? row1 : row1 - StartRow, col1Abs ? col1 : col1 - StartCol,
                                row1Abs, col1Abs, row2Abs ? row2 : row2 - StartRow,
                                col2Abs ? col2 : col2 - StartCol, row2Abs, col2Abs, TGridSize::Current));
    return;
  }
  Push(MakeToken<TAreaToken>(0x25, row1, col1, row1Abs, col1Abs, row2, col2, row2Abs, col2Abs));
}

std::int32_t TFormulaConvertTextToInternal::ExternSheetOf(const std::u16string& sheetText) {
  if (Xls == nullptr) Raise(27, {sheetText + u"!"});
  // The entry of a deleted sheet, whatever sheet may now bear the name "#REF!".
  if (InDeletedSheetRef) {
    const std::int32_t deleted = Xls->AddSheetRef(0xFFFF);
    if (deleted < 0) Raise(27, {sheetText + u"!"});
    return deleted;
  }
  const std::int32_t externSheet = Xls->GetExternSheet(sheetText, ReadingXlsx, ReadingCFsOrDVs, InMacroSheet);
  if (externSheet < 0) Raise(27, {sheetText + u"!"});
  return externSheet;
}

void TFormulaConvertTextToInternal::AddParsed3dRef(const std::u16string& sheetText, std::int32_t row,
                                                   std::int32_t col, bool rowAbs, bool colAbs) {
  const std::int32_t es = ExternSheetOf(sheetText);
  // Unlike references without a sheet, this form is used whenever RelativeN is set, even if both
  // parts are absolute. Both forms carry the same id and differ in class only.
  if (RelativeN) {
    Push(MakeToken<TRef3dNToken>(0x3A, es, rowAbs ? row : row - StartRow, colAbs ? col : col - StartCol,
                                 rowAbs, colAbs, TGridSize::Current));
    return;
  }
  Push(MakeToken<TRef3dToken>(0x3A, es, row, col, rowAbs, colAbs));
}

void TFormulaConvertTextToInternal::AddParsed3dRefErr(const std::u16string& sheetText) {
  Push(MakeToken<TRef3dToken>(0x3C, ExternSheetOf(sheetText), 0, 0, false, false));
}

void TFormulaConvertTextToInternal::AddParsed3dArea(const std::u16string& sheetText, std::int32_t row1,
                                                    std::int32_t row2, std::int32_t col1, std::int32_t col2,
                                                    bool row1Abs, bool row2Abs, bool col1Abs, bool col2Abs) {
  const std::int32_t es = ExternSheetOf(sheetText);
  if (RelativeN) {
    Push(MakeToken<TArea3dNToken>(0x3B, es, row1Abs ? row1 : row1 - StartRow,
                                  col1Abs ? col1 : col1 - StartCol, row1Abs, col1Abs,
                                  row2Abs ? row2 : row2 - StartRow, col2Abs ? col2 : col2 - StartCol, row2Abs,
                                  col2Abs, TGridSize::Current));
    return;
  }
  Push(MakeToken<TArea3dToken>(0x3B, es, row1, col1, row1Abs, col1Abs, row2, col2, row2Abs, col2Abs));
}

void TFormulaConvertTextToInternal::AddParsedStructRef(std::int32_t externSheet,
                                                       const std::u16string& tableName,
                                                       const std::u16string& specifier) {
  // Push writes blanks before the token, so the last item of Builder is the one just added; the
  // cast below relies on that.
  Push(
      MakeToken<TStructRefToken>(Xls, externSheet, tableName, specifier, FormulaText, ParsePos, ReadingXlsx));
  if (ReadingXlsx) {
    // Open XML text is read before the tables: keep the specifier as written, without ids.
    auto* token = static_cast<TStructRefToken*>(Builder->Get_Item(Builder->Get_Count() - 1));
    token->Args = TStructRefToken::ParseArgs(specifier, nullptr, -1, nullptr, tableName);
  }
}

// Goes past Push, which would pop the blanks of an outer token for this one.
void TFormulaConvertTextToInternal::AddParsedSpace(std::uint8_t count, std::int32_t kind) {
  AddParsedNoPop(TTokenPtr(Cache()->GetAttrSpaceToken(static_cast<std::uint8_t>(kind), count, false)));
}

void TFormulaConvertTextToInternal::AddParsedParen() { Push(TTokenPtr(TParenToken::Instance())); }

void TFormulaConvertTextToInternal::AddParsedSep(std::uint8_t code) {
  switch (code) {
    case 0x0F:
      Push(TTokenPtr(TISectToken::Instance()));
      return;
    case 0x10:
      Push(TTokenPtr(TUnionToken::Instance()));
      return;
    case 0x11:
      Push(TTokenPtr(TRangeToken::Instance()));
      return;
    default:
      DoError(22, 2);
  }
}

void TFormulaConvertTextToInternal::AddParsedOp(std::uint8_t code) {
  TTokenPtr token = TParsedTokenListBuilder::GetParsedOp(code);
  if (dynamic_cast<TUnsupportedToken*>(token.get()) != nullptr) {
    DoError(22, 2);
    return;
  }
  Push(std::move(token));
}

void TFormulaConvertTextToInternal::AddParsedFunction(const TCellFunctionData* function,
                                                      std::int32_t argCount) {
  // The count is stored in one byte. For a call by name it includes the name operand, which the
  // message leaves out.
  if (argCount > 255)
    Raise(19, {function->Name(), function->MinArgCount(), function->MaxArgCount(), argCount - 1});
  // 0x21 is for a fixed argument count, 0x22 for a variable one and for all future functions. The
  // result class is added to it: a fixed function returning a value is 0x41, a variable one
  // returning an array 0x62.
  std::int32_t id =
      function->MaxArgCount() == function->MinArgCount() && !function->FutureFunction() ? 0x21 : 0x22;
  if (function->ReturnType() == TFmReturnType::Value) id += 0x20;
  if (function->ReturnType() == TFmReturnType::Array) id += 0x40;
  Push(TParsedTokenListBuilder::GetParsedFormula(id, function, static_cast<std::uint8_t>(argCount),
                                                 FunctionCache));
}

void TFormulaConvertTextToInternal::AddParsedMissingArg() {
  Push(TTokenPtr(TMissingArgDataToken::Instance()));
}

void TFormulaConvertTextToInternal::AddParsedArray(const TFormulaValueArray& values) {
  TArrayDataToken* token = Cache()->AddArrayToken(std::make_unique<TArrayDataToken>(0x60, values));
  Push(TTokenPtr(token));
}

// Bits 0x60 hold the class: 0x20 reference, 0x40 value, 0x60 array. Operators have none;
// intersection, union and range count as references, the others as values. So 0x24 and 0x11 give
// 0x20, and 0x03 gives 0x40.
std::int32_t TFormulaConvertTextToInternal::PtgMode(std::int32_t id) const {
  if ((id & 0x60) != 0) return id & 0x60;
  return id == 0x0F || id == 0x10 || id == 0x11 ? 0x20 : 0x40;
}

// Exchanges the class bits and keeps the rest: 0x24 becomes 0x44 for a value and 0x64 for an
// array. Tokens without class bits stay as they are.
void TFormulaConvertTextToInternal::SetLastRefOp(std::int32_t id, TFmReturnType wanted) {
  if ((id & 0x60) == 0) return;
  std::int32_t newId = id & ~0x60;
  newId += wanted == TFmReturnType::Reference ? 0x20 : (wanted == TFmReturnType::Value ? 0x40 : 0x60);
  if (newId == id) return;
  TBaseParsedToken* current = Builder->Get_Item(LastRefOpIndex);
  TBaseParsedToken* replaced = current->SetId(newId, FunctionCache);
  // SetId may hand back a different token. It then takes the old one's place, and the old one is
  // released at the end of this block.
  if (replaced != current) {
    TTokenPtr old = Builder->Set_Item(LastRefOpIndex, TTokenPtr(replaced));
  }
}

// Adapts the operand just read to its use. In postfix order its last operator stands for the whole
// operand, so only that token changes. It must run before further tokens are added, as
// LastRefOpIndex moves on with them.
void TFormulaConvertTextToInternal::ConvertLastRefValueType(TFmReturnType wanted, const TParseState& state,
                                                            bool keepArrays) {
  if (LastRefOpIndex < 0) {
    const char16_t c = ParsePos > 0 ? FormulaText[static_cast<std::size_t>(ParsePos) - 1] : u' ';
    RaiseUnexpectedChar(c, ParsePos);
  }
  const std::int32_t id = Builder->Get_Item(LastRefOpIndex)->GetId();
  const std::int32_t mode = PtgMode(id);
  // Forced arrays apply only below the top level, which GetFunctionArgs raises by one for the
  // expression inside each argument.
  const bool arrayContext = state.ForceArray && state.Level > 0;
  switch (wanted) {
    case TFmReturnType::Value:
      // A value in an array context becomes an array, so that all its cells take part. Elsewhere
      // keepArrays lets an operand that is already an array stay one.
      if (arrayContext)
        SetLastRefOp(id, TFmReturnType::Array);
      else if (!(keepArrays && mode == 0x60))
        SetLastRefOp(id, TFmReturnType::Value);
      break;
    case TFmReturnType::Reference:
      // A reference stays one even in an array context; only something of class value is turned
      // into an array.
      if (arrayContext && mode == 0x40) SetLastRefOp(id, TFmReturnType::Array);
      break;
    case TFmReturnType::Array:
      SetLastRefOp(id, TFmReturnType::Array);
      break;
  }
}

bool TFormulaConvertTextToInternal::LastIsReference() {
  if (LastRefOpIndex < 0) return false;
  return PtgMode(Builder->Get_Item(LastRefOpIndex)->GetId()) == 0x20;
}

const TCellFunctionData* TFormulaConvertTextToInternal::FuncNameArray(const std::u16string& name) {
  return TXlsFunction::GetData(name);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Offers the parser's R1C1 reading through an interface. The position is copied first, so the
// caller's pos moves only when a reference was read.
class TR1C1Reader : public IR1C1ReferenceReader {
 public:
  bool ReadR1C1Reference(std::u16string_view text, std::size_t& pos, TR1C1RefPart& row,
                         TR1C1RefPart& col) override {
    TR1C1Part r;
    TR1C1Part c;
    std::size_t p = pos;
    if (!TBaseFormulaParser::ReadR1C1Parts(text, p, r, c)) return false;
    pos = p;
    row = TR1C1RefPart{r.Present, r.Absolute, r.Value};
    col = TR1C1RefPart{c.Present, c.Absolute, c.Value};
    return true;
  }
};

}  // namespace

void InstallFormulaTextReaders() { IR1C1ReferenceReader::AssignReader(std::make_unique<TR1C1Reader>()); }

std::unique_ptr<TParsedTokenList> ParseFormulaText(TExcelFile* xls, std::int32_t activeSheet,
                                                   const std::u16string& text, bool readingXlsx,
                                                   std::int32_t row, std::int32_t col, bool r1c1) {
  // The options have to be set between construction and Parse, as both the reference readers and
  // the token choice depend on them. row and col are 0-based.
  TFormulaConvertTextToInternal parser(xls, activeSheet, text, true);
  if (readingXlsx) parser.SetReadingXlsx();
  // r1c1 is ignored for package text, and false does not switch off a style already taken from the
  // workbook.
  if (r1c1 && !readingXlsx) parser.SetR1C1(true);
  parser.SetStartForRelativeRefs(row, col);
  parser.Parse();
  return parser.GetTokens();
}

}  // namespace tabulon
