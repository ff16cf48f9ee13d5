// LoomC's memory-opcode answers on the product with 64-bit addresses and on another product, and its state-field reads as
// IR text at widths 8, 16 and 32 (in the listing form of alu_bench.h).
#include "ir/kinds/alu/alu_instruction_loom_c.h"
#include "tests/translate/simd/loom_a/alu_bench.h"
#include "tests/translate/simd/simd_loom_bench.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using Test::SAluBench;

/// LoomC with the first level's operand channels, so that a case checks the handler alone.
class CLoomC final : public CSimdTranslatorLoomC
{
public:
    using CSimdTranslatorLoomC::CSimdTranslatorLoomC;

    ErrorCode LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                CIRInstructionList& block) override
    {
        return CSimdTranslator::LoadSourceChannel(flags, il, source, channel, block);
    }
    ErrorCode LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination, uint32_t channel,
                                     CIRInstructionList& block) override
    {
        return CSimdTranslator::LoadDestinationChannel(flags, il, destination, channel, block);
    }
    ErrorCode WriteDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination, uint32_t valueChannel,
                                      uint32_t channel, CIRInstructionList& block) override
    {
        return CSimdTranslator::WriteDestinationChannel(flags, il, destination, valueChannel, channel, block);
    }
    bool BindSourceChannel(const CShaderInstruction&, uint32_t, uint32_t, CTemporary&, bool) override { return false; }
    bool TryBindOperandChannel(const CShaderInstruction&, uint32_t, uint32_t, CTemporary&) override { return false; }
};

/// A LoomC translator of one product at one program width, with the first level's operand channels.
struct SLoomCBench
{
    explicit SLoomCBench(uint32_t programWidth, PRODUCT_FAMILY product = PRODUCT_FAMILY::RIQ)
        : target(MakePlatform(RENDER_CORE_FAMILY::LOOM_C, product, 9), MakeAdapterInfo(RENDER_CORE_FAMILY::LOOM_C)),
          map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          stage(target.GetWorkarounds(), target.GetPlatform(), Test::SSimdBench::SimdWidth(programWidth), map),
          simd(target.GetWorkarounds(), target.GetPlatform(), Test::SSimdBench::SimdWidth(programWidth), SHADER_TYPE::PIXEL,
               &stage, map)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        EXPECT_TRUE(simd.Initialize().Succeeded());
        stage.shader = shader.Get();
    }

    /// The handler's status on the first instruction of the text.
    ErrorCode Run(ErrorCode (CSimdTranslatorLoomC::*handler)(const CShaderInstruction&, CIRInstructionList&), std::string_view il)
    {
        list = Test::Assemble(il);
        operands = OperandRegisters();
        ClearFailedCheck();
        const ErrorCode status = (simd.*handler)(*list->GetAt(0), block);
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        return status;
    }

    SAluBench::SOperandRegisters OperandRegisters()
    {
        SAluBench::SOperandRegisters names;
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                for (uint32_t source = 0; source < 4; ++source)
                    names.sources.insert("r" + std::to_string(map.GetSourceChannelRegister(source, channel, instance)));
                for (uint32_t element = 0; element < 8; ++element)
                    names.temporaries.insert("r" + std::to_string(map.GetFile1ElementRegister(element, channel, instance)));
            }
        return names;
    }

    /// Each instance's listing; the second after "second".
    std::string Listing() const
    {
        const std::string text = PrintInstructions(block);
        std::string listing = SAluBench::Canonical(text, 0, operands);
        if (map.GetInstanceCount() == 2)
            listing += "second\n" + SAluBench::Canonical(text, 1, operands);
        return listing;
    }

    CTestTarget target;
    CSimdRegisterMap map;
    Test::CLabelStage stage;
    CLoomC simd;
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CPixelShader> shader = MakeTestShader<CPixelShader>(target);
    CRefPtr<CShaderInstructionList> list;
    SAluBench::SOperandRegisters operands;
};

class LoomCOverrides : public testing::TestWithParam<uint32_t>
{
};

