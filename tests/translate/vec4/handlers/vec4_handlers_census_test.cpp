// Every IL opcode through the first vec4 level, on every family, at both vec4 widths, plain and predicated with a partial
// write; and through the class that the factory makes for each family. An opcode that a level serves gives IR whose
// operands hold up and which lowers to machine code (the newest core has none of its own); one that a generation class
// serves reaches it; any other fails with a recorded reason and, but where the newest core's factories refuse midway,
// without IR.
#include "compiler/shader/stages/vertex_shader.h"
#include "il/opcode_properties.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_names.h"
#include "tests/translate/vec4/vec4_handler_bench.h"
#include "tests/translate/vec4/vec4_loom_a_bench.h"
#include "tests/translate/vec4/vec4_lowering_bench.h"

#include <set>
#include <span>

namespace TARN
{
namespace
{

using TARN::Test::CVec4HandlerBench;
using enum RENDER_CORE_FAMILY;

/// The operands that hold up: registers that the map has numbered, and flags in flag registers.
void ExpectSoundOperands(const CIRInstructionList& block, CVec4RegisterMap& map)
{
    const uint32_t end = map.GetTranslatedRegisterEnd();
    const std::set<uint32_t> flags = {map.GetFlagRegister(0), map.GetFlagRegister(1), map.GetFlagRegister(2)};
    for (const CIRInstruction& instruction : block)
    {
        SCOPED_TRACE(static_cast<uint32_t>(instruction.Opcode()));
        for (const SIROperand& operand : instruction.DestinationSlots())
            EXPECT_LT(operand.Register(), end);
        for (const SIROperand& operand : instruction.SourceSlots())
        {
            if (!operand.IsImmediate() && operand.IsPresent())
            {
                EXPECT_LT(operand.Register(), end);
            }
        }
        // The selects read their choice from a flag.
        const bool readsFlag = instruction.IsPredicated() || instruction.Opcode() == IR_OPCODE::VEC4_SELECT ||
                               instruction.Opcode() == IR_OPCODE::VEC4_SELECT_F64;
        if (instruction.Kind() == IR_KIND::VEC4_ALU)
        {
            EXPECT_EQ(instruction.GetFlagSourceCount(), readsFlag ? 1u : 0u);
            if (readsFlag)
            {
                EXPECT_TRUE(flags.contains(instruction.FlagSource().Register()));
            }
        }
        if (instruction.Kind() == IR_KIND::VEC4_COMPARE)
        {
            EXPECT_TRUE(flags.contains(instruction.FlagDestination().Register()));
        }
    }
}

enum class OUTCOME
{
    IR,
    HIGHER_LEVEL,
    REFUSED,
};

/// A register token of the file.
template <class Token>
Token RegisterToken(uint32_t number, IL_REGISTER_TYPE type)
{
    Token token;
    token.number = number;
    token.type = type;
    return token;
}

/// An instruction of the opcode on temporaries; the sample-count query reads a resource.
void Fill(CShaderInstruction& il, IL_OPCODE opcode, bool isPredicated)
{
    using Destination = SShaderDestinationRegisterToken;
    using Source = SShaderSourceRegisterToken;
    il.GetHeader().opcode = opcode;
    il.GetHeader().comparison = IL_COMPARISON::LESS;
    il.GetHeader().zeroTest = IL_ZERO_TEST::NON_ZERO;
    for (uint32_t destination = 0; destination < 2; ++destination)
    {
        Destination token = RegisterToken<Destination>(3 + destination, IL_REGISTER_TYPE::TEMPORARY);
        token.writeMask = isPredicated ? SHADER_MASK::XY : SHADER_MASK::XYZW;
        il.SetDestinationRegister(destination, token);
    }
    for (uint32_t source = 0; source < 4; ++source)
        il.SetSourceRegister(source, RegisterToken<Source>(1 + source, IL_REGISTER_TYPE::TEMPORARY));
    if (opcode == IL_OPCODE::SAMPLE_COUNT_F32 || opcode == IL_OPCODE::SAMPLE_COUNT_U32)
        il.SetSourceRegister(0, RegisterToken<Source>(0, IL_REGISTER_TYPE::RESOURCE));
    il.GetHeader().predicated = isPredicated;
    if (isPredicated)
    {
        Source predicate = RegisterToken<Source>(0, IL_REGISTER_TYPE::PREDICATE);
        predicate.swizzle = 0x55;
        il.SetPredicateRegister(predicate);
    }
}

/// The opcodes that only the LoomA generation class dispatches, with the handler that it sends them to.
const std::pair<IL_OPCODE, CVec4Translator::Handler> g_cLoomAOnly[] = {
    {IL_OPCODE::F32_TO_F16_RTZ, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::F32_TO_F16, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::F32_TO_F16_RTP, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::F32_TO_F16_RTN, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::F16_TO_F32, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::FIRST_BIT_HIGH_U32, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::FIRST_BIT_LOW, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::FIRST_BIT_HIGH_I32, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::COUNT_BITS, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::REVERSE_BITS, &CVec4Translator::TranslateUnaryGroup},
    {IL_OPCODE::SHL_I32, &CVec4Translator::TranslateBinaryGroup},
    {IL_OPCODE::ASR_I32, &CVec4Translator::TranslateBinaryGroup},
    {IL_OPCODE::ADD_CARRY_U32, &CVec4Translator::TranslateTwoResultGroup},
    {IL_OPCODE::SUB_BORROW_U32, &CVec4Translator::TranslateTwoResultGroup},
};

/// The outcome of one opcode on `bench`, fresh; IR is checked on the way. `handler`, when given, is called in place of the
/// dispatcher.
template <class Bench>
OUTCOME TranslateOn(Bench& bench, IL_OPCODE opcode, bool isPredicated, CVec4Translator::Handler handler = nullptr)
{
    const RENDER_CORE_FAMILY family = bench.target.GetPlatform().renderCoreFamily;
    const CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(bench.target);
    bench.stage.shader = shader.Get();
    // The ends of structures need their beginnings, and a default its switch.
    EXPECT_TRUE(bench.vec4.GetConstructKinds().Push(CONSTRUCT_KIND::LOOP));
    EXPECT_TRUE(bench.stage.PushLoopLabels().Succeeded());
    EXPECT_TRUE(bench.stage.PushBranchLabel().Succeeded());
    const CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(SHADER_VERSION_TYPE::VERSION_4);
    for (const IL_OPCODE opening : {IL_OPCODE::WHILE, IL_OPCODE::COUNTED_LOOP, IL_OPCODE::SWITCH, opcode})
    {
        CShaderInstruction* il = nullptr;
        EXPECT_TRUE(list->NewInstruction(il).Succeeded());
        Fill(*il, opening, isPredicated);
    }
    // The generation class refuses the loop openings until its loop handlers exist; they only set the scene.
    constexpr bool logs = requires
    {
        bench.vec4.log;
    };
    for (uint32_t opening = 0; opening < 3; ++opening)
    {
        const ErrorCode opened = bench.vec4.TranslateInstruction(opening, *list, bench.block);
        // The newest core makes none of the instructions of the class's switch.
        if (logs || (opening == 2 && family != RENDER_CORE_FAMILY::NEWEST))
        {
            EXPECT_TRUE(opened.Succeeded());
        }
    }
    if constexpr (logs)
        bench.vec4.log.clear();
    bench.block.Clear();

    ClearFailedCheck();
    const ErrorCode status =
        handler ? (bench.vec4.*handler)(*list->GetAt(3), bench.block) : bench.vec4.TranslateInstruction(3, *list, bench.block);
    if (!status.Succeeded())
    {
        EXPECT_EQ(status.word, ErrorCode::ERROR_FLAG);
        if constexpr (g_cRecordsFailedChecks)
        {
            EXPECT_NE(GetFirstFailedCheck().file, nullptr) << "refused without a reason";
        }
        return OUTCOME::REFUSED;
    }
    ExpectSoundOperands(bench.block, bench.map);
    bool hadLog = false;
    if constexpr (logs)
        hadLog = !bench.vec4.log.empty();
    // And every instruction lowers, once it has native registers; the newest core has no machine code of its own.
    if (family == RENDER_CORE_FAMILY::NEWEST)
        return hadLog ? OUTCOME::HIGHER_LEVEL : OUTCOME::IR;
    TARN::Test::GiveNativeRegisters(bench.block);
    CIRBench lowering(family);
    lowering.kernelKind = bench.width == 8 ? BENCH_KERNEL::VEC4 : BENCH_KERNEL::VEC4_HALF_REGISTERS;
    const std::string listing = TARN::Test::LowerVec4Block(bench.block, lowering);
    EXPECT_EQ(listing.find("status"), std::string::npos) << listing;
    return hadLog ? OUTCOME::HIGHER_LEVEL : OUTCOME::IR;
}

class Vec4Census : public testing::TestWithParam<std::tuple<RENDER_CORE_FAMILY, uint32_t, bool>>
{
protected:
    OUTCOME Translate(IL_OPCODE opcode, CVec4Translator::Handler handler = nullptr)
    {
        const auto [family, width, isPredicated] = GetParam();
        CVec4HandlerBench bench(family, 1, width);
        const OUTCOME outcome = TranslateOn(bench, opcode, isPredicated, handler);
        // A handler that the newest core's factories refuse midway leaves its loads behind, which the failed compile drops.
        if (outcome == OUTCOME::REFUSED && family != NEWEST)
        {
            EXPECT_TRUE(bench.block.IsEmpty());
        }
        return outcome;
    }
};

INSTANTIATE_TEST_SUITE_P(FamiliesWidthsAndPredication, Vec4Census,
                         testing::Combine(testing::Values(LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST), testing::Values(4u, 8u),
                                          testing::Bool()));

TEST_P(Vec4Census, EveryOpcodeGivesSoundIRReachesItsGenerationOrIsRefused)
{
    // What the generation classes give: conditionals and loop tests, the other loop forms, sampling and buffer
    // loads, the sample position, and the math functions.
    using enum IL_OPCODE;
    const std::set<IL_OPCODE> higherLevel = {IF_CMP_F32,
                                             IF_CMP_I32,
                                             IF_CMP_U32,
                                             IF,
                                             CONTINUE_IF,
                                             BREAK_IF,
                                             BREAK_CMP_F32,
                                             UNTIL,
                                             END_IF,
                                             LOAD_TEXEL,
                                             SAMPLE_GRAD,
                                             SAMPLE_LOD,
                                             SAMPLE_CMP_LOD_ZERO,
                                             SAMPLE_CMP_LOD,
                                             SAMPLE_PROJ_LOD,
                                             SAMPLE_PROJ_CMP_LOD,
                                             RESOURCE_SIZE_F32,
                                             RESOURCE_SIZE_U32,
                                             RESOURCE_SIZE_RCP_F32,
                                             SAMPLE_POSITION,
                                             LOAD_TEXEL_MS,
                                             GATHER4,
                                             BUFFER_SIZE,
                                             SAMPLE_GRAD_CMP,
                                             LOAD_RAW,
                                             LOAD_STRUCTURED,
                                             GATHER4_CMP,
                                             GATHER4_OFFSET,
                                             GATHER4_OFFSET_CMP,
                                             RESOURCE_SIZE_MS_U32,
                                             WHILE,
                                             END_WHILE,
                                             COUNTED_LOOP,
                                             END_COUNTED_LOOP};
    std::set<IL_OPCODE> expectedHigher = higherLevel;
    for (const IL_OPCODE math : {COS_F32, EXP2_F32, EXP_E_F32, LOG2_F32, LOG_E_F32, RCP_F32, RSQ_F32, SIN_F32, SQRT_F32,
                                 SINCOS_F32, COS_SIN_F32, DIV_F32, POW_F32, DIVREM_I32, DIVREM_U32, TAN_F32})
        expectedHigher.insert(math);

    std::set<uint32_t> built;
    std::set<uint32_t> higher;
    for (uint32_t number = 0; number < g_cILOpcodeCount; ++number)
    {
        const auto opcode = static_cast<IL_OPCODE>(number);
        SCOPED_TRACE(number);
        switch (Translate(opcode))
        {
        case OUTCOME::IR: built.insert(number); break;
        case OUTCOME::HIGHER_LEVEL: higher.insert(number); break;
        case OUTCOME::REFUSED: break;
        }
    }
    std::set<uint32_t> expectedHigherNumbers;
    for (const IL_OPCODE opcode : expectedHigher)
        expectedHigherNumbers.insert(static_cast<uint32_t>(opcode));
    EXPECT_EQ(higher, expectedHigherNumbers);
    // The first level's own handlers serve the other 78 opcodes of its dispatcher; the end of the program gives nothing,
    // and so do the three probe markers in a shader that is not measured. The newest core has no data-movement
    // instructions, which all but the flow handlers make.
    const auto family = std::get<RENDER_CORE_FAMILY>(GetParam());
    if (family == NEWEST)
    {
        std::set<uint32_t> flow;
        for (const IL_OPCODE opcode : {ELSE, LOOP, END_LOOP, CONTINUE, BREAK, CALL, LABEL, RETURN, SWITCH, DEFAULT, DO, END,
                                       PROBE_STORE_TIME, PROBE_ACCUMULATE_TIME, PROBE_AUX_TIME})
            flow.insert(static_cast<uint32_t>(opcode));
        EXPECT_EQ(built, flow);
    }
    else
    {
        EXPECT_EQ(built.size(), 82u);
    }

    for (const auto& [opcode, handler] : g_cLoomAOnly)
    {
        SCOPED_TRACE(static_cast<uint32_t>(opcode));
        EXPECT_EQ(Translate(opcode, handler), family == NEWEST ? OUTCOME::REFUSED : OUTCOME::IR);
    }
}

class Vec4LoomACensus : public testing::TestWithParam<std::tuple<uint32_t, bool>>
{
};

INSTANTIATE_TEST_SUITE_P(WidthsAndPredication, Vec4LoomACensus, testing::Combine(testing::Values(4u, 8u), testing::Bool()));

TEST_P(Vec4LoomACensus, EveryOpcodeThroughTheLoomAClassGivesSoundIROrIsRefused)
{
    const auto [width, isPredicated] = GetParam();
    std::set<uint32_t> built;
    for (uint32_t number = 0; number < g_cILOpcodeCount; ++number)
    {
        SCOPED_TRACE(number);
        TARN::Test::CLoomAHandlerBench bench(CLIENT::D3D10, 1, LOOM_A, width);
        if (TranslateOn(bench, static_cast<IL_OPCODE>(number), isPredicated) == OUTCOME::IR)
            built.insert(number);
    }
    // The class's own opcodes: 64-bit floats, the swap and bit fields, the interface bodies, arrays in memory, the
    // masked byte-difference sum, the colour conversions and the sample position. The call through an interface needs a
    // declared interface, the buffer loads and the sampling messages a resource, which the census's instructions do not
    // give.
    using enum IL_OPCODE;
    const IL_OPCODE own[] = {MOV_F64,
                             SELECT_F64,
                             SWAP_IF,
                             ADD_F64,
                             MUL_F64,
                             MAD_F64,
                             DIV_F64,
                             RCP_F64,
                             MIN_F64,
                             MAX_F64,
                             BITFIELD_EXTRACT_U32,
                             BITFIELD_EXTRACT_I32,
                             BITFIELD_INSERT,
                             F64_TO_F32,
                             F64_TO_U32,
                             F64_TO_I32,
                             F32_TO_F64,
                             U32_TO_F64,
                             I32_TO_F64,
                             CMP_F64,
                             LABEL_BODY,
                             RETURN_BODY,
                             SAMPLE_POSITION,
                             LOAD_TEMP_ARRAY,
                             STORE_TEMP_ARRAY,
                             MASKED_SAD,
                             RGB_TO_YCBCR,
                             YCBCR_TO_RGB};
    // The class's flow tests and loops, its math functions and the resource queries that need no resource of their own.
    const IL_OPCODE groups[] = {IF_CMP_F32,
                                IF_CMP_I32,
                                IF_CMP_U32,
                                IF,
                                CONTINUE_IF,
                                BREAK_IF,
                                BREAK_CMP_F32,
                                UNTIL,
                                WHILE,
                                END_WHILE,
                                COUNTED_LOOP,
                                END_COUNTED_LOOP,
                                COS_F32,
                                EXP2_F32,
                                EXP_E_F32,
                                LOG2_F32,
                                LOG_E_F32,
                                RCP_F32,
                                RSQ_F32,
                                SIN_F32,
                                SQRT_F32,
                                SINCOS_F32,
                                COS_SIN_F32,
                                DIV_F32,
                                POW_F32,
                                DIVREM_I32,
                                DIVREM_U32,
                                TAN_F32,
                                RESOURCE_SIZE_F32,
                                RESOURCE_SIZE_U32,
                                BUFFER_SIZE,
                                RESOURCE_SIZE_MS_U32};
    for (const auto& opcodes : {std::span<const IL_OPCODE>(own), std::span<const IL_OPCODE>(groups)})
        for (const IL_OPCODE opcode : opcodes)
            EXPECT_TRUE(built.contains(static_cast<uint32_t>(opcode))) << static_cast<uint32_t>(opcode);
    for (const IL_OPCODE opcode : {CALL_INTERFACE, RETURN_BODY_IF, LOAD_RAW, LOAD_STRUCTURED, SAMPLE_LOD})
        EXPECT_FALSE(built.contains(static_cast<uint32_t>(opcode))) << static_cast<uint32_t>(opcode);
    // The first level's 82 (its probe markers among them), END_IF, whose end of a block this class gives, the 14 that only
    // this class routes to the first level's groups, and the class's own handlers.
    EXPECT_TRUE(built.contains(static_cast<uint32_t>(END_IF)));
    EXPECT_EQ(built.size(), 82u + 1u + std::size(g_cLoomAOnly) + std::size(own) + std::size(groups));
}

/// The class that the factory makes for a family, over the bench's stage layer, for a vertex shader.
struct SGenerationBench
{
    SGenerationBench(RENDER_CORE_FAMILY family, uint32_t executionWidth)
        : target(family), workarounds(target.GetWorkarounds()), map(1), width(executionWidth)
    {
        EXPECT_TRUE(isMapReady);
        EXPECT_TRUE(pool.Initialize());
        stage.shader = shader.Get();
    }

