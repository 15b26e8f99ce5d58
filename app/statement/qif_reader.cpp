#include "app/statement/qif_reader.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "app/statement/convert_amount.h"
#include "app/statement/date_helper.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_category.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/security.h"
#include "app/statement/text_utils.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

namespace {

struct RemapOptions {
  std::uint8_t PayeeAs = 0, MemoAs = 0, CheckAs = 0, CategoryAs = 0;
};
RemapOptions& Remap() {
  static RemapOptions options;
  return options;
}

enum Section : int {
  secNone = 0,
  secAccount = 1,
  secTransactions = 2,
  secCategories = 3,
  secMemorized = 4,
  secClass = 5,
  secTag = 6,
  secPrices = 7,
  secBudget = 8,
  secInvItem = 9,
  secTemplate = 10,
  secAccountList = 11,
  secSecurities = 12,
};

constexpr char16_t kMemorizedFileName[] = u"Memorized(Internal)";
// How often a call may change the date layout it assumes.
constexpr int kMaxLayoutChanges = 2;

bool IsBlank(char16_t c) { return c <= u' '; }

std::u16string_view TrimView(std::u16string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One line split as getQIFValue splits it, as views into the line (no copies while reading).
struct TagView {
  std::u16string_view Tag, Key, Value, Text;
};

TagView SplitTag(std::u16string_view line) {
  TagView r;
  std::u16string_view s = TrimView(line);
  if (!s.empty() && s.front() == u'"') {
    s.remove_prefix(1);
    if (!s.empty() && s.back() == u'"') s.remove_suffix(1);
  }
  if (s.empty()) return r;
  const std::size_t tagLength = (s.front() == u'K') ? std::min<std::size_t>(2, s.size()) : 1;
  r.Tag = s.substr(0, tagLength);
  r.Text = s.substr(tagLength);
  r.Value = r.Text;
  if (r.Tag == u"M" || r.Tag == u"!") {
    const std::size_t colon = r.Value.find(u':');
    if (colon != std::u16string_view::npos) {
      r.Key = TrimView(r.Text.substr(0, colon));
      r.Value = TrimView(r.Text.substr(colon + 1));
    }
  }
  return r;
}

// The section a header selects; the current one for headers that select none.
int SectionOf(const std::u16string& upperKey, const std::u16string& upperValue, int current) {
  if (upperKey == u"OPTION" && upperValue == u"AUTOSWITCH") return secAccountList;
  if (upperKey == u"CLEAR" && upperValue == u"AUTOSWITCH") return secNone;
  if (upperKey.empty() && upperValue == u"ACCOUNT") return secAccount;
  if (upperKey != u"TYPE") return current;
  static constexpr std::pair<std::u16string_view, Section> kTypes[] = {
      {u"CAT", secCategories},  {u"MEMORIZED", secMemorized}, {u"CLASS", secClass},
      {u"TAG", secTag},         {u"PRICES", secPrices},       {u"BUDGET", secBudget},
      {u"INVITEM", secInvItem}, {u"TEMPLATE", secTemplate},   {u"SECURITY", secSecurities},
  };
  for (const auto& [name, sec] : kTypes)
    if (upperValue == name) return sec;
  return secTransactions;
}

std::u16string WithoutBlanks(std::u16string_view value) {
  std::u16string compact;
  compact.reserve(value.size());
  for (char16_t c : value)
    if (c != u' ') compact.push_back(c);
  return compact;
}

std::uint8_t TypeCodeOf(std::u16string_view upperType, std::uint8_t current) {
  if (upperType == u"BANK") return atBank;
  if (upperType == u"CCARD") return atCreditCard;
  if (upperType == u"CASH") return atCash;
  if (upperType == u"INVST") return atInvestment;
  if (upperType == u"OTH A") return atOtherAsset;
  if (upperType == u"OTH L") return atOtherLiability;
  return current;
}

// An account of one call. It joins the account registry only when its first transaction is kept,
// so account headers without transactions leave nothing to release.
struct AccountSlot {
  std::u16string FileName, Currency, Name, RawType;
  std::uint8_t Type = 0;
  TParsedAccount* Account = nullptr;
  double Running = 0;

  TParsedAccount* Materialise() {
    if (!Account) {
      Account = TParsedAccount::Create(FileName);
      Account->SetCurrency(Currency);
      Account->SetAccountName(Name);
      Account->SetAccountRawType(RawType);
      Account->SetAccountType(Type);
    }
    return Account;
  }
  void SetName(std::u16string_view v) {
    Name = v;
    if (Account) Account->SetAccountName(v);
  }
  void SetRawType(std::u16string_view v) {
    RawType = v;
    if (Account) Account->SetAccountRawType(v);
  }
  void SetType(std::uint8_t v) {
    Type = v;
    if (Account) Account->SetAccountType(v);
  }
};

// A position in the input: a line and how much of it an earlier "^" already consumed.
struct Cursor {
  std::size_t Line = 0;
  std::size_t Offset = 0;
};

// A statement file's lines, broken as rtl::SplitLines breaks them (CRLF, LF or CR; no line after a
// final break). A list of strings would cost several times the file's size for a large statement:
// this keeps the file's bytes and four bytes a line, and decodes a line when it is read. The reader
// walks the lines in order and looks one line ahead, so two decoded lines are kept.
class FileLines {
 public:
  // Byte-order mark first, else strict UTF-8 (as rtl::LoadTextFromFile); raises as it does.
  explicit FileLines(const std::u16string& fileName) : bytes_(rtl::LoadBytesFromFile(fileName)) {
    std::size_t bom = 0;
    codePage_ = rtl::DetectBom(bytes_, bom);
    if (codePage_ == 0) codePage_ = rtl::kCpUtf8;
    Settle(bom);
  }
  // In the given code page, without a byte-order mark (as rtl::LoadTextFromFile with a code page).
  FileLines(const std::u16string& fileName, int codePage)
      : bytes_(rtl::LoadBytesFromFile(fileName)), codePage_(codePage) {
    const std::string bom = rtl::BomBytes(codePage);
    Settle(!bom.empty() && std::string_view(bytes_).substr(0, bom.size()) == bom ? bom.size() : 0);
  }

  std::size_t size() const { return starts_.size(); }
  bool empty() const { return starts_.empty(); }
  std::size_t Chars() const { return wide_.empty() ? bytes_.size() : wide_.size(); }

  std::u16string_view operator[](std::size_t i) const {
    if (!wide_.empty()) {
      const std::u16string_view rest = std::u16string_view(wide_).substr(starts_[i]);
      return rest.substr(0, rest.find_first_of(u"\r\n"));
    }
    for (const Slot& slot : slots_)
      if (slot.index == i) return slot.text;
    Slot& slot = slots_[next_];
    next_ = 1 - next_;
    const std::string_view rest = std::string_view(bytes_).substr(starts_[i]);
    const std::string_view line = rest.substr(0, rest.find_first_of("\r\n"));
    slot.index = i;
    if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      slot.text.assign(line.begin(), line.end());
    } else {
      slot.text = rtl::DecodeBytes(line, codePage_);
    }
    return slot.text;
  }

 private:
  // Checks the whole text decodes (a failure raises before anything is read), then finds the lines.
  // Byte-oriented code pages keep their bytes: their line breaks are never part of another
  // character. Others keep the decoded text.
  void Settle(std::size_t bom) {
    const std::string_view body = std::string_view(bytes_).substr(bom);
    const bool bytewise = codePage_ != rtl::kCpUtf16LE && codePage_ != rtl::kCpUtf16BE &&
                          codePage_ != rtl::kCpUtf32LE && codePage_ != rtl::kCpUtf32BE;
    std::u16string text;
    if (codePage_ == rtl::kCpUtf8)
      CheckUtf8Lines(body);  // the text itself would cost twice the file's size
    else
      text = rtl::DecodeBytes(body, codePage_);
    if (bytewise) {
      bytes_.erase(0, bom);
      FindStarts(std::string_view(bytes_));
    } else {
      bytes_.clear();
      bytes_.shrink_to_fit();
      wide_ = std::move(text);
      FindStarts(std::u16string_view(wide_));
    }
  }

  // A UTF-8 sequence never holds a line break byte, so decoding the lines that are not plain ASCII
  // fails exactly where decoding the whole text would.
  static void CheckUtf8Lines(std::string_view body) {
    std::size_t at = 0;
    while (at < body.size()) {
      const auto high = std::find_if(body.begin() + static_cast<std::ptrdiff_t>(at), body.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      if (high == body.end()) return;
      const std::size_t pos = static_cast<std::size_t>(high - body.begin());
      const std::size_t before = body.find_last_of("\r\n", pos);
      const std::size_t from = before == std::string_view::npos ? 0 : before + 1;
      std::size_t to = body.find_first_of("\r\n", pos);
      if (to == std::string_view::npos) to = body.size();
      rtl::DecodeBytes(body.substr(from, to - from), rtl::kCpUtf8);
      at = to;
    }
  }

  template <class View>
  void FindStarts(View text) {
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
      throw rtl::Exception(u"The file is too large");
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = text[i];
      if (c != '\r' && c != '\n') continue;
      starts_.push_back(static_cast<std::uint32_t>(start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    if (start < text.size()) starts_.push_back(static_cast<std::uint32_t>(start));
  }

  struct Slot {
    std::size_t index = std::numeric_limits<std::size_t>::max();
    std::u16string text;
  };
  std::string bytes_;
  std::u16string wide_;
  int codePage_ = 0;
  std::vector<std::uint32_t> starts_;
  mutable Slot slots_[2];
  mutable int next_ = 0;
};

std::size_t TotalChars(const std::vector<std::u16string>& lines) {
  std::size_t chars = 0;
  for (const auto& l : lines) chars += l.size();
  return chars;
}
std::size_t TotalChars(const FileLines& lines) { return lines.Chars(); }
std::size_t TotalChars(const rtl::TTextLines& lines) { return lines.Chars(); }

// Looks texts up by view, without making a string of each.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
};

// What a date text reads as, found once per distinct text of a call: statements repeat their dates,
// and the recogniser is costly. A reading that confirmed a layout confirms it again on every reuse.
class DateCache {
 public:
  bool Convert(std::u16string_view text, TDate& date, const std::u16string& layout) {
    auto it = entries_.find(text);
    if (it == entries_.end()) {
      Entry e;
      const std::u16string before = TDateHelper::ConfirmedDateFormat();
      TDateHelper::SetConfirmedDateFormat(u"");
      e.ok = TDateHelper::ConvertDate(WithoutBlanks(text), e.date, layout, 0);
      e.confirmed = TDateHelper::ConfirmedDateFormat();
      TDateHelper::SetConfirmedDateFormat(e.confirmed.empty() ? before : e.confirmed);
      it = entries_.emplace(std::u16string(text), std::move(e)).first;
    } else if (!it->second.confirmed.empty()) {
      TDateHelper::SetConfirmedDateFormat(it->second.confirmed);
    }
    date = it->second.date;
    return it->second.ok;
  }

 private:
  struct Entry {
    bool ok = false;
    TDate date = 0;
    std::u16string confirmed;  // the layout the reading confirmed; empty when it confirmed none
  };
  std::unordered_map<std::u16string, Entry, TextHash, std::equal_to<>> entries_;
};

// Lines is a random-access list of texts: the caller's strings, or views into a file's text.
template <class Lines>
class QifRun {
 public:
  QifRun(const Lines& list, std::u16string_view filename, const TLoadCallback& load,
         const TImportItemCallback& view, const TImportCategoryItemCallback& viewCategory,
         const TImportMemorizedItemCallback& viewMemorized, std::u16string_view aDateFormat,
         std::u16string_view aCurrency)
      : list_(list),
        fileName_(rtl::ExtractFileName(filename)),
        load_(load),
        view_(view),
        viewCategory_(viewCategory),
        viewMemorized_(viewMemorized),
        layout_(aDateFormat.empty() ? TDateHelper::PreferredDateFormat() : std::u16string(aDateFormat)),
        currency_(aCurrency) {
    // Split parts copy their parent's date and payee; this keeps that copying linear in the input.
    copyBudget_ = (std::size_t{1} << 24) + 64 * TotalChars(list_);
  }

  int Run() {
    if (load_) load_(lmStart, 0);
    SettleLayout();
    Cursor at;
    while (at.Line < list_.size()) {
      if (load_ && !load_(lmStep, count_)) break;
      Cursor next;
      std::u16string_view line = Take(at, next);
      // A blank line before a "C" line closes a record whose "^" is missing.
      if (line.empty() && next.Line < list_.size() && cur_ && cur_->isTouched() &&
          SplitTag(list_[next.Line]).Tag == u"C")
        line = u"^";
      Process(line);
      if (stop_) break;
      at = next;
    }
    HandCategory();
    if (cur_) {
      if (cur_->isTouched())
        Finish();
      else
        Discard();
    }
    if (load_) load_(lmEnd, 0);
    return count_;
  }

 private:
  // The trimmed text at the cursor. A line that starts with "^" and goes on gives "^" alone; its
  // rest is read as the next line.
  std::u16string_view Take(Cursor at, Cursor& next) const {
    const std::u16string_view whole(list_[at.Line]);
    std::u16string_view s(whole);
    s.remove_prefix(std::min(at.Offset, s.size()));
    s = TrimView(s);
    if (s.size() > 1 && s[0] == u'^') {
      next = Cursor{at.Line, static_cast<std::size_t>(s.data() - whole.data()) + 1};
      return s.substr(0, 1);
    }
    next = Cursor{at.Line + 1, 0};
    return s;
  }

  void Process(std::u16string_view line) {
    const TagView tv = SplitTag(line);
    if (tv.Tag == u"!") {
      Header(tv);
      return;
    }
    // Blank lines carry nothing; reading them as records would open transactions and categories
    // that belong to no record.
    if (tv.Tag.empty()) return;
    if (section_ != secCategories) HandCategory();
    switch (section_) {
      case secCategories:
        CategoryLine(tv);
        break;
      case secSecurities:
        SecurityLine(tv);
        break;
      case secAccount:
        AccountLine(tv);
        break;
      case secTransactions:
      case secMemorized:
        TransactionLine(tv);
        break;
      default:
        break;
    }
  }

  void Header(const TagView& tv) {
    const std::u16string key = rtl::UpperCase(tv.Key);
    const std::u16string value = rtl::UpperCase(tv.Value);
    const int next = SectionOf(key, value, section_);
    if (next == secAccount && key.empty()) {
      NewAccount(fileName_);
    } else if (next == secTransactions && key == u"TYPE") {
      if (!slot_) NewAccount(fileName_);
      if (slot_->Type == atUnknown) {
        slot_->SetRawType(tv.Value);
        slot_->SetType(TypeCodeOf(value, slot_->Type));
        slot_->SetName(tv.Value);
      }
    }
    section_ = next;
  }

  // A date that reads only in another layout than the assumed one shows that layout is wrong for
  // the whole file. The layout is settled before anything is handed over, so the caller never has to
  // forget transactions (its list may hold those of other files too).
  void SettleLayout() {
    for (int changes = 0; changes < kMaxLayoutChanges; ++changes) {
      const std::u16string other = LayoutConfirmedByADate();
      if (other.empty()) return;
      layout_ = other;
    }
  }

  // The layout, other than the one in use, that the first date confirming one asks for; empty when
  // no date does.
  std::u16string LayoutConfirmedByADate() const {
    const int layoutIndex = TDateHelper::GetDateFormatIndex(layout_);
    // Copies: a view of the line would not outlive the line's turn.
    std::unordered_set<std::u16string, TextHash, std::equal_to<>> seen;
    int section = secTransactions;
    Cursor at;
    while (at.Line < list_.size()) {
      // A large file takes a while to look over: the caller hears how far it is.
      if (load_ && at.Line > 0 && at.Line % 4096 == 0)
        load_(lmCheck, static_cast<std::int32_t>(at.Line * std::size_t{1000} / list_.size()));
      Cursor next;
      const TagView tv = SplitTag(Take(at, next));
      at = next;
      if (tv.Tag == u"!") {
        section = SectionOf(rtl::UpperCase(tv.Key), rtl::UpperCase(tv.Value), section);
      } else if (section == secAccount && tv.Tag == u"^") {
        section = secNone;
      } else if ((section == secTransactions || section == secMemorized) && tv.Tag == u"D") {
        // Each distinct text once: a text read before confirmed nothing new.
        if (seen.find(tv.Value) != seen.end()) continue;
        seen.emplace(tv.Value);
        TDate d = 0;
        TDateHelper::SetConfirmedDateFormat(layout_);
        if (TDateHelper::ConvertDate(WithoutBlanks(tv.Value), d, layout_, 0)) {
          std::u16string confirmed = TDateHelper::ConfirmedDateFormat();
          if (TDateHelper::GetDateFormatIndex(confirmed) != layoutIndex) return confirmed;
        }
      }
    }
    return {};
  }

  // Running balances start at 0 in every account and are kept after each transaction. A new
  // account header leaves the account before it as it is: walking it again from its first
  // transaction would give each transaction the balance before it, unlike the last account of
  // the file, which no header follows.
  void NewAccount(std::u16string_view accountFileName) {
    auto slot = std::make_unique<AccountSlot>();
    slot->FileName = accountFileName;
    slot->Currency = currency_;
    slot_ = slot.get();
    slots_.push_back(std::move(slot));
  }

  void CategoryLine(const TagView& tv) {
    if (tv.Tag == u"^") {
      HandCategory();
      return;
    }
    if (!category_) {
      category_ = std::make_unique<TParsedCategory>();
      category_->SetRow(++categoryCount_);
    }
    const std::u16string_view t = tv.Tag;
    if (t == u"N")
      category_->SetName(tv.Value);
    else if (t == u"D")
      category_->SetDescription(tv.Value);
    else if (t == u"I")
      category_->SetCategoryType(u"I");
    else if (t == u"E")
      category_->SetCategoryType(u"E");
    else if (t == u"B")
      category_->SetBudget(ConvertAmount(tv.Value));
    else if (t == u"T")
      category_->SetTax(true);
    else if (t == u"R")
      category_->SetTaxSchedule(tv.Value);
  }

  void HandCategory() {
    if (!category_) return;
    std::unique_ptr<TParsedCategory> c = std::move(category_);
    if (viewCategory_) viewCategory_(std::move(c));
  }

  void SecurityLine(const TagView& tv) {
    const std::u16string_view t = tv.Tag;
    if (t == u"N")
      securityName_ = tv.Value;
    else if (t == u"S")
      securitySymbol_ = tv.Value;
    else if (t == u"T")
      securityType_ = tv.Value;
    else if (t == u"^") {
      if (!securityName_.empty() && !securitySymbol_.empty())
        RegisterSecurityLookup(securityName_, securitySymbol_, securityType_);
      // An entry without a symbol must not take the one of the entry before.
      securityName_.clear();
      securitySymbol_.clear();
      securityType_.clear();
    }
  }

  void AccountLine(const TagView& tv) {
    if (!slot_) return;
    if (tv.Tag == u"N") {
      slot_->SetName(tv.Value);
    } else if (tv.Tag == u"T") {
      slot_->SetRawType(tv.Value);
      slot_->SetType(TypeCodeOf(rtl::UpperCase(tv.Value), slot_->Type));
    } else if (tv.Tag == u"^") {
      section_ = secNone;
    }
  }

  void TransactionLine(const TagView& tv) {
    if (!slot_) NewAccount(section_ == secMemorized ? std::u16string(kMemorizedFileName) : fileName_);
    const std::u16string_view t = tv.Tag;
    if (t == u"^") {
      if (cur_ && cur_->isTouched())
        Finish();
      else
        Discard();
      return;
    }
    if (!cur_) {
      cur_ = TParsedTransaction::Create();
      curSlot_ = slot_;
    }
    TParsedTransaction& T = *cur_;
    const std::u16string_view v = tv.Value;
    if (t.size() == 1) {
      switch (t[0]) {
        case u'D':
          DateLine(v);
          break;
        case u'M':
          T.SetMemo(tv.Text);
          break;
        case u'P':
          T.SetPayee(v);
          break;
        case u'N':
          if (curSlot_->Type == atInvestment) {
            T.SetInvestmentAction(v);
            T.SetRawInvestmentAction(v);
          } else {
            T.SetCheckNum(v);
          }
          break;
        case u'T':
          SetSignedAmount(T, ConvertAmount(v));
          break;
        case u'U':
          if (T.GetAmount() == 0) SetSignedAmount(T, ConvertAmount(v));
          break;
        case u'A':
          // Collected here and stored once: appending to the record's text line by line would copy
          // the whole address for every line.
          address_ += v;
          haveAddress_ = true;
          T.SetTouched();
          break;
        case u'L':
          T.SetRawCategory(v);
          break;
        case u'C':
          T.SetCleared(v);
          break;
        case u'F':
          T.SetReimbursed(v);
          break;
        case u'Y':
          T.SetSecurityName(v);
          break;
        case u'I':
          T.SetPrice(ConvertAmount(v));
          break;
        case u'Q':
          T.SetQuantity(ConvertAmount(v));
          break;
        case u'O':
          T.SetCommission(ConvertAmount(v));
          break;
        case u'S':
          if (!part_ || !part_->RawCategory().empty()) {
            if (!NewPart()) return;
          }
          part_->SetRawCategory(v);
          T.SetTouched();
          break;
        case u'E':
          if (!part_ || !part_->Memo().empty()) {
            if (!NewPart()) return;
          }
          part_->SetMemo(v);
          break;
        case u'$': {
          const double amount = ConvertAmount(v);
          if (part_)
            part_->SetSplitAmount(amount);
          else if (T.GetAmount() == 0)
            T.SetAmount(amount);
          else
            T.SetAmountTransferred(amount);
          break;
        }
        default:
          break;
      }
    } else if (t == u"KC") {
      T.SetTransType(TQIFParser::kCheckTransaction);
    } else if (t == u"KD") {
      T.SetTransType(TQIFParser::kDepositTransaction);
    } else if (t == u"KP") {
      T.SetTransType(TQIFParser::kPaymentTransaction);
    } else if (t == u"KI") {
      T.SetTransType(TQIFParser::kInvestmentTransaction);
    } else if (t == u"KE") {
      T.SetTransType(TQIFParser::kElectronicPayeeTransaction);
    }
  }

  static void SetSignedAmount(TParsedTransaction& T, double v) {
    if (v > 0) {
      T.SetAmountIn(v);
      T.SetAmountOut(0);
    } else {
      T.SetAmountOut(0.0 - v);
      T.SetAmountIn(0);
    }
  }

  void DateLine(std::u16string_view value) {
    TParsedTransaction& T = *cur_;
    T.SetRawDate(value);
    TDate d = 0;
    T.SetDate(dates_.Convert(value, d, layout_) ? d : rtl::Today());
  }

  // Starts a split part of the current transaction; false when the reading has to stop.
  bool NewPart() {
    TParsedTransaction& T = *cur_;
    copied_ += T.RawDate().size() + T.Payee().size();
    if (copied_ > copyBudget_) {
      stop_ = true;
      return false;
    }
    std::unique_ptr<TParsedTransaction> p = TParsedTransaction::Create();
    p->SetDate(T.Date());
    p->SetRawDate(T.RawDate());
    p->SetPayee(T.Payee());
    T.AddSplitTransaction(p.get());
    part_ = p.get();
    parts_.push_back(std::move(p));
    return true;
  }

  void Finish() {
    TParsedTransaction* T = cur_.get();
    T->SetRow(++count_);
    if (haveAddress_) T->SetAddress(address_);
    if (T->SplitParent()) {
      const bool anyAmount =
          std::any_of(parts_.begin(), parts_.end(), [](const auto& p) { return p->SplitAmount() != 0; });
      if (!anyAmount) {
        T->SetSplitParent(false);
        T->Split().clear();
        parts_.clear();
      }
    }
    T->PopulateSecurityByName();
    if (!T->SplitPart()) {
      curSlot_->Running += T->AmountIn() - T->AmountOut();
      T->SetBalance(curSlot_->Running);
    }
    const RemapOptions& r = Remap();
    RemapTransaction(T, r.PayeeAs, r.MemoAs, r.CheckAs, r.CategoryAs);

    const bool memorized = section_ == secMemorized && viewMemorized_;
    if (memorized) {
      // The memorized record goes to its caller; its split parts stay with the account.
      if (!parts_.empty()) {
        TParsedAccount* a = curSlot_->Materialise();
        for (auto& p : parts_) a->AddTransaction(std::move(p));
      }
      std::unique_ptr<TParsedTransaction> handed = std::move(cur_);
      ResetRecord();
      viewMemorized_(std::move(handed));
      return;
    }
    TParsedAccount* a = curSlot_->Materialise();
    a->AddTransaction(std::move(cur_));
    for (auto& p : parts_) a->AddTransaction(std::move(p));
    ResetRecord();
    if (view_) view_(T);
  }

  void Discard() {
    cur_.reset();
    ResetRecord();
  }

  void ResetRecord() {
    cur_.reset();
    parts_.clear();
    part_ = nullptr;
    curSlot_ = nullptr;
    address_.clear();
    haveAddress_ = false;
  }

  const Lines& list_;
  const std::u16string fileName_;
  const TLoadCallback& load_;
  const TImportItemCallback& view_;
  const TImportCategoryItemCallback& viewCategory_;
  const TImportMemorizedItemCallback& viewMemorized_;
  std::u16string layout_;
  const std::u16string currency_;
  DateCache dates_;

  int section_ = secTransactions;
  std::vector<std::unique_ptr<AccountSlot>> slots_;
  AccountSlot* slot_ = nullptr;

  // The open record: the transaction, its account and its split parts (not yet listed anywhere).
  std::unique_ptr<TParsedTransaction> cur_;
  AccountSlot* curSlot_ = nullptr;
  std::vector<std::unique_ptr<TParsedTransaction>> parts_;
  TParsedTransaction* part_ = nullptr;
  std::u16string address_;
  bool haveAddress_ = false;

  std::unique_ptr<TParsedCategory> category_;
  int categoryCount_ = 0;
  std::u16string securityName_, securitySymbol_, securityType_;

  int count_ = 0;
  bool stop_ = false;
  std::size_t copied_ = 0;
  std::size_t copyBudget_ = 0;
};

}  // namespace

TQIFParser::TagValue TQIFParser::getQIFValue(std::u16string_view line) {
  const TagView v = SplitTag(line);
  return TagValue{std::u16string(v.Tag), std::u16string(v.Key), std::u16string(v.Value),
                  std::u16string(v.Text)};
}

void TQIFParser::SetRemap(std::uint8_t PayeeAs, std::uint8_t MemoAs, std::uint8_t CheckAs,
                          std::uint8_t CategoryAs) {
  Remap() = RemapOptions{PayeeAs, MemoAs, CheckAs, CategoryAs};
}

int TQIFParser::ParseStrings(const std::vector<std::u16string>& list, std::u16string_view filename,
                             const TLoadCallback& LoadCallback, const TImportItemCallback& ViewCallback,
                             const TImportCategoryItemCallback& ViewCategoryCallback,
                             const TImportMemorizedItemCallback& ViewMemorizedCallback,
                             const TImportResetCallback& ResetCallback, std::u16string_view aDateFormat,
                             std::u16string_view aCurrency) {
  // The date layout is settled before anything is handed over, so the reader never asks its caller
  // to forget what it got.
  (void)ResetCallback;
  QifRun<std::vector<std::u16string>> run(list, filename, LoadCallback, ViewCallback, ViewCategoryCallback,
                                          ViewMemorizedCallback, aDateFormat, aCurrency);
  return run.Run();
}

int TQIFParser::ParseLines(const rtl::TTextLines& list, std::u16string_view filename,
                           const TLoadCallback& LoadCallback, const TImportItemCallback& ViewCallback,
                           const TImportCategoryItemCallback& ViewCategoryCallback,
                           const TImportMemorizedItemCallback& ViewMemorizedCallback,
                           std::u16string_view aDateFormat, std::u16string_view aCurrency) {
  QifRun<rtl::TTextLines> run(list, filename, LoadCallback, ViewCallback, ViewCategoryCallback,
                              ViewMemorizedCallback, aDateFormat, aCurrency);
  return run.Run();
}

int TQIFParser::ParseFile(std::u16string_view filename, const TLoadCallback& LoadCallback,
                          const TImportItemCallback& ViewCallback,
                          const TImportCategoryItemCallback& ViewCategoryCallback,
                          const TImportMemorizedItemCallback& ViewMemorizedCallback,
                          const TImportResetCallback& ResetCallback, std::u16string_view aDateFormat,
                          std::u16string_view aCurrency) {
  try {
    const std::u16string name(filename);
    // One text and views of its lines: a list of strings would cost an allocation and a copy per
    // line, several times the file's size for a large statement.
    std::unique_ptr<FileLines> lines;
    try {
      lines = std::make_unique<FileLines>(name);
    } catch (const rtl::Exception&) {
      lines.reset();  // not UTF-8: read again in the system code page
    }
    if (!lines || lines->empty()) lines = std::make_unique<FileLines>(name, rtl::kCpAnsi);
    QifRun<FileLines> run(*lines, filename, LoadCallback, ViewCallback, ViewCategoryCallback,
                          ViewMemorizedCallback, aDateFormat, aCurrency);
    (void)ResetCallback;
    return run.Run();
  } catch (...) {
    return 0;
  }
}
