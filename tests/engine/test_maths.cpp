// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The engine's own maths functions (src/engine/Maths.h) against MPFR: every
// result must be the float nearest the exact value, over the arguments the
// engine really computes (derived below from the code that calls them) and
// some more.
//
// MPFR settles every argument: it rounds its result to 24 bits correctly
// (with float's exponent range and subnormals), which is the float nearest
// the exact value, and the function must return that float. That costs some
// 10 to 30 microseconds a call, a minute or so of CPU time for the whole
// file; each test is a ctest entry of its own, so they share the cores with
// the other tests.
//
// The functions decide nearly every result from a quick evaluation in double
// and fall back on a careful one near halfway points, too rarely for any
// sweep to reach it much; so every argument also goes to the careful
// evaluation directly.
#include "EngineInternals.h"
#include "Maths.h"
#include "ParameterRange.h"
#include "Parameters.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// splitmix64: the same arguments with every standard library.
struct Random
{
    std::uint64_t state;

    std::uint64_t next() noexcept
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double unit() noexcept { return static_cast<double>(next() >> 11) * 0x1p-53; }

    double between(double lo, double hi) noexcept { return lo + (hi - lo) * unit(); }

    // Spread evenly over the orders of magnitude from lo to hi (both > 0).
    double logBetween(double lo, double hi) noexcept { return lo * std::pow(hi / lo, unit()); }

    float anyFiniteFloat() noexcept
    {
        for (;;)
        {
            const auto bits = static_cast<std::uint32_t>(next());
            float x = 0.0f;
            std::memcpy(&x, &bits, sizeof x);
            if (std::isfinite(x))
                return x;
        }
    }
};

