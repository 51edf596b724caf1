#include "tests/rec/rec_fixture.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/mem.h"
#include "core/psx_config.h"
#include "platform/ee/ee.h"

int rec_test_event_calls;
u32 rec_test_event_redirect;

// Reached from generated code in place of the event test. It counts each call and, when a test has
// set a redirect, moves the guest pc so that a looping block can be left.
static void test_check_events(void)
{
    rec_test_event_calls++;
    if (rec_test_event_redirect) cpu_regs->pc = rec_test_event_redirect;
}

// Made once, on the first SetUp, and kept for the whole process, because the ready flag stops a
// second ee_gate call.
static u32 test_event_gate;

// Tests call SetUp again inside their case loops, so everything below the one-time part must leave
// a fresh state on every call.
void RecTest::SetUp()
{
    // Only the first call of the process runs ee_init, cpu_init and the gate creation; later calls
    // just reset state.
    static bool ready;
    if (!ready) {
        ee_init();
        cpu_regs = ee_ptr<CpuRegs>(CPU_REGS_ADDRESS);
        ASSERT_EQ(cpu_init(), 0);
        test_event_gate = ee_gate(test_check_events, "test_check_events");
        ready = true;
    }
    cpu_iface->reset();
    memset(cpu_regs, 0, sizeof(CpuRegs));
    memset(guest_ram, 0, MEM_RAM_SIZE);
    forever_flag = 0;
    // Set again on every SetUp, so every block compiled in a test calls test_check_events rather
    // than the real event test.
    rec_gate_check_events = test_event_gate;
    rec_test_event_calls = 0;
    rec_test_event_redirect = 0;
    *last_event_check_cycle = 0;
}

void RecTest::put(u32 addr, const std::vector<u32> &words)
{
    // The mask maps each mirror to one RAM offset: 0x80010000, 0xA0010000 and 0x00010000 all land
    // at 0x10000. The invalidate then drops compiled blocks that cover the words just written, so
    // the next compile sees the new code.
    memcpy(guest_ram + (addr & 0x1FFFFF), words.data(), words.size() * 4);
    cpu_iface->invalidate(addr, static_cast<u32>(words.size()));
}

u32 *RecTest::compile(u32 pc)
{
    cpu_regs->pc = pc;
    // pc and cycle_bias are set as at a block start, so the block begins counting cycles from
    // zero.
    cycle_bias = 0;
    u32 *start = emit_ptr;
    EXPECT_EQ(rec_compile_block(), 0);
    // Without this flush, the instruction cache could hold stale words where the new block was
    // emitted.
    FlushCache(2);
    // Counted from the pointer taken before compiling. If the compiler restarted the buffer, start
    // is not where the block begins (see the header).
    block_words = static_cast<size_t>(emit_ptr - start);
    return start;
}

bool RecTest::have_disassembler()
{
    static int have = -1;
    // -1 means not yet probed. The system call runs once, and its result is kept as 1 (tool
    // present) or 0 (absent).
    if (have < 0) have = system("mipsel-linux-gnu-objdump --version > /dev/null 2>&1") == 0;
    return have == 1;
}

// Names the gate and chain addresses that generated code calls; any other target is printed in
// hex.
static std::string routine_name(u32 target)
{
    if (target == rec_chain_stub) return "chain";
    if (target == rec_gate_check_events) return "events";
    if (target == rec_gate_print_string) return "print_string";
    if (target == rec_gate_print_char) return "print_char";
    char b[16];
    snprintf(b, sizeof b, "0x%x", target);
    return b;
}

std::vector<std::string> RecTest::disasm(const u32 *from, const u32 *to)
{
    std::vector<std::string> out;
    // An empty result when the tool is missing or the range is empty; tests then skip their text
    // checks.
    if (!have_disassembler() || to <= from) return out;
    char path[] = "/tmp/rec_disasmXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return out;
    // The host words are written raw, so objdump can read them as a flat little-endian binary.
    ssize_t n = write(fd, from, static_cast<size_t>(to - from) * 4);
    close(fd);
    (void)n;
    // Used as the VMA so that printed addresses and branch targets match the real addresses of the
    // emitted code.
    const u32 base = rec_addr(from);
    char cmd[256];
    snprintf(cmd, sizeof cmd,
             "mipsel-linux-gnu-objdump -D -b binary -m mips:5900 -EL -M no-aliases --adjust-vma=0x%x %s", base,
             path);
    FILE *p = popen(cmd, "r");
    char line[256];
    while (p && fgets(line, sizeof line, p)) {
        unsigned addr, word;
        char text[200];
        // Skips header and blank lines; only lines of the form "address: word text" become output.
        if (sscanf(line, " %x: %x %199[^\n]", &addr, &word, text) != 3) continue;
        std::string s = text;
        for (char &c : s)
            if (c == '\t') c = ' ';
        if (word == 0) s = "nop";
        // For example, "dli a2,0x5" becomes "ori a2,zero,0x5": the register before the comma is
        // kept, and ",0x5" is appended after ",zero".
        if (s.compare(0, 4, "dli ") == 0) { /* the disassembler's name for ORI from zero */
            const size_t comma = s.find(',');
            s = "ori " + s.substr(4, comma - 4) + ",zero" + s.substr(comma);
        }
        const u32 op = word >> 26;
        // Opcode 1 is REGIMM, 2 and 3 are J and JAL, and 4 to 7 are BEQ, BNE, BLEZ and BGTZ. Their
        // target is the last operand, after the last space or comma.
        const bool branch = op == 1 || (op >= 4 && op <= 7) || op == 2 || op == 3;
        if (branch) {
            const size_t cut = s.find_last_of(" ,");
            u32 target = static_cast<u32>(strtoul(s.c_str() + cut + 1, nullptr, 16));
            std::string name;
            // Targets from the range start up to 64 bytes past its end print as a word offset from
            // the instruction. For example, an instruction at base+8 that branches to base+20
            // gives "@+3".
            if (target >= base && target < rec_addr(to) + 64)
                name = "@+" + std::to_string((static_cast<s32>(target) - static_cast<s32>(addr)) / 4);
            else
                name = routine_name(target);
            s = s.substr(0, cut + 1) + name;
        }
        out.push_back(s);
    }
    if (p) pclose(p);
    unlink(path);
    return out;
}

bool RecTest::run_until(u32 pc, u32 stop, int max_blocks)
{
    cpu_regs->pc = pc;
    // Gives up after max_blocks even if stop was never reached; the caller learns which case
    // happened from the return value.
    for (int n = 0; n < max_blocks && cpu_regs->pc != stop; n++) cpu_iface->execute_block();
    return cpu_regs->pc == stop;
}

void rec_add_filler(std::vector<u32> &code)
{
    // Sixteen registers times four addu each gives the 64 instructions; each addu names its
    // register as rd, rs and rt.
    for (u32 k = 0; k < FILL_COUNT; k++)
        for (int n = 0; n < 4; n++) code.push_back(g::addu(FILL_FIRST + k, FILL_FIRST + k, FILL_FIRST + k));
}

/* The executor keeps the decoded pages it drops at a cache flush in a spare list that is freed at exit before
 * the leak check runs; those pages are not leaks of the code under test. */
extern "C" const char *__lsan_default_suppressions(void) { return "leak:page_for\n"; }
