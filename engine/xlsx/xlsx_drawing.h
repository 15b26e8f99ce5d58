#pragma once
// The DrawingML writer of one save and reader of one load: colours, fills, lines and the theme part.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shapes/comment_locator.h"
#include "engine/shapes/fill_styles.h"
#include "engine/shapes/line_styles.h"
#include "engine/styles/drawing_color.h"
#include "engine/xlsx/xlsx_left_out.h"

namespace tabulon {

class ITheme;
class IDrawingObjects;
class IPictureStore;
class IRowColSize;
class IXlsxChart;
class IXlsxChartParts;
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
struct TXlsxDrawingObject;
struct TXlsxEmuRect;
struct TXlsxUserShape;
class TClientAnchor;
class TPartsAndRelationships;
class IShapeGeom;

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
  // The geometry as a document of its own: a DrawingML "shapeGeom" root around the geometry element.
  static std::u16string ShapeGeomXml(const IShapeGeom& geom);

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
  // A header picture whose bytes a sheet picture has too goes to the package once: the numbers
  // WriteMedia would give the header store's entries then name the sheet store's part. Call before
  // any part relates a picture.
  void ShareMedia(const IPictureStore& sheets, const IPictureStore& headerFooter);
  // The names WriteMedia gives the stores' parts, which the drawings relate before they are written:
  // parts kept as read that come first take other names. Call after ShareMedia.
  void ReserveMediaNames(const IPictureStore& sheets, const IPictureStore& headerFooter);
  // Starts a new part's set of related pictures.
  void ClearRelatedImages() { images_.clear(); }

  std::int32_t RelationshipNumber() const { return relationshipNumber_; }
  const std::set<std::int32_t>& RelatedImages() const { return images_; }

  // Drawing parts. "/xl/drawings/drawing" + number + ".xml", related from sheetUri under the id
  // relationshipNumber; the charts met are numbered on across the save and written later.
  void WriteDrawing(std::int32_t relationshipNumber, IDrawingObjects& drawing, std::u16string_view sheetUri,
                    std::int32_t number);
  // The next drawing part number whose name is free in the package.
  std::int32_t NextDrawingNumber();
  // Whether an object goes into a drawing part of a sheet of the kind.
  static bool DrawingMustBeSaved(std::int32_t sheetKind, const TXlsxDrawingObject* object, bool strict);
  // Each chart met by WriteDrawing, then its chart drawing; once, after all sheets.
  void WritePendingCharts(IXlsxChartParts& charts);
  void WritePendingWebExtensions();
  // A chart part name free in the package and not held by a chart waiting to be written.
  std::u16string NextChartUri() const;
  std::int32_t PendingChartCount() const { return static_cast<std::int32_t>(pendingCharts_.size()); }
  static std::u16string ChartDrawingName(std::int32_t number);
  // The user shapes of the chart whose part is chartUri, as "chartdrawing" + number, related from
  // the chart under the id number.
  void WriteChartDrawing(std::int32_t number, std::u16string_view chartUri, std::int32_t sheetKind,
                         const std::vector<TXlsxUserShape>& shapes);
  // The same as the part partUri, related under the id of relNumber.
  void WriteChartDrawing(std::u16string_view partUri, std::int32_t relNumber, std::u16string_view chartUri,
                         std::int32_t sheetKind, const std::vector<TXlsxUserShape>& shapes);

 private:
  struct TPendingChart {
    std::u16string Uri;
    std::shared_ptr<IXlsxChart> Chart;
    std::int32_t SheetKind = 0;
    std::u16string SheetName;
  };
  struct TPendingWebExtension {
    std::u16string RelId;
    std::u16string SourceUri;
    std::shared_ptr<TPartsAndRelationships> Parts;
  };
  // The sheet whose drawing is being written.
  struct TDrawingSheet {
    std::int32_t Kind = 0;
    std::u16string Name;
    IRowColSize* RowColSize = nullptr;
  };

  void WriteOneActualDrawing(const TXlsxDrawingObject& object, const TClientAnchor& anchor);
  void ReportRefused(const TXlsxDrawingObject& object);
  static bool NeedsAlternateContent(const TXlsxDrawingObject& object);
  void WriteStartAlternateContent(const TXlsxDrawingObject& object);
  void WriteEndAlternateContent(const TXlsxDrawingObject& object);
  void WriteAbsoluteAnchor(const TXlsxDrawingObject& object, const TClientAnchor& anchor);
  void WriteOneCellAnchor(const TXlsxDrawingObject& object, const TClientAnchor& anchor);
  void WriteTwoCellAnchor(const TXlsxDrawingObject& object, const TClientAnchor& anchor);
  void WriteMarker(std::u16string_view name, std::int32_t col, std::int32_t colOffPix, std::int32_t row,
                   std::int32_t rowOffPix);
  void WriteClientData(const TXlsxDrawingObject& object);
  void WriteEG_ObjectChoices(const TXlsxDrawingObject& object, std::int32_t level);
  void WriteOfficeDrawing(const TXlsxDrawingObject& object);
  void WriteWebExtension(const TXlsxDrawingObject& object);
  void WriteChartOrExtension(const TXlsxDrawingObject& object);
  void WriteChartDef(const TXlsxDrawingObject& object);
  void WriteShape(const TXlsxDrawingObject& object, bool is2010);
  void WritePic(const TXlsxDrawingObject& object);
  void WriteCNvPicPr(const TXlsxDrawingObject& object);
  void WriteGroup(const TXlsxDrawingObject& object, std::int32_t level);
  void WriteCNvPr(const TXlsxDrawingObject& object);
  void WriteXfrm(const TXlsxDrawingObject& object, const TXlsxEmuRect* childBounds, bool graphicFrame);
  void WriteSpPr(const TXlsxDrawingObject& object);
  void WriteGeom(const IShapeGeom& geom);
  void WriteStyle(const TXlsxDrawingObject& object);
  void WriteActualChartDrawing(const TXlsxUserShape& shape);
  void WriteGradientFill(const IGradientFill& fill);
  void WritePatternFill(const IPatternFill& fill);
  void WriteThemeFont(std::u16string_view name, const TThemeFont* font, const TThemeRecord* kept, bool major);

