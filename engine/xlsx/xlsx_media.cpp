// Picture fills, blips and the image parts of the picture stores, both directions.
#include "engine/xlsx/xlsx_media.h"

#include <array>
#include <utility>

#include "engine/graphics/image_utils.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/xlsx/xlsx_drawing.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// In each of these tables the position is the enum value that the loader casts to and the writer
// indexes with, so the order must follow TBlipCompression, TDrawingRectAlign and TFlipMode. Entry
// 0 also serves as the fallback for a missing or unknown attribute.
constexpr std::array<const char16_t*, 5> kCompressions = {u"none", u"email", u"screen", u"print", u"hqprint"};
constexpr std::array<const char16_t*, 9> kRectAligns = {u"tl", u"t",  u"tr", u"l", u"ctr",
                                                        u"r",  u"bl", u"b",  u"br"};
constexpr std::array<const char16_t*, 4> kFlips = {u"none", u"x", u"y", u"xy"};

// Matches exactly, case included: "print" in kCompressions gives 3, while "Print" gives -1.
// Callers must turn -1 into 0 before they cast to an enum.
template <std::size_t N>
std::int32_t ValueOf(const std::array<const char16_t*, N>& names, std::u16string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<std::int32_t>(i);
  return -1;
}

}  // namespace

std::u16string GetDefaultExt(std::u16string_view contentType) {
  struct TExt {
    std::u16string_view ContentType, Ext;
  };
  static constexpr TExt kExts[] = {{u"image/bmp", u".bmp"},   {u"image/gif", u".gif"},
                                   {u"image/jpeg", u".jpeg"}, {u"image/pict", u".pic"},
                                   {u"image/png", u".png"},   {u"image/tiff", u".tiff"},
                                   {u"image/x-emf", u".emf"}, {u"image/x-wmf", u".wmf"}};
  for (const TExt& e : kExts)
    if (e.ContentType == contentType) return std::u16string(e.Ext);
  // An unlisted type does not fail: number 3 then simply gives the name "image3" with no
  // extension.
  return {};
}

std::u16string GetMediaFileName(std::int32_t number, std::u16string_view contentType) {
  return u"image" + rtl::IntToStr(number) + GetDefaultExt(contentType);
}

// Different bases reach one folder: "/xl/drawings/drawing1.xml" with "../" and "/xl/workbook.xml"
// with an empty prefix both give "/xl/media/image3.png". WriteBlipData and WriteOneMedia depend on
// this to name the same part.
std::u16string GetMediaUri(std::u16string_view baseUri, std::u16string_view fileName,
                           std::u16string_view prefix) {
  const std::size_t slash = fileName.find_last_of(u'/');
  const std::u16string_view name = slash == std::u16string_view::npos ? fileName : fileName.substr(slash + 1);
  return TOpenXmlManager::ResolvePartUri(baseUri, std::u16string(prefix) + u"media/" + std::u16string(name));
}

// The children go out as blip, srcRect, then tile or stretch, the sequence the DrawingML schema
// requires. A null fill mode fails both casts and writes no mode element.
void TXlsxDrawingWriter::WriteBlipFill(const IBlipFill& fill) {
  w_.WriteAtt(u"dpi", fill.Dpi(), 0);
  w_.WriteAtt(u"rotWithShape", fill.RotateWithShape());
  if (fill.Blip() != nullptr) WriteBlip(*fill.Blip());
  if (fill.SourceRect().GetHasValue()) WriteRelativeRect(u"srcRect", fill.SourceRect().GetValue());
  if (const auto* tile = dynamic_cast<const TBlipFillTile*>(fill.FillMode())) {
    w_.WriteStartElement(u"tile", false);
    w_.WriteAtt(u"tx", tile->Tx.Emu);
    w_.WriteAtt(u"ty", tile->Ty.Emu);
    w_.WriteAttPercent(u"sx", tile->Sx);
    w_.WriteAttPercent(u"sy", tile->Sy);
    const auto flip = static_cast<std::int32_t>(tile->Flip);
    // A value outside the table, here or for the alignment below, is written as entry 0 instead of
    // indexing past the array.
    w_.WriteAtt(u"flip", std::u16string_view(kFlips[flip >= 0 && flip < 4 ? flip : 0]));
    const auto align = static_cast<std::int32_t>(tile->Align);
    w_.WriteAtt(u"algn", std::u16string_view(kRectAligns[align >= 0 && align < 9 ? align : 0]));
    w_.WriteEndElement();
  } else if (const auto* stretch = dynamic_cast<const TBlipFillStretch*>(fill.FillMode())) {
    w_.WriteStartElement(u"stretch");
    WriteRelativeRect(u"fillRect", stretch->FillRect);
    w_.WriteEndElement();
  }
}

