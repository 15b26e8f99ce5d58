// The theme part: writer and reader of the theme model, with unknown XML kept at six levels.
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/future_storage.h"
#include "engine/shapes/theme.h"
#include "engine/shapes/theme_fonts.h"
#include "engine/styles/theme_record.h"
#include "engine/xlsx/xlsx_drawing.h"

namespace tabulon {

namespace {

constexpr char16_t kThemeContentType[] = u"application/vnd.openxmlformats-officedocument.theme+xml";
constexpr char16_t kThemeManagerContentType[] =
    u"application/vnd.openxmlformats-officedocument.themeManager+xml";

// The effect styles of a theme that was not read from a file, exactly as written since ever.
constexpr char16_t kDefaultEffectStyles[] =
    u"\t\t\t<a:effectStyleLst>\r\n"
    u"\t\t\t\t<a:effectStyle>\r\n"
    u"\t\t\t\t\t<a:effectLst>\r\n"
    u"\t\t\t\t\t\t<a:outerShdw blurRad=\"40000\" dist=\"20000\" dir=\"5400000\" rotWithShape=\"0\">\r\n"
    u"\t\t\t\t\t\t\t<a:srgbClr val=\"000000\">\r\n"
    u"\t\t\t\t\t\t\t\t<a:alpha val=\"38000\" />\r\n"
    u"\t\t\t\t\t\t\t</a:srgbClr>\r\n"
    u"\t\t\t\t\t\t</a:outerShdw>\r\n"
    u"\t\t\t\t\t</a:effectLst>\r\n"
    u"\t\t\t\t</a:effectStyle>\r\n"
    u"\t\t\t\t<a:effectStyle>\r\n"
    u"\t\t\t\t\t<a:effectLst>\r\n"
    u"\t\t\t\t\t\t<a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" rotWithShape=\"0\">\r\n"
    u"\t\t\t\t\t\t\t<a:srgbClr val=\"000000\">\r\n"
    u"\t\t\t\t\t\t\t\t<a:alpha val=\"35000\" />\r\n"
    u"\t\t\t\t\t\t\t</a:srgbClr>\r\n"
    u"\t\t\t\t\t\t</a:outerShdw>\r\n"
    u"\t\t\t\t\t</a:effectLst>\r\n"
    u"\t\t\t\t</a:effectStyle>\r\n"
    u"\t\t\t\t<a:effectStyle>\r\n"
    u"\t\t\t\t\t<a:effectLst>\r\n"
    u"\t\t\t\t\t\t<a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" rotWithShape=\"0\">\r\n"
    u"\t\t\t\t\t\t\t<a:srgbClr val=\"000000\">\r\n"
    u"\t\t\t\t\t\t\t\t<a:alpha val=\"35000\" />\r\n"
    u"\t\t\t\t\t\t\t</a:srgbClr>\r\n"
    u"\t\t\t\t\t\t</a:outerShdw>\r\n"
    u"\t\t\t\t\t</a:effectLst>\r\n"
    u"\t\t\t\t\t<a:scene3d>\r\n"
    u"\t\t\t\t\t\t<a:camera prst=\"orthographicFront\">\r\n"
    u"\t\t\t\t\t\t\t<a:rot lat=\"0\" lon=\"0\" rev=\"0\" />\r\n"
    u"\t\t\t\t\t\t</a:camera>\r\n"
    u"\t\t\t\t\t\t<a:lightRig rig=\"threePt\" dir=\"t\">\r\n"
    u"\t\t\t\t\t\t\t<a:rot lat=\"0\" lon=\"0\" rev=\"1200000\" />\r\n"
    u"\t\t\t\t\t\t</a:lightRig>\r\n"
    u"\t\t\t\t\t</a:scene3d>\r\n"
    u"\t\t\t\t\t<a:sp3d>\r\n"
    u"\t\t\t\t\t\t<a:bevelT w=\"63500\" h=\"25400\" />\r\n"
    u"\t\t\t\t\t</a:sp3d>\r\n"
    u"\t\t\t\t</a:effectStyle>\r\n"
    u"\t\t\t</a:effectStyleLst>\r\n";

// Slots in the order of the colour scheme's children.
struct TSlotName {
  // The colour scheme's index for this child; the reader casts it to TThemeColor.
  std::int32_t Slot;
  const char16_t* Name;
};
// Dark and light come in swapped pairs: dk1 is written first but is slot 1, and lt1 second but
// slot 0. The writer walks the rows in order and the reader looks a row up by name, so the row
// order shapes the written XML while the numbers must match TThemeColor.
constexpr TSlotName kSchemeSlots[] = {{1, u"dk1"},     {0, u"lt1"},     {3, u"dk2"},     {2, u"lt2"},
                                      {4, u"accent1"}, {5, u"accent2"}, {6, u"accent3"}, {7, u"accent4"},
                                      {8, u"accent5"}, {9, u"accent6"}, {10, u"hlink"},  {11, u"folHlink"}};

// Puts the writer's element prefix back also when writing fails.
class TPrefixScope {
 public:
  // Takes the old prefix out of the writer before the body sets the new one. This relies on the
  // writer outliving the scope, as only a reference to it is held.
  TPrefixScope(TOpenXmlWriter& w, std::u16string prefix) : w_(w), saved_(std::move(w.DefaultElementPrefix)) {
    w_.DefaultElementPrefix = std::move(prefix);
  }
  ~TPrefixScope() { w_.DefaultElementPrefix = std::move(saved_); }
  // A copy would put the prefix back a second time, so copying is ruled out.
  TPrefixScope(const TPrefixScope&) = delete;
  TPrefixScope& operator=(const TPrefixScope&) = delete;

