/*
 * Loads, edits, saves and copies the property table of a drawing shape: six-byte entries sorted by
 * id, followed by the bytes of the long ones. A table lives in one of two forms: the loaded body,
 * possibly shared between tables, or a dictionary built by Props(). Loading runs LoadBiff8 and
 * then AfterCreate, which checks the body and chooses the form. Reads go through FindProp and work
 * on either form, while writes go through Props() and leave the loaded body behind. Writes also
 * keep the header's entry count, the data sizes and the pictures' reference counts in step,
 * because saving sizes its output from them.
 */
#include "engine/drawing/escher_opt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/core_errors.h"
#include "engine/core/messages.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_opt_kept.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/model/row_col_size.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/shapes/shape_options.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// A two-byte word (id in the low 14 bits, two flag bits above) and a four-byte value. The bytes of
// complex entries come after the last entry, in entry order.
constexpr std::int32_t kOptEntrySize = 6;
// The entry count sits above the low four bits of Pre, so one entry more adds 16 to it.
constexpr std::int32_t kOptInstanceStep = 16;
constexpr std::int32_t kFillColorId = 385;
constexpr std::int32_t kFillGroupId = 447;
// With this bit the value is the length of the entry's bytes behind the table, not the value
// itself.
constexpr std::uint16_t kComplexBit = 0x8000;
// On a plain entry this bit makes the value a 1-based place in the picture store, with 0 for an
// empty picture. On a complex entry it is only a flag, kept in Number so that a save writes it
// back.
constexpr std::uint16_t kBlipBit = 0x4000;
constexpr std::int32_t kShapeNameId = 896;

// Complex properties whose bytes start with a six-byte array header. GetComplexLen measures these
// by the header instead of trusting the length in the entry.
constexpr std::int32_t kArrayProperties[] = {325, 326, 337,  338,  341,  343,  407,  463,
                                             899, 928, 1284, 1288, 1359, 1423, 1487, 1551};

constexpr char16_t kNoBStore[] = u"BStore can't be null";

[[noreturn]] void OptLoadError() { XlsMessages::ThrowException(XlsErr{20}); }
[[noreturn]] void OptSaveAssertion() { RaiseBaseException(u"Assertion failure"); }

// The entry's 0-based place in the store, or -1. Every table asks for its picture's place as it is
// added and saved: a scan of the store each time would make a thousand pictures cost a million
// steps. The place the save fixed beforehand, or a search of a sorted store, answer at once.
std::int32_t PlaceInStore(TEscherBStoreRecord& store, const TEscherBSERecord& entry) {
  TEscherRecordList& entries = store.ContainedRecords;
  // BStorePos is 1-based, so 0 gives -1 here and is skipped. The slot is compared by address
  // because the stored place may no longer match the list.
  const std::int32_t fixed = entry.BStorePos - 1;
  if (fixed >= 0 && fixed < entries.Count() && entries[fixed] == &entry) return fixed;
  std::int32_t found = -1;
  // Find looks for an equal entry, which can be another object, so the address is checked before
  // the answer is used and the scan remains the last resort.
  if (entries.Sorted() && entries.Find(entry, found) && entries[found] == &entry) return found;
  return entries.IndexOf(&entry);
}

// Little-endian: bytes 0x81 0x01 give 0x0181, which is 385. Neither reader checks bounds, so the
// caller must have made sure the bytes are there.
std::uint16_t OptU16(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::uint16_t>(d[pos] | (d[pos + 1] << 8));
}

std::uint32_t OptU32(std::span<const std::uint8_t> d, std::size_t pos) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return static_cast<std::uint32_t>(d[pos]) | (static_cast<std::uint32_t>(d[pos + 1]) << 8) |
         (static_cast<std::uint32_t>(d[pos + 2]) << 16) | (static_cast<std::uint32_t>(d[pos + 3]) << 24);
}

