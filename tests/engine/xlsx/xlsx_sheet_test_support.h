#pragma once
// A worksheet over small workbook globals whose formulas are parsed and written by the formula
// layer, and what the sheet part tests need around it: a package holding one sheet, its parts read
// back, the sheet part read again, and a shared-string list the cell reader attaches to.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/model/cell_formulas.h"
#include "engine/model/cell_list.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/merged_cells.h"
#include "engine/model/row_cell_lists.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/package/zip.h"
#include "engine/records/encryption_data.h"
#include "engine/xlsx/xlsx_sheet_reader.h"
#include "engine/xlsx/xlsx_sheet_writer.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/formula/parser_workbook.h"
#include "tests/engine/xlsx/drawing_test_support.h"

namespace tabulon::test {

// The part's positions are the order strings were added to the table; Attach takes a reference
// as the real list does.
class TListStrings : public IXlsxCellStrings {
 public:
  TListStrings(TSST& sst, TExcelFile* workbook) : sst_(sst), workbook_(workbook) {}
  void Define(const std::u16string& text) {
    TSSTEntry* e = sst_.AddString(TRichString(text), workbook_);
    list_.push_back(e);
    holds_.push_back(e);
  }
  TSSTEntry* Attach(std::int64_t index) override {
    if (index < 0 || index >= static_cast<std::int64_t>(list_.size())) XlsMessages::ThrowException(XlsErr{4});
    list_[static_cast<std::size_t>(index)]->AddRef();
    return list_[static_cast<std::size_t>(index)];
  }
  TSSTEntry* Add(const TRichString& text) override { return sst_.AddString(text, workbook_); }
  ~TListStrings() override {
    for (TSSTEntry* e : holds_) e->ReleaseRef();
  }

 private:
  TSST& sst_;
  TExcelFile* workbook_;
  std::vector<TSSTEntry*> list_;
  std::vector<TSSTEntry*> holds_;
};

struct TSheetWorld {
  TSheetWorld() : globals(&workbook), strings(globals.Get_SST(), &workbook) {}

  std::unique_ptr<TSheet> NewSheet() {
    auto sheet = std::make_unique<TWorkSheet>(&globals, TGuid());
    sheet->EnsureRequiredRecords();
    WithFormulas(*sheet);
    return sheet;
  }
  void WithFormulas(TSheet& sheet) {
    sheet.Cells =
        std::make_unique<TCellList>(&globals, sheet.Columns.get(), &sheet, std::make_unique<TCellFormulas>());
    sheet.Cells->Set_Notes(&sheet.Notes);
  }
  TXlsxSheetLoadContext LoadContext() {
    TXlsxSheetLoadContext c;
    c.Workbook = &workbook;
    c.Strings = &strings;
    c.MergedCells = &merged;
    c.Hyperlinks = &links;
    return c;
  }
  TXlsxSheetSaveContext SaveContext() {
    TXlsxSheetSaveContext c;
    c.Workbook = &workbook;
    c.MergedCells = &merged;
    c.Hyperlinks = &links;
    return c;
  }
  // Numbers the shared strings for writing, as the shared-strings part does before the sheets.
  void NumberStrings() {
    std::int64_t total = 0;
    globals.Get_SST().PrepareToSave(false, total);
  }

  testing::TParserWorkbook workbook;
  TWorkbookGlobals globals;
  TListStrings strings;
  TMergedCellsList merged;
  THLinkList links;
};

inline std::string Narrow(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// What the writer writes inside a root element, as text.
template <typename F>
std::string WriteInside(F body) {
  rtl::TMemoryStream ms;
  {
    TOpenXmlWriter w(nullptr, true, TOpenXmlNamespaces::GetNamespaces(false));
    w.CreatePart(ms, false);
    w.WriteStartElement(u"root", u"", u"", false);
    body(w);
    w.WriteEndElement();
    w.Close();
  }
  return std::string(ms.Bytes().begin(), ms.Bytes().end());
}

constexpr char16_t kWorkbookUri[] = u"/xl/workbook.xml";

// A package of a workbook part and the sheet at position 1 (and any parts the sheet relates to);
// extra writes more before the workbook part is closed.
template <typename F>
std::vector<std::uint8_t> SavePackage(TSheet& sheet, const TXlsxSheetSaveContext& context, F extra,
                                      bool strict = false) {
  rtl::TMemoryStream package;
  {
    TOpenXmlWriter w(&package, true, TOpenXmlNamespaces::GetNamespaces(strict));
    w.CreatePart(kWorkbookUri, u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    w.CreateRelationshipFromUri(u"/", w.Namespaces().OfficeDocumentRelType, 1);
    w.WriteStartDocument(u"workbook", true);
    extra(w);
    w.WriteStartElement(u"sheets", false);
    w.WriteStartElement(u"sheet", false);
    w.WriteAtt(u"name", u"Sheet1");
    w.WriteAtt(u"sheetId", std::int32_t{1});
    w.WriteRelationship(u"id", 1);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndDocument();
    TXlsxSheetWriter(w, context).WriteSheet(sheet, 1, kWorkbookUri);
    w.Close();
  }
  return {package.Bytes().begin(), package.Bytes().end()};
}

inline std::vector<std::uint8_t> SavePackage(TSheet& sheet, const TXlsxSheetSaveContext& context) {
  return SavePackage(sheet, context, [](TOpenXmlWriter&) {});
}

inline std::string PartText(const std::vector<std::uint8_t>& bytes, const std::u16string& name) {
  rtl::TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ms.SetPosition(0);
  TZippyReader zip;
  zip.Open(ms, false);
  std::unique_ptr<rtl::TStream> s;
  try {
    s = zip.GetFile(name);
  } catch (const rtl::Exception&) {
    return {};  // no such part
  }
  if (s == nullptr) return {};
  std::string text(static_cast<std::size_t>(s->GetSize()), '\0');
  s->Read(text.data(), static_cast<std::int32_t>(text.size()));
  return text;
}

// The sheet of the package read into a new sheet of the world.
inline std::unique_ptr<TSheet> ReadPackage(const std::vector<std::uint8_t>& bytes, TSheetWorld& world,
                                           const TXlsxSheetLoadContext& context) {
  rtl::TMemoryStream ms;
  ms.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  ms.SetPosition(0);
  bool strict = false;
  TOpenXmlReader r(ms, true, nullptr, u"t.xlsx", 0, false, true, strict);
  bool macro = false, isTemplate = false;
  r.SelectWorkbook(macro, isTemplate);
  auto sheet = TXlsxSheetReader::ReadSheetPart(r, u"rId1", &world.globals, TGuid(), context);
  return sheet;
}

// A reader standing on the first element of the text.
class TXmlText {
 public:
  explicit TXmlText(const std::string& xml) {
    stream_.Write(xml.data(), static_cast<std::int32_t>(xml.size()));
    stream_.SetPosition(0);
    reader_ = std::make_unique<TOpenXmlReader>(stream_);
    reader_->NextTag();
  }
  TOpenXmlReader& Reader() { return *reader_; }

 private:
  rtl::TMemoryStream stream_;
  std::unique_ptr<TOpenXmlReader> reader_;
};

}  // namespace tabulon::test
