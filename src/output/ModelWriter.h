#pragma once
// Renders what one parse learned, as JSON or as readable text.
#include <cstdint>
#include <string>
#include <vector>
#include "FileStatus.h"
#include "Schemas.h"

class Mp4FileParser;

// A decoder configuration is written out up to this many bytes. Real ones hold a few hundred; a
// file that declares hundreds of megabytes would otherwise make the output, built whole, hold
// twice that in hex. A longer one is cut there: the JSON adds "decoderConfigCut": true after
// "decoderConfig" (decoderConfigSize keeps the whole size), and the readable form says so.
constexpr uint32_t kPrintedDecoderConfigBytes = 1u << 20;

struct InspectResult {
    std::string path;
    FileStatus status = FileStatus::kUnparsed;  // as judge, scan and protection give it
    std::vector<std::string> schemes;           // of the video and sound tracks, sorted
    int verdict = 0;
    bool parsed = false;
    int reason = 0;
    std::string failure;  // the path of boxes to the first failure and its reason; empty when parsed
    const Mp4FileParser* parser = nullptr;
    std::vector<std::string> log;  // UTF-8 diagnostics sent during the parse
};

std::string ModelAsJson(const InspectResult& result);
std::string ModelAsText(const InspectResult& result);
