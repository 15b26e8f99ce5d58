#pragma once
// Page headers and footers in the binary format: HEADER and FOOTER carry the default texts,
// HEADERFOOTER the even-page and first-page texts and the four options. Texts are limited to 255
// characters here (XlsErr 62); the Open XML format has no such limit.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/sheet_records.h"
#include "engine/core/uri_base64_guid.h"

namespace tabulon {

class IDataStream;
class TPageSetup;

inline constexpr std::int32_t kHeaderId = 0x0014;
inline constexpr std::int32_t kFooterId = 0x0015;
inline constexpr std::int32_t kHeaderFooterId = 0x089C;
inline constexpr std::int32_t kMaxHeaderFooterLength = 255;

struct TPageHeaderFooterRecord {
  // An empty body gives the empty text.
  static std::u16string Text(std::span<const std::uint8_t> data);
  // The whole record with its header.
  static std::int32_t StandardSize(const std::u16string& text);
  static void SaveRecord(IDataStream& stream, std::int32_t id, const std::u16string& text);
};

// Where a HEADERFOOTER record belongs: the page setup of the sheet for the empty GUID, of one of
// its custom views otherwise, none when the sheet has no such view. The sheet answers it.
class ICustomViewSetups {
 public:
  virtual ~ICustomViewSetups() = default;
  virtual TPageSetup* GetCustomViewSetup(const TGuid& guid) = 0;
};

struct THeaderFooterExtRecord {
  // The even-page and first-page texts and the options of the body; target stays null when the
  // record belongs to nothing (or the body is too short to say).
  static void Parse(std::span<const std::uint8_t> data, ICustomViewSetups& sheet,
                    THeaderAndFooter& headerFooter, TPageSetup*& target);
  // The same, giving the GUID the record names; false when the body is too short to hold options.
  static bool Parse(std::span<const std::uint8_t> data, THeaderAndFooter& headerFooter, TGuid& guid);

  static bool NeedsToSave(const THeaderAndFooter& headerFooter);
  static std::int32_t SizeOneString(const std::u16string& text);
  // The string bytes (with their count) and the character count; empty text gives none.
  static void GetOneString(const std::u16string& text, std::int32_t& charCount,
                           std::vector<std::uint8_t>& bytes);
  // The whole record with its header; 0 when none is written.
  static std::int32_t StandardSize(const THeaderAndFooter& headerFooter);
  static void SaveRecord(IDataStream& stream, const TGuid& guid, const THeaderAndFooter& headerFooter);
};

}  // namespace tabulon
