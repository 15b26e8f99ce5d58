#pragma once
// The record loaders of the binary workbook readers: the abstract loader every reader implements,
// the binary base that owns the record dispatcher, the position information a section hands in
// for cell records, and the dispatcher's interface as the loaders call it.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/model/workbook_record_loader.h"
#include "engine/records/base_record.h"
#include "engine/records/base_record_list.h"

namespace tabulon {

class TBOFRecord;
class TBaseRowColRecord;
class TMultipleValueRecord;
class TBiff8XFMap;
class TSST;
class TEncryptionData;
class TNameRecordList;
class TFormatRecordList;
class TFunctionCache;
class TExcelFile;

// The row, column and format index of the cell record being read.
class TRCX : public TTabulonObject {
 public:
  std::int32_t Row = 0;
  std::int32_t Col = 0;
  std::int32_t XF = 0;
};

// The loader's view of the virtual-mode reader.
class IVirtualReaderControl {
 public:
  virtual ~IVirtualReaderControl() = default;
  virtual bool Get_StopReading() const = 0;
  // A new sheet begins.
  virtual void ClearSheet() = 0;
};

// Where the loaders send what they read; the dispatcher decides where each record belongs. A
// record handed over belongs to the dispatcher, also when it raises: shared cell values (the blank
// record, a shared string entry) must be given up with TBaseRecord::ReleaseRec, never deleted.
class IRecordDispatcher {
 public:
  virtual ~IRecordDispatcher() = default;

  virtual void PushCurrentSheet(TSheet* sheet) = 0;
  virtual void PopCurrentSheet() = 0;
  virtual void EndReadingConditionalFormats() = 0;
  virtual void SetWorkbookLoader(TCoreWorkbookLoader* loader) = 0;
  // The identifier of the record just dispatched: during a dispatch it names the one before.
  virtual void SetLastId(std::int32_t id) = 0;

  // A record the table builds, for the globals or the current sheet. rcx is null when the section
  // passed none.
  virtual void LoadIntoWorkbook(std::unique_ptr<TBaseRecord> record) = 0;
  virtual void LoadIntoSheet(std::unique_ptr<TBaseRecord> record, TRCX* rcx) = 0;
  // A FORMULA body. The default reads the record and hands it to LoadIntoSheet; a dispatcher that
  // keeps the sheet's shared formulas may let a cell of one share its tokens without reading them.
  virtual void LoadFormulaIntoSheet(std::span<const std::uint8_t> body, TRCX* rcx, TExcelFile* xls,
                                    TFunctionCache* cache);
  // A cell value at rcx: BLANK (the shared blank record), NUMBER, RK, BOOLERR, LABEL, RSTRING and
  // LABELSST (the shared string entry, one reference taken).
  virtual void LoadCellIntoSheet(TRCX& rcx, std::unique_ptr<TBaseRowColRecord> value) = 0;
  virtual void LoadMulCellIntoSheet(TRCX& rcx, std::unique_ptr<TMultipleValueRecord> record) = 0;
  // The body of a record the model keeps as a value (also TEMPLATE, empty, and a protected-range
  // FEAT without continuations).
  virtual void LoadValueIntoWorkbook(std::int32_t id, std::span<const std::uint8_t> body) = 0;
  virtual void LoadValueIntoSheet(std::int32_t id, std::span<const std::uint8_t> body, TRCX* rcx) = 0;
  // An identifier the tables do not list, kept as read.
  virtual void LoadBaseRecordIntoWorkbook(std::unique_ptr<TxBaseRecord> record) = 0;
  virtual void LoadBaseRecordIntoSheet(std::unique_ptr<TxBaseRecord> record) = 0;
  // A sheet's kept drawing: MSODRAWING up to the first record of another kind, embedded charts
  // whole from their BOF to the matching EOF, every record raw and in file order.
  virtual void LoadDrawingIntoSheet(std::vector<std::unique_ptr<TxBaseRecord>> run) = 0;
  // Whether the current sheet reads its drawings into its drawing model (a chart's header and
  // footer pictures stay as read). The default keeps them.
  virtual bool SheetDrawingModelled() const { return false; }
  // The first MSODRAWING (or, with headerImages, 0x0866) of the current sheet's drawing stream: the
  // sheet's drawing reads the stream from there. The default raises the internal error.
  virtual void LoadSheetDrawing(std::unique_ptr<TxBaseRecord> first, bool headerImages);
  // The column formats of the oldest worksheet files, from firstCol on: an entry above 0 is the
  // cell format of its column. Only their reader calls it; the others raise the internal error.
  virtual void LoadTColumnDefaultRecordIntoSheet(std::int32_t firstCol, std::span<const std::int32_t> xfs);
};

// What a binary loader reads with, besides its stream. Pointers are not owned and may be null
// where the note says so.
struct TRecordLoaderContext {
  TSST* SST = nullptr;
  TExcelFile* Xls = nullptr;
  // Null: file XF numbers pass unchanged.
  TBiff8XFMap* XFMap = nullptr;
  TNameRecordList* Names = nullptr;
  TFormatRecordList* Formats = nullptr;
  TFunctionCache* FunctionCache = nullptr;
  // Null outside virtual mode.
  IVirtualReaderControl* VirtualReader = nullptr;
  std::int32_t BiffVersion = 0;
};

// The loader as the workbook's load loop, the globals and the sheets drive it.
class TBaseRecordLoader : public TWorkbookRecordLoader {
 public:
  // Takes the encryption data over (a fresh one when null).
  TBaseRecordLoader(const TRecordLoaderContext& context, std::unique_ptr<TEncryptionData> encryption);
  ~TBaseRecordLoader() override;

