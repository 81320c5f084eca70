#include "BoxFTYP.h"
#include "RemainingBytes.h"

FileKind BrandClass(FourCC brand) {
    switch (brand) {
        case fourcc::isom:
        case fourcc::mp41:
        case fourcc::mp42: return FileKind::kIso;
        case fourcc::qt__: return FileKind::kQuickTime;
        case fourcc::_3gp4: return FileKind::k3gp4;
        case fourcc::MSNV: return FileKind::kMsnv;
        case fourcc::_3g2a: return FileKind::k3g2a;
        default: return FileKind::kUnknown;
    }
}

int BoxFTYP::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader || !context || payloadSize < 12) return 0;
    FourCC major = reader->ReadU32LE();
    context->majorBrand = major;
    context->fileKind = BrandClass(major);
    reader->ReadU32BE();  // minor version
    int64_t consumed = 8;
    // Past the end of the stream every brand reads as zeros, which is no known brand: the scan
    // stops there, so a huge declared size cannot keep it reading nothing for minutes.
    const int64_t available = RemainingBytes(reader);
    const int64_t scanEnd = available < payloadSize - consumed ? consumed + available : payloadSize;
    // Only the first known compatible brand counts; the rest are passed over by the final skip.
    while (context->fileKind == FileKind::kUnknown && consumed < scanEnd) {
        FourCC brand = reader->ReadU32LE();
        consumed += 4;
        context->fileKind = BrandClass(brand);
    }
    reader->Skip(payloadSize - consumed);
    return 1;
}
