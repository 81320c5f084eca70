#include "Mp4StreamReader.h"
#include "FileIO.h"

Mp4StreamReader::~Mp4StreamReader() { Close(); }

void Mp4StreamReader::Close() {
    if (file) {
        fclose(file);
        file = nullptr;
    }
}

bool Mp4StreamReader::Open(const char16_t* path) {
    Close();
    file = OpenFileForSharedRead(path);
    return file != nullptr;
}

bool Mp4StreamReader::OpenNative(const char* path) {
    Close();
    file = OpenNativeFileForSharedRead(path);
    return file != nullptr;
}

// Past the end of the file a read still moves the position by what it was asked for, as if zero
// bytes stood there. Otherwise a parser's byte count and the position drift apart: a child
// header read across the end, then skipped back by its size, would be read again from the same
// place, and a container would walk the same bytes millions of times.
uint32_t Mp4StreamReader::ReadU8() {
    if (!file) return 0;
    int c = getc(file);
    if (c != EOF) return static_cast<uint32_t>(c);
    FileSeek64(file, 1, SEEK_CUR);
    return 0;
}

int32_t Mp4StreamReader::ReadBytes(void* buffer, int32_t count) {
    if (!file || !buffer || count <= 0) return 0;
    size_t got = fread(buffer, 1, static_cast<size_t>(count), file);
    if (got < static_cast<size_t>(count)) FileSeek64(file, count - static_cast<int64_t>(got), SEEK_CUR);
    return static_cast<int32_t>(got);
}

int64_t Mp4StreamReader::Tell() {
    if (!file) return -1;
    return FileTell64(file);
}

int64_t Mp4StreamReader::Seek(int64_t offset) {
    if (!file) return -1;
    return FileSeek64(file, offset, SEEK_SET) == 0 ? 0 : -1;
}

int64_t Mp4StreamReader::Skip(int64_t offset) {
    if (!file) return -1;
    return FileSeek64(file, offset, SEEK_CUR) == 0 ? 0 : -1;
}

int64_t Mp4StreamReader::GetSize() {
    if (!file) return 0;
    // Asking the system is cheap; seeking to the end and back would drop the read buffer.
    int64_t known = FileSize64(file);
    if (known >= 0) return known;
    int64_t here = FileTell64(file);
    FileSeek64(file, 0, SEEK_END);
    int64_t size = FileTell64(file);
    FileSeek64(file, here, SEEK_SET);
    return size;
}

int32_t Mp4StreamReader::IsEOF() { return Tell() == GetSize() ? 1 : 0; }
