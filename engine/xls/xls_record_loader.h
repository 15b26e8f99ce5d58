#pragma once
// The loader of the binary workbook stream (records of the 97-2003 format): reads headers and
// bodies, decrypts them after FILEPASS, gathers continuation pieces, builds each record by the
// identifier table (record_ids.def) and hands it to the dispatcher.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/model/record_loader.h"

namespace tabulon {

class TOle2File;
class TBorderList;
class TPatternList;

// The bytes a loader reads from: the workbook stream of a compound file, or memory.
class IXlsRecordStream {
 public:
  virtual ~IXlsRecordStream() = default;
  // Past the end: the stream's read error.
  virtual void Read(std::uint8_t* buffer, std::int32_t count) = 0;
  virtual std::int64_t Get_Position() = 0;
  virtual std::int64_t Get_Length() = 0;
  // A position before the current one: adapter error 4.
  virtual void SeekForward(std::int64_t position) = 0;
};

// Over a compound file whose workbook stream is selected; the file stays the caller's, and nothing
// else reads it while the stream is in use: the stream reads ahead in large pieces, as records are
// mostly a few bytes and each read of the file looks its sector up.
class TOle2RecordStream final : public IXlsRecordStream {
 public:
  explicit TOle2RecordStream(TOle2File& file) : file_(file) {}
  void Read(std::uint8_t* buffer, std::int32_t count) override;
  std::int64_t Get_Position() override;
  std::int64_t Get_Length() override;
  void SeekForward(std::int64_t position) override;

 private:
  // Makes count unread bytes available, reading at least what the file has up to a piece.
  void ReadAhead(std::size_t count);

  TOle2File& file_;
  // Bytes read from the file and not yet handed out are [at_, end_); the file stands at end_. The
  // buffer is never zero-filled: every byte handed out was read first.
  std::unique_ptr<std::uint8_t[]> ahead_;
  std::size_t capacity_ = 0;
  std::size_t end_ = 0;
  std::size_t at_ = 0;
};

// Over bytes in memory; they must outlive the stream.
class TMemoryRecordStream final : public IXlsRecordStream {
 public:
  explicit TMemoryRecordStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  void Read(std::uint8_t* buffer, std::int32_t count) override;
  std::int64_t Get_Position() override { return position_; }
  std::int64_t Get_Length() override { return static_cast<std::int64_t>(bytes_.size()); }
  void SeekForward(std::int64_t position) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

class TXlsRecordLoader : public TBinRecordLoader {
 public:
  // stream, borders and fills are not owned. Without borders and fills XF records raise the
  // internal error (the template's sheets hold none).
  TXlsRecordLoader(IXlsRecordStream& stream, const TRecordLoaderContext& context,
                   std::unique_ptr<TEncryptionData> encryption, TBorderList* borders, TPatternList* fills);
  ~TXlsRecordLoader() override;

  std::int32_t Get_GridSize() const override { return 1; }
  void LoadRecord(TRCX* rcx, bool inGlobals) override;
  using TBaseRecordLoader::LoadRecord;
  void LoadUnsupportedRecord(TMiscRecordList& list, std::int32_t& depth) override;
  void ReadHeader() override;
  std::unique_ptr<TBaseRecord> LoadChartRecord(TRCX* rcx) override;
  bool ReadsCharts() const override { return true; }
  std::unique_ptr<TxBaseRecord> LoadxBaseRecord() override;
  std::unique_ptr<TBaseRecord> LoadDrawingRecord() override;
  std::unique_ptr<TBOFRecord> LoadBOFRecord() override;
  std::unique_ptr<TBaseRecord> LoadCellForChartRecord(TRCX& rcx) override;
  // Fewer than 4 bytes left.
  bool Get_Eof() override;
  void MoveToSheet(std::int32_t index, TWorkbookGlobals& globals) override;

  // The drawing that first starts: MSODRAWING, OBJ, TXO and their continuations raw up to the
  // first record of another kind; an embedded chart whole from its BOF to the matching EOF.
  std::vector<std::unique_ptr<TxBaseRecord>> LoadDrawingRun(std::unique_ptr<TxBaseRecord> first);

  // A raw chart record above 0x1000, else a raw record; both take the chain over.
  static std::unique_ptr<TxBaseRecord> CreateUnknownRecord(std::int32_t id, std::vector<std::uint8_t> data,
                                                           std::unique_ptr<TContinueRecord>& chain);

  struct TReadRecord {
    std::int32_t Id = 0;
    std::vector<std::uint8_t> Data;
    std::unique_ptr<TContinueRecord> Chain;
  };

 protected:
  TReadRecord ProcessHeader(TRCX* rcx);
  // Builds and dispatches a record whose body has the layout of this format (the readers of older
  // formats convert their bodies first).
  void LoadBiff8Record(TReadRecord& r, TRCX* rcx, bool inGlobals);
  void NextHeader();
  void LoadRCX(TRCX* rcx, std::span<const std::uint8_t> body) const;
  // Frees unused continuations and tells the dispatcher the identifier.
  void Finish(std::int32_t id);
  IXlsRecordStream& Get_Stream() const { return stream_; }

 private:
  std::unique_ptr<TContinueRecord> LoadContinues();
  std::vector<std::uint8_t> ReadBody(std::int32_t id, bool keepBoundSheetOffset);
  void Dispatch(char side, bool inGlobals, std::unique_ptr<TBaseRecord> record, TRCX* rcx);
  void LoadOwn(TReadRecord& r, TRCX* rcx, bool inGlobals);
  // A chart data link: parsed from its body and the pieces that follow it.
  std::unique_ptr<TBaseRecord> LoadChartLink(TReadRecord& r);
  void LoadCell(TReadRecord& r, TRCX* rcx);

  IXlsRecordStream& stream_;
  TBorderList* borders_;
  TPatternList* fills_;
  class TXFMapView;
  std::unique_ptr<TXFMapView> xfMapView_;
  // FORMULA bodies are read only as spans: one buffer serves them all instead of one allocation each.
  // Empty while a body is out of it (a read nested in a formula's load allocates its own).
  std::vector<std::uint8_t> formulaBody_;
};

}  // namespace tabulon
