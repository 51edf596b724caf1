/* What the GTE guest program runs, shared by the guest sources (C and assembly) and the test that compares
 * its output with the C++ routines: the command words in order, the rounds per word and the value generator
 * that fills the register file before each round. Plain C with unsigned arithmetic only, so both sides
 * compute the same values. */
#pragma once

/* Every operation as the guest encodes it, the sf/mx/v/cv/lm variants of the routines that read them, three
 * commands with bit 25 cleared (as the exception entry leaves them; NCCS and NCCT then read rs 8), an
 * unassigned code and a branch word whose offset reads as RTPS (both do nothing). */
#define GTE_GUEST_COMMANDS(X)                                                                                 \
    X(0x4A180001) X(0x4A280030) X(0x4B400006) X(0x4B70000C) X(0x4B68000C) X(0x4A780010) X(0x4A980011)         \
    X(0x4A480012) X(0x4A400012) X(0x4A4A8412) X(0x4A4DA012) X(0x4A466412) X(0x4A49E012) X(0x4A4F8412)         \
    X(0x4AE80413) X(0x4B280414) X(0x4AF80416) X(0x4B08041B) X(0x4B38041C) X(0x4AC8041E) X(0x4AD80420)         \
    X(0x4AA80428) X(0x4AA00428) X(0x4A680029) X(0x4AF8002A) X(0x4B58002D) X(0x4B68002E) X(0x4B98003D)         \
    X(0x4B90003D) X(0x4BA8003E) X(0x4BA0003E) X(0x4B18043F) X(0x48180001) X(0x4908041B) X(0x4918043F)         \
    X(0x4A000015) X(0x49000001)

#define GTE_GUEST_ROUNDS 4
#define GTE_GUEST_SEED 0x2545F491u

#ifndef __ASSEMBLER__
static inline unsigned gte_guest_next(unsigned *seed)
{
    unsigned x = *seed;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *seed = x;
    return x;
}

/* Mostly values in the ranges the operations compute on, some whole words. */
static inline unsigned gte_guest_value(unsigned *seed)
{
    unsigned r = gte_guest_next(seed), v;
    switch (r & 3) {
    case 0: return gte_guest_next(seed);
    case 1:
        v = gte_guest_next(seed) & 0xFFFFu;
        return (v & 0x8000u) ? v | 0xFFFF0000u : v;
    case 2: return gte_guest_next(seed) & 0x1FFFu;
    default: return (gte_guest_next(seed) & 0x1FFFu) - 0x1000u;
    }
}
#endif
