#pragma once
// Waveform samples as add-ins deliver them: a Byte array for byte transfers and an Integer array
// for word transfers. The code that copies or reshapes them is written once over the sample type.
#include "platform/automation/errors.h"
#include "platform/automation/variant.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

namespace norvik {

template <class T>
concept SampleType = std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t>;

template <SampleType T>
constexpr VarType sampleVarType = std::is_same_v<T, uint8_t> ? VarType::Byte : VarType::Integer;

// Runs f with a value of the sample type: int16_t for word samples, uint8_t for byte samples.
template <class F>
decltype(auto) withSampleType(bool words, F &&f) {
  if (words) return std::forward<F>(f)(int16_t{});
  return std::forward<F>(f)(uint8_t{});
}

// The element converted to the sample type by the runtime's rules (6 or 13 when it does not fit).
template <SampleType T>
T sampleFrom(const Variant &v) {
  if constexpr (std::is_same_v<T, uint8_t>)
    return v.toByte();
  else
    return v.toInteger();
}

// A new array of `count` samples of type T, indexed from 0: element i is f(src[offset + i]),
// counted from the source's lower bound. Positions past the end of the source stay 0. A source
// of the same sample type is read in place; any other array is converted element by element,
// and an element that cannot be read or does not fit stays 0. Returns the number of such
// elements in *unreadable when it is given.
template <SampleType T, class F = std::identity>
SafeArray mapSamples(const SafeArray &src, int64_t offset, int64_t count, F f = {},
                     int64_t *unreadable = nullptr) {
  count = std::max<int64_t>(count, 0);
  if (count > INT32_MAX) throw ComError::runtime(rterr::kOverflow);
  // Every element is written once below: no zero-fill ahead of the copy.
  SafeArray out = SafeArray::uninitialized(sampleVarType<T>, Bound{0, int32_t(count)});
  auto o = out.data<T>();
  const int64_t avail =
      src.dims() == 1 ? std::max<int64_t>(0, int64_t(src.size()) - std::max<int64_t>(offset, 0))
                      : 0;
  const int64_t take = offset < 0 ? 0 : std::min(count, avail);
  int64_t failed = 0;
  if (src.dims() == 1 && src.elementType() == sampleVarType<T>) {
    const auto s = src.cdata<T>();
    if constexpr (std::is_same_v<F, std::identity>) {
      if (take > 0) std::memcpy(o.data(), s.data() + offset, size_t(take) * sizeof(T));
    } else {
      for (int64_t i = 0; i < take; ++i) o[size_t(i)] = T(f(s[size_t(offset + i)]));
    }
  } else {
    for (int64_t i = 0; i < take; ++i) {
      try {
        o[size_t(i)] = T(f(sampleFrom<T>(src.get(int32_t(src.lbound() + offset + i)))));
      } catch (const ComError &) {
        o[size_t(i)] = T{};
        ++failed;
      }
    }
  }
  std::fill(o.begin() + take, o.end(), T{});
  if (unreadable) *unreadable = failed;
  return out;
}

// Bit `bit` (0 to 15) of a sample as a line level, 0 or 1: the sample is the pattern of a
// digital pod, read as unsigned so that a word with its top line high keeps its other lines.
template <SampleType T>
T sampleBit(T sample, int bit) {
  using U = std::make_unsigned_t<T>;
  return T((U(sample) >> bit) & 1u);
}

}  // namespace norvik
