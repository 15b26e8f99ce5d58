// The sheet drawing's cache bundle: objects by index, object path, shape name and shape id, and
// the bundle kept in step as records come and go.
#include "engine/drawing/escher_dwg_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_dgg.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"
#include "tests/engine/drawing/escher_dwg_fixtures.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

// Objects: \1 shape 1025 "Alpha"; \2 shape 1040 "beta"; \3 group 1041 with shape 1042 "dup" and
// group 1043 holding shape 1044 "Dup"; \4 shape 1050; \5 group 1060 with shape 1061 "Epsilon".
TDwgBytes NavDrawing() {
  return DwgDrawing(
      {DwgShape(1025, u"Alpha", true), DwgShape(1040, u"beta", true),
       DwgGroup(1041, true,
                {DwgShape(1042, u"dup", false), DwgGroup(1043, false, {DwgShape(1044, u"Dup", false)})}),
       DwgShape(1050, u"", true), DwgGroup(1060, true, {DwgShape(1061, u"Epsilon", false)})});
}

std::int64_t IdOf(TEscherContainerRecord* c) {
  if (c == nullptr) return -1;
  if (auto* sp = dynamic_cast<TEscherSpContainerRecord*>(c); sp != nullptr && sp->SP != nullptr)
    return sp->SP->Get_ShapeId();
  // A group: its own shape container comes first.
  return IdOf(static_cast<TEscherContainerRecord*>(c->ContainedRecords[0]));
}

std::u16string NavMessage(TEscherDwgCache& cache, std::int32_t index, const std::u16string& path) {
  try {
    TEscherNavigator::Navigate(cache, index, path);
  } catch (const ETabulonXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 56);
    return e.Message();
  }
  return u"";
}

TEscherOPTRecord* OptOf(TEscherContainerRecord* c) {
  return static_cast<TEscherOPTRecord*>(static_cast<TEscherSpContainerRecord*>(c)->Opt);
}

}  // namespace

TEST(EscherDwgCache, PathsReachTheirObjects) {
  TDwg d(NavDrawing());
  ASSERT_EQ(d.Cache.Anchor->VisibleCount(), 5);
  struct TCase {
    std::int32_t index;
    std::u16string path;
    std::int64_t id;
  };
  const TCase cases[] = {
      {0, u"", 1025},          {1, u"", 1040},       {0, u"\\3", 1041},    {0, u"\\3\\1", 1042},
      {0, u"\\3\\2\\1", 1044}, {0, u"@alpha", 1025}, {0, u"@ALPHA", 1025}, {0, u"@Epsilon", 1061},
      {0, u"|1025", 1025},     {0, u"|1061", 1061},  {4, u"1", 1061},      {2, u"2", 1043},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, c.index, c.path)), c.id)
        << c.index << " " << std::string(c.path.begin(), c.path.end());
}

TEST(EscherDwgCache, PathsThatDesignateNothing) {
  TDwg d(NavDrawing());
  struct TCase {
    std::int32_t index;
    std::u16string path;
    std::u16string argument;
  };
  const TCase cases[] = {
      {0, u"\\0", u"\\0"},     {0, u"\\x", u"\\x"},   {0, u"\\6", u"\\6"},
      {5, u"", u""},           {-1, u"", u""},        {0, u"|abc", u"|abc"},
      {0, u"|9999", u"|9999"}, {0, u"@dup", u"@dup"}, {0, u"@nobody", u"@nobody"},
      {0, u"\\3\\3", u"3"},    {0, u"\\1\\0", u"0"},  {2, u"1\\1", u"1\\1"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(NavMessage(d.Cache, c.index, c.path), u"Can't find the ObjectPath \"" + c.argument + u"\". ")
        << std::string(c.path.begin(), c.path.end());

  TDwg empty(DwgDrawing({}));
  EXPECT_EQ(NavMessage(empty.Cache, 0, u"\\1"), u"Can't find the ObjectPath \"\\1\". ");
  EXPECT_EQ(d.Cache.OptByName->Find(u"DUP"), u"");
  EXPECT_EQ(d.Cache.OptByName->Find(u"beta"), u"@beta");
}

TEST(EscherDwgCache, RenamingOneOfTwoMakesBothWork) {
  TDwg d(NavDrawing());
  TEscherContainerRecord* deep = TEscherNavigator::Navigate(d.Cache, 0, u"\\3\\2\\1");
  OptOf(deep)->Set_ShapeName(u"Deep");
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 0, u"@dup")), 1042);
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 0, u"@deep")), 1044);
  EXPECT_EQ(d.Cache.OptByName->FindObj(u"Dup"), OptOf(TEscherNavigator::Navigate(d.Cache, 0, u"\\3\\1")));
}

