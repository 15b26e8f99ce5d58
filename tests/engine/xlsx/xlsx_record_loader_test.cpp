// The load order over a fake model and fake part readers: names parsed once every sheet is known,
// a name that cannot be parsed read as #REF! with one warning (or raised), no sheet an error.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/shared_string_table.h"
#include "engine/storage/file_props.h"
#include "engine/xlsx/xlsx_record_loader.h"
#include "engine/xlsx/xlsx_workbook_part.h"
#include "package_test_support.h"

#include "tests/support/process_slots.h"

using namespace tabulon;
using namespace tabulon::test;

namespace {

class TFakeLoadModel final : public IXlsxLoadModel {
 public:
  std::vector<std::string> Log;
  std::vector<std::u16string> SheetNames;
  std::vector<std::u16string> Formulas;  // per name, as set
  TFileProps Props;
  TKeptPackageParts Kept;
  TSST Strings;
  bool Raise = false;

  void SetWorkbookPart(const TXlsxWorkbookPart& part, bool) override {
    Log.push_back("workbook");
    for (const TXlsxSheetEntry& s : part.Sheets) SheetNames.push_back(s.Name);
    // One empty slot per defined name. The setters index with at(), so a name set before this
    // call, or one out of range, throws.
    Formulas.assign(part.Names.size(), u"");
  }
  TFileProps& FileProps() override { return Props; }
  TKeptPackageParts& KeptPackageParts() override { return Kept; }
  TSST& SST() override { return Strings; }
  TExcelFile* Workbook() override { return nullptr; }
  // A text "Sheet!ref" parses when the sheet is known.
  void SetNameFormula(std::int32_t name, const std::u16string& text, std::int32_t sheet) override {
    // Takes the text before the exclamation mark as the sheet; without one the whole text is taken
    // and matches no sheet unless it is a sheet's name.
    const std::u16string book = text.substr(0, text.find(u'!'));
    bool known = false;
    for (const std::u16string& s : SheetNames) known = known || s == book;
    if (!known) throw ETabulonException(u"cannot parse");
    // Appends the sheet index the loader passed, as one digit, so it can be checked: A!$B$2 with
    // sheet 1 becomes "A!$B$2 @1". This works for indexes 0 to 9.
    Formulas.at(static_cast<std::size_t>(name)) =
        text + u" @" + std::u16string(1, static_cast<char16_t>(u'0' + sheet));
  }
  void SetNameFormulaToRefError(std::int32_t name) override {
    Formulas.at(static_cast<std::size_t>(name)) = u"#REF!";
  }
  bool InvalidNamesRaise() override { return Raise; }
  void CompleteGlobals() override { Log.push_back("globals"); }
  void CreateSheets(std::int32_t count) override { Log.push_back("sheets " + std::to_string(count)); }
};

class TFakeReaders final : public IXlsxPartReaders {
 public:
  // Holds a reference to the model's log, so the model has to be declared before the readers and
  // outlive them.
  explicit TFakeReaders(std::vector<std::string>& log) : log_(log) {}
  void ReadStyles(TOpenXmlReader&) override { log_.push_back("styles"); }
  void ReadSharedStrings(TOpenXmlReader&, TSST&) override { log_.push_back("strings"); }
  void ReadSheet(TOpenXmlReader&, std::int32_t sheet, const std::u16string& id) override {
    log_.push_back("sheet " + std::to_string(sheet) + " " + rtl::Utf16ToUtf8(id));
  }

 private:
  std::vector<std::string>& log_;
};

// The package holds the workbook part and nothing else. That is enough because the fake readers
// log their calls without opening the parts they are asked for.
TReadPackage Workbook(const std::string& children) {
  return TReadPackage({{u"/xl/workbook.xml", kWorkbookContentType,
                        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
                            children + "</workbook>"}},
                      {WorkbookRel()});
}

// The three names cover a sheet other than the first, a sheet that does not exist, and a name
// local to a sheet. localSheetId is a 0-based position, so 1 means sheet B, not the sheet with
// sheetId 1.
const std::string kTwoSheets =
    "<sheets><sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"B\" sheetId=\"2\" "
    "r:id=\"rId2\"/></sheets>"
    "<definedNames><definedName name=\"Later\">B!$A$1</definedName>"
    "<definedName name=\"Bad\" localSheetId=\"1\">Nowhere!$A$1</definedName>"
    "<definedName name=\"Local\" localSheetId=\"1\">A!$B$2</definedName></definedNames>";

}  // namespace

TEST(XlsxRecordLoader, LoadsInOrderAndParsesNamesWithEverySheetKnown) {
  TReadPackage p = Workbook(kTwoSheets);
  TFakeLoadModel model;
  TFakeReaders readers(model.Log);
  std::vector<std::u16string> warnings;
  // Held in an optional so that the listener can be removed right after the load, before the
  // checks.
  std::optional<morvane::testing::TErrorHandlerScope> listening(
      std::in_place, [&](const TTabulonErrorInfo& e) {
        if (e.ErrorKind() == TabulonError::XlsxInvalidName)
          warnings.push_back(static_cast<const TXlsxInvalidNameError&>(e).Text2 + u": " + e.Message());
      });
  TXlsxRecordLoader loader(p.Reader(), model, readers, u"t.xlsx");
  const bool macro = loader.Load();
  listening.reset();
  EXPECT_FALSE(macro);
  // The sheets are created before the strings are read, and both come before the first sheet's
  // content. The relationship ids in the log show that each sheet is read by its own id.
  EXPECT_EQ(model.Log, (std::vector<std::string>{"workbook", "styles", "globals", "sheets 2", "strings",
                                                 "sheet 0 rId1", "sheet 1 rId2"}));
  // A name without localSheetId is passed with sheet 0. The bad one in the middle is replaced and
  // does not stop the name after it.
  EXPECT_EQ(model.Formulas, (std::vector<std::u16string>{u"B!$A$1 @0", u"#REF!", u"A!$B$2 @1"}));
  EXPECT_EQ(warnings, std::vector<std::u16string>{u"Bad: Error in Worksheet name: \"Bad\". Token Id: 0x00"});
  // All three property sets are there after the load although the package was given no part for
  // them.
  ASSERT_TRUE(model.Props.Core && model.Props.Extended && model.Props.Custom);
}

TEST(XlsxRecordLoader, InvalidNamesRaiseWhenAskedAndNoSheetIsAnError) {
  {
    TReadPackage p = Workbook(kTwoSheets);
    TFakeLoadModel model;
    // The same workbook as above, but now the failed parse of "Bad" has to reach the caller.
    model.Raise = true;
    TFakeReaders readers(model.Log);
    TXlsxRecordLoader loader(p.Reader(), model, readers, u"t.xlsx");
    EXPECT_THROW(loader.Load(), ETabulonException);
  }
  TReadPackage p = Workbook("<sheets/>");
  TFakeLoadModel model;
  TFakeReaders readers(model.Log);
  TXlsxRecordLoader loader(p.Reader(), model, readers, u"t.xlsx");
  // An empty sheets element is refused with an error code instead of giving a workbook without
  // sheets.
  EXPECT_EQ(XlsErrCode([&] { loader.Load(); }), 4);
}
