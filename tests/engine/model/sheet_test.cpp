// The sheet: the order and size of what each kind writes, the kept record groups, loading
// through a record loader and saving back in the writer's form, the unsupported sheet, row and
// column sizes, protection options and the loader state's formula checks.
#include <gtest/gtest.h>

#include <climits>

#include "engine/condfmt/cf_list.h"
#include "engine/core/model_bases.h"
#include "engine/core/tbn_consts.h"
#include "engine/core/tbn_font.h"
#include "engine/formula/formula_to_text.h"
#include "engine/model/data_validation.h"
#include "engine/model/formula_adjuster.h"
#include "engine/model/hyperlinks.h"
#include "engine/model/loader_info.h"
#include "engine/model/merged_cells.h"
#include "engine/model/row_col_size.h"
#include "engine/styles/font_records.h"
#include "tests/engine/model/sheet_fixture.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::Capture;
using modeltest::ParseRecords;
using modeltest::RecordIds;
using modeltest::TSheetWorld;
using modeltest::XlsErrorOf;

namespace {

// The default body of two zero bytes gives each kept record a payload, so a size check that counts
// only headers would not match the bytes written.
std::unique_ptr<TxBaseRecord> Raw(int id, Bytes body = {0, 0}) {
  return std::make_unique<TxBaseRecord>(id, std::move(body));
}

// Just the type, the condition and the two formulas are set. Everything else in the info keeps its
// default.
TDataValidationInfo WholeBetween(const char16_t* first, const char16_t* second) {
  TDataValidationInfo info;
  info.ValidationType = TDataValidationDataType::WholeNumber;
  info.Condition = TDataValidationConditionType::Between;
  info.FirstFormula = first;
  info.SecondFormula = second;
  return info;
}

// The tip is what makes the link write a second record: HLINK (0x01B8) is then followed by
// HLINKTOOLTIP (0x0800), which several tests count on.
THyperLink WebLink(const char16_t* tip) {
  return THyperLink::Create(THyperLinkType::Url, u"https://example.com/", u"", u"", u"", tip);
}

// A link, with its tip, and a validation over rows 1-4 of column B.
// A block over the 0-based range with one value rule and no format.
void AddCondFmtBlock(TSheet& s, const TXlsCellRange& range) {
  auto ranges = std::make_unique<TRangeValuesList>(512, true, true, false, false);
  // The range goes in as top, left, bottom, right, still counted from zero.
  ranges->AddForced(std::make_unique<TExcelRange>(range.Top, range.Left, range.Bottom, range.Right));
  std::vector<std::unique_ptr<TConditionalFormatRuleDXF>> rules;
  rules.push_back(
      std::make_unique<TConditionalFormatRuleDXF>(TConditionalFormatKind::CellIs, u"", -1, 1, false));
  s.ConditionalFormatList->Add(
      std::make_unique<TConditionalFormatDXF>(false, std::move(ranges), std::move(rules)));
}

// The caller chooses only the link's cell. The validation always covers zero-based rows 1 to 4 of
// column 1, which is B2:B5, and its last two arguments repeat the top left cell of that range.
void AddLinkAndValidation(TSheet& s, const TXlsCellRange& linkCell) {
  s.HLinks->Add(THLinkRecord::CreateNew(linkCell, WebLink(u"tip")));
  s.DataValidation->AddRange(TXlsCellRange::Create(1, 1, 4, 1), WholeBetween(u"=1", u"=10"), nullptr, true,
                             false, false, 1, 1);
}

// Every part of the sheet set, each kept group with one record (an id of its own).
void FillEverything(TSheet& s) {
  s.SheetGlobals->HPageBreaks.AddBreak(9, false);
  s.PageSetup->LeftMargin = 0.5;
  s.BgPic = Raw(0x00E9, Bytes(8, 0));
  s.BigNames.Add(Raw(0x0418));
  TSheetProtectionOptions protection;
  protection.Contents = true;
  protection.Objects = true;
  // Protection shows up in two places of the expected worksheet list: 0x0012, 0x00DD and 0x0063
  // near the top, and 0x0867 close to the end.
  s.SetSheetProtectionOptions(protection);
  s.Columns->SetColWidth(1, 1, 3000);
  s.Columns->StandardWidth = 2000;
  s.Scenarios.ScenMan = Raw(0x00AE);
  s.Scenarios.ScenarioList.Add(Raw(0x00AF));
  s.SortAndFilter->AutoFilter->ArrowCount = 2;
  // This single cell is the source of three expected records: DIMENSIONS (0x0200), ROW (0x0208)
  // and, as 1.5 fits the short number form, RK (0x027E).
  s.Cells->SetValue(0, 0, 1.5, -1);
  s.Drawing.Add(Raw(0x00EC));
  s.HeaderImages.Add(Raw(0x0866));
  s.Notes.AddRecord(0, 0, std::make_unique<TNoteRecord>(0, 1, u""));
  s.PivotViews.PivotRecords.Add(Raw(0x00B0));
  s.DConn.DCon = Raw(0x0050);
  s.Window->SplitWindow(1200, 900);  // a split keeps the selection of all four panes
  for (int pane = 0; pane < 4; ++pane)
    s.Window->Selection.Select(pane, {TXlsCellRange::Create(5, 5, 5, 5)}, 5, 5, 0);
  // The zoom brings out the SCL record (0x00A0), which the expected window of a dialog sheet
  // lacks.
  s.Window->Set_Zoom(150);
  Bytes viewBegin(64, 0);
  // The view's GUID starts the body. One byte other than zero sets it apart from the empty GUID,
  // which GetCustomViewSetup answers with the sheet's own page setup.
  viewBegin[0] = 0x5A;
  s.CustomViews.Add(std::make_unique<TUserSViewBeginRecord>(0x01AA, viewBegin));
  s.RRSorts.Add(Raw(0x013F));
  s.MergeCells(2, 2, 3, 4);
  s.LRng = Raw(0x015F);
  s.QueryTables.QueryRecords.Add(Raw(0x01AD));
  s.Phonetic = Raw(0x00EF);
  AddCondFmtBlock(s, TXlsCellRange::Create(0, 0, 0, 0));
  AddLinkAndValidation(s, TXlsCellRange::Create(0, 0, 0, 0));
  s.Set_CodeName(u"Sheet1");
  s.WebPub.Add(Raw(0x0801));
  s.SheetExt = Raw(0x0862);
  s.Feat.Add(Raw(0x0868));
  s.Feat11.Add(Raw(0x0871));
  s.UnknownRecords.Add(Raw(0x0896));
}

// A null range stands for the whole sheet, so the same helper serves full and partial saves. When
// saving throws, the exception passes through to the caller and no bytes are returned.
Bytes SaveSheet(TSheet& sheet, const TXlsCellRange& range = TXlsCellRange::Null()) {
  TSaveData sd = TSheetWorld::SaveData();
  return Capture([&](IDataStream& st) { sheet.SaveRangeToStream(st, sd, range); });
}

// HLINK, HLINKTOOLTIP, DVAL and DV as the writer makes them: a link on A6, a validation on B2:B5.
std::vector<modeltest::Record> LinkAndValidationRecords() {
  TSheetWorld world;
  auto s = world.NewSheet();
  AddLinkAndValidation(*s, TXlsCellRange::Create(5, 0, 5, 0));
  TSaveData sd;
  return ParseRecords(Capture([&](IDataStream& st) {
    // Only these two lists are saved, so the result is exactly four records in a fixed order:
    // link, tip, DVAL, DV. The dispatcher test picks them by index.
    s->HLinks->SaveToStream(st, sd, TXlsCellRange::Null());
    s->DataValidation->SaveToStream(st, sd, TXlsCellRange::Null());
  }));
}

int CountId(const std::vector<int>& ids, int id) {
  return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

}  // namespace

// The expected ids are put together from pieces: BOF, the records after it, the shared head, the
// kind's middle, the window part and the kind's tail. A record added to the writer has to go into
// the right piece for each kind that writes it.
TEST(SheetSave, EachKindWritesItsRecordsInOrder) {
  // Calculation options, sheet settings and page setup open every kind alike.
  const std::vector<int> head = {0x000D, 0x000C, 0x000F, 0x0011, 0x0010, 0x005F,          // calculation
                                 0x002A, 0x002B, 0x0082, 0x0080, 0x0225, 0x0081, 0x001B,  // settings
                                 0x0014, 0x0015, 0x0083, 0x0084, 0x0026, 0x00A1};         // page setup
  // The window with split panes (a dialog sheet has no SCL), then the custom view with its page setup.
  const std::vector<int> window = {0x023E, 0x00A0, 0x0041, 0x001D, 0x001D, 0x001D, 0x001D,
                                   0x01AA, 0x0014, 0x0015, 0x0083, 0x0084, 0x00A1, 0x01AB};
  // This is the window list without 0x00A0; the rest, custom view included, is the same.
  const std::vector<int> dialogWindow = {0x023E, 0x0041, 0x001D, 0x001D, 0x001D, 0x001D, 0x01AA,
                                         0x0014, 0x0015, 0x0083, 0x0084, 0x00A1, 0x01AB};
  // The three lists are what differs between kinds: afterBof sits between BOF and the shared head,
  // middle between the head and the window, and tail runs from the custom views to EOF.
  struct Case {
    const char* name;
    int kind;
    std::vector<int> afterBof;
    std::vector<int> middle;
    std::vector<int> tail;
  } cases[] = {
      {"worksheet",
       kWorksheetKind,
       {},
       {0x00E9, 0x0418, 0x0012, 0x00DD, 0x0063, 0x0055, 0x007D, 0x00AE, 0x00AF, 0x009D, 0x0200, 0x0208,
        0x027E, 0x00EC, 0x0866, 0x001C, 0x00B0, 0x0050},
       {0x013F, 0x0099, 0x00E5, 0x015F, 0x01AD, 0x00EF, 0x01B0, 0x01B1, 0x087B, 0x01B8, 0x0800,
        0x01B2, 0x01BE, 0x01BA, 0x0801, 0x0862, 0x0867, 0x0868, 0x0871, 0x0896, 0x000A}},
      {"dialog sheet",
       kDialogSheetKind,
       {},
       {0x0418, 0x0012, 0x0055, 0x0200, 0x0208, 0x027E, 0x00EC, 0x0866, 0x001C},
       {0x01BA, 0x0862, 0x0867, 0x0868, 0x0871, 0x0896, 0x000A}},
      {"international macro sheet",
       kMacroSheetKind,
       {0x0061},
       {0x00E9, 0x0418, 0x0012, 0x00DD, 0x0063, 0x0055, 0x007D, 0x009D, 0x0200, 0x0208, 0x027E, 0x00EC,
        0x0866, 0x001C, 0x0050},
       {0x013F, 0x0099, 0x00EF, 0x01BA, 0x0862, 0x0867, 0x0868, 0x0871, 0x0896, 0x000A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSheetWorld world;
    std::unique_ptr<TSheet> sheet;
    if (c.kind == kMacroSheetKind) {
      sheet = std::make_unique<TMacroSheet>(&world.globals, TGuid());
      // For a macro sheet this adds the 0x0061 record directly after BOF. On a worksheet the same
      // call has no effect, as the next test shows.
      sheet->Set_International(true);
    } else {
      sheet = std::make_unique<TWorkSheet>(&world.globals, TGuid());
      // A dialog sheet is no class of its own: it is a TWorkSheet with this flag set, and
      // Get_SheetType reads the kind from it.
      sheet->SheetGlobals->WsBool.Dialog = c.kind == kDialogSheetKind;
    }
    // A sheet built directly has no BOF or EOF before this call, and saving it would fail with
    // error 29.
    sheet->EnsureRequiredRecords();
    FillEverything(*sheet);
    // With the wrong kind the comparison below would fail on every list, so the test stops here
    // instead.
    ASSERT_EQ(sheet->Get_SheetType(), c.kind);
    std::vector<int> want = {0x0809};
    const auto* w = c.kind == kDialogSheetKind ? &dialogWindow : &window;
    for (const auto* part : {&c.afterBof, &head, &c.middle, w, &c.tail})
      want.insert(want.end(), part->begin(), part->end());
    const Bytes bytes = SaveSheet(*sheet);
    EXPECT_EQ(RecordIds(bytes), want);
    std::vector<int> panes;
    for (const auto& [id, body] : ParseRecords(bytes))
      if (id == 0x001D) panes.push_back(body[0]);
    // The first byte of a SELECTION is its pane. The panes were selected as 0, 1, 2, 3 but are
    // written as 3, 1, 2, 0: upper left, upper right, lower left, lower right.
    EXPECT_EQ(panes, (std::vector<int>{3, 1, 2, 0}));
    // The size is computed apart from the writing, so a record added to one and not to the other
    // shows up here.
    EXPECT_EQ(sheet->TotalSize(), static_cast<std::int64_t>(bytes.size()));
  }
}

TEST(SheetSave, SettingsOnAWorksheetDoNothingForInternational) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->Set_International(true);
  EXPECT_FALSE(sheet->Get_International());
  // Record 0 is BOF, so the 0x0061 of an international sheet would stand at index 1. Finding the
  // first calculation record there proves that it was not written.
  EXPECT_EQ(RecordIds(SaveSheet(*sheet))[1], 0x000D);
}

// Formatting whole columns with their cells reformats the cells there are, on the first row and the
// grid's last, and makes no row for the empty rows between them.
TEST(SheetColumns, FormattingColumnsWithTheirCellsMakesNoEmptyRows) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  // Max_Rows is used as a zero-based row index here: it names the last row of the grid, not the
  // number of rows.
  const std::int32_t last = TTbnConsts::Max_Rows();
  sheet->Cells->SetValue(0, 1, 1.0, -1);
  sheet->Cells->SetValue(last, 1, 2.0, -1);
  sheet->Cells->SetValue(last, 3, 3.0, -1);
  // Columns 0 to 2 get format 5, and the last argument asks for their existing cells to follow.
  // The cell in column 3 lies just past the range and must keep its format.
  sheet->SetColFormat(0, 2, 5, true);
  EXPECT_EQ(sheet->Cells->GetCell(0, 1).Get_XF(), 5);
  EXPECT_EQ(sheet->Cells->GetCell(last, 1).Get_XF(), 5);
  EXPECT_NE(sheet->Cells->GetCell(last, 3).Get_XF(), 5);
  for (const std::int32_t row : {1, 64, 4096, last / 2, last - 1})
    EXPECT_FALSE(sheet->Cells->HasRowList(row)) << row;
}

// A partial save has its own size method, TotalRangeSize, which must skip the same records as the
// writer. The test compares the two before and after a conditional format joins the range.
TEST(SheetSave, ARangeSaveLeavesOutDrawingsAndNotesAndSizesWhatItWrites) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  // Cells run diagonally through columns 0 to 4, so the range cuts by column as well as by row:
  // row 11 has its cell in column 1 and is kept, while row 10 has its cell in column 0, outside.
  for (int r = 0; r < 40; ++r) sheet->Cells->SetValue(r, r % 5, r * 0.25, -1);
  sheet->Drawing.Add(Raw(0x00EC));
  sheet->Notes.AddRecord(0, 0, std::make_unique<TNoteRecord>(0, 1, u""));
  const TXlsCellRange range = TXlsCellRange::Create(10, 1, 19, 3);
  const Bytes bytes = SaveSheet(*sheet, range);
  const std::vector<int> ids = RecordIds(bytes);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x00EC), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x001C), 0);
  EXPECT_EQ(sheet->TotalRangeSize(range, TSaveData()), static_cast<std::int64_t>(bytes.size()));

  // Conditional formats go with the range only where their ranges meet it.
  AddCondFmtBlock(*sheet, TXlsCellRange::Create(30, 0, 31, 0));
  // The block on rows 30 and 31 misses rows 10 to 19, so the ids are the same as before it was
  // added.
  EXPECT_EQ(modeltest::RecordIds(SaveSheet(*sheet, range)), ids);
  AddCondFmtBlock(*sheet, TXlsCellRange::Create(12, 1, 12, 1));
  const Bytes withBlock = SaveSheet(*sheet, range);
  const std::vector<int> blockIds = RecordIds(withBlock);
  // The sheet now holds two blocks, and only the one on row 12 is written.
  EXPECT_EQ(std::count(blockIds.begin(), blockIds.end(), 0x01B0), 1);
  EXPECT_EQ(sheet->TotalRangeSize(range, TSaveData()), static_cast<std::int64_t>(withBlock.size()));
}

