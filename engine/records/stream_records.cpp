/*
 * Builds, reads and saves the records that open, close and identify a workbook stream. A BOF body
 * comes from a file or from a default template that the factory methods patch, and both ways pass
 * the version check in the constructor. A binary save then overwrites the writer bytes, so what
 * the factories put there matters only while the record is in memory. A sheet entry is a fixed
 * six-byte front followed by the name, a split that its getter and setter rely on. Bytes that must
 * stay unencrypted go through WriteRaw.
 */
#include "engine/records/stream_records.h"

#include "engine/core/bit_ops.h"
#include "engine/core/str_ops.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "engine/records/pxl_stream.h"
#include "engine/records/record_bytes.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

constexpr std::array<std::uint8_t, 16> kDefaultBof = {0x00, 0x06, 0x05, 0x00, 0xAA, 0x1F, 0xCD, 0x07,
                                                      0xC9, 0x00, 0x01, 0x00, 0x06, 0x04, 0x00, 0x00};
constexpr std::array<std::uint8_t, 10> kOlderWriter = {0x1C, 0x20, 0xCD, 0x07, 0xC9,
                                                       0xC0, 0x00, 0x00, 0x06, 0x03};
constexpr std::array<std::uint8_t, 10> kNewerWriter = {0xAA, 0x1F, 0xCD, 0x07, 0xC9,
                                                       0x00, 0x01, 0x00, 0x06, 0x04};

std::vector<std::uint8_t> DefaultBofBody() { return {kDefaultBof.begin(), kDefaultBof.end()}; }

// The size is tested first, so a body too short to hold the version word raises the same error as
// a wrong version.
void CheckBofVersion(const TxBaseRecord& r) {
  if (r.Get_DataSize() < 2 || r.GetWord(0) != 0x0600) XlsMessages::ThrowException(XlsErr{16});
}

// The name follows a 4-byte stream position and a 2-byte flag word, so its count sits at byte 6,
// where Get_SheetName starts reading.
std::vector<std::uint8_t> BoundSheetBody(std::int32_t optionFlags, std::int64_t offset,
                                         const std::u16string& name) {
  std::vector<std::uint8_t> nameBytes = StringBytes(name, 1);
  std::vector<std::uint8_t> body(6);
  BitOps::SetCardinal(body, 0, offset);
  BitOps::SetWord(body, 4, static_cast<std::uint16_t>(optionFlags));
  body.insert(body.end(), nameBytes.begin(), nameBytes.end());
  return body;
}

}  // namespace

// ---- BOF

TBOFRecord::TBOFRecord(std::int32_t id, std::vector<std::uint8_t> data,
                       std::unique_ptr<TContinueRecord>& continueChain)
    : TTypedRawRecord(id, std::move(data), continueChain) {
  CheckBofVersion(*this);
}

TBOFRecord::TBOFRecord(std::int32_t id, std::vector<std::uint8_t> data)
    : TTypedRawRecord(id, std::move(data)) {
  CheckBofVersion(*this);
}

const std::array<std::uint8_t, 16>& TBOFRecord::DefaultBody() { return kDefaultBof; }

// Every version other than 1 gets the newer bytes, which equal bytes 4 to 13 of the default body.
const std::array<std::uint8_t, 10>& TBOFRecord::WriterIdentification(std::int32_t xlsWriterVersion) {
  return xlsWriterVersion == 1 ? kOlderWriter : kNewerWriter;
}

std::unique_ptr<TBOFRecord> TBOFRecord::CreateEmptyWorkbook(std::int32_t version, std::int32_t buildId) {
  std::vector<std::uint8_t> body = DefaultBofBody();
  // Zero and all negative identifiers keep the template's word, not just -1.
  if (buildId > 0) BitOps::SetWord(body, 4, static_cast<std::uint16_t>(buildId));
  // Byte 13 is the one BiffFileFormat reads back. Version 4 leaves it at 4, which reads as 1;
  // version 5 sets 6, which reads as 2; version 6 sets 7 or 8, which read as 3 or 4. A version 6
  // call with buildId -1 takes the lower branch.
  if (version == 5) body[13] = 6;
  if (version >= 6) {
    if (buildId >= 14420) {
      body[13] = 8;
      body[10] = 2;
      body[9] &= 0x3F;
    } else {
      body[13] = 7;
      body[10] = 1;
      body[9] |= 0xC0;
    }
  }
  return std::make_unique<TBOFRecord>(kBofId, std::move(body));
}

