// Key material must not be predictable from the clock or shared across a
// fork, so it comes from the kernel rather than the C library's generator.
#include "os_random.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

bool from_getrandom(unsigned char* p, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t r = getrandom(p + done, count - done, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(r);
    }
    return true;
}

bool from_urandom(unsigned char* p, size_t count) {
    int fd;
    do {
        fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < count) {
        ssize_t r = read(fd, p + done, count - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    close(fd);
    return done == count;
}

}  // namespace

bool os_random_bytes(void* out, size_t count) {
    unsigned char* p = static_cast<unsigned char*>(out);
    if (from_getrandom(p, count) || from_urandom(p, count)) return true;
    explicit_bzero(p, count);
    return false;
}