// Each kind of content has one item that the range of rows 10 to 19 must leave out. Merged cells
// and links also have one inside it, so the counts tell filtering apart from writing all or
// nothing.
TEST(SheetSave, ARangeSaveWritesTheMergedCellsLinksAndValidationsMeetingTheRange) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->MergeCells(12, 1, 13, 2);
  sheet->MergeCells(30, 1, 31, 2);
  sheet->HLinks->Add(THLinkRecord::CreateNew(TXlsCellRange::Create(11, 1, 11, 1), WebLink(u"in")));
  sheet->HLinks->Add(THLinkRecord::CreateNew(TXlsCellRange::Create(40, 1, 40, 1), WebLink(u"out")));
  sheet->DataValidation->AddRange(TXlsCellRange::Create(30, 5, 35, 5), WholeBetween(u"=1", u"=2"), nullptr,
                                  true, false, false, 30, 5);
  const TXlsCellRange range = TXlsCellRange::Create(10, 1, 19, 3);
  const Bytes bytes = SaveSheet(*sheet, range);
  const std::vector<int> ids = RecordIds(bytes);
  EXPECT_EQ(CountId(ids, 0x00E5), 1);
  for (const auto& [id, body] : ParseRecords(bytes)) {
    if (id == 0x00E5) {
      // MERGEDCELLS starts with a little-endian count. Leaving the second merge out of the list is
      // not enough: the count must also drop from 2 to 1.
      EXPECT_EQ(body[0] | body[1] << 8, 1);  // only the range inside
    }
  }
  EXPECT_EQ(CountId(ids, 0x01B8), 1);
  // The tip goes with its link: the link on row 40 is left out, and its tooltip record with it.
  EXPECT_EQ(CountId(ids, 0x0800), 1);
  EXPECT_EQ(CountId(ids, 0x01B2), 0);  // the validation lies outside: no DVAL either
  EXPECT_EQ(CountId(ids, 0x01BE), 0);
  EXPECT_EQ(sheet->TotalRangeSize(range, TSaveData()), static_cast<std::int64_t>(bytes.size()));

  // A validation emptied by clearing writes nothing, and the size agrees.
  sheet->DataValidation->ClearRange(TXlsCellRange::Create(30, 5, 35, 5), false);
  const Bytes whole = SaveSheet(*sheet);
  EXPECT_EQ(CountId(RecordIds(whole), 0x01BE), 0);
  EXPECT_EQ(sheet->TotalSize(), static_cast<std::int64_t>(whole.size()));
}

