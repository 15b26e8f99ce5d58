/*
 * Turns the conditional-format records of a binary sheet into blocks and rules, and back. On
 * loading, each head record opens a block, rule records collect beside it, and extension records
 * refine a rule by block id and position or redirect the next CF12. Formats stay in a private list
 * until EndAllCondFmt, which must come last because only then do blocks receive their rules. On
 * saving, all blocks are written first, each with classic or CF12 records, and the extension
 * records follow from a pending list. The size count runs the same code without a stream.
 */
#include "engine/condfmt/cf_xls_io.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/core/xls_messages.h"
#include "engine/formula/parsed_tokens.h"
#include "engine/model/workbook_globals.h"
#include "engine/records/data_stream.h"
#include "engine/styles/dxf_records.h"

namespace tabulon {

// ---- loading

TXlsConditionalFormatLoader::TXlsConditionalFormatLoader(TConditionalFormatDXFList& list,
                                                         const TCFContext& context)
    : list_(list), context_(context), dxfs_(std::make_unique<TDXFRecordList>()) {}

// Defined here because the header only declares TDXFRecordList, and the unique_ptr member needs
// the complete type to delete it.
TXlsConditionalFormatLoader::~TXlsConditionalFormatLoader() = default;

// The block enters the list with no rules; its rules gather in rules_ at the same index as in
// blocks_, so the two vectors must grow together.
void TXlsConditionalFormatLoader::StartNewCondFmt(std::int32_t id, std::span<const std::uint8_t> body) {
  auto block = std::make_unique<TConditionalFormatDXF>(
      false, TCondFmtRecord::GetRanges(id, body), std::vector<std::unique_ptr<TConditionalFormatRuleDXF>>());
  const std::int32_t nID = TCondFmtRecord::Get_NID(id, body);
  blocks_.push_back(block.get());
  rules_.emplace_back();
  // Files that give every block the same id mean each CFEX for the block read last.
  ids_[nID] = static_cast<std::int32_t>(blocks_.size()) - 1;
  list_.Add(std::move(block));
}

// Belongs to the block read last; a CF before any block is dropped. The order of arrival matters,
// since a CFEX names its rule by position in this vector.
void TXlsConditionalFormatLoader::AddCF(std::span<const std::uint8_t> body) {
  if (rules_.empty()) return;
  rules_.back().push_back(TCFRecord::GetConditionalRule(body, *dxfs_, context_));
}

void TXlsConditionalFormatLoader::AddCF12(std::span<const std::uint8_t> body) {
  const std::int32_t target = target_ >= 0 ? target_ : static_cast<std::int32_t>(rules_.size()) - 1;
  // The redirection holds for one CF12 only, so it is cleared even if the record then yields no
  // rule.
  target_ = -1;
  if (target < 0) return;
  auto rule = TCF12Record::GetConditionalRule(body, *dxfs_, context_);
  if (rule) rules_[static_cast<std::size_t>(target)].push_back(std::move(rule));
}

void TXlsConditionalFormatLoader::AddCFEx(std::span<const std::uint8_t> body) { ApplyCFEx(body, false); }

void TXlsConditionalFormatLoader::ApplyCFEx(std::span<const std::uint8_t> body, bool atEnd) {
  const auto found = ids_.find(TCFExRecord::Get_NID(body));
  if (found == ids_.end()) {
    // The body is copied because the span belongs to the caller, and EndAllCondFmt tries it again
    // once all ids are known.
    if (!atEnd) pending_.emplace_back(body.begin(), body.end());
    return;
  }
  auto& rules = rules_[static_cast<std::size_t>(found->second)];
  if (TCFExRecord::Get_IsCF12(body)) {
    target_ = found->second;
    return;
  }
  const std::int32_t pos = TCFExRecord::Get_CFPos(body);
  if (pos >= 0 && pos < static_cast<std::int32_t>(rules.size()))
    TCFExRecord::UpdateDXF(body, *rules[static_cast<std::size_t>(pos)], *dxfs_, context_);
}

void TXlsConditionalFormatLoader::EndAllCondFmt(TDXFRecordList& workbookDxfs) {
  for (const auto& body : pending_) ApplyCFEx(body, true);
  pending_.clear();
  // Maps an index in the private list to one in the workbook's list, with -1 for not moved yet. If
  // two rules share private format 0 and the first gets workbook index 12, the second reads 12
  // from here, since the record itself has already been taken out.
  std::vector<std::int32_t> moved(static_cast<std::size_t>(dxfs_->Get_Count()), -1);
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    for (auto& rule : rules_[b]) {
      const std::int32_t own = rule->DxfId;
      // A rule whose index is outside the private list keeps that index unchanged.
      if (own < 0 || own >= dxfs_->Get_Count()) continue;
      std::int32_t& index = moved[static_cast<std::size_t>(own)];
      if (index < 0) {
        std::unique_ptr<TDXFRecord> dxf = dxfs_->NilRecord(own);
        bool existed = false;
        index = workbookDxfs.AddIfNotExists(dxf, existed);
      }
      rule->DxfId = index;
    }
    blocks_[b]->Rules = std::move(rules_[b]);
  }
  rules_.clear();
  blocks_.clear();
  ids_.clear();
}

