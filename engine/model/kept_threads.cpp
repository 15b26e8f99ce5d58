/*
 * Carries threaded comments along when a sheet is copied, editing the XML of the kept parts as
 * text instead of building a model of it. StartTags and ElementEnd find elements and their
 * offsets, and the reading and splicing rest on those offsets. The refusal checks are meant to run
 * first, because the functions that change parts report nothing when they skip what they cannot
 * read. RenewThreadIds then gives the copy's threads new ids, while ThreadPersons and CarryPersons
 * bring the people named into another workbook. Ids are compared in upper case, whatever their
 * case in the file.
 */
#include "engine/model/kept_threads.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/core/parts_and_relationships.h"
#include "engine/core/tbn_strings.h"
#include "engine/model/kept_package_parts.h"
#include "engine/model/sheet_guid.h"
#include "engine/model/xlsx_sheet_keep.h"

namespace tabulon {

namespace {

// Given to a persons part that CarryPersons makes; an existing part is recognized by the ending of
// its relationship type alone.
constexpr char16_t kPersonsRelType[] = u"http://schemas.microsoft.com/office/2017/10/relationships/person";
constexpr char16_t kPersonsContentType[] = u"application/vnd.ms-excel.person+xml";
// "{" 8-4-4-4-12 hexadecimal digits "}".
constexpr std::size_t kGuidLength = 38;

// Changes ASCII letters only and does not depend on the locale, so the bytes of multi-byte UTF-8
// characters pass through as they are.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool IsGuidAt(std::string_view text, std::size_t at) {
  // The length test comes first and keeps the indexing below inside the text.
  if (at + kGuidLength > text.size() || text[at] != '{' || text[at + kGuidLength - 1] != '}') return false;
  for (std::size_t i = 1; i + 1 < kGuidLength; ++i) {
    const char c = text[at + i];
    // Counted from the opening brace: eight digits fill offsets 1 to 8, so the hyphens fall at 9,
    // 14, 19 and 24, and the last twelve digits fill 25 to 36 before the closing brace at 37.
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool IsGuid(std::string_view text) { return text.size() == kGuidLength && IsGuidAt(text, 0); }

// A start tag: '<' to past '>', its element's prefix ("x:" or none), and its attributes by their
// names as written.
struct TTag {
  // Byte offsets into the scanned text; they hold only until that text is edited.
  std::size_t Start = 0, End = 0;
  std::string Prefix;
  bool Empty = false;
  std::map<std::string, std::string> Attributes;

  // A missing attribute and an empty one both give an empty string; a caller that must tell them
  // apart looks in Attributes itself.
  std::string Attribute(const std::string& name) const {
    const auto found = Attributes.find(name);
    return found == Attributes.end() ? std::string() : found->second;
  }
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The start tags of the elements of that local name, in file order; markup inside comments,
// CDATA sections and processing instructions is not looked at.
std::vector<TTag> StartTags(std::string_view text, std::string_view localName) {
  std::vector<TTag> tags;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at);
    // Moves to the closing mark, or to the end of the text when there is none, which also ends the
    // outer search.
    const auto skipTo = [&](std::string_view end) {
      const std::size_t stop = text.find(end, at);
      at = stop == std::string_view::npos ? text.size() : stop;
    };
    if (rest.starts_with("<!--")) {
      skipTo("-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      skipTo("]]>");
      continue;
    }
    if (rest.starts_with("<?") || rest.starts_with("<!") || rest.starts_with("</")) continue;
    std::size_t i = at + 1;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '/' && text[i] != '>') ++i;
    const std::string_view name = text.substr(at + 1, i - at - 1);
    const std::size_t colon = name.find(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    TTag tag;
    tag.Start = at;
    tag.Prefix =
        std::string(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon + 1));
    // The attributes, read for every tag: a quoted ">" would end the tag early otherwise.
    while (i < text.size() && text[i] != '>') {
      if (IsSpace(text[i]) || text[i] == '/') {
        // Stays set when the slash stands right before the closing '>'; a space or a quoted value
        // after it clears it again. Slashes inside quoted values never get here, as the value is
        // passed over whole.
        tag.Empty = text[i] == '/';
        ++i;
        continue;
      }
      const std::size_t nameStart = i;
      while (i < text.size() && !IsSpace(text[i]) && text[i] != '=' && text[i] != '>') ++i;
      const std::string attribute(text.substr(nameStart, i - nameStart));
      while (i < text.size() && (IsSpace(text[i]) || text[i] == '=')) ++i;
      // An attribute without a quoted value is not recorded, and reading goes on from the current
      // character.
      if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) continue;
      const std::size_t close = text.find(text[i], i + 1);
      // With no closing quote the end of the tag cannot be told, so the scan stops and returns the
      // tags gathered so far, without this one.
      if (close == std::string_view::npos) return tags;
      tag.Attributes[attribute] = std::string(text.substr(i + 1, close - i - 1));
      tag.Empty = false;
      i = close + 1;
    }
    tag.End = std::min(i + 1, text.size());
    // The loop searches from at + 1, so the next search starts right at the tag's end.
    at = tag.End - 1;
    if (local == localName) tags.push_back(std::move(tag));
  }
  return tags;
}

