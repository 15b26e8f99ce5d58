#include "engine/drawing/escher_dwg_cache.h"

#include <charconv>

#include "engine/core/messages.h"
#include "engine/core/tbn_messages.h"
#include "engine/core/tbn_strings.h"
#include "engine/core/xls_messages.h"
#include "engine/drawing/escher_anchors.h"
#include "engine/drawing/escher_client_data.h"
#include "engine/drawing/escher_opt.h"
#include "engine/drawing/escher_shapes.h"

namespace tabulon {

// ---------------------------------------------------------------------------------------------
// Shape records by id

std::int32_t ShapeComparer::Compare(const TEscherSpRecord& a, const TEscherSpRecord& b) {
  const std::int64_t x = a.Get_ShapeId(), y = b.Get_ShapeId();
  return x < y ? -1 : (x > y ? 1 : 0);
}

void TEscherShapeCache::Sort() {
  // Each id is read once: comparing through the records would visit every record log n times.
  // Shapes mostly register in id order, as a drawing loads: then the ids read are the sorted
  // list, and nothing moves.
  const auto& items = Items();
  if (idsVersion_ == Version()) {
    // The ids were kept as the shapes registered: only those whose body was still to come are read.
    for (const std::uint32_t place : unread_)
      ids_[place] = static_cast<std::uint32_t>(items[place]->Get_ShapeId());
    if (lastUnread_) ids_.back() = static_cast<std::uint32_t>(items.back()->Get_ShapeId());
  } else {
    ReadIdsOf(items);
  }
  unread_.clear();
  lastUnread_ = false;
  bool inOrder = true;
  for (std::size_t i = 1; i < ids_.size() && inOrder; ++i) inOrder = ids_[i - 1] <= ids_[i];
  if (!inOrder) {
    std::vector<std::pair<std::uint32_t, TEscherSpRecord*>> keyed;
    keyed.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) keyed.emplace_back(ids_[i], items[i]);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TEscherSpRecord*> ordered;
    ordered.reserve(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      ids_[i] = keyed[i].first;
      ordered.push_back(keyed[i].second);
    }
    Reorder(std::move(ordered));
  }
  Sorted = true;
  MakeRanges();
  idsVersion_ = Version();
}

void TEscherShapeCache::ReadIdsOf(std::span<TEscherSpRecord* const> items) {
  // Each id is two reads away (the record, then its body), and the records lie wherever they were
  // made: both are fetched some records ahead, so that the reads wait on memory side by side
  // rather than one after the other.
  constexpr std::size_t kAhead = 32;
  const std::size_t n = items.size();
  ids_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 2 * kAhead < n) __builtin_prefetch(&items[i + 2 * kAhead]->Data);
    if (i + kAhead < n) __builtin_prefetch(items[i + kAhead]->Data.data());
    ids_[i] = static_cast<std::uint32_t>(items[i]->Get_ShapeId());
  }
}

void TEscherShapeCache::ReadIds() {
  ReadIdsOf(Items());
  unread_.clear();
  lastUnread_ = false;
  MakeRanges();
  idsVersion_ = Version();
}

void TEscherShapeCache::AddShape(TEscherSpRecord* shape) {
  const bool inStep = idsVersion_ == Version();
  Add(shape);
  if (!inStep) return;
  // A loaded shape registers before its body arrives; a shape made or copied, with it.
  if (lastUnread_) unread_.push_back(static_cast<std::uint32_t>(ids_.size() - 1));
  lastUnread_ = shape->LoadedDataSize < shape->TotalDataSize;
  RoomForOne(ids_, Expected());
  ids_.push_back(lastUnread_ ? 0 : static_cast<std::uint32_t>(shape->Get_ShapeId()));
  idsVersion_ = Version();
}

void TEscherShapeCache::IdChangedInside() {
  // Its place is not known without a search: the ids are all read again.
  idsVersion_ = ~std::uint64_t{0};
}

