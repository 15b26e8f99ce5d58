/*
 * Parses an OLE property set into typed values listed by property id, and can overwrite two
 * timestamps inside such a stream. Loading reads the header, seeks to the first section, reads its
 * table of ids and offsets, then visits the values in offset order because the stream moves
 * forward only. Narrow strings depend on a code page that is itself one of the properties, so
 * strings are first kept as raw bytes and decoded by Convert once everything is read. Both entry
 * points share the header and table readers and expect the file at the start of the property
 * stream.
 */
#include "engine/storage/ole2_properties.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/string_format.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/core/xml_decl_util.h"
#include "engine/storage/ole2_file.h"

namespace tabulon {

namespace {

constexpr XlsErr kPropertiesInvalidFile{4};
constexpr XlsErr kPropertiesEndOfStream{13};
constexpr XlsErr kBadProperties{65};
constexpr std::int32_t kPropertiesHeaderSize = 28;
// A 16-byte format identifier, then the 4-byte offset of the section.
constexpr std::int32_t kPropertiesSectionEntrySize = 20;
// Flag combined with an element type: 0x101E is a vector of VT_LPSTR.
constexpr std::uint32_t kVector = 0x1000;
// A variant may hold a vector and a vector variants, but no deeper.
constexpr std::int32_t kMaxNesting = 2;

// These numbers are stored in the stream, so they are part of the format and cannot be renumbered.
enum : std::uint32_t {
  VT_EMPTY = 0,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UI2 = 18,
  VT_I8 = 20,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_FILETIME = 64,
  VT_BLOB = 65,
};

// Decodes little-endian values at the file's current position. It keeps a reference and no
// position of its own, so the file must outlive it and a seek on the file moves the reader too.
class TPropertyReader {
 public:
  explicit TPropertyReader(TOle2File& file) : file_(file) {}

