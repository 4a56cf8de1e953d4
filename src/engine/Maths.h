// Zarn — lean algorithmic reverb
// Copyright (C) 2026 the Zarn developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine's own fused multiply-add and the few float maths functions its
// coefficients come from, giving the same bits on every system
// (docs/engine.md, "Own maths functions").
//
// The C libraries do not: MinGW's fmaf rounds twice, and the float exp, pow,
// sin, cos, log and log10 of glibc and of the Windows runtimes disagree in the last
// bit for some arguments. Every function here returns the correctly rounded
// result (the float nearest the exact value), computed with double-precision
// +, −, × and ÷ alone, so that any system with IEEE arithmetic finds that
// same float.
//
// The fused multiply-adds are defined here with internal linkage (static):
// the vector path's files, compiled with -mfma, include this header too, and
// an inline definition with external linkage would be shared between them
// and the baseline code (see VectorPath.h).

#include <cstdint>
#include <cstring>

namespace zr::maths
{

namespace detail
{
// The exact error of sum = a + b rounded (Knuth's two-sum): a + b equals
// sum + the result, for any finite a and b whose sum does not overflow.
static inline double twoSumError(double a, double b, double sum) noexcept
{
    const double bPart = sum - a;
    return (a - (sum - bPart)) + (b - bPart);
}

// The exact error of product = a × b rounded (Dekker, with Veltkamp's split
// of each factor into two halves of 26 bits, whose products are exact), for
// products between 2^−969 and 2^996 in magnitude, where the split neither
// overflows nor loses bits.
static inline double twoProductError(double a, double b, double product) noexcept
{
    const double splitA = 134217729.0 * a; // 2^27 + 1
    const double aHigh = splitA - (splitA - a);
    const double aLow = a - aHigh;
    const double splitB = 134217729.0 * b;
    const double bHigh = splitB - (splitB - b);
    const double bLow = b - bHigh;
    return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// hi + lo, where lo is the exact error of a rounded sum (|lo| at most half
// an ulp of hi), rounded to odd: hi moved to its neighbour towards lo unless
// lo is 0 or hi's last bit is already 1. An odd double is never halfway
// between two numbers of fewer bits, nor equal to one unless hi + lo was, so
// a further rounding to fewer bits sees which side of every tie hi + lo is
// on, and rounds once in effect.
static inline double roundedToOdd(double hi, double lo) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &hi, sizeof bits);
    const std::uint64_t inexact = (lo < 0.0 || lo > 0.0) ? 1u : 0u; // a NaN (from ±inf) counts as exact
    const std::uint64_t towardZero = (hi > 0.0 ? lo < 0.0 : lo > 0.0) ? 1u : 0u;
    bits = (bits - towardZero) | inexact;
    double odd = 0.0;
    std::memcpy(&odd, &bits, sizeof odd);
    return odd;
}

// The float nearest hi + lo (as above): a float has 29 bits fewer than the
// odd double.
static inline float nearestFloat(double hi, double lo) noexcept
{
    return static_cast<float>(roundedToOdd(hi, lo));
}
} // namespace detail

// a × b + c rounded once. The hardware instruction where the compiler knows
// one (aarch64; the vector path's -mfma objects). Elsewhere the product is
// exact in double (24 + 24 bits) and the sum is rounded to double. Rounding
// that to float rounds twice, which can only go wrong when the double sum
// lies exactly halfway between two floats (the halfway points are doubles,
// and rounding keeps every value on its side of them), or among the
// subnormal floats, whose halfway points sit at other bits. Those rare sums
// (the low 29 bits 1 followed by 28 zeros; an exponent below −126) take the
// exact rounding error into account (nearestFloat); the others convert
// directly, which keeps the chain of dependent operations short.
static inline float fma(float a, float b, float c) noexcept
{
#if defined(__FP_FAST_FMAF) || defined(__FMA__)
    return __builtin_fmaf(a, b, c);
#else
    const double product = static_cast<double>(a) * static_cast<double>(b);
    const double addend = c;
    const double sum = product + addend;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &sum, sizeof bits);
    const bool halfway = (bits & 0x1fffffffu) == 0x10000000u;
    const bool belowNormalFloats = ((bits >> 52) & 0x7ffu) < 1023u - 126u;
    if (! halfway && ! belowNormalFloats)
        return static_cast<float>(sum);
    return detail::nearestFloat(sum, detail::twoSumError(product, addend, sum));
#endif
}

// a × b + c rounded once, in double precision. The software version holds
// for products between 2^−969 and 2^996 in magnitude (see twoProductError),
// which is all the project needs.
static inline double fma(double a, double b, double c) noexcept
{
#if defined(__FP_FAST_FMA) || defined(__FMA__)
    return __builtin_fma(a, b, c);
#else
    const double product = a * b;
    const double sum = product + c;
    if (! (sum - sum == 0.0))
        return sum; // an infinity or a NaN: nothing to round

    const double productError = detail::twoProductError(a, b, product);
    const double sumError = detail::twoSumError(product, c, sum);
    if (productError == 0.0 && sumError == 0.0)
        return sum; // exact (and the sign of a zero sum already right)

    // a × b + c = sum + productError + sumError exactly. The two small parts,
    // rounded to odd, stay on the same side of every point at which the last
    // rounding could change its mind (halfway points and binade edges near
    // sum, all of few bits), so sum + tail rounds as the exact value does.
    const double tail = productError + sumError;
    return sum + detail::roundedToOdd(tail, detail::twoSumError(productError, sumError, tail));
#endif
}

// e^x, correctly rounded.
float exp(float x) noexcept;

// 10^x, correctly rounded to float. Takes a double so that an exact double
// argument (10^(dB × 0.05) in double, 1000^y as 10^(3y)) is not rounded to
// float first; a float argument converts exactly.
float exp10(double x) noexcept;

// sin x and cos x (radians), correctly rounded for every float x.
float sin(float x) noexcept;
float cos(float x) noexcept;

// log10 x, correctly rounded; −inf at ±0 and NaN below 0.
float log10(float x) noexcept;

// ln x, correctly rounded; −inf at ±0 and NaN below 0. The parameters' skewed
// ranges convert with it (ParameterRange.h).
float log(float x) noexcept;

// x^y for x ≥ 0 (NaN for x < 0), correctly rounded. The one exception is an
// x^y lying exactly halfway between two floats, which takes y > 1 with 8y a
// whole number (x^y then has few bits), and which the evaluation cannot tell
// from a value just beside it; no exponent the project uses is of that kind.
// 0^y is 0 for y > 0 and +inf for y < 0; x^0 and 1^y are 1.
float pow(float x, float y) noexcept;

// The same functions evaluated the careful way only, which the ones above
// fall back on when their quick evaluation lies too near a halfway point
// between two floats (Maths.cpp); for the tests, which cannot otherwise
// reach them often enough.
namespace careful
{
float exp(float x) noexcept;
float exp10(double x) noexcept;
float sin(float x) noexcept;
float cos(float x) noexcept;
float log10(float x) noexcept;
float log(float x) noexcept;
float pow(float x, float y) noexcept;
} // namespace careful

} // namespace zr::maths
