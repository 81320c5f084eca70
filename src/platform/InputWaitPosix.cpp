// The POSIX side of InputWait.h: poll, then read (not fread: a pipe hands over each name as it comes).
#if !defined(_WIN32)
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include "InputWait.h"

int64_t ReadWhenReady(NativeFile file, char* buffer, size_t size, const std::atomic<bool>* stop,
                      void (*beforeWait)(void* user), void* user, int& error) {
    error = 0;
    const int fd = static_cast<int>(file.handle);
    for (;;) {
        if (stop && stop->load()) return -1;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 0) {
            if (beforeWait) beforeWait(user);
            int ready;
            while ((ready = poll(&p, 1, 200)) <= 0) {
                if (stop && stop->load()) return -1;
                if (ready < 0 && errno != EINTR) break;  // the read below reports the error
            }
        }
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0) return n;
        if (errno == EINTR || errno == EAGAIN) continue;
        error = errno;
        return -1;
    }
}
#endif
