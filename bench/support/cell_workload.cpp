/*
 * Builds the benchmark's distinct texts once, on the first WorkloadTexts call, and reads the
 * process's peak memory from getrusage.
 */
#include "bench/support/cell_workload.h"

#include <sys/resource.h>

namespace tabulon::bench {

namespace {

std::vector<std::u16string> MakeTexts() {
  std::vector<std::u16string> texts;
  texts.reserve(kWorkloadTexts);
  // The two letters and the digit are the base-26 places of i, lowest first, so no two texts
  // match: i = 700 gives "Ya1".
  for (int i = 0; i < kWorkloadTexts; ++i)
    texts.push_back(u"text number " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                    std::u16string(1, static_cast<char16_t>(u'a' + i / 26 % 26)) +
                    std::u16string(1, static_cast<char16_t>(u'0' + i / 676)));
  return texts;
}

}  // namespace

const std::vector<std::u16string>& WorkloadTexts() {
  static const std::vector<std::u16string> texts = MakeTexts();
  return texts;
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace tabulon::bench
