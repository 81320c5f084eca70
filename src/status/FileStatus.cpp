#include "FileStatus.h"

namespace {
const char* const kNames[kFileStatusCount] = {"protected", "clear", "unparsed", "unreadable"};
}  // namespace

const char* FileStatusName(FileStatus status) {
    const int i = static_cast<int>(status);
    return i >= 0 && i < kFileStatusCount ? kNames[i] : kNames[static_cast<int>(FileStatus::kUnreadable)];
}

bool ParseFileStatus(std::string_view name, FileStatus& status) {
    for (int i = 0; i < kFileStatusCount; ++i) {
        if (name == kNames[i]) {
            status = static_cast<FileStatus>(i);
            return true;
        }
    }
    return false;
}

bool ParseFileStatusList(std::string_view list, unsigned& mask) {
    mask = 0;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        FileStatus status;
        if (!ParseFileStatus(list.substr(start, end - start), status)) {
            mask = 0;
            return false;
        }
        mask |= FileStatusBit(status);
        start = end + 1;
    }
    return mask != 0;
}
