/* The EE's memory map inside the host process: main RAM (one shared-memory object, so TLB windows can alias
 * it), the scratchpad, the reserved window and gate ranges, the page map the executor checks, the aligned
 * allocator over main RAM, the TLB stand-in and the host fault reporter. */
#include <cassert>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/ee/ee_internal.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

u8 ee_page_map[EE_PAGE_COUNT];

static bool ee_ready;
static int ram_fd = -1;
static bool windows_reserved; /* the window range is held PROT_NONE; otherwise windows are mapped on demand */

void ee_fatal(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fflush(stdout);
    fputs("ee: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    fflush(stderr);
    _exit(70);
}

static void set_pages(u32 addr, u32 size, u8 flags)
{
    for (u32 p = addr >> EE_PAGE_SHIFT; p < (addr + (u64)size) >> EE_PAGE_SHIFT; p++)
        ee_page_map[p] = flags;
}

/* Maps [addr, addr+size) exactly there without replacing anything; false if the host has something there. */
static bool map_fixed(u32 addr, u32 size, int prot, int flags, int fd, off_t off)
{
    void *want = ee_ptr(addr);
    void *got = mmap(want, size, prot, flags | MAP_FIXED_NOREPLACE, fd, off);
    if (got == MAP_FAILED) return false;
    if (got != want) { /* a kernel without the flag took it as a hint */
        munmap(got, size);
        return false;
    }
    return true;
}

static void host_fault_install(void);

/* ---- Start-up ------------------------------------------------------------------------------------------- */

int ee_init(void)
{
    if (ee_ready) return 0;
    ram_fd = memfd_create("ee-main-ram", MFD_CLOEXEC);
    if (ram_fd < 0 || ftruncate(ram_fd, EE_MAIN_RAM_SIZE) != 0)
        ee_fatal("cannot create the 32 MB main RAM object");
    if (!map_fixed(EE_MAIN_RAM_BASE, EE_MAIN_RAM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, ram_fd, 0))
        ee_fatal("cannot map main RAM at 0x%08x: the address range is in use", EE_MAIN_RAM_BASE);
    if (!map_fixed(EE_SCRATCHPAD_BASE, EE_SCRATCHPAD_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0))
        ee_fatal("cannot map the scratchpad at 0x%08x: the address range is in use", EE_SCRATCHPAD_BASE);
    /* Gates have no memory; holding their range keeps the host from putting anything there. */
    map_fixed(EE_GATE_BASE, EE_GATE_END - EE_GATE_BASE, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
              -1, 0);
    /* Without the reservation (a tool that loads itself in that range) each window is mapped on demand. */
    windows_reserved = map_fixed(EE_WINDOW_BASE, EE_WINDOW_END - EE_WINDOW_BASE, PROT_NONE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    set_pages(EE_MAIN_RAM_BASE, EE_MAIN_RAM_SIZE, EE_PAGE_READ | EE_PAGE_WRITE);
    set_pages(EE_SCRATCHPAD_BASE, EE_SCRATCHPAD_SIZE, EE_PAGE_READ | EE_PAGE_WRITE);
    set_pages(EE_GATE_BASE, EE_GATE_END - EE_GATE_BASE, EE_PAGE_GATE);
    host_fault_install();
    const char *mode = getenv("DUNMOR_EE_EXECUTOR");
    bool interpret = mode && strcmp(mode, "interpreter") == 0;
    if (mode && !interpret && strcmp(mode, "translator") != 0)
        fprintf(stderr, "ee: DUNMOR_EE_EXECUTOR=%s is neither \"interpreter\" nor \"translator\"; using the default\n", mode);
    /* The translator's code buffer is made only when it is chosen. */
    ee_executor_mode = !interpret && ee_jit_available() ? EE_EXECUTOR_TRANSLATOR : EE_EXECUTOR_INTERPRETER;
    ee_ready = true;
    return 0;
}

u32 ee_addr(const void *p)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    assert(a <= 0xFFFFFFFFu);
    return static_cast<u32>(a);
}

/* ---- Aligned allocation over main RAM ------------------------------------------------------------------- */

/* Free ranges and live blocks, by start address. Allocation is rare (start-up, buffers), so a first fit over
 * an ordered map is plenty. */
static std::mutex heap_lock;
static std::map<u32, u32> heap_free;   /* start -> size */
static std::map<u32, u32> heap_used;   /* start -> size */
static bool heap_ready;

void *ee_memalign(size_t align, size_t size)
{
    ee_init();
    std::lock_guard<std::mutex> g(heap_lock);
    if (!heap_ready) {
        heap_free[EE_MAIN_RAM_BASE] = EE_MAIN_RAM_SIZE;
        heap_ready = true;
    }
    if (align < 16) align = 16;
    if ((align & (align - 1)) != 0 || size > EE_MAIN_RAM_SIZE || align > EE_MAIN_RAM_SIZE) return nullptr;
    u32 need = static_cast<u32>((size + 15) & ~static_cast<size_t>(15));
    if (need == 0) need = 16;
    for (auto it = heap_free.begin(); it != heap_free.end(); ++it) {
        u64 start = it->first, end = start + it->second;
        u64 at = (start + align - 1) & ~static_cast<u64>(align - 1);
        if (at + need > end) continue;
        heap_free.erase(it);
        if (at > start) heap_free[static_cast<u32>(start)] = static_cast<u32>(at - start);
        if (at + need < end) heap_free[static_cast<u32>(at + need)] = static_cast<u32>(end - at - need);
        heap_used[static_cast<u32>(at)] = need;
        return ee_ptr(static_cast<u32>(at));
    }
    return nullptr;
}

void *ee_malloc(size_t size) { return ee_memalign(16, size); }

void ee_free(void *p)
{
    if (!p) return;
    std::lock_guard<std::mutex> g(heap_lock);
    auto it = heap_used.find(ee_addr(p));
    if (it == heap_used.end()) ee_fatal("ee_free of %p, which is not an allocated block", p);
    u32 start = it->first, size = it->second;
    heap_used.erase(it);
    auto next = heap_free.find(start + size);
    if (next != heap_free.end()) {
        size += next->second;
        heap_free.erase(next);
    }
    auto prev = heap_free.lower_bound(start);
    if (prev != heap_free.begin()) {
        --prev;
        if (prev->first + prev->second == start) {
            prev->second += size;
            return;
        }
    }
    heap_free[start] = size;
}

/* ---- TLB ------------------------------------------------------------------------------------------------ */

enum { TLB_ENTRIES = 48 };

struct TlbHalf {
    u32 vaddr, frame, size;
    bool valid, dirty;
};
struct TlbEntry {
    bool used;
    TlbHalf half[2];
};
static TlbEntry tlb[TLB_ENTRIES];

/* Puts the window range [va, va+size) back to unmapped. */
static void window_unmap(u32 va, u32 size)
{
    if (windows_reserved) {
        if (mmap(ee_ptr(va), size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            ee_fatal("cannot unmap the TLB window at 0x%08x", va);
    } else {
        for (u32 off = 0; off < size; off += EE_PAGE_SIZE)
            if (ee_page_map[(va + off) >> EE_PAGE_SHIFT]) munmap(ee_ptr(va + off), EE_PAGE_SIZE);
    }
    set_pages(va, size, 0);
}

/* Maps the main-RAM frames of a valid half at its virtual address. */
static void window_map(const TlbHalf &h)
{
    int prot = PROT_READ | (h.dirty ? PROT_WRITE : 0);
    off_t off = h.frame - EE_MAIN_RAM_BASE;
    if (windows_reserved) {
        if (mmap(ee_ptr(h.vaddr), h.size, prot, MAP_SHARED | MAP_FIXED, ram_fd, off) == MAP_FAILED)
            ee_fatal("cannot map the TLB window at 0x%08x", h.vaddr);
    } else {
        window_unmap(h.vaddr, h.size);
        if (!map_fixed(h.vaddr, h.size, prot, MAP_SHARED, ram_fd, off))
            ee_fatal("cannot map the TLB window at 0x%08x: the address range is in use", h.vaddr);
    }
    set_pages(h.vaddr, h.size, EE_PAGE_READ | (h.dirty ? EE_PAGE_WRITE : 0));
}

static bool overlaps(const TlbHalf &a, const TlbHalf &b)
{
    return a.vaddr < b.vaddr + static_cast<u64>(b.size) && b.vaddr < a.vaddr + static_cast<u64>(a.size);
}

void ee_tlbwi(u32 index, u32 page_mask, u32 entry_hi, u32 entry_lo0, u32 entry_lo1)
{
    ee_init();
    index &= 63;
    if (index >= TLB_ENTRIES) ee_fatal("TLB write to entry %u (there are 48)", index);
    u32 mask = (page_mask & 0x01FFE000u) | 0x1FFFu;
    u32 size = (mask + 1) >> 1;
    u32 vpn2 = entry_hi & ~mask;

    TlbEntry &e = tlb[index];
    if (e.used) {
        for (const TlbHalf &h : e.half)
            if (h.size) window_unmap(h.vaddr, h.size);
        e.used = false;
        /* Another entry may share part of what was unmapped: put its pages back. */
        for (const TlbHalf &h : e.half)
            for (TlbEntry &o : tlb)
                if (o.used)
                    for (const TlbHalf &oh : o.half)
                        if (oh.valid && h.size && overlaps(h, oh)) window_map(oh);
    }
    e.used = true;
    for (int i = 0; i < 2; i++) {
        u32 lo = i ? entry_lo1 : entry_lo0;
        TlbHalf &h = e.half[i];
        h.vaddr = vpn2 + i * size;
        h.size = size;
        h.frame = (((lo >> 6) & 0xFFFFFu) << 12) & ~(size - 1);
        h.valid = (lo & 2) != 0;
        h.dirty = (lo & 4) != 0;
        if (h.vaddr < EE_WINDOW_BASE || h.vaddr + static_cast<u64>(size) > EE_WINDOW_END)
            ee_fatal("TLB entry %u maps 0x%08x, outside the window range", index, h.vaddr);
        if (!h.valid) continue;
        if (h.frame < EE_MAIN_RAM_BASE || h.frame + static_cast<u64>(size) > EE_MAIN_RAM_BASE + EE_MAIN_RAM_SIZE)
            ee_fatal("TLB entry %u maps frame 0x%08x, outside main RAM", index, h.frame);
        window_map(h);
    }
    ee_exec_flush_decoded();
}

/* ---- Host fault reporter -------------------------------------------------------------------------------- */

static EeExceptionHandler host_fault_handler;
static volatile sig_atomic_t in_host_fault;

void ee_set_host_fault_handler(EeExceptionHandler handler) { host_fault_handler = handler; }

static void host_fault(int sig, siginfo_t *si, void *ucv)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(si->si_addr);
    if (a > 0xFFFFFFFFu || in_host_fault) {
        /* Not an EE address (or a fault while reporting): the host's default action. */
        signal(sig, SIG_DFL);
        return;
    }
    in_host_fault = 1;
    bool write = false;
#if defined(__x86_64__)
    const ucontext_t *uc = static_cast<const ucontext_t *>(ucv);
    write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)ucv;
#endif
    u32 code = write ? EE_EXC_TLBS : EE_EXC_TLBL;
    ee_cpu.cop0[EE_COP0_CAUSE] = (ee_cpu.cop0[EE_COP0_CAUSE] & ~0x8000007Cu) | (code << 2);
    ee_cpu.cop0[EE_COP0_BADVADDR] = static_cast<u32>(a);
    ee_cpu.cop0[EE_COP0_EPC] = ee_cpu.pc;
    ee_cpu.cop0[EE_COP0_STATUS] |= 2;
    if (host_fault_handler) host_fault_handler(&ee_cpu);
    fflush(stdout);
    fprintf(stderr, "ee: host fault (%s) at EE address 0x%08x, signal %d\n", write ? "store" : "load",
            static_cast<u32>(a), sig);
    fflush(stderr);
    _exit(70);
}

static void host_fault_install(void)
{
    static char alt_stack[64 * 1024];
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_sigaction = host_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
}
