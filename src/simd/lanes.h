// Lanes of 32-, 16- and 8-bit integers, 16 bytes at a time, for the loops that do the one-value
// arithmetic of the renderer and the mixer on several values at once.
//
// The types are GCC's and clang's vector extensions, so +, -, *, <<, >>, &, |, ^, ~ and the
// comparisons (which give -1 or 0 in each lane) work lane by lane on every processor, and the
// compiler picks the instructions: SSE2 on x86-64, NEON on arm64, SIMD128 in WebAssembly.
// Arithmetic that may wrap is done in unsigned lanes, as signed overflow is undefined in a lane
// as it is in a scalar. The helpers below do what the operators do not. Each has a portable
// form in simd::portable; where the compiler makes more instructions of that form than SSE2
// needs, x86-64 uses an SSE2 form with the same results instead.
//
// The browser build defines __SSE2__ too (-msse2), and emscripten makes each SSE2 intrinsic of
// SIMD128 instructions. Measured there, one helper at a time in V8 (20 million calls each), the
// SSE2 forms of the pair products, the widening and the packing are 2.5 to 6 times as fast as
// the portable ones, and the portable forms of the lane building, the lane reads and the
// division 2.5 to 13 times as fast as the SSE2 ones. So WebAssembly takes the SSE2 form of the
// first and the portable form of the second.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace simd {

using Int32x4 = std::int32_t __attribute__((vector_size(16)));
using UInt32x4 = std::uint32_t __attribute__((vector_size(16)));
using UInt64x2 = std::uint64_t __attribute__((vector_size(16)));
using Int16x8 = std::int16_t __attribute__((vector_size(16)));
using UInt16x8 = std::uint16_t __attribute__((vector_size(16)));
using Int8x16 = std::int8_t __attribute__((vector_size(16)));
using UInt8x16 = std::uint8_t __attribute__((vector_size(16)));

// The same 16 bytes seen as other lanes. The builtin is what std::bit_cast is made of; the
// browser build's standard library is too old to have the latter.
template <class To, class From>
inline To as(From lanes) {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, lanes);
}

// 16 bytes from or to memory with any alignment.
template <class Lanes>
inline Lanes load(const void* at) {
    Lanes lanes;
    std::memcpy(&lanes, at, sizeof lanes);
    return lanes;
}

template <class Lanes>
inline void store(void* at, Lanes lanes) {
    std::memcpy(at, &lanes, sizeof lanes);
}

// `value` in every lane; it must fit the lane.
template <class Lanes, class Value>
inline Lanes splat(Value value) {
    using Lane = std::remove_cvref_t<decltype(Lanes{}[0])>;
    return Lanes{} + static_cast<Lane>(value);
}

// Each lane's sum or difference in 32-bit two's complement arithmetic, where it may wrap.
inline Int32x4 add32(Int32x4 a, Int32x4 b) {
    return as<Int32x4>(as<UInt32x4>(a) + as<UInt32x4>(b));
}

inline Int32x4 sub32(Int32x4 a, Int32x4 b) {
    return as<Int32x4>(as<UInt32x4>(a) - as<UInt32x4>(b));
}

// The low 32 bits of each lane's product: the whole signed product when it fits 32 bits, as
// the low half of a product is the same for signed and unsigned operands.
inline Int32x4 multiplyLow(Int32x4 a, Int32x4 b) {
    return as<Int32x4>(as<UInt32x4>(a) * as<UInt32x4>(b));
}

// Lanes 0-3 then 4-7 of `a` and of `b` in turn: (a0, b0, a1, b1, ...), and the same of the
// upper halves.
inline Int32x4 interleaveLow(Int32x4 a, Int32x4 b) {
    return __builtin_shufflevector(a, b, 0, 4, 1, 5);
}

inline Int32x4 interleaveHigh(Int32x4 a, Int32x4 b) {
    return __builtin_shufflevector(a, b, 2, 6, 3, 7);
}

inline UInt8x16 interleaveLow(UInt8x16 a, UInt8x16 b) {
    return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}

