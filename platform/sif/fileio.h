/* File I/O on the console's device paths, as the SDK offers it through its stdio and fio calls.
 *
 * "host:" names the host's file system from the process's current directory ("host:a/b" is a/b there,
 * "host:/x" is /x); a path without a device prefix is a host path too; a backslash is a directory separator.
 * Other devices ("mc0:", "mass:", "cdrom0:", ...) are not mapped and fail to open. */
#pragma once

#include <cstddef>
#include <cstdio>

/* Turns a device path into a host path in out (size n). 0, or -1 for an unmapped device or a path that does
 * not fit. */
int sdk_host_path(const char *path, char *out, size_t n);

/* fopen on a device path: null when the device is not mapped or the file does not open. */
FILE *sdk_fopen(const char *path, const char *mode);

/* The fio calls: open flags as the console's SDK defines them. */
enum {
    FIO_O_RDONLY = 0x0001,
    FIO_O_WRONLY = 0x0002,
    FIO_O_RDWR = 0x0003,
    FIO_O_APPEND = 0x0100,
    FIO_O_CREAT = 0x0200,
    FIO_O_TRUNC = 0x0400,
};
enum { FIO_SEEK_SET = 0, FIO_SEEK_CUR = 1, FIO_SEEK_END = 2 };

/* A descriptor (positive), or a negative value when the file does not open. */
int fioOpen(const char *path, int flags);
int fioClose(int fd);
int fioRead(int fd, void *buf, int size);
int fioWrite(int fd, const void *buf, int size);
int fioLseek(int fd, int offset, int whence);
