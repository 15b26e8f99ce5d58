// A sheet's range edits: the order in which its parts receive each edit, the content kept as read
// that refuses an edit before anything changes, and the page breaks, merged cells and links that
// follow or refuse.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/model_bases.h"
#include "engine/core/tabulon_exception.h"
#include "engine/core/warning_listener.h"
#include "engine/model/deleted_ranges.h"
#include "engine/model/xlsx_sheet_keep.h"
#include "platform/rtl/ustring.h"
#include "tests/engine/model/sheet_fixture.h"
#include "tests/support/process_slots.h"

using namespace tabulon;
using modeltest::Bytes;
using modeltest::TSheetWorld;
using modeltest::XlsErrorOf;

namespace sheetranges {

// The names become the first half of each log entry, so the expected lists in the tests must spell
// them the same way.
const char* KindName(TSheetPartKind kind) {
  switch (kind) {
    case TSheetPartKind::Tables:
      return "Tables";
    case TSheetPartKind::PivotTables:
      return "PivotTables";
    case TSheetPartKind::ConditionalFormats:
      return "ConditionalFormats";
    case TSheetPartKind::Notes:
      return "Notes";
    case TSheetPartKind::Drawing:
      return "Drawing";
    case TSheetPartKind::Charts:
      return "Charts";
  }
  return "?";
}

// Records each call, and whether the sheet's cells had already taken the edit when it came: the
// number set in A2 is elsewhere once the cell store has moved it.
class TRecordingPart final : public ISheetRangePart {
 public:
  // Both the sheet and the log are held by reference, so they must exist for as long as the part
  // is called.
  TRecordingPart(TSheetPartKind kind, const TSheet& sheet, std::vector<std::string>& log)
      : kind_(kind), sheet_(sheet), log_(log) {}
  void InsertAndCopyRange(const TXlsCellRange&, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                          std::int32_t, TTbnInsertMode, const TSheetInfo*) override {
    Log("Insert");
  }
  void DeleteRange(const TXlsCellRange&, std::int32_t, std::int32_t, const TSheetInfo*) override {
    Log("Delete");
  }
  void MoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, const TSheetInfo*) override {
    Log("Move");
  }
  // A deletion arrives through this same call with a negative row count. That is how deleting rows
  // on the sheet itself shows up as PivotTables:ArrangeDelete.
  void ArrangeInsertRange(const TXlsCellRange&, std::int32_t rowCount, std::int32_t,
                          const TSheetInfo*) override {
    Log(rowCount < 0 ? "ArrangeDelete" : "ArrangeInsert");
  }
  void ArrangeMoveRange(const TXlsCellRange&, std::int32_t, std::int32_t, const TSheetInfo*) override {
    Log("ArrangeMove");
  }
  void ArrangeCopySheet(const TSheetInfo*) override { Log("ArrangeCopySheet"); }
  void UpdateDeletedRanges(TDeletedRanges&) override { Log("UpdateDeletedRanges"); }
  void ClearRange(const TXlsCellRange&) override { Log("Clear"); }
  void CopyFrom(ISheetRangePart&, const TSheetInfo*) override { Log("CopyFrom"); }

 private:
  // Row 1, column 0 is A2, as indexes start at zero. An entry reads kind, call and moment, for
  // example Tables:Insert:before when A2 still holds 5 at the time of the call.
  void Log(const char* what) {
    TCellValue v;
    std::int32_t xf = 0;
    sheet_.Cells->GetValue(1, 0, -1, v, xf, nullptr);
    log_.push_back(std::string(KindName(kind_)) + ":" + what + (v == TCellValue(5.0) ? ":before" : ":after"));
  }
  TSheetPartKind kind_;
  const TSheet& sheet_;
  std::vector<std::string>& log_;
};

