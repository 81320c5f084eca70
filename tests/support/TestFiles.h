#pragma once
// Writes fixtures to temporary files for file-level tests. When TARVIX_SEED_DIR is set, every
// fixture is also copied there: the fuzz target's seed corpus is made from the test fixtures.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
#include "BoxBuilder.h"
#include "Utf.h"

namespace bb {

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline void SaveSeed(const Bytes& bytes) {
    const char* dir = std::getenv("TARVIX_SEED_DIR");
    if (!dir || !*dir) return;
    uint64_t h = 1469598103934665603ull;  // FNV-1a names each seed by its content
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx.mp4", static_cast<unsigned long long>(h));
    WriteBytes(std::string(dir) + name, bytes);
}

inline std::string TempDir() {
    const char* t = std::getenv("TMPDIR");
    return (t && *t) ? t : "/tmp";
}

// A fixture file that is removed when the object goes out of scope.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes, const std::string& suffix = ".mp4") {
        std::string templ = TempDir() + "/tarvix-test-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        int fd = mkstemp(buf.data());
        if (fd >= 0) close(fd);
        base = buf.data();
        path = base + suffix;
        std::rename(base.c_str(), path.c_str());
        WriteBytes(path, bytes);
        SaveSeed(bytes);
    }
    ~TempFile() {
        std::remove(path.c_str());
        std::remove(base.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& Path() const { return path; }
    std::u16string Path16() const { return Utf8ToUtf16(path); }

private:
    std::string base;
    std::string path;
};

// A folder of its own under the temporary directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::string templ = TempDir() + "/tarvix-names-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Writes `bytes` under `name` (any bytes but '/' and 0) and returns the full path.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        std::string full = path + "/" + name;
        WriteBytes(full, bytes);
        return full;
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
};

}  // namespace bb
