#pragma once
// Plain data of one waveform: the 11-value preamble, the samples in their delivered element type,
// and the names and source kinds that the document and the file formats share.
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace norvik::waveform {

// Indexes of the waveform preamble.
enum PreambleIndex : int {
  kDataType = 0,
  kDisplayMode = 1,
  kPoints = 2,
  kCount = 3,
  kXincrement = 4,
  kXorigin = 5,
  kXreference = 6,
  kYincrement = 7,
  kYorigin = 8,
  kYreference = 9,
  kSource = 10,
};
inline constexpr int kPreambleSize = 11;
using Preamble = std::array<double, kPreambleSize>;

// Element type of a sample array, as the data arrived.
enum class SampleType : uint8_t { Byte, Integer, Single, Double };

inline constexpr std::size_t sampleSize(SampleType t) {
  switch (t) {
    case SampleType::Byte:
      return 1;
    case SampleType::Integer:
      return 2;
    case SampleType::Single:
      return 4;
    case SampleType::Double:
      return 8;
  }
  return 1;
}

// Non-owning view of samples of one element type, indexed from 0.
class SampleView {
 public:
  SampleView() = default;
  SampleView(std::span<const uint8_t> s)
      : type_(SampleType::Byte), data_(s.data()), size_(s.size()) {}
  SampleView(std::span<const int16_t> s)
      : type_(SampleType::Integer), data_(s.data()), size_(s.size()) {}
  SampleView(std::span<const float> s)
      : type_(SampleType::Single), data_(s.data()), size_(s.size()) {}
  SampleView(std::span<const double> s)
      : type_(SampleType::Double), data_(s.data()), size_(s.size()) {}
  SampleView(SampleType t, const void *data, std::size_t size)
      : type_(t), data_(data), size_(size) {}

  SampleType type() const { return type_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const void *data() const { return data_; }

  template <class T>
  std::span<const T> as() const {
    return {static_cast<const T *>(data_), size_};
  }

  // The sample at i as a double (no bounds check; callers check i < size()).
  double at(std::size_t i) const {
    switch (type_) {
      case SampleType::Byte:
        return static_cast<const uint8_t *>(data_)[i];
      case SampleType::Integer:
        return static_cast<const int16_t *>(data_)[i];
      case SampleType::Single:
        return static_cast<const float *>(data_)[i];
      case SampleType::Double:
        return static_cast<const double *>(data_)[i];
    }
    return 0.0;
  }

  SampleView sub(std::size_t first, std::size_t count) const {
    return {type_, static_cast<const char *>(data_) + first * sampleSize(type_), count};
  }

  // Calls f with the typed span.
  template <class F>
  decltype(auto) visit(F &&f) const {
    switch (type_) {
      case SampleType::Byte:
        return f(as<uint8_t>());
      case SampleType::Integer:
        return f(as<int16_t>());
      case SampleType::Single:
        return f(as<float>());
      case SampleType::Double:
        break;
    }
    return f(as<double>());
  }

 private:
  SampleType type_ = SampleType::Integer;
  const void *data_ = nullptr;
  std::size_t size_ = 0;
};

// Owning sample array (what the readers hand back). Storage is one allocation, never per sample.
// Memory for `bytes` of samples or file data, freed with std::free; throws std::bad_alloc. A block
// of 2 MiB or more starts on a 2 MiB boundary and asks for huge pages: each fresh page costs a
// fault when it is first written, and a file of millions of points spans thousands of 4 KiB pages.
void *allocateBulkMemory(std::size_t bytes);

class SampleArray {
 public:
  struct Uninitialized {};

  SampleArray() = default;
  // n samples, all 0.
  SampleArray(SampleType t, std::size_t n) : SampleArray(t, n, Uninitialized{}) {
    if (n) std::memset(data(), 0, n * sampleSize(t));
  }
  // n samples left unset, for readers that write every one of them.
  SampleArray(SampleType t, std::size_t n, Uninitialized)
      : type_(t),
        size_(n),
        storage_(n ? static_cast<double *>(allocateBulkMemory(n * sampleSize(t))) : nullptr) {}
  SampleArray(SampleArray &&) noexcept = default;
  SampleArray &operator=(SampleArray &&) noexcept = default;

  SampleType type() const { return type_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  SampleView view() const { return {type_, storage_.get(), size_}; }
  operator SampleView() const { return view(); }

  template <class T>
  std::span<T> as() {
    return {reinterpret_cast<T *>(storage_.get()), size_};
  }
  template <class T>
  std::span<const T> as() const {
    return {reinterpret_cast<const T *>(storage_.get()), size_};
  }
  void *data() { return storage_.get(); }
  // Gives up the storage, to be freed with std::free, and leaves the array empty.
  void *release() noexcept {
    size_ = 0;
    return storage_.release();
  }

 private:
  SampleType type_ = SampleType::Integer;
  std::size_t size_ = 0;
  struct Free {
    void operator()(double *p) const noexcept { std::free(p); }
  };
  std::unique_ptr<double[], Free> storage_;  // doubles keep every element type aligned
};

// Column name of a source number (the callers pass the source rounded to a whole number).
QString channelName(int32_t n);
// Name of a unit code as an instrument's waveform file stores it.
QString unitName(int32_t code);

// Digital sources: exactly 8 or 16, or 100 and above.
bool isDigitalSource(double source);
// Caption suffix of a source number (" - Channel 2", " - POD 1 [D3]", ...), empty when none.
QString captionSuffix(double source);

}  // namespace norvik::waveform
