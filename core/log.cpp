/* The console log printers of the core, the recompiler, the devices and the plug-ins. */
#include <cstdarg>
#include <cstdio>

#include "core/sys.h"

enum { SYS_PRINT_BUFFER = 512 };

/* Formats into the 512-byte buffer and writes the text unchanged to the console output. */
static void sys_vprint(const char *format, va_list args)
{
    char buffer[SYS_PRINT_BUFFER];
    vsnprintf(buffer, sizeof buffer, format, args);
    fputs(buffer, stdout);
    fflush(stdout);
}

void sys_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    sys_vprint(format, args);
    va_end(args);
}

void sys_message(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    sys_vprint(format, args);
    va_end(args);
}
