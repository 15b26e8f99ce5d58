/*
 * Turns the bracketed part of a table reference into section flags and column ids, works out the
 * cells those stand for, and writes the text back. TArgsReader fills a token's Args from text;
 * ResolveColumnIds later fills in the ids left at -1, and GetArea combines sections and columns
 * into one rectangle of the sheet. Evaluation and TTableRefRelease both go through GetArea, so an
 * ordinary reference that replaces a structured one covers the same cells. ArgsText is the reverse
 * of the reader and depends on how it leaves empty names and spacing flags. Ids survive a column
 * rename, while the stored names are those last read from text.
 */
#include "engine/formula/struct_ref_token.h"

#include <array>

#include "engine/core/address.h"
#include "engine/core/excel_file.h"
#include "engine/core/formula_messages.h"
#include "engine/core/messages.h"
#include "engine/core/table_definition.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/aggregate_policy.h"
#include "engine/formula/calc_context.h"
#include "engine/formula/constant_tokens.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/reference_tokens.h"

namespace tabulon {

namespace {

// Pairs a section's spelling with its TStructRefSection bit, for reading in AnalyzeRef and writing
// in ArgsText.
struct TKeyword {
  std::u16string_view Text;
  std::uint8_t Section;
};
// ArgsText writes sections in the order of this table, not as typed: [#Totals],[#Data] comes back
// as [#Data],[#Totals].
constexpr std::array<TKeyword, 5> kKeywords{{{u"#All", srAll},
                                             {u"#Headers", srHeaders},
                                             {u"#Data", srData},
                                             {u"#Totals", srTotals},
                                             {u"#This Row", srThisRow}}};

bool IsWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0; }

// Folds ASCII letters only, which is enough for the keywords above. Table names are compared
// through String_FoldCase instead.
bool SameNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Drops each escaping apostrophe and keeps the character after it as it is, so It''s becomes It's
// and '#1 becomes #1.
std::u16string Unescape(std::u16string_view text) {
  std::u16string r;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\'') {
      // An apostrophe at the very end has nothing to escape and is dropped.
      if (++i >= text.size()) break;
    }
    r += text[i];
  }
  return r;
}

// Gives null both for a null workbook and for one that does not implement IFormulaTables, so
// callers need a single check.
IFormulaTables* TablesOf(TExcelFile* xls) { return dynamic_cast<IFormulaTables*>(xls); }

// One-pass reader over a specifier, the text between the outer brackets. It holds text and
// tableName by reference, so both must outlive it, and pos_ and args_ are not reset, so an
// instance serves one Read.
class TArgsReader {
 public:
  TArgsReader(const std::u16string& text, TExcelFile* workbook, std::int32_t sheet,
              const TTableDefinition* table, const std::u16string& tableName)
      : text_(text), workbook_(workbook), sheet_(sheet), table_(table), tableName_(tableName) {}

  // Accepts three shapes: a bare name or keyword (Price), a list of bracketed items
  // ([#Headers],[Price]), and either a bare name or bracketed items after @.
  TStructRefArgs Read() {
    // Starts with the full column span, so a specifier that names only sections, or nothing,
    // covers the whole width of the table.
    if (table_ != nullptr && table_->ColumnCount() > 0) {
      args_.FirstColumnId = table_->ColumnFromPos(0).Id;
      args_.LastColumnId = table_->ColumnFromPos(table_->ColumnCount() - 1).Id;
    } else {
      // -1 marks an id as unresolved; ResolveColumnIds looks it up once a table is at hand.
      args_.FirstColumnId = -1;
      args_.LastColumnId = -1;
    }
    // Sections stays 0 here, which GetArea takes as the data rows.
    if (text_.empty()) return args_;
    if (SkipWhitespace()) args_.SpaceInsideBrackets = true;
    if (pos_ < text_.size()) {
      if (text_[pos_] == u'@') {
        // A lone @ sets just the flag and leaves the full column span, meaning this row across the
        // whole table.
        args_.Sections |= srThisRow;
        ++pos_;
        SkipWhitespace();
        if (pos_ < text_.size() && text_[pos_] == u'[')
          ReadTags();
        else if (pos_ < text_.size())
          AnalyzeRef(Unescape(std::u16string_view(text_).substr(pos_)), true, false);
      } else if (text_[pos_] == u'[') {
        ReadTags();
      } else {
        // Without brackets the rest of the text is one item. It is unescaped here because
        // AnalyzeRef expects plain text; ReadBetweenBrackets does the same for bracketed items.
        AnalyzeRef(Unescape(std::u16string_view(text_).substr(pos_)), true, false);
      }
    }
    // Space at either end sets the same flag, so which side had it is not kept.
    if (IsWhite(text_.back())) args_.SpaceInsideBrackets = true;
    return args_;
  }

