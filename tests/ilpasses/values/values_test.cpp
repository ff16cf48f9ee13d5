/*
 * Runs shader passes over short programs written as text and compares the code that comes out with
 * the code expected. Each table entry holds a name, the program before and the program after, with
 * g_cUnchanged where the pass has to leave it alone. The KnownValues tests cover the folding of
 * constants and the following of register copies; the CombineInstructions tests cover the merging
 * of several instructions into one. Small wrappers give the passes the shape that ExpectRewrites
 * takes, a callable from CShader& to ErrorCode. EvaluatesAsTheShaderWould also runs the shader
 * before and after the pass, so it checks results and not just text.
 */
#include "tests/support/il/pass_bench.h"

namespace TARN::Test
{
namespace
{

// The true lets known values replace plain register sources as immediates;
// WithoutImmediatesStillFoldsResultsAndIndices passes false instead. The changed flag is dropped
// because the tests compare the code itself.
ErrorCode Simplify(CShader& shader)
{
    bool changed = false;
    return SimplifyInstructions(shader, true, changed);
}

ErrorCode Combine(CShader& shader)
{
    // The switches have to be set before the pass runs, so that no expected rewrite depends on
    // which peepholes a test shader starts with.
    SwitchOnEveryPeephole(shader);
    return CombineInstructions(shader);
}

// A value counts as known only where every path agrees on it. A write inside IF makes r0.x unknown
// after END_IF, and a write inside LOOP makes it unknown even above the write, since the body runs
// again. A call or a nested loop in the body also stops the folding, and what stays known within a
// loop is not carried past END_LOOP.
TEST(KnownValues, FoldsWhatIsKnown)
{
    // In "swap", r0 holds (1, 2, 3, 4) and the move writes just x and y from yxzw, so r0 ends as
    // (2, 1, 3, 4), with z and w from the first move. In "narrow overflow", 200 + 100 = 300 does
    // not fit the 8-bit destination, so nothing is folded. In "predicated", the sources fold but
    // the sum does not, because the add may not run and r1.x may keep its old value.
    ExpectRewrites(
        Simplify,
        {
            {"sum", "MOV r0.x, l(5); ADD_I32 r1.x, r0.x, l(3); MOV o0, r1.x", "MOV r0.x, l(5); MOV_I32 r1.x, l(8); MOV o0, l(8)"},
            {"swap", "MOV r0, l(1, 2, 3, 4); MOV r0.xy, r0.yxzw; MOV o0, r0",
             "MOV r0, l(1, 2, 3, 4); MOV r0.xy, l(2, 1, 3, 4); MOV o0, l(2, 1, 3, 4)"},
            {"index", "MOV r0.x, l(2); MOV o0, cb0[r0.x + 1]", "MOV r0.x, l(2); MOV o0, cb0[3]"},
            {"past a conditional", "MOV r0.x, l(2); IF.nz v0.x; MOV o1, v1; END_IF; MOV o0, r0.x",
             "MOV r0.x, l(2); IF.nz v0.x; MOV o1, v1; END_IF; MOV o0, l(2)"},
            {"index outside the array", "MOV r0.x, l(-1); MOV o0, r32[r0.x]", g_cUnchanged},
            {"written in a conditional", "MOV r0.x, l(2); IF.nz v0.x; MOV r0.x, l(3); END_IF; MOV o0, r0.x", g_cUnchanged},
            {"written in a loop", "MOV r0.x, l(0); LOOP; MOV o0, r0.x; BREAK_IF.nz r0.x; MOV r0.x, l(1); END_LOOP", g_cUnchanged},
            {"narrow overflow", "ADD_U32 r0.x:8, l(200), l(100); MOV_U32 o0, r0.x:8", g_cUnchanged},
            {"condition", "MOV r0.x, l(0); IF.nz r0.x; MOV o0, v1; END_IF", "MOV r0.x, l(0); IF.nz l(0); MOV o0, v1; END_IF"},
            {"learned in an if", "IF.nz v0.x; MOV r0.x, l(3); ELSE; MOV o0, r0.x; END_IF; MOV o1, r0.x", g_cUnchanged},
            {"loop that keeps it", "MOV r0.x, l(2); LOOP; MOV o0, r0.x; BREAK; END_LOOP; MOV o1, r0.x",
             "MOV r0.x, l(2); LOOP; MOV o0, l(2); BREAK; END_LOOP; MOV o1, r0.x"},
            {"loop with a call",
             "MOV r0.x, l(2); LOOP; MOV o0, r0.x; CALL label(1); BREAK; END_LOOP; RETURN; LABEL label(1); RETURN", g_cUnchanged},
            {"loop with a loop", "MOV r0.x, l(2); LOOP; MOV o0, r0.x; LOOP; BREAK; END_LOOP; BREAK; END_LOOP", g_cUnchanged},
            {"two channels", "ADD_I32 r1.xy, l(1, 2, 0, 0), l(2, 1, 0, 0); MOV o0, r1.xyyy",
             "ADD_I32 r1.xy, l(1, 2, 0, 0), l(2, 1, 0, 0); MOV o0, l(3)"},
            {"predicated", "MOV r0.x, l(2); (p0.x) ADD_I32 r1.x, r0.x, l(3); MOV o0, r1.x",
             "MOV r0.x, l(2); (p0.x) ADD_I32 r1.x, l(2), l(3); MOV o0, r1.x"},
        });
}

// With immediates off, 5 + 3 still turns the add into a move of l(8), and cb0[r0.x + 1] still
// becomes cb0[3], but the plain read of r1.x stays a register read. After JOIN nothing is known
// any more, even though r0.x holds 5 on both ways there.
TEST(KnownValues, WithoutImmediatesStillFoldsResultsAndIndices)
{
    const auto simplify = [](CShader& shader) {
        bool changed = false;
        return SimplifyInstructions(shader, false, changed);
    };
    ExpectRewrites(
        simplify,
        {
            {"result", "MOV r0.x, l(5); ADD_I32 r1.x, r0.x, l(3); MOV o0, r1.x",
             "MOV r0.x, l(5); MOV_I32 r1.x, l(8); MOV o0, r1.x"},
            {"index", "MOV r0.x, l(2); MOV o0, cb0[r0.x + 1]", "MOV r0.x, l(2); MOV o0, cb0[3]"},
            {"after a jump", "MOV r0.x, l(5); GOTO_IF.nz v0.x label(1); JOIN label(1); ADD_I32 r1.x, r0.x, l(1); MOV o0, r1.x",
             g_cUnchanged},
        });
}

// The folding done at compile time has to give the same bits as running the instruction. The
// operand pair mixes a negative number, a shift count of 33 that exceeds the word, the lowest
// signed integer and two equal numbers, so signed and unsigned forms of one operation give
// different results.
TEST(KnownValues, EvaluatesAsTheShaderWould)
{
    const std::string pair = ", l(-7, 9, 0x80000000, 3), l(2, 33, 5, 3)";
    const std::string choices = pair + ", l(10), l(20)";
    // DIVREM appears with r0 as its first and as its second destination, because o0 reads r0 alone
    // and each result needs its own check. MUL_WIDE_U32 has the unknown v0 as a factor, yet the
    // product with zero is known. In the float comparison, 0.0 and -0.0 count as equal although
    // their bits differ.
    const std::string operations[] = {
        "ADD_U32 r0" + pair,
        "MAX_U32 r0" + pair,
        "MIN_U32 r0" + pair,
        "SHL r0" + pair,
        "SHR r0" + pair,
        "CMP_I32.lt r0" + pair,
        "CMP_U32.ge r0" + pair,
        "CMP_F32.ne r0, l(0.0, 1.0, 0x7FC00000, 2.0), l(-0.0, 2.0, 0x7FC00000, 2.0)",
        "DIVREM_I32 r0, r1" + pair,
        "DIVREM_I32 r1, r0" + pair,
        "DIVREM_U32 r0, r1" + pair,
        "DIVREM_U32 r1, r0" + pair,
        "MUL_WIDE_I32 r1, r0" + pair,
        "MUL_WIDE_U32 r0, r1, v0, l(0)",
        "SELECT_CMP_I32.le r0" + choices,
        "SELECT_CMP_U32.gt r0" + choices,
        "SELECT.z r0, l(0, 1, 0, 2), l(10), l(20)",
        "NEG_I32 r0, l(1, -2, 0, 0x80000000)",
        "NOT r0, l(1, -2, 0, 5)",
    };
    for (const std::string& operation : operations)
    {
        const CPassBench bench(operation + "; MOV o0, r0");
        // The reference result is taken before Simplify runs, since the pass rewrites the same
        // shader that the bench evaluates afterwards.
        const std::vector<SILResult> expected = bench.Evaluate(2);
        ASSERT_TRUE(bench.Split().Succeeded() && Simplify(*bench.shader).Succeeded());
        // Instruction 1 is the MOV to o0. Its immediate source proves that the folding took place;
        // without this check, a pass that did nothing would also give equal results.
        EXPECT_TRUE(bench.Main().GetInstructionList().GetAt(1)->GetSourceRegister(0).IsImmediate()) << operation;
        EXPECT_TRUE(bench.Evaluate(2) == expected) << operation << " became\n" << bench.Code();
    }
    // These have constant operands but are left for run time: a quotient by zero, 0x80000000 / -1,
    // whose result 2^31 has no signed 32-bit form, and the upper word of 0xFFFFFFFF * 0xFFFFFFFF.
    ExpectRewrites(Simplify, {
                                 {"by zero", "DIVREM_U32 r0, r1, l(4), l(0); MOV o0, r0", g_cUnchanged},
                                 {"overflow", "DIVREM_I32 r0, r1, l(0x80000000), l(-1); MOV o0, r0", g_cUnchanged},
                                 {"high half", "MUL_WIDE_U32 r0, r1, l(-1), l(-1); MOV o0, r0", g_cUnchanged},
                             });
}

TEST(KnownValues, FollowsCopiesOfTheControlPointId)
{
    const auto follow = [](CShader& shader) {
        bool changed = false;
        return RewriteHullShaderOpcodes(shader, changed);
    };
    const std::string id = "output_control_point_id.x";
    const std::string copy = "MOV r2.x, " + id + ";";
    ExpectRewrites(
        follow,
        {
            {"source and index", copy + "MOV o0, cb0[r2.x]; MOV o1, r2.x", copy + "MOV o0, cb0[" + id + "]; MOV o1, " + id},
            {"copy of a copy", copy + "MOV r3.y, r2.x; MOV o0, r3.y", copy + "MOV r3.y, " + id + "; MOV o0, " + id},
            {"mixed channels", copy + "MOV o1, r2.xyxy", g_cUnchanged},
            {"negated", "MOV_I32 r2.x, -" + id + "; MOV o1, r2.x", g_cUnchanged},
            {"overwritten in a block", copy + "IF.nz v0.x; MOV r2.x, v1.x; END_IF; MOV o2, r2.x", g_cUnchanged},
        });
}

// Each entry shows one pattern and the shorter code with the same meaning. Intermediate registers
// such as the condition in r0.x may vanish because nothing reads them afterwards.
TEST(CombineInstructions, RewritesEachPattern)
{
    // In "multiply-add", -|a * b| equals -|a| * |b|, so the modifiers move onto the factors. In
    // "select", IF.z takes v1 when the comparison fails, so v2 comes first in the result. In
    // "maximum", -v0 < 0 means v0 > 0, which picks the larger of v0 and 0. In "loop exit", r2.x is
    // set when r0.x < 3 is false, which gives one comparison, r0.x >= 3.
    ExpectRewrites(
        Combine,
        {
            {"multiply-add", "MUL r1.xy, v0, v1; ADD r1.xy, -|r1.xyyy|, v2; MOV o0, r1",
             "MAD r1.xy, -|v0|, |v1|, v2; MOV o0, r1"},
            {"select", "CMP_F32.eq r0.x, v0.yxzw, l(0); IF.z r0.x; MOV r1, v1; ELSE; MOV r1, v2; END_IF; MOV o0, r1",
             "SELECT_CMP_F32.eq r1, v0.y, l(0), v2, v1; MOV o0, r1"},
            {"select from a select",
             "SELECT_CMP_F32.lt r0.x, v0.x, v1.x, l(1.0), l(0); IF.nz r0.x; MOV r1, v2; ELSE; MOV r1, v3; END_IF; MOV o0, r1",
             "SELECT_CMP_F32.lt r1, v0.x, v1.x, v2, v3; MOV o0, r1"},
            {"constant select", "SELECT.nz r0, l(0), v0, v1; MOV o0, r0", "MOV r0, v1; MOV o0, r0"},
            {"constant select of itself", "MOV r0, v0; SELECT.z r0, l(0), r0, v1; MOV o0, r0", "MOV r0, v0; MOV o0, r0"},
            {"self move", "MOV r3.xy, r3; MOV r3.xy, r3.yxzw", "MOV r3.xy, r3.yxzw"},
            {"channels", "EXP2 r0.x, v0.y; EXP2 r0.y, v0.x; MOV o0, r0", "EXP2 r0.xy, v0.yxyy; MOV o0, r0"},
            {"maximum", "SELECT_CMP_F32.lt o0, -v0, l(0), v0, l(0)", "MAX o0, v0, l(0)"},
            {"minimum", "SELECT_CMP_F32.ge o0, v0, l(0), l(0), v0", "MIN o0, v0, l(0)"},
            {"minimum from if", "MOV r0, v0; CMP_F32.lt r1.x, r0.y, r0.x; IF.nz r1.x; MOV r0.x, r0.y; END_IF; MOV o0, r0",
             "MOV r0, v0; MIN r0.x, r0.y, r0.x; MOV o0, r0"},
            {"maximum from if", "MOV r0, v0; CMP_F32.gt r1.x, r0.y, r0.x; IF.nz r1.x; MOV r0.x, r0.y; END_IF; MOV o0, r0",
             "MOV r0, v0; MAX r0.x, r0.y, r0.x; MOV o0, r0"},
            {"discard", "IF.z v0.x; DISCARD_CMP_I32.lt l(-1), l(0); END_IF", "DISCARD_IF.z v0.x"},
            {"break", "LOOP; IF.nz l(1); BREAK; END_IF; CONTINUE; CONTINUE; END_LOOP", "LOOP; BREAK_IF.nz l(1); END_LOOP"},
            {"continue and break", "LOOP; CONTINUE_IF.nz r0.x; BREAK; END_LOOP", "LOOP; BREAK_IF.z r0.x; END_LOOP"},
            {"continue before the opposite break", "LOOP; CONTINUE_IF.nz r0.x; BREAK_IF.z r0.x; END_LOOP",
             "LOOP; BREAK_IF.z r0.x; END_LOOP"},
            {"result of a call", "CALL label(1); MOV o0, r0; RETURN; LABEL label(1); MOV r1, v0; MOV r0, r1; RETURN",
             "CALL label(1); MOV.precise o0, r0; RETURN; LABEL label(1); MOV r1, v0; MOV.precise r0, r1; RETURN"},
            {"loop exit",
             "LOOP; SELECT_CMP_I32.lt r1.x, r0.x, l(3), l(1), l(0); SELECT_CMP_I32.eq r2.x, r1.x, l(0), l(1), l(0); BREAK_IF.nz "
             "r2.x;"
             "ADD_I32 r0.x, r0.x, l(1); END_LOOP; MOV o0, r0",
             "LOOP; CMP_I32.ge r2.x, r0.x, l(3); BREAK_IF.nz r2.x; ADD_I32 r0.x, r0.x, l(1); END_LOOP; MOV o0, r0"},
        });
}

// Counterparts of the patterns above in which merging would lose or change a value. The product or
// condition has another reader, or the second EXP2 reads the r0.x that the first one has just
// written, so one merged instruction would read the old value. A condition of (0, 1, 0, 1) picks
// different sources per channel, so no single move can stand for it.
TEST(CombineInstructions, LeavesWhatIsStillNeeded)
{
    ExpectRewrites(
        Combine, {
                     {"product in another register", "MUL r1, v0, v1; ADD r2, r1, v2; MOV o0, r1", g_cUnchanged},
                     {"product read twice", "MUL r1, v0, v1; ADD r1, r1, r1; MOV o0, r1", g_cUnchanged},
                     {"condition read later",
                      "CMP_F32.eq r0.x, v0.x, l(0); IF.z r0.x; MOV r1, v1; ELSE; MOV r1, v2; END_IF; MOV o0, r0.x", g_cUnchanged},
                     {"condition of a maximum read later",
                      "MOV r0, v0; CMP_F32.gt r1.x, r0.y, r0.x; IF.nz r1.x; MOV r0.x, r0.y; END_IF; MOV o0, r0; MOV o1, r1.x",
                      g_cUnchanged},
                     {"dependent channels", "EXP2 r0.x, r0.z; EXP2 r0.y, r0.x; MOV o0, r0", g_cUnchanged},
                     {"mixed constant condition", "SELECT.nz r0, l(0, 1, 0, 1), v0, v1; MOV o0, r0", g_cUnchanged},
                     {"body goes on", "LOOP; CONTINUE_IF.nz r0.x; BREAK_IF.z r0.x; MOV o0, v0; END_LOOP", g_cUnchanged},
                 });
}

TEST(CombineInstructions, KeepsMultipliesApartForInvariantOutputs)
{
    const auto combine = [](CShader& shader) {
        // The flag has to be set before Combine runs. With it, even the loop pattern that
        // otherwise becomes BREAK_IF.z stays as written.
        shader.GetProgramData().hasInvariantOutput = true;
        return Combine(shader);
    };
    ExpectRewrites(combine, {
                                {"multiply-add", "MUL r1, v0, v1; ADD r1, r1, v2; MOV o0, r1", g_cUnchanged},
                                {"continue and break", "LOOP; CONTINUE_IF.nz r0.x; BREAK; END_LOOP", g_cUnchanged},
                            });
}

// Loads merge when the buffer, the element and the predication agree and each byte offset is 4
// above the last, as with 0, 4, 8 and 12 for x, y, z and w. With 0, 4 and 12, the first two merge
// and the last stays alone. If the first load overwrites the register that holds the element
// index, the second would read another element, so they stay apart.
TEST(CombineInstructions, MergesLoadsOfNeighbouringWords)
{
    const std::string first = "LOAD_STRUCTURED o0.x, v0.x, l(0), t0.x;";
    const std::string pair = first + "LOAD_STRUCTURED o0.y, v0.x, l(4), t0.x;";
    const std::string last = "LOAD_STRUCTURED o0.w, v0.x, l(12), t0.x";
    ExpectRewrites(
        Combine, {
                     {"four", pair + "LOAD_STRUCTURED o0.z, v0.x, l(8), t0.x;" + last, "LOAD_STRUCTURED o0, v0.x, l(0), t0"},
                     {"up to a gap", pair + last, "LOAD_STRUCTURED o0.xy, v0.x, l(0), t0.xyxx;" + last},
                     {"other element", first + "LOAD_STRUCTURED o0.y, v0.y, l(4), t0.x", g_cUnchanged},
                     {"other offset", first + "LOAD_STRUCTURED o0.y, v0.x, l(8), t0.x", g_cUnchanged},
                     {"other buffer", first + "LOAD_STRUCTURED o0.y, v0.x, l(4), t1.x", g_cUnchanged},
                     {"predicated", first + "(p0.x) LOAD_STRUCTURED o0.y, v0.x, l(4), t0.x", g_cUnchanged},
                     {"element from the first load",
                      "LOAD_STRUCTURED r6.x, r6.x, l(0), t0.x; LOAD_STRUCTURED r6.y, r6.x, l(4), t0.x; MOV o0, r6", g_cUnchanged},
                 });
}

} // namespace
} // namespace TARN::Test
