#include "BoxHDLR.h"
#include <new>
#include "ParseBudget.h"
#include "RemainingBytes.h"

namespace {
constexpr int64_t kFixedPart = 24;  // version and flags, component type, handler type, 12 reserved
}  // namespace

BoxHDLR::~BoxHDLR() { delete[] name; }

// Handler reference: the handler type (the second code after version and flags, the QuickTime
// component subtype) and the name, counted (a length byte first) or filling the rest of the
// payload. Writes the handler type into the current record.
int BoxHDLR::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || payloadSize < 4) return 0;
    reader->Skip(4);
    reader->ReadU32LE();  // component type / pre-defined: never examined
    handlerType = reader->ReadU32LE();
    reader->Skip(12);
    delete[] name;
    name = nullptr;
    nameLength = 0;

    int64_t bytesRead = kFixedPart;
    int64_t length = reader->ReadU8();
    if (length == payloadSize - kFixedPart - 1) {
        bytesRead += 1;  // counted form
    } else {
        reader->Skip(-1);
        length = payloadSize - kFixedPart;
    }
    // A payload shorter than the fixed part has an empty name; a name never takes more bytes
    // than the stream still holds (nor more than one read can deliver).
    if (length < 0) length = 0;
    const int64_t available = RemainingBytes(reader);
    if (length > available) length = available;
    if (length > INT32_MAX - 1) length = INT32_MAX - 1;
    name = new (std::nothrow) char[static_cast<size_t>(length) + 1];
    if (!name) {
        ParseBudget::NoteAllocationFailed();
        reader->Skip(payloadSize - bytesRead);
        return 0;
    }
    if (length > 0) reader->ReadBytes(name, static_cast<int32_t>(length));
    name[length] = '\0';
    nameLength = static_cast<uint32_t>(length);
    bytesRead += length;
    reader->Skip(payloadSize - bytesRead);

    TrackInfo* track = context ? context->GetCurrentTrack() : nullptr;
    if (track) track->handlerType = handlerType;
    return 1;
}