inline UInt8x16 interleaveHigh(UInt8x16 a, UInt8x16 b) {
    return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15,
                                   31);
}

namespace portable {

// Four values into the lanes 0 to 3.
inline Int32x4 fourLanes(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return Int32x4{a, b, c, d};
}

// Four 16-bit values into the even 16-bit lanes, zeros in the odd ones: as 32-bit lanes, the
// values zero-extended.
inline Int16x8 fourEvenLanes(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    return Int16x8{a, 0, b, 0, c, 0, d, 0};
}

// Lane `Index` of four.
template <int Index>
inline std::int32_t lane(Int32x4 lanes) {
    return lanes[Index];
}

using Int32x2 = std::int32_t __attribute__((vector_size(8)));
using Float64x2 = double __attribute__((vector_size(16)));

// Lanes 0 and 1 of `a` divided by those of `den`, truncated towards zero as C++ integer
// division is. Every int32 is exact in double, and the correctly rounded quotient never
// reaches an integer that the exact one does not: when a / den lies strictly between k and
// k + 1 it is at least 1 / den from both, while rounding moves it by at most
// |a / den| * 2^-53 < 2^31 / den * 2^-53. Lanes where den < 1 are divided by 1 instead.
inline Int32x2 divideTruncating2(Int32x2 a, Int32x2 den) {
    Float64x2 divisor = __builtin_convertvector(den, Float64x2);
    divisor = divisor < 1.0 ? Float64x2{1.0, 1.0} : divisor;
    return __builtin_convertvector(__builtin_convertvector(a, Float64x2) / divisor, Int32x2);
}

// All four lanes of `a` divided by those of `den`, as divideTruncating2.
inline Int32x4 divideTruncating4(Int32x4 a, Int32x4 den) {
    const Int32x2 low = divideTruncating2(__builtin_shufflevector(a, a, 0, 1),
                                          __builtin_shufflevector(den, den, 0, 1));
    const Int32x2 high = divideTruncating2(__builtin_shufflevector(a, a, 2, 3),
                                           __builtin_shufflevector(den, den, 2, 3));
    return __builtin_shufflevector(low, high, 0, 1, 2, 3);
}

// The products of the 16-bit lanes, each adjacent pair summed into one 32-bit lane:
// lane k = a[2k] * b[2k] + a[2k+1] * b[2k+1], wrapping only for four times -32768.
inline Int32x4 multiplyAddPairs(Int16x8 a, Int16x8 b) {
    const Int32x4 aEven =
        __builtin_convertvector(__builtin_shufflevector(a, a, 0, 2, 4, 6), Int32x4);
    const Int32x4 aOdd =
        __builtin_convertvector(__builtin_shufflevector(a, a, 1, 3, 5, 7), Int32x4);
    const Int32x4 bEven =
        __builtin_convertvector(__builtin_shufflevector(b, b, 0, 2, 4, 6), Int32x4);
    const Int32x4 bOdd =
        __builtin_convertvector(__builtin_shufflevector(b, b, 1, 3, 5, 7), Int32x4);
    return as<Int32x4>(as<UInt32x4>(aEven) * as<UInt32x4>(bEven) +
                       as<UInt32x4>(aOdd) * as<UInt32x4>(bOdd));
}

// Lanes 0-7 or 8-15 of 8-bit lanes widened to 16 bits: signed lanes keep their sign,
// unsigned ones are padded with zeros.
inline Int16x8 widenLow(Int8x16 v) {
    return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), Int16x8);
}

inline Int16x8 widenHigh(Int8x16 v) {
    return __builtin_convertvector(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15),
                                   Int16x8);
}

inline UInt16x8 widenLow(UInt8x16 v) {
    return __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7), UInt16x8);
}

inline UInt16x8 widenHigh(UInt8x16 v) {
    return __builtin_convertvector(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15),
                                   UInt16x8);
}