// Names match whatever the case of their ASCII letters: the letters' edges ('a' and 'z' against
// the characters beside them), names of several lengths, and characters past ASCII, which keep
// their case.
TEST(EscherDwgCache, NamesMatchIgnoringTheCaseOfAsciiLettersOnly) {
  struct TCase {
    std::u16string Stored;
    std::u16string Asked;
    bool Found;
  };
  const std::vector<TCase> cases = {
      {u"a", u"A", true},
      {u"Zz", u"zZ", true},
      {u"abc", u"ABC", true},
      {u"Shape", u"sHAPE", true},
      {u"azAZ09_x", u"AZaz09_X", true},
      {u"Shape A123", u"SHAPE a123", true},
      {u"`{@[", u"`{@[", true},
      {u"`", u"@", false},
      {u"{", u"[", false},
      {u"abcd`", u"ABCD@", false},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", false},
      {u"x\u8061", u"X\u8041", false},
      {u"x\u8061", u"X\u8061", true},
      {u"abcd", u"abcde", false},
      {u"abcdefgh", u"abcdefgi", false},
  };
  for (const TCase& c : cases) {
    TDwg d(DwgDrawing({DwgShape(1025, c.Stored, true)}));
    EXPECT_EQ(d.Cache.OptByName->FindObj(c.Asked) != nullptr, c.Found) << (&c - cases.data());
  }
}

// A loaded table without a name (none, or a number under the name's id) stays out of the name
// index until it is named.
TEST(EscherDwgCache, TablesLoadedWithoutANameEnterTheIndexWhenNamed) {
  const TDwgBytes numberUnderName = EscherBytes(
      0xF, 0xF004,
      Concat({DwgSp(1027, 0x800), EscherBytes(0x13, 0xF00B, Concat({DwgLe(0x0380, 2), DwgLe(7, 4)})),
              DwgAnchor(1, 1, 3, 5)}));
  TDwg d(DwgDrawing({DwgShape(1025, u"", true), DwgShape(1026, u"Named", true), numberUnderName}));
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 0, u"@named")), 1026);
  EXPECT_EQ(OptOf(TEscherNavigator::Navigate(d.Cache, 0, u"\\3"))->Get_ShapeName(), u"");
  OptOf(TEscherNavigator::Navigate(d.Cache, 0, u"\\1"))->Set_ShapeName(u"Late");
  OptOf(TEscherNavigator::Navigate(d.Cache, 0, u"\\3"))->Set_ShapeName(u"Later");
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 0, u"@late")), 1025);
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 0, u"@later")), 1027);
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 0, u"@named")), 1026);
}

TEST(EscherDwgCache, NameChainsKeepTheRestWhenALinkGoes) {
  TDwg d(DwgDrawing(
      {DwgShape(1025, u"Same", true), DwgShape(1026, u"same", true), DwgShape(1027, u"SAME", true)}));
  TEscherContainerRecord* patriarch = d.Cache.Patriarch;
  auto* first = static_cast<TEscherContainerRecord*>(patriarch->ContainedRecords[1]);
  EXPECT_EQ(d.Cache.OptByName->FindObj(u"same"), nullptr);
  patriarch->ContainedRecords.Remove(first);
  EXPECT_EQ(d.Cache.OptByName->FindObj(u"same"), nullptr);  // two still carry it
  patriarch->ContainedRecords.Delete(1);
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 0, u"@SaMe")), 1027);
  // Removed shapes leave every index: the object index now counts the one left.
  EXPECT_EQ(d.Cache.Anchor->VisibleCount(), 1);
  EXPECT_EQ(d.Cache.OptByName->FindObjByShapeId(1025), nullptr);
  EXPECT_EQ(d.Cache.FindShape(1026), nullptr);
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 0, u"|1027")), 1027);
}

