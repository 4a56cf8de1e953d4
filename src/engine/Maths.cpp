// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The float exp, exp10, sin, cos, log10, log and pow of Maths.h, from double-precision
// +, −, × and ÷ alone: argument reduction and Taylor series, no tables of
// function values, no C library call.
//
// Each is evaluated twice over if need be. The quick evaluation in double
// precision is accurate to a few units of 2^−53; granting it an error of
// 2^−45 (relative), its result decides the float whenever everything within
// that distance rounds to the same float, which is all but about one call in
// a million. Otherwise the careful evaluation in double-double arithmetic (a
// value held as the unevaluated sum of two doubles, about 106 bits) decides:
// far more than any float argument needs (the hardest float cases agree with
// a halfway point between two floats for some 30 bits beyond the float's
// last bit), rounded once at the end.
#include "Maths.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace zr::maths
{

namespace
{
//==============================================================================
// Double-double arithmetic.

// hi + lo with |lo| at most half an ulp of hi.
struct Dd
{
    double hi;
    double lo;
};

// a + b exactly.
Dd twoSum(double a, double b) noexcept
{
    const double s = a + b;
    return { s, detail::twoSumError(a, b, s) };
}

// a + b exactly, when |a| ≥ |b| (Dekker).
Dd fastTwoSum(double a, double b) noexcept
{
    const double s = a + b;
    return { s, b - (s - a) };
}

// a × b exactly.
Dd twoProduct(double a, double b) noexcept
{
    const double p = a * b;
    return { p, detail::twoProductError(a, b, p) };
}

Dd add(Dd a, Dd b) noexcept
{
    Dd s = twoSum(a.hi, b.hi);
    const Dd t = twoSum(a.lo, b.lo);
    s = fastTwoSum(s.hi, s.lo + t.hi);
    return fastTwoSum(s.hi, s.lo + t.lo);
}

Dd add(Dd a, double b) noexcept
{
    const Dd s = twoSum(a.hi, b);
    return fastTwoSum(s.hi, s.lo + a.lo);
}

Dd multiply(Dd a, Dd b) noexcept
{
    const Dd p = twoProduct(a.hi, b.hi);
    return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

Dd multiply(Dd a, double b) noexcept
{
    const Dd p = twoProduct(a.hi, b);
    return fastTwoSum(p.hi, p.lo + a.lo * b);
}

// a / b for doubles: the quotient, its remainder (found exactly), and the
// remainder's quotient.
Dd divide(double a, double b) noexcept
{
    const double q = a / b;
    const Dd p = twoProduct(q, b);
    const double remainder = (a - p.hi) - p.lo;
    return fastTwoSum(q, remainder / b);
}

Dd negated(Dd v) noexcept
{
    return { -v.hi, -v.lo };
}

Dd scaled(Dd v, double powerOfTwo) noexcept
{
    return { v.hi * powerOfTwo, v.lo * powerOfTwo };
}

//==============================================================================
// Helpers for both evaluations.

// The integer nearest x (ties to even), for |x| < 2^51: adding 1.5 × 2^52
// leaves no bits below the units.
double nearestInteger(double x) noexcept
{
    constexpr double kShift = 0x1.8p52;
    return (x + kShift) - kShift;
}

// 2^k for −1022 ≤ k ≤ 1023.
double powerOfTwo(int k) noexcept
{
    const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double p = 0.0;
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

// A positive finite float's exact value as whole × 2^exponent, whole below
// 2^24 (from the bits, so that a subnormal is not lost to a flush-to-zero
// mode on the way).
struct FloatParts
{
    double whole;
    int exponent;
};

FloatParts partsOf(float x) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>(bits >> 23);
    const std::uint32_t fraction = bits & 0x7fffffu;
    return { static_cast<double>(biased == 0 ? fraction : (fraction | 0x800000u)), (biased == 0 ? 1 : biased) - 150 };
}

// A positive finite float x as 2^e × m with √½ < m ≤ √2.
struct LogParts
{
    double m;
    int e;
};

LogParts logPartsOf(float x) noexcept
{
    const FloatParts parts = partsOf(x);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &parts.whole, sizeof bits);
    int e = parts.exponent + static_cast<int>(bits >> 52) - 1023;
    bits = (bits & 0x000fffffffffffffu) | 0x3ff0000000000000u; // the same bits in [1, 2)
    double m = 0.0;
    std::memcpy(&m, &bits, sizeof m);
    if (m > 0x1.6a09e667f3bcdp+0) // √2
    {
        m *= 0.5;
        ++e;
    }
    return { m, e };
}

constexpr Dd kLn2 = { 0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56 };
constexpr Dd kLn10 = { 0x1.26bb1bbb55516p+1, -0x1.f48ad494ea3e9p-53 };
constexpr Dd kInvLn10 = { 0x1.bcb7b1526e50ep-2, 0x1.95355baaafad3p-57 };
constexpr Dd kHalfPi = { 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54 };
constexpr double kInvLn2 = 0x1.71547652b82fep+0;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
// ln 2 with its last 21 bits zero, so that k × kLn2Head is exact for
// |k| < 2^20, and the rest.
constexpr double kLn2Head = 0x1.62e42feep-1;
constexpr double kLn2Tail = 0x1.a39ef35793c76p-33;
// π/2 in pieces of 26 bits: k × each is exact for |k| < 2^27.
constexpr double kHalfPiPieces[] = { 0x1.921fb5p+0, 0x1.110b46p-26, 0x1.1a6263p-54, 0x1.8a2e03p-81, 0x1.c1cd128p-107 };

constexpr Dd kInverseFactorial[] = {
    { 0x1.0000000000000p+0, 0.0 }, // 1/0!
    { 0x1.0000000000000p+0, 0.0 }, // 1/1!
    { 0x1.0000000000000p-1, 0.0 }, // 1/2!
    { 0x1.5555555555555p-3, 0x1.5555555555555p-57 }, // 1/3!
    { 0x1.5555555555555p-5, 0x1.5555555555555p-59 }, // 1/4!
    { 0x1.1111111111111p-7, 0x1.1111111111111p-63 }, // 1/5!
    { 0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65 }, // 1/6!
    { 0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73 }, // 1/7!
    { 0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76 }, // 1/8!
    { 0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73 }, // 1/9!
    { 0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76 }, // 1/10!
    { 0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80 }, // 1/11!
    { 0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83 }, // 1/12!
    { 0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87 }, // 1/13!
    { 0x1.93974a8c07c9dp-37, 0x1.05d6f8a2efd1fp-92 }, // 1/14!
    { 0x1.ae7f3e733b81fp-41, 0x1.1d8656b0ee8cbp-97 }, // 1/15!
    { 0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101 }, // 1/16!
    { 0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103 }, // 1/17!
    { 0x1.6827863b97d97p-53, 0x1.eec01221a8b0bp-107 }, // 1/18!
    { 0x1.2f49b46814157p-57, 0x1.2650f61dbdcb4p-112 }, // 1/19!
    { 0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120 }, // 1/20!
    { 0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120 }, // 1/21!
    { 0x1.0ce396db7f853p-70, -0x1.aebcdbd20331cp-124 }, // 1/22!
    { 0x1.761b41316381ap-75, -0x1.3423c7d91404fp-130 }, // 1/23!
    { 0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135 }, // 1/24!
    { 0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139 }, // 1/25!
    { 0x1.88e85fc6a4e5ap-89, -0x1.71c37ebd16540p-143 }, // 1/26!
    { 0x1.d1ab1c2dccea3p-94, 0x1.054d0c78aea14p-149 }, // 1/27!
};

constexpr Dd kInverseOdd[] = {
    { 0x1.0000000000000p+0, 0.0 }, // 1/1
    { 0x1.5555555555555p-2, 0x1.5555555555555p-56 }, // 1/3
    { 0x1.999999999999ap-3, -0x1.999999999999ap-57 }, // 1/5
    { 0x1.2492492492492p-3, 0x1.2492492492492p-57 }, // 1/7
    { 0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58 }, // 1/9
    { 0x1.745d1745d1746p-4, -0x1.745d1745d1746p-59 }, // 1/11
    { 0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58 }, // 1/13
    { 0x1.1111111111111p-4, 0x1.1111111111111p-60 }, // 1/15
    { 0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61 }, // 1/17
    { 0x1.af286bca1af28p-5, 0x1.af286bca1af28p-59 }, // 1/19
    { 0x1.8618618618618p-5, 0x1.8618618618618p-59 }, // 1/21
    { 0x1.642c8590b2164p-5, 0x1.642c8590b2164p-60 }, // 1/23
    { 0x1.47ae147ae147bp-5, -0x1.eb851eb851eb8p-61 }, // 1/25
    { 0x1.2f684bda12f68p-5, 0x1.2f684bda12f68p-59 }, // 1/27
    { 0x1.1a7b9611a7b96p-5, 0x1.1a7b9611a7b96p-61 }, // 1/29
    { 0x1.0842108421084p-5, 0x1.0842108421084p-60 }, // 1/31
    { 0x1.f07c1f07c1f08p-6, -0x1.f07c1f07c1f08p-61 }, // 1/33
    { 0x1.d41d41d41d41dp-6, 0x1.0750750750750p-60 }, // 1/35
    { 0x1.bacf914c1bad0p-6, -0x1.bacf914c1bad0p-60 }, // 1/37
    { 0x1.a41a41a41a41ap-6, 0x1.0690690690690p-60 }, // 1/39
    { 0x1.8f9c18f9c18fap-6, -0x1.f3831f3831f38p-61 }, // 1/41
};

// Σ c[n] x^n for n < terms, by Horner's rule, in double; c[n] is the head
// of coefficient(n).
template <typename Coefficient>
double quickSeries(double x, int terms, Coefficient coefficient) noexcept
{
    double sum = coefficient(terms - 1).hi;
    for (int n = terms - 2; n >= 0; --n)
        sum = sum * x + coefficient(n).hi;
    return sum;
}

// The same in double-double.
template <typename Coefficient>
Dd carefulSeries(Dd x, int terms, Coefficient coefficient) noexcept
{
    Dd sum = coefficient(terms - 1);
    for (int n = terms - 2; n >= 0; --n)
        sum = add(multiply(sum, x), coefficient(n));
    return sum;
}

// 1/n!
Dd expTerm(int n) noexcept
{
    return kInverseFactorial[n];
}

// (−1)^n / (2n + 1)! and (−1)^n / (2n)!
Dd sinTerm(int n) noexcept
{
    const Dd c = kInverseFactorial[2 * n + 1];
    return n % 2 != 0 ? negated(c) : c;
}

Dd cosTerm(int n) noexcept
{
    const Dd c = kInverseFactorial[2 * n];
    return n % 2 != 0 ? negated(c) : c;
}

// 1 / (2n + 1): atanh s = s Σ s^2n / (2n + 1).
Dd atanhTerm(int n) noexcept
{
    return kInverseOdd[n];
}

//==============================================================================
// The quick evaluations.

// The float that every value within 2^−45 × |y| of y rounds to, if there is
// one (rounding is monotonic: the two ends agreeing is enough).
bool settled(double y, float& result) noexcept
{
    const double margin = (y < 0.0 ? -y : y) * 0x1p-45;
    const auto below = static_cast<float>(y - margin);
    result = static_cast<float>(y + margin);
    return below == result;
}

// e^(head + tail), |head| ≤ 110, |tail| ≤ 2^−40: r = head + tail − k ln 2,
// |r| ≤ ln 2 / 2 (k × kLn2Head exact, and head − k × kLn2Head too), and
// 14 terms of the series of e^r, the first left out below 2^−58.
double quickExp(double head, double tail) noexcept
{
    const double k = nearestInteger(head * kInvLn2);
    const double r = ((head - k * kLn2Head) - k * kLn2Tail) + tail;
    return quickSeries(r, 14, expTerm) * powerOfTwo(static_cast<int>(k));
}

// sin x or cos x for 0 < |x| < 2^26: x − k π/2 with π/2 in pieces (the first
// difference exact), then 9 or 10 terms of the series, the first left out
// below 2^−63 at |r| ≤ π/4.
double quickSinOrCos(float x, bool cosine) noexcept
{
    const double magnitude = x < 0.0f ? -static_cast<double>(x) : static_cast<double>(x);
    const double k = nearestInteger(magnitude * kTwoOverPi);
    double r = magnitude;
    for (const double piece : kHalfPiPieces)
        r -= k * piece;
    const auto quadrant = static_cast<unsigned>(static_cast<int>(k)) + (cosine ? 1u : 0u);
    const double r2 = r * r;
    double y = (quadrant & 1u) != 0 ? quickSeries(r2, 10, cosTerm) : r * quickSeries(r2, 9, sinTerm);
    if ((quadrant & 2u) != 0)
        y = -y;
    return (! cosine && x < 0.0f) ? -y : y;
}

// ln x for a positive finite x: e ln 2 + 2 atanh s with s = (m − 1) / (m + 1),
// |s| ≤ 0.172, and 13 terms of the series, the first left out below 2^−70;
// as e × the head of ln 2 (exact) and the rest, whose sum is left to the
// caller.
Dd quickLnParts(float x) noexcept
{
    const LogParts parts = logPartsOf(x);
    const double s = (parts.m - 1.0) / (parts.m + 1.0); // m − 1 and m + 1 exact
    const double lnM = 2.0 * s * quickSeries(s * s, 13, atanhTerm);
    const double e = parts.e;
    return { e * kLn2Head, e * kLn2Tail + lnM };
}

double quickLn(float x) noexcept
{
    const Dd parts = quickLnParts(x);
    return parts.hi + parts.lo;
}

double quickLog10(float x) noexcept
{
    return quickLn(x) * kInvLn10.hi;
}

// x^y = e^(y ln x) for a positive finite x and |y| ≤ 8. ln x is held as an
// exact sum of two doubles, off by about 2^−52 (the series' error on |ln m|
// ≤ 0.35, and one rounding of the rest), and y × ln x likewise, off by
// at most 8 times that: 2^−48 relative in the result, with e^t's own error.
// The caller checks that t lies where e^t is a finite, non-zero float.
Dd quickPowExponent(float x, float y) noexcept
{
    const Dd parts = quickLnParts(x);
    const Dd ln = twoSum(parts.hi, parts.lo);
    const Dd t = twoProduct(static_cast<double>(y), ln.hi);
    return fastTwoSum(t.hi, t.lo + static_cast<double>(y) * ln.lo);
}

//==============================================================================
// The careful evaluations.

float nearestFloat(Dd v) noexcept
{
    return detail::nearestFloat(v.hi, v.lo);
}

// e^t for |t.hi| ≤ 110. t = k ln 2 + r with |r| ≤ ln 2 / 2; e^r is the
// series at r / 256 (11 terms, the first left out below 2^−117), squared
// eight times (each squaring doubles the relative error, to about 2^−96 in
// all); then the exact scaling by 2^k.
Dd carefulExpOf(Dd t) noexcept
{
    const double k = nearestInteger(t.hi * kInvLn2);
    const Dd r = scaled(add(t, multiply(kLn2, -k)), 1.0 / 256.0);
    Dd e = carefulSeries(r, 11, expTerm);
    for (int i = 0; i < 8; ++i)
        e = multiply(e, e);
    return scaled(e, powerOfTwo(static_cast<int>(k)));
}

// 2/π in pieces of 24 bits: 2/π = Σ kTwoOverPiBits[i] × 2^(−24 (i + 1)).
constexpr std::uint32_t kTwoOverPiBits[] = { 0xa2f983, 0x6e4e44, 0x1529fc, 0x2757d1, 0xf534dd, 0xc0db62, 0x95993c,
    0x439041, 0xfe5163, 0xabdebb, 0xc561b7, 0x246e3a };

// A positive finite float x = n π/2 + r, |r| ≤ π/4 (plus a rounding): r in
// double-double and n mod 4.
//
// x = whole × 2^e, so x × 2/π = Σ whole × kTwoOverPiBits[i] × 2^(e − 24 (i + 1)),
// each term a product of two 24-bit integers scaled by a power of two,
// exact in double. Terms scaled by 4 or more are multiples of 4, which
// change neither n mod 4 nor r, so the sum starts at the first term that
// matters and takes seven: the first two (below 2^49 and 2^25) reduced
// modulo 4 first, then all in double-double. What is left out is below
// 2^−119, against an r never below about 2^−30 for a float. The same steps
// serve the largest floats and the smallest.
struct Reduced
{
    Dd r;
    unsigned quadrant;
};

Reduced reduce(float x) noexcept
{
    const FloatParts parts = partsOf(x);
    const int first = parts.exponent <= 25 ? 0 : (parts.exponent - 25 + 23) / 24;
    Dd y = { 0.0, 0.0 };
    for (int j = 0; j < 7; ++j)
    {
        const int i = first + j;
        double term = parts.whole * static_cast<double>(kTwoOverPiBits[i]) * powerOfTwo(parts.exponent - 24 * (i + 1));
        if (j < 2)
            term -= 4.0 * nearestInteger(term * 0.25);
        y = add(y, term);
    }
    const double n = nearestInteger(y.hi);
    y = add(y, -n);
    return { multiply(y, kHalfPi), static_cast<unsigned>(static_cast<int>(n)) & 3u };
}

// sin r and cos r for |r| ≤ π/4: 14 terms, the first left out below 2^−97.
Dd carefulSinOf(Dd r) noexcept
{
    return multiply(r, carefulSeries(multiply(r, r), 14, sinTerm));
}

Dd carefulCosOf(Dd r) noexcept
{
    return carefulSeries(multiply(r, r), 14, cosTerm);
}

// ln x in double-double for a positive finite x: e ln 2 + 2 atanh s as in
// quickLnParts, with 21 terms of the series, the first left out below
// 2^−107.
Dd carefulLnOf(float x) noexcept
{
    const LogParts parts = logPartsOf(x);
    const Dd s = divide(parts.m - 1.0, parts.m + 1.0);
    const Dd lnM = scaled(multiply(s, carefulSeries(multiply(s, s), 21, atanhTerm)), 2.0);
    return add(multiply(kLn2, static_cast<double>(parts.e)), lnM);
}

float quietNaN() noexcept
{
    return std::numeric_limits<float>::quiet_NaN();
}

float infinity() noexcept
{
    return std::numeric_limits<float>::infinity();
}

bool isFinite(float x) noexcept
{
    return x - x == 0.0f;
}

// A logarithm's result where x is not a positive finite float: NaN below 0
// (and for a NaN), −inf at ±0, +inf at +inf.
bool logarithmOutsidePositiveFloats(float x, float& result) noexcept
{
    if (x != x || x < 0.0f)
        result = quietNaN();
    else if (x == 0.0f)
        result = -infinity();
    else if (! isFinite(x))
        result = x;
    else
        return false;
    return true;
}
} // namespace

//==============================================================================
float exp(float x) noexcept
{
    float result = 0.0f;
    if (x >= -104.0f && x <= 89.0f && settled(quickExp(x, 0.0), result))
        return result;
    return careful::exp(x);
}

float exp10(double x) noexcept
{
    float result = 0.0f;
    if (x >= -46.0 && x <= 39.0)
    {
        const Dd t = multiply(kLn10, x);
        if (settled(quickExp(t.hi, t.lo), result))
            return result;
    }
    return careful::exp10(x);
}

float sin(float x) noexcept
{
    float result = 0.0f;
    if (x != 0.0f && x > -0x1p26f && x < 0x1p26f && settled(quickSinOrCos(x, false), result))
        return result;
    return careful::sin(x);
}

float cos(float x) noexcept
{
    float result = 0.0f;
    if (x != 0.0f && x > -0x1p26f && x < 0x1p26f && settled(quickSinOrCos(x, true), result))
        return result;
    return careful::cos(x);
}

float log10(float x) noexcept
{
    float result = 0.0f;
    if (x > 0.0f && isFinite(x) && settled(quickLog10(x), result))
        return result;
    return careful::log10(x);
}

float log(float x) noexcept
{
    float result = 0.0f;
    if (x > 0.0f && isFinite(x) && settled(quickLn(x), result))
        return result;
    return careful::log(x);
}

float pow(float x, float y) noexcept
{
    float result = 0.0f;
    if (x > 0.0f && isFinite(x) && y >= -8.0f && y <= 8.0f)
    {
        const Dd t = quickPowExponent(x, y);
        if (t.hi >= -104.0 && t.hi <= 89.0 && settled(quickExp(t.hi, t.lo), result))
            return result;
    }
    return careful::pow(x, y);
}

//==============================================================================
namespace careful
{
float exp(float x) noexcept
{
    if (x != x)
        return x;
    if (x > 89.0f)
        return infinity(); // e^88.73 is past the largest float
    if (x < -104.0f)
        return 0.0f; // e^−103.98 is half the smallest float
    return nearestFloat(carefulExpOf({ x, 0.0 }));
}

float exp10(double x) noexcept
{
    if (x != x)
        return static_cast<float>(x);
    if (x > 39.0)
        return infinity(); // 10^38.54 is past the largest float
    if (x < -46.0)
        return 0.0f; // 10^−45.16 is half the smallest float
    return nearestFloat(carefulExpOf(multiply(kLn10, x)));
}

float sin(float x) noexcept
{
    if (x == 0.0f || x != x)
        return x; // ±0 keeps its sign; a NaN stays one
    if (! isFinite(x))
        return quietNaN();
    const bool negative = x < 0.0f;
    const Reduced a = reduce(negative ? -x : x);
    Dd s = (a.quadrant & 1u) != 0 ? carefulCosOf(a.r) : carefulSinOf(a.r);
    if ((a.quadrant & 2u) != 0)
        s = negated(s);
    return nearestFloat(negative ? negated(s) : s);
}

float cos(float x) noexcept
{
    if (x == 0.0f)
        return 1.0f;
    if (! isFinite(x))
        return quietNaN(); // ±inf or NaN
    const Reduced a = reduce(x < 0.0f ? -x : x);
    Dd c = (a.quadrant & 1u) != 0 ? negated(carefulSinOf(a.r)) : carefulCosOf(a.r);
    if ((a.quadrant & 2u) != 0)
        c = negated(c);
    return nearestFloat(c);
}

float log10(float x) noexcept
{
    float special = 0.0f;
    return logarithmOutsidePositiveFloats(x, special) ? special : nearestFloat(multiply(carefulLnOf(x), kInvLn10));
}

float log(float x) noexcept
{
    float special = 0.0f;
    return logarithmOutsidePositiveFloats(x, special) ? special : nearestFloat(carefulLnOf(x));
}

// e^(y ln x), with y ln x in double-double (about 2^−100 relative, so off by
// some 2^−93 at most where e^t is still a float) and e^t evaluated as
// careful::exp does.
float pow(float x, float y) noexcept
{
    if (y == 0.0f || x == 1.0f)
        return 1.0f;
    if (x != x || y != y || x < 0.0f)
        return quietNaN();
    if (x == 0.0f)
        return y > 0.0f ? 0.0f : infinity();
    if (! isFinite(x))
        return y > 0.0f ? infinity() : 0.0f;
    if (! isFinite(y))
        return (x < 1.0f) == (y > 0.0f) ? 0.0f : infinity();
    const Dd t = multiply(carefulLnOf(x), static_cast<double>(y));
    if (t.hi > 89.0)
        return infinity(); // e^88.73 is past the largest float
    if (t.hi < -104.0)
        return 0.0f; // e^−103.98 is half the smallest float
    return nearestFloat(carefulExpOf(t));
}
} // namespace careful

} // namespace zr::maths
