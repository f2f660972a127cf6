#pragma once
// Per-user settings store: (application key, section, value name) -> text.
//
// The application key is a path of key segments separated by "\" (for example
// "Quelvar\Brevane\Norvik\Quelvar Fenwy Series"); the section is one more level below it.
// Value names may hold any character, "\" and "/" included. Names are matched without
// regard to letter case and keep the case they were first written with. Values are kept
// byte for byte.
//
// Everything lives in one JSON file, $XDG_CONFIG_HOME/Quelvar/settings.json. Every write
// takes a lock, re-reads the file, changes it and replaces it atomically, so two programs
// writing at the same time never lose each other's values; reads re-read the file when it
// changed since it was last read.
#include <QString>

#include <utility>
#include <vector>

namespace norvik::settings {

// The value, or `defaultValue` when the key, section or value does not exist.
QString getSetting(const QString &appKey, const QString &section, const QString &key,
                   const QString &defaultValue = {});

// Writes (creates or replaces) one value. False when the store could not be written.
bool saveSetting(const QString &appKey, const QString &section, const QString &key,
                 const QString &value);

// Deletes one value (`key` given), a whole section (`key` empty) or the whole application
// key with its sections and sub-keys (`section` and `key` empty). False when there was
// nothing to delete or the store could not be written.
bool deleteSetting(const QString &appKey, const QString &section = {}, const QString &key = {});

// The values of a section as (name, value) pairs in the order they were first written;
// empty when the section does not exist.
std::vector<std::pair<QString, QString>> getAllSettings(const QString &appKey,
                                                        const QString &section);

// Path of the store file (for diagnostics and tests).
QString storePath();

}  // namespace norvik::settings
