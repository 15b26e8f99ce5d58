/*
 * Files each record of the workbook globals into the part of TWorkbookGlobals that keeps it. Full
 * records come through LoadIntoWorkbook, which switches on the identifier, then tries identifier
 * ranges, and last falls back to a general list, so an unknown record is kept and not dropped.
 * Simple settings come as raw bytes through LoadValueIntoWorkbook, where an unknown identifier is
 * an error instead. Some branches depend on what was read before: the interface flag, the
 * supporting books and an empty string table.
 */
#include "engine/core/xls_messages.h"
#include "engine/drawing/drawing_group.h"
#include "engine/formula/name_record.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/extern_name_record.h"
#include "engine/model/name_record_list.h"
#include "engine/model/references.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/supbook_record.h"
#include "engine/model/workbook_globals.h"
#include "engine/model/workbook_loader.h"
#include "engine/records/calc_option_records.h"
#include "engine/records/carried_records.h"
#include "engine/records/page_setup_records.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/storage/protection_records.h"
#include "engine/styles/dxf_records.h"
#include "engine/styles/font_records.h"
#include "engine/styles/format_records.h"
#include "engine/styles/palette_record.h"
#include "engine/styles/style_records.h"
#include "engine/styles/theme_record.h"
#include "engine/styles/xf_ext_records.h"
#include "engine/styles/xf_records.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/record_dispatcher_ids.h"

