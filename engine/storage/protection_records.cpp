/*
 * Turns the protection settings of a workbook, its sheets and the file into binary records and
 * back. The record classes keep a raw body and read or write fields at fixed offsets in it. The
 * container classes own optional records, add up their sizes, write them in a fixed order and
 * translate them to and from option objects. For sheets, the size methods repeat the conditions of
 * the save methods, so the two must be changed together.
 */
#include "engine/storage/protection_records.h"

#include <algorithm>

#include "engine/core/bit_ops.h"
#include "engine/core/xls_messages.h"
#include "engine/records/data_stream.h"
#include "engine/records/excel_string.h"
#include "engine/storage/protection.h"
#include "engine/storage/xor_encryption.h"
#include "platform/rtl/exceptions.h"

namespace tabulon {

namespace {

constexpr XlsErr kProtectionInvalidFile{4};
constexpr std::int32_t kMaxUserNameLength = 31;
// The 27 bytes ahead of the ranges plus the 8 between the ranges and the name.
constexpr std::int32_t kFeatFixedSize = 35;
constexpr std::int32_t kSharedFeatureProtection = 2;

// Takes one to four hex digits of either case: "1a" gives 0x1A. Empty, longer or non-hex text
// gives 0, which a caller cannot tell from a real zero.
std::uint16_t HexVerifier(std::u16string_view text) {
  if (text.empty() || text.size() > 4) return 0;
  std::uint16_t v = 0;
  for (char16_t c : text) {
    std::uint16_t d;
    if (c >= u'0' && c <= u'9') {
      d = static_cast<std::uint16_t>(c - u'0');
    } else if (c >= u'A' && c <= u'F') {
      d = static_cast<std::uint16_t>(c - u'A' + 10);
    } else if (c >= u'a' && c <= u'f') {
      d = static_cast<std::uint16_t>(c - u'a' + 10);
    } else {
      return 0;
    }
    v = static_cast<std::uint16_t>(v << 4 | d);
  }
  return v;
}

// Pads to at least four digits, so 0x1A gives "001A"; larger values run up to eight digits.
std::u16string HexText(std::uint32_t value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string s;
  do {
    s.insert(s.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  while (s.size() < 4) s.insert(s.begin(), u'0');
  return s;
}

// Little-endian and without a bounds check, so callers test the length first.
std::uint16_t Word(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::uint16_t>(d[pos] | d[pos + 1] << 8);
}

std::uint32_t DWord(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::uint32_t>(Word(d, pos)) | static_cast<std::uint32_t>(Word(d, pos + 2)) << 16;
}

// A string with a 16-bit count, one flag byte and its characters, read from a body.
std::u16string ReadUnicodeString(std::span<const std::uint8_t> d, std::size_t pos, std::size_t& end) {
  // The count and the flag byte must fit before they are read. On failure, end is left unchanged.
  if (pos + 3 > d.size()) XlsMessages::ThrowException(kProtectionInvalidFile);
  const std::size_t count = Word(d, pos);
  const bool wide = (d[pos + 2] & 1) != 0;
  pos += 3;
  // Compared with the bytes that remain, before the string is allocated: a wide string of 5
  // characters needs 10 of them.
  if (count * (wide ? 2 : 1) > d.size() - pos) XlsMessages::ThrowException(kProtectionInvalidFile);
  std::u16string s(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) {
    s[i] = wide ? static_cast<char16_t>(Word(d, pos + 2 * i)) : static_cast<char16_t>(d[pos + i]);
  }
  end = pos + count * (wide ? 2 : 1);
  return s;
}

TExcelString UnicodeString(const std::u16string& text) {
  return TExcelString::Create(nullptr, 2, text, {}, false);
}

// With SaveIf this forms a pair: a missing record adds no size and writes nothing.
template <class R>
std::int32_t SizeOf(const std::unique_ptr<R>& r) {
  return r ? r->TotalSize() : 0;
}

template <class R>
void SaveIf(const std::unique_ptr<R>& r, IDataStream& stream, TSaveData& saveData) {
  if (r) r->SaveToStream(stream, saveData, 0);
}

// DoCopyTo hands back a pointer to a base type. Ownership moves to a pointer of the record's own
// type, which is right only while DoCopyTo creates that same type.
template <class R>
std::unique_ptr<R> CloneRecord(const std::unique_ptr<R>& r) {
  if (!r) return nullptr;
  return std::unique_ptr<R>(static_cast<R*>(r->DoCopyTo(nullptr).release()));
}

}  // namespace

// Only the hash goes into the body, with 0 standing for no password, so the text cannot be read
// back from the record.
template <class Self, std::int32_t RecordId>
void TPasswordVerifierRecord<Self, RecordId>::SetPassword(std::u16string_view password) {
  this->SetWord(0, password.empty() ? 0 : TXorEncryption::CalcHash(password));
}

// The member template is defined in this source file, so each record type that uses it needs its
// own instantiation here to link.
template class TPasswordVerifierRecord<TPasswordRecord, kPasswordId>;
template class TPasswordVerifierRecord<TProt4RevPassRecord, kProt4RevPassId>;

// ---------------------------------------------------------------------------------------------
// File sharing and write access

TFileSharingRecord::TFileSharingRecord(bool recommendReadOnly, const std::u16string& user,
                                       std::u16string_view password, bool passwordIsHash)
    : TTypedRawRecord(kFileSharingId, {}) {
  const TExcelString name = UnicodeString(user);
  // The body gets its full size before the setters below write into it. Four bytes precede the
  // name, the last two of them the password hash.
  Data.assign(static_cast<std::size_t>(4 + name.TotalSize()), 0);
  name.CopyToPtr(Data, 4);
  Set_RecommendReadOnly(recommendReadOnly);
  // A password given as a hash is already hex text, and hashing it again would store a different
  // verifier. Text that HexVerifier refuses is stored as 0, the value for no password.
  if (passwordIsHash) {
    SetWord(2, HexVerifier(password));
  } else {
    SetPassword(password);
  }
}

void TFileSharingRecord::SetPassword(std::u16string_view password) {
  SetWord(2, password.empty() ? 0 : TXorEncryption::CalcHash(password));
}

std::u16string TFileSharingRecord::Get_User() const {
  // A body of four bytes or fewer ends before the name.
  if (Get_DataSize() <= 4) return {};
  std::size_t end = 0;
  try {
    return ReadUnicodeString(Data, 4, end);
  } catch (const rtl::Exception&) {
    // Some writers count a name they leave out: the body is kept as read, without a user.
    return {};
  }
}

// Too short a body gives an empty name. Unlike in Get_User, a count that runs past the body raises
// to the caller.
std::u16string TWriteAccessRecord::Get_UserName() const {
  if (Get_DataSize() < 3) return {};
  std::size_t end = 0;
  return ReadUnicodeString(Data, 0, end);
}

// The body keeps its size, so the name is cut to 31 characters. Filling with spaces first removes
// what a longer earlier name would leave behind the new one.
void TWriteAccessRecord::Set_UserName(std::u16string_view name) {
  const std::u16string cut(name.substr(0, kMaxUserNameLength));
  const TExcelString s = UnicodeString(cut);
  std::fill(Data.begin(), Data.end(), std::uint8_t{0x20});
  s.CopyToPtr(Data, 0);
}

void TWriteAccessRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, std::int32_t row) const {
  // A repeatable save leaves the record out, so its output does not depend on the user name.
  if (saveData.Repeatable) return;
  TTypedRawRecord::SaveToStream(stream, saveData, row);
}

// ---------------------------------------------------------------------------------------------
// FEATHEADR

std::unique_ptr<TxBaseRecord> TFeatHdrRecord::CreateAndCheck(
    std::int32_t id, std::vector<std::uint8_t> data, std::unique_ptr<TContinueRecord>& continueChain) {
  // The length is tested first so that the type at offset 12 can be read. Bodies of other types,
  // or too short to have one, stay generic records with their bytes kept.
  if (data.size() < 14 || data[12] != kSharedFeatureProtection)
    return std::make_unique<TFeatHdrRecord>(id, std::move(data), continueChain);
  return TSheetProtectRecord::FromBody(std::move(data), continueChain);
}

TSheetProtectRecord::TSheetProtectRecord()
    : TTypedRawRecord(kFeatHdrId, std::vector<std::uint8_t>(BodySize, 0)) {
  FillFixedData();
  SetWord(19, DefaultFlags);
}

std::unique_ptr<TSheetProtectRecord> TSheetProtectRecord::FromBody(
    std::vector<std::uint8_t> data, std::unique_ptr<TContinueRecord>& continueChain) {
  // A full body is kept as read. A shorter one is laid over a new record, so bytes it lacks keep
  // their defaults: a body of 19 bytes ends just before the flags and leaves DefaultFlags in
  // force. The continue chain moves to the result either way.
  if (data.size() >= BodySize)
    return std::make_unique<TSheetProtectRecord>(kFeatHdrId, std::move(data), continueChain);
  auto r = std::make_unique<TSheetProtectRecord>();
  std::copy(data.begin(), data.end(), r->Data.begin());
  r->FillFixedData();
  r->Continue = std::move(continueChain);
  return r;
}

// Writes bytes 0 to 18 only. The flags begin at 19, so this can run after a body was copied in
// without losing them.
void TSheetProtectRecord::FillFixedData() {
  SetWord(0, kFeatHdrId);
  SetWord(2, 0);
  std::fill_n(Data.begin() + 4, 8, std::uint8_t{0});
  SetWord(12, kSharedFeatureProtection);
  Data[14] = 1;
  SetCardinal(15, 0xFFFFFFFF);
}

// Changes a single flag and keeps the others; bit 3 works on mask 8.
void TSheetProtectRecord::SetProtect(std::int32_t bit, bool value) {
  const std::int32_t flags = GetWord(19);
  SetWord(19, value ? flags | (1 << bit) : flags & ~(1 << bit));
}

// ---------------------------------------------------------------------------------------------
// FEAT of protected ranges

bool TSheetProtectUserRangesRecord::IsProtectUserRangeRecord(std::span<const std::uint8_t> data) {
  // The length test must stay first, since Word does not check bounds and the type word ends at
  // byte 14.
  return data.size() >= 14 && Word(data, 0) == kFeatId && Word(data, 12) == kSharedFeatureProtection;
}

TProtectedRange TSheetProtectUserRangesRecord::GetProtectedRange(std::span<const std::uint8_t> data) {
  if (data.size() < 27) XlsMessages::ThrowException(kProtectionInvalidFile);
  const std::size_t n = Word(data, 19);
  // Covers everything up to the name. With two ranges the body needs 16 + 35 = 51 bytes: the
  // verifier is at 47 and the name starts at 51.
  if (n * 8 + kFeatFixedSize > data.size()) XlsMessages::ThrowException(kProtectionInvalidFile);
  std::vector<TXlsCellRange> ranges;
  ranges.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t p = 27 + 8 * i;
    // The body stores first row, last row, first column, last column, while Create takes top,
    // left, bottom, right; hence the offsets 0, 4, 2, 6. The last row and column are expanded,
    // which SaveRecord undoes when it writes them.
    ranges.push_back(TXlsCellRange::Create(Word(data, p), Word(data, p + 4),
                                           Biff8Utils::ExpandBiff8Row(Word(data, p + 2)),
                                           Biff8Utils::ExpandBiff8Col(Word(data, p + 6))));
  }
  TProtectedRange range;
  range.Set_Ranges(ranges);
  const std::uint32_t verifier = DWord(data, 31 + 8 * n);
  // Zero means no password, so the hash is then left unset.
  if (verifier != 0) range.Set_PasswordHash(HexText(verifier));
  std::size_t end = 0;
  range.Name = ReadUnicodeString(data, 35 + 8 * n, end);
  // Whatever follows the name is the descriptor, which is empty when the name ends the body.
  range.Set_SecurityDescriptorXLS(data.subspan(end));
  return range;
}

// Includes the 4 bytes of the record header. Two ranges give 4 + 35 + 16 = 55 bytes before the
// name and descriptor are added.
std::int32_t TSheetProtectUserRangesRecord::Biff8Size(const TProtectedRange& range) {
  return 4 + kFeatFixedSize + 8 * static_cast<std::int32_t>(range.Get_Ranges().size()) +
         UnicodeString(range.Name).TotalSize() +
         static_cast<std::int32_t>(range.Get_SecurityDescriptorXLS().size());
}

void TSheetProtectUserRangesRecord::SaveRecord(IDataStream& stream, const TProtectedRange& range) {
  const std::int32_t size = Biff8Size(range);
  // Raised before the header is written, so a range that is too large leaves no partial record in
  // the stream.
  if (size - 4 > kMaxRecordDataSize) XlsMessages::ThrowException(kProtectionInvalidFile);
  const std::vector<TXlsCellRange>& ranges = range.Get_Ranges();
  for (const TXlsCellRange& r : ranges) {
    // Top and Left are later written as plain 16-bit words, without the contracting step that
    // Bottom and Right go through, so they are checked here.
    Biff8Utils::CheckRow(r.Top);
    Biff8Utils::CheckCol(r.Left);
  }
  // The length in the header leaves out the header's own 4 bytes.
  stream.WriteHeader(static_cast<std::uint16_t>(kFeatId), static_cast<std::uint16_t>(size - 4));
  static constexpr std::uint8_t kZeros[8] = {};
  // The fixed fields take 4 + 8 + 2 + 5 + 2 + 6 = 27 bytes, which puts the range count at 19 and
  // the first range at 27, where GetProtectedRange reads them.
  stream.Write32(static_cast<std::uint32_t>(kFeatId));
  stream.WriteMem(kZeros, 8);
  stream.Write16(kSharedFeatureProtection);
  stream.WriteMem(kZeros, 5);
  stream.Write16(static_cast<std::uint16_t>(ranges.size()));
  stream.WriteMem(kZeros, 6);
  for (const TXlsCellRange& r : ranges) {
    stream.Write16(static_cast<std::uint16_t>(r.Top));
    stream.Write16(static_cast<std::uint16_t>(Biff8Utils::CheckAndContractBiff8Row(r.Bottom)));
    stream.Write16(static_cast<std::uint16_t>(r.Left));
    stream.Write16(static_cast<std::uint16_t>(Biff8Utils::CheckAndContractBiff8Col(r.Right)));
  }
  const std::vector<std::uint8_t>& descriptor = range.Get_SecurityDescriptorXLS();
  // Tells whether a descriptor follows the name; GetProtectedRange skips this field and goes by
  // the bytes left.
  stream.Write32(static_cast<std::uint32_t>(descriptor.empty() ? 0 : 1));
  std::uint32_t verifier = 0;
  // Built digit by digit because HexVerifier takes at most four digits at once, while HexText can
  // produce eight.
  for (char16_t c : range.Get_PasswordHash()) {
    const std::uint16_t d = HexVerifier(std::u16string(1, c));
    // HexVerifier answers 0 for a bad character too, so a zero from anything but "0" is an error.
    if (d == 0 && c != u'0') XlsMessages::ThrowException(kProtectionInvalidFile);
    verifier = verifier << 4 | d;
  }
  stream.Write32(verifier);
  const TExcelString name = UnicodeString(range.Name);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(name.TotalSize()));
  name.CopyToPtr(bytes, 0);
  stream.Write(bytes, static_cast<std::int32_t>(bytes.size()));
  if (!descriptor.empty()) stream.Write(descriptor, static_cast<std::int32_t>(descriptor.size()));
}

