// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The float exp, exp10, sin, cos and log10 of Maths.h, from double-precision
// +, −, × and ÷ alone. Each is evaluated in double-double arithmetic (a value
// held as the unevaluated sum of two doubles, about 106 bits), far more than
// any float argument needs to be rounded correctly (the hardest float cases
// agree with a halfway point for some 30 bits beyond the float's last bit),
// and rounded once to float at the end. They run in the coefficient update
// and the display estimate, some hundreds of times a second at most, never
// per sample, so clarity wins over speed: no tables of function values, only
// Taylor series over small reduced arguments.
#include "Maths.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace zr::maths
{

namespace
{
// hi + lo with |lo| at most half an ulp of hi.
struct Dd
{
    double hi;
    double lo;
};

// a + b exactly, for any a and b (Knuth).
Dd twoSum(double a, double b) noexcept
{
    const double s = a + b;
    const double bPart = s - a;
    return { s, (a - (s - bPart)) + (b - bPart) };
}

// a + b exactly, when |a| ≥ |b| (Dekker).
Dd fastTwoSum(double a, double b) noexcept
{
    const double s = a + b;
    return { s, b - (s - a) };
}

// a × b exactly (Dekker, Veltkamp's split into halves of 26 bits).
Dd twoProduct(double a, double b) noexcept
{
    const double p = a * b;
    const double splitA = 134217729.0 * a; // 2^27 + 1
    const double aHigh = splitA - (splitA - a);
    const double aLow = a - aHigh;
    const double splitB = 134217729.0 * b;
    const double bHigh = splitB - (splitB - b);
    const double bLow = b - bHigh;
    return { p, ((aHigh * bHigh - p) + aHigh * bLow + aLow * bHigh) + aLow * bLow };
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

// a / b for doubles a and b: the quotient, its remainder found exactly, and
// the remainder's quotient.
Dd divide(double a, double b) noexcept
{
    const double q = a / b;
    const Dd p = twoProduct(q, b);
    const double remainder = (a - p.hi) - p.lo;
    return fastTwoSum(q, remainder / b);
}

float nearestFloat(Dd v) noexcept
{
    return detail::nearestFloat(v.hi, v.lo);
}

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

// Σ c[i] x^i for i = 0 … n − 1, by Horner's rule.
Dd polynomial(const Dd* c, int n, Dd x) noexcept
{
    Dd sum = c[n - 1];
    for (int i = n - 2; i >= 0; --i)
        sum = add(multiply(sum, x), c[i]);
    return sum;
}

constexpr Dd kLn2 = { 0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56 };
constexpr Dd kLn10 = { 0x1.26bb1bbb55516p+1, -0x1.f48ad494ea3e9p-53 };
constexpr Dd kInvLn10 = { 0x1.bcb7b1526e50ep-2, 0x1.95355baaafad3p-57 };
constexpr Dd kHalfPi = { 0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54 };
constexpr double kInvLn2 = 0x1.71547652b82fep+0;

// 1/n!: e^r = Σ r^n / n!, and for |r| ≤ 2^−9.5 the terms beyond n = 10 are
// below 2^−117.
constexpr Dd kExpSeries[] = {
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
};

// (−1)^n / (2n + 1)! and (−1)^n / (2n)!: for |r| ≤ π/4 the terms beyond
// these are below 2^−104.
constexpr Dd kSinSeries[] = {
    { 0x1.0000000000000p+0, 0.0 }, // 1/1!
    { -0x1.5555555555555p-3, -0x1.5555555555555p-57 }, // -1/3!
    { 0x1.1111111111111p-7, 0x1.1111111111111p-63 }, // 1/5!
    { -0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73 }, // -1/7!
    { 0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73 }, // 1/9!
    { -0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80 }, // -1/11!
    { 0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87 }, // 1/13!
    { -0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97 }, // -1/15!
    { 0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103 }, // 1/17!
    { -0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112 }, // -1/19!
    { 0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120 }, // 1/21!
    { -0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130 }, // -1/23!
    { 0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139 }, // 1/25!
    { -0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149 }, // -1/27!
};
constexpr Dd kCosSeries[] = {
    { 0x1.0000000000000p+0, 0.0 }, // 1/0!
    { -0x1.0000000000000p-1, 0.0 }, // -1/2!
    { 0x1.5555555555555p-5, 0x1.5555555555555p-59 }, // 1/4!
    { -0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65 }, // -1/6!
    { 0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76 }, // 1/8!
    { -0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76 }, // -1/10!
    { 0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83 }, // 1/12!
    { -0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92 }, // -1/14!
    { 0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101 }, // 1/16!
    { -0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107 }, // -1/18!
    { 0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120 }, // 1/20!
    { -0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124 }, // -1/22!
    { 0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135 }, // 1/24!
    { -0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143 }, // -1/26!
};

// 1 / (2k + 1): atanh s = s Σ s^2k / (2k + 1), and for |s| ≤ 0.172 the terms
// beyond these are below 2^−107.
constexpr Dd kAtanhSeries[] = {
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

template <typename T, int n>
constexpr int count(const T (&)[n]) noexcept
{
    return n;
}

// e^t for |t.hi| ≤ 110. t = k ln 2 + r with |r| ≤ ln 2 / 2; e^r is the
// series at r / 256, squared eight times (each squaring doubles the relative
// error, to about 2^−96 in all); then the exact scaling by 2^k.
Dd expOf(Dd t) noexcept
{
    const double k = nearestInteger(t.hi * kInvLn2);
    Dd r = add(t, multiply(kLn2, -k));
    r.hi *= 1.0 / 256.0;
    r.lo *= 1.0 / 256.0;
    Dd e = polynomial(kExpSeries, count(kExpSeries), r);
    for (int i = 0; i < 8; ++i)
        e = multiply(e, e);
    const double scale = powerOfTwo(static_cast<int>(k));
    return { e.hi * scale, e.lo * scale };
}

// A finite float's argument reduced by multiples of π/2: r with
// |r| ≤ π/4 (plus a rounding) and the quadrant n mod 4 of x = n π/2 + r.
struct Reduced
{
    Dd r;
    unsigned quadrant;
};

// 2/π in chunks of 24 bits: 2/π = Σ kTwoOverPi[i] × 2^(−24 (i + 1)).
constexpr std::uint32_t kTwoOverPi[] = { 0xa2f983, 0x6e4e44, 0x1529fc, 0x2757d1, 0xf534dd, 0xc0db62, 0x95993c, 0x439041,
    0xfe5163, 0xabdebb, 0xc561b7, 0x246e3a };

// x (finite, not negative) = m × 2^e with m a whole number below 2^24, so
// x × 2/π = Σ m × kTwoOverPi[i] × 2^(e − 24 (i + 1)); each term is a product
// of two 24-bit integers scaled by a power of two, exact in double. Terms
// whose scale is 4 or more are multiples of 4 and change neither the quadrant
// nor r, so only seven chunks from the first that matters are summed: the
// first two (up to 2^49 and 2^25) taken modulo 4 first, the rest in
// double-double. What is left out is below 2^−119, against an r that is
// never below about 2^−30 for a float x (the nearest a float comes to a
// multiple of π/2). The same steps serve the largest floats and the
// smallest.
Reduced reduce(float x) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>(bits >> 23);
    const auto mantissa = static_cast<double>(biased == 0 ? (bits & 0x7fffffu) : ((bits & 0x7fffffu) | 0x800000u));
    const int e = (biased == 0 ? 1 : biased) - 150;

    const int first = e <= 25 ? 0 : (e - 25 + 23) / 24;
    Dd y = { 0.0, 0.0 };
    for (int j = 0; j < 7; ++j)
    {
        const int i = first + j;
        double term = mantissa * static_cast<double>(kTwoOverPi[i]) * powerOfTwo(e - 24 * (i + 1));
        if (j < 2)
            term -= 4.0 * nearestInteger(term * 0.25);
        y = add(y, term);
    }
    const double n = nearestInteger(y.hi);
    y = add(y, -n);
    return { multiply(y, kHalfPi), static_cast<unsigned>(static_cast<int>(n)) & 3u };
}

Dd sinOf(Dd r) noexcept
{
    return multiply(r, polynomial(kSinSeries, count(kSinSeries), multiply(r, r)));
}

Dd cosOf(Dd r) noexcept
{
    return polynomial(kCosSeries, count(kCosSeries), multiply(r, r));
}

Dd negated(Dd v) noexcept
{
    return { -v.hi, -v.lo };
}

float quietNaN() noexcept
{
    return std::numeric_limits<float>::quiet_NaN();
}

float infinity() noexcept
{
    return std::numeric_limits<float>::infinity();
}
} // namespace

float exp(float x) noexcept
{
    if (x != x)
        return x;
    if (x > 89.0f)
        return infinity(); // e^88.73 is past the largest float
    if (x < -104.0f)
        return 0.0f; // e^−103.98 is half the smallest float
    return nearestFloat(expOf({ x, 0.0 }));
}

float exp10(double x) noexcept
{
    if (x != x)
        return static_cast<float>(x);
    if (x > 39.0)
        return infinity(); // 10^38.54 is past the largest float
    if (x < -46.0)
        return 0.0f; // 10^−45.16 is half the smallest float
    return nearestFloat(expOf(multiply(kLn10, x)));
}

float sin(float x) noexcept
{
    if (x == 0.0f || x != x)
        return x; // ±0 keeps its sign; a NaN stays one
    if (x - x != 0.0f)
        return quietNaN(); // ±inf
    const bool negative = x < 0.0f;
    const Reduced a = reduce(negative ? -x : x);
    Dd s = (a.quadrant & 1u) != 0 ? cosOf(a.r) : sinOf(a.r);
    if ((a.quadrant & 2u) != 0)
        s = negated(s);
    return nearestFloat(negative ? negated(s) : s);
}

float cos(float x) noexcept
{
    if (x == 0.0f)
        return 1.0f;
    if (x - x != 0.0f)
        return quietNaN(); // ±inf or NaN
    const Reduced a = reduce(x < 0.0f ? -x : x);
    Dd c = (a.quadrant & 1u) != 0 ? negated(sinOf(a.r)) : cosOf(a.r);
    if ((a.quadrant & 2u) != 0)
        c = negated(c);
    return nearestFloat(c);
}

// x = 2^e × m with √½ ≤ m < √2 (in double, exactly); ln m = 2 atanh s with
// s = (m − 1) / (m + 1), |s| ≤ 0.172; log10 x = (e ln 2 + ln m) / ln 10.
float log10(float x) noexcept
{
    if (x != x || x < 0.0f)
        return quietNaN();
    if (x == 0.0f)
        return -infinity();
    if (x - x != 0.0f)
        return x; // +inf

    // x = whole × 2^e exactly, whole below 2^24 (taken from the bits, so
    // that a subnormal x is not lost to a flush-to-zero mode on the way).
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>(bits >> 23);
    const std::uint32_t whole = biased == 0 ? (bits & 0x7fffffu) : ((bits & 0x7fffffu) | 0x800000u);
    int e = (biased == 0 ? 1 : biased) - 150;

    // whole = 2^k × m with 1 ≤ m < 2, from the double's exponent field.
    const auto wholeDouble = static_cast<double>(whole);
    std::uint64_t wholeBits = 0;
    std::memcpy(&wholeBits, &wholeDouble, sizeof wholeBits);
    e += static_cast<int>(wholeBits >> 52) - 1023;
    wholeBits = (wholeBits & 0x000fffffffffffffu) | 0x3ff0000000000000u;
    double m = 0.0;
    std::memcpy(&m, &wholeBits, sizeof m);
    if (m > 0x1.6a09e667f3bcdp+0) // √2
    {
        m *= 0.5;
        ++e;
    }

    const Dd s = divide(m - 1.0, m + 1.0); // m − 1 and m + 1 are exact
    Dd lnM = multiply(s, polynomial(kAtanhSeries, count(kAtanhSeries), multiply(s, s)));
    lnM.hi *= 2.0;
    lnM.lo *= 2.0;
    const Dd lnX = add(multiply(kLn2, static_cast<double>(e)), lnM);
    return nearestFloat(multiply(lnX, kInvLn10));
}

} // namespace zr::maths
