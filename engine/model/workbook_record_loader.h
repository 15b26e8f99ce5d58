#pragma once
// What the workbook's load loop asks of a binary record loader beyond what the globals and a sheet
// ask: the header of the next record, the BOF of the next section, seeking to a sheet's BOF, and
// the virtual-mode reader that picks which sheets are read. The binary readers implement it (the
// names and signatures are those of their loaders).
#include <cstdint>
#include <memory>
#include <string>

#include "engine/records/base_record.h"

namespace tabulon {

class TBOFRecord;
class TEncryptionData;
class TWorkbookGlobals;

// The virtual-mode reader as the load loop drives it.
class IWorkbookVirtualReader {
 public:
  virtual ~IWorkbookVirtualReader() = default;
  // Fires the start event; the handler chooses the first sheet to read, or none.
  virtual void StartReading() = 0;
  // No further sheet is to be read.
  virtual bool Get_Finished() const = 0;
  // The current sheet is to be left (or reading is finished).
  virtual bool Get_StopReading() const = 0;
  // The sheet reading continues with; empty for none.
  virtual std::u16string Get_NextSheetName() const = 0;
  // Clears the mark that leaves the current sheet.
  virtual void ClearStopped() = 0;
  // Reports the cell held so far; nextSheetIndex is the 0-based sheet that comes next.
  virtual void Flush(std::int32_t nextSheetIndex) = 0;
};

class TWorkbookRecordLoader : public TSheetRecordLoader, public TGlobalsRecordLoader {
 public:
  // Reads the next 4-byte header; it stays readable through Get_RecordHeader.
  virtual void ReadHeader() = 0;
  virtual const TRecordHeader& Get_RecordHeader() const = 0;
  // No further header in the stream.
  virtual bool Get_Eof() = 0;
  // Reads the next record; null when it is not a BOF.
  virtual std::unique_ptr<TBOFRecord> LoadBOFRecord() = 0;
  // A new sheet begins: the virtual reader forgets the array formulas of the last one.
  virtual void SwitchSheet() = 0;
  // Positions the stream at the BOF of the 0-based sheet, as its BOUNDSHEET says.
  virtual void MoveToSheet(std::int32_t sheetIndex, TWorkbookGlobals& globals) = 0;
  virtual void Set_CurrentSheetIndex(std::int32_t index) = 0;
  // Null unless HasVirtualReader.
  virtual IWorkbookVirtualReader* Get_VirtualReader() = 0;
  // The stream's encryption state: its engine is set, and its password the one that opened the
  // file, when the file was encrypted.
  virtual TEncryptionData& Get_Encryption() = 0;
  // Whether chart sheets are read into chart models; the older formats keep them as read.
  virtual bool ReadsCharts() const { return false; }
};

}  // namespace tabulon
