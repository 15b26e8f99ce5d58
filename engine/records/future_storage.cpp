/*
 * Keeps fragments of XML as text, in the order they were added, so that they can be copied and
 * compared. A fragment built from source text is first reduced: a small scanner walks its tags and
 * replaces each AlternateContent block with its fallback content. Copies pass on the reduced text
 * through a separate constructor. The storage owns its records and comes into being with the first
 * one added, so a null storage stands for none.
 */
#include "engine/records/future_storage.h"

#include <vector>

#include "engine/core/core_errors.h"
#include "engine/core/tabulon_exception.h"
#include "engine/package/xml_stream_reader.h"
#include "platform/rtl/checked.h"

namespace tabulon {

namespace {

[[noreturn]] void RaiseUnfinished() { RaiseBaseException(kInvalidXmlFile); }

// One markup item of a kept fragment: a tag, or a comment, CDATA section or processing
// instruction (kind Other), with its extent in the text.
struct TMarkup {
  enum Kind { Start, End, Empty, Other } kind = Other;
  std::size_t begin = 0;
  std::size_t end = 0;  // after the closing ">"
  std::u16string_view localName;
};

// The markup item that starts at the "<" at pos.
TMarkup ReadMarkup(std::u16string_view xml, std::size_t pos) {
  TMarkup m;
  m.begin = pos;
  // Used for items that are not tags. Kind stays Other and localName stays empty, so such items
  // never count as nesting.
  auto closeAt = [&](std::u16string_view closing) {
    const std::size_t at = xml.find(closing, pos);
    if (at == std::u16string_view::npos) RaiseUnfinished();
    m.end = at + closing.size();
    return m;
  };
  const std::u16string_view rest = xml.substr(pos);
  // The longer openings are tested before the bare "<!" that they also start with; otherwise a
  // comment holding ">" would end too early.
  if (rest.starts_with(u"<!--")) return closeAt(u"-->");
  if (rest.starts_with(u"<![CDATA[")) return closeAt(u"]]>");
  if (rest.starts_with(u"<?")) return closeAt(u"?>");
  if (rest.starts_with(u"<!")) return closeAt(u">");
  std::size_t i = pos + 1;
  const bool endTag = i < xml.size() && xml[i] == u'/';
  if (endTag) ++i;
  const std::size_t nameStart = i;
  while (i < xml.size() && xml[i] != u'>' && xml[i] != u'/' && xml[i] != u' ' && xml[i] != u'\t' &&
         xml[i] != u'\r' && xml[i] != u'\n')
    ++i;
  std::u16string_view qname = xml.substr(nameStart, i - nameStart);
  const std::size_t colon = qname.find(u':');
  // The prefix is dropped without looking up its namespace, so mc:Fallback and Fallback are
  // treated alike.
  m.localName = colon == std::u16string_view::npos ? qname : qname.substr(colon + 1);
  // Attribute values may hold ">" and "/".
  char16_t quote = 0;
  for (; i < xml.size(); ++i) {
    const char16_t c = xml[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'>') {
      m.end = i + 1;
      // A slash right before ">" marks an empty element. A quoted value ending in a slash isn't
      // mistaken for one, because its closing quote stands between the two.
      m.kind = endTag ? TMarkup::End : (xml[i - 1] == u'/' ? TMarkup::Empty : TMarkup::Start);
      return m;
    }
  }
  RaiseUnfinished();
}

// Every AlternateContent block is replaced by the content of its Fallback, or by nothing; blocks
// inside a fallback are reduced the same way. Everything else is kept character for character.
std::u16string Reduced(const std::u16string& xml) {
  // Text without the word is returned as it is, without being scanned at all.
  if (xml.find(u"AlternateContent") == std::u16string::npos) return xml;
  const std::u16string_view text(xml);
  std::u16string out;
  out.reserve(xml.size());
  // One entry per open block: -1 between its alternatives, else the depth of elements open inside
  // its fallback.
  std::vector<std::int32_t> blocks;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // True only between the alternatives of the innermost block, where nothing is copied. Inside a
    // fallback the entry is zero or more and copying goes on.
    const bool inBlock = !blocks.empty() && blocks.back() < 0;
    const std::size_t lt = text.find(u'<', pos);
    const std::size_t textEnd = lt == std::u16string_view::npos ? text.size() : lt;
    // Text between the alternatives of a block goes with the block.
    if (!inBlock) out.append(text.substr(pos, textEnd - pos));
    if (lt == std::u16string_view::npos) break;
    const TMarkup m = ReadMarkup(text, lt);
    pos = m.end;
    const std::u16string_view whole = text.substr(m.begin, m.end - m.begin);
    if (inBlock) {
      // Other elements at this level are consumed up to their own end tags, so an end tag met here
      // closes the block itself.
      if (m.kind == TMarkup::End) {
        blocks.pop_back();  // the block's own end tag
      } else if (m.kind == TMarkup::Start && m.localName == u"Fallback") {
        // The fallback's own tag is not copied, only what follows it. An empty Fallback or Choice
        // matches neither branch and adds nothing.
        blocks.back() = 0;
      } else if (m.kind == TMarkup::Start) {
        // A Choice, or anything else: passed over with all it holds.
        std::int32_t depth = 1;
        // Going through ReadMarkup keeps tags inside comments, CDATA sections and attribute values
        // out of the count. A block nested in a Choice is just more depth and vanishes with it.
        while (depth > 0) {
          const std::size_t next = text.find(u'<', pos);
          if (next == std::u16string_view::npos) RaiseUnfinished();
          const TMarkup inner = ReadMarkup(text, next);
          pos = inner.end;
          if (inner.kind == TMarkup::Start) ++depth;
          if (inner.kind == TMarkup::End) --depth;
        }
      }
      continue;
    }
    // This is reached inside a fallback too, which is how nested blocks get reduced. Their tags
    // skip the depth counting below, so the outer fallback's depth is unchanged when the inner
    // block is popped. An empty block opens nothing and simply disappears.
    if (m.localName == u"AlternateContent" && (m.kind == TMarkup::Start || m.kind == TMarkup::Empty)) {
      if (m.kind == TMarkup::Start) blocks.push_back(-1);
      continue;
    }
    if (!blocks.empty()) {
      std::int32_t& depth = blocks.back();
      if (m.kind == TMarkup::Start) ++depth;
      // The test uses the depth before the decrement. With one element inside the fallback, its
      // start tag raises 0 to 1, its end tag sees 1 and is copied, and the next end tag sees 0 and
      // so belongs to the fallback.
      if (m.kind == TMarkup::End && depth-- == 0) {
        depth = -1;  // the fallback's end tag: back between the alternatives
        continue;
      }
    }
    out.append(whole);
  }
  // A block still open at the end of the text means its end tag is missing.
  if (!blocks.empty()) RaiseUnfinished();
  return out;
}

}  // namespace

