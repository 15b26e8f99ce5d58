/*
 * Pins the catalogue of worksheet functions and macro commands: identifiers, names, argument
 * counts, return and parameter classes, and the flags for volatile and newer functions.
 * AllBuiltIns walks the identifier slots and NamesWhere filters that walk by one flag, so several
 * tests compare complete sets and notice an extra row as well as a missing one. Lookups are
 * compared by address, since the same row must come back whether it is asked for by identifier or
 * by name. Macro commands and made-up descriptors for unknown identifiers are checked separately,
 * because name lookup must not reach them.
 */
#include "engine/formula/function_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/core/tbn_consts.h"
#include "platform/rtl/ustring.h"

#include "tests/support/process_slots.h"

namespace tabulon {
namespace {

using R = TFmReturnType;

using GridScope = morvane::testing::TGridVersionScope;

std::string Utf8(const std::u16string& s) { return rtl::Utf16ToUtf8(s); }

// Raises for a missing name instead of handing back null, so a misspelt name ends the test with
// that name in the message and callers can use the reference at once.
const TCellFunctionData& ByName(std::u16string_view name) {
  const TCellFunctionData* data = TXlsFunction::GetData(name);
  if (data == nullptr) throw std::runtime_error("missing function " + Utf8(std::u16string(name)));
  return *data;
}

// Collects the filled slots in identifier order. Macro commands stay out, as their identifiers
// start at 0x8000, far above these slots.
std::vector<const TCellFunctionData*> AllBuiltIns() {
  std::vector<const TCellFunctionData*> result;
  for (int32_t id = 0; id < TXlsFunction::kIndexSlots; ++id) {
    bool found = false;
    const TCellFunctionData* data = TXlsFunction::GetData(id, found);
    // The flag and the pointer must agree on every slot. EXPECT is used because the ASSERT forms
    // need a function returning void.
    EXPECT_EQ(found, data != nullptr);
    if (found) result.push_back(data);
  }
  return result;
}

// Takes a pointer to one of the descriptor's flag methods, so the same walk serves Volatile,
// FutureInXlsx and FutureFunction.
std::set<std::u16string> NamesWhere(bool (TCellFunctionData::*flag)() const) {
  std::set<std::u16string> names;
  for (const TCellFunctionData* d : AllBuiltIns()) {
    if ((d->*flag)()) names.insert(d->Name());
  }
  return names;
}

// Comparing addresses both ways shows that the slot and the name lead to one row. Two rows sharing
// a name would fail, as the name lookup can return only one of them.
TEST(TXlsFunction, HoldsEveryBuiltInOnceInItsSlotAndUnderItsName) {
  const std::vector<const TCellFunctionData*> all = AllBuiltIns();
  EXPECT_EQ(all.size(), 431u);
  for (const TCellFunctionData* d : all) {
    bool found = false;
    EXPECT_EQ(TXlsFunction::GetData(d->Index(), found), d);
    EXPECT_EQ(TXlsFunction::GetData(d->Name()), d) << Utf8(d->Name());
    EXPECT_FALSE(d->Name().empty());
    // Name lookup is case-sensitive, so a lower-case letter in the table would hide the row from
    // upper-case callers. Digits and dots are allowed.
    EXPECT_TRUE(std::none_of(d->Name().begin(), d->Name().end(), [](char16_t c) {
      return c >= u'a' && c <= u'z';
    })) << Utf8(d->Name());
    EXPECT_LE(d->MinArgCount(), d->MaxArgCount());
  }
}

TEST(TXlsFunction, EmptyIdentifierSlots) {
  // Both ends of each pair are included: {103, 104} stands for two empty slots and {110, 110} for
  // one.
  const std::vector<std::pair<int32_t, int32_t>> gaps = {
      {103, 104}, {110, 110}, {122, 123}, {132, 139}, {145, 147}, {166, 166}, {202, 203},
      {217, 218}, {249, 250}, {333, 335}, {368, 479}, {485, 511}, {576, 576}, {583, 583},
      {586, 588}, {590, 592}, {595, 595}, {602, 607}, {611, 623}};
  std::set<int32_t> expected;
  for (auto [from, to] : gaps) {
    for (int32_t id = from; id <= to; ++id) expected.insert(id);
  }
  // Checks the list above before the table is compared with it. The 193 empty slots and the 431
  // filled ones make up the 624 identifiers 0 to 623.
  EXPECT_EQ(expected.size(), 193u);

  std::set<int32_t> empty;
  for (int32_t id = 0; id < TXlsFunction::kIndexSlots; ++id) {
    // Starts as true so that a lookup which forgets to clear the flag on a miss is caught.
    bool found = true;
    if (TXlsFunction::GetData(id, found) == nullptr) empty.insert(id);
    // Depends on the insert above: an identifier is in the set by now exactly when its lookup gave
    // null.
    EXPECT_EQ(found, empty.count(id) == 0);
  }
  EXPECT_EQ(empty, expected);
  // The last rows lie between two gaps.
  EXPECT_EQ(TXlsFunction::GetData(608)->Name(), u"MAXIFS");
  // Together with 608 these rows sit between the gaps 602 to 607 and 611 to 623, where a shift by
  // one slot would show.
  EXPECT_EQ(TXlsFunction::GetData(609)->Name(), u"CEILING.MATH");
  EXPECT_EQ(TXlsFunction::GetData(610)->Name(), u"FLOOR.MATH");
}

TEST(TXlsFunction, IdentifiersOutsideTheTablesAreNotFound) {
  // The values cover a gap inside the table (104), the first identifier past it (624), negative
  // numbers, empty macro slots (18 and 21), the first slot past the macro table (809) and a number
  // beyond the macro range.
  for (int32_t id : {104, 624, 1000, -1, -100000, TXlsFunction::kMacroFlag + 18,
                     TXlsFunction::kMacroFlag + 21, TXlsFunction::kMacroFlag + 809, 0x10000}) {
    bool found = true;
    EXPECT_EQ(TXlsFunction::GetData(id, found), nullptr) << id;
    EXPECT_FALSE(found) << id;
  }
}

// The overload without a found flag reports a miss by raising. Its message names the range 0 - 623
// even when the identifier carries the macro flag.
TEST(TXlsFunction, RaisingLookupOfAMissingIdentifierGivesCoreError5) {
  for (int32_t id : {104, 624, TXlsFunction::kMacroFlag + 18}) {
    try {
      TXlsFunction::GetData(id);
      // Reached only if the lookup returned, so a call that fails to raise does not pass
      // unnoticed.
      ADD_FAILURE() << id;
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 5);
      EXPECT_EQ(e.Message(), u"Invalid value for parameter \"Function id\": " + rtl::IntToStr(id) +
                                 u" is not on the range 0 - 623");
    }
  }
  // The same overload returns the row normally for a known identifier.
  EXPECT_EQ(TXlsFunction::GetData(4)->Name(), u"SUM");
}

TEST(TXlsFunction, LookupByNameIsExactAndCaseSensitive) {
  EXPECT_EQ(ByName(u"SUM").Index(), 4);
  EXPECT_EQ(ByName(u"GET.CELL").Index(), 185);
  EXPECT_EQ(ByName(u"CEILING.PRECISE").Index(), 512);
  // Each entry misses for its own reason: wrong case, a trailing space, the file-format prefix, an
  // empty name, a macro command, and the name of a made-up descriptor.
  for (std::u16string_view missing :
       {u"sum", u"Sum", u"SUM ", u"_xlfn.IFERROR", u"", u"BEEP", u"Unknown400"}) {
    EXPECT_EQ(TXlsFunction::GetData(missing), nullptr) << Utf8(std::u16string(missing));
  }
}

TEST(TCellFunctionData, ExactlyTheMarkedRowsAreVolatile) {
  const std::set<std::u16string> expected = {
      u"RAND",         u"NOW",     u"OFFSET", u"CELL",     u"INDIRECT", u"CANCEL.KEY",    u"FOR",
      u"WHILE",        u"BREAK",   u"NEXT",   u"INITIATE", u"REQUEST",  u"POKE",          u"EXECUTE",
      u"TERMINATE",    u"RESTART", u"HELP",   u"GET.BAR",  u"GET.CELL", u"GET.WORKSPACE", u"GET.WINDOW",
      u"GET.DOCUMENT", u"TODAY",   u"ELSE",   u"ELSE.IF",  u"END.IF",   u"FOR.CELL"};
  // A set silently drops duplicates, so the size check reveals a name typed twice in the list.
  EXPECT_EQ(expected.size(), 27u);
  EXPECT_EQ(NamesWhere(&TCellFunctionData::Volatile), expected);
}

// Only the two short lists depart from the rule; each row found in neither must return a value. A
// new function with another return class has to be added to its list here.
TEST(TCellFunctionData, ReturnClasses) {
  const std::set<std::u16string> reference = {u"IF",     u"INDEX",    u"OFFSET", u"ABSREF",
                                              u"RELREF", u"ARGUMENT", u"CHOOSE", u"INDIRECT"};
  const std::set<std::u16string> array = {u"LINEST",   u"TREND", u"LOGEST",    u"GROWTH", u"TRANSPOSE",
                                          u"MINVERSE", u"MMULT", u"FREQUENCY", u"MUNIT"};
  for (const TCellFunctionData* d : AllBuiltIns()) {
    // The lists share no name, so the order of the two tests does not matter.
    const R expected = reference.count(d->Name()) ? R::Reference
                       : array.count(d->Name())   ? R::Array
                                                  : R::Value;
    EXPECT_EQ(d->ReturnType(), expected) << Utf8(d->Name());
  }
}

// Both runs include their ends, 86 to 96 and 149 to 161. TYPE and DIALOG.BOX lie on the outer
// edges of the runs, and ATAN2 follows right after the first one.
TEST(TCellFunctionData, KeepArrayOperandsOnlyForTheTwoRuns) {
  for (const TCellFunctionData* d : AllBuiltIns()) {
    const int32_t id = d->Index();
    EXPECT_EQ(d->KeepArrayOperands(), (id >= 86 && id <= 96) || (id >= 149 && id <= 161)) << id;
  }
  EXPECT_TRUE(ByName(u"TYPE").KeepArrayOperands());
  EXPECT_TRUE(ByName(u"DIALOG.BOX").KeepArrayOperands());
  EXPECT_FALSE(ByName(u"ATAN2").KeepArrayOperands());
}

// Samples rows of different shapes and checks their columns together, so a value that slipped into
// a neighbouring column shows up.
TEST(TCellFunctionData, SelectedRowsInFull) {
  struct Row {
    std::u16string_view name;
    int32_t index, min, max;
    R ret;
    // One letter per position: V for value, R for reference, A for array. A dash marks no
    // parameters, and parentheses enclose a group that repeats.
    std::u16string_view params;
  };
  // A pattern may be shorter than the argument count: SERIES takes up to five arguments with the
  // single letter V, which then holds for all of them.
  const Row rows[] = {
      {u"COUNT", 0, 0, 255, R::Value, u"R"},
      {u"IF", 1, 2, 3, R::Reference, u"VRR"},
      {u"NA", 10, 0, 0, R::Value, u"-"},
      {u"INDEX", 29, 2, 4, R::Reference, u"RVVV"},
      {u"OFFSET", 78, 3, 5, R::Reference, u"RVVVV"},
      {u"SERIES", 92, 4, 5, R::Value, u"V"},
      {u"REGISTER", 149, 1, 32, R::Value, u"V"},
      {u"MMULT", 165, 2, 2, R::Array, u"AA"},
      {u"VDB", 222, 5, 7, R::Value, u"VVVVVVV"},
      {u"USER.DEFINED", 255, 0, 255, R::Value, u"R"},
      {u"GETPIVOTDATA", 358, 2, 255, R::Value, u"V"},
      {u"VARA", 367, 1, 255, R::Value, u"R"},
      {u"COUNTIFS", 481, 2, 255, R::Value, u"(RV)"},
      {u"AVERAGEIF", 483, 2, 3, R::Value, u"RVR"},
      {u"HYPGEOM.DIST", 533, 5, 5, R::Value, u"VVVVV"},
      {u"MUNIT", 596, 1, 1, R::Array, u"V"},
      {u"IFS", 599, 2, 255, R::Value, u"VR(VR)"},
      {u"FLOOR.MATH", 610, 1, 3, R::Value, u"VVV"},
  };
  for (const Row& row : rows) {
    const TCellFunctionData& d = ByName(row.name);
    EXPECT_EQ(d.Index(), row.index) << Utf8(d.Name());
    EXPECT_EQ(d.MinArgCount(), row.min) << Utf8(d.Name());
    EXPECT_EQ(d.MaxArgCount(), row.max) << Utf8(d.Name());
    EXPECT_EQ(d.ReturnType(), row.ret) << Utf8(d.Name());
    EXPECT_EQ(d.ParamTypes(), row.params) << Utf8(d.Name());
  }
}

// A plain pattern repeats its last letter: AVERAGEIF has RVR, so positions 3 and 4 are references
// again. A group in parentheses starts over: COUNTIFS has (RV), so position 4 is a reference and
// position 5 a value.
TEST(TCellFunctionData, ParamTypeRepeatsTheLastLetterOrCyclesTheGroup) {
  struct Case {
    std::u16string_view name;
    std::vector<R> classes;  // positions 0, 1, 2, ...
  };
  // R already names the return type enumeration in this file, hence Rf for the reference class.
  constexpr R V = R::Value, Rf = R::Reference, A = R::Array;
  const Case cases[] = {
      {u"NPV", {V, Rf, Rf, Rf, Rf, Rf, Rf, Rf}},
      {u"SUMIFS", {Rf, Rf, V, Rf, V, Rf, V, Rf, V}},
      {u"MAXIFS", {Rf, Rf, V, Rf, V, Rf, V}},
      {u"AVERAGEIFS", {Rf, Rf, V, Rf, V, Rf}},
      {u"COUNTIFS", {Rf, V, Rf, V, Rf, V}},
      {u"IFS", {V, Rf, V, Rf, V, Rf, V}},
      {u"AVERAGEIF", {Rf, V, Rf, Rf, Rf}},
      {u"PI", {V, V, V}},
      {u"RAND", {V, V}},
      {u"BASE", {V, V, V}},
      {u"SERIES", {V, V, V, V, V}},
      {u"TEXTJOIN", {Rf, Rf, Rf, Rf}},
      {u"MMULT", {A, A, A}},
      {u"FORECAST", {V, A, A, A}},
  };
  for (const Case& c : cases) {
    const TCellFunctionData& d = ByName(c.name);
    // Some cases ask beyond the last argument, as position 2 of MMULT, which takes two. ParamType
    // must still answer there instead of raising.
    for (std::size_t k = 0; k < c.classes.size(); ++k) {
      EXPECT_EQ(d.ParamType(static_cast<int32_t>(k)), c.classes[k]) << Utf8(d.Name()) << " position " << k;
    }
  }
  // After the first argument SUMIFS alternates, with references at odd positions and values at
  // even ones. Position 254 belongs to the 255th argument, so the cycle must hold to the very end.
  EXPECT_EQ(ByName(u"SUMIFS").ParamType(253), R::Reference);
  EXPECT_EQ(ByName(u"SUMIFS").ParamType(254), R::Value);
  // A function without parameters answers the value class however large the position is.
  EXPECT_EQ(ByName(u"PI").ParamType(1000), R::Value);
}

TEST(TCellFunctionData, ParamTypeOfAnUnknownLetterIsAnInternalError) {
  // Built directly and not part of the catalogue, so the bad pattern cannot disturb other tests. V
  // is known and X is not.
  const TCellFunctionData bad(9999, u"BAD", 0, 3, true, R::Value, u"VX");
  EXPECT_EQ(bad.ParamType(0), R::Value);
  // Position 1 is the X itself; 2 and 50 reach it because the last letter repeats, so all three
  // must raise while position 0 still works.
  for (int32_t position : {1, 2, 50}) {
    try {
      (void)bad.ParamType(position);
      ADD_FAILURE() << position;
    } catch (const ETabulonCoreException& e) {
      EXPECT_EQ(e.ErrorCode(), 0);
      EXPECT_EQ(e.Message(), u"Tabulon: Internal Error.");
    }
  }
}

// The limit is the smaller of the row's own maximum and 30: 255 and 32 both become 30, while 3 and
// 7 stay. The minimum does not change.
TEST(TCellFunctionData, MaxArgCountIsCappedAt30InThe97To2003Grid) {
  struct Case {
    std::u16string_view name;
    int32_t min, max, max97;
  };
  const Case cases[] = {{u"COUNT", 0, 255, 30},   {u"IF", 2, 3, 3},     {u"SUM", 0, 255, 30},
                        {u"REGISTER", 1, 32, 30}, {u"AND", 1, 255, 30}, {u"VDB", 5, 7, 7}};
  for (const Case& c : cases) {
    const TCellFunctionData& d = ByName(c.name);
    EXPECT_EQ(d.MinArgCount(), c.min);
    EXPECT_EQ(d.MaxArgCount(), c.max) << Utf8(d.Name());
    {
      // Lasts until the closing brace, which puts the previous grid version back.
      GridScope old(TExcelVersion::Grid97_2003);
      EXPECT_EQ(d.MinArgCount(), c.min);
      EXPECT_EQ(d.MaxArgCount(), c.max97) << Utf8(d.Name());
    }
    // Asked again after the scope has ended: the cap must follow the current grid version on each
    // call and not be written into the row.
    EXPECT_EQ(d.MaxArgCount(), c.max) << Utf8(d.Name());
  }
}

// A macro command's identifier is 0x8000 plus its slot, so slot 0 is BEEP and GetDataMacro(0) must
// give the same object as GetData(0x8000). Looking up "BEEP" by name finds nothing.
TEST(TXlsFunction, MacroCommandsAreFoundByIdentifierOnly) {
  bool found = false;
  const TCellFunctionData* beep = TXlsFunction::GetData(TXlsFunction::kMacroFlag, found);
  // ASSERT and not EXPECT, because the lines below use the pointer and a miss would leave it null.
  ASSERT_TRUE(found);
  EXPECT_EQ(beep->Name(), u"BEEP");
  EXPECT_EQ(beep->Index(), 0x8000);
  EXPECT_EQ(beep->MinArgCount(), 0);
  EXPECT_EQ(beep->MaxArgCount(), 255);
  EXPECT_FALSE(beep->Volatile());
  EXPECT_EQ(beep->ReturnType(), R::Value);
  EXPECT_EQ(beep->ParamTypes(), u"V");
  EXPECT_EQ(beep->ParamType(31), R::Value);
  EXPECT_FALSE(beep->KeepArrayOperands());
  EXPECT_FALSE(beep->FutureFunction());
  EXPECT_FALSE(beep->FutureInXlsx());
  EXPECT_EQ(beep->FutureName(), u"");
  EXPECT_EQ(TXlsFunction::GetDataMacro(0, found), beep);
  EXPECT_EQ(TXlsFunction::GetData(0x8000), beep);
  EXPECT_EQ(TXlsFunction::GetData(u"BEEP"), nullptr);

  // Slot 808 is the last filled one; the flag is added to the slot, giving 32768 + 808 = 33576.
  const TCellFunctionData* last = TXlsFunction::GetData(TXlsFunction::kMacroFlag + 808, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(last->Name(), u"HIDEALL.INKANNOTS");
  EXPECT_EQ(last->Index(), 0x8000 + 808);

  {
    GridScope old(TExcelVersion::Grid97_2003);
    // Macro rows follow the same cap of 30 arguments as the built-in functions.
    EXPECT_EQ(beep->MaxArgCount(), 30);
  }
}

// Walks the macro slots by their bare number, without the flag, while Index must still answer with
// the flag added.
TEST(TXlsFunction, MacroTableHas396CommandsWithTheirStoredNames) {
  int32_t filled = 0;
  for (int32_t slot = 0; slot < TXlsFunction::kMacroSlots; ++slot) {
    bool found = false;
    const TCellFunctionData* d = TXlsFunction::GetDataMacro(slot, found);
    EXPECT_EQ(found, d != nullptr);
    if (d == nullptr) continue;
    ++filled;
    EXPECT_EQ(d->Index(), TXlsFunction::kMacroFlag + slot);
  }
  EXPECT_EQ(filled, 396);
  // Covers one step outside each end of the table and the run of empty slots between RUN at 17 and
  // SET.PRINT.AREA at 22.
  for (int32_t slot : {-1, 18, 19, 20, 21, 809}) {
    bool found = true;
    EXPECT_EQ(TXlsFunction::GetDataMacro(slot, found), nullptr) << slot;
    EXPECT_FALSE(found);
  }
  // The trailing spaces and the mixed case of VBAActivate belong to the stored names; trimming or
  // upper-casing them would break this comparison.
  const std::pair<int32_t, std::u16string_view> names[] = {{95, u"WORKSPACE "},
                                                           {126, u"DELETE.ARROW "},
                                                           {313, u"PIVOT.FIELD.PROPERTIES "},
                                                           {338, u"ROUTE.DOCUMENT "},
                                                           {394, u"TAB.ORDER "},
                                                           {495, u"VIEW.DELETE "},
                                                           {324, u"VBAActivate"},
                                                           {17, u"RUN"},
                                                           {22, u"SET.PRINT.AREA"},
                                                           {285, u"SAVE.WORKSPACE"},
                                                           {755, u"OPTIONS.SPELL"}};
  for (const auto& [slot, name] : names) {
    bool found = false;
    const TCellFunctionData* d = TXlsFunction::GetDataMacro(slot, found);
    ASSERT_TRUE(found) << slot;
    EXPECT_EQ(d->Name(), name) << slot;
  }
}

// Asking twice for one identifier must give the same address, so callers may keep and compare
// these pointers. Identifier 400 lies in the gap 368 to 479, so no built-in row stands behind it.
TEST(TXlsFunction, MadeUpDescriptorIsOneObjectPerIdentifier) {
  const TCellFunctionData* made = TXlsFunction::GetUnknownFunction(400);
  EXPECT_EQ(TXlsFunction::GetUnknownFunction(400), made);
  EXPECT_EQ(made->Index(), 400);
  EXPECT_EQ(made->Name(), u"Unknown400");
  EXPECT_EQ(made->MinArgCount(), 0);
  EXPECT_EQ(made->MaxArgCount(), 255);
  EXPECT_FALSE(made->Volatile());
  EXPECT_EQ(made->ReturnType(), R::Value);
  EXPECT_EQ(made->ParamType(0), R::Value);
  EXPECT_EQ(made->ParamType(40), R::Value);
  EXPECT_FALSE(made->KeepArrayOperands());
  EXPECT_FALSE(made->FutureFunction());
  EXPECT_EQ(made->FutureName(), u"");

  // Asked after the descriptor was made: creating it must not fill slot 400 or make its name
  // findable in the catalogue.
  bool found = true;
  EXPECT_EQ(TXlsFunction::GetData(400, found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(TXlsFunction::GetData(u"Unknown400"), nullptr);

  // The name is the word followed by the decimal identifier, sign included.
  EXPECT_EQ(TXlsFunction::GetUnknownFunction(-7)->Name(), u"Unknown-7");
  EXPECT_NE(TXlsFunction::GetUnknownFunction(401), made);
  // A known identifier still gets its own made-up descriptor, apart from the built-in one.
  EXPECT_NE(TXlsFunction::GetUnknownFunction(4), TXlsFunction::GetData(4));
  // The made-up descriptor does not borrow the name SUM from the built-in row with the same
  // identifier.
  EXPECT_EQ(TXlsFunction::GetUnknownFunction(4)->Name(), u"Unknown4");
}

// Eight threads ask for the same 200 identifiers at once, so they compete to create each
// descriptor; all must end up with a single object per identifier.
TEST(TXlsFunction, ConcurrentCallersGetTheSameMadeUpDescriptor) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes only its own element and the vector never
  // moves while they run.
  std::vector<const TCellFunctionData*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, because the loop variable changes while earlier threads are
    // still running.
    threads.emplace_back([&seen, t] {
      // No other test in this file asks for these identifiers, so none of them has created the
      // descriptors beforehand.
      for (int32_t id = 20000; id < 20200; ++id) {
        const TCellFunctionData* d = TXlsFunction::GetUnknownFunction(id);
        if (id == 20100) seen[static_cast<std::size_t>(t)] = d;
      }
    });
  }
  // All threads must have ended before their results are read below.
  for (std::thread& t : threads) t.join();
  for (const TCellFunctionData* d : seen) EXPECT_EQ(d, seen[0]);
  EXPECT_EQ(seen[0]->Name(), u"Unknown20100");
}

// Two flags are compared as whole sets: each function flagged by FutureInXlsx is also flagged by
// FutureFunction, but not the other way round.
TEST(TCellFunctionData, FutureFlags) {
  // Newer than the Open XML grammar's first version: prefixed in both formats.
  const std::set<std::u16string> inXlsx = {u"CEILING.PRECISE",
                                           u"FLOOR.PRECISE",
                                           u"ISO.CEILING",
                                           u"AGGREGATE",
                                           u"PERCENTILE.EXC",
                                           u"QUARTILE.EXC",
                                           u"BETA.DIST",
                                           u"BETA.INV",
                                           u"BINOM.DIST",
                                           u"BINOM.INV",
                                           u"CHISQ.DIST.RT",
                                           u"CHISQ.INV.RT",
                                           u"CHISQ.TEST",
                                           u"CONFIDENCE.NORM",
                                           u"COVARIANCE.P",
                                           u"EXPON.DIST",
                                           u"F.DIST.RT",
                                           u"F.INV.RT",
                                           u"F.TEST",
                                           u"GAMMA.DIST",
                                           u"GAMMA.INV",
                                           u"HYPGEOM.DIST",
                                           u"LOGNORM.DIST",
                                           u"LOGNORM.INV",
                                           u"MODE.SNGL",
                                           u"NEGBINOM.DIST",
                                           u"NORM.DIST",
                                           u"NORM.INV",
                                           u"NORM.S.DIST",
                                           u"NORM.S.INV",
                                           u"PERCENTILE.INC",
                                           u"QUARTILE.INC",
                                           u"PERCENTRANK.INC",
                                           u"POISSON.DIST",
                                           u"RANK.EQ",
                                           u"STDEV.P",
                                           u"STDEV.S",
                                           u"T.DIST.2T",
                                           u"T.DIST.RT",
                                           u"T.INV.2T",
                                           u"T.TEST",
                                           u"VAR.P",
                                           u"VAR.S",
                                           u"WEIBULL.DIST",
                                           u"Z.TEST",
                                           u"DAYS",
                                           u"ISOWEEKNUM",
                                           u"BITAND",
                                           u"BITOR",
                                           u"BITXOR",
                                           u"BITRSHIFT",
                                           u"BITLSHIFT",
                                           u"PDURATION",
                                           u"RRI",
                                           u"ISFORMULA",
                                           u"SHEET",
                                           u"SHEETS",
                                           u"IFNA",
                                           u"XOR",
                                           u"FORMULATEXT",
                                           u"ACOT",
                                           u"ACOTH",
                                           u"ARABIC",
                                           u"BASE",
                                           u"COMBINA",
                                           u"COT",
                                           u"COTH",
                                           u"CSC",
                                           u"CSCH",
                                           u"DECIMAL",
                                           u"SEC",
                                           u"SECH",
                                           u"PERMUTATIONA",
                                           u"UNICHAR",
                                           u"UNICODE",
                                           u"MUNIT",
                                           u"TEXTJOIN",
                                           u"CONCAT",
                                           u"IFS",
                                           u"SWITCH",
                                           u"MINIFS",
                                           u"MAXIFS",
                                           u"CEILING.MATH",
                                           u"FLOOR.MATH"};
  // Guards the list itself, since a name entered twice would vanish in the set and leave fewer
  // than 84.
  EXPECT_EQ(inXlsx.size(), 84u);
  EXPECT_EQ(NamesWhere(&TCellFunctionData::FutureInXlsx), inXlsx);

  std::set<std::u16string> future = inXlsx;
  // These five are newer functions without the xlsx flag, which brings the total to 84 + 5 = 89.
  future.insert({u"IFERROR", u"COUNTIFS", u"SUMIFS", u"AVERAGEIF", u"AVERAGEIFS"});
  EXPECT_EQ(future.size(), 89u);
  EXPECT_EQ(NamesWhere(&TCellFunctionData::FutureFunction), future);

  for (const TCellFunctionData* d : AllBuiltIns()) {
    // The prefixed name depends on FutureFunction alone, so IFERROR has one although FutureInXlsx
    // is false for it, and SUM gets an empty string.
    EXPECT_EQ(d->FutureName(), d->FutureFunction() ? u"_xlfn." + d->Name() : u"") << Utf8(d->Name());
  }
  EXPECT_EQ(ByName(u"CEILING.PRECISE").FutureName(), u"_xlfn.CEILING.PRECISE");
  EXPECT_EQ(ByName(u"IFERROR").FutureName(), u"_xlfn.IFERROR");
  EXPECT_FALSE(ByName(u"IFERROR").FutureInXlsx());
  EXPECT_EQ(ByName(u"SUM").FutureName(), u"");
}

}  // namespace
}  // namespace tabulon
