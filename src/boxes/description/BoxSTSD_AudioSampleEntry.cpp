#include <cmath>
#include <cstring>
#include "BoxESDS.h"
#include "BoxSTSD.h"
#include "BoxWAVE.h"
#include "CodecTables.h"
#include "DecoderConfig.h"
#include "RemainingBytes.h"

namespace {
constexpr int64_t kSoundFixedSize = 32;
constexpr int64_t kSoundV1FixedSize = 48;
constexpr int64_t kSoundV2FixedSize = 68;

// The big-endian value of the four bytes that a FourCC was read from.
uint32_t AsBigEndian(FourCC code) {
    return ((code & 0xFFu) << 24) | ((code & 0xFF00u) << 8) | ((code >> 8) & 0xFF00u) | (code >> 24);
}

// The coding names under which PCM is filed depend on the sample size as well.
void SubstitutePcm(FourCC& codingName, int32_t& codecId, uint32_t sampleSizeBits) {
    const bool eightBit = codecId == codec::kPcm8Signed || codecId == codec::kPcm8Unsigned;
    const bool sixteenBit = codecId == codec::kPcm16Little || codecId == codec::kPcm16Big;
    if (eightBit && sampleSizeBits == 16) {
        codingName = fourcc::twos;
        codecId = codec::kPcm16Big;
    } else if (sixteenBit && sampleSizeBits == 8) {
        codingName = fourcc::sowt;
        codecId = codec::kPcm8Signed;
    } else if (sixteenBit && sampleSizeBits == 24) {
        codingName = fourcc::in24;
        codecId = codec::kPcm24Big;
    }
}

double DoubleFromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
}  // namespace

uint32_t RoundSampleRate(double rate) {
    if (!std::isfinite(rate)) return 0;
    const double rounded = rate + 0.5;
    if (!(rounded > 0.0)) return 0;
    if (rounded >= 4294967296.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(rounded);
}

BoxSTSD::AudioSampleEntry::~AudioSampleEntry() {
    delete waveBox;
    waveBox = nullptr;
    delete esdsBox;
    esdsBox = nullptr;
}

// Holds a sound sample entry (the QuickTime sound description, version 0 in ISO files): the
// coding name, rate, channels and bits go to the track, and in QuickTime files the packet
// layout; one child (wave, esds or alac) may add the decoder configuration.
int BoxSTSD::AudioSampleEntry::Parse(mmStreamReader* reader, int64_t payloadSize, ParseContext* context) {
    if (!reader) return 1;
    TrackInfo* track = TrackOrSkip(reader, payloadSize, context);
    if (!track) return 1;
    const bool quickTime = context->fileKind == FileKind::kQuickTime;

    FourCC codingName = reader->ReadU32LE();
    reader->Skip(8);  // reserved, data reference index
    const uint32_t version = reader->ReadU16BE();
    reader->Skip(6);  // revision level, vendor
    uint32_t channels = reader->ReadU16BE();
    const uint32_t sampleSizeBits = reader->ReadU16BE();

    int32_t codecId = LookupCodecId(audioCodecTable, codingName);
    SubstitutePcm(codingName, codecId, sampleSizeBits);
    int32_t bits = BitsPerSampleForCodec(codecId);

    const int32_t compressionId = static_cast<int16_t>(reader->ReadU16BE());
    reader->ReadU16BE();  // packet size
    uint32_t rate = reader->ReadU32BE() >> 16;
    int64_t consumed = kSoundFixedSize;

    // AMR narrow-band is always mono 16-bit at 8 kHz, whatever the fields claim.
    if (codingName == fourcc::samr) {
        channels = 1;
        bits = 16;
        rate = 8000;
    }

    uint32_t samplesPerPacket = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    if (version == 1) {
        samplesPerPacket = reader->ReadU32BE();
        bytesPerPacket = reader->ReadU32BE();
        bytesPerFrame = reader->ReadU32BE();
        reader->ReadU32BE();  // bytes per sample
        consumed = kSoundV1FixedSize;
    } else if (version == 2) {
        reader->Skip(4);  // size of the structure
        rate = RoundSampleRate(DoubleFromBits(reader->ReadU64BE()));
        channels = reader->ReadU32BE();
        reader->Skip(20);
        consumed = kSoundV2FixedSize;
    }

    // The children rely on these being in place: wave tests for QDM2, esds may rename.
    track->bitsPerSample = bits;
    track->channelCount = static_cast<int32_t>(channels);
    track->sampleFormat = codingName;
    track->sampleRate = rate;

    if (consumed < payloadSize) {
        // One child is read, and only when it can be framed: no loop over several.
        BoxHeader child = ReadBoxHeader(reader, payloadSize - consumed, HeaderKind::kChild);
        consumed += child.headerLength;
        if (quickTime) {
            // QuickTime descriptions may hold extra fields before their atoms: look for wave or
            // chan 4 bytes at a time. Past the end of the file only zero bytes would follow, so
            // the search ends there with nothing found.
            const int64_t searchEnd = consumed + RemainingBytes(reader);
            while (child.type != fourcc::wave && child.type != fourcc::chan && payloadSize - consumed > 4) {
                if (consumed >= searchEnd) {
                    child.type = 0;
                    break;
                }
                child.size = AsBigEndian(child.type);
                child.type = reader->ReadU32LE();
                consumed += 4;
                if (child.size == 0) child.size = payloadSize - (consumed - 8);
            }
        }

        // A size that cannot hold its own header (the 64-bit form included) is not followed.
        if (child.size >= 8) {
            const int64_t childPayload = child.PayloadSize();
            if (child.type == fourcc::alac) {
                // The decoder wants the atom as it stands in the file.
                if (uint8_t* config = StoreDecoderConfig(reader, track, childPayload, childPayload, 8)) {
                    const uint32_t size32 = static_cast<uint32_t>(child.size);
                    const uint8_t header[8] = {static_cast<uint8_t>(size32 >> 24),
                                               static_cast<uint8_t>(size32 >> 16),
                                               static_cast<uint8_t>(size32 >> 8),
                                               static_cast<uint8_t>(size32),
                                               'a',
                                               'l',
                                               'a',
                                               'c'};
                    std::memcpy(config, header, sizeof header);
                } else {
                    reader->Skip(childPayload);
                }
            } else if (child.type == fourcc::wave) {
                ParseOrSkip(waveBox, reader, child, context);
            } else if (child.type == fourcc::esds) {
                ParseOrSkip(esdsBox, reader, child, context);
            } else {
                reader->Skip(childPayload);
            }
            consumed += childPayload;
        }
    }

    if (quickTime) {
        track->compressionId = compressionId;
        track->samplesPerPacket = static_cast<int32_t>(samplesPerPacket);
        track->bytesPerPacket = bytesPerPacket;
        track->bytesPerFrame = static_cast<int32_t>(bytesPerFrame);
        // IMA 4:1 packs 64 samples into 34 bytes per channel; old descriptions omit it.
        if (codingName == fourcc::ima4) {
            if (track->samplesPerPacket == 0) track->samplesPerPacket = 64;
            if (track->bytesPerPacket == 0) track->bytesPerPacket = 34;
            if (track->bytesPerFrame == 0) {
                track->bytesPerFrame = static_cast<int32_t>(34u * static_cast<uint32_t>(track->channelCount));
            }
        }
    }
    reader->Skip(payloadSize - consumed);
    return 1;
}
