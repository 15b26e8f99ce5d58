#pragma once
// The engine's process-wide slots, for tests. The engine fills them once per process, so a test
// that swaps one and leaves something else behind changes what every later test runs with, and
// the program's results come to depend on the order its tests run in. A test swaps a slot for its
// own scope with the slot's scope below, which puts back what was there; the program's listener
// (process_slots_check.cpp) fails a test that leaves any slot changed. The chart sheet factory's
// slot stands in process_slots_chart_sheet.h, apart: its header cannot share a source with the
// binary constants'.
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/charts/chart_shape_props.h"
#include "engine/core/cell_address.h"
#include "engine/core/hyperlink.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/warning_listener.h"
#include "engine/drawing/drawing_add.h"
#include "engine/drawing/escher_xlsx_shape.h"
#include "engine/formula/function_tokens.h"
#include "engine/graphics/graphics_factory.h"
#include "engine/model/formula_adjuster.h"
#include "engine/storage/encryption_factory.h"
#include "engine/styles/theme_record.h"
#include "engine/xlsx/xlsx_drawing_objects.h"

namespace morvane::testing {

// Puts value into the slot for the scope; what was there comes back afterwards.
template <class TSlot>
class TSlotScope {
 public:
  explicit TSlotScope(typename TSlot::TValue value) : before_(TSlot::Exchange(std::move(value))) {}
  ~TSlotScope() { (void)TSlot::Exchange(std::move(before_)); }
  TSlotScope(const TSlotScope&) = delete;
  TSlotScope& operator=(const TSlotScope&) = delete;

 private:
  typename TSlot::TValue before_;
};

namespace slots {

// Each slot: Exchange puts a value in and gives back the one it held; Identity tells what is in
// it, for the listener to compare.

template <class T, std::unique_ptr<T> (*Assign)(std::unique_ptr<T>)>
struct TOwned {
  using TValue = std::unique_ptr<T>;
  static TValue Exchange(TValue value) { return Assign(std::move(value)); }
  // The kind of object held: a fresh one of the production kind serves as the one it replaced.
  static std::uintptr_t Identity() {
    TValue held = Exchange(nullptr);
    const auto id = held ? reinterpret_cast<std::uintptr_t>(&typeid(*held)) : 0;
    (void)Exchange(std::move(held));
    return id;
  }
};

// A handler kept as a function object: told apart by the type of what it holds.
template <class F, F (*Set)(F)>
struct THandler {
  using TValue = F;
  static TValue Exchange(TValue value) { return Set(std::move(value)); }
  static std::uintptr_t Identity() {
    TValue held = Exchange(nullptr);
    const auto id = held ? reinterpret_cast<std::uintptr_t>(&held.target_type()) : 0;
    (void)Exchange(std::move(held));
    return id;
  }
};

template <class T, T (*Get)(), void (*Set)(T)>
struct TPlain {
  using TValue = T;
  static TValue Exchange(TValue value) {
    TValue held = Get();
    Set(value);
    return held;
  }
  static std::uintptr_t Identity() {
    if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<std::uintptr_t>(Get());
    } else {
      std::uintptr_t id = 0;
      const T value = Get();
      static_assert(sizeof(T) <= sizeof(id));
      std::memcpy(&id, &value, sizeof(T));
      return id;
    }
  }
};

using TFormulaAdjuster = TOwned<tabulon::IFormulaAdjuster, &tabulon::IFormulaAdjuster::Install>;
using TChartShapeProps = TOwned<tabulon::IChartShapePropsReader, &tabulon::IChartShapePropsReader::Install>;
using TChartGelFrame = TOwned<tabulon::IChartGelFrameReader, &tabulon::IChartGelFrameReader::Install>;
using TRenderFactory = TOwned<tabulon::TRenderFactory, &tabulon::InstallRenderFactory>;
using TGraphicsFactory = TOwned<tabulon::TGraphicsFactory, &tabulon::TGraphicsFactory::AssignFactory>;
using THLinkFactory = TOwned<tabulon::THLinkFactory, &tabulon::THLinkFactory::AssignFactory>;
using TEncryptionFactory = TOwned<tabulon::TEncryptionFactory, &tabulon::TEncryptionFactory::AssignFactory>;
using TR1C1Reader = TOwned<tabulon::IR1C1ReferenceReader, &tabulon::IR1C1ReferenceReader::AssignReader>;
using TThemeLoader = TOwned<tabulon::IThemePackageLoader, &tabulon::IThemePackageLoader::AssignLoader>;
using TThemeWriter = TOwned<tabulon::IThemePackageWriter, &tabulon::IThemePackageWriter::AssignWriter>;
using TObjectChartBuilder = TOwned<tabulon::IObjectChartBuilder, &tabulon::InstallObjectChartBuilder>;

using TErrorHandler = THandler<tabulon::TabulonErrorEventHandler, &tabulon::TTabulonTrace::SetErrorHandler>;
using TFontCreating = THandler<tabulon::TFontCreatingEvent, &tabulon::TFontEvents::SetOnFontCreating>;
using TFontCreated = THandler<tabulon::TFontCreatedEvent, &tabulon::TFontEvents::SetOnFontCreated>;

using TDrawingLayer = TPlain<tabulon::IDrawingObjectsSource*, &tabulon::IDrawingObjectsSource::Installed,
                             &tabulon::InstallDrawingObjectsSource>;
using TShapeDefinitionReader =
    TPlain<tabulon::IXlsxShapeDefinitionReader*, &tabulon::InstalledXlsxShapeDefinitionReader,
           &tabulon::InstallXlsxShapeDefinitionReader>;
using TShapeGeomXmlWriter = TPlain<tabulon::TShapeGeomXmlWriter, &tabulon::InstalledShapeGeomXmlWriter,
                                   &tabulon::InstallShapeGeomXmlWriter>;
using TTraceEnabled = TPlain<bool, &tabulon::TTabulonTrace::Enabled, &tabulon::TTabulonTrace::SetEnabled>;
using TGridVersion =
    TPlain<tabulon::TExcelVersion, &tabulon::TTbnConsts::GridVersion, &tabulon::TTbnConsts::SetGridVersion>;
using TDpiForReadingImages =
    TPlain<double, &tabulon::TTbnConsts::DpiForReadingImages, &tabulon::TTbnConsts::SetDpiForReadingImages>;

}  // namespace slots

