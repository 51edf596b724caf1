/* The EE register-access interface: the timers, the INTC and its handlers, VIF1's DMA channel, the GS privileged
 * registers.
 *
 * The timers are counted lazily: every access first brings the model from the time it has reached (hw_time) up
 * to the clock, event by event where an event can raise an interrupt (so each handler runs at the moment of its
 * event, in order, and may acknowledge it before the next one), and in one step where none can. On host time
 * the interrupt thread does the same when an interrupting event falls due and nobody accesses the registers. Tick k of a timer falls at the first bus cycle t with ticks_at(t) = k, so the phase of
 * every divider is fixed to the clock, whatever the read pattern. */
#include "platform/ee/ee_hw.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/ee/ee.h"
#include "platform/gs/gs.h"
#include "platform/ipu/ipu.h"

namespace {

struct EeTimer {
    u32 count, mode, comp, hold;
};

struct EeIntcSlot {
    int cause, id;
    EeIntcHandler fn;
};

enum { EE_INTC_SLOTS = 64, EV_CMP = 1, EV_OVF = 2 };

const u64 timer_divider[3] = {1, 16, 256};

/* One lock for the whole model; recursive because handlers, run with it held, access registers too. It and the
 * interrupt thread's condition are never destroyed: that thread outlives static destruction. */
std::recursive_mutex &hw_mutex(void)
{
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

std::condition_variable_any &irq_cv(void)
{
    static std::condition_variable_any *cv = new std::condition_variable_any;
    return *cv;
}

bool irq_thread_started;

EeTimer timers[4];
u64 hw_time;            /* the clock value the timers have reached */
u32 intc_pending, intc_enabled;
EeIntcSlot intc_slots[EE_INTC_SLOTS];
int intc_nslots;
int intc_next_id = 1;
int hw_depth;           /* > 0 while handlers run: accesses then see the model as it is */

bool clock_is_virtual;
u64 clock_virtual_now, clock_virtual_step;
u64 clock_real_offset;  /* added to host cycles (modulo 2^64) so real time continues from a virtual clock */
const std::chrono::steady_clock::time_point clock_origin = std::chrono::steady_clock::now();

/* ---- The clock ------------------------------------------------------------------------------------------- */

u64 host_cycles(void)
{
    u64 ns = static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - clock_origin).count());
    return ns / 1000000 * (EE_BUS_HZ / 1000) + ns % 1000000 * (EE_BUS_HZ / 1000) / 1000000;
}

u64 clock_peek(void) { return clock_is_virtual ? clock_virtual_now : host_cycles() + clock_real_offset; }

/* ---- Timers ---------------------------------------------------------------------------------------------- */

/* Ticks of a timer's clock source counted from cycle 0 up to cycle t. */
u64 ticks_at(u32 clks, u64 t)
{
    if (clks < 3) return t / timer_divider[clks];
    return static_cast<u64>(static_cast<unsigned __int128>(t) * EE_HBLANK_HZ / EE_BUS_HZ);
}

/* The first cycle at which tick k has happened. */
u64 tick_time(u32 clks, u64 k)
{
    if (clks < 3) return k * timer_divider[clks];
    return static_cast<u64>((static_cast<unsigned __int128>(k) * EE_BUS_HZ + EE_HBLANK_HZ - 1) / EE_HBLANK_HZ);
}

bool timer_counting(const EeTimer &tm) { return tm.mode & EE_TM_CUE; }

/* Ticks from the count to the next compare match (1..65536; past an overflow when the count is above COMP). */
u64 timer_to_compare(const EeTimer &tm) { return ((tm.comp - tm.count - 1) & 0xFFFFu) + 1; }

bool timer_wraps_on_compare(const EeTimer &tm) { return (tm.mode & EE_TM_ZRET) && tm.comp != 0; }

