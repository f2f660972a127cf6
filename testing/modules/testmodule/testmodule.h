/*
 * Holds inline constants, so all sources that include it share one definition; the class
 * identifiers differ in their last digit alone, and the category's ends in C0.
 */
#pragma once
// Identities of the classes in the test module.
#include <QUuid>

namespace norvik::testmodule {

inline const QUuid kProbeClsid{QStringLiteral("{7C1D0E52-4B8A-4F0E-9C31-2A6B5D8E9F01}")};
inline const QUuid kCounterClsid{QStringLiteral("{7C1D0E52-4B8A-4F0E-9C31-2A6B5D8E9F02}")};
inline const QUuid kBrokenClsid{QStringLiteral("{7C1D0E52-4B8A-4F0E-9C31-2A6B5D8E9F03}")};
inline const QUuid kTestCategory{QStringLiteral("{7C1D0E52-4B8A-4F0E-9C31-2A6B5D8E9FC0}")};
inline constexpr const char *kTestCategoryDescription = "Norvik Test Instruments";

}  // namespace norvik::testmodule
