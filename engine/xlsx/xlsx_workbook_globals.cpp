/*
 * Carries workbook-level state between the globals model and the plain structs of the workbook
 * part, with one function for each direction. On a save the globals are read and the part's lists
 * and fields are filled; on a load the same fields are turned back into records and settings. An
 * optional record travels as a flag plus its values, so that a missing record stays distinct from
 * one holding false or zero. Defined names are described here for a save, but on a load they are
 * added by the caller, after the globals have been filled.
 */
#include "engine/xlsx/xlsx_workbook_globals.h"

#include <memory>

#include "engine/core/excel_file.h"
#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/calc_option_records.h"
#include "engine/records/future_storage.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/shapes/theme.h"
#include "engine/storage/protection_records.h"
#include "engine/styles/theme_record.h"
#include "engine/xlsx/xlsx_workbook_part.h"

namespace tabulon {

namespace {

// The file-sharing record takes its verifier as hexadecimal text.
std::u16string HexText(std::uint16_t value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  // Takes the highest four bits first and keeps leading zeros, so the text has exactly four
  // digits: 0x0A3F gives 0, A, 3, F at shifts 12, 8, 4 and 0.
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

}  // namespace

// Expects a fresh part: the lists are appended to without being cleared, and values whose record
// is missing, such as file sharing or the calculation id, are left as they were.
void DescribeWorkbookPart(TWorkbookGlobals& g, TXlsxWorkbookPart& part) {
  TNameRecordList& names = g.Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i) {
    TNameRecord* name = names.Get_Item(i);
    TXlsxDefinedName n;
    // A null entry still produces a default-constructed name, which holds its position in the
    // list.
    if (name != nullptr) {
      n.Name = name->Get_Name();
      n.Options = static_cast<std::uint16_t>(name->OptionFlags);
      n.ShortcutKey = name->Shortcut;
      n.LocalSheetId = name->Sheet;
      n.CustomMenu = name->CustomMenu;
      n.Description = name->Description;
      n.Help = name->HelpTopic;
      n.StatusBar = name->StatusText;
      n.Comment = name->Comment;
      n.AddIn = name->IsAddin();
      // A name without formula data goes out with an empty formula text.
      if (name->HasFormulaData()) {
        TFormulaTextOptions options;
        options.ForXlsx = true;
        // The text is stored without its equal sign; the load puts one in front again before
        // parsing.
        options.OmitEqualSign = true;
        // Not mentioned again, but it has to live until the conversion below is done. It takes the
        // sheet number counted from one, so sheet index 0 is passed as 1.
        const TFormulaTextSheetScope textSheet(name->Sheet + 1);
        n.Formula = TFormulaConvertInternalToText::AsString(const_cast<TParsedTokenList&>(name->Tokens()), 0,
                                                            0, g.Get_Workbook(), options);
      }
    }
    // Every name keeps its place: formulas refer to names by position.
    part.Names.push_back(std::move(n));
  }

  TBoundSheetList& sheets = g.Get_BoundSheets();
  const std::vector<std::uint32_t>& tabIds = sheets.Get_TabIds();
  for (std::int32_t i = 0; i < sheets.Get_Count(); ++i) {
    TXlsxSheetEntry s;
    s.Name = g.GetSheetName(i);
    // The list of tab ids may be shorter than the list of sheets; sheets beyond its end are
    // numbered by position. With ids 5 and 9 and three sheets, the result is 5, 9 and 3.
    s.SheetId = static_cast<std::size_t>(i) < tabIds.size()
                    ? static_cast<std::int32_t>(tabIds[static_cast<std::size_t>(i)])
                    : i + 1;
    // Only the two lowest bits are carried, so flags of 0x06 give 2; the load applies the same
    // mask. The record list is indexed in step with the sheets.
    s.Options = static_cast<std::uint16_t>(sheets.Get_Records().Get_Item(i)->Get_OptionFlags1() & 0x03);
    part.Sheets.push_back(std::move(s));
  }

  for (const auto& w : g.Windows) {
    // Unlike names, empty window slots are dropped, so a view's position may differ from its
    // window's.
    if (w == nullptr) continue;
    TXlsxWorkbookView v;
    v.ActiveTab = w->Get_ActiveSheet();
    v.FirstSheet = w->Get_FirstSheetVisible();
    v.XWindow = w->Get_xWin();
    v.YWindow = w->Get_yWin();
    v.WindowWidth = w->Get_dxWin();
    v.WindowHeight = w->Get_dyWin();
    v.TabRatio = w->Get_TabRatio();
    v.Options = static_cast<std::uint16_t>(w->Get_Options());
    if (w->FutureStorage != nullptr)
      for (std::int32_t k = 0; k < w->FutureStorage->Get_Count(); ++k)
        v.KeptXml.push_back(w->FutureStorage->Get_Item(k)->Xml);
    part.Views.push_back(std::move(v));
  }

  if (const TFutureStorage* kept = g.Get_ExtLstFutureStorage(); kept != nullptr)
    for (std::int32_t k = 0; k < kept->Get_Count(); ++k)
      part.KeptExtensions.push_back(kept->Get_Item(k)->Xml);