 private:
  TOpenXmlWriter& w_;
  std::u16string saved_;
};

// The kept list declares the prefix it was read with; the theme's root declares the same one, so
// repeating it would make every re-save differ from the save before.
std::u16string WithoutOuterDeclaration(const std::u16string& xml, std::u16string_view drawingNamespace) {
  // The leading space belongs to the match, so cutting it turns <a:effectStyleLst xmlns:a="...">
  // into <a:effectStyleLst> with no gap left behind.
  const std::u16string declaration = u" xmlns:a=\"" + std::u16string(drawingNamespace) + u"\"";
  const std::size_t tagEnd = xml.find(u'>');
  const std::size_t at = xml.find(declaration);
  // Only a declaration inside the first tag is cut. One that starts after the first '>' sits on a
  // nested element and stays, as does the whole text when nothing matches.
  if (at == std::u16string::npos || tagEnd == std::u16string::npos || at > tagEnd) return xml;
  return xml.substr(0, at) + xml.substr(at + declaration.size());
}

// Stores the current element's whole XML. The read loops call this and go round again without a
// NextTag of their own, so they count on GetXml having moved the reader past the element.
void Keep(std::unique_ptr<TFutureStorage>& storage, TOpenXmlReader& r) {
  TFutureStorage::Add(storage, std::make_unique<TFutureStorageRecord>(r.GetXml()));
}

// Enters the element the reader stands on: false (and moved past it) for an empty element.
bool EnterThemeElement(TOpenXmlReader& r, std::u16string& end) {
  // The raw name, prefix included, is what the caller's loop later compares end tags with. It has
  // to be taken before NextTag moves off the start tag.
  end = r.RecordRawName();
  if (r.Get_IsSimpleTag()) {
    // An empty element has no separate end tag to wait for, so a caller must not start its child
    // loop on false; the reader already stands on what follows.
    r.NextTag();
    return false;
  }
  r.NextTag();
  return true;
}

}  // namespace

// Has to run before WriteTheme with forThemeRecord set, since that call relates the theme part
// from the URI of the part created here.
void TXlsxDrawingWriter::WriteThemeManager() {
  w_.CreatePart(kThemeManagerUri, kThemeManagerContentType);
  w_.CreateRelationshipFromUri(u"/", w_.Namespaces().OfficeDocumentRelType, 1);
  w_.WriteStartDocument(u"themeManager", u"", w_.Namespaces().DrawingMainNamespace);
  w_.WriteEndDocument();
}

void TXlsxDrawingWriter::WriteTextFont(std::u16string_view name, const TThemeTextFont& font) {
  w_.WriteStartElement(name, false);
  w_.WriteAtt(u"typeface", std::u16string_view(font.Typeface), false);
  w_.WriteAtt(u"panose", std::u16string_view(font.Panose));
  w_.WriteAtt(u"pitchFamily", font.PitchFamily, 0);
  w_.WriteEndElement();
}

// A null font still gives the element, holding only the kept XML if there is any. Kept children go
// last, after the script fonts, and major picks which of the record's two font levels they come
// from.
void TXlsxDrawingWriter::WriteThemeFont(std::u16string_view name, const TThemeFont* font,
                                        const TThemeRecord* kept, bool major) {
  w_.WriteStartElement(name);
  if (font != nullptr) {
    WriteTextFont(u"latin", font->Latin());
    WriteTextFont(u"ea", font->EastAsian());
    WriteTextFont(u"cs", font->ComplexScript());
    for (const std::u16string& script : font->GetFontScripts()) {
      w_.WriteStartElement(u"font", false);
      w_.WriteAtt(u"script", std::u16string_view(script));
      w_.WriteAtt(u"typeface", std::u16string_view(font->GetFont(script)));
      w_.WriteEndElement();
    }
  }
  if (kept != nullptr)
    w_.WriteFutureStorage(major ? kept->MajorFontFutureStorage.get() : kept->MinorFontFutureStorage.get());
  w_.WriteEndElement();
}

// Writes the whole part in the order the schema wants, with each level's kept XML after the known
// children of that level. A null kept record just leaves those pieces out. The element, scheme and
// format objects are dereferenced unchecked, so the theme must supply them; only the major and
// minor fonts may be null.
void TXlsxDrawingWriter::WriteTheme(const ITheme& theme, const TThemeRecord* kept, std::int32_t sheetCount,
                                    bool forThemeRecord) {
  // Images gathered for an earlier part must not carry over into this one.
  images_.clear();
  // Keeps the sheetCount + 3 below from overflowing: a count of INT_MAX - 3 still gives exactly
  // INT_MAX. With no sheets the number is 3, with five it is 8.
  if (sheetCount < 0 || sheetCount > INT_MAX - 3) throw ETabulonException(u"Too many sheets.");
  w_.CreatePart(kThemePartUri, kThemeContentType);
  w_.CreateRelationshipFromUri(forThemeRecord ? kThemeManagerUri : u"/xl/workbook.xml",
                               w_.Namespaces().ThemeRelType, sheetCount + 3);
  // Lives until the function returns, so elements started without a prefix of their own get "a" up
  // to the end of the document.
  TPrefixScope prefix(w_, u"a");
  w_.WriteStartDocument(u"theme", u"a", w_.Namespaces().DrawingMainNamespace);
  w_.WriteAtt(u"name", std::u16string_view(theme.Name()));

  const IThemeElements& elements = *theme.Elements();
  w_.WriteStartElement(u"themeElements");

  w_.WriteStartElement(u"clrScheme");
  w_.WriteAtt(u"name", std::u16string_view(elements.ColorScheme()->Name()));
  for (const TSlotName& s : kSchemeSlots) WriteColorDef(theme, s.Slot, s.Name);
  if (kept != nullptr) w_.WriteFutureStorage(kept->ColorFutureStorage.get());
  w_.WriteEndElement();

  const IThemeFontScheme& fonts = *elements.FontScheme();
  w_.WriteStartElement(u"fontScheme");
  w_.WriteAtt(u"name", std::u16string_view(fonts.Name()));
  WriteThemeFont(u"majorFont", fonts.MajorFont(), kept, true);
  WriteThemeFont(u"minorFont", fonts.MinorFont(), kept, false);
  if (kept != nullptr) w_.WriteFutureStorage(kept->FontFutureStorage.get());
  w_.WriteEndElement();

  const IThemeFormatScheme& formats = *elements.FormatScheme();
  w_.WriteStartElement(u"fmtScheme");
  w_.WriteAtt(u"name", std::u16string_view(formats.Name()));
  const auto writeFills = [&](std::u16string_view name, const TFillStyleList& list, bool background) {
    w_.WriteStartElement(name, false);
    const std::int32_t n = list.Count();
    // DrawingML wants at least three entries in each style list. A list with one fill gives that
    // fill and then the defaults for positions 1 and 2; a list with five gives all five.
    for (std::int32_t i = 0; i < std::max(3, n); ++i) {
      TFillStylePtr fill = i < n ? list.Item(i) : nullptr;
      // Also reached for a null entry inside the list, which is replaced by the default of its own
      // position so that later entries keep their index.
      if (fill == nullptr)
        fill = background ? TFillStyleList::GetDefaultBkFillStyle(i) : TFillStyleList::GetDefaultFillStyle(i);
      WriteFill(fill.get(), true);
    }
    w_.WriteEndElement();
  };
  writeFills(u"fillStyleLst", formats.FillStyleList(), false);
  w_.WriteStartElement(u"lnStyleLst", false);
  const TLineStyleList& lines = formats.LineStyleList();
  // Same filling up to three as for the fills, with the line defaults.
  for (std::int32_t i = 0; i < std::max(3, lines.Count()); ++i) {
    TLineStylePtr line = i < lines.Count() ? lines.Item(i) : nullptr;
    if (line == nullptr) line = TLineStyleList::GetDefaultLineStyle(i);
    WriteLn(line.get());
  }
  w_.WriteEndElement();
  // Effect styles are held as raw XML and not as a model, so they are copied through as text.
  // Empty text means none were read, and the default list is written.
  const std::u16string& effects = formats.EffectStyleList().Text;
  const std::u16string readBack =
      effects.empty() ? std::u16string()
                      : WithoutOuterDeclaration(effects, w_.Namespaces().DrawingMainNamespace);
  // The default list read back has lost only the white space around it: it is written as before.
  std::u16string_view standard(kDefaultEffectStyles);
  // Drops the three leading tabs, and the next line the closing line break, leaving the text from
  // the first '<' to the last '>', which is the form GetXml gives. Changing the indentation of the
  // default list means changing these two numbers.
  standard.remove_prefix(3);
  standard.remove_suffix(2);
  w_.WriteRaw(readBack.empty() || readBack == standard ? std::u16string_view(kDefaultEffectStyles)
                                                       : std::u16string_view(readBack));
  writeFills(u"bgFillStyleLst", formats.BkFillStyleList(), true);
  w_.WriteEndElement();

  // This level belongs inside themeElements and the root's level after it; swapping either with
  // the end element next to it would move the kept XML to another parent.
  if (kept != nullptr) w_.WriteFutureStorage(kept->ElementsFutureStorage.get());
  w_.WriteEndElement();
  if (kept != nullptr) w_.WriteFutureStorage(kept->FutureStorage.get());
  w_.WriteEndDocument();
}

void TXlsxDrawingLoader::ReadTheme(ITheme& theme, TThemeRecord* kept) {
  if (!r_.HasTheme()) return;
  r_.SelectTheme();
  // Steps over everything ahead of the first theme start tag and stops after reading that one. If
  // none turns up, the theme and the record stay untouched.
  while (r_.NextTag()) {
    if (r_.AtEndElement()) continue;
    if (r_.RecordLocalName() == u"theme") {
      ReadThemeElement(theme, kept);
      return;
    }
  }
}

// The attributes have to be read before the finishing call, which leaves the element and passes
// over its children. A missing pitchFamily reads as 0 and a missing charset as 1.
TThemeTextFont TXlsxDrawingLoader::ReadTextFont() {
  TThemeTextFont font =
      TThemeTextFont::Create(r_.GetAttribute(u"typeface"), r_.GetAttribute(u"panose"),
                             r_.GetAttributeAsInt(u"pitchFamily", 0), r_.GetAttributeAsInt(u"charset", 1));
  r_.FinishTagAndIgnoreChildren();
  return font;
}

// Walks the tree with one nested loop per level, each ending at its own end tag. Every branch must
// move the reader past the element it handles, or its loop would never end. Known children go into
// the theme, and most unknown ones are kept as XML in the record's storage for that level.
void TXlsxDrawingLoader::ReadThemeElement(ITheme& theme, TThemeRecord* kept) {
  // Kept XML without a record to hold it is read over.
  std::unique_ptr<TFutureStorage> dropped;
  // Picks a storage by member pointer, so the loops need no null check of their own. Without a
  // record all levels share the one local storage, which is thrown away on return.
  const auto level =
      [&](std::unique_ptr<TFutureStorage> TThemeRecord::*member) -> std::unique_ptr<TFutureStorage>& {
    return kept != nullptr ? kept->*member : dropped;
  };
  // Names are read while the reader still stands on the start tag; entering the element moves off
  // it. An empty theme element thus still sets the name.
  theme.SetName(r_.GetAttribute(u"name"));
  std::u16string end;
  if (!EnterThemeElement(r_, end)) return;
  const IThemeElements& elements = *theme.Elements();
  while (!r_.AtEndElement(end)) {
    if (r_.RecordLocalName() != u"themeElements") {
      Keep(level(&TThemeRecord::FutureStorage), r_);
      continue;
    }
    std::u16string elementsEnd;
    // On an empty element the reader has already moved on, so going round the loop again is right
    // and a further NextTag would skip a sibling.
    if (!EnterThemeElement(r_, elementsEnd)) continue;
    while (!r_.AtEndElement(elementsEnd)) {
      const std::u16string name = r_.RecordLocalName();
      std::u16string inner;
      if (name == u"clrScheme") {
        IThemeColorScheme& colors = *elements.ColorScheme();
        colors.SetName(r_.GetAttribute(u"name"));
        if (!EnterThemeElement(r_, inner)) continue;
        while (!r_.AtEndElement(inner)) {
          // Stays -1 for a name outside the table, which sends the element to the kept XML. For
          // example dk2 finds slot 3, and an extLst finds none.
          std::int32_t slot = -1;
          for (const TSlotName& s : kSchemeSlots)
            if (r_.RecordLocalName() == s.Name) slot = s.Slot;
          if (slot < 0)
            Keep(level(&TThemeRecord::ColorFutureStorage), r_);
          else
            colors.SetItem(static_cast<TThemeColor>(slot), GetDrawingColor());
        }
      } else if (name == u"fontScheme") {
        IThemeFontScheme& fonts = *elements.FontScheme();
        fonts.SetName(r_.GetAttribute(u"name"));
        if (!EnterThemeElement(r_, inner)) continue;
        while (!r_.AtEndElement(inner)) {
          const bool major = r_.RecordLocalName() == u"majorFont";
          if (!major && r_.RecordLocalName() != u"minorFont") {
            Keep(level(&TThemeRecord::FontFutureStorage), r_);
            continue;
          }
          // The font read replaces the scheme's only once its element ends, so its unknown children
          // go to the level its element names.
          std::unique_ptr<TFutureStorage>& fontLevel =
              level(major ? &TThemeRecord::MajorFontFutureStorage : &TThemeRecord::MinorFontFutureStorage);
          // A child missing from the file leaves its font at the default value, not at what the
          // scheme held before.
          TThemeTextFont latin, eastAsian, complex;
          std::vector<std::pair<std::u16string, std::u16string>> scripts;
          std::u16string fontEnd;
          // An empty majorFont or minorFont skips the loop but still reaches the code below, so it
          // replaces the scheme's font with a blank one.
          if (EnterThemeElement(r_, fontEnd)) {
            while (!r_.AtEndElement(fontEnd)) {
              const std::u16string& child = r_.RecordLocalName();
              if (child == u"latin") {
                latin = ReadTextFont();
              } else if (child == u"ea") {
                eastAsian = ReadTextFont();
              } else if (child == u"cs") {
                complex = ReadTextFont();
              } else if (child == u"font") {
                // Collected first because the font object is built only after the loop, from
                // latin, ea and cs; the scripts are then added in file order.
                scripts.emplace_back(r_.GetAttribute(u"script"), r_.GetAttribute(u"typeface"));
                r_.FinishTagAndIgnoreChildren();
              } else {
                Keep(fontLevel, r_);
              }
            }
          }
          auto font = std::make_unique<TThemeFont>(latin, eastAsian, complex);
          for (const auto& [script, typeface] : scripts) font->AddFont(script, typeface);
          if (major)
            fonts.SetMajorFont(std::move(font));
          else
            fonts.SetMinorFont(std::move(font));
        }
      } else if (name == u"fmtScheme") {
        IThemeFormatScheme& formats = *elements.FormatScheme();
        formats.SetName(r_.GetAttribute(u"name"));
        if (!EnterThemeElement(r_, inner)) continue;
        while (!r_.AtEndElement(inner)) {
          const std::u16string list = r_.RecordLocalName();
          if (list == u"effectStyleLst") {
            // Taken as text, own tags included, for WriteTheme to copy back. A second list would
            // replace the first.
            formats.EffectStyleList().Text = r_.GetXml();
            continue;
          }
          const bool fills = list == u"fillStyleLst", bkFills = list == u"bgFillStyleLst";
          const bool lines = list == u"lnStyleLst";
          if (!fills && !bkFills && !lines) {
            // The record has no storage level for the format scheme, so other children here are
            // read over and not kept.
            r_.FinishTagAndIgnoreChildren();
            continue;
          }
          std::u16string listEnd;
          if (!EnterThemeElement(r_, listEnd)) continue;
          while (!r_.AtEndElement(listEnd)) {
            TFillStylePtr fill;
            if (lines && r_.RecordLocalName() == u"ln") {
              // Entries are added to what the list already holds; nothing here clears it first.
              formats.LineStyleList().Add(ReadLineStyle());
            } else if (!lines && ReadEG_Fill(fill)) {
              (fills ? formats.FillStyleList() : formats.BkFillStyleList()).Add(std::move(fill));
            } else {
              // Reached for anything but ln in a line list and for a non-fill in a fill list.
              // Passing over it keeps the loop moving.
              r_.FinishTagAndIgnoreChildren();
            }
          }
        }
      } else {
        Keep(level(&TThemeRecord::ElementsFutureStorage), r_);
      }
    }
  }
}

}  // namespace tabulon
