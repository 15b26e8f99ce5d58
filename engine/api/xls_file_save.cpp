// Saving the open workbook by format: a binary workbook in a compound file (optionally encrypted),
// an Open XML package, delimited text; and the repeatable image used for hashing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "engine/api/text_delim.h"
#include "engine/api/xls_file.h"
#include "engine/condfmt/cf_list.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/warning_listener.h"
#include "engine/core/xls_messages.h"
#include "engine/model/data_validation.h"
#include "engine/model/sheet.h"
#include "engine/model/sheet_list.h"
#include "engine/model/sheet_window.h"
#include "engine/model/workbook.h"
#include "engine/model/workbook_globals.h"
#include "engine/package/encrypted_package.h"
#include "engine/records/base_record.h"
#include "engine/records/encryption_data.h"
#include "engine/records/mem_ole2.h"
#include "engine/storage/file_props.h"
#include "engine/storage/ole2_file.h"
#include "engine/storage/ole2_properties.h"
#include "engine/storage/ole2_property_writer.h"
#include "engine/storage/protection.h"
#include "engine/storage/protection_records.h"
#include "engine/storage/standard_encryption.h"
#include "engine/storage/xor_encryption.h"
#include "engine/xls/pxl_stream_writer.h"
#include "engine/xls/pxl_writer.h"
#include "engine/xlsx/xlsx_left_out.h"
#include "engine/xlsx/xlsx_workbook_save.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

// Writes the open workbook in the format settled from the caller's choice, the file name and the
// defaults. Both Save overloads set the template flag for the length of the save and call DoSave,
// which tidies the sheet selection, recalculates if due and picks the writer. A save by name goes
// through TSaveTarget, which deletes what it wrote unless Commit succeeds. For a binary workbook,
// changed property texts and dates are first worked into the kept compound file, and the records
// are then written into it. SaveForHashing goes round DoSave, so it neither recalculates nor
// touches the selection.
constexpr TbnErr kStrictMacros{201};

// What a validation or conditional-format formula refers to and no such formula of the binary format
// holds (an external name or add-in function, a table, an intersection, a union) is written as an
// error value: once per sheet and kind of rule.
void ReportFormulaPartsLeftOut(const TWorkbook& book) {
  // Without a listener nobody would get the messages, so the search through the sheets is spared.
  if (!TTabulonTrace::HasListeners()) return;
  const TSheetList& sheets = book.Sheets();
  const auto report = [&](std::int32_t i, const std::u16string& where, const std::u16string& what) {
    const std::u16string name = book.Globals().GetSheetName(i);
    TTabulonTrace::Write(std::make_unique<TXlsxContentLeftOutError>(
        u"The file is saved with error values in " + where + u" of the sheet \"" + name +
            u"\" in place of what the binary format cannot hold there (" + what + u").",
        name, u"parts of " + where));
  };
  // The same 0-based index is used for the sheet list and for the names in the globals, so the two
  // must stay in step.
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i) {
    const TSheet& sheet = *sheets.Get_Item(i);
    if (sheet.DataValidation != nullptr && sheet.DataValidation->LosesPartsInBinary())
      report(i, u"data validation formulas", u"an external name, a table, an intersection or a union");
    if (sheet.ConditionalFormatList != nullptr && sheet.ConditionalFormatList->LosesPartsInBinary())
      report(i, u"conditional format formulas",
             u"an add-in function, an external name, a table, an intersection, a union or an array");
  }
}
constexpr XlsErr kInternalError{0};
constexpr XlsErr kUnsupportedEncryption{54};
constexpr XlsErr kSaveFormatNotSupported{63};

// Ties an extension to a format and a template flag: xls and xlt share one format and differ only
// in the flag.
struct TExtensionFormat {
  std::u16string_view Extension;
  TFileFormats Format;
  bool IsTemplate;
};