// The id index is built at its first use: a table freed before then, or after, is not found; the
// others are, by the id their shape has when the index is asked.
TEST(EscherDwgCache, TablesAreFoundByShapeIdAndNotOnceFreed) {
  for (const bool lookFirst : {false, true}) {
    TDwg d(DwgDrawing({DwgShape(1025, u"A", true), DwgShape(1026, u"B", true), DwgShape(1027, u"", true)}));
    if (lookFirst) {
      ASSERT_NE(d.Cache.OptByName->FindObjByShapeId(1025), nullptr);
    }
    d.Cache.Patriarch->ContainedRecords.Delete(1);
    EXPECT_EQ(d.Cache.OptByName->FindObjByShapeId(1025), nullptr) << lookFirst;
    for (const std::int64_t id : {1026, 1027}) {
      const TEscherOPTRecord* opt = d.Cache.OptByName->FindObjByShapeId(id);
      ASSERT_NE(opt, nullptr) << id << " " << lookFirst;
      EXPECT_EQ(opt->ShapeId(), id);
    }
  }
}

// A table registered twice is in its name's chain once: it alone answers the name, and freed, it
// takes the name with it.
TEST(EscherDwgCache, ATableRegisteredTwiceCarriesItsNameOnce) {
  TDwg d(DwgDrawing({DwgShape(1025, u"Twice", true), DwgShape(1026, u"Other", true)}));
  TEscherOPTRecord* opt = d.Cache.OptByName->FindObj(u"twice");
  ASSERT_NE(opt, nullptr);
  d.Cache.OptByName->AddShapeName(opt);
  EXPECT_EQ(d.Cache.OptByName->FindObj(u"TWICE"), opt);
  d.Cache.Patriarch->ContainedRecords.Delete(1);
  EXPECT_EQ(d.Cache.OptByName->FindObj(u"twice"), nullptr);
  EXPECT_NE(d.Cache.OptByName->FindObj(u"other"), nullptr);
}

// The id index files a waiting table under the id of the shape it is with when the index fills: a
// table moved to another shape since it registered is not filed under the first shape's id.
TEST(EscherDwgCache, ATableMovedBeforeTheIndexFillsTakesItsNewShapesId) {
  TDwg d(DwgDrawing({DwgShape(1025, u"A", true), DwgShape(1026, u"", true)}));
  TEscherContainerRecord* patriarch = d.Cache.Patriarch;
  auto* a = static_cast<TEscherContainerRecord*>(patriarch->ContainedRecords[1]);
  auto* b = static_cast<TEscherContainerRecord*>(patriarch->ContainedRecords[2]);
  TEscherOPTRecord* ownA = OptOf(a);
  auto table = TEscherOPTRecord::CreateFromDataNote(nullptr, &d.Cache, nullptr);
  table->Parent = a;
  d.Cache.OptByName->AddShapeId(table.get());
  table->Parent = b;
  EXPECT_EQ(d.Cache.OptByName->FindObjByShapeId(1025), ownA);
  EXPECT_EQ(d.Cache.OptByName->FindObjByShapeId(1026), table.get());
  table.reset();
  EXPECT_EQ(d.Cache.OptByName->FindObjByShapeId(1026), nullptr);
  EXPECT_EQ(d.Cache.OptByName->FindObjByShapeId(1025), ownA);
}

TEST(EscherDwgCache, ShapeCacheFindsByIdAndPlacesMisses) {
  TDwg d(NavDrawing());
  std::int32_t index = -1;
  EXPECT_TRUE(d.Cache.Shape->Find(1044, index));
  EXPECT_EQ(d.Cache.Shape->Get_Item(index)->Get_ShapeId(), 1044);
  EXPECT_FALSE(d.Cache.Shape->Find(1045, index));
  EXPECT_EQ(d.Cache.Shape->Get_Item(index)->Get_ShapeId(), 1050);
  EXPECT_FALSE(d.Cache.Shape->Find(5000, index));
  EXPECT_EQ(index, d.Cache.Shape->Get_Count());
  EXPECT_EQ(d.Cache.FindShape(1061)->Get_ShapeId(), 1061);
}

