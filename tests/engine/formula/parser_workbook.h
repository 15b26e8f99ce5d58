/*
 * Keeps a small workbook in public vectors and answers the formula engine's lookups from them.
 * Reading text turns sheet, book and name spellings into positions in Entries and Names, adding
 * what is missing where the call allows it; writing text turns those positions back into
 * spellings. Nothing here removes an element, so a position once handed out stays valid. Mind the
 * bases: sheets count from 1 for callers but from 0 inside an entry, and name positions count from
 * 0 or 1 depending on the method.
 */
#pragma once
// A workbook that knows sheet names, external-sheet entries, defined names, external and add-in
// names and tables: what formula text needs to be read and written back.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/rich_string.h"
#include "engine/core/table_definition.h"
#include "engine/core/tbn_strings.h"
#include "engine/formula/formula_lookups.h"
#include "engine/formula/function_cache.h"
#include "tests/engine/support/fake_excel_file.h"

namespace tabulon::testing {

class TParserWorkbook : public TFakeExcelFile, public INameRecordList, public IFormulaTables {
 public:
  // An entry takes one of three shapes: sheets of this workbook (Sheet1 and Sheet2), sheets of
  // another one (Book, Name1 and Name2), or the add-in entry, which uses only Names.
  struct TEntry {
    std::u16string Book;  // empty: this workbook
    bool Addin = false;
    // In an entry of this workbook a negative value is a special sheet code stored by AddSheetRef;
    // in the other two shapes -1 just means unused.
    int Sheet1 = -1;  // 0-based, this workbook only
    int Sheet2 = -1;
    std::u16string Name1, Name2;  // as written, other workbooks only
    std::vector<std::u16string> Names;
  };
  struct TName {
    std::u16string Text;
    // Counts from 1 when the name belongs to a sheet, unlike Sheet1 in TEntry.
    int Sheet = 0;  // 0: global
    bool Addin = false;
  };
  struct TTable {
    int Sheet = 1;
    // Held by pointer, so what GetTable returns stays valid when Tables grows and moves its
    // elements.
    std::shared_ptr<TTableDefinition> Def;
  };

  std::vector<std::u16string> Sheets{u"Sheet1", u"Sheet2", u"Sheet3"};
  std::vector<TEntry> Entries;
  std::vector<TName> Names;
  std::vector<TTable> Tables;
  bool AllowUnknown = false;
  // Handed out by address, so the pointer is good only as long as this workbook lives.
  TFunctionCache Cache;

  static bool Same(std::u16string_view a, std::u16string_view b) {
    return String_ToUpperInvariant(a) == String_ToUpperInvariant(b);
  }

  void AddTable(const std::u16string& name, int sheet, int top, int left, int bottom, int right,
                const std::vector<std::u16string>& columns) {
    auto def = std::make_shared<TTableDefinition>();
    def->Name = name;
    def->Range = TXlsCellRange::Create(top, left, bottom, right);
    def->HasHeaderRow = true;
    // Columns are numbered from 1 here, while ColumnFromPos in GetStringFromCell takes positions
    // from 0.
    for (std::size_t i = 0; i < columns.size(); ++i)
      def->AddColumn(TTableColumnDefinition::Create(columns[i], static_cast<int>(i) + 1));
    Tables.push_back(TTable{sheet, def});
  }
  // Returns the 0-based position. Duplicates are not checked: a second name with the same text and
  // sheet is stored, but lookups by text keep finding the first.
  int AddNameText(const std::u16string& text, int sheet = 0) {
    Names.push_back(TName{text, sheet});
    return static_cast<int>(Names.size()) - 1;
  }

  // ---- Sheets and external sheets ----
  std::int32_t Get_SheetCount() override { return static_cast<std::int32_t>(Sheets.size()); }
  // With three sheets, 1 to 3 give a name, while 0 and 4 give an empty text.
  std::u16string GetSheetName(std::int32_t sheetIndex) override {
    return sheetIndex >= 1 && sheetIndex <= static_cast<int>(Sheets.size()) ? Sheets[sheetIndex - 1] : u"";
  }
  std::int32_t GetSheetIndex(const std::u16string& name, bool) override {
    for (std::size_t i = 0; i < Sheets.size(); ++i)
      if (Same(Sheets[i], name)) return static_cast<int>(i) + 1;
    return -1;
  }
  TFunctionCache* Get_FunctionCache() override { return &Cache; }
  std::u16string FileName = u"book.xls";
  std::u16string Get_ActiveFileName() override { return FileName; }
  bool Get_AllowEnteringUnknownFunctionsAndNames() override { return AllowUnknown; }
  bool Get_OptionsDates1904() override { return false; }

