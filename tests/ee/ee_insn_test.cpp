/* The executor's instruction semantics: one table of small programs and the registers they must leave, checked
 * against the executor and, where the cross assembler is installed, against its encodings. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/ee/ee_test_util.h"

namespace {

// Pseudo register numbers read by reg_value: 32 to 35 pick the low and high 64 bits of the 128-bit
// hi and lo, and UP + n picks bits 64 to 127 of general register n, as the LQ case does with UP +
// 3.
enum : int { HI = 32, LO = 33, HI1 = 34, LO1 = 35, UP = 64 /* UP + n: upper 64 bits of register n */ };
// Base address for the load and store cases; TableOfCases zeroes the scratchpad before every case,
// so a load there sees only what the same program stored.
enum : u64 { SPR = EE_SCRATCHPAD_BASE };

// One register named by a plain or pseudo number with a value, used both to seed a case before its
// run and to check it afterwards.
struct RegValue {
    int reg;
    u64 value;
    // TableOfCases compares against code + value, so link addresses hold wherever test_code_area
    // puts the program; for example, a bgezal at offset 0 links offset 8.
    bool code_relative = false; /* value is an offset from the program's first word */
};

// The words and as of a case must hold the same instructions in the same order, since
// EncodingsMatchTheCrossAssembler concatenates all words and compares them one by one with the
// assembler's output.
struct InsnCase {
    const char *name;
    // Local numeric labels such as "1:" may repeat across cases, because the assembler resolves
    // "1f" to the next "1:".
    const char *as; /* the same program for the cross assembler, statements separated by ';' */
    std::vector<u32> words;
    // in is applied after the CPU reset and before the run; out names only the registers the case
    // checks, so unlisted registers may hold anything.
    std::vector<RegValue> in, out;
};

// Arguments follow assembly operand order, rd then rs then rt, for the three-register forms.
u32 R(u32 op, u32 rd, u32 rs, u32 rt) { return r5900_enc_r(op, rd, rs, rt); }
u32 S(u32 op, u32 rd, u32 rt, u32 sa) { return r5900_enc_sa(op, rd, rt, sa); }
// Takes rt before rs to match assembly order ("addiu rt, rs, imm") and swaps them for r5900_enc_i,
// which takes rs first, as the window-address loads in the vector tests show.
u32 I(u32 op, u32 rt, u32 rs, u32 imm) { return r5900_enc_i(op, rs, rt, imm); }

