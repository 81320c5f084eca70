#pragma once
// The pieces of the protection reader, each in its own source, shared between them.
#include <cstdint>
#include "ByteSpan.h"
#include "ProtectionReport.h"

constexpr uint32_t CodeOf(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// Extended types of the older uuid forms of the protection boxes.
extern const uint8_t kUuidTrackEncryption[16];
extern const uint8_t kUuidProtectionHeader[16];
extern const uint8_t kUuidSampleEncryption[16];

// SampleEntryProtection.cpp: every entry of a sample description (its payload after the box
// header) appended to `track`; the handler type picks the entry layout where the format does not.
void ReadSampleDescription(ByteSpan payload, uint32_t handlerType, TrackReport& track);
bool IsProtectedFormat(uint32_t format);

// KeySystems.cpp: one key system box (pssh payload, or a uuid payload after its extended type).
KeySystemReport ReadKeySystem(ByteSpan payload, bool legacyForm);
// The common name of a key system, or null.
const char* KeySystemName(const uint8_t systemId[16]);

// SampleGroups.cpp: the key IDs of a seig sample group description (sgpd payload), appended to
// `keyIds` when not there yet. Other grouping types add nothing.
void ReadSeigKeyIds(ByteSpan payload, std::vector<std::string>& keyIds);
