/*
 * Checks the passes that replace opcodes by longer sequences or by other mechanisms:
 * double-precision operations, PRINTF, sampling, and shader extensions written as stores to u7.
 * Where the exact code matters it is compared as text; elsewhere the IL is evaluated and its
 * results or memory effects are compared with reference values. The extension tests build their
 * shaders with Store, Command and Lowered. Some lower several shaders with one compiler on
 * purpose, because a later pixel phase finds an earlier one through it.
 */
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "ilpasses/lowering/extension_protocol.h"
#include "tests/support/il/pass_bench.h"

#include <cmath>
#include <limits>
#include <thread>

namespace TARN::Test
{
namespace
{

TEST(DoublePrecision, SequencesComputeTheirOperations)
{
    // Each text is paired with a host function that gives the expected result for one double.
    // Literals hold the low word first, so l(0, 0x40000000, 0, 0x40000000) is 2.0 in both lanes.
    // nearbyint follows the rounding mode of the host, which by default takes ties to even, as in
    // 2.5 to 2.
    const std::pair<const char*, double (*)(double)> operations[] = {
        {"FLOOR_F64 o0, v0", [](double x) { return std::floor(x); }},
        {"CEIL_F64 o0, v0", [](double x) { return std::ceil(x); }},
        {"TRUNC_F64 o0, v0", [](double x) { return std::trunc(x); }},
        {"ROUND_EVEN_F64 o0, v0", [](double x) { return std::nearbyint(x); }},
        // A saturated NaN is 0, and the minimum and maximum of a NaN and a number are the number.
        {"FRACT_F64.sat o0, v0", [](double x) { return std::fmax(x - std::floor(x), 0.0); }},
        {"SIGN_F64 o0, v0", [](double x) { return x > 0   ? 1.0
                                                  : x < 0 ? -1.0
                                                          : 0.0; }},
        {"SIGN_F64.sat o0, v0", [](double x) { return x > 0 ? 1.0 : 0.0; }},
        {"CLAMP_F64 o0, -v0, l(0), l(0, 0x40000000, 0, 0x40000000)", [](double x) { return std::fmin(std::fmax(-x, 0.0), 2.0); }},
        {"SQRT_F64 o0, v0", [](double x) { return std::sqrt(x); }},
        {"RSQ_F64 o0, v0", [](double x) { return 1 / std::sqrt(x); }},
    };
    for (const auto& [text, reference] : operations)
    {
        const CPassBench bench(text);
        bench.shader->SetTarget(nullptr); // so that the square root is expanded too
        ASSERT_TRUE(ExpandDoublePrecisionOpcodes(*bench.shader).Succeeded());
        // The text alone yields the operation and END, so more than two instructions prove that it
        // was expanded.
        EXPECT_GT(bench.shader->GetInstructionCount(), 2u);
        // The values sit where such sequences tend to slip: the largest double below 0.5, which
        // adding 0.5 would round up to 1, ties between integers, fractions around 2^20, where
        // integer bits start to need the low word, numbers from 2^52 on, which have no fraction, a
        // denormal, infinity and NaN.
        for (const double x :
             {0.0, 0.3, 0.49999999999999994, 0.5, 1.5, 2.5, 3.0, 1048576.5, 1048577.5, 123456789.75, 0x1p52 + 1, 1e300, 1e-310,
              0x1p53, 4.5, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        {
            for (const uint32_t lane : {0u, 1u})
            {
                SILEnvironment environment;
                // One lane gets the value and the other its negation, then they swap, so both
                // signs pass through both lanes and a mix-up of lanes shows.
                environment.inputs[0] = lane == 0 ? SILValue::Doubles(x, -x) : SILValue::Doubles(-x, x);
                const SILValue result = EvaluateIL(*bench.shader, environment).outputs.at(0);
                for (const uint32_t pair : {0u, 1u})
                {
                    const double input = environment.inputs[0].Double(pair);
                    const double expected = reference(input);
                    // The letters SQ occur only in the two root opcodes. Their results may differ
                    // from the host's in the last places, so they are compared with a tolerance.
                    const bool isRoot = std::string_view(text).find("SQ") != std::string_view::npos;
                    // The minimum or maximum of two zeros of opposite sign may be either, on the host as on the machine.
                    const bool isZeroOfUnsetSign = expected == 0 && std::string_view(text).starts_with("CLAMP");
                    // NaN has to be handled first, since it equals nothing and its bits are not
                    // fixed.
                    if (std::isnan(expected))
                        EXPECT_TRUE(std::isnan(result.Double(pair))) << text << " of " << input;
                    else if (isZeroOfUnsetSign)
                        EXPECT_EQ(result.Double(pair), 0.0) << text << " of " << input;
                    else if (isRoot)
                        EXPECT_DOUBLE_EQ(result.Double(pair), expected) << text << " of " << input;
                    else // bit for bit: a zero keeps its sign
                        EXPECT_EQ(std::bit_cast<uint64_t>(result.Double(pair)), std::bit_cast<uint64_t>(expected))
                            << text << " of " << input << " gives " << result.Double(pair);
                }
            }
        }
    }
}

TEST(DoublePrecision, KeepsTheSquareRootWhereTheTargetHasIt)
{
    // The il numbers tag the origin of each instruction, so that the test can tell which one an
    // expanded sequence came from.
    const std::string text = "SQRT_F64 r0, v0 il(5); RSQ_F64 r1, v0 il(6); ADD_F64 o0, r0, r1 il(7)";
    const struct
    {
        RENDER_CORE_FAMILY family;
        bool asksForExpansion;
        bool expandsRoot;
    } cases[] = {
        {RENDER_CORE_FAMILY::LOOM_C, false, false},
        {RENDER_CORE_FAMILY::LOOM_C, true, true},
        {RENDER_CORE_FAMILY::LOOM_D, false, false},
        // No translator of LoomA or LoomB takes the square root whole, whatever the workarounds say.
        {RENDER_CORE_FAMILY::LOOM_A, false, true},
        {RENDER_CORE_FAMILY::LOOM_B, false, true},
    };
    for (const auto& [family, asksForExpansion, expandsRoot] : cases)
    {
        SCOPED_TRACE(GetGenerationName(family));
        CTestTarget target(family);
        target.Set(WORKAROUND::EXPAND_DIV_SQRT_F64, asksForExpansion);
        const CPassBench bench(text);
        bench.shader->SetTarget(&target);
        ASSERT_TRUE(ExpandDoublePrecisionOpcodes(*bench.shader).Succeeded());

        CShaderInstructionList& list = bench.shader->GetMainList();
        ASSERT_TRUE(list.Expand().Succeeded());
        EXPECT_EQ(list.GetAt(0)->GetOpcode() == IL_OPCODE::SQRT_F64, !expandsRoot);
        size_t reciprocalRoots = 0;
        std::vector<uint32_t> origins;
        for (const CShaderInstruction* instruction : list.Instructions())
        {
            reciprocalRoots += instruction->GetOpcode() == IL_OPCODE::RSQ_F64;
            // Runs of one origin are entered once, so 5, 5, 5, 6, 6, 7 becomes 5, 6, 7. The list
            // therefore shows that new instructions inherit the origin of the one they replace and
            // keep its place in the order. END is not part of the text and is left out.
            if (instruction->GetOpcode() != IL_OPCODE::END &&
                (origins.empty() || origins.back() != instruction->GetILInstructionIndex()))
                origins.push_back(instruction->GetILInstructionIndex());
        }
        // The reciprocal root is expanded for every target, even where the plain root is kept.
        EXPECT_EQ(reciprocalRoots, 0u);
        EXPECT_EQ(origins, (std::vector<uint32_t>{5, 6, 7}));
        EXPECT_EQ(list.GetAt(list.GetCount() - 2)->GetOpcode(), IL_OPCODE::ADD_F64);
    }

    // Additions and multiplications need no expansion, so the code must come out unchanged.
    const CPassBench plain("ADD_F64 r0, v0, v1; MUL_F64 o0, r0, l(0, 0x40000000, 0, 0x40000000)");
    const std::string before = PrintIL(plain.shader->GetMainList());
    ASSERT_TRUE(ExpandDoublePrecisionOpcodes(*plain.shader).Succeeded());
    EXPECT_EQ(PrintIL(plain.shader->GetMainList()), before);
}

TEST(Printf, BecomesABoundedRecord)
{
    const CRefPtr<CShaderCompiler> compiler = MakeTestCompiler();
    const CRefPtr<CComputeShader> shader = MakeTestShader<CComputeShader>(*compiler);
    shader->DeclareTemporaryRegisters(8);
    ASSERT_TRUE(AssembleInto(*shader, "PRINTF r0.x, u0, r7:INT, r1:DOUBLE; STORE_RAW u1.x, l(0), r0.x; END").Succeeded());
    ASSERT_TRUE(SplitIntoFunctions(*shader).Succeeded() && ExpandPrintf(*shader).Succeeded());
    // The record takes 16 bytes: the number 7 of the first operand, the word 8, and two words of
    // r1. The atomic add reserves them before anything is written, and the end of the record is
    // then compared with the buffer size in c1.x. If it does not fit, -1 is written in its place,
    // provided four bytes are left, and r0.x reports -1.
    EXPECT_EQ(PrintIL(shader->GetFirstFunction()->GetInstructionList()), CanonicalIL(R"(
        ATOMIC_ADD_RETURN r9.x, u0.x, l(0), l(16); ADD_U32 r10.x, r9.x, l(16)
        IF_CMP_U32.le r10.x, c1.x
            STORE_RAW u0.x, r9.x, l(7); ADD_U32 r9.x, r9.x, l(4)
            STORE_RAW u0.x, r9.x, l(8); ADD_U32 r9.x, r9.x, l(4)
            STORE_RAW u0.xy, r9.x, r1; ADD_U32 r9.x, r9.x, l(8)
            MOV r0.x, l(0)
        ELSE
            ADD_U32 r10.x, r9.x, l(4)
            IF_CMP_U32.le r10.x, c1.x; STORE_RAW u0.x, r9.x, l(-1); END_IF
            MOV r0.x, l(-1)
        END_IF
        STORE_RAW u1.x, l(0), r0.x
    )"));

    // The counter that the reservation returns, the words written to the buffer and the result; the buffer holds 1024 bytes.
    const struct
    {
        uint32_t counter;
        size_t stores;
        uint32_t result;
    } reservations[] = {{4, 3, 0}, {1008, 3, 0}, {1012, 1, UINT32_MAX}, {1021, 0, UINT32_MAX}, {0x7FFFFFF8, 0, UINT32_MAX}};
    // A counter of 1008 ends exactly at 1024 and still fits. 1012 would end at 1028, but has room
    // for the -1, while 1021 has not even that. 0x7FFFFFF8 + 16 is 0x80000008, which a signed
    // comparison would take for negative and let through.
    for (const auto& [counter, stores, result] : reservations)
    {
        SILEnvironment environment;
        environment.constantRegisters[1] = SILValue::Splat(1024);
        // The same value answers every access, which is enough because only the atomic add returns
        // something the code uses.
        environment.respond = [counter](const SILAccess&) { return SILValue::Splat(counter); };
        const std::vector<SILAccess> effects = EvaluateIL(*shader, environment).effects;
        ASSERT_EQ(effects.size(), stores + 2) << counter; // the reservation, and the store of the result
        EXPECT_EQ(effects.back().values.at(1).bits[0], result) << counter;
    }

    const CPassBench vertex("PRINTF r0.x, u0, r7:INT");
    EXPECT_FALSE(vertex.Split().Succeeded() && ExpandPrintf(*vertex.shader).Succeeded());
}

TEST(Printf, StoresAStringByNumberAndAPointerThroughAnAddress)
{
    const CRefPtr<CShaderCompiler> compiler = MakeTestCompiler();
    const CRefPtr<CComputeShader> shader = MakeTestShader<CComputeShader>(*compiler);
    shader->DeclareTemporaryRegisters(8);
    shader->DeclarePointerRegister(0);
    ASSERT_TRUE(AssembleInto(*shader, "PRINTF r0.x, u0, r7:INT, r3:STRING, ptr0:POINTER(4); END").Succeeded());
    ASSERT_TRUE(SplitIntoFunctions(*shader).Succeeded() && ExpandPrintf(*shader).Succeeded());
    const std::string code = PrintIL(shader->GetFirstFunction()->GetInstructionList());
    // The 24 bytes are 4 for the first operand, 8 for the string and 12 for the pointer.
    EXPECT_TRUE(code.starts_with(CanonicalIL("ATOMIC_ADD_RETURN r9.x, u0.x, l(0), l(24)"))) << code;
    // A string is stored as the word 5 and its register number 3, not the contents of r3. The
    // pointer follows the word 6 and takes 8 bytes, written through ptr1, which the expansion adds
    // because only ptr0 was declared.
    const std::string arguments = CanonicalIL(R"(
        STORE_RAW u0.x, r9.x, l(5); ADD_U32 r9.x, r9.x, l(4)
        STORE_RAW u0.x, r9.x, l(3); ADD_U32 r9.x, r9.x, l(4)
        STORE_RAW u0.x, r9.x, l(6); ADD_U32 r9.x, r9.x, l(4)
        ADDRESS_OF ptr1, u0; ADD_PTR ptr1, ptr1, r9.x; STORE_PTR ptr1.x, ptr0, ptr0, l(1); ADD_U32 r9.x, r9.x, l(8)
    )");
    EXPECT_NE(code.find(arguments), std::string::npos) << code;
}

TEST(ReplaceSampling, LeavesLoadsAlone)
{
    // The replacement keeps the write mask, so r0.zw stay untouched.
    const CPassBench bench("SAMPLE r0.xy, v0, t0, s0; LOAD_TEXEL r1, v0, t0");
    ASSERT_TRUE(ReplaceSamplingWithConstant(*bench.shader).Succeeded());
    EXPECT_EQ(PrintIL(bench.shader->GetMainList()), CanonicalIL("MOV r0.xy, l(0.5); LOAD_TEXEL r1, v0, t0; END"));

    const CPassBench loads("LOAD_TEXEL r1, v0, t0; MOV o0, r1");
    const CShaderInstructionList* list = &loads.shader->GetMainList();
    ASSERT_TRUE(ReplaceSamplingWithConstant(*loads.shader).Succeeded());
    // The same address means that the pass did not swap in a new list when there was nothing to
    // replace.
    EXPECT_EQ(&loads.shader->GetMainList(), list);
}

std::string Store(uint32_t offset, const std::string& data)
{
    return "STORE_STRUCTURED u7.x, l(0), l(" + std::to_string(offset) + "), " + data + ";";
}

// A command starts with a counter increment on u7, then stores its number at offset 0 and, if
// given, its argument at offset 12 of the same element.
std::string Command(uint32_t number, const std::string& argument = "")
{
    return "COUNTER_INCREMENT r0.x, u7;" + Store(0, "l(" + std::to_string(number) + ")") +
           (argument.empty() ? "" : Store(12, argument));
}

CRefPtr<CPixelShader> Lowered(CShaderCompiler& compiler, std::string text, bool succeeds = true)
{
    // The four signature words go in front of the text, at offsets 76 to 88. Since each is
    // prepended, the last word is stored first.
    for (uint32_t word = 0; word < 4; ++word)
        text = Store(76 + 4 * word, "l(" + std::to_string(g_cExtensionSignature[word]) + ")") + text;
    const CRefPtr<CPixelShader> shader = MakeTestShader<CPixelShader>(compiler);
    shader->DeclareUAVStructured(7, 864, {});
    // The buffer is declared only for texts that read it, so that a declaration found later can be
    // traced to such a text.
    if (text.find("cb2") != std::string::npos)
        shader->DeclareConstantBufferUsed(2);
    EXPECT_TRUE(AssembleInto(*shader, text + "END").Succeeded() && SplitIntoFunctions(*shader).Succeeded());
    EXPECT_EQ(LowerShaderExtensions(compiler, *shader).Succeeded(), succeeds);
    return shader;
}

TEST(ShaderExtensions, OrdersAccessesFromTheLastSync)
{
    const CRefPtr<CShaderCompiler> compiler = MakeTestCompiler();
    const CRefPtr<CPixelShader> shader =
        Lowered(*compiler, "SYNC;" + Store(4, "l(3)") + Store(0, "l(1)") + "STORE_RAW u3.x, l(0), v0; STORE_RAW u4.x, l(0), v0;");
    // Only the first access after the SYNC gets the control bits. The SYNC and the stores to u7
    // disappear, and with them the declaration of the view.
    EXPECT_EQ(PrintIL(shader->GetFirstFunction()->GetInstructionList()),
              CanonicalIL("STORE_RAW u3.x, l(0), v0 control(16); STORE_RAW u4.x, l(0), v0"));
    EXPECT_FALSE(shader->GetViewDeclarations()->IsDeclared(7));
}

TEST(ShaderExtensions, JoinsPixelPhases)
{
    const CRefPtr<CShaderCompiler> compiler = MakeTestCompiler();
    // The argument 5 is what connects the phases: the first passes it with command 1005 and the
    // later one with 1004. The load at offset 60 becomes the read of the value that the first
    // phase handed over with command 1012.
    const std::string later = Command(1003) + Command(1004, "l(5)") + Command(1011) + "LOAD_STRUCTURED r1, l(0), l(60), u7;";
    // The returned shader is dropped at once, so the join below can rely only on what the compiler
    // kept.
    Lowered(*compiler, Command(1002) + Command(1005, "l(5)") + Command(1012, "v0"));
    const CRefPtr<CPixelShader> joined = Lowered(*compiler, later);
    // The earlier phase becomes the main function of the joined shader, and the one being compiled
    // follows as a separate phase function.
    ASSERT_EQ(joined->GetPhaseCount(), 2u);
    EXPECT_EQ(PrintIL(joined->GetFirstFunction()->GetInstructionList()), CanonicalIL("MOV pixel_phase_value0.x, v0"));
    EXPECT_EQ(PrintIL(joined->GetFunction(FUNCTION_LIST::PHASES, 0)->GetInstructionList()),
              CanonicalIL("MOV r1, pixel_phase_value0"));

    // A first phase that links to itself.
    Lowered(*compiler, Command(1002) + Command(1004, "l(5)") + Command(1005, "l(5)"));
    // Lowering the phase that links to itself still succeeds; the failure comes when a later phase
    // tries to join it.
    Lowered(*compiler, later, false);
}

TEST(ShaderExtensions, TheFirstPhaseRemainsItsOwnersAlone)
{
    const CRefPtr<CShaderCompiler> compiler = MakeTestCompiler();
    const CRefPtr<CPixelShader> first = Lowered(*compiler, Command(1002) + Command(1005, "l(5)") + "MOV r0, cb2[0];");
    // The caller holds the only reference, so the compiler cannot have kept this shader object
    // itself.
    EXPECT_EQ(first->ReferenceCount(), 1u);

    // The rest of its compile may push the buffer away, but the stored program still reads it.
    first->UnDeclareConstantBuffer(2);
    EXPECT_TRUE(Lowered(*compiler, Command(1003) + Command(1004, "l(5)"))->GetConstantBufferDeclarations()->IsDeclared(2));
}

TEST(ShaderExtensions, ThreadsStoreAndJoinPhasesInOneContext)
{
    const CRefPtr<CShaderCompiler> compiler = MakeTestCompiler();
    const auto storeAndJoin = [&] {
        for (int run = 0; run < 50; ++run)
        {
            // The returned shader is changed while the other thread may be joining the stored
            // phase, so the two must not share state. Each thread stores before it joins, so a
            // phase under 5 exists whichever thread stored last.
            Lowered(*compiler, Command(1002) + Command(1005, "l(5)"))->DeclareTemporaryRegisters(40);
            EXPECT_EQ(Lowered(*compiler, Command(1003) + Command(1004, "l(5)"))->GetPhaseCount(), 2u);
        }
    };
    std::thread other(storeAndJoin);
    storeAndJoin();
    // The thread uses the compiler and the lambda by reference, so it has to end before they go
    // out of scope.
    other.join();
}

} // namespace
} // namespace TARN::Test