  // 0: 16384 by 256, 1: 65536 by 256, 2: the engine's full grid.
  virtual std::int32_t Get_GridSize() const = 0;
  // Reads the next record and dispatches it; inGlobals picks the globals for records that may
  // stand on either side.
  virtual void LoadRecord(TRCX* rcx, bool inGlobals) = 0;
  void LoadRecord(bool inGlobals) { LoadRecord(nullptr, inGlobals); }
  // The next record raw into list for a section kept opaque: BOF raises depth, EOF lowers it.
  virtual void LoadUnsupportedRecord(TMiscRecordList& list, std::int32_t& depth) = 0;
  void ReadHeader() override = 0;
  virtual bool HasMultipleSheets() const { return true; }
  // The next record of a chart substream, undispatched.
  virtual std::unique_ptr<TBaseRecord> LoadChartRecord(TRCX* rcx) = 0;
  // OBJ (a TObjRecord) or TXO (a TTXORecord with its chain); none for any other record, which is
  // read and dropped.
  virtual std::unique_ptr<TBaseRecord> LoadDrawingRecord() = 0;
  // A BOF; none for any other record, which is read and dropped.
  std::unique_ptr<TBOFRecord> LoadBOFRecord() override = 0;
  void SetWorkbookLoader(TCoreWorkbookLoader* loader) override {}
  // A cached chart cell; none for any other record. Loaders without chart cells: internal error.
  virtual std::unique_ptr<TBaseRecord> LoadCellForChartRecord(TRCX& rcx);

  // The header of the next record, read and not yet consumed.
  const TRecordHeader& Get_RecordHeader() const override { return header_; }

  // TGlobalsRecordLoader.
  std::int32_t NextRecordId() const override { return header_.Id; }
  void LoadGlobalsRecord() override { LoadRecord(nullptr, true); }
  std::uint32_t Get_XFChecksum() const override { return xfCrc_; }
  std::int32_t Get_XFCount() const override { return xfCount_; }
  std::int32_t Get_BiffVersionSetting() const override { return context_.BiffVersion; }
  TEncryptionData& Get_Encryption() override { return *encryption_; }
  const TRecordLoaderContext& Get_Context() const { return context_; }

  // TSheetRecordLoader.
  bool HasVirtualReader() const override { return context_.VirtualReader != nullptr; }
  bool Get_StopReading() override;
  void PushCurrentSheet(TSheet* sheet) override {}
  void PopCurrentSheet() override {}
  void EndReadingConditionalFormats() override {}

 protected:
  TRecordLoaderContext context_;
  std::unique_ptr<TEncryptionData> encryption_;
  TRecordHeader header_;
  std::uint32_t xfCrc_ = 0;
  std::int32_t xfCount_ = 0;
};

class TBinRecordLoader : public TBaseRecordLoader {
 public:
  TBinRecordLoader(const TRecordLoaderContext& context, std::unique_ptr<TEncryptionData> encryption);
  ~TBinRecordLoader() override;

  // The dispatcher is made by its own code over this loader: attach it before the first record.
  void AttachDispatcher(std::unique_ptr<IRecordDispatcher> dispatcher);
  // Internal error while none is attached.
  IRecordDispatcher& Get_Dispatcher() const;
  bool HasDispatcher() const { return dispatcher_ != nullptr; }

  void SetWorkbookLoader(TCoreWorkbookLoader* loader) override;
  // Each pushed sheet gets position information of its own for LoadRecordIntoSheet.
  void PushCurrentSheet(TSheet* sheet) override;
  void PopCurrentSheet() override;
  void EndReadingConditionalFormats() override;
  void LoadRecordIntoSheet() override;

  virtual void FinishLoading(TWorkbookGlobals& globals) {}
  virtual void AfterLoaded() {}
  // Tells the virtual reader that a new sheet begins.
  void SwitchSheet() override;
  void Set_CurrentSheetIndex(std::int32_t index) override { CurrentSheetIndex = index; }
  // The virtual reader as the load loop drives it; null outside virtual mode.
  IWorkbookVirtualReader* Get_VirtualReader() override;

  // Set by the load loop before each section: the number of sheets already loaded.
  std::int32_t CurrentSheetIndex = -1;

 private:
  std::unique_ptr<IRecordDispatcher> dispatcher_;
  std::vector<std::unique_ptr<TRCX>> positions_;
};

}  // namespace tabulon