 private:
  // What ReadTags consumed last; it decides which character may follow.
  enum class Kind { None, Comma, Colon, Item };

  bool SkipWhitespace() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && IsWhite(text_[pos_])) ++pos_;
    return pos_ > start;
  }
  std::u16string Whole() const { return tableName_ + u"[" + text_ + u"]"; }
  // Must be called before pos_ moves past c. The position is the zero-based index in the whole
  // reference: in T1[[A]x] the x is at 3 in the specifier, and 3 + 2 + 1 gives 6.
  [[noreturn]] void Unexpected(char16_t c) const {
    TTbnMessages::ThrowException(
        TbnErr{14}, {std::u16string(1, c), static_cast<std::int32_t>(pos_ + tableName_.size() + 1), Whole()});
  }

  // Expects pos_ just after the opening bracket and leaves it just after the closing one. An
  // apostrophe makes the next character literal, so a']b] yields a]b. Text that ends before a
  // closing bracket raises error 18.
  std::u16string ReadBetweenBrackets() {
    std::u16string item;
    while (pos_ < text_.size()) {
      char16_t c = text_[pos_++];
      if (c == u']') return item;
      if (c == u'\'') {
        if (pos_ >= text_.size()) break;
        c = text_[pos_++];
      }
      item += c;
    }
    TTbnMessages::ThrowException(TbnErr{18}, {Whole()});
  }

  // Reads items separated by commas or a single colon. For [#Headers],[Qty]:[Price] the first item
  // sets a section, Qty becomes both first and last column, and Price, read after the colon,
  // replaces the last.
  void ReadTags() {
    Kind previous = Kind::None;
    bool colonSeen = false;
    while (true) {
      SkipWhitespace();
      if (pos_ >= text_.size()) return;
      const char16_t c = text_[pos_];
      if (c == u',') {
        if (previous != Kind::Item) Unexpected(c);
        ++pos_;
        // Only noted here, for writing the text back; the loop's SkipWhitespace does the skipping.
        if (pos_ < text_.size() && IsWhite(text_[pos_])) args_.SpaceAfterComma = true;
        previous = Kind::Comma;
      } else if (c == u':') {
        if (previous != Kind::Item || colonSeen) Unexpected(c);
        ++pos_;
        colonSeen = true;
        previous = Kind::Colon;
      } else if (c == u'[') {
        // Two items in a row need a separator between them, so [A][B] is refused at the second
        // bracket.
        if (previous == Kind::Item) Unexpected(c);
        ++pos_;
        const std::u16string item = ReadBetweenBrackets();
        AnalyzeRef(item, !colonSeen, colonSeen);
        previous = Kind::Item;
      } else {
        Unexpected(c);
      }
    }
  }

  // Takes an item already unescaped. Keywords are tried first; anything else is a column name,
  // which must exist when a table is given and gets id -1 when none is.
  void AnalyzeRef(const std::u16string& item, bool isFirst, bool isRangeEnd) {
    for (const TKeyword& k : kKeywords) {
      if (SameNoCase(item, k.Text)) {
        args_.Sections |= k.Section;
        return;
      }
    }
    std::int32_t id = -1;
    if (table_ != nullptr) {
      id = table_->ColumnFromName(item, workbook_, sheet_).Id;
      // Column ids start at 1 here, so a lower one means that the table has no such column.
      if (id < 1) TTbnMessages::ThrowException(TbnErr{197}, {item, Whole()});
    }
    if (isFirst) {
      args_.FirstColumnId = id;
      args_.FirstColumnName = item;
    }
    // A single column fills both ids but leaves LastColumnName empty. ColumnNames, ArgsText and
    // ResolveColumnIds read that empty name as "no range": [Qty] gives Qty as first name, no last
    // name, and equal ids.
    args_.LastColumnId = id;
    if (isRangeEnd) args_.LastColumnName = item;
  }

  const std::u16string& text_;
  TExcelFile* workbook_;
  std::int32_t sheet_;
  const TTableDefinition* table_;
  const std::u16string& tableName_;
  std::size_t pos_ = 0;
  TStructRefArgs args_;
};

