#pragma once
// The package's document-property parts: core (/docProps/core.xml), extended (/docProps/app.xml)
// and custom (/docProps/custom.xml), written from the workbook's property holder and read back
// into it.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tabulon {

class TExcelFile;
class TFileProps;
class TOpenXmlReader;
class TOpenXmlWriter;

// The engine version AppVersion is made from.
inline constexpr char16_t kTabulonVersion[] = u"6.17.3";
inline constexpr char16_t kTabulonAppName[] = u"Tabulon";

// The time a save stamps into the core part; a save asks once.
using TUtcClock = std::function<std::chrono::system_clock::time_point()>;
TUtcClock SystemUtcClock();

// 2024-03-05T14:07:09Z: whole seconds, UTC.
std::u16string FormatW3CDTF(std::chrono::system_clock::time_point time);
// "6.17.3" gives 06.0017: the first two pieces padded and cut to two and four digits.
std::u16string GetAppVersion(std::u16string_view version);

// Each creates the set it needs from the workbook's property sets when the holder has none. The
// parts hang off the package root (ids 2, 3 and 4); custom.xml only when there are custom
// properties. Times: the stored texts only when their keep flags are set, else clock's time.
void WriteCoreFileProperties(TOpenXmlWriter& writer, TExcelFile& workbook, TFileProps& props,
                             const TUtcClock& clock);
void WriteExtendedFileProperties(TOpenXmlWriter& writer, TExcelFile& workbook, TFileProps& props);
void WriteCustomFileProperties(TOpenXmlWriter& writer, const TFileProps& props);

// Each replaces its set with a new one filled from its part (left empty when there is none). All
// values are kept as the text found; Application goes to the core set's application name. A custom
// property without an id takes the smallest id from 2 that the part leaves free, so the set can be
// saved again.
void ReadCoreFileProperties(TOpenXmlReader& reader, TFileProps& props);
void ReadExtendedFileProperties(TOpenXmlReader& reader, TFileProps& props);
void ReadCustomFileProperties(TOpenXmlReader& reader, TFileProps& props);

}  // namespace tabulon