void OptPutEntry(std::vector<std::uint8_t>& out, std::size_t pos, std::uint16_t word, std::uint32_t value) {
  // The buffer is sized from TotalDataSize, so a size that fell behind the entries ends here as a
  // failed save instead of a write past the end.
  if (pos + kOptEntrySize > out.size()) OptSaveAssertion();
  out[pos] = static_cast<std::uint8_t>(word);
  out[pos + 1] = static_cast<std::uint8_t>(word >> 8);
  for (int i = 0; i < 4; ++i)
    out[pos + 2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The entries the header announces, as far as the body can hold them: a loaded table is sized
// once, and tables met by the ten thousand keep no empty slots.
std::int32_t OptEntryCapacity(const TEscherRecordHeader& header) {
  // Twelve bits of count: a Pre of 0x93 announces 9 entries. The smaller of this and the body size
  // divided by six wins, so a false header cannot ask for 4095 slots with a tiny body.
  const std::int32_t instance = (header.Pre >> 4) & 0xFFF;
  return static_cast<std::int32_t>(
      std::min<std::uint32_t>(static_cast<std::uint32_t>(instance), header.Size / kOptEntrySize));
}

// The entry of id in a body kept in saved form: its word, its value and where its complex part starts.
bool OptRawEntry(std::span<const std::uint8_t> body, std::int32_t count, std::int32_t id, std::uint16_t& word,
                 std::uint32_t& value, std::size_t& complexPos) {
  // Works only on a body that KeepsRawBody accepted, since it relies on rising ids and on lengths
  // that fit. The first complex part starts right after the entries: with 2 entries at 12, and if
  // the first entry owns 10 bytes, the part of the second starts at 22.
  complexPos = static_cast<std::size_t>(kOptEntrySize) * static_cast<std::size_t>(count);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t pos = static_cast<std::size_t>(kOptEntrySize * i);
    word = OptU16(body, pos);
    const std::int32_t entryId = word & 0x3FFF;
    // Ids rise strictly, so the first larger id proves that the wanted one is absent.
    if (entryId > id) return false;
    if (entryId == id) {
      value = OptU32(body, pos + 2);
      return true;
    }
    // Only the complex entries passed on the way move the start; the wanted entry's own length is
    // not added.
    if ((word & kComplexBit) != 0) complexPos += OptU32(body, pos + 2);
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TEscherSubRecordValue

std::u16string TEscherSubRecordValueTypeName(std::int32_t value) {
  switch (value) {
    case 0:
      return u"Empty";
    case 1:
      return u"Number";
    case 2:
      return u"BSE";
    case 3:
      return u"ComplexData";
    case 4:
      return u"EmptyBlip";
    default:
      return u"";
  }
}

// The bytes are duplicated, but a picture value still points at the same store entry. A copy meant
// for another store must be repointed afterwards, as DoCopyTo does, and no reference is counted
// here.
TEscherSubRecordValue TEscherSubRecordValue::Clone() const {
  TEscherSubRecordValue copy = *this;
  if (ComplexData) copy.ComplexData = std::make_shared<const std::vector<std::uint8_t>>(*ComplexData);
  return copy;
}

// Guards the typed readers: asking a value for a kind it does not hold raises an error naming both
// kinds, the actual one first.
void TEscherSubRecordValue::CheckType(TEscherSubRecordValueType expected) const {
  if (ValueType == expected) return;
  TTbnMessages::ThrowException(TbnErr{190},
                               {TEscherSubRecordValueTypeName(static_cast<std::int32_t>(ValueType)),
                                TEscherSubRecordValueTypeName(static_cast<std::int32_t>(expected))});
}

std::int32_t TEscherSubRecordValue::AsNumber() const {
  CheckType(TEscherSubRecordValueType::Number);
  return Number;
}

TEscherBSERecord* TEscherSubRecordValue::AsBSE() const {
  CheckType(TEscherSubRecordValueType::BSE);
  return BSE;
}

const TEscherComplexData& TEscherSubRecordValue::AsComplexDataArray() const {
  CheckType(TEscherSubRecordValueType::ComplexData);
  return ComplexData;
}

// For complex data Number does not hold a value but the picture bit of the entry's word.
bool TEscherSubRecordValue::AsComplexDataSetBlip() const {
  CheckType(TEscherSubRecordValueType::ComplexData);
  return Number != 0;
}

// ---------------------------------------------------------------------------------------------
// TEscherOPTRecord

TEscherOptSide::TEscherOptSide() = default;
TEscherOptSide::~TEscherOptSide() = default;

void TEscherOPTRecord::TRawBodyRelease::operator()(TRawBody* body) const noexcept {
  // Bodies are counted by the tables sharing them, and the last one frees the block. The size must
  // equal what LoadBiff8 allocated: the header struct and the bytes behind it are one block.
  if (--body->Refs == 0) TEscherRecord::operator delete(body, sizeof(TRawBody) + body->Size);
}

// Makes the parent container's Opt link point here before anything is loaded, so the container
// already knows its table while AfterCreate runs.
TEscherOPTRecord::TEscherOPTRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                                   TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent)
    : TEscherRecord(header, groupCache, dwgCache, parent) {
  SetParent(Parent);
  Init();
  // Init has just set the flag to false. A table built from a header starts undecided instead, and
  // AfterCreate sets it to true on meeting a picture entry.
  PictureFlagDefault.reset();
}

TEscherOPTRecord::TEscherOPTRecord(const TEscherOPTRecord& source)
    : TEscherRecord(source), PictureFlagDefault(source.PictureFlagDefault) {
  // Entries and picture references are not shared: the copy's owner fills them in.
  if (source.extra_ == nullptr) return;
  const TEscherOptSide& from = *source.extra_;
  // The side object is allocated only if there is something to carry over, so plain copies stay
  // small.
  if (!from.Row.has_value() && from.ImagePos == 0 && from.Title.empty() && from.Kept == nullptr) return;
  TEscherOptSide& to = Extra();
  to.Row = from.Row;
  to.ImagePos = from.ImagePos;
  to.Title = from.Title;
  if (from.Kept != nullptr) to.Kept = from.Kept->Clone();
}

TEscherOPTRecord::~TEscherOPTRecord() {
  // When the whole drawing is being destroyed, leaving it and counting down pictures is skipped,
  // since the cache and store are going away too.
  if (DwgCache == nullptr || !DwgCache->Destroying) {
    LeaveDrawing();
    try {
      ClearBlips();
    } catch (...) {
      // A malformed entry cannot count down; the store keeps it.
    }
  }
  // The link is cleared only while it still points here; another table may have taken over the
  // container in the meantime.
  if (auto* c = Parent == nullptr ? nullptr : Parent->AsSpContainer(); c != nullptr && c->Opt == this)
    c->Opt = nullptr;
}

std::unique_ptr<TEscherRecord> TEscherOPTRecord::MemberwiseClone() const {
  return std::unique_ptr<TEscherRecord>(new TEscherOPTRecord(*this));
}

// Forgets the entries without giving picture references back; ClearBlips must run first if they
// were counted. Row, ImagePos, Title and Kept survive, which lets DoCopyTo call this on a fresh
// copy.
void TEscherOPTRecord::Init() {
  body_.reset();
  PictureFlagDefault = false;
  if (extra_ == nullptr) return;
  extra_->Props.reset();
  extra_->BlipProperties.clear();
  extra_->ShapeFill.reset();
  extra_->ShapeLine.reset();
  extra_->ShapeGeom.reset();
}

// Creates the side object on demand, even from const methods. Readers should test extra_ first, or
// each look at a plain table would allocate one.
TEscherOptSide& TEscherOPTRecord::Extra() const {
  if (extra_ == nullptr) extra_ = std::make_unique<TEscherOptSide>();
  return *extra_;
}

// The shared empty list lets a table without a side object return a reference. ReleaseBlip changes
// the real list, so do not loop over it while setting or removing picture properties.
const std::vector<std::int32_t>& TEscherOPTRecord::BlipProperties() const {
  static const std::vector<std::int32_t> none;
  return extra_ != nullptr ? extra_->BlipProperties : none;
}

// A default value is stored only if the side object exists already, since its absence means the
// same. The setters for position, fill, line, geometry and title follow the same rule.
void TEscherOPTRecord::SetRowOverride(std::optional<std::int32_t> row) {
  if (row.has_value() || extra_ != nullptr) Extra().Row = row;
}

void TEscherOPTRecord::SetImagePos(std::int64_t pos) {
  if (pos != 0 || extra_ != nullptr) Extra().ImagePos = pos;
}

const TShapeFillPtr& TEscherOPTRecord::GetRawShapeFill() const {
  static const TShapeFillPtr none;
  return extra_ != nullptr ? extra_->ShapeFill : none;
}

const TShapeLinePtr& TEscherOPTRecord::GetRawShapeLine() const {
  static const TShapeLinePtr none;
  return extra_ != nullptr ? extra_->ShapeLine : none;
}

void TEscherOPTRecord::SetRawShapeFill(const TShapeFillPtr& fill) {
  if (fill != nullptr || extra_ != nullptr) Extra().ShapeFill = fill;
}

void TEscherOPTRecord::SetRawShapeLine(const TShapeLinePtr& line) {
  if (line != nullptr || extra_ != nullptr) Extra().ShapeLine = line;
}

void TEscherOPTRecord::SetShapeGeom(const TShapeGeomPtr& geometry) {
  if (geometry != nullptr || extra_ != nullptr) Extra().ShapeGeom = geometry;
}

void TEscherOPTRecord::SetTitle(const std::u16string& title) {
  if (!title.empty() || extra_ != nullptr) Extra().Title = title;
}

void TEscherOPTRecord::Set_Parent(TEscherContainerRecord* parent) { SetParent(parent); }

void TEscherOPTRecord::SetParent(TEscherContainerRecord* parent) {
  Parent = parent;
  // The container's link is taken over whatever table held it before, so call this only for the
  // table that is to be the container's own.
  if (auto* c = parent == nullptr ? nullptr : parent->AsSpContainer()) c->Opt = this;
}

void TEscherOPTRecord::CreateEmpty(std::vector<std::uint8_t> data) {
  // AfterCreate cuts the body to TotalDataSize, so the size must be set before it runs. It may
  // then correct the total, which is why LoadedDataSize is set again at the end.
  TotalDataSize = static_cast<std::int32_t>(data.size());
  LoadedDataSize = TotalDataSize;
  LoadBiff8(data);
  AfterCreate();
  LoadedDataSize = TotalDataSize;
}

// The index is 0-based and must not be negative; AfterCreate filters 0, the empty picture,
// beforehand. It stays 64 bits wide until after the range test, so a stored value of 0xFFFFFFFF is
// refused and does not turn into a negative index. The returned entry belongs to the store.
TEscherBSERecord* TEscherOPTRecord::StoreEntry(std::int64_t index) const {
  TEscherBStoreRecord* store = DwgGroupCache == nullptr ? nullptr : DwgGroupCache->BStore;
  if (store == nullptr || index >= store->ContainedRecords.Count()) OptLoadError();
  auto* bse = dynamic_cast<TEscherBSERecord*>(store->ContainedRecords[static_cast<std::int32_t>(index)]);
  if (bse == nullptr) OptLoadError();
  return bse;
}

// Gives the 1-based place written to the saved entry, because 0 there means an empty picture. A
// null entry takes the plain scan, as PlaceInStore dereferences its argument. An entry that is not
// in the store fails the save.
std::int32_t TEscherOPTRecord::StorePosition(const TEscherBSERecord* bse) const {
  TEscherBStoreRecord* store = DwgGroupCache == nullptr ? nullptr : DwgGroupCache->BStore;
  const std::int32_t i = store == nullptr ? -1
                         : bse == nullptr ? store->ContainedRecords.IndexOf(bse)
                                          : PlaceInStore(*store, *bse);
  if (i < 0) OptSaveAssertion();
  return i + 1;
}

// Finds the table of the shape loaded just before. That needs this table's container to be the
// last one in its group already; in other cases the answer is null and LoadBiff8 simply makes its
// own body.
const TEscherOPTRecord* TEscherOPTRecord::PreviousTable() const {
  const TEscherContainerRecord* group = Parent == nullptr ? nullptr : Parent->Parent;
  if (group == nullptr) return nullptr;
  const auto shapes = group->ContainedRecords.Items();
  if (shapes.size() < 2 || shapes.back().get() != Parent || shapes[shapes.size() - 2] == nullptr)
    return nullptr;
  const TEscherSpContainerRecord* before = shapes[shapes.size() - 2]->AsSpContainer();
  return before == nullptr ? nullptr : static_cast<const TEscherOPTRecord*>(before->Opt);
}

void TEscherOPTRecord::LoadBiff8(std::span<const std::uint8_t> body) {
  // Decoded entries from an earlier load would otherwise win over the new body, since Props()
  // looks at them first.
  if (extra_ != nullptr) extra_->Props.reset();
  // A sheet's notes mostly have equal tables: loaded one after the other, one body serves them all.
  if (const TEscherOPTRecord* before = PreviousTable();
      before != nullptr && before->Raw() && before->Pre == Pre && before->body_->Size == body.size() &&
      std::memcmp(before->body_->Bytes().data(), body.data(), body.size()) == 0) {
    // Counted before the pointer is adopted, because this table's release will count down once.
    // Sharing needs the same Pre as well as the same bytes, so the entry count found for the other
    // table holds here too.
    ++before->body_->Refs;
    body_.reset(before->body_.get());
    return;
  }
  // One block for the header struct and the bytes, freed as one by TRawBodyRelease. Bytes begin
  // right behind the struct, at kept + 1.
  void* memory = TEscherRecord::operator new(sizeof(TRawBody) + body.size());
  auto* kept = ::new (memory) TRawBody;
  kept->Size = static_cast<std::uint32_t>(body.size());
  // An empty span may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!body.empty()) std::memcpy(kept + 1, body.data(), body.size());
  body_.reset(kept);
}

// Accepts a body only if its bytes are exactly what GetBiff8Data would write from the decoded
// entries, because SaveToStream writes them back untouched. So ids must rise strictly, complex
// parts must have the stated lengths and nothing may be left over. A refusal is no error; the full
// parse in AfterCreate follows.
bool TEscherOPTRecord::KeepsRawBody(std::span<const std::uint8_t> body) {
  const std::int64_t n = Instance();
  // The size differs when AfterCreate has cut the body to TotalDataSize. The kept block would then
  // hold bytes that must not be saved.
  if (body_ == nullptr || body.size() != body_->Size ||
      static_cast<std::uint64_t>(kOptEntrySize * n) > body.size())
    return false;
  const std::size_t entriesEnd = static_cast<std::size_t>(kOptEntrySize * n);
  std::size_t complexPos = entriesEnd;
  std::int32_t previous = -1;
  bool named = false;
  // Every table of a sheet passes here as it loads: one test per entry for the common case, a plain
  // value (a picture reference among them refuses the raw form).
  const std::uint8_t* entry = body.data();
  for (std::size_t pos = 0; pos < entriesEnd; pos += kOptEntrySize, entry += kOptEntrySize) {
    const std::uint16_t word = static_cast<std::uint16_t>(entry[0] | (entry[1] << 8));
    const std::int32_t id = word & 0x3FFF;
    // Strictly rising ids rule out repeats as well as wrong order. The mask test matches only a
    // plain picture entry; such an entry needs a store pointer, and its place can change before
    // the save. Complex data carrying the picture bit passes.
    if (id <= previous || (word & (kComplexBit | kBlipBit)) == kBlipBit) return false;
    previous = id;
    if ((word & kComplexBit) == 0) continue;
    // A name is complex data; a number under the name's id names nothing.
    if (id == kShapeNameId) named = true;
    std::uint32_t len = 0;
    try {
      len = GetComplexLen(id, body, pos + 2, complexPos);
    } catch (...) {
      return false;  // the full parse raises the error
    }
    // For an array the length comes from its own header; if the entry states another one, a save
    // would write a different value. complexPos never exceeds the body size here, so the
    // subtraction cannot wrap.
    if (len != OptU32(body, pos + 2) || len > body.size() - complexPos) return false;
    complexPos += len;
  }
  // Bytes left behind the last part would be dropped by the full parse, so such a body is not kept
  // as it is.
  if (complexPos != body.size()) return false;
  // Setting the count is what marks the body as checked, so it comes after the last test.
  body_->Count = static_cast<std::int32_t>(n);
  body_->Named = named;
  return true;
}

// Switches the table to its dictionary form for good, even when called from a const method. After
// that the table no longer shares its body, so code that only reads should prefer FindProp.
TEscherPropertyDictionary& TEscherOPTRecord::Props() const {
  if (extra_ != nullptr && extra_->Props != nullptr) return *extra_->Props;
  if (!Raw()) {
    Extra().Props = std::make_unique<TEscherPropertyDictionary>(TExactCapacity{0});
    return *extra_->Props;
  }
  const std::int32_t count = body_->Count;
  auto props = std::make_unique<TEscherPropertyDictionary>(TExactCapacity{count});
  const std::span<const std::uint8_t> body = RawBytes();
  std::size_t complexPos = static_cast<std::size_t>(kOptEntrySize) * static_cast<std::size_t>(count);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t pos = static_cast<std::size_t>(kOptEntrySize * i);
    const std::uint16_t word = OptU16(body, pos);
    const std::int32_t id = word & 0x3FFF;
    const std::uint32_t value = OptU32(body, pos + 2);
    if ((word & kComplexBit) != 0) {
      props->Add(id,
                 TEscherSubRecordValue((word & kBlipBit) != 0,
                                       std::make_shared<const std::vector<std::uint8_t>>(
                                           body.begin() + static_cast<std::ptrdiff_t>(complexPos),
                                           body.begin() + static_cast<std::ptrdiff_t>(complexPos + value))));
      complexPos += value;
    } else {
      props->Add(id, TEscherSubRecordValue(static_cast<std::int32_t>(value)));
    }
  }
  // Given up only after the bytes have been copied, since the span above points into the body.
  // Other tables sharing it are not affected.
  body_.reset();
  return *(Extra().Props = std::move(props));
}

// Looks a property up without changing the table's form. On a miss the value is reset to empty, so
// a caller never sees leftovers. From a kept body only numbers and complex data can come, as
// picture entries are refused there, and complex bytes are copied on each call.
bool TEscherOPTRecord::FindProp(std::int32_t id, TEscherSubRecordValue& value) const {
  if (!Raw()) {
    if (extra_ != nullptr && extra_->Props != nullptr) return extra_->Props->TryGetValue(id, value);
    value = TEscherSubRecordValue();
    return false;
  }
  const std::span<const std::uint8_t> body = RawBytes();
  std::uint16_t word = 0;
  std::uint32_t v = 0;
  std::size_t complexPos = 0;
  if (!OptRawEntry(body, body_->Count, id, word, v, complexPos)) {
    value = TEscherSubRecordValue();
    return false;
  }
  if ((word & kComplexBit) == 0) {
    value = TEscherSubRecordValue(static_cast<std::int32_t>(v));
  } else {
    value = TEscherSubRecordValue((word & kBlipBit) != 0,
                                  std::make_shared<const std::vector<std::uint8_t>>(
                                      body.begin() + static_cast<std::ptrdiff_t>(complexPos),
                                      body.begin() + static_cast<std::ptrdiff_t>(complexPos + v)));
  }
  return true;
}

void TEscherOPTRecord::AfterCreate() {
  if (extra_ != nullptr) extra_->Props.reset();
  if (Raw() && body_->Count == Instance()) {
    // Shared with an equal table already found in saved form.
    RegisterInDrawing();
    return;
  }
  // Marks the bytes as unchecked. KeepsRawBody sets the real count only when it accepts them, so a
  // refused body keeps -1 during the full parse.
  if (body_ != nullptr) body_->Count = -1;
  // Bytes beyond the announced data size are not looked at, and a negative size counts as zero.
  const std::span<const std::uint8_t> body =
      body_ == nullptr ? std::span<const std::uint8_t>()
                       : body_->Bytes().first(std::min<std::size_t>(
                             body_->Size, static_cast<std::size_t>(std::max(TotalDataSize, 0))));
  // The second test lets a table without entries and without a body pass, so it needs no
  // dictionary.
  if (KeepsRawBody(body) || (body.empty() && Instance() == 0)) {
    RegisterInDrawing();
    return;
  }
  TEscherPropertyDictionary& properties =
      *(Extra().Props = std::make_unique<TEscherPropertyDictionary>(TExactCapacity{OptEntryCapacity(
            TEscherRecordHeader{static_cast<std::uint16_t>(Pre), static_cast<std::uint16_t>(Id),
                                static_cast<std::uint32_t>(std::max(TotalDataSize, 0))})}));
  const std::int64_t n = Instance();
  // Complex parts start where the announced entries end, even if repeated ids later leave fewer
  // entries: 10 entries put the first part at 60.
  std::uint64_t complexPos = static_cast<std::uint64_t>(kOptEntrySize * n);
  std::int64_t replacedEntries = 0;
  std::int64_t replacedBytes = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::size_t pos = static_cast<std::size_t>(kOptEntrySize * i);
    // The header's count is not trusted: an entry reaching past the body is a load error.
    if (pos + kOptEntrySize > body.size()) OptLoadError();
    const std::uint16_t word = OptU16(body, pos);
    const std::int32_t id = word & 0x3FFF;
    if ((word & kComplexBit) != 0) {
      // Tested before the subtraction below, which would wrap if the start lay beyond the body.
      if (complexPos > body.size()) OptLoadError();
      const std::uint64_t len = GetComplexLen(id, body, pos + 2, static_cast<std::size_t>(complexPos));
      if (len > body.size() - complexPos) OptLoadError();
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
          body.begin() + static_cast<std::ptrdiff_t>(complexPos),
          body.begin() + static_cast<std::ptrdiff_t>(complexPos + len));
      complexPos += len;
      properties.Add(id, TEscherSubRecordValue((word & kBlipBit) != 0, std::move(bytes)));
      continue;
    }
    TEscherSubRecordValue value;
    if ((word & kBlipBit) != 0) {
      PictureFlagDefault = true;
      // Widened to 64 bits before subtracting, so 0 becomes -1 and means an empty picture, while
      // large values stay positive and are refused by StoreEntry.
      const std::int64_t index = std::int64_t{OptU32(body, pos + 2)} - 1;
      value = index >= 0 ? TEscherSubRecordValue(StoreEntry(index)) : TEscherSubRecordValue::EmptyBlip();
    } else {
      value = TEscherSubRecordValue(static_cast<std::int32_t>(OptU32(body, pos + 2)));
    }
    // A repeated id replaces the earlier value; the header must then count one entry less.
    if (properties.ContainsKey(id)) {
      ++replacedEntries;
      // Measured before the new value is set, because PropLen reads the entry still in the table,
      // including its complex bytes.
      replacedBytes += PropLen(id);
      // A picture replaced by a plain value must leave the list, or it would be given back later
      // as if the table still held it. The test below keeps an id from being listed twice.
      if (!value.IsBSE() && extra_ != nullptr) std::erase(extra_->BlipProperties, id);
    }
    if (value.IsBSE() &&
        std::find(BlipProperties().begin(), BlipProperties().end(), id) == BlipProperties().end())
      Extra().BlipProperties.push_back(id);
    properties.SetItem(id, std::move(value));
  }
  // The body length follows the entries: array parts measured by their headers, replaced entries out.
  Pre -= static_cast<std::int32_t>(replacedEntries * kOptInstanceStep);
  TotalDataSize = static_cast<std::int32_t>(static_cast<std::int64_t>(complexPos) - replacedBytes);
  LoadedDataSize = TotalDataSize;
  body_.reset();
  RegisterInDrawing();
}