// Adds one item to a specifier being built. The first goes in bare, and brackets are put round it
// when a second arrives: Price stays Price, but #Headers followed by Price becomes
// [#Headers],[Price].
void AppendArg(std::u16string& text, bool& any, bool& bracketed, const std::u16string& item, bool isRangeEnd,
               bool spaceAfterComma) {
  if (!any) {
    text = item;
    // Bare outer spaces would be read back as spacing inside the brackets rather than as part of
    // the name, so such a name is bracketed even when alone.
    if (!item.empty() && (IsWhite(item.front()) || IsWhite(item.back()))) {
      text = u"[" + item + u"]";
      bracketed = true;
    }
    any = true;
    return;
  }
  if (!bracketed && text != u"@") {
    text = u"[" + text + u"]";
    bracketed = true;
  }
  if (text != u"@") text += isRangeEnd ? u":" : (spaceAfterComma ? u", " : u",");
  text += u"[" + item + u"]";
}

}  // namespace

// Uses the member TableName throughout, since the parameter has been moved from by the time the
// body runs.
TStructRefToken::TStructRefToken(TExcelFile* xls, std::int32_t externSheet, std::u16string tableName,
                                 const std::u16string& specifierText, const std::u16string& formulaText,
                                 std::int32_t parsePos, bool readingXlsx)
    : TBaseParsedToken(0), ExternSheet(externSheet), TableName(std::move(tableName)) {
  // Args keeps its default ids of 0, which ResolveColumnIds does not count as unresolved, so the
  // ids have to be set before the token is evaluated.
  if (readingXlsx) return;
  // Tables of other workbooks are not reachable here: their ids stay unresolved.
  if (externSheet >= 0) {
    // The names are kept as written, and the ids of -1 make the first evaluation that reaches the
    // table look them up there.
    Args = ParseArgs(specifierText, nullptr, -1, nullptr, TableName);
    return;
  }
  IFormulaTables* tables = TablesOf(xls);
  const TTableDefinition* table = tables != nullptr ? tables->GetTable(TableName) : nullptr;
  if (table == nullptr) TTbnMessages::ThrowException(TbnErr{15}, {TableName, parsePos, formulaText});
  Args = ParseArgs(specifierText, xls, tables->GetTableSheet(TableName), table, TableName);
}

TStructRefArgs TStructRefToken::ParseArgs(const std::u16string& text, TExcelFile* workbook,
                                          std::int32_t sheet, const TTableDefinition* table,
                                          const std::u16string& tableName) {
  return TArgsReader(text, workbook, sheet, table, tableName).Read();
}

std::int32_t TStructRefToken::GetTableXls(TExcelFile* xls, TExcelFile*& tableXls) const {
  tableXls = xls;
  // A null xls passes through as a null tableXls with kNoError, so callers must check the workbook
  // as well as the code.
  if (ExternSheet < 0 || xls == nullptr) return kNoError;
  std::u16string book;
  std::int32_t sheet1 = 0;
  std::int32_t sheet2 = 0;
  const std::int32_t code = ParseExternSheet(*xls, ExternSheet, book, sheet1, sheet2);
  if (code != kNoError) {
    tableXls = nullptr;
    return code;
  }
  // An empty book name means the entry points into xls itself, which tableXls already holds.
  if (!book.empty()) tableXls = xls->GetSupportingFile(book);
  return kNoError;
}