void TXlsxDrawingWriter::WriteBlip(const IBlip& blip) {
  w_.WriteStartElement(u"blip");
  const auto state = static_cast<std::int32_t>(blip.CompressionState());
  // State 0 is not written, because ReadBlip turns a missing cstate back into 0.
  if (state > 0 && state < static_cast<std::int32_t>(kCompressions.size()))
    w_.WriteAtt(u"cstate", std::u16string_view(kCompressions[static_cast<std::size_t>(state)]));
  // A picture without bytes or content type would be an empty part other readers refuse.
  if (blip.BStorePos() >= 0 || (!blip.PictureData().empty() && !blip.ContentType().empty()))
    WriteBlipData(blip.ContentType(), -1, true, blip.PictureData(), blip.BStorePos());
  else if (blipLink_.empty())
    TXlsxLeftOutReporter().Report(u"", u"a picture whose data was not read");
  if (!blipLink_.empty()) {
    // The link draws on the same counter as pictures that bring their own bytes: if the embed
    // above took 5, the link gets 6.
    ++relationshipNumber_;
    w_.CreateRelationshipToUri(blipLink_, 1, w_.Namespaces().ImageRelType, w_.GetRId(relationshipNumber_));
    w_.WriteRelationship(u"link", relationshipNumber_);
  }
  // The child XML that ReadBlip kept is written back as it was. It has to follow cstate, embed and
  // link, since an element takes no more attributes once it has content.
  for (const std::u16string& xml : blip.Transforms()) w_.WriteRaw(xml);
  w_.WriteEndElement();
}

// Works in two modes. With pictureNumber >= 0 the picture lives in a store: only the reference is
// written here, and WriteMedia writes the part under the same number. With a negative one the
// bytes come in data, and both a new number and the part itself are made here.
void TXlsxDrawingWriter::WriteBlipData(std::u16string_view contentType, std::int32_t relationshipNumber,
                                       bool writeEmbed, const std::vector<std::uint8_t>& data,
                                       std::int32_t pictureNumber) {
  const std::u16string current = w_.Get_CurrentUri();
  const auto mediaUri = [&](std::int32_t number) {
    return GetMediaUri(current, GetMediaFileName(number, contentType), u"../");
  };
  const bool fromStore = pictureNumber >= 0;
  // Follows the redirect set by ShareMedia. The extension still fits, because only pictures of
  // equal content type are shared.
  if (const auto shared = sharedMedia_.find(pictureNumber); fromStore && shared != sharedMedia_.end())
    pictureNumber = shared->second;
  // With the counter at 4, image5 is tried first; if that name is taken, CreateUniqueUri returns a
  // different one and image6 is next. The counter keeps the final number, so later relationships
  // start after it.
  if (!fromStore) {
    pictureNumber = ++relationshipNumber_;
    // A part kept from a loaded package may hold the name already.
    for (std::u16string uri = mediaUri(pictureNumber); w_.CreateUniqueUri(uri) != uri;
         uri = mediaUri(pictureNumber))
      pictureNumber = ++relationshipNumber_;
  }
  // By default the relationship id follows the picture number, so a second use of a store picture
  // refers to the same id without looking it up.
  if (relationshipNumber < 0) relationshipNumber = pictureNumber;
  if (writeEmbed) w_.WriteRelationship(u"embed", relationshipNumber);
  const std::u16string uri = mediaUri(pictureNumber);
  // The relationship is created on the first use of a number only; repeats just write the embed
  // attribute. This runs after the redirect, so a shared picture counts as the one it points to.
  if (images_.insert(pictureNumber).second) {
    w_.CreateRelationshipToUri(TOpenXmlWriter::MakeRelativeUri(uri, current), 0, w_.Namespaces().ImageRelType,
                               w_.GetRId(relationshipNumber));
  }
  if (!fromStore) w_.PushWritePart(uri, contentType, data);
}