// The save options change which records are written. TotalSize therefore has to get the same
// TSaveData as the save, or it would size a selection that is left out.
TEST(SheetSave, ARepeatableSaveWithoutSelectionsIsSizedAsWritten) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->Window->Selection.Select(3, {TXlsCellRange::Create(1, 1, 4, 4)}, 2, 2, 0);
  TSaveData sd = TSheetWorld::SaveData();
  sd.Repeatable = true;
  sd.RepeatableOptions = 2;
  const Bytes bytes = Capture([&](IDataStream& st) { sheet->SaveToStream(st, sd); });
  const std::vector<int> ids = RecordIds(bytes);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x001D), 0);
  EXPECT_EQ(sheet->TotalSize(sd), static_cast<std::int64_t>(bytes.size()));
}

TEST(SheetSave, WithoutBofOrEofNothingIsSizedOrWritten) {
  TSheetWorld world;
  // This sheet is built without EnsureRequiredRecords, so it has neither BOF nor EOF.
  TWorkSheet fresh(&world.globals, TGuid());
  EXPECT_EQ(XlsErrorOf([&] { fresh.TotalSize(); }), 29);
  Bytes written;
  EXPECT_EQ(XlsErrorOf([&] { written = SaveSheet(fresh); }), 29);

  auto sheet = world.NewSheet();
  sheet->SetBOF(TBOFRecord::CreateEmptyWorksheet(0));  // replacing keeps it loaded
  EXPECT_TRUE(sheet->IsLoaded());
  // BOF is still there, so this shows that a missing EOF alone is enough for error 29.
  sheet->SetEOF(nullptr);
  EXPECT_EQ(XlsErrorOf([&] { sheet->TotalSize(); }), 29);

  TTbnUnsupportedSheet unsupported(&world.globals, TGuid());
  EXPECT_EQ(XlsErrorOf([&] { unsupported.TotalSize(); }), 29);
  TSaveData sd;
  // The error is caught inside the lambda, so Capture returns whatever reached the stream before
  // it. The check for BOF and EOF must come before the first byte, or the stream would be left
  // with part of a sheet.
  const Bytes none =
      Capture([&](IDataStream& st) { EXPECT_EQ(XlsErrorOf([&] { unsupported.SaveToStream(st, sd); }), 29); });
  EXPECT_TRUE(none.empty());
}