// Finds the workbook, then the table, then the area, and returns an error value at the first step
// that fails. With isRef it answers with the address range; otherwise policy aggregates the cells.
// EvaluateRef passes a null policy, so the isRef branch has to return before policy is used.
TFormulaValue TStructRefToken::EvaluateRefOrValue(bool isRef, TWorkbookInfo& context, TBaseAggregate* policy,
                                                  TCalcState& state, TCalcStack stack) {
  TExcelFile* tableXls = nullptr;
  const std::int32_t code = GetTableXls(context.Xls, tableXls);
  if (code != kNoError) return TFormulaValue(static_cast<TTbnFormulaErrorValue>(code));
  IFormulaTables* tables = TablesOf(tableXls);
  if (tables == nullptr) {
    // A workbook without a table model cannot answer: say so rather than give a silent #N/A.
    context.AddUnsupported(TUnsupportedKind::Token, u"structured reference " + TableName);
    return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
  }
  const TTableDefinition* table = tables->GetTable(TableName);
  if (table == nullptr) return TFormulaValue(TTbnFormulaErrorValue::ErrNA);
  const std::int32_t sheet = tables->GetTableSheet(TableName);
  // Column ids are resolved once, then kept.
  ResolveColumnIds(Args, *table, tableXls, sheet);
  TXlsCellRange area;
  // context.Row is 0-based while GetArea and table ranges are 1-based, hence the + 1.
  const std::int32_t error = GetArea(*table, tableXls, sheet, context.Row + 1, area);
  if (error != kNoError) return TFormulaValue(static_cast<TTbnFormulaErrorValue>(error));
  const std::int32_t row1 = area.Top;
  const std::int32_t row2 = area.Bottom;
  const std::int32_t col1 = area.Left;
  const std::int32_t col2 = area.Right;
  if (isRef) {
    return TFormulaValue::Create(TAddress::Create(tableXls, sheet, row1, col1),
                                 TAddress::Create(tableXls, sheet, row2, col2), true);
  }
  // The table may be in another workbook, so the aggregation runs on a copy pointed at it and the
  // caller's context keeps its own workbook.
  std::unique_ptr<TWorkbookInfo> copy = context.ShallowClone();
  copy->SetXls(tableXls);
  return policy->Agg(*copy, sheet, sheet, row1, col1, row2, col2, state, stack);
}

// Leaves ids that are already 0 or more alone. With no names the result is the table's first and
// last columns; with a first name only, both ids are that column. The first id has to be settled
// before the last, which may copy it.
void TStructRefToken::ResolveColumnIds(TStructRefArgs& args, const TTableDefinition& table,
                                       TExcelFile* tableXls, std::int32_t sheet) {
  const std::int32_t count = table.ColumnCount();
  if (args.FirstColumnId < 0) {
    args.FirstColumnId = !args.FirstColumnName.empty()
                             ? table.ColumnFromName(args.FirstColumnName, tableXls, sheet).Id
                             : (count > 0 ? table.ColumnFromPos(0).Id : -1);
  }
  if (args.LastColumnId < 0) {
    if (!args.LastColumnName.empty())
      args.LastColumnId = table.ColumnFromName(args.LastColumnName, tableXls, sheet).Id;
    else if (!args.FirstColumnName.empty())
      args.LastColumnId = args.FirstColumnId;
    else
      args.LastColumnId = count > 0 ? table.ColumnFromPos(count - 1).Id : -1;
  }
}