// The workbook side of the dispatcher, apart from the sheet side: the globals' headers and the
// sheet's cannot all meet in one file.
namespace tabulon {

using namespace dispatch;

// --- workbook side ---

void RecordDispatcher::LoadIntoWorkbook(std::unique_ptr<TBaseRecord> record) {
  // The record must not be null, since its identifier is read from it. A branch either stores the
  // record and returns, or breaks with the record still owned here, for the tests after the
  // switch.
  TWorkbookGlobals& g = *globals_;
  // XFCRC answers no record id (it is never kept as a record): known by its class.
  const std::int32_t id =
      dynamic_cast<const TXFCRCRecord*>(record.get()) != nullptr ? kXFCRC : record->Get_GetId();
  switch (id) {
    case kEof:
      g.SetEOF(Take<TEOFRecord>(record));
      return;
    case 0x0085:  // BOUNDSHEET
      g.Get_BoundSheets().AddFromFile(Take<TBoundSheetRecord>(record));
      return;
    case 0x013D:  // TABID
      // Dereferencing what Take returns lends the record for this one call; it is freed at the end
      // of the statement, so the callee must not hold on to its address. The other branches
      // written with a star before Take work the same way.
      g.Get_BoundSheets().AddTabIdFromFile(*Take<TxBaseRecord>(record));
      return;
    case 0x00FC: {  // SST
      auto sst = Take<TSSTRecord>(record);
      // A string table supplied by the loader's context takes precedence over the workbook's own,
      // and the emptiness check below applies to whichever was chosen.
      TSST& table = loader_->Get_Context().SST != nullptr ? *loader_->Get_Context().SST : g.Get_SST();
      // Loading replaces the entries, and cells already loaded point at them.
      if (table.Get_Count() > 0) XlsMessages::ThrowException(XlsErr{4});
      table.Load(*sst);
      return;
    }
    case 0x0031:  // FONT
      g.Get_Fonts().Add(Take<TFontRecord>(record));
      return;
    case 0x041E:  // FORMAT
      g.Get_Formats().SetBucket(Take<TFormatRecord>(record));
      return;
    case 0x00E0:  // XF
      // The map has to be set up before the first XF arrives; it is not created on demand here.
      if (g.XFMap == nullptr) XlsMessages::ThrowException(XlsErr{0});
      g.XFMap->Add(Take<TXFRecord>(record));
      return;
    case 0x088D:  // DXF
      g.Get_DXFs().Add(Take<TDXFRecord>(record));
      return;
    case 0x0293:  // STYLE
      g.Get_Styles().Add(Take<TStyleRecord>(record));
      return;
    case 0x0892:  // STYLEEXT
      g.Get_Styles().AddStyleEx(*Take<TStyleExRecord>(record));
      return;
    case 0x088E:  // TABLESTYLES
    case 0x088F:  // TABLESTYLE
    case 0x0890:  // TABLESTYLEELEMENT
      // The three kinds share one list in order of arrival, and go in without a class check.
      g.TableStyles.Add(std::move(record));
      return;
    case kXFExt:
    case kXFCRC: {
      // Only the globals collect these, for their XF check after the section.
      auto* collector = dynamic_cast<TWorkbookLoader*>(workbookLoader_);
      // workbookLoader_ is null until SetWorkbookLoader is called, and a cast of null gives null,
      // so a missing loader and one of another class both end in XlsErr 4.
      if (collector == nullptr) Invalid();
      if (id == kXFExt) {
        collector->XFExtensions.Add(Take<TXFExtRecord>(record));
      } else {
        const auto crc = Take<TXFCRCRecord>(record);
        // Just these two values outlive the branch; the record is freed when it ends. A second
        // XFCRC would overwrite them.
        collector->XFCount = crc->XFCount;
        collector->XFChecksum = crc->Crc;
      }
      return;
    }
    case 0x0896:  // THEME
      g.SetThemeRecord(Take<TThemeRecord>(record));
      return;
    case kPalette:
      g.Palette = Take<TPaletteRecord>(record);
      return;
    case 0x105C:  // CLRTCLIENT
      g.ClrtClient = std::move(record);
      return;
    case 0x0018:  // NAME
      g.Get_Names().Add(Take<TNameRecord>(record));
      return;
    case 0x0894:  // NAMECMT
      g.Get_Names().AddComment(*Take<TNameCmtRecord>(record));
      return;
    case 0x01AE:  // SUPBOOK
      g.Get_References().AddSupBook(Take<TSupBookRecord>(record));
      return;
    case 0x0017:  // EXTERNSHEET
      g.Get_References().AddExternRef(*Take<TxBaseRecord>(record));
      return;
    case 0x0059:  // XCT
    case 0x005A:  // CRN: the cached cells of the supporting book before them
      // The cells go to the last book added: with three books, to index 2. With none, the record
      // is left untouched and breaks out; neither 0x0059 nor 0x005A matches the tests after the
      // switch, so it lands in OtherRecords.
      if (g.Get_References().Supbooks.Get_Count() > 0) {
        TSupBookRecordList& books = g.Get_References().Supbooks;
        books.Get_Item(books.Get_Count() - 1)->Caches.push_back(Take<TxBaseRecord>(record));
        return;
      }
      break;
    case 0x0023:
    case 0x0223:  // EXTERNNAME
      g.Get_References().AddExternName(Take<TExternNameRecord>(record));
      return;
    case 0x00EB:  // MSODRAWINGGROUP
      g.DrawingGroup->LoadFromStream(*loader_, *Take<TxBaseRecord>(record));
      return;
    case kHFPicture:
      g.HeaderImageGroup->LoadFromStream(*loader_, *Take<TxBaseRecord>(record));
      return;
    case kWindow1:
      // The entry has to be added first, because the next line puts the record into the last
      // element of Windows.
      g.AddNewWindow1();
      g.Windows.back() = Take<TWindow1Record>(record);
      return;
    case 0x0086:  // WRITEPROT
      g.Get_FileEncryption().SetWriteProt(Take<TWriteProtRecord>(record));
      return;
    case 0x005B:  // FILESHARING
      g.Get_FileEncryption().SetFileSharing(Take<TFileSharingRecord>(record));
      return;
    case kWriteAccess:
      g.Get_FileEncryption().WriteAccess = Take<TWriteAccessRecord>(record);
      return;
    case 0x0019:
      // A slot like this holds one record, so a repeated one replaces the earlier, unlike the
      // lists filled with Add.
      g.Get_WorkbookProtection().WindowProtect = Take<TWindowProtectRecord>(record);
      return;
    case kProtect:
      g.Get_WorkbookProtection().Protect = Take<TProtectRecord>(record);
      return;
    case kPassword:
      g.Get_WorkbookProtection().Password = Take<TPasswordRecord>(record);
      return;
    case 0x01AF:
      g.Get_WorkbookProtection().Prot4Rev = Take<TProt4RevRecord>(record);
      return;
    case 0x01BC:
      g.Get_WorkbookProtection().Prot4RevPass = Take<TProt4RevPassRecord>(record);
      return;
    case 0x0042:
      // Kept under the base class as it came, so no class is checked here or in the other branches
      // that move the record straight into a slot.
      g.CodePage = std::move(record);
      return;
    case 0x01C0:
      g.Excel9File = std::move(record);
      return;
    case 0x00D3:
      g.ObProj = std::move(record);
      return;
    case 0x01BD:
      g.ObNoMacros = std::move(record);
      return;
    case 0x00DE:
      g.OleSize = std::move(record);
      return;
    case 0x00DA:
      g.BookBool = Take<TBookBoolRecord>(record);
      return;
    case 0x089A:
      g.MtrSettings = Take<TMTRSettingsRecord>(record);
      return;
    case 0x08A3:
      g.ForceFullCalc = Take<TForceFullCalculationRecord>(record);
      return;
    case 0x080B:
      g.WOpt = std::move(record);
      return;
    case 0x0863:
      g.BookExt = std::move(record);
      return;
    case 0x089B:
      g.CompressPictures = Take<TCompressPicturesRecord>(record);
      return;
    case 0x088C:
      g.Compat12 = Take<TCompat12Record>(record);
      return;
    case 0x0897:
      g.GuidTypeLib = std::move(record);
      return;
    case kCodeName:
      g.CodeName = Take<TCodeNameRecord>(record);
      return;
    case 0x008C:
      g.Country = std::move(record);
      return;
    case 0x01C1:
      g.RecalcId = std::move(record);
      return;
    case 0x01B9:
      g.LelRecords.Add(std::move(record));
      return;
    case 0x009A:
    case 0x009C:
    case 0x0898:
      g.FnGroups.Add(std::move(record));
      return;
    case 0x00B8:
    case 0x00B9:
      g.DocRoute.Add(std::move(record));
      return;
    case 0x01A9:
      g.UserBViews.Add(std::move(record));
      return;
    case 0x0813:
      g.RtdRecords.Add(std::move(record));
      return;
    case kWebPub:
      g.WebPub.Add(std::move(record));
      return;
    case kFeatHdr:
      g.FeatHeaders.Add(std::move(record));
      return;
    case 0x0876:
      g.DConnRecords.Add(std::move(record));
      return;
    case 0x00E1:  // INTERFACEHDR: the interface section opens, then the record is kept
      // The flag is set before the call so that the opening record itself goes to the list in
      // Get_FileEncryption, beside those that follow it through LoadBaseRecordIntoWorkbook.
      g.InInterface = true;
      LoadBaseRecordIntoWorkbook(Take<TxBaseRecord>(record));
      return;
    case 0x00E2:  // INTERFACEEND: kept, then the section closes
      // The reverse order of the opening branch: clearing the flag first would send the closing
      // record to the general list, away from its section.
      LoadBaseRecordIntoWorkbook(Take<TxBaseRecord>(record));
      g.InInterface = false;
      return;
    default:
      break;
  }
  // Both ends belong to the range: 0x088A is metadata, while 0x088B goes on to the general list.
  // 0x088C and 0x088D never get here, having their own cases above.
  if ((id >= 0x0884 && id <= 0x088A)) {
    g.MetaData.Add(std::move(record));
    return;
  }
  // In the globals the two pivot sets and the three DCON identifiers share one list, so their
  // relative order in the stream is kept.
  if (IsQueryOrPivotId(id) || IsPivotViewId(id) || id == kDConName || id == kDConBin || id == kDConRef) {
    g.PivotCaches.Add(std::move(record));
    return;
  }
  // Reached by whatever no test claimed. This path does not look at InInterface;
  // LoadBaseRecordIntoWorkbook does.
  g.OtherRecords.Add(std::move(record));
}

// Reads the setting straight from the record's bytes, without a record object, and leaves nothing
// of the body owned here.
void RecordDispatcher::LoadValueIntoWorkbook(std::int32_t id, std::span<const std::uint8_t> body) {
  TWorkbookGlobals& g = *globals_;
  switch (id) {
    case k1904:
      g.Date1904 = TBoolRecord::Value(body);
      return;
    case kCalcCount:
    case kCalcMode:
    case kRefMode:
    case kDelta:
    case kIteration:
    case kSaveRecalc:
      // The identifier goes along with the bytes because the six kinds share this one call and the
      // bytes alone do not tell them apart.
      g.CalcOptions.LoadRecord(id, body);
      return;
    case 0x000E:  // PRECISION holds full precision: the workbook keeps the opposite flag.
      g.PrecisionAsDisplayed = !TBoolRecord::Value(body);
      return;
    case 0x0040:
      g.Backup = TBoolRecord::Value(body);
      return;
    case 0x008D:
      // Read as a word and not as a flag, unlike its neighbours.
      g.HideObj = TWordRecord::Value(body);
      return;
    case 0x0160:
      g.UsesElfs = TBoolRecord::Value(body);
      return;
    case 0x01B7:
      g.RefreshAll = TBoolRecord::Value(body);
      return;
    case 0x0060:
      // The record's presence is the whole message: the body is not read, so an empty one sets the
      // flag as well.
      g.IsTemplate = true;
      return;
    default:
      // Every identifier the loader sends as a value is listed above.
      XlsMessages::ThrowException(XlsErr{0});
  }
}

void RecordDispatcher::LoadBaseRecordIntoWorkbook(std::unique_ptr<TxBaseRecord> record) {
  // The flag is switched by the 0x00E1 and 0x00E2 branches of LoadIntoWorkbook, so where a record
  // goes depends on its place in the stream and not on its identifier. Reordering records before
  // this call would misfile them.
  if (globals_->InInterface) {
    globals_->Get_FileEncryption().OtherRecords.Add(std::move(record));
  } else {
    globals_->OtherRecords.Add(std::move(record));
  }
}

}  // namespace tabulon