void TEscherShapeCache::MakeRanges() {
  rangeShift_ = 0;
  if (ids_.empty()) {
    rangeStarts_.assign(1, 0);
    return;
  }
  const std::uint32_t first = ids_.front();
  const std::uint32_t span = ids_.back() - first;
  // At most one range per id: the ranges take no more room than the ids. Ids far apart only make
  // the ranges wide, and a range's search is then the plain search of before.
  while ((span >> rangeShift_) >= ids_.size()) ++rangeShift_;
  const std::size_t ranges = (span >> rangeShift_) + std::size_t{1};
  rangeStarts_.resize(ranges + 1);
  std::size_t i = 0;
  for (std::size_t r = 0; r < ranges; ++r) {
    while (i < ids_.size() && ((ids_[i] - first) >> rangeShift_) < r) ++i;
    rangeStarts_[r] = static_cast<std::uint32_t>(i);
  }
  rangeStarts_[ranges] = static_cast<std::uint32_t>(ids_.size());
}

bool TEscherShapeCache::Find(std::int64_t shapeId, std::int32_t& index) {
  if (!Sorted) Sort();
  // Records removed since: the order holds, the places moved.
  if (idsVersion_ != Version()) ReadIds();
  // Ids are 32-bit: others go before or after them all.
  if (shapeId < 0 || shapeId > 0xFFFFFFFF) {
    index = shapeId < 0 ? 0 : static_cast<std::int32_t>(ids_.size());
    return false;
  }
  const auto id = static_cast<std::uint32_t>(shapeId);
  if (ids_.empty() || id < ids_.front()) {
    index = 0;
    return false;
  }
  if (id > ids_.back()) {
    index = static_cast<std::int32_t>(ids_.size());
    return false;
  }
  const std::size_t range = (id - ids_.front()) >> rangeShift_;
  const auto from = ids_.begin() + rangeStarts_[range];
  const auto to = ids_.begin() + rangeStarts_[range + 1];
  const auto it = std::lower_bound(from, to, id);
  index = static_cast<std::int32_t>(it - ids_.begin());
  return it != to && *it == id;
}

// ---------------------------------------------------------------------------------------------
// Picture tables

void TEscherOPTCache::FixOPTPositions() {
  if (!Changed) return;
  const auto& items = Items();
  for (std::size_t i = 0; i < items.size(); ++i) items[i]->SetImagePos(static_cast<std::int64_t>(i) + 1);
  Changed = false;
}

std::int32_t OPTComparer::Compare(const TEscherOPTRecord& a, const TEscherOPTRecord& b) {
  const std::int32_t x = a.Get_Row(), y = b.Get_Row();
  return x < y ? -1 : (x > y ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Tables by shape id

std::size_t TEscherShapeIdIndex::Home(std::int64_t id) const {
  // The low three bits keep their order; each group of eight ids starts at a scattered place.
  const auto group = static_cast<std::uint64_t>(id) >> 3;
  const std::uint64_t scatter = (group * 0x9E3779B97F4A7C15ull) >> 32;
  return static_cast<std::size_t>((static_cast<std::uint64_t>(id) + (scatter << 3)) & (slots_.size() - 1));
}

std::size_t TEscherShapeIdIndex::Probe(std::int64_t id) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(id);
  // The table always keeps free slots, so the probe ends.
  while (slots_[i].Opt != nullptr && slots_[i].Id != id) i = (i + 1) & mask;
  return i;
}

TEscherOPTRecord* TEscherShapeIdIndex::Find(std::int64_t id) const {
  if (count_ == 0) return nullptr;
  return slots_[Probe(id)].Opt;
}

void TEscherShapeIdIndex::Reserve(std::size_t count) {
  // At most half the slots in use: probes stay short without a good spread of the ids.
  std::size_t slots = std::max<std::size_t>(slots_.size(), 16);
  while (count * 2 > slots) slots *= 2;
  if (slots != slots_.size()) Grow(slots);
}

void TEscherShapeIdIndex::Grow(std::size_t slotCount) {
  std::vector<TSlot> old = std::move(slots_);
  slots_.assign(slotCount, TSlot{});
  for (const TSlot& slot : old)
    if (slot.Opt != nullptr) slots_[Probe(slot.Id)] = slot;
}

void TEscherShapeIdIndex::Set(std::int64_t id, TEscherOPTRecord* opt) {
  if (opt == nullptr) {
    Erase(id);
    return;
  }
  Reserve(count_ + 1);
  TSlot& slot = slots_[Probe(id)];
  if (slot.Opt == nullptr) ++count_;
  slot = TSlot{id, opt};
}

void TEscherShapeIdIndex::Erase(std::int64_t id, const TEscherOPTRecord* opt) {
  if (count_ == 0) return;
  std::size_t hole = Probe(id);
  if (slots_[hole].Opt == nullptr || (opt != nullptr && slots_[hole].Opt != opt)) return;
  --count_;
  // Later entries of the probe move back into the hole unless their home lies after it, so every
  // probe still finds its id before a free slot.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = (hole + 1) & mask; slots_[i].Opt != nullptr; i = (i + 1) & mask) {
    const std::size_t home = Home(slots_[i].Id);
    const bool homeInGap = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (homeInGap) continue;
    slots_[hole] = slots_[i];
    hole = i;
  }
  slots_[hole] = TSlot{};
}