// Extensions must stand here in lower case, because FindExtension lowers the one from the file
// name and then compares exactly.
constexpr TExtensionFormat kExtensions[] = {
    {u"xls", TFileFormats::Xls, false},   {u"xlt", TFileFormats::Xls, true},
    {u"xlsx", TFileFormats::Xlsx, false}, {u"xltx", TFileFormats::Xlsx, true},
    {u"xlsm", TFileFormats::Xlsm, false}, {u"xltm", TFileFormats::Xlsm, true},
    {u"pxl", TFileFormats::Pxl, false},   {u"csv", TFileFormats::Text, false},
    {u"txt", TFileFormats::Text, false},
};

// The extension after the last dot of the file name's last part, lower-cased; null when unknown.
const TExtensionFormat* FindExtension(const std::u16string& fileName) {
  const std::size_t slash = fileName.find_last_of(u"/\\");
  const std::size_t dot = fileName.rfind(u'.');
  // A dot before the last slash belongs to a folder. In "/data.v2/report" the dot is at 5 and the
  // slash at 8, so the name has no extension.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return nullptr;
  std::u16string ext = fileName.substr(dot + 1);
  // Only the letters A to Z are lowered, whatever the locale: "Report.XLSX" gives xlsx. A name
  // that ends in a dot gives an empty extension, which matches no entry.
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  for (const TExtensionFormat& e : kExtensions)
    if (e.Extension == ext) return &e;
  return nullptr;
}

// Runs its callable when the scope ends, whether by return or by exception. The callable must not
// throw, since an exception leaving a destructor ends the program.
template <typename F>
struct TSaveOnExit {
  F f;
  ~TSaveOnExit() { f(); }
};
// Lets the compiler deduce F from the braces; the type of a lambda cannot be written out.
template <typename F>
TSaveOnExit(F) -> TSaveOnExit<F>;

// Takes the error number as an argument, so that errno is read before the building of the message
// can change it.
[[noreturn]] void RaiseCreateError(const std::u16string& fileName, int error) {
  throw rtl::EFCreateError(u"Cannot create file \"" + fileName + u"\". " +
                           rtl::Utf8ToUtf16(std::strerror(error)));
}

// The target of a save by file name. Without overwrite permission the name itself is created
// exclusively (an existing file is never touched); with it the bytes go to a new file beside the
// target that replaces it only once complete, so a failing save leaves the old file as it was.
class TSaveTarget {
 public:
  TSaveTarget(const std::u16string& fileName, bool overwrite) : fileName_(fileName), overwrite_(overwrite) {
    const std::string native = rtl::Utf16ToUtf8(fileName);
    int fd = -1;
    if (overwrite) {
      // The temporary file lies in the target's own folder, so the later rename stays within one
      // file system. mkstemp replaces the six X in place, after which pattern holds the real name.
      std::string pattern = native + ".tmp-XXXXXX";
      fd = ::mkstemp(pattern.data());
      if (fd < 0) RaiseCreateError(fileName, errno);
      // mkstemp makes the file private; give it the mode an ordinary creation would.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
      writtenName_ = pattern;
    } else {
      // O_EXCL makes the test for an existing file and the creation one step, so no other process
      // can slip a file in between. If the name is taken, open fails and the existing file stays
      // untouched.
      fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) RaiseCreateError(fileName, errno);
      writtenName_ = native;
    }
    ::close(fd);
    created_ = true;
    stream_ =
        std::make_unique<rtl::TFileStream>(rtl::Utf8ToUtf16(writtenName_), rtl::TFileMode::OpenReadWrite);
  }
  // Closes the stream before the file is removed. Without a successful Commit this deletes the
  // temporary file or, when overwriting is off, the newly created target itself.
  ~TSaveTarget() {
    stream_.reset();
    if (created_) ::unlink(writtenName_.c_str());
  }
  TSaveTarget(const TSaveTarget&) = delete;
  TSaveTarget& operator=(const TSaveTarget&) = delete;

  // Valid until Commit, which destroys the stream.
  rtl::TStream& Stream() { return *stream_; }

  // Closes the stream first, so the file is complete before it takes the target's name. If the
  // rename fails, created_ is still true: the destructor removes the temporary file and the old
  // target remains. Without overwriting, the file already has its final name and only the flag is
  // cleared.
  void Commit() {
    stream_.reset();
    if (overwrite_ && ::rename(writtenName_.c_str(), rtl::Utf16ToUtf8(fileName_).c_str()) != 0)
      RaiseCreateError(fileName_, errno);
    created_ = false;
  }

 private:
  std::u16string fileName_;
  bool overwrite_;
  // The name of the file that is really written, in UTF-8: the temporary one when overwriting,
  // otherwise the target.
  std::string writtenName_;
  // True as long as the destructor has to delete the file.
  bool created_ = false;
  std::unique_ptr<rtl::TFileStream> stream_;
};