// ---- saving

void TPendingCFEx::SetRule(std::int32_t position, const TConditionalFormatRuleDXF* rule) {
  if (position < 0 || position > 2) XlsMessages::ThrowException(XlsErr{0});
  rules_[position] = rule;
}

std::int32_t TPendingCFEx::CFPos(const TConditionalFormatRuleDXF* rule) const {
  // The null test matters because unused slots are null too, and a null rule would otherwise match
  // the first of them.
  for (std::int32_t i = 0; i < 3; ++i)
    if (rules_[i] == rule && rule != nullptr) return i;
  return -1;
}

namespace {

// The most formula bytes the classic readers take.
constexpr std::size_t kMaxClassicFormulaBytes = 1800;
// An area reference's bytes: a block of more areas cannot name them all.
constexpr std::int32_t kAreaBytes = 9;

// Returns every range of the block, including those outside the save range, as rule formulas refer
// to the whole block.
std::vector<TXlsCellRange> BlockRanges(const TConditionalFormatDXF& block) {
  std::vector<TXlsCellRange> ranges;
  for (std::int32_t i = 0; i < block.Ranges().Count(); ++i) {
    const TExcelRange& r = block.Ranges().Item(i);
    ranges.push_back(TXlsCellRange::Create(r.FirstRow, r.FirstCol, r.LastRow, r.LastCol));
  }
  return ranges;
}

}  // namespace

bool TXlsConditionalFormatWriter::CalcNeedsCondFmt12(const TConditionalFormatRuleDXF& rule,
                                                     const TConditionalFormatDXF& block,
                                                     const TCFContext& context) {
  // A number format is no reason: the CF record's format holds one too.
  if (rule.IsRangeFormat()) return true;
  switch (rule.RuleType) {
    case TConditionalFormatKind::Expression:
    case TConditionalFormatKind::CellIs:
    // Their formulas name only the cell they format, so they hold over any number of areas.
    case TConditionalFormatKind::ContainsText:
    case TConditionalFormatKind::NotContainsText:
    case TConditionalFormatKind::BeginsWith:
    case TConditionalFormatKind::EndsWith:
    case TConditionalFormatKind::ContainsBlanks:
    case TConditionalFormatKind::NotContainsBlanks:
    case TConditionalFormatKind::ContainsErrors:
    case TConditionalFormatKind::NotContainsErrors:
    case TConditionalFormatKind::TimePeriod:
      return false;
    default: {
      // The formulas of the others name the whole range: every area of it, while they fit.
      if (block.Ranges().Count() <= 1) return false;
      // 1800 / 9 allows 200 areas; from 201 on the formula cannot fit, so the rule needs CF12
      // without the cost of building and measuring it.
      if (block.Ranges().Count() > static_cast<std::int32_t>(kMaxClassicFormulaBytes) / kAreaBytes)
        return true;
      std::unique_ptr<TParsedTokenList> owned;
      const TParsedTokenList* formula =
          TCFRecord::GetStandardFormula(rule, context.Xls, BlockRanges(block), owned);
      return formula == nullptr ||
             TCFRecord::FormulaBytes(context.Xls, formula).size() > kMaxClassicFormulaBytes;
    }
  }
}

