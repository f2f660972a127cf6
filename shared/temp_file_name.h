#pragma once
// modTempFileName: unique temporary files.
#include <QString>

namespace norvik::modTempFileName {

// Creates a new, empty file with a unique name in the system's temporary folder, its name
// beginning with the first three characters of `prefix` and ending in ".tmp", and returns its
// full path. The file is created exclusively (never an existing or guessable name) and is left
// for the caller to use and delete. On failure returns the empty text and, when `error` is given,
// the reason there.
QString makeTempFileName(const QString &prefix, QString *error = nullptr);

}  // namespace norvik::modTempFileName
