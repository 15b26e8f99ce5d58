/*
 * Turns the criteria for one column into a record body and back. Encode fills the fixed 24 bytes
 * and then appends the text of each text condition, first condition first; Decode walks the same
 * layout with one running offset for those texts. Both rely on the same offsets and option bits,
 * so a layout change must be made on both sides. Encode reports unusable text with false, and
 * Decode answers a short body, an unknown kind or a truncated text with nullopt.
 */
#include "engine/records/auto_filter_criteria.h"

#include <algorithm>
#include <cstring>

namespace tabulon {

namespace {

// Column, option word, then two 10-byte conditions; the texts follow.
constexpr std::size_t kFixedSize = 24;
// Each condition is a kind byte, an operator byte and eight value bytes, so they fill 4 to 13 and
// 14 to 23.
constexpr std::size_t kConditionAt[2] = {4, 14};

constexpr std::uint16_t kOrJoin = 0x0001;
constexpr std::uint16_t kSimple[2] = {0x0004, 0x0008};
constexpr std::uint16_t kTopN = 0x0010;
constexpr std::uint16_t kTop = 0x0020;
constexpr std::uint16_t kPercent = 0x0040;
// The count sits above the flags: top 10 items gives 10 << 7 | 0x20 | 0x10 = 0x530, and 0x530 >> 7
// gives 10 again.
constexpr int kTopCountShift = 7;

// One character above 0xFF makes the whole text two bytes per character; otherwise the low bytes
// alone lose nothing.
bool NeedsWide(const std::u16string& text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
}

void PutWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::uint16_t Word(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Decode calls this before casting the byte, so its switch only sees kinds listed here.
bool KnownKind(std::uint8_t kind) {
  switch (static_cast<TAutoFilterValueKind>(kind)) {
    case TAutoFilterValueKind::None:
    case TAutoFilterValueKind::Number:
    case TAutoFilterValueKind::Text:
    case TAutoFilterValueKind::BoolOrError:
    case TAutoFilterValueKind::Blanks:
    case TAutoFilterValueKind::NonBlanks:
      return true;
  }
  return false;
}

}  // namespace

bool TAutoFilterCriteria::Encode(std::vector<std::uint8_t>& body) const {
  // Checked before the body is touched, so a false result leaves the caller's bytes as they were.
  for (const TAutoFilterCondition& c : Conditions)
    if (c.Kind == TAutoFilterValueKind::Text && (c.Text.empty() || c.Text.size() > kMaxText)) return false;
  body.assign(kFixedSize, 0);
  PutWord(body, 0, static_cast<std::uint16_t>(Column));
  std::uint16_t options = Or ? kOrJoin : 0;
  for (int i = 0; i < 2; ++i)
    if (Conditions[i].Simple) options |= kSimple[i];
  if (TopN) {
    options |= kTopN;
    if (Top) options |= kTop;
    if (Percent) options |= kPercent;
    options |= static_cast<std::uint16_t>(std::clamp(TopCount, 1, kMaxTopCount) << kTopCountShift);
  }
  PutWord(body, 2, options);
  for (int i = 0; i < 2; ++i) {
    const TAutoFilterCondition& c = Conditions[i];
    const std::size_t at = kConditionAt[i];
    body[at] = static_cast<std::uint8_t>(c.Kind);
    body[at + 1] = static_cast<std::uint8_t>(c.Op);
    switch (c.Kind) {
      case TAutoFilterValueKind::Number:
        std::memcpy(&body[at + 2], &c.Number, sizeof(double));
        break;
      case TAutoFilterValueKind::Text:
        // Only the length goes here, in one byte; the limit checked at the top bounds it. The
        // characters follow the fixed part.
        body[at + 6] = static_cast<std::uint8_t>(c.Text.size());
        // The comparison is by text.
        body[at + 7] = 1;
        break;
      case TAutoFilterValueKind::BoolOrError:
        body[at + 2] = c.BoolOrError;
        body[at + 3] = c.IsError ? 1 : 0;
        break;
      // The other kinds carry no value, and their eight bytes stay zero from the assign.
      default:
        break;
    }
  }
  for (const TAutoFilterCondition& c : Conditions) {
    if (c.Kind != TAutoFilterValueKind::Text) continue;
    const bool wide = NeedsWide(c.Text);
    body.push_back(wide ? 1 : 0);
    for (const char16_t ch : c.Text) {
      body.push_back(static_cast<std::uint8_t>(ch & 0xFF));
      if (wide) body.push_back(static_cast<std::uint8_t>(ch >> 8));
    }
  }
  return true;
}

std::optional<TAutoFilterCriteria> TAutoFilterCriteria::Decode(const std::vector<std::uint8_t>& body) {
  if (body.size() < kFixedSize) return std::nullopt;
  TAutoFilterCriteria r;
  r.Column = Word(body, 0);
  const std::uint16_t options = Word(body, 2);
  // Both low bits are compared, so only the value 1 means "or"; 0, 2 and 3 do not.
  r.Or = (options & 3) == kOrJoin;
  r.TopN = (options & kTopN) != 0;
  if (r.TopN) {
    r.Top = (options & kTop) != 0;
    r.Percent = (options & kPercent) != 0;
    r.TopCount = options >> kTopCountShift;
  }
  // Shared by both conditions: the second text starts where the first ended.
  std::size_t next = kFixedSize;
  for (int i = 0; i < 2; ++i) {
    TAutoFilterCondition& c = r.Conditions[i];
    const std::size_t at = kConditionAt[i];
    if (!KnownKind(body[at])) return std::nullopt;
    c.Kind = static_cast<TAutoFilterValueKind>(body[at]);
    c.Op = static_cast<TAutoFilterOp>(body[at + 1]);
    c.Simple = (options & kSimple[i]) != 0;
    switch (c.Kind) {
      case TAutoFilterValueKind::Number:
        std::memcpy(&c.Number, &body[at + 2], sizeof(double));
        break;
      case TAutoFilterValueKind::BoolOrError:
        c.BoolOrError = body[at + 2];
        c.IsError = body[at + 3] != 0;
        break;
      case TAutoFilterValueKind::Text: {
        const std::size_t count = body[at + 6];
        if (next >= body.size()) return std::nullopt;
        const bool wide = (body[next++] & 1) != 0;
        // The count is in characters, so 5 wide ones need 10 bytes. The check above keeps next
        // within the body, so the subtraction cannot wrap.
        if (body.size() - next < count * (wide ? 2 : 1)) return std::nullopt;
        for (std::size_t k = 0; k < count; ++k) {
          c.Text.push_back(wide ? static_cast<char16_t>(body[next] | (body[next + 1] << 8))
                                : static_cast<char16_t>(body[next]));
          next += wide ? 2 : 1;
        }
        break;
      }
      default:
        break;
    }
  }
  return r;
}

}  // namespace tabulon
