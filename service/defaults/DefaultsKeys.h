// The keys of the program's user defaults (base::UserDefaults, "defaults.plist"), each named
// once with the fallback its owner registers, so that no reader or writer spells a key on its
// own: a misspelt copy would read another key without a word.
//
// Fallbacks live in memory only and answer while nothing is stored. Who registers them: the
// application delegate kUpload, kQATestMethod and kPartnerId at launch (three registrations, in
// that order); the service kDepId and then kTerminated when it is made; the viewer its two when
// it is made. A key without a fallback reads, while unset, as false, 0 or no text.
#pragma once

#include <cstdint>

namespace service::defaults {

// Reporting to the server allowed (a boolean): the settings' switch, read by the upload gate.
// The server's stop turns it off.
inline constexpr const char* kUpload = "upload";
inline constexpr const char* kUploadFallback = "YES";

// The QA test method offered: "METHOD1" (1 out of 2) or "METHOD2" (1 out of 3).
inline constexpr const char* kQATestMethod = "qaTestMethod";
inline constexpr const char* kQATestMethodFallback = "METHOD1";

// The partner ID the user entered: the main menu's report button works while it equals the
// partner access code (base::settings::kPartnerAccessCode).
inline constexpr const char* kPartnerId = "NorvanePartnerIdKey";
inline constexpr const char* kPartnerIdFallback = "";

// The device's name for the server (the "name" item). No fallback: the first start asks for
// it, and an upload before that sends the machine's name.
inline constexpr const char* kDeviceName = "Tavrix device name";

// Whether the terms of use were accepted (a boolean). No fallback.
inline constexpr const char* kAccepted = "accepted";

// The viewer's render mode (an integer) and the base name of the picture it showed last.
inline constexpr const char* kViewerMode = "ViewerViewController.Mode";
inline constexpr std::int64_t kViewerModeFallback = 0;
inline constexpr const char* kViewerImageName = "ViewerViewController.ImageNameV1.1.1";
inline constexpr const char* kViewerImageNameFallback = "CR-CheatX1z1";

// Set on for good by the server's stop (its SetTag command): while on, no upload starts.
inline constexpr const char* kTerminated = "terminated";
inline constexpr const char* kTerminatedFallback = "NO";

// The installation's serial number for the reporting agent: a UUID made and stored by the
// first upload. No fallback.
inline constexpr const char* kSerialNumber = "uuid";

// Registered, read by nothing: the "depId" item the upload sends carries a fixed value.
inline constexpr const char* kDepId = "depId";
inline constexpr const char* kDepIdFallback = "";

}  // namespace service::defaults
