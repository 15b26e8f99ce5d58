/*
 * Turns the raw bodies of chart formatting records into colours, weights, fills and line options.
 * Line, area and marker accessors read fixed offsets at each call, while the shape properties
 * record parses its body on the first request and keeps the answers in mutable fields. Fill data
 * longer than one record is joined first, from the next records of the list for a GELFRAME and
 * from the continuation chain for a shape properties stream. The joined bytes then go to an
 * installed reader.
 */
#include "engine/charts/chart_format_records.h"

#include <algorithm>
#include <exception>

#include "engine/charts/chart_copy_fixups.h"
#include "engine/charts/chart_options.h"
#include "engine/charts/chart_shape_props.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/shapes/object_properties.h"
#include "engine/styles/theme_record.h"

namespace tabulon {

namespace {

constexpr std::int32_t kAutoColorIndex = 77;
constexpr std::uint16_t kAutoColorFlag = 0x0008;
// Skipped at the front of CONTINUEFRT12 pieces; other continuation pieces are taken whole.
constexpr std::size_t kFrtHeaderSize = 12;
constexpr std::size_t kSpPrXmlStart = 24;
// The length stored at offset 4 counts what follows these 8 bytes, so a whole OPT record takes 8 +
// length.
constexpr std::size_t kOptHeaderSize = 8;

// Example: a width of 19050 EMU becomes 1.5 points.
constexpr double kEmuPerPoint = 12700.0;

// System, GEL and long dashes fall together here, so the dash length is lost; a value not listed,
// solid included, becomes Solid.
TChartLineStyle ChartDashOf(TLineDashing dashing) {
  switch (dashing) {
    case TLineDashing::DashSys:
    case TLineDashing::DashGEL:
    case TLineDashing::LongDashGEL:
      return TChartLineStyle::Dash;
    case TLineDashing::DotSys:
    case TLineDashing::DotGEL:
      return TChartLineStyle::Dot;
    case TLineDashing::DashDotSys:
    case TLineDashing::DashDotGEL:
    case TLineDashing::LongDashDotGEL:
      return TChartLineStyle::DashDot;
    case TLineDashing::DashDotDotSys:
    case TLineDashing::LongDashDotDotGEL:
      return TChartLineStyle::DashDotDot;
    default:
      return TChartLineStyle::Solid;
  }
}

// The mask drops the top byte of the stored 32 bits: 0x12345678 is read as 0x345678.
TUIColor LongColor(const TxBaseRecord& r, std::int32_t pos) {
  return TChartCopyFixups::ColorFromLong(static_cast<std::uint32_t>(r.GetCardinal(pos)) & 0xFFFFFF);
}

}  // namespace

// ---- LINEFORMAT

TChartLineFormatRecord::TChartLineFormatRecord(std::int32_t id, std::vector<std::uint8_t> data,
                                               std::unique_ptr<TContinueRecord>& chain)
    : TTypedRawRecord(id, std::move(data), chain) {
  FixAutomaticColor();
}

TChartLineFormatRecord::TChartLineFormatRecord(std::int32_t id, std::vector<std::uint8_t> data)
    : TTypedRawRecord(id, std::move(data)) {
  FixAutomaticColor();
}

// The flag wins over the index: with it set, the index becomes 77 whatever it was. Without it,
// index 77 adds the flag and keeps the other bits, so flags 0x0001 become 0x0009. A body under 12
// bytes has no complete index word and stays as read.
void TChartLineFormatRecord::FixAutomaticColor() {
  if (Data.size() < 12) return;
  const std::int32_t flags = GetWord(8);
  if ((flags & kAutoColorFlag) != 0) {
    SetWord(10, kAutoColorIndex);
  } else if (GetWord(10) == kAutoColorIndex) {
    SetWord(8, flags | kAutoColorFlag);
  }
}

TUIColor TChartLineFormatRecord::Get_LineColor() const { return LongColor(*this, 0); }

double TChartLineFormatRecord::Get_Weight() const {
  // Read as signed, so a stored 0xFFFF arrives as the hairline code -1.
  switch (GetInt16(6)) {
    case -1:
      return 0.25;
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 3;
    default:
      return 1;
  }
}

// ---- AREAFORMAT, MARKERFORMAT

TUIColor TChartAreaFormatRecord::Get_ForeColor() const { return LongColor(*this, 0); }
TUIColor TChartAreaFormatRecord::Get_BackColor() const { return LongColor(*this, 4); }
TUIColor TChartMarkerFormatRecord::Get_ForeColor() const { return LongColor(*this, 0); }
TUIColor TChartMarkerFormatRecord::Get_BackColor() const { return LongColor(*this, 4); }

// ---- GELFRAME

std::vector<std::uint8_t> TChartGelFrameRecord::JoinOpt(const TChartBaseRecordList& records,
                                                        std::int32_t position) const {
  std::vector<std::uint8_t> opt(Data.begin(), Data.end());
  if (opt.size() < kOptHeaderSize) XlsMessages::ThrowException(XlsErr{20});
  const std::uint64_t length = static_cast<std::uint64_t>(GetCardinal(4));
  const std::uint64_t needed = kOptHeaderSize + length;
  std::int32_t next = position + 1;
  // With a length of 10000 and a body of 8224 bytes, 10008 are needed, so the next record's body
  // is appended. Empty bodies are refused, so each pass adds at least one byte.
  while (opt.size() < needed) {
    if (next >= records.Get_Count()) XlsMessages::ThrowException(XlsErr{20});
    const auto* raw = dynamic_cast<const TxBaseRecord*>(records.Get_Item(next));
    if (raw == nullptr || raw->Data.empty()) XlsMessages::ThrowException(XlsErr{20});
    opt.insert(opt.end(), raw->Data.begin(), raw->Data.end());
    ++next;
  }
  // The last body joined may run past the OPT record; the surplus is cut.
  opt.resize(static_cast<std::size_t>(needed));
  return opt;
}

std::shared_ptr<TTabulonObject> TChartGelFrameRecord::ShapeProperties(const TChartBaseRecordList& records,
                                                                      std::int32_t position,
                                                                      TEscherDwgGroupCache* pictures) const {
  // Joined before the reader is looked up, so an incomplete record raises error 20 even when no
  // reader is installed.
  const std::vector<std::uint8_t> opt = JoinOpt(records, position);
  IChartGelFrameReader* reader = IChartGelFrameReader::Installed();
  if (reader == nullptr)
    throw ETabulonException(u"Reading the fills of chart GELFRAME records is not supported yet.");
  return reader->ReadOpt(opt, pictures);
}

// ---- SHAPEPROPSSTREAM

std::vector<std::uint8_t> TChartShapePropsStreamRecord::XmlBytes() const {
  std::vector<std::uint8_t> xml;
  if (Data.size() <= kSpPrXmlStart) return xml;
  const auto length = static_cast<std::uint64_t>(GetCardinal(20));
  xml.assign(Data.begin() + kSpPrXmlStart, Data.end());
  for (const TContinueRecord* p = Continue.get(); p != nullptr && xml.size() < length;
       p = p->Continue.get()) {
    // The minimum keeps the skip inside a piece shorter than its header.
    const std::size_t skip = p->Id == kContinueFrt12RecordId ? std::min(kFrtHeaderSize, p->Data.size()) : 0;
    xml.insert(xml.end(), p->Data.begin() + static_cast<std::ptrdiff_t>(skip), p->Data.end());
  }
  // With a length of 100, 60 bytes in the body and a 62-byte CONTINUEFRT12 piece, 60 + 50 = 110
  // bytes are collected and 10 are cut. Too few bytes raise no error here.
  if (xml.size() > length) xml.resize(static_cast<std::size_t>(length));
  return xml;
}

void TChartShapePropsStreamRecord::Parse() const {
  if (parsed_) return;
  // Set before the work, so refused XML is neither read nor reported a second time.
  parsed_ = true;
  if (Data.size() < 16) return;
  const std::int32_t context = GetWord(12);
  objectContext_ = context == 0 ? 1 : context == 1 ? 2 : 0;
  autoFill_ = true;
  autoLine_ = true;
  // A body of exactly 24 bytes carries no XML, and just then the marker shape counts as automatic.
  autoMarker_ = Data.size() == kSpPrXmlStart;
  if (Data.size() <= kSpPrXmlStart) return;
  const std::vector<std::uint8_t> xml = XmlBytes();
  IChartShapePropsReader* reader = IChartShapePropsReader::Installed();
  if (reader == nullptr) {
    // Undone so that a call made after a reader is installed parses again.
    parsed_ = false;
    throw ETabulonException(u"Reading the shape properties of chart records is not supported yet.");
  }
  try {
    properties_ = reader->ReadSpPr(xml);
  } catch (const std::exception&) {
    // A refused stream leaves the series with its automatic look, as when it has no XML.
    properties_.reset();
    if (TTabulonTrace::HasListeners())
      TTabulonTrace::Write(std::make_unique<TXlsContentDroppedError>(
          u"The shape properties of a chart record could not be read.", u"", u"chart shape properties"));
  }
}

void TChartShapePropsStreamRecord::FillLine(TChartLineOptions& line, TExcelFile* xls) const {
  FillLineFrom(ObjectProperties().get(), line, xls);
}

void TChartShapePropsStreamRecord::FillLineFrom(const TTabulonObject* properties, TChartLineOptions& line,
                                                TExcelFile* xls) {
  const TObjectProperties* props = TChartObjectProperties::Of(properties);
  if (props == nullptr || props->ShapeBorder == nullptr) return;
  const ILineStyle& style = *props->ShapeBorder;
  const IFillStyle* fill = style.Fill().get();
  // Returns before colour and weight are touched; they keep their earlier values under style None.
  if (dynamic_cast<const INoFill*>(fill) != nullptr) {
    line.LineStyle = TChartLineStyle::None;
    return;
  }
  // Fills other than a solid one leave the colour as it was, and a width or dashing without a
  // value changes nothing.
  if (const auto* solid = dynamic_cast<const ISolidFill*>(fill)) line.LineColor = solid->Color().ToColor(xls);
  if (style.Width().GetHasValue()) line.LineWeight = style.Width().GetValue() / kEmuPerPoint;
  if (style.Dashing().GetHasValue()) line.LineStyle = ChartDashOf(style.Dashing().GetValue());
}

void TChartShapePropsStreamRecord::FillMarker(TChartSeriesMarkerOptions& marker, TExcelFile* xls) const {
  // FillLine needs a target, so the marker ends up with a border object even when the properties
  // name no border.
  if (marker.BorderLine == nullptr) marker.BorderLine = std::make_unique<TChartLineOptions>();
  FillLine(*marker.BorderLine, xls);
  const TObjectProperties* props = TChartObjectProperties::Of(ObjectProperties().get());
  if (props == nullptr || props->ShapeFill == nullptr) return;
  const IFillStyle* fill = props->ShapeFill.get();
  if (dynamic_cast<const ISolidFill*>(fill) != nullptr || dynamic_cast<const IBlipFill*>(fill) != nullptr ||
      dynamic_cast<const IGradientFill*>(fill) != nullptr ||
      dynamic_cast<const IPatternFill*>(fill) != nullptr)
    marker.Fill = props->ShapeFill;
}

// This and the accessors below parse first, so whichever is called first does the reading and may
// throw for want of a reader.
std::int32_t TChartShapePropsStreamRecord::Get_ObjectContext() const {
  Parse();
  return objectContext_;
}
bool TChartShapePropsStreamRecord::HasAutoFillColors() const {
  Parse();
  return autoFill_;
}
bool TChartShapePropsStreamRecord::HasAutoLineColors() const {
  Parse();
  return autoLine_;
}
bool TChartShapePropsStreamRecord::HasAutoMarkerShape() const {
  Parse();
  return autoMarker_;
}
std::shared_ptr<TTabulonObject> TChartShapePropsStreamRecord::ObjectProperties() const {
  Parse();
  return properties_;
}

}  // namespace tabulon
