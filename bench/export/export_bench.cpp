// What the export pays for one long cell: the automatic links of a web
// page over a cell of many "@" that form no address (the cost must grow
// with the cell's length, not its square), over ordinary text with
// addresses and links, and the fixed-width padding of a cell of wide
// characters and combining marks.
#include <benchmark/benchmark.h>

#include <string>

#include "export/cell_text.h"
#include "export/html_writer.h"

namespace vellora::exporter {
namespace {

std::string Repeated(std::string_view piece, std::size_t chars) {
  std::string s;
  s.reserve(chars + piece.size());
  while (s.size() < chars) s += piece;
  return s;
}

void BM_AutoLinkManyAtSigns(benchmark::State& state) {
  const std::string cell = Repeated("a@", static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(HtmlPageText(cell, true, false));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cell.size()));
}
BENCHMARK(BM_AutoLinkManyAtSigns)
    ->RangeMultiplier(2)
    ->Range(50000, 400000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_AutoLinkOrdinaryText(benchmark::State& state) {
  const std::string cell = Repeated(
      "Dinner with ann@example.org, see http://example.com/menu?x=1 and MAILTO:bob@x.org. ",
      static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(HtmlPageText(cell, true, false));
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cell.size()));
}
BENCHMARK(BM_AutoLinkOrdinaryText)
    ->RangeMultiplier(4)
    ->Range(25000, 400000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_DisplayWidthOfMixedText(benchmark::State& state) {
  // CJK, an emoji, a combining accent and a right-to-left mark.
  const std::string cell =
      Repeated("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 e\xCC\x81 \xE2\x80\x8F\xD7\xA9 ",
               static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(DisplayWidth(cell));
    benchmark::DoNotOptimize(CutToDisplayWidth(cell, cell.size() / 4));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cell.size()));
}
BENCHMARK(BM_DisplayWidthOfMixedText)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellora::exporter