// ---------------------------------------------------------------------------------------------
// Tables by name and shape id

TEscherOptByNameCache::TEscherOptByNameCache() = default;

TEscherOptByNameCache::~TEscherOptByNameCache() = default;

namespace {

constexpr std::uint32_t kEmptySlot = 0;
constexpr std::uint32_t kErasedSlot = 0xFFFFFFFF;

// Names match without regard to the case of ASCII letters. Keys are kept upper-cased; a name looked
// up is hashed and compared as if upper-cased, character by character, so that a look-up builds no
// string.
char16_t NameUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

std::uint32_t NameHash(std::u16string_view name) {
  std::uint32_t h = 2166136261u;
  for (const char16_t c : name) h = (h ^ NameUpper(c)) * 16777619u;
  // The low bits pick the slot: every character's bits are mixed down into them.
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  return h;
}

bool NameMatches(std::u16string_view key, std::u16string_view name) {
  if (key.size() != name.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] != NameUpper(name[i])) return false;
  return true;
}

}  // namespace

std::size_t TEscherOptByNameCache::Probe(std::u16string_view name, std::uint32_t hash, bool& found) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t erased = slots_.size();
  // The table always keeps empty slots, so the probe ends.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const TNameSlot slot = slots_[i];
    if (slot.Place == kEmptySlot) {
      found = false;
      return erased < slots_.size() ? erased : i;
    }
    if (slot.Place == kErasedSlot) {
      if (erased == slots_.size()) erased = i;
      continue;
    }
    // The entry is read only for an equal hash.
    if (slot.Hash == hash && NameMatches(KeyOf(entries_[slot.Place - 1]), name)) {
      found = true;
      return i;
    }
  }
}

void TEscherOptByNameCache::Rehash(std::size_t slotCount) {
  // Keys of erased names are dropped once they are the larger part of the block.
  if (deadChars_ > keyChars_.size() / 2) {
    std::vector<char16_t> kept;
    kept.reserve(keyChars_.size() - deadChars_);
    for (TNameEntry& entry : entries_) {
      if (entry.First == TLinkedOpts::kNoLink) continue;
      const std::u16string_view key = KeyOf(entry);
      entry.Start = static_cast<std::uint32_t>(kept.size());
      kept.insert(kept.end(), key.begin(), key.end());
    }
    keyChars_ = std::move(kept);
    deadChars_ = 0;
  }
  slots_.assign(slotCount, TNameSlot{});
  usedSlots_ = 0;
  const std::size_t mask = slotCount - 1;
  for (std::size_t place = 0; place < entries_.size(); ++place) {
    if (entries_[place].First == TLinkedOpts::kNoLink) continue;
    std::size_t i = entries_[place].Hash & mask;
    while (slots_[i].Place != kEmptySlot) i = (i + 1) & mask;
    slots_[i] = TNameSlot{static_cast<std::uint32_t>(place + 1), entries_[place].Hash};
    ++usedSlots_;
  }
}