void WriteAscii(rtl::TStream& stream, std::string_view text) {
  stream.Write(text.data(), static_cast<std::int32_t>(text.size()));
}

void WriteBytes(rtl::TStream& stream, const std::vector<std::uint8_t>& bytes) {
  // The data pointer of an empty vector may be null, so nothing is passed on for one.
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

}  // namespace

// --- Formats by file name ---

TFileFormats TXlsFile::GetFileFormat(const std::u16string& fileName, TFileFormats fileFormat) const {
  // A format named by the caller wins over the extension. An unknown extension gives
  // DefaultFileFormat, which may itself be Automatic.
  if (fileFormat != TFileFormats::Automatic) return fileFormat;
  const TExtensionFormat* e = FindExtension(fileName);
  return e == nullptr ? DefaultFileFormat : e->Format;
}

bool TXlsFile::GetFileIsTemplate(const std::u16string& fileName) {
  const TExtensionFormat* e = FindExtension(fileName);
  // With an unknown extension the workbook keeps the template state it has.
  return e == nullptr ? Get_IsXltTemplate() : e->IsTemplate;
}

TFileFormats TXlsFile::GetFinalFileFormat(const std::u16string& fileName, TFileFormats fileFormat,
                                          bool& isTemplate) {
  // The flag follows the name alone, even when the caller names a format: "book.xltx" saved as Xls
  // still sets it.
  isTemplate = GetFileIsTemplate(fileName);
  TFileFormats result = fileFormat;
  // Falls back step by step: the extension, then DefaultFileFormat, then the format the workbook
  // was opened in. If that is Automatic as well, DoSave throws.
  if (result == TFileFormats::Automatic) result = GetFileFormat(fileName, fileFormat);
  if (result == TFileFormats::Automatic) result = fileFormatWhenOpened_;
  return result;
}

// --- Saving ---

void TXlsFile::Save(const std::u16string& fileName, TFileFormats fileFormat, char16_t delimiter,
                    TEncoding* encoding) {
  // Nothing is created for a workbook that cannot be saved.
  CheckOpen();
  const bool wasTemplate = Get_IsXltTemplate();
  // Puts the flag back after a failed save as well as a good one, so saving under a template name
  // does not turn the open workbook into a template.
  TSaveOnExit restore{[&] { Set_IsXltTemplate(wasTemplate); }};
  bool isTemplate = false;
  const TFileFormats finalFormat = GetFinalFileFormat(fileName, fileFormat, isTemplate);
  Set_IsXltTemplate(isTemplate);
  {
    // An exception before Commit leaves this scope with the target uncommitted, and its destructor
    // removes the file.
    TSaveTarget target(fileName, AllowOverwritingFiles);
    DoSave(target.Stream(), finalFormat, delimiter, encoding);
    target.Commit();
  }
  // Reached only after a successful Commit, so a failed save keeps the former name.
  activeFileName_ = fileName;
}

void TXlsFile::Save(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter, TEncoding* encoding) {
  CheckOpen();
  std::u16string fileName;
  // A file stream can tell its name, and with it the format. For other streams the name stays
  // empty, has no extension and leads to the defaults.
  if (auto* file = dynamic_cast<rtl::TFileStream*>(&stream)) fileName = file->FileName();
  const bool wasTemplate = Get_IsXltTemplate();
  TSaveOnExit restore{[&] { Set_IsXltTemplate(wasTemplate); }};
  bool isTemplate = false;
  const TFileFormats finalFormat = GetFinalFileFormat(fileName, fileFormat, isTemplate);
  Set_IsXltTemplate(isTemplate);
  // Writes straight into the caller's stream, so a failure may leave part of the output there. The
  // active file name does not change.
  DoSave(stream, finalFormat, delimiter, encoding);
}

