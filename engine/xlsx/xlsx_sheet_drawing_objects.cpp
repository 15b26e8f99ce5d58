/*
 * Carries drawing objects between a sheet's binary-style drawing records and the neutral objects
 * that the package drawing code reads and writes. For a save, the record tree is walked once on
 * first demand, and the results are cached as objects and note boxes. For a load, each object is
 * turned into new records, which drops that cache, and its file id is remembered so that a cell
 * link can be attached later. Charts are held through shared handles, so a record and an exported
 * object refer to the same chart. The source at the end points the shared chart adapter at the
 * sheet being handled.
 */
#include "engine/xlsx/xlsx_sheet_drawing_objects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/charts/xlsx_chart_space.h"
#include "engine/core/image_properties.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_add.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/drawing/txo.h"
#include "engine/formula/formula_parser.h"
#include "engine/graphics/image_utils.h"
#include "engine/model/row_col_size.h"
#include "engine/model/sheet.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/shapes/drawing_text.h"
#include "engine/shapes/object_properties.h"
#include "engine/xlsx/xlsx_chart_part.h"
#include "engine/xlsx/xlsx_chart_user_shapes.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_media.h"

namespace tabulon {

namespace {

// OfficeArt property ids the exchange reads and writes.
constexpr std::int32_t kPropRotation = 4;
constexpr std::int32_t kPropPicture = 260;
constexpr std::int32_t kPropTextLeft = 129;
constexpr std::int32_t kPropWrapText = 133;
constexpr std::int32_t kPropAnchorText = 135;
constexpr std::int32_t kPropTextBooleans = 191;
constexpr std::int32_t kPropDescription = 897;
constexpr std::int32_t kPropFirstAdjust = 327;
// Both ends belong to the range: ten ids, 327 to 336, which Import copies one by one.
constexpr std::int32_t kPropLastAdjust = 336;
constexpr std::int32_t kPropShadowObscured = 575;
constexpr std::int32_t kPropBlackWhiteMode = 772;
// Bits of the shape record's flags. Export tests them and Import adds them to the flags already
// set.
constexpr std::uint32_t kSpFlipH = 0x40;
constexpr std::uint32_t kSpFlipV = 0x80;
// OfficeArt shape types of pictures and chart frames.
constexpr std::int32_t kShapeTypePicture = 75;
constexpr std::int32_t kShapeTypeHostControl = 201;
constexpr std::int32_t kChartObjectType = 5;
// Indexed by the side number that TextMargin also adds to kPropTextLeft: sides 0 and 2 default to
// 91440, sides 1 and 3 to 45720.
constexpr std::int64_t kDefaultInsets[4] = {91440, 45720, 91440, 45720};

[[noreturn]] void RaiseDrawingAdapterError() { XlsMessages::ThrowException(XlsErr{4}); }

// A group keeps its own shape as the first record of its container, with the members after it. The
// result is null for an empty group or a first record that is not a shape.
TEscherSpContainerRecord* OwnShapeOf(TEscherContainerRecord& container) {
  if (container.Id != kEscherSpgrContainerId) return container.AsSpContainer();
  if (container.ContainedRecords.Count() == 0) return nullptr;
  return container.ContainedRecords[0]->AsSpContainer();
}

// An Open XML chart in a worksheet's drawing: the object record's chart. It exists only in the
// Open XML format; the binary save leaves its shape out.
class TXlsxEmbeddedChart final : public IObjChartSheet {
 public:
  explicit TXlsxEmbeddedChart(std::shared_ptr<TXlsxChartHandle> chart) : chart_(std::move(chart)) {}

  // Binary chart records cannot be loaded into a chart of this format, so the call raises.
  void LoadFromStream(TBaseRecordLoader&, std::unique_ptr<TBOFRecord>) override {
    RaiseDrawingAdapterError();
  }
  // Writing nothing has to go with a TotalSize of 0; if the two disagreed, lengths computed before
  // the save would be wrong.
  void Save(IDataStream&, TSaveData&) override {}
  std::int64_t TotalSize() const override { return 0; }
  // Copies the chart space, so the copy can be changed without touching this one. The user shapes
  // are made again for the destination sheet first, and then the copy's references are adjusted to
  // it.
  std::unique_ptr<IObjChartSheet> Clone(TSheetInfo& sheetInfo) const override {
    auto copy = std::make_shared<TXlsxChartHandle>(chart_->Space().CloneSpace());
    // The user shapes go to the drawing the copy is made for.
    if (TChartShapePropsList* shapes = copy->Space().UserShapeList.get())
      copy->Space().UserShapeList = shapes->CloneForSheet(sheetInfo.DestSheet, &sheetInfo);
    copy->Space().ArrangeCopySheet(&sheetInfo);
    return std::make_unique<TXlsxEmbeddedChart>(std::move(copy));
  }
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t colOffset, TSheetInfo& sheetInfo) override {
    chart_->Space().ArrangeCopyRange(rowOffset, colOffset, &sheetInfo);
  }
  void ArrangeInsertRange(const TXlsCellRange& range, std::int32_t rowCount, std::int32_t colCount,
                          TSheetInfo& sheetInfo) override {
    chart_->Space().ArrangeInsertRange(range, rowCount, colCount, &sheetInfo);
  }
  // A range at row 5, column 2 moved by 3 rows and 1 column is passed on as new position row 8,
  // column 3.
  void ArrangeMoveRange(const TXlsCellRange& range, std::int32_t rowOffset, std::int32_t colOffset,
                        TSheetInfo& sheetInfo) override {
    // The drawing moves by offsets; the chart takes the range's new place.
    chart_->Space().ArrangeMoveRange(range, range.Top + rowOffset, range.Left + colOffset, &sheetInfo);
  }
  void ArrangeCopySheet(TSheetInfo& sheetInfo) override { chart_->Space().ArrangeCopySheet(&sheetInfo); }
  void UpdateDeletedRanges(TDeletedRanges& deleted) override { chart_->Space().UpdateDeletedRanges(deleted); }
  bool HasExternRefs() const override { return chart_->Space().HasExternRefs(); }
  bool IsXlsxChart() const override { return true; }
  IXlsxChartSpace* XlsxChartSpace() const override { return &chart_->Space(); }
  std::unique_ptr<TContinueRecord> TakeRemainingData() override { return nullptr; }

