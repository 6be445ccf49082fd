#pragma once
// The installation's identity for usage reports, kept under the maker's key and shared with the settings
// program: the opt-out "DisableAnalytics", "ClientGuid" and "SessionCount".
#include <string>
#include <utility>

// True when the string value "DisableAnalytics" is present, whatever it holds.
bool IsAnalyticsDisabled();
// The stored client id, or a new one stored now (flag true); empty when a new one cannot be stored.
std::pair<std::string, bool> GetClientGuid();
// The count that follows a stored "SessionCount" text, for the player and the settings program alike: the number
// plus one, 1 when the text is empty or not all decimal digits, and the largest int from there on.
int NextSessionCount(const std::string& stored);
// NextSessionCount of the stored value (1 when it cannot be read), written back.
int IncrementSessionCount();
// A new GUID as "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"; empty when none can be made.
std::string NewGuidString();
std::string GetOsVersionString();
// The system's own version as "major.minor.build"; empty when it cannot be read.
std::string GetOsBuildVersion();
// The user's country as its two-letter code; empty when not known.
std::string GetUserCountryCode();
// The language of the user interface as its two-letter code; empty when not known.
std::string GetUserInterfaceLanguageCode();
