#pragma once
// The chart behind a chart frame that a sheet drawing adds: the chart model turns the chart space an
// object's properties carry into the embedded chart of its client data. The program installs none
// yet: adding a chart frame then raises the not-supported error before anything is added.
#include <memory>

namespace tabulon {

class IObjChartSheet;
class TObjectProperties;
class TWorkbookGlobals;

class IObjectChartBuilder {
 public:
  virtual ~IObjectChartBuilder() = default;
  // globals may be null (a drawing outside a sheet).
  virtual std::unique_ptr<IObjChartSheet> BuildChart(TWorkbookGlobals* globals, TObjectProperties& props) = 0;
};

// Owns this builder and gives back the one installed so far; null empties the slot.
std::unique_ptr<IObjectChartBuilder> InstallObjectChartBuilder(std::unique_ptr<IObjectChartBuilder> builder);
// Null while none is installed.
IObjectChartBuilder* ObjectChartBuilder();

}  // namespace tabulon
