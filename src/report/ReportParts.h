#pragma once
// The pieces of the protection reader, each in its own source, shared between them.
#include <cstdint>
#include <optional>
#include "ByteCursor.h"
#include "FourCC.h"
#include "ProtectionReport.h"

// One box inside the bytes of its parent: its type, and its payload as far as the parent holds it.
struct SpanBox {
    uint32_t type = 0;
    ByteCursor payload;
    bool truncated = false;  // the box claims more bytes than its parent holds
};

// The report's rules for the boxes inside a loaded box: the header is read as a top-level one
// (size 1 brings a 64-bit size; size 0 runs to the end of the parent), a box that claims more than
// the parent holds ends at the parent's end (cut short), and no whole header, or a size below the
// header's, ends the children (false, the cursor unmoved). Otherwise the cursor moves past the box.
bool NextBox(ByteCursor& parent, SpanBox& box);

// Bytes as lower-case hex digits, and 16 bytes as a lower-case UUID (8-4-4-4-12 hex digits),
// appended to `out`; false when there is no room for them (`out` may then hold a part).
bool AppendHex(BudgetText& out, const uint8_t* bytes, size_t n);
bool AppendUuid(BudgetText& out, const uint8_t* bytes);
// The text of `n` bytes as hex into `field`; false, and `field` empty, when there is no room.
bool SetHex(std::optional<BudgetText>& field, const uint8_t* bytes, size_t n);

// Where a list or text of the report could not grow, the report stops short there; the walk
// marks it incomplete when any allocation was refused while it read (see ParseBudget::Refusals).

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
// before the last entry, or an entry could not be added.
bool ReadSampleDescription(ByteCursor payload, uint32_t handlerType, TrackReport& track, size_t& budget);
bool IsProtectedFormat(uint32_t format);

// KeySystems.cpp: one key system box (pssh payload, or a uuid payload after its extended type).
// Each key ID takes one from `budget`; past it the key IDs stop and the box reads as cut short.
KeySystemReport ReadKeySystem(ByteCursor payload, bool legacyForm, size_t& budget);
// The common name of a key system, or null.
const char* KeySystemName(const uint8_t systemId[16]);

// ObjectDescriptors.cpp: how many IPMP descriptors, IPMP descriptor pointers and IPMP tool lists
// an initial object descriptor box (iods payload) holds, and the commands of one sample of an
// object descriptor stream.
uint32_t CountIpmpInInitialDescriptor(ByteCursor payload);
uint32_t CountIpmpInCommands(ByteCursor sample);

// SampleGroups.cpp: the key IDs of a seig sample group description (sgpd payload), appended to
// `keyIds` in file order, each taking one from `budget`. Other grouping types add nothing.
void ReadSeigKeyIds(ByteCursor payload, BudgetList<BudgetText>& keyIds, size_t& budget);
