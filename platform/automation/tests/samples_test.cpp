// The sample copies shared by the host's delivery and the oscilloscope add-ins.
#include "platform/automation/samples.h"

#include <gtest/gtest.h>

#include <vector>

using namespace norvik;

namespace {

template <class T>
std::vector<T> valuesOf(const SafeArray &a) {
  const auto s = a.cdata<T>();
  return {s.begin(), s.end()};
}

TEST(Samples, SliceOfTheSameTypeAndPastTheEnd) {
  const Variant words = integers(std::vector<int16_t>{-5, 7, 300, -32768});
  // The middle of the array, then a slice that runs past its end and keeps zeros there.
  EXPECT_EQ(valuesOf<int16_t>(mapSamples<int16_t>(words.array(), 1, 2)),
            (std::vector<int16_t>{7, 300}));
  EXPECT_EQ(valuesOf<int16_t>(mapSamples<int16_t>(words.array(), 3, 3)),
            (std::vector<int16_t>{-32768, 0, 0}));
  const SafeArray slice = mapSamples<int16_t>(words.array(), 9, 2);
  EXPECT_EQ(slice.elementType(), VarType::Integer);
  EXPECT_EQ(slice.lbound(), 0);
  EXPECT_EQ(valuesOf<int16_t>(slice), (std::vector<int16_t>{0, 0}));
  // An array without dimensions gives zeros.
  EXPECT_EQ(valuesOf<uint8_t>(mapSamples<uint8_t>(SafeArray(), 0, 2)),
            (std::vector<uint8_t>{0, 0}));
}

TEST(Samples, MixedValuesAreConvertedAndWhatDoesNotFitStaysZero) {
  SafeArray mixed(VarType::Variant, Bound{1, 4});
  mixed.set(1, Variant(int32_t(12)));
  mixed.set(2, Variant(QStringLiteral("200")));
  mixed.set(3, Variant(int32_t(999)));  // does not fit a byte
  mixed.set(4, Variant(QStringLiteral("x")));
  int64_t unreadable = -1;
  const SafeArray out = mapSamples<uint8_t>(mixed, 0, 4, std::identity{}, &unreadable);
  EXPECT_EQ(out.elementType(), VarType::Byte);
  EXPECT_EQ(valuesOf<uint8_t>(out), (std::vector<uint8_t>{12, 200, 0, 0}));
  EXPECT_EQ(unreadable, 2);
}

TEST(Samples, LinesOfAPodPatternReadAsUnsigned) {
  // 0x8001 as a 16-bit sample is negative; its lines are still bits 0 and 15 only.
  const Variant words = integers(std::vector<int16_t>{int16_t(0x8001), 0x0002});
  for (int bit : {0, 1, 15}) {
    const SafeArray line = withSampleType(true, [&]<class T>(T) {
      return mapSamples<T>(words.array(), 0, 2, [bit](T s) { return sampleBit(s, bit); });
    });
    const std::vector<int16_t> expected = bit == 0   ? std::vector<int16_t>{1, 0}
                                          : bit == 1 ? std::vector<int16_t>{0, 1}
                                                     : std::vector<int16_t>{1, 0};
    EXPECT_EQ(valuesOf<int16_t>(line), expected) << "bit " << bit;
  }
  const std::vector<uint8_t> levels{0x81, 0x7e};
  const Variant pod = bytes(std::span<const uint8_t>(levels));
  const SafeArray top = withSampleType(false, [&]<class T>(T) {
    return mapSamples<T>(pod.array(), 0, 2, [](T s) { return sampleBit(s, 7); });
  });
  EXPECT_EQ(valuesOf<uint8_t>(top), (std::vector<uint8_t>{1, 0}));
}

}  // namespace