  std::int32_t GetExternSheet(const std::u16string& sheets, bool, bool, bool) override {
    bool local = false;
    std::int32_t sheet = -1;
    return GetExternSheet(sheets, true, false, false, false, local, sheet);
  }
  // Splits the text into book, first sheet and last sheet, then finds or adds the entry.
  // "Sheet2:Sheet3" becomes sheets 1 and 2 of this workbook; "[Other.xls]S" becomes Book
  // "Other.xls" with S as both names. On -1 isLocal and localSheet are left untouched.
  std::int32_t GetExternSheet(const std::u16string& sheets, bool, bool, bool, bool, bool& isLocal,
                              std::int32_t& localSheet) override {
    TEntry e;
    std::u16string rest = sheets;
    if (!rest.empty() && rest[0] == u'[') {
      const std::size_t close = rest.find(u']');
      if (close == std::u16string::npos) return -1;
      e.Book = rest.substr(1, close - 1);
      rest = rest.substr(close + 1);
    }
    const std::size_t colon = rest.find(u':');
    // Without a colon the length is npos, so n1 is the whole text and a single sheet becomes a
    // range from itself to itself.
    const std::u16string n1 = rest.substr(0, colon);
    const std::u16string n2 = colon == std::u16string::npos ? n1 : rest.substr(colon + 1);
    if (e.Book.empty()) {
      // A sheet that is not found comes back as -1 and turns into -2 here, which the check for
      // negative values catches.
      e.Sheet1 = GetSheetIndex(n1, false) - 1;
      e.Sheet2 = GetSheetIndex(n2, false) - 1;
      if (e.Sheet1 < 0 || e.Sheet2 < 0) return -1;
    } else {
      e.Name1 = n1;
      e.Name2 = n2;
    }
    isLocal = e.Book.empty();
    localSheet = e.Sheet1;
    // Reusing an equal entry keeps one index for one reference. Sheets of this workbook were
    // resolved to numbers, so their case does not matter; Book, Name1 and Name2 must match
    // exactly.
    for (std::size_t i = 0; i < Entries.size(); ++i) {
      const TEntry& x = Entries[i];
      if (!x.Addin && x.Book == e.Book && x.Sheet1 == e.Sheet1 && x.Sheet2 == e.Sheet2 &&
          x.Name1 == e.Name1 && x.Name2 == e.Name2)
        return static_cast<int>(i);
    }
    Entries.push_back(e);
    return static_cast<int>(Entries.size()) - 1;
  }
  void GetSheetsFromExternSheet(std::int32_t externSheet, std::int32_t& sheet1, std::int32_t& sheet2,
                                bool& externalSheet, std::u16string& book, std::u16string& name1,
                                std::u16string& name2) override {
    // A bad index throws through at(), a negative one too, because the cast makes it huge.
    const TEntry& e = Entries.at(static_cast<std::size_t>(externSheet));
    sheet1 = e.Sheet1;
    sheet2 = e.Sheet2;
    externalSheet = !e.Book.empty();
    book = e.Book;
    name1 = e.Name1;
    name2 = e.Name2;
  }
  // Sheet codes 0xFFFE and 0xFFFF are kept as the file's signed words (-2, -1).
  std::int32_t AddSheetRef(std::int32_t code) override {
    if (code < 0xFFFE) return -1;
    const std::int32_t sheet = static_cast<std::int16_t>(code);
    // The add-in entry also has an empty Book and -1 in both sheets, just like the entry for
    // 0xFFFF; only the Addin test tells them apart.
    for (std::size_t i = 0; i < Entries.size(); ++i)
      if (!Entries[i].Addin && Entries[i].Book.empty() && Entries[i].Sheet1 == sheet &&
          Entries[i].Sheet2 == sheet)
        return static_cast<int>(i);
    TEntry e;
    e.Sheet1 = e.Sheet2 = sheet;
    Entries.push_back(e);
    return static_cast<int>(Entries.size()) - 1;
  }