void TEscherOPTRecord::SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) {
  // Arrows in the 2007 form are excluded because GetBiff8Data must compute their adjustments anew
  // from the shape's size.
  if (Raw() && !(Is2007() && IsArrow())) {
    // The kept body is what the entries would write.
    SaveHeaderAndBody(stream, saveData, breaks, RawBytes());
    return;
  }
  std::vector<std::uint8_t> body;
  if (Is2007() && IsArrow() && saveData.CurrentSheet != nullptr) {
    RowColSize sizes(100, 1, 1, *saveData.CurrentSheet);
    body = GetBiff8Data(&sizes);
  } else {
    // Without a sheet there are no row and column sizes; GetArrowExtra then takes the length as 0
    // and writes a head of 0.
    body = GetBiff8Data(nullptr);
  }
  SaveHeaderAndBody(stream, saveData, breaks,
                    std::span<const std::uint8_t>(body).first(
                        std::min(body.size(), static_cast<std::size_t>(std::max(TotalDataSize, 0)))));
}

// Returns a snapshot, so the caller may remove properties while walking it. It goes through
// Props() and so turns a kept body into a dictionary.
std::vector<std::int32_t> TEscherOPTRecord::SortedIds() const {
  std::vector<std::int32_t> ids = Props().Keys().ToArray();
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Writes the entries in rising id order in one pass with two cursors: one for the six-byte
// entries, one for the complex bytes behind them.
std::vector<std::uint8_t> TEscherOPTRecord::GetBiff8Data(IRowColSize* rowColSize) const {
  std::unique_ptr<TEscherPropertyDictionary> overrides;
  if (Is2007() && IsArrow()) overrides = GetArrowExtra(rowColSize);
  if (Raw() && overrides == nullptr) return std::vector<std::uint8_t>(RawBytes().begin(), RawBytes().end());
  // Sized from the running total that AddEntrySize maintains, not from the entries. A write that
  // changes the dictionary without adjusting the total fails at one of the checks below.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(TotalDataSize, 0)));
  const std::vector<std::int32_t> ids = SortedIds();
  std::size_t pos = 0;
  std::size_t complexPos = kOptEntrySize * ids.size();
  for (std::int32_t id : ids) {
    // Arrow overrides replace only ids the table already holds. A computed value for an absent id
    // is not written, so the size stays right.
    const TEscherSubRecordValue& v =
        overrides != nullptr && overrides->ContainsKey(id) ? overrides->GetItem(id) : Props().GetItem(id);
    const auto word = static_cast<std::uint16_t>(id);
    switch (v.ValueType) {
      case TEscherSubRecordValueType::ComplexData: {
        const std::size_t len = v.ComplexData ? v.ComplexData->size() : 0;
        OptPutEntry(out, pos, static_cast<std::uint16_t>(word | kComplexBit | (v.Number != 0 ? kBlipBit : 0)),
                    static_cast<std::uint32_t>(len));
        if (complexPos + len > out.size()) OptSaveAssertion();
        if (len > 0)
          std::copy(v.ComplexData->begin(), v.ComplexData->end(),
                    out.begin() + static_cast<std::ptrdiff_t>(complexPos));
        complexPos += len;
        break;
      }
      case TEscherSubRecordValueType::BSE:
        // The place is looked up at save time, since the value holds only a pointer to the store
        // entry.
        OptPutEntry(out, pos, static_cast<std::uint16_t>(word | kBlipBit),
                    static_cast<std::uint32_t>(StorePosition(v.BSE)));
        break;
      case TEscherSubRecordValueType::EmptyBlip:
        OptPutEntry(out, pos, static_cast<std::uint16_t>(word | kBlipBit), 0);
        break;
      default:
        OptPutEntry(out, pos, word, static_cast<std::uint32_t>(v.Number));
        break;
    }
    pos += kOptEntrySize;
  }
  // The entries and their parts must fill the buffer exactly: two entries with one part of 10
  // bytes need a total of 22, and 24 would fail here.
  if (pos != kOptEntrySize * ids.size() || complexPos != out.size()) OptSaveAssertion();
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reads

std::int32_t TEscherOPTRecord::GetInt(std::int32_t id, std::int32_t defaultValue) const {
  TEscherSubRecordValue v;
  if (!FindProp(id, v)) return defaultValue;
  return v.AsNumber();
}

std::uint32_t TEscherOPTRecord::GetUInt(std::int32_t id, std::uint32_t defaultValue) const {
  TEscherSubRecordValue v;
  if (!FindProp(id, v)) return defaultValue;
  return static_cast<std::uint32_t>(v.AsNumber());
}

// Reads 16.16 fixed point: the high half is the signed whole part and the low half an added
// fraction. 0x00018000 is 1.5, and 0xFFFF8000 is -1 + 0.5 = -0.5.
double TEscherOPTRecord::Get1616(std::int32_t id, double defaultValue) const {
  TEscherSubRecordValue value;
  if (!FindProp(id, value)) return defaultValue;
  const auto v = static_cast<std::uint32_t>(value.AsNumber());
  return static_cast<double>(v & 0xFFFF) / 65536.0 + static_cast<std::int16_t>(v >> 16);
}

// Every bit of the mask must be set. An absent property reads as 0, which gives false for a
// nonzero mask.
bool TEscherOPTRecord::GetBool(std::int32_t id, std::uint32_t mask) const {
  return (GetUInt(id, 0) & mask) == mask;
}

// The high half says which flags of the low half were set on purpose. With 0x00110010 and mask
// 0x10 both halves have the bit, so the answer is true; mask 0x01 is stated but clear, so it is
// false whatever the default. Only an unstated flag takes the default, or false without one.
bool TEscherOPTRecord::GetBool(std::int32_t id, std::uint16_t mask, std::optional<bool> defaultValue) const {
  const std::uint32_t v = GetUInt(id, 0);
  if ((v & (std::uint32_t{mask} << 16)) != 0) return (v & mask) == mask;
  return defaultValue.value_or(false);
}

bool TEscherOPTRecord::HasFill(std::optional<bool> defaultValue) const {
  return GetBool(kFillGroupId, std::uint16_t{0x10}, defaultValue);
}

// Needs a real picture: an empty one fails the type check of AsBSE.
TEscherBSERecord* TEscherOPTRecord::GetBlip(std::int32_t id) const { return Props().GetItem(id).AsBSE(); }

// Never returns a null pointer; an absent property or one of another kind gives an empty array.
TEscherComplexData TEscherOPTRecord::GetByteArrayProp(std::int32_t id) const {
  TEscherSubRecordValue v;
  if (!FindProp(id, v) || !v.IsComplexData() || !v.ComplexData)
    return std::make_shared<const std::vector<std::uint8_t>>();
  return v.ComplexData;
}

std::u16string TEscherOPTRecord::GetString(std::int32_t id) const {
  TEscherSubRecordValue v;
  std::span<const std::uint8_t> b;
  if (Raw()) {
    // Straight from the kept bytes: every loaded table is asked its name.
    std::uint16_t word = 0;
    std::uint32_t len = 0;
    std::size_t at = 0;
    // The complex bit is required because a plain number under a string's id has no bytes: its
    // value would be misread as a length.
    if (!OptRawEntry(RawBytes(), body_->Count, id, word, len, at) || (word & kComplexBit) == 0) return u"";
    b = RawBytes().subspan(at, len);
  } else {
    if (!FindProp(id, v) || !v.IsComplexData() || !v.ComplexData) return u"";
    b = *v.ComplexData;
  }
  std::u16string text;
  // The id decides the encoding, and SetStringProperty makes the same choice when writing. The
  // last form is little-endian UTF-16, where an odd final byte is ignored.
  if (TShapeOptionList_IsASCII(id)) {
    text.assign(b.begin(), b.end());
  } else if (TShapeOptionList_IsUTF8(id)) {
    text = rtl::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  } else {
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
      text.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
  }
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

// Counts the entry and its complex bytes, with 0 for an absent property. A present one is at least
// 6, so the writers use the result as an existence test too.
std::int32_t TEscherOPTRecord::PropLen(std::int32_t id) const {
  TEscherSubRecordValue v;
  if (!FindProp(id, v)) return 0;
  if (v.IsComplexData())
    return kOptEntrySize + static_cast<std::int32_t>(v.ComplexData ? v.ComplexData->size() : 0);
  return kOptEntrySize;
}

bool TEscherOPTRecord::IsIMSOArray(std::int32_t id) {
  return std::find(std::begin(kArrayProperties), std::end(kArrayProperties), id) !=
         std::end(kArrayProperties);
}

// Gives the number of bytes a complex entry really owns. Most ids simply use the stated value; an
// array uses the count and element size in its header, and a stated length of 0 means there is no
// header to read.
std::uint32_t TEscherOPTRecord::GetComplexLen(std::int32_t id, std::span<const std::uint8_t> body,
                                              std::size_t valuePos, std::size_t complexPos) {
  if (valuePos + 4 > body.size()) OptLoadError();
  std::uint32_t v = OptU32(body, valuePos);
  if (v == 0 || !IsIMSOArray(id)) return v;
  if (complexPos > body.size() || body.size() - complexPos < 6) OptLoadError();
  std::int32_t size = static_cast<std::int16_t>(OptU16(body, complexPos + 4));
  // A negative element size stands for a quarter of its magnitude: 0xFFF0 is -16 and gives 4
  // bytes. With a count of 3 the part is 6 + 3 * 4 = 18 bytes long.
  if (size < 0) size = -size / 4;
  return 6 + std::uint32_t{OptU16(body, complexPos)} * static_cast<std::uint32_t>(size);
}

// The counterpart of Get1616: 1.5 becomes 98304 (0x00018000) and -0.5 becomes 0xFFFF8000. Digits
// below 1/65536 are cut off, and infinities and NaN give 0.
std::uint32_t TEscherOPTRecord::To1616(double value) {
  const double scaled = std::trunc(value * 65536.0);
  if (!std::isfinite(scaled)) return 0;
  // Low 32 bits of the two's-complement integer.
  const double wrapped = std::fmod(scaled, 4294967296.0);
  const auto asInt = static_cast<std::int64_t>(wrapped);
  return static_cast<std::uint32_t>(asInt);
}

// ---------------------------------------------------------------------------------------------
// Writes

void TEscherOPTRecord::AddEntrySize(std::int32_t bytes, std::int32_t entries) {
  TotalDataSize += bytes;
  LoadedDataSize += bytes;
  Pre += entries * kOptInstanceStep;
}

// Gives back the reference held for one property, if it holds a picture. The entry itself stays in
// the table, so the caller must overwrite or remove it next.
void TEscherOPTRecord::ReleaseBlip(std::int32_t id) {
  if (extra_ == nullptr) return;
  std::vector<std::int32_t>& blips = extra_->BlipProperties;
  const auto it = std::find(blips.begin(), blips.end(), id);
  if (it == blips.end()) return;
  // Taken off the list before the release, so a reference is given back once and the loop in
  // ClearBlips gets shorter on every round.
  blips.erase(it);
  TEscherSubRecordValue v;
  if (FindProp(id, v) && v.IsBSE() && v.BSE != nullptr) v.BSE->Release();
}

void TEscherOPTRecord::ClearBlips() {
  while (HasBlip()) ReleaseBlip(extra_->BlipProperties.front());
}

// Sets a plain number, replacing whatever kind of value was there. A value equal to the default is
// not stored at all, as readers pass their default for an absent property.
void TEscherOPTRecord::SetIntProperty(std::int32_t id, std::int32_t value,
                                      std::optional<std::int32_t> defaultValue) {
  // The fill object was built for the old colour and must not outlive it.
  if (id == kFillColorId && extra_ != nullptr) extra_->ShapeFill.reset();
  if (defaultValue.has_value() && *defaultValue == value) {
    RemoveProperty(id);
    return;
  }
  // Measured before the value changes. A result of 6 means a plain entry is replaced by another
  // and no size changes; with 22 bytes, 16 go and the entry count stays.
  const std::int32_t old = PropLen(id);
  if (old == 0) {
    AddEntrySize(kOptEntrySize, 1);
  } else if (old > kOptEntrySize) {
    AddEntrySize(kOptEntrySize - old, 0);  // complex bytes go with the old value
  }
  // Must come before the new value is set, because the store entry to release is found through the
  // old one.
  ReleaseBlip(id);
  Props().SetItem(id, TEscherSubRecordValue(value));
}

void TEscherOPTRecord::SetUIntProperty(std::int32_t id, std::uint32_t value,
                                       std::optional<std::uint32_t> defaultValue) {
  std::optional<std::int32_t> d;
  if (defaultValue.has_value()) d = static_cast<std::int32_t>(*defaultValue);
  SetIntProperty(id, static_cast<std::int32_t>(value), d);
}

// The default is compared after conversion, so a value that truncates to the same 16.16 number
// counts as the default and removes the property.
void TEscherOPTRecord::SetInt1616Property(std::int32_t id, double value, std::optional<double> defaultValue) {
  std::optional<std::int32_t> d;
  if (defaultValue.has_value()) d = static_cast<std::int32_t>(To1616(*defaultValue));
  SetIntProperty(id, static_cast<std::int32_t>(To1616(value)), d);
}

// The mask with the old bits is applied first, the merge second. An absent property counts as 0,
// and the result is stored even when it is 0.
void TEscherOPTRecord::SetBoolProperty(std::int32_t id, std::uint32_t bits, bool andWithExisting,
                                       bool orWithExisting) {
  std::uint32_t v = bits;
  const std::uint32_t existing = GetUInt(id, 0);
  if (andWithExisting) v &= existing;
  if (orWithExisting) v |= existing;
  SetUIntProperty(id, v, std::nullopt);
}

// An existing complex value passes its picture bit on to the new bytes; a property that was absent
// or of another kind gets the bit set. Empty bytes just remove the property.
void TEscherOPTRecord::SetByteArrayProperty(std::int32_t id, std::span<const std::uint8_t> bytes) {
  bool pictureBit = true;
  TEscherSubRecordValue old;
  if (FindProp(id, old) && old.IsComplexData()) pictureBit = old.Number != 0;
  // Removing first drops the old sizes and any picture reference, so the new value is counted as a
  // fresh entry.
  RemoveProperty(id);
  if (bytes.empty()) return;
  Props().Add(id, TEscherSubRecordValue(pictureBit, std::make_shared<const std::vector<std::uint8_t>>(
                                                        bytes.begin(), bytes.end())));
  AddEntrySize(kOptEntrySize + static_cast<std::int32_t>(bytes.size()), 1);
}

void TEscherOPTRecord::AddBlip(std::int32_t id, std::span<const std::uint8_t> data) {
  // Stored first: a picture the store refuses leaves the table as it was. The new reference is
  // taken before the old one is given back, so an equal picture keeps its entry.
  TEscherBSERecord* entry = StoreEntry(AddImg(data, TImageUtils::GetImageType(data)));
  const std::int32_t old = PropLen(id);
  if (old == 0) {
    AddEntrySize(kOptEntrySize, 1);
  } else if (old > kOptEntrySize) {
    AddEntrySize(kOptEntrySize - old, 0);
  }
  // Erases the id from the list, so the push below leaves it there exactly once.
  ReleaseBlip(id);
  Props().SetItem(id, TEscherSubRecordValue(entry));
  Extra().BlipProperties.push_back(id);
  JoinImageList();
}

// The text is stored with a closing zero, which GetString strips again. In the two-byte form "ab"
// takes 6 bytes and, with its entry, 12 in the table. Empty text removes the property.
void TEscherOPTRecord::SetStringProperty(std::int32_t id, const std::u16string& text) {
  if (text.empty()) {
    RemoveProperty(id);
    return;
  }
  const std::u16string withNul = text + u'\0';
  std::vector<std::uint8_t> bytes;
  if (TShapeOptionList_IsASCII(id)) {
    // One byte per UTF-16 unit: a unit outside ASCII becomes a question mark, so the length stays
    // equal to that of the text.
    for (char16_t c : withNul)
      bytes.push_back(c < 0x80 ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>('?'));
  } else if (TShapeOptionList_IsUTF8(id)) {
    const std::string u8 = rtl::Utf16ToUtf8(withNul);
    bytes.assign(u8.begin(), u8.end());
  } else {
    for (char16_t c : withNul) {
      bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
  }
  SetByteArrayProperty(id, bytes);
}

// Length and picture reference are read from the old value, so the dictionary entry goes last.
// Removing an absent property does nothing.
void TEscherOPTRecord::RemoveProperty(std::int32_t id) {
  const std::int32_t len = PropLen(id);
  if (len <= 0) return;
  ReleaseBlip(id);
  AddEntrySize(-len, -1);
  Props().Remove(id);
}

// Both ends of the range are included. The walk runs down from the highest id over a snapshot and
// stops at the first id below the range.
void TEscherOPTRecord::RemoveProperties(std::int32_t fromId, std::int32_t toId) {
  const std::vector<std::int32_t> ids = SortedIds();
  for (auto it = ids.rbegin(); it != ids.rend() && *it >= fromId; ++it)
    if (*it <= toId) RemoveProperty(*it);
}

// ---------------------------------------------------------------------------------------------
// Picture settings and names

void TEscherOPTRecord::Set_ShapeName(const std::u16string& name) {
  if (name == Get_ShapeName()) return;
  // The names are left before the property changes and entered after it, so the drawing sees the
  // old name on leaving and the new one on entering.
  LeaveDrawingNames();
  SetStringProperty(896, name);
  EnterDrawingNames();
}

// Property 261 is only a fallback for a table where 897 is absent or empty.
std::u16string TEscherOPTRecord::Get_AltText() const {
  std::u16string text = GetString(897);
  return text.empty() ? GetString(261) : text;
}

// The stored flag means hidden, so showing clears it. Hiding sets bit 0x2 and its partner in the
// high half; showing clears only the low bit, so 0x00020002 becomes 0x00020000, a stated "not
// hidden".
void TEscherOPTRecord::Set_Visible(bool value) {
  if (value) {
    SetBoolProperty(959, 0xFFFFFFFDu, true, false);
  } else {
    SetBoolProperty(959, 0x00020002u, false, true);
  }
}

void TEscherOPTRecord::Set_PreferRelativeSize(bool value) {
  if (value) {
    SetBoolProperty(831, 0x00100010u, false, true);
  } else {
    // Clears the flag and its partner, then sets the partner alone: 0x00100010 becomes 0 and then
    // 0x00100000. The result is a stated no, not an unstated one that would fall back to a
    // default. Set_LockAspectRatio works the same way.
    SetBoolProperty(831, 0xFFEFFFEFu, true, false);
    SetBoolProperty(831, 0x00100000u, false, true);
  }
}

void TEscherOPTRecord::Set_LockAspectRatio(bool value) {
  if (value) {
    SetBoolProperty(127, 0x00800080u, false, true);
  } else {
    SetBoolProperty(127, 0xFF7FFF7Fu, true, false);
    SetBoolProperty(127, 0x00800000u, false, true);
  }
}

// Shares property 319 with Set_BiLevel, so bits are merged into the old value and not written over
// it. Switching off clears both halves, which leaves the flag unstated.
void TEscherOPTRecord::Set_Grayscale(bool value) {
  if (value) {
    SetBoolProperty(319, 0x00040004u, false, true);
  } else {
    SetBoolProperty(319, 0xFFFBFFFBu, true, false);
  }
}

void TEscherOPTRecord::Set_BiLevel(bool value) {
  if (value) {
    SetBoolProperty(319, 0x00020002u, false, true);
  } else {
    SetBoolProperty(319, 0xFFFDFFFDu, true, false);
  }
}

// All bits set means no colour and comes out as -1, the same as an absent property.
std::int64_t TEscherOPTRecord::Get_TransparentColor() const {
  const std::uint32_t v = GetUInt(263, 0xFFFFFFFFu);
  return v == 0xFFFFFFFFu ? -1 : std::int64_t{v};
}

// A value of -1 turns into 0xFFFFFFFF, equals the default and so removes the property.
void TEscherOPTRecord::Set_TransparentColor(std::int64_t value) {
  SetUIntProperty(263, static_cast<std::uint32_t>(value), 0xFFFFFFFFu);
}

// Gives -1 for a table outside a shape container or in one without its shape record.
std::int64_t TEscherOPTRecord::ShapeId() const {
  const TEscherSpContainerRecord* c = Parent == nullptr ? nullptr : Parent->AsSpContainer();
  return c != nullptr && c->SP != nullptr ? c->SP->Get_ShapeId() : -1;
}

// ---------------------------------------------------------------------------------------------
// Default tables

namespace {

// One plain entry as it is saved. Word must carry neither flag bit, since the default body has no
// complex parts and refers to no picture.
struct TOptDefault {
  std::uint16_t Word;
  std::uint32_t Value;
};

// Builds the bytes of a table and sends them through the normal load, so a default table behaves
// like a loaded one. List the ids in strictly rising order: only then is the body kept as it is
// and open to sharing with an equal neighbour.
std::unique_ptr<TEscherOPTRecord> OptFromDefaults(std::initializer_list<TOptDefault> entries,
                                                  TEscherDwgGroupCache* g, TCoreEscherDwgCache* d,
                                                  TEscherContainerRecord* p) {
  const auto n = static_cast<std::int32_t>(entries.size());
  auto r = std::make_unique<TEscherOPTRecord>(
      TEscherRecordHeader::Create(0x03 + 16 * n, kEscherOptId, kOptEntrySize * n), g, d, p);
  std::vector<std::uint8_t> body(static_cast<std::size_t>(kOptEntrySize * n));
  std::size_t pos = 0;
  for (const TOptDefault& e : entries) {
    OptPutEntry(body, pos, e.Word, e.Value);
    pos += kOptEntrySize;
  }
  r->CreateEmpty(std::move(body));
  return r;
}

}  // namespace

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataNote(TEscherDwgGroupCache* g,
                                                                TCoreEscherDwgCache* d,
                                                                TEscherContainerRecord* p) {
  // Property 959 has bit 0x2 in both halves, the state Set_Visible(false) writes, so a new note's
  // shape starts hidden. In 447 bit 0x10 is stated and set, so HasFill is true.
  return OptFromDefaults({{128, 0},
                          {191, 0x00080008},
                          {344, 0},
                          {385, 0x08000050},
                          {387, 0x08000050},
                          {447, 0x00110010},
                          {513, 0},
                          {575, 0x00030003},
                          {959, 0x000A0002}},
                         g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataShape(TEscherDwgGroupCache* g,
                                                                 TCoreEscherDwgCache* d,
                                                                 TEscherContainerRecord* p) {
  return OptFromDefaults(
      {{191, 0x00080008}, {385, 0x08000050}, {387, 0x08000050}, {447, 0x00110010}, {448, 0}, {513, 0}}, g, d,
      p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataGroup(TEscherDwgGroupCache* g,
                                                                 TCoreEscherDwgCache* d,
                                                                 TEscherContainerRecord* p) {
  return OptFromDefaults({{4, 0}, {127, 0x00040004}, {959, 0}}, g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataGlobalGroup(TEscherDwgGroupCache* g,
                                                                       TCoreEscherDwgCache* d,
                                                                       TEscherContainerRecord* p) {
  // There is no 447 here, so HasFill answers with the default its caller passes.
  return OptFromDefaults({{191, 0x00080008}, {385, 0x08000009}, {448, 0x08000040}}, g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataAutoFilter(TEscherDwgGroupCache* g,
                                                                      TCoreEscherDwgCache* d,
                                                                      TEscherContainerRecord* p) {
  // The 0x00020000 in 959 states the hidden flag as clear, so this shape starts visible
  // explicitly.
  return OptFromDefaults({{127, 0x01040104}, {191, 0x00080008}, {511, 0x00080000}, {959, 0x00020000}}, g, d,
                         p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataRadioOrCheckbox(TEscherDwgGroupCache* g,
                                                                           TCoreEscherDwgCache* d,
                                                                           TEscherContainerRecord* p) {
  // In 447 flag 0x10 is stated but clear: HasFill is false even for a caller whose default is
  // true.
  return OptFromDefaults({{127, 0x01000100},
                          {128, 0},
                          {133, 1},
                          {139, 2},
                          {191, 0x001A0008},
                          {383, 0x00290029},
                          {385, 0x08000041},
                          {447, 0x00100000},
                          {448, 0x08000040},
                          {511, 0x00080000}},
                         g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataButton(TEscherDwgGroupCache* g,
                                                                  TCoreEscherDwgCache* d,
                                                                  TEscherContainerRecord* p) {
  return OptFromDefaults({{127, 0x01000100},
                          {128, 0},
                          {133, 1},
                          {139, 2},
                          {191, 0x001A0008},
                          {385, 0x08000043},
                          {387, 0x08000043},
                          {447, 0x00110011},
                          {448, 0x08000040},
                          {959, 0x00080008}},
                         g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataGroupBox(TEscherDwgGroupCache* g,
                                                                    TCoreEscherDwgCache* d,
                                                                    TEscherContainerRecord* p) {
  return OptFromDefaults({{127, 0x01000100},
                          {128, 0},
                          {133, 1},
                          {139, 2},
                          {191, 0x001A0008},
                          {447, 0x00100000},
                          {448, 0x08000040},
                          {511, 0x00080008}},
                         g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataComboBox(TEscherDwgGroupCache* g,
                                                                    TCoreEscherDwgCache* d,
                                                                    TEscherContainerRecord* p) {
  return OptFromDefaults(
      {{127, 0x01000100}, {133, 1}, {191, 0x00080008}, {448, 0x08000040}, {511, 0x00080000}}, g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataListBox(TEscherDwgGroupCache* g,
                                                                   TCoreEscherDwgCache* d,
                                                                   TEscherContainerRecord* p) {
  return OptFromDefaults({{127, 0x01000100}, {191, 0x00080008}, {448, 0x08000040}, {511, 0x00080000}}, g, d,
                         p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataLabel(TEscherDwgGroupCache* g,
                                                                 TCoreEscherDwgCache* d,
                                                                 TEscherContainerRecord* p) {
  // The same entries as for a radio button or checkbox, except that 383 is missing.
  return OptFromDefaults({{127, 0x01000100},
                          {128, 0},
                          {133, 1},
                          {139, 2},
                          {191, 0x001A0008},
                          {385, 0x08000041},
                          {447, 0x00100000},
                          {448, 0x08000040},
                          {511, 0x00080000}},
                         g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataSpinScroll(TEscherDwgGroupCache* g,
                                                                      TCoreEscherDwgCache* d,
                                                                      TEscherContainerRecord* p) {
  return OptFromDefaults({{127, 0x01040104}, {191, 0x00080008}, {448, 0x08000040}}, g, d, p);
}

TEscherOPTRecord::TCreated TEscherOPTRecord::CreateFromDataChart(TEscherDwgGroupCache* g,
                                                                 TCoreEscherDwgCache* d,
                                                                 TEscherContainerRecord* p) {
  // The fill is stated and set in 447, and 959 states the shape as visible.
  return OptFromDefaults(
      {{127, 0x01040104}, {191, 0x00080008}, {385, 0x0800004E}, {447, 0x00100010}, {959, 0x00020000}}, g, d,
      p);
}

// Ownership passes to the store, which may answer with an equal entry it already holds, so go on
// with the returned 0-based place and not with the entry passed in. One reference is taken for the
// caller, who must release it later.
std::int32_t TEscherOPTRecord::AddImgEntry(TEscherDwgGroupCache* groupCache,
                                           std::unique_ptr<TEscherBSERecord> entry) {
  TEscherBStoreRecord* store = groupCache == nullptr ? nullptr : groupCache->BStore;
  if (store == nullptr) RaiseBaseException(kNoBStore);
  TEscherBSERecord* stored = store->AddOrFind(std::move(entry));
  stored->AddRef();
  return PlaceInStore(*store, *stored);
}

// ---------------------------------------------------------------------------------------------
// Arrows and anchors

namespace {

// Stands for a table without a shape; it is in none of the lists below, so such a table is not
// treated as an arrow.
constexpr std::int32_t kNilShape = 4095;
constexpr std::int32_t kUpDownArrow = 70;
// The lists overlap on purpose: shape 70 is an arrow, measured along its height, and has its head
// position unmirrored. The other two lists also hold types that are not in this one.
constexpr std::int32_t kArrowShapes[] = {13, 14, 66, 67, 68, 69, 70, 93, 94, 1021};
constexpr std::int32_t kVertArrowShapes[] = {67, 68, 70, 79, 80, 82};
constexpr std::int32_t kReverseArrowShapes[] = {66, 68, 69, 70, 77, 79};

template <std::size_t N>
bool OptIsOneOf(const std::int32_t (&list)[N], std::int32_t value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// To nearest, ties to even.
std::int32_t OptRound(double x) {
  const double r = std::nearbyint(x);
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
    RaiseRangeError();
  return static_cast<std::int32_t>(r);
}

// Clamped to 32 bits first: an extreme ratio of length to side must not fail a save.
std::int32_t OptRoundClamped(double x) {
  // NaN passes through clamp unchanged and would then raise the range error, so it is turned into
  // 0 first.
  if (std::isnan(x)) return 0;
  return OptRound(std::clamp(x, double{std::numeric_limits<std::int32_t>::min()},
                             double{std::numeric_limits<std::int32_t>::max()}));
}

}  // namespace

std::int32_t TEscherOPTRecord::Get_ShapeType() const {
  const auto* c = dynamic_cast<const TEscherSpContainerRecord*>(Parent);
  return c != nullptr && c->SP != nullptr ? c->SP->Get_ShapeType() : kNilShape;
}

bool TEscherOPTRecord::IsArrow(std::int32_t shapeType) { return OptIsOneOf(kArrowShapes, shapeType); }
bool TEscherOPTRecord::IsVertArrow() const { return OptIsOneOf(kVertArrowShapes, Get_ShapeType()); }
bool TEscherOPTRecord::IsReverseArrow() const { return OptIsOneOf(kReverseArrowShapes, Get_ShapeType()); }
// The two adjustments trade places for the up-down arrow: its head is stored under 328 and its
// shaft under 327. Other arrows keep the head under 327.
std::int32_t TEscherOPTRecord::GetArrowAdj1() const { return Get_ShapeType() == kUpDownArrow ? 328 : 327; }
std::int32_t TEscherOPTRecord::GetArrowAdj2() const { return Get_ShapeType() == kUpDownArrow ? 327 : 328; }

// Length is the side the arrow points along. Both results are 0 without an image anchor or without
// sizes, so callers must test before dividing.
void TEscherOPTRecord::CalcArrowDimensions(IRowColSize* rowColSize, double& length, double& minSide) const {
  length = 0;
  minSide = 0;
  const auto* c = dynamic_cast<const TEscherSpContainerRecord*>(Parent);
  const auto* anchor =
      c == nullptr ? nullptr : dynamic_cast<const TEscherImageAnchorRecord*>(c->ClientAnchor);
  if (anchor == nullptr || rowColSize == nullptr) return;
  double height = 0, width = 0;
  anchor->GetAnchor().CalcImageCoords(height, width, *rowColSize);
  length = IsVertArrow() ? height : width;
  minSide = std::min(height, width);
}

// Computes the two adjustments as the saved body needs them and returns them apart, so the table's
// own values stay as they are.
std::unique_ptr<TEscherPropertyDictionary> TEscherOPTRecord::GetArrowExtra(IRowColSize* rowColSize) const {
  auto result = std::make_unique<TEscherPropertyDictionary>();
  double length = 0, minSide = 0;
  CalcArrowDimensions(rowColSize, length, minSide);
  const std::int32_t a = GetInt(328, 10800);
  std::int32_t head = 0;
  if (length != 0) {
    // The head is scaled from the shorter side to the arrow's length. With 10800, a length of 200
    // and a short side of 100, x is 5400; an ordinary arrow saves 21600 - 5400 = 16200 and a
    // reverse one 5400. The clamp keeps a head longer than the arrow within its range.
    const std::int32_t x = OptRound(std::clamp(a / length * minSide, 0.0, 21600.0));
    head = IsReverseArrow() ? x : 21600 - x;
  }
  result->SetItem(GetArrowAdj1(), TEscherSubRecordValue(head));
  // The shaft is saved as the distance from the edge: a width of 10800 gives 10800 - 5400 = 5400.
  result->SetItem(GetArrowAdj2(), TEscherSubRecordValue(10800 - GetInt(327, 0) / 2));
  return result;
}

// Undoes the head calculation of GetArrowExtra, with the result in units of 1/100000. For 16200 on
// an arrow 200 long and 100 across, a is 5400, and 0.25 * 100000 * 200 / 100 gives 50000.
std::int32_t TEscherOPTRecord::GetArrowAdjust1FromBiff8(std::int32_t adjust, IRowColSize* rowColSize) const {
  double length = 0, minSide = 0;
  CalcArrowDimensions(rowColSize, length, minSide);
  if (length == 0 || minSide == 0) return 0;
  double a = adjust;
  if (!IsReverseArrow()) a = 21600 - a;
  return OptRoundClamped(a / 21600 * 100000 * length / minSide);
}

std::int32_t TEscherOPTRecord::ConvertAdjustFromBiff8(IRowColSize* rowColSize, std::int32_t adjustId,
                                                      std::int32_t value) const {
  if (IsArrow()) {
    // The inverse of the save, which writes the head from DrawingML 328 and the shaft from 327.
    if (adjustId == 328) return GetArrowAdjust1FromBiff8(GetInt(GetArrowAdj1(), 0), rowColSize);
    // For an arrow's two adjustments the value passed in is ignored and the table is read instead,
    // as the ids can trade places. A shaft of 5400 gives 50000.
    if (adjustId == 327) return OptRound((10800.0 - GetInt(GetArrowAdj2(), 5400)) / 10800 * 100000);
  }
  // Changes the scale from 21600 to 100000 units, so 10800 becomes 50000.
  return OptRoundClamped(value / 0.216);
}

void TEscherOPTRecord::CalcChildCoords(const TEscherGroupBounds& groupBounds,
                                       const TEscherBaseChildAnchorRecord& child, TClientAnchor& anchor) {
  anchor = TClientAnchor::Null();
  if (!groupBounds.has_value()) return;
  const auto& g = *groupBounds;
  const double w = static_cast<double>(g[2] - g[0]);
  const double h = static_cast<double>(g[3] - g[1]);
  // An empty or inverted group has no scale to divide by, so the anchor stays null.
  if (w <= 0 || h <= 0) return;
  // The child's edges become fractions of the group, whose bounds are ordered left, top, right,
  // bottom. In a group from 0 to 1000 a child from 250 to 750 gets 0.25 and 0.75.
  anchor.ChildAnchor = TChildAnchor::Create((child.Left - g[0]) / w, (child.Top - g[1]) / h,
                                            (child.Right - g[0]) / w, (child.Bottom - g[1]) / h);
}

// groupBounds goes in and out: it enters with the bounds of the enclosing group and is replaced
// when this shape is the one describing a group. Ask for that first shape before its siblings, so
// that they are measured against the right bounds.
void TEscherOPTRecord::GetAnchor(TEscherGroupBounds& groupBounds, TClientAnchor& anchor) const {
  anchor = TClientAnchor::Null();
  if (Patriarch() == nullptr) return;
  const auto* c = dynamic_cast<const TEscherSpContainerRecord*>(Parent);
  if (c == nullptr) return;
  if (const auto* a = dynamic_cast<const TEscherImageAnchorRecord*>(c->ClientAnchor)) anchor = a->GetAnchor();
  const auto* group = dynamic_cast<const TEscherSpgrContainerRecord*>(c->Parent);
  if (group == nullptr) return;
  if (group->ContainedRecords.Count() > 0 && group->ContainedRecords[0] == c) {
    const auto* spgr = c->FindRec<TEscherSpgrRecord>();
    if (spgr == nullptr) return;
    // Must run before the bounds are replaced: the group's own place is relative to the group
    // around it, not to itself.
    if (c->ChildAnchor != nullptr) CalcChildCoords(groupBounds, *c->ChildAnchor, anchor);
    groupBounds = spgr->Get_Bounds64();
    return;
  }
  // A child anchor replaces the client anchor read above, and leaves a null anchor if no group
  // bounds are known.
  if (c->ChildAnchor != nullptr) CalcChildCoords(groupBounds, *c->ChildAnchor, anchor);
}

// ---------------------------------------------------------------------------------------------
// Copies

namespace {

constexpr std::int32_t kOptColorIds[] = {385, 387, 448, 450, 513, 647};
constexpr std::int32_t kFillShadeColorsId = 407;

std::int64_t OptPaletteColor(const TCoreWorkbookGlobals* globals, std::int32_t index) {
  const auto* g = dynamic_cast<const TWorkbookGlobals*>(globals);
  // An index outside 0 to 55 gives 0 in both workbooks, so OptTranslateColor finds no difference
  // and leaves such a colour alone.
  if (g == nullptr || index < 0 || index > 55) return 0;
  return g->GetLongColorPalette(index, 0);
}

// A palette colour stays when the target's palette holds the same colour at its index.
std::uint32_t OptTranslateColor(const TSheetInfo& info, std::uint32_t v) {
  const std::uint32_t flags = v >> 24;
  // Only a value with 0x08 in its top byte, and that byte below 0xF0, is a palette reference;
  // others mean the same in both workbooks.
  if (flags >= 0xF0 || (flags & 0x08) == 0) return v;
  // Palette references count from 8: 0x08000009 is index 1. The 0x08000050 of the note defaults is
  // index 72, outside the palette, and stays unchanged.
  const std::int32_t index = static_cast<std::int32_t>(v & 0xFFFF) - 8;
  const std::int64_t c1 = OptPaletteColor(info.SourceGlobals, index);
  const std::int64_t c2 = OptPaletteColor(info.DestGlobals, index);
  if (c1 == c2) return v;
  // The target's palette differs there, so the source's actual colour is stored in place of the
  // index.
  return static_cast<std::uint32_t>(c1) | 0x01000000u;
}

}  // namespace

// The result is as long as the original, since colours are replaced in place. DoCopyTo relies on
// this and keeps the copied sizes.
TEscherSubRecordValue TEscherOPTRecord::CloneProp(const TSheetInfo& sheetInfo, std::int32_t id,
                                                  const TEscherSubRecordValue& value) {
  const bool otherWorkbook = sheetInfo.DestGlobals != nullptr && sheetInfo.DiffWorkbook();
  if (otherWorkbook && value.IsNumber() && OptIsOneOf(kOptColorIds, id))
    return TEscherSubRecordValue(
        static_cast<std::int32_t>(OptTranslateColor(sheetInfo, static_cast<std::uint32_t>(value.Number))));
  if (otherWorkbook && value.IsComplexData() && id == kFillShadeColorsId && value.ComplexData) {
    // The stops of a shaded fill: each element starts with its colour.
    std::vector<std::uint8_t> bytes = *value.ComplexData;
    if (bytes.size() >= 6) {
      const std::size_t count = OptU16(bytes, 0);
      std::int32_t size = static_cast<std::int16_t>(OptU16(bytes, 4));
      // The element size follows the same rule as in GetComplexLen.
      if (size < 0) size = -size / 4;
      // An element under 4 bytes cannot hold a colour and is left as it is. The count in the
      // header may exceed the bytes present, so the loop also stops at their end.
      for (std::size_t i = 0; size >= 4 && i < count; ++i) {
        const std::size_t pos = 6 + i * static_cast<std::size_t>(size);
        if (pos + 4 > bytes.size()) break;
        const std::uint32_t c = OptTranslateColor(sheetInfo, OptU32(bytes, pos));
        for (int k = 0; k < 4; ++k)
          bytes[pos + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(c >> (8 * k));
      }
    }
    return TEscherSubRecordValue(value.Number != 0,
                                 std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
  }
  // Pictures come through with a pointer into the source's store; DoCopyTo repoints them when the
  // target has another one.
  return value.Clone();
}

TShapeOptionListPtr TEscherOPTRecord::ShapeOptions() const {
  if (TEscherDwgCache* cache = TEscherDwgCache::Of(DwgCache); cache != nullptr && cache->Blip != nullptr)
    cache->Blip->FixOPTPositions();
  TShapeOptionListPtr list = TShapeOptionList_Create();
  for (std::int32_t id : SortedIds()) {
    const TEscherSubRecordValue& v = Props().GetItem(id);
    switch (v.ValueType) {
      case TEscherSubRecordValueType::BSE:
        // Only the fact that there is a picture goes into the list; its place in the store is
        // given as 0.
        list->Add(id, TShapeOptionValue::Create(true, 0));
        break;
      case TEscherSubRecordValueType::EmptyBlip:
        list->Add(id, TShapeOptionValue::Create(std::int64_t{0}));
        break;
      case TEscherSubRecordValueType::ComplexData:
        list->Add(id, TShapeOptionValue::Create(std::make_shared<const std::vector<std::uint8_t>>(
                          v.ComplexData ? *v.ComplexData : std::vector<std::uint8_t>())));
        break;
      case TEscherSubRecordValueType::Number:
        // Made unsigned before widening, so a stored -1 is listed as 4294967295 and not as a
        // negative number.
        list->Add(id, TShapeOptionValue::Create(std::int64_t{static_cast<std::uint32_t>(v.Number)}));
        break;
      default:
        break;
    }
  }
  return list;
}

std::unique_ptr<TEscherRecord> TEscherOPTRecord::DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                                          TCoreEscherDwgCache* newDwgCache,
                                                          TEscherDwgGroupCache* newGroupCache,
                                                          TSheetInfo& sheetInfo) {
  std::unique_ptr<TEscherRecord> base =
      TEscherRecord::DoCopyTo(rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
  auto* copy = static_cast<TEscherOPTRecord*>(base.get());
  // A table copied without its container keeps this one's container as parent until it is
  // placed: that container's table stays this one.
  if (copy->Parent != Parent) copy->SetParent(copy->Parent);
  // Clears what the base copy brought along, and sets the picture flag to false, which is why the
  // flag is copied again below.
  copy->Init();
  copy->PictureFlagDefault = PictureFlagDefault;
  // The entries are added without AddEntrySize, because their number and lengths equal those the
  // copied header already states. Reading them through Props() also turns this table into its
  // dictionary form.
  for (const auto& e : Props()) copy->Props().Add(e.Key, CloneProp(sheetInfo, e.Key, e.Value));
  // With the same group the copied pointers stay valid. Otherwise each picture is cloned into the
  // target's store, which may answer with an equal entry it already has.
  if (newGroupCache != DwgGroupCache && HasBlip()) {
    TEscherBStoreRecord* store = newGroupCache == nullptr ? nullptr : newGroupCache->BStore;
    if (store == nullptr) RaiseBaseException(kNoBStore);
    for (std::int32_t id : BlipProperties()) {
      TEscherBSERecord* source = Props().GetItem(id).BSE;
      std::unique_ptr<TEscherRecord> clone =
          TEscherRecord::Clone(source, rowOffset, colOffset, newDwgCache, newGroupCache, sheetInfo);
      std::unique_ptr<TEscherBSERecord> entry(static_cast<TEscherBSERecord*>(clone.release()));
      copy->Props().SetItem(id, TEscherSubRecordValue(store->AddOrFind(std::move(entry))));
    }
  }
  if (extra_ != nullptr) {
    const TEscherOptSide& from = *extra_;
    for (std::int32_t id : from.BlipProperties) {
      copy->Extra().BlipProperties.push_back(id);
      // Counted only after the pointers have been changed, so the reference lands on the entry the
      // copy really uses, in its own store.
      copy->Props().GetItem(id).BSE->AddRef();
    }
    // Deep copies, so that a later change to one shape's fill, line or geometry does not reach the
    // other.
    if (from.ShapeFill) copy->Extra().ShapeFill = from.ShapeFill->Clone();
    if (from.ShapeLine) copy->Extra().ShapeLine = from.ShapeLine->Clone();
    if (from.ShapeGeom) copy->Extra().ShapeGeom = from.ShapeGeom->Clone();
    copy->SetTitle(from.Title);
    if (from.Kept != nullptr || copy->Kept() != nullptr)
      copy->Extra().Kept = from.Kept ? from.Kept->Clone() : nullptr;
  }
  // Registered last, when the entries, pictures and title of the copy are in place.
  copy->RegisterInDrawing();
  return base;
}

}  // namespace tabulon
