/*
 * Hashes and joins text, moves the text fields of a parsed transaction among each other and
 * reduces a bank memo to the payee it names. No function keeps state between calls. The hash and
 * join forms that return a string wrap the ones that fill a result argument.
 */
#include "app/statement/text_utils.h"

#include "app/statement/date_helper.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/text_case.h"
#include "platform/rtl/ustring.h"

void FNV1aHash(std::u16string_view s, std::u16string& result) {
  std::uint32_t h = 2166136261u;
  for (unsigned char b : rtl::Utf16ToUtf8(s)) {
    h ^= b;
    // The xor has to come before this multiplication: that order makes it FNV-1a, not FNV-1. The
    // product wraps modulo 2^32, as the hash requires.
    h *= 16777619u;
  }
  // Widened to 64 bits so that a hash above 2147483647 does not turn negative; empty text gives
  // 2166136261.
  result = rtl::IntToStr(static_cast<std::int64_t>(h));
}

std::u16string FNV1aHash(std::u16string_view s) {
  std::u16string r;
  FNV1aHash(s, r);
  return r;
}

int mymaxint(int a, int b) { return b > a ? b : a; }

// Unlike with ?:, the caller evaluates both texts before the choice is made, so neither may rely
// on condition.
std::u16string iif(bool condition, std::u16string_view a, std::u16string_view b) {
  return std::u16string(condition ? a : b);
}

void join(std::u16string_view separator, const std::vector<std::u16string>& list, TTextConverter converter,
          std::u16string& result) {
  // Cleared before list is read, so result must not be one of the items.
  result.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) result.append(separator);
    result.append(converter ? converter(list[i]) : list[i]);
  }
}

std::u16string join(std::u16string_view separator, const std::vector<std::u16string>& list,
                    TTextConverter converter) {
  std::u16string r;
  join(separator, list, converter, r);
  return r;
}

void RemapTransaction(TParsedTransaction* T, std::uint8_t PayeeAs, std::uint8_t MemoAs, std::uint8_t CheckAs,
                      std::uint8_t CategoryAs) {
  // Nothing to move (the usual case): no copies of the four texts.
  if (!T || (PayeeAs == 0 && MemoAs == 0 && CheckAs == 0 && CategoryAs == 0)) return;
  const std::u16string check(T->CheckNum()), memo(T->Memo()), payee(T->Payee()), category(T->RawCategory());
  // Returns false when the selector means unchanged, and the setter is then skipped; v may still
  // hold the previous field's text. With PayeeAs 2 and MemoAs 3, payee gets the old memo and memo
  // the old payee.
  auto pick = [&](std::uint8_t selector, std::u16string& out) {
    switch (selector) {
      case 1:
        out = check;
        return true;
      case 2:
        out = memo;
        return true;
      case 3:
        out = payee;
        return true;
      case 4:
        out = category;
        return true;
      case 5:
        out.clear();
        return true;
      default:
        return false;
    }
  };
  std::u16string v;
  if (pick(PayeeAs, v)) T->SetPayee(v);
  if (pick(MemoAs, v)) T->SetMemo(v);
  if (pick(CheckAs, v)) T->SetCheckNum(v);
  if (pick(CategoryAs, v)) T->SetRawCategory(v);
}

std::u16string CleanupMemoForPayee(std::u16string_view memo) {
  static constexpr std::u16string_view kBoilerplate[] = {u"On-line Banking bill payment to",
                                                         u"DIRECT DEBIT PAYMENT TO",
                                                         u"BILL PAYMENT TO",
                                                         u"TRANSFER REFERENCE",
                                                         u"CARD PAYMENT TO",
                                                         u"BILL PAYMENT VIA FASTER PAYMENT TO",
                                                         u"Direct Debit to",
                                                         u"Credit Payment to",
                                                         u"Debit Card Purchase at",
                                                         u"Debit Card Purchase,",
                                                         u"Online Bill Payment,",
                                                         u"^"};
  std::u16string s(memo);
  for (auto phrase : kBoilerplate) s = stmt::ReplaceText(s, phrase, u"", true);
  // A blank instead of nothing keeps words apart: ACME#12 becomes ACME 12.
  s = stmt::ReplaceAll(s, u"#", u" ");
  s = rtl::Trim(s);

  // A leading date word (20200115 ACME) and a trailing ten-character date (ACME 12/31/2020) go.
  const std::size_t blank = s.find(u' ');
  // The first word must have at least eight characters to be tried as a date, so a short number in
  // front of a name stays.
  if (blank != std::u16string::npos && blank + 1 > 8 && TDateHelper::IsDate(s.substr(0, blank), false))
    s = s.substr(blank + 1);
  // ACME 12/31/2020 has 15 characters: the blank is at 4, the date is the last ten, and four
  // characters remain.
  if (s.size() > 11 && s[s.size() - 11] == u' ' && TDateHelper::IsDate(s.substr(s.size() - 10), false))
    s = s.substr(0, s.size() - 11);
  return rtl::Trim(s);
}