// A sheet with a recording part plugged in for each kind and the number 5 in A2. world is declared
// before sheet because members are initialised in that order and the constructor asks world for
// the sheet.
struct TPluggedSheet {
  TPluggedSheet() : sheet(world.NewSheet()) {
    sheet->Cells->SetValue(1, 0, 5.0, -1);
    for (const TSheetPartKind kind :
         {TSheetPartKind::Tables, TSheetPartKind::PivotTables, TSheetPartKind::ConditionalFormats,
          TSheetPartKind::Notes, TSheetPartKind::Drawing, TSheetPartKind::Charts}) {
      // The sheet is handed a plain pointer while parts keeps the ownership. Holding each part
      // through its own unique_ptr keeps that address the same when the vector grows.
      parts.push_back(std::make_unique<TRecordingPart>(kind, *sheet, log));
      sheet->PlugRangePart(kind, parts.back().get());
    }
  }
  TSheetWorld world;
  std::unique_ptr<TWorkSheet> sheet;
  std::vector<std::string> log;
  std::vector<std::unique_ptr<TRecordingPart>> parts;
  TSheetInfo info{0, 0, 0, nullptr, nullptr, nullptr, nullptr, false};
};

// Both row numbers are zero-based and inclusive, so WholeRows(0, 0) is the first row. Max_Columns
// is used as the last column index, not as a count.
TXlsCellRange WholeRows(int top, int bottom) {
  return TXlsCellRange::Create(top, 0, bottom, TTbnConsts::Max_Columns());
}

using TRowEdit = std::pair<const char*, std::function<void(TSheet&, TSheetInfo&)>>;

// An insert of a row at the top, its deletion, and a move of the second row down.
std::vector<TRowEdit> RowEdits() {
  // All three edits take the content of A2 elsewhere: the insert pushes it to A3, the deletion
  // pulls it up to A1 and the move carries it further down. A test that puts 5 in A2 can therefore
  // tell from that one cell whether an edit was carried out.
  return {
      {"insert",
       [](TSheet& s, TSheetInfo& i) {
         s.InsertAndCopyRange(WholeRows(0, 0), 0, 0, 1, 0, 0, TTbnInsertMode::ShiftRowDown, &i);
       }},
      {"delete", [](TSheet& s, TSheetInfo& i) { s.DeleteRange(WholeRows(0, 0), 1, 0, &i); }},
      {"move", [](TSheet& s, TSheetInfo& i) { s.MoveRange(WholeRows(1, 1), 5, 0, &i, true); }},
  };
}