// A function-local static, so both tests read the same table, built on the first call.
const std::vector<InsnCase> &cases()
{
    // Each entry's outputs are worked by hand, for example in the first case 0x7FFFFFFF + 1 gives
    // 0x80000000 in 32 bits, which is sign-extended to 0xFFFFFFFF80000000 in register 3.
    static const std::vector<InsnCase> t = {
        {"32-bit results are sign-extended", "addu $3,$1,$2; addiu $4,$5,-1; subu $6,$7,$2",
         {R(R5900_ADDU, 3, 1, 2), I(R5900_ADDIU, 4, 5, 0xFFFF), R(R5900_SUBU, 6, 7, 2)},
         {{1, 0x7FFFFFFF}, {2, 1}, {5, 0x100000000}, {7, 0x80000000}},
         {{3, 0xFFFFFFFF80000000}, {4, ~0ull}, {6, 0x7FFFFFFF}}},
        {"set-less-than edges", "slt $3,$1,$2; sltu $4,$1,$2; slti $5,$1,0; sltiu $6,$2,-1; sltiu $7,$1,-1; "
                                "slt $8,$2,$1; slt $10,$2,$9; sltiu $11,$9,0x7fff",
         {R(R5900_SLT, 3, 1, 2), R(R5900_SLTU, 4, 1, 2), I(R5900_SLTI, 5, 1, 0), I(R5900_SLTIU, 6, 2, 0xFFFF),
          I(R5900_SLTIU, 7, 1, 0xFFFF), R(R5900_SLT, 8, 2, 1), R(R5900_SLT, 10, 2, 9), I(R5900_SLTIU, 11, 9, 0x7FFF)},
         {{1, ~0ull}, {2, 0}, {9, 0x100000000}},
         {{3, 1}, {4, 0}, {5, 1}, {6, 1}, {7, 0}, {8, 0}, {10, 1}, {11, 0}}},
        {"logical immediates zero-extend, lui sign-extends", "lui $3,0x8000; ori $4,$0,0xffff; andi $5,$1,0x8001; "
                                                             "xori $6,$1,0xffff; nor $7,$1,$0",
         {I(R5900_LUI, 3, 0, 0x8000), I(R5900_ORI, 4, 0, 0xFFFF), I(R5900_ANDI, 5, 1, 0x8001),
          I(R5900_XORI, 6, 1, 0xFFFF), R(R5900_NOR, 7, 1, 0)},
         {{1, ~0ull}},
         {{3, 0xFFFFFFFF80000000}, {4, 0xFFFF}, {5, 0x8001}, {6, 0xFFFFFFFFFFFF0000}, {7, 0}}},
        {"shifts by 0 and 31", "sll $3,$1,0; sll $4,$2,31; srl $5,$4,31; sra $6,$4,31; sra $7,$2,0; srl $8,$1,0",
         {S(R5900_SLL, 3, 1, 0), S(R5900_SLL, 4, 2, 31), S(R5900_SRL, 5, 4, 31), S(R5900_SRA, 6, 4, 31),
          S(R5900_SRA, 7, 2, 0), S(R5900_SRL, 8, 1, 0)},
         {{1, 0x180000000}, {2, 1}},
         {{3, 0xFFFFFFFF80000000}, {4, 0xFFFFFFFF80000000}, {5, 1}, {6, ~0ull}, {7, 1}, {8, 0xFFFFFFFF80000000}}},
        {"variable shifts use the low five bits", "sllv $3,$1,$2; srlv $4,$1,$5; srav $6,$1,$5",
         {R(R5900_SLLV, 3, 2, 1), R(R5900_SRLV, 4, 5, 1), R(R5900_SRAV, 6, 5, 1)},
         {{1, 0x80000010}, {2, 33}, {5, 36}},
         {{3, 0x20}, {4, 0x08000001}, {6, 0xFFFFFFFFF8000001}}},
        {"64-bit shifts", "dsll32 $3,$1,31; dsra32 $4,$3,31; dsrl32 $5,$3,31; dsllv $6,$1,$2; dsrav $7,$3,$2; "
                          "dsrl32 $8,$3,0; dsra $9,$3,4; dsrlv $10,$3,$2",
         {S(R5900_DSLL32, 3, 1, 31), S(R5900_DSRA32, 4, 3, 31), S(R5900_DSRL32, 5, 3, 31), R(R5900_DSLLV, 6, 2, 1),
          R(R5900_DSRAV, 7, 2, 3), S(R5900_DSRL32, 8, 3, 0), S(R5900_DSRA, 9, 3, 4), R(R5900_DSRLV, 10, 2, 3)},
         {{1, 1}, {2, 63}},
         {{3, 0x8000000000000000}, {4, ~0ull}, {5, 1}, {6, 0x8000000000000000}, {7, ~0ull}, {8, 0x80000000},
          {9, 0xF800000000000000}, {10, 1}}},
        {"64-bit add and subtract", "daddu $3,$1,$2; dsubu $4,$2,$1; daddiu $5,$1,-1; dadd $6,$1,$1; dsub $7,$2,$1",
         {R(R5900_DADDU, 3, 1, 2), R(R5900_DSUBU, 4, 2, 1), I(R5900_DADDIU, 5, 1, 0xFFFF), R(R5900_DADD, 6, 1, 1),
          R(R5900_DSUB, 7, 2, 1)},
         {{1, 0xFFFFFFFF}, {2, 1}},
         {{3, 0x100000000}, {4, 0xFFFFFFFF00000002}, {5, 0xFFFFFFFE}, {6, 0x1FFFFFFFE}, {7, 0xFFFFFFFF00000002}}},
        {"three-operand multiply", "mult $3,$1,$2; multu $4,$5,$5; mflo $6; mfhi $7; mult $1,$1",
         {R(R5900_MULT, 3, 1, 2), R(R5900_MULTU, 4, 5, 5), R(R5900_MFLO, 6, 0, 0), R(R5900_MFHI, 7, 0, 0),
          R(R5900_MULT, 0, 1, 1)},
         {{1, static_cast<u64>(-3)}, {2, 5}, {5, 0xFFFFFFFF}},
         {{3, static_cast<u64>(-15)}, {4, 1}, {6, 1}, {7, 0xFFFFFFFFFFFFFFFE}, {LO, 9}, {HI, 0}}},
        {"division by zero and overflow do not trap",
         "div $0,$1,$2; mflo $3; mfhi $4; div $0,$5,$2; mflo $6; mfhi $7; divu $0,$1,$2; mflo $8; mfhi $9; "
         "div $0,$10,$11; mflo $12; mfhi $13; div $0,$14,$15; mflo $16; mfhi $17; divu $0,$11,$15",
         {R(R5900_DIV, 0, 1, 2), R(R5900_MFLO, 3, 0, 0), R(R5900_MFHI, 4, 0, 0), R(R5900_DIV, 0, 5, 2),
          R(R5900_MFLO, 6, 0, 0), R(R5900_MFHI, 7, 0, 0), R(R5900_DIVU, 0, 1, 2), R(R5900_MFLO, 8, 0, 0),
          R(R5900_MFHI, 9, 0, 0), R(R5900_DIV, 0, 10, 11), R(R5900_MFLO, 12, 0, 0), R(R5900_MFHI, 13, 0, 0),
          R(R5900_DIV, 0, 14, 15), R(R5900_MFLO, 16, 0, 0), R(R5900_MFHI, 17, 0, 0), R(R5900_DIVU, 0, 11, 15)},
         {{1, 5}, {2, 0}, {5, static_cast<u64>(-5)}, {10, 0xFFFFFFFF80000000}, {11, ~0ull},
          {14, static_cast<u64>(-7)}, {15, 2}},
         {{3, ~0ull}, {4, 5}, {6, 1}, {7, static_cast<u64>(-5)}, {8, ~0ull}, {9, 5}, {12, 0xFFFFFFFF80000000},
          {13, 0}, {16, static_cast<u64>(-3)}, {17, ~0ull}, {LO, 0x7FFFFFFF}, {HI, 1}}},
        {"pipeline-1 multiply, divide and moves use the upper halves",
         "mult1 $3,$1,$2; mflo1 $4; mfhi1 $5; divu1 $0,$1,$2; mflo1 $6; mfhi1 $7; div1 $0,$2,$1; mtlo1 $8; "
         "mthi1 $9; multu1 $10,$1,$1",
         {R(R5900_MULT1, 3, 1, 2), R(R5900_MFLO1, 4, 0, 0), R(R5900_MFHI1, 5, 0, 0), R(R5900_DIVU1, 0, 1, 2),
          R(R5900_MFLO1, 6, 0, 0), R(R5900_MFHI1, 7, 0, 0), R(R5900_DIV1, 0, 2, 1), R(R5900_MTLO1, 0, 8, 0),
          R(R5900_MTHI1, 0, 9, 0), R(R5900_MULTU1, 10, 1, 1)},
         {{1, 7}, {2, static_cast<u64>(-2)}, {8, 0x11}, {9, 0x22}},
         {{3, static_cast<u64>(-14)}, {4, static_cast<u64>(-14)}, {5, ~0ull}, {6, 0}, {7, 7}, {10, 49},
          {LO1, 49}, {HI1, 0}, {LO, 0}, {HI, 0}}},
        {"PLZCW of 0, -1, 1 and 0x80000000", "plzcw $3,$1; plzcw $4,$2",
         {R(R5900_PLZCW, 3, 1, 0), R(R5900_PLZCW, 4, 2, 0)},
         {{1, 0x0000000100000000}, {2, 0x80000000FFFFFFFF}},
         {{3, 0x0000001E0000001F}, {4, 0x000000000000001F}}},
        {"loads and stores of every width", "sd $2,8($1); ld $3,8($1); lw $4,8($1); lwu $5,12($1); lh $6,14($1); "
                                            "lhu $7,14($1); lb $8,15($1); lbu $9,15($1); sh $2,0($1); sb $2,3($1); "
                                            "lw $10,0($1); sw $2,4($1); lwu $11,4($1)",
         {I(R5900_SD, 2, 1, 8), I(R5900_LD, 3, 1, 8), I(R5900_LW, 4, 1, 8), I(R5900_LWU, 5, 1, 12),
          I(R5900_LH, 6, 1, 14), I(R5900_LHU, 7, 1, 14), I(R5900_LB, 8, 1, 15), I(R5900_LBU, 9, 1, 15),
          I(R5900_SH, 2, 1, 0), I(R5900_SB, 2, 1, 3), I(R5900_LW, 10, 1, 0), I(R5900_SW, 2, 1, 4),
          I(R5900_LWU, 11, 1, 4)},
         {{1, SPR}, {2, 0x8000FFFF80000001}},
         {{3, 0x8000FFFF80000001}, {4, 0xFFFFFFFF80000001}, {5, 0x8000FFFF}, {6, 0xFFFFFFFFFFFF8000},
          {7, 0x8000}, {8, 0xFFFFFFFFFFFFFF80}, {9, 0x80}, {10, 0x01000001}, {11, 0x80000001}}},
        {"LQ and SQ move 128 bits and ignore the low four address bits", "sq $2,0x13($1); lq $3,0x1f($1); ld $4,0x18($1)",
         {I(R5900_SQ, 2, 1, 0x13), I(R5900_LQ, 3, 1, 0x1F), I(R5900_LD, 4, 1, 0x18)},
         {{1, SPR}, {2, 0x1111}, {UP + 2, 0x2222}},
         {{3, 0x1111}, {UP + 3, 0x2222}, {4, 0x2222}}},
        {"unaligned word parts", "sd $2,0($1); lwl $3,4($1); lwr $3,1($1); swl $4,6($1); swr $4,3($1); ld $5,0($1); "
                                 "ldl $6,8($1); ldr $6,1($1)",
         {I(R5900_SD, 2, 1, 0), I(R5900_LWL, 3, 1, 4), I(R5900_LWR, 3, 1, 1), I(R5900_SWL, 4, 1, 6),
          I(R5900_SWR, 4, 1, 3), I(R5900_LD, 5, 1, 0), I(R5900_LDL, 6, 1, 8), I(R5900_LDR, 6, 1, 1)},
         {{1, SPR}, {2, 0x8877665544332211}, {4, 0xAABBCCDD}},
         {{3, 0x55443322}, {5, 0x88AABBCCDD332211}, {6, 0x0088AABBCCDD3322}}},
        {"r0 stays zero", "sw $2,0($1); lw $0,0($1); addu $3,$0,$0; lq $0,0($1); or $4,$0,$0; addiu $0,$0,5; "
                          "mult $0,$2,$2; or $5,$0,$0",
         {I(R5900_SW, 2, 1, 0), I(R5900_LW, 0, 1, 0), R(R5900_ADDU, 3, 0, 0), I(R5900_LQ, 0, 1, 0),
          R(R5900_OR, 4, 0, 0), I(R5900_ADDIU, 0, 0, 5), R(R5900_MULT, 0, 2, 2), R(R5900_OR, 5, 0, 0)},
         {{1, SPR}, {2, 7}},
         {{0, 0}, {UP + 0, 0}, {3, 0}, {4, 0}, {5, 0}, {LO, 49}}},
        {"conditional moves", "movz $3,$1,$0; movn $4,$1,$0; movn $5,$1,$1",
         {R(R5900_MOVZ, 3, 1, 0), R(R5900_MOVN, 4, 1, 0), R(R5900_MOVN, 5, 1, 1)},
         {{1, 0x123456789}},
         {{3, 0x123456789}, {4, 0}, {5, 0x123456789}}},
        {"a taken branch runs its delay slot", "beq $1,$1,1f; addiu $3,$0,1; addiu $4,$0,1; 1: addiu $5,$0,1",
         {I(R5900_BEQ, 1, 1, 2), I(R5900_ADDIU, 3, 0, 1), I(R5900_ADDIU, 4, 0, 1), I(R5900_ADDIU, 5, 0, 1)},
         {{1, 9}},
         {{3, 1}, {4, 0}, {5, 1}}},
        {"branches compare 64 bits", "bne $1,$2,1f; nop; addiu $3,$0,1; 1: bgez $10,2f; nop; addiu $4,$0,1; 2: nop",
         {I(R5900_BNE, 2, 1, 2), R5900_NOP, I(R5900_ADDIU, 3, 0, 1), r5900_enc_b(R5900_BGEZ, 10, 2), R5900_NOP,
          I(R5900_ADDIU, 4, 0, 1), R5900_NOP},
         {{1, 0x100000005}, {2, 5}, {10, 0x80000000}},
         {{3, 0}, {4, 0}}},
        {"branch-likely annuls its delay slot only when not taken",
         "bnel $1,$1,1f; addiu $3,$0,1; addiu $4,$0,1; 1: beql $0,$0,2f; addiu $5,$0,1; addiu $6,$0,1; 2: "
         "bltzl $0,3f; addiu $7,$0,1; 3: bgtzl $0,4f; addiu $8,$0,1; 4: blezl $1,5f; addiu $9,$0,1; 5: nop",
         {I(R5900_BNEL, 1, 1, 2), I(R5900_ADDIU, 3, 0, 1), I(R5900_ADDIU, 4, 0, 1), I(R5900_BEQL, 0, 0, 2),
          I(R5900_ADDIU, 5, 0, 1), I(R5900_ADDIU, 6, 0, 1), r5900_enc_b(R5900_BLTZL, 0, 1),
          I(R5900_ADDIU, 7, 0, 1), r5900_enc_b(R5900_BGTZL, 0, 1), I(R5900_ADDIU, 8, 0, 1),
          r5900_enc_b(R5900_BLEZL, 1, 1), I(R5900_ADDIU, 9, 0, 1), R5900_NOP},
         {{1, 1}},
         {{3, 0}, {4, 1}, {5, 1}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}},
        {"branch-and-link to the word after its delay slot", "bgezal $0,1f; addiu $3,$31,0; 1: bltzal $0,2f; nop; 2: nop",
         {r5900_enc_b(R5900_BGEZAL, 0, 1), I(R5900_ADDIU, 3, 31, 0), r5900_enc_b(R5900_BLTZAL, 0, 1), R5900_NOP,
          R5900_NOP},
         {},
         {{3, 8, true}, {31, 16, true}}},
        {"JR and JALR run their delay slots and link", "bgezal $0,1f; nop; 1: addiu $4,$31,16; jalr $5,$4; "
                                                       "addiu $6,$0,7; addiu $7,$0,1; jr $8; addiu $9,$0,3",
         {r5900_enc_b(R5900_BGEZAL, 0, 1), R5900_NOP, I(R5900_ADDIU, 4, 31, 16), R(R5900_JALR, 5, 4, 0),
          I(R5900_ADDIU, 6, 0, 7), I(R5900_ADDIU, 7, 0, 1), R(R5900_JR, 0, 8, 0), I(R5900_ADDIU, 9, 0, 3)},
         {},
         {{4, 24, true}, {5, 20, true}, {6, 7}, {7, 0}, {9, 3}}},
    };
    return t;
}

