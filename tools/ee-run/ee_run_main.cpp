/* ee-run FILE [--load ADDR] [--entry ADDR] [--max N]
 *
 * Loads a raw little-endian R5900 image into main RAM (at 0x0C100000 unless --load says otherwise), runs it from
 * the entry (the load address by default) until a BREAK, or N instructions with --max, and prints the 32
 * general registers, HI, LO (low 64 bits) and the count of instructions run. sp starts at the top of main RAM
 * and ra at the exit gate, so a program may also end with "jr ra". A program that faults prints the exception
 * and exits with status 2. */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ee/ee.h"

static void usage(void)
{
    fprintf(stderr, "usage: ee-run FILE [--load ADDR] [--entry ADDR] [--max N]\n");
}

/* Reads a number (decimal, or hexadecimal with 0x) into *out; false if it is not one. */
static bool parse_number(const char *s, unsigned long long *out)
{
    if (!s || !*s || *s == '-') return false;
    char *end;
    errno = 0;
    *out = strtoull(s, &end, 0);
    return errno == 0 && *end == '\0';
}

int main(int argc, char **argv)
{
    const char *file = nullptr;
    unsigned long long load = 0x0C100000, entry = 0, max = 0;
    bool have_entry = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        unsigned long long *dst = nullptr;
        if (!strcmp(a, "--load")) dst = &load;
        else if (!strcmp(a, "--entry")) dst = &entry, have_entry = true;
        else if (!strcmp(a, "--max")) dst = &max;
        else if (a[0] == '-' && a[1] == '-') {
            fprintf(stderr, "ee-run: unknown option %s\n", a);
            usage();
            return 2;
        } else if (!file) {
            file = a;
            continue;
        } else {
            usage();
            return 2;
        }
        if (i + 1 >= argc || !parse_number(argv[i + 1], dst)) {
            fprintf(stderr, "ee-run: %s needs a number\n", a);
            usage();
            return 2;
        }
        i++;
    }
    if (!file) {
        usage();
        return 2;
    }
    if (!have_entry) entry = load;

    FILE *f = fopen(file, "rb");
    if (!f) {
        fprintf(stderr, "ee-run: cannot open %s: %s\n", file, strerror(errno));
        return 2;
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    const unsigned long long ram_end = EE_MAIN_RAM_BASE + static_cast<unsigned long long>(EE_MAIN_RAM_SIZE);
    if (size < 0 || load < EE_MAIN_RAM_BASE || load + static_cast<unsigned long long>(size) > ram_end) {
        fprintf(stderr, "ee-run: %s (%ld bytes) does not fit in main RAM at 0x%llx\n", file, size, load);
        fclose(f);
        return 2;
    }
    ee_init();
    if (fread(ee_ptr(static_cast<u32>(load)), 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
        fprintf(stderr, "ee-run: cannot read %s\n", file);
        fclose(f);
        return 2;
    }
    fclose(f);

    ee_set_reg(&ee_cpu, EE_SP, EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE - 16);
    ee_set_reg(&ee_cpu, EE_RA, ee_exit_gate());
    int r = ee_run(static_cast<u32>(entry), max);

    for (int i = 0; i < 32; i++) printf("r%d 0x%016llx\n", i, static_cast<unsigned long long>(ee_reg(&ee_cpu, i)));
    printf("hi 0x%016llx\n", static_cast<unsigned long long>(static_cast<u64>(ee_cpu.hi)));
    printf("lo 0x%016llx\n", static_cast<unsigned long long>(static_cast<u64>(ee_cpu.lo)));
    printf("insns %llu\n", static_cast<unsigned long long>(ee_retired_insns()));
    if (r == EE_RUN_FAULT) {
        u32 cause = ee_cpu.cop0[EE_COP0_CAUSE];
        printf("exception %u (%s) EPC 0x%08x BadVAddr 0x%08x\n", (cause >> 2) & 31,
               ee_exception_name((cause >> 2) & 31), ee_cpu.cop0[EE_COP0_EPC], ee_cpu.cop0[EE_COP0_BADVADDR]);
        return 2;
    }
    return 0;
}