// Picks the rows from the sections, then the columns from the ids. area is written only on
// success. For a table in B3:D10 with header and totals rows, [Qty] with Qty in column C gives
// rows 4 to 9 of column C.
std::int32_t TStructRefToken::GetArea(const TTableDefinition& table, TExcelFile* tableXls, std::int32_t sheet,
                                      std::int32_t row, TXlsCellRange& area) const {
  constexpr auto kRef = static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrRef);
  const std::uint8_t sections = Args.Sections == 0 ? std::uint8_t(srData) : Args.Sections;
  const std::int32_t top = table.Range.Top;
  const std::int32_t bottom = table.Range.Bottom;
  const std::int32_t dataTop = top + (table.HasHeaderRow ? 1 : 0);
  const std::int32_t dataBottom = bottom - (table.HasTotalsRow ? 1 : 0);
  std::int32_t row1 = 0;
  std::int32_t row2 = 0;
  // The order of these tests is the precedence: #All overrides the rest, and this row counts only
  // when no other section is set.
  if ((sections & srAll) != 0) {
    row1 = top;
    row2 = bottom;
  } else if ((sections & srData) != 0) {
    // Beside #Data a missing header or totals row is no error: without a header dataTop equals
    // top, so the area is just the data. Asked for without #Data, a missing header row gives
    // #REF!.
    row1 = (sections & srHeaders) != 0 ? top : dataTop;
    row2 = (sections & srTotals) != 0 ? bottom : dataBottom;
  } else if ((sections & srHeaders) != 0) {
    if (!table.HasHeaderRow) return kRef;
    row1 = row2 = top;
  } else if ((sections & srTotals) != 0) {
    if (!table.HasTotalsRow) return kRef;
    row1 = row2 = bottom;
  } else if ((sections & srThisRow) != 0) {
    // Here row is the 1-based sheet row of the formula, not an index within the table.
    if (row < dataTop || row > dataBottom) return static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrValue);
    row1 = row2 = row;
  } else {
    return kRef;
  }
  // Resolves a copy because the method is const and may be called on a token that was never
  // evaluated.
  TStructRefArgs args = Args;
  ResolveColumnIds(args, table, tableXls, sheet);
  const std::int32_t col1 = args.FirstColumnId < 0 ? -1 : table.ColumnInGridFromId(args.FirstColumnId);
  const std::int32_t col2 = args.LastColumnId < 0 ? -1 : table.ColumnInGridFromId(args.LastColumnId);
  if (col1 < 0 || col2 < 0) return kRef;
  area = TXlsCellRange::Create(row1, col1, row2, col2);
  return kNoError;
}

TFormulaValue TStructRefToken::Evaluate(TParsedTokenList&, TWorkbookInfo& context, TBaseAggregate* policy,
                                        TCalcState& state, TCalcStack stack) {
  return EvaluateRefOrValue(false, context, policy, state, stack);
}

TFormulaValue TStructRefToken::EvaluateRef(TParsedTokenList&, TWorkbookInfo& context, TCalcState& state,
                                           TCalcStack stack) {
  return EvaluateRefOrValue(true, context, nullptr, state, stack);
}

// The counterpart of the reader's apostrophe handling: Tax#[x] becomes Tax'#'[x']. Outside xlsx
// text @ stands for this row, so there it is escaped in names too.
std::u16string TStructRefToken::Escape(const std::u16string& item, bool forXlsx, bool isColumn) {
  if (!isColumn) return item;
  std::u16string r;
  for (char16_t c : item) {
    if (c == u'#' || c == u'\'' || c == u'[' || c == u']' || (c == u'@' && !forXlsx)) r += u'\'';
    r += c;
  }
  return r;
}

// Writes the specifier out with the names as written and parses it again against the table, which
// looks up every id afresh. Args is assigned only after ParseArgs returns, so a name that is not
// found leaves it unchanged.
bool TStructRefToken::TakeColumnIds(const TTableDefinition& table, TExcelFile* workbook, std::int32_t sheet) {
  std::int32_t error = kNoError;
  const std::u16string specifier = ArgsText(true, nullptr, nullptr, -1, error);
  if (error != kNoError) return false;
  try {
    Args = ParseArgs(specifier, workbook, sheet, &table, TableName);
  } catch (const ETabulonException&) {
    return false;
  }
  return true;
}