// The two groups differ when their leading record is missing. TDConn writes and sizes nothing
// without DCon, even with a filled list, while TScenarios writes its list without ScenMan.
TEST(KeptSheetGroups, WriteOnlyWhatTheyHold) {
  TSaveData sd;
  TDConn dconn;
  dconn.DConList.Add(Raw(0x0051));
  EXPECT_TRUE(Capture([&](IDataStream& st) { dconn.SaveToStream(st, sd); }).empty());
  EXPECT_EQ(dconn.TotalSize(), 0);
  dconn.DCon = Raw(0x0050);
  EXPECT_EQ(RecordIds(Capture([&](IDataStream& st) { dconn.SaveToStream(st, sd); })),
            (std::vector<int>{0x0050, 0x0051}));

  TScenarios scenarios;
  scenarios.ScenarioList.Add(Raw(0x00AF));
  EXPECT_EQ(RecordIds(Capture([&](IDataStream& st) { scenarios.SaveToStream(st, sd); })),
            (std::vector<int>{0x00AF}));
  auto copy = scenarios.Clone(nullptr);
  EXPECT_EQ(copy->TotalSize(), scenarios.TotalSize());
}

// The sheet has no cells at all, so the range can come only from the note at row 9, column 3.
// CalcUsedRange has to look past the cells it is called on.
TEST(SheetNotes, TheUsedRangeReachesTheNotes) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->Notes.AddRecord(9, 3, std::make_unique<TNoteRecord>(0, 1, u""));
  TXlsCellRange used;
  sheet->Cells->CalcUsedRange(used);
  EXPECT_EQ(used.Bottom, 9);
  EXPECT_EQ(used.Right, 3);
}

TEST(UnsupportedSheet, KeepsItsRecordsNestedSubstreamsIncludedAndWritesThemAfterItsBof) {
  // The nested BOF after the first record opens a substream, so the first EOF closes that one and
  // the second closes the sheet. The last BOF belongs to whatever follows and must stay in the
  // loader.
  const std::vector<modeltest::Record> records = {
      {0x0099, {1, 2}}, {0x0809, Bytes(16, 0)}, {0x0012, {1, 0}},      {0x000A, {}},
      {0x0055, {8, 0}}, {0x000A, {}},           {0x0809, Bytes(16, 0)}};
  modeltest::TTableLoader loader(records);
  TSheetWorld world;
  TTbnUnsupportedSheet sheet(&world.globals, TGuid());
  Bytes bofBody(16, 0);
  // The body holds little-endian words: version 0x0600 first, then the substream type 0x0040.
  bofBody[1] = 0x06;
  bofBody[2] = 0x40;
  // The BOF is handed over separately from the loader, which starts at the record after it. The
  // sheet keeps it and writes it first.
  sheet.LoadFromStream(loader, std::make_unique<TBOFRecord>(kBofId, bofBody));
  EXPECT_EQ(loader.Remaining(), 1u);  // stops at its own EOF
  EXPECT_EQ(sheet.Get_SheetType(), kUnsupportedSheetKind);
  const Bytes bytes = SaveSheet(sheet, TXlsCellRange::Create(0, 0, 0, 0));  // the range is ignored
  EXPECT_EQ(RecordIds(bytes), (std::vector<int>{0x0809, 0x0099, 0x0809, 0x0012, 0x000A, 0x0055, 0x000A}));
  EXPECT_EQ(ParseRecords(bytes)[1].second, (Bytes{1, 2}));
  EXPECT_EQ(sheet.TotalSize(), static_cast<std::int64_t>(bytes.size()));
  // The size ignores the range just as the save does, so the two still agree.
  EXPECT_EQ(sheet.TotalRangeSize(TXlsCellRange::Create(0, 0, 0, 0), TSaveData()), sheet.TotalSize());
}

TEST(SheetLoad, TheWritersOwnOutputSavesBackByteForByte) {
  TSheetWorld source;
  auto sheet = source.NewSheet();
  FillEverything(*sheet);
  sheet->Phonetic.reset();  // only ever set from Open XML
  // Rows 1 to 69 get whole numbers, fractions with format 1 and texts, with column 2 left empty.
  // Only two texts differ, so many cells share one entry of the string table.
  for (int r = 1; r < 70; ++r) {
    sheet->Cells->SetValue(r, 0, r * 1.0, -1);
    sheet->Cells->SetValue(r, 1, r * 1.1, 1);
    sheet->Cells->SetValue(r, 3, std::u16string(r % 2 ? u"odd" : u"even"), -1);
  }
  sheet->Cells->SetRowHeight(5, 600);
  sheet->SheetGlobals->VPageBreaks.AddBreak(4, true);
  sheet->PageSetup->HeaderFooter.DefaultHeader = u"&LTitle";
  sheet->PageSetup->HCenter = true;
  sheet->Window->Selection.Select(3, {TXlsCellRange::Create(3, 3, 8, 4)}, 4, 3, 0);
  // Calculation options belong to the workbook, yet each sheet writes them. Loading the sheet must
  // carry this one into the target's globals, which is checked below.
  sheet->Globals->CalcOptions.CalcMode = 0;
  TSaveData sd = TSheetWorld::SaveData();
  // A text cell is written as an index into the shared string table. The table must be saved
  // first, here to a result nobody keeps, or the cells would have no final index to write.
  Capture([&](IDataStream& st) { source.globals.Get_SST().SaveToStream(st, sd); });  // numbers the texts
  const Bytes written = SaveSheet(*sheet);

  TSheetWorld target;
  // The sheet's bytes hold only string indexes, so the target needs the source's strings before it
  // can load the cells.
  target.LoadStringsOf(source);
  auto loaded = modeltest::LoadSheet(target, written);
  Capture([&](IDataStream& st) { target.globals.Get_SST().SaveToStream(st, sd); });
  EXPECT_EQ(target.globals.CalcOptions.CalcMode, 0);
  const auto got = ParseRecords(SaveSheet(*loaded));
  const auto want = ParseRecords(written);
  // The loop below indexes both lists by the same number, so a difference in length has to end the
  // test here.
  ASSERT_EQ(got.size(), want.size());
  // Comparing record by record makes a failure name the record and its id, where comparing the
  // whole byte strings would only say that they differ.
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "record " << i << " id " << want[i].first);
    EXPECT_EQ(got[i], want[i]);
  }
  EXPECT_EQ(loaded->TotalSize(), static_cast<std::int64_t>(written.size()));
}