using TFormulaAdjusterScope = TSlotScope<slots::TFormulaAdjuster>;
using TChartShapePropsScope = TSlotScope<slots::TChartShapeProps>;
using TChartGelFrameScope = TSlotScope<slots::TChartGelFrame>;
using TRenderFactoryScope = TSlotScope<slots::TRenderFactory>;
using TGraphicsFactoryScope = TSlotScope<slots::TGraphicsFactory>;
using THLinkFactoryScope = TSlotScope<slots::THLinkFactory>;
using TEncryptionFactoryScope = TSlotScope<slots::TEncryptionFactory>;
using TR1C1ReaderScope = TSlotScope<slots::TR1C1Reader>;
using TThemeLoaderScope = TSlotScope<slots::TThemeLoader>;
using TThemeWriterScope = TSlotScope<slots::TThemeWriter>;
using TObjectChartBuilderScope = TSlotScope<slots::TObjectChartBuilder>;
using TDrawingLayerScope = TSlotScope<slots::TDrawingLayer>;
using TFontCreatingScope = TSlotScope<slots::TFontCreating>;
using TFontCreatedScope = TSlotScope<slots::TFontCreated>;
using TGridVersionScope = TSlotScope<slots::TGridVersion>;
using TDpiForReadingImagesScope = TSlotScope<slots::TDpiForReadingImages>;

// The class that evaluates one function identifier, for the scope.
class TFunctionTokenClassScope {
 public:
  TFunctionTokenClassScope(std::int32_t functionIndex, tabulon::TFunctionTokenFactory make)
      : index_(functionIndex), before_(tabulon::FunctionTokenClass(functionIndex)) {
    tabulon::InstallFunctionTokenClass(functionIndex, make);
  }
  ~TFunctionTokenClassScope() { tabulon::InstallFunctionTokenClass(index_, before_); }
  TFunctionTokenClassScope(const TFunctionTokenClassScope&) = delete;
  TFunctionTokenClassScope& operator=(const TFunctionTokenClassScope&) = delete;

 private:
  std::int32_t index_;
  tabulon::TFunctionTokenFactory before_;
};

namespace slots {

// Every identifier's class at once, folded into one number.
struct TFunctionTokenClasses {
  static std::uintptr_t Identity() {
    std::uintptr_t folded = 0;
    for (std::int32_t i = 0; i <= 610; ++i)
      folded = folded * 31 + reinterpret_cast<std::uintptr_t>(tabulon::FunctionTokenClass(i));
    return folded;
  }
};

}  // namespace slots

// Hears every report of the warning listener with handler while it lives, the listener switched
// on; the handler and the switch set before come back afterwards.
class TErrorHandlerScope {
 public:
  explicit TErrorHandlerScope(tabulon::TabulonErrorEventHandler handler)
      : enabled_(true), handler_(std::move(handler)) {}
  TErrorHandlerScope(const TErrorHandlerScope&) = delete;
  TErrorHandlerScope& operator=(const TErrorHandlerScope&) = delete;

 private:
  TSlotScope<slots::TTraceEnabled> enabled_;
  TSlotScope<slots::TErrorHandler> handler_;
};

}  // namespace morvane::testing