// The casts to u64 keep the low 64 bits, so HI and LO read pipeline 0's halves, while the >> 64
// forms read the halves that mult1, div1 and mtlo1 write.
u64 reg_value(int r)
{
    switch (r) {
    case HI: return static_cast<u64>(ee_cpu.hi);
    case LO: return static_cast<u64>(ee_cpu.lo);
    case HI1: return static_cast<u64>(ee_cpu.hi >> 64);
    case LO1: return static_cast<u64>(ee_cpu.lo >> 64);
    // Any number below UP is a general register read through ee_reg; from UP on, the upper half of
    // gpr[r - UP] is returned.
    default: return r >= UP ? static_cast<u64>(ee_cpu.gpr[r - UP] >> 64) : ee_reg(&ee_cpu, r);
    }
}

// Sets a general register or, for UP + n, only the upper half of register n.
void set_reg_value(int r, u64 v)
{
    // (~0 >> 64) is the low-half mask, so the low 64 bits survive; in lists therefore set register
    // n first and UP + n after it, as in the LQ case {2, 0x1111} then {UP + 2, 0x2222}.
    if (r >= UP) ee_cpu.gpr[r - UP] = (ee_cpu.gpr[r - UP] & ~static_cast<u128>(0) >> 64) | (static_cast<u128>(v) << 64);
    else ee_set_reg(&ee_cpu, r, v);
}

