#include "app/statement/ofx_reader.h"

#include <cmath>
#include <memory>

#include "app/statement/convert_amount.h"
#include "app/statement/parsed_account.h"
#include "app/statement/parsed_transaction.h"
#include "app/statement/security.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/encoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/float_format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/text_file.h"
#include "platform/rtl/ustring.h"

namespace {

constexpr std::u16string_view kInvestmentAggregates =
    u"BUYDEBT,BUYMF,BUYOPT,BUYOTHER,BUYSTOCK,CLOSUREOPT,INCOME,INVEXPENSE,JRNLFUND,JRNLSEC,"
    u"MARGININTEREST,REINVEST,RETOFCAP,SELLDEBT,SELLMF,SELLOPT,SELLOTHER,SELLSTOCK,SPLIT,TRANSFER";

// Substring test: "<BUY>" counts as an aggregate too, which keeps odd investment files readable.
bool InAggregateList(std::u16string_view name) {
  return !name.empty() && kInvestmentAggregates.find(name) != std::u16string_view::npos;
}

// Digits only, else 0.
int FieldValue(std::u16string_view s, std::size_t from, std::size_t count) {
  if (from >= s.size()) return 0;
  std::u16string_view f = s.substr(from, count);
  int v = 0;
  for (char16_t c : f) {
    if (!rtl::IsAsciiDigit(c)) return 0;
    v = v * 10 + (c - u'0');
  }
  return v;
}

struct PendingTransaction {
  std::u16string TRNTYPE, TRNAMT, DTPOSTED, DTSETTLE, DTTRADE, DTUSER, FITID, NAME, MEMO, CHECKNUM, UNIQUEID,
      UNIQUEIDTYPE, UNITS, UNITPRICE, FEES, COMMISSION, MARKUP, OPTSELLTYPE, OPTBUYTYPE, Action;
  void Clear() { *this = PendingTransaction(); }
  // The slot a tag stores into inside an open transaction; null for other tags.
  std::u16string* Slot(std::u16string_view tag) {
    if (tag == u"<TRNTYPE>") return &TRNTYPE;
    if (tag == u"<DTPOSTED>") return &DTPOSTED;
    if (tag == u"<DTSETTLE>") return &DTSETTLE;
    if (tag == u"<DTUSER>") return &DTUSER;
    if (tag == u"<DTTRADE>") return &DTTRADE;
    if (tag == u"<TRNAMT>" || tag == u"<TOTAL>") return &TRNAMT;
    if (tag == u"<FITID>") return &FITID;
    if (tag == u"<NAME>") return &NAME;
    if (tag == u"<MEMO>") return &MEMO;
    if (tag == u"<CHECKNUM>") return &CHECKNUM;
    if (tag == u"<UNIQUEID>") return &UNIQUEID;
    if (tag == u"<UNIQUEIDTYPE>") return &UNIQUEIDTYPE;
    if (tag == u"<UNITS>") return &UNITS;
    if (tag == u"<UNITPRICE>") return &UNITPRICE;
    if (tag == u"<MARKUP>") return &MARKUP;
    if (tag == u"<COMMISSION>") return &COMMISSION;
    if (tag == u"<OPTSELLTYPE>") return &OPTSELLTYPE;
    if (tag == u"<OPTBUYTYPE>") return &OPTBUYTYPE;
    if (tag == u"<FEES>") return &FEES;
    return nullptr;
  }
};

struct PendingSecurity {
  std::u16string UNIQUEID, UNIQUEIDTYPE, SECNAME, TICKER;
  void Clear() { *this = PendingSecurity(); }
};

// One call of ParseStrings.
class OfxScan {
 public:
  OfxScan(const TOFXParser::TLines& list, std::u16string_view filename, const TLoadCallback& load,
          const TImportItemCallback& view)
      : list_(list), fileName_(rtl::ExtractFileName(filename)), load_(load), view_(view) {}

  std::int32_t Run() {
    Load(lmStart, 0);
    try {
      Scan();
      HandOver();
    } catch (...) {
      Close();
      throw;
    }
    Close();
    return count_;
  }

