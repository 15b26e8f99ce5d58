// What a property table answers from the records beside it: its object record and text object,
// the kind of OLE or control object, a camera picture's cells, its row and its anchor.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cell_range.h"
#include "engine/core/parts_and_relationships.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/graphics/graphics_factory.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

using TObjBytes = std::vector<std::uint8_t>;

// Lays out each value with its low byte first, as the records store it: 5 becomes 05 00.
TObjBytes ObjU16s(std::initializer_list<std::uint16_t> values) {
  TObjBytes out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// An OBJ record as the object record classes will answer: OLE and camera flags and a linked range.
class TObjFakeObj : public TFakeClientData {
 public:
  TObjFakeObj(bool ole, bool camera) : TFakeClientData(8, false), ole_(ole), camera_(camera) {}
  TClientType ObjRecord() const override { return TClientType::Obj; }
  bool IsOleObject() const override { return ole_; }
  bool IsOleIcon() const override { return ole_; }
  bool IsCamera() const override { return camera_; }
  // Points at a member, so the result lives as long as this object and is the same on each call.
  // The member is mutable because this const method hands out a pointer that can change it.
  TPartsAndRelationships* GetRelatedParts() const override { return ole_ ? &parts_ : nullptr; }
  // Just subrecord 9 carries a range. A caller that asks for another one gets a null range, so the
  // image link test also checks which subrecord is asked for.
  TCellAddressRange GetObjectInputRange(TExcelFile*, std::int32_t subrecordType) const override {
    if (subrecordType != 9) return TCellAddressRange::Null();
    return TCellAddressRange::Create(TCellAddress::Create(2, 3), TCellAddress::Create(4, 5));
  }

 private:
  bool ole_;
  bool camera_;
  mutable TPartsAndRelationships parts_;
};

// Differs from the object record in what ObjRecord answers, which lets a test put it in the wrong
// slot.
class TObjTextObject : public TFakeClientData {
 public:
  TObjTextObject() : TFakeClientData(-1, false) {}
  TClientType ObjRecord() const override { return TClientType::Txo; }
};

// Gives client data a place among a shape's records. The id passed in selects the slot, 0xF011 for
// the object record or 0xF00D for the text object, and the atom owns the data.
class TObjAtom : public TEscherClientRecord {
 public:
  TObjAtom(std::uint16_t id, TEscherContainerRecord* parent, std::unique_ptr<TBaseClientData> data)
      : TEscherClientRecord(TEscherRecordHeader{0, id, 0}, nullptr, nullptr, parent),
        data_(std::move(data)) {}
  TBaseClientData* ClientData() const override { return data_.get(); }
  // Gives no copy, so a shape that holds one of these must not be cloned in a test.
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override { return nullptr; }

 private:
  std::unique_ptr<TBaseClientData> data_;
};

// A patriarch holding one shape (shape record, empty table, and a client anchor from row 5 when
// anchored), loaded into a sheet drawing or a header drawing.
struct TObjDrawing {
  // Declared before Roots, so it is destroyed after the records that refer to it.
  TFakeDwgCache Dwg;
  TEscherRecordList Roots;
  // Shape and Opt are borrowed from the tree in Roots and must not be used once the drawing is
  // gone.
  TEscherSpContainerRecord* Shape = nullptr;
  TEscherOPTRecord* Opt = nullptr;

  TObjDrawing(bool anchored, bool header) {
    const TObjBytes sp = EscherBytes(0x0012, 0xF00A, {1, 4, 0, 0, 0, 0x0A, 0, 0});
    const TObjBytes table = EscherBytes(0x0003, 0xF00B, {});
    // Both kinds of anchor share the id 0xF010 but not the layout. The header form is two 32-bit
    // numbers, width 100 and height 50. The sheet form is nine 16-bit numbers, whose fourth is the
    // first row, 5.
    const TObjBytes anchor = header ? EscherBytes(0, 0xF010, ObjU16s({100, 0, 50, 0}))
                                    : EscherBytes(0, 0xF010, ObjU16s({0, 0, 0, 5, 0, 3, 128, 7, 0}));
    const TObjBytes shape = EscherBytes(0x000F, 0xF004, Concat({sp, table, anchored ? anchor : TObjBytes()}));
    const TObjBytes groupShape = EscherBytes(0x000F, 0xF004,
                                             Concat({EscherBytes(0x0001, 0xF009, TObjBytes(16, 0)),
                                                     EscherBytes(0x0002, 0xF00A, {1, 4, 0, 0, 5, 0, 0, 0})}));
    TEscherLoadContext context;
    context.DwgCache = &Dwg;
    // Tells the loader which of the two anchor layouts to expect; it has to agree with the bytes
    // chosen above.
    context.HeaderDrawing = header;
    LoadEscherRecords(EscherBytes(0x000F, 0xF003, Concat({groupShape, shape})), context, Roots);
    auto* group = static_cast<TEscherContainerRecord*>(Roots[0]);
    // Index 1, because the group's own shape comes first in the container.
    Shape = static_cast<TEscherSpContainerRecord*>(group->ContainedRecords[1]);
    Opt = dynamic_cast<TEscherOPTRecord*>(Shape->Opt);
  }
  // Runs before the members are destroyed, so the records in Roots see the flag while they are
  // torn down.
  ~TObjDrawing() { Dwg.Destroying = true; }
};

}  // namespace

