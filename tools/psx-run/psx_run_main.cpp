/* psx-run: a headless runner of guest programs for tests and benchmarks. It starts the emulator as the main
 * program does (options, plug-ins, reset, the executable given with -exepath=), without a window, and runs
 * the guest through its own block runner, which watches the guest's console output and the cycle count:
 *
 *   psx-run [--until=TEXT] [--max-cycles=N] [--stats] -exepath=FILE [emulator and host options]
 *
 * Exit status 0 once the console output contains TEXT, 1 when N guest cycles pass first. With --stats the
 * counts of the run are printed at exit. */
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "builds/emu-main/profile.h"
#include "core/mem.h"
#include "core/sys.h"
#include "cpu/rec/rec.h"
#include "platform/ee/ee.h"
#include "platform/host/host_entry.h"

namespace {

/* What the chaining routine and the runner share, in EE memory. */
struct ChainWords {
    u64 guest_insns; /* guest instructions of the blocks entered so far */
    u32 stop;        /* nonzero once the run must stop: every chaining then returns to the runner */
    u32 unused;
};

struct RunState {
    std::string until;               /* --until=TEXT; empty: none */
    bool have_max = false;
    unsigned long long max_cycles = 0; /* --max-cycles=N */
    bool stats = false;
    std::string console;             /* the guest's console output so far (kept short when TEXT is known) */
    bool found = false;
    unsigned long long cycles = 0;   /* guest cycles since the run started */
    u32 last_cycle = 0;
    unsigned long long blocks = 0;
    u64 ee_start = 0;
    std::chrono::steady_clock::time_point started;
    /* Guest instructions of the block compiled at each word of the code buffer (a block holds at most 1,001),
     * in EE memory, where the chaining routine reads them. */
    u16 *block_insns = nullptr;
    ChainWords *words = nullptr;     /* the count and the stop flag, in EE memory */
    u32 *chain_code = nullptr;       /* the chaining routine */
};
RunState run;

/* The guest instructions of the compiled block at host address `block`. */
u16 &block_insns_at(u32 block) { return run.block_insns[(block - rec_addr(code_buffer)) / 4]; }

/* ---- Stop conditions ------------------------------------------------------------------------------------ */

void account_cycles(void)
{
    run.cycles += cpu_regs->cycle_count - run.last_cycle;
    run.last_cycle = cpu_regs->cycle_count;
}

/* Whether the run must stop; the chaining routine learns it too. */
bool should_stop(void)
{
    account_cycles();
    const bool stop = run.found || (run.have_max && run.cycles >= run.max_cycles);
    run.words->stop = stop;
    return stop;
}

[[noreturn]] void finish(void)
{
    const int status = run.found ? 0 : 1;
    if (run.stats) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started).count();
        printf("guest_insns %llu\nee_insns %llu\nblocks %llu\nhost_seconds %.3f\n",
               static_cast<unsigned long long>(run.words->guest_insns),
               static_cast<unsigned long long>(ee_retired_insns() - run.ee_start), run.blocks, seconds);
    }
    fflush(stdout);
    exit(status);
}

/* ---- Console output ------------------------------------------------------------------------------------- */

void console_add(const char *text, size_t n)
{
    if (run.found || run.until.empty()) return;
    run.console.append(text, n);
    if (run.console.find(run.until) != std::string::npos) {
        run.found = true;
        run.words->stop = 1;
    } else if (run.console.size() > 4 * run.until.size() + 4096) /* keep only a tail that may still match */
        run.console.erase(0, run.console.size() - run.until.size());
}

/* The console-call hook's string printer, watched. */
void print_string(u32 window_address)
{
    rec_print_string(window_address);
    const u32 guest = rec_window_to_guest(window_address);
    if (guest == 0xFFFFFFFFu) return;
    char text[REC_BIOS_PRINT_MAX];
    size_t n = 0;
    for (; n < REC_BIOS_PRINT_MAX; n++) {
        const u8 *p = mem_read_host(guest + static_cast<u32>(n));
        if (!p || !*p) break;
        text[n] = static_cast<char>(*p);
    }
    console_add(text, n);
}

void print_char(u32 c)
{
    rec_print_char(c);
    const char ch = static_cast<char>(c & 0xFF);
    console_add(&ch, 1);
}

/* ---- Running blocks ------------------------------------------------------------------------------------- */

/* Writes the chaining routine that generated code calls at a block end in place of the recompiler's: when the
 * run must stop it returns through ra, so the block leaves to the runner; otherwise it looks the block compiled
 * for CpuRegs.pc up as the recompiler's routine does (returning when there is none), adds that block's guest
 * instructions to the count and jumps in, ra untouched. Counting here rather than in a routine gate keeps the
 * run's bookkeeping in generated code. Clobbers at and a0-a3, as the recompiler's routine does. */
