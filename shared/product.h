#pragma once
// The application title on the message boxes and windows of the host and of every add-in, and
// the names the host and the add-ins share in the settings store.
namespace norvik {

inline constexpr const char *kProgramTitle = "Quelvar Norvik";

// The host's key in the settings store. Every add-in is handed it (RegistryKey) and keeps its own
// values at or below it.
inline constexpr const char *kSettingsKey = "Quelvar\\Brevane\\Norvik";
// The section that holds most values of the host and of the add-ins.
inline constexpr const char *kSettingsSection = "Settings";

}  // namespace norvik
