/*
 * Builds a small drawing in memory as raw OfficeArt bytes and loads it into a record tree that
 * tests can inspect. The byte helpers nest: shape and group bytes are passed to DwgDrawing, whose
 * result goes to TDwg. TDwg's constructor then runs LoadEscherRecords with its own cache and
 * client-atom factory, and the records land in Roots. TFakeObj stands apart from that path: a test
 * makes one, hands it to the code under test and reads its public fields to see which calls
 * arrived.
 */
#pragma once
// A sheet drawing built from OfficeArt bytes over the real cache bundle, with its ClientData and
// ClientTextbox atoms made as the product's records, and fake OBJ/TXO client data for them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_dwg_cache.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/records/base_record.h"
#include "engine/records/data_stream.h"
#include "tests/engine/drawing/drawing_fakes.h"

namespace drawing_test {

using TDwgBytes = std::vector<std::uint8_t>;

// Lowest byte first, so DwgLe(0xC380, 2) gives 80 C3. Width must not exceed 4, because shifting a
// 32-bit value by 32 or more is undefined.
inline TDwgBytes DwgLe(std::uint32_t v, int width) {
  TDwgBytes b;
  for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

// A shape record: id and flags (0x800 has a type; 0x001 group; 0x004 patriarch).
inline TDwgBytes DwgSp(std::uint32_t id, std::uint32_t flags, std::uint16_t type = 1) {
  // The first header word packs the version in its low four bits and the shape type above them:
  // type 1 gives 0x12. Types above 0xFFF would lose their top bits in the cast.
  return EscherBytes(static_cast<std::uint16_t>(0x2 | (type << 4)), 0xF00A,
                     Concat({DwgLe(id, 4), DwgLe(flags, 4)}));
}

// A property table holding only a shape name.
inline TDwgBytes DwgNamedOpt(const std::u16string& name) {
  // An empty name still yields a table record, but with a count of zero properties in the upper
  // bits of the first word and no body.
  if (name.empty()) return EscherBytes(0x3, 0xF00B, {});
  TDwgBytes text;
  // The terminating zero is part of the stored text and of its length, so a two-letter name takes
  // six bytes.
  for (char16_t c : name + u'\0') {
    text.push_back(static_cast<std::uint8_t>(c));
    text.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  // 0x13 is version 3 with a count of one property. The entry word 0xC380 is property 896 (0x380)
  // with the two top flag bits set, so the four bytes after it hold the text's byte length and the
  // text itself follows the entry.
  return EscherBytes(0x13, 0xF00B,
                     Concat({DwgLe(0xC380, 2), DwgLe(static_cast<std::uint32_t>(text.size()), 4), text}));
}

// The four zero words between the cell numbers are the offsets inside the cells, so both corners
// lie exactly on cell corners. The body is 18 bytes: nine words of two bytes.
inline TDwgBytes DwgAnchor(std::uint16_t col1, std::uint16_t row1, std::uint16_t col2, std::uint16_t row2) {
  return EscherBytes(0x0, 0xF010,
                     Concat({DwgLe(2, 2), DwgLe(col1, 2), DwgLe(0, 2), DwgLe(row1, 2), DwgLe(0, 2),
                             DwgLe(col2, 2), DwgLe(0, 2), DwgLe(row2, 2), DwgLe(0, 2)}));
}

inline TDwgBytes DwgChildAnchor() { return EscherBytes(0x0, 0xF00F, TDwgBytes(16, 0)); }
inline TDwgBytes DwgClientData() { return EscherBytes(0x0, 0xF011, {}); }
inline TDwgBytes DwgClientTextbox() { return EscherBytes(0x0, 0xF00D, {}); }

// A top-level shape gets a cell anchor from column 1, row 1 to column 3, row 5. A shape inside a
// group gets flag 0x2 and a child anchor of zeros instead, so top must match where the bytes are
// placed. The extra bytes go inside the shape container after the anchor, which is the place for
// client data or a text box.
inline TDwgBytes DwgShape(std::uint32_t id, const std::u16string& name, bool top, TDwgBytes extra = {}) {
  return EscherBytes(0xF, 0xF004,
                     Concat({DwgSp(id, 0x800 | (top ? 0 : 0x2)), DwgNamedOpt(name),
                             top ? DwgAnchor(1, 1, 3, 5) : DwgChildAnchor(), extra}));
}

// A group: its own shape (with an anchor when it is a top-level object), then its members.
inline TDwgBytes DwgGroup(std::uint32_t id, bool top, std::initializer_list<TDwgBytes> members) {
  TDwgBytes own = EscherBytes(0xF, 0xF004,
                              Concat({EscherBytes(0x1, 0xF009, TDwgBytes(16, 0)), DwgSp(id, 0x801),
                                      top ? DwgAnchor(0, 0, 10, 20) : DwgChildAnchor()}));
  TDwgBytes body = own;
  // Members are appended after the group's own shape container as its siblings, not inside it. The
  // group's shape therefore has to come first in the 0xF003 container.
  for (const TDwgBytes& m : members) body.insert(body.end(), m.begin(), m.end());
  return EscherBytes(0xF, 0xF003, body);
}

// The drawing container with its patriarch holding the objects.
inline TDwgBytes DwgDrawing(std::initializer_list<TDwgBytes> objects) {
  // Shape 1024 has flags 0x5, group plus patriarch, and no anchor. The objects follow it in the
  // same 0xF003 container, which is the drawing container's single child.
  TDwgBytes patriarch =
      EscherBytes(0xF, 0xF004, Concat({EscherBytes(0x1, 0xF009, TDwgBytes(16, 0)), DwgSp(1024, 0x5)}));
  for (const TDwgBytes& o : objects) patriarch.insert(patriarch.end(), o.begin(), o.end());
  return EscherBytes(0xF, 0xF002, EscherBytes(0xF, 0xF003, patriarch));
}

class TDwgClientAtoms : public tabulon::IEscherClientRecords {
 public:
  std::unique_ptr<tabulon::TEscherRecord> Create(const tabulon::TEscherRecordHeader& header,
                                                 const tabulon::TEscherLoadContext& context,
                                                 tabulon::TEscherContainerRecord* parent) override {
    // Only the text box id is told apart; whatever other header the loader passes here becomes a
    // client data record. The caller receives ownership, while parent is just handed on.
    if (header.Id == tabulon::kEscherClientTextboxId)
      return std::make_unique<tabulon::TEscherClientTextBoxRecord>(header, context.GroupCache,
                                                                   context.DwgCache, parent);
    return std::make_unique<tabulon::TEscherClientDataRecord>(header, context.GroupCache, context.DwgCache,
                                                              parent);
  }
};

// The bundle outlives the tree; the tree goes first with its records' upkeep running.
struct TDwg {
  // Members are destroyed in reverse order, so Roots must stay declared after Cache and Atoms.
  tabulon::TEscherDwgCache Cache;
  TDwgClientAtoms Atoms;
  tabulon::TEscherRecordList Roots;

  explicit TDwg(const TDwgBytes& bytes) {
    // The context is a local that carries pointers to this object's own members. Its GroupCache
    // keeps the default, so these drawings load without a group cache set here.
    tabulon::TEscherLoadContext context;
    context.DwgCache = &Cache;
    context.ClientRecords = &Atoms;
    tabulon::LoadEscherRecords(bytes, context, Roots);
  }
};

// OBJ or TXO client data with the fields the caches read and write.
class TFakeObj : public tabulon::TBaseClientData {
 public:
  TFakeObj(std::int32_t id, std::int32_t objectType, tabulon::TClientType kind = tabulon::TClientType::Obj)
      : Id(id), Type(objectType), Kind(kind) {}
  std::int32_t GetId() const override { return Id; }
  void SetId(std::int32_t id) override { Id = id; }
  // Only the constructor's three values plus First, NextId, Link and Bytes carry over. Text,
  // alignment, rotation, check state and the recorded offsets start at their defaults in the copy,
  // and Copied tells the copy from its source.
  std::unique_ptr<tabulon::TBaseClientData> DoCopyTo(tabulon::TSheetInfo&) const override {
    auto copy = std::make_unique<TFakeObj>(Id, Type, Kind);
    copy->First = First;
    copy->NextId = NextId;
    copy->Link = Link;
    copy->Bytes = Bytes;
    copy->Copied = true;
    return copy;
  }
  // The maximum is raised before it is taken: with maxId 7 the object becomes 8 and the caller's
  // counter is left at 8, ready for the next object.
  void ArrangeId(std::int32_t& maxId) override { Id = ++maxId; }
  void Clear() override {}
  void LoadFromStream(tabulon::TBaseRecordLoader&, tabulon::TWorkbookGlobals&,
                      std::unique_ptr<tabulon::TBaseRecord>) override {}
  void SaveToStream(tabulon::IDataStream& stream, tabulon::TSaveData& saveData) override;
  std::int64_t TotalSize() const override { return static_cast<std::int64_t>(Bytes.size()); }
  // Keeps just the last offset, whereas ArrangeInsertRange adds up the rows over its calls.
  void ArrangeCopyRange(std::int32_t rowOffset, std::int32_t, tabulon::TSheetInfo&) override {
    CopyRowOffset = rowOffset;
  }
  void ArrangeInsertRange(const tabulon::TXlsCellRange&, std::int32_t rowCount, std::int32_t,
                          tabulon::TSheetInfo&) override {
    InsertedRows += rowCount;
  }
  void ArrangeMoveRange(const tabulon::TXlsCellRange&, std::int32_t, std::int32_t,
                        tabulon::TSheetInfo&) override {}
  void ArrangeCopySheet(tabulon::TSheetInfo&) override {}
  void UpdateDeletedRanges(tabulon::TDeletedRanges&) override {}
  tabulon::TClientType ObjRecord() const override { return Kind; }
  std::int32_t ObjectType() const override { return Type; }
  bool GetRbFirstInGroup() const override { return First; }
  void SetRbFirstInGroup(bool value) override { First = value; }
  std::int32_t GetRbNextId() const override { return NextId; }
  void SetRbNextId(std::int32_t value) override { NextId = value; }
  void SetCheckbox(std::int32_t state) override { Checked = state; }
  tabulon::TClientCellLink GetObjectLink() const override { return Link; }
  void SetObjectLink(const tabulon::TClientCellLink& link) override { Link = link; }
  // Moves the link rather than copying it: the target gets it and this object ends with none.
  // Without a link the target is left untouched. The target must itself be a TFakeObj, since the
  // cast is unchecked.
  void RemoveObjectFmlas(tabulon::TBaseClientData& target) override {
    if (!Link.HasLink) return;
    static_cast<TFakeObj&>(target).Link = Link;
    Link = {};
  }
  std::int32_t GetTxoHAlign() const override { return HAlign; }
  void SetTxoHAlign(std::int32_t value) override { HAlign = value; }
  std::int32_t GetTxoRotation() const override { return Rotation; }
  tabulon::TRichString GetText(tabulon::TExcelFile*) const override { return Text; }
  void SetText(const tabulon::TRichString& text, tabulon::TExcelFile*) override { Text = text; }
  bool IsOleObject() const override { return OleObject; }
  void SetTxoRotation(std::int32_t value) override { Rotation = value; }

  std::int32_t Id;
  std::int32_t Type;
  tabulon::TClientType Kind;
  bool First = false;
  std::int32_t NextId = 0;
  // Stays at -1 until SetCheckbox is called, so a test can tell an untouched object from one set
  // to 0.
  std::int32_t Checked = -1;
  tabulon::TClientCellLink Link;
  std::int32_t HAlign = 0;
  std::int32_t Rotation = 0;
  bool Copied = false;
  bool OleObject = false;
  tabulon::TRichString Text;
  std::int32_t CopyRowOffset = 0;
  std::int32_t InsertedRows = 0;
  // Written as the record's bytes; the list-box height the save handed over.
  std::vector<std::uint8_t> Bytes;
  double SavedListBoxHeight = -1;
};

}  // namespace drawing_test

namespace drawing_test {

// The height is recorded only when the save data says list box, so SavedListBoxHeight remains -1
// otherwise. Empty Bytes write nothing, which agrees with TotalSize returning 0.
inline void TFakeObj::SaveToStream(tabulon::IDataStream& stream, tabulon::TSaveData& saveData) {
  if (saveData.IsListBox) SavedListBoxHeight = saveData.ListBoxHeight;
  if (!Bytes.empty()) stream.WriteRaw(Bytes, static_cast<std::int32_t>(Bytes.size()));
}

}  // namespace drawing_test