  std::uint32_t U32() {
    std::uint8_t b[4];
    file_.Read(b, 4);
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  std::uint16_t U16() {
    std::uint8_t b[2];
    file_.Read(b, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  // The low half is read in a statement of its own because the operands of | have no fixed
  // evaluation order, and two reads in one expression could swap the halves.
  std::uint64_t U64() {
    const std::uint64_t lo = U32();
    return lo | static_cast<std::uint64_t>(U32()) << 32;
  }
  std::int64_t Left() const { return file_.Get_Length() - file_.Get_Position(); }
  // What a size announces must be there before anything is allocated for it.
  void CheckLeft(std::uint64_t bytes) const {
    // The message receives the number of missing bytes: 100 wanted with 60 left reports 40.
    if (bytes > static_cast<std::uint64_t>(Left()))
      XlsMessages::ThrowException(kPropertiesEndOfStream,
                                  {static_cast<std::int64_t>(bytes - static_cast<std::uint64_t>(Left()))});
  }
  std::vector<std::uint8_t> Bytes(std::uint64_t n) {
    CheckLeft(n);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(n));
    file_.Read(b.data(), static_cast<std::int32_t>(n));
    return b;
  }

  // Appends what one value of type yields; nothing for an empty or unknown type.
  void ReadValue(std::uint32_t type, std::int32_t depth, std::vector<TOleProperty>& out) {
    // Depth grows by one for each vector or variant entered. Type 0x100C, a vector of variants,
    // starts at 0, its elements run at 1 and their contents at 2, where another vector or variant
    // raises.
    if ((type & kVector) != 0) {
      if (depth >= kMaxNesting) XlsMessages::ThrowException(kBadProperties);
      const std::uint32_t count = U32();
      // Every element takes a byte at least, so the count cannot outgrow the stream.
      CheckLeft(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        // Within the nesting limit an element yields one value at most, so filling the gaps with
        // Empty keeps entry i of the result matched to element i of the vector.
        const std::size_t before = out.size();
        ReadValue(type & ~kVector, depth + 1, out);
        if (out.size() == before) out.push_back(TOleProperty::Empty());
      }
      return;
    }
    switch (type) {
      case VT_I2:
        // The signed cast turns 0xFFFF into -1, where VT_UI2 gives 65535.
        out.push_back(TOleProperty::FromInteger(static_cast<std::int16_t>(U16())));
        return;
      case VT_UI2:
        out.push_back(TOleProperty::FromInteger(U16()));
        return;
      case VT_I4:
        out.push_back(TOleProperty::FromInteger(static_cast<std::int32_t>(U32())));
        return;
      case VT_I8:
        out.push_back(TOleProperty::FromInteger(static_cast<std::int64_t>(U64())));
        return;
      case VT_R4: {
        const std::uint32_t bits = U32();
        float f;
        // Copies the bit pattern; a plain cast would convert the integer's numeric value instead.
        std::memcpy(&f, &bits, 4);
        out.push_back(TOleProperty::FromDouble(f));
        return;
      }
      case VT_R8: {
        const std::uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, 8);
        out.push_back(TOleProperty::FromDouble(d));
        return;
      }
      // Currency is an integer scaled by 10,000: 12345 becomes 1.2345.
      case VT_CY:
        out.push_back(
            TOleProperty::FromDouble(static_cast<double>(static_cast<std::int64_t>(U64())) / 10000.0));
        return;
      case VT_DATE: {
        const std::uint64_t bits = U64();
        double serial;
        std::memcpy(&serial, &bits, 8);
        double dateTime = 0;
        // A serial that is infinite, NaN or refused by the conversion becomes the integer 0, so a
        // date property does not always come back with the DateTime kind.
        if (std::isfinite(serial) && TTbnDateTime::TryFromOADate(false, serial, dateTime)) {
          out.push_back(TOleProperty::FromDateTime(std::floor(dateTime)));
        } else {
          out.push_back(TOleProperty::FromInteger(0));
        }
        return;
      }
      case VT_BOOL:
        out.push_back(TOleProperty::FromBoolean(U16() != 0));
        return;
      case VT_BSTR:
      case VT_LPSTR: {
        // The length includes the terminator: "Test" is stored with 5, and the last byte is
        // dropped. A length of 1 holds no text, but its byte must still be consumed or the next
        // vector element would be read from the wrong place.
        const std::uint32_t n = U32();
        if (n <= 1) {
          if (n == 1) Bytes(1);
          out.push_back(TOleProperty::FromString({}));
          return;
        }
        std::vector<std::uint8_t> b = Bytes(n);
        b.pop_back();
        out.push_back(TOleProperty::FromUnconverted(std::move(b), false));
        return;
      }
      case VT_LPWSTR: {
        // Here the length counts 16-bit units, terminator included: 5 means 10 bytes read and 8
        // kept. Widening before the multiplication keeps a huge length from wrapping around to a
        // small one.
        const std::uint32_t n = U32();
        if (n <= 1) {
          if (n == 1) Bytes(2);
          out.push_back(TOleProperty::FromString({}));
          return;
        }
        std::vector<std::uint8_t> b = Bytes(std::uint64_t{n} * 2);
        b.resize(b.size() - 2);
        out.push_back(TOleProperty::FromUnconverted(std::move(b), true));
        return;
      }
      case VT_FILETIME:
        out.push_back(
            TOleProperty::FromDateTime(TTbnDateTime::FromFileTimeUtc(static_cast<std::int64_t>(U64()))));
        return;
      case VT_BLOB:
        out.push_back(TOleProperty::FromBlob(Bytes(U32())));
        return;
      case VT_VARIANT:
        if (depth >= kMaxNesting) XlsMessages::ThrowException(kBadProperties);
        // A variant stores its own type number in front of its value.
        ReadValue(U32(), depth + 1, out);
        return;
      default:
        // VT_EMPTY and types this reader does not know: nothing is consumed.
        return;
    }
  }

  // Property 0 has no type number; it begins directly with the entry count. Names lose their
  // terminator here and stay raw until Convert; an entry of length 0 gets an empty name.
  void ReadDictionary(std::vector<TOleProperty>& out) {
    const std::uint32_t count = U32();
    // Every entry has its id and length at least.
    CheckLeft(std::uint64_t{count} * 8);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t id = U32();
      const std::uint32_t n = U32();
      std::vector<std::uint8_t> name;
      if (n >= 1) {
        name = Bytes(n);
        name.pop_back();
      }
      out.push_back(TOleProperty::FromUnconvertedName(id, std::move(name), false));
    }
  }

