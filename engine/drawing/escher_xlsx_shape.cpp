/*
 * Reads and edits a record whose body is a table of properties: six-byte entries first, then the
 * complex parts they refer to, in the same order. The getters go through Compute, which decodes
 * the hint and the shape definition once and keeps the results until an edit clears Computed.
 * Edits go from SetHint through SetProp, which finds the place and then adds, replaces or removes
 * one property. The number of entries is not in the body but in the header's instance, so adding
 * or removing one must change Pre too. Title, geometry and text rotation need a definition reader,
 * either passed in or installed for the whole process.
 */
#include "engine/drawing/escher_xlsx_shape.h"

#include <algorithm>

#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_opt.h"
#include "engine/package/zip.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

// A two-byte word with the id and flags, then a four-byte value, which for a complex property is
// its length.
constexpr std::size_t kXsEntrySize = 6;
constexpr std::int32_t kXsHintId = 909;
constexpr std::int32_t kXsDefinitionId = 937;
constexpr std::uint16_t kXsComplexBit = 0x8000;
constexpr char16_t kXsDefinitionPart[] = u"drs/shapexml.xml";

std::uint16_t XsU16(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::uint16_t>(d[pos] | (d[pos + 1] << 8));
}

// Low byte first; the four bytes must already exist, as nothing here grows the vector.
void XsPutU32(std::vector<std::uint8_t>& d, std::size_t pos, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) d[pos + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One step of the walk over the entries: where the entry and its complex part are.
struct TXsEntry {
  std::int32_t Id = 0;
  bool Complex = false;
  std::size_t EntryPos = 0;
  // Set for simple entries too: it is then where the next complex part would start, which SetProp
  // uses as an insertion point.
  std::size_t ComplexPos = 0;
  std::size_t ComplexLen = 0;
};

// Walks the entries in order; visit answers false to stop. Entries past the body raise XlsErr 20.
template <typename Visit>
void XsWalk(std::span<const std::uint8_t> body, std::int32_t count, Visit visit) {
  // Complex parts start after the last entry: with three entries, at byte 18.
  std::size_t complexPos = kXsEntrySize * static_cast<std::size_t>(count);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t pos = kXsEntrySize * static_cast<std::size_t>(i);
    // Only the entry itself is checked against the body. A complex part may still run past the
    // end, so each visitor tests ComplexPos and ComplexLen before using them.
    if (pos + kXsEntrySize > body.size()) XlsMessages::ThrowException(XlsErr{20});
    const std::uint16_t word = XsU16(body, pos);
    TXsEntry e{word & 0x3FFF, (word & kXsComplexBit) != 0, pos, complexPos, 0};
    if (e.Complex) e.ComplexLen = TEscherOPTRecord::GetComplexLen(e.Id, body, pos + 2, complexPos);
    if (!visit(e)) return;
    // Simple entries have length 0 and leave the position alone. The sum is right only if the walk
    // starts at the first entry, so a visitor cannot skip ahead.
    complexPos += e.ComplexLen;
  }
}

bool XsIsZip(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

}  // namespace

// The decoded values travel together with Computed, so a clone of a computed record does not
// decode again.
TEscherXlsxShapeRecord::TEscherXlsxShapeRecord(const TEscherXlsxShapeRecord& source)
    : TEscherDataRecord(source),
      Computed(source.Computed),
      RotateTextWithShapeValue(source.RotateTextWithShapeValue),
      HLinkHintValue(source.HLinkHintValue),
      ShapeGeomValue(source.ShapeGeomValue),
      TitleValue(source.TitleValue),
      DescriptionValue(source.DescriptionValue) {}

std::unique_ptr<TEscherRecord> TEscherXlsxShapeRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherXlsxShapeRecord(*this));
}

