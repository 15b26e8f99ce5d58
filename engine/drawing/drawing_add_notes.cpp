// TDrawing: the boxes of cell comments and the drop-down buttons of an autofilter, which the
// worksheet model adds rather than the user.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/core/rich_string.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/drawing/ms_obj.h"
#include "engine/drawing/sheet_drawing.h"
#include "engine/shapes/object_properties.h"

namespace tabulon {

namespace {

// Builds comment boxes, shape type 202, and the drop-down buttons of filter cells, shape type 201.
// Both take the same path: an empty shape container, an option table and an object record made for
// it, then AddNewObject, which takes ownership of all three. A comment goes on to apply its
// properties and an empty text to the records just added.
constexpr std::int32_t kTextBoxShape = 202;
constexpr std::int32_t kHostControlShape = 201;

}  // namespace

TEscherClientDataRecord* TDrawing::AddNewComment(TExcelFile* workbook, const TImageProperties* props,
                                                 TSheet* sheet, bool takeAutoFlags) {
  // The raw pointers c and opt are taken before the moves into AddNewObject, because the
  // unique_ptrs are empty afterwards and the later property calls still need the records.
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(nullptr);
  TEscherSpContainerRecord* c = container.get();
  std::unique_ptr<TEscherOPTRecord> table =
      TEscherOPTRecord::CreateFromDataNote(GroupCache(), cache_.get(), c);
  TEscherOPTRecord* opt = table.get();
  std::unique_ptr<TMsObj> obj = TMsObj::CreateEmptyNote(cache_->MaxObjId, props, takeAutoFlags);
  TEscherClientDataRecord* record =
      AddNewObject(std::move(container), kTextBoxShape, props != nullptr ? props->Anchor : std::nullopt,
                   sheet, std::move(table), std::move(obj));
  if (props != nullptr) SetShapeProps(props->ShapeOptions.get(), *opt, c);
  // Null for missing properties and for plain image properties alike, so both give the box no text
  // properties of its own.
  const auto* objectProps = dynamic_cast<const TObjectProperties*>(props);
  // The comment's own text arrives later through the comment model; the box starts empty.
  SetObjectText(c, TRichString(), objectProps != nullptr ? objectProps->TextProperties.get() : nullptr,
                workbook);
  SetExtendedProps(workbook, nullptr, const_cast<TObjectProperties*>(objectProps), *opt, TSystemColor::None,
                   TSystemColor::InfoBk, true);
  return record;
}

void TDrawing::AddAutoFilter(std::int32_t row, std::span<const std::array<std::int32_t, 2>> cells,
                             TSheet* sheet) {
  for (const std::array<std::int32_t, 2>& cell : cells) AddAutoFilter(row, cell, sheet);
}

void TDrawing::AddAutoFilter(std::int32_t row, const std::array<std::int32_t, 2>& cell, TSheet* sheet) {
  std::unique_ptr<TEscherSpContainerRecord> container = CreateSPContainer(nullptr);
  // The end is exclusive: row 4 with cell {2, 3} runs from the start of row 4, column 2 to the
  // start of row 5, column 4, which covers columns 2 and 3.
  const TClientAnchor anchor =
      TClientAnchor::Create(static_cast<TTbnAnchorType>(1), row, 0, cell[0], 0, row + 1, 0, cell[1] + 1, 0);
  std::unique_ptr<TEscherOPTRecord> table =
      TEscherOPTRecord::CreateFromDataAutoFilter(GroupCache(), cache_.get(), container.get());
  AddNewObject(std::move(container), kHostControlShape, anchor, sheet, std::move(table),
               TMsObj::CreateEmptyAutoFilter(cache_->MaxObjId));
}

}  // namespace tabulon