 private:
  TOle2File& file_;
};

// Offset counts from the start of the section, where its size field lies.
struct TPropIdOffset {
  std::uint32_t Id;
  std::uint32_t Offset;
};

// Header and section list; the position is left at the first section's start.
void ReadHeaderAndSeekSection(TOle2File& file, std::vector<std::uint8_t>& header,
                              std::vector<std::uint8_t>& sections) {
  header.assign(kPropertiesHeaderSize, 0);
  file.Read(header.data(), kPropertiesHeaderSize);
  const std::uint32_t sectionCount =
      static_cast<std::uint32_t>(header[24]) | static_cast<std::uint32_t>(header[25]) << 8 |
      static_cast<std::uint32_t>(header[26]) << 16 | static_cast<std::uint32_t>(header[27]) << 24;
  // The bytes FE FF are the little-endian byte-order mark, and the format word after it must be 0.
  // Requiring at least one section also guarantees that bytes 16 to 19 of the list exist when the
  // offset is taken from them.
  if (header[0] != 0xFE || header[1] != 0xFF || header[2] != 0 || header[3] != 0 || sectionCount < 1)
    XlsMessages::ThrowException(kBadProperties);
  TPropertyReader reader(file);
  sections = reader.Bytes(std::uint64_t{sectionCount} * kPropertiesSectionEntrySize);
  const std::uint32_t offset =
      static_cast<std::uint32_t>(sections[16]) | static_cast<std::uint32_t>(sections[17]) << 8 |
      static_cast<std::uint32_t>(sections[18]) << 16 | static_cast<std::uint32_t>(sections[19]) << 24;
  file.SeekForward(offset);
}

// Must be called with the file at the section's start, and leaves it just behind the table. The
// count is cut to its low 16 bits, so at most 65535 pairs are allocated.
std::vector<TPropIdOffset> ReadPairs(TOle2File& file) {
  TPropertyReader reader(file);
  reader.U32();  // section size
  const std::uint32_t count = reader.U32() & 0xFFFF;
  reader.CheckLeft(std::uint64_t{count} * 8);
  std::vector<TPropIdOffset> pairs(count);
  for (TPropIdOffset& p : pairs) {
    p.Id = reader.U32();
    p.Offset = reader.U32();
  }
  return pairs;
}

}  // namespace

TOleProperty TOleProperty::FromDouble(double value) {
  TOleProperty p;
  p.Kind = TOlePropertyKind::Double;
  p.Number = value;
  return p;
}

TOleProperty TOleProperty::FromDateTime(double value) {
  TOleProperty p;
  p.Kind = TOlePropertyKind::DateTime;
  p.Number = value;
  return p;
}

TOleProperty TOleProperty::FromInteger(std::int64_t value) {
  TOleProperty p;
  p.Kind = TOlePropertyKind::Integer;
  p.Integer = value;
  return p;
}

TOleProperty TOleProperty::FromString(std::u16string value) {
  TOleProperty p;
  p.Kind = TOlePropertyKind::String;
  p.Text = std::move(value);
  return p;
}

// The result is of String kind with Text still empty: NotConverted says that the content is in
// Raw, and wide whether that holds 16-bit units or code page bytes.
TOleProperty TOleProperty::FromUnconverted(std::vector<std::uint8_t> bytes, bool wide) {
  TOleProperty p;
  p.Kind = TOlePropertyKind::String;
  p.Raw = std::move(bytes);
  p.NotConverted = true;
  p.Wide = wide;
  return p;
}

TOleProperty TOleProperty::FromBlob(std::vector<std::uint8_t> bytes) {
  TOleProperty p;
  p.Kind = TOlePropertyKind::Blob;
  p.Raw = std::move(bytes);
  return p;
}

TOleProperty TOleProperty::FromBoolean(bool value) {
  TOleProperty p;
  p.Kind = TOlePropertyKind::Boolean;
  p.Boolean = value;
  return p;
}

TOleProperty TOleProperty::FromUnconvertedName(std::uint32_t propId, std::vector<std::uint8_t> bytes,
                                               bool wide) {
  TOleProperty p = FromUnconverted(std::move(bytes), wide);
  p.IsPropName = true;
  p.PropId = propId;
  return p;
}

// A string that Convert has not reached yet gives empty text, and so does a blob.
std::u16string TOleProperty::ToString() const {
  switch (Kind) {
    case TOlePropertyKind::String:
      return NotConverted ? std::u16string() : Text;
    case TOlePropertyKind::Integer:
      return IntToString(Integer);
    case TOlePropertyKind::Double:
      return Convert::ToString(Number, 0);
    case TOlePropertyKind::DateTime:
      return TTbnDateTime::ToISO8601(Number);
    case TOlePropertyKind::Boolean:
      return TbnboolToStr(Boolean);
    default:
      return {};
  }
}

TOle2Properties::TOle2Properties() : list_(std::make_unique<TPropertyList>()) {}
TOle2Properties::~TOle2Properties() = default;

void TOle2Properties::Load(TOle2File& file, bool skipPartsAndHeadings) {
  list_->Clear();
  codePage_ = 1252;
  ReadHeaderAndSeekSection(file, header_, sections_);
  // Taken before ReadPairs moves the file on, since the offsets in the table are relative to this
  // point.
  const std::int64_t start = file.Get_Position();
  std::vector<TPropIdOffset> pairs = ReadPairs(file);
  // The table need not follow storage order: offsets 200 and 48 have to be visited as 48, then
  // 200.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const TPropIdOffset& a, const TPropIdOffset& b) { return a.Offset < b.Offset; });
  TPropertyReader reader(file);
  for (const TPropIdOffset& p : pairs) {
    file.SeekForward(start + p.Offset);
    std::vector<TOleProperty> values;
    // In the document summary set these ids are the heading pairs and the part titles. A skipped
    // id is still added to the list, with no values.
    if (skipPartsAndHeadings && (p.Id == 12 || p.Id == 13)) {
      // Left out.
    } else if (p.Id == 0) {
      reader.ReadDictionary(values);
    } else {
      std::uint32_t type = reader.U32();
      // The code page is unsigned: 65001 must not read as -535.
      if (p.Id == 1 && type == VT_I2) type = VT_UI2;
      reader.ReadValue(type, 0, values);
    }
    list_->Add(p.Id, std::move(values));
  }
  // Looked up after the loop because the code page may be stored behind strings that need it.
  // Anything other than a single integer leaves 1252 in force.
  std::vector<TOleProperty> cp;
  if (list_->TryGetValue(1, cp) && cp.size() == 1 && cp[0].Kind == TOlePropertyKind::Integer)
    codePage_ = static_cast<std::int32_t>(cp[0].Integer);
  Convert();
}

// Decodes strings in place and clears NotConverted, so a second run passes over finished ones. The
// encoding is created at the first narrow string with content and shared by those after it.
void TOle2Properties::Convert() {
  std::unique_ptr<LazyEncoding> encoding;
  for (std::uint32_t id : list_->Keys().ToArray()) {
    for (TOleProperty& v : list_->GetItem(id)) {
      if (v.Kind != TOlePropertyKind::String || !v.NotConverted) continue;
      std::vector<std::uint8_t>& raw = v.Raw;
      if (v.Wide) {
        // Rounds down to whole units, then cuts zero units off the end: the bytes 41 00 00 00
        // leave the single unit "A".
        std::size_t n = raw.size() / 2 * 2;
        while (n >= 2 && raw[n - 1] == 0 && raw[n - 2] == 0) n -= 2;
        std::u16string text(n / 2, u'\0');
        for (std::size_t i = 0; i < text.size(); ++i)
          text[i] = static_cast<char16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
        v.Text = std::move(text);
      } else {
        // Zeros are cut from the end only; one in the middle stays part of the text.
        std::size_t n = raw.size();
        while (n > 0 && raw[n - 1] == 0) --n;
        if (n > 0) {
          if (!encoding) encoding = std::make_unique<LazyEncoding>(codePage_);
          v.Text = encoding->GetString(raw, static_cast<std::int32_t>(n));
        }
      }
      v.Raw.clear();
      v.NotConverted = false;
    }
  }
}

std::vector<TOleProperty> TOle2Properties::GetValue(std::uint32_t id) const {
  std::vector<TOleProperty> values;
  list_->TryGetValue(id, values);
  return values;
}

std::u16string TOle2Properties::GetValueAsString(std::uint32_t id) const {
  std::u16string result;
  bool first = true;
  for (const TOleProperty& v : GetValue(id)) {
    // A separate flag, not a test for an empty result, decides on the separator, so an empty first
    // value still counts: "" and "ab" give ";ab".
    if (!first) result += u';';
    first = false;
    result += v.ToString();
  }
  return result;
}

// Replaces timestamps that the stream already has and adds none, so the layout and size of the
// property set stay as they are.
void TOle2Properties::SetFileTimes(TOle2File& file, double created, bool setCreated, double modified,
                                   bool setModified) {
  std::vector<std::uint8_t> header, sections;
  ReadHeaderAndSeekSection(file, header, sections);
  const std::int64_t start = file.Get_Position();
  // Zero means the id was not in the table; no value can lie there, as the section begins with its
  // size field.
  std::uint32_t createdOffset = 0;
  std::uint32_t modifiedOffset = 0;
  for (const TPropIdOffset& p : ReadPairs(file)) {
    // In the summary information set, 12 is the creation time and 13 the last save time, unlike
    // the meaning these ids have when Load skips them.
    if (p.Id == 12) createdOffset = p.Offset;
    if (p.Id == 13) modifiedOffset = p.Offset;
  }
  struct Stamp {
    std::uint32_t offset;
    bool set;
    double value;
  } stamps[2] = {{createdOffset, setCreated, created}, {modifiedOffset, setModified, modified}};
  // The stream only skips forward, so the one stored first is rewritten first.
  if (stamps[1].offset < stamps[0].offset) std::swap(stamps[0], stamps[1]);
  TPropertyReader reader(file);
  for (const Stamp& s : stamps) {
    if (!s.set || s.offset == 0) continue;
    file.SeekForward(start + s.offset);
    // Reading the type leaves the file exactly on the 8-byte value to overwrite. A property of
    // another type is left alone, as its value may have a different size.
    if (reader.U32() != VT_FILETIME) continue;
    const auto ft = static_cast<std::uint64_t>(TTbnDateTime::ToFileTimeUtc(s.value));
    std::uint8_t b[8];
    // Low byte first, the order in which U64 reads it back.
    for (int k = 0; k < 8; ++k) b[k] = static_cast<std::uint8_t>(ft >> (8 * k));
    file.OverWrite(b, 8);
  }
}

}  // namespace tabulon