// Where the element of the start tag ends: past its end tag, or the tag's end for an empty one;
// npos without an end tag.
std::size_t ElementEnd(std::string_view text, const TTag& tag, std::string_view localName) {
  if (tag.Empty) return tag.End;
  const std::string close = "</" + tag.Prefix + std::string(localName);
  for (std::size_t at = text.find(close, tag.End); at != std::string_view::npos;
       at = text.find(close, at + 1)) {
    std::size_t i = at + close.size();
    while (i < text.size() && IsSpace(text[i])) ++i;
    // Only spaces may stand between the name and '>'. This keeps "</personList>" from closing a
    // person: it begins with "</person" too, but an 'L' follows, and the search goes on.
    if (i < text.size() && text[i] == '>') return i + 1;
  }
  return std::string_view::npos;
}

std::string PartText(const TPartsAndRelationships& tree) {
  return tree.Data == nullptr ? std::string() : std::string(tree.Data->begin(), tree.Data->end());
}

// Puts a new buffer in place instead of changing the old one, so another tree that shares the old
// bytes keeps them unchanged.
void SetPartText(TPartsAndRelationships& tree, const std::string& text) {
  tree.Data = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// The first non-empty persons part, or null when parts is null or has none. The pointer stays
// owned by WorkbookParts.
const TPartsAndRelationships* PersonsTree(const TKeptPackageParts* parts) {
  if (parts == nullptr) return nullptr;
  for (const auto& tree : parts->WorkbookParts)
    if (tree != nullptr && !tree->IsEmpty() && IsKeptPersons(*tree)) return tree.get();
  return nullptr;
}

struct TPerson {
  // The whole element from '<' to past its end, so that it can be cut out or copied as one span.
  std::size_t Start = 0, End = 0;
  std::string Id;  // upper case
};

// The persons part's people; none when an element has no end.
bool ReadPersons(std::string_view text, std::vector<TPerson>& persons) {
  for (const TTag& tag : StartTags(text, "person")) {
    const std::size_t end = ElementEnd(text, tag, "person");
    if (end == std::string_view::npos) return false;
    persons.push_back({tag.Start, end, Upper(tag.Attribute("id"))});
  }
  return true;
}

// The persons part's list element; none when it is missing or has no end.
bool ListElement(std::string_view text, TTag& list, std::size_t& end) {
  const std::vector<TTag> lists = StartTags(text, "personList");
  // More than one list is refused as well, since there would be no telling which should take new
  // people.
  if (lists.size() != 1) return false;
  list = lists.front();
  end = ElementEnd(text, list, "personList");
  return end != std::string_view::npos;
}

// The threads of the kept parts and their replies and mentions: their ids and the people named.
struct TThreads {
  std::vector<std::string> Ids;  // as written
  std::vector<std::string> Parents;
  std::set<std::string> Persons;  // upper case
};

TThreads ReadThreads(const TXlsxSheetKeep& keep) {
  TThreads threads;
  for (const auto& tree : keep.Parts) {
    if (tree == nullptr || !IsKeptThreads(*tree)) continue;
    const std::string text = PartText(*tree);
    for (const TTag& tag : StartTags(text, "threadedComment")) {
      // A missing id is stored as an empty string, which ThreadsCopyRefusal then turns down as no
      // GUID.
      threads.Ids.push_back(tag.Attribute("id"));
      // Only replies have a parentId; storing an empty one for the others would make them look
      // like replies to an unknown comment.
      if (tag.Attributes.count("parentId") > 0) threads.Parents.push_back(tag.Attribute("parentId"));
      threads.Persons.insert(Upper(tag.Attribute("personId")));
    }
    for (const TTag& tag : StartTags(text, "mention")) {
      threads.Ids.push_back(tag.Attribute("mentionId"));
      threads.Persons.insert(Upper(tag.Attribute("mentionpersonId")));
    }
  }
  return threads;
}

// The text with every GUID that ids holds (in upper case) replaced by its new one.
std::string WithGuidsReplaced(const std::string& text, const std::map<std::string, std::string>& ids) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  // Example: in "tc={...}" the brace is at 3, so "tc=" is copied, the new id is appended and
  // copied becomes 3 + 38 = 41. The search then resumes at 41, past the old id. GUIDs that ids
  // does not hold, such as those of people, stay as they are.
  for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
    if (!IsGuidAt(text, at)) continue;
    const auto found = ids.find(Upper(std::string_view(text).substr(at, kGuidLength)));
    if (found == ids.end()) continue;
    out.append(text, copied, at - copied);
    out += found->second;
    copied = at + kGuidLength;
    at = copied - 1;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string NewId() {
  std::u16string id = GuidToStringB(NewSheetGuid());
  // The text of a GUID is plain ASCII, so narrowing it character by character loses nothing.
  std::string ascii(id.begin(), id.end());
  return Upper(ascii);
}

}  // namespace

