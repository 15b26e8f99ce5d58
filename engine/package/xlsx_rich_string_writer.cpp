/*
 * Writes a string as a single t element or, when it carries formatting runs, as a row of r
 * elements that each hold font properties and a piece of the text. Both string kinds are first
 * turned into the same list of runs, and one shared method cuts the text along it. Fonts go
 * through the writer's FontWriter, which has to be set before a string with runs is written.
 */
#include "engine/package/xlsx_rich_string_writer.h"

#include <algorithm>
#include <vector>

#include "engine/core/excel_file.h"
#include "engine/core/rich_string.h"
#include "engine/core/tabulon_exception.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/excel_string.h"

namespace tabulon {

void TXlsxRichStringWriter::WriteRichOrPlainText(TOpenXmlWriter& writer, TExcelFile& workbook,
                                                 const TExcelString& text) {
  if (text.Get_HasRichText())
    WriteRichText(writer, workbook, text);
  else
    WriteT(writer, text.Data);
}

void TXlsxRichStringWriter::WriteRichOrPlainText(TOpenXmlWriter& writer, TExcelFile& /*workbook*/,
                                                 const TRichString& text) {
  std::vector<TRichTextRun> runs;
  runs.reserve(static_cast<std::size_t>(text.Get_RTFRunCount()));
  for (const TRTFRun& r : text.Runs()) runs.push_back({r.FirstChar, r.Font});
  WriteRichText(writer, runs, text.Value());
}

void TXlsxRichStringWriter::WriteRichText(TOpenXmlWriter& writer, TExcelFile& workbook,
                                          const TExcelString& text) {
  std::vector<TRichTextRun> runs;
  if (text.RichRuns != nullptr) {
    const std::vector<std::uint8_t>& b = *text.RichRuns;
    // Each group is two little-endian 16-bit numbers: 05 00 02 00 means font 2 from character 5.
    // An incomplete group at the end is ignored.
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4) {
      const std::int32_t first = b[i] | (b[i + 1] << 8);
      const std::int32_t font = b[i + 2] | (b[i + 3] << 8);
      runs.push_back({first, workbook.GetFont(font)});
    }
  }
  WriteRichText(writer, runs, text.Data);
}

void TXlsxRichStringWriter::WriteRichText(TOpenXmlWriter& writer, std::span<const TRichTextRun> runs,
                                          std::u16string_view text) {
  if (runs.empty()) {
    WriteT(writer, text);
    return;
  }
  const auto length = static_cast<std::int32_t>(text.size());
  auto piece = [&](std::int32_t from, std::int32_t to) {
    from = std::clamp(from, 0, length);
    to = std::clamp(to, from, length);
    return text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  };
  // With a first run at 6, "Hello World" gives "Hello " an r of its own without rPr. A start past
  // the end is cut to the length, so the whole text lands here.
  if (runs[0].FirstChar > 0) {
    writer.WriteStartElement(u"r");
    WriteT(writer, piece(0, runs[0].FirstChar));
    writer.WriteEndElement();
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Runs at 0 and 5 in 11 characters cover 0 to 4 and 5 to 10. Of two runs with the same start
    // only the later one gets text.
    const std::int32_t end = i + 1 < runs.size() ? runs[i + 1].FirstChar : length;
    // Runs out of order or past the end give no characters and are left out like empty ones.
    if (end <= runs[i].FirstChar || runs[i].FirstChar >= length) continue;
    writer.WriteStartElement(u"r");
    WriteRPr(writer, runs[i].Font);
    WriteT(writer, piece(runs[i].FirstChar, end));
    writer.WriteEndElement();
  }
}

void TXlsxRichStringWriter::WriteT(TOpenXmlWriter& writer, std::u16string_view text) {
  writer.WriteElement(u"t", text, true);
}

void TXlsxRichStringWriter::WriteRPr(TOpenXmlWriter& writer, const TTbnFont& font) {
  if (writer.FontWriter == nullptr)
    throw ETabulonException(u"Writing the fonts of rich-text runs needs the workbook writer's font writer.");
  // The start tag is held back, so a font writer that writes nothing leaves no rPr behind.
  writer.WriteStartElement(u"rPr");
  writer.FontWriter->WriteFont(writer, font);
  writer.WriteEndElement();
}

}  // namespace tabulon