// A shape without client data answers null, false or a null range and does not throw. The last
// step shows that the slot is not enough: GetObj also looks at the kind of record in it.
TEST(EscherOptObjects, WithoutClientDataNothingIsAnObject) {
  TObjDrawing d(true, false);
  ASSERT_NE(d.Opt, nullptr);
  EXPECT_EQ(d.Opt->GetObj(), nullptr);
  EXPECT_EQ(d.Opt->GetTXO(), nullptr);
  EXPECT_FALSE(d.Opt->Get_IsOleObject());
  EXPECT_FALSE(d.Opt->Get_IsOleIcon());
  EXPECT_FALSE(d.Opt->Get_IsFormControl());
  EXPECT_TRUE(d.Opt->GetImageLink(nullptr).IsNull());
  EXPECT_EQ(d.Opt->GetRelatedParts(), nullptr);
  // A text object in the ClientData slot is not an object record.
  d.Shape->ContainedRecords.Add(
      std::make_unique<TObjAtom>(0xF011, d.Shape, std::make_unique<TObjTextObject>()));
  EXPECT_EQ(d.Opt->GetObj(), nullptr);
}

TEST(EscherOptObjects, ObjectRecordAndTextObjectAnswer) {
  TObjDrawing d(true, false);
  auto obj = std::make_unique<TObjFakeObj>(true, true);
  // The raw pointer is taken before ownership moves into the atom. It stays valid because the
  // shape then holds the atom.
  TBaseClientData* objData = obj.get();
  d.Shape->ContainedRecords.Add(std::make_unique<TObjAtom>(0xF011, d.Shape, std::move(obj)));
  auto txo = std::make_unique<TObjTextObject>();
  TBaseClientData* txoData = txo.get();
  d.Shape->ContainedRecords.Add(std::make_unique<TObjAtom>(0xF00D, d.Shape, std::move(txo)));
  EXPECT_EQ(d.Opt->GetObj(), objData);
  EXPECT_EQ(d.Opt->GetTXO(), txoData);
  EXPECT_TRUE(d.Opt->Get_IsOleObject());
  EXPECT_TRUE(d.Opt->Get_IsOleIcon());
  // The fake does not override the DDE question, so being an OLE object must not by itself make it
  // a DDE link.
  EXPECT_FALSE(d.Opt->Get_IsOleDDE());
  EXPECT_EQ(d.Opt->GetRelatedParts(), objData->GetRelatedParts());
  // The equality above would also hold for two null pointers; this rules that out.
  EXPECT_NE(d.Opt->GetRelatedParts(), nullptr);
  const TCellAddressRange link = d.Opt->GetImageLink(nullptr);
  ASSERT_TRUE(link.HasValue());
  EXPECT_EQ(link.TopLeft(), TCellAddress::Create(2, 3));
  EXPECT_EQ(link.BottomRight(), TCellAddress::Create(4, 5));
}