// Enough names to grow the name index several times, and enough renames to reuse and then clear
// the room erased names leave.
TEST(EscherDwgCache, ManyNamesSurviveRemovalsRenamesAndRegrowth) {
  constexpr int kShapes = 300;
  const auto name = [](const char16_t* prefix, int i) {
    std::u16string text = prefix;
    for (char c : std::to_string(i)) text.push_back(static_cast<char16_t>(c));
    return text;
  };
  TDwgBytes patriarch =
      EscherBytes(0xF, 0xF004, Concat({EscherBytes(0x1, 0xF009, TDwgBytes(16, 0)), DwgSp(1024, 0x5)}));
  for (int i = 0; i < kShapes; ++i) {
    const TDwgBytes shape = DwgShape(static_cast<std::uint32_t>(2000 + i), name(u"Name", i), true);
    patriarch.insert(patriarch.end(), shape.begin(), shape.end());
  }
  TDwg d(EscherBytes(0xF, 0xF002, EscherBytes(0xF, 0xF003, patriarch)));
  // The odd ones go, from the last.
  for (int i = kShapes - 1; i >= 0; i -= 2) d.Cache.Patriarch->ContainedRecords.Delete(1 + i);
  TEscherOPTRecord* renamed = OptOf(TEscherNavigator::Navigate(d.Cache, 0, u""));
  for (int k = 0; k < 600; ++k) renamed->Set_ShapeName(name(u"Again", k));
  for (int i = 2; i < kShapes; i += 4)
    OptOf(TEscherNavigator::Navigate(d.Cache, i / 2, u""))->Set_ShapeName(name(u"other", i));
  for (int i = 1; i < kShapes; ++i) {
    const TEscherOPTRecord* byOld = d.Cache.OptByName->FindObj(name(u"name", i));
    const TEscherOPTRecord* byNew = d.Cache.OptByName->FindObj(name(u"OTHER", i));
    if (i % 2 == 1 || i % 4 == 2) {
      EXPECT_EQ(byOld, nullptr) << i;
    } else {
      ASSERT_NE(byOld, nullptr) << i;
      EXPECT_EQ(byOld->ShapeId(), 2000 + i);
    }
    if (i % 4 == 2) {
      ASSERT_NE(byNew, nullptr) << i;
      EXPECT_EQ(byNew->ShapeId(), 2000 + i);
    } else {
      EXPECT_EQ(byNew, nullptr) << i;
    }
  }
  EXPECT_EQ(d.Cache.OptByName->FindObj(u"Name0"), nullptr);
  EXPECT_EQ(d.Cache.OptByName->FindObj(u"again598"), nullptr);
  EXPECT_EQ(d.Cache.OptByName->FindObj(u"again599"), renamed);
}

TEST(EscherDwgCache, ShapeLookupsFollowRemovalsAndPlaceIdsBeyond32Bits) {
  TDwg d(NavDrawing());
  ASSERT_EQ(d.Cache.FindShape(1050)->Get_ShapeId(), 1050);
  // \2 from the middle, then \5 (a group of two) from the end.
  d.Cache.Patriarch->ContainedRecords.Delete(2);
  EXPECT_EQ(d.Cache.FindShape(1040), nullptr);
  for (const std::int64_t id : {1025, 1044, 1050, 1061}) EXPECT_EQ(d.Cache.FindShape(id)->Get_ShapeId(), id);
  d.Cache.Patriarch->ContainedRecords.Delete(d.Cache.Patriarch->ContainedRecords.Count() - 1);
  EXPECT_EQ(d.Cache.FindShape(1061), nullptr);
  EXPECT_EQ(d.Cache.FindShape(1060), nullptr);
  std::int32_t index = -1;
  EXPECT_FALSE(d.Cache.Shape->Find(1045, index));
  EXPECT_EQ(d.Cache.Shape->Get_Item(index)->Get_ShapeId(), 1050);
  EXPECT_FALSE(d.Cache.Shape->Find(-1, index));
  EXPECT_EQ(index, 0);
  // Not taken for 1025 by its low 32 bits.
  EXPECT_FALSE(d.Cache.Shape->Find((std::int64_t{1} << 32) + 1025, index));
  EXPECT_EQ(index, d.Cache.Shape->Get_Count());
}

// Dense runs, a gap of whole blocks, and ids billions apart: each id is found, and each miss
// answers the place where it would go, also after removals from the middle.
TEST(EscherDwgCache, ShapeLookupsAnswerEveryIdAndEveryGap) {
  const std::vector<std::vector<std::uint32_t>> idSets = {
      {1025, 1026, 1027, 1100, 2047, 5121, 5122, 70000, 4000000000u}, [] {
        std::vector<std::uint32_t> ids;
        for (std::uint32_t id = 1025; id < 1400; id += 3) ids.push_back(id);
        return ids;
      }()};
  for (std::vector<std::uint32_t> ids : idSets) {
    TDwgBytes shapes;
    for (const std::uint32_t id : ids) {
      const TDwgBytes shape = DwgShape(id, u"", true);
      shapes.insert(shapes.end(), shape.begin(), shape.end());
    }
    TDwg d(DwgDrawing({shapes}));
    for (const bool afterRemovals : {false, true}) {
      if (afterRemovals) {
        // The second and fifth objects go; the patriarch's own shape is child 0.
        d.Cache.Patriarch->ContainedRecords.Delete(5);
        d.Cache.Patriarch->ContainedRecords.Delete(2);
        ids.erase(ids.begin() + 4);
        ids.erase(ids.begin() + 1);
      }
      // The patriarch's own shape, 1024, is in the cache too.
      std::vector<std::int64_t> all = {1024};
      all.insert(all.end(), ids.begin(), ids.end());
      std::vector<std::int64_t> asked = {0, 1023, 5000000000};
      for (const std::int64_t id : all) asked.insert(asked.end(), {id - 1, id, id + 1});
      for (const std::int64_t id : asked) {
        const auto at = std::lower_bound(all.begin(), all.end(), id);
        std::int32_t index = -1;
        EXPECT_EQ(d.Cache.Shape->Find(id, index), at != all.end() && *at == id) << id << " " << afterRemovals;
        EXPECT_EQ(index, at - all.begin()) << id << " " << afterRemovals;
      }
    }
  }
}

