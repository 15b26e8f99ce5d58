#pragma once
// Shapes in the record tree: the shape container with links to its special children, the shape
// record (type, id, flags), group containers (the first of a drawing is its patriarch), and the
// group and child rectangles.
#include <array>
#include <cstdint>

#include "engine/drawing/escher_record.h"

namespace tabulon {

class TEscherSpRecord;
class TEscherChildAnchorRecord;
class TEscherBaseClientAnchorRecord;
class TBaseClientData;

inline constexpr std::int32_t kEscherSpgrContainerId = 0xF003;
inline constexpr std::int32_t kEscherSpContainerId = 0xF004;
inline constexpr std::int32_t kEscherSpgrId = 0xF009;
inline constexpr std::int32_t kEscherSpId = 0xF00A;
inline constexpr std::int32_t kEscherChildAnchorId = 0xF00F;
inline constexpr std::int32_t kEscherClientDataId = 0xF011;
inline constexpr std::int32_t kObjTypeComment = 25;

// While one lives on this thread, the record trees it saves do not change: a group container keeps
// the size it computed, instead of the header of each level above walking the group again.
class TEscherSavePass {
 public:
  TEscherSavePass();
  ~TEscherSavePass();
  TEscherSavePass(const TEscherSavePass&) = delete;
  TEscherSavePass& operator=(const TEscherSavePass&) = delete;
  // The pass in force on this thread; 0 outside one.
  static std::uint32_t Current();

 private:
  std::uint32_t previous_;
};

// A ClientData or ClientTextbox atom: the record that carries an object record of the binary format
// (its OBJ or TXO) as client data.
class TEscherClientRecord : public TEscherDataRecord {
 public:
  using TEscherDataRecord::TEscherDataRecord;
  // Null until the object record is assigned.
  virtual TBaseClientData* ClientData() const = 0;
  const TEscherClientRecord* AsClientRecord() const override { return this; }

 protected:
  TEscherClientRecord(const TEscherClientRecord& source) : TEscherDataRecord(source) {}
};

class TEscherSpContainerRecord : public TEscherContainerRecord {
 public:
  using TEscherContainerRecord::TEscherContainerRecord;
  ~TEscherSpContainerRecord() override { ContainedRecords.Clear(); }

  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // A chart that exists only in the Open XML format is left out of the binary format.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override;
  std::int64_t TotalSizeNoSplit() const override;
  TEscherSpContainerRecord* AsSpContainer() override { return this; }
  using TEscherRecord::AsSpContainer;

  // The first row of the client anchor, 0 without one.
  std::int32_t Get_Row() const;
  // The client data of the shape's ClientData atom (its OBJ), or null.
  TBaseClientData* ObjData() const;
  // The shape's OBJ holds a chart that exists only in the Open XML format.
  bool IsXlsxChart() const;

  // Links to own children, not owned; each child sets and clears its link.
  TEscherSpRecord* SP = nullptr;
  TEscherRecord* Opt = nullptr;
  TEscherBaseClientAnchorRecord* ClientAnchor = nullptr;
  TEscherChildAnchorRecord* ChildAnchor = nullptr;

 protected:
  TEscherSpContainerRecord(const TEscherSpContainerRecord& source) : TEscherContainerRecord(source) {}

 private:
  // The ClientData atom ObjData found, kept until the children change: a save asks for it several
  // times per shape.
  mutable const TEscherClientRecord* objAtom_ = nullptr;
  // A note's shape holds five records: shape, properties, anchor, client data and text box.
  TEscherFirstChildren<5> firstChildren_{ContainedRecords};
};

class TEscherSpgrContainerRecord : public TEscherContainerRecord {
 public:
  // The first group container of a drawing becomes its patriarch.
  TEscherSpgrContainerRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                             TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  ~TEscherSpgrContainerRecord() override;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  std::int64_t TotalSizeNoSplit() const override;
  // A plan that counts the group's bytes keeps them as its size for the pass: the writing of the
  // headers above the group then does not walk the group again, cold, before writing it.
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override;

 private:
  TEscherSpgrContainerRecord(const TEscherSpgrContainerRecord& source) : TEscherContainerRecord(source) {}
  void KeepPassSize(std::int64_t total) const;

  // The size computed in save pass sizePass_ (0: none).
  mutable std::int32_t passSize_ = 0;
  mutable std::uint32_t sizePass_ = 0;
};

class TEscherSpRecord : public TEscherDataRecord {
 public:
  static constexpr std::uint32_t kGroup = 0x1, kChild = 0x2, kPatriarch = 0x4, kFlipV = 0x80,
                                 kHasAnchor = 0x200, kHasShapeType = 0x800;

