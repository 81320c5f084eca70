#include "BoxMVEX.h"
#include "BoxMEHD.h"
#include "BoxTREX.h"

namespace {
constexpr FourCC kMehd = MakeFourCC("mehd");
constexpr FourCC kTrex = MakeFourCC("trex");

// Parses one child without a context and appends it; false (the child released) on failure.
template <typename T>
bool ParseAndAppend(GrowArray<T*>& list, mmStreamReader* reader, int64_t payloadSize) {
    T* box = NewBox<T>();
    if (!box) return false;
    if (!box->Parse(reader, payloadSize, nullptr) || !list.Append(box)) {
        delete box;
        return false;
    }
    return true;
}
}  // namespace

BoxMVEX::~BoxMVEX() {
    for (BoxMEHD* box : mehdBoxes) delete box;
    mehdBoxes.Release();
    for (BoxTREX* box : trexBoxes) delete box;
    trexBoxes.Release();
}

// Movie extends box: the movie extends headers and the track extends boxes, appended in file
// order. A failing child fails the box at once, with the reader where the child stopped.
int BoxMVEX::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext*) {
    if (!reader || payloadSize < 0) return 0;
    int64_t consumed = 0;
    while (consumed < payloadSize) {
        const ChildHeader child = ReadChildHeader(reader, payloadSize, consumed);
        const int64_t childPayload = child.PayloadSize();
        if (child.type == kMehd) {
            if (!ParseAndAppend(mehdBoxes, reader, childPayload)) return 0;
        } else if (child.type == kTrex) {
            if (!ParseAndAppend(trexBoxes, reader, childPayload)) return 0;
        } else {
            reader->Skip(childPayload);
        }
        consumed += childPayload;
    }
    reader->Skip(payloadSize - consumed);
    return 1;
}
