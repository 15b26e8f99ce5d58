/*
 * Finds the data that ActiveX controls and OLE objects refer to in a compound file and attaches it
 * to each object's picture formula as package parts. The walk goes sheet by sheet through the
 * cached drawing objects. For each one, AttachParts asks PlaceOf where the data lies, and
 * TFileStorages then fetches a slice of the "Ctls" stream or a whole "MBD" storage. A control gets
 * an XML part with its bytes in a child part; another object gets a single part and a program id.
 * An object whose data is missing or malformed is skipped without stopping the others.
 */
#include "engine/xls/binary_object_parts.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/parts_and_relationships.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/uri_base64_guid.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/obj_formula.h"
#include "engine/drawing/obj_record.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/storage/ole2_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

constexpr char16_t kControlRelType[] =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/control";
constexpr char16_t kActiveXBinaryRelType[] =
    u"http://schemas.microsoft.com/office/2006/relationships/activeXControlBinary";
constexpr char16_t kOleObjectRelType[] =
    u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject";
constexpr char16_t kActiveXXmlType[] = u"application/vnd.ms-office.activeX+xml";
constexpr char16_t kActiveXBinaryType[] = u"application/vnd.ms-office.activeX";
constexpr char16_t kOleObjectType[] = u"application/vnd.openxmlformats-officedocument.oleObject";
// The picture-formula flag that puts a control's data into the "Ctls" stream.
constexpr std::int32_t kDataInControlStream = 0x0020;
constexpr std::size_t kClsidSize = 16;
// Serves twice: to read the class id from a storage's directory entry, and to write it into the
// root entry of the copied file.
constexpr std::size_t kClsidOffsetInEntry = 80;

using TBytes = std::vector<std::uint8_t>;

// Little-endian, so the bytes 10 02 00 00 give 0x210. Nothing is checked here: callers first make
// sure that four bytes are present from at on.
std::uint32_t U32At(const TBytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// The first three GUID fields are stored little-endian and the last eight bytes in plain order, so
// leading bytes 00 01 02 03 give D1 = 0x03020100. The caller must supply 16 readable bytes.
std::u16string ClassIdText(const std::uint8_t* clsid) {
  TGuid guid;
  guid.D1 = static_cast<std::uint32_t>(clsid[0]) | (static_cast<std::uint32_t>(clsid[1]) << 8) |
            (static_cast<std::uint32_t>(clsid[2]) << 16) | (static_cast<std::uint32_t>(clsid[3]) << 24);
  guid.D2 = static_cast<std::uint16_t>(clsid[4] | (clsid[5] << 8));
  guid.D3 = static_cast<std::uint16_t>(clsid[6] | (clsid[7] << 8));
  for (std::size_t i = 0; i < 8; ++i) guid.D4[i] = clsid[8 + i];
  return String_ToUpperInvariant(GuidToStringB(guid));
}

// Where the binary file keeps an object's data: a slice of the control stream, or the storage
// "MBD" and the position as eight hexadecimal digits.
struct TFileDataPlace {
  bool InControlStream = false;
  std::uint32_t Position = 0;
  std::uint32_t Size = 0;
};

// The bytes after the formula hold the position in the first four and, for the control stream
// only, the size in the next four. For a storage Size stays 0, because the position merely names
// it. On false the place may be partly filled and must not be used.
bool PlaceOf(const TObjRecord& obj, const TPicFmlaObjSubrecord& formula, TFileDataPlace& place) {
  const TBytes& after = formula.After();
  if (!formula.Formula().IsTable() || after.size() < 4) return false;
  place.Position = U32At(after, 0);
  place.InControlStream = obj.GetPioGrBit(kDataInControlStream);
  if (!place.InControlStream) return true;
  if (after.size() < 8) return false;
  place.Size = U32At(after, 4);
  return true;
}

// Takes the hexadecimal digits from the highest down and keeps leading zeros, so position 0x1A2B
// gives "MBD00001A2B".
std::u16string StorageName(std::uint32_t position) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string name = u"MBD";
  for (std::int32_t shift = 28; shift >= 0; shift -= 4) name += kHex[(position >> shift) & 0xF];
  return name;
}

// The class name the picture formula stores beside its table token (empty without one).
std::u16string ClassNameOf(const TPicFmlaObjSubrecord& formula) {
  const TBytes& extra = formula.Formula().Extra();
  if (extra.size() < 4 || extra[0] != 3) return {};
  // Byte 1 is the character count, the low bit of byte 3 tells whether characters take two bytes,
  // and the text starts at byte 4. A wide name of three characters is therefore read at 4, 6 and
  // 8.
  const std::size_t count = extra[1];
  const bool wide = (extra[3] & 1) != 0;
  std::u16string name;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + i * (wide ? 2 : 1);
    // A count larger than the bytes present cuts the name short instead of reading past the end.
    if (at + (wide ? 1 : 0) >= extra.size()) break;
    name += wide ? static_cast<char16_t>(extra[at] | (extra[at + 1] << 8)) : static_cast<char16_t>(extra[at]);
  }
  return name;
}