// ---------------------------------------------------------------------------------------------
// Workbook protection

std::int32_t TWorkbookProtection::TotalSize() const {
  return SizeOf(WindowProtect) + SizeOf(Protect) + SizeOf(Password) + SizeOf(Prot4Rev) + SizeOf(Prot4RevPass);
}

// TotalSize must add up the same records that are written here.
void TWorkbookProtection::SaveToStream(IDataStream& stream, TSaveData& saveData) const {
  SaveIf(WindowProtect, stream, saveData);
  SaveIf(Protect, stream, saveData);
  SaveIf(Password, stream, saveData);
  SaveIf(Prot4Rev, stream, saveData);
  SaveIf(Prot4RevPass, stream, saveData);
}

// A missing record reads as not protected.
TWorkbookProtectionOptions TWorkbookProtection::GetOptions() const {
  TWorkbookProtectionOptions o;
  o.Window = WindowProtect && WindowProtect->Get_Protected();
  o.Structure = Protect && Protect->Get_Protected();
  return o;
}

// Missing records are created even when both options are off, so they are saved from then on. The
// password record is left alone.
void TWorkbookProtection::SetOptions(const TWorkbookProtectionOptions& options) {
  if (!WindowProtect) WindowProtect = std::make_unique<TWindowProtectRecord>();
  if (!Protect) Protect = std::make_unique<TProtectRecord>();
  WindowProtect->Set_Protected(options.Window);
  Protect->Set_Protected(options.Structure);
}