const TTableDefinition* TStructRefToken::LocalTable(TExcelFile* xls, std::int32_t& sheet) const {
  IFormulaTables* tables = ExternSheet < 0 ? TablesOf(xls) : nullptr;
  const TTableDefinition* table = tables != nullptr ? tables->GetTable(TableName) : nullptr;
  sheet = table != nullptr ? tables->GetTableSheet(TableName) : -1;
  return table;
}

std::u16string TStructRefToken::GetText(bool forXlsx, TExcelFile* xls) const {
  std::int32_t sheet = -1;
  const TTableDefinition* table = LocalTable(xls, sheet);
  return GetText(forXlsx, table, xls, sheet);
}

bool TStructRefToken::ColumnNames(TExcelFile* xls, std::u16string& first, std::u16string& last) const {
  std::int32_t sheet = -1;
  const TTableDefinition* table = LocalTable(xls, sheet);
  return ColumnNames(table, xls, sheet, first, last);
}

bool TStructRefToken::ColumnNames(const TTableDefinition* table, TExcelFile* tableXls, std::int32_t sheet,
                                  std::u16string& first, std::u16string& last) const {
  first = Args.FirstColumnName;
  last = Args.LastColumnName;
  // With no column named, no table or an unresolved id there is nothing to look up, and the
  // written names stand.
  if (first.empty() || table == nullptr || Args.FirstColumnId < 0) return true;
  std::u16string firstNow = table->ColumnFromId(Args.FirstColumnId, tableXls, sheet).Name;
  std::u16string lastNow =
      last.empty() ? std::u16string() : table->ColumnFromId(Args.LastColumnId, tableXls, sheet).Name;
  // An empty name means the id is no longer in the table. Both names are checked before either
  // output is overwritten, so a failure leaves the written names in place.
  if (firstNow.empty() || (!last.empty() && lastNow.empty())) return false;
  first = std::move(firstNow);
  last = std::move(lastNow);
  return true;
}

std::u16string TStructRefToken::GetText(bool forXlsx, const TTableDefinition* table, TExcelFile* tableXls,
                                        std::int32_t sheet) const {
  std::int32_t error = kNoError;
  const std::u16string args = ArgsText(forXlsx, table, tableXls, sheet, error);
  // The error text stands in for the whole reference, table name included.
  if (error != kNoError) return std::u16string(TFormulaMessages::ErrString(error));
  return GetTextWithArgs(args);
}

// Rebuilds the specifier from Args: sections first, then columns. Columns are written only if one
// was named, so the full span filled in by default stays out of the text.
std::u16string TStructRefToken::ArgsText(bool forXlsx, const TTableDefinition* table, TExcelFile* tableXls,
                                         std::int32_t sheet, std::int32_t& errorCode) const {
  errorCode = kNoError;
  std::u16string text;
  bool any = false;
  bool bracketed = false;
  for (const TKeyword& k : kKeywords) {
    if ((Args.Sections & k.Section) == 0) continue;
    const std::u16string keyword(k.Section == srThisRow && !forXlsx ? std::u16string_view(u"@") : k.Text);
    AppendArg(text, any, bracketed, keyword, false, Args.SpaceAfterComma);
  }
  if (!Args.FirstColumnName.empty()) {
    std::u16string first;
    std::u16string last;
    if (!ColumnNames(table, tableXls, sheet, first, last)) {
      errorCode = static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrRef);
      return std::u16string(TFormulaMessages::ErrString(errorCode));
    }
    AppendArg(text, any, bracketed, Escape(first, forXlsx, true), false, Args.SpaceAfterComma);
    if (!last.empty())
      AppendArg(text, any, bracketed, Escape(last, forXlsx, true), true, Args.SpaceAfterComma);
  }
  // Space goes on both sides whichever side had it: a specifier typed with only a leading space
  // gets a trailing one as well.
  if (Args.SpaceInsideBrackets) return u" " + text + u" ";
  return text;
}

