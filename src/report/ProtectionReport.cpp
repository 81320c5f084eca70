#include "ProtectionReport.h"
#include <algorithm>
#include "Utf.h"

bool ProtectionReport::AnyProtected() const {
    for (const TrackReport& t : tracks) {
        for (const SampleEntryReport& e : t.entries) {
            if (e.isProtected) return true;
        }
    }
    return false;
}

std::vector<std::string> ProtectionSchemes(const ProtectionReport& report) {
    std::vector<std::string> schemes;
    for (const TrackReport& t : report.tracks) {
        for (const SampleEntryReport& e : t.entries) {
            if (!e.isProtected) continue;
            schemes.push_back(e.protection.scheme ? FourCCToText(*e.protection.scheme) : "unknown");
        }
    }
    std::sort(schemes.begin(), schemes.end());
    schemes.erase(std::unique(schemes.begin(), schemes.end()), schemes.end());
    return schemes;
}

std::string FourCCToText(uint32_t code) {
    std::string out;
    for (int i = 0; i < 4; ++i) AppendUtf8(out, static_cast<char32_t>((code >> (8 * i)) & 0xff));
    return out;
}
