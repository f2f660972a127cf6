#include "host/waveform/sample_rows.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
// gcc 12 takes the placeholder vectors inside some AVX-512 intrinsics for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace norvik::waveform {

#if defined(__x86_64__)

namespace {

// The file is taken 64 bytes at a time. The rows that end in a block are gathered, each into a
// 64-bit lane holding the 8 bytes before its CR, and all their samples are converted at once.
// Nothing depends on the previous row, so the processor overlaps the work of many rows; a row
// at a time, each row's start waits for the previous row's length.
//
// A row's lane holds its comma, its sign and its digits; the count of separators in the blocks
// read shows that no row has a second one in its index.
#define NORVIK_ROWS_TARGET \
  __attribute__((target("avx512f,avx512bw,avx512cd,avx512vbmi,avx512vbmi2")))

NORVIK_ROWS_TARGET std::size_t readRowsAvx512(const char *&start, const char *end, char sep,
                                              int16_t *out, std::size_t count) {
  const __m512i cr = _mm512_set1_epi8('\r'), lf = _mm512_set1_epi8('\n');
  const __m512i separator = _mm512_set1_epi8(sep), minusSign = _mm512_set1_epi8('-');
  const __m512i zero = _mm512_setzero_si512(), allOnes = _mm512_set1_epi64(-1);
  // Byte k of a block is k.
  const __m512i place = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41,
      40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18,
      17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  // Lane k repeats the k-th byte of its source.
  const __m512i toLanes =
      _mm512_set_epi8(7, 7, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 4, 4,
                      4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1,
                      1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  // From a CR at c, byte j of its lane is byte c - 8 + j of the 128 bytes of the previous and this
  // block, that is entry 56 + c + j.
  const __m512i before = _mm512_set_epi8(
      63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58, 57,
      56, 63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58,
      57, 56, 63, 62, 61, 60, 59, 58, 57, 56, 63, 62, 61, 60, 59, 58, 57, 56);
  const __m512i ascii0 = _mm512_set1_epi8('0'), ten = _mm512_set1_epi8(10);
  const __m512i tensAndOnes = _mm512_set1_epi16(0x010A);          // 10 * first + second digit
  const __m512i hundredsAndOnes = _mm512_set1_epi32(0x00010064);  // 100 * first + second pair
  const __m512i tenThousand = _mm512_set1_epi64(10000), bits64 = _mm512_set1_epi64(64);
  const __m512i bias = _mm512_set1_epi64(32768), span16 = _mm512_set1_epi64(65535);
  const __m512i eight = _mm512_set1_epi64(8), fourDigitsMore = _mm512_set1_epi64(32);

  const char *const first = start;
  const char *taken = first;  // just past the last row read
  // A block's line feeds are checked from its second byte on, the first one with the block
  // before; a line feed at the very start would end a line before any row here.
  if (end - first >= 65 && *first == '\n') return 0;
  __m512i previous = lf;  // bytes before `first` read as line ends: no row reaches into them
  std::size_t rows = 0;
  uint64_t separators = 0;  // in the blocks before this one
  for (const char *b = first; end - b >= 65 && count - rows >= 8; b += 64) {
    const __m512i block = _mm512_loadu_si512(b);
    const uint64_t crs = _mm512_cmpeq_epi8_mask(block, cr);
    const uint64_t lfsAfter = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(b + 1), lf);
    const uint64_t seps = _mm512_cmpeq_epi8_mask(block, separator);
    const auto n = static_cast<unsigned>(__builtin_popcountll(crs));
    // Every CR is followed by an LF and every LF follows a CR; at most one row per lane.
    if (crs != lfsAfter || n > 8) break;
    if (n) {
      const int last = 63 - __builtin_clzll(crs);
      const uint64_t upToLast = last == 63 ? ~uint64_t{0} : (uint64_t{2} << last) - 1;
      // One separator per row from the first row on.
      if (separators + static_cast<uint64_t>(__builtin_popcountll(seps & upToLast)) != rows + n)
        break;
      const __m512i crAt = _mm512_maskz_compress_epi8(crs, place);
      const __m512i from = _mm512_add_epi8(_mm512_permutexvar_epi8(toLanes, crAt), before);
      const __m512i lane = _mm512_permutex2var_epi8(previous, from, block);
      const __m512i values = _mm512_sub_epi8(lane, ascii0);
      const __m512i other = _mm512_movm_epi8(~_mm512_cmplt_epu8_mask(values, ten));
      // Bits of the digits at the top of each lane (8 per digit), and the digits alone.
      const __m512i digitBits = _mm512_lzcnt_epi64(other);
      const __m512i digits = _mm512_sllv_epi64(allOnes, _mm512_sub_epi64(bits64, digitBits));
      const __m512i x = _mm512_and_si512(values, digits);
      const __m512i pairs = _mm512_maddubs_epi16(x, tensAndOnes);
      const __m512i quads = _mm512_madd_epi16(pairs, hundredsAndOnes);
      __m512i v =
          _mm512_add_epi64(_mm512_mul_epu32(quads, tenThousand), _mm512_srli_epi64(quads, 32));
      // The byte below the digits is a minus sign or the separator; below a sign, the separator.
      const __m512i below = _mm512_andnot_si512(digits, _mm512_srli_epi64(digits, 8));
      const __mmask8 negative =
          _mm512_test_epi64_mask(_mm512_movm_epi8(_mm512_cmpeq_epi8_mask(lane, minusSign)), below);
      const __m512i sepAt = _mm512_mask_srli_epi64(below, negative, below, 8);
      const __mmask8 separated =
          _mm512_test_epi64_mask(_mm512_movm_epi8(_mm512_cmpeq_epi8_mask(lane, separator)), sepAt);
      v = _mm512_mask_sub_epi64(v, negative, zero, v);
      const __mmask8 fits = _mm512_cmple_epu64_mask(_mm512_add_epi64(v, bias), span16);
      const __mmask8 oneToFive =
          _mm512_cmple_epu64_mask(_mm512_sub_epi64(digitBits, eight), fourDigitsMore);
      const unsigned used = (1u << n) - 1;
      if ((separated & fits & oneToFive & used) != used) break;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + rows), _mm512_cvtepi64_epi16(v));
      rows += n;
      taken = b + last + 2;
    }
    separators += static_cast<uint64_t>(__builtin_popcountll(seps));
    previous = block;
  }
  start = taken;
  return rows;
}

#undef NORVIK_ROWS_TARGET

bool haveAvx512Rows() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vbmi") &&
         __builtin_cpu_supports("avx512vbmi2");
}

}  // namespace

bool sampleRowsInVectors() {
  static const bool have = haveAvx512Rows();
  return have;
}

std::size_t readSampleRows(const char *&p, const char *end, char sep, int16_t *out,
                           std::size_t count) {
  // A separator of CR, LF, a sign or a digit would make the rows ambiguous to the lanes.
  if (!sampleRowsInVectors() || sep == '\r' || sep == '\n' || sep == '-' ||
      static_cast<unsigned>(static_cast<unsigned char>(sep)) - '0' < 10)
    return 0;
  return readRowsAvx512(p, end, sep, out, count);
}

#else

bool sampleRowsInVectors() { return false; }

std::size_t readSampleRows(const char *&, const char *, char, int16_t *, std::size_t) { return 0; }

#endif

bool vectorRowsChosen() {
  static const bool chosen = [] {
    const char *v = std::getenv(kRowsOneAtATimeVariable);
    const bool oneAtATime = v && *v && std::strcmp(v, "0") != 0;
    return sampleRowsInVectors() && !oneAtATime;
  }();
  return chosen;
}

}  // namespace norvik::waveform