// The shape list keeps each id beside its shape, so every road that writes an id must reach it:
// bodies that arrive in pieces, some only after later shapes registered, shapes made whole, copies
// given their drawing's next id, ids set by hand, and deletions, mixed, with look-ups (each of
// which sorts) in between. Every complete shape is found by the id it has now, and no id it had.
TEST(EscherDwgCache, ShapesAreFoundByTheIdTheyHaveNowWhateverWroteIt) {
  TEscherDwgGroupCache group;
  TEscherDggRecord dgg(&group, nullptr, nullptr);
  TEscherDwgCache cache;
  std::int32_t drawingId = 0;
  std::int64_t firstId = 0;
  dgg.GetNewDgIdAndCluster(drawingId, firstId);
  TEscherDgRecord dg(drawingId, 0, firstId, &group, &cache, nullptr);
  TCopyContext ctx;
  struct TShape {
    std::unique_ptr<TEscherSpRecord> Sp;
    // The body still to load, for a shape made by the loader.
    std::vector<std::uint8_t> Rest;
  };
  std::vector<TShape> shapes;
  std::vector<std::int64_t> gone;
  // Ids set by hand lie far above the drawing's own.
  std::uint32_t handId = 1000000;
  const auto body = [](std::uint32_t id) {
    std::vector<std::uint8_t> out;
    for (const std::uint32_t v : {id, 0xA00u})
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
  };
  std::mt19937 random(70);
  const auto pick = [&] { return static_cast<std::size_t>(random() % shapes.size()); };
  for (int step = 0; step < 600; ++step) {
    const unsigned op = shapes.empty() ? 0 : random() % 7;
    if (op == 0) {
      shapes.push_back(TShape{
          std::make_unique<TEscherSpRecord>(TEscherRecordHeader{0x12, 0xF00A, 8}, &group, &cache, nullptr),
          body(handId++)});
    } else if (op == 1) {
      // A piece of some waiting body: the id's first three bytes, or all that is left.
      TShape& s = shapes[pick()];
      if (!s.Rest.empty()) {
        const std::size_t n = s.Rest.size() == 8 && random() % 2 == 0 ? 3 : s.Rest.size();
        s.Sp->LoadPiece(std::span<const std::uint8_t>(s.Rest).first(n));
        s.Rest.erase(s.Rest.begin(), s.Rest.begin() + static_cast<std::ptrdiff_t>(n));
      }
    } else if (op == 2) {
      shapes.push_back(TShape{std::make_unique<TEscherSpRecord>(0x12, handId++, &group, &cache, nullptr,
                                                                false, false, false, true, true),
                              {}});
    } else if (op == 3) {
      TShape& s = shapes[pick()];
      if (s.Rest.empty()) {
        gone.push_back(s.Sp->Get_ShapeId());
        s.Sp->Set_ShapeId(handId++);
      }
    } else if (op == 4) {
      TShape& s = shapes[pick()];
      if (s.Rest.empty()) {
        std::unique_ptr<TEscherRecord> copy = s.Sp->DoCopyTo(0, 0, &cache, &group, ctx.Info);
        shapes.push_back(
            TShape{std::unique_ptr<TEscherSpRecord>(static_cast<TEscherSpRecord*>(copy.release())), {}});
      }
    } else if (op == 5) {
      const std::size_t i = pick();
      if (shapes[i].Rest.empty()) gone.push_back(shapes[i].Sp->Get_ShapeId());
      shapes.erase(shapes.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      std::vector<std::int64_t> live;
      for (const TShape& s : shapes) {
        if (!s.Rest.empty()) continue;
        live.push_back(s.Sp->Get_ShapeId());
        ASSERT_EQ(cache.FindShape(live.back()), s.Sp.get()) << step;
      }
      // A copy may take an id a deleted shape had.
      for (const std::int64_t id : gone) {
        if (std::find(live.begin(), live.end(), id) != live.end()) continue;
        ASSERT_EQ(cache.FindShape(id), nullptr) << step << " " << id;
      }
    }
  }
  ASSERT_EQ(cache.Shape->Get_Count(), static_cast<std::int32_t>(shapes.size()));
}

// Runs of neighbouring ids whose groups may share home slots, replaced, erased in an order that
// moves later entries back, and erased only for the table they hold.
TEST(EscherDwgCache, TheShapeIdIndexKeepsEveryIdThroughErasures) {
  std::vector<std::unique_ptr<TEscherOPTRecord>> tables;
  std::map<std::int64_t, TEscherOPTRecord*> expected;
  TEscherShapeIdIndex index;
  const std::vector<std::int64_t> starts = {
      1025, 2049, 5121, std::int64_t{1} << 20, (std::int64_t{1} << 32) + 1, -3000};
  for (const std::int64_t start : starts) {
    for (std::int64_t id = start; id < start + 300; ++id) {
      tables.push_back(TEscherOPTRecord::CreateFromDataGroup(nullptr, nullptr, nullptr));
      index.Set(id, tables.back().get());
      expected[id] = tables.back().get();
    }
  }
  // Replaced: the new table counts once.
  index.Set(1025, tables[7].get());
  expected[1025] = tables[7].get();
  // Not erased: the id holds another table.
  index.Erase(1026, tables[7].get());
  std::int32_t step = 0;
  for (auto it = expected.begin(); it != expected.end();) {
    if (++step % 3 == 0) {
      index.Erase(it->first);
      it = expected.erase(it);
    } else {
      ++it;
    }
  }
  EXPECT_EQ(index.Count(), expected.size());
  for (const std::int64_t start : starts)
    for (std::int64_t id = start - 1; id <= start + 300; ++id) {
      const auto it = expected.find(id);
      EXPECT_EQ(index.Find(id), it == expected.end() ? nullptr : it->second) << id;
    }
}

// Small tables, where probes wrap past the last slot: scattered ids come and go in a fixed
// pseudo-random order, and the index always answers as a plain map would.
TEST(EscherDwgCache, TheShapeIdIndexAnswersAsAMapWhileIdsComeAndGo) {
  std::vector<std::unique_ptr<TEscherOPTRecord>> tables;
  for (int i = 0; i < 4; ++i)
    tables.push_back(TEscherOPTRecord::CreateFromDataGroup(nullptr, nullptr, nullptr));
  for (const std::int64_t range : {6, 20, 70, 250}) {
    std::mt19937 random(static_cast<std::uint32_t>(range));
    TEscherShapeIdIndex index;
    std::map<std::int64_t, TEscherOPTRecord*> expected;
    for (int step = 0; step < 400; ++step) {
      const std::int64_t id = static_cast<std::int64_t>(random() % range) * 7;
      TEscherOPTRecord* opt = tables[random() % tables.size()].get();
      if (random() % 3 == 0) {
        index.Erase(id);
        expected.erase(id);
      } else {
        index.Set(id, opt);
        expected[id] = opt;
      }
      ASSERT_EQ(index.Count(), expected.size()) << range << " " << step;
      for (std::int64_t asked = -7; asked <= range * 7; asked += 7) {
        const auto it = expected.find(asked);
        ASSERT_EQ(index.Find(asked), it == expected.end() ? nullptr : it->second) << range << " " << step;
      }
    }
  }
}

TEST(EscherDwgCache, ATableWithoutShapeWaitsAndCanBeFreed) {
  TEscherDwgCache cache;
  {
    // Made before any shape holds it: its id is unknown, and neither lookups nor its freeing fail.
    auto table = TEscherOPTRecord::CreateFromDataNote(nullptr, &cache, nullptr);
    table->Set_ShapeName(u"Lonely");
    EXPECT_EQ(cache.OptByName->FindObjByShapeId(1), nullptr);
    EXPECT_EQ(cache.OptByName->FindObj(u"lonely"), table.get());
  }
  EXPECT_EQ(cache.OptByName->FindObjByShapeId(u"1"), nullptr);
  EXPECT_EQ(cache.OptByName->FindObj(u"lonely"), nullptr);
}

TEST(EscherDwgCache, AnchorsSwapAndPictureTablesNumberInJoiningOrder) {
  TDwg d(NavDrawing());
  TEscherBaseClientAnchorRecord* a = d.Cache.Anchor->VisibleItem(0);
  d.Cache.Anchor->Swap(0, 3);
  EXPECT_EQ(d.Cache.Anchor->VisibleItem(3), a);
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 0, u"")), 1050);
  EXPECT_EQ(IdOf(TEscherNavigator::Navigate(d.Cache, 3, u"")), 1025);

  TEscherOPTCache list;
  std::vector<std::unique_ptr<TEscherOPTRecord>> tables;
  for (int i = 0; i < 3; ++i) {
    tables.push_back(TEscherOPTRecord::CreateFromDataGroup(nullptr, nullptr, nullptr));
    list.Add(tables.back().get());
  }
  list.FixOPTPositions();
  EXPECT_EQ(tables[2]->ImagePos(), 3);
  list.Remove(tables[1].get());
  list.FixOPTPositions();  // no addition since: positions stay
  EXPECT_EQ(tables[2]->ImagePos(), 3);
  tables.push_back(TEscherOPTRecord::CreateFromDataGroup(nullptr, nullptr, nullptr));
  list.Add(tables.back().get());
  list.FixOPTPositions();
  EXPECT_EQ(tables[0]->ImagePos(), 1);
  EXPECT_EQ(tables[2]->ImagePos(), 2);
  EXPECT_EQ(tables[3]->ImagePos(), 3);
}

