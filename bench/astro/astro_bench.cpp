// What the calendar pays for its moon symbols: one year's phase tables
// (four principal phases, NextPhase from each of 367 days, as the month
// view fills them), the in-between phases the same way, and one Earth
// position from the complete VSOP87D series.
#include <benchmark/benchmark.h>

#include "astro/moon.h"
#include "astro/rise_set.h"
#include "astro/vsop.h"

namespace vellora::astro {
namespace {

void BM_YearOfPhaseTables(benchmark::State& state) {
  const TDateTime january1 = EncodeDateJD(2026, 1, 1);
  for (auto _ : state) {
    for (TMoonPhase phase : {2, 4, 6, 0}) {
      for (int d = 0; d <= 366; ++d) benchmark::DoNotOptimize(NextPhase(phase, january1 + d));
    }
  }
  state.counters["NextPhase_calls"] = 4 * 367;
}
BENCHMARK(BM_YearOfPhaseTables)->Unit(benchmark::kMillisecond);

void BM_YearOfOneInBetweenPhase(benchmark::State& state) {
  const TDateTime january1 = EncodeDateJD(2026, 1, 1);
  for (auto _ : state) {
    for (int d = 0; d <= 366; ++d) benchmark::DoNotOptimize(NextPhase(3, january1 + d));
  }
}
BENCHMARK(BM_YearOfOneInBetweenPhase)->Unit(benchmark::kMillisecond);

void BM_EarthPosition(benchmark::State& state) {
  TDateTime date = EncodeDateJD(2026, 1, 1);
  long double l = 0, b = 0, r = 0;
  for (auto _ : state) {
    EarthHeliocentric(date, l, b, r);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(r);
    date += 0.37;
  }
}
BENCHMARK(BM_EarthPosition)->Unit(benchmark::kMicrosecond);

void BM_AlmanacMonth(benchmark::State& state) {
  TAlmanacRiseSet calc;
  calc.HomeLat = 38.88f;
  calc.HomeLon = -77.07f;
  calc.AlmanacYear = 2026;
  calc.AlmanacMonth = 3;
  for (auto _ : state) {
    calc.Clear();
    for (int day = 1; day <= 31; ++day) {
      calc.ShowSunRise(day, 300);
      calc.ShowMoonRise(day, 300);
    }
    benchmark::DoNotOptimize(calc.MoonLines.data());
  }
}
BENCHMARK(BM_AlmanacMonth)->Unit(benchmark::kMicrosecond);

// One almanac year in a zone that changes its clocks: each day from local
// midnight to local midnight (23 and 25 hours on the change days), the
// clock time of each event from the offset at its instant.
void BM_AlmanacYear(benchmark::State& state) {
  TAlmanacRiseSet calc;
  calc.HomeLat = -33.87f;
  calc.HomeLon = 151.21f;
  calc.AlmanacYear = 2026;
  // Sydney's clocks: forward on 4 October, back on 5 April.
  const long double forward = AlmanacJD(2026, 10, 3) - 2451545.0L + 16.0L / 24;
  const long double back = AlmanacJD(2026, 4, 4) - 2451545.0L + 16.0L / 24;
  const auto offset = [&](long double t) { return t >= back && t < forward ? 600 : 660; };
  const auto midnight = [&](int month, int day) {
    const long double local = AlmanacJD(2026, month, day) - 2451545.0L;
    return local - offset(local - 10.0L / 24) / 1440.0L;
  };
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (auto _ : state) {
    for (int month = 1; month <= 12; ++month) {
      calc.AlmanacMonth = static_cast<std::uint16_t>(month);
      calc.Clear();
      for (int day = 1; day <= kDays[month - 1]; ++day) {
        TAlmanacDay d;
        d.Day = day;
        d.LocalMidnight = AlmanacJD(2026, month, day) - 2451545.0L;
        d.Start = midnight(month, day);
        d.End = midnight(month, day + 1);
        d.OffsetAt = offset;
        calc.ShowSunRise(d);
        calc.ShowMoonRise(d);
      }
      benchmark::DoNotOptimize(calc.MoonLines.data());
    }
  }
  state.counters["days"] = 365;
}
BENCHMARK(BM_AlmanacYear)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellora::astro