/* Ticks to the next event that would raise an interrupt, or ~0 when none can (enable off or flag already set). */
u64 timer_to_interrupt(const EeTimer &tm)
{
    u64 d = ~0ull;
    if ((tm.mode & EE_TM_CMPE) && !(tm.mode & EE_TM_EQUF)) d = timer_to_compare(tm);
    bool overflows = !(timer_wraps_on_compare(tm) && tm.count < tm.comp);
    if ((tm.mode & EE_TM_OVFE) && !(tm.mode & EE_TM_OVFF) && overflows) {
        u64 o = 0x10000u - tm.count;
        if (o < d) d = o;
    }
    return d;
}

/* Counts n ticks at once; sets EQUF/OVFF for the events passed. Returns true when a flag with its enable bit
 * went from 0 to 1 (the timer raises its interrupt). */
bool timer_count(EeTimer &tm, u64 n)
{
    if (n == 0) return false;
    u64 c = tm.count;
    u64 dc = timer_to_compare(tm), dov = 0x10000u - c;
    int ev = 0;
    if (!timer_wraps_on_compare(tm)) {
        if (n >= dc) ev |= EV_CMP;
        if (n >= dov) ev |= EV_OVF;
        tm.count = static_cast<u32>((c + n) & 0xFFFFu);
    } else if (n < dc && n < dov) {
        tm.count = static_cast<u32>(c + n);
    } else if (c < tm.comp) {             /* reaches COMP, returns to 0, then runs 0..COMP-1 */
        ev |= EV_CMP;
        tm.count = static_cast<u32>((n - dc) % tm.comp);
    } else {                              /* above COMP: wraps first, then runs 0..COMP-1 */
        ev |= EV_OVF;
        if (n - dov >= tm.comp) ev |= EV_CMP;
        tm.count = static_cast<u32>((n - dov) % tm.comp);
    }
    bool raise = false;
    if (ev & EV_CMP) {
        raise |= (tm.mode & EE_TM_CMPE) && !(tm.mode & EE_TM_EQUF);
        tm.mode |= EE_TM_EQUF;
    }
    if (ev & EV_OVF) {
        raise |= (tm.mode & EE_TM_OVFE) && !(tm.mode & EE_TM_OVFF);
        tm.mode |= EE_TM_OVFF;
    }
    return raise;
}

/* ---- INTC ------------------------------------------------------------------------------------------------ */

bool intc_may_deliver(void) { return hw_depth == 0; }

/* Runs the handlers of every pending, enabled cause, lowest cause first; never nested. */
void intc_deliver(void)
{
    while (intc_may_deliver()) {
        u32 ready = intc_pending & intc_enabled;
        if (!ready) return;
        int cause = __builtin_ctz(ready);
        intc_pending &= ~(1u << cause);
        EeIntcHandler chain[EE_INTC_SLOTS];
        int n = 0;
        for (int i = 0; i < intc_nslots; i++)
            if (intc_slots[i].cause == cause) chain[n++] = intc_slots[i].fn;
        hw_depth++;
        for (int i = 0; i < n; i++)
            if (chain[i](cause) != 0) break;
        hw_depth--;
    }
}

void intc_raise(int cause)
{
    intc_pending |= 1u << cause;
    intc_deliver();
}

/* ---- The model up to the clock ---------------------------------------------------------------------------- */

/* The first cycle after hw_time at which a timer event raises an interrupt, or ~0 when none can. */
u64 hw_next_interrupt_time(void)
{
    u64 next = ~0ull;
    for (const EeTimer &tm : timers) {
        if (!timer_counting(tm)) continue;
        u64 d = timer_to_interrupt(tm);
        if (d == ~0ull) continue;
        u32 clks = tm.mode & 3;
        u64 t = tick_time(clks, ticks_at(clks, hw_time) + d);
        if (t < next) next = t;
    }
    return next;
}

