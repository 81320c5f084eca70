#pragma once
// Runs box parsers over in-memory bytes.
#include <memory>
#include "BoxBuilder.h"
#include "ParseContext.h"
#include "mmBufReader.h"

namespace bb {

inline std::unique_ptr<mmBufReader> Reader(const Bytes& bytes) {
    return std::make_unique<mmBufReader>(bytes.data(), static_cast<int32_t>(bytes.size()));
}

struct Parsed {
    int result;
    std::unique_ptr<mmBufReader> reader;  // where the parser left it
};

// Parses one box (header included in `box`) with `parser`: the reader starts at the first
// payload byte and the payload size is the box's length less 8, as a container would pass them.
// Bytes after the box in `box` (e.g. a following sibling) are readable but not counted.
template <typename T>
Parsed ParseBox(T& parser, const Bytes& box, ParseContext* context, int64_t payloadSize = -1) {
    Parsed out{0, Reader(box)};
    out.reader->Skip(8);
    if (payloadSize < 0) payloadSize = static_cast<int64_t>(box.size()) - 8;
    out.result = parser.Parse(out.reader.get(), payloadSize, context);
    return out;
}

// A context whose current record is a fresh track with the given handler type.
inline std::unique_ptr<ParseContext> ContextWithTrack(uint32_t trackId, FourCC handlerType = 0,
                                                      FileKind fileKind = FileKind::kUnknown) {
    auto context = std::make_unique<ParseContext>();
    context->fileKind = fileKind;
    TrackInfo* track = context->CreateTrack(trackId);
    context->SelectTrack(trackId);
    if (track) track->handlerType = handlerType;
    return context;
}

}  // namespace bb
