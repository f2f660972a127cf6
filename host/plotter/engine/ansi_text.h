#pragma once
// Bytes of plotter streams as text: the Windows-1252 code page the instruments' label texts use.
#include <QString>

namespace norvik::plotter::detail {

// The character of one Windows-1252 byte (undefined codes map to the C1 control of the same value).
QChar ansiChar(unsigned char b);

// Windows-1252 bytes as text.
QString ansiToString(const char *data, qsizetype size);

}  // namespace norvik::plotter::detail