  const TFileEncryption& sharing = g.Get_FileEncryption();
  // Without the record the part's optional value stays unset, and a load then leaves the globals'
  // file sharing untouched.
  if (const TFileSharingRecord* fs = sharing.FileSharing()) {
    TXlsxFileSharing s;
    s.ReadOnlyRecommended = fs->Get_RecommendReadOnly();
    // Only the presence of this record is carried, as it has no values to copy.
    s.HasWriteProtection = sharing.WriteProt() != nullptr;
    s.PasswordHash = fs->Get_HashedPass();
    s.UserName = fs->Get_User();
    part.FileSharing = s;
  }

  const TWorkbookProtection& wp = g.Get_WorkbookProtection();
  TXlsxWorkbookProtection& p = part.Protection;
  // Each lock is a pair: whether the record exists, and what it says. The flag is tested first, so
  // a null record is never dereferenced.
  p.HasWindowProtection = wp.WindowProtect != nullptr;
  p.LockWindows = p.HasWindowProtection && wp.WindowProtect->Get_Protected();
  p.HasStructureProtection = wp.Protect != nullptr;
  p.LockStructure = p.HasStructureProtection && wp.Protect->Get_Protected();
  p.HasRevisionProtection = wp.Prot4Rev != nullptr;
  p.LockRevision = p.HasRevisionProtection && wp.Prot4Rev->Get_Protected();
  p.HasPassword = wp.Password != nullptr;
  // Zero here does not prove that there is no password record; HasPassword decides that.
  p.PasswordHash = p.HasPassword ? wp.Password->GetHash() : 0;

  TXlsxWorkbookPr& pr = part.WorkbookPr;
  if (g.Get_Theme() != nullptr) pr.DefaultThemeVersion = g.Get_Theme()->ThemeVersion();
  // The cast gives null both for a missing record and for one of another type; the fields below
  // then keep the part's own values.
  if (const auto* ext = dynamic_cast<const TBookExtRecord*>(g.BookExt.get())) {
    pr.HasBookExt = true;
    pr.FilterPrivacy = ext->Get_FilterPrivacy();
    pr.HidePivotFieldList = ext->Get_HidePivotList();
    pr.PromptedSolutions = ext->Get_BuggedUserAboutSolution();
    pr.PublishItems = ext->Get_PublishedBookItems();
    pr.ShowInkAnnotation = ext->Get_ShowInkAnnotation();
    pr.ShowPivotChartFilter = ext->Get_ShowPivotChartFilter();
  }
  pr.AutoCompressPictures = g.Get_AutoCompressPictures();
  pr.BackupFile = g.Backup;
  pr.CheckCompatibility = g.Get_CheckCompatibility();
  pr.CodeName = g.Get_CodeName();
  pr.Date1904 = g.Date1904;
  pr.RefreshAllConnections = g.RefreshAll;
  pr.SaveExternalLinkValues = g.Get_SaveExternalLinkValues();
  pr.HideBorderUnselLists = g.Get_HideBorderUnselLists();
  pr.ShowObjects = g.HideObj;
  pr.UpdateLinks = g.Get_UpdateLinks();