std::uint32_t bitsOf(float x)
{
    std::uint32_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::uint64_t bitsOf(double x)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// The same float, or both NaN.
bool same(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

// MPFR with the exponent range and subnormals of float (or double): results
// rounded once, as IEEE arithmetic would. The range is the library's global
// state, so it is set for the life of one of these and restored after.
class Mpfr
{
public:
    explicit Mpfr(int precision)
        : oldMin(mpfr_get_emin())
        , oldMax(mpfr_get_emax())
    {
        const bool single = precision == 24;
        mpfr_set_emin(single ? -148 : -1073);
        mpfr_set_emax(single ? 128 : 1024);
        mpfr_inits2(64, a, b, c, static_cast<mpfr_ptr>(nullptr));
        mpfr_init2(result, precision);
    }
    ~Mpfr()
    {
        mpfr_clears(a, b, c, result, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_emin(oldMin);
        mpfr_set_emax(oldMax);
    }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;

    using Unary = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

    float unary(Unary f, double x)
    {
        mpfr_set_d(a, x, MPFR_RNDN); // exact: 53 bits into 64
        return finish(f(result, a, MPFR_RNDN)).flt;
    }

    float pow(float x, float y)
    {
        mpfr_set_d(a, x, MPFR_RNDN);
        mpfr_set_d(b, y, MPFR_RNDN);
        return finish(mpfr_pow(result, a, b, MPFR_RNDN)).flt;
    }

    float fma(float x, float y, float z) { return fmaOf(x, y, z).flt; }
    double fma(double x, double y, double z) { return fmaOf(x, y, z).dbl; }

private:
    struct Both
    {
        float flt;
        double dbl;
    };

    Both fmaOf(double x, double y, double z)
    {
        mpfr_set_d(a, x, MPFR_RNDN);
        mpfr_set_d(b, y, MPFR_RNDN);
        mpfr_set_d(c, z, MPFR_RNDN);
        return finish(mpfr_fma(result, a, b, c, MPFR_RNDN));
    }

    Both finish(int ternary)
    {
        mpfr_subnormalize(result, ternary, MPFR_RNDN);
        return { mpfr_get_flt(result, MPFR_RNDN), mpfr_get_d(result, MPFR_RNDN) };
    }

    mpfr_exp_t oldMin, oldMax;
    mpfr_t a, b, c, result;
};

// One function's sweep: how many arguments, how many wrong, and how long it
// took (most of it MPFR's).
struct Tally
{
    const char* name;
    long checked = 0;
    long mismatches = 0;
    long carefulChecked = 0;
    long carefulMismatches = 0;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    void print() const
    {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%-6s %9ld arguments in [%.6g, %.6g], each against MPFR: %ld mismatches; careful evaluation "
                    "alone: %ld arguments, %ld mismatches (%.1f s)\n",
            name, checked, lo, hi, mismatches, carefulChecked, carefulMismatches, took.count());
    }
};

// Counts one result against MPFR's, and reports the first few wrong ones.
void tallyResult(Tally& tally, long& mismatches, const char* which, float got, float expected,
    const std::function<std::string()>& arguments)
{
    if (! same(got, expected) && ++mismatches <= 5)
        ADD_FAILURE() << which << tally.name << "(" << arguments() << ") = " << std::hexfloat << got
                      << ", nearest float " << expected << std::defaultfloat;
}

std::string hex(double x)
{
    std::ostringstream text;
    text << std::hexfloat << x;
    return text.str();
}

// Checks a function of one argument: ours(x) against the float nearest the
// exact value, as MPFR rounds it.
class Sweep
{
public:
    Sweep(const char* name, std::function<float(double)> function, std::function<float(double)> carefulFunction,
        Mpfr::Unary mpfrFunction)
        : tally { name }
        , ours(std::move(function))
        , careful(std::move(carefulFunction))
        , reference(mpfrFunction)
    {
    }

    void check(double x)
    {
        const float got = ours(x);
        const float expected = mpfr.unary(reference, x);
        ++tally.checked;
        tally.lo = std::fmin(tally.lo, x);
        tally.hi = std::fmax(tally.hi, x);
        const auto arguments = [x] { return hex(x); };
        tallyResult(tally, tally.mismatches, "", got, expected, arguments);
        ++tally.carefulChecked;
        tallyResult(tally, tally.carefulMismatches, "careful ", careful(x), expected, arguments);
    }

    ~Sweep()
    {
        tally.print();
        EXPECT_EQ(tally.mismatches, 0) << tally.name;
        EXPECT_EQ(tally.carefulMismatches, 0) << tally.name;
    }

    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

private:
    Tally tally;
    std::function<float(double)> ours;
    std::function<float(double)> careful;
    Mpfr::Unary reference;
    Mpfr mpfr { 24 };
};

// Checks x^y against the float nearest the exact value, the same way.
class PowSweep
{
public:
    PowSweep()
        : tally { "pow" }
    {
    }

    void check(float x, float y)
    {
        const float expected = mpfr.pow(x, y);
        ++tally.checked;
        tally.lo = std::fmin(tally.lo, static_cast<double>(x));
        tally.hi = std::fmax(tally.hi, static_cast<double>(x));
        const auto arguments = [x, y] { return hex(x) + ", " + hex(y); };
        tallyResult(tally, tally.mismatches, "", zr::maths::pow(x, y), expected, arguments);
        ++tally.carefulChecked;
        tallyResult(tally, tally.carefulMismatches, "careful ", zr::maths::careful::pow(x, y), expected, arguments);
    }

    ~PowSweep()
    {
        tally.print();
        EXPECT_EQ(tally.mismatches, 0);
        EXPECT_EQ(tally.carefulMismatches, 0);
    }

    PowSweep(const PowSweep&) = delete;
    PowSweep& operator=(const PowSweep&) = delete;

private:
    Tally tally;
    Mpfr mpfr { 24 };
};

// The parameters whose travel is skewed, with their ranges.
std::vector<zr::ParameterRange> skewedRanges()
{
    std::vector<zr::ParameterRange> ranges;
    for (const auto& info : zr::kParams)
        if (info.skewed)
            ranges.emplace_back(info);
    return ranges;
}

// A range's proportion for a real value, as ParameterRange forms it.
float proportionOf(const zr::ParameterRange& range, float real)
{
    return zr::ParameterRange::clamp((real - range.start) / (range.end - range.start));
}

constexpr float kTwoPi = zr::detail::kTwoPi;
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 384000;

float minimumOf(int param)
{
    return zr::kParams[param].minimum;
}

float maximumOf(int param)
{
    return zr::kParams[param].maximum;
}

float ourExp(double x)
{
    return zr::maths::exp(static_cast<float>(x));
}
float ourSin(double x)
{
    return zr::maths::sin(static_cast<float>(x));
}
float ourCos(double x)
{
    return zr::maths::cos(static_cast<float>(x));
}
float ourLog10(double x)
{
    return zr::maths::log10(static_cast<float>(x));
}
float ourLog(double x)
{
    return zr::maths::log(static_cast<float>(x));
}
float ourExp10(double x)
{
    return zr::maths::exp10(x);
}

float carefulExp(double x)
{
    return zr::maths::careful::exp(static_cast<float>(x));
}
float carefulSin(double x)
{
    return zr::maths::careful::sin(static_cast<float>(x));
}
float carefulCos(double x)
{
    return zr::maths::careful::cos(static_cast<float>(x));
}
float carefulLog10(double x)
{
    return zr::maths::careful::log10(static_cast<float>(x));
}
float carefulLog(double x)
{
    return zr::maths::careful::log(static_cast<float>(x));
}
float carefulExp10(double x)
{
    return zr::maths::careful::exp10(x);
}
} // namespace

// e^x: the one-pole coefficients 1 − e^(−1/(seconds × rate)) of the
// envelopes at every whole rate from 8 to 384 kHz, the 250 Hz bass one-pole,
// the low- and high-cut filters over their ranges, the early taps' levels;
// then arguments over the whole range where e^x is neither 0 nor infinite.
TEST(Maths, ExpOverTheEnginesArguments)
{
    Sweep sweep("exp", ourExp, carefulExp, mpfr_exp);
    const float envelopeSeconds[] = { 0.004f, 0.12f, 0.02f, 0.002f, 0.015f };
    for (int rate = kLowestRate; rate <= kHighestRate; ++rate)
    {
        const auto sr = static_cast<float>(rate);
        for (const float seconds : envelopeSeconds)
            sweep.check(-1.0f / (seconds * sr));
        sweep.check(-1570.7964f / sr);
    }
    Random random { 1 };
    for (int i = 0; i < 200000; ++i)
    {
        const auto sr = static_cast<float>(random.between(kLowestRate, kHighestRate));
        const auto lowCut = static_cast<float>(random.logBetween(minimumOf(zr::kLowCut), maximumOf(zr::kLowCut)));
        const auto highCut = static_cast<float>(random.logBetween(minimumOf(zr::kHighCut), maximumOf(zr::kHighCut)));
        sweep.check((std::fmax(lowCut, 10.0f) * -kTwoPi) / sr);
        sweep.check((std::fmin(highCut, 0.45f * sr) * -kTwoPi) / sr);
    }
    for (int k = 0; k < zr::ZarnEngine::kNumTaps; ++k)
        sweep.check((static_cast<float>(k + 1) / 12.0f) * -2.2f);
    // A skewed range's real value of a normalised one: e^(log(n) / skew).
    for (const auto& range : skewedRanges())
        for (int i = 0; i < 40000; ++i)
            sweep.check(zr::maths::log(static_cast<float>(random.unit())) / range.skew);
    for (int i = 0; i < 200000; ++i)
        sweep.check(static_cast<float>(random.between(-104.0, 89.0)));
    for (const float edge : { 0.0f, -0.0f, 88.72f, 88.73f, -103.97f, -103.98f, -104.0f, 1e-30f, -1e-30f })
        sweep.check(edge);
}

// 10^x: the loop gains 10^(−3 D / (T × rate)) over the delays, decay times
// and ratios the parameters allow, every output level from −100 to +24 dB in
// steps of 1/1000 dB (as the processor forms it, in double), the display
// curve's 1000^(j/63) = 10^(3j/63), and the whole range in between.
TEST(Maths, Exp10OverTheEnginesArguments)
{
    Sweep sweep("exp10", ourExp10, carefulExp10, mpfr_exp10);
    Random random { 2 };
    for (int i = 0; i < 600000; ++i)
    {
        const auto sr = static_cast<float>(random.between(kLowestRate, kHighestRate));
        const auto delay = static_cast<float>(static_cast<int>(random.between(1.0, 0.2266 * sr)));
        const auto decay = static_cast<float>(random.logBetween(minimumOf(zr::kDecay), maximumOf(zr::kDecay)));
        const auto ratio = static_cast<float>(random.unit() < 0.5
                ? random.between(minimumOf(zr::kHfRatio), maximumOf(zr::kHfRatio))
                : random.between(minimumOf(zr::kBassRatio), maximumOf(zr::kBassRatio)));
        const float samples = (decay * ratio) * sr;
        sweep.check(static_cast<double>((-3.0f * delay) / samples));
    }
    for (int milli = -100000; milli <= 24000; ++milli)
    {
        const float db = static_cast<float>(milli) / 1000.0f;
        sweep.check(static_cast<double>(db) * 0.05);
    }
    for (int j = 0; j < 64; ++j)
        sweep.check(3.0 * static_cast<double>(static_cast<float>(j) / 63.0f));
    for (int i = 0; i < 400000; ++i)
        sweep.check(random.between(-46.0, 39.0));
    for (const double edge : { 0.0, -0.0, 1.0, 2.0, 10.0, -1.0, 38.5, 38.6, -45.1, -45.2, -46.0, -453.0 })
        sweep.check(edge);
}

// sin and cos: the damping's reference angle at every whole rate, the
// display curve's 64 frequencies at rates 100 Hz apart, the oscillators'
// steps over the rate range and the eight starting phases; then small and
// moderate angles, and floats of every size (the reduction by π/2 is exact
// for all of them).
void sweepAngles(Sweep& sweep)
{
    for (int rate = kLowestRate; rate <= kHighestRate; ++rate)
    {
        const auto sr = static_cast<float>(rate);
        sweep.check((std::fmin(0.4f * sr, 5000.0f) * kTwoPi) / sr);
    }
    for (int rate = kLowestRate; rate <= kHighestRate; rate += 100)
    {
        const auto sr = static_cast<float>(rate);
        for (int j = 0; j < 64; ++j)
        {
            const float f = 20.0f * zr::maths::exp10(3.0 * static_cast<double>(static_cast<float>(j) / 63.0f));
            sweep.check((f * kTwoPi) / sr);
        }
    }
    Random random { 3 };
    constexpr float kRateRatio[] = { 1.0f, 1.137f, 1.274f, 1.411f, 1.548f, 1.685f, 1.822f, 1.959f };
    for (int i = 0; i < 40000; ++i)
    {
        const auto sr = static_cast<float>(random.between(kLowestRate, kHighestRate));
        const auto modRate = static_cast<float>(random.logBetween(minimumOf(zr::kModRate), maximumOf(zr::kModRate)));
        const float w = modRate * kTwoPi;
        for (int line = 0; line < zr::ZarnEngine::kNumLines; ++line)
            sweep.check((line == 0 ? w : w * kRateRatio[line]) / sr);
    }
    for (int i = 0; i < zr::ZarnEngine::kNumLines; ++i)
    {
        const auto fi = static_cast<float>(i);
        sweep.check(fi * zr::detail::kQuarterPi + fi * 0.37f);
    }
    for (int i = 0; i < 150000; ++i)
        sweep.check(static_cast<float>(random.between(-8.1, 8.1)));
    for (int i = 0; i < 50000; ++i)
        sweep.check(static_cast<float>(random.logBetween(1e-30, 1.0)));
    for (int i = 0; i < 50000; ++i)
        sweep.check(random.anyFiniteFloat());
    // Floats nearest multiples of π/2 (the hardest reductions), ±0, the
    // smallest subnormal and the largest float.
    for (const float edge :
        { 1.5707964f, 3.1415927f, 4.712389f, 6.2831855f, 1.0e22f, 0.0f, -0.0f, 0x1p-149f, FLT_MAX, -FLT_MAX })
        sweep.check(edge);
}

TEST(Maths, SinOverTheEnginesArguments)
{
    Sweep sweep("sin", ourSin, carefulSin, mpfr_sin);
    sweepAngles(sweep);
}

TEST(Maths, CosOverTheEnginesArguments)
{
    Sweep sweep("cos", ourCos, carefulCos, mpfr_cos);
    sweepAngles(sweep);
}

// log10 of the loop gains the decay estimate limits to [0.000001, 0.99999],
// spread evenly over their orders of magnitude, then of floats of every size.
TEST(Maths, Log10OverTheEnginesArguments)
{
    Sweep sweep("log10", ourLog10, carefulLog10, mpfr_log10);
    Random random { 4 };
    for (int i = 0; i < 1000000; ++i)
        sweep.check(static_cast<float>(random.logBetween(0.000001, 0.99999)));
    for (int i = 0; i < 100000; ++i)
        sweep.check(std::fabs(random.anyFiniteFloat()));
    for (const float edge : { 0.000001f, 0.99999f, 1.0f, 10.0f, 1e10f, 0x1p-149f, FLT_MAX, 0.0f, -1.0f })
        sweep.check(edge);
}

// ln of what the skewed parameter ranges take it of: the proportions of the
// travel (normalised values, (0, 1]), spread evenly and over their orders of
// magnitude, every float from 0.99 to 1 (where ln x is small and the
// evaluation's relative error counts most), the ratios the skews come from;
// then floats of every size.
TEST(Maths, LogOverTheRangesArguments)
{
    Sweep sweep("log", ourLog, carefulLog, mpfr_log);
    Random random { 7 };
    for (int i = 0; i < 500000; ++i)
        sweep.check(static_cast<float>(random.unit()));
    for (int i = 0; i < 500000; ++i)
        sweep.check(static_cast<float>(random.logBetween(0x1p-149, 1.0)));
    for (float x = 0.99f; x <= 1.0f; x = std::nextafter(x, 2.0f))
        sweep.check(x);
    for (const auto& info : zr::kParams)
        if (info.skewed)
            sweep.check((info.centre - info.minimum) / (info.maximum - info.minimum));
    for (int i = 0; i < 100000; ++i)
        sweep.check(std::fabs(random.anyFiniteFloat()));
    for (const float edge : { 0.5f, 1.0f, 2.0f, 0x1p-149f, FLT_MIN, FLT_MAX, 0.0f, -0.0f, -1.0f, INFINITY, NAN })
        sweep.check(edge);
}

// x^y: every skewed range's proportions (from real values spread over the
// range evenly and over its orders of magnitude, and from normalised values
// taken back to real ones) raised to the range's skew, and to its reciprocal;
// then bases and exponents at large, and the special cases.
TEST(Maths, PowOverTheRangesArguments)
{
    PowSweep sweep;
    Random random { 8 };
    for (const auto& range : skewedRanges())
    {
        const float reciprocal = 1.0f / range.skew;
        for (int i = 0; i < 100000; ++i)
        {
            const auto real = static_cast<float>(random.between(range.start, range.end));
            sweep.check(proportionOf(range, real), range.skew);
            const auto spread = static_cast<float>(random.logBetween(range.start, range.end));
            sweep.check(proportionOf(range, spread), range.skew);
            const float back = range.fromNormalised(static_cast<float>(random.unit()));
            sweep.check(proportionOf(range, back), range.skew);
            sweep.check(static_cast<float>(random.unit()), reciprocal);
        }
        for (const float edge : { range.start, range.end, std::nextafter(range.start, range.end) })
            sweep.check(proportionOf(range, edge), range.skew);
    }
    for (int i = 0; i < 200000; ++i)
        sweep.check(
            static_cast<float>(random.logBetween(0x1p-149, 4.0)), static_cast<float>(random.between(-9.0, 9.0)));
    for (int i = 0; i < 50000; ++i)
        sweep.check(std::fabs(random.anyFiniteFloat()), static_cast<float>(random.between(-0.5, 0.5)));
    for (const float x : { 0.0f, 0x1p-149f, 0.5f, 1.0f, 2.0f, FLT_MAX, INFINITY, NAN })
        for (const float y : { 0.0f, -0.0f, 0.25f, 1.0f, 3.0f, -1.0f, 200.0f, -200.0f, INFINITY, -INFINITY, NAN })
            sweep.check(x, y);
    // Below 0 the function is not defined (MPFR would give odd powers of −1
    // and such), and −0 is taken as +0.
    EXPECT_TRUE(std::isnan(zr::maths::pow(-1.0f, 3.0f)));
    EXPECT_TRUE(std::isnan(zr::maths::pow(-0.5f, 0.5f)));
    EXPECT_EQ(bitsOf(zr::maths::pow(-0.0f, 3.0f)), bitsOf(0.0f));
}

//==============================================================================
namespace
{
struct FmaTally
{
    const char* name;
    long checked = 0;
    long mismatches = 0;

    ~FmaTally()
    {
        std::printf("%-6s %9ld triples: %ld mismatches (MPFR for every one)\n", name, checked, mismatches);
        EXPECT_EQ(mismatches, 0) << name;
    }
};

template <typename T>
void checkFma(FmaTally& tally, Mpfr& mpfr, T a, T b, T c)
{
    const T got = zr::maths::fma(a, b, c);
    const T expected = mpfr.fma(a, b, c);
    ++tally.checked;
    if (! same(got, expected) && ++tally.mismatches <= 5)
        ADD_FAILURE() << "fma(" << std::hexfloat << a << ", " << b << ", " << c << ") = " << got << ", expected "
                      << expected << std::defaultfloat;
}
} // namespace

// The float fused multiply-add on the shapes the sample loop gives it
// (interpolation between neighbours, filter and envelope steps, tap sums,
// wet and dry mix), on random triples over the audio range, and on the
// cases where rounding twice goes wrong: sums exactly or nearly halfway
// between two floats, at both ends of the range.
TEST(Maths, FloatFmaIsRoundedOnce)
{
    FmaTally tally { "fma" };
    Mpfr mpfr { 24 };
    Random random { 5 };
    auto audio = [&]
    {
        const double magnitude = random.logBetween(0x1p-24, 4.0);
        return static_cast<float>(random.unit() < 0.5 ? -magnitude : magnitude);
    };
    for (int i = 0; i < 400000; ++i)
        checkFma(tally, mpfr, audio(), audio(), audio());
    for (int i = 0; i < 200000; ++i)
    {
        const float a = audio();
        const float b = audio();
        const auto fraction = static_cast<float>(random.unit());
        checkFma(tally, mpfr, b - a, fraction, a); // interpolation between neighbours
        const auto coefficient = static_cast<float>(random.logBetween(1e-6, 1.0));
        checkFma(tally, mpfr, a - b, coefficient, b); // a one-pole step
    }
    // Halfway cases: c and a product that lands on (or one product-ulp
    // beside) the point halfway between two floats near c.
    for (int i = 0; i < 200000; ++i)
    {
        const float c = audio();
        const float ulp = std::nextafter(std::fabs(c), FLT_MAX) - std::fabs(c);
        const float a = ulp * 0.5f * static_cast<float>(1 + 2 * (random.next() % 8)); // odd multiples of half an ulp
        const float b = random.unit() < 0.5 ? 1.0f : std::nextafter(1.0f, random.unit() < 0.5 ? 0.0f : 2.0f);
        checkFma(tally, mpfr, random.unit() < 0.5 ? -a : a, b, c);
    }
    // Nearly halfway: a product of half an ulp of c less 2^−46 of itself,
    // (ulp/2 × (1 + 2^−23)) × (1 − 2^−23). The sum in double rounds onto
    // the halfway point, and converting that to float would round to even,
    // away from the exact value for every other c.
    for (int i = 0; i < 200000; ++i)
    {
        const float c = audio();
        const float ulp = std::nextafter(std::fabs(c), FLT_MAX) - std::fabs(c);
        const float a = ulp * 0.5f * (1.0f + 0x1p-23f);
        const float b = 1.0f - 0x1p-23f;
        checkFma(tally, mpfr, random.unit() < 0.5 ? -a : a, b, c);
    }
    // Signed zeros, exact cancellation, subnormal results, overflow, NaN and
    // infinities.
    const float tiny = 0x1p-149f;
    struct Edge
    {
        float a, b, c;
    };
    for (const Edge e : { Edge { 0.0f, 1.0f, 0.0f }, Edge { -0.0f, 1.0f, 0.0f }, Edge { -0.0f, 1.0f, -0.0f },
             Edge { 1.0f, -0.0f, -0.0f }, Edge { 1.5f, 2.0f, -3.0f }, Edge { -1.5f, 2.0f, 3.0f },
             Edge { 0x1p-75f, 0x1p-75f, 0.0f }, Edge { 0x1p-75f, 0x1p-75f, -0.0f }, Edge { -0x1p-75f, 0x1p-75f, 0.0f },
             Edge { 0x1p-100f, 0x1p-40f, tiny }, Edge { 0x1.8p-100f, 0x1p-50f, tiny }, Edge { 0x1p-126f, 0.5f, 0.0f },
             Edge { 0x1p-126f, -0.5f, tiny }, Edge { 1.0f + 0x1p-23f, 1.0f - 0x1p-23f, -1.0f },
             Edge { 0x1p-126f, 1.0f - 0x1p-24f, 0x1p-149f }, Edge { FLT_MAX, 2.0f, -FLT_MAX },
             Edge { FLT_MAX, 1.0f + 0x1p-23f, 0.0f }, Edge { FLT_MAX, FLT_MAX, -INFINITY },
             Edge { 0.0f, INFINITY, 1.0f }, Edge { NAN, 1.0f, 1.0f }, Edge { 1.0f, 1.0f, INFINITY },
             Edge { 0x1.000002p0f, 0x1.000002p0f, -0x1.000004p0f } })
        checkFma(tally, mpfr, e.a, e.b, e.c);
    // Results among the subnormals, where a float has fewer bits than 24.
    for (int i = 0; i < 200000; ++i)
    {
        const auto a = static_cast<float>(random.logBetween(0x1p-140, 0x1p-100));
        const auto b = static_cast<float>(random.logBetween(0x1p-40, 0x1p-10));
        const float c = static_cast<float>(random.next() % 64) * tiny * (random.unit() < 0.5 ? -1.0f : 1.0f);
        checkFma(tally, mpfr, a, random.unit() < 0.5 ? -b : b, c);
        // A subnormal c and a product of half the smallest subnormal less
        // 2^−46 of itself: the double sum rounds onto a halfway point of the
        // subnormal floats, which sits at other bits than a normal float's.
        const float nearlyHalfTiny = (1.0f + 0x1p-23f) * 0x1p-75f; // × (1 − 2^−23) × 2^−75
        const float below = static_cast<float>(random.next() % 0x800000u) * tiny;
        checkFma(tally, mpfr, random.unit() < 0.5 ? -nearlyHalfTiny : nearlyHalfTiny, (1.0f - 0x1p-23f) * 0x1p-75f,
            random.unit() < 0.5 ? -below : below);
    }
}

// The double fused multiply-add the processor's tail length uses
// (decay × 1.3 + 0.5 over the decay range), random triples, halfway cases
// and edges.
TEST(Maths, DoubleFmaIsRoundedOnce)
{
    FmaTally tally { "fma64" };
    Mpfr mpfr { 53 };
    Random random { 6 };
    for (int i = 0; i < 100000; ++i)
    {
        const auto decay = static_cast<float>(random.logBetween(minimumOf(zr::kDecay), maximumOf(zr::kDecay)));
        checkFma(tally, mpfr, static_cast<double>(decay), 1.3, 0.5);
    }
    auto any = [&]
    {
        const double magnitude = random.logBetween(0x1p-300, 0x1p300);
        return random.unit() < 0.5 ? -magnitude : magnitude;
    };
    for (int i = 0; i < 100000; ++i)
    {
        const double a = any();
        const double b = any();
        checkFma(tally, mpfr, a, b, a * b * random.between(-2.0, 2.0)); // sums of a size with the product
        checkFma(tally, mpfr, a, b, any());
    }
    for (int i = 0; i < 100000; ++i)
    {
        const double c = random.between(1.0, 2.0);
        const double a = 0x1p-53 * static_cast<double>(1 + 2 * (random.next() % 8));
        const double b = random.unit() < 0.5 ? 1.0 : std::nextafter(1.0, random.unit() < 0.5 ? 0.0 : 2.0);
        checkFma(tally, mpfr, random.unit() < 0.5 ? -a : a, b, c);
        const double nearlyHalf = 0x1p-53 * (1.0 + 0x1p-52); // × (1 − 2^−52): half an ulp less 2^−104 of itself
        checkFma(tally, mpfr, random.unit() < 0.5 ? -nearlyHalf : nearlyHalf, 1.0 - 0x1p-52, c);
    }
    struct Edge
    {
        double a, b, c;
    };
    for (const Edge e : { Edge { 0.0, 1.0, 0.0 }, Edge { -0.0, 1.0, 0.0 }, Edge { -0.0, 1.0, -0.0 },
             Edge { 1.5, 2.0, -3.0 }, Edge { 1.0 + 0x1p-52, 1.0 - 0x1p-52, -1.0 }, Edge { 0.0, INFINITY, 1.0 },
             Edge { NAN, 1.0, 1.0 }, Edge { 1.0, 1.0, -INFINITY } })
        checkFma(tally, mpfr, e.a, e.b, e.c);
}