TEST(SheetLoad, AHandMadeListSavesBackInTheWritersForm) {
  using modeltest::Record;
  Bytes bof(16, 0);
  bof[1] = 0x06;
  bof[2] = 0x10;
  // A view's body can be as short as its 16-byte GUID. The list uses it twice, and both views must
  // survive although their GUIDs are equal.
  const Bytes view = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Read in order: pane 3, active cell at row 1 and column 1, active range 0, one range, rows 1 to
  // 1, columns 1 to 1.
  const Bytes selection = {3, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1};
  // Both RK records lie in row 2 with format 15, at columns 1 and 2. Their values are 0x3FF00000,
  // which is 1.0, and 0x40000000, which is 2.0. Neighbours in one row like these can be joined
  // into one MULRK.
  std::vector<Record> records = {
      {0x0809, bof},
      {0x000D, {0, 0}},
      {0x0225, {0, 0, 0x2C, 1}},
      {0x0081, {0xC1, 0x04}},
      {0x0055, {10, 0}},
      {0x00AE, Bytes(10, 1)},
      {0x00AF, Bytes(6, 2)},
      {0x009D, {1, 0}},
      // Wrong DIMENSIONS, a row without its span and two single RKs of one row.
      {0x0200, Bytes(14, 0)},
      {0x0208, {2, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 1, 0x0F, 0}},
      {0x027E, {2, 0, 1, 0, 0x0F, 0, 0, 0, 0xF0, 0x3F}},
      {0x027E, {2, 0, 2, 0, 0x0F, 0, 0, 0, 0, 0x40}},
      {0x00EC, {1, 2, 3}},
      {0x005D, {4, 5}},
      {0x001C, {2, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0x61, 0}},
      {0x00B0, {7}},
      {0x0050, {8}},
      {0x023E, {0xB6, 0x06, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0x001D, selection},
      {0x01AA, view},
      {0x001D, selection},
      {0x0014, {0, 0, 0}},
      {0x01AB, {}},
      {0x01AA, view},
      {0x01AB, {}},
      {0x013F, {9}},
      {0x00E5, {1, 0, 2, 0, 2, 0, 1, 0, 2, 0}},
      {0x01AD, {3}},
      {0x00EF, {0, 0, 0, 0}},
      {0x0801, {8}},
      {0x0868, {9}},
      {0x0871, {10}},
      {0x0896, {11}},
      {0x000A, {}},
  };
  const std::vector<Record> linkAndValidation = LinkAndValidationRecords();
  const auto webPub =
      std::find_if(records.begin(), records.end(), [](const Record& r) { return r.first == 0x0801; });
  // The four records go in just before WEBPUB (0x0801), where the writer puts them too. The
  // insertion invalidates webPub, so it must not be used afterwards.
  records.insert(webPub, linkAndValidation.begin(), linkAndValidation.end());
  TSheetWorld world;
  auto sheet = modeltest::LoadSheet(world, modeltest::Join(records));
  // The MERGEDCELLS body reads as one range, rows 2 to 2 and columns 1 to 2. Asking at its right
  // cell must give back the whole range.
  EXPECT_EQ(sheet->CellMergedBounds(2, 2), TXlsCellRange::Create(2, 1, 2, 2));
  ASSERT_EQ(sheet->HLinks->Count(), 1);
  EXPECT_EQ(sheet->HLinks->Item(0).GetProperties().ScreenTip, u"tip");
  EXPECT_EQ(sheet->DataValidation->Count(), 1);
  const Bytes saved = SaveSheet(*sheet);
  const std::vector<modeltest::Record> out = ParseRecords(saved);
  std::vector<int> ids;
  for (const auto& r : out) ids.push_back(r.first);
  // PHONETIC is dropped on reading, the views lose their SELECTION, the RKs become one MULRK.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x00EF), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x027E), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x00BD), 1);
  // Two were read, one after the window and one inside the first view.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x001D), 1);
  const auto viewBegin = std::find(ids.begin(), ids.end(), 0x01AA);
  ASSERT_NE(viewBegin, ids.end());
  EXPECT_LT(std::find(ids.begin(), ids.end(), 0x001D), viewBegin);  // the window's, before the views
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x01AA), 2);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), 0x01AB), 2);
  for (const auto& [id, body] : out) {
    if (id == 0x0200) {
      // DIMENSIONS is worked out again from the cells: first row 2, row past the last 3, first
      // column 1, column past the last 3. The zeros that were read are not kept.
      EXPECT_EQ(body, (Bytes{2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 3, 0, 0, 0}));
    }
    if (id == 0x0208) {
      EXPECT_EQ(body[2] | body[3] << 8, 1);  // the span now holds the cells
    }
    if (id == 0x0208) {
      // The span's end is one past the last column: cells in columns 1 and 2 give 1 and 3.
      EXPECT_EQ(body[4] | body[5] << 8, 3);
    }
  }
  // The writer's form is stable: loaded again, it saves the same bytes.
  TSheetWorld again;
  EXPECT_EQ(SaveSheet(*modeltest::LoadSheet(again, saved)), saved);
  EXPECT_EQ(sheet->TotalSize(), static_cast<std::int64_t>(saved.size()));
}

