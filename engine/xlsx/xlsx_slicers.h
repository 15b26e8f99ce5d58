#pragma once
// Slicers, timelines and their caches in Open XML packages. None is modelled: each part's XML is
// kept whole and written back into a new part, with the references that name it in the workbook's
// and the sheets' extension lists numbered so that a reference and its part always agree.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon {

class TOpenXmlReader;
class TOpenXmlWriter;
class TSheet;
struct TXlsxWorkbookPart;

inline constexpr char16_t kSlicerCaches2009ExtUri[] = u"{BBE1A952-AA13-448e-AADC-164F8A28A991}";
inline constexpr char16_t kSlicerCaches2010ExtUri[] = u"{46BE6895-7355-4a93-B00E-2C351335B9C9}";
inline constexpr char16_t kTimelinePivotCachesExtUri[] = u"{A2CB5862-8E78-49c6-8D9D-AF26E26ADB89}";
inline constexpr char16_t kTimelineCachesExtUri[] = u"{D0CA8CA8-9F24-4464-BF8E-62219DCF47F9}";
inline constexpr char16_t kSlicers2009ExtUri[] = u"{A8765BA9-456A-4dab-B4F3-ACF838C121DE}";
inline constexpr char16_t kSlicers2010ExtUri[] = u"{3A4CF648-6AED-40f4-86FF-DC5316D8AED3}";
inline constexpr char16_t kTimelinesExtUri[] = u"{7E03D99C-DC04-49d9-9315-930204A7B6E9}";

// ---- workbook

// With the reader on a workbook "ext": takes the slicer-cache, timeline pivot-cache or timeline-cache
// references it lists into the part and returns true; false (nothing read) for any other ext.
bool ReadWorkbookSlicerExt(TOpenXmlReader& reader, TXlsxWorkbookPart& part);

// With the workbook part current: the XML of each part the references of the part name.
void ReadSlicerCacheParts(TOpenXmlReader& reader, const TXlsxWorkbookPart& part,
                          std::vector<std::u16string>& caches2009, std::vector<std::u16string>& caches2010,
                          std::vector<std::u16string>& timelineCaches);

// Relationship numbers of the workbook part: the 2009 slicer caches from FirstSlicerCacheNumber,
// the 2010/11 ones after them, the timeline caches after one unused number.
std::int32_t FirstSlicerCacheNumber(const TXlsxWorkbookPart& part, bool family2010);
std::int32_t FirstTimelineCacheNumber(const TXlsxWorkbookPart& part);

// The slicer-cache exts of the workbook's extLst (before the kept extensions) and the timeline exts
// (after them).
void WriteWorkbookSlicerCacheExts(TOpenXmlWriter& writer, const TXlsxWorkbookPart& part);
void WriteWorkbookTimelineExts(TOpenXmlWriter& writer, const TXlsxWorkbookPart& part);
bool HasWorkbookSlicerExts(const TXlsxWorkbookPart& part);

// The slicer-cache parts of both families, then the timeline-cache parts, related from the workbook.
void WriteSlicerCacheParts(TOpenXmlWriter& writer, const TXlsxWorkbookPart& part,
                           const std::vector<std::u16string>& caches2009,
                           const std::vector<std::u16string>& caches2010,
                           const std::vector<std::u16string>& timelineCaches);

// ---- sheets

std::u16string SlicerRelType();
std::u16string TimelineRelType();

// Whether a sheet ext of this uri (any letter case) lists slicers or timelines.
bool IsSheetSlicerExt(std::u16string_view uri);
// With the reader on such an ext of the current sheet part: the XML of each slicer or timeline part
// it names, in document order, into the sheet.
void ReadSheetSlicerExt(TOpenXmlReader& reader, TSheet& sheet);

bool HasSheetSlicers(const TSheet& sheet);
// The sheet's slicer and timeline exts; counter is the sheet's running relationship number, and
// the numbers taken are returned in order for WriteSheetSlicerParts.
std::vector<std::int32_t> WriteSheetSlicerExts(TOpenXmlWriter& writer, const TSheet& sheet,
                                               std::int32_t& counter);
void WriteSheetSlicerParts(TOpenXmlWriter& writer, const TSheet& sheet, std::u16string_view sheetUri,
                           const std::vector<std::int32_t>& numbers);

}  // namespace tabulon