namespace {

// Counts each record as its body plus 4 header bytes, so a 14-byte body adds 18. With a null
// stream only the count is kept.
class TCFRecordSink {
 public:
  explicit TCFRecordSink(IDataStream* stream) : stream_(stream) {}
  void Record(std::int32_t id, const std::vector<std::uint8_t>& body) {
    size_ += 4 + static_cast<std::int64_t>(body.size());
    if (stream_ == nullptr) return;
    stream_->WriteHeader(static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(body.size()));
    stream_->Write(body, static_cast<std::int32_t>(body.size()));
  }
  std::int64_t Size() const { return size_; }

 private:
  IDataStream* stream_;
  std::int64_t size_ = 0;
};

// The smallest box around the ranges; the list must not be empty, as its first entry seeds the
// box.
TXlsCellRange Bounds(const std::vector<const TExcelRange*>& ranges) {
  TXlsCellRange box =
      TXlsCellRange::Create(ranges[0]->FirstRow, ranges[0]->FirstCol, ranges[0]->LastRow, ranges[0]->LastCol);
  for (const TExcelRange* r : ranges) {
    box.Top = std::min(box.Top, r->FirstRow);
    box.Left = std::min(box.Left, r->FirstCol);
    box.Bottom = std::max(box.Bottom, r->LastRow);
    box.Right = std::max(box.Right, r->LastCol);
  }
  return box;
}

struct TPendingEntry {
  TPendingCFEx Pending;
  TXlsCellRange Bounds;
  // The rules no CF record holds follow the first head record's CFEX records only.
  bool First = false;
};

// Writes the block once per group of up to three classic rules and per chunk of ranges: 7 rules
// over two chunks make 3 × 2 = 6 head records. nID is shared by all blocks, so each head record
// gets its own id.
void SaveBlock(const TConditionalFormatDXF& block, std::int32_t& nID, TCFRecordSink& sink,
               std::vector<TPendingEntry>& pending, const TCFContext& context,
               const TXlsCellRange& saveRange) {
  if (block.Rules.empty()) return;
  std::vector<const TExcelRange*> ranges;
  for (std::int32_t i = 0; i < block.Ranges().Count(); ++i) {
    const TExcelRange& r = block.Ranges().Item(i);
    if (saveRange.IsNull() || r.Intersects(saveRange.Top, saveRange.Left, saveRange.Bottom, saveRange.Right))
      ranges.push_back(&r);
  }
  if (ranges.empty()) return;
  const std::vector<TXlsCellRange> blockRanges = BlockRanges(block);
  const TXlsCellRange& firstRange = blockRanges[0];

  std::vector<const TConditionalFormatRuleDXF*> sorted;
  for (const auto& rule : block.Rules) sorted.push_back(rule.get());
  // Stable, so rules of equal priority keep their order in the block.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return a->Priority < b->Priority; });
  // The classic rules the CF records carry, by priority; a head record holds three at most, so
  // more go under further head records over the same ranges.
  std::vector<std::pair<const TConditionalFormatRuleDXF*, std::vector<std::uint8_t>>> classic;
  for (const auto* rule : sorted)
    if (!TXlsConditionalFormatWriter::CalcNeedsCondFmt12(*rule, block, context))
      classic.emplace_back(rule, TCFRecord::ToBiff8(context, *rule, blockRanges));
  // With no classic rule the whole block goes out as one CF12 group; a single classic rule is
  // enough to make the heads classic, and the CF12 rules then wait for SaveToStream.
  const bool is12 = classic.empty();

  // At least 1, or the chunk loop below would never advance.
  const std::int32_t perRecord = std::max(1, block.Ranges().RangesPerRecord());
  const std::size_t groups = is12 ? 1 : (classic.size() + 2) / 3;
  for (std::size_t group = 0; group < groups; ++group) {
    const std::size_t firstRule = group * 3;
    const std::size_t endRule = is12 ? 0 : std::min(classic.size(), firstRule + 3);
    for (std::size_t start = 0; start < ranges.size(); start += static_cast<std::size_t>(perRecord)) {
      const std::size_t end = std::min(ranges.size(), start + static_cast<std::size_t>(perRecord));
      const std::vector<const TExcelRange*> chunk(ranges.begin() + static_cast<std::ptrdiff_t>(start),
                                                  ranges.begin() + static_cast<std::ptrdiff_t>(end));
      const TXlsCellRange box = Bounds(chunk);
      ++nID;
      const std::int32_t ccf = is12 ? static_cast<std::int32_t>(block.Rules.size())
                                    : static_cast<std::int32_t>(endRule - firstRule);
      std::vector<std::uint8_t> head = TCondFmtRecord::Head(is12, ccf, nID, box);
      // The range count goes low byte first: 300 ranges give 44, then 1.
      head.push_back(static_cast<std::uint8_t>(chunk.size()));
      head.push_back(static_cast<std::uint8_t>(chunk.size() >> 8));
      for (const TExcelRange* r : chunk) {
        const auto bytes = r->Data(true);
        head.insert(head.end(), bytes.begin(), bytes.end());
      }
      sink.Record(is12 ? kCondFmt12RecordId : kCondFmtRecordId, head);
      if (is12) {
        for (const auto& rule : block.Rules)
          sink.Record(kCF12RecordId, TCF12Record::ToBiff8(context, *rule, firstRange));
        // The CF12 records already hold the rules in full, so nothing is left pending for this
        // head.
        continue;
      }
      TPendingEntry entry;
      entry.Pending.NID = nID;
      entry.Pending.Block = &block;
      entry.Bounds = box;
      // True for each chunk of the first group, so a CF12 rule is repeated per chunk of ranges but
      // not per further group of classic rules.
      entry.First = group == 0;
      for (std::size_t i = firstRule; i < endRule; ++i) {
        sink.Record(kCFRecordId, classic[i].second);
        entry.Pending.SetRule(static_cast<std::int32_t>(i - firstRule), classic[i].first);
      }
      pending.push_back(entry);
    }
  }
}

}  // namespace