u32 emit_chain_routine(void)
{
    enum { COUNT = 12, RET = 5 + REC_BLOCK_LOOKUP_WORDS + COUNT, WORDS = RET + 2 };
    u32 *const saved_ptr = emit_ptr, *const saved_limit = emit_limit;
    emit_reset(run.chain_code);
    emit_limit = run.chain_code + WORDS;
    const u32 words = rec_addr(run.words);
    /* (slot >> 1) + k is the slot's entry of block_insns, as code buffer addresses are word aligned */
    const u32 k = rec_addr(run.block_insns) - (rec_addr(code_buffer) >> 1);
    emit_li_reg(HR_A1, words);                                         /* 0-1 */
    emit_i(R5900_LW, HR_AT, HR_A1, offsetof(ChainWords, stop));        /* 2 */
    emit_word(r5900_enc_i(R5900_BNE, HR_AT, HR_ZERO, RET - 4));        /* 3 must stop: return */
    emit_nop();                                                        /* 4 */
    rec_emit_block_lookup(COUNT);                                      /* a2 = slot, or none: return */
    emit_sa(R5900_SRL, HR_A3, HR_A2, 1);                               /* the count: */
    emit_li_reg(HR_A0, k);
    emit_r(R5900_ADDU, HR_A3, HR_A3, HR_A0);
    emit_i(R5900_LHU, HR_A3, HR_A3, 0);                                /* a3 = the block's instructions */
    emit_li_reg(HR_A1, words);
    emit_i(R5900_LD, HR_A0, HR_A1, offsetof(ChainWords, guest_insns));
    emit_r(R5900_DADDU, HR_A0, HR_A0, HR_A3);
    emit_i(R5900_SD, HR_A0, HR_A1, offsetof(ChainWords, guest_insns));
    emit_r(R5900_JR, 0, HR_A2, 0);                                     /* into the block */
    emit_nop();
    emit_r(R5900_JR, 0, HR_RA, 0);                                     /* RET: back into the exit */
    emit_nop();
    const bool fits = !emit_overflow && emit_ptr - run.chain_code == WORDS;
    emit_reset(saved_ptr);
    emit_limit = saved_limit;
    if (!fits) {
        fprintf(stderr, "psx-run: the chaining routine does not fit\n");
        exit(2);
    }
    FlushCache(0);
    FlushCache(2);
    return rec_addr(run.chain_code);
}

void check_events(void)
{
    cpu_check_events();
    should_stop();
}

/* The CPU interface's execute: the block runner with the watches above, never returning. */
void execute(void)
{
    run.block_insns = static_cast<u16 *>(ee_memalign(64, REC_CODE_BUFFER_SIZE / 2));
    run.words = static_cast<ChainWords *>(ee_memalign(64, sizeof(ChainWords)));
    run.chain_code = static_cast<u32 *>(ee_memalign(64, 64 * 4));
    if (!run.block_insns || !run.words || !run.chain_code) {
        fprintf(stderr, "psx-run: no EE memory for the run's tables\n");
        exit(2);
    }
    memset(run.block_insns, 0, REC_CODE_BUFFER_SIZE / 2);
    *run.words = ChainWords{};
    rec_chain_stub = emit_chain_routine();
    rec_gate_check_events = ee_gate(check_events, "psx_run_check_events");
    rec_gate_print_string = ee_gate(print_string, "psx_run_print_string");
    rec_gate_print_char = ee_gate(print_char, "psx_run_print_char");
    const u32 pc = cpu_regs->pc;
    cpu_iface->reset(); /* code compiled so far calls the routines replaced above */
    cpu_regs->pc = pc;
    run.last_cycle = cpu_regs->cycle_count;
    run.ee_start = ee_retired_insns();
    run.started = std::chrono::steady_clock::now();
    for (;;) {
        if (should_stop()) finish();
        u32 *slot = rec_slot(cpu_regs->pc);
        if (!slot) rec_unrecoverable();
        if (*slot == 0) {
            cycle_bias = 0;
            rec_compile_block();
            FlushCache(0);
            FlushCache(2);
            block_insns_at(*slot) = static_cast<u16>((compile_pc - block_start_pc) / 4);
            run.blocks++;
        }
        run.words->guest_insns += block_insns_at(*slot);
        rec_enter_block(*slot);
    }
}

/* A file option (-exepath=, -cdimage=, -bios=) naming a host file without a device prefix: the emulator
 * would look for it beside the program, so it is handed on as "host:" and its absolute path. */
char *host_file_option(char *arg)
{
    static const char *const names[] = {"-exepath=", "-cdimage=", "-bios="};
    static std::deque<std::string> kept; /* their texts stay where they are */
    for (const char *name : names) {
        const size_t n = strlen(name);
        if (strncmp(arg, name, n) != 0 || strchr(arg + n, ':') || !arg[n]) continue;
        std::string path = arg + n;
        if (path[0] != '/') {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
        }
        kept.push_back(std::string(name) + "host:" + path);
        return kept.back().data();
    }
    return arg;
}

bool take_option(const char *arg, const char *name, const char **value)
{
    const size_t n = strlen(name);
    if (strncmp(arg, name, n) != 0) return false;
    *value = arg + n;
    return true;
}

} // namespace


int main(int argc, char **argv)
{
    std::vector<char *> args;
    static char headless[] = "--headless";
    for (int i = 0; i < argc; i++) {
        const char *v;
        if (i > 0 && take_option(argv[i], "--until=", &v)) {
            run.until = v;
        } else if (i > 0 && take_option(argv[i], "--max-cycles=", &v)) {
            char *end;
            run.max_cycles = strtoull(v, &end, 0);
            if (!*v || *end) {
                fprintf(stderr, "psx-run: bad --max-cycles value: %s\n", v);
                return 2;
            }
            run.have_max = true;
        } else if (i > 0 && strcmp(argv[i], "--stats") == 0) {
            run.stats = true;
        } else {
            args.push_back(i > 0 ? host_file_option(argv[i]) : argv[i]);
        }
        if (i == 0) args.push_back(headless);
    }
    if (argc == 0) args.push_back(headless);

    build_emu_main_select(); /* the main program's timing and plug-ins */
    rec_interface.execute = execute;
    args.push_back(nullptr);
    return host_main(static_cast<int>(args.size()) - 1, args.data());
}

/* The executor keeps the decoded pages it drops at a cache flush in a spare list that is freed at exit before
 * the leak check runs; those pages are not leaks of the program. */
extern "C" const char *__lsan_default_suppressions(void) { return "leak:page_for\n"; }