void Fill(rtl::TMemoryStream& stream, std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Writing moves the position to the end; it goes back to 0 so that whoever reads the stream next
  // starts at its first byte.
  stream.SetPosition(0);
}

// Works on the stream that the last SelectStream chose, so callers test that call's result first.
TBytes SelectedStream(TOle2File& file) {
  TBytes bytes(static_cast<std::size_t>(file.Get_Length()));
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// Reads the streams and storages of one compound file; each storage is copied out of a fresh
// reader, which the copy leaves unusable.
class TFileStorages {
 public:
  explicit TFileStorages(std::span<const std::uint8_t> file) : file_(file.begin(), file.end()) {}

  TBytes Stream(const std::u16string& name) const {
    rtl::TMemoryStream in;
    Fill(in, file_);
    TOle2File file(in);
    // A missing stream and an empty one look alike to the caller: both give no bytes.
    return file.SelectStream(name, true) ? SelectedStream(file) : TBytes();
  }

  // The storage as a compound file of its own, whose root takes the storage's class id (clsid);
  // empty when there is no storage of that name.
  TBytes Storage(const std::u16string& name, const std::uint8_t*& clsid) {
    rtl::TMemoryStream in;
    Fill(in, file_);
    TOle2File file(in);
    // The length is given explicitly because the path contains null characters, at which a plain
    // literal would end.
    const std::u16string path = std::u16string(u"\0Root Entry\0", 12) + name;
    const std::unique_ptr<TOle2Directory> storage = file.FindDirWithPath(path);
    if (storage == nullptr || storage->Get_ObjType() != STGTY::Storage) return {};
    // The id is kept in a member, so the pointer handed out needs no freeing, but its bytes change
    // with the next call that finds a storage. Use it before asking for another one.
    std::copy_n(storage->Data() + kClsidOffsetInEntry, kClsidSize, clsid_.begin());
    clsid = clsid_.data();
    rtl::TMemoryStream out;
    file.GetStorages(path, out);
    TBytes bytes(out.Bytes().begin(), out.Bytes().end());
    // The header fields read below, at bytes 30 and 48, need a complete 512-byte header.
    if (bytes.size() < 512) return {};
    // Byte 30 holds the sector size as a power of two, and byte 48 the sector where the directory
    // starts. The header fills the place of one sector, hence the + 1. With a shift of 9 and
    // directory sector 0, the root entry starts at 512 and its class id at 592.
    const std::size_t sectorSize = std::size_t{1} << (bytes[30] | (bytes[31] << 8));
    const std::size_t root =
        (static_cast<std::size_t>(U32At(bytes, 48)) + 1) * sectorSize + kClsidOffsetInEntry;
    // A directory entry takes 128 bytes, so a smaller sector cannot be right; the second test
    // keeps the write below inside the copy.
    if (sectorSize < 128 || root + kClsidSize > bytes.size()) return {};
    std::copy_n(clsid_.begin(), kClsidSize, bytes.begin() + static_cast<std::ptrdiff_t>(root));
    return bytes;
  }

  // The program id an embedded object's "\x01CompObj" stream names; empty without one.
  static std::u16string ProgramId(const TBytes& compoundFile) {
    rtl::TMemoryStream in;
    Fill(in, compoundFile);
    TOle2File file(in);
    if (!file.SelectStream(u"\x01"
                           u"CompObj",
                           true))
      return {};
    const TBytes bytes = SelectedStream(file);
    // Header, user type, clipboard format, then the program id.
    std::size_t at = 28;
    // Steps over one length-prefixed text, or collects it when into is given. False means that the
    // length or the text runs past the end; at may then already stand behind the length.
    const auto text = [&](std::u16string* into) {
      if (at + 4 > bytes.size()) return false;
      const std::uint32_t length = U32At(bytes, at);
      at += 4;
      if (length > bytes.size() - at) return false;
      // The stored length can include a closing null, so copying stops at the first zero byte,
      // while at still advances by the full length.
      if (into != nullptr)
        for (std::uint32_t i = 0; i < length && bytes[at + i] != 0; ++i) *into += bytes[at + i];
      at += length;
      return true;
    };
    if (!text(nullptr)) return {};
    if (at + 4 > bytes.size()) return {};
    // The clipboard format is either a marker with a four-byte id, eight bytes together, or a
    // length-prefixed text. A length of 0 takes the text branch and skips just its own four bytes.
    const std::uint32_t marker = U32At(bytes, at);
    if (marker == 0xFFFFFFFFu || marker == 0xFFFFFFFEu) {
      at += 8;
    } else if (!text(nullptr)) {
      return {};
    }
    std::u16string id;
    return text(&id) ? id : std::u16string();
  }

 private:
  TBytes file_;
  std::array<std::uint8_t, kClsidSize> clsid_{};
};

std::unique_ptr<TPartsAndRelationships> Part(const std::u16string& name, const std::u16string& contentType,
                                             TRelationship relationship, TBytes data) {
  auto part = std::make_unique<TPartsAndRelationships>();
  part->PartName = name;
  part->ContentType = contentType;
  part->Relationship = std::move(relationship);
  part->Data = std::make_shared<const TBytes>(std::move(data));
  return part;
}

// The control's part (its class and how it keeps its data) with the data's part below it.
std::unique_ptr<TPartsAndRelationships> ActiveXParts(const std::u16string& classId, bool storage,
                                                     TBytes data) {
  // The r:id written here must equal the relationship id of the binary part added below, since
  // that is how the control's XML finds its data.
  const std::u16string xml =
      u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
      u"<ax:ocx xmlns:ax=\"http://schemas.microsoft.com/office/2006/activeX\" "
      u"xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" ax:classid=\"" +
      classId + u"\" ax:persistence=\"" + (storage ? u"persistStorage" : u"persistStreamInit") +
      u"\" r:id=\"rId1\"/>";
  const std::string utf8 = rtl::Utf16ToUtf8(xml);
  std::unique_ptr<TPartsAndRelationships> control =
      Part(u"/xl/activeX/activeX1.xml", kActiveXXmlType,
           {u"", u"../activeX/activeX1.xml", kControlRelType, 0}, TBytes(utf8.begin(), utf8.end()));
  control->Children->push_back(Part(u"/xl/activeX/activeX1.bin", kActiveXBinaryType,
                                    {u"rId1", u"activeX1.bin", kActiveXBinaryRelType, 0}, std::move(data)));
  return control;
}

void AttachParts(TMsObj& obj, TFileStorages& storages, TBytes& controlStream, bool& controlStreamRead) {
  TObjRecord* record = obj.Obj();
  TPicFmlaObjSubrecord* formula = record == nullptr ? nullptr : record->recpf();
  // Objects that already have parts are left alone, so running this again does not replace them.
  if (formula == nullptr || formula->GetRelatedParts() != nullptr || obj.IsCamera() || obj.IsOleDDE()) return;
  const bool activeX = obj.Get_IsActiveX();
  if (!activeX && !record->Get_IsOleObject()) return;
  TFileDataPlace place;
  if (!PlaceOf(*record, *formula, place)) return;
  if (activeX && place.InControlStream) {
    // The stream is fetched when the first control needs it. The flag, not the stream's size,
    // records this, so a file without "Ctls" is not searched again for each control.
    if (!controlStreamRead) {
      controlStream = storages.Stream(u"Ctls");
      controlStreamRead = true;
    }
    // The control's class id leads its data.
    if (place.Size < kClsidSize || place.Position > controlStream.size() ||
        place.Size > controlStream.size() - place.Position)
      return;
    // The test above compares Size with what is left after Position, because the sum of two 32-bit
    // values could wrap round and pass. It also ensures the 16 bytes that ClassIdText reads.
    const auto from = controlStream.begin() + place.Position;
    // The slice is copied whole: the class id goes into the XML and also stays at the head of the
    // binary data.
    formula->SetPartsOfFileData(ActiveXParts(ClassIdText(&*from), false, TBytes(from, from + place.Size)));
    return;
  }
  const std::uint8_t* clsid = nullptr;
  TBytes storage = storages.Storage(StorageName(place.Position), clsid);
  if (storage.empty()) return;
  if (activeX) {
    formula->SetPartsOfFileData(ActiveXParts(ClassIdText(clsid), true, std::move(storage)));
    return;
  }
  // The program id must be read before the storage is moved into its part below. The name in the
  // picture formula only stands in when the storage yields none.
  std::u16string programId = TFileStorages::ProgramId(storage);
  if (programId.empty()) programId = ClassNameOf(*formula);
  formula->SetPartsOfFileData(Part(u"/xl/embeddings/oleObject1.bin", kOleObjectType,
                                   {u"", u"../embeddings/oleObject1.bin", kOleObjectRelType, 0},
                                   std::move(storage)));
  obj.OleProgId = programId;
}

}  // namespace