// Each case must run until the BREAK appended to its words and stop with the pc on that BREAK;
// this shows every branch landed where expected before the registers are checked.
TEST(EeInsn, TableOfCases)
{
    // One code area is reused and overwritten by every case.
    u32 code = test_code_area();
    for (const InsnCase &c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<u32> words = c.words;
        // The BREAK ends the run with EE_RUN_BREAK; without it the executor would run into
        // whatever follows the program.
        words.push_back(R5900_BREAK);
        test_put_code(code, words);
        // Cleared per case so stores made by an earlier case cannot satisfy a later case's loads.
        memset(ee_ptr(EE_SCRATCHPAD_BASE), 0, EE_SCRATCHPAD_SIZE);
        // The reset comes before the in values so they are not overwritten, and it clears what the
        // previous case left behind.
        test_reset_cpu();
        for (const RegValue &v : c.in) set_reg_value(v.reg, v.value);
        /* The JR case jumps to r8: the BREAK. */
        if (std::string(c.as).find("jr $8") != std::string::npos) ee_set_reg(&ee_cpu, 8, code + 4 * c.words.size());
        // ASSERT rather than EXPECT: if the run did not reach the BREAK, the register checks below
        // would be meaningless.
        ASSERT_EQ(ee_run(code, 1000), EE_RUN_BREAK);
        // The BREAK sits right after the case's words, e.g. a four-word program stops at code +
        // 16.
        EXPECT_EQ(ee_cpu.pc, code + 4 * c.words.size());
        for (const RegValue &v : c.out) {
            // JALR case traced: bgezal at +0 sets r31 = code+8, addiu gives r4 = code+24, jalr at
            // +12 links r5 = code+20 and runs the delay slot at +16 (r6 = 7), skips +20 so r7
            // stays 0, then jr r8 at +24 runs its slot (r9 = 3) and reaches the BREAK at +32.
            u64 want = v.code_relative ? code + v.value : v.value;
            EXPECT_EQ(reg_value(v.reg), want) << "register " << v.reg;
        }
    }
}