bool TXlsFile::PendingRecalc() const {
  // Mode 0 recalculates only when something has changed, modes 1 and 3 do so on every save, and
  // the remaining modes do not.
  return (recalcMode_ == 0 && needsRecalc_) || recalcMode_ == 1 || recalcMode_ == 3;
}

void TXlsFile::TidySheetSelection() {
  TWorkbookGlobals& g = workbook_->Globals();
  TSheetList& sheets = workbook_->Sheets();
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i) {
    TSheet* sheet = sheets.Get_Item(i);
    // Sheets without a window hold no selection to tidy.
    if (sheet == nullptr || !sheet->Window) continue;
    // activeSheet_ is 1-based and i is 0-based. This branch comes first, so the active sheet is
    // selected even if it is hidden.
    if (i == activeSheet_ - 1) {
      sheet->Window->Set_Selected(true);
    } else if (i < g.Get_SheetCount() && g.GetSheetVisible(i) != TXlsSheetVisible::Visible) {
      // Only sheets that are not visible lose their selection; visible ones keep theirs, so a
      // group of selected sheets survives the save.
      sheet->Window->Set_Selected(false);
    }
  }
}

void TXlsFile::DoSave(rtl::TStream& stream, TFileFormats fileFormat, char16_t delimiter,
                      TEncoding* encoding) {
  CheckOpen();
  // Selection and results are put in order in the model itself, before a writer reads it, and stay
  // that way after the save.
  TidySheetSelection();
  if (PendingRecalc()) Recalc(false);
  switch (fileFormat) {
    case TFileFormats::Xls:
      SaveAsXls(stream);
      break;
    case TFileFormats::Text:
      SaveTextFormat(*this, stream, delimiter, encoding);
      break;
    case TFileFormats::Pxl:
      SaveAsPxl(stream);
      break;
    case TFileFormats::Xlsx:
      SaveAsXlsx(stream, false, Get_IsXltTemplate());
      break;
    case TFileFormats::Xlsm:
      // Macros and the strict variant exclude each other here. The test comes before any output,
      // and for a save by name TSaveTarget removes the file it has created.
      if (StrictOpenXml) TTbnMessages::ThrowException(kStrictMacros);
      SaveAsXlsx(stream, true, Get_IsXltTemplate());
      break;
    // Automatic arrives here only when all the fallbacks of GetFinalFileFormat gave Automatic too.
    case TFileFormats::Automatic:
      XlsMessages::ThrowException(kInternalError);
    default:
      XlsMessages::ThrowException(kSaveFormatNotSupported);
  }
}

bool TXlsFile::HasWorkbookPasswordRecord() const {
  const TWorkbookProtection& p = workbook_->Globals().Get_WorkbookProtection();
  // A password counts only together with protection of the structure or the windows that is
  // switched on. Each of these records may be null.
  if (!p.Password || !p.Password->Get_HasValue()) return false;
  const bool structure = p.Protect && p.Protect->Get_Protected();
  const bool window = p.WindowProtect && p.WindowProtect->Get_Protected();
  return structure || window;
}

