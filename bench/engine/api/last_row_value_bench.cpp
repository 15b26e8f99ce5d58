// A book as a new user makes one: sheets with numbers in A1:B1000 and a hundred
// "=SUMIF(A:A,n,B:B)" beside them, recalculated (three sheets) and saved as a package (eight
// sheets), each with and without one more value at A1048576. The goal: the value on the grid's last
// row costs what one more row costs, so each pair is within 2x.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/api/xls_file.h"
#include "engine/core/tbn_consts.h"
#include "platform/rtl/stream.h"
#include "platform/rtl/ustring.h"

using namespace tabulon;

namespace {

constexpr int kRows = 1000;
constexpr int kFormulas = 100;

std::unique_ptr<TXlsFile> Book(int sheets, bool lastRow) {
  auto xls = std::make_unique<TXlsFile>(true);
  xls->NewFile(sheets);
  for (int s = 1; s <= sheets; ++s) {
    xls->Set_ActiveSheet(s);
    for (int r = 1; r <= kRows; ++r) {
      xls->SetCellValue(r, 1, static_cast<double>(r % kFormulas), -1);
      xls->SetCellValue(r, 2, r * 0.5, -1);
    }
    for (int n = 1; n <= kFormulas; ++n) {
      const std::u16string text = u"=SUMIF(A:A," + rtl::Utf8ToUtf16(std::to_string(n)) + u",B:B)";
      xls->SetCellValue(n, 4, TFormula::Create(text), -1);
    }
    if (lastRow) xls->SetCellValue(TTbnConsts::Max_Rows() + 1, 1, 1.0, -1);
  }
  xls->Set_ActiveSheet(1);
  return xls;
}

void BM_Recalc(benchmark::State& state) {
  const std::unique_ptr<TXlsFile> xls = Book(3, state.range(0) != 0);
  for (auto _ : state) xls->Recalc(true);
  state.SetItemsProcessed(state.iterations() * 3 * kFormulas);
}

void BM_SaveXlsx(benchmark::State& state) {
  const std::unique_ptr<TXlsFile> xls = Book(8, state.range(0) != 0);
  xls->Recalc(true);
  for (auto _ : state) {
    rtl::TMemoryStream saved;
    xls->Save(saved, TFileFormats::Xlsx);
    benchmark::DoNotOptimize(saved.Size());
  }
}

}  // namespace

// Argument: 1 with the value at A1048576.
BENCHMARK(BM_Recalc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveXlsx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
