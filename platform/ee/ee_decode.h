/* The decoded form of an R5900 instruction word, shared by the interpreter (which runs it) and the translator
 * (which turns a block of it into host code). Not for use outside platform/ee. */
#pragma once

#include "platform/types.h"

/* Every operation of the decoded form; the first five are the interpreter's pseudo entries. The interpreter has
 * one handler per operation, in this order. */
#define EE_OPS(X)                                                                                            \
    X(DECODE) X(SEQ) X(SKIP) X(FAR) X(GATE) X(RI) X(NOP)                                                     \
    X(SLL) X(SRL) X(SRA) X(SLLV) X(SRLV) X(SRAV) X(DSLL) X(DSRL) X(DSRA) X(DSLLV) X(DSRLV) X(DSRAV)          \
    X(JR) X(JALR) X(MOVZ) X(MOVN) X(SYSCALL) X(BREAK)                                                        \
    X(MFHI) X(MTHI) X(MFLO) X(MTLO) X(MFHI1) X(MTHI1) X(MFLO1) X(MTLO1) X(MFSA) X(MTSA)                      \
    X(MULT) X(MULTU) X(DIV) X(DIVU) X(MULT1) X(MULTU1) X(DIV1) X(DIVU1) X(MADD) X(MADDU) X(PLZCW)             \
    X(ADD) X(ADDU) X(SUB) X(SUBU) X(AND) X(OR) X(XOR) X(NOR) X(SLT) X(SLTU)                                  \
    X(DADD) X(DADDU) X(DSUB) X(DSUBU) X(TGE) X(TGEU) X(TLT) X(TLTU) X(TEQ) X(TNE)                            \
    X(TGEI) X(TGEIU) X(TLTI) X(TLTIU) X(TEQI) X(TNEI)                                                        \
    X(BLTZ) X(BGEZ) X(BLTZL) X(BGEZL) X(BLTZAL) X(BGEZAL) X(BLTZALL) X(BGEZALL)                              \
    X(BEQ) X(BNE) X(BLEZ) X(BGTZ) X(BEQL) X(BNEL) X(BLEZL) X(BGTZL)                                          \
    X(J) X(JAL) X(JFAR) X(JALFAR)                                                                            \
    X(ADDI) X(ADDIU) X(SLTI) X(SLTIU) X(ANDI) X(ORI) X(XORI) X(LUI) X(DADDI) X(DADDIU)                       \
    X(LB) X(LH) X(LWL) X(LW) X(LBU) X(LHU) X(LWR) X(LWU) X(LD) X(LDL) X(LDR) X(LQ)                           \
    X(SB) X(SH) X(SWL) X(SW) X(SWR) X(SD) X(SDL) X(SDR) X(SQ)                                                \
    X(MFC0) X(MTC0) X(TLBWI) X(ERET)

enum Op {
#define EE_OP_ENUM(n) OP_##n,
    EE_OPS(EE_OP_ENUM)
#undef EE_OP_ENUM
    OP_COUNT
};


/* One decoded instruction. label is the interpreter's handler (the decoder leaves it alone). */
struct Insn {
    const void *label;
    union {
        struct {
            u8 rs, rt, rd, sa; /* registers as u64 slot numbers (2 n) of the register file; sa a shift count */
        };
        u32 aux; /* J/JAL: the link address */
    };
    u32 imm; /* immediate (pre-extended), branch distance in entries, or a far target address */
};
static_assert(sizeof(Insn) == 16);

/* Decodes the word w at pc into d's operands and returns its operation (OP_RI for anything the executor does
 * not run). Registers are u64 slot numbers (2 n) of the register file, immediates pre-extended as the
 * operation uses them; a branch's imm is its distance in entries within pc's page, or its target address with
 * its far flag set (sa for the two-register forms, rt for the REGIMM forms). Writes to r0 decode as OP_NOP
 * where nothing else happens. */
Op ee_decode(Insn *d, u32 pc, u32 w);