// The load methods are called one by one here, without a loader, so the test itself has to keep
// the file's order: a link before its tip, and DVAL before its DV.
TEST(SheetLoad, TheDispatcherEntriesFillMergedCellsLinksAndValidations) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  // One range: rows 2 to 3, columns 1 to 4.
  TxBaseRecord merged(0x00E5, {1, 0, 2, 0, 3, 0, 1, 0, 4, 0});
  sheet->LoadMergedCells(merged);
  const std::vector<modeltest::Record> records = LinkAndValidationRecords();
  // The records are picked by index below, so their number must be right first.
  ASSERT_EQ(records.size(), 4u);
  TxBaseRecord link(records[0].first, records[0].second);
  TxBaseRecord tip(records[1].first, records[1].second);
  TxBaseRecord dval(records[2].first, records[2].second);
  TxBaseRecord dv(records[3].first, records[3].second);
  sheet->LoadHLink(link);
  // The flag says that the tip came directly after its link. The tip's text ends up in the
  // properties of the link loaded last.
  sheet->LoadHLinkTooltip(tip, true);
  sheet->LoadDVal(dval);
  sheet->LoadDV(nullptr, nullptr, dv);

  EXPECT_EQ(sheet->CellMergedBounds(3, 4), TXlsCellRange::Create(2, 1, 3, 4));
  // Row 4 is just below the merged range. A cell that is not merged answers with bounds of its
  // own.
  EXPECT_EQ(sheet->CellMergedBounds(4, 4), TXlsCellRange::Create(4, 4, 4, 4));
  ASSERT_EQ(sheet->HLinks->Count(), 1);
  EXPECT_EQ(sheet->HLinks->Item(0).GetCellRange(), TXlsCellRange::Create(5, 0, 5, 0));
  EXPECT_EQ(sheet->HLinks->Item(0).GetProperties().ScreenTip, u"tip");
  TDataValidationInfo info;
  TXlsCellRange range;
  sheet->DataValidation->GetDataValidation(3, 1, nullptr, range, true, TFormulaTextOptions(), info);
  EXPECT_EQ(info.FirstFormula, u"=1");
  // The question is asked from zero but the range is answered from one: zero-based rows 1 to 4 of
  // column 1 come back as rows 2 to 5 of column 2.
  EXPECT_EQ(range, TXlsCellRange::Create(2, 2, 5, 2));

  // Saved, the sheet holds them in its order, each as read.
  const auto saved = ParseRecords(SaveSheet(*sheet));
  std::vector<modeltest::Record> tail;
  for (const auto& r : saved)
    if (r.first == 0x00E5 || r.first == 0x01B8 || r.first == 0x0800 || r.first == 0x01B2 || r.first == 0x01BE)
      tail.push_back(r);
  // The expected bytes are taken from the record after it was loaded, so loading must leave its
  // data in place.
  std::vector<modeltest::Record> want = {{0x00E5, merged.Data}};
  want.insert(want.end(), records.begin(), records.end());
  EXPECT_EQ(tail, want);

  // A tip must follow its link directly, and needs a link at all.
  EXPECT_EQ(XlsErrorOf([&] { sheet->LoadHLinkTooltip(tip, false); }), 4);
  auto fresh = world.NewSheet();
  // The flag is true here, so the error comes only from the sheet having no link.
  EXPECT_EQ(XlsErrorOf([&] { fresh->LoadHLinkTooltip(tip, true); }), 4);
}

// While a sheet is being read the loader refers to it. That reference must be gone on both ways
// out, or after a failure the loader would point to a sheet that may no longer exist.
TEST(SheetLoad, TheLoaderReleasesTheSheetAlsoWhenReadingFails) {
  TSheetWorld world;
  modeltest::TTableLoader loader(
      std::vector<modeltest::Record>{{0x000D, Bytes{1, 0}}});  // no EOF: the records run out
  TWorkSheet sheet(&world.globals, TGuid());
  EXPECT_THROW(sheet.LoadFromStream(loader, TBOFRecord::CreateEmptyWorksheet(0)), ETabulonException);
  EXPECT_TRUE(loader.NoCurrentSheet());

  modeltest::TTableLoader complete(std::vector<modeltest::Record>{{0x000A, Bytes{}}});
  TWorkSheet empty(&world.globals, TGuid());
  empty.LoadFromStream(complete, TBOFRecord::CreateEmptyWorksheet(0));
  // The loader is told once that conditional formats have ended, even for a sheet with nothing but
  // an EOF.
  EXPECT_EQ(complete.condFmtEnds, 1);
  // The required records are there after loading.
  EXPECT_NE(empty.Window->Window2, nullptr);
  EXPECT_NE(empty.SheetGlobals->DefRowHeight, nullptr);
}

TEST(SheetLoad, AVirtualReaderCanStopTheSheetBeforeItsEof) {
  TSheetWorld world;
  modeltest::TTableLoader loader(std::vector<modeltest::Record>{
      {0x000D, Bytes{0, 0}}, {0x0055, Bytes{12, 0}}, {0x0099, Bytes{0, 9}}, {0x000A, Bytes{}}});
  // The loader stops after the first two records, leaving 0x0099 and EOF unread.
  loader.stopAfter = 2;
  TWorkSheet sheet(&world.globals, TGuid());
  sheet.LoadFromStream(loader, TBOFRecord::CreateEmptyWorksheet(0));
  EXPECT_EQ(loader.Remaining(), 2u);
  EXPECT_EQ(sheet.Columns->DefColWidth, 12);
  // The unread 0x0099 would have set the width to 2304 (0x0900), so -1 shows that it was left
  // alone.
  EXPECT_EQ(sheet.Columns->StandardWidth, -1);
  EXPECT_TRUE(sheet.IsLoaded());  // the missing EOF is made
  EXPECT_TRUE(loader.NoCurrentSheet());
}

TEST(SheetSettings, ANewSheetProtectsObjectsAndScenariosAndAllowsSelecting) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  const TSheetProtectionOptions options = sheet->GetSheetProtectionOptions();
  // Get reads the options by position, so the loop also catches an option that is on without being
  // expected.
  for (int i = 0; i < TSheetProtectionOptions::FieldCount; ++i)
    EXPECT_EQ(options.Get(i), i == 1 || i == 2 || i == 11 || i == 15) << "option " << i;

  TSheetProtectionOptions set;
  set.Contents = true;
  // A new sheet protects its objects, so this tests switching an option off as well as on. The
  // options are spread over several records, and the comparison shows that none is lost on the way
  // back.
  set.Objects = false;
  set.FormatCells = true;
  sheet->SetSheetProtectionOptions(set);
  EXPECT_EQ(sheet->GetSheetProtectionOptions(), set);
}

TEST(SheetSettings, CodeNameAndCustomViewSetups) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->Set_CodeName(u"Data");
  EXPECT_EQ(sheet->Get_CodeName(), u"Data");
  sheet->Set_CodeName(u"");
  // An empty name removes the record instead of keeping one with empty text, so nothing is written
  // for it.
  EXPECT_EQ(sheet->CodeName, nullptr);
  // The empty GUID means the sheet itself, so no custom view is needed to get an answer.
  EXPECT_EQ(sheet->GetCustomViewSetup(TGuid()), sheet->PageSetup.get());
  TGuid other;
  other.D1 = 7;
  // An unknown view gives null, and the same question is answered once the view has been added.
  EXPECT_EQ(sheet->GetCustomViewSetup(other), nullptr);
  Bytes viewBegin(64, 0);
  viewBegin[0] = 7;  // the GUID's first word
  // The list owns the view. The pointer it returns is only for looking at the view's parts.
  TCustomView* view = sheet->CustomViews.Add(std::make_unique<TUserSViewBeginRecord>(0x01AA, viewBegin));
  EXPECT_EQ(sheet->GetCustomViewSetup(other), view->PageSetup.get());
  EXPECT_EQ(sheet->GetCustomViewAutoFilter(other), view->AutoFilter.get());
  EXPECT_EQ(sheet->GetCustomViewAutoFilter(TGuid()), sheet->SortAndFilter->AutoFilter.get());
}

