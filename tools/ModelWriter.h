#pragma once
// Renders what one parse learned, as JSON or as readable text.
#include <string>
#include <vector>

class Mp4FileParser;

struct InspectResult {
    std::string path;
    int verdict = 0;
    bool parsed = false;
    int reason = 0;
    std::string failure;  // the path of boxes to the first failure and its reason; empty when parsed
    const Mp4FileParser* parser = nullptr;
    std::vector<std::string> log;  // UTF-8 diagnostics sent during the parse
};

std::string ModelAsJson(const InspectResult& result);
std::string ModelAsText(const InspectResult& result);