TSharedWorkbookProtectionOptions TWorkbookProtection::GetSharedOptions() const {
  TSharedWorkbookProtectionOptions o;
  o.SharingWithTrackChanges = Prot4Rev && Prot4Rev->Get_Protected();
  return o;
}

void TWorkbookProtection::SetSharedOptions(const TSharedWorkbookProtectionOptions& options) {
  if (!Prot4Rev) Prot4Rev = std::make_unique<TProt4RevRecord>();
  Prot4Rev->Set_Protected(options.SharingWithTrackChanges);
}

// ---------------------------------------------------------------------------------------------
// Sheet protection

TSheetProtection::TSheetProtection() : ProtectedRanges(std::make_unique<TProtectedRangeList>()) {}
TSheetProtection::~TSheetProtection() = default;

std::unique_ptr<TSheetProtection> TSheetProtection::Clone() const {
  auto c = std::make_unique<TSheetProtection>();
  c->Protect = CloneRecord(Protect);
  c->ScenProtect = CloneRecord(ScenProtect);
  c->ObjProtect = CloneRecord(ObjProtect);
  c->Password = CloneRecord(Password);
  c->SheetProtect = CloneRecord(SheetProtect);
  // The list is created in the constructor and used without a null check here and in the second
  // part, so it must stay set.
  c->ProtectedRanges = ProtectedRanges->Clone();
  return c;
}

