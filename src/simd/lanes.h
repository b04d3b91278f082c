// Four 32-bit integer lanes at a time, for the loops that do the one-value arithmetic of the
// renderer and the mixer on four values at once. SSE2 only, which every x86-64 processor has.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace simd {

// Four values into the lanes 0 to 3, through registers only: stored one by one and read as a
// whole they would stall the read until the stores retire.
inline __m128i fourLanes(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)),
                              _mm_unpacklo_epi32(_mm_cvtsi32_si128(c), _mm_cvtsi32_si128(d)));
}

// Lanes 0 and 1 of `a` divided by those of `den`, truncated towards zero as C++ integer
// division is. Every int32 is exact in double, and the correctly rounded quotient never
// reaches an integer that the exact one does not: when a / den lies strictly between k and
// k + 1 it is at least 1 / den from both, while rounding moves it by at most
// |a / den| * 2^-53 < 2^31 / den * 2^-53. Lanes where den < 1 are divided by 1 instead.
inline __m128i divideTruncating2(__m128i a, __m128i den) {
    const __m128d divisor = _mm_max_pd(_mm_cvtepi32_pd(den), _mm_set1_pd(1.0));
    return _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(a), divisor));
}

// All four lanes of `a` divided by those of `den`, as divideTruncating2.
inline __m128i divideTruncating4(__m128i a, __m128i den) {
    const __m128i low = divideTruncating2(a, den);
    const __m128i high =
        divideTruncating2(_mm_shuffle_epi32(a, 0xEE), _mm_shuffle_epi32(den, 0xEE));
    return _mm_unpacklo_epi64(low, high);
}

// The low 32 bits of each lane's product: the whole signed product when it fits 32 bits, as
// the low half of a product is the same for signed and unsigned operands.
inline __m128i multiplyLow(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

}  // namespace simd