bool IsKeptThreads(const TPartsAndRelationships& tree) {
  return EndsWith(tree.Relationship.Type, u"/threadedComment");
}

bool IsKeptPersons(const TPartsAndRelationships& tree) {
  return EndsWith(tree.Relationship.Type, u"/person");
}

std::u16string ThreadsCopyRefusal(const TXlsxSheetKeep& keep, const TKeptPackageParts* parts,
                                  bool intoAnotherWorkbook) {
  if (std::none_of(keep.Parts.begin(), keep.Parts.end(),
                   [](const auto& tree) { return tree != nullptr && IsKeptThreads(*tree); }))
    return {};
  for (const auto& tree : keep.Parts)
    if (tree != nullptr && IsKeptThreads(*tree) && tree->Children != nullptr && !tree->Children->empty())
      return u"Copying a sheet whose threaded comments relate other parts is not supported yet.";
  // RenewThreadIds maps old ids to new ones, so two elements sharing an id would share the new one
  // too. The comparison ignores case because the map does.
  const TThreads threads = ReadThreads(keep);
  std::set<std::string> ids;
  for (const std::string& id : threads.Ids)
    if (!IsGuid(id) || !ids.insert(Upper(id)).second)
      return u"Copying a sheet whose threaded comments lack ids of their own is not supported yet.";
  // A reply whose parent is not among the ids would keep pointing to the old id after the renewal.
  for (const std::string& parent : threads.Parents)
    if (ids.count(Upper(parent)) == 0)
      return u"Copying a sheet whose threaded replies answer no comment of the sheet is not supported yet.";
  // Within one workbook the copy uses the same persons part, so the people need no check.
  if (!intoAnotherWorkbook) return {};
  // The people go with the copy into the other workbook's persons part.
  const TPartsAndRelationships* persons = PersonsTree(parts);
  std::vector<TPerson> people;
  if (persons != nullptr && !ReadPersons(PartText(*persons), people))
    return u"Copying threaded comments into another workbook is not supported when the persons part of "
           u"theirs "
           u"cannot be read.";
  // Both sides are in upper case. A thread that names nobody passes, while without a persons part
  // any named person leads to a refusal.
  for (const std::string& id : threads.Persons)
    if (!id.empty() &&
        std::none_of(people.begin(), people.end(), [&](const TPerson& p) { return p.Id == id; }))
      return u"Copying threaded comments into another workbook is not supported when a person they name is "
             u"missing from the persons part of theirs.";
  return {};
}

std::u16string PersonsCarryRefusal(const TKeptPackageParts* parts, const TKeptPackageParts* from) {
  const TPartsAndRelationships* persons = PersonsTree(parts);
  const TPartsAndRelationships* source = PersonsTree(from);
  // With no persons part in the target, CarryPersons builds one from the source's text, prefixes
  // included, so nothing can clash.
  if (persons == nullptr || source == nullptr) return {};
  const std::string text = PartText(*persons);
  std::vector<TPerson> people;
  TTag list;
  std::size_t end = 0;
  if (!ReadPersons(text, people) || !ListElement(text, list, end))
    return u"Copying threaded comments into this workbook is not supported: its persons part cannot be read.";
  // The people are copied as written, their element's prefix with them.
  const std::string sourceText = PartText(*source);
  // Looks at all people of the source, also those the threads do not name. A person written as
  // "x:person" cannot go into a list written without "x:", where that prefix may not be declared.
  for (const TTag& tag : StartTags(sourceText, "person"))
    if (tag.Prefix != list.Prefix)
      return u"Copying threaded comments into this workbook is not supported: its persons part is written "
             u"with "
             u"other prefixes.";
  return {};
}