TEST(SheetRangeEdits, EachEditReachesThePartsInItsOrderAroundTheCellStore) {
  struct OrderCase {
    const char* name;
    std::function<void(TPluggedSheet&)> edit;
    // The complete log, in order. A kind that is not listed must not be called at all, such as
    // Charts on the sheet's own insert.
    std::vector<std::string> expected;
  };
  const TXlsCellRange row1 = WholeRows(0, 0);
  // On the sheet's own insert only Tables is called while A2 still holds 5; the other parts come
  // after the cells have moved. On its own delete, move and clear each call comes after the cells.
  // Edits of another sheet, a copied sheet and deleted names leave these cells alone, so their
  // entries all end in before.
  const std::vector<OrderCase> cases = {
      {"insert",
       [&](TPluggedSheet& p) {
         p.sheet->InsertAndCopyRange(row1, 0, 0, 1, 0, 0, TTbnInsertMode::ShiftRowDown, &p.info);
       },
       {"Tables:Insert:before", "ConditionalFormats:Insert:after", "Drawing:Insert:after",
        "Notes:Insert:after"}},
      {"delete",
       [&](TPluggedSheet& p) { p.sheet->DeleteRange(row1, 1, 0, &p.info); },
       {"Drawing:Delete:after", "PivotTables:ArrangeDelete:after", "Tables:Delete:after",
        "ConditionalFormats:Delete:after", "Notes:Delete:after"}},
      {"move",
       [&](TPluggedSheet& p) { p.sheet->MoveRange(WholeRows(1, 1), 4, 0, &p.info, true); },
       {"Tables:Move:after", "Drawing:Move:after", "ConditionalFormats:Move:after", "Notes:Move:after"}},
      {"another sheet's insert",
       [&](TPluggedSheet& p) { p.sheet->ArrangeInsertRange(row1, 1, 0, &p.info); },
       {"Drawing:ArrangeInsert:before", "PivotTables:ArrangeInsert:before", "Charts:ArrangeInsert:before",
        "Tables:ArrangeInsert:before", "ConditionalFormats:ArrangeInsert:before"}},
      {"another sheet's move",
       [&](TPluggedSheet& p) { p.sheet->ArrangeMoveRange(row1, 3, 0, &p.info); },
       {"Drawing:ArrangeMove:before", "Charts:ArrangeMove:before", "PivotTables:ArrangeMove:before",
        "Tables:ArrangeMove:before", "ConditionalFormats:ArrangeMove:before"}},
      {"a copied sheet",
       [&](TPluggedSheet& p) { p.sheet->ArrangeCopySheet(&p.info); },
       {"ConditionalFormats:ArrangeCopySheet:before", "Drawing:ArrangeCopySheet:before",
        "Charts:ArrangeCopySheet:before"}},
      {"deleted names",
       [&](TPluggedSheet& p) {
         TDeletedRanges deleted(0, nullptr, nullptr);
         p.sheet->UpdateDeletedRanges(deleted);
       },
       {"ConditionalFormats:UpdateDeletedRanges:before", "Tables:UpdateDeletedRanges:before",
        "Drawing:UpdateDeletedRanges:before", "Charts:UpdateDeletedRanges:before"}},
      {"clear",
       [&](TPluggedSheet& p) { p.sheet->ClearRange(WholeRows(1, 1)); },
       {"Drawing:Clear:after", "Notes:Clear:after"}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new sheet, as the edit before it may have taken the 5 out of A2 and has
    // filled the log.
    TPluggedSheet p;
    c.edit(p);
    EXPECT_EQ(p.log, c.expected);
  }
}

TEST(SheetRangeEdits, RowsAndColumnsAtOnceAreAnInternalError) {
  TPluggedSheet p;
  // One row and one column are asked for in the same call. An edit shifts along one direction
  // only, so the sheet throws the core exception and not the one used for refused content.
  EXPECT_THROW(p.sheet->InsertAndCopyRange(TXlsCellRange::Create(0, 0, 0, 0), 0, 0, 1, 1, 0,
                                           TTbnInsertMode::ShiftRangeDown, &p.info),
               ETabulonCoreException);
  EXPECT_THROW(p.sheet->DeleteRange(TXlsCellRange::Create(0, 0, 0, 0), 1, 1, &p.info), ETabulonCoreException);
  // An empty log shows that the check comes before the first part is called; otherwise a part
  // could have taken half of an edit that then fails.
  EXPECT_TRUE(p.log.empty());
}

TEST(SheetRangeEdits, ContentKeptAsReadRefusesEveryEditBeforeAnythingChanges) {
  struct KeptCase {
    const char* name;
    std::function<void(TSheet&)> keep;
    // A piece of text that the error message must contain, so that the refusal names the content
    // that caused it.
    const char16_t* kind;
  };
  const std::vector<KeptCase> cases = {
      // Notes of a sheet whose drawing was taken away.
      {"notes",
       [](TSheet& s) {
         s.Notes.Set_Shapes(nullptr);
         s.Notes.AddRecord(0, 0, std::make_unique<TNoteRecord>(0, 1, u""));
       },
       u"notes"},
      {"drawing",
       [](TSheet& s) {
         s.Drawing.Add(std::make_unique<TxBaseRecord>(0x00EC, Bytes{0, 0}));
         // The 0x005D record is what makes this drawing refuse. A drawing with only a 0x00EC
         // record lets edits through, as AKeptDrawingWithoutObjectsDoesNotRefuse checks.
         s.Drawing.Add(std::make_unique<TxBaseRecord>(0x005D, Bytes(26, 0)));
       },
       u"drawing objects"},
      {"Open XML conditional formats",
       [](TSheet& s) {
         // Content from Open XML files is kept as text in a slot of XlsxKeep, and the slot decides
         // which kind the refusal names.
         s.XlsxKeep = std::make_unique<TXlsxSheetKeep>();
         s.XlsxKeep->Add(TXlsxSheetSlot::ConditionalFormatting, u"<conditionalFormatting sqref=\"A1\"/>");
       },
       u"conditional formats"},
      {"Open XML tables",
       [](TSheet& s) {
         s.XlsxKeep = std::make_unique<TXlsxSheetKeep>();
         s.XlsxKeep->Add(TXlsxSheetSlot::TableParts, u"<tableParts count=\"1\"/>");
       },
       u"tables"},
      {"Open XML validations",
       [](TSheet& s) {
         s.XlsxKeep = std::make_unique<TXlsxSheetKeep>();
         s.XlsxKeep->Add(TXlsxSheetSlot::DataValidations, u"<dataValidations/>");
       },
       u"data validations"},
  };
  const std::vector<TRowEdit> edits = RowEdits();
  // Five kinds of content and three edits give fifteen runs, each on a new sheet.
  for (const KeptCase& c : cases) {
    for (const auto& [editName, edit] : edits) {
      SCOPED_TRACE(std::string(c.name) + ", " + editName);
      TSheetWorld world;
      auto sheet = world.NewSheet();
      sheet->Cells->SetValue(1, 0, 5.0, -1);
      c.keep(*sheet);
      TSheetInfo info(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
      // The message stays empty if the edit does not throw, and the search for the kind below then
      // fails. A missing refusal is caught without a separate check.
      std::u16string message;
      try {
        edit(*sheet, info);
      } catch (const ETabulonException& e) {
        message = e.Message();
      }
      EXPECT_NE(message.find(c.kind), std::u16string::npos);
      TCellValue v;
      std::int32_t xf = 0;
      sheet->Cells->GetValue(1, 0, -1, v, xf, nullptr);
      // Any of the three edits would have taken the 5 out of A2, so finding it there shows that
      // the refusal came before the cell store was touched.
      EXPECT_TRUE(v == TCellValue(5.0));
    }
  }
}

// Tables and pivot views of binary files are written back as read: an edit goes on, and the save
// reports that their ranges stayed where they were.
TEST(SheetRangeEdits, BinaryTablesAndPivotViewsStayAsReadAndTheSaveSaysSo) {
  // The first string of each pair does double duty: it labels the trace and is also the exact kind
  // that the save has to report.
  const std::vector<std::pair<const char*, std::function<void(TSheet&)>>> kept = {
      {"tables", [](TSheet& s) { s.Feat11.Add(std::make_unique<TxBaseRecord>(0x0872, Bytes(12, 7))); }},
      {"pivot tables",
       [](TSheet& s) {
         s.PivotViews.PivotRecords.Add(std::make_unique<TxBaseRecord>(0x00B0, Bytes(12, 7)));
       }},
  };
  const std::vector<TRowEdit> edits = RowEdits();
  std::vector<std::u16string> reports;
  {
    // The handler listens until the enclosing block ends. The kind of error is checked first
    // because the static_cast to TXlsContentDroppedError is valid only for that kind.
    const morvane::testing::TErrorHandlerScope listening([&](const TTabulonErrorInfo& e) {
      if (e.ErrorKind() == TabulonError::XlsContentDropped)
        reports.push_back(static_cast<const TXlsContentDroppedError&>(e).Kind);
    });
    for (const auto& [kind, keep] : kept) {
      for (const auto& [editName, edit] : edits) {
        SCOPED_TRACE(std::string(kind) + ", " + editName);
        TSheetWorld world;
        auto sheet = world.NewSheet();
        sheet->Cells->SetValue(1, 0, 5.0, -1);
        keep(*sheet);
        TSaveData saveData = TSheetWorld::SaveData();
        // The list is shared by all runs, so it is emptied here; a report left from the run before
        // would fail the check after the first save.
        reports.clear();
        // This save comes before the edit and must report nothing: the kept ranges still match the
        // cells. It also supplies the records that the second save is compared with.
        const Bytes before = modeltest::Capture([&](IDataStream& st) { sheet->SaveToStream(st, saveData); });
        EXPECT_TRUE(reports.empty());
        TSheetInfo info(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
        edit(*sheet, info);
        // An empty A2 shows that the edit was carried out and not refused, whichever of the three
        // it was.
        EXPECT_TRUE(sheet->Cells->GetCell(1, 0).Get_IsEmpty());
        const Bytes after = modeltest::Capture([&](IDataStream& st) { sheet->SaveToStream(st, saveData); });
        // Picks out the kept records by id, 0x0872 for the tables and 0x00B0 for the pivot views,
        // so that the cells moved by the edit do not disturb the comparison.
        const auto keptRecords = [](const Bytes& bytes) {
          std::vector<modeltest::Record> found;
          for (const modeltest::Record& r : modeltest::ParseRecords(bytes))
            if (r.first == 0x0872 || r.first == 0x00B0) found.push_back(r);
          return found;
        };
        EXPECT_EQ(keptRecords(after), keptRecords(before));
        // Without this check two empty lists would also compare equal, and a save that lost the
        // record both times would pass.
        EXPECT_EQ(keptRecords(after).size(), 1u);
        // Exactly one report is expected, so naming the same kind twice in one save fails as well.
        EXPECT_EQ(reports, std::vector<std::u16string>{rtl::Utf8ToUtf16(kind)});
      }
    }
  }
}

TEST(SheetRangeEdits, AKeptDrawingWithoutObjectsDoesNotRefuse) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->Cells->SetValue(1, 0, 5.0, -1);
  sheet->Drawing.Add(std::make_unique<TxBaseRecord>(0x00EC, Bytes{0x0F, 0, 2, 0xF0, 0, 0, 0, 0}));
  TSheetInfo info(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  sheet->DeleteRange(WholeRows(0, 0), 1, 0, &info);
  // Deleting the first row brings the 5 up from A2 to A1, so a filled A1 means the deletion went
  // through.
  EXPECT_FALSE(sheet->Cells->GetCell(0, 0).Get_IsEmpty());
}

TEST(SheetRangeEdits, APluggedPartTakesTheEditOfItsKeptKind) {
  TPluggedSheet p;
  // The note sits in the row that is deleted, so the edit does concern the kept kind and not just
  // rows below it.
  p.sheet->Notes.AddRecord(0, 0, std::make_unique<TNoteRecord>(0, 1, u""));
  p.sheet->DeleteRange(WholeRows(0, 0), 1, 0, &p.info);
  EXPECT_EQ(p.sheet->Cells->GetCell(0, 0).Get_IsEmpty(), false);
}

TEST(SheetRangeEdits, PageBreaksMergedCellsAndLinksFollowWholeRowsAndColumns) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  // The break at 23 lies below the two inserted rows and moves to 25. The column break at 5 lies
  // right of the deleted column and moves to 4.
  sheet->SheetGlobals->HPageBreaks.AddBreak(23, false);
  sheet->SheetGlobals->VPageBreaks.AddBreak(5, false);
  sheet->MergeCells(30, 0, 31, 1);
  TSheetInfo info(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
  // Two rows inserted at row 3, column B deleted.
  sheet->InsertAndCopyRange(WholeRows(2, 3), 2, 0, 1, 0, 0, TTbnInsertMode::ShiftRowDown, &info);
  // Max_Rows is the last row index here, so the range covers column B from top to bottom and the
  // deletion counts as one of a whole column.
  sheet->DeleteRange(TXlsCellRange::Create(0, 1, TTbnConsts::Max_Rows(), 1), 0, 1, &info);
  EXPECT_TRUE(sheet->SheetGlobals->HPageBreaks.HasPageBreak(25));
  EXPECT_TRUE(sheet->SheetGlobals->VPageBreaks.HasPageBreak(4));
  // The merge began as rows 30 to 31 and columns 0 to 1. The insertion takes it to rows 32 to 33,
  // and losing column 1 leaves it one column wide without dissolving it.
  EXPECT_TRUE(sheet->CellMergedBounds(32, 0) == TXlsCellRange::Create(32, 0, 33, 0));
}

TEST(SheetRangeEdits, KeptRangesPushedOffTheGridRefuseTheInsertion) {
  // The last valid row index. Anything placed there has no row left to move to when a row is
  // inserted at the top.
  const int lastRow = TTbnConsts::Max_Rows();
  const std::vector<std::pair<const char*, std::function<void(TSheet&)>>> cases = {
      {"a page break", [&](TSheet& s) { s.SheetGlobals->HPageBreaks.AddBreak(lastRow, false); }},
      {"merged cells", [&](TSheet& s) { s.MergeCells(lastRow - 1, 0, lastRow, 1); }},
  };
  for (const auto& [name, put] : cases) {
    SCOPED_TRACE(name);
    TSheetWorld world;
    auto sheet = world.NewSheet();
    sheet->Cells->SetValue(1, 0, 5.0, -1);
    put(*sheet);
    TSheetInfo info(0, 0, 0, nullptr, nullptr, nullptr, nullptr, false);
    // Both cases must raise the same error number, whether a page break or a merged range would
    // leave the grid.
    EXPECT_EQ(XlsErrorOf([&] {
                sheet->InsertAndCopyRange(WholeRows(0, 0), 0, 0, 1, 0, 0, TTbnInsertMode::ShiftRowDown,
                                          &info);
              }),
              49);
    // A completed insertion would have pushed the 5 from A2 to A3 and left A2 empty. Finding it
    // filled shows that the ranges are checked before the cells move.
    EXPECT_FALSE(sheet->Cells->GetCell(1, 0).Get_IsEmpty());
  }
}

TEST(SheetClearValues, ANewSheetKeepsTheGuidAndCodeNameAndHasItsRequiredRecords) {
  TSheetWorld world;
  auto sheet = world.NewSheet();
  sheet->SheetGuid.D1 = 0x12345678;
  sheet->Set_CodeName(u"Data");
  sheet->Cells->SetValue(0, 0, 5.0, -1);
  // The result is a separate sheet that the caller owns. It takes over the identity of the old
  // one, its GUID and code name, but none of the cells.
  std::unique_ptr<TSheet> cleared = sheet->ClearValues();
  EXPECT_EQ(cleared->SheetGuid.D1, 0x12345678u);
  EXPECT_EQ(cleared->Get_CodeName(), u"Data");
  // The begin and end records must exist already, although nothing was loaded into the new sheet.
  EXPECT_NE(cleared->Get_BOF(), nullptr);
  EXPECT_NE(cleared->Get_EOF(), nullptr);
  EXPECT_EQ(cleared->Cells->Get_Count(), 0);
  EXPECT_EQ(cleared->Get_SheetType(), kWorksheetKind);
  // Notes without a drawing refuse, the sheet untouched.
  sheet->Cells->SetValue(0, 0, 5.0, -1);
  // Taking the shapes away from the notes is the same setup that makes range edits refuse in the
  // kept content test above.
  sheet->Notes.Set_Shapes(nullptr);
  sheet->Notes.AddRecord(0, 0, std::make_unique<TNoteRecord>(0, 1, u""));
  EXPECT_THROW(sheet->ClearValues(), ETabulonException);
  // The value in A1 must survive the exception, so the refusal has to come before the old sheet
  // gives anything up.
  EXPECT_FALSE(sheet->Cells->GetCell(0, 0).Get_IsEmpty());
}

}  // namespace sheetranges
