/*
 * Converts a Pocket Excel file into a stream of BIFF8 records in memory, which the ordinary binary
 * loader then reads. TPxlInput hands out the source bytes in order, and TPxlRebuilder reads each
 * record's id, fixed body and trailing text or tokens, then emits the converted record. The first
 * record sets the version, on which later lengths and layouts depend. Sheet offsets are known only
 * once the sheets are written, so they are patched in at the end.
 */
#include "engine/xls/pxl_record_loader.h"

#include <algorithm>
#include <utility>

#include "engine/core/str_ops.h"
#include "engine/core/tbn_encoding.h"
#include "engine/core/xls_messages.h"
#include "engine/records/encryption_data.h"
#include "engine/xls/pxl_records.h"

namespace tabulon {

namespace {

// Number formats get consecutive ids from here in the order they are read: 233, 234 and so on.
constexpr std::uint16_t kPxlFirstFormatId = 233;

// Reads a Pocket Excel file front to back; reading past its end is the stream's read error.
class TPxlInput {
 public:
  explicit TPxlInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  std::span<const std::uint8_t> Take(std::size_t count) {
    // pos_ never exceeds the size, so the subtraction cannot wrap, whereas pos_ + count could. The
    // error carries the number of missing bytes: 5 wanted with 2 left reports 3.
    if (count > bytes_.size() - pos_)
      XlsMessages::ThrowException(XlsErr{13}, {static_cast<std::int64_t>(count - (bytes_.size() - pos_))});
    const std::span<const std::uint8_t> out = bytes_.subspan(pos_, count);
    pos_ += count;
    return out;
  }
  // count characters: one byte each in version 1, UTF-16LE units in version 2.
  std::u16string Text(std::size_t count, std::int32_t version) {
    if (version == pxl::kVersion1) {
      const std::span<const std::uint8_t> b = Take(count);
      return StrOps::UnCompressUnicode(b, 0, static_cast<std::int32_t>(count));
    }
    const std::span<const std::uint8_t> b = Take(count * 2);
    std::u16string text(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return text;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::uint16_t PxlWord(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void PxlPut16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Option byte and characters, one byte each unless one needs two.
void PxlAppendChars(std::vector<std::uint8_t>& out, const std::u16string& text) {
  bool twoByte = false;
  const std::vector<std::uint8_t> chars = pxl::NameBytes(text, twoByte);
  out.push_back(twoByte ? 1 : 0);
  out.insert(out.end(), chars.begin(), chars.end());
}

class TPxlRebuilder {
 public:
  TPxlRebuilder(TPxlRebuiltStream& target, std::int32_t xfOffset, double colMult)
      : target_(target), xfOffset_(xfOffset), colMult_(colMult) {}

  void Run(TPxlInput& in, const std::u16string& fileName);

 private:
  void Emit(std::uint16_t id, const std::vector<std::uint8_t>& body) {
    std::vector<std::uint8_t>& out = target_.Bytes;
    // The record header stores the size in 16 bits. The test comes before the first byte is
    // written, so a failing record leaves no half header behind.
    if (body.size() > 0xFFFF) XlsMessages::ThrowException(XlsErr{4});
    PxlPut16(out, id);
    PxlPut16(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  // Row, column and format of a cell record of the current format.
  std::vector<std::uint8_t> CellHead(std::span<const std::uint8_t> body) const {
    std::vector<std::uint8_t> out;
    PxlPut16(out, PxlWord(body, 0));
    // The source holds the column in one byte, the rebuilt record in two, so the format index is
    // read at 3 but lands at 4. With an offset of 21, row 3, column 2, format 4 becomes 3, 2, 25.
    PxlPut16(out, body[2]);
    PxlPut16(out, static_cast<std::uint32_t>(PxlWord(body, 3) + xfOffset_));
    return out;
  }
  std::vector<std::uint8_t> Tokens(std::span<const std::uint8_t> tokens) {
    TBiff5FormulaConverter converter;
    const bool eightBit = target_.Version == pxl::kVersion1;
    // Version 1 formulas hold 8-bit texts, which need an encoding; it is created at the first
    // formula and kept for the rest.
    if (eightBit && !latin_) latin_ = std::make_unique<TEncoding>(1252);
    converter.LoadBiff5(tokens, 0, false, 5, latin_.get(), eightBit, nullptr, target_.ExternSheets,
                        static_cast<std::int32_t>(tokens.size()));
    return converter.Bytes();
  }

  TPxlRebuiltStream& target_;
  std::int32_t xfOffset_;
  double colMult_;
  std::unique_ptr<TEncoding> latin_;
};

void TPxlRebuilder::Run(TPxlInput& in, const std::u16string& fileName) {
  // A reference, not a copy: Tokens and the finished stream read the version through target_.
  std::int32_t& version = target_.Version;
  std::uint16_t nextFormat = kPxlFirstFormatId;
  std::vector<std::size_t> sheetOffsetAt;
  std::vector<std::size_t> sheetBofs;
  while (!in.AtEnd()) {
    const std::uint8_t id = in.Take(1)[0];
    // The file has to open with record 0x09, because nothing else tells the version.
    if (version == 0 && id != 0x09) XlsMessages::ThrowException(XlsErr{58});
    const std::span<const std::uint8_t> body =
        in.Take(static_cast<std::size_t>(pxl::GetLength(id, version == 0 ? pxl::kVersion2 : version)));
    // The fixed body has been taken at this point, but texts and tokens that follow it have not.
    // Each case must take exactly those, or the next id is read from the wrong place.
    const std::uint16_t biff8 = pxl::GetId(id);
    std::vector<std::uint8_t> out;
    switch (id) {
      case 0x09: {
        const std::int32_t v = pxl::VersionOf(PxlWord(body, 0));
        // Only the first of these records decides the version; later ones, at the start of each
        // sheet, leave it as it is.
        if (version == 0) version = v;
        const std::uint16_t type = PxlWord(body, 2);
        if (type != 0x0005 && type != 0x0010) XlsMessages::ThrowException(XlsErr{58});
        // Noted before Emit, so that the offset points at the record's header and not behind it.
        if (type == 0x0010) sheetBofs.push_back(target_.Bytes.size());
        Emit(biff8, pxl::GetBofData(body));
        break;
      }
      case 0x01:
        Emit(biff8, CellHead(body));
        break;
      case 0x03:
        out = CellHead(body);
        out.insert(out.end(), body.begin() + 5, body.begin() + 13);
        Emit(biff8, out);
        break;
      case 0x04: {
        out = CellHead(body);
        const std::u16string text = in.Text(PxlWord(body, 5), version);
        PxlPut16(out, static_cast<std::uint32_t>(text.size()));
        PxlAppendChars(out, text);
        Emit(biff8, out);
        break;
      }
      case 0x05:
        out = CellHead(body);
        out.push_back(body[5]);
        out.push_back(body[6]);
        Emit(biff8, out);
        break;
      case 0x06: {
        out = CellHead(body);
        out.insert(out.end(), body.begin() + 5, body.begin() + 13);
        // Keeps bits 0, 1, 3, 4 and 6 of the option byte and clears the others, so 0xFF becomes
        // 0x5B.
        PxlPut16(out, body[13] & 0x5B);
        out.insert(out.end(), 4, 0);
        // Conversion can change the length of the tokens, so the size written next is that of the
        // result, not the one stored in the source.
        const std::vector<std::uint8_t> tokens = Tokens(in.Take(PxlWord(body, 14)));
        PxlPut16(out, static_cast<std::uint32_t>(tokens.size()));
        out.insert(out.end(), tokens.begin(), tokens.end());
        Emit(biff8, out);
        break;
      }
      case 0x07: {
        const std::size_t count = version == pxl::kVersion1 ? body[0] : PxlWord(body, 0);
        const std::u16string text = in.Text(count, version);
        PxlPut16(out, static_cast<std::uint32_t>(text.size()));
        PxlAppendChars(out, text);
        Emit(biff8, out);
        break;
      }
      case 0x08:
        Emit(biff8, pxl::GetRowData(body, version, static_cast<std::uint16_t>(PxlWord(body, 6) + xfOffset_)));
        break;
      case 0x18: {
        // Version 1 has no option word, so its fields start two bytes earlier: the name length is
        // at 0 there and at 2 in version 2.
        const std::size_t o = version == pxl::kVersion1 ? 0 : 2;
        const std::uint16_t options = version == pxl::kVersion1 ? 0 : (PxlWord(body, 0) & 1);
        const std::size_t nameLength = body[o];
        const std::uint16_t formulaLength = PxlWord(body, o + 1);
        std::uint16_t sheet = PxlWord(body, o + 3);
        if (sheet == 0xFFFF) sheet = 0;
        const std::u16string name = in.Text(nameLength, version);
        const std::vector<std::uint8_t> tokens = Tokens(in.Take(formulaLength));
        PxlPut16(out, options);
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(name.size()));
        PxlPut16(out, static_cast<std::uint32_t>(tokens.size()));
        PxlPut16(out, sheet);
        PxlPut16(out, sheet);
        out.insert(out.end(), 4, 0);
        PxlAppendChars(out, name);
        out.insert(out.end(), tokens.begin(), tokens.end());
        Emit(biff8, out);
        break;
      }
      case 0x1D:
        Emit(biff8, pxl::GetSelectionData(body));
        break;
      case 0x1E: {
        const std::u16string text = in.Text(body[0], version);
        PxlPut16(out, nextFormat++);
        PxlPut16(out, static_cast<std::uint32_t>(text.size()));
        PxlAppendChars(out, text);
        Emit(biff8, out);
        break;
      }
      case 0x25:
        Emit(biff8, pxl::GetDefaultRowHeightData(body));
        break;
      case 0x2F:
        // The load ends here with an error naming the file; the call throws, so no break follows.
        XlsMessages::ThrowException(XlsErr{5}, {fileName});
      case 0x31:
        // body stays valid while Text reads on, because it is a view of the file's bytes and not a
        // buffer that is reused.
        Emit(biff8, pxl::GetFontData(body, in.Text(body[14], version)));
        break;
      case 0x3D:
        Emit(biff8, pxl::GetWindow1Data(body));
        break;
      case 0x3E:
        Emit(biff8, pxl::GetWindow2Data(body, version));
        break;
      case 0x41:
        Emit(biff8, pxl::GetPaneData(body));
        break;
      case 0x42:
      // These bodies are already in the rebuilt form and are copied unchanged.
      case 0x8C:
        Emit(biff8, std::vector<std::uint8_t>(body.begin(), body.end()));
        break;
      case 0x55:
        Emit(biff8, pxl::GetDefColWidthData(body));
        break;
      case 0x7D: {
        const std::uint16_t xf = PxlWord(body, version == pxl::kVersion1 ? 4 : 6);
        Emit(biff8, pxl::GetColInfoData(body, version, colMult_, static_cast<std::uint16_t>(xf + xfOffset_)));
        break;
      }
      case 0x85: {
        const std::u16string name = in.Text(body[1], version);
        // Skips the four header bytes that Emit will write, so this is where the sheet's offset
        // field will lie. It must be noted before Emit lengthens the stream.
        sheetOffsetAt.push_back(target_.Bytes.size() + 4);
        // Four bytes for the offset, zero until the final loop fills them, and two for the
        // options.
        out.assign(6, 0);
        // Byte 0 is the sheet's visibility, as the option word's low bits hold it.
        out[4] = static_cast<std::uint8_t>(body[0] & 3);
        out.push_back(static_cast<std::uint8_t>(name.size()));
        PxlAppendChars(out, name);
        Emit(biff8, out);
        break;
      }
      case 0xE0:
        Emit(biff8, pxl::GetXFData(body, version));
        break;
      default:  // EOF
        Emit(biff8, {});
        break;
    }
  }
  // The sheets' places in the rebuilt stream, in order, as their BOUNDSHEET records give them.
  for (std::size_t i = 0; i < sheetOffsetAt.size() && i < sheetBofs.size(); ++i) {
    // The n-th sheet entry belongs to the n-th sheet start; an entry without a partner keeps its
    // zero offset. An offset of 0x1234 is stored as 34 12 00 00.
    const std::size_t at = sheetOffsetAt[i];
    const auto offset = static_cast<std::uint32_t>(sheetBofs[i]);
    for (std::size_t b = 0; b < 4; ++b) target_.Bytes[at + b] = static_cast<std::uint8_t>(offset >> (8 * b));
  }
}

}  // namespace

bool TPxlRecordLoader::CheckHeader(std::span<const std::uint8_t> file) {
  // At most five bytes are examined; a shorter file is passed on with what it has.
  return pxl::CheckHeader(file.first(std::min<std::size_t>(file.size(), 5)));
}

TPxlRebuiltStream::TPxlRebuiltStream(std::span<const std::uint8_t> file, std::int32_t xfOffset,
                                     double colMult, const std::u16string& fileName) {
  if (!TPxlRecordLoader::CheckHeader(file)) XlsMessages::ThrowException(XlsErr{58});
  TPxlInput in(file);
  TPxlRebuilder(*this, xfOffset, colMult).Run(in, fileName);
  // Comes last because the record stream is built from the finished, patched bytes.
  Stream = std::make_unique<TMemoryRecordStream>(Bytes);
}

TPxlRebuiltStream::TPxlRebuiltStream(std::vector<std::uint8_t> bytes, std::int32_t version)
    : Bytes(std::move(bytes)), Version(version) {
  Stream = std::make_unique<TMemoryRecordStream>(Bytes);
}

// The loader base dereferences Stream, so TPxlRebuiltStream must be constructed first. The order
// of the bases in the class declaration decides that, not the order written here.
TPxlRecordLoader::TPxlRecordLoader(std::span<const std::uint8_t> file, const TRecordLoaderContext& context,
                                   TBorderList* borders, TPatternList* fills, std::int32_t xfOffset,
                                   double colMult, const std::u16string& fileName)
    : TPxlRebuiltStream(file, xfOffset, colMult, fileName),
      TXlsRecordLoader(*TPxlRebuiltStream::Stream, context, nullptr, borders, fills) {}

// Reads the same workbook again from a copy of the rebuilt bytes, without converting the file
// anew. Format offset and column factor are already worked into those bytes and are therefore not
// asked for.
TPxlRecordLoader::TPxlRecordLoader(const TPxlRecordLoader& rebuilt, const TRecordLoaderContext& context,
                                   TBorderList* borders, TPatternList* fills)
    : TPxlRebuiltStream(rebuilt.Bytes, rebuilt.Version),
      TXlsRecordLoader(*TPxlRebuiltStream::Stream, context, nullptr, borders, fills) {}

TPxlRecordLoader::~TPxlRecordLoader() = default;

}  // namespace tabulon