namespace {

bool IsOn(const std::unique_ptr<TProtectRecord>& r) { return r && r->Get_Protected(); }
bool IsOn(const std::unique_ptr<TObjProtectRecord>& r) { return r && r->Get_Protected(); }
bool HasPassword(const std::unique_ptr<TPasswordRecord>& r) { return r && r->Get_HasValue(); }

}  // namespace

// The scenario record counts whenever it exists, even when it is off; the others count only when
// on or, for the password, when it has a value. SaveFirstPart makes the same tests.
std::int32_t TSheetProtection::TotalSizeFirst() const {
  return (IsOn(Protect) ? Protect->TotalSize() : 0) + SizeOf(ScenProtect) +
         (IsOn(ObjProtect) ? ObjProtect->TotalSize() : 0) +
         (HasPassword(Password) ? Password->TotalSize() : 0);
}

void TSheetProtection::SaveFirstPart(IDataStream& stream, TSaveData& saveData) const {
  if (IsOn(Protect)) Protect->SaveToStream(stream, saveData, 0);
  SaveIf(ScenProtect, stream, saveData);
  if (IsOn(ObjProtect)) ObjProtect->SaveToStream(stream, saveData, 0);
  if (HasPassword(Password)) Password->SaveToStream(stream, saveData, 0);
}

