// The workbook object's life cycle: a new workbook from the embedded templates, and opening a file
// or stream by its format.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include "engine/api/xls_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_date_time.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/empty_workbook.h"
#include "engine/model/excel_metrics.h"
#include "engine/model/page_setup.h"
#include "engine/model/references.h"
#include "engine/model/row_col_size.h"
#include "engine/model/shared_string_table.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/encrypted_package.h"
#include "engine/package/zip.h"
#include "engine/records/calc_option_records.h"
#include "engine/records/encryption_data.h"
#include "engine/storage/file_props.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/ole2_properties.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "engine/xls/binary_object_parts.h"
#include "engine/xls/old_file_objects.h"
#include "engine/xls/pxl_record_loader.h"
#include "engine/xls/record_dispatcher.h"
#include "engine/xls/virtual_reader.h"
#include "engine/xls/xls2_4_record_loader.h"
#include "engine/xls/xls95_record_loader.h"
#include "engine/xls/xls_record_loader.h"
#include "engine/xlsx/xlsx_table_names.h"
#include "engine/xlsx/xlsx_table_part.h"
#include "engine/xlsx/xlsx_workbook_load.h"
#include "platform/rtl/stream.h"

namespace tabulon {

namespace {

constexpr XlsErr kNotSupportedFormat{63};
constexpr XlsErr kZeroBytes{82};
constexpr XlsErr kStreamAtEnd{83};
constexpr TbnErr kNoOpenFile{2};

[[noreturn]] void OpenNotSupported(const std::u16string& what) {
  throw ETabulonException(u"Opening " + what + u" is not supported yet.");
}

// Clears a flag on every way out of a scope.
template <typename F>
struct TOnExit {
  F f;
  ~TOnExit() { f(); }
};
template <typename F>
TOnExit(F) -> TOnExit<F>;

// A "Book" stream holds BIFF8 when its BOF announces version 0x0600 for workbook globals.
bool IsBiff8Bof(TOle2File& file) {
  if (file.Get_Length() < 8) return false;
  std::array<std::uint8_t, 8> bof{};
  file.Read(bof.data(), 8);
  // Selecting the stream again puts the reader back at its start.
  file.SelectStream(u"Book");
  auto word = [&](int at) {
    return bof[static_cast<std::size_t>(at)] | (bof[static_cast<std::size_t>(at) + 1] << 8);
  };
  return word(0) == 0x0809 && word(4) == 0x0600 && word(6) == 0x0005;
}

bool StartsAsZip(rtl::TStream& stream) {
  const std::int64_t start = stream.Position();
  std::array<std::uint8_t, 4> magic{};
  const std::int32_t n = stream.Read(magic.data(), 4);
  stream.SetPosition(start);
  return n == 4 && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

// The format of a ZIP package of another spreadsheet program, for the message that refuses it;
// empty for anything else. The stream is left where it was.
std::u16string OtherPackageFormat(rtl::TStream& stream) {
  const std::int64_t start = stream.Position();
  std::u16string what;
  {
    TZippyReader zip;
    if (zip.TryOpen(stream, false)) {
      if (zip.FileExists(u"xl/workbook.bin") && !zip.FileExists(u"xl/workbook.xml")) {
        what = u"binary workbooks (.xlsb)";
      } else if (zip.FileExists(u"mimetype")) {
        std::unique_ptr<rtl::TStream> entry = zip.GetFile(u"mimetype");
        std::string type(static_cast<std::size_t>(std::min<std::int64_t>(entry->Size(), 128)), '\0');
        if (!type.empty()) entry->Read(type.data(), static_cast<std::int32_t>(type.size()));
        if (type.rfind("application/vnd.oasis.opendocument.spreadsheet", 0) == 0)
          what = u"OpenDocument spreadsheets (.ods)";
      }
      for (std::int32_t i = 0; what.empty() && i < zip.Files().Count(); ++i) {
        const std::u16string& name = zip.Files().Item(i).Name;
        if (name == u"Index.zip" || (name.size() > 4 && name.ends_with(u".iwa")))
          what = u"Numbers files (.numbers)";
      }
    }
  }
  stream.SetPosition(start);
  return what;
}

// A compound file holding an encrypted Open XML package.
bool IsEncryptedPackage(rtl::TStream& stream) {
  const std::int64_t start = stream.Position();
  const bool encrypted = EncryptedDocReader().IsValidFile(stream);
  stream.SetPosition(start);
  return encrypted;
}

// A file of known size that starts as a ZIP archive does; the position is back at its start.
bool StartsAsArchive(rtl::TFileStream& file) {
  if (file.GetSize() < 4) return false;
  std::array<std::uint8_t, 4> head{};
  const bool read = file.Read(head.data(), 4) == 4;
  file.SetPosition(0);
  return read && head == std::array<std::uint8_t, 4>{'P', 'K', 3, 4};
}

// The name of the file the stream reads; empty for any other stream.
std::u16string StreamFileName(rtl::TStream& stream) {
  if (auto* file = dynamic_cast<rtl::TFileStream*>(&stream)) return file->FileName();
  if (auto* whole = dynamic_cast<rtl::TFileBytesStream*>(&stream)) return whole->FileName();
  return {};
}

// The one sheet of a worksheet file of the oldest formats is named after the file.
std::u16string OldWorksheetName(rtl::TStream& stream) {
  const std::u16string path = StreamFileName(stream);
  const std::size_t slash = path.find_last_of(u"/\\");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string::npos && dot > 0) name.resize(dot);
  if (name.empty()) name = u"Sheet";
  return TSheetNameList::MakeValidSheetName(name);
}

std::vector<std::uint8_t> StreamBytes(rtl::TStream& stream) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// Ends a Pocket Excel read after its globals: the sheets stay empty and no event fires.
class TPxlGlobalsOnly final : public IVirtualReaderControl, public IWorkbookVirtualReader {
 public:
  bool Get_StopReading() const override { return true; }
  void ClearSheet() override {}
  void StartReading() override {}
  bool Get_Finished() const override { return true; }
  std::u16string Get_NextSheetName() const override { return {}; }
  void ClearStopped() override {}
  void Flush(std::int32_t) override {}
};

}  // namespace

double TXlsFile::UtcNow() {
  using namespace std::chrono;
  const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  return seconds / 86400.0 + 25569.0;
}

void TXlsFile::CheckOpen() const {
  if (otherStreams_.empty()) TTbnMessages::ThrowException(kNoOpenFile);
}

// --- Properties of the life cycle ---

std::u16string TXlsFile::Get_ActiveFileName() { return activeFileName_; }
void TXlsFile::Set_ActiveFileName(const std::u16string& value) { activeFileName_ = value; }
TFileFormats TXlsFile::Get_FileFormatWhenOpened() { return fileFormatWhenOpened_; }
bool TXlsFile::Get_IsXltTemplate() { return workbook_->Get_IsXltTemplate(); }
void TXlsFile::Set_IsXltTemplate(bool value) { workbook_->Set_IsXltTemplate(value); }

std::int32_t TXlsFile::GetExternalLinkNumber(std::int32_t externSheet) {
  const TReferences& refs = workbook_->Globals().Get_References();
  if (externSheet < 0 || externSheet >= refs.Get_ExternRefsCount()) return -1;
  return refs.LinkNumber(refs.GetSupBook(externSheet));
}

void TXlsFile::GetSheetsFromExternSheet(std::int32_t externSheet, std::int32_t& sheet1, std::int32_t& sheet2,
                                        bool& externalSheet, std::u16string& externBookName,
                                        std::u16string& externSheetName1, std::u16string& externSheetName2) {
  TWorkbookGlobals& g = workbook_->Globals();
  const TExternSheetInfo info = g.Get_References().GetSheetsFromExternSheet(externSheet);
  sheet1 = info.FirstSheet;
  sheet2 = info.LastSheet;
  externalSheet = info.IsExternal;
  externBookName = info.BookName;
  externSheetName1.clear();
  externSheetName2.clear();
  if (externalSheet) g.Get_References().GetSheetNames(externSheet, g, externSheetName1, externSheetName2);
}

// A macro project is kept from Open XML packages; a binary save leaves it out.
bool TXlsFile::Get_HasXlsxMacroProject() { return !xlsxMacroProject_.empty(); }

// --- Protection read from the records ---

bool TXlsFile::Get_RecommendReadOnly() {
  const TFileSharingRecord* sharing = workbook_->Globals().Get_FileEncryption().FileSharing();
  return sharing != nullptr && sharing->Get_RecommendReadOnly();
}

bool TXlsFile::Get_HasWorkbookPassword() { return HasWorkbookPasswordRecord(); }

bool TXlsFile::Get_HasSharedWorkbookPassword() {
  const TWorkbookProtection& p = workbook_->Globals().Get_WorkbookProtection();
  return p.Prot4RevPass && p.Prot4RevPass->Get_HasValue() && p.Prot4Rev && p.Prot4Rev->Get_Protected();
}

TXlsSheetVisible TXlsFile::GetSheetVisible(std::int32_t sheetIndex) {
  CheckSheet(sheetIndex);
  return workbook_->Globals().GetSheetVisible(sheetIndex - 1);
}

std::int32_t TXlsFile::GetSheetType(std::int32_t sheetIndex) {
  CheckSheet(sheetIndex);
  return workbook_->Sheets().Get_Item(sheetIndex - 1)->Get_SheetType();
}

// --- New workbooks ---

void TXlsFile::NewFile(std::int32_t sheetCount, TExcelFileFormat fileFormat) {
  CheckRange(sheetCount, 1, 65531, TbnParam::SheetCount);
  DetachLightClone();
  activeFileName_.clear();
  std::unique_ptr<rtl::TStream> templateStream = GetEmptyWorkbook(static_cast<std::int32_t>(fileFormat));
  OpenXls(*templateStream, false, true);
  if (sheetCount > 1) InsertAndCopySheets(0, 2, sheetCount - 1, nullptr);
}

void TXlsFile::InsertAndCopySheets(std::int32_t copyFrom, std::int32_t insertBefore, std::int32_t sheetCount,
                                   TExcelFile* sourceWorkbook) {
  CheckOpen();
  const std::int32_t count = workbook_->Sheets().Get_Count();
  const std::int32_t sourceCount = sourceWorkbook != nullptr ? sourceWorkbook->Get_SheetCount() : count;
  CheckRange(copyFrom, 0, sourceCount, TbnParam::SheetFrom);
  CheckRange(insertBefore, 1, count + 1, TbnParam::SheetDest);
  CheckRange(sheetCount, 1, 65531 - count, TbnParam::SheetCount);
  // New empty sheets take nothing of the source.
  TWorkbook* sourceBook = nullptr;
  if (sourceWorkbook != nullptr && sourceWorkbook != this && copyFrom > 0) {
    auto* other = dynamic_cast<TXlsFile*>(sourceWorkbook);
    if (other == nullptr)
      throw ETabulonException(u"Copying sheets from another workbook is not supported yet.");
    other->CheckOpen();
    sourceBook = &other->Workbook();
  }
  Set_NeedsRecalc(true);
  const std::int32_t activeIndex = activeSheet_ - 1;
  workbook_->InsertSheets(copyFrom > 0, copyFrom - 1, sourceBook, sheetCount, insertBefore - 1);
  // The active sheet stays the same sheet, wherever it moved.
  if (activeIndex >= insertBefore - 1) SetActiveSheetIndex(activeIndex + sheetCount);
}

void TXlsFile::InsertAndCopySheets(std::span<const std::int32_t> sheetsToCopy, std::int32_t insertBefore,
                                   TExcelFile* sourceWorkbook) {
  if (sourceWorkbook == nullptr) TTbnMessages::ThrowException(TbnErr{59});
  CheckOpen();
  const std::int32_t count = workbook_->Sheets().Get_Count();
  for (const std::int32_t sheet : sheetsToCopy)
    CheckRange(sheet, 1, sourceWorkbook->Get_SheetCount(), TbnParam::SheetFrom);
  CheckRange(insertBefore, 1, count + 1, TbnParam::SheetDest);
  CheckRange(static_cast<std::int32_t>(sheetsToCopy.size()), 0, 65531 - count, TbnParam::SheetCount);
  std::int32_t inserted = 0;
  for (const std::int32_t sheet : sheetsToCopy) {
    // Within this workbook the copies made so far moved the sheets behind them.
    const std::int32_t from = sourceWorkbook == this && sheet >= insertBefore ? sheet + inserted : sheet;
    InsertAndCopySheets(from, insertBefore + inserted, 1, sourceWorkbook);
    ++inserted;
  }
}

std::vector<std::uint8_t> TXlsFile::GetGenericOtherStreams() {
  std::unique_ptr<rtl::TStream> templateStream = GetEmptyWorkbook(1);
  std::vector<std::uint8_t> bytes = StreamBytes(*templateStream);
  bytes = ModifyFileDates(bytes, true, true);
  return WithoutWorkbookStream(bytes);
}

std::vector<std::uint8_t> TXlsFile::WithoutWorkbookStream(const std::vector<std::uint8_t>& compoundFile) {
  rtl::TMemoryStream in;
  if (!compoundFile.empty()) in.Write(compoundFile.data(), static_cast<std::int32_t>(compoundFile.size()));
  in.SetPosition(0);
  rtl::TMemoryStream out;
  {
    TOle2File file(in);
    file.PrepareForWrite(out, u"Workbook", {});
    file.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

std::vector<std::uint8_t> TXlsFile::ModifyFileDates(const std::vector<std::uint8_t>& compoundFile,
                                                    bool setCreated, bool setModified) {
  rtl::TMemoryStream work;
  work.Write(compoundFile.data(), static_cast<std::int32_t>(compoundFile.size()));
  work.SetPosition(0);
  {
    TOle2File file(work);
    // Property-set streams are named with a leading U+0005.
    if (!file.SelectStream(std::u16string(1, u'\x05') + u"SummaryInformation", true)) return compoundFile;
    const double now = UtcNow();
    try {
      TOle2Properties::SetFileTimes(file, now, setCreated, now, setModified);
    } catch (const rtl::Exception&) {
      // A property set this reader cannot follow goes back as it was read, without new times.
      return compoundFile;
    }
  }
  return {work.Bytes().begin(), work.Bytes().end()};
}

// --- Opening ---

void TXlsFile::Open(const std::u16string& fileName, TFileFormats fileFormat, char16_t delimiter,
                    std::int32_t firstRow, std::int32_t firstCol,
                    std::span<const TColumnImportType> columnFormats,
                    std::span<const std::u16string> dateFormats, TEncoding* encoding, bool detectBom) {
  activeFileName_.clear();
  {
    // A package is read from the file, entry by entry in large pieces: holding the file's bytes as
    // well would add its size to all its parts unpack to. Anything else is read whole at once: the
    // binary readers seek about the file in small pieces, which would each be a system call on it.
    auto direct = std::make_unique<rtl::TFileStream>(fileName, rtl::TFileMode::OpenRead);
    if (StartsAsArchive(*direct)) {
      Open(*direct, fileFormat, delimiter, firstRow, firstCol, columnFormats, dateFormats, encoding,
           detectBom);
    } else {
      direct.reset();
      rtl::TFileBytesStream file(fileName);
      Open(file, fileFormat, delimiter, firstRow, firstCol, columnFormats, dateFormats, encoding, detectBom);
    }
  }
  activeFileName_ = fileName;
}

void TXlsFile::Open(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter, std::int32_t firstRow,
                    std::int32_t firstCol, std::span<const TColumnImportType> columnFormats,
                    std::span<const std::u16string> dateFormats, TEncoding* encoding, bool detectBom) {
  DetachLightClone();
  activeFileName_.clear();
  switch (fileFormat) {
    case TFileFormats::Automatic:
      CheckStream(stream);
      if (!OpenXls(stream, true, false, encoding) && !OpenXlsx(stream, true) && !OpenPxl(stream)) {
        Close();
        XlsMessages::ThrowException(kNotSupportedFormat);
      }
      break;
    case TFileFormats::Xls:
      CheckStream(stream);
      // Data the binary reader does not recognise must not leave an emptied model behind that
      // looks open.
      if (!OpenXls(stream, false, false, encoding)) {
        Close();
        XlsMessages::ThrowException(kNotSupportedFormat);
      }
      break;
    case TFileFormats::Text:
      OpenText(stream, delimiter, firstRow, firstCol, columnFormats, dateFormats, encoding, detectBom);
      break;
    case TFileFormats::Pxl:
      CheckStream(stream);
      if (!OpenPxl(stream)) {
        Close();
        XlsMessages::ThrowException(kNotSupportedFormat);
      }
      break;
    case TFileFormats::Xlsx:
    case TFileFormats::Xlsm:
      CheckStream(stream);
      OpenXlsx(stream, false);
      break;
    default:
      XlsMessages::ThrowException(kNotSupportedFormat);
  }
  if (auto* file = dynamic_cast<rtl::TFileStream*>(&stream)) activeFileName_ = file->FileName();
  needsRecalc_ = workbook_->Globals().FullRecalcOnLoadMode == 1;
  recalculating_ = false;
  if (recalcMode_ == 2) workbook_->ClearFormulaResults();
  TVirtualCellEndReadingEventArgs endReading;
  OnVirtualCellEndReading(*this, endReading);
}

void TXlsFile::CheckStream(rtl::TStream& stream) {
  const std::int64_t size = stream.Size();
  if (size == 0) XlsMessages::ThrowException(kZeroBytes);
  if (stream.Position() >= size) XlsMessages::ThrowException(kStreamAtEnd);
}

void TXlsFile::Close() {
  DetachLightClone();
  workbook_->NewFile();
  otherStreams_.clear();
  xlsxMacroProject_.clear();
  activeSheet_ = 0;
  summaryInfo_.reset();
  docSummaryInfo_.reset();
  fileProps_->Clear();
}

void TXlsFile::SetActiveSheetIndex(std::int32_t index) {
  const std::int32_t count = workbook_->Sheets().Get_Count();
  if (index < 0 || index >= count) {
    index = 0;
    // The window must not keep pointing past the sheets, or a save writes it so.
    if (count > 0) workbook_->Set_ActiveSheet(0);
  }
  activeSheet_ = count > 0 ? index + 1 : 0;
}

bool TXlsFile::OpenXls(rtl::TStream& stream, bool tryMode, bool newFile, const TEncoding* encoding) {
  const std::int64_t start = stream.Position();
  auto file = std::make_unique<TOle2File>(stream, true);
  bool fromWorkbookStream = true;
  bool biff5 = false;
  // Not a compound file: a bare worksheet stream of the oldest formats, read from memory.
  std::vector<std::uint8_t> bareCopy;
  std::span<const std::uint8_t> bare;
  if (file->NotOle2()) {
    file.reset();
    fromWorkbookStream = false;
    if (auto* whole = dynamic_cast<rtl::TFileBytesStream*>(&stream)) {
      bare = whole->Bytes().subspan(static_cast<std::size_t>(start));
    } else {
      // The first record turns away a package and anything else that is no worksheet stream
      // before the whole stream is copied.
      stream.SetPosition(start);
      const std::int64_t left = std::max<std::int64_t>(stream.Size() - start, 0);
      std::array<std::uint8_t, 16> head{};
      const auto headSize = static_cast<std::int32_t>(std::min<std::int64_t>(left, head.size()));
      if (stream.Read(head.data(), headSize) != headSize) {
        stream.SetPosition(start);
        return false;
      }
      TMemoryRecordStream headProbe(
          std::span<const std::uint8_t>(head.data(), static_cast<std::size_t>(headSize)));
      if (!TXls2_4RecordLoader(headProbe, TRecordLoaderContext{}, nullptr, nullptr, nullptr, nullptr)
               .CheckHeader()) {
        stream.SetPosition(start);
        return false;
      }
      stream.SetPosition(start);
      bareCopy.resize(static_cast<std::size_t>(left));
      if (!bareCopy.empty()) stream.Read(bareCopy.data(), static_cast<std::int32_t>(bareCopy.size()));
      bare = bareCopy;
    }
    TMemoryRecordStream probe(bare);
    TXls2_4RecordLoader check(probe, TRecordLoaderContext{}, nullptr, nullptr, nullptr, nullptr);
    if (!check.CheckHeader()) {
      stream.SetPosition(start);
      return false;
    }
  } else if (!file->SelectStream(u"Workbook", true)) {
    fromWorkbookStream = false;
    if (!file->SelectStream(u"Book", tryMode)) {
      file.reset();
      stream.SetPosition(start);
      return false;
    }
    biff5 = !IsBiff8Bof(*file);
  }

  workbook_->NewFile();
  otherStreams_.clear();
  xlsxMacroProject_.clear();
  activeSheet_ = 0;
  TWorkbookGlobals& g = workbook_->Globals();
  g.InitBiff8X();
  TOnExit releaseBinaryState{[&g] { g.DestroyBiff8X(); }};
  std::unique_ptr<TSST> ownSst;
  std::unique_ptr<TVirtualReader> virtualReader;
  if (VirtualMode) {
    ownSst = std::make_unique<TSST>();
    virtualReader = std::make_unique<TVirtualReader>(*this, &g);
  }
  std::unique_ptr<IXlsRecordStream> records;
  if (file) {
    records = std::make_unique<TOle2RecordStream>(*file);
  } else {
    records = std::make_unique<TMemoryRecordStream>(bare);
  }
  TRecordLoaderContext context;
  context.SST = ownSst ? ownSst.get() : &g.Get_SST();
  context.Xls = this;
  context.XFMap = g.XFMap.get();
  context.Names = &g.Get_Names();
  context.Formats = &g.Get_Formats();
  context.FunctionCache = &g.Get_FunctionCache();
  context.VirtualReader = virtualReader.get();
  std::unique_ptr<TXlsRecordLoader> loader;
  // The notes and pictures of the older formats; the newer one reads its own.
  std::unique_ptr<TOldFileObjects> oldObjects;
  if (!file || biff5) oldObjects = std::make_unique<TOldFileObjects>(*workbook_, this);
  if (!file) {
    auto old = std::make_unique<TXls2_4RecordLoader>(*records, context, &g, &g.Get_Borders(),
                                                     &g.Get_Patterns(), oldObjects.get());
    if (!old->CheckHeader()) XlsMessages::ThrowException(XlsErr{0});
    old->Prepare(encoding);
    const std::u16string sheetName = OldWorksheetName(stream);
    old->SetSheetName(sheetName);
    g.Get_BoundSheets().AddFromFile(std::make_unique<TBoundSheetRecord>(0, std::int64_t{0}, sheetName));
    loader = std::move(old);
  } else if (biff5) {
    loader = std::make_unique<TXls95RecordLoader>(*records, context, &g.Get_Borders(), &g.Get_Patterns(),
                                                  encoding, oldObjects.get());
  } else {
    loader = std::make_unique<TXlsRecordLoader>(*records, context,
                                                std::make_unique<TEncryptionData>(protection_.get()),
                                                &g.Get_Borders(), &g.Get_Patterns());
  }
  loader->AttachDispatcher(std::make_unique<RecordDispatcher>(&g, loader.get()));
  workbook_->LoadFromStream(*loader);
  loader->FinishLoading(g);
  // The password that opened an encrypted file (the handler's answer included) encrypts its next
  // save; a file that opened with the default password keeps none.
  if (loader->Get_Encryption().Engine() != nullptr)
    protection_->OpenPassword = loader->Get_Encryption().Password;

  if (fromWorkbookStream && !newFile) {
    rtl::TMemoryStream kept;
    file->PrepareForWrite(kept, u"Workbook", {});
    file->FinishStream();
    file.reset();
    otherStreams_.assign(kept.Bytes().begin(), kept.Bytes().end());
    if (!biff5) AttachBinaryObjectParts(*workbook_, otherStreams_);
  } else {
    file.reset();
    otherStreams_ = GetGenericOtherStreams();
  }
  summaryInfo_.reset();
  docSummaryInfo_.reset();
  fileProps_->Clear();

  SetActiveSheetIndex(workbook_->Get_ActiveSheet());
  fileFormatWhenOpened_ = TFileFormats::Xls;
  loader->AfterLoaded();
  loader.reset();
  if (oldObjects) oldObjects->Finish();

  if (newFile) {
    if (workbook_->Sheets().Get_Count() > 0) {
      TSheet* first = workbook_->Sheets().Get_Item(0);
      if (first != nullptr && first->PageSetup) first->PageSetup->ResetSheetSettings();
    }
    if (auto* bookExt = dynamic_cast<TBookExtRecord*>(g.BookExt.get())) bookExt->Set_FilterPrivacy(false);
  }
  return true;
}

namespace {

// The cells of a Pocket Excel file whose globals workbook already holds, through the read events.
void ReadPxlCellsVirtually(TXlsFile& xls, TWorkbook& workbook, const TPxlRecordLoader& rebuilt) {
  TWorkbookGlobals& g = workbook.Globals();
  // The stream is read whole again into a model of its own; only what its sheets keep besides the
  // cells (columns, windows, panes) moves over.
  TWorkbook read(&xls, nullptr);
  TWorkbookGlobals& r = read.Globals();
  r.InitBiff8X();
  TOnExit releaseBinaryState{[&r] { r.DestroyBiff8X(); }};
  TVirtualReader reader(xls, &g);
  reader.SetLoadingSheets(&read.Sheets());
  TRecordLoaderContext context;
  context.SST = &r.Get_SST();
  context.Xls = &xls;
  context.Names = &r.Get_Names();
  context.Formats = &r.Get_Formats();
  context.FunctionCache = &g.Get_FunctionCache();
  context.VirtualReader = &reader;
  TPxlRecordLoader loader(rebuilt, context, &r.Get_Borders(), &r.Get_Patterns());
  loader.AttachDispatcher(std::make_unique<RecordDispatcher>(&r, &loader));
  read.LoadFromStream(loader);
  const std::int32_t sheets = std::min(workbook.Sheets().Get_Count(), read.Sheets().Get_Count());
  for (std::int32_t i = 0; i < sheets; ++i)
    workbook.Sheets().Get_Item(i)->MergeFromPxlSheet(*read.Sheets().Get_Item(i));
}

}  // namespace

bool TXlsFile::OpenPxl(rtl::TStream& stream) {
  const std::int64_t start = stream.Position();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size() - start));
  if (!bytes.empty()) stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  if (!TPxlRecordLoader::CheckHeader(bytes)) {
    stream.SetPosition(start);
    return false;
  }
  // The messages of the read name the file being read, which is not the active one yet.
  const std::u16string fileName = StreamFileName(stream);
  {
    // The template is no file of the caller's: its open reports nothing.
    const bool virtualMode = VirtualMode;
    VirtualMode = false;
    TOnExit restore{[this, virtualMode] { VirtualMode = virtualMode; }};
    NewFile(1, TExcelFileFormat::v2003);
  }
  TWorkbookGlobals& g = workbook_->Globals();
  // The file is read into a model of its own, whose content then moves into the template's.
  TWorkbook read(this, nullptr);
  TWorkbookGlobals& r = read.Globals();
  r.InitBiff8X();
  TOnExit releaseBinaryState{[&r] { r.DestroyBiff8X(); }};
  TRecordLoaderContext context;
  context.SST = &r.Get_SST();
  context.Xls = this;
  context.Names = &r.Get_Names();
  context.Formats = &r.Get_Formats();
  // Formulas keep their function tokens in the cache of the workbook they end up in.
  context.FunctionCache = &g.Get_FunctionCache();
  // In virtual mode the events need the file's sheets, names and formats in this workbook before the
  // first cell: the globals are read and merged first, the cells in a second pass.
  TPxlGlobalsOnly globalsOnly;
  if (VirtualMode) context.VirtualReader = &globalsOnly;
  double colMult = 256.0 / 7.0;
  if (workbook_->Sheets().Get_Count() > 0) {
    RowColSize size(100, 1.0, 1.0, *workbook_->Sheets().Get_Item(0));
    colMult = TExcelMetrics::ColMult(size);
  }
  // The file's cell formats replace the template's (MergeFromPxlXF): its numbers are the model's.
  TPxlRecordLoader loader(bytes, context, &r.Get_Borders(), &r.Get_Patterns(), 0, colMult, fileName);
  loader.AttachDispatcher(std::make_unique<RecordDispatcher>(&r, &loader));
  read.LoadFromStream(loader);
  const std::int32_t sheets = read.Sheets().Get_Count();
  if (sheets > 1) InsertAndCopySheets(0, 2, sheets - 1, nullptr);
  workbook_->MergeFromPxlWorkbook(read);
  loader.Get_ExternSheets().RegisterAll(g.Get_SheetCount(), g.Get_References());
  if (VirtualMode) ReadPxlCellsVirtually(*this, *workbook_, loader);
  SetActiveSheetIndex(workbook_->Get_ActiveSheet());
  fileFormatWhenOpened_ = TFileFormats::Pxl;
  return true;
}

bool TXlsFile::OpenXlsx(rtl::TStream& stream, bool tryMode) {
  if (tryMode && !StartsAsZip(stream) && !IsEncryptedPackage(stream)) return false;
  if (const std::u16string other = OtherPackageFormat(stream); !other.empty()) OpenNotSupported(other);
  xlsxMacroProject_.clear();
  workbook_->NewFile();
  otherStreams_.clear();
  activeSheet_ = 0;
  fileProps_->Clear();
  TXlsxLoadOptions options;
  options.FileName = StreamFileName(stream);
  options.Protection = protection_.get();
  options.Virtual = VirtualMode;
  options.MacroProject = &xlsxMacroProject_;
  // A strict package saves strict again (and refuses macros).
  StrictOpenXml = LoadWorkbookFromXlsx(*workbook_, stream, options);
  // Before the references take column ids: they find the tables by name.
  NameRenamedTables(*workbook_);
  FixStructRefs(*this, *workbook_);
  summaryInfo_.reset();
  docSummaryInfo_.reset();
  otherStreams_ = GetGenericOtherStreams();
  SetActiveSheetIndex(workbook_->Get_ActiveSheet());
  fileFormatWhenOpened_ = workbook_->Globals().Get_HasMacro() ? TFileFormats::Xlsm : TFileFormats::Xlsx;
  return true;
}

// --- Document properties of the opened binary file ---

TOle2Properties* TXlsFile::LoadOleProps(bool documentSummary) {
  std::unique_ptr<TOle2Properties>& cache = documentSummary ? docSummaryInfo_ : summaryInfo_;
  if (cache) return cache.get();
  if (otherStreams_.empty()) return nullptr;
  rtl::TMemoryStream in;
  in.Write(otherStreams_.data(), static_cast<std::int32_t>(otherStreams_.size()));
  in.SetPosition(0);
  TOle2File file(in);
  const std::u16string name =
      std::u16string(1, u'\x05') + (documentSummary ? u"DocumentSummaryInformation" : u"SummaryInformation");
  if (!file.SelectStream(name, true)) return nullptr;
  auto props = std::make_unique<TOle2Properties>();
  props->Load(file, false);
  cache = std::move(props);
  return cache.get();
}

std::u16string TXlsFile::GetStandardOLEProperty(std::int32_t propertyId) {
  const bool documentSummary = propertyId >= kDocSummaryIdOffset;
  TOle2Properties* props = LoadOleProps(documentSummary);
  if (props == nullptr) return {};
  const std::int32_t id = documentSummary ? propertyId - kDocSummaryIdOffset : propertyId;
  return props->GetValueAsString(static_cast<std::uint32_t>(id));
}

std::u16string TXlsFile::GetStandardProperty(std::int32_t propertyId) {
  const TCoreFileProps* core = fileProps_->Core.get();
  const TExtendedFileProps* extended = fileProps_->Extended.get();
  switch (propertyId) {
    case 2:
      if (core) return core->Title;
      break;
    case 3:
      if (core) return core->Subject;
      break;
    case 4:
      if (core) return core->Creator;
      break;
    case 5:
      if (core) return core->Keywords;
      break;
    case 6:
      if (core) return core->Description;
      break;
    case 7:
      if (extended) return extended->Template;
      break;
    case 8:
      if (core) return core->LastModifiedBy;
      break;
    case 9:
      if (core) return core->Revision;
      break;
    case 0xC:
      if (core) return core->Created;
      break;
    case 0xD:
      if (core) return core->Modified;
      break;
    case 0x12:
      if (core) return core->AppName;
      break;
    case 0x10001:
      if (core) return core->Category;
      break;
    case 0x1000D:
      if (extended) return extended->Manager;
      break;
    case 0x1000E:
      if (extended) return extended->Company;
      break;
    case 0x1001A:
      if (core) return core->ContentStatus;
      break;
    case 0x1001C:
      if (core) return core->Version;
      break;
    default:
      break;
  }
  return GetStandardOLEProperty(propertyId);
}

}  // namespace tabulon
