/*
 * Builds the bodies of external name records and reads the name back out of them. The four
 * factories differ only in flags, sheet and trailing formula bytes, and all go through Build,
 * which fixes the layout that the getters rely on: flags, sheet, two zero bytes, then the name
 * with its length byte at offset 6.
 */
#include "engine/model/extern_name_record.h"

#include "engine/core/str_ops.h"
#include "engine/records/record_bytes.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

// Flags and sheet are written low byte first, the order in which GetWord(0) and GetWord(2) of the
// getters must find them. The tail follows the text directly, so its place depends on the name's
// length.
std::unique_ptr<TExternNameRecord> Build(std::int32_t flags, std::int32_t sheet, const std::u16string& name,
                                         std::initializer_list<std::uint8_t> tail) {
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(flags),
                                 static_cast<std::uint8_t>(flags >> 8),
                                 static_cast<std::uint8_t>(sheet),
                                 static_cast<std::uint8_t>(sheet >> 8),
                                 0,
                                 0};
  const std::vector<std::uint8_t> text = StringBytes(name, 1);
  body.insert(body.end(), text.begin(), text.end());
  body.insert(body.end(), tail);
  return std::make_unique<TExternNameRecord>(kExternNameId, std::move(body));
}

constexpr std::int32_t kOleItem = 0x0010;
// These bits (5 to 14) overlap none of the option bits added to them, so the sums in the link
// factories act as a bitwise or. An OLE link with advise and icon gives 0xFFF2.
constexpr std::int32_t kClipboardFormat = 0x7FE0;

}  // namespace

std::unique_ptr<TExternNameRecord> TExternNameRecord::CreateAddin(const std::u16string& name) {
  // 2 formula bytes: ptgErr with the #REF! code.
  return Build(0, 0, name, {0x02, 0x00, 0x1C, 0x17});
}

std::unique_ptr<TExternNameRecord> TExternNameRecord::CreateExternName(std::int32_t sheet,
                                                                       const std::u16string& name) {
  // The tail is a formula length of zero.
  return Build(0, sheet, name, {0x00, 0x00});
}

std::unique_ptr<TExternNameRecord> TExternNameRecord::CreateOleLink(const std::u16string& name, bool asIcon,
                                                                    bool advise, bool picture) {
  return Build(
      kOleItem + kClipboardFormat + (advise ? 0x0002 : 0) + (picture ? 0x0004 : 0) + (asIcon ? 0x8000 : 0), 0,
      name, {});
}

std::unique_ptr<TExternNameRecord> TExternNameRecord::CreateDdeLink(const std::u16string& name, bool ole,
                                                                    bool advise, bool picture) {
  return Build(kClipboardFormat + (advise ? 0x0002 : 0) + (picture ? 0x0004 : 0) + (ole ? 0x0008 : 0), 0,
               name, {});
}

std::int32_t TExternNameRecord::Get_NameLength() const {
  // The body may come from a file and be too short, so offset 6 is checked before it is read.
  rtl::CheckSpan(Data.size(), 6, 1);
  return Data[6];
}

std::u16string TExternNameRecord::Get_Name() const {
  std::u16string text;
  std::int64_t size = 0;
  // The length is handed over because its byte lies before offset 7, where the reading starts.
  StrOps::GetSimpleString(false, Data, 7, true, Get_NameLength(), text, size);
  return text;
}

// The class adds no fields to its base, so id and body are all a clone needs.
std::unique_ptr<TBaseRecord> TExternNameRecord::MemberwiseClone() const {
  return std::make_unique<TExternNameRecord>(Id, Data);
}

}  // namespace tabulon
