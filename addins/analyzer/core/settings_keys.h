#pragma once
// Names of the values the analyzer add-ins keep in their settings section: read by the capture
// procedures and the dialogs, written by the dialogs. The spellings are those of existing stores.
#include <QString>

namespace norvik::analyzer {

// Dialog position, in pixels.
inline const QString kLeftValue = QStringLiteral("Left");
inline const QString kTopValue = QStringLiteral("top");
// Plot choices of the Nuvra and Ostel dialogs.
inline const QString kAppendValue = QStringLiteral("Append");
inline const QString kTraceAllValue = QStringLiteral("Trace ALL");
inline const QString kTrace1Value = QStringLiteral("Trace 1");
inline const QString kTrace2Value = QStringLiteral("Trace 2");
inline const QString kPenColorValue = QStringLiteral("PenColor");
// The Ostel's pen number.
inline const QString kPenValue = QStringLiteral("Pen");
// Rindal: True for a plotter image, False for a PCL screen dump.
inline const QString kHpgl2ImageValue = QStringLiteral("HPGL2 Image");

}  // namespace norvik::analyzer