    CRefPtr<CVec4Translator> MakeTranslator()
    {
        CRefPtr<CVec4Translator> created;
        EXPECT_TRUE(
            CreateVec4Translator(created, workarounds, width, target.GetPlatform(), SHADER_TYPE::VERTEX, stage, map).Succeeded());
        return created;
    }

    CTestTarget target;
    SHardwareWorkarounds workarounds;
    TARN::Test::CBenchVec4Map map;
    uint32_t width;
    bool isMapReady = map.Initialize().Succeeded();
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    TARN::Test::CBenchStage stage{workarounds, target.GetPlatform(), width, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CVec4Translator> made = MakeTranslator();
    CVec4Translator& vec4 = *made;
};

/// The opcodes that the factory's class of the family serves with sound IR.
std::set<std::string> ServedByGeneration(RENDER_CORE_FAMILY family, uint32_t width, bool isPredicated)
{
    std::set<std::string> served;
    for (uint32_t number = 1; number < g_cILOpcodeCount; ++number)
    {
        const auto opcode = static_cast<IL_OPCODE>(number);
        SCOPED_TRACE(testing::Message() << TARN::Test::OpcodeName(opcode) << " (" << number << ")");
        SGenerationBench bench(family, width);
        if (TranslateOn(bench, opcode, isPredicated) == OUTCOME::IR)
            served.insert(TARN::Test::OpcodeName(opcode));
    }
    return served;
}

std::set<std::string> NamesOf(std::initializer_list<const char*> names)
{
    return {names.begin(), names.end()};
}

class Vec4GenerationCensus : public testing::TestWithParam<std::tuple<RENDER_CORE_FAMILY, uint32_t, bool>>
{
};

INSTANTIATE_TEST_SUITE_P(FamiliesWidthsAndPredication, Vec4GenerationCensus,
                         testing::Combine(testing::Values(LOOM_B, LOOM_C, LOOM_D, NEWEST), testing::Values(4u, 8u),
                                          testing::Bool()));

TEST_P(Vec4GenerationCensus, EveryOpcodeThroughTheFactorysClassGivesSoundIROrIsRefused)
{
    // Each generation serves what the one before it serves, with its own loaders, and what it adds: LoomB the fence of
    // the synchronisation, LoomC the 64-bit square root and the ALU macros of the 64-bit integer adds and widenings. The
    // buffer and view accesses need views, which the census's instructions do not name. The newest core, whose factories
    // make no data movement, serves only the flow and the probes that need none.
    const auto [family, width, isPredicated] = GetParam();
    const std::set<std::string> served = ServedByGeneration(family, width, isPredicated);
    std::set<std::string> expected;
    switch (family)
    {
    case LOOM_B:
        expected = ServedByGeneration(LOOM_A, width, isPredicated);
        EXPECT_EQ(expected.size(), 157u) << "the LoomA class's census";
        expected.insert("SYNC");
        break;
    case LOOM_C:
        expected = ServedByGeneration(LOOM_B, width, isPredicated);
        expected.merge(NamesOf({"SQRT_F64", "ADD_I64", "ADD_U64", "U32_TO_I64", "U32_TO_U64"}));
        break;
    case LOOM_D: expected = ServedByGeneration(LOOM_C, width, isPredicated); break;
    default:
        expected = NamesOf({"ELSE", "END_IF", "LOOP", "END_LOOP", "CONTINUE", "BREAK", "DO", "END_WHILE", "END_COUNTED_LOOP",
                            "CALL", "LABEL", "RETURN", "END", "LABEL_BODY", "RETURN_BODY", "SYNC", "PROBE_STORE_TIME",
                            "PROBE_ACCUMULATE_TIME", "PROBE_AUX_TIME"});
        break;
    }
    EXPECT_EQ(served, expected);
}

TEST(Vec4Census, TheGenerationClassesInheritTheFirstLevelsHandlers)
{
    // The flow handlers need no source loader, which the generation classes do not have yet: through their objects they
    // give what they give on the bench.
    const char* const program = "LOOP; BREAK; CONTINUE; END_LOOP";
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        CVec4HandlerBench bench(family);
        const std::string expected = bench.Translate(program);
        CRefPtr<CVec4Translator> generation;
        ASSERT_TRUE(CreateVec4Translator(generation, bench.workarounds, bench.width, bench.target.GetPlatform(),
                                         SHADER_TYPE::VERTEX, bench.stage, bench.map)
                        .Succeeded());
        bench.block.Clear();
        bench.stage.nextLabel = 1;
        for (uint32_t index = 0; index < bench.list->GetCount(); ++index)
            ASSERT_TRUE(generation->TranslateFlowControl(*bench.list->GetAt(index), bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), expected);
    }
}

} // namespace
} // namespace TARN
