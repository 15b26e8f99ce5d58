// Shape property tables: loading and saving the body, the sizes kept in step by every edit, picture
// references held on the store, typed reads and copies.
#include "engine/drawing/escher_opt.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/tabulon_exception.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_bstore.h"
#include "engine/drawing/escher_caches.h"
#include "engine/drawing/escher_record_types.h"
#include "engine/drawing/escher_shapes.h"
#include "engine/graphics/ui_color.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/base_record.h"
#include "engine/records/mem_ole2.h"
#include "engine/shapes/shape_geom.h"
#include "engine/shapes/shape_theme_refs.h"
#include "tests/engine/drawing/drawing_fakes.h"

using namespace tabulon;
using namespace drawing_test;

namespace {

using TBytes = std::vector<std::uint8_t>;

// Packs one table entry into six little-endian bytes: a 16-bit id word, then a 32-bit value. In
// the word, 0x8000 marks complex data, whose value is then a byte length, and 0x4000 marks a
// picture reference. OptEntry(0x8380, 4) is id 896 with four bytes of data and comes out as 80 83
// 04 00 00 00.
TBytes OptEntry(std::uint16_t word, std::uint32_t value) {
  return {static_cast<std::uint8_t>(word),        static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(value),       static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The record's instance field carries the number of entries, shifted above the version nibble 3,
// so a caller must pass a count that matches the body unless the mismatch is what it tests. Two
// entries give 0x0023.
TBytes OptRecord(std::uint16_t instance, const TBytes& body) {
  return EscherBytes(static_cast<std::uint16_t>(0x3 | (instance << 4)), 0xF00B, body);
}

// Returns the whole record with its 8-byte header, so results compare directly with what OptRecord
// builds.
TBytes OptSaved(TEscherRecord& r) {
  MemOle2 out;
  TSaveData sd;
  r.SaveToStream(out, sd, nullptr);
  return out.GetBytes();
}

// Opt points at a record held by Roots and is only good while this struct lives. Destroying the
// struct frees the table, which the reference-count tests rely on.
struct TLoadedOpt {
  TEscherRecordList Roots;
  TEscherOPTRecord* Opt = nullptr;
};

// Both caches are optional; a table with a non-zero picture reference needs a group cache whose
// store has that entry, or the load throws.
std::unique_ptr<TLoadedOpt> LoadOpt(const TBytes& bytes, TEscherDwgGroupCache* group = nullptr,
                                    TCoreEscherDwgCache* dwg = nullptr) {
  auto out = std::make_unique<TLoadedOpt>();
  TEscherLoadContext context;
  context.GroupCache = group;
  context.DwgCache = dwg;
  LoadEscherRecords(bytes, context, out->Roots);
  // The cast gives null when the last root is a container rather than a bare table. Callers that
  // load whole shapes or groups therefore ignore Opt and walk from Roots[0].
  out->Opt = dynamic_cast<TEscherOPTRecord*>(out->Roots[out->Roots.Count() - 1]);
  return out;
}

// A picture-store entry without a picture: idByte orders equal-sized entries.
std::unique_ptr<TEscherBSERecord> OptPictureEntry(std::uint8_t idByte, std::uint32_t refs) {
  // The header bytes that differ between test entries are the sixteen at 2 to 17, filled with
  // idByte, and the little-endian reference count at 24 to 27. Entries with the same idByte
  // therefore count as equal pictures, and a smaller idByte sorts first.
  TBytes header(kBSEHeaderSize, 0);
  header[0] = 5;
  header[1] = 5;
  for (int i = 2; i < 18; ++i) header[static_cast<std::size_t>(i)] = idByte;
  for (int i = 0; i < 4; ++i)
    header[24 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(refs >> (8 * i));
  // An empty inner record is just its own 8-byte header, which is why the length declared below is
  // kBSEHeaderSize + 8.
  const TBytes record = EscherBytes(0x46A0, 0xF01D, {});
  auto bse = std::make_unique<TEscherBSERecord>(TEscherRecordHeader{0x0052, 0xF007, kBSEHeaderSize + 8},
                                                nullptr, nullptr, nullptr);
  bse->CopyFromData(header, record, {});
  return bse;
}

// Group comes before Store because Store is built with its address, and members are destroyed in
// reverse order, so the cache outlives the store. The refs given to Add must already include one
// for each table a test will load: loading a table takes over a counted reference and adds none,
// while freeing it releases one.
struct TOptStore {
  TEscherDwgGroupCache Group;
  TEscherBStoreRecord Store{TEscherRecordHeader{0x000F, 0xF001, 0}, &Group, nullptr, nullptr};
  TEscherBSERecord* Add(std::uint8_t idByte, std::uint32_t refs) {
    return Store.AddOrFind(OptPictureEntry(idByte, refs));
  }
};

// Returns the message of a core exception, or an empty string when nothing is thrown. Exceptions
// of other types pass through and fail the test.
std::u16string CoreMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const ETabulonCoreException& e) {
    return e.Message();
  }
  return u"";
}

}  // namespace

// Each case pairs the bytes read with the bytes a save must give. A save sorts entries by id, puts
// complex data after all the entries in the same order, and writes the count and lengths afresh,
// so Saved can differ from In even though nothing was edited.
TEST(EscherOpt, LoadAndSaveCases) {
  const TBytes pVertices = {2, 0, 2, 0, 0xF0, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0};  // two 4-byte elements
  // Text under id 896 is UTF-16 with a closing NUL, so one letter takes four bytes.
  const TBytes nameA = {'a', 0, 0, 0};
  struct TCase {
    const char* Name;
    TBytes In;
    TBytes Saved;
  } cases[] = {
      {"empty", OptRecord(0, {}), {0x03, 0x00, 0x0B, 0xF0, 0x00, 0x00, 0x00, 0x00}},
      {"picture reference to nothing", OptRecord(1, OptEntry(0x4104, 0)), OptRecord(1, OptEntry(0x4104, 0))},
      {"entries save by id", OptRecord(2, Concat({OptEntry(511, 0x00080008), OptEntry(448, 0x08000040)})),
       OptRecord(2, Concat({OptEntry(448, 0x08000040), OptEntry(511, 0x00080008)}))},
      // The length in the entry is wrong; the array header says 6 + 2 x 4.
      {"array length from its header",
       OptRecord(2, Concat({OptEntry(0x8145, 99), OptEntry(0x8380, 4), pVertices, nameA})),
       OptRecord(2, Concat({OptEntry(0x8145, 14), OptEntry(0x8380, 4), pVertices, nameA}))},
      {"repeated number", OptRecord(2, Concat({OptEntry(385, 1), OptEntry(385, 2)})),
       OptRecord(1, OptEntry(385, 2))},
      {"number replaces complex data",
       OptRecord(2, Concat({OptEntry(0x8380, 4), OptEntry(0x0380, 7), nameA})),
       OptRecord(1, OptEntry(0x0380, 7))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto loaded = LoadOpt(c.In);
    ASSERT_NE(loaded->Opt, nullptr);
    EXPECT_EQ(OptSaved(*loaded->Opt), c.Saved);
    // A second save gives the same bytes: nothing was consumed by the first.
    EXPECT_EQ(OptSaved(*loaded->Opt), c.Saved);
  }
  // The cases are picked by position, so keep their order. Reading "a" shows that the name was
  // looked for 14 bytes into the complex data, not at the stated 99.
  auto arrays = LoadOpt(cases[3].In);
  EXPECT_EQ(arrays->Opt->GetString(896), u"a");
  // A picture reference of 0 is kept as an empty one: it loads without a store and is not listed
  // among the pictures, yet it still turns PictureFlagDefault on.
  auto blip = LoadOpt(cases[1].In);
  EXPECT_TRUE(blip->Opt->Property(260).IsEmptyBlip());
  EXPECT_TRUE(blip->Opt->BlipProperties().empty());
  EXPECT_EQ(blip->Opt->PictureFlagDefault, std::optional<bool>(true));
}

// Notes loaded one after another mostly have equal tables, which then share one body: each still
// changes and goes on its own.
TEST(EscherOpt, EqualTablesLoadedInARowChangeAndGoOnTheirOwn) {
  const TBytes nameA = {'a', 0, 0, 0};
  const TBytes equal =
      OptRecord(3, Concat({OptEntry(385, 1), OptEntry(447, 0x00100010), OptEntry(0x8380, 4), nameA}));
  const TBytes other = OptRecord(2, Concat({OptEntry(385, 1), OptEntry(447, 0x00100010)}));
  TBytes shapes;
  // Each table is wrapped in a shape container of its own, three equal ones followed by one
  // without the name, so the run of equal tables ends inside the group.
  for (const TBytes* table : {&equal, &equal, &equal, &other})
    shapes = Concat({shapes, EscherBytes(0x000F, 0xF004, *table)});
  const TBytes group = EscherBytes(0x000F, 0xF003, shapes);
  TEscherRecordList roots;
  LoadEscherRecords(group, TEscherLoadContext{}, roots);
  auto* spgr = static_cast<TEscherContainerRecord*>(roots[0]);
  // Looks the table up afresh on every call, because the deletions below shift the indexes.
  auto table = [&](std::int32_t i) {
    return static_cast<TEscherOPTRecord*>(spgr->ContainedRecords[i]->AsSpContainer()->Opt);
  };
  ASSERT_EQ(spgr->ContainedRecords.Count(), 4);
  EXPECT_EQ(OptSaved(*spgr), group);
  // Changes the second of the three equal tables and then deletes the first. What was 1, 2 and 3
  // is now 0, 1 and 2: the edited table, an untouched equal one and the different one.
  table(1)->SetIntProperty(385, 7, std::nullopt);
  spgr->ContainedRecords.Delete(0);
  // Both survivors must still read the name after the table loaded first is gone, so shared data
  // may not depend on that table's lifetime.
  for (std::int32_t i : {0, 1}) EXPECT_EQ(table(i)->GetString(896), u"a");
  EXPECT_EQ(table(0)->GetInt(385, 0), 7);
  EXPECT_EQ(table(1)->GetInt(385, 0), 1);
  EXPECT_EQ(OptSaved(*table(1)), equal);
  EXPECT_EQ(OptSaved(*table(2)), other);
  // Now the untouched table is edited and the one edited earlier is deleted. Index 0 is then the
  // table that lost its name, and a string that is absent reads as empty.
  table(1)->RemoveProperty(896);
  spgr->ContainedRecords.Delete(0);
  EXPECT_EQ(table(0)->GetString(896), u"");
  EXPECT_EQ(OptSaved(*table(1)), other);
}

// A table already in the form a save writes is read and written back as it came, and answers and
// takes edits as a parsed one does.
TEST(EscherOpt, TablesInSavedFormRoundTripAndStayEditable) {
  const TBytes pVertices = {2, 0, 2, 0, 0xF0, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0};
  const TBytes nameAb = {'a', 0, 'b', 0, 0, 0};
  // This is the form a save writes: ids ascending, true lengths (14 for the array, 6 for "ab" with
  // its NUL) and the complex data in entry order. Changing any of these would take the test off
  // the path it is meant to cover.
  const TBytes table =
      OptRecord(4, Concat({OptEntry(0x8145, 14), OptEntry(385, 0x08000050), OptEntry(0x8380, 6),
                           OptEntry(959, 0x00020002), pVertices, nameAb}));
  auto loaded = LoadOpt(table);
  ASSERT_NE(loaded->Opt, nullptr);
  TEscherOPTRecord& o = *loaded->Opt;
  // Saved twice before any property is read, so both saves work from the table as it was loaded.
  EXPECT_EQ(OptSaved(o), table);
  EXPECT_EQ(OptSaved(o), table);
  EXPECT_EQ(o.GetUInt(385, 0), 0x08000050u);
  EXPECT_EQ(o.GetInt(386, -7), -7);
  EXPECT_EQ(o.GetString(896), u"ab");
  EXPECT_EQ(*o.GetByteArrayProp(325), pVertices);
  // Entry 959 holds 0x00020002: bit 0x2 means hidden, and 0x20000 says that this bit is set on
  // purpose.
  EXPECT_FALSE(o.Get_Visible());
  EXPECT_TRUE(o.ContainsProperty(959));
  EXPECT_FALSE(o.ContainsProperty(960));
  // The length of a property counts its entry as well as its data: 6 + 6 = 12.
  EXPECT_EQ(o.PropLen(896), 12);
  EXPECT_EQ(o.PropertyCount(), 4);

  // An edit puts the new entry in id order and keeps the record's sizes in step.
  o.SetIntProperty(386, 9, std::nullopt);
  const TBytes edited =
      OptRecord(5, Concat({OptEntry(0x8145, 14), OptEntry(385, 0x08000050), OptEntry(386, 9),
                           OptEntry(0x8380, 6), OptEntry(959, 0x00020002), pVertices, nameAb}));
  // TotalDataSize leaves out the 8-byte record header. Here it is five entries of 6 bytes plus 14
  // and 6 bytes of data, 50 in all.
  EXPECT_EQ(o.TotalDataSize, static_cast<std::int32_t>(edited.size()) - 8);
  EXPECT_EQ(OptSaved(o), edited);
  o.RemoveProperty(896);
  EXPECT_EQ(OptSaved(o), OptRecord(4, Concat({OptEntry(0x8145, 14), OptEntry(385, 0x08000050),
                                              OptEntry(386, 9), OptEntry(959, 0x00020002), pVertices})));

  // Removing first, from the untouched form, gives the same as from the parsed one.
  auto again = LoadOpt(table);
  again->Opt->RemoveProperty(325);
  EXPECT_EQ(OptSaved(*again->Opt), OptRecord(3, Concat({OptEntry(385, 0x08000050), OptEntry(0x8380, 6),
                                                        OptEntry(959, 0x00020002), nameAb})));
}

TEST(EscherOpt, MalformedTablesFailToLoad) {
  // One picture in the store makes reference 1 valid and reference 2 the first one past the end.
  TOptStore one;
  one.Add(0x11, 1);
  // Each body falls short of what it declares. Two entries need 12 bytes and 6 are there; a name
  // of 10 bytes has 2; an array header of 6 bytes has 2; nine elements of 4 bytes need 6 + 36 = 42
  // bytes and only the 6 of the header exist. The last two cases name a picture that cannot be
  // found.
  struct TCase {
    const char* Name;
    TBytes In;
    TEscherDwgGroupCache* Group;
  } cases[] = {
      {"entry past the body", OptRecord(2, OptEntry(385, 1)), nullptr},
      {"complex data past the body", OptRecord(1, Concat({OptEntry(0x8380, 10), {'a', 0}})), nullptr},
      {"array header past the body", OptRecord(1, Concat({OptEntry(0x8145, 6), {2, 0}})), nullptr},
      {"array larger than the body", OptRecord(1, Concat({OptEntry(0x8145, 6), {9, 0, 9, 0, 4, 0}})),
       nullptr},
      {"picture without a store", OptRecord(1, OptEntry(0x4104, 1)), nullptr},
      {"picture past the store", OptRecord(1, OptEntry(0x4104, 2)), &one.Group},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(XlsCode([&] { LoadOpt(c.In, c.Group); }), 20);
  }
  // A repeated id is an error only when both entries are complex. It surfaces as the dictionary's
  // own exception and not as code 20, so it is checked apart from the cases. Repeated numbers
  // load, with the last one winning.
  try {
    LoadOpt(OptRecord(2, Concat({OptEntry(0x8380, 2), OptEntry(0x8380, 2), {'a', 0, 'b', 0}})));
    ADD_FAILURE() << "a repeated complex id loaded";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"Duplicated key in uDictionary");
  }
}

TEST(EscherOpt, PictureReferences) {
  TOptStore s;
  // Both entries start with two references, one for the table loaded below and one that must
  // remain after it is freed. The store is sorted, so a is reference 1 and b is reference 2.
  TEscherBSERecord* a = s.Add(0x20, 2);
  TEscherBSERecord* b = s.Add(0x30, 2);
  {
    // The same picture id twice: listed once, so freeing the table releases one reference.
    auto t = LoadOpt(OptRecord(2, Concat({OptEntry(0x4104, 1), OptEntry(0x4104, 1)})), &s.Group);
    EXPECT_EQ(t->Opt->BlipProperties(), std::vector<std::int32_t>{260});
    EXPECT_EQ(t->Opt->GetBlip(260), a);
    // The repeated entry collapses to one, and the instance follows the entries kept rather than
    // the 2 in the input.
    EXPECT_EQ(t->Opt->Instance(), 1);
  }
  EXPECT_EQ(a->Get_References(), 1);
  {
    // The table holds on to the entry itself and works out the number at save time. After the
    // insertion the order is 0x10, 0x20, 0x30, so b moves from reference 2 to 3. A stored index
    // would now name a.
    auto t = LoadOpt(OptRecord(1, OptEntry(0x4104, 2)), &s.Group);
    EXPECT_EQ(t->Opt->GetBlip(260), b);
    // An entry that sorts first moves b: the save writes where b is now.
    s.Add(0x10, 1);
    EXPECT_EQ(OptSaved(*t->Opt), OptRecord(1, OptEntry(0x4104, 3)));
  }
  EXPECT_EQ(b->Get_References(), 1);
}

TEST(EscherOpt, ReplacingOrRemovingAPictureReleasesIt) {
  TOptStore s;
  // Three references: one for each of the two entries below that name this picture, and one that
  // is left over to keep it in the store.
  TEscherBSERecord* a = s.Add(0x20, 3);
  auto t = LoadOpt(OptRecord(2, Concat({OptEntry(0x4104, 1), OptEntry(0x4105, 1)})), &s.Group);
  // Writing a number over a picture reference releases that reference, 3 to 2, and takes the id
  // off the picture list. The entry itself stays, so the size is still two entries, 12 bytes.
  t->Opt->SetIntProperty(260, 5, std::nullopt);
  EXPECT_EQ(a->Get_References(), 2);
  EXPECT_EQ(t->Opt->BlipProperties(), std::vector<std::int32_t>{261});
  EXPECT_EQ(t->Opt->TotalDataSize, 12);
  t->Opt->RemoveProperty(261);
  EXPECT_EQ(a->Get_References(), 1);
  EXPECT_TRUE(t->Opt->BlipProperties().empty());
  EXPECT_EQ(OptSaved(*t->Opt), OptRecord(1, OptEntry(260, 5)));
  // The table no longer holds a picture, so freeing it must not lower the count again.
  t.reset();
  EXPECT_EQ(a->Get_References(), 1);
}

TEST(EscherOpt, StringsAndByteArrays) {
  // The id decides how text is stored: 896 as UTF-16, 193 as one byte a character here, 780 as
  // UTF-8, where the single letter becomes C3 A9. Each form ends with a NUL of its own width that
  // counts in the length.
  struct TCase {
    std::int32_t Id;
    std::u16string Text;
    TBytes Stored;
  } cases[] = {
      {896, u"ab", {'a', 0, 'b', 0, 0, 0}},
      {193, u"ab", {'a', 'b', 0}},
      {780, u"\u00E9", {0xC3, 0xA9, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    auto t = LoadOpt(OptRecord(0, {}));
    t->Opt->SetStringProperty(c.Id, c.Text);
    EXPECT_EQ(t->Opt->TotalDataSize, static_cast<std::int32_t>(6 + c.Stored.size()));
    // An entry created by SetStringProperty carries both the complex and the picture bit, so id
    // 896 is written as 0xC380.
    EXPECT_EQ(OptSaved(*t->Opt), OptRecord(1, Concat({OptEntry(static_cast<std::uint16_t>(0xC000 | c.Id),
                                                               static_cast<std::uint32_t>(c.Stored.size())),
                                                      c.Stored})));
    EXPECT_EQ(t->Opt->GetString(c.Id), c.Text);
    // Setting an empty string removes the entry instead of storing a lone NUL.
    t->Opt->SetStringProperty(c.Id, u"");
    EXPECT_EQ(OptSaved(*t->Opt), OptRecord(0, {}));
  }
  // Trailing NULs go; a loaded entry without the picture bit keeps it clear when rewritten.
  auto t = LoadOpt(OptRecord(1, Concat({OptEntry(0x8380, 10), {'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0}})));
  EXPECT_EQ(t->Opt->GetString(896), u"abc");
  // The new length is 4, the letter and its NUL, and the id word stays 0x8380 instead of becoming
  // the 0xC380 that a new entry would get.
  t->Opt->SetStringProperty(896, u"x");
  EXPECT_EQ(OptSaved(*t->Opt), OptRecord(1, Concat({OptEntry(0x8380, 4), {'x', 0, 0, 0}})));
  // A number over complex data gives its bytes back.
  t->Opt->SetIntProperty(896, 1, std::nullopt);
  EXPECT_EQ(OptSaved(*t->Opt), OptRecord(1, OptEntry(896, 1)));
  // Asking for bytes where a number is stored gives an empty array, not a null pointer.
  EXPECT_EQ(t->Opt->GetByteArrayProp(896)->size(), 0u);
}

TEST(EscherOpt, NumbersDefaultsAndFlags) {
  auto t = LoadOpt(OptRecord(0, {}));
  TEscherOPTRecord& o = *t->Opt;
  // The third argument is the default. A value equal to it is not stored, and as the next lines
  // show, it also removes an entry that was there.
  o.SetIntProperty(385, 0x08000040, 0x08000040);
  EXPECT_FALSE(o.ContainsProperty(385));
  o.SetIntProperty(386, 7, std::nullopt);
  o.SetIntProperty(386, 0, 0);
  EXPECT_EQ(o.PropertyCount(), 0);
  EXPECT_EQ(o.TotalDataSize, 0);

  // Writing property 385 drops the fill object set just before, so the two can't disagree about
  // the fill. The entry stays in the table and is counted again at the end of the test.
  o.SetRawShapeFill(TShapeFill_Create(true, nullptr));
  o.SetIntProperty(385, 0x00FF0000, std::nullopt);
  EXPECT_EQ(o.GetRawShapeFill(), nullptr);

  // Clearing a flag of an absent group still stores the group.
  o.SetBoolProperty(447, ~0x00100010u, true, false);
  // The fallback of 99 tells a stored zero from an absent entry. The mask passed above is the
  // complement of the bits to clear; the one below holds the bits to set.
  EXPECT_EQ(o.GetUInt(447, 99), 0u);
  o.SetBoolProperty(447, 0x00100010u, false, true);
  EXPECT_TRUE(o.HasFill(false));
  EXPECT_TRUE(o.GetBool(447, 0x00100010u));
  o.SetBoolProperty(447, 0x00010000u, false, true);
  // Every bit of the mask must be present. The group now holds 0x00110010, which has 0x00010000
  // but not 0x00000001, so the answer is false.
  EXPECT_FALSE(o.GetBool(447, 0x00010001u));

  // The low half of such a group holds the flags and the high half says which of them count. For
  // flag 0x10 the marker is 0x00100000: when it is set, the flag decides even against the default;
  // when it is clear, the flag is ignored and the answer is the default, or false without one.
  struct TBoolCase {
    std::uint32_t Stored;
    std::optional<bool> Default;
    bool Expected;
  } bools[] = {
      {0x00100010, std::nullopt, true}, {0x00100000, true, false},  {0x00000010, std::nullopt, false},
      {0x00000010, true, true},         {0x00000000, false, false},
  };
  for (const TBoolCase& c : bools) {
    o.SetUIntProperty(191, c.Stored, std::nullopt);
    EXPECT_EQ(o.GetBool(191, std::uint16_t{0x10}, c.Default), c.Expected) << std::hex << c.Stored;
  }

  // Reading a string as a number throws instead of giving a fallback; the fallback is for absent
  // ids, as with id 4 below.
  o.SetStringProperty(896, u"n");
  EXPECT_EQ(CoreMessage([&] { o.GetInt(896, 0); }),
            u"Incompatible Types: Value is of type ComplexData and should be of type Number.");
  EXPECT_EQ(o.GetInt(4, -3), -3);

  for (std::int32_t id : {385, 448, 460, 511, 512}) o.SetIntProperty(id, 1, std::nullopt);
  // Both ends of the range are included: 448, 460 and 511 go, 512 stays.
  o.RemoveProperties(448, 511);
  EXPECT_EQ(o.SortedIds(), (std::vector<std::int32_t>{191, 385, 447, 512, 896}));
  EXPECT_EQ(o.Instance(), 5);
  // An 8-byte header, five entries of 6 bytes, and 4 bytes for "n" with its NUL.
  EXPECT_EQ(OptSaved(o).size(), 8u + 5 * 6 + 4);
}

TEST(EscherOpt, FixedPoint) {
  // The value times 65536, kept as 32 bits. -1.5 becomes -98304, which is 0xFFFE8000. 65536.5
  // becomes 0x100008000, and losing the top bit leaves 0x8000, which reads back as 0.5.
  struct TCase {
    double Value;
    std::uint32_t Fixed;
    double ReadBack;
  } cases[] = {
      {-1.5, 0xFFFE8000u, -1.5},
      {2.5, 0x00028000u, 2.5},
      {0.0, 0u, 0.0},
      {1.99999, 0x0001FFFFu, 65535.0 / 65536 + 1},  // truncated toward zero
      {65536.5, 0x00008000u, 0.5},                  // outside 16 bits: low 32 bits kept
  };
  auto t = LoadOpt(OptRecord(0, {}));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(TEscherOPTRecord::To1616(c.Value), c.Fixed);
    // Without a default even 0.0 is stored, so reading it gives 0 and not the fallback 9.
    t->Opt->SetInt1616Property(4, c.Value, std::nullopt);
    EXPECT_DOUBLE_EQ(t->Opt->Get1616(4, 9), c.ReadBack);
  }
  // The value equals the default, so the entry left by the loop is removed and the fallback comes
  // back.
  t->Opt->SetInt1616Property(4, 1.0, 1.0);
  EXPECT_EQ(t->Opt->Get1616(4, 9), 9);
}

TEST(EscherOpt, ShapeContainerLinkAndCopies) {
  TOptStore s;
  // Two references: one for the table in the shape, one for the lone table loaded later from the
  // same store. The checks on this count below depend on that split.
  TEscherBSERecord* a = s.Add(0x20, 2);
  TFakeDwgCache dwg;
  const TBytes shape = EscherBytes(0x000F, 0xF004, OptRecord(1, OptEntry(0x4104, 1)));
  auto loaded = LoadOpt(shape, &s.Group, &dwg);
  auto* container = dynamic_cast<TEscherSpContainerRecord*>(loaded->Roots[0]);
  ASSERT_NE(container, nullptr);
  auto* opt = dynamic_cast<TEscherOPTRecord*>(container->Opt);
  ASSERT_NE(opt, nullptr);

  TCopyContext ctx;
  {
    // Cloning the whole container must link the copy to its own table, not to the source's. The
    // copied table takes one more reference to the picture, 2 to 3, and gives it back when the
    // copy goes.
    auto copy = TEscherRecord::Clone(container, 0, 0, &dwg, &s.Group, ctx.Info);
    auto* copied = dynamic_cast<TEscherOPTRecord*>(static_cast<TEscherSpContainerRecord&>(*copy).Opt);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, opt);
    EXPECT_EQ(copied->GetBlip(260), a);
    EXPECT_EQ(a->Get_References(), 3);
    EXPECT_EQ(OptSaved(*copied), OptRecord(1, OptEntry(0x4104, 1)));
  }
  EXPECT_EQ(a->Get_References(), 2);

  // The table copied alone: its container keeps the table it has, also once the copy is gone.
  ctx.Info.IncCopiedGen();
  {
    auto copy = TEscherRecord::Clone(opt, 0, 0, &dwg, &s.Group, ctx.Info);
    EXPECT_EQ(container->Opt, opt);
  }
  EXPECT_EQ(container->Opt, opt);

  // Into another workbook: an equal entry is added once and then shared.
  auto lone = LoadOpt(OptRecord(1, OptEntry(0x4104, 1)), &s.Group);
  TOptStore other;
  // An entry that sorts before the copied picture makes its place differ between the stores:
  // reference 1 in the source becomes 2 here.
  other.Add(0x05, 1);
  auto c1 = TEscherRecord::Clone(lone->Opt, 0, 0, &dwg, &other.Group, ctx.Info);
  auto c2 = TEscherRecord::Clone(lone->Opt, 0, 0, &dwg, &other.Group, ctx.Info);
  ASSERT_EQ(other.Store.Get_Count(), 2);
  auto* there = static_cast<TEscherBSERecord*>(other.Store.ContainedRecords[1]);
  EXPECT_EQ(static_cast<TEscherOPTRecord&>(*c1).GetBlip(260), there);
  EXPECT_EQ(static_cast<TEscherOPTRecord&>(*c2).GetBlip(260), there);
  // Each of the two clones counts once on the target's entry, and the source's entry keeps its
  // count.
  EXPECT_EQ(there->Get_References(), 2);
  EXPECT_EQ(a->Get_References(), 2);
  EXPECT_EQ(OptSaved(*c2), OptRecord(1, OptEntry(0x4104, 2)));

  // A table without pictures goes into a workbook without a store; one with pictures cannot.
  TEscherDwgGroupCache noStore;
  auto plain = LoadOpt(OptRecord(1, OptEntry(385, 5)));
  // The temporary clone lives until the end of the full expression, long enough to be saved.
  EXPECT_EQ(OptSaved(*TEscherRecord::Clone(plain->Opt, 0, 0, &dwg, &noStore, ctx.Info)),
            OptRecord(1, OptEntry(385, 5)));
  // The failed clone must leave the source picture's count as it was, which the next line checks.
  EXPECT_THROW(TEscherRecord::Clone(lone->Opt, 0, 0, &dwg, &noStore, ctx.Info), rtl::Exception);
  EXPECT_EQ(a->Get_References(), 2);

  // Removing the table clears the container's link to it and releases one of the two references;
  // freeing the lone table releases the other.
  container->ContainedRecords.Remove(opt);
  EXPECT_EQ(container->Opt, nullptr);
  lone.reset();
  EXPECT_EQ(s.Store.Get_Count(), 0);  // the last reference went with the table
}

namespace {

// Rows of 375 twips (25 px), columns of 2048 units at 32 units a pixel (64 px).
class TOptRowColSize : public IRowColSize {
 public:
  std::int32_t DefaultRowHeightVisual(bool) override { return 375; }
  bool IsEmptyRow(std::int32_t) override { return false; }
  std::int32_t GetRowHeight(std::int32_t, bool) override { return 375; }
  std::int32_t GetColWidth(std::int32_t, bool) override { return 2048; }
  void GetCachedFont0(TCachedFontWidth&) override {}
  void SetCachedFont0(const TCachedFontWidth&) override {}
  std::int32_t Get_DefaultColWidth() override { return 2048; }
  void Set_DefaultColWidth(std::int32_t) override {}
  bool Get_ShowFormulaText() override { return false; }
  void Set_ShowFormulaText(bool) override {}
  void Get_GetDefaultFont(TTbnFont&) override {}
  double Get_WidthCorrection() override { return 1; }
  void Set_WidthCorrection(double) override {}
  double Get_HeightCorrection() override { return 1; }
  void Set_HeightCorrection(double) override {}
  std::int32_t Get_ScreenScaling() override { return 100; }
  void Set_ScreenScaling(std::int32_t) override {}
  // 2048 / 32 gives the 64 pixels a column that the arrow lengths below are worked out from.
  double ColMult() override { return 32; }
};

TBytes U32sForOpt(std::initializer_list<std::uint32_t> values) {
  TBytes out;
  for (std::uint32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

TBytes OptU16s(std::initializer_list<std::uint16_t> values) {
  TBytes out;
  for (std::uint16_t v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

// A shape of the given type with a table; with an anchor it is 200 x 50 pixels (columns 0 to 3
// plus 8 px, rows 0 to 2).
TBytes OptShape(std::uint16_t shapeType, const TBytes& table, bool anchored) {
  // The shape type goes into the instance field of this record, above the version nibble 2.
  const TBytes sp = EscherBytes(static_cast<std::uint16_t>(0x2 | (shapeType << 4)), 0xF00A,
                                Concat({{1, 4, 0, 0}, {0, 0x0A, 0, 0}}));
  // After a leading flag word come column, offset, row and offset for the top left corner, then
  // the same for the bottom right. The offset 128 is in 1024ths of a column: 128 / 1024 x 64 = 8
  // pixels, so the width is 3 x 64 + 8 = 200 and the height 2 x 25 = 50.
  const TBytes anchor = EscherBytes(0, 0xF010, OptU16s({0, 0, 0, 0, 0, 3, 128, 2, 0}));
  return EscherBytes(0x000F, 0xF004, Concat({sp, table, anchored ? anchor : TBytes()}));
}

// Dwg is declared before Loaded, so it is destroyed after the records that were loaded with its
// address. The struct is handed out through a unique_ptr, which keeps that address fixed.
struct TOptShape {
  TFakeDwgCache Dwg;
  std::unique_ptr<TLoadedOpt> Loaded;
  TEscherOPTRecord* Opt = nullptr;
};

// The root is a container here, so the table is reached through the container's link; the Opt set
// by LoadOpt is null.
std::unique_ptr<TOptShape> LoadOptShape(std::uint16_t shapeType, const TBytes& table, bool anchored) {
  auto s = std::make_unique<TOptShape>();
  s->Loaded = LoadOpt(OptShape(shapeType, table, anchored), nullptr, &s->Dwg);
  s->Opt = dynamic_cast<TEscherOPTRecord*>(static_cast<TEscherSpContainerRecord*>(s->Loaded->Roots[0])->Opt);
  return s;
}

}  // namespace

TEST(EscherOptArrows, SaveRecomputesTheAdjustValuesOfKeptGeometry) {
  TOptRowColSize sizes;
  // With kept geometry, 327 holds the shaft and 328 the head, each as its DrawingML value x 0.216.
  // So 10800 stands for a head of 50000, half of the shorter side.
  const TBytes table = OptRecord(2, Concat({OptEntry(327, 4000), OptEntry(328, 10800)}));
  {
    auto s = LoadOptShape(13, table, true);
    double length = 0, minSide = 0;
    s->Opt->CalcArrowDimensions(&sizes, length, minSide);
    EXPECT_EQ(length, 200);
    EXPECT_EQ(minSide, 50);
    // Binary geometry is written as stored.
    EXPECT_EQ(s->Opt->GetBiff8Data(&sizes), Concat({OptEntry(327, 4000), OptEntry(328, 10800)}));
  }
  // Worked for the first arrow: a head of 50% of the 50 px side is 25 px, 1/8 of the 200 px
  // length, so it starts at 21600 x 7 / 8 = 18900. The left arrow measures from the other end,
  // 21600 / 8 = 2700. The shaft edge lies at 10800 - 4000 / 2 = 8800. The up-down arrow is 50 px
  // long, so its head is half of it, 10800. Without an anchor the head value comes out as 0.
  struct TCase {
    const char* Name;
    std::uint16_t ShapeType;
    bool Anchored;
    TBytes Body;
  } cases[] = {
      {"arrow", 13, true, Concat({OptEntry(327, 18900), OptEntry(328, 10800 - 2000)})},
      {"left arrow", 66, true, Concat({OptEntry(327, 2700), OptEntry(328, 10800 - 2000)})},
      {"no anchor", 13, false, Concat({OptEntry(327, 0), OptEntry(328, 10800 - 2000)})},
      // Head and shaft swap ids; the head comes from the stored 328, so its length is the height.
      {"up-down arrow", 70, true, Concat({OptEntry(327, 10800 - 2000), OptEntry(328, 10800)})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto s = LoadOptShape(c.ShapeType, table, c.Anchored);
    // Setting a geometry is what makes the save recompute; without it the stored numbers were
    // written unchanged above.
    s->Opt->SetShapeGeom(TShapeGeom_Create(u"arrow"));
    EXPECT_EQ(s->Opt->GetBiff8Data(&sizes), c.Body);
    // Only ids already in the table are replaced.
    auto lone = LoadOptShape(c.ShapeType, OptRecord(1, OptEntry(328, 10800)), c.Anchored);
    lone->Opt->SetShapeGeom(TShapeGeom_Create(u"arrow"));
    EXPECT_EQ(lone->Opt->GetBiff8Data(&sizes).size(), 6u);
  }
}

TEST(EscherOptArrows, BinaryAdjustValuesToDrawingML) {
  TOptRowColSize sizes;
  // The id asked for follows the DrawingML order, not the place in this table: 327 returns the
  // shaft, though the binary table keeps the shaft in 328. With the default of 5400 the shaft is
  // (10800 - 5400) / 10800 x 100000 = 50000.
  auto arrow = LoadOptShape(13, OptRecord(1, OptEntry(327, 18900)), true);
  EXPECT_EQ(arrow->Opt->ConvertAdjustFromBiff8(&sizes, 327, 0), 50000);  // shaft defaults to 5400
  // Head 18900 back to DrawingML: (21600 - 18900) / 21600 x 100000 x 200 / 50.
  EXPECT_EQ(arrow->Opt->ConvertAdjustFromBiff8(&sizes, 328, 0), 50000);
  auto shape = LoadOptShape(1, OptRecord(0, {}), true);
  // For a shape that is not an arrow the value is only rescaled: the entry is absent, so the
  // fallback 21600 / 0.216 gives 100000.
  EXPECT_EQ(shape->Opt->ConvertAdjustFromBiff8(&sizes, 327, 21600), 100000);

  // The up-down arrow reads what its save wrote: head from 328, shaft from 327.
  auto upDown = LoadOptShape(70, OptRecord(2, Concat({OptEntry(327, 8800), OptEntry(328, 10800)})), true);
  upDown->Opt->SetShapeGeom(TShapeGeom_Create(u"upDownArrow"));
  // The save turns the shaft 8800 into 10800 - 8800 / 2 = 6400. Reading reverses it: (10800 -
  // 6400) / 10800 x 100000 is 40741 after rounding.
  const TBytes saved = upDown->Opt->GetBiff8Data(&sizes);
  auto reread = LoadOptShape(70, OptRecord(2, saved), true);
  EXPECT_EQ(reread->Opt->ConvertAdjustFromBiff8(&sizes, 327, 0), 40741);  // 8800 / 0.216, as stored
  EXPECT_EQ(reread->Opt->ConvertAdjustFromBiff8(&sizes, 328, 0), 50000);  // 10800 / 0.216, as stored

  // A sliver of a shape: the ratio of length to side does not overflow.
  auto thin = LoadOptShape(13, OptRecord(1, OptEntry(327, 0)), false);
  auto* container = static_cast<TEscherSpContainerRecord*>(thin->Loaded->Roots[0]);
  // The anchor is added by hand after loading, and adding it to the container is what sets the
  // ClientAnchor link used next.
  container->ContainedRecords.Add(std::make_unique<TEscherImageAnchorRecord>(
      TEscherRecordHeader{0, 0xF010, 18}, nullptr, nullptr, container, false));
  auto* anchor = static_cast<TEscherImageAnchorRecord*>(container->ClientAnchor);
  // 16000 columns of 64 px make 1,024,000 px, while the height is 1/256 of a 25 px row, about 0.1
  // px. The ratio is near ten million, and scaled by 100000 it no longer fits 32 bits, so the
  // result stops at the largest signed value.
  anchor->LoadPiece(OptU16s({0, 0, 0, 0, 0, 16000, 0, 0, 1}));
  EXPECT_EQ(thin->Opt->GetArrowAdjust1FromBiff8(0, &sizes), 2147483647);
}

TEST(EscherOptArrows, GroupMembersGetChildAnchors) {
  auto child = [](std::int64_t l, std::int64_t t, std::int64_t w, std::int64_t h) {
    return TEscherChildAnchorRecord::CreateFromData(nullptr, nullptr, nullptr, l, t, w, h);
  };
  // The same anchor object is reused for all the calls, so the later checks also show that a child
  // anchor left by an earlier call is cleared.
  TClientAnchor a;
  TEscherOPTRecord::CalcChildCoords(std::array<std::int64_t, 4>{100, 200, 300, 600},
                                    *child(100, 200, 200, 400), a);
  // The group rectangle is given as left, top, right and bottom, but the child as left, top, width
  // and height. The result holds edges as fractions of the group.
  EXPECT_EQ(a.ChildAnchor, TChildAnchor::Create(0, 0, 1, 1));
  EXPECT_TRUE(a.IsNull());
  TEscherOPTRecord::CalcChildCoords(std::array<std::int64_t, 4>{100, 200, 300, 600},
                                    *child(150, 300, 50, 100), a);
  // The child spans 150 to 200 in a group from 100 to 300: its left edge is at 50 / 200 = 0.25 and
  // its right edge at 100 / 200 = 0.5.
  EXPECT_EQ(a.ChildAnchor, TChildAnchor::Create(0.25, 0.25, 0.5, 0.5));
  // A group of zero width has nothing to divide by, so the member gets no child anchor. The same
  // happens when no group rectangle is known.
  TEscherOPTRecord::CalcChildCoords(std::array<std::int64_t, 4>{100, 200, 100, 600}, *child(100, 200, 0, 400),
                                    a);
  EXPECT_FALSE(a.ChildAnchor.HasValue());
  TEscherOPTRecord::CalcChildCoords(std::nullopt, *child(100, 200, 0, 400), a);
  EXPECT_FALSE(a.ChildAnchor.HasValue());

  // Through a drawing: the group's own shape sets the rectangle for the member after it.
  const TBytes groupShape = EscherBytes(
      0x000F, 0xF004,
      Concat({EscherBytes(0x0001, 0xF009, U32sForOpt({0, 0, 400, 200})),
              EscherBytes(0x0002, 0xF00A, Concat({{2, 4, 0, 0}, {5, 0, 0, 0}})), OptRecord(0, {})}));
  const TBytes member =
      EscherBytes(0x000F, 0xF004,
                  Concat({EscherBytes(0x0012, 0xF00A, Concat({{3, 4, 0, 0}, {2, 0x0A, 0, 0}})),
                          OptRecord(0, {}), EscherBytes(0, 0xF00F, U32sForOpt({100, 50, 300, 150}))}));
  TFakeDwgCache dwg;
  auto loaded = LoadOpt(EscherBytes(0x000F, 0xF003, Concat({groupShape, member})), nullptr, &dwg);
  auto* group = static_cast<TEscherContainerRecord*>(loaded->Roots[0]);
  // The bounds carry over between the two calls, so the order of the loop matters: the group's own
  // shape stores its 400 x 200 rectangle, and the member then reads it. The member's edges 100,
  // 50, 300 and 150 become 0.25, 0.25, 0.75 and 0.75.
  TEscherGroupBounds bounds;
  for (std::int32_t i = 0; i < 2; ++i) {
    auto* opt = dynamic_cast<TEscherOPTRecord*>(
        static_cast<TEscherSpContainerRecord*>(group->ContainedRecords[i])->Opt);
    ASSERT_NE(opt, nullptr);
    opt->GetAnchor(bounds, a);
  }
  EXPECT_EQ(a.ChildAnchor, TChildAnchor::Create(0.25, 0.25, 0.75, 0.75));
}

TEST(EscherOptDefaults, NewObjectTablesSaveInIdOrder) {
  using TMaker =
      TEscherOPTRecord::TCreated (*)(TEscherDwgGroupCache*, TCoreEscherDwgCache*, TEscherContainerRecord*);
  // Entries lists the complete table a maker must produce. They are all plain numbers, so the
  // expected body is just the entries in a row and the instance is their count.
  struct TCase {
    const char* Name;
    TMaker Make;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> Entries;  // ascending ids
  } cases[] = {
      {"comment",
       TEscherOPTRecord::CreateFromDataNote,
       {{128, 0},
        {191, 0x00080008},
        {344, 0},
        {385, 0x08000050},
        {387, 0x08000050},
        {447, 0x00110010},
        {513, 0},
        {575, 0x00030003},
        {959, 0x000A0002}}},
      {"shape",
       TEscherOPTRecord::CreateFromDataShape,
       {{191, 0x00080008}, {385, 0x08000050}, {387, 0x08000050}, {447, 0x00110010}, {448, 0}, {513, 0}}},
      {"group", TEscherOPTRecord::CreateFromDataGroup, {{4, 0}, {127, 0x00040004}, {959, 0}}},
      {"drawing group",
       TEscherOPTRecord::CreateFromDataGlobalGroup,
       {{191, 0x00080008}, {385, 0x08000009}, {448, 0x08000040}}},
      {"autofilter",
       TEscherOPTRecord::CreateFromDataAutoFilter,
       {{127, 0x01040104}, {191, 0x00080008}, {511, 0x00080000}, {959, 0x00020000}}},
      {"check box",
       TEscherOPTRecord::CreateFromDataRadioOrCheckbox,
       {{127, 0x01000100},
        {128, 0},
        {133, 1},
        {139, 2},
        {191, 0x001A0008},
        {383, 0x00290029},
        {385, 0x08000041},
        {447, 0x00100000},
        {448, 0x08000040},
        {511, 0x00080000}}},
      {"button",
       TEscherOPTRecord::CreateFromDataButton,
       {{127, 0x01000100},
        {128, 0},
        {133, 1},
        {139, 2},
        {191, 0x001A0008},
        {385, 0x08000043},
        {387, 0x08000043},
        {447, 0x00110011},
        {448, 0x08000040},
        {959, 0x00080008}}},
      {"group box",
       TEscherOPTRecord::CreateFromDataGroupBox,
       {{127, 0x01000100},
        {128, 0},
        {133, 1},
        {139, 2},
        {191, 0x001A0008},
        {447, 0x00100000},
        {448, 0x08000040},
        {511, 0x00080008}}},
      {"combo box",
       TEscherOPTRecord::CreateFromDataComboBox,
       {{127, 0x01000100}, {133, 1}, {191, 0x00080008}, {448, 0x08000040}, {511, 0x00080000}}},
      {"list box",
       TEscherOPTRecord::CreateFromDataListBox,
       {{127, 0x01000100}, {191, 0x00080008}, {448, 0x08000040}, {511, 0x00080000}}},
      {"label",
       TEscherOPTRecord::CreateFromDataLabel,
       {{127, 0x01000100},
        {128, 0},
        {133, 1},
        {139, 2},
        {191, 0x001A0008},
        {385, 0x08000041},
        {447, 0x00100000},
        {448, 0x08000040},
        {511, 0x00080000}}},
      {"spinner",
       TEscherOPTRecord::CreateFromDataSpinScroll,
       {{127, 0x01040104}, {191, 0x00080008}, {448, 0x08000040}}},
      {"chart",
       TEscherOPTRecord::CreateFromDataChart,
       {{127, 0x01040104}, {191, 0x00080008}, {385, 0x0800004E}, {447, 0x00100010}, {959, 0x00020000}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytes body;
    for (const auto& [id, value] : c.Entries) body = Concat({body, OptEntry(id, value)});
    auto t = c.Make(nullptr, nullptr, nullptr);
    EXPECT_EQ(OptSaved(*t), OptRecord(static_cast<std::uint16_t>(c.Entries.size()), body));
    // A new table must start with both sizes equal, as if it had just been loaded.
    EXPECT_EQ(t->LoadedDataSize, t->TotalDataSize);
    EXPECT_FALSE(t->PictureFlagDefault.has_value());
  }
  auto note = TEscherOPTRecord::CreateFromDataNote(nullptr, nullptr, nullptr);
  const TBytes saved = OptSaved(*note);
  // The start is spelled out in bytes as a check that doesn't go through the helpers: 0x93 is nine
  // entries above the version 3, 0x36 is 9 x 6 = 54 bytes, and then come ids 0x0080 and 0x00BF
  // with their values.
  EXPECT_EQ(TBytes(saved.begin(), saved.begin() + 20),
            (TBytes{0x93, 0x00, 0x0B, 0xF0, 0x36, 0x00, 0x00, 0x00, 0x80, 0x00,
                    0x00, 0x00, 0x00, 0x00, 0xBF, 0x00, 0x08, 0x00, 0x08, 0x00}));
  // Hidden, filled and shadowed.
  EXPECT_TRUE(note->GetBool(959, std::uint16_t{0x2}, std::nullopt));
  EXPECT_TRUE(note->HasFill(false));
  EXPECT_TRUE(note->GetBool(575, 0x00020002u));
}

TEST(EscherOptDefaults, AStoredPictureIsSharedByEqualPictures) {
  TOptStore s;
  s.Add(0x10, 1);
  // Without a group cache there is no store to add to, and this must be reported by an exception,
  // not by a returned position.
  try {
    TEscherOPTRecord::AddImgEntry(nullptr, OptPictureEntry(0x20, 0));
    ADD_FAILURE() << "a picture added without a store";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), u"BStore can't be null");
  }
  // The returned position counts from 0, while a table's reference counts from 1. Both calls give
  // 1, since 0x20 sorts after 0x10, and the second finds the entry of the first. Each call adds
  // one reference to the 0 the entry came with.
  const std::int32_t first = TEscherOPTRecord::AddImgEntry(&s.Group, OptPictureEntry(0x20, 0));
  const std::int32_t second = TEscherOPTRecord::AddImgEntry(&s.Group, OptPictureEntry(0x20, 0));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  ASSERT_EQ(s.Store.Get_Count(), 2);
  EXPECT_EQ(static_cast<TEscherBSERecord*>(s.Store.ContainedRecords[1])->Get_References(), 2);
  // A table that refers to it by position + 1 holds one of those references.
  {
    auto t = LoadOpt(OptRecord(1, OptEntry(0x4104, static_cast<std::uint32_t>(first + 1))), &s.Group);
    EXPECT_EQ(t->Opt->GetBlip(260), s.Store.ContainedRecords[1]);
  }
  EXPECT_EQ(static_cast<TEscherBSERecord*>(s.Store.ContainedRecords[1])->Get_References(), 1);
}

// A table finds its picture's place in the store however the place is known: from the positions
// the save fixed, by a search of the sorted store once those went stale, or by a scan when the
// store is out of order.
TEST(EscherOptDefaults, PicturesAreFoundAtTheirTruePlaceInTheStore) {
  TOptStore s;
  for (const std::uint8_t idByte : {0x30, 0x10, 0x20}) {
    // Enough references that the tables freed below leave every entry in the store.
    auto entry = OptPictureEntry(idByte, 50);
    // The address is taken before the entry is moved away, to show that the store keeps this very
    // object at the returned place. Added in this order, the entries land at 0, 0 and 1.
    const TEscherRecord* added = entry.get();
    const std::int32_t place = TEscherOPTRecord::AddImgEntry(&s.Group, std::move(entry));
    EXPECT_EQ(s.Store.ContainedRecords[place], added) << int{idByte};
  }
  // Loads a table that refers to the given place and expects the save to write the same number.
  // The table is freed at the end, which uses up one reference of that entry on every call.
  const auto savesAt = [&](std::int32_t place) {
    const TBytes table = OptRecord(1, OptEntry(0x4104, static_cast<std::uint32_t>(place + 1)));
    auto t = LoadOpt(table, &s.Group);
    EXPECT_EQ(OptSaved(*t->Opt), table) << place;
  };
  s.Store.FixBSEPositions();
  for (std::int32_t place = 0; place < 3; ++place) savesAt(place);
  // A picture sorted in front: every fixed position is now one short.
  TEscherOPTRecord::AddImgEntry(&s.Group, OptPictureEntry(0x05, 50));
  // The order is now 0x05, 0x10, 0x20, 0x30, while the last three still carry the fixed positions
  // 0, 1 and 2.
  for (std::int32_t place = 0; place < 4; ++place) savesAt(place);
  // Swapping the ends gives 0x30, 0x10, 0x20, 0x05, which is no longer sorted, so a search that
  // relies on the order could miss an entry.
  s.Store.ContainedRecords.Swap(0, 3);
  for (std::int32_t place = 0; place < 4; ++place) savesAt(place);
}

TEST(EscherOptCopies, PaletteColoursIntoAnotherWorkbook) {
  TWorkbookGlobals source(nullptr);
  TWorkbookGlobals target(nullptr);
  // The two palettes must differ in entry 2 and agree in entry 5, since the cases use one of each;
  // the assertions below guard that setup.
  target.SetColorPalette(2, TUIColor::FromArgb(1, 2, 3));  // differs from the source's entry 2
  const std::int64_t sourceColor = source.GetLongColorPalette(2, 0);
  ASSERT_NE(sourceColor, target.GetLongColorPalette(2, 0));
  ASSERT_EQ(source.GetLongColorPalette(5, 0), target.GetLongColorPalette(5, 0));
  // A colour that can't stay a palette reference is written out as the source's RGB value with
  // 0x01 in its top byte.
  const auto asRgb = static_cast<std::uint32_t>(sourceColor) | 0x01000000u;
  // One context copies between two workbooks, the other within one, where every value has to come
  // back unchanged.
  TSheetInfo other(0, 0, 0, &source, &target, nullptr, nullptr, false);
  TSheetInfo same(0, 0, 0, &source, &source, nullptr, nullptr, false);

  // A top byte of 0x08 marks a palette reference whose entry is the low part less 8: 0x0A is entry
  // 2 and 0x0D is entry 5, while 0x03 lies below the first entry. Only a reference to an entry
  // that differs in the target is turned into RGB.
  struct TCase {
    std::int32_t Id;
    std::uint32_t In;
    std::uint32_t Out;
  } cases[] = {
      {385, 0x0800000A, asRgb},                                      // palette entry 2, different there
      {647, 0x0800000A, asRgb},      {448, 0x0800000D, 0x0800000D},  // entry 5, equal there
      {387, 0x08000003, 0x08000003},                                 // below the palette
      {450, 0xF800000A, 0xF800000A},                                 // flags from 0xF0
      {513, 0x0100000A, 0x0100000A},                                 // already RGB
      {386, 0x0800000A, 0x0800000A},                                 // not a colour
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    const TEscherSubRecordValue v(static_cast<std::int32_t>(c.In));
    EXPECT_EQ(static_cast<std::uint32_t>(TEscherOPTRecord::CloneProp(other, c.Id, v).AsNumber()), c.Out);
    EXPECT_EQ(static_cast<std::uint32_t>(TEscherOPTRecord::CloneProp(same, c.Id, v).AsNumber()), c.In);
  }

  // A shaded fill's stops: each colour by the same rule, positions untouched; the source keeps its bytes.
  const TBytes stops = Concat({OptU16s({2, 2, 8}), U32sForOpt({0x0800000A, 0, 0x0800000D, 0x10000})});
  const TEscherSubRecordValue shade(true, std::make_shared<const TBytes>(stops));
  const TEscherSubRecordValue copied = TEscherOPTRecord::CloneProp(other, 407, shade);
  EXPECT_EQ(*copied.AsComplexDataArray(),
            Concat({OptU16s({2, 2, 8}), U32sForOpt({asRgb, 0, 0x0800000D, 0x10000})}));
  EXPECT_TRUE(copied.AsComplexDataSetBlip());
  EXPECT_EQ(*shade.ComplexData, stops);
  // The bytes are duplicated even within one workbook, so an edit to the copy can't reach the
  // source.
  EXPECT_NE(TEscherOPTRecord::CloneProp(same, 407, shade).ComplexData, shade.ComplexData);  // a private copy
}

TEST(EscherOptCopies, OptionListExport) {
  TOptStore s;
  s.Add(0x20, 2);
  auto t = LoadOpt(OptRecord(4, Concat({OptEntry(0x4104, 1),
                                        OptEntry(0x4105, 0),
                                        OptEntry(385, 0xF8000001),
                                        OptEntry(0x8380, 4),
                                        {'a', 0, 0, 0}})),
                   &s.Group);
  const TShapeOptionListPtr list = t->Opt->ShapeOptions();
  EXPECT_EQ(list->Keys().size(), 4u);
  // The exported picture number counts from 0, so the stored reference 1 becomes 0. The reference
  // to nothing in 261 is exported without the picture mark, which keeps it from being taken for
  // the first picture.
  const TShapeOptionValue pib = list->Item(260);
  EXPECT_TRUE(pib.IsNumber());
  EXPECT_TRUE(pib.IsPictureIndex);
  EXPECT_EQ(pib.Number, 0);
  EXPECT_FALSE(list->Item(261).IsPictureIndex);
  // The top bit is set, so going through a signed 32-bit number would make this value negative.
  EXPECT_EQ(list->Item(385).Number, 0xF8000001LL);  // unsigned
  EXPECT_EQ(list->AsUnicodeString(896, u""), u"a");
  EXPECT_NE(list->Item(896).Bytes, t->Opt->GetByteArrayProp(896));  // a private copy
}

TEST(EscherOptPictures, SettingsAndTheirDefaults) {
  auto t = LoadOpt(OptRecord(0, {}));
  TEscherOPTRecord& o = *t->Opt;
  EXPECT_FALSE(o.Get_LockAspectRatio());
  // The default answers for flags the table doesn't hold, so both settings below become true with
  // nothing stored.
  o.PictureFlagDefault = true;
  EXPECT_TRUE(o.Get_LockAspectRatio());
  EXPECT_TRUE(o.Get_PreferRelativeSize());
  // False has to be stored, not dropped: the marker 0x00100000 without the flag 0x10 is what
  // overrides the default of true.
  o.Set_PreferRelativeSize(false);
  EXPECT_EQ(o.GetUInt(831, 9), 0x00100000u);
  EXPECT_FALSE(o.Get_PreferRelativeSize());
  o.Set_LockAspectRatio(false);
  o.Set_LockAspectRatio(true);
  EXPECT_EQ(o.GetUInt(127, 9), 0x00800080u);

  o.Set_Visible(false);
  EXPECT_FALSE(o.Get_Visible());
  // The stored flag means hidden, so visible is written as the marker 0x20000 with the flag 0x2
  // clear.
  o.Set_Visible(true);
  EXPECT_EQ(o.GetUInt(959, 9), 0x00020000u);
  o.Set_Grayscale(true);
  o.Set_BiLevel(true);
  // Turning grayscale off leaves no trace in the group, not even a marker, and the black and white
  // bits stay as they were.
  o.Set_Grayscale(false);
  EXPECT_EQ(o.GetUInt(319, 9), 0x00020002u);
  EXPECT_TRUE(o.Get_BiLevel());

  o.Set_Contrast(0x8000);
  // 0x10000 is the neutral contrast: setting it removes the entry, and reading an absent entry
  // gives it back.
  o.Set_Contrast(0x10000);
  EXPECT_FALSE(o.ContainsProperty(264));
  EXPECT_EQ(o.Get_Contrast(), 0x10000);
  o.Set_TransparentColor(0xFFFFFF);
  EXPECT_EQ(o.Get_TransparentColor(), 0xFFFFFF);
  // -1 stands for no transparent colour, so it is never stored; it removes the entry.
  o.Set_TransparentColor(-1);
  EXPECT_FALSE(o.ContainsProperty(263));
  EXPECT_EQ(o.Get_TransparentColor(), -1);

  o.Set_FileName(u"photo.png");
  // With no text of its own under 897, the alternative text falls back to the file name.
  EXPECT_EQ(o.Get_AltText(), u"photo.png");
  o.SetStringProperty(897, u"a photo");
  EXPECT_EQ(o.Get_AltText(), u"a photo");
  o.Set_ShapeName(u"Picture 1");
  EXPECT_EQ(o.Get_ShapeName(), u"Picture 1");
  // This table has no shape container around it, so the shape's id and type come back as the
  // fallbacks -1 and 4095.
  EXPECT_EQ(o.ShapeId(), -1);
  EXPECT_EQ(o.Get_ShapeType(), 4095);
  // Every edit kept the header and length in step.
  auto reread = LoadOpt(OptSaved(o));
  // The reload depends on the entry count and lengths written by the save, so a size missed by one
  // of the edits above would show up here.
  EXPECT_EQ(reread->Opt->SortedIds(), o.SortedIds());
  EXPECT_EQ(reread->Opt->Get_FileName(), u"photo.png");
}