TEST(SheetSizes, RowsAndColumnsAnswerTheirOwnOrTheDefault) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->Cells->SetRowHeight(2, 400);
  // The new bit is added to the options already there, so the row's other options stay.
  sheet->Cells->SetRowOptions(3, sheet->Cells->RowOptions(3) | 0x20);  // hidden
  // The height is set after hiding on purpose: it must be stored without showing the row again.
  // Row 3 then answers 0 or 500, depending on whether hidden counts as zero.
  sheet->Cells->SetRowHeight(3, 500);
  sheet->Columns->SetColWidth(4, 4, 5000);
  sheet->Columns->SetColHidden(5, 5, true);
  // The same order for a column: column 5 stays hidden, with 4000 kept for when it is shown.
  sheet->Columns->SetColWidth(5, 5, 4000);
  sheet->SheetGlobals->Set_DefRowHeight(330);
  const std::int32_t defWidth = sheet->Columns->Get_DefColWidth();
  // One index serves as both row and column, so each case usually pairs an own size with a
  // default: index 4 has the default height of 330 and its own width of 5000.
  struct Case {
    int index;
    bool hiddenIsZero;
    int row;
    int col;
  } cases[] = {
      {2, false, 400, defWidth}, {3, true, 0, defWidth}, {3, false, 500, defWidth},
      {4, true, 330, 5000},      {5, true, 330, 0},      {5, false, 330, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(sheet->GetRowHeight(c.index, c.hiddenIsZero), c.row);
    EXPECT_EQ(sheet->GetColWidth(c.index, c.hiddenIsZero), c.col);
  }
  EXPECT_EQ(sheet->DefaultRowHeight(), 330);
}

TEST(SheetSizes, TheShownDefaultRowHeightFollowsTheFontOnlyWhenAsked) {
  TSheetWorld world;
  // The height that follows the font is measured from the workbook's font, so the list needs one
  // before the question is asked.
  world.globals.Get_Fonts().AddFont(TTbnFont::Create());  // Arial 10
  auto sheet = world.NewSheet();
  sheet->SheetGlobals->Set_DefRowHeight(300);
  // Heights are in twentieths of a point: 300 is 15 points, and the 255 that the font needs is
  // 12.75.
  EXPECT_EQ(sheet->VisualDefRowHeight(false), 300);
  EXPECT_EQ(sheet->VisualDefRowHeight(true), 255);  // Arial 10 needs 255
  sheet->SheetGlobals->Set_DefRowFlags(1);          // a custom height stays
  EXPECT_EQ(sheet->VisualDefRowHeight(true), 300);
  sheet->SheetGlobals->Set_DefRowFlags(2);  // hidden by default
  EXPECT_EQ(sheet->VisualDefRowHeight(true), 0);
  RowColSize size(100, 1.0, 1.0, *sheet);
  EXPECT_EQ(size.DefaultRowHeightVisual(true), 0);
}

TEST(RowColSizeService, CountsFromOneAndReadsTheSheetLive) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->Cells->SetRowHeight(0, 450);
  sheet->Columns->SetColWidth(0, 0, 4096);
  // The arguments are the screen scaling, then the height correction, then the width correction.
  // The last two differ so that swapping them would be noticed.
  RowColSize size(125, 1.5, 0.5, *sheet);
  EXPECT_FALSE(size.IsEmptyRow(1));
  EXPECT_TRUE(size.IsEmptyRow(2));
  // The service counts from one, so its row 1 is the sheet's row 0, set to 450 above. Row 2 has no
  // entry and answers the default of 255.
  EXPECT_EQ(size.GetRowHeight(1, true), 450);
  EXPECT_EQ(size.GetRowHeight(2, true), 255);
  EXPECT_EQ(size.GetColWidth(1, true), 4096);
  EXPECT_EQ(size.Get_ScreenScaling(), 125);
  EXPECT_EQ(size.Get_HeightCorrection(), 1.5);
  EXPECT_EQ(size.Get_WidthCorrection(), 0.5);
  // Going from one-based to zero-based subtracts one, which would overflow for INT_MIN. The call
  // must throw instead of wrapping round to a large row.
  EXPECT_THROW(size.GetRowHeight(INT_MIN, false), std::exception);

  size.Set_ShowFormulaText(true);
  EXPECT_TRUE(sheet->Window->Window2->Get_ShowFormulaText());
  sheet->Window->Window2.reset();
  // Without a WINDOW2 record the service has nowhere to read the setting from, and answers false.
  EXPECT_FALSE(size.Get_ShowFormulaText());

  // The font cache lives in the workbook: another sheet's service sees it.
  auto other = world.NewSheet();
  RowColSize otherSize(100, 1.0, 1.0, *other);
  TCachedFontWidth cache;
  cache.Font0Width = 7;
  size.SetCachedFont0(cache);
  // This starts out empty, so the 7 read below can only have come through the shared cache.
  TCachedFontWidth seen;
  otherSize.GetCachedFont0(seen);
  EXPECT_EQ(seen.Font0Width, 7);
}

// A STRING record belongs to the formula read just before it. The loader state keeps a plain
// pointer to that formula, so it must forget it as soon as the record may be gone; using it
// afterwards has to fail with error 4 instead of reading freed memory.
TEST(LoaderInfo, FormulaCompanionsNeedTheFormulaStillThere) {
  TLoaderInfo info;
  EXPECT_EQ(XlsErrorOf([&] { info.RequireLastFormula(); }), 4);  // STRING as the first record
  int alive = 0;
  modeltest::TFakeFormulaRecord formula(&alive);
  info.SetLastFormula(&formula, 3, 2);
  EXPECT_EQ(&info.RequireLastFormula(), &formula);
  info.CellLoaded(3, 4);  // another cell of the row leaves it
  EXPECT_EQ(info.Get_LastFormula(), &formula);
  info.CellLoaded(3, 2);  // a LABELSST at its cell frees the record
  EXPECT_EQ(XlsErrorOf([&] { info.RequireLastFormula(); }), 4);
  info.SetLastFormula(&formula, 3, 2);
  // A cell handed to a virtual reader is not kept in the sheet, so its formula is forgotten too.
  info.CellSentToVirtualReader();
  EXPECT_EQ(XlsErrorOf([&] { info.RequireLastFormula(); }), 4);
}

TEST(LoaderInfo, ScreenTipsAndQueryTablesDependOnTheRecordJustRead) {
  TLoaderInfo info;
  TxBaseRecord link(0x01B8, Bytes{});
  info.LastHLink = &link;
  // The link alone is not enough: the last id must also be HLINK's, since a tip counts only
  // directly after its link.
  info.SetLastId(0x01B8);
  EXPECT_EQ(&info.RequireHLinkForTooltip(), &link);
  info.SetLastId(0x0203);  // a hyperlink read earlier does not count
  EXPECT_EQ(XlsErrorOf([&] { info.RequireHLinkForTooltip(); }), 4);

  info.InQueryTable = true;
  info.SetLastId(0x01AD);
  EXPECT_TRUE(info.JoinsQueryTable(0x0802));
  info.SetLastId(0x0203);
  // JoinsQueryTable does more than answer: when the record before does not belong to the table it
  // also ends the table, which the next check relies on. Asking twice is therefore not the same as
  // asking once.
  EXPECT_FALSE(info.JoinsQueryTable(0x0802));
  EXPECT_FALSE(info.InQueryTable);
}