void TXlsFile::SaveAsXls(rtl::TStream& stream) {
  ReportXlsxContentLeftOutOfXls(*workbook_);
  ReportFormulaPartsLeftOut(*workbook_);
  // A package's project is not turned into the binary file's project storage.
  if (!xlsxMacroProject_.empty()) TXlsxLeftOutReporter().Report({}, u"the macros");
  // Texts are changed first and dates second, each step on the result of the one before.
  // otherStreams_ keeps its bytes, so the next save starts from the same base.
  const std::vector<std::uint8_t> others = ModifyStandardAtts(WithPropertyTexts(otherStreams_));
  std::u16string password = protection_->OpenPassword;
  // A workbook password alone encrypts with the default password, which opens without asking.
  if (password.empty() && HasWorkbookPasswordRecord()) password = kDefaultWorkbookPassword;
  // The engine is chosen before the first byte goes to the stream, so an unsupported encryption
  // type fails without output. It stays null when there is no password.
  std::unique_ptr<TEncryptionEngine> engine;
  if (!password.empty()) {
    switch (protection_->EncryptionType) {
      case TEncryptionType::Xor:
        engine = std::make_unique<TXorEncryption>(password);
        break;
      case TEncryptionType::Standard:
        engine = std::make_unique<TStandardEncryption>(password);
        break;
      default:
        XlsMessages::ThrowException(kUnsupportedEncryption);
    }
  }
  rtl::TMemoryStream in;
  WriteBytes(in, others);
  // Writing left the position at the end; the compound file is to be read from its start.
  in.SetPosition(0);
  TOle2File file(in);
  file.PrepareForWrite(stream, u"Workbook", {});
  // Must be in place before SaveToStream, or records would be written unencrypted.
  if (engine) file.Get_Encryption().SetEngine(std::move(engine));
  TWorkbookGlobals& g = workbook_->Globals();
  TSaveData saveData(this, &g.Get_Borders(), &g, g.XlsWriterVersion, ErrorActions);
  workbook_->SaveToStream(file, saveData);
  file.FinishStream();
}

void TXlsFile::SaveAsPxl(rtl::TStream& stream) {
  // The file has no encryption, so it is never written in clear instead.
  if (!protection_->OpenPassword.empty())
    throw ETabulonException(u"Saving a Pocket Excel file with an open password is not supported.");
  TWorkbookGlobals& g = workbook_->Globals();
  TSaveData saveData(this, &g.Get_Borders(), &g, g.XlsWriterVersion, ErrorActions);
  // The records are collected in memory as a binary workbook and converted from there, so the
  // output stream gets nothing until they are complete. The same saveData serves both steps.
  MemOle2 biff8;
  workbook_->SaveToStream(biff8, saveData);
  TPxlStreamWriter out(stream);
  SaveBiff8StreamAsPxl(biff8.GetBytes(), saveData, g, this, out);
}

void TXlsFile::SaveAsXlsx(rtl::TStream& stream, bool withMacros, bool asTemplate) {
  TXlsxSaveOptions options;
  options.MacroEnabled = withMacros;
  options.Template = asTemplate;
  options.Strict = StrictOpenXml;
  // A binary file's project storage becomes the package's project.
  const std::vector<std::uint8_t> macros = withMacros ? GetMacroData() : std::vector<std::uint8_t>();
  // The options hold only a pointer, so macros has to outlive the save. Without macros it points
  // to an empty vector and is not null.
  options.MacroProject = &macros;
  if (protection_->OpenPassword.empty()) {
    SaveWorkbookAsXlsx(*workbook_, stream, options);
    return;
  }
  // The package is kept whole in memory; nothing reaches the stream before it is encrypted.
  TXlsxCryptoStreamWriter encrypted(stream, *protection_);
  encrypted.SetPosition(0);
  SaveWorkbookAsXlsx(*workbook_, encrypted, options);
  // If the package writer throws, this is not reached and the caller's stream gets no half-written
  // package.
  encrypted.FinishEncryption();
}

std::vector<std::uint8_t> TXlsFile::ModifyStandardAtts(const std::vector<std::uint8_t>& otherStreams) const {
  const TCoreFileProps* core = fileProps_->Core.get();
  const bool keepCreated = core != nullptr && core->CreatedSet && !core->Created.empty();
  const bool keepModified = core != nullptr && core->ModifiedSet && !core->Modified.empty();
  // A date is kept only if the properties say it is set and it is not empty. With the created date
  // set and the modified one missing, the call below gets false and true, so only the modified
  // date is renewed. Without core properties both are.
  if (keepCreated && keepModified) return otherStreams;
  return ModifyFileDates(otherStreams, !keepCreated, !keepModified);
}