  TOpenXmlWriter& w_;
  std::int32_t relationshipNumber_;
  // The link of the picture whose blip is being written; empty for an embedded one.
  std::u16string blipLink_;
  std::set<std::int32_t> images_;
  // Media numbers written as another number's part (ShareMedia).
  std::map<std::int32_t, std::int32_t> sharedMedia_;
  std::vector<TPendingChart> pendingCharts_;
  std::vector<TPendingWebExtension> pendingWebExtensions_;
  TDrawingSheet sheet_;
  TXlsxLeftOutReporter leftOut_;
  std::int32_t drawingNumber_ = 0;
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

  // Drawing parts. Charts are read through the chart parts, which must be given before a
  // drawing with a chart is read.
  void SetChartParts(IXlsxChartParts* charts) { charts_ = charts; }
  // A hyperlink without relationship id raises adapter error 77 when set.
  bool ErrorOnInvalidHyperlink = false;
  // The drawing part the current part relates under relId. Objects whose shape id is a comment's
  // (comments may be null) become notes.
  void ReadDrawing(const std::u16string& relId, IDrawingObjects& drawing,
                   const TFVDictionary<std::int32_t, TXlsxCommentInfo>* comments);
  // The children of the anchor element the reader stands on; the anchor is computed only with
  // a sheet. kind: 0 absolute, 1 one-cell, 2 two-cell.
  void ReadObjProps(TXlsxDrawingObject& object, std::int32_t kind, IRowColSize* sheet, bool chartSheet);
  // One object element (sp, grpSp, graphicFrame, cxnSp, pic) into the object; false, the reader
  // unmoved, for any other element. level: 1 for an anchor's object, one more per group.
  bool ReadEG_ObjectChoices(TXlsxDrawingObject& object, std::int32_t level);
  // The chart drawing the current (chart) part relates under relId.
  void ReadChartDrawing(const std::u16string& relId, std::vector<TXlsxUserShape>& shapes);
  // The reader stands on a userShapes element.
  void ReadUserShapes(std::vector<TXlsxUserShape>& shapes);
  // The shape-XML part of the current legacy drawing part into the object; the last anchor wins.
  void ReadDownRevDrawing(TXlsxDrawingObject& object, IRowColSize* sheet);
  // The reader stands on a drawing root (wsDr) holding anchors.
  void ReadDownRevAnchor(TXlsxDrawingObject& object, IRowColSize* sheet);
  // A form control's anchor element into its anchor (0-based); unchanged without a sheet or
  // without both markers.
  void ReadObjectAnchor(TClientAnchor& anchor, IRowColSize* sheet);
  // The shape properties element the reader stands on.
  void ReadSpPr(TXlsxDrawingObject& object);

 private:
  struct TMarker {
    std::int32_t Col = 0;  // 1-based; 0 when not read
    std::int32_t Row = 0;
    std::int64_t ColOff = 0;
    std::int64_t RowOff = 0;
  };
  void ReadWsDr(IDrawingObjects& drawing, const TFVDictionary<std::int32_t, TXlsxCommentInfo>* comments);
  void ReadCellAnchor(IDrawingObjects& drawing, const TFVDictionary<std::int32_t, TXlsxCommentInfo>* comments,
                      std::int32_t kind);
  TMarker ReadMarker();
  void ReadClientData(TXlsxDrawingObject& object);
  void ReadSp(TXlsxDrawingObject& object);
  void ReadCxnSp(TXlsxDrawingObject& object);
  void ReadPic(TXlsxDrawingObject& object);
  void ReadGrpSp(TXlsxDrawingObject& object, std::int32_t level);
  void ReadGraphicFrame(TXlsxDrawingObject& object);
  void ReadGraphicData(TXlsxDrawingObject& object);
  void ReadNvPr(TXlsxDrawingObject& object);
  void ReadCNvPr(TXlsxDrawingObject& object);
  void ReadCNvPicPr(TXlsxDrawingObject& object);
  void ReadXfrm(TXlsxDrawingObject& object);
  void ReadGeometry(TXlsxDrawingObject& object, bool preset);
  void ReadStyle(TXlsxDrawingObject& object);
  void ReadChartAnchor(TXlsxUserShape& shape);
  void SkipElement();

  TFillStylePtr ReadGradFill();
  TFillStylePtr ReadPattFill();
  TThemeTextFont ReadTextFont();
  TDrawingTextParagraph ReadParagraph();
  TDrawingParagraphProperties ReadPpr();
  TDrawingTextProperties ReadRpr();
  TDrawingHyperlink ReadHyperlink();

  TOpenXmlReader& r_;
  IXlsxChartParts* charts_ = nullptr;
  // The external target of the last blip read with an r:link; empty when it had none.
  std::u16string blipLink_;
  // The web extension last read, whose block's fallback picture is still to come.
  TXlsxDrawingObject* webExtension_ = nullptr;
};

}  // namespace tabulon
