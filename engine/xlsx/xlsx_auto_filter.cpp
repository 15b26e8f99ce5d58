/*
 * Converts the filter columns of a sheet between their Open XML elements and the binary autofilter
 * records the model holds. Reading takes each filterColumn as text, parses that text into criteria
 * and encodes them into a record; a column whose criteria don't fit the record is kept as its XML
 * with its column number. Writing gathers both stores, sorts them by column and writes each column
 * once, from decoded criteria or from the kept text. The child readers must leave their element
 * even when they refuse it, as the loops over child elements depend on the reader's position.
 */
#include "engine/xlsx/xlsx_auto_filter.h"
#include "engine/xlsx/xlsx_fragment_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/auto_filter.h"
#include "engine/package/open_xml_reader.h"
#include "engine/package/open_xml_writer.h"
#include "engine/records/auto_filter_criteria.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

namespace tabulon {

namespace {

using Kind = TAutoFilterValueKind;
using Op = TAutoFilterOp;

struct TOpName {
  Op Code;
  const char16_t* Name;
};

// Searched in both directions, by name when reading and by code when writing. An operator missing
// here can't be written, and CanWrite refuses it.
constexpr TOpName kOpNames[] = {
    {Op::Less, u"lessThan"},       {Op::Equal, u"equal"},       {Op::LessOrEqual, u"lessThanOrEqual"},
    {Op::Greater, u"greaterThan"}, {Op::NotEqual, u"notEqual"}, {Op::GreaterOrEqual, u"greaterThanOrEqual"},
};

std::optional<Op> OpOf(const std::u16string& name) {
  // An empty operator name counts as equal, which matches the writer: it leaves the attribute out
  // for Equal.
  if (name.empty()) return Op::Equal;
  for (const TOpName& o : kOpNames)
    if (name == o.Name) return o.Code;
  return std::nullopt;
}

const char16_t* NameOf(Op op) {
  for (const TOpName& o : kOpNames)
    if (o.Code == op) return o.Name;
  return nullptr;
}

// The whole text must be one finite number: "12.5" gives 12.5, while "12a", " 5", "+5" and "inf"
// stay text. Parsing does not depend on the locale.
std::optional<double> NumberOf(const std::u16string& text) {
  const std::string ascii = rtl::Utf16ToUtf8(text);
  double value = 0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (ascii.empty() || error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// A value typed into a custom rule: a number when it reads as one, else a text (wildcards and all).
std::optional<TAutoFilterCondition> TypedCondition(Op op, const std::u16string& value) {
  TAutoFilterCondition c;
  c.Op = op;
  // The rules "is not empty" and "is empty" are written with a blank and an empty value.
  if (op == Op::NotEqual && value == u" ") {
    c.Kind = Kind::NonBlanks;
    return c;
  }
  // Must come before the number and text checks, which would both turn an empty value down.
  if (op == Op::Equal && value.empty()) {
    c.Kind = Kind::Blanks;
    return c;
  }
  if (const std::optional<double> number = NumberOf(value)) {
    c.Kind = Kind::Number;
    c.Number = *number;
    return c;
  }
  // An empty value gets here only with an operator other than equal, such as lessThan, and there
  // is no condition for that. Longer texts than the limit are refused, not cut.
  if (value.empty() || value.size() > TAutoFilterCriteria::kMaxText) return std::nullopt;
  c.Kind = Kind::Text;
  c.Text = value;
  return c;
}

// The values picked from the column's list: at most two, a blank counting as one.
bool ReadFilters(TOpenXmlReader& r, TAutoFilterCriteria& criteria) {
  std::vector<TAutoFilterCondition> picked;
  // A refusal is only noted here, and the children are still read, so that the reader ends up past
  // the element.
  bool ok = !r.HasAttribute(u"calendarType");
  // The blank flag is an attribute, so it is taken while the reader still stands on the start tag,
  // before the loop moves on to the children.
  if (r.GetAttributeAsBool(u"blank", false)) {
    TAutoFilterCondition blank;
    blank.Kind = Kind::Blanks;
    blank.Op = Op::Equal;
    blank.Simple = true;
    picked.push_back(blank);
  }
  ForEachChildElement(r, [&](const std::u16string& name) {
    if (name == u"filter") {
      const std::u16string value = r.GetAttribute(u"val");
      if (value.empty() || value.size() > TAutoFilterCriteria::kMaxText) ok = false;
      TAutoFilterCondition c;
      c.Kind = Kind::Text;
      c.Op = Op::Equal;
      c.Text = value;
      c.Simple = true;
      picked.push_back(c);
    } else {
      // Date groups have no binary form.
      ok = false;
    }
    r.FinishTagAndIgnoreChildren();
  });
  // The criteria have two conditions. Blank plus one value fits; blank plus two values makes
  // three, and the column is then kept as XML.
  if (!ok || picked.empty() || picked.size() > 2) return false;
  // The record keeps the blank second.
  std::stable_sort(picked.begin(), picked.end(),
                   [](const TAutoFilterCondition& a, const TAutoFilterCondition& b) {
                     // True only for a value against a blank, so two values keep their order. The
                     // blank was added first: blank and "A" become "A" and blank.
                     return a.Kind != Kind::Blanks && b.Kind == Kind::Blanks;
                   });
  for (std::size_t i = 0; i < picked.size(); ++i) criteria.Conditions[i] = picked[i];
  criteria.Or = picked.size() == 2;
  return true;
}

bool ReadCustomFilters(TOpenXmlReader& r, TAutoFilterCriteria& criteria) {
  // Without the attribute two rules are joined by or.
  const bool both = r.GetAttributeAsBool(u"and", false);
  std::vector<TAutoFilterCondition> rules;
  bool ok = true;
  ForEachChildElement(r, [&](const std::u16string& name) {
    std::optional<TAutoFilterCondition> c;
    if (name == u"customFilter") {
      if (const std::optional<Op> op = OpOf(r.GetAttribute(u"operator")))
        c = TypedCondition(*op, r.GetAttribute(u"val"));
    }
    if (c) {
      rules.push_back(*c);
    } else {
      ok = false;
    }
    r.FinishTagAndIgnoreChildren();
  });
  if (!ok || rules.empty() || rules.size() > 2) return false;
  for (std::size_t i = 0; i < rules.size(); ++i) criteria.Conditions[i] = rules[i];
  // Or is set only for two rules; a single rule has nothing to join.
  criteria.Or = rules.size() == 2 && !both;
  return true;
}

bool ReadTop10(TOpenXmlReader& r, TAutoFilterCriteria& criteria) {
  const double count = r.GetAttributeAsDouble(u"val", 10);
  // Only whole counts from 1 to the limit pass: 10 does, 10.5 does not. NaN passes both range
  // checks but is refused by the last one, as it is unequal to itself.
  if (count < 1 || count > TAutoFilterCriteria::kMaxTopCount || count != std::floor(count)) {
    r.FinishTagAndIgnoreChildren();
    return false;
  }
  criteria.TopN = true;
  criteria.Top = r.GetAttributeAsBool(u"top", true);
  criteria.Percent = r.GetAttributeAsBool(u"percent", false);
  criteria.TopCount = static_cast<std::int32_t>(count);
  // The optional threshold takes the first condition, which is free because a top 10 filter has no
  // rules of its own. WriteCriteria reads it back from there.
  if (r.HasAttribute(u"filterVal")) {
    TAutoFilterCondition& threshold = criteria.Conditions[0];
    threshold.Kind = Kind::Number;
    threshold.Op = criteria.Top ? Op::GreaterOrEqual : Op::LessOrEqual;
    threshold.Number = r.GetAttributeAsDouble(u"filterVal", 0);
  }
  r.FinishTagAndIgnoreChildren();
  return true;
}

// The criteria of one filterColumn element, when the record can hold them.
std::optional<TAutoFilterCriteria> CriteriaOf(const std::u16string& xml) {
  TXmlFragmentReader fragment(xml);
  TOpenXmlReader& r = fragment.Reader();
  TAutoFilterCriteria criteria;
  criteria.Column = r.GetAttributeAsInt(u"colId", -1);
  // A hidden button belongs to the drop-down object, which says nothing of it.
  if (criteria.Column < 0 || criteria.Column > 0xFFFF || r.GetAttributeAsBool(u"hiddenButton", false) ||
      !r.GetAttributeAsBool(u"showButton", true))
    return std::nullopt;
  // Counts the child elements of any name. Exactly one is accepted, since two kinds of filter
  // would write over the same criteria.
  std::int32_t rules = 0;
  bool ok = true;
  ForEachChildElement(r, [&](const std::u16string& name) {
    ++rules;
    // Each reader leaves its element, whatever it makes of it.
    if (name == u"filters") {
      // The reader stands left of && so that it runs even after an earlier failure; the other way
      // round its element would not be left.
      ok = ReadFilters(r, criteria) && ok;
    } else if (name == u"customFilters") {
      ok = ReadCustomFilters(r, criteria) && ok;
    } else if (name == u"top10") {
      ok = ReadTop10(r, criteria) && ok;
    } else {
      ok = false;
      r.FinishTagAndIgnoreChildren();
    }
  });
  // Only a trial: encoding shows whether the record can hold the criteria, and the bytes are
  // dropped. The caller encodes again for the record itself.
  std::vector<std::uint8_t> body;
  if (!ok || rules != 1 || !criteria.Encode(body)) return std::nullopt;
  return criteria;
}

// The column number in a kept filterColumn's start tag takes the column it filters now.
std::u16string WithColumn(const std::u16string& xml, std::int32_t column) {
  // Only the start tag is searched, so a colId deeper in the element stays as it is. With column
  // 5, colId="2" becomes colId="5"; a tag without a quoted colId comes back unchanged.
  const std::size_t tagEnd = xml.find(u'>');
  const std::size_t at = xml.find(u"colId");
  if (at == std::u16string::npos || at > tagEnd) return xml;
  const std::size_t open = xml.find_first_of(u"\"'", at);
  if (open == std::u16string::npos || open > tagEnd) return xml;
  // The closing quote must be of the same kind as the opening one.
  const std::size_t close = xml.find(xml[open], open + 1);
  if (close == std::u16string::npos || close > tagEnd) return xml;
  return xml.substr(0, open + 1) + rtl::Utf8ToUtf16(std::to_string(column)) + xml.substr(close);
}

void WriteValue(TOpenXmlWriter& w, const TAutoFilterCondition& c) {
  if (c.Kind == Kind::Number) {
    w.WriteAtt(u"val", c.Number);
  } else {
    w.WriteAtt(u"val", std::u16string_view(c.Text));
  }
}

bool Used(const TAutoFilterCondition& c) { return c.Kind != Kind::None; }

// False when the criteria have no Open XML form (a boolean or error value).
bool CanWrite(const TAutoFilterCriteria& criteria) {
  for (const TAutoFilterCondition& c : criteria.Conditions)
    if (c.Kind == Kind::BoolOrError || (Used(c) && NameOf(c.Op) == nullptr)) return false;
  // Criteria with no top 10 and no used condition would give an empty filterColumn, so they are
  // refused too.
  return criteria.TopN || Used(criteria.Conditions[0]) || Used(criteria.Conditions[1]);
}

// Call only after CanWrite has accepted the criteria: the operator name is used below without a
// null check.
void WriteCriteria(TOpenXmlWriter& w, const TAutoFilterCriteria& criteria) {
  w.WriteStartElement(u"filterColumn", false);
  w.WriteAtt(u"colId", criteria.Column);
  const auto& [first, second] = criteria.Conditions;
  // True when each used condition is a plain equality that a list of picked values can express.
  const bool picked =
      std::all_of(criteria.Conditions.begin(), criteria.Conditions.end(), [](const TAutoFilterCondition& c) {
        return !Used(c) || (c.Simple && c.Op == Op::Equal &&
                            (c.Kind == Kind::Text || c.Kind == Kind::Number || c.Kind == Kind::Blanks));
      });
  // Tested first because the first condition is here a threshold, not a rule.
  if (criteria.TopN) {
    w.WriteStartElement(u"top10", false);
    w.WriteAtt(u"top", criteria.Top, true);
    w.WriteAtt(u"percent", criteria.Percent, false);
    w.WriteAtt(u"val", criteria.TopCount);
    if (first.Kind == Kind::Number) w.WriteAtt(u"filterVal", first.Number);
    w.WriteEndElement();
  } else if (picked && (criteria.Or || !Used(first) || !Used(second))) {
    // Values in a list are alternatives, so two conditions joined by and don't come here but go
    // out as custom rules.
    w.WriteStartElement(u"filters", false);
    const bool blank = first.Kind == Kind::Blanks || second.Kind == Kind::Blanks;
    w.WriteAtt(u"blank", blank, false);
    for (const TAutoFilterCondition& c : criteria.Conditions) {
      if (!Used(c) || c.Kind == Kind::Blanks) continue;
      w.WriteStartElement(u"filter", false);
      WriteValue(w, c);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  } else {
    w.WriteStartElement(u"customFilters", false);
    const bool two = Used(first) && Used(second);
    w.WriteAtt(u"and", two && !criteria.Or, false);
    for (const TAutoFilterCondition& c : criteria.Conditions) {
      if (!Used(c)) continue;
      w.WriteStartElement(u"customFilter", false);
      if (c.Op != Op::Equal) w.WriteAtt(u"operator", std::u16string_view(NameOf(c.Op)));
      // Blanks and non-blanks carry no text of their own; they are written with the same values
      // TypedCondition recognises.
      if (c.Kind == Kind::NonBlanks) {
        w.WriteAtt(u"val", std::u16string_view(u" "));
      } else if (c.Kind == Kind::Blanks) {
        w.WriteAtt(u"val", std::u16string_view(u""));
      } else {
        WriteValue(w, c);
      }
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace

void ReadXlsxAutoFilter(TOpenXmlReader& r, TAutoFilter& filter) {
  ForEachChildElement(r, [&](const std::u16string& name) {
    if (name != u"filterColumn") {
      TFutureStorage::Add(filter.FutureStorage, std::make_unique<TFutureStorageRecord>(r.GetXml()));
      return;
    }
    // Taken from the element itself, as the number is also needed when no criteria come out of it.
    const std::int32_t column = r.GetAttributeAsInt(u"colId", -1);
    std::u16string xml = r.GetXml();
    std::vector<std::uint8_t> body;
    const std::optional<TAutoFilterCriteria> criteria = CriteriaOf(xml);
    if (criteria && criteria->Encode(body)) {
      filter.AddFilter(std::make_unique<TAutoFilterRecord>(kAutoFilterId, std::move(body)));
    } else if (column >= 0) {
      // Only numbers from zero up are kept: the writer sorts by them and uses -1 for "no column
      // yet".
      TFutureStorage::Add(filter.FutureStorage,
                          std::make_unique<TKeptFilterColumnRecord>(std::move(xml), column));
    }
  });
}

// A record that can't be decoded or written is skipped and reported through leftOut, which may be
// empty.
void WriteXlsxAutoFilterChildren(TOpenXmlWriter& w, const TAutoFilter& filter,
                                 const std::function<void(std::u16string_view)>& leftOut) {
  // Written in column order, whichever store holds a column.
  struct TColumn {
    std::int32_t Column;
    std::optional<TAutoFilterCriteria> Criteria;
    // Points into the filter's own record, so the filter must not change while the list is in use.
    // Null when Criteria is set.
    const std::u16string* Kept;
  };
  std::vector<TColumn> columns;
  for (std::int32_t i = 0; i < filter.Filters->Get_Count(); ++i) {
    const auto* record = dynamic_cast<const TxBaseRecord*>(filter.Filters->Get_Item(i));
    if (record == nullptr || record->Id != kAutoFilterId) continue;
    std::optional<TAutoFilterCriteria> criteria = TAutoFilterCriteria::Decode(record->Data);
    if (!criteria || !CanWrite(*criteria)) {
      if (leftOut) leftOut(u"the autofilter criteria");
      continue;
    }
    // Braces evaluate from left to right, so the column is read before the criteria are moved
    // away.
    columns.push_back({criteria->Column, std::move(criteria), nullptr});
  }
  std::vector<const TFutureStorageRecord*> rest;
  if (filter.FutureStorage != nullptr) {
    for (std::int32_t i = 0; i < filter.FutureStorage->Get_Count(); ++i) {
      const TFutureStorageRecord* item = filter.FutureStorage->Get_Item(i);
      if (const auto* kept = dynamic_cast<const TKeptFilterColumnRecord*>(item)) {
        columns.push_back({kept->Column, std::nullopt, &kept->Xml});
      } else {
        rest.push_back(item);
      }
    }
  }
  // Stable, and the records were added before the kept elements: if both stores hold column 3, the
  // record comes first and the kept XML is dropped below.
  std::stable_sort(columns.begin(), columns.end(),
                   [](const TColumn& a, const TColumn& b) { return a.Column < b.Column; });
  std::int32_t last = -1;
  for (const TColumn& c : columns) {
    // One filterColumn per column.
    if (c.Column == last) continue;
    last = c.Column;
    if (c.Criteria) {
      WriteCriteria(w, *c.Criteria);
    } else {
      // The kept text may still carry the number it was read with, so the current one is put in.
      w.WriteRaw(WithColumn(*c.Kept, c.Column));
    }
  }
  // The other children go after the columns, in the order they were stored.
  for (const TFutureStorageRecord* item : rest) w.WriteRaw(item->Xml);
}

}  // namespace tabulon