std::u16string TStructRefToken::GetTextWithArgs(const std::u16string& specifier) const {
  bool blank = true;
  for (char16_t c : specifier)
    if (!IsWhite(c)) blank = false;
  // A specifier of spaces alone, as ArgsText gives for empty Args with SpaceInsideBrackets set, is
  // written as plain empty brackets.
  if (blank) return TableName + u"[]";
  return TableName + u"[" + specifier + u"]";
}

bool TStructRefToken::Same(const TBaseParsedToken* other) const {
  // The cast below needs other to be a TStructRefToken, so the base comparison has to come first.
  if (!TBaseParsedToken::Same(other)) return false;
  const auto* o = static_cast<const TStructRefToken*>(other);
  const TStructRefArgs& a = Args;
  const TStructRefArgs& b = o->Args;
  const auto same = [](std::u16string_view x, std::u16string_view y) {
    return String_Equals(x, y, OrdinalIgnoreCase);
  };
  // Table names as the table cache compares them: every letter's case folded.
  return ExternSheet == o->ExternSheet && String_FoldCase(TableName) == String_FoldCase(o->TableName) &&
         a.Sections == b.Sections && a.FirstColumnId == b.FirstColumnId && a.LastColumnId == b.LastColumnId &&
         same(a.FirstColumnName, b.FirstColumnName) && same(a.LastColumnName, b.LastColumnName);
}

// Shares ownership of the definition, so it stays readable after the workbook drops the table. xls
// is not owned and must outlive this object.
TTableRefRelease::TTableRefRelease(std::shared_ptr<const TTableDefinition> table, TExcelFile* xls,
                                   std::int32_t sheet, std::function<std::int32_t()> externSheet)
    : table_(std::move(table)), xls_(xls), sheet_(sheet), externSheetOf_(std::move(externSheet)) {}

const std::u16string& TTableRefRelease::TableName() const { return table_->Name; }

// Apply depends on the type check here when it casts a matching token to TStructRefToken without
// testing it again.
bool TTableRefRelease::Names(const TBaseParsedToken& token) const {
  const auto* reference = dynamic_cast<const TStructRefToken*>(&token);
  return reference != nullptr && reference->ExternSheet < 0 &&
         String_FoldCase(reference->TableName) == String_FoldCase(table_->Name);
}

bool TTableRefRelease::Holds(const TParsedTokenList& tokens) const {
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i)
    if (Names(*tokens.GetToken(i))) return true;
  return false;
}

bool TTableRefRelease::Apply(TParsedTokenList& tokens, const TPlace& place) const {
  bool any = false;
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    if (!Names(*tokens.GetToken(i))) continue;
    // Built in full before the swap, because it reads the token that is about to be replaced.
    TTokenPtr replacement = Replacement(static_cast<const TStructRefToken&>(*tokens.GetToken(i)), place);
    tokens.MoveTo(i);
    tokens.ReplaceToken(std::move(replacement));
    any = true;
  }
  return any;
}