void TEscherOptByNameCache::AddShapeId(TEscherOPTRecord* opt) {
  // Indexed at the first look-up or removal: a load that asks no shape by id builds no index. The
  // id is read now, while the table and its shape record were just made, so that the fill reads
  // only the table's parent and not the records behind it. A shape record takes its id before the
  // tables after it register (a copy's too); a table moved to another container since, or
  // registered before its shape record, reads its id at the fill.
  RoomForOne(notLoaded_, expected_);
  notLoaded_.push_back(TWaitingTable{opt, opt->Parent, opt->ShapeId()});
}

void TEscherOptByNameCache::UpdateOnly(TNameEntry& entry) const {
  const std::uint32_t first = entry.First;
  entry.Only = first != TLinkedOpts::kNoLink && links_[first].Next == TLinkedOpts::kNoLink ? links_[first].Opt
                                                                                           : nullptr;
}

std::uint32_t TEscherOptByNameCache::LinkOf(const TEscherOPTRecord* opt) const {
  const std::uint32_t link = opt->nameLink_;
  return link < links_.size() && links_[link].Opt == opt ? link : TLinkedOpts::kNoLink;
}

void TEscherOptByNameCache::AddShapeName(TEscherOPTRecord* opt) {
  // A table is in one chain at most: registered again, it leaves the one it was in.
  if (const std::uint32_t old = LinkOf(opt); old != TLinkedOpts::kNoLink) Unlink(old);
  const std::u16string name = opt->Get_ShapeName();
  if (name.empty()) return;
  const std::uint32_t hash = NameHash(name);
  // At most three quarters of the slots in use, counting erased ones.
  if ((usedSlots_ + 1) * 4 > slots_.size() * 3) {
    const std::size_t names = entries_.size() - freeEntryCount_ + 1;
    std::size_t count = std::max<std::size_t>(slots_.size(), 16);
    while (names * 2 > count) count *= 2;
    Rehash(count);
  }
  bool found = false;
  const std::size_t at = Probe(name, hash, found);
  if (!found) {
    std::uint32_t place = 0;
    if (freeEntry_ == TLinkedOpts::kNoLink) {
      place = static_cast<std::uint32_t>(entries_.size());
      entries_.emplace_back();
    } else {
      place = freeEntry_;
      freeEntry_ = entries_[place].Start;
      --freeEntryCount_;
    }
    TNameEntry& entry = entries_[place];
    entry.Start = static_cast<std::uint32_t>(keyChars_.size());
    entry.Length = static_cast<std::uint32_t>(name.size());
    entry.Hash = hash;
    for (const char16_t c : name) keyChars_.push_back(NameUpper(c));
    if (slots_[at].Place == kEmptySlot) ++usedSlots_;
    slots_[at] = TNameSlot{place + 1, hash};
  }
  const std::uint32_t place = slots_[at].Place - 1;
  std::uint32_t link = freeLinks_;
  if (link == TLinkedOpts::kNoLink) {
    link = static_cast<std::uint32_t>(links_.size());
    links_.emplace_back();
  } else {
    freeLinks_ = links_[link].Next;
  }
  TNameEntry& entry = entries_[place];
  links_[link] = TLinkedOpts{opt, entry.First, TLinkedOpts::kNoLink, place};
  if (entry.First != TLinkedOpts::kNoLink) links_[entry.First].Prev = link;
  entry.First = link;
  opt->nameLink_ = link;
  UpdateOnly(entry);
}

void TEscherOptByNameCache::RemoveTable(TEscherOPTRecord* opt) {
  Remove(opt);
  // A table that never got its shape waits here; freed, it must not be met again.
  std::erase_if(notLoaded_, [opt](const TWaitingTable& w) { return w.Opt == opt; });
  byShapeId_.Erase(opt->ShapeId(), opt);
}

