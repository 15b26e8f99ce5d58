/*
 * Converts between the workbook's string table and the shared-strings part. Writing goes through
 * the table in its save order, and reading appends items in file order, because cells know a
 * string only by its position. One rich-string reader serves each item, gathering plain and run
 * texts into a single string and noting where formatted runs begin. Run fonts come from a font
 * reader passed in from outside, and content of the root that is not an item is kept on the table.
 */
#include "engine/xlsx/xlsx_shared_strings.h"

#include <vector>

#include "engine/core/rich_string.h"
#include "engine/core/xls_messages.h"
#include "engine/model/shared_string_table.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/future_storage.h"
#include "engine/styles/apply_format.h"
#include "engine/xlsx/xlsx_style_elements.h"

namespace tabulon {

void WriteSST(TOpenXmlWriter& writer, TExcelFile& workbook, TSST& sst, std::int32_t sheetCount) {
  if (sst.Get_Count() == 0) return;
  const TOpenXmlNamespaces& ns = writer.Namespaces();
  writer.CreatePart(TOpenXmlNamespaces::SharedStringsUri, kSharedStringsContentType);
  writer.CreateRelationshipFromUri(TOpenXmlNamespaces::WorkbookUri, ns.SharedStringsRelType, sheetCount + 1);

  std::int64_t totalRefs = 0;
  const std::vector<TSSTEntry*> order = sst.PrepareToSave(false, totalRefs);
  writer.WriteStartDocument(u"sst", false);
  // count is the number of uses and uniqueCount the number of items: one text used by five cells
  // gives 5 and 1.
  writer.WriteAtt(u"count", static_cast<std::uint32_t>(totalRefs));
  writer.WriteAtt(u"uniqueCount", static_cast<std::int32_t>(order.size()));
  for (const TSSTEntry* entry : order) {
    const std::u16string& text = entry->Value.Data;
    if (text.size() > static_cast<std::size_t>(kMaxSharedStringLength))
      XlsMessages::ThrowException(XlsErr{60}, {text, kMaxSharedStringLength});
    writer.WriteStartElement(u"si", false);
    writer.WriteRichText(entry->Value, workbook);
    writer.WriteEndElement();
  }
  // Kept unknown elements follow the items, so they do not shift any item's position.
  writer.WriteFutureStorage(sst.FutureStorage.get());
  writer.WriteEndDocument();
}

// The apply flags record which properties the element stated; if none was set, the run counts as
// unformatted.
bool TXlsxStylesRunFontReader::ReadRunFont(TOpenXmlReader& reader, TTbnFont& font) {
  TTbnApplyFont apply = TTbnApplyFont::Create();
  TXlsxFontReaderWriter::ReadFont(reader, font, apply);
  return !apply.Get_IsEmpty();
}

namespace {

// Enters the element the reader stands on; false (and moved past it) for an empty one.
bool EnterStringItem(TOpenXmlReader& r, std::u16string& end) {
  // The raw name is taken before moving on, since the caller needs it to recognise the matching
  // end tag.
  end = r.RecordRawName();
  const bool empty = r.Get_IsSimpleTag();
  r.NextTag();
  return !empty;
}

}  // namespace

// Builds the item in local variables and assigns result at the end. An empty element gives an
// empty string, not an error.
void TXlsxSharedStringsReader::LoadRichStringFromXml(TOpenXmlReader& r, TRichString& result) {
  std::u16string text;
  std::vector<TRTFRun> runs;
  std::u16string end;
  if (EnterStringItem(r, end)) {
    while (!r.AtEndElement(end)) {
      const std::u16string& name = r.RecordLocalName();
      if (name == u"t") {
        // Most items are one plain text: it is taken as it is read.
        if (text.empty())
          text = r.ReadValueAsString();
        else
          text += r.ReadValueAsString();
      } else if (name == u"r") {
        // A run starts at the length of the text so far: after "ab" the next run starts at 2,
        // counted in UTF-16 units.
        const auto start = static_cast<std::int32_t>(text.size());
        // Each run starts again from the default font, so properties do not carry over from the
        // run before it.
        TTbnFont font = default_font_;
        // Stays true once an rPr has set something. Below, ReadRunFont is the left operand of the
        // or, so it runs and moves past the element even when this is already true.
        bool formatted = false;
        std::u16string runEnd;
        if (EnterStringItem(r, runEnd)) {
          while (!r.AtEndElement(runEnd)) {
            const std::u16string& child = r.RecordLocalName();
            if (child == u"t")
              text += r.ReadValueAsString();
            else if (child == u"rPr")
              formatted = fonts_.ReadRunFont(r, font) || formatted;
            else
              r.FinishTagAndIgnoreChildren();
          }
        }
        if (formatted) runs.push_back(TRTFRun::Create(start, font));
      } else {
        // rPh and phoneticPr carry readings, not text of the item.
        r.FinishTagAndIgnoreChildren();
      }
    }
  }
  result = TRichString(std::move(text), runs);
}

void TXlsxSharedStringsReader::ReadSST(TOpenXmlReader& r, TSST& sst, TExcelFile* workbook) {
  r.SelectSST();
  while (r.NextTag()) {
    if (r.AtEndElement()) continue;
    if (r.RecordLocalName() != u"sst") {
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    std::u16string end;
    if (!EnterStringItem(r, end)) return;
    while (!r.AtEndElement(end)) {
      if (r.RecordLocalName() == u"si") {
        // An item is loaded even when it is empty, because leaving one out would shift the
        // positions of those after it.
        TRichString item;
        LoadRichStringFromXml(r, item);
        sst.LoadXml(workbook, item);
      } else {
        TFutureStorage::Add(sst.FutureStorage, std::make_unique<TFutureStorageRecord>(r.GetXml()));
      }
    }
    return;
  }
}

}  // namespace tabulon