std::unique_ptr<TBOFRecord> TBOFRecord::CreateEmptyWorksheet(std::int32_t sheetKind) {
  std::vector<std::uint8_t> body = DefaultBofBody();
  // Kinds 0 and 2 share this type, so a worksheet and a dialog sheet cannot be told apart by the
  // BOF type alone.
  std::uint16_t type = 0x0010;
  if (sheetKind == 1) type = 0x0020;
  if (sheetKind == 3) type = 0x0040;
  BitOps::SetWord(body, 2, type);
  return std::make_unique<TBOFRecord>(kBofId, std::move(body));
}

std::unique_ptr<TBOFRecord> TBOFRecord::CreateFromBiff5(const std::vector<std::uint8_t>& biff5Body) {
  const std::int32_t type = BitOps::GetWord(biff5Body, 2);
  if (type == 5) return CreateEmptyWorkbook(4, -1);
  // Only the type word is taken from the old body. Its version word would fail the constructor's
  // check for 0x0600, so the template's is kept.
  std::vector<std::uint8_t> body = DefaultBofBody();
  BitOps::SetWord(body, 2, static_cast<std::uint16_t>(type));
  return std::make_unique<TBOFRecord>(kBofId, std::move(body));
}

std::unique_ptr<TBOFRecord> TBOFRecord::CreateSheetFromBiff2_4() { return CreateEmptyWorksheet(0); }

std::int32_t TBOFRecord::BiffFileFormat() const {
  const std::int32_t v = rtl::CheckedAt(Data, 13);
  if (v < 4) return 0;
  if (v == 4) return 1;
  if (v == 6) return 2;
  if (v == 7) return 3;
  // A byte of 5 also ends here, together with everything above 7.
  return 4;
}

void TBOFRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  if ((saveData.RepeatableOptions & 8) != 0) return;
  // Whatever application wrote the file, the saved one names this writer.
  std::vector<std::uint8_t> body = Data;
  const auto& ident = WriterIdentification(saveData.XlsWriterVersion);
  // The version check guarantees only two bytes, so the loop also stops at the end of the body. An
  // 8-byte body gets just the first four identification bytes and is not lengthened.
  for (std::size_t i = 0; i < ident.size() && 4 + i < body.size(); ++i) body[4 + i] = ident[i];
  stream.WriteHeader(static_cast<std::uint16_t>(Id), static_cast<std::uint16_t>(body.size()));
  stream.WriteRaw(body, static_cast<std::int32_t>(body.size()));
  if (Continue != nullptr) Continue->SaveToStream(stream, saveData, 0);
}

void TBOFRecord::SaveToPxl(TPxlStream& stream, std::int32_t, TPxlSaveData&) const {
  // The type is tested before anything is written, so an unsupported sheet raises without leaving
  // a partial record in the stream.
  const std::int32_t type = Get_BOFType();
  // A Pocket Excel file has only the workbook globals and worksheets.
  if (type != 0x0005 && type != 0x0010) TTbnMessages::ThrowException(TbnErr{0});
  stream.WriteByte(9);
  stream.Write16(0x010F);
  stream.Write16(static_cast<std::uint16_t>(type));
}

// ---- EOF

void TEOFRecord::SaveToPxl(TPxlStream& stream, std::int32_t, TPxlSaveData&) const { stream.WriteByte(0x0A); }

// ---- BOUNDSHEET

TBoundSheetRecord::TBoundSheetRecord(std::int32_t optionFlags, std::int64_t offset,
                                     const std::u16string& sheetName)
    : TxBaseRecord(kBoundSheetId, BoundSheetBody(optionFlags, offset, sheetName)) {}

TBoundSheetRecord::TBoundSheetRecord(std::int32_t optionFlags, const std::u16string& sheetName,
                                     std::u16string relationshipId)
    : TxBaseRecord(kBoundSheetId, BoundSheetBody(optionFlags, 0, sheetName)),
      RelationshipId(std::move(relationshipId)) {}

std::u16string TBoundSheetRecord::Get_SheetName() const {
  std::u16string text;
  std::int64_t size = 0;
  StrOps::GetSimpleString(false, Data, 6, false, 0, text, size);
  return text;
}