void TEscherOptByNameCache::Remove(TEscherOPTRecord* opt) {
  // The waiting list stays short: a table freed is searched for in it.
  FillNotLoaded();
  if (const std::uint32_t link = LinkOf(opt); link != TLinkedOpts::kNoLink) Unlink(link);
}

void TEscherOptByNameCache::Unlink(std::uint32_t link) {
  const TLinkedOpts gone = links_[link];
  TNameEntry& entry = entries_[gone.Entry];
  if (gone.Prev == TLinkedOpts::kNoLink) {
    entry.First = gone.Next;
  } else {
    links_[gone.Prev].Next = gone.Next;
  }
  if (gone.Next != TLinkedOpts::kNoLink) links_[gone.Next].Prev = gone.Prev;
  gone.Opt->nameLink_ = TLinkedOpts::kNoLink;
  links_[link] = TLinkedOpts{nullptr, freeLinks_, TLinkedOpts::kNoLink, TLinkedOpts::kNoLink};
  freeLinks_ = link;
  if (entry.First != TLinkedOpts::kNoLink) {
    UpdateOnly(entry);
    return;
  }
  // The name goes: its slot is marked erased, its entry and key room wait for reuse. The slot is
  // the one on the entry's probe that holds its place: no key is compared.
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = entry.Hash & mask;
  while (slots_[at].Place != gone.Entry + 1) at = (at + 1) & mask;
  slots_[at].Place = kErasedSlot;
  entry.Only = nullptr;
  deadChars_ += entry.Length;
  entry.Start = freeEntry_;
  freeEntry_ = gone.Entry;
  ++freeEntryCount_;
}

void TEscherOptByNameCache::RemoveShapeId(std::int64_t shapeId) {
  FillNotLoaded();
  byShapeId_.Erase(shapeId);
}

void TEscherOptByNameCache::FillNotLoaded() {
  if (notLoaded_.empty()) return;
  // Sized once for all: a first look-up after a load fills the index with every table.
  byShapeId_.Reserve(byShapeId_.Count() + notLoaded_.size());
  std::vector<TWaitingTable, TEscherListAllocator<TWaitingTable>> waiting;
  for (const TWaitingTable& w : notLoaded_) {
    const std::int64_t id = w.ShapeId >= 0 && w.Opt->Parent == w.Parent ? w.ShapeId : w.Opt->ShapeId();
    // Still without a shape record: it keeps waiting instead of failing every lookup.
    if (id < 0) {
      waiting.push_back(TWaitingTable{w.Opt, nullptr, -1});
    } else {
      byShapeId_.Set(id, w.Opt);
    }
  }
  notLoaded_ = std::move(waiting);
}

TEscherOPTRecord* TEscherOptByNameCache::FindObj(const std::u16string& name) const {
  if (name.empty() || slots_.empty()) return nullptr;
  bool found = false;
  const std::size_t at = Probe(name, NameHash(name), found);
  return found ? entries_[slots_[at].Place - 1].Only : nullptr;
}

std::u16string TEscherOptByNameCache::Find(const std::u16string& name) const {
  return FindObj(name) == nullptr ? std::u16string() : u"@" + name;
}

TEscherOPTRecord* TEscherOptByNameCache::FindObjByShapeId(std::int64_t shapeId) {
  FillNotLoaded();
  return byShapeId_.Find(shapeId);
}

namespace {

// Decimal digits with an optional sign, nothing else.
bool NavParseInt(std::u16string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  // Paths are parsed by the hundred thousand: the characters go to the stack, not a new string.
  char ascii[20];
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0x7F) return false;
    ascii[i] = static_cast<char>(text[i]);
  }
  const char* end = ascii + text.size();
  auto [p, ec] = std::from_chars(ascii, end, value);
  return ec == std::errc() && p == end;
}

std::int32_t NavNumber(const std::u16string& text) {
  std::int64_t v = 0;
  if (!NavParseInt(text, v) || v < -1 || v > 0x7FFFFFFF) return -1;
  return static_cast<std::int32_t>(v);
}

[[noreturn]] void NavNotFound(const std::u16string& path) { XlsMessages::ThrowException(XlsErr{56}, {path}); }

