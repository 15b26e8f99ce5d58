#pragma once
// The DrawingML writer of one save and reader of one load: colours, fills, lines and the theme part.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/styles/drawing_color.h"

namespace tabulon {

class ITheme;
class IPictureStore;
class IShapeTextSource;
class TDrawingHyperlink;
class TDrawingRichString;
class TDrawingTextParagraph;
class TOpenXmlReader;
class TOpenXmlWriter;
class TThemeFont;
class TThemeRecord;
struct TDrawingParagraphProperties;
struct TDrawingTextProperties;
struct TDrawingTextRun;
struct TThemeTextFont;
struct TTxBodyRecord;

inline constexpr char16_t kThemePartUri[] = u"/xl/theme/theme1.xml";
inline constexpr char16_t kThemeManagerUri[] = u"/xl/theme/theme/themeManager.xml";

// Value names shared by writer and reader; empty for a value outside its list.
std::u16string GetThemeColorName(std::int32_t slot);
// -1 for "phClr" and for any unknown name; "bg1" is "lt1", "tx1" is "dk1" and so on.
std::int32_t GetThemeColorSlot(std::u16string_view name);
std::u16string GetSysColorName(std::int32_t value);
std::int32_t GetSysColorValue(std::u16string_view name);
std::u16string GetPresetColorName(std::int32_t value);
// Also the long spellings (darkBlue, lightGray, mediumBlue, grey); 0 for an unknown name.
std::int32_t GetPresetColorValue(std::u16string_view name);

class TXlsxDrawingWriter {
 public:
  // pictureCount is the number of pictures in the workbook's picture stores: the running
  // relationship number starts there, so that no number handed out clashes with a stored picture.
  TXlsxDrawingWriter(TOpenXmlWriter& writer, std::int32_t pictureCount = 0)
      : w_(writer), relationshipNumber_(pictureCount) {}

  void WriteColor(const TDrawingColor& color);
  // The element named holding the scheme's colour of the slot.
  void WriteColorDef(const ITheme& theme, std::int32_t slot, std::u16string_view elementName);
  // Nothing for a null fill; "noFill" whenever hasFill is off.
  void WriteFill(const IFillStyle* fill, bool hasFill);
  void WriteLn(const ILineStyle* line);
  void WriteRelativeRect(std::u16string_view name, const TDrawingRelativeRect& rect);

  // The theme part, related from the workbook part (or from the theme manager for the binary
  // format's package) with the id of sheetCount + 3. The record's kept XML goes back at its levels.
  void WriteTheme(const ITheme& theme, const TThemeRecord* kept, std::int32_t sheetCount,
                  bool forThemeRecord);
  void WriteThemeManager();
  void WriteTextFont(std::u16string_view name, const TThemeTextFont& font);

  // Text bodies, in the caller's element prefix; nothing without kept text and without a text object.
  void WriteTxBody(const IShapeTextSource& shape, bool linked, bool allowKeptXml);
  void WriteBodyPr(const IShapeTextSource& shape, std::int32_t vAlign);
  void WritePs(const TDrawingRichString& text, bool allowKeptXml);
  void WritePpr(const TDrawingParagraphProperties& props);
  void WriteR(const TDrawingTextRun& run);
  // "rPr" or "endParaRPr"; dropped when everything is default.
  void WriteRpr(std::u16string_view name, const TDrawingTextProperties& props);
  void WriteDrawingHLink(std::u16string_view name, const TDrawingHyperlink& link);
  void WriteLinkedText(const TDrawingRichString& text);
  // The text with its first paragraph aligned as given.
  static TDrawingRichString GetTextWithHAlign(const TDrawingRichString& text, std::int32_t alignment);

  // Pictures: the inside of a "blipFill" element, a "blip", and the embed attribute with the image
  // relationship. relationshipNumber and pictureNumber are -1 for none.
  void WriteBlipFill(const IBlipFill& fill);
  void WriteBlip(const IBlip& blip);
  void WriteBlipData(std::u16string_view contentType, std::int32_t relationshipNumber, bool writeEmbed,
                     const std::vector<std::uint8_t>& data, std::int32_t pictureNumber);
  // The image parts of the picture stores (either may be null), numbered across both.
  void WriteMedia(const IPictureStore* sheets, const IPictureStore* headerFooter);
  void WriteMediaGroup(const IPictureStore& store, std::int32_t offset);
  void WriteOneMedia(const IPictureStore& store, std::int32_t index, std::int32_t number);
  // Starts a new part's set of related pictures.
  void ClearRelatedImages() { images_.clear(); }

  std::int32_t RelationshipNumber() const { return relationshipNumber_; }
  const std::set<std::int32_t>& RelatedImages() const { return images_; }

 private:
  void WriteGradientFill(const IGradientFill& fill);
  void WritePatternFill(const IPatternFill& fill);
  void WriteThemeFont(std::u16string_view name, const TThemeFont* font, const TThemeRecord* kept, bool major);

  TOpenXmlWriter& w_;
  std::int32_t relationshipNumber_;
  std::set<std::int32_t> images_;
};

class TXlsxDrawingLoader {
 public:
  explicit TXlsxDrawingLoader(TOpenXmlReader& reader) : r_(reader) {}

  // The colour in the children of the element the reader stands on; leaves after its end tag.
  TDrawingColor GetDrawingColor();
  std::vector<TColorTransform> ReadColorTransform();
  // Reads the current element when it is a fill; false (reader unmoved) otherwise.
  bool ReadEG_Fill(TFillStylePtr& fill);
  TLineStylePtr ReadLineStyle();
  TDrawingRelativeRect ReadDrawingRelativeRect();

  // Reads the theme part into the theme, keeping unknown XML in the record (when given). Nothing
  // happens for a package without a theme part.
  void ReadTheme(ITheme& theme, TThemeRecord* kept);
  // The reader stands on the theme element.
  void ReadThemeElement(ITheme& theme, TThemeRecord* kept);

  // The blipFill the reader stands on, appended to the list.
  void ReadBlipFill(std::vector<TFillStylePtr>& fills);
  TBlipPtr ReadBlip();

  // The text body the reader stands on.
  TTxBodyRecord ReadTxBody();

  // The colour a reader starts from: the empty engine colour.
  static TDrawingColor EmptyColor();

 private:
  TFillStylePtr ReadGradFill();
  TFillStylePtr ReadPattFill();
  TThemeTextFont ReadTextFont();
  TDrawingTextParagraph ReadParagraph();
  TDrawingParagraphProperties ReadPpr();
  TDrawingTextProperties ReadRpr();
  TDrawingHyperlink ReadHyperlink();

  TOpenXmlReader& r_;
};

}  // namespace tabulon
