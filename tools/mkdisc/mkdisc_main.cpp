/* mkdisc: builds a disc image of a guest program for the emulator: a raw ISO 9660 image and its CUE sheet.
 *
 *   mkdisc OUT.cue LABEL NAME=FILE...
 *
 * Each NAME=FILE puts the host file FILE on the disc as NAME (for example "SYSTEM.CNF;1=system.cnf" or
 * "DEMO.EXE;1=build/demo.exe"). The image is written next to the sheet, with the sheet's name and ".bin". */
#include <cstdio>
#include <string>
#include <vector>

#include "tools/mkdisc/iso_image.h"

static bool read_file(const std::string &path, std::vector<u8> *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    u8 chunk[65536];
    size_t n;
    out->clear();
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

static bool write_file(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: mkdisc OUT.cue LABEL NAME=FILE...\n");
        return 2;
    }
    std::string cue = argv[1];
    if (cue.size() < 5 || cue.compare(cue.size() - 4, 4, ".cue") != 0) {
        fprintf(stderr, "mkdisc: %s: the sheet's name must end in .cue\n", cue.c_str());
        return 2;
    }
    IsoSpec spec;
    spec.label = argv[2];
    for (int i = 3; i < argc; i++) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
            fprintf(stderr, "mkdisc: %s: expected NAME=FILE\n", arg.c_str());
            return 2;
        }
        IsoFile f;
        f.path = arg.substr(0, eq);
        if (!read_file(arg.substr(eq + 1), &f.data)) {
            fprintf(stderr, "mkdisc: cannot read %s\n", arg.substr(eq + 1).c_str());
            return 1;
        }
        spec.files.push_back(f);
    }
    std::vector<u8> image = iso_build(spec);
    if (image.empty()) {
        fprintf(stderr, "mkdisc: too many files for a directory\n");
        return 1;
    }
    std::string bin = cue.substr(0, cue.size() - 4) + ".bin";
    size_t slash = bin.rfind('/');
    std::string sheet = iso_cue_sheet(slash == std::string::npos ? bin : bin.substr(slash + 1));
    if (!write_file(bin, image.data(), image.size()) || !write_file(cue, sheet.data(), sheet.size())) {
        fprintf(stderr, "mkdisc: cannot write %s\n", cue.c_str());
        return 1;
    }
    return 0;
}