/* Brings the timers from hw_time up to now, stopping at each event that raises an interrupt. */
void hw_advance(u64 now)
{
    while (hw_time < now) {
        u64 target = hw_next_interrupt_time();
        if (target > now) target = now;
        bool raised[4] = {};
        for (int i = 0; i < 4; i++) {
            EeTimer &tm = timers[i];
            if (!timer_counting(tm)) continue;
            u32 clks = tm.mode & 3;
            raised[i] = timer_count(tm, ticks_at(clks, target) - ticks_at(clks, hw_time));
        }
        hw_time = target;
        for (int i = 0; i < 4; i++)
            if (raised[i]) intc_raise(EE_INTC_TIM0 + i);
    }
}

/* The interrupt thread: on host time, brings the model up to each interrupting event when it falls due, so
 * handlers run even while no thread accesses the registers (a thread sleeping until a timer handler wakes it,
 * say). Woken early whenever a register write or an INTC call may have moved the next event. */
void irq_thread_main(void)
{
    std::unique_lock<std::recursive_mutex> g(hw_mutex());
    for (;;) {
        u64 wait = EE_BUS_HZ / 10;   /* look again at least every 100 ms */
        if (!clock_is_virtual) {
            u64 now = clock_peek();
            intc_deliver();
            hw_advance(now);
            u64 next = hw_next_interrupt_time();
            if (next != ~0ull && next - now < wait) wait = next - now;
        }
        irq_cv().wait_for(g, std::chrono::nanoseconds(wait * 1000000000ull / EE_BUS_HZ + 1000));
    }
}

void irq_wake(void)
{
    if (!irq_thread_started) {
        irq_thread_started = true;
        std::thread(irq_thread_main).detach();
    }
    irq_cv().notify_all();
}

/* The safe point every access starts with. */
void hw_sync(void)
{
    if (hw_depth > 0) return;   /* inside a handler: the model stands at the handler's event */
    intc_deliver();
    u64 now = clock_peek();
    if (clock_is_virtual) clock_virtual_now += clock_virtual_step;
    hw_advance(now);
}

/* ---- Register regions ------------------------------------------------------------------------------------- */

/* Timer registers: addr lies in [0x10000000, 0x10002000); timer n at + 0x800 n, the register in the low bits. */
u32 timer_read32(u32 addr)
{
    int n = static_cast<int>((addr >> 11) & 3);
    const EeTimer &tm = timers[n];
    switch (addr & 0x7FFu) {
    case 0x00: return tm.count;
    case 0x10: return tm.mode;
    case 0x20: return tm.comp;
    case 0x30: return n < 2 ? tm.hold : 0;
    default: return 0;
    }
}

void timer_write32(u32 addr, u32 value)
{
    int n = static_cast<int>((addr >> 11) & 3);
    EeTimer &tm = timers[n];
    switch (addr & 0x7FFu) {
    case 0x00: tm.count = value & 0xFFFFu; break;
    case 0x10: tm.mode = (value & 0x3FFu) | (tm.mode & (EE_TM_EQUF | EE_TM_OVFF) & ~value); break;
    case 0x20: tm.comp = value & 0xFFFFu; break;
    case 0x30: if (n < 2) tm.hold = value & 0xFFFFu; break;
    default: break;
    }
}

u32 intc_read32(u32 addr) { return addr == EE_INTC_STAT ? intc_pending : addr == EE_INTC_MASK ? intc_enabled : 0; }

void intc_write32(u32 addr, u32 value)
{
    const u32 causes = (1u << EE_INTC_CAUSES) - 1;
    if (addr == EE_INTC_STAT) intc_pending &= ~value;
    else if (addr == EE_INTC_MASK) intc_enabled ^= value & causes;
    intc_deliver();
}

/* ---- VIF1 and its DMA channel ------------------------------------------------------------------------------ */

struct Vif1 {
    u32 chcr, madr, qwc;
    u32 stat;           /* only FDR */
};

Vif1 vif1;

/* The host bytes of n bytes at a DMA address when they lie in main RAM, else null. */
u8 *dma_main_ram(u32 madr, u32 n) { return ee_main_ram_span(madr & 0x0FFFFFF0u, n); }