TEST(EscherDwgCache, TablesReachTheAnchorOfTheirObject) {
  TDwg d(NavDrawing());
  TEscherOPTRecord* beta = OptOf(TEscherNavigator::Navigate(d.Cache, 1, u""));
  TEscherOPTRecord* member = OptOf(TEscherNavigator::Navigate(d.Cache, 0, u"\\3\\1"));
  EXPECT_EQ(beta->Get_Row(), 1);
  EXPECT_EQ(member->Get_Row(), 0);  // its object is the group
  beta->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 7, 0, 1, 0, 9, 0, 3, 0), nullptr);
  EXPECT_EQ(beta->Get_Row(), 7);
  try {
    beta->GetHeaderAnchor();
    ADD_FAILURE() << "a cell anchor read as a header anchor";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid class typecast");
  }
  // Without a patriarch nothing is reached.
  d.Cache.Patriarch = nullptr;
  EXPECT_EQ(beta->Get_Row(), 0);
  EXPECT_EQ(beta->GetHeaderAnchor().Width, 0);
}

TEST(EscherDwgCache, TablesCompareByTheRowOfTheirObject) {
  TDwg d(NavDrawing());
  TEscherOPTRecord* alpha = OptOf(TEscherNavigator::Navigate(d.Cache, 0, u""));
  TEscherOPTRecord* beta = OptOf(TEscherNavigator::Navigate(d.Cache, 1, u""));
  alpha->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 5, 0, 1, 0, 6, 0, 3, 0), nullptr);
  beta->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 3, 0, 1, 0, 4, 0, 3, 0), nullptr);
  EXPECT_EQ(OPTComparer::Compare(*alpha, *beta), 1);
  EXPECT_EQ(OPTComparer::Compare(*beta, *alpha), -1);
  EXPECT_EQ(OPTComparer::Compare(*beta, *beta), 0);
  // A group member has no anchor of its own: row 0, before any anchored object.
  TEscherOPTRecord* member = OptOf(TEscherNavigator::Navigate(d.Cache, 2, u"1"));
  EXPECT_EQ(OPTComparer::Compare(*member, *beta), -1);
  beta->SetAnchor(TClientAnchor::Create(TTbnAnchorType::MoveAndSize, 0, 0, 1, 0, 4, 0, 3, 0), nullptr);
  EXPECT_EQ(OPTComparer::Compare(*member, *beta), 0);
}

