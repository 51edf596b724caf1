/* Device paths onto the host's file system. */
#include "platform/sif/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

// Maps console device paths to host paths and runs the fio and stdio calls on host descriptors.
// Every open goes through sdk_host_path for the translation. fioOpen then adds one to the host
// descriptor, and fioClose, fioRead, fioWrite and fioLseek subtract it again, so their descriptors
// must come from fioOpen. Each call turns any host failure into one fixed negative value.
int sdk_host_path(const char *path, char *out, size_t n)
{
    if (!path || n == 0) return -1;
    const char *colon = strchr(path, ':');
    const char *sep = strpbrk(path, "/\\");
    const char *rest = path;
    // A colon counts as a device prefix only when it comes before the first separator, so "a/b:c"
    // is a plain path.
    if (colon && (!sep || colon < sep)) {
        size_t dev = static_cast<size_t>(colon - path);
        bool host = (dev == 4 && strncmp(path, "host", 4) == 0) || (dev == 5 && strncmp(path, "host0", 5) == 0);
        if (!host) return -1;
        rest = colon + 1;
    }
    size_t len = strlen(rest);
    if (len + 1 > n) return -1;
    // The copy includes the terminator and turns backslashes into slashes: "host0:dir\f.bin"
    // becomes "dir/f.bin".
    for (size_t i = 0; i <= len; i++) out[i] = rest[i] == '\\' ? '/' : rest[i];
    // A path with nothing after the device, such as "host:", becomes "." (the current directory).
    if (!out[0]) {
        if (n < 2) return -1;
        strcpy(out, ".");
    }
    return 0;
}

FILE *sdk_fopen(const char *path, const char *mode)
{
    char host[4096];
    if (sdk_host_path(path, host, sizeof host) < 0) return nullptr;
    return fopen(host, mode);
}

int fioOpen(const char *path, int flags)
{
    char host[4096];
    if (sdk_host_path(path, host, sizeof host) < 0) return -19; /* no such device */
    int f = 0;
    // Flags whose low two bits are 0 open read-only, the same as FIO_O_RDONLY.
    switch (flags & FIO_O_RDWR) {
    case FIO_O_WRONLY: f = O_WRONLY; break;
    case FIO_O_RDWR: f = O_RDWR; break;
    default: f = O_RDONLY; break;
    }
    if (flags & FIO_O_APPEND) f |= O_APPEND;
    if (flags & FIO_O_CREAT) f |= O_CREAT;
    if (flags & FIO_O_TRUNC) f |= O_TRUNC;
    int fd = open(host, f | O_CLOEXEC, 0644);
    return fd < 0 ? -2 : fd + 1; /* the console's descriptors are positive */
}

int fioClose(int fd) { return close(fd - 1) < 0 ? -9 : 0; }

int fioRead(int fd, void *buf, int size)
{
    ssize_t r = read(fd - 1, buf, static_cast<size_t>(size));
    return r < 0 ? -5 : static_cast<int>(r);
}

int fioWrite(int fd, const void *buf, int size)
{
    ssize_t r = write(fd - 1, buf, static_cast<size_t>(size));
    return r < 0 ? -5 : static_cast<int>(r);
}

int fioLseek(int fd, int offset, int whence)
{
    int w = whence == FIO_SEEK_END ? SEEK_END : whence == FIO_SEEK_CUR ? SEEK_CUR : SEEK_SET;
    off_t r = lseek(fd - 1, offset, w);
    return r < 0 ? -22 : static_cast<int>(r);
}
