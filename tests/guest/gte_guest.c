/* The GTE guest program: for every command word of the shared list and a few rounds, fills the GTE's
 * registers with generated values (by CTC2, and by MTC2 or LWC2), runs the command and prints the data
 * registers as MFC2 reads them, the control registers as CFC2 reads them and, in the LWC2 rounds, the data
 * registers as SWC2 stores them, through the BIOS console call. */
typedef unsigned int u32;

#include "../gte/gte_guest_cmds.h"

void gte_puts(const char *text);
void gte_set_ctrl(const u32 *v);
void gte_set_data(const u32 *v);
void gte_load_data(const u32 *v);
void gte_get_data(u32 *out);
void gte_get_ctrl(u32 *out);
void gte_store_data(u32 *out);
void gte_run(u32 index);

#define GTE_COUNT_ONE(w) +1
enum { COMMAND_COUNT = 0 GTE_GUEST_COMMANDS(GTE_COUNT_ONE) };

static char line[512];

static char *put_dec(char *p, u32 v)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = digits[--n];
    return p;
}

/* "<command>.<round> <kind>" and the 32 words in hex. */
static void print_regs(u32 command, u32 round, char kind, const u32 *v)
{
    static const char hex[] = "0123456789abcdef";
    char *p = put_dec(line, command);
    *p++ = '.';
    p = put_dec(p, round);
    *p++ = ' ';
    *p++ = kind;
    for (int n = 0; n < 32; n++) {
        *p++ = ' ';
        for (int s = 28; s >= 0; s -= 4) *p++ = hex[(v[n] >> s) & 15];
    }
    *p++ = '\n';
    *p = 0;
    gte_puts(line);
}

int main(void)
{
    u32 seed = GTE_GUEST_SEED;
    u32 in_ctrl[32], in_data[32], out[32];
    for (u32 c = 0; c < COMMAND_COUNT; c++) {
        for (u32 r = 0; r < GTE_GUEST_ROUNDS; r++) {
            for (int n = 0; n < 32; n++) in_ctrl[n] = gte_guest_value(&seed);
            for (int n = 0; n < 32; n++) in_data[n] = gte_guest_value(&seed);
            gte_set_ctrl(in_ctrl);
            if (r & 1) gte_load_data(in_data);
            else gte_set_data(in_data);
            gte_run(c);
            gte_get_data(out);
            print_regs(c, r, 'd', out);
            gte_get_ctrl(out);
            print_regs(c, r, 'c', out);
            if (r & 1) {
                gte_store_data(out);
                print_regs(c, r, 's', out);
            }
        }
    }
    gte_puts("gte_guest done\n");
    return 0;
}