  const std::shared_ptr<TXlsxChartHandle>& Chart() const { return chart_; }

 private:
  // Shared with the objects that Export hands out and with the handle Import received, so the
  // chart space lives as long as one of them holds it.
  std::shared_ptr<TXlsxChartHandle> chart_;
};

// Zero-based position of the shape's first picture in the workbook's picture store, or -1 when
// there is no picture or no store to look in.
std::int32_t StoreIndexOf(const TEscherOPTRecord& opt) {
  if (opt.BlipProperties().empty() || opt.DwgGroupCache == nullptr || opt.DwgGroupCache->BStore == nullptr)
    return -1;
  const TEscherBSERecord* entry = opt.GetBlip(opt.BlipProperties().front());
  return opt.DwgGroupCache->BStore->ContainedRecords.IndexOf(entry);
}

// The file or address a picture is linked to (its name, marked as a link or an address); empty
// for a picture whose name only records where it came from.
constexpr std::int32_t kBlipFlagFile = 0x01;
constexpr std::int32_t kBlipFlagUrl = 0x02;
constexpr std::int32_t kBlipFlagLinkToFile = 0x08;

std::u16string PictureLinkOf(const TEscherOPTRecord& opt) {
  const std::int32_t flags = opt.GetInt(static_cast<std::int32_t>(TShapeOption::pibFlags), 0);
  // A name with just the file flag says where the picture came from, so it gives no link. One of
  // the other two flags is needed.
  if ((flags & (kBlipFlagUrl | kBlipFlagLinkToFile)) == 0) return {};
  const std::u16string name = opt.Get_FileName();
  if (name.empty() || name.find(u"://") != std::u16string::npos) return name;
  return (name.front() == u'/' ? u"file://" : u"file:///") + name;
}

// The other way: a file link becomes the file's name, anything else stays an address.
void SetPictureLink(TEscherOPTRecord& opt, const std::u16string& link) {
  constexpr std::u16string_view kFileScheme = u"file://";
  std::u16string name = link;
  std::int32_t flags = kBlipFlagUrl | kBlipFlagLinkToFile;
  if (name.size() > kFileScheme.size() &&
      std::u16string_view(name).substr(0, kFileScheme.size()) == kFileScheme) {
    name.erase(0, kFileScheme.size());
    // "/C:\dir" names a drive; "/dir" a path of this system.
    if (name.size() > 2 && name[0] == u'/' && name[2] == u':') name.erase(0, 1);
    flags = kBlipFlagFile | kBlipFlagLinkToFile;
  }
  opt.Set_FileName(name);
  opt.SetIntProperty(static_cast<std::int32_t>(TShapeOption::pibFlags), flags, 0);
}

// Without a source rectangle the crop keeps its default value.
TCropArea CropOfBlipFill(const IBlipFill& fill) {
  TCropArea crop;
  const TDrawingRelativeRectNullable& rect = fill.SourceRect();
  if (!rect.GetHasValue()) return crop;
  const TDrawingRelativeRect& r = rect.GetValue();
  // The fractions become 16.16 fixed point: a quarter cut from the left, 0.25, gives 16384.
  const auto fixed = [](double v) { return static_cast<std::int32_t>(std::llround(v * 65536.0)); };
  crop.CropFromLeft = fixed(r.Left);
  crop.CropFromTop = fixed(r.Top);
  crop.CropFromRight = fixed(r.Right);
  crop.CropFromBottom = fixed(r.Bottom);
  return crop;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Text

TShapeTextSource::TShapeTextSource(const TEscherOPTRecord& opt, const TBaseClientData* textObject,
                                   TExcelFile* workbook)
    : opt_(opt), textObject_(textObject), workbook_(workbook) {}

TDrawingRichString TShapeTextSource::KeptText() const { return opt_.GetRawTextExt(); }

std::u16string TShapeTextSource::KeptLstStyle() const { return opt_.GetRawLstStyle(); }

// -1 says that the shape states no anchor, which keeps it apart from a stated anchor of 0.
std::int32_t TShapeTextSource::TextAnchor() const {
  return opt_.ContainsProperty(kPropAnchorText) ? opt_.GetInt(kPropAnchorText, 0) : -1;
}

bool TShapeTextSource::OwnTextMargins() const { return opt_.UseTextMargins(); }

// Side 1 reads property 130 and falls back to 45720. Numbers outside 0 to 3 give 0 instead of
// reaching past the defaults.
std::int64_t TShapeTextSource::TextMargin(std::int32_t side) const {
  if (side < 0 || side > 3) return 0;
  return opt_.GetInt(kPropTextLeft + side, static_cast<std::int32_t>(kDefaultInsets[side]));
}

std::int32_t TShapeTextSource::WrapText() const { return opt_.GetInt(kPropWrapText, 0); }

std::uint32_t TShapeTextSource::TextBooleans() const { return opt_.GetUInt(kPropTextBooleans, 0); }

TDrawingAlignment TShapeTextSource::TextObjectHAlign() const {
  // The cast gives null both for a missing object and for client data of another kind; both fall
  // back to left alignment.
  const auto* txo = dynamic_cast<const TTXO*>(textObject_);
  return txo == nullptr ? TDrawingAlignment::Left : txo->GetHDAlign();
}

std::int32_t TShapeTextSource::TextObjectVAlign() const {
  const auto* txo = dynamic_cast<const TTXO*>(textObject_);
  return txo == nullptr ? 0 : txo->GetVAlign();
}

TDrawingRichString TShapeTextSource::TextObjectText(TDrawingAlignment alignment) const {
  if (textObject_ == nullptr) return TDrawingRichString::Null();
  return TDrawingRichString::FromRichString(textObject_->GetText(workbook_), workbook_, alignment);
}

// ---------------------------------------------------------------------------------------------
// Charts

TXlsxChartHandle::TXlsxChartHandle(std::unique_ptr<TXlsxChartSpace> space) : space_(std::move(space)) {}

TXlsxChartHandle::~TXlsxChartHandle() = default;

// Depends on Workbook and Sheet having been set for the sheet whose drawing is being read.
TXlsxChartPtr TXlsxChartPartsAdapter::ReadChart(TOpenXmlReader& reader, const std::u16string& relId) {
  auto space = std::make_unique<TXlsxChartSpace>();
  TXlsxChartReader chartReader(reader, Workbook);
  std::unique_ptr<TSheetChartUserShapes> userShapes;
  // User shapes need a sheet with a drawing to live in; otherwise the chart is read with a null
  // host.
  if (Sheet != nullptr && Sheet->ObjectDrawing != nullptr)
    userShapes = std::make_unique<TSheetChartUserShapes>(*Sheet);
  // The reader gets a bare pointer. Ownership stays with the local variable, which lasts until the
  // chart has been read.
  chartReader.UserShapesHost = userShapes.get();
  chartReader.ReadChart(relId, *space);
  return std::make_shared<TXlsxChartHandle>(std::move(space));
}

const std::vector<TXlsxUserShape>* TXlsxChartPartsAdapter::WriteChart(TOpenXmlWriter& writer,
                                                                      const IXlsxChart& chart, std::int32_t) {
  // Only charts held by this adapter's own handle type can be written; another implementation of
  // the interface raises.
  const auto* handle = dynamic_cast<const TXlsxChartHandle*>(&chart);
  if (handle == nullptr) RaiseDrawingAdapterError();
  // User shapes go back with the chart part, written by the chart writer itself.
  // The external data of a chart is not written: told to the warning listener.
  TXlsxLeftOutReporter leftOut;
  TXlsxChartWriter chartWriter(writer, Workbook, nullptr,
                               [&leftOut](std::u16string_view kind) { leftOut.Report({}, kind); });
  std::unique_ptr<TSheetChartUserShapes> userShapes;
  if (Sheet != nullptr && Sheet->ObjectDrawing != nullptr)
    userShapes = std::make_unique<TSheetChartUserShapes>(*Sheet);
  chartWriter.UserShapesHost = userShapes.get();
  chartWriter.WriteChartPart(handle->Space());
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The sheet's drawing

TSheetDrawingObjects::TSheetDrawingObjects(TSheet& sheet, TSheetIndexOf indexOf)
    : sheet_(sheet),
      indexOf_(std::move(indexOf)),
      drawing_(*sheet.ObjectDrawing),
      workbook_(sheet.Globals != nullptr ? sheet.Globals->Get_Workbook() : nullptr),
      sizes_(std::make_unique<tabulon::RowColSize>(100, 1.0, 1.0, sheet)) {}

TSheetDrawingObjects::~TSheetDrawingObjects() = default;

// Kinds 0 to 3 pass through and the rest become 4, the number the save uses for sheets it cannot
// write.
std::int32_t TSheetDrawingObjects::SheetKind() const {
  const std::int32_t kind = sheet_.Get_SheetType();
  return kind >= 0 && kind <= 3 ? kind : 4;
}

std::u16string TSheetDrawingObjects::SheetName() const {
  const TWorkbookGlobals* g = sheet_.Globals;
  // The sheet does not know its own position, so the callback supplies it. Without a callback the
  // index is -1 and the name comes back empty.
  const std::int32_t index = indexOf_ ? indexOf_(sheet_) : -1;
  if (g == nullptr || index < 0 || index >= g->Get_SheetCount()) return {};
  return g->GetSheetName(index);
}

IRowColSize& TSheetDrawingObjects::RowColSize() { return *sizes_; }

std::int32_t TSheetDrawingObjects::ObjectCount() const {
  // Callers may ask for counts and objects in either order, since each of these accessors fills
  // the cache itself.
  Collect();
  return static_cast<std::int32_t>(objects_.size());
}

const TXlsxDrawingObject& TSheetDrawingObjects::Object(std::int32_t index) const {
  Collect();
  if (index < 0 || index >= static_cast<std::int32_t>(objects_.size())) RaiseDrawingAdapterError();
  return *objects_[static_cast<std::size_t>(index)];
}

std::int32_t TSheetDrawingObjects::NoteBoxCount() const {
  Collect();
  return static_cast<std::int32_t>(noteBoxes_.size());
}

const TXlsxDrawingObject& TSheetDrawingObjects::NoteBox(std::int32_t index) const {
  Collect();
  if (index < 0 || index >= static_cast<std::int32_t>(noteBoxes_.size())) RaiseDrawingAdapterError();
  return *noteBoxes_[static_cast<std::size_t>(index)];
}

void TSheetDrawingObjects::Collect() const {
  if (collected_) return;
  // Set before the walk, so a sheet without a drawing is not examined again on each call.
  // AddObject resets it.
  collected_ = true;
  TEscherContainerRecord* patriarch = drawing_.Patriarch();
  if (patriarch == nullptr) return;
  // Marks the time in which row and column sizes are taken as constant, so that the running sums
  // may be reused. The destructor drops them even if an export raises, and later size changes
  // cannot meet old sums.
  struct TFixedSizes {
    const TSheetDrawingObjects& Owner;
    explicit TFixedSizes(const TSheetDrawingObjects& owner) : Owner(owner) { Owner.sizesFixed_ = true; }
    ~TFixedSizes() {
      Owner.sizesFixed_ = false;
      Owner.rowTops_.clear();
      Owner.colLefts_.clear();
    }
  } fixed(*this);
  // The patriarch's own shape comes first; the objects follow in drawing order.
  for (std::int32_t i = 1; i < patriarch->ContainedRecords.Count(); ++i) {
    TEscherRecord* child = patriarch->ContainedRecords[i];
    // Records that are not containers hold no shape and are passed over.
    if (child == nullptr || !child->IsContainer()) continue;
    TXlsxDrawingObjectPtr object = Export(*static_cast<TEscherContainerRecord*>(child), true, 1);
    if (object == nullptr) continue;
    (object->ObjectType == TObjectType::Comment ? noteBoxes_ : objects_).push_back(std::move(object));
  }
}

// The sums run in the order the anchor's own would, so the places are the same to the last bit.
double TSheetDrawingObjects::RowTop(std::int32_t row) const {
  // Entry r is the top of row r, counted from 1; entry 0 is filler. Row heights of 20 and 30 give
  // 0, 0, 20, 50, so row 3 starts at 50.
  if (rowTops_.empty()) rowTops_ = {0.0, 0.0};
  // Continues from the last row summed, so many objects on a long sheet do not each add up the
  // rows from the top.
  for (auto r = static_cast<std::int32_t>(rowTops_.size()); r <= row; ++r)
    rowTops_.push_back(rowTops_.back() + TClientAnchor::Rh(*sizes_, r - 1));
  // Row 0 is treated as row 1 and gives 0.
  return rowTops_[static_cast<std::size_t>(std::max(row, 1))];
}

double TSheetDrawingObjects::ColLeft(std::int32_t col) const {
  // Same scheme as the row tops: widths of 64 and 64 give 0, 0, 64, 128, so column 3 starts at
  // 128.
  if (colLefts_.empty()) colLefts_ = {0.0, 0.0};
  for (auto c = static_cast<std::int32_t>(colLefts_.size()); c <= col; ++c)
    colLefts_.push_back(colLefts_.back() + TClientAnchor::Cw(*sizes_, c - 1));
  return colLefts_[static_cast<std::size_t>(std::max(col, 1))];
}

// Builds the neutral object for one shape or group and calls itself for a group's members. It
// returns null when the container has no shape of its own or no property table, and the caller
// then leaves that object out. Only a top-level object gets a sheet anchor; members take their
// place from the group's coordinates.
TXlsxDrawingObjectPtr TSheetDrawingObjects::Export(TEscherContainerRecord& container, bool topLevel,
                                                   std::int32_t depth) const {
  // Top-level objects come in with depth 1 and each nested group adds one, so the limit bounds the
  // recursion.
  if (depth > kMaxShapeGroupDepth) RaiseDrawingAdapterError();
  const bool group = container.Id == kEscherSpgrContainerId;
  TEscherSpContainerRecord* own = OwnShapeOf(container);
  if (own == nullptr) return nullptr;
  auto* opt = dynamic_cast<TEscherOPTRecord*>(own->Opt);
  if (opt == nullptr) return nullptr;
  TBaseClientData* data = own->ObjData();

  auto o = std::make_unique<TXlsxDrawingObject>();
  // Being a group is decided by the container, before the client data is asked.
  o->ObjectType = group             ? TObjectType::Group
                  : data != nullptr ? static_cast<TObjectType>(data->ObjectType())
                                    : TObjectType::Undefined;
  if (data != nullptr) {
    o->IsActiveXWithData = data->IsActiveXWithData();
    o->IsFormControl = data->IsFormControl();
    o->IsCamera = data->IsCamera();
    o->IsOleObject = data->IsOleObject();
  }
  if (auto* obj = dynamic_cast<TMsObj*>(data)) {
    o->IsSpecialDropdown = obj->Get_IsSpecialDropdown();
    o->HasRelatedParts = obj->GetRelatedParts() != nullptr;
    // A kind to report is set only when the object has a picture formula but no related parts to
    // write it from. Camera pictures, DDE links and package links are exempt.
    if (obj->Get_HasPictFormula() && !o->HasRelatedParts && !obj->IsCamera() && !obj->IsOleDDE() &&
        !obj->IsPackageLink()) {
      if (obj->Get_IsActiveX())
        o->LeftOutKind = u"ActiveX controls";
      else if (obj->Obj()->Get_IsOleObject())
        o->LeftOutKind = u"OLE objects";
    }
    o->Locked = obj->Get_IsLocked();
    o->Printable = obj->Get_IsPrintable();
    o->Published = obj->Get_IsPublished();
    o->Macro = obj->GetFmlaMacroXlsx(workbook_);
    // A camera picture's link is the range it shows.
    if (o->IsCamera) o->CameraRange = obj->GetFmlaLinkXlsx(workbook_);
    if (obj->ObjectExtension != nullptr) o->Extension = obj->ObjectExtension->Clone();
    o->KeptExtensionXml = obj->KeptExtensionXml;
    if (!obj->KeptCameraShapeId.empty()) {
      o->KeptCamera = true;
      o->CameraRange = obj->KeptCameraRange;
      o->CameraShapeId = obj->KeptCameraShapeId;
    }
    // The handle is shared, not copied. A chart of another class leaves Chart empty.
    if (const auto* chart = dynamic_cast<const TXlsxEmbeddedChart*>(obj->Chart())) o->Chart = chart->Chart();
  }
  if (topLevel) {
    TClientAnchor anchor = TDrawing::GetObjectAnchorAbsolute(opt, *sizes_);
    // Without an anchor value the object is still exported, but has neither an anchor nor a place
    // in EMU.
    if (anchor.HasValue()) {
      o->Anchor = anchor;
      // The shape's own place on the sheet, which readers that draw from the transform use.
      double top = 0, left = 0, height = 0, width = 0;
      // During Collect the cached sums give the position and only the size is left to compute.
      // Outside it the anchor computes all four values itself.
      if (sizesFixed_) {
        // The offset inside the row is in 255ths of its height: an offset of 51 in a row 20 pixels
        // high adds 4 pixels.
        top = RowTop(anchor.Row1) + anchor.Get_Dy1() * TClientAnchor::Rh(*sizes_, anchor.Row1) / 255;
        // The offset inside the column is in 1024ths of its width: 512 in a column 64 pixels wide
        // adds 32 pixels.
        left = ColLeft(anchor.Col1) + anchor.Get_Dx1() * TClientAnchor::Cw(*sizes_, anchor.Col1) / 1024;
        anchor.CalcImageCoords(height, width, *sizes_);
      } else {
        anchor.CalcImageCoords(top, left, height, width, *sizes_);
      }
      // 9525 EMU make one pixel at 96 dpi, so 64 pixels become 609600.
      const auto emu = [](double pixels) { return static_cast<std::int64_t>(std::llround(pixels * 9525.0)); };
      // Right and bottom are rounded from the full sum, not from a rounded left or top plus a
      // rounded size.
      o->ChildAnchor = TXlsxEmuRect{emu(left), emu(top), emu(left + width), emu(top + height)};
    }
  } else if (own->ChildAnchor != nullptr) {
    // A member's bounds are copied without conversion, as they are in the coordinates of the
    // enclosing group.
    const auto b = own->ChildAnchor->Get_Bounds64();
    o->ChildAnchor = TXlsxEmuRect{b[0], b[1], b[2], b[3]};
  }

  o->ShapeId = opt->ShapeId();
  o->Name = opt->Get_ShapeName();
  o->AltText = opt->GetString(kPropDescription);
  o->Title = opt->GetTitle(nullptr);
  o->Hidden = !opt->Get_Visible();
  if (TDrawingHyperlink click = opt->GetRawHLinkClick(); click.HasValue()) o->ClickLink = std::move(click);
  if (TDrawingHyperlink hover = opt->GetRawHLinkHover(); hover.HasValue()) o->HoverLink = std::move(hover);
  o->PreferRelativeResize = opt->Get_PreferRelativeSize();
  o->LockAspectRatio = opt->Get_LockAspectRatio();
  o->BwMode = opt->Get_BwMode();
  if (own->SP != nullptr) {
    const std::uint32_t flags = own->SP->Get_Flags();
    o->FlipH = (flags & kSpFlipH) != 0;
    o->FlipV = (flags & kSpFlipV) != 0;
    o->ShapeType = static_cast<TShapeType>(own->SP->Get_ShapeType());
  }
  o->Rotation = opt->Get_Rotation();
  o->Options = opt->ShapeOptions();

  // The picture of a picture or OLE object; a shape's fill picture goes with its fill. A linked
  // picture may store no bytes at all.
  const std::u16string link = PictureLinkOf(*opt);
  if (!link.empty() || std::find(opt->BlipProperties().begin(), opt->BlipProperties().end(), kPropPicture) !=
                           opt->BlipProperties().end()) {
    const std::int32_t index = StoreIndexOf(*opt);
    // The position counts from 1, so the -1 for a picture not in the store becomes 0.
    o->BStorePos = index + 1;
    o->PictureLink = link;
    o->ImageType = static_cast<std::int32_t>(opt->ImageType());
    o->FileName = opt->Get_FileName();
    o->Crop = opt->Get_CropArea();
  } else if (!group) {
    o->Geom = opt->GetGeom(sizes_.get());
    // A table read from a package keeps its DrawingML fill and line with their theme references;
    // one of the binary format has them as properties.
    if (const TShapeFillPtr& kept = opt->GetRawShapeFill()) {
      o->Fill = kept->FillStyle();
      // A missing fill counts as filled here, because the theme reference in FillRef may supply
      // it. Only an explicit no-fill turns HasFill off.
      o->HasFill = o->Fill == nullptr || dynamic_cast<const INoFill*>(o->Fill.get()) == nullptr;
    } else if (const TShapeFillPtr fill = opt->GetFillColor(workbook_, true)) {
      o->Fill = fill->GetFill(workbook_);
      o->HasFill = fill->HasFill();
      // States the absence of a fill explicitly; a null fill would leave the question open.
      if (o->Fill == nullptr && !o->HasFill) o->Fill = TNoFill_Create();
    }
    if (const TShapeLinePtr& kept = opt->GetRawShapeLine()) {
      o->Line = kept->LineStyle();
    } else if (const TShapeLinePtr line = opt->GetLine(workbook_)) {
      // A line that is switched off or has no style is exported as a line with no fill, again so
      // that its absence is stated.
      o->Line = line->HasLine() && line->LineStyle() != nullptr ? line->LineStyle()
                                                                : TLineStyle_Create(TNoFill_Create());
    }
    o->Effects = opt->GetRawEffectProps();
    o->LineRef = opt->GetRawShapeLine();
    o->FillRef = opt->GetRawShapeFill();
    o->EffectRef = opt->GetRawShapeEffects();
    o->FontRef = opt->GetRawShapeFont();
    TBaseClientData* text = opt->GetTXO();
    // Text kept as DrawingML is enough; a shape may have it without a binary text object.
    if (text != nullptr || opt->GetRawTextExt().HasValue()) {
      // texts_ owns the source and the object has a bare pointer to it, so AddObject clears both
      // lists together.
      texts_.push_back(std::make_unique<TShapeTextSource>(*opt, text, workbook_));
      o->TextSource = texts_.back().get();
      if (const auto* txo = dynamic_cast<const TTXO*>(text); txo != nullptr && txo->Get_IsLinkedText()) {
        std::u16string link = txo->LinkedCellValue(workbook_);
        // The link is stored without its equals sign: "=Sheet1!A1" becomes "Sheet1!A1".
        if (!link.empty() && link.front() == u'=') link.erase(0, 1);
        o->TextLink = link;
      }
    }
  }

  if (group) {
    if (auto* bounds = own->FindRec<TEscherSpgrRecord>()) {
      // These bounds define the coordinate space in which the members' child anchors are given.
      const auto b = bounds->Get_Bounds64();
      o->ChildBounds = TXlsxEmuRect{b[0], b[1], b[2], b[3]};
    }
    // Record 0 is the group's own shape, already read through OwnShapeOf, so the members start at
    // 1.
    for (std::int32_t i = 1; i < container.ContainedRecords.Count(); ++i) {
      TEscherRecord* child = container.ContainedRecords[i];
      if (child == nullptr || !child->IsContainer()) continue;
      TXlsxDrawingObjectPtr member = Export(*static_cast<TEscherContainerRecord*>(child), false, depth + 1);
      // A member that cannot be exported is dropped alone; the group and its other members remain.
      if (member != nullptr) o->Members.push_back(std::move(member));
    }
  }
  return o;
}

// Accepts only objects with an anchor, since a top-level shape needs a place on the sheet. The
// cached export is dropped before the records change. The object is partly emptied: its extension
// and body properties are moved into the new records.
bool TSheetDrawingObjects::AddObject(TXlsxDrawingObjectPtr object) {
  if (object == nullptr || !object->Anchor.has_value()) return false;
  collected_ = false;
  objects_.clear();
  noteBoxes_.clear();
  texts_.clear();
  return Import(*object, nullptr, 1) != nullptr;
}

// Creates the records for one object, in the drawing itself when group is null and in the group
// otherwise, then brings in a group's members. It returns the new container, or null when the
// object is of a kind that is not built here.
TEscherContainerRecord* TSheetDrawingObjects::Import(TXlsxDrawingObject& o, TEscherContainerRecord* group,
                                                     std::int32_t depth) {
  if (depth > kMaxShapeGroupDepth) RaiseDrawingAdapterError();
  // Controls, embedded objects and camera pictures are also described by the legacy parts, which
  // build them.
  if (!o.CompatShapeId.empty() || o.IsFormControl || o.IsActiveXWithData || o.IsOleObject ||
      (o.IsCamera && !o.CameraShapeId.empty() && !o.KeptCamera) || o.ObjectType == TObjectType::Comment)
    return nullptr;
  const bool isGroup = o.ObjectType == TObjectType::Group;
  // A web extension with its fallback picture is a picture that carries the extension.
  const bool isPicture =
      o.ObjectType == TObjectType::Picture ||
      (o.ExtensionKind() == static_cast<std::int32_t>(TExtensionType::WebExtension) &&
       o.BlipFill != nullptr && o.BlipFill->Blip() != nullptr && !o.BlipFill->Blip()->PictureData().empty());
  // A chart object whose chart could not be had is neither chart nor picture, and is turned away
  // below.
  const bool isChart = o.ObjectType == TObjectType::Chart && o.Chart != nullptr;
  std::vector<std::uint8_t> pictureData;
  if (isPicture) {
    if (o.BlipFill == nullptr || o.BlipFill->Blip() == nullptr) return nullptr;
    pictureData = o.BlipFill->Blip()->PictureData();
    // A linked picture may come without bytes of its own.
    if (pictureData.empty() && o.PictureLink.empty()) return nullptr;
  } else if (!isGroup && !isChart && o.ObjectType != TObjectType::MicrosoftOfficeDrawing) {
    return nullptr;
  }

  // The basic drawing records are made only now, so an object refused by the checks above does not
  // give the sheet an empty drawing.
  if (drawing_.Patriarch() == nullptr) drawing_.CreateBasicDrawingInfo();
  TEscherContainerRecord* patriarch = drawing_.Patriarch();
  TEscherContainerRecord* into = group != nullptr ? group : patriarch;
  TEscherDwgGroupCache* groupCache = &drawing_.Group().GroupCache();
  TEscherDwgCache* dwgCache = &drawing_.Cache();
  // A reference into the drawing's cache, so changes made through it are seen by later objects
  // too.
  std::int32_t& counter = dwgCache->MaxObjId;

  TImageProperties flags;
  flags.Lock = o.Locked;
  flags.Print = o.Printable;
  flags.Published = o.Published;
  flags.PreferRelativeSize = o.PreferRelativeResize;
  flags.LockAspectRatio = o.LockAspectRatio;

  std::optional<TClientAnchor> anchor;
  TDrawingChildPlace place;
  if (group == nullptr) {
    anchor = o.Anchor;
  } else if (o.ChildAnchor.has_value()) {
    const TXlsxEmuRect& r = *o.ChildAnchor;
    // Edges become position and size: left 100, top 50, right 400, bottom 150 give 100, 50, 300,
    // 100.
    place = {static_cast<double>(r.Left), static_cast<double>(r.Top), static_cast<double>(r.Right - r.Left),
             static_cast<double>(r.Bottom - r.Top)};
  }

  TEscherContainerRecord* made = nullptr;
  TEscherSpContainerRecord* own = nullptr;
  TEscherOPTRecord* opt = nullptr;
  if (isGroup) {
    // The group container is local until it is complete; made keeps its address, which stays the
    // same when ownership moves into the parent.
    std::unique_ptr<TEscherSpgrContainerRecord> g = drawing_.CreateSPGrContainer(into);
    made = g.get();
    std::unique_ptr<TEscherSpContainerRecord> shape = drawing_.CreateSPContainer(made);
    own = shape.get();
    const TXlsxEmuRect bounds = o.ChildBounds.value_or(TXlsxEmuRect{});
    // The bounds record goes into the group's shape before the object is added, and Export later
    // finds it there to read ChildBounds.
    shape->ContainedRecords.Add(
        std::make_unique<TEscherSpgrRecord>(groupCache, dwgCache, shape.get(), bounds.Left, bounds.Top,
                                            bounds.Right - bounds.Left, bounds.Bottom - bounds.Top));
    auto props = TEscherOPTRecord::CreateFromDataGroup(groupCache, dwgCache, shape.get());
    opt = props.get();
    drawing_.AddNewObject(group, made, std::move(shape), 0, anchor, std::nullopt, &sheet_, std::move(props),
                          TMsObj::CreateEmptyGroup(counter, &flags, false), place, true);
    into->ContainedRecords.Add(std::move(g));
  } else {
    std::unique_ptr<TEscherSpContainerRecord> shape = drawing_.CreateSPContainer(into);
    // The bare pointers are taken before the owning pointers are moved into the drawing, because
    // the property steps below still need them.
    own = shape.get();
    made = own;
    std::unique_ptr<TEscherOPTRecord> props;
    std::unique_ptr<TMsObj> obj;
    std::int32_t shapeType = static_cast<std::int32_t>(o.ShapeType);
    if (isPicture) {
      // The declared content type decides the image type; the bytes are examined only when it is
      // not recognised.
      TXlsImgType type = GetImageTypeOfContentType(o.BlipFill->Blip()->ContentType());
      if (type == TXlsImgType::Unknown) type = TImageUtils::GetImageType(pictureData);
      // A picture without bytes reached this point because it has a link, so its properties are
      // built for a linked image.
      props = pictureData.empty()
                  ? TEscherOPTRecord::CreateFromLinkImg(flags, o.Name, groupCache, dwgCache, shape.get())
                  : TEscherOPTRecord::CreateFromDataImg(pictureData, type, flags, o.Name, groupCache,
                                                        dwgCache, shape.get());
      obj = TMsObj::CreateEmptyImg(counter, &flags);
      shapeType = kShapeTypePicture;
    } else if (isChart) {
      auto handle = std::dynamic_pointer_cast<TXlsxChartHandle>(o.Chart);
      // Leaves before anything has been added to the parent, so the unfinished shape is simply
      // destroyed.
      if (handle == nullptr) return nullptr;
      props = TEscherOPTRecord::CreateFromDataChart(groupCache, dwgCache, shape.get());
      obj = TMsObj::CreateEmptyChart(counter, &flags, false, std::make_unique<TXlsxEmbeddedChart>(handle));
      shapeType = kShapeTypeHostControl;
    } else {
      props = TEscherOPTRecord::CreateFromDataShape(groupCache, dwgCache, shape.get());
      obj = TMsObj::CreateEmptyShape(counter, &flags, false);
    }
    // Moved, not copied: after this the source object no longer has its extension.
    if (o.Extension != nullptr) obj->ObjectExtension = std::move(o.Extension);
    opt = props.get();
    drawing_.AddNewObject(group, into, std::move(shape), shapeType, anchor, std::nullopt, &sheet_,
                          std::move(props), std::move(obj), place, false);
  }

  // Names, descriptions and the shape's place.
  if (!o.Name.empty()) opt->Set_ShapeName(o.Name);
  if (!o.AltText.empty()) opt->SetStringProperty(kPropDescription, o.AltText);
  opt->SetTitle(o.Title);
  if (o.Hidden) opt->Set_Visible(false);
  if (o.ClickLink.has_value() && o.ClickLink->HasValue()) opt->SetHlinkClick(*o.ClickLink);
  if (o.HoverLink.has_value() && o.HoverLink->HasValue()) opt->SetHlinkHover(*o.HoverLink);
  if (!o.KeptExtensionXml.empty())
    if (auto* obj = dynamic_cast<TMsObj*>(own->ObjData())) obj->KeptExtensionXml = o.KeptExtensionXml;
  if (o.KeptCamera && isPicture)
    if (auto* obj = dynamic_cast<TMsObj*>(own->ObjData())) {
      obj->KeptCameraRange = o.CameraRange;
      obj->KeptCameraShapeId = o.CameraShapeId;
    }
  // Pictures got this setting through the image flags when their properties were created; other
  // shapes are told here, and only when the lock is off.
  if (!isPicture && !o.LockAspectRatio) opt->Set_LockAspectRatio(false);
  // The flip bits are added with or, which keeps the flags that creating the shape has set.
  if (own->SP != nullptr && (o.FlipH || o.FlipV))
    own->SP->Set_Flags(own->SP->Get_Flags() | (o.FlipH ? kSpFlipH : 0) | (o.FlipV ? kSpFlipV : 0));
  if (o.Rotation != 0) opt->SetInt1616Property(kPropRotation, o.Rotation, 0.0);
  if (o.BwMode != 0) opt->SetIntProperty(kPropBlackWhiteMode, o.BwMode, 0);
  if (isPicture) {
    if (!o.PictureLink.empty()) SetPictureLink(*opt, o.PictureLink);
    const TCropArea crop = CropOfBlipFill(*o.BlipFill);
    // A crop of zero on all four sides is not stored.
    if (crop.CropFromLeft != 0 || crop.CropFromTop != 0 || crop.CropFromRight != 0 ||
        crop.CropFromBottom != 0)
      opt->Set_CropArea(crop);
  }

  if (!isGroup && !isPicture) {
    if (o.Options != nullptr) {
      // The smallest 64-bit number lies outside the 32-bit range of the stored properties, so an
      // adjust value of 0 is still recognised as present and copied.
      constexpr std::int64_t kAbsent = std::numeric_limits<std::int64_t>::min();
      for (std::int32_t id = kPropFirstAdjust; id <= kPropLastAdjust; ++id) {
        const std::int64_t v = o.Options->AsSignedLong(id, kAbsent);
        if (v != kAbsent) opt->SetIntProperty(id, static_cast<std::int32_t>(v), std::nullopt);
      }
      if (o.Options->AsBool(kShadowStyleBooleans, false, 0))
        opt->SetBoolFillProp(true, kPropShadowObscured, 0);
    }
    if (o.Geom != nullptr) opt->SetShapeGeom(o.Geom);
    // The binary properties take the shape's own fill and line, else its theme's; the table then
    // keeps the theme references as read.
    TShapeFillPtr fill = o.Fill != nullptr      ? TShapeFill_Create(o.HasFill, o.Fill)
                         : o.FillRef != nullptr ? o.FillRef
                                                : TShapeFill_Create(false, nullptr);
    opt->SetFillColor(workbook_, fill, TSystemColor::None, false);
    // With no theme reference the table keeps the fill just computed, so Export finds a raw fill
    // in either case.
    opt->SetRawShapeFill(o.FillRef != nullptr ? o.FillRef : fill);
    // A line whose own fill is a no-fill counts as switched off, although it has a style.
    const bool ownLine = o.Line != nullptr && dynamic_cast<const INoFill*>(o.Line->Fill().get()) == nullptr;
    TShapeLinePtr line = o.Line != nullptr      ? TShapeLine_Create(ownLine, o.Line)
                         : o.LineRef != nullptr ? o.LineRef
                                                : TShapeLine_Create(false, nullptr);
    opt->SetLineStyle(workbook_, line, TSystemColor::None);
    opt->SetRawShapeLine(o.LineRef != nullptr ? o.LineRef : line);
    if (o.Effects.HasValue()) opt->SetEffectProps(o.Effects);
    if (o.EffectRef != nullptr) opt->SetShapeEffects(o.EffectRef);
    if (o.FontRef != nullptr) opt->SetShapeFont(o.FontRef);
    if (o.TextBody.has_value() && o.TextBody->Text.HasValue()) {
      TTxBodyRecord& body = *o.TextBody;
      // The binary format's text object carries the plain runs; the table keeps the DrawingML.
      // The text object takes the first paragraph's alignment: the writer gives it back to that
      // paragraph, and the binary copy shows it.
      const TObjectTextProperties textProps(true, body.HAlign, 0, 0);
      // The text object is created from the body before the body properties are moved out of it
      // below.
      drawing_.SetObjectText(own, body.Text.ToRichString(workbook_, o.FontRef.get()), &textProps, workbook_);
      opt->SetTextExt(body.Text);
      if (body.BodyPr != nullptr) opt->SetBodyPr(std::move(body.BodyPr));
      if (!body.LstStyle.empty()) opt->SetLstStyle(body.LstStyle);
    }
  }

  // Remembers the shape under its id from the file for SetShapeLink. Negative ids are left out,
  // and a repeated id points to the latest shape.
  if (o.ShapeId >= 0) readIds_[o.ShapeId] = own;
  if (isGroup) {
    // The group is already in the drawing when its members arrive. A member that is refused is
    // skipped and does not undo the group.
    for (TXlsxDrawingObjectPtr& member : o.Members)
      if (member != nullptr) Import(*member, made, depth + 1);
  }
  return made;
}

void TSheetDrawingObjects::AddNote(const TXlsxCommentInfo& comment, TXlsxDrawingObjectPtr box) {
  // Comment cells count from 1 and notes from 0: row 3, column 2 becomes 2 and 1. A missing cell
  // reference of 0 turns negative and is refused below.
  const std::int32_t row = comment.Cell.Row - 1;
  const std::int32_t col = comment.Cell.Col - 1;
  if (box == nullptr || row < 0 || col < 0 || sheet_.Notes.Get_Shapes() == nullptr) return;
  // Two boxes naming one comment: the first is its box.
  if (sheet_.Notes.FindNote(row, col) != nullptr) return;
  TNoteBoxLayout layout;
  layout.Visible = !box->Hidden;
  // A box without an anchor still makes a comment; the layout then says that it has no place of
  // its own.
  layout.HasAnchor = box->Anchor.has_value();
  if (layout.HasAnchor) layout.Anchor = *box->Anchor;
  sheet_.Notes.AddNewComment(row, col, layout, comment.Author, comment.Text);
}

// Works on shapes that AddObject has already brought in, found by their id in the file. Unknown
// ids are ignored.
void TSheetDrawingObjects::SetShapeLink(std::int64_t shapeId, const std::u16string& formula) {
  const auto found = readIds_.find(shapeId);
  // A formula shorter than two characters, such as a lone equals sign, names no cell.
  if (found == readIds_.end() || formula.size() < 2) return;
  auto* shape = found->second->AsSpContainer();
  if (shape == nullptr) return;
  auto* opt = dynamic_cast<TEscherOPTRecord*>(shape->Opt);
  auto* txo = opt == nullptr ? nullptr : dynamic_cast<TTXO*>(opt->GetTXO());
  if (txo == nullptr) {
    // A linked shape without text of its own gets an empty text object to hold the link.
    drawing_.SetObjectText(shape, TRichString(u" "), nullptr, workbook_);
    // The text object is looked up again, since the one just created was not there at the first
    // look.
    txo = opt == nullptr ? nullptr : dynamic_cast<TTXO*>(opt->GetTXO());
    if (txo == nullptr) return;
  }
  // An unknown position falls back to the first sheet. The parser takes the number counted from 1,
  // hence the added one.
  const std::int32_t sheetIndex = indexOf_ ? std::max(indexOf_(sheet_), 0) : 0;
  TFormulaConvertTextToInternal parser(workbook_, sheetIndex + 1, formula, true, true);
  parser.SetReadingXlsx();
  parser.Parse();
  // The link is stored as parsed tokens, not as text.
  txo->SetLinkedCell(parser.GetTokens());
}

namespace {

// Builds the chart record for a chart added through object properties. The properties must carry
// an Open XML chart space, otherwise it raises. The space is cloned, so the caller's properties
// and the sheet's chart do not share state.
class TXlsxObjectChartBuilder final : public IObjectChartBuilder {
 public:
  std::unique_ptr<IObjChartSheet> BuildChart(TWorkbookGlobals*, TObjectProperties& props) override {
    const auto* space = dynamic_cast<const TXlsxChartSpace*>(props.Extension.get());
    if (space == nullptr) throw ETabulonException(u"Adding a chart to a sheet is not supported yet.");
    return std::make_unique<TXlsxEmbeddedChart>(std::make_shared<TXlsxChartHandle>(space->CloneSpace()));
  }
};

}  // namespace

// Has to run before charts are added through object properties, as it registers the builder they
// go through.
void InstallXlsxObjectChartBuilder() {
  InstallObjectChartBuilder(std::make_unique<TXlsxObjectChartBuilder>());
}

// openXml chooses which charts count: true looks for Open XML charts, false for the others. A
// sheet without a drawing or without objects gives false.
bool SheetDrawingHasChart(const TSheet& sheet, bool openXml) {
  if (sheet.ObjectDrawing == nullptr || !sheet.ObjectDrawing->HasRoot()) return false;
  TEscherObjCache* objects = sheet.ObjectDrawing->Cache().Obj.get();
  if (objects == nullptr) return false;
  for (std::int32_t i = 0; i < objects->Get_Count(); ++i) {
    const TEscherClientDataRecord* record = objects->Get_Item(i);
    // A slot may have no record, or a record without client data; both are passed over.
    const TBaseClientData* data = record == nullptr ? nullptr : record->ClientData();
    if (data != nullptr && data->ObjectType() == kChartObjectType && data->IsXlsxChart() == openXml)
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The source

std::unique_ptr<IDrawingObjects> TSheetDrawingObjectsSource::ForSheet(TSheet& sheet) {
  // Chart sheets read and write their drawing with their chart; other kinds have no drawing.
  const std::int32_t kind = sheet.Get_SheetType();
  // The null test is needed because TSheetDrawingObjects dereferences the drawing in its
  // constructor.
  if (sheet.ObjectDrawing == nullptr || kind == kChartSheetKind || kind == kUnsupportedSheetKind)
    return nullptr;
  // The chart adapter is shared by all the sheets this source serves and is pointed at the latest
  // one here. Finish a sheet's charts before asking for the next sheet, or they would be handled
  // with the wrong sheet.
  charts_.Workbook = sheet.Globals != nullptr ? sheet.Globals->Get_Workbook() : nullptr;
  charts_.Sheet = &sheet;
  return std::make_unique<TSheetDrawingObjects>(sheet, indexOf_);
}

}  // namespace tabulon