/* Runs a started transfer to its end; one toward memory waits for the FIFO to face memory. */
void vif1_dma_run(void)
{
    if (!(vif1.chcr & EE_DN_CHCR_STR)) return;
    bool from_memory = vif1.chcr & EE_DN_CHCR_DIR;
    if (!from_memory && !(vif1.stat & EE_VIF1_STAT_FDR)) return;
    if (u8 *p = dma_main_ram(vif1.madr, 16 * vif1.qwc)) {
        if (vif1.qwc && from_memory) gs_vif1_send(p, vif1.qwc);
        else if (vif1.qwc) gs_vif1_receive(p, vif1.qwc);
        vif1.madr += 16 * vif1.qwc;
        vif1.qwc = 0;
    }
    vif1.chcr &= ~EE_DN_CHCR_STR;
}

u32 vif1_read32(u32 addr)
{
    switch (addr) {
    case EE_VIF1_STAT: return vif1.stat;
    case EE_D1_CHCR: return vif1.chcr;
    case EE_D1_MADR: return vif1.madr;
    case EE_D1_QWC: return vif1.qwc;
    default: return 0;
    }
}

void vif1_write32(u32 addr, u32 value)
{
    switch (addr) {
    case EE_VIF1_STAT: vif1.stat = value & EE_VIF1_STAT_FDR; break;
    case EE_D1_CHCR: vif1.chcr = value; break;
    case EE_D1_MADR: vif1.madr = value & ~15u; break;
    case EE_D1_QWC: vif1.qwc = value & 0xFFFFu; break;
    default: return;
    }
    vif1_dma_run();
}

void vif1_write128(u32 addr, u128 value)
{
    if (addr == EE_VIF1_FIFO) gs_vif1_send(&value, 1);
}

u32 gs_read32(u32 addr) { return gs_priv_read32(addr); }
void gs_write32(u32 addr, u32 value) { gs_priv_write32(addr, value); }
u64 gs_read64(u32 addr) { return gs_priv_read64(addr); }
void gs_write64(u32 addr, u64 value) { gs_priv_write64(addr, value); }

struct EeHwRegion {
    u32 base, end;   /* [base, end) */
    u32 (*read32)(u32 addr);
    void (*write32)(u32 addr, u32 value);
    u64 (*read64)(u32 addr);          /* null: the 32-bit read, zero-extended */
    void (*write64)(u32 addr, u64 value); /* null: the 32-bit write of the low word */
    void (*write128)(u32 addr, u128 value); /* null: ignored */
};

const EeHwRegion hw_regions[] = {
    {0x10000000u, 0x10002000u, timer_read32, timer_write32, nullptr, nullptr, nullptr},
    {0x10002000u, 0x10002040u, ipu_hw_read32, ipu_hw_write32, nullptr, nullptr, nullptr},
    {0x10003C00u, 0x10003C10u, vif1_read32, vif1_write32, nullptr, nullptr, nullptr},
    {0x10005000u, 0x10005010u, vif1_read32, vif1_write32, nullptr, nullptr, vif1_write128},
    {0x10009000u, 0x10009030u, vif1_read32, vif1_write32, nullptr, nullptr, nullptr},
    {0x1000B000u, 0x1000B030u, ipu_hw_read32, ipu_hw_write32, nullptr, nullptr, nullptr},
    {0x1000B400u, 0x1000B430u, ipu_hw_read32, ipu_hw_write32, nullptr, nullptr, nullptr},
    {0x1000F000u, 0x1000F020u, intc_read32, intc_write32, nullptr, nullptr, nullptr},
    {0x12000000u, 0x12000100u, gs_read32, gs_write32, gs_read64, gs_write64, nullptr},
    {0x12001000u, 0x12001090u, gs_read32, gs_write32, gs_read64, gs_write64, nullptr},
};

const EeHwRegion *region_of(u32 addr)
{
    for (const EeHwRegion &r : hw_regions)
        if (addr >= r.base && addr < r.end) return &r;
    return nullptr;
}

} // namespace

