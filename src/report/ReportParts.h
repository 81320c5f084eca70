#pragma once
// The pieces of the protection reader, each in its own source, shared between them.
#include <cstdint>
#include "ByteSpan.h"
#include "FourCC.h"
#include "ProtectionReport.h"

// Extended types of the older uuid forms of the protection boxes.
extern const uint8_t kUuidTrackEncryption[16];
extern const uint8_t kUuidProtectionHeader[16];
extern const uint8_t kUuidSampleEncryption[16];

// How many items (sample entries, key system boxes, key IDs) one report holds at most. Each costs
// a few hundred bytes at most, and a file could declare one in every 8 or 16 bytes; past this the
// report stops growing and says it is incomplete.
constexpr size_t kMaxReportItems = size_t{1} << 18;

// SampleEntryProtection.cpp: the declared entries of a sample description (its payload after
// the box header) appended to `track`, the boxes after them counted in its boxesPastEntryCount,
// and a count the payload cannot hold marked in its `truncated`; the handler type picks the entry
// layout where the format does not. Each entry takes one from `budget`; false when it ran out
// before the last entry.
bool ReadSampleDescription(ByteSpan payload, uint32_t handlerType, TrackReport& track, size_t& budget);
bool IsProtectedFormat(uint32_t format);

// KeySystems.cpp: one key system box (pssh payload, or a uuid payload after its extended type).
// Each key ID takes one from `budget`; past it the key IDs stop and the box reads as cut short.
KeySystemReport ReadKeySystem(ByteSpan payload, bool legacyForm, size_t& budget);
// The common name of a key system, or null.
const char* KeySystemName(const uint8_t systemId[16]);

// ObjectDescriptors.cpp: how many IPMP descriptors, IPMP descriptor pointers and IPMP tool lists
// an initial object descriptor box (iods payload) holds, and the commands of one sample of an
// object descriptor stream.
uint32_t CountIpmpInInitialDescriptor(ByteSpan payload);
uint32_t CountIpmpInCommands(ByteSpan sample);

// SampleGroups.cpp: the key IDs of a seig sample group description (sgpd payload), appended to
// `keyIds` in file order, each taking one from `budget`. Other grouping types add nothing.
void ReadSeigKeyIds(ByteSpan payload, std::vector<std::string>& keyIds, size_t& budget);
