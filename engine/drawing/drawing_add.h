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

// Frees the builder installed so far and owns this one; null empties the slot.
void InstallObjectChartBuilder(std::unique_ptr<IObjectChartBuilder> builder);
// Null while none is installed.
IObjectChartBuilder* ObjectChartBuilder();

}  // namespace tabulon