// Both stores share one run of numbers, with the header and footer entries after the sheets' ones.
// With 3 sheet entries, the first header entry becomes image4. ShareMedia and ReserveMediaNames
// must use the same offset.
void TXlsxDrawingWriter::WriteMedia(const IPictureStore* sheets, const IPictureStore* headerFooter) {
  if (sheets != nullptr) WriteMediaGroup(*sheets, 0);
  if (headerFooter != nullptr) WriteMediaGroup(*headerFooter, sheets != nullptr ? sheets->Count() : 0);
}

void TXlsxDrawingWriter::WriteMediaGroup(const IPictureStore& store, std::int32_t offset) {
  // An unused entry keeps its number, so the numbers written in the drawings stay right.
  for (std::int32_t i = 0; i < store.Count(); ++i)
    if (store.References(i) > 0 && sharedMedia_.count(i + 1 + offset) == 0)
      WriteOneMedia(store, i, i + 1 + offset);
}

// Maps a header or footer picture to the first identical sheet picture, so its bytes are stored
// once. It has to run before names are reserved, blips written or media written, since all of
// these consult sharedMedia_.
void TXlsxDrawingWriter::ShareMedia(const IPictureStore& sheets, const IPictureStore& headerFooter) {
  sharedMedia_.clear();
  for (std::int32_t j = 0; j < headerFooter.Count(); ++j) {
    if (headerFooter.References(j) <= 0) continue;
    const std::u16string contentType = headerFooter.ContentType(j);
    const std::vector<std::uint8_t> data = headerFooter.PictureData(j);
    // The sheet entry must be referenced, because WriteMediaGroup skips unused ones and the
    // redirect would lead to a part that is never written. The content type is compared first,
    // which spares extracting the bytes of other types.
    for (std::int32_t i = 0; i < sheets.Count(); ++i)
      if (sheets.References(i) > 0 && sheets.ContentType(i) == contentType && sheets.PictureData(i) == data) {
        // With 3 sheet entries, header entry 0 equal to sheet entry 1 gives sharedMedia_[4] = 2.
        sharedMedia_[j + 1 + sheets.Count()] = i + 1;
        break;
      }
  }
}

// Claims the names that WriteMedia will use later, so that WriteBlipData does not give one of them
// to a picture with its own bytes. The filter must stay the same as in WriteMediaGroup.
void TXlsxDrawingWriter::ReserveMediaNames(const IPictureStore& sheets, const IPictureStore& headerFooter) {
  for (const auto& [store, offset] :
       {std::pair<const IPictureStore*, std::int32_t>{&sheets, 0},
        std::pair<const IPictureStore*, std::int32_t>{&headerFooter, sheets.Count()}})
    for (std::int32_t i = 0; i < store->Count(); ++i)
      if (store->References(i) > 0 && sharedMedia_.count(i + 1 + offset) == 0)
        w_.ReserveUri(
            GetMediaUri(u"/xl/workbook.xml", GetMediaFileName(i + 1 + offset, store->ContentType(i)), u""));
}

void TXlsxDrawingWriter::WriteOneMedia(const IPictureStore& store, std::int32_t index, std::int32_t number) {
  // Type and bytes are fetched before the part is created, so a store that raises leaves no
  // half-written part behind.
  const std::u16string contentType = store.ContentType(index);
  const std::u16string uri = GetMediaUri(u"/xl/workbook.xml", GetMediaFileName(number, contentType), u"");
  const std::vector<std::uint8_t> data = store.PictureData(index);
  rtl::TStream& stream = w_.CreateBinPart(uri, contentType);
  stream.Write(data.data(), static_cast<std::int32_t>(data.size()));
}

