#include "engine/formula/formula_to_text.h"

#include <memory>
#include <vector>

#include "engine/core/cell_address.h"
#include "engine/core/excel_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/messages.h"
#include "engine/core/named_range.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/formula/attribute_tokens.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/formula_text_stacks.h"
#include "engine/formula/function_tokens.h"
#include "engine/formula/name_tokens.h"
#include "engine/formula/reference_tokens.h"
#include "engine/formula/struct_ref_token.h"

namespace tabulon {

namespace {

thread_local std::int32_t textSheet = -1;
thread_local TFormulaTextErrorsScope* errorsScope = nullptr;

std::u16string TokText(TFormulaToken t) { return std::u16string(TFormulaMessages::TokenString(t)); }

class TWriter {
 public:
  TWriter(std::int32_t row, std::int32_t col, TExcelFile* xls, const TFormulaTextOptions& o)
      : row_(row), col_(col), xls_(xls), o_(o) {}

  std::u16string Run(TParsedTokenList& tokens) {
    std::u16string start = TokText(TFormulaToken::tokFormulaStart);
    for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) One(tokens.GetToken(i), start);
    if (o_.ForXlsx || o_.OmitEqualSign) start.clear();
    if (stack_.Count() == 0) return std::u16string();
    return start + Pop();
  }

 private:
  // How tightly a text holds together as the formula reader groups operators, loosest first. Tokens
  // group by their order alone (a binary file needs no parenthesis tokens), so an operand looser than
  // its operator is written in parentheses, or it would read back as another formula.
  enum class TLevel : std::int8_t {
    Compare,
    Concat,
    Add,
    Multiply,
    Power,
    Percent,
    Sign,
    Reference,
    Operand
  };
  struct TOperand {
    std::u16string Text;
    TLevel Level = TLevel::Operand;
    // The base id of a reference operator (intersection, union, range) joining the text, else 0.
    std::int32_t RefOp = 0;
  };

  void Push(std::u16string text, TLevel level = TLevel::Operand, std::int32_t refOp = 0) {
    stack_.Push(text);
    shapes_.push_back(TOperand{std::u16string(), level, refOp});
  }
  TOperand PopOperand() {
    if (stack_.Count() == 0 || shapes_.empty()) TTbnMessages::ThrowException(TbnErr{0}, {});
    TOperand operand = std::move(shapes_.back());
    shapes_.pop_back();
    operand.Text = stack_.Pop();
    return operand;
  }
  std::u16string Pop() { return PopOperand().Text; }
  static std::u16string Grouped(const TOperand& operand, bool group) {
    return group ? u"(" + operand.Text + u")" : operand.Text;
  }
  // The reader applies an intersection before ranges and unions, which share one level; files read
  // by others apply ranges first, then intersections, then unions. An operand joined by another
  // reference operator is grouped where either order would read it otherwise.
  static bool RefOperandGrouped(const TOperand& operand, std::int32_t op, bool onTheRight) {
    if (operand.RefOp == 0) return operand.Level < TLevel::Reference;
    auto ours = [](std::int32_t id) { return id == 0x0F ? 2 : 1; };
    auto theirs = [](std::int32_t id) { return id == 0x11 ? 3 : (id == 0x0F ? 2 : 1); };
    if (onTheRight) return ours(operand.RefOp) <= ours(op) || theirs(operand.RefOp) <= theirs(op);
    return ours(operand.RefOp) < ours(op) || theirs(operand.RefOp) < theirs(op);
  }
  // A union joins the arguments of a call unless it is in parentheses of its own.
  static std::u16string Argument(const TOperand& operand) { return Grouped(operand, operand.RefOp == 0x10); }

  std::u16string TakeSpaces() {
    std::u16string s = std::move(stack_.PendingSpaces);
    stack_.PendingSpaces.clear();
    return s;
  }
  std::u16string Quoted(const std::u16string& text) {
    if (o_.MaxStringLength > 0 && static_cast<std::int32_t>(text.size()) > o_.MaxStringLength) {
      TTbnMessages::ThrowException(TbnErr{164}, {Doubled(text), std::u16string()});
    }
    return u"\"" + Doubled(text) + u"\"";
  }
  static std::u16string Doubled(const std::u16string& text) {
    std::u16string r;
    for (char16_t c : text) {
      r += c;
      if (c == u'"') r += c;
    }
    return r;
  }

