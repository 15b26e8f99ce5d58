#include "engine/xlsx/xlsx_workbook_globals.h"

#include <memory>

#include "engine/core/tabulon_exception.h"
#include "engine/formula/formula_to_text.h"
#include "engine/formula/name_record.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/bound_sheets.h"
#include "engine/model/name_record_list.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/future_storage.h"
#include "engine/records/stream_records.h"
#include "engine/records/window_records.h"
#include "engine/xlsx/xlsx_workbook_part.h"

namespace tabulon {

void DescribeWorkbookPart(TWorkbookGlobals& g, TXlsxWorkbookPart& part) {
  TNameRecordList& names = g.Get_Names();
  for (std::int32_t i = 0; i < names.Get_Count(); ++i) {
    TNameRecord* name = names.Get_Item(i);
    TXlsxDefinedName n;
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
      if (name->HasFormulaData()) {
        TFormulaTextOptions options;
        options.ForXlsx = true;
        options.OmitEqualSign = true;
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
    s.SheetId = static_cast<std::size_t>(i) < tabIds.size()
                    ? static_cast<std::int32_t>(tabIds[static_cast<std::size_t>(i)])
                    : i + 1;
    s.Options = static_cast<std::uint16_t>(sheets.Get_Records().Get_Item(i)->Get_OptionFlags1() & 0x03);
    part.Sheets.push_back(std::move(s));
    part.SheetHasAutoFilter.push_back(false);
  }

  for (const auto& w : g.Windows) {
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

  TXlsxWorkbookPr& pr = part.WorkbookPr;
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
}

void ApplyWorkbookPart(TWorkbookGlobals& g, const TXlsxWorkbookPart& part) {
  for (const TXlsxSheetEntry& s : part.Sheets)
    g.AddBoundSheetFromFile(s.SheetId,
                            std::make_unique<TBoundSheetRecord>(s.Options & 0x03, s.Name, s.RelationshipId));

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

  const TXlsxWorkbookPr& pr = part.WorkbookPr;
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
}

}  // namespace tabulon