TFutureStorageRecord::TFutureStorageRecord(const std::u16string& xml) : Xml(Reduced(xml)) {}

// Xml was already reduced when this record was built, so the copy takes it through the other
// constructor.
std::unique_ptr<TBaseRecord> TFutureStorageRecord::MemberwiseClone() const {
  return std::unique_ptr<TBaseRecord>(new TFutureStorageRecord(TKeepText{}, Xml));
}

TWorkbookOrSheetExtLstRecord::TWorkbookOrSheetExtLstRecord(const std::u16string& xml,
                                                           std::u16string localName, std::u16string ns,
                                                           std::u16string prefix,
                                                           std::vector<TXlsxAttribute> attributes,
                                                           std::u16string extUri)
    : TFutureStorageRecord(xml),
      parent_{std::move(localName), std::move(prefix), std::move(ns), std::move(attributes)},
      extUri_(std::move(extUri)) {}

TWorkbookOrSheetExtLstRecord::TWorkbookOrSheetExtLstRecord(TKeepText keep, std::u16string xml,
                                                           TParentTag parent, std::u16string extUri)
    : TFutureStorageRecord(keep, std::move(xml)), parent_(std::move(parent)), extUri_(std::move(extUri)) {}

// The inherited version would create a plain TFutureStorageRecord and lose the parent tag and the
// extension URI.
std::unique_ptr<TBaseRecord> TWorkbookOrSheetExtLstRecord::MemberwiseClone() const {
  return std::unique_ptr<TBaseRecord>(new TWorkbookOrSheetExtLstRecord(TKeepText{}, Xml, parent_, extUri_));
}

void TFutureStorage::Add(std::unique_ptr<TFutureStorage>& storage,
                         std::unique_ptr<TFutureStorageRecord> record) {
  // Returning before the storage is created keeps a null record from leaving an empty storage
  // behind.
  if (record == nullptr) return;
  if (storage == nullptr) storage = std::make_unique<TFutureStorage>();
  storage->items_.push_back(std::move(record));
}

std::unique_ptr<TFutureStorage> TFutureStorage::Clone(const TFutureStorage* storage) {
  return storage == nullptr ? nullptr : storage->Clone();
}

std::unique_ptr<TFutureStorage> TFutureStorage::Clone() const {
  auto copy = std::make_unique<TFutureStorage>();
  copy->items_.reserve(items_.size());
  for (const auto& item : items_) {
    std::unique_ptr<TBaseRecord> c = item->DoCopyTo(nullptr);
    // The cast relies on each record copying to its own kind. The reserve above means that
    // emplace_back needn't allocate, so the released pointer can't be lost to a failed allocation.
    copy->items_.emplace_back(static_cast<TFutureStorageRecord*>(c.release()));
  }
  return copy;
}

TFutureStorageRecord* TFutureStorage::Get_Item(std::int32_t index) const {
  rtl::CheckIndex(index, items_.size());
  return items_[static_cast<std::size_t>(index)].get();
}

// Order matters: the same records in another sequence are unequal. A null or an object of another
// class fails the cast and gives false.
bool TFutureStorage::Equals(const TTabulonObject* other) const {
  const auto* o = dynamic_cast<const TFutureStorage*>(other);
  if (o == nullptr || o->items_.size() != items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (!TTabulonObject::EqualsObj(items_[i].get(), o->items_[i].get())) return false;
  return true;
}

}  // namespace tabulon