// Dialog sheets leave out the scenario and object records, whatever their state.
std::int32_t TSheetProtection::TotalSizeDialogSheet() const {
  return (IsOn(Protect) ? Protect->TotalSize() : 0) + (HasPassword(Password) ? Password->TotalSize() : 0);
}

void TSheetProtection::SaveDialogSheetProtect(IDataStream& stream, TSaveData& saveData) const {
  if (IsOn(Protect)) Protect->SaveToStream(stream, saveData, 0);
  if (HasPassword(Password)) Password->SaveToStream(stream, saveData, 0);
}

std::int32_t TSheetProtection::TotalSizeSecond() const {
  std::int32_t size = SizeOf(SheetProtect);
  for (std::int32_t i = 0; i < ProtectedRanges->Get_Count(); ++i)
    size += TSheetProtectUserRangesRecord::Biff8Size(ProtectedRanges->Get_Item(i));
  return size;
}

// The sheet's flags record precedes the ranges, which follow in list order with one record each.
void TSheetProtection::SaveSecondPart(IDataStream& stream, TSaveData& saveData) const {
  SaveIf(SheetProtect, stream, saveData);
  for (std::int32_t i = 0; i < ProtectedRanges->Get_Count(); ++i)
    TSheetProtectUserRangesRecord::SaveRecord(stream, ProtectedRanges->Get_Item(i));
}