/* Assembles a program with the cross assembler; empty when the tools are missing or fail. */
std::vector<u32> cross_assemble(const std::string &text)
{
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char dir[] = "/tmp/ee-cross-XXXXXX";
    if (!mkdtemp(dir)) return {};
    std::string d = dir, src = d + "/a.s", obj = d + "/a.o", bin = d + "/a.bin";
    FILE *f = fopen(src.c_str(), "w");
    std::string body = text;
    // Turns the table's ';' separators into newlines, which puts each label such as "1:" at the
    // start of its own statement.
    for (char &ch : body)
        if (ch == ';') ch = '\n';
    // noreorder stops the assembler filling delay slots or reordering, and noat lets programs use
    // $1 freely; without them the output would not match the table word for word.
    fprintf(f, ".set noreorder\n.set noat\n.text\n%s\n", body.c_str());
    fclose(f);
    // -march=r5900 enables the R5900-only opcodes (mult1, plzcw, lq, sq), and copying only .text
    // in binary form gives the raw instruction words.
    std::string cmd = "mipsel-linux-gnu-as -march=r5900 -mabi=n32 -o " + obj + " " + src + " && mipsel-linux-gnu-objcopy -O binary -j .text " +
                      obj + " " + bin;
    std::vector<u32> words;
    // Any failure of the assembler or objcopy leaves words empty, which the caller's size check
    // rejects.
    if (system(cmd.c_str()) == 0) {
        FILE *b = fopen(bin.c_str(), "rb");
        u32 w;
        while (b && fread(&w, 4, 1, b) == 1) words.push_back(w);
        if (b) fclose(b);
    }
    std::string rm = "rm -rf " + d;
    // The result of the cleanup is ignored; the words are returned either way.
    if (system(rm.c_str()) != 0) { /* a leftover temporary directory is harmless */ }
    return words;
}