std::int64_t TXlsConditionalFormatWriter::SaveToStream(const TConditionalFormatDXFList& list,
                                                       IDataStream* stream, const TCFContext& context,
                                                       const TXlsCellRange& saveRange) {
  TCFRecordSink sink(stream);
  std::vector<TPendingEntry> pending;
  std::int32_t nID = 0;
  for (std::int32_t i = 0; i < list.Get_Count(); ++i)
    SaveBlock(list.Get_Item(i), nID, sink, pending, context, saveRange);
  // Each entry walks all rules of its block: those in its slots get an extension record with their
  // position, and rules carried by another group are skipped.
  for (const TPendingEntry& entry : pending) {
    const TConditionalFormatDXF& block = *entry.Pending.Block;
    const TExcelRange& first = block.Ranges().Item(0);
    const TXlsCellRange firstRange =
        TXlsCellRange::Create(first.FirstRow, first.FirstCol, first.LastRow, first.LastCol);
    for (const auto& rule : block.Rules) {
      const std::int32_t pos = entry.Pending.CFPos(rule.get());
      if (pos >= 0) {
        sink.Record(kCFExRecordId,
                    TCFExRecord::ToBiff8(context, rule.get(), pos, entry.Pending.NID, false, entry.Bounds));
      } else if (entry.First && CalcNeedsCondFmt12(*rule, block, context)) {
        // The CF12 must follow its CFEX directly, because the loader sends just the next CF12 to
        // the block that the CFEX names.
        sink.Record(kCFExRecordId,
                    TCFExRecord::ToBiff8(context, rule.get(), 0, entry.Pending.NID, true, entry.Bounds));
        sink.Record(kCF12RecordId, TCF12Record::ToBiff8(context, *rule, firstRange));
      }
    }
  }
  return sink.Size();
}

}  // namespace tabulon