// Appends exactly one fill, even for an empty element, which gets no blip and no mode. Each branch
// of the loop must consume its element, or the reader would never reach the end tag. If several
// modes are present, the last one wins.
void TXlsxDrawingLoader::ReadBlipFill(std::vector<TFillStylePtr>& fills) {
  const std::int32_t dpi = r_.GetAttributeAsInt(u"dpi", 0);
  const bool rotate = r_.GetAttributeAsBool(u"rotWithShape", true);
  TBlipPtr blip;
  TDrawingRelativeRectNullable source;
  std::unique_ptr<TBlipFillMode> mode;
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
  } else {
    const std::u16string end = r_.RecordRawName();
    r_.NextTag();
    while (!r_.AtEndElement(end)) {
      const std::u16string name = r_.RecordLocalName();
      if (name == u"blip") {
        blip = ReadBlip();
      } else if (name == u"srcRect") {
        source = ReadDrawingRelativeRect();
      } else if (name == u"tile") {
        const std::int32_t flip = ValueOf(kFlips, r_.GetAttribute(u"flip"));
        const std::int32_t align = ValueOf(kRectAligns, r_.GetAttribute(u"algn"));
        mode = std::make_unique<TBlipFillTile>(
            static_cast<TDrawingRectAlign>(align < 0 ? 0 : align),
            static_cast<TFlipMode>(flip < 0 ? 0 : flip),
            r_.GetAttributeAsDrawingCoord(u"tx", TDrawingCoordinate::Create()),
            r_.GetAttributeAsDrawingCoord(u"ty", TDrawingCoordinate::Create()),
            r_.GetAttributeAsPercent(u"sx", 1), r_.GetAttributeAsPercent(u"sy", 1));
        r_.FinishTagAndIgnoreChildren();
      } else if (name == u"stretch") {
        // A stretch without fillRect keeps the default rectangle, and WriteBlipFill then writes
        // that out as an explicit fillRect.
        TDrawingRelativeRect fillRect;
        if (r_.Get_IsSimpleTag()) {
          r_.NextTag();
        } else {
          const std::u16string stretchEnd = r_.RecordRawName();
          r_.NextTag();
          while (!r_.AtEndElement(stretchEnd)) {
            if (r_.RecordLocalName() == u"fillRect")
              fillRect = ReadDrawingRelativeRect();
            else
              r_.FinishTagAndIgnoreChildren();
          }
        }
        mode = std::make_unique<TBlipFillStretch>(fillRect);
      } else {
        r_.FinishTagAndIgnoreChildren();
      }
    }
  }
  fills.push_back(TBlipFill_Create(dpi, rotate, blip, source, std::move(mode)));
}

// Reads all attributes and resolves both relationships before moving on, as NextTag leaves the
// blip's start tag. If the image cannot be reached, data stays empty and the blip is still
// returned.
TBlipPtr TXlsxDrawingLoader::ReadBlip() {
  const std::int32_t state = ValueOf(kCompressions, r_.GetAttribute(u"cstate"));
  const std::u16string id = r_.GetRelationship(u"embed");
  // The blip keeps its target, and the picture's bytes and content type so a save can write it.
  std::u16string target = id.empty() ? std::u16string() : r_.GetExternalLink(id);
  std::u16string contentType;
  std::vector<std::uint8_t> data;
  // A picture whose image the package lacks is dropped; the open says so.
  if (!id.empty() &&
      !r_.ReportUnreachablePart(id, u"its image is left out, and so are the pictures that show it") &&
      r_.HasRelatedPart(id))
    r_.GetRelationshipData(u"embed", 0, 0, contentType, target, data);
  const std::u16string linkId = r_.GetRelationship(u"link");
  r_.ReportUnlistedRelationship(linkId, u"a picture goes without the file it links to");
  // The link is left in this member, not in the returned blip. It is reset when there is none, so
  // that one blip's link does not carry over to the next.
  blipLink_ = linkId.empty() ? std::u16string() : r_.GetExternalLink(linkId);
  std::vector<std::u16string> kept;
  if (r_.Get_IsSimpleTag()) {
    r_.NextTag();
  } else {
    const std::u16string end = r_.RecordRawName();
    r_.NextTag();
    while (!r_.AtEndElement(end)) kept.push_back(r_.GetXml());
  }
  // An unknown cstate becomes 0 here, so a save omits the attribute.
  return TBlip_Create(static_cast<TBlipCompression>(state < 0 ? 0 : state), data, target, contentType, kept);
}

}  // namespace tabulon