TEscherContainerRecord* NavContainerOf(TEscherOPTRecord* opt, const std::u16string& path) {
  if (opt == nullptr || opt->Parent == nullptr) NavNotFound(path);
  return opt->Parent;
}

}  // namespace

TEscherOPTRecord* TEscherOptByNameCache::FindObjByShapeId(const std::u16string& shapeId) {
  FillNotLoaded();
  std::int64_t id = 0;
  if (!NavParseInt(shapeId, id)) return nullptr;
  return FindObjByShapeId(id);
}

// ---------------------------------------------------------------------------------------------
// The bundle

TEscherDwgCache::TEscherDwgCache()
    : Anchor(std::make_unique<TEscherAnchorCache>()),
      Shape(std::make_unique<TEscherShapeCache>()),
      Obj(std::make_unique<TEscherObjCache>()),
      Blip(std::make_unique<TEscherOPTCache>()),
      OptByName(std::make_unique<TEscherOptByNameCache>()),
      RadioButtons(std::make_unique<TRadioButtonCache>()) {}

TEscherDwgCache::~TEscherDwgCache() = default;

void TEscherDwgCache::ExpectShapes(std::int64_t count) {
  if (count <= 0) return;
  const auto shapes = static_cast<std::size_t>(count);
  if (Anchor != nullptr) Anchor->Expect(shapes);
  if (Shape != nullptr) Shape->Expect(shapes);
  // A note's shape holds two client atoms (its OBJ and its text); a picture's one.
  if (Obj != nullptr) Obj->Expect(2 * shapes);
  if (OptByName != nullptr) OptByName->Expect(shapes);
}

void TEscherDwgCache::RemoveShape(TEscherSpRecord* shape) {
  if (Shape->Remove(shape) && OptByName != nullptr) OptByName->RemoveShapeId(shape->Get_ShapeId());
}

TEscherSpRecord* TEscherDwgCache::FindShape(std::int64_t shapeId) {
  std::int32_t index = 0;
  return Shape->Find(shapeId, index) ? Shape->Get_Item(index) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Navigation

TEscherContainerRecord* TEscherNavigator::Navigate(TEscherContainerRecord* container,
                                                   const std::u16string& path) {
  std::u16string rest = path;
  while (!rest.empty()) {
    const std::size_t slash = rest.find(u'\\');
    const std::int32_t n = NavNumber(rest.substr(0, slash));
    rest = slash == std::u16string::npos ? std::u16string() : rest.substr(slash + 1);
    if (container == nullptr || n < 0 || n >= container->ContainedRecords.Count()) NavNotFound(path);
    TEscherRecord* child = container->ContainedRecords[n];
    if (!child->IsContainer()) NavNotFound(path);
    container = static_cast<TEscherContainerRecord*>(child);
  }
  return container;
}

TEscherContainerRecord* TEscherNavigator::Navigate(TEscherDwgCache& cache, std::int32_t objectIndex,
                                                   const std::u16string& path) {
  std::u16string relative = path;
  if (!path.empty()) {
    switch (path[0]) {
      case u'\\': {
        const std::size_t slash = path.find(u'\\', 1);
        objectIndex =
            NavNumber(path.substr(1, slash == std::u16string::npos ? std::u16string::npos : slash - 1)) - 1;
        relative = slash == std::u16string::npos ? std::u16string() : path.substr(slash + 1);
        break;
      }
      case u'@':
        return NavContainerOf(cache.OptByName->FindObj(path.substr(1)), path);
      case u'|':
        return NavContainerOf(cache.OptByName->FindObjByShapeId(path.substr(1)), path);
      default:
        break;
    }
  }
  if (objectIndex < 0 || objectIndex >= cache.Anchor->VisibleCount()) NavNotFound(path);
  TEscherRecord* root = cache.Anchor->VisibleItem(objectIndex)->FindRoot();
  if (root == nullptr || !root->IsContainer()) return nullptr;
  return Navigate(static_cast<TEscherContainerRecord*>(root), relative);
}

}  // namespace tabulon