  // Loader form: enters the shape cache and becomes its container's SP.
  TEscherSpRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                  TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  // A search key by shape id, in no tree and no cache.
  explicit TEscherSpRecord(std::int64_t shapeId);
  TEscherSpRecord(std::int32_t pre, std::int64_t shapeId, TEscherDwgGroupCache* groupCache,
                  TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent, bool group, bool child,
                  bool patriarch, bool hasShapeType, bool hasAnchor);
  ~TEscherSpRecord() override;

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // A body under 8 bytes raises XlsErr 20.
  void LoadBiff8(std::span<const std::uint8_t> body) override;
  // The engine's own shape types from 1000 on are written under file types, then restored.
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;

  // The id is the body's first four bytes. Once the shape registered, they are written only here
  // or by its load (which ends in LoadBiff8): both tell the drawing's shape list, which keeps each
  // id beside its shape.
  std::int64_t Get_ShapeId() const;
  void Set_ShapeId(std::int64_t value);
  std::uint32_t Get_Flags() const;
  void Set_Flags(std::uint32_t value);
  std::int32_t Get_ShapeType() const { return Instance(); }

 private:
  TEscherSpRecord(const TEscherSpRecord& source) : TEscherDataRecord(source) {}
  void Init();
  // In the drawing's shape list: held in the base's own bits, so that the record is no larger than
  // its base.
  bool Registered() const { return (ownBits_ & kRegisteredBit) != 0; }

  static constexpr std::uint8_t kRegisteredBit = 1;
};

// Four signed rectangle edges, clamped to 32 bits when written.
class TEscherBaseChildAnchorRecord : public TEscherRecord {
 public:
  TEscherBaseChildAnchorRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                               TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  // A complete group shape record (version 1, type 0xF009).
  TEscherBaseChildAnchorRecord(TEscherDwgGroupCache* groupCache, TCoreEscherDwgCache* dwgCache,
                               TEscherContainerRecord* parent, std::int64_t left, std::int64_t top,
                               std::int64_t width, std::int64_t height);

  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;
  // The gathered body: four 32-bit values, sign-extended; under 16 bytes raises XlsErr 20. Bytes
  // past the four values are kept and written back.
  void LoadBiff8(std::span<const std::uint8_t> body) override;
  void SaveToStream(IDataStream& stream, TSaveData& saveData, TBreakList* breaks) override;
  std::int64_t TotalSizeNoSplit() const override { return kEscherHeaderSize + std::int64_t{TotalDataSize}; }
  void SplitRecords(std::int32_t context, std::int32_t& nextPos, std::int32_t extraLen,
                    std::int32_t continueId, TBreakList* breaks, std::int32_t& pendingId,
                    std::int64_t& realPos) override;
  std::int32_t CompareRec(const TEscherRecord& other) const override;

  std::array<std::int64_t, 4> Get_Bounds64() const { return {Left, Top, Right, Bottom}; }
  static std::array<std::int32_t, 4> MakeBounds(const std::array<std::int64_t, 4>& bounds);

  std::int64_t Left = 0;
  std::int64_t Top = 0;
  std::int64_t Right = 0;
  std::int64_t Bottom = 0;

 protected:
  TEscherBaseChildAnchorRecord(const TEscherBaseChildAnchorRecord& source);
  void SetRect(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height);

 private:
  std::vector<std::uint8_t> tail_;
};

class TEscherSpgrRecord : public TEscherBaseChildAnchorRecord {
 public:
  using TEscherBaseChildAnchorRecord::TEscherBaseChildAnchorRecord;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;

 private:
  TEscherSpgrRecord(const TEscherSpgrRecord& source) : TEscherBaseChildAnchorRecord(source) {}
};

class TEscherChildAnchorRecord : public TEscherBaseChildAnchorRecord {
 public:
  // Loader form: becomes its container's ChildAnchor.
  TEscherChildAnchorRecord(const TEscherRecordHeader& header, TEscherDwgGroupCache* groupCache,
                           TCoreEscherDwgCache* dwgCache, TEscherContainerRecord* parent);
  ~TEscherChildAnchorRecord() override;
  // A complete child anchor (version 0, type 0xF00F).
  static std::unique_ptr<TEscherChildAnchorRecord> CreateFromData(TEscherDwgGroupCache* groupCache,
                                                                  TCoreEscherDwgCache* dwgCache,
                                                                  TEscherContainerRecord* parent,
                                                                  std::int64_t left, std::int64_t top,
                                                                  std::int64_t width, std::int64_t height);

  std::unique_ptr<TEscherRecord> DoCopyTo(std::int32_t rowOffset, std::int32_t colOffset,
                                          TCoreEscherDwgCache* newDwgCache,
                                          TEscherDwgGroupCache* newGroupCache,
                                          TSheetInfo& sheetInfo) override;
  std::unique_ptr<TEscherRecord> MemberwiseClone() const override;

 private:
  TEscherChildAnchorRecord(const TEscherChildAnchorRecord& source) : TEscherBaseChildAnchorRecord(source) {}
  void Link();
};

}  // namespace tabulon
