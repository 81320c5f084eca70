// Object descriptors and the commands of an object descriptor stream, read for one thing only:
// the IPMP descriptors and IPMP descriptor pointers that put protection on elementary streams
// whose sample entries stay clear (mp4a, avc1, ...).
#include "ReportParts.h"

namespace {

// Descriptor tags.
constexpr uint32_t kObjectDescriptorTag = 0x01;
constexpr uint32_t kInitialObjectDescriptorTag = 0x02;
constexpr uint32_t kEsDescriptorTag = 0x03;
constexpr uint32_t kIpmpPointerTag = 0x0A;
constexpr uint32_t kIpmpDescriptorTag = 0x0B;
constexpr uint32_t kFileInitialObjectDescriptorTag = 0x10;  // the file format's forms, with ES ID
constexpr uint32_t kFileObjectDescriptorTag = 0x11;         // references in place of ES descriptors
constexpr uint32_t kIpmpToolListTag = 0x60;
// Command tags of an object descriptor stream.
constexpr uint32_t kObjectDescriptorUpdate = 0x01;
constexpr uint32_t kEsDescriptorUpdate = 0x03;
constexpr uint32_t kIpmpDescriptorUpdate = 0x05;

// One descriptor at the cursor: its tag and its body, as far as the span holds it. The size is
// written in 1 to 4 bytes of 7 bits each, the high bit saying another byte follows.
bool NextDescriptor(ByteCursor& span, uint32_t& tag, ByteCursor& body) {
    if (!span.Has(2)) return false;
    tag = span.U8();
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t b = span.U8();
        if (span.cutShort) return false;
        size = (size << 7) | (b & 0x7f);
        if (!(b & 0x80)) break;
    }
    const size_t length = size < span.Left() ? size : span.Left();
    body = ByteCursor(span.data + span.pos, length);
    span.pos += length;
    return true;
}

bool IsIpmp(uint32_t tag) { return tag == kIpmpPointerTag || tag == kIpmpDescriptorTag || tag == kIpmpToolListTag; }

// An elementary stream descriptor: its ID, flags and what they bring, then sub-descriptors, of
// which the IPMP pointers count.
uint32_t CountInEsDescriptor(ByteCursor body) {
    body.U16();
    const uint32_t flags = body.U8();
    if (flags & 0x80) body.U16();            // the stream it depends on
    if (flags & 0x40) body.Take(body.U8());  // a URL
    if (flags & 0x20) body.U16();            // the stream of its clock
    if (body.cutShort) return 0;
    uint32_t count = 0;
    uint32_t tag = 0;
    ByteCursor sub;
    while (NextDescriptor(body, tag, sub)) count += tag == kIpmpPointerTag;
    return count;
}

// An object descriptor (initial or not): a 10-bit ID and flags, a URL or (initial) five profile
// levels, then sub-descriptors. IPMP descriptors, their pointers and tool lists count, and the
// pointers inside its elementary stream descriptors.
uint32_t CountInObjectDescriptor(ByteCursor body, bool initial) {
    const uint32_t head = body.U16();
    if (head & 0x20) {
        body.Take(body.U8());
    } else if (initial) {
        body.Take(5);
    }
    if (body.cutShort) return 0;
    uint32_t count = 0;
    uint32_t tag = 0;
    ByteCursor sub;
    while (NextDescriptor(body, tag, sub)) {
        if (IsIpmp(tag)) {
            ++count;
        } else if (tag == kEsDescriptorTag) {
            count += CountInEsDescriptor(sub);
        }
    }
    return count;
}

}  // namespace

uint32_t CountIpmpInInitialDescriptor(ByteCursor payload) {
    payload.U32();  // version and flags
    uint32_t tag = 0;
    ByteCursor body;
    if (payload.cutShort || !NextDescriptor(payload, tag, body)) return 0;
    if (tag != kInitialObjectDescriptorTag && tag != kFileInitialObjectDescriptorTag) return 0;
    return CountInObjectDescriptor(body, true);
}

uint32_t CountIpmpInCommands(ByteCursor sample) {
    uint32_t count = 0;
    uint32_t tag = 0;
    ByteCursor command;
    while (NextDescriptor(sample, tag, command)) {
        uint32_t subTag = 0;
        ByteCursor sub;
        if (tag == kIpmpDescriptorUpdate) {
            while (NextDescriptor(command, subTag, sub)) count += subTag == kIpmpDescriptorTag;
        } else if (tag == kObjectDescriptorUpdate) {
            while (NextDescriptor(command, subTag, sub)) {
                if (subTag == kObjectDescriptorTag || subTag == kFileObjectDescriptorTag) {
                    count += CountInObjectDescriptor(sub, false);
                } else if (subTag == kInitialObjectDescriptorTag || subTag == kFileInitialObjectDescriptorTag) {
                    count += CountInObjectDescriptor(sub, true);
                }
            }
        } else if (tag == kEsDescriptorUpdate) {
            command.U16();  // the object descriptor's ID and reserved bits
            while (!command.cutShort && NextDescriptor(command, subTag, sub)) {
                if (subTag == kEsDescriptorTag) count += CountInEsDescriptor(sub);
            }
        }
    }
    return count;
}