 private:
  bool Load(std::int32_t mode, std::int32_t progress) {
    if (!load_) return true;
    return load_(mode, progress);
  }

  // The text after the header marker, each line trimmed, joined without separators.
  void BuildBuffer() {
    std::size_t i = 0;
    for (; i < list_.size(); ++i) {
      const std::u16string& line = list_[i];
      std::size_t at = line.find(u"<OFX>");
      std::size_t len = 5;
      if (at == std::u16string::npos) at = line.find(u"<OFC>");
      if (at == std::u16string::npos) continue;
      std::size_t total = 0;
      for (std::size_t k = i; k < list_.size(); ++k) total += list_[k].size();
      buf_.reserve(total);
      buf_ += rtl::Trim(std::u16string_view(line).substr(at + len));
      ++i;
      break;
    }
    for (; i < list_.size(); ++i) {
      std::u16string_view l = list_[i];
      std::size_t b = 0, e = l.size();
      while (b < e && l[b] <= u' ') ++b;
      while (e > b && l[e - 1] <= u' ') --e;
      buf_.append(l.substr(b, e - b));
    }
  }

  // Positions of the next "<" and ">" at or after pos_, remembered so that a run of stray ">"
  // before a far "<" is not searched again on every step.
  std::size_t NextLt() {
    if (lt_ == kUnknown || (lt_ != std::u16string::npos && lt_ < pos_)) lt_ = buf_.find(u'<', pos_);
    return lt_;
  }
  std::size_t NextGt() {
    if (gt_ == kUnknown || (gt_ != std::u16string::npos && gt_ < pos_)) gt_ = buf_.find(u'>', pos_);
    return gt_;
  }

  void Scan() {
    BuildBuffer();
    bool haveTag = false;
    std::u16string tag, value;
    for (;;) {
      if (!haveTag && pos_ >= buf_.size()) break;
      if (!Load(lmStep, count_)) break;
      if (!haveTag) {
        const std::size_t lt = NextLt();
        const std::size_t gt = NextGt();
        if (lt != std::u16string::npos && gt != std::u16string::npos && gt > lt) {
          tag = rtl::UpperCase(std::u16string_view(buf_).substr(lt, gt - lt + 1));
          haveTag = true;
          pos_ = gt + 1;
        } else {
          pos_ = gt != std::u16string::npos ? gt + 1 : buf_.size();
          continue;
        }
      }
      const std::size_t lt = NextLt();
      const std::size_t end = lt == std::u16string::npos ? buf_.size() : lt;
      value = rtl::Trim(std::u16string_view(buf_).substr(pos_, end - pos_));
      pos_ = end;
      // A re-examined pair is applied again at once; the second pass never asks for a third.
      while (ApplyRules(tag, value)) {
      }
      haveTag = false;
    }
    // The buffer is no longer needed during the hand-over.
    std::u16string().swap(buf_);
  }

  TParsedAccount* NewAccount() {
    TParsedAccount* a = TParsedAccount::Create(fileName_);
    accounts_.push_back(a);
    current_ = a;
    return a;
  }