// The ids come back in upper case, the form CarryPersons compares them in.
std::set<std::string> ThreadPersons(const TXlsxSheetKeep& keep) {
  std::set<std::string> persons = ReadThreads(keep).Persons;
  // Threads without a personId leave an empty id here, which would otherwise match a person
  // element that has no id.
  persons.erase(std::string());
  return persons;
}

std::map<std::u16string, std::u16string> RenewThreadIds(TXlsxSheetKeep& keep) {
  std::map<std::string, std::string> ids;
  // An id that is no GUID gets no replacement, and a repeated one keeps the first new id it was
  // given.
  for (const std::string& id : ReadThreads(keep).Ids)
    if (IsGuid(id)) ids.emplace(Upper(id), NewId());
  if (ids.empty()) return {};
  for (const auto& tree : keep.Parts) {
    // The notes name their threads by their authors ("tc={id}") and their own ids.
    if (tree == nullptr || (!IsKeptThreads(*tree) && !EndsWith(tree->Relationship.Type, u"/comments")))
      continue;
    const std::string text = PartText(*tree);
    // Replies follow their parents without extra work, since parentId holds the same GUID and is
    // replaced in the same pass.
    const std::string renewed = WithGuidsReplaced(text, ids);
    if (renewed != text) SetPartText(*tree, renewed);
  }
  std::map<std::u16string, std::u16string> given;
  for (const auto& [old, renewed] : ids)
    given.emplace(std::u16string(old.begin(), old.end()), std::u16string(renewed.begin(), renewed.end()));
  return given;
}

// Expects PersonsCarryRefusal to have passed: when either persons part cannot be read, this
// returns with nothing carried and no message.
void CarryPersons(const TKeptPackageParts& from, std::unique_ptr<TKeptPackageParts>& parts,
                  const std::set<std::string>& ids) {
  const TPartsAndRelationships* source = PersonsTree(&from);
  if (source == nullptr || ids.empty()) return;
  const std::string sourceText = PartText(*source);
  std::vector<TPerson> offered;
  if (!ReadPersons(sourceText, offered)) return;
  const auto named = [&](const TPerson& p) { return ids.count(p.Id) > 0; };
  const TPartsAndRelationships* own = PersonsTree(parts.get());
  if (own == nullptr) {
    // The source's part with only the people named.
    std::string text;
    // Copies the text between the people left out. With an unnamed person at 50 to 100 and a named
    // one at 100 to 150, it takes 0 to 50, moves copied to 100, and the final append takes the
    // rest. This relies on the people being in file order.
    std::size_t copied = 0;
    for (const TPerson& p : offered) {
      if (named(p)) continue;
      text.append(sourceText, copied, p.Start - copied);
      copied = p.End;
    }
    text.append(sourceText, copied, std::string::npos);
    auto tree = std::make_unique<TPartsAndRelationships>();
    tree->PartName = u"/xl/persons/person.xml";
    tree->ContentType = kPersonsContentType;
    tree->Relationship = {u"rId1", u"persons/person.xml", kPersonsRelType, 0};
    SetPartText(*tree, text);
    // The target may have no kept parts at all; the caller's pointer is then filled in.
    if (parts == nullptr) parts = std::make_unique<TKeptPackageParts>();
    parts->WorkbookParts.push_back(std::move(tree));
    return;
  }
  std::string text = PartText(*own);
  std::vector<TPerson> present;
  TTag list;
  std::size_t end = 0;
  if (!ReadPersons(text, present) || !ListElement(text, list, end)) return;
  std::string added;
  for (const TPerson& p : offered) {
    if (!named(p) ||
        std::any_of(present.begin(), present.end(), [&](const TPerson& q) { return q.Id == p.Id; }))
      continue;
    added.append(sourceText, p.Start, p.End - p.Start);
    // Keeps a person that the source lists twice from being added twice. Its offsets belong to the
    // source's text, so only its id may be used from here on.
    present.push_back(p);
  }
  if (added.empty()) return;
  if (list.Empty) {
    // <personList .../> opens to hold them.
    const std::size_t slash = text.rfind('/', list.End - 1);
    // In "<personList/>" the slash is at 11 and End is 13, so the two characters "/>" give way to
    // ">", the people and the end tag.
    text.replace(slash, list.End - slash, ">" + added + "</" + list.Prefix + "personList>");
  } else {
    // end is just past the list's end tag, so the last '<' before it opens that tag, and the new
    // people go in behind those already there.
    text.insert(text.rfind('<', end - 1), added);
  }
  // The kept tree is the workbook's own: changed in place.
  for (const auto& tree : parts->WorkbookParts)
    if (tree.get() == own) SetPartText(*tree, text);
}

}  // namespace tabulon