  TXlsxCalcPr& c = part.CalcPr;
  const TCalcOptions& o = g.CalcOptions;
  c.CalcMode = o.CalcMode;
  c.IterateCount = o.CalcCount;
  c.A1 = o.RefModeA1;
  c.Iterate = o.Iteration;
  c.IterateDelta = o.Delta;
  c.CalcOnSave = o.SaveRecalc;
  c.PrecisionAsDisplayed = g.PrecisionAsDisplayed;
  c.MultithreadRecalc = g.Get_MultithreadRecalc();
  c.ForceFullCalc = g.Get_ForceFullRecalc();
  c.FullCalcOnLoadState = g.FullRecalcOnLoadMode;
  c.FullCalcOnLoad = g.FullCalcOnLoad;
  // Without a workbook interface what was read goes back, as in a binary save.
  TExcelFile* owner = g.Get_Workbook();
  c.NeedsRecalc = owner == nullptr || owner->Get_NeedsRecalc();
  const std::int32_t recalcVersion = owner == nullptr ? 1 : owner->Get_RecalcVersion();
  // Version 1 passes on the id of the stored record, if there is one. Version 0 sets no id, and
  // any other version has its build id looked up.
  if (recalcVersion == 1) {
    if (const auto* id = dynamic_cast<const TRecalcIdRecord*>(g.RecalcId.get()))
      c.CalcId = id->Get_RecalcId();
  } else if (recalcVersion != 0) {
    c.CalcId = TRecalcIdRecord::GetBuildId(recalcVersion);
  }
}

// Sheets are appended in the order of the part, so a second call on the same globals would add
// them again.
void ApplyWorkbookPart(TWorkbookGlobals& g, const TXlsxWorkbookPart& part) {
  for (const TXlsxSheetEntry& s : part.Sheets)
    g.AddBoundSheetFromFile(s.SheetId,
                            std::make_unique<TBoundSheetRecord>(s.Options & 0x03, s.Name, s.RelationshipId));

  // Cleared even when the part has no views, so windows from before the load do not survive it.
  g.Windows.clear();
  for (const TXlsxWorkbookView& v : part.Views) {
    auto w = std::make_unique<TWindow1Record>();
    w->Set_xWin(v.XWindow);
    w->Set_yWin(v.YWindow);
    w->Set_dxWin(v.WindowWidth);
    w->Set_dyWin(v.WindowHeight);
    w->Set_Options(v.Options);
    w->Set_ActiveSheet(v.ActiveTab);
    w->Set_FirstSheetVisible(v.FirstSheet);
    w->Set_TabRatio(v.TabRatio);
    for (const std::u16string& xml : v.KeptXml)
      w->AddFutureStorage(std::make_unique<TFutureStorageRecord>(xml));
    g.Windows.push_back(std::move(w));
  }

  // Extensions of other producers go back as they were read.
  for (const std::u16string& xml : part.KeptExtensions)
    g.AddUnknownExtLst(std::make_unique<TFutureStorageRecord>(xml));

  if (part.FileSharing) {
    const TXlsxFileSharing& s = *part.FileSharing;
    TFileEncryption& sharing = g.Get_FileEncryption();
    sharing.SetFileSharing(std::make_unique<TFileSharingRecord>(s.ReadOnlyRecommended, s.UserName,
                                                                HexText(s.PasswordHash), true));
    // Passing null removes a write-protection record left from before.
    sharing.SetWriteProt(s.HasWriteProtection ? std::make_unique<TWriteProtRecord>() : nullptr);
  }

  const TXlsxWorkbookProtection& p = part.Protection;
  TWorkbookProtection& wp = g.Get_WorkbookProtection();
  // Protection is replaced as a whole, unlike file sharing: a flag that is not set resets its
  // record to null.
  wp.Protect = p.HasStructureProtection ? std::make_unique<TProtectRecord>(p.LockStructure) : nullptr;
  wp.WindowProtect = p.HasWindowProtection ? std::make_unique<TWindowProtectRecord>(p.LockWindows) : nullptr;
  wp.Prot4Rev = p.HasRevisionProtection ? std::make_unique<TProt4RevRecord>(p.LockRevision) : nullptr;
  wp.Password = p.HasPassword ? std::make_unique<TPasswordRecord>(p.PasswordHash) : nullptr;

  const TXlsxWorkbookPr& pr = part.WorkbookPr;
  if (g.Get_Theme() != nullptr) g.Get_Theme()->SetThemeVersion(pr.DefaultThemeVersion);
  // A new record replaces the old one, so anything beyond these six settings starts from the
  // record's defaults. Without the flag the current record stays.
  if (pr.HasBookExt) {
    auto ext = std::make_unique<TBookExtRecord>();
    ext->Set_FilterPrivacy(pr.FilterPrivacy);
    ext->Set_HidePivotList(pr.HidePivotFieldList);
    ext->Set_BuggedUserAboutSolution(pr.PromptedSolutions);
    ext->Set_PublishedBookItems(pr.PublishItems);
    ext->Set_ShowInkAnnotation(pr.ShowInkAnnotation);
    ext->Set_ShowPivotChartFilter(pr.ShowPivotChartFilter);
    g.BookExt = std::move(ext);
  }
  // From here on the values are assigned unconditionally, so whatever the part holds, defaults
  // included, overwrites the globals.
  g.Set_AutoCompressPictures(pr.AutoCompressPictures);
  g.Backup = pr.BackupFile;
  g.Set_CheckCompatibility(pr.CheckCompatibility);
  g.Set_CodeName(pr.CodeName);
  g.Date1904 = pr.Date1904;
  g.RefreshAll = pr.RefreshAllConnections;
  g.Set_SaveExternalLinkValues(pr.SaveExternalLinkValues);
  g.Set_HideBorderUnselLists(pr.HideBorderUnselLists);
  g.HideObj = pr.ShowObjects;
  g.Set_UpdateLinks(pr.UpdateLinks);

  const TXlsxCalcPr& c = part.CalcPr;
  TCalcOptions& o = g.CalcOptions;
  o.CalcMode = c.CalcMode;
  o.CalcCount = c.IterateCount;
  o.RefModeA1 = c.A1;
  o.Iteration = c.Iterate;
  o.Delta = c.IterateDelta;
  o.SaveRecalc = c.CalcOnSave;
  g.PrecisionAsDisplayed = c.PrecisionAsDisplayed;
  g.Set_MultithreadRecalc(c.MultithreadRecalc);
  g.Set_ForceFullRecalc(c.ForceFullCalc);
  g.FullCalcOnLoad = c.FullCalcOnLoad;
  // Zero stands for no id and keeps the current record. An id stored here is what a later save
  // writes back when the recalculation version is 1.
  if (c.CalcId != 0) g.RecalcId = std::make_unique<TRecalcIdRecord>(c.CalcId);
}

}  // namespace tabulon
