#pragma once
// Callbacks through which a statement reader reports progress and hands over what it read. Each is
// a callable bound to its object; an empty one counts as unset.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/statement/statement_types.h"

// Load modes of TLoadCallback.
enum : std::int32_t {
  lmStart = 0,  // reading starts (progress 0)
  lmStep = 1,   // a step; answering false asks the reader to stop
  lmEnd = 2,    // reading has ended (progress 0)
  // The reader looks the text over before reading it (the QIF reader settles its date layout);
  // progress is the share of the lines passed, in thousandths.
  lmCheck = 3,
};

// Progress report; the answer counts only for lmStep.
using TLoadCallback = std::function<bool(std::int32_t loadmode, std::int32_t progress)>;
// One accepted transaction; its account (in the account registry) keeps owning it.
using TImportItemCallback = std::function<void(TParsedTransaction* T)>;
// One category record; the callee takes ownership.
using TImportCategoryItemCallback = std::function<void(std::unique_ptr<TParsedCategory> C)>;
// One memorized transaction, listed by no account; the callee takes ownership.
using TImportMemorizedItemCallback = std::function<void(std::unique_ptr<TParsedTransaction> C)>;
// The reader asks its caller to forget the transactions handed over so far.
using TImportResetCallback = std::function<void()>;
