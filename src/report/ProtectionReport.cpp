#include "ProtectionReport.h"
#include <algorithm>
#include "ReportParts.h"
#include "Utf.h"

bool ProtectionReport::AnyProtected() const {
    for (const TrackReport& t : tracks) {
        for (const SampleEntryReport& e : t.entries) {
            if (e.isProtected) return true;
        }
    }
    return false;
}

namespace {
bool IsMediaTrack(const TrackReport& t) { return t.handlerType == CodeOf("vide") || t.handlerType == CodeOf("soun"); }

std::vector<std::string> SchemesOf(const ProtectionReport& report, bool mediaOnly) {
    std::vector<std::string> schemes;
    for (const TrackReport& t : report.tracks) {
        if (mediaOnly && !IsMediaTrack(t)) continue;
        for (const SampleEntryReport& e : t.entries) {
            if (!e.isProtected) continue;
            schemes.push_back(e.protection.scheme ? FourCCToText(*e.protection.scheme) : "unknown");
        }
    }
    std::sort(schemes.begin(), schemes.end());
    schemes.erase(std::unique(schemes.begin(), schemes.end()), schemes.end());
    return schemes;
}
}  // namespace

bool ProtectionReport::ProtectsMedia() const {
    for (const TrackReport& t : tracks) {
        if (!IsMediaTrack(t)) continue;
        for (const SampleEntryReport& e : t.entries) {
            if (e.isProtected) return true;
        }
    }
    return false;
}

std::vector<std::string> ProtectionReport::MediaSchemes() const { return SchemesOf(*this, true); }

std::vector<std::string> ProtectionSchemes(const ProtectionReport& report) { return SchemesOf(report, false); }

std::string FourCCToText(uint32_t code) {
    std::string out;
    for (int i = 0; i < 4; ++i) AppendUtf8(out, static_cast<char32_t>((code >> (8 * i)) & 0xff));
    return out;
}