void AttachBinaryObjectParts(TWorkbook& workbook, std::span<const std::uint8_t> compoundFile) {
  if (compoundFile.empty()) return;
  TFileStorages storages(compoundFile);
  // Declared outside both loops so that the controls of all sheets share one reading of the
  // stream.
  TBytes controlStream;
  bool controlStreamRead = false;
  TSheetList& sheets = workbook.Sheets();
  for (std::int32_t s = 0; s < sheets.Get_Count(); ++s) {
    TSheet* sheet = sheets.Get_Item(s);
    TDrawing* drawing = sheet == nullptr ? nullptr : sheet->ObjectDrawing.get();
    if (drawing == nullptr || drawing->Root() == nullptr || drawing->Cache().Obj == nullptr) continue;
    TEscherObjCache& objects = *drawing->Cache().Obj;
    for (std::int32_t i = 0; i < objects.Get_Count(); ++i) {
      TEscherClientDataRecord* data = objects.Get_Item(i);
      auto* obj = data == nullptr ? nullptr : dynamic_cast<TMsObj*>(data->ClientData());
      if (obj == nullptr) continue;
      // Data that cannot be read stays where it is: the object is then left out of packages.
      try {
        AttachParts(*obj, storages, controlStream, controlStreamRead);
      } catch (const ETabulonException&) {
      } catch (const rtl::Exception&) {
      }
    }
  }
}

}  // namespace tabulon