void TBoundSheetRecord::Set_SheetName(const std::u16string& name) {
  // The name is encoded before Data is touched, so a name that is too long raises and leaves the
  // record as it was.
  std::vector<std::uint8_t> nameBytes = StringBytes(name, 1);
  // Without this check, resize would pad a shorter body with zeros and hide the missing fields.
  rtl::CheckSpan(Data.size(), 0, 6);
  Data.resize(6);
  Data.insert(Data.end(), nameBytes.begin(), nameBytes.end());
}

std::unique_ptr<TBaseRecord> TBoundSheetRecord::MemberwiseClone() const {
  auto c = std::make_unique<TBoundSheetRecord>(Id, Data);
  // The identifier lives outside Data, so passing the body to the constructor does not carry it
  // over.
  c->RelationshipId = RelationshipId;
  return c;
}

void TBoundSheetRecord::SaveToStream(IDataStream& stream, TSaveData&, std::int32_t) const {
  stream.WriteHeader(static_cast<std::uint16_t>(Id), static_cast<std::uint16_t>(Data.size()));
  // A 20-byte body goes out as 4 raw bytes and 16 through Write. A body under 4 bytes is written
  // raw in full, and the second call gets a count of zero.
  const std::int32_t raw = Get_DataSize() < 4 ? Get_DataSize() : 4;
  stream.WriteRaw(Data, 0, raw);
  stream.Write(Data, raw, Get_DataSize() - raw);
}

void TBoundSheetRecord::SaveToPxl(TPxlStream& stream, std::int32_t, TPxlSaveData&) const {
  // Only the high flag byte, the sheet type, decides. The low byte is neither tested nor written,
  // so its flags do not reach the Pocket Excel file.
  if (Get_OptionFlags2() != 0) return;
  stream.WriteByte(0x85);
  stream.WriteByte(0);
  stream.WriteString8(Get_SheetName());
}

// ---- writer-only records

void TTemplateRecord::SaveNewRecord(IDataStream& stream) { stream.WriteHeader(kTemplateId, 0); }

// Four header bytes and one zero word make the six bytes that StandardSize reports, so the two
// must change together.
void TDSFRecord::SaveDSF(IDataStream& stream) {
  stream.WriteHeader(kDsfId, 2);
  stream.Write16(0);
}

void TInternationalRecord::SaveRecord(IDataStream& stream) {
  stream.WriteHeader(kIntlId, 2);
  stream.Write16(0);
}

// ---- INTERFACEHDR

namespace {
std::vector<std::uint8_t> InterfaceBody(std::vector<std::uint8_t> data) {
  // Low byte first, B0 04 is 0x04B0, or 1200. Both constructors pass their data through here, so a
  // new record starts with a body that is not empty.
  if (data.empty()) return {0xB0, 0x04};
  return data;
}
}  // namespace

TInterfaceHdrRecord::TInterfaceHdrRecord(std::int32_t id, std::vector<std::uint8_t> data,
                                         std::unique_ptr<TContinueRecord>& continueChain)
    : TTypedRawRecord(id, InterfaceBody(std::move(data)), continueChain) {}

TInterfaceHdrRecord::TInterfaceHdrRecord(std::int32_t id, std::vector<std::uint8_t> data)
    : TTypedRawRecord(id, InterfaceBody(std::move(data))) {}

void TInterfaceHdrRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t) const {
  stream.WriteHeader(static_cast<std::uint16_t>(Id), static_cast<std::uint16_t>(Data.size()));
  stream.WriteRaw(Data, Get_DataSize());
  if (Continue != nullptr) Continue->SaveToStream(stream, saveData, 0);
}

// ---- CODENAME

TCodeNameRecord::TCodeNameRecord(const std::u16string& codeName)
    : TTypedRawRecord(kCodeNameId, StringBytes(codeName, 2)) {}

std::u16string TCodeNameRecord::Get_SheetName() const {
  std::u16string text;
  std::int64_t size = 0;
  // The first argument is true here and false for BOUNDSHEET, in line with the two-byte count the
  // constructor writes at byte 0.
  StrOps::GetSimpleString(true, Data, 0, false, 0, text, size);
  return text;
}

}  // namespace tabulon