// The lists index their records by identity only from the first removal or lookup on: what was
// appended or swapped before, and what comes after, is found at its place.
TEST(EscherDwgCache, RecordListsFindTheirRecordsBeforeAndAfterTheFirstLookup) {
  std::vector<std::unique_ptr<TEscherImageAnchorRecord>> anchors;
  for (int i = 0; i < 4; ++i)
    anchors.push_back(std::make_unique<TEscherImageAnchorRecord>(TEscherRecordHeader{0, 0xF010, 18}, nullptr,
                                                                 nullptr, nullptr, false));
  TEscherAnchorCache list;
  for (const auto& a : anchors) list.Add(a.get());
  list.Swap(0, 2);
  EXPECT_TRUE(list.Remove(anchors[0].get()));
  EXPECT_FALSE(list.Remove(anchors[0].get()));
  EXPECT_FALSE(list.Contains(anchors[0].get()));
  EXPECT_TRUE(list.Contains(anchors[3].get()));
  list.Add(anchors[0].get());
  list.Swap(1, 3);
  EXPECT_TRUE(list.Remove(anchors[1].get()));
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> expected = {anchors[2].get(), anchors[0].get(),
                                                                     anchors[3].get()};
  EXPECT_EQ(list.Items(), expected);
  EXPECT_EQ(list.Get_Count(), 3);
}

