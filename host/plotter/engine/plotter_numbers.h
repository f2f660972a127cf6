#pragma once
// Number reading of plotter parameters. Two readers exist, as the commands need them:
//  - val(): the leading number of a text (blanks ignored, "." as decimal point, 0 when none),
//    the reader of PA, PR, UC, LT, SP and the label commands;
//  - parseNumber(): a whole field as one number, the reader of IP and SC and of the time stamp
//    position. It always takes "." as the decimal point, whatever the user's locale.
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvik::plotter::detail {

// Leading number of the text, as the runtime's val reads it; throws PlotterError (Overflow)
// where val overflows.
double val(QStringView text);

// The text (blanks at both ends allowed) as one decimal number: optional sign, digits with an
// optional ".", optional exponent. nullopt when the text is no number or is out of range.
std::optional<double> parseNumber(QStringView text);

// Nearest whole number, halves to the even neighbour.
double roundHalfEven(double v);

// Nearest whole 32-bit number (halves to even); throws PlotterError (Overflow) outside the range.
std::int32_t toInt32(double v);

// Throws PlotterError (Overflow) when v is not a finite number; returns v.
double checkedFinite(double v);

// Splits like the runtime's Split(text, sep): an empty text gives no field at all, otherwise
// one field more than there are separators. Reuses out's storage.
void splitFields(QStringView text, QChar sep, std::vector<QStringView> &out);

// The fields of a parameter text split at ",", as splitFields does, without allocating for the
// usual short lists. Views into the text: keep the text alive.
class Fields {
 public:
  explicit Fields(QStringView text, QChar sep = u',');
  qsizetype size() const { return n_; }
  QStringView operator[](qsizetype i) const {
    return i < qsizetype(inline_.size()) ? inline_[i] : more_[i - inline_.size()];
  }

 private:
  std::array<QStringView, 16> inline_{};
  std::vector<QStringView> more_;
  qsizetype n_ = 0;
};

}  // namespace norvik::plotter::detail