  std::u16string Value(const TSingleFormulaValue& v) {
    switch (v.Kind) {
      case TFormulaValueKind::Number:
        return TFormulaMessages::FloatToString(v.Num);
      case TFormulaValueKind::StringValue:
        return Quoted(v.Text);
      case TFormulaValueKind::Boolean:
        return TokText(v.Num != 0 ? TFormulaToken::tokTrue : TFormulaToken::tokFalse);
      case TFormulaValueKind::Error:
        return std::u16string(TFormulaMessages::ErrString(static_cast<std::int32_t>(v.Num)));
      case TFormulaValueKind::Empty:
        return std::u16string();
      default:
        Unsupported(0x20);
    }
  }
  [[noreturn]] static void Unsupported(std::int32_t id) { XlsMessages::ThrowException(XlsErr{10}, {id}); }

  std::u16string Cell(std::int32_t row, std::int32_t col, bool rowAbs, bool colAbs) const {
    // row and col are 1-based absolute coordinates.
    if (o_.R1C1) {
      return TokText(TFormulaToken::tokRowMark) + Part(row, row_, rowAbs) +
             TokText(TFormulaToken::tokColMark) + Part(col, col_, colAbs);
    }
    if (row < 1 || row > TTbnConsts::Max_Rows() + 1 || col < 1 || col > TTbnConsts::Max_Columns() + 1)
      return std::u16string(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrRef));
    std::u16string r;
    if (colAbs) r += u'$';
    r += TCellAddress::EncodeColumn(col);
    if (rowAbs) r += u'$';
    r += TFormulaMessages::FloatToString(row);
    return r;
  }
  static std::u16string Part(std::int32_t value, std::int32_t base, bool absolute) {
    if (absolute) return TFormulaMessages::FloatToString(value);
    const std::int32_t offset = value - 1 - base;
    if (offset == 0) return std::u16string();
    return u"[" + TFormulaMessages::FloatToString(offset) + u"]";
  }

  std::u16string RefText(const TRefToken& t) const {
    return Cell(t.GetRow1(row_) + 1, t.GetCol1(col_) + 1, t.RowAbs, t.ColAbs);
  }
  std::u16string AreaText(const TAreaToken& t) const {
    const std::int32_t r1 = t.GetRow1(row_) + 1, r2 = t.GetRow2(row_) + 1;
    const std::int32_t c1 = t.GetCol1(col_) + 1, c2 = t.GetCol2(col_) + 1;
    const std::int32_t maxRow = TTbnConsts::Max_Rows() + 1, maxCol = TTbnConsts::Max_Columns() + 1;
    auto rowPart = [&](std::int32_t r, bool a) {
      return o_.R1C1 ? TokText(TFormulaToken::tokRowMark) + Part(r, row_, a)
                     : (a ? u"$" : u"") + TFormulaMessages::FloatToString(r);
    };
    auto colPart = [&](std::int32_t c, bool a) {
      return o_.R1C1 ? TokText(TFormulaToken::tokColMark) + Part(c, col_, a)
                     : (a ? u"$" : u"") + TCellAddress::EncodeColumn(c);
    };
    if (c1 == 1 && c2 == maxCol) {
      if (o_.R1C1 && r1 == r2 && t.Row1Abs == t.Row2Abs) return rowPart(r1, t.Row1Abs);
      return rowPart(r1, t.Row1Abs) + u":" + rowPart(r2, t.Row2Abs);
    }
    if (r1 == 1 && r2 == maxRow) {
      if (o_.R1C1 && c1 == c2 && t.Col1Abs == t.Col2Abs) return colPart(c1, t.Col1Abs);
      return colPart(c1, t.Col1Abs) + u":" + colPart(c2, t.Col2Abs);
    }
    return Cell(r1, c1, t.Row1Abs, t.Col1Abs) + u":" + Cell(r2, c2, t.Row2Abs, t.Col2Abs);
  }

  static std::u16string QuoteWhole(const std::u16string& text) {
    std::u16string r = u"'";
    for (char16_t c : text) {
      r += c;
      if (c == u'\'') r += c;
    }
    return r + u"'";
  }