// Records leaving from the end go without the identity index; the index built later still knows
// what is left, and the holes before the end close.
TEST(EscherDwgCache, RecordListsRemoveFromTheEndWithOrWithoutTheirIndex) {
  std::vector<std::unique_ptr<TEscherImageAnchorRecord>> anchors;
  for (int i = 0; i < 4; ++i)
    anchors.push_back(std::make_unique<TEscherImageAnchorRecord>(TEscherRecordHeader{0, 0xF010, 18}, nullptr,
                                                                 nullptr, nullptr, false));
  TEscherAnchorCache list;
  for (const auto& a : anchors) list.Add(a.get());
  EXPECT_TRUE(list.Contains(anchors[3].get()));
  EXPECT_TRUE(list.Remove(anchors[3].get()));
  EXPECT_FALSE(list.Remove(anchors[3].get()));
  EXPECT_FALSE(list.Contains(anchors[3].get()));
  EXPECT_TRUE(list.Remove(anchors[1].get()));
  // Indexed now: the last one leaves the index too, and the hole before it closes.
  EXPECT_TRUE(list.Remove(anchors[2].get()));
  EXPECT_FALSE(list.Contains(anchors[2].get()));
  EXPECT_EQ(list.Get_Count(), 1);
  list.Add(anchors[2].get());
  EXPECT_TRUE(list.Contains(anchors[2].get()));
  EXPECT_TRUE(list.Remove(anchors[0].get()));
  const TEscherRecordPtrs<TEscherBaseClientAnchorRecord> expected = {anchors[2].get()};
  EXPECT_EQ(list.Items(), expected);
  EXPECT_EQ(list.Get_Count(), 1);
}

// The drawing record tells how many shapes follow: the lists kept per shape grow to that count
// instead of doubling past it, and a count the shapes do not match costs no more than doubling.
TEST(EscherDwgCache, ListsOfShapesGrowToTheCountTheDrawingRecordGives) {
  struct Case {
    std::int64_t announced;  // -1: no drawing record
    std::size_t capacity;
  };
  // Nineteen shapes and the patriarch's own: doubling alone reaches 32.
  const Case cases[] = {{20, 20}, {-1, 32}, {2, 32}, {1000, 32}, {0, 32}};
  for (const Case& c : cases) {
    TDwgBytes patriarch =
        EscherBytes(0xF, 0xF004, Concat({EscherBytes(0x1, 0xF009, TDwgBytes(16, 0)), DwgSp(1024, 0x5)}));
    for (std::uint32_t i = 0; i < 19; ++i) {
      const TDwgBytes shape = DwgShape(1025 + i, u"", true);
      patriarch.insert(patriarch.end(), shape.begin(), shape.end());
    }
    TDwgBytes drawing =
        c.announced < 0
            ? TDwgBytes{}
            : EscherBytes(0x10, 0xF008,
                          Concat({DwgLe(static_cast<std::uint32_t>(c.announced), 4), DwgLe(1044, 4)}));
    const TDwgBytes group = EscherBytes(0xF, 0xF003, patriarch);
    drawing.insert(drawing.end(), group.begin(), group.end());
    TDwg d(EscherBytes(0xF, 0xF002, drawing));
    EXPECT_EQ(d.Cache.Shape->Items().capacity(), c.capacity) << c.announced;
    EXPECT_EQ(d.Cache.Anchor->Get_Count(), 19) << c.announced;
    for (std::int64_t id = 1024; id <= 1043; ++id) {
      TEscherSpRecord* sp = d.Cache.FindShape(id);
      ASSERT_NE(sp, nullptr) << c.announced << " " << id;
      EXPECT_EQ(sp->Get_ShapeId(), id);
    }
  }
}