  void DropAccount(TParsedAccount* a) {
    // The dropped account is nearly always the newest, so look from the back: a file of many
    // statements must not make every drop walk all the kept ones.
    for (std::size_t i = accounts_.size(); i-- > 0;) {
      if (accounts_[i] == a) {
        accounts_.erase(accounts_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    if (current_ == a) current_ = nullptr;
    TParsedAccount::Destroy(a);
  }

  void EndStatement() {
    if (inTransaction_) Complete();
    inStatement_ = false;
    inCCAcctTo_ = false;
    inLedger_ = false;
  }

  // Returns true when the pair is to be examined again.
  bool ApplyRules(const std::u16string& tag, const std::u16string& value) {
    // Security list.
    bool entryEnded = false;
    if (tag == u"<SECLIST>") {
      inSecList_ = true;
      sec_.Clear();
    } else if (tag == u"<SECINFO>") {
      entryEnded = false;
    } else if (tag == u"</SECINFO>") {
      entryEnded = true;
    } else if (tag == u"</SECLIST>") {
      inSecList_ = false;
      entryEnded = true;
    }
    if (inSecList_) {
      if (tag == u"<UNIQUEID>")
        sec_.UNIQUEID = value;
      else if (tag == u"<UNIQUEIDTYPE>")
        sec_.UNIQUEIDTYPE = value;
      else if (tag == u"<SECNAME>")
        sec_.SECNAME = value;
      else if (tag == u"<TICKER>")
        sec_.TICKER = value;
    }
    if (entryEnded) {
      if (!sec_.UNIQUEID.empty())
        RegisterSecurityLookup(sec_.UNIQUEID, sec_.UNIQUEIDTYPE, sec_.SECNAME, sec_.TICKER);
      sec_.Clear();
    }

    // Statement start.
    const bool startTag = tag == u"<CCSTMTRS>" || tag == u"<STMTRS>" || tag == u"<INVSTMTRS>";
    bool reexamine = false;
    if (startTag || (tag == u"<BANKTRANLIST>" && !inStatement_)) {
      if (inStatement_) {
        EndStatement();
        reexamine = true;
      } else {
        TParsedAccount* a = NewAccount();
        if (tag == u"<CCSTMTRS>") {
          a->SetAccountType(atCreditCard);
          a->SetAccountRawType(u"Credit Card");
        } else if (tag == u"<INVSTMTRS>") {
          a->SetAccountType(atInvestment);
          a->SetAccountRawType(u"Investment");
        } else {
          a->SetAccountType(atBank);
          a->SetAccountRawType(u"Bank");
        }
        inStatement_ = true;
        inLedger_ = false;
      }
    }
    // Statement end.
    if (inStatement_ && (tag == u"</CCSTMTRS>" || tag == u"</STMTRS>" || tag == u"</INVSTMTRS>"))
      EndStatement();
    // Outside a statement an account without transactions is not kept.
    if (!inStatement_) {
      if (current_ != nullptr && !current_->HasTransactions()) DropAccount(current_);
      return reexamine;
    }

    TParsedAccount* a = current_;
    if (a == nullptr) a = NewAccount();
    if (tag == u"<ACCTID>") {
      if (!inCCAcctTo_) {
        a->SetAccountID(value);
      } else if (a->SubAccountID().empty()) {
        a->SetSubAccountID(value);
      } else if (a->SubAccountID() != value) {
        TParsedAccount* b = TParsedAccount::Create(fileName_);
        b->SetAccountID(a->AccountID());
        b->SetAccountName(a->AccountName());
        b->SetAccountRawType(a->AccountRawType());
        b->SetAccountType(a->AccountType());
        b->SetCurrency(a->Currency());
        b->SetBankID(a->BankID());
        b->SetBranchID(a->BranchID());
        b->SetIntuBID(a->IntuBID());
        b->SetSubAccountID(value);
        accounts_.push_back(b);
        current_ = b;
      }
    } else if (tag == u"<CCACCTTO>") {
      inCCAcctTo_ = true;
    } else if (tag == u"</CCACCTTO>") {
      inCCAcctTo_ = false;
    } else if (tag == u"<BANKID>") {
      a->SetBankID(value);
    } else if (tag == u"<BRANCHID>") {
      a->SetBranchID(value);
    } else if (tag == u"<INTU.BID>") {
      a->SetIntuBID(value);
    } else if (tag == u"<ORG>") {
      a->SetFinancialOrganization(value);
    } else if (tag == u"<FID>") {
      a->SetFinancialOrganizationID(value);
    } else if (tag == u"<ACCTTYPE>") {
      a->SetAccountName(value);
      a->SetAccountRawType(value);
      a->SetAccountType(TParsedAccount::GetAccountType(value));
    } else if (tag == u"<CURDEF>") {
      a->SetCurrency(value);
    } else if (tag == u"<LEDGERBAL>") {
      inLedger_ = true;
    } else if (tag == u"<AVAILBAL>" || tag == u"</LEDGERBAL>") {
      inLedger_ = false;
    } else if (tag == u"<BALAMT>" && inLedger_) {
      std::u16string raw = value;
      const char16_t sep = rtl::FormatSettings().DecimalSeparator;
      const std::size_t dot = raw.find(u'.');
      if (sep != u'.' && dot != std::u16string::npos) raw[dot] = sep;
      a->SetRawBalance(raw);
    } else if (tag == u"<STMTTRN>" ||
               (tag.size() > 2 && InAggregateList(std::u16string_view(tag).substr(1, tag.size() - 2)))) {
      if (inTransaction_) {
        Complete();
        reexamine = true;
      } else {
        pending_.Clear();
        if (tag != u"<STMTTRN>") pending_.Action = tag.substr(1, tag.size() - 2);
        inTransaction_ = true;
      }
    } else if (tag == u"</STMTTRN>" ||
               (tag.size() > 3 && InAggregateList(std::u16string_view(tag).substr(2, tag.size() - 3)))) {
      if (inTransaction_) Complete();
    }

    if (inTransaction_) {
      if (std::u16string* slot = pending_.Slot(tag)) {
        if (slot == &pending_.NAME || slot == &pending_.MEMO)
          *slot = ConvertSpecialCharacters(value);
        else
          *slot = value;
      }
    }
    return reexamine;
  }

  void Complete() {
    inTransaction_ = false;
    if (current_ == nullptr) NewAccount();
    std::unique_ptr<TParsedTransaction> t = TParsedTransaction::Create();
    const PendingTransaction& p = pending_;
    const std::u16string* dateText = !p.DTPOSTED.empty()   ? &p.DTPOSTED
                                     : !p.DTUSER.empty()   ? &p.DTUSER
                                     : !p.DTSETTLE.empty() ? &p.DTSETTLE
                                     : !p.DTTRADE.empty()  ? &p.DTTRADE
                                                           : nullptr;
    // The three other dates are always assigned (0 without any date text), which marks even an
    // empty aggregate as read: every transaction aggregate of the file gives a transaction.
    const TDate d = dateText != nullptr ? TOFXParser::OFXStrToDate(*dateText) : 0;
    if (dateText != nullptr) t->SetDate(d);
    t->SetInitiatedDate(!p.DTUSER.empty() ? TOFXParser::OFXStrToDate(p.DTUSER) : d);
    t->SetSettleDate(!p.DTSETTLE.empty() ? TOFXParser::OFXStrToDate(p.DTSETTLE) : d);
    t->SetTradeDate(!p.DTTRADE.empty() ? TOFXParser::OFXStrToDate(p.DTTRADE) : d);
    if (!p.OPTSELLTYPE.empty()) t->SetOptionSellType(p.OPTSELLTYPE);
    if (!p.OPTBUYTYPE.empty()) t->SetOptionBuyType(p.OPTBUYTYPE);
    if (!p.TRNAMT.empty()) {
      const double v = ConvertAmount(p.TRNAMT);
      if (v > 0)
        t->SetAmountIn(v);
      else
        t->SetAmountOut(-v);
    }
    if (!p.MEMO.empty()) t->SetMemo(p.MEMO);
    if (!p.NAME.empty()) t->SetPayee(p.NAME);
    if (!p.CHECKNUM.empty()) t->SetCheckNum(p.CHECKNUM);
    if (!p.FITID.empty()) t->SetReference(p.FITID);
    if (!p.Action.empty()) t->SetInvestmentAction(p.Action);
    if (!p.TRNTYPE.empty()) t->SetTransType(p.TRNTYPE);
    if (!p.UNIQUEID.empty()) {
      t->SetSecurityID(p.UNIQUEID);
      t->SetSecurityType(p.UNIQUEIDTYPE);
    }
    if (!p.UNITPRICE.empty()) t->SetPrice(ConvertAmount(p.UNITPRICE));
    if (!p.COMMISSION.empty()) t->SetCommission(ConvertAmount(p.COMMISSION));
    if (!p.UNITS.empty()) t->SetQuantity(ConvertAmount(p.UNITS));
    if (!p.FEES.empty()) t->SetFees(ConvertAmount(p.FEES));
    if (!p.MARKUP.empty()) t->SetMarkup(ConvertAmount(p.MARKUP));
    if (t->isTouched()) {
      ++count_;
      t->SetRow(count_);
      current_->AddTransaction(std::move(t));
    }
    pending_.Clear();
  }

  static void Settle(TParsedAccount* a) {
    const int n = a->TransactionCount();
    if (n > 1) {
      const bool newestFirst = a->Transaction(0)->Date() > a->Transaction(n - 1)->Date();
      a->ApplyBalance(newestFirst, newestFirst);
    } else {
      a->ApplyBalance(false, false);
    }
    a->PopulateSecurities();
  }

  void HandOver() {
    for (TParsedAccount* a : accounts_) {
      Settle(a);
      const int n = a->TransactionCount();
      for (int i = 0; i < n; ++i) {
        TParsedTransaction* t = a->Transaction(i);
        t->EnhanceMemo();
        if (view_) view_(t);
        if (!Load(lmStep, i)) break;
      }
    }
  }

  void Close() {
    if (current_ != nullptr) {
      if (current_->HasTransactions())
        Settle(current_);
      else
        DropAccount(current_);
    }
    Load(lmEnd, 0);
  }

  static constexpr std::size_t kUnknown = std::u16string::npos - 1;

  const TOFXParser::TLines& list_;
  const std::u16string fileName_;
  const TLoadCallback& load_;
  const TImportItemCallback& view_;

  std::u16string buf_;
  std::size_t pos_ = 0;
  std::size_t lt_ = kUnknown;
  std::size_t gt_ = kUnknown;

  bool inStatement_ = false;
  bool inTransaction_ = false;
  bool inLedger_ = false;
  bool inCCAcctTo_ = false;
  bool inSecList_ = false;
  PendingTransaction pending_;
  PendingSecurity sec_;
  std::vector<TParsedAccount*> accounts_;
  TParsedAccount* current_ = nullptr;
  std::int32_t count_ = 0;
};

}  // namespace

std::u16string ConvertSpecialCharacters(std::u16string_view s) {
  if (s.find(u'&') == std::u16string_view::npos) return std::u16string(s);
  return rtl::StringReplace(s, u"&amp;", u"&", true, true);
}

std::int32_t TOFXParser::ParseStrings(const TLines& list, std::u16string_view filename,
                                      const TLoadCallback& LoadCallback,
                                      const TImportItemCallback& ViewCallback) {
  OfxScan scan(list, filename, LoadCallback, ViewCallback);
  return scan.Run();
}

std::int32_t TOFXParser::ParseFile(const std::u16string& filename, const TLoadCallback& LoadCallback,
                                   const TImportItemCallback& ViewCallback) {
  TLines lines;
  try {
    lines = rtl::LoadLinesFromFile(filename);
  } catch (const rtl::EEncodingError&) {
    lines.clear();
  }
  if (lines.empty()) lines = rtl::LoadLinesFromFile(filename, rtl::kCpAnsi);
  return ParseStrings(lines, filename, LoadCallback, ViewCallback);
}

TDate TOFXParser::OFXStrToDate(std::u16string_view s) {
  const std::size_t zone = s.find(u'[');
  if (zone != std::u16string_view::npos) s = s.substr(0, zone);
  int msec = 0;
  const std::size_t dot = s.find(u'.');
  if (dot != std::u16string_view::npos) {
    double fraction = 0;
    if (!rtl::TryStrToFloat(s.substr(dot), fraction)) fraction = 0;
    const double ms = std::trunc(fraction * 1000);
    // Out-of-range fractions make an invalid time rather than an overflowing integer.
    if (!(ms >= 0 && ms < 1000)) return 0;
    msec = static_cast<int>(ms);
    s = s.substr(0, dot);
  }
  const int year = FieldValue(s, 0, 4), month = FieldValue(s, 4, 2), day = FieldValue(s, 6, 2);
  const int hour = FieldValue(s, 8, 2), minute = FieldValue(s, 10, 2), second = FieldValue(s, 12, 2);
  rtl::TDateTime date = 0, time = 0;
  if (!rtl::TryEncodeDate(year, month, day, date) || !rtl::TryEncodeTime(hour, minute, second, msec, time))
    return 0;
  return date + time;
}
