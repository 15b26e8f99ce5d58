#pragma once
// The sheet drawing layer as the workbook object reaches it: objects taking their stored
// coordinates back after row and column sizes change. The program installs none yet: a sheet
// holding drawing objects then refuses size changes.
#include <cstdint>
#include <memory>

namespace tabulon {

class TSheet;

class ISheetDrawingService {
 public:
  virtual ~ISheetDrawingService() = default;
  virtual void RestoreObjectSizes(TSheet& sheet) = 0;
};

// Frees the service installed so far and owns this one; null empties the slot.
void InstallSheetDrawingService(std::unique_ptr<ISheetDrawingService> service);
// Null while none is installed.
ISheetDrawingService* SheetDrawingService();

}  // namespace tabulon