namespace {

// A property-set stream of one empty section: the summary set, or the document summary set.
std::vector<std::uint8_t> EmptyPropertySet(bool docSummary) {
  std::vector<std::uint8_t> set = {0xFE, 0xFF, 0, 0, 0x06, 0x02, 0x02, 0};
  // Fills up with zeros to 24 bytes, so that the parts appended below land at fixed places. With
  // 4, 16 and 12 more bytes the set is 56 bytes long.
  set.resize(24, 0);
  set.insert(set.end(), {1, 0, 0, 0});
  if (docSummary)
    set.insert(set.end(), {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10, 0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C,
                           0xF9, 0xAE});
  else
    set.insert(set.end(), {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10, 0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27,
                           0xB3, 0xD9});
  // The section right after the header: its size and no properties.
  set.insert(set.end(), {48, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0});
  return set;
}

// The compound file with one property-set stream's texts changed; a file without that stream gets
// one. A stream this writer cannot follow leaves the file as it was.
std::vector<std::uint8_t> WithStreamTexts(const std::vector<std::uint8_t>& compoundFile,
                                          const std::u16string& name,
                                          const std::vector<TOle2PropertyText>& texts, bool docSummary) {
  // Works in two passes over the same memory stream: the first reads the old property set, the
  // second copies the compound file with the new set in its place. Each pass has its own TOle2File
  // in its own scope.
  rtl::TMemoryStream in;
  WriteBytes(in, compoundFile);
  std::vector<std::uint8_t> changed;
  {
    in.SetPosition(0);
    TOle2File file(in);
    std::vector<std::uint8_t> old;
    if (file.SelectStream(name, true)) {
      // The buffer takes the whole stream; an empty stream is not read but still goes to
      // SetOle2PropertyTexts.
      old.resize(static_cast<std::size_t>(file.Get_Length()));
      if (!old.empty()) file.Read(old.data(), static_cast<std::int32_t>(old.size()));
    } else {
      old = EmptyPropertySet(docSummary);
    }
    // Only the change of the texts is guarded. Errors while reading or writing the compound file
    // go on to the caller.
    try {
      changed = SetOle2PropertyTexts(old, texts);
    } catch (const rtl::Exception&) {
      return compoundFile;
    }
  }
  // The first pass has moved the position, and the second needs the file from its start.
  in.SetPosition(0);
  rtl::TMemoryStream out;
  {
    TOle2File file(in);
    file.PrepareForWrite(out, name, {});
    file.WriteRaw(changed, static_cast<std::int32_t>(changed.size()));
    file.FinishStream();
  }
  return {out.Bytes().begin(), out.Bytes().end()};
}

}  // namespace

std::vector<std::uint8_t> TXlsFile::WithPropertyTexts(const std::vector<std::uint8_t>& otherStreams) {
  const TCoreFileProps* core = fileProps_->Core.get();
  const TExtendedFileProps* extended = fileProps_->Extended.get();
  // Without a kept compound file the result stays empty; none is created just to hold the texts.
  if (otherStreams.empty() || (core == nullptr && extended == nullptr)) return otherStreams;
  // One text with its property number and the set it belongs to. Text points into fileProps_, so
  // the list is good only while those properties stay unchanged.
  struct TField {
    bool DocSummary;
    std::uint32_t Id;
    const std::u16string* Text;
  };
  std::vector<TField> fields;
  if (core != nullptr) {
    fields.insert(fields.end(), {{false, 2, &core->Title},
                                 {false, 3, &core->Subject},
                                 {false, 4, &core->Creator},
                                 {false, 5, &core->Keywords},
                                 {false, 6, &core->Description},
                                 {false, 9, &core->Revision},
                                 {true, 2, &core->Category},
                                 {true, 0x1B, &core->ContentStatus},
                                 {true, 0x1D, &core->Version}});
    // Left alone unless set: the file's own last author and program stay.
    if (core->LastModifiedBySet) fields.push_back({false, 8, &core->LastModifiedBy});
    if (core->AppNameSet) fields.push_back({false, 0x12, &core->AppName});
  }
  if (extended != nullptr)
    fields.insert(fields.end(), {{false, 7, &extended->Template},
                                 {true, 0x0E, &extended->Manager},
                                 {true, 0x0F, &extended->Company}});
  std::vector<std::uint8_t> result = otherStreams;
  // Each set is rewritten at most once, with all its changes together. The second round works on
  // the result of the first.
  for (const bool docSummary : {false, true}) {
    const TOle2Properties* props = LoadOleProps(docSummary);
    std::vector<TOle2PropertyText> changed;
    for (const TField& f : fields) {
      if (f.DocSummary != docSummary) continue;
      // A missing set counts as empty texts. An empty field is then no change, while an empty
      // field over a stored text is one and clears it.
      if ((props == nullptr ? std::u16string() : props->GetValueAsString(f.Id)) != *f.Text)
        changed.push_back({f.Id, *f.Text});
    }
    // With no difference the set is not rewritten, so its bytes stay as they were.
    if (changed.empty()) continue;
    // The leading control character is built on its own: in one literal with the name, the D of
    // Document would be read as another hex digit of the escape.
    const std::u16string name =
        std::u16string(1, u'\x05') + (docSummary ? u"DocumentSummaryInformation" : u"SummaryInformation");
    result = WithStreamTexts(result, name, changed, docSummary);
  }
  return result;
}