// Asks GetArea for the cells, then picks a token by three questions: one cell or several, the
// table's own sheet or another, fixed position or offsets. For [Qty] over C4:C9 on the same sheet
// the result is $C$4:$C$9.
TTokenPtr TTableRefRelease::Replacement(const TStructRefToken& reference, const TPlace& place) const {
  constexpr std::uint8_t kRows = srAll | srData | srHeaders | srTotals;
  // Follows the precedence in GetArea: this row matters only when no other section is set.
  const bool thisRow = (reference.Args.Sections & srThisRow) != 0 && (reference.Args.Sections & kRows) == 0;
  const TTableDefinition& table = *table_;
  const auto error = [](std::int32_t code) -> TTokenPtr {
    // #REF! becomes a reference token, while other codes such as #VALUE! become an error constant.
    if (code == static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrRef))
      return MakeToken<TRefToken>(0x2A, 0, 0, false, false);
    return MakeToken<TErrDataToken>(static_cast<TTbnFormulaErrorValue>(code));
  };
  // A formula evaluated from other cells reads this row where it is evaluated: its columns are
  // found from the first data row. Without a row of its own nothing is read.
  if (thisRow && place.Row < 0 && !place.Offsets)
    return error(static_cast<std::int32_t>(TTbnFormulaErrorValue::ErrRef));
  // GetArea wants a 1-based row, so place.Row 4 is passed as 5. With offsets the first data row
  // merely gets past its range check; the row found is replaced by offset 0 below.
  const std::int32_t row =
      thisRow && !place.Offsets ? place.Row + 1 : table.Range.Top + (table.HasHeaderRow ? 1 : 0);
  TXlsCellRange area;
  const std::int32_t code = reference.GetArea(table, xls_, sheet_, row, area);
  if (code != kNoError) return error(code);
  // Areas are 1-based and reference tokens 0-based: cell C5 is row 4, column 2.
  const std::int32_t r1 = area.Top - 1, c1 = area.Left - 1, r2 = area.Bottom - 1, c2 = area.Right - 1;
  const bool single = r1 == r2 && c1 == c2;
  // Only this row gets a relative row; columns are absolute in every case.
  const bool rowAbs = !thisRow;
  // Offsets count from the cell evaluating the formula: that very row.
  const std::int32_t firstRow = thisRow && place.Offsets ? 0 : r1;
  const std::int32_t lastRow = thisRow && place.Offsets ? 0 : r2;
  // A place without a sheet has Sheet 0, which matches no 1-based sheet, so its references name
  // the table's sheet explicitly.
  if (place.Sheet == sheet_) {
    if (thisRow && place.Offsets) {
      if (single) return MakeToken<TRefNToken>(0x2C, firstRow, c1, false, true, TGridSize::Current);
      return MakeToken<TAreaNToken>(0x2D, firstRow, c1, false, true, lastRow, c2, false, true,
                                    TGridSize::Current);
    }
    if (single) return MakeToken<TRefToken>(0x24, r1, c1, rowAbs, true);
    return MakeToken<TAreaToken>(0x25, r1, c1, rowAbs, true, r2, c2, rowAbs, true);
  }
  // Asked for on first need and then kept for later replacements; the member is mutable because
  // this method is const.
  if (externSheet_ < 0) externSheet_ = externSheetOf_();
  if (thisRow && place.Offsets) {
    if (single)
      return MakeToken<TRef3dNToken>(0x3A, externSheet_, firstRow, c1, false, true, TGridSize::Current);
    return MakeToken<TArea3dNToken>(0x3B, externSheet_, firstRow, c1, false, true, lastRow, c2, false, true,
                                    TGridSize::Current);
  }
  if (single) return MakeToken<TRef3dToken>(0x3A, externSheet_, r1, c1, rowAbs, true);
  return MakeToken<TArea3dToken>(0x3B, externSheet_, r1, c1, rowAbs, true, r2, c2, rowAbs, true);
}

// Tokens with an ExternSheet entry are passed over, since rename speaks for tables of the
// formula's own workbook.
bool RenameTableRefs(TParsedTokenList& tokens, const std::function<bool(std::u16string&)>& rename,
                     bool apply) {
  bool renamed = false;
  for (std::int32_t i = 0; i < tokens.Get_Count(); ++i) {
    auto* reference = dynamic_cast<TStructRefToken*>(tokens.GetToken(i));
    if (reference == nullptr || reference->ExternSheet >= 0) continue;
    // rename works on a copy, so the token changes only after it answers true and apply is set.
    std::u16string name = reference->TableName;
    if (!rename(name)) continue;
    renamed = true;
    // When only asking, the first match settles the answer.
    if (!apply) return true;
    reference->TableName = std::move(name);
  }
  return renamed;
}

}  // namespace tabulon