INSTANTIATE_TEST_SUITE_P(Widths, LoomCOverrides, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(LoomCOverrides, ReadTheStateFieldsOfThisGenerationThroughTheStateRegister)
{
    struct SCase
    {
        const char* il;
        const char* listing;
        /// The second instance of a 32-lane program shifts the state that the first one read.
        const char* second;
    };
    const SCase cases[] = {
        {"READ_STATE_FIELD_A r0.x", "READ_STATE_FIELD r0 = #0xc000\nSHR r1 = r0 #0xe\n", "SHR r0 = r1 #0xe\n"},
        {"READ_STATE_FIELD_B r0.y", "READ_STATE_FIELD r0 = #0x3000\nSHR r1 = r0 #0xc\n", "SHR r0 = r1 #0xc\n"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SLoomCBench bench(GetParam());
        ASSERT_TRUE(bench.Run(&CSimdTranslatorLoomC::TranslateLaneQuery, entry.il).Succeeded());
        const std::string one = entry.listing;
        EXPECT_EQ(bench.Listing(), GetParam() == 32 ? one + "second\n" + entry.second : one);
    }
    // The other state fields are read as on LoomA: one mask and shift into the destination.
    SLoomCBench bench(GetParam());
    ASSERT_TRUE(bench.Run(&CSimdTranslatorLoomC::TranslateLaneQuery, "READ_STATE_FIELD_C r0.x").Succeeded());
    const std::string one = "READ_STATE_FIELD r0 = #0xf00\nSHR r0 = r0 #0x8\n";
    EXPECT_EQ(bench.Listing(), GetParam() == 32 ? one + "second\n" + one : one);
}

TEST_P(LoomCOverrides, ClearTheFlushedDenormalModesThenSetTheRetainedOnes)
{
    using enum TARN_FLOAT_DENORM_MODE;
    struct SCase
    {
        TARN_FLOAT_DENORM_MODE single;
        TARN_FLOAT_DENORM_MODE dual;
        const char* listing;
    };
    const SCase cases[] = {
        {UNSPECIFIED, UNSPECIFIED, ""},
        {FLUSH_TO_ZERO, UNSPECIFIED, "CLEAR_DENORM_MODE = #0x2\n"},
        {UNSPECIFIED, RETAIN, "SET_DENORM_MODE = #0x4\n"},
        {FLUSH_TO_ZERO, FLUSH_TO_ZERO, "CLEAR_DENORM_MODE = #0x6\n"},
        {RETAIN, FLUSH_TO_ZERO, "CLEAR_DENORM_MODE = #0x4\nSET_DENORM_MODE = #0x2\n"},
    };
    for (const SCase& entry : cases)
    {
        SLoomCBench bench(GetParam());
        bench.shader->SetFloatDenormMode(TARN_FLOAT_PRECISION::SINGLE, entry.single);
        bench.shader->SetFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE, entry.dual);
        ASSERT_TRUE(bench.simd.EmitProgramSetupStatus(*bench.shader, bench.block).Succeeded());
        // Once for the whole program: the control register is the thread's.
        EXPECT_EQ(std::regex_replace(PrintInstructions(bench.block), std::regex(R"( \(\d+\) nomask)"), ""), entry.listing);
    }
}

TEST_P(LoomCOverrides, CompareIntoTheFlagThatTheConditionalOpensOn)
{
    SLoomCBench bench(GetParam());
    const uint32_t value = bench.map.GetSourceChannelRegister(0, 0, 0);
    ASSERT_TRUE(bench.simd.EmitCompareToSpecialRegister(IL_COMPARISON::EQUAL, IRRegister(value), IRImmediate(3u), bench.block)
                    .Succeeded());
    ASSERT_TRUE(bench.simd.EmitCompareToSpecialRegister(IL_COMPARISON::NONE, IRRegister(value), IRImmediate(4u), bench.block)
                    .Succeeded());
    // Each compare opens a conditional under a new condition label; a 32-lane program joins the flags of its instances.
    const std::map<uint32_t, std::string> listings = {
        {8, "CMP_U32 (8) f1 = r0 #0x3\nIF (8) = #0x2 #0x1 f1\nCMP_U32 (8) f1 = r0 #0x4\nIF (8) = #0x4 #0x3 f1\n"},
        {16, "CMP_U32 (16) f1 = r0:x2 #0x3\nIF (16) = #0x2 #0x1 f1\nCMP_U32 (16) f1 = r0:x2 #0x4\nIF (16) = #0x4 #0x3 f1\n"},
        {32, "CMP_U32 (16) f1 = r0:x2 #0x3\nCOMBINE_FLAGS (16) r3:x2 f1:x2 = f1 f2\nIF (32) = #0x2 #0x1 f1:x2\n"
             "CMP_U32 (16) f1 = r0:x2 #0x4\nCOMBINE_FLAGS (16) r4:x2 f1:x2 = f1 f2\nIF (32) = #0x4 #0x3 f1:x2\n"},
    };
    EXPECT_EQ(PrintInstructions(bench.block), listings.at(GetParam()));
}

TEST_P(LoomCOverrides, AddTheBindingRegisterToTheValueWidenedTo64Bits)
{
    SLoomCBench bench(GetParam());
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    CTemporary address(scope);
    CTemporary value(scope, {.components = 1});
    CTemporary scalar(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    CTemporary work(scope);
    address.AllocateRegisters();
    value.AllocateRegisters();
    const SOperandDescriptor binding{.binding = {}, .valueRegister = 7, .valueComponent = 3};
    ASSERT_TRUE(
        bench.simd
            .EmitSwizzledBinary339(COperandRef::InitWithSwizzleByte(address, 0x3), SOperandRecord(value), binding, scalar, work)
            .Succeeded());
    // The value widened into the work pair of the destination's channels only, then the binding's address added: the one
    // value at the binding register's element, which every lane takes.
    const std::map<uint32_t, std::string> expected = {
        {8, "U32_TO_U64 (8) r9:x2 = r4\nADD_U64 (8) r13:x2 = r7.3 r9:x2\n"},
        {16, "U32_TO_U64 (16) r14:x4 = r8:x2\nADD_U64 (16) r22:x4 = r7.3 r14:x4\n"},
        {32, "U32_TO_U64 (16) r28:x4 = r16:x2\nU32_TO_U64 (16) g2 r36:x4 = r18:x2\n"
             "ADD_U64 (16) r44:x4 = r7.3 r28:x4\nADD_U64 (16) g2 r52:x4 = r7.3 r36:x4\n"},
    };
    EXPECT_EQ(PrintInstructions(bench.block), expected.at(GetParam()));
}

TEST(LoomCMemoryOpcodes, TakeTheWideAddressFormsForRawViewsInRegistersOnRiqOnly)
{
    using enum IL_OPCODE;
    const auto raw = static_cast<uint32_t>(MEMORY_ACCESS_CLASS::RAW);
    const auto structured = static_cast<uint32_t>(MEMORY_ACCESS_CLASS::STRUCTURED);
    SLoomCBench riq(16);
    SLoomCBench other(16, PRODUCT_FAMILY::ZUL);

    const std::pair<IL_OPCODE, IR_OPCODE> atomics[] = {
        {ATOMIC_AND, IR_OPCODE::ATOMIC_AND_ADDR64},         {ATOMIC_OR, IR_OPCODE::ATOMIC_OR_ADDR64},
        {ATOMIC_XOR, IR_OPCODE::ATOMIC_XOR_ADDR64},         {ATOMIC_CMP_STORE, IR_OPCODE::ATOMIC_CMP_STORE_ADDR64},
        {ATOMIC_ADD, IR_OPCODE::ATOMIC_ADD_ADDR64},         {ATOMIC_MAX_I32, IR_OPCODE::ATOMIC_MAX_ADDR64_I32},
        {ATOMIC_MIN_I32, IR_OPCODE::ATOMIC_MIN_ADDR64_I32}, {ATOMIC_MAX_U32, IR_OPCODE::ATOMIC_MAX_ADDR64_U32},
        {ATOMIC_MIN_U32, IR_OPCODE::ATOMIC_MIN_ADDR64_U32},
    };
    for (const auto& [il, ir] : atomics)
    {
        EXPECT_EQ(riq.simd.GetAtomicOpcode(il, raw, 0, true), ir) << static_cast<uint32_t>(il);
        EXPECT_EQ(riq.simd.GetAtomicOpcode(il, raw, 0, false), GetAtomicOpcodeLoomA(il, MEMORY_ACCESS_CLASS::RAW, 0));
        EXPECT_EQ(other.simd.GetAtomicOpcode(il, raw, 0, true), GetAtomicOpcodeLoomA(il, MEMORY_ACCESS_CLASS::RAW, 0));
        EXPECT_EQ(riq.simd.GetAtomicOpcode(il, structured, 0, true),
                  GetAtomicOpcodeLoomA(il, MEMORY_ACCESS_CLASS::STRUCTURED, 0));
    }
    const std::pair<IL_OPCODE, IR_OPCODE> withResult[] = {
        {ATOMIC_ADD_RETURN, IR_OPCODE::ATOMIC_ADD_RETURN_ADDR64},
        {ATOMIC_DEC_RETURN, IR_OPCODE::ATOMIC_DEC_RETURN_ADDR64},
        {ATOMIC_AND_RETURN, IR_OPCODE::ATOMIC_AND_RETURN_ADDR64},
        {ATOMIC_OR_RETURN, IR_OPCODE::ATOMIC_OR_RETURN_ADDR64},
        {ATOMIC_XOR_RETURN, IR_OPCODE::ATOMIC_XOR_RETURN_ADDR64},
        {ATOMIC_EXCHANGE_RETURN, IR_OPCODE::ATOMIC_EXCHANGE_RETURN_ADDR64},
        {ATOMIC_CMP_EXCHANGE_RETURN, IR_OPCODE::ATOMIC_CMP_EXCHANGE_RETURN_ADDR64},
        {ATOMIC_MAX_RETURN_I32, IR_OPCODE::ATOMIC_MAX_RETURN_ADDR64_I32},
        {ATOMIC_MIN_RETURN_I32, IR_OPCODE::ATOMIC_MIN_RETURN_ADDR64_I32},
        {ATOMIC_MAX_RETURN_U32, IR_OPCODE::ATOMIC_MAX_RETURN_ADDR64_U32},
        {ATOMIC_MIN_RETURN_U32, IR_OPCODE::ATOMIC_MIN_RETURN_ADDR64_U32},
    };
    for (const auto& [il, ir] : withResult)
    {
        EXPECT_EQ(riq.simd.GetAtomicWithResultOpcode(il, raw, 0, true), ir) << static_cast<uint32_t>(il);
        EXPECT_EQ(other.simd.GetAtomicWithResultOpcode(il, raw, 0, true),
                  GetAtomicWithResultOpcodeLoomA(il, MEMORY_ACCESS_CLASS::RAW, 0));
    }
    // A per-sample atomic has no 64-bit form: none, rather than LoomA's.
    EXPECT_EQ(riq.simd.GetAtomicWithResultOpcode(ATOMIC_ADD_RETURN_MS, raw, 0, true), IR_OPCODE::NONE);
    EXPECT_EQ(riq.simd.GetAtomicOpcode(ATOMIC_MAX_F32, raw, 0, true), IR_OPCODE::NONE);

    struct SBufferCase
    {
        IL_REGISTER_TYPE file;
        IL_OPCODE il;
        IR_OPCODE wide;
    };
    const SBufferCase buffers[] = {
        {IL_REGISTER_TYPE::RESOURCE, LOAD_RAW, IR_OPCODE::LOAD_RESOURCE_ADDR64},
        {IL_REGISTER_TYPE::RESOURCE, LOAD_STRUCTURED, IR_OPCODE::LOAD_RESOURCE_ADDR64},
        {IL_REGISTER_TYPE::UAV, LOAD_RAW, IR_OPCODE::LOAD_ADDR64},
        {IL_REGISTER_TYPE::UAV, LOAD_STRUCTURED, IR_OPCODE::LOAD_ADDR64},
        {IL_REGISTER_TYPE::UAV, STORE_RAW, IR_OPCODE::STORE_ADDR64},
        {IL_REGISTER_TYPE::UAV, STORE_STRUCTURED, IR_OPCODE::STORE_ADDR64},
        // Shared memory and resource stores keep LoomA's answer.
        {IL_REGISTER_TYPE::SHARED_MEMORY, LOAD_RAW, IR_OPCODE::LOAD_SHARED},
        {IL_REGISTER_TYPE::CONSTANT_BUFFER, LOAD_RAW, IR_OPCODE::LOAD_RAW},
    };
    for (const SBufferCase& entry : buffers)
    {
        EXPECT_EQ(riq.simd.GetBufferAccessOpcode(entry.file, entry.il, true), entry.wide) << static_cast<uint32_t>(entry.il);
        EXPECT_EQ(other.simd.GetBufferAccessOpcode(entry.file, entry.il, false),
                  GetBufferAccessOpcodeLoomA(entry.file, entry.il, false));
    }
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

/// The instructions of the block whose listing starts with `opcode`.
std::vector<const CIRInstruction*> Made(const CIRInstructionList& block, std::string_view opcode)
{
    std::vector<const CIRInstruction*> made;
    for (const CIRInstruction& instruction : block)
        if (const std::string line = PrintInstruction(instruction); line.starts_with(std::string(opcode) + " "))
            made.push_back(&instruction);
    return made;
}

TEST_P(LoomCOverrides, RefineTheCorrectlyRoundedFloatDivideAndSquareRootEightLanesAtATime)
{
    // Each eight lanes of each written channel: the estimate, under its flag the seven steps (the last in the program's
    // own rounding), with the accumulators that carry each step's extra precision.
    struct SCase
    {
        const char* il;
        const char* estimate;
        uint32_t channels;
        std::vector<SMacroStepSelectors> selectors;
        const char* listing; ///< at SIMD8
    };
    using S = SMacroStepSelectors;
    const SCase cases[] = {
        {"DIV_IEEE_F32 r0.x, r1.x, r2.x",
         "DIV_ESTIMATE",
         1,
         {S{1, {8, 8, 0}}, S{2, {8, 8, 0}}, S{3, {0, 2, 0}}, S{4, {8, 8, 1}}, S{5, {1, 4, 3}}, S{6, {8, 8, 5}}, S{8, {5, 6, 3}}},
         "MOV r0 = #0\nMOV r1 = #0x3f800000\nSAVE_CONTROL_REGISTER nomask r2 =\nSAVE_CONTROL_REGISTER nomask r2 =\n"
         "SET_ROUNDING_RTE =\nDIV_ESTIMATE r3 f0 = r4 r5\nIF = #0x2 #0x1 f0\nMAD_MACRO_STEP r6 = r0 r4 r3\n"
         "MAD_MACRO_STEP r7 = r1 -r5 r3\nMAD_MACRO_STEP r8 = r3 r7 r3\nMAD_MACRO_STEP r9 = r4 -r5 r6\n"
         "MAD_MACRO_STEP r6 = r6 r9 r8\nMAD_MACRO_STEP r10 = r4 -r5 r6\nRESTORE_CONTROL_REGISTER nomask = r2\n"
         "MAD_MACRO_STEP r3 = r6 r10 r8\nLABEL (0) = #0x2\nLABEL (0) = #0x1\nEND_IF = #0x3\nLABEL (0) = #0x3\n"
         "RESTORE_CONTROL_REGISTER nomask = r2\n"},
        // The source's negation applies to the radicand, and the saturation to the result.
        {"SQRT_IEEE_F32.sat r0.x, -r1.x",
         "RSQ_ESTIMATE",
         1,
         {S{1, {8, 8, 0}}, S{2, {8, 8, 0}}, S{3, {8, 2, 1}}, S{4, {1, 3, 1}}, S{5, {2, 3, 2}}, S{6, {8, 5, 5}}, S{8, {5, 4, 6}}},
         "MOV r0 = #0\nMOV r1 = #0x3f000000\nSAVE_CONTROL_REGISTER nomask r2 =\nSAVE_CONTROL_REGISTER nomask r2 =\n"
         "SET_ROUNDING_RTE =\nRSQ_ESTIMATE r3 f0 = r4\nIF = #0x2 #0x1 f0\nMAD_MACRO_STEP r5 = r0 r1 r3\n"
         "MAD_MACRO_STEP r6 = r0 r4 r3\nMAD_MACRO_STEP r7 = r1 -r6 r5\nMAD_MACRO_STEP r5 = r5 r7 r5\n"
         "MAD_MACRO_STEP r8 = r6 r7 r6\nMAD_MACRO_STEP r7 = r4 -r8 r8\nRESTORE_CONTROL_REGISTER nomask = r2\n"
         "MAD_MACRO_STEP r3 = r8 r5 r7\nLABEL (0) = #0x2\nLABEL (0) = #0x1\nEND_IF = #0x3\nLABEL (0) = #0x3\n"
         "RESTORE_CONTROL_REGISTER nomask = r2\nMOV r3:sat = r3\n"},
        {"SQRT_IEEE_F32 r0.xz, r1", "RSQ_ESTIMATE", 2, {}, nullptr},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SLoomCBench bench(GetParam());
        bench.list = TARN::Test::Assemble(test.il);
        bench.operands = bench.OperandRegisters();
        ASSERT_TRUE(bench.simd.TranslateInstruction(0, *bench.list, bench.block).Succeeded());
        const uint32_t pieces = GetParam() / 8 * test.channels;
        const std::vector<const CIRInstruction*> estimates = Made(bench.block, test.estimate);
        const std::vector<const CIRInstruction*> steps = Made(bench.block, "MAD_MACRO_STEP");
        ASSERT_EQ(estimates.size(), pieces);
        ASSERT_EQ(steps.size(), 7 * pieces);
        EXPECT_EQ(Made(bench.block, "IF").size(), pieces);
        EXPECT_EQ(Made(bench.block, "RESTORE_CONTROL_REGISTER").size(), 2 * pieces);
        for (const CIRInstruction* made : estimates)
            EXPECT_EQ(made->Width(), 8u);
        for (uint32_t step = 0; step < steps.size(); ++step)
        {
            EXPECT_EQ(steps[step]->Width(), 8u);
            if (test.selectors.empty())
                continue;
            const SMacroStepSelectors expected = test.selectors[step % 7];
            const SMacroStepSelectors made = static_cast<const CIRAluInstructionLoomC&>(*steps[step]).GetMacroStepSelectors();
            EXPECT_EQ(made.destination, expected.destination) << step;
            for (uint32_t source = 0; source < 3; ++source)
                EXPECT_EQ(made.sources[source], expected.sources[source]) << step;
        }
        if (GetParam() == 8 && test.listing)
        {
            EXPECT_EQ(bench.Listing(), test.listing);
        }
        // A negated operand is negated before the sequence (the listing leaves out the moves into source registers).
        EXPECT_EQ(PrintInstructions(bench.block).find("= -r") != std::string::npos,
                  std::string_view(test.il).find(", -") != std::string_view::npos);
    }
}

TEST_P(LoomCOverrides, RefineTheDoubleQuotientReciprocalAndRootInOneMacroForEachPair)
{
    struct SCase
    {
        const char* il;
        const char* listing; ///< at SIMD8
    };
    const SCase cases[] = {
        // The divisor's sign goes on the quotient.
        {"DIV_F64 r0.xy, r1.xy, -r2.xy",
         "PAIR_JOIN r0 = r1 r2\nCOPY r3 = r4\nCOPY r5 = r6\nPAIR_JOIN r7 = r3 r5\nMOV_IMM_PAIR r8 = #0 #0\n"
         "MOV_IMM_PAIR r9 = #0 #0x3ff00000\nDIV_MACRO_F64 r10 r11 r12 r13 r14 r15 r16 f0 = r0 r7 r8 r9\n"
         "MOV_F64 r10 = -r10\nPAIR_SPLIT r17 r18 = r10\n"},
        // 1.0 divided by the source; a source that reads one pair into both copies the result up.
        {"RCP_F64 r0, r1.xyxy",
         "PAIR_JOIN r0 = r1 r2\nMOV_IMM_PAIR r3 = #0 #0\nMOV_IMM_PAIR r4 = #0 #0x3ff00000\n"
         "DIV_MACRO_F64 r5 r6 r7 r8 r9 r10 r11 f0 = r4 r0 r3 r4\nPAIR_SPLIT r12 r13 = r5\nCOPY r14 = r12\nCOPY r15 = r13\n"},
        // The absolute value of the radicand.
        {"SQRT_F64 r0.zw, |r1.xyzw|",
         "PAIR_JOIN r0 = r1 r2\nMOV_F64 r0 = |r0|\nMOV_IMM_PAIR r3 = #0 #0\nMOV_IMM_PAIR r4 = #0 #0x3ff00000\n"
         "MOV_IMM_PAIR r5 = #0 #0x3fe00000\nSQRT_MACRO_F64 r6 r7 r8 r9 r10 r11 f0 = r0 r3 r4 r5\nPAIR_SPLIT r12 r13 = r6\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SLoomCBench bench(GetParam());
        bench.list = TARN::Test::Assemble(test.il);
        bench.operands = bench.OperandRegisters();
        ASSERT_TRUE(bench.simd.TranslateInstruction(0, *bench.list, bench.block).Succeeded());
        if (GetParam() == 8)
        {
            EXPECT_EQ(bench.Listing(), test.listing);
        }
        // The macro takes the whole width of the program: its lowering works eight lanes at a time itself.
        for (const char* macro : {"DIV_MACRO_F64", "SQRT_MACRO_F64"})
            for (const CIRInstruction* made : Made(bench.block, macro))
                EXPECT_EQ(made->Width(), GetParam() == 8 ? 8u : 16u);
        EXPECT_EQ(Made(bench.block, "DIV_MACRO_F64").size() + Made(bench.block, "SQRT_MACRO_F64").size(),
                  GetParam() == 32 ? 2u : 1u);
    }
}

} // namespace
} // namespace TARN