// --- The repeatable image ---

std::vector<std::uint8_t> TXlsFile::RepeatableOtherStreams() const {
  std::vector<std::uint8_t> result;
  if (otherStreams_.empty()) return result;
  rtl::TMemoryStream in;
  WriteBytes(in, otherStreams_);
  in.SetPosition(0);
  TOle2File file(in);
  std::vector<std::u16string> entries = file.ListStreams();
  // Sorted, so that the image does not depend on the order in which the compound file lists its
  // streams.
  std::sort(entries.begin(), entries.end());
  const std::u16string prefix(1, u'\x05');
  for (const std::u16string& entry : entries) {
    // An entry is a path whose parts are separated by null characters; the name is what follows
    // the last one.
    const std::size_t cut = entry.rfind(u'\0');
    const std::u16string name = cut == std::u16string::npos ? entry : entry.substr(cut + 1);
    // Compares only the last part, so these names are left out in any storage. The workbook itself
    // is added by SaveForHashing from its records.
    if (name == u"Workbook" || name == prefix + u"DocumentSummaryInformation" ||
        name == prefix + u"SummaryInformation" || name == u"PROJECT")
      continue;
    // The tag holds the full path, so streams of the same name in different storages give
    // different images.
    const std::string tag = "*TBN" + rtl::Utf16ToUtf8(entry) + "*";
    result.insert(result.end(), tag.begin(), tag.end());
    file.SelectStream(entry);
    const std::int64_t length = file.Get_Length();
    // Remembers where the data begins, then grows the result and reads straight into the new part.
    // The pointer is taken after the resize, which may move the buffer. An empty stream leaves
    // just its tag.
    const std::size_t at = result.size();
    result.resize(at + static_cast<std::size_t>(length));
    if (length > 0) file.Read(result.data() + at, static_cast<std::int32_t>(length));
  }
  return result;
}

void TXlsFile::SaveForHashing(rtl::TStream& stream, std::uint8_t repeatableOptions) {
  CheckOpen();
  // This text and the marker below are part of the hashed bytes, so changing either, or the order
  // of the parts, changes every hash.
  WriteAscii(stream, "Tabulon Repeatable File Format 1.0");
  WriteBytes(stream, RepeatableOtherStreams());
  WriteAscii(stream, "*TBNWORKBOOK*");
  TWorkbookGlobals& g = workbook_->Globals();
  // Built on the caller's stream, so the records follow the marker directly; SaveAsPxl uses the
  // same class to collect them in memory.
  MemOle2 records(stream);
  TSaveData saveData(this, &g.Get_Borders(), &g, g.XlsWriterVersion, ErrorActions, repeatableOptions, true);
  workbook_->SaveToStream(records, saveData);
}

}  // namespace tabulon