TEST(LoaderInfo, MovingHandsTheOwnedPartsOver) {
  TLoaderInfo outer;
  // The call is made only for its effect: the shared formulas are created when first asked for.
  outer.Get_ShrFmlas();
  // Moving sets the outer sheet's state aside while a nested one is read. The owned parts go with
  // it, so outer should not be used for them afterwards.
  TLoaderInfo saved = std::move(outer);
  EXPECT_TRUE(saved.HasShrFmlas());
  TLoaderInfo fresh;  // a nested sheet starts empty
  EXPECT_FALSE(fresh.HasShrFmlas());
  EXPECT_EQ(fresh.CurrentCustomView, nullptr);
}

namespace {

// Everything FillEverything sets that a copy can carry: no drawing, header pictures, notes, pivot
// views or binary tables.
void FillCopyable(TSheet& s) {
  // Filling everything first means that a part added there is also tested for copying, unless it
  // is cleared below. Drawing, header pictures, notes and pivot views have to go, as each of them
  // makes DoCopyTo throw.
  FillEverything(s);
  s.Drawing.Clear();
  s.HeaderImages.Clear();
  s.Notes.Clear();
  s.PivotViews.PivotRecords.Clear();
  s.Feat11.Clear();
}

}  // namespace

TEST(SheetCopy, AFullCopyWritesWhatItsSourceWritesButTheCodeName) {
  // The validation's formulas are copied through the adjuster, as the workbook installs it.
  const morvane::testing::TFormulaAdjusterScope adjuster(std::make_unique<TFormulaAdjuster>());
  TSheetWorld world;
  auto source = world.NewSheet();
  FillCopyable(*source);
  source->Window->Set_Selected(true);
  TSheetInfo info(-1, 0, 1, &world.globals, &world.globals, source.get(), nullptr, false);
  const std::unique_ptr<TSheet> copy = source->DoCopyTo(&info);
  // The info is given a plain pointer to the copy, while the returned unique_ptr owns it. The
  // pointer is good only as long as the copy lives.
  EXPECT_EQ(info.DestSheet, copy.get());
  EXPECT_EQ(copy->Get_CodeName(), u"");
  EXPECT_FALSE(copy->Window->Get_Selected());
  EXPECT_FALSE(SameGuid(copy->SheetGuid, source->SheetGuid));
  // The copy has neither the code name nor the selected state. Both are taken from the source too,
  // so that the two saves can be compared byte for byte.
  source->Set_CodeName(u"");
  source->Window->Set_Selected(false);
  EXPECT_EQ(SaveSheet(*copy), SaveSheet(*source));
  // The copy owns its parts: changing it leaves the source as it was.
  const Bytes before = SaveSheet(*source);
  // One change each to a cell, to a settings object and to a kept record list: if the copy shared
  // one of them with its source, the source's bytes would change.
  copy->Cells->SetValue(0, 0, 7.0, -1);
  copy->PageSetup->LeftMargin = 2;
  copy->Scenarios.ScenarioList.Clear();
  EXPECT_EQ(SaveSheet(*source), before);
}

TEST(SheetCopy, ASettingsCopyHoldsNoContent) {
  TSheetWorld world;
  auto source = world.NewSheet();
  FillCopyable(*source);
  source->Columns->DefColWidth = 11;
  TSheetInfo info(-1, 0, 1, &world.globals, &world.globals, source.get(), nullptr, false);
  const std::unique_ptr<TSheet> copy = source->CopyMiscData(&info);
  EXPECT_EQ(info.DestSheet, copy.get());
  EXPECT_EQ(copy->Columns->DefColWidth, 11);
  // The standard width of 2000 and the margin of 0.5 come from FillEverything. They are settings
  // and so are carried over.
  EXPECT_EQ(copy->Columns->StandardWidth, 2000);
  EXPECT_EQ(copy->PageSetup->LeftMargin, 0.5);
  EXPECT_EQ(copy->Cells->Get_Count(), 0);
  EXPECT_EQ(copy->CellMergedListCount(), 0);
  EXPECT_EQ(copy->HLinks->Count(), 0);
  EXPECT_EQ(copy->DataValidation->Count(), 0);
  EXPECT_EQ(copy->ConditionalFormatList->Get_Count(), 0);
  // Column 1 has its own width of 3000 in the source. Widths of single columns count as content,
  // so only the defaults are copied.
  EXPECT_FALSE(copy->HasCol(1));
}

// What cannot be copied must stop the whole copy, with a message naming it, instead of being
// dropped without notice. The text in each case is both the trace and the words looked for in the
// message.
TEST(SheetCopy, ContentKeptAsReadOrAnUnmodelledKindRefusesTheCopy) {
  const struct {
    const char* what;
    void (*fill)(TSheet&);
  } cases[] = {
      {"notes",
       [](TSheet& s) {
         s.Notes.Set_Shapes(nullptr);
         s.Notes.AddRecord(0, 0, std::make_unique<TNoteRecord>(0, 1, u""));
       }},
      {"drawing", [](TSheet& s) { s.Drawing.Add(Raw(0x00EC, Bytes(8, 0))); }},
      {"pivot", [](TSheet& s) { s.PivotViews.PivotRecords.Add(Raw(0x00B0)); }},
      {"header and footer pictures", [](TSheet& s) { s.HeaderImages.Add(Raw(0x0866)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSheetWorld world;
    auto source = world.NewSheet();
    c.fill(*source);
    TSheetInfo info(-1, 0, 1, &world.globals, &world.globals, source.get(), nullptr, false);
    std::string message;
    try {
      source->DoCopyTo(&info);
      // This is reached only if nothing was thrown. It records a failure without leaving the loop,
      // so the remaining cases still run.
      ADD_FAILURE() << "copied";
    } catch (const ETabulonException& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.what), std::string::npos) << message;
    // A refused copy must not leave a pointer to an unfinished sheet in the info.
    EXPECT_EQ(info.DestSheet, nullptr);
  }
  TSheetWorld world;
  TTbnUnsupportedSheet unsupported(&world.globals, TGuid());
  EXPECT_THROW(unsupported.DoCopyTo(nullptr), ETabulonException);
  // A macro sheet's copy stays an international macro sheet.
  TMacroSheet macro(&world.globals, TGuid());
  macro.International = true;
  // As for any sheet built directly, BOF and EOF have to be made first. The copy is then made
  // without a TSheetInfo, which DoCopyTo accepts here.
  macro.EnsureRequiredRecords();
  const std::unique_ptr<TSheet> copy = macro.DoCopyTo(nullptr);
  EXPECT_EQ(copy->Get_SheetType(), kMacroSheetKind);
  EXPECT_TRUE(copy->Get_International());
}