  // ---- Names ----
  std::int32_t GetNamedRangeIndex(std::u16string_view name, std::int32_t sheet, bool searchGlobal) override {
    // Names of the sheet come first, so they hide a global name with the same text. The test for
    // sheet > 0 leaves global names to the second loop, which runs only on request.
    for (std::size_t i = 0; i < Names.size(); ++i)
      if (Names[i].Sheet == sheet && sheet > 0 && Same(Names[i].Text, name)) return static_cast<int>(i);
    if (searchGlobal)
      for (std::size_t i = 0; i < Names.size(); ++i)
        if (Names[i].Sheet == 0 && Same(Names[i].Text, name)) return static_cast<int>(i);
    return -1;
  }
  std::u16string GetNameText(std::int32_t index) override {
    return Names.at(static_cast<std::size_t>(index)).Text;
  }
  std::int32_t GetNameCount() override { return static_cast<std::int32_t>(Names.size()); }
  bool IsAddinName(std::int32_t index) override { return Names.at(static_cast<std::size_t>(index)).Addin; }
  std::int32_t GetNameSheet(std::int32_t index) override {
    return Names.at(static_cast<std::size_t>(index)).Sheet;
  }
  // Looks in exactly the given scope, without falling back to global names, and returns a 1-based
  // position with 0 for not found, unlike GetNamedRangeIndex.
  std::int32_t FindNamedRange(const std::u16string& name, std::int32_t sheet) override {
    for (std::size_t i = 0; i < Names.size(); ++i)
      if (Names[i].Sheet == sheet && Same(Names[i].Text, name)) return static_cast<int>(i) + 1;
    return 0;
  }
  std::int32_t AddEmptyName(const std::u16string& name, std::int32_t sheet, std::int32_t) override {
    return AddNameText(name, sheet);
  }
  // All add-in names share a single entry, made on first use. Both results count from 0.
  void EnsureAddInExternalName(const std::u16string& name, std::int32_t& externSheet,
                               std::int32_t& nameIndex) override {
    std::size_t i = 0;
    while (i < Entries.size() && !Entries[i].Addin) ++i;
    if (i == Entries.size()) {
      TEntry e;
      e.Addin = true;
      Entries.push_back(e);
    }
    externSheet = static_cast<int>(i);
    nameIndex = EnsureExternName(externSheet, name);
  }
  // Reuses a global name with this text as it stands, without setting its Addin flag; only a name
  // created here is marked.
  void EnsureAddInInternalName(const std::u16string& name, bool, std::int32_t& nameIndex) override {
    nameIndex = GetNamedRangeIndex(name, 0, true);
    if (nameIndex < 0) {
      nameIndex = AddNameText(name);
      Names.back().Addin = true;
    }
  }
  std::int32_t EnsureExternName(std::int32_t externSheet, const std::u16string& name) override {
    auto& names = Entries.at(static_cast<std::size_t>(externSheet)).Names;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (Same(names[i], name)) return static_cast<int>(i);
    names.push_back(name);
    return static_cast<int>(names.size()) - 1;
  }
  // Takes a 1-based name position, unlike the 0-based results of EnsureExternName and AddNameText;
  // 0 wraps to a huge index and throws. The null result means that only the name's text is known,
  // not its formula.
  TParsedTokenList* GetNamedRangeData(std::int32_t externSheet, std::int32_t nameIndex,
                                      std::u16string& nameText, bool& isAddin, std::u16string& book,
                                      std::int32_t& nameSheet) override {
    const TEntry& e = Entries.at(static_cast<std::size_t>(externSheet));
    isAddin = e.Addin;
    book = e.Book;
    nameSheet = 0;
    if (e.Book.empty() && !e.Addin)
      nameText = Names.at(static_cast<std::size_t>(nameIndex) - 1).Text;
    else
      nameText = e.Names.at(static_cast<std::size_t>(nameIndex) - 1);
    return nullptr;
  }
  TUserDefinedFunctionContainer* GetUserDefinedFunctionFromDisplayName(const std::u16string&) override {
    return nullptr;
  }

  // ---- Tables ----
  // Header cells hold the column names.
  TRichString GetStringFromCell(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    for (const TTable& t : Tables) {
      const TXlsCellRange& r = t.Def->Range;
      // The range may be wider than the column list, so the column is also held to ColumnCount:
      // with Left 1 and two columns, column 3 of the header row is empty.
      if (t.Sheet == sheet && row == r.Top && col >= r.Left && col - r.Left < t.Def->ColumnCount())
        return TRichString(t.Def->ColumnFromPos(col - r.Left).Name);
    }
    return TRichString();
  }
  const TTableDefinition* GetTable(std::u16string_view name) override {
    for (const TTable& t : Tables)
      if (Same(t.Def->Name, name)) return t.Def.get();
    return nullptr;
  }
  std::int32_t GetTableSheet(std::u16string_view name) override {
    for (const TTable& t : Tables)
      if (Same(t.Def->Name, name)) return t.Sheet;
    return -1;
  }
  std::u16string GetTableName(std::int32_t sheet, std::int32_t row, std::int32_t col) override {
    for (const TTable& t : Tables) {
      const TXlsCellRange& r = t.Def->Range;
      // Both ends belong to the range: for rows 10 to 20, row 20 is inside and row 21 is not.
      if (t.Sheet == sheet && row >= r.Top && row <= r.Bottom && col >= r.Left && col <= r.Right)
        return t.Def->Name;
    }
    return u"";
  }
};

}  // namespace tabulon::testing