// The row is the anchor's first row unless an override is set, and 0 when there is neither.
TEST(EscherOptObjects, RowFromAnchorOrOverride) {
  TObjDrawing anchored(true, false);
  EXPECT_EQ(anchored.Opt->Get_Row(), 5);
  anchored.Opt->SetRowOverride(9);
  EXPECT_EQ(anchored.Opt->Get_Row(), 9);
  // The copy keeps the override.
  auto copy = anchored.Opt->MemberwiseClone();
  EXPECT_EQ(static_cast<TEscherOPTRecord*>(copy.get())->Get_Row(), 9);
  TObjDrawing loose(false, false);
  EXPECT_EQ(loose.Opt->Get_Row(), 0);
  // A table outside any drawing counts row 0.
  auto alone = TEscherOPTRecord::CreateFromDataNote(nullptr, nullptr, nullptr);
  EXPECT_EQ(alone->Get_Row(), 0);
}

// The anchor must fit the kind of drawing: using a header anchor on a sheet, or a sheet anchor on
// a header, throws EInvalidCast. With no anchor at all, reading gives zeros and setting does
// nothing.
TEST(EscherOptObjects, AnchorsForwardToTheClientAnchor) {
  TObjDrawing header(true, true);
  EXPECT_EQ(header.Opt->GetHeaderAnchor().Width, 100);
  header.Opt->SetAnchor(THeaderOrFooterAnchor::Create(30, 40));
  EXPECT_EQ(header.Opt->GetHeaderAnchor().Height, 40);
  EXPECT_THROW(header.Opt->SetAnchor(TClientAnchor::Null(), nullptr), EInvalidCast);

  TObjDrawing sheet(true, false);
  EXPECT_THROW(sheet.Opt->GetHeaderAnchor(), EInvalidCast);
  EXPECT_THROW(sheet.Opt->SetAnchor(THeaderOrFooterAnchor::Create(1, 1)), EInvalidCast);

  TObjDrawing loose(false, false);
  EXPECT_EQ(loose.Opt->GetHeaderAnchor().Width, 0);
  loose.Opt->SetAnchor(THeaderOrFooterAnchor::Create(1, 1));  // nothing to set
}

TEST(EscherOptObjects, VisibilityKeepsItsUseBit) {
  auto opt =
      std::make_unique<TEscherOPTRecord>(TEscherRecordHeader{0x0003, 0xF00B, 0}, nullptr, nullptr, nullptr);
  opt->CreateEmpty({});
  opt->Set_Visible(false);
  // The stored flag means hidden: bit 0x2 is the value and 0x20000 its use bit. Showing the object
  // again clears the value and leaves the use bit, so the property stays in the table as
  // 0x00020000.
  EXPECT_EQ(opt->GetUInt(959, 0), 0x00020002u);
  EXPECT_FALSE(opt->Get_Visible());
  opt->Set_Visible(true);
  EXPECT_TRUE(opt->Get_Visible());
  EXPECT_EQ(opt->GetUInt(959, 0), 0x00020000u);
}

TEST(EscherOptObjects, CropAreas) {
  auto opt =
      std::make_unique<TEscherOPTRecord>(TEscherRecordHeader{0x0003, 0xF00B, 0}, nullptr, nullptr, nullptr);
  opt->CreateEmpty({});
  EXPECT_EQ(opt->Get_CropArea(), TCropArea::Create());
  opt->Set_CropArea(TCropArea::Create(100, 200, 300, 400));
  EXPECT_EQ(opt->Get_CropArea(), TCropArea::Create(100, 200, 300, 400));
  // One property for each side, since none of the four is zero.
  EXPECT_EQ(opt->PropertyCount(), 4);
  // Zeros are the default; only the right side stays.
  opt->Set_CropArea(TCropArea::Create(0, 0, 0, -1));
  EXPECT_EQ(opt->SortedIds(), std::vector<std::int32_t>{259});
  EXPECT_EQ(opt->GetInt(259, 0), -1);
  opt->Set_CropArea(TCropArea::Create(5, 6, 7, 8));
  // A null area clears all four sides, and reading then gives the default area, not null.
  opt->Set_CropArea(TCropArea::Null());
  EXPECT_EQ(opt->PropertyCount(), 0);
  EXPECT_EQ(opt->Get_CropArea(), TCropArea::Create());
}
