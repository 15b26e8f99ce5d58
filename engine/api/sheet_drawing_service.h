#pragma once
// The sheet drawing layer as the workbook object reaches it: objects taking their stored
// coordinates back after row and column sizes change, and the pictures of header and footer
// sections. The program installs none yet: a sheet holding drawing objects then refuses size
// changes, and header and footer pictures raise the not-supported error.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tabulon {

class TSheet;
enum class TXlsImgType : std::int32_t;

class ISheetDrawingService {
 public:
  virtual ~ISheetDrawingService() = default;
  virtual void RestoreObjectSizes(TSheet& sheet) = 0;
  // section: 0-based index of the header or footer section as the page setup numbers them. No
  // picture: empty data.
  virtual std::vector<std::uint8_t> GetHeaderOrFooterImage(TSheet& sheet, std::int32_t section,
                                                           TXlsImgType& imageType) = 0;
  // Empty data deletes the section's picture.
  virtual void SetHeaderOrFooterImage(TSheet& sheet, std::int32_t section, std::span<const std::uint8_t> data,
                                      TXlsImgType imageType) = 0;
};

// Frees the service installed so far and owns this one; null empties the slot.
void InstallSheetDrawingService(std::unique_ptr<ISheetDrawingService> service);
// Null while none is installed.
ISheetDrawingService* SheetDrawingService();

}  // namespace tabulon