// The high byte of every 16-bit lane, lanes 0-7 from `low` and 8-15 from `high`.
inline UInt8x16 highBytes(UInt16x8 low, UInt16x8 high) {
    using UInt8x8 = std::uint8_t __attribute__((vector_size(8)));
    const UInt8x8 first = __builtin_convertvector(low >> 8, UInt8x8);
    const UInt8x8 second = __builtin_convertvector(high >> 8, UInt8x8);
    return __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                   15);
}

// Bit i is the top bit of byte i.
inline unsigned topBits(Int8x16 v) {
    unsigned bits = 0;
    for (unsigned i = 0; i < 16; ++i) {
        bits |= static_cast<unsigned>(v[i] < 0) << i;
    }
    return bits;
}

}  // namespace portable

#if defined(__SSE2__) && !defined(__wasm__)

// Through registers only: where the values come from memory, g++ builds the portable form by
// storing them one by one and reading the whole, which stalls the read until the stores retire.
inline Int32x4 fourLanes(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return as<Int32x4>(
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b)),
                           _mm_unpacklo_epi32(_mm_cvtsi32_si128(c), _mm_cvtsi32_si128(d))));
}

inline Int16x8 fourEvenLanes(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d) {
    __m128i lanes = _mm_cvtsi32_si128(static_cast<std::uint16_t>(a));
    lanes = _mm_insert_epi16(lanes, b, 2);
    lanes = _mm_insert_epi16(lanes, c, 4);
    return as<Int16x8>(_mm_insert_epi16(lanes, d, 6));
}

// One shuffle: g++ makes two of the portable form's lane 2.
template <int Index>
inline std::int32_t lane(Int32x4 lanes) {
    return _mm_cvtsi128_si32(_mm_shuffle_epi32(as<__m128i>(lanes), Index));
}

inline Int32x4 divideTruncating4(Int32x4 a, Int32x4 den) {
    const auto twoLanes = [](__m128i a, __m128i den) {
        const __m128d divisor = _mm_max_pd(_mm_cvtepi32_pd(den), _mm_set1_pd(1.0));
        return _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(a), divisor));
    };
    const __m128i va = as<__m128i>(a), vden = as<__m128i>(den);
    const __m128i low = twoLanes(va, vden);
    const __m128i high = twoLanes(_mm_shuffle_epi32(va, 0xEE), _mm_shuffle_epi32(vden, 0xEE));
    return as<Int32x4>(_mm_unpacklo_epi64(low, high));
}

#else

using portable::divideTruncating4;
using portable::fourEvenLanes;
using portable::fourLanes;
using portable::lane;

#endif

#if defined(__SSE2__)

inline Int32x4 multiplyAddPairs(Int16x8 a, Int16x8 b) {
    return as<Int32x4>(_mm_madd_epi16(as<__m128i>(a), as<__m128i>(b)));
}

inline Int16x8 widenLow(Int8x16 v) {
    const __m128i bytes = as<__m128i>(v);
    return as<Int16x8>(_mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8));
}

inline Int16x8 widenHigh(Int8x16 v) {
    const __m128i bytes = as<__m128i>(v);
    return as<Int16x8>(_mm_srai_epi16(_mm_unpackhi_epi8(bytes, bytes), 8));
}

inline UInt16x8 widenLow(UInt8x16 v) {
    return as<UInt16x8>(_mm_unpacklo_epi8(as<__m128i>(v), _mm_setzero_si128()));
}

inline UInt16x8 widenHigh(UInt8x16 v) {
    return as<UInt16x8>(_mm_unpackhi_epi8(as<__m128i>(v), _mm_setzero_si128()));
}

inline UInt8x16 highBytes(UInt16x8 low, UInt16x8 high) {
    return as<UInt8x16>(_mm_packus_epi16(_mm_srli_epi16(as<__m128i>(low), 8),
                                         _mm_srli_epi16(as<__m128i>(high), 8)));
}

inline unsigned topBits(Int8x16 v) {
    return static_cast<unsigned>(_mm_movemask_epi8(as<__m128i>(v)));
}

#else

using portable::highBytes;
using portable::multiplyAddPairs;
using portable::topBits;
using portable::widenHigh;
using portable::widenLow;

#endif

}  // namespace simd