TEST(EeInsn, EncodingsMatchTheCrossAssembler)
{
    // command -v returns nonzero when a tool is missing, so the test is skipped instead of failed
    // on hosts without the cross tools.
    if (system("command -v mipsel-linux-gnu-as >/dev/null 2>&1 && command -v mipsel-linux-gnu-objcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mipsel cross binutils not installed";
    /* Words the table does not cover. */
    struct Single {
        const char *as;
        u32 word;
    } singles[] = {
        {"syscall", R5900_SYSCALL},
        {"break", R5900_BREAK},
        {"sync", R5900_SYNC},
        {"eret", R5900_ERET},
        {"tlbwi", R5900_TLBWI},
        {"mfc0 $8,$14", r5900_enc_cop0(R5900_MFC0, 8, 14)},
        {"mtc0 $8,$12", r5900_enc_cop0(R5900_MTC0, 8, 12)},
        {"mfsa $3", R(R5900_MFSA, 3, 0, 0)},
        {"mtsa $3", R(R5900_MTSA, 0, 3, 0)},
        {"madd $3,$4,$5", R(R5900_MADD, 3, 4, 5)},
        {"maddu $3,$4,$5", R(R5900_MADDU, 3, 4, 5)},
        {"add $3,$4,$5", R(R5900_ADD, 3, 4, 5)},
        {"sub $3,$4,$5", R(R5900_SUB, 3, 4, 5)},
        {"and $3,$4,$5", R(R5900_AND, 3, 4, 5)},
        {"xor $3,$4,$5", R(R5900_XOR, 3, 4, 5)},
        {"addi $3,$4,-2", I(R5900_ADDI, 3, 4, 0xFFFE)},
        {"daddi $3,$4,-2", I(R5900_DADDI, 3, 4, 0xFFFE)},
        {"lbu $3,-4($29)", I(R5900_LBU, 3, 29, 0xFFFC)},
        {"teq $3,$4", R(R5900_TEQ, 0, 3, 4)},
        {"tnei $3,5", r5900_enc_i(R5900_TNEI, 3, 0, 5)},
        {"bltzall $3,.+8", r5900_enc_b(R5900_BLTZALL, 3, 1)},
        {"bgezall $3,.+8", r5900_enc_b(R5900_BGEZALL, 3, 1)},
        {"bgezl $3,.+8", r5900_enc_b(R5900_BGEZL, 3, 1)},
        {"bgtz $3,.-4", r5900_enc_b(R5900_BGTZ, 3, 0xFFFE)},
        {"blez $3,.+4", r5900_enc_b(R5900_BLEZ, 3, 0)},
        {"bltz $3,.+0x20000", r5900_enc_b(R5900_BLTZ, 3, 0x7FFF)},
        {"bgtzl $3,.+8", r5900_enc_b(R5900_BGTZL, 3, 1)},
        {"pref 0,4($5)", I(R5900_PREF, 0, 5, 4)},
    };
    /* One source for everything (numeric labels are local, so the cases' "1:" may repeat). */
    std::string text;
    // want and origin are filled in step, one entry per word, so a mismatch at index i can name
    // its case and word.
    std::vector<u32> want;
    std::vector<std::string> origin;
    for (const InsnCase &c : cases()) {
        text += std::string(c.as) + "\n";
        // Word numbers count from 0 within a case, matching the index into that case's words.
        for (size_t i = 0; i < c.words.size(); i++) origin.push_back(std::string(c.name) + ", word " + std::to_string(i));
        want.insert(want.end(), c.words.begin(), c.words.end());
    }
    // The single instructions come after all table cases, so their indices follow the table's
    // words.
    for (const Single &s : singles) {
        text += std::string(s.as) + "\n";
        origin.push_back(s.as);
        want.push_back(s.word);
    }
    std::vector<u32> got = cross_assemble(text);
    // Fewer words than expected means assembly failed (an empty result) or an instruction did not
    // produce exactly one word.
    ASSERT_GE(got.size(), want.size()) << "the assembler failed or expanded a macro";
    // Any words past want are accepted only if zero, as padding after the last instruction.
    for (size_t i = 0; i < got.size(); i++) {
        if (i < want.size()) EXPECT_EQ(got[i], want[i]) << origin[i] << std::hex << ": assembler 0x" << got[i];
        else EXPECT_EQ(got[i], 0u) << "padding";
    }
}

TEST(EeInsn, BranchOffsetHelpers)
{
    // Offsets count words from the delay slot: (0x1008 - 0x1004) / 4 = 1.
    EXPECT_EQ(r5900_branch_offset(0x1000, 0x1008), 1u);
    // A branch to itself is one word back from its delay slot, -1, which is 0xFFFF as a 16-bit
    // field.
    EXPECT_EQ(r5900_branch_offset(0x1000, 0x1000), 0xFFFFu);
    // The reverse of the case above: 0xFFFF is -1 word, so 0x1004 - 4 gives back 0x1000.
    EXPECT_EQ(r5900_branch_dest(0x1000, r5900_enc_i(R5900_BEQ, 0, 0, 0xFFFF)), 0x1000u);
    /* J keeps the delay slot's top four bits: a jump in the last word of a region lands in the next. */
    EXPECT_EQ(r5900_jump_dest(0x4FFFFFFC, r5900_enc_j(R5900_J, 0x00000100)), 0x50000100u);
    // The delay slot at 0x0C000004 has top four bits 0, so the check expects the gate entry's
    // address to come back unchanged from a jump in that region.
    EXPECT_EQ(r5900_jump_dest(0x0C000000, r5900_enc_j(R5900_JAL, EE_GATE_BASE + 8)), EE_GATE_BASE + 8);
}

} // namespace