  // The sheet part with its "!".
  std::u16string SheetPrefix(std::int32_t externSheet) const {
    const std::u16string ref(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrRef));
    if (externSheet < 0 || externSheet == 0xFFFF) return ref;
    if (!xls_->HasExternSheet(externSheet)) {
      TFormulaTextErrorsScope::Note();
      return ref;
    }
    std::int32_t s1 = 0, s2 = 0;
    bool external = false;
    std::u16string book, n1, n2;
    xls_->GetSheetsFromExternSheet(externSheet, s1, s2, external, book, n1, n2);
    // This workbook's own entry without a sheet needs no prefix; one whose sheet was deleted, or
    // never existed, has no name to show.
    if (!external && s1 == 0xFFFE && s2 == 0xFFFE) return std::u16string();
    if (!external && (s1 < 0 || s2 < 0 || s1 >= 0xFFFE || s2 >= 0xFFFE)) return ref;
    if (!external) {
      n1 = s1 >= 0 ? xls_->GetSheetName(s1 + 1) : std::u16string();
      n2 = s2 >= 0 ? xls_->GetSheetName(s2 + 1) : std::u16string();
    }
    // A name of the other workbook as a whole has no sheet: "[1]!Name".
    if (o_.ForXlsx && external && s1 >= 0xFFFE) n1 = n2 = std::u16string();
    std::u16string sheets = n1;
    if (n2 != n1 && !n2.empty()) sheets += u":" + n2;
    const std::u16string bookPart = external ? u"[" + BookText(externSheet, book) + u"]" : std::u16string();
    // The workbook part counts too: "[My Book.xlsx]Sheet1" is quoted as a whole.
    const std::u16string first = bookPart + n1;
    const bool plain = TCellAddress::QuoteSheet(first) == first && TCellAddress::QuoteSheet(n2) == n2;
    if (plain) return bookPart + sheets + u"!";
    return QuoteWhole(bookPart + sheets) + u"!";
  }

  std::u16string NameText(std::int32_t nameIndex) const {
    auto* names = dynamic_cast<INameRecordList*>(xls_);
    if (names == nullptr) return u" <Name> ";
    const std::u16string text = TXlsNamedRange::GetXlsxInternal(names->GetNameText(nameIndex - 1));
    const std::int32_t sheet = names->GetNameSheet(nameIndex - 1);
    return (sheet == 0 ? HiddenBookNamePrefix(*names, nameIndex - 1) : OtherSheetPrefix(sheet)) + text;
  }

  // A bare name reads as the formula's sheet's own name when that sheet has one spelled alike; the
  // workbook's name it hides then needs this workbook's "[0]!".
  std::u16string HiddenBookNamePrefix(INameRecordList& names, std::int32_t index) const {
    const std::int32_t current = TFormulaTextSheetScope::Current();
    if (current <= 0) return {};
    const std::int32_t hiding = names.GetNamedRangeIndex(names.GetNameText(index), current, false);
    return hiding >= 0 && hiding != index ? u"[0]!" : u"";
  }

  // The sheet of a name local to the 1-based sheet, when the formula written is not on that sheet.
  std::u16string OtherSheetPrefix(std::int32_t sheet) const {
    const std::int32_t current = TFormulaTextSheetScope::Current();
    if (current < 0 || sheet <= 0 || sheet == current || sheet > xls_->Get_SheetCount()) return {};
    return TCellAddress::QuoteSheet(xls_->GetSheetName(sheet)) + u"!";
  }

  // An add-in stored under a "_xlfn." internal name shows the name it is typed with; files keep the
  // internal name.
  std::u16string ShownFunctionName(const std::u16string& text) const {
    constexpr std::u16string_view prefix = TCellFunctionData::kFuturePrefix;
    if (o_.ForXlsx || xls_ == nullptr || text.size() <= prefix.size() ||
        String_ToUpperInvariant(std::u16string_view(text).substr(0, prefix.size())) !=
            String_ToUpperInvariant(prefix))
      return text;
    const TUserDefinedFunction* function = xls_->GetUserDefinedFunction(text);
    return function != nullptr ? function->Name : text;
  }

  std::u16string NameXText(const TNameXToken& t) const {
    // #N/A, as the binary save writes names its rules cannot hold and as such a name evaluates.
    if (!xls_->HasExternName(t.ExternSheet, t.NameIndex)) {
      TFormulaTextErrorsScope::Note();
      return std::u16string(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrNA));
    }
    std::u16string text, book;
    bool isAddin = false;
    std::int32_t nameSheet = 0;
    xls_->GetNamedRangeData(t.ExternSheet, t.NameIndex, text, isAddin, book, nameSheet);
    if (isAddin) return text;
    // Macros reach this workbook's names through its entry without a sheet: a name of the whole
    // workbook is then its bare text, not a reference error.
    if (t.ExternSheet >= 0) {
      std::int32_t s1 = 0, s2 = 0;
      bool external = false;
      std::u16string otherBook, n1, n2;
      xls_->GetSheetsFromExternSheet(t.ExternSheet, s1, s2, external, otherBook, n1, n2);
      if (nameSheet == 0 && !external && s1 == 0xFFFF && s2 == 0xFFFF) return text;
      // A sheet's own name reached through this workbook's entry without a sheet (as other
      // sheets' formulas use it) carries its sheet in the name record: the text needs it to
      // read back as the same name.
      if (nameSheet > 0 && !external && s1 == 0xFFFE && s2 == 0xFFFE)
        return TCellAddress::QuoteSheet(xls_->GetSheetName(nameSheet)) + u"!" +
               TCellAddress::QuoteSheet(text);
    }
    // Names of other workbooks and links (a DDE item such as "r1c1,r2c2") are quoted when their
    // text would not read back as one name.
    const std::u16string prefix = SheetPrefix(t.ExternSheet);
    if (prefix.empty()) return OtherSheetPrefix(nameSheet) + TCellAddress::QuoteSheet(text);
    return prefix + TCellAddress::QuoteSheet(text);
  }

  void Attr(TBaseParsedToken* token) {
    // The one-argument SUM attribute prints as the call it stands for.
    if (auto* sum = dynamic_cast<TBaseFunctionToken*>(token)) {
      Function(sum);
      return;
    }
    if (auto* space = dynamic_cast<TAttrSpaceToken*>(token)) {
      const std::u16string blanks(static_cast<std::size_t>(space->SpaceCount),
                                  (space->SpaceKind & 1) ? u'\n' : u' ');
      switch (space->SpaceKind) {
        case 0:
        case 1:
          stack_.PendingSpaces += blanks;
          break;
        case 2:
        case 3:
          stack_.PendingSpacesBeforeOpen += blanks;
          break;
        case 4:
        case 5:
          stack_.PendingSpacesBeforeClose += blanks;
          break;
        default:
          break;
      }
    }
  }

  void Function(TBaseFunctionToken* token) {
    const TCellFunctionData* data = token->GetFunctionData();
    const bool udf = data->Index() == 255;
    std::int32_t argCount = token->ArgCount - (udf ? 1 : 0);
    std::u16string name;
    if (!udf) name = o_.ForXlsx && data->FutureInXlsx() ? data->FutureName() : data->Name();
    std::u16string call = TakeSpaces() + name;
    std::u16string args;
    if (argCount > 0) {
      args = Argument(PopOperand());
      for (std::int32_t i = 1; i < argCount; ++i)
        args = Argument(PopOperand()) + TokText(TFormulaToken::tokArgSep) + args;
    }
    if (udf) {
      const std::u16string function = Pop();
      // A call of an error value has no text a package reader takes: the call is written as the error.
      const std::size_t start = function.find_first_not_of(u" \n");
      if (o_.ForXlsx && start != std::u16string::npos && function[start] == u'#') {
        TFormulaTextErrorsScope::Note();
        stack_.PendingSpacesBeforeOpen.clear();
        stack_.PendingSpacesBeforeClose.clear();
        Push(call + function.substr(start));
        return;
      }
      call += ShownFunctionName(function);
    }
    const std::u16string open = std::move(stack_.PendingSpacesBeforeOpen);
    const std::u16string close = std::move(stack_.PendingSpacesBeforeClose);
    stack_.PendingSpacesBeforeOpen.clear();
    stack_.PendingSpacesBeforeClose.clear();
    Push(call + open + u"(" + args + close + u")");
  }

  void One(TBaseParsedToken* token, std::u16string& start) {
    const std::int32_t base = token->GetBaseId();
    static constexpr std::u16string_view kOps[] = {u"+", u"-",  u"*", u"/",  u"^", u"&",
                                                   u"<", u"<=", u"=", u">=", u">", u"<>"};
    if (base >= 0x03 && base <= 0x0E) {
      // Operators of one level read from left to right: on the right, one as loose needs grouping.
      const TLevel level = base <= 0x04   ? TLevel::Add
                           : base <= 0x06 ? TLevel::Multiply
                           : base == 0x07 ? TLevel::Power
                           : base == 0x08 ? TLevel::Concat
                                          : TLevel::Compare;
      const TOperand b = PopOperand();
      const TOperand a = PopOperand();
      Push(Grouped(a, a.Level < level) + TakeSpaces() + std::u16string(kOps[base - 3]) +
               Grouped(b, b.Level <= level),
           level);
      return;
    }
    switch (base) {
      case 0x0F:
      case 0x10:
      case 0x11: {
        const TOperand b = PopOperand();
        const TOperand a = PopOperand();
        const TFormulaToken op = base == 0x0F
                                     ? TFormulaToken::tokIntersect
                                     : (base == 0x10 ? TFormulaToken::tokUnion : TFormulaToken::tokRange);
        const bool groupA = RefOperandGrouped(a, base, false);
        const bool groupB = RefOperandGrouped(b, base, true);
        Push(Grouped(a, groupA) + TakeSpaces() + TokText(op) + Grouped(b, groupB), TLevel::Reference, base);
        return;
      }
      case 0x12:
      case 0x13: {
        const TOperand a = PopOperand();
        Push(TakeSpaces() + (base == 0x12 ? u"+" : u"-") + Grouped(a, a.Level < TLevel::Sign), TLevel::Sign);
        return;
      }
      case 0x14: {
        const TOperand a = PopOperand();
        Push(Grouped(a, a.Level < TLevel::Percent) + TakeSpaces() + u"%", TLevel::Percent);
        return;
      }
      case 0x15: {
        const std::u16string a = Pop();
        const std::u16string open = std::move(stack_.PendingSpacesBeforeOpen);
        const std::u16string close = std::move(stack_.PendingSpacesBeforeClose);
        stack_.PendingSpacesBeforeOpen.clear();
        stack_.PendingSpacesBeforeClose.clear();
        Push(open + u"(" + a + close + u")");
        return;
      }
      case 0x16:
        Push(TakeSpaces());
        return;
      case 0x17:
        Push(TakeSpaces() + Quoted(static_cast<TStrDataToken*>(token)->GetData()));
        return;
      case 0x19:
        Attr(token);
        return;
      case 0x1A:
      case 0x1B:
        return;
      case 0x1C:
        Push(TakeSpaces() +
             std::u16string(TFormulaMessages::ErrString(static_cast<TErrDataToken*>(token)->GetData())));
        return;
      case 0x1D:
        Push(TakeSpaces() + TokText(static_cast<TBoolDataToken*>(token)->GetData()
                                        ? TFormulaToken::tokTrue
                                        : TFormulaToken::tokFalse));
        return;
      case 0x1E:
      case 0x1F:
        Push(TakeSpaces() +
             TFormulaMessages::FloatToString(static_cast<TDataToken*>(token)->Value.AsNumber()));
        return;
      case 0x20: {
        const auto* array = static_cast<TArrayDataToken*>(token);
        std::u16string text = u"{";
        const TFormulaValueGrid& grid = *array->Data;
        const std::size_t cols = grid.empty() ? 0 : grid[0].size();
        for (std::size_t r = 0; r < grid.size(); ++r) {
          if (r > 0) text += TokText(TFormulaToken::tokArrayRowSep);
          for (std::size_t c = 0; c < cols; ++c) {
            if (c > 0) text += TokText(TFormulaToken::tokArrayColSep);
            text += c < grid[r].size() ? Value(grid[r][c]) : std::u16string();
          }
        }
        Push(TakeSpaces() + text + u"}");
        return;
      }
      case 0x21:
      case 0x22:
        Function(static_cast<TBaseFunctionToken*>(token));
        return;
      case 0x23:
        Push(TakeSpaces() + NameText(static_cast<TNameToken*>(token)->NameIndex));
        return;
      case 0x24:
      case 0x2C:
        Push(TakeSpaces() + RefText(*static_cast<TRefToken*>(token)));
        return;
      case 0x25:
      case 0x2D:
        Push(TakeSpaces() + AreaText(*static_cast<TAreaToken*>(token)));
        return;
      case 0x26:
      case 0x27:
      case 0x28:
      case 0x29:
      case 0x2E:
      case 0x2F:
        return;
      case 0x2A:
      case 0x2B:
        Push(TakeSpaces() + std::u16string(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrRef)));
        return;
      case 0x39:
        Push(TakeSpaces() +
             (xls_ == nullptr ? std::u16string(u" <Name> ") : NameXText(*static_cast<TNameXToken*>(token))));
        return;
      case 0x3A:
      case 0x3B:
      case 0x3C:
      case 0x3D: {
        std::u16string text;
        if (xls_ == nullptr) {
          text = u" <Ref> ";
        } else if (token->Get_ExternSheet() == 0xFFFF) {
          text = std::u16string(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrRef));
        } else {
          text = SheetPrefix(token->Get_ExternSheet());
          if (base == 0x3A)
            text += RefText(*static_cast<TRefToken*>(token));
          else if (base == 0x3B)
            text += AreaText(*static_cast<TAreaToken*>(token));
          else
            text += std::u16string(TFormulaMessages::ErrString(TTbnFormulaErrorValue::ErrRef));
        }
        Push(TakeSpaces() + text);
        return;
      }
      case 0x01:
        start.clear();
        Push(u" <Ref> ");
        return;
      case 0x02:
        start.clear();
        Push(u" <Table> ");
        return;
      case -1: {
        auto* s = static_cast<TStructRefToken*>(token);
        std::u16string text = s->ExternSheet < 0
                                  ? s->GetText(o_.ForXlsx, xls_)
                                  : BookPrefix(s->ExternSheet) + s->GetText(o_.ForXlsx, nullptr);
        Push(TakeSpaces() + text);
        return;
      }
      default:
        Unsupported(base);
    }
  }

  std::u16string BookPrefix(std::int32_t externSheet) const {
    if (xls_ == nullptr) return std::u16string();
    std::int32_t s1 = 0, s2 = 0;
    bool external = false;
    std::u16string book, n1, n2;
    xls_->GetSheetsFromExternSheet(externSheet, s1, s2, external, book, n1, n2);
    return external ? u"[" + BookText(externSheet, book) + u"]" : std::u16string();
  }

  // Packages name another workbook by its link number, other texts by its file name.
  std::u16string BookText(std::int32_t externSheet, const std::u16string& book) const {
    if (!o_.ForXlsx) return book;
    const std::int32_t n = xls_->GetExternalLinkNumber(externSheet);
    return n < 0 ? book : IntToString(n);
  }

  std::int32_t row_;
  std::int32_t col_;
  TExcelFile* xls_;
  const TFormulaTextOptions& o_;
  TFormulaStack stack_;
  // Beside each text of stack_: how it groups (texts left empty).
  std::vector<TOperand> shapes_;
};

}  // namespace

TFormulaTextSheetScope::TFormulaTextSheetScope(std::int32_t sheet) : outer_(textSheet) { textSheet = sheet; }

TFormulaTextSheetScope::~TFormulaTextSheetScope() { textSheet = outer_; }

std::int32_t TFormulaTextSheetScope::Current() { return textSheet; }

TFormulaTextErrorsScope::TFormulaTextErrorsScope() : outer_(errorsScope) { errorsScope = this; }

TFormulaTextErrorsScope::~TFormulaTextErrorsScope() {
  errorsScope = outer_;
  if (any_) Note();
}

void TFormulaTextErrorsScope::Note() {
  if (errorsScope != nullptr) errorsScope->any_ = true;
}

std::u16string TFormulaConvertInternalToText::AsString(TParsedTokenList& tokens, std::int32_t cellRow,
                                                       std::int32_t cellCol, TExcelFile* xls,
                                                       const TFormulaTextOptions& options) {
  TFormulaTextOptions o = options;
  if (o.ForXlsx) o.R1C1 = false;
  return TWriter(cellRow, cellCol, xls, o).Run(tokens);
}

}  // namespace tabulon