std::vector<std::uint8_t> TEscherXlsxShapeRecord::ShapeDefinitionXml() const {
  // Data and TotalDataSize may differ; the smaller one bounds the read, and a negative size counts
  // as 0.
  const std::span<const std::uint8_t> body(Data.data(),
                                           std::min<std::size_t>(Data.size(), std::max(TotalDataSize, 0)));
  std::vector<std::uint8_t> part;
  XsWalk(body, Instance(), [&](const TXsEntry& e) {
    if (e.Id != kXsDefinitionId) return true;
    // The length is compared with what remains after ComplexPos, so the sum cannot wrap. A simple
    // entry or one that overruns leaves the part empty.
    if (e.Complex && e.ComplexPos <= body.size() && e.ComplexLen <= body.size() - e.ComplexPos)
      part.assign(body.begin() + static_cast<std::ptrdiff_t>(e.ComplexPos),
                  body.begin() + static_cast<std::ptrdiff_t>(e.ComplexPos + e.ComplexLen));
    return false;
  });
  // Plain XML, and the empty result of a missing definition, go back as they are.
  if (!XsIsZip(part)) return part;
  // Files hold the definition as a small package; its shape part is the XML.
  try {
    rtl::TMemoryStream stream;
    stream.Write(part.data(), static_cast<std::int32_t>(part.size()));
    stream.SetPosition(0);
    TZippyReader zip;
    if (!zip.TryOpen(stream, false) || !zip.FileExists(kXsDefinitionPart)) return {};
    std::unique_ptr<rtl::TStream> entry = zip.GetFile(kXsDefinitionPart);
    std::vector<std::uint8_t> xml(static_cast<std::size_t>(std::max<std::int64_t>(entry->GetSize(), 0)));
    std::size_t got = 0;
    // A read may deliver less than asked, so it repeats until the buffer is full or the stream
    // ends; the resize then drops the unread rest.
    while (got < xml.size()) {
      const std::int32_t n = entry->Read(xml.data() + got, static_cast<std::int32_t>(xml.size() - got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    xml.resize(got);
    return xml;
  } catch (const std::exception&) {
    // A package that does not read leaves the values empty.
    return {};
  }
}

void TEscherXlsxShapeRecord::CalcExtraShapeOptions(IXlsxShapeDefinitionReader* reader, bool& rotate,
                                                   std::u16string& hint, TShapeGeomPtr& geometry,
                                                   std::u16string& title, std::u16string& description) const {
  // All results are reset first, so each early return below leaves defaults. The hint comes from
  // the table itself and is filled even without a reader.
  rotate = false;
  hint.clear();
  geometry.reset();
  title.clear();
  description.clear();
  const std::span<const std::uint8_t> body(Data.data(),
                                           std::min<std::size_t>(Data.size(), std::max(TotalDataSize, 0)));
  XsWalk(body, Instance(), [&](const TXsEntry& e) {
    // Two bytes are the closing NUL, so a shorter part than three holds no text. A length of 8
    // gives textLen 6 and three characters.
    if (e.Id == kXsHintId && e.Complex && e.ComplexLen >= 3 && e.ComplexPos + e.ComplexLen <= body.size()) {
      hint.clear();
      const std::size_t textLen = e.ComplexLen - 2;  // the closing NUL left out
      for (std::size_t i = 0; i + 2 <= textLen; i += 2)
        hint.push_back(static_cast<char16_t>(XsU16(body, e.ComplexPos + i)));
    }
    // The walk ends at the definition; with ids in ascending order the hint (909) has been passed
    // by then.
    return e.Id != kXsDefinitionId;
  });
  if (reader == nullptr) return;
  const std::vector<std::uint8_t> xml = ShapeDefinitionXml();
  if (xml.empty()) return;
  TXlsxShapeDefinition shape;
  if (!reader->ReadShape(xml, shape)) return;
  // A definition without body properties counts as not rotating, whatever Upright says.
  rotate = shape.HasBodyPr && !shape.Upright;
  geometry = shape.Geometry;
  title = shape.Title;
  description = shape.Description;
}

namespace {
// Both are shared by all records and null until installed. The reader is not owned, so it must
// outlive its use here.
IXlsxShapeDefinitionReader* installedShapeReader = nullptr;
TShapeGeomXmlWriter installedGeomWriter = nullptr;
}  // namespace

void InstallXlsxShapeDefinitionReader(IXlsxShapeDefinitionReader* reader) { installedShapeReader = reader; }
IXlsxShapeDefinitionReader* InstalledXlsxShapeDefinitionReader() { return installedShapeReader; }
void InstallShapeGeomXmlWriter(TShapeGeomXmlWriter writer) { installedGeomWriter = writer; }
TShapeGeomXmlWriter InstalledShapeGeomXmlWriter() { return installedGeomWriter; }

void TEscherXlsxShapeRecord::Compute(IXlsxShapeDefinitionReader* reader) {
  // The first call settles the values: a reader passed later is not asked until an edit clears
  // Computed. If decoding throws, the flag stays false and the next call tries again.
  if (Computed) return;
  if (reader == nullptr) reader = installedShapeReader;
  CalcExtraShapeOptions(reader, RotateTextWithShapeValue, HLinkHintValue, ShapeGeomValue, TitleValue,
                        DescriptionValue);
  Computed = true;
}

std::u16string TEscherXlsxShapeRecord::Title(IXlsxShapeDefinitionReader* reader) {
  Compute(reader);
  return TitleValue;
}

std::u16string TEscherXlsxShapeRecord::HLinkHint(IXlsxShapeDefinitionReader* reader) {
  Compute(reader);
  return HLinkHintValue;
}

TShapeGeomPtr TEscherXlsxShapeRecord::ShapeGeom(IXlsxShapeDefinitionReader* reader) {
  Compute(reader);
  return ShapeGeomValue;
}

bool TEscherXlsxShapeRecord::RotateTextWithShape(IXlsxShapeDefinitionReader* reader) {
  Compute(reader);
  return RotateTextWithShapeValue;
}

void TEscherXlsxShapeRecord::SetHint(const std::u16string& text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // The 2 asks for two zero bytes after the text as its NUL: "ab" is stored with length 6. An
  // empty text removes the property instead.
  SetProp(kXsHintId, bytes, 2);
}

void TEscherXlsxShapeRecord::SetProp(std::int32_t id, std::span<const std::uint8_t> bytes,
                                     std::int32_t extra) {
  // Brings Data to exactly the record's size, so that the end of Data is the end of the body and
  // can serve as the append position.
  Data.resize(static_cast<std::size_t>(std::max(TotalDataSize, 0)));
  const std::int32_t count = Instance();
  bool found = false;
  TXsEntry at;
  // Without a greater id the property goes last: its entry after the existing ones, its complex
  // part at the end of the body.
  std::size_t insertEntry = kXsEntrySize * static_cast<std::size_t>(count);
  std::size_t insertComplex = Data.size();
  bool greaterFound = false;
  XsWalk(Data, count, [&](const TXsEntry& e) {
    if (e.Id == id) {
      found = true;
      at = e;
      return false;
    }
    // Inserting before the first greater id keeps the ids ascending. With 900 and 937 present, 909
    // takes entry position 6 and the complex position of 937.
    if (e.Id > id && !greaterFound) {
      greaterFound = true;
      insertEntry = e.EntryPos;
      insertComplex = e.ComplexPos;
    }
    return true;
  });
  // A complex part that runs past the body cannot be edited in place.
  if ((found &&
       (!at.Complex || at.ComplexPos > Data.size() || at.ComplexLen > Data.size() - at.ComplexPos)) ||
      insertComplex > Data.size())
    XlsMessages::ThrowException(XlsErr{20});
  if (found) {
    if (bytes.empty())
      RemoveProp(at.EntryPos, at.ComplexPos, at.ComplexLen);
    else
      ReplaceProp(at.EntryPos, at.ComplexPos, at.ComplexLen, bytes, extra);
    return;
  }
  if (bytes.empty()) return;
  AddProp(id, insertEntry, extra, insertComplex, bytes);
}

void TEscherXlsxShapeRecord::AddProp(std::int32_t id, std::size_t entryPos, std::int32_t extra,
                                     std::size_t complexPos, std::span<const std::uint8_t> bytes) {
  const std::size_t len = bytes.size() + static_cast<std::size_t>(extra);
  std::vector<std::uint8_t> body(Data.begin(), Data.end());
  std::vector<std::uint8_t> part(bytes.begin(), bytes.end());
  part.resize(len, 0);
  // The complex part goes in first: it lies behind the entries, so entryPos stays valid. The other
  // order would shift complexPos by six.
  body.insert(body.begin() + static_cast<std::ptrdiff_t>(complexPos), part.begin(), part.end());
  std::vector<std::uint8_t> entry(kXsEntrySize);
  entry[0] = static_cast<std::uint8_t>(id);
  // Sets the two top bits of the word, the highest being the complex flag; 909 (0x038D) becomes
  // the bytes 8D C3.
  entry[1] = static_cast<std::uint8_t>((id >> 8) | 0xC0);
  XsPutU32(entry, 2, static_cast<std::uint32_t>(len));
  body.insert(body.begin() + static_cast<std::ptrdiff_t>(entryPos), entry.begin(), entry.end());
  SetBody(body);
  // The instance sits above the four version bits, so 16 is one more entry: 0x13 becomes 0x23.
  Pre += 16;
  Computed = false;
}

void TEscherXlsxShapeRecord::ReplaceProp(std::size_t entryPos, std::size_t complexPos, std::size_t oldLength,
                                         std::span<const std::uint8_t> bytes, std::int32_t extra) {
  const std::size_t len = bytes.size() + static_cast<std::size_t>(extra);
  std::vector<std::uint8_t> body(Data.begin(), Data.end());
  std::vector<std::uint8_t> part(bytes.begin(), bytes.end());
  part.resize(len, 0);
  body.erase(body.begin() + static_cast<std::ptrdiff_t>(complexPos),
             body.begin() + static_cast<std::ptrdiff_t>(complexPos + oldLength));
  body.insert(body.begin() + static_cast<std::ptrdiff_t>(complexPos), part.begin(), part.end());
  // The entry lies before the complex part, so the erase and insert above have not moved it. The
  // number of entries stays the same and Pre is left alone.
  XsPutU32(body, entryPos + 2, static_cast<std::uint32_t>(len));
  SetBody(body);
  Computed = false;
}

void TEscherXlsxShapeRecord::RemoveProp(std::size_t entryPos, std::size_t complexPos, std::size_t oldLength) {
  std::vector<std::uint8_t> body(Data.begin(), Data.end());
  // Erased from the back forwards, complex part before entry, so that the second erase still finds
  // its position.
  body.erase(body.begin() + static_cast<std::ptrdiff_t>(complexPos),
             body.begin() + static_cast<std::ptrdiff_t>(complexPos + oldLength));
  body.erase(body.begin() + static_cast<std::ptrdiff_t>(entryPos),
             body.begin() + static_cast<std::ptrdiff_t>(entryPos + kXsEntrySize));
  SetBody(body);
  Pre -= 16;
  Computed = false;
}

std::unique_ptr<TEscherXlsxShapeRecord> TEscherXlsxShapeRecord::FromHyperlinkHint(
    const std::u16string& hint, TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
    TEscherContainerRecord* parent) {
  // Counts the NUL: the hint "Go" gives length 6 and a body of 12 bytes. The zero-filled body
  // already holds the NUL, so the loop writes only the characters.
  const std::uint32_t len = static_cast<std::uint32_t>(hint.size() * 2 + 2);
  std::vector<std::uint8_t> body(kXsEntrySize + len, 0);
  body[0] = static_cast<std::uint8_t>(kXsHintId);
  body[1] = static_cast<std::uint8_t>((kXsHintId >> 8) | 0xC0);
  XsPutU32(body, 2, len);
  for (std::size_t i = 0; i < hint.size(); ++i) {
    body[kXsEntrySize + 2 * i] = static_cast<std::uint8_t>(hint[i]);
    body[kXsEntrySize + 2 * i + 1] = static_cast<std::uint8_t>(hint[i] >> 8);
  }
  auto record = std::make_unique<TEscherXlsxShapeRecord>(
      TEscherRecordHeader{static_cast<std::uint16_t>(0x3 | (1 << 4)),
                          static_cast<std::uint16_t>(kEscherXlsxShapeId),
                          static_cast<std::uint32_t>(body.size())},
      groupCache, dwgCache, parent);
  record->SetBody(body);
  return record;
}

std::vector<std::uint8_t> TEscherXlsxShapeRecord::EncodeShapeGeom(const TEscherOPTRecord&) { return {}; }

}  // namespace tabulon