TSheetProtectionOptions TSheetProtection::GetOptions() const {
  TSheetProtectionOptions o;
  o.Contents = IsOn(Protect);
  if (SheetProtect) {
    // These two bits say that editing is allowed, while the options say that it is protected, so
    // they are inverted.
    o.Objects = !SheetProtect->GetProtect(0);
    o.Scenarios = !SheetProtect->GetProtect(1);
    // A field's bit is one below its number: field 3 reads bit 2. These are copied without
    // inversion.
    for (std::int32_t field = 3; field < TSheetProtectionOptions::FieldCount; ++field)
      o.Set(field, SheetProtect->GetProtect(field - 1));
  } else {
    // Without the flags record the older separate records answer, and selecting cells is reported
    // as allowed.
    o.Objects = IsOn(ObjProtect);
    o.Scenarios = ScenProtect && ScenProtect->Get_Protected();
    o.SelectLockedCells = true;
    o.SelectUnlockedCells = true;
  }
  return o;
}

// Objects and scenarios are stored twice, in their own records and inverted in the flags record.
// GetOptions reads the flags record when there is one, so both forms must be set together to
// agree.
void TSheetProtection::SetOptions(const TSheetProtectionOptions& options) {
  if (!Protect) Protect = std::make_unique<TProtectRecord>();
  if (!ScenProtect) ScenProtect = std::make_unique<TScenProtectRecord>();
  if (!ObjProtect) ObjProtect = std::make_unique<TObjProtectRecord>();
  if (!SheetProtect) SheetProtect = std::make_unique<TSheetProtectRecord>();
  Protect->Set_Protected(options.Contents);
  ScenProtect->Set_Protected(options.Scenarios);
  ObjProtect->Set_Protected(options.Objects);
  SheetProtect->SetProtect(0, !options.Objects);
  SheetProtect->SetProtect(1, !options.Scenarios);
  // Uses the same shift by one as GetOptions, so options written here read back unchanged.
  for (std::int32_t field = 3; field < TSheetProtectionOptions::FieldCount; ++field)
    SheetProtect->SetProtect(field - 1, options.Get(field));
}

// ---------------------------------------------------------------------------------------------
// File encryption

TFileEncryption::TFileEncryption() = default;
TFileEncryption::~TFileEncryption() = default;

// Spans both save parts, so a record added to either must be added here too.
std::int64_t TFileEncryption::TotalSize() const {
  return SizeOf(writeProt_) + OtherRecords.Get_TotalSize() + SizeOf(WriteAccess) + SizeOf(fileSharing_);
}

void TFileEncryption::SaveFirstPart(IDataStream& stream, TSaveData& saveData) const {
  SaveIf(writeProt_, stream, saveData);
}

// Apart from the write-protection record, which SaveFirstPart writes, this covers what TotalSize
// counts; the two parts are separate so that the caller can write other data between them.
void TFileEncryption::SaveSecondPart(IDataStream& stream, TSaveData& saveData) const {
  OtherRecords.SaveToStream(stream, saveData, 0);
  SaveIf(WriteAccess, stream, saveData);
  SaveIf(fileSharing_, stream, saveData);
}

}  // namespace tabulon