/* ---- Register access ------------------------------------------------------------------------------------- */

u32 ee_hw_read32(u32 addr)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    hw_sync();
    const EeHwRegion *r = region_of(addr);
    return r ? r->read32(addr) : 0;
}

void ee_hw_write32(u32 addr, u32 value)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    hw_sync();
    if (const EeHwRegion *r = region_of(addr)) r->write32(addr, value);
    if (irq_thread_started) irq_cv().notify_all();
}

u64 ee_hw_read64(u32 addr)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    hw_sync();
    const EeHwRegion *r = region_of(addr);
    if (!r) return 0;
    return r->read64 ? r->read64(addr) : r->read32(addr);
}

void ee_hw_write64(u32 addr, u64 value)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    hw_sync();
    const EeHwRegion *r = region_of(addr);
    if (!r) return;
    if (r->write64) r->write64(addr, value);
    else r->write32(addr, static_cast<u32>(value));
    if (irq_thread_started) irq_cv().notify_all();
}

void ee_hw_write128(u32 addr, u128 value)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    hw_sync();
    const EeHwRegion *r = region_of(addr);
    if (r && r->write128) r->write128(addr, value);
}

void ee_hw_poll(void)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    hw_sync();
}

void ee_hw_reset(void)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    for (EeTimer &tm : timers) tm = EeTimer{};
    intc_pending = intc_enabled = 0;
    intc_nslots = 0;
    vif1 = Vif1{};
    hw_time = clock_peek();
}

/* ---- The clock ------------------------------------------------------------------------------------------- */

u64 ee_hw_clock(void)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    u64 now = clock_peek();
    if (clock_is_virtual) clock_virtual_now += clock_virtual_step;
    return now;
}

void ee_hw_clock_virtual(u64 cycles, u64 step_per_read)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    clock_is_virtual = true;
    clock_virtual_now = cycles;
    clock_virtual_step = step_per_read;
}

void ee_hw_clock_set(u64 cycles)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    clock_virtual_now = cycles;
}

void ee_hw_clock_advance(u64 cycles)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    clock_virtual_now += cycles;
}

void ee_hw_clock_real(void)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    if (!clock_is_virtual) return;
    clock_real_offset = clock_virtual_now - host_cycles();
    clock_is_virtual = false;
    if (irq_thread_started) irq_cv().notify_all();
}

/* ---- Kernel: interrupt handlers ---------------------------------------------------------------------------- */

int AddIntcHandler(int cause, EeIntcHandler handler, int next)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    if (cause < 0 || cause >= EE_INTC_CAUSES || !handler || intc_nslots == EE_INTC_SLOTS) return -1;
    int at = intc_nslots;
    if (next != 0) {
        at = 0;
        for (int i = intc_nslots; i > 0; i--) intc_slots[i] = intc_slots[i - 1];
    }
    intc_slots[at] = EeIntcSlot{cause, intc_next_id++, handler};
    intc_nslots++;
    irq_wake();
    return intc_slots[at].id;
}

int RemoveIntcHandler(int cause, int id)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    for (int i = 0; i < intc_nslots; i++) {
        if (intc_slots[i].cause != cause || intc_slots[i].id != id) continue;
        for (int j = i + 1; j < intc_nslots; j++) intc_slots[j - 1] = intc_slots[j];
        intc_nslots--;
        return 0;
    }
    return -1;
}

int EnableIntc(int cause)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    if (cause < 0 || cause >= EE_INTC_CAUSES) return -1;
    u32 bit = 1u << cause;
    if (intc_enabled & bit) return 0;
    intc_enabled |= bit;
    irq_wake();
    return 1;
}

int DisableIntc(int cause)
{
    std::lock_guard<std::recursive_mutex> g(hw_mutex());
    if (cause < 0 || cause >= EE_INTC_CAUSES) return -1;
    u32 bit = 1u << cause;
    if (!(intc_enabled & bit)) return 0;
    intc_enabled &= ~bit;
    return 1;
}
