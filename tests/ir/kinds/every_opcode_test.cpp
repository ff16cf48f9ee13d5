// Every IR opcode on every generation: some kind makes it, and it lowers to words of which every bit is accounted for.
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "ir/kinds/alu64/channel_pair_instruction.h"
#include "ir/kinds/alu64/compare64_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/compute/compute_alu_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/compute/surface_message_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/instrumentation/instrumentation_instruction.h"
#include "ir/kinds/markers/block_copy_instruction.h"
#include "ir/kinds/markers/nop_instruction.h"
#include "ir/kinds/markers/output_marker_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/markers/subroutine_marker_instruction.h"
#include "ir/kinds/markers/timestamp_instruction.h"
#include "ir/kinds/memory/block_message_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/kinds/pixel/interpolator_message_instruction.h"
#include "ir/kinds/pixel/render_target_read_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "ir/kinds/stage/control_data_instructions.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/stage/register_array_instruction.h"
#include "ir/kinds/stage/stage_moves.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "ir/kinds/sync/thread_spawner_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu64_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_alu/vec4_macro_instructions.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "ir/kinds/vec4_memory/vec4_buffer_load_instruction.h"
#include "ir/kinds/vec4_memory/vec4_memory_access_instruction.h"
#include "ir/kinds/vec4_memory/vec4_memory_write_instruction.h"
#include "tests/support/ir/ir_bench.h"

#include <algorithm>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Offers the opcode to every factory, in the plainest form that each kind has.
std::vector<CIRInstructionRef> CreateByEveryFactory(CIRBench& bench, IR_OPCODE opcode, uint32_t width)
{
    CObjectPool& pool = bench.pool;
    const PLATFORM_STR& platform = bench.Platform();
    const uint32_t registers = DivideRoundingUp(width, 8);
    constexpr SHADER_TYPE stage = SHADER_TYPE::PIXEL;
    constexpr VEC4_DISPATCH dispatch = VEC4_DISPATCH::DUAL_INSTANCE;

    std::vector<CIRInstructionRef> made = {
        CreateLabelInstruction(pool, platform),
        CreateNopInstruction(pool, platform),
        CreateDataMovementInstructionDefault(pool, opcode, platform, width, registers),
        CreateDataMovementInstruction(pool, opcode, platform, width, registers, true),
        CreateDataMovementInstructionDefault(pool, opcode, platform, width, 4 * registers),
        CreateDataMovementInstructionExDefault(pool, opcode, platform, width, registers, false, 2, 2),
        CreateDataMovementInstructionAlt(pool, opcode, platform, width, registers, 2, false),
        CreateCombineInstruction(pool, opcode, platform, width, registers, 2 * registers),
        CreateCombineInstruction(pool, opcode, platform, width, 1, 2),
        CreateSplitInstruction(pool, opcode, platform, width, 2 * registers, registers),
        CreateBlockCopyInstruction(pool, width, registers, {.blockRegisters = 4, .runRegisters = 1}),
        CreateScratchInstruction(pool, opcode, platform, width, 8, 2 * registers, IR_TYPE_SIZE::BITS32, false),
        CreateLoopInstruction(pool, opcode, platform, width),
        CreateCallInstruction(pool, opcode, platform, width, registers, 0),
        CreateThreadSpawnerInstruction(pool, width),
        CreateBarrierInstruction(bench.Workarounds(), pool, platform, opcode, width),
        CreateTimestampInstruction(pool, width, registers),
        CreateInstrumentationInstruction(pool, opcode, platform, width, {.client = CLIENT::OPENCL}),
        CreateRegisterMarkerInstruction(pool, opcode, registers),
        CreateSubroutineMarkerInstruction(pool, opcode, platform, 2, 1),
        CreateOutputMarkerInstruction(pool, platform, 2),

        CreateAluInstruction(pool, opcode, platform, width, registers),
        CreateAlu64Instruction(pool, opcode, platform, width, 2 * registers),
        CreateCompareInstruction(pool, opcode, platform, width, registers),
        CreateCompare64Instruction(pool, opcode, platform, width, 2 * registers),
        CreateChannelPairMoveInstruction(pool, opcode, platform, width, registers, 2 * registers),
        CreateChannelPairInstruction(pool, platform, width, 2 * registers, registers),
        CreateSamplerInstruction(pool, bench.Workarounds(), platform,
                                 {.opcode = opcode, .coordinateCount = 2, .width = width, .registerCount = registers}),
        CreateMemoryAccessInstruction(pool, opcode, platform, width, registers, false, stage, false),
        CreateMemoryWriteInstruction(pool, opcode, platform, width, registers, false, stage, 1, false),
        CreateBlockMessageInstruction(pool, opcode, platform, width, registers, 2 * registers),
        CreateInterpolationInstruction(pool, opcode, platform, width, registers),
        CreateInterpolatorMessageInstruction(pool, opcode, platform, width, registers, true, false),
        CreateRenderTargetReadInstruction(pool, opcode, platform, width, registers, 0),
        CreateRenderTargetWriteInstruction(pool, opcode, platform, width, registers, 0, false, false),
        CreateComputeAluInstruction(pool, opcode, platform, width, registers),
        CreateComputeResourceInstruction(pool, opcode, platform, width, registers, {.hasHeader = true}),
        CreateSurfaceMessageInstruction(pool, opcode, platform, width, registers),
        CreateOutputWriteInstruction(pool, opcode, platform, width, 2, 1, {}),
        CreateControlDataInstruction(pool, opcode, 2, width),
        CreateDualPatchCopyInstruction(pool, opcode, width, registers),

        CreateVec4AluInstruction(pool, opcode, platform, width),
        CreateVec4AluInstruction(pool, opcode, platform, opcode == VEC4_MOV_SCALAR_BYTE ? 1 : 4),
        CreateVec4Alu64Instruction(pool, opcode, platform, width),
        CreateVec4Fp64MacroInstruction(pool, opcode, platform, width),
        CreateVec4AluMacroInstruction(pool, opcode, platform, width),
        CreateVec4SelectInstruction(pool, opcode, platform, width),
        CreateVec4SelectInstructionExt(pool, platform, width),
        CreateVec4SamplerInstruction(pool, opcode, platform, 2, false, width, 1, false, false),
        CreateMergedTexelLoadInstruction(pool, platform, width, 1),
        CreateVec4MemoryAccessInstruction(pool, opcode, platform, width, 1, false, SHADER_TYPE::VERTEX, false),
        CreateVec4MemoryWriteInstruction(pool, opcode, platform, width, 1, false, false, false),
        CreateVec4BufferLoadInstruction(pool, opcode, width, 1, false),
        CreateUrbInstruction(pool, opcode, platform, width, 2, 1, {}),
        CreateHeaderFieldInstruction(pool, opcode, platform, width, {}),
        CreateHandleSelectInstruction(pool, opcode, width, dispatch, 1, 0),
        CreateInstanceIdInstruction(pool, width, dispatch),
        CreateRegisterArrayInstruction(pool, opcode, width, 2),
        CreateMaskedMoveInstruction(pool, platform),
        CreateHullMoveInstruction(pool, opcode, width),
        CreateVec4ControlDataInstruction(pool, opcode, width, 2, dispatch, true),
    };
    std::erase_if(made, [&](const CIRInstructionRef& instruction) { return !instruction || instruction->Opcode() != opcode; });
    return made;
}

void SetImmediates(CIRInstruction& instruction, std::initializer_list<std::pair<uint32_t, uint32_t>> values)
{
    for (const auto& [source, value] : values)
        instruction.SetSourceImmediate(source, value);
}

void BindView(CIRSurfaceAccessInstruction& access)
{
    access.SetResourceKind(IL_REGISTER_TYPE::UAV);
    access.SetDataType(SHADER_RESOURCE_RETURN_TYPE::UINT);
    access.SetChannelMask(1);
    if (access.Operation().IsScaled())
        SetImmediates(access, {{1, 0}, {static_cast<CIRSimdMemoryInstruction&>(access).GetStrideSourceIndex(), 4}});
    if (access.Kind() == IR_KIND::MEMORY_ACCESS)
        static_cast<CIRMemoryAccessInstructionLoomA&>(access).SetResourceFlag(access.Operation().IsCounter());
    if (access.Kind() == IR_KIND::VEC4_MEMORY_ACCESS && access.Operation().IsCounter())
        static_cast<CIRVec4MemoryAccessInstruction&>(access).SetCounterFlag();
}

/// Registers everywhere, but for the sources that have to be constants; and a resource for what accesses one.
void GiveOperands(CIRInstruction& instruction)
{
    AssignRegisters(instruction);
    // The sampler factory takes any opcode, and refuses those of other kinds only when they are lowered.
    if (instruction.Kind() == IR_KIND::SAMPLER)
        return;

    const IR_OPCODE opcode = instruction.Opcode();
    const uint32_t last = instruction.GetSourceCount() - 1;
    if (IsAnyOf(opcode, FLAG_AND_IMM_TO_WORD, LANE_WINDOW, READ_NUMBERED_REGISTER, READ_FLAG_ELEMENT, READ_CONTROL_ELEMENT))
        SetImmediates(instruction, {{last, 1}});
    for (uint32_t source = (last + 1) / 2; IsAnyOf(opcode, PACK_U8, PACK_U16) && source <= last; ++source)
        SetImmediates(instruction, {{source, 1}});
    if (IsAnyOf(opcode, ARRAY_INSERT, COPY_BLOCK))
        SetImmediates(instruction, {{opcode == ARRAY_INSERT, 0}});
    if (IsAnyOf(opcode, LOAD_BLOCK_RECT, STORE_BLOCK_RECT))
        SetImmediates(instruction, {{0, 5}, {4, 0}});
    if (IsAnyOf(opcode, LOAD_BLOCK_ADDR64, STORE_BLOCK_ADDR64))
        SetImmediates(instruction, {{0, 5}});
    if (opcode == LOAD_SCRATCH_WITH_HEADER)
        instruction.SetNoMask();
    if (opcode == SAMPLE_POSITION_TABLE)
        SetImmediates(instruction, {{0, 4}});
    if (opcode == COMBINE_FLAGS && instruction.GetFlagSourceCount() == 2)
        SetOperands(instruction, "r10 f0 = f0 f3");

    switch (instruction.Kind())
    {
    case IR_KIND::MEMORY_ACCESS:
    case IR_KIND::MEMORY_WRITE:
    case IR_KIND::VEC4_MEMORY_ACCESS:
    case IR_KIND::VEC4_MEMORY_WRITE: BindView(static_cast<CIRSurfaceAccessInstruction&>(instruction)); break;
    case IR_KIND::COMPUTE_RESOURCE: {
        auto& access = static_cast<CIRComputeResourceInstruction&>(instruction);
        const SResourceSources sources = access.LocateSources();
        SetImmediates(access, {{sources.bindingIndex, 5}});
        if (access.Operation().IsIndexed())
            SetImmediates(access, {{sources.Stride(), 4}, {sources.ConstantOffset(), 0}});
        access.SetNoMask(opcode == COMPUTE_LOAD_BLOCK_ADDR32);
        break;
    }
    case IR_KIND::SURFACE_MESSAGE:
        static_cast<CIRSurfaceMessageInstructionLoomA&>(instruction).SetSecondSurfaceIndex(1);
        static_cast<CIRSurfaceMessageInstructionLoomA&>(instruction).SetThirdResource(2);
        break;
    case IR_KIND::INSTRUMENTATION: {
        SInstrumentationBlock settings = {};
        settings.mode = INSTRUMENTATION_MODE::THREE_REGISTERS;
        static_cast<CIRInstrumentationInstructionLoomA&>(instruction).SetSettings(settings);
        break;
    }
    default: break;
    }
}

/// The generations on which the opcode lowers, as letters.
std::string FindGenerations(std::span<CIRBench> benches, IR_OPCODE opcode)
{
    std::string generations;
    for (size_t generation = 0; generation < benches.size(); ++generation)
    {
        bool lowers = false;
        for (const uint32_t width : {8u, 16u})
        {
            for (const CIRInstructionRef& instruction : CreateByEveryFactory(benches[generation], opcode, width))
            {
                GiveOperands(*instruction);
                const std::string code = benches[generation].Lower(instruction);
                EXPECT_EQ(benches[generation].Lower(instruction->Clone()), code);
                EXPECT_EQ(code.find("bits="), std::string::npos) << code;
                lowers |= code.find("status ") == std::string::npos;
            }
        }
        if (lowers)
            generations += static_cast<char>('A' + generation);
    }
    return generations;
}

struct SAvailability
{
    IR_OPCODE first;
    IR_OPCODE last;
    std::string_view generations;
};

/// The opcodes that not all four generations lower.
constexpr SAvailability g_cExceptions[] = {
    // Expanded or removed before lowering
    {VEC4_LOAD_TEXEL_MERGED, VEC4_LOAD_TEXEL_MERGED, ""},
    {VEC4_DIV_F64, VEC4_RCP_F64, ""},
    {DIV_F64, RCP_F64, ""},
    {DIV_IEEE_F32, DIV_IEEE_F32, ""},
    {COMPUTE_RESOURCE_SIZE, COMPUTE_ATOMIC_CMP_EXCHANGE, ""},
    {COMPUTE_LOAD_ADDR64, COMPUTE_STORE_ADDR64, ""},
    {COMPUTE_LOAD_INDEXED_ADDR32, COMPUTE_STORE_INDEXED_ADDR32, ""},
    {COMPUTE_LOAD_INDEXED_ADDR64, COMPUTE_STORE_INDEXED_ADDR64, ""},
    {PHI, PHI_FLAG, ""},
    // Without code on any generation
    {LOAD_CONSTANT_UNIFORM, LOAD_CONSTANT_UNIFORM, ""},
    {FLOW_RESERVED, FLOW_RESERVED, ""},
    {SAMPLE_RESERVED_IMPLICIT_A, SAMPLE_RESERVED_IMPLICIT_A, ""},
    {SAMPLE_RESERVED_A, SAMPLE_RESERVED_A, ""},
    {SAMPLE_RESERVED_IMPLICIT_B, SAMPLE_RESERVED_C, ""},
    {SAMPLE_RESERVED_NO_OPERANDS, SAMPLE_RESERVED_NO_OPERANDS, ""},
    {SAMPLE_RESERVED_D, SAMPLE_RESERVED_D, ""},
    {FIXED_REGISTER_RESERVED, FIXED_REGISTER_RESERVED, ""},
    {VEC4_URB_RESERVED, VEC4_URB_RESERVED, ""},
    // Dropped by a later generation
    {SURFACE_PAIR_QUERY, SURFACE_PAIR_QUERY, "A"},
    {OUTPUT_MARKER, OUTPUT_MARKER, "AB"},
    {ATOMIC_ADD_RETURN_ADDR64, ATOMIC_CMP_EXCHANGE_RETURN_ADDR64, "C"},
    {LOAD_RESOURCE_ADDR64, LOAD_ADDR64, "C"},
    // New in LoomB
    {COUNTER_INCREMENT_URB, COUNTER_DECREMENT_URB, "BCD"},
    {LOAD_LANE_BYTES, CMP_UPDATE_LANE_BYTES, "BCD"},
    {MOV_IMM_PAIR, MOV_IMM_PAIR, "BCD"},
    {PARAM_HEADER_ADJUST, RESULT_SPREAD_BY_PATTERN, "BCD"},
    {SURFACE_PAIR_QUERY_FIRST_PASS, VEC4_ATOMIC_XOR_TYPED_3D, "BCD"},
    // New in LoomC
    {GOTO_IF, JOIN, "CD"},
    {LOAD_CONSTANT_PER_LANE_ADDR64, LOAD_CONSTANT_BLOCK_INDEXED_ADDR64, "CD"},
    {SAMPLE_POSITION_TABLE_X, LOAD_CONSTANT_GATHER, "CD"},
    {VEC4_DIV_MACRO_F64, VEC4_SQRT_MACRO_F64, "CD"},
    {LOAD_BLOCK_ADDR64, STORE_BLOCK_ADDR64, "CD"},
    {ADD_F16X2, CMP_F16X2, "CD"},
    {ATOMIC_ADD_ADDR64, ATOMIC_XOR_ADDR64, "CD"},
    {OUTPUT_WRITE, U64_TO_F64, "CD"},
    {MAD_MACRO_STEP, RSQ_ESTIMATE, "CD"},
    {SAMPLER_FLUSH, SAMPLER_FLUSH, "CD"},
    {SAMPLE_INDEX_FROM_PAYLOAD, SAMPLE_INDEX_FROM_PAYLOAD, "CD"},
    {COMPUTE_LOAD_ELEMENT_ADDR64, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64, "CD"},
    {PARAM_INIT_WITH_MODES, RESULT_TOP_BIT, "CD"},
    {VEC4_ATOMIC_ADD_ADDR64, VEC4_ATOMIC_CMP_EXCHANGE_RETURN_ADDR64, "CD"},
    {VEC4_LOAD_RESOURCE_ADDR64, VEC4_STORE_ADDR64, "CD"},
    {STORE_ADDR64, STORE_ADDR64, "CD"},
    {SET_CUT_BIT, WRITE_FIXED_REGISTER, "CD"},
    // New in LoomD
    {SYNC_VOTE, SYNC_VOTE, "D"},
    {SAMPLE_LOD_ZERO, LOAD_MS_CONTROL_LOD, "D"},
    {LOAD_SHARED_STRUCTURED, STORE_TYPED_MARKED_2D_ARRAY, "D"},
    {ATOMIC_MAX_RAW_F32, ATOMIC_CMP_STORE_SHARED_F32, "D"},
    {RT_READ_SIMD16, SAMPLE_POSITION_TABLE, "D"},
    {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32, COMPUTE_STORE_CHANNELS_INDEXED_ADDR32, "D"},
    {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR64, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32, "D"},
};

/// The numbers that no opcode has.
constexpr uint32_t g_cGaps[] = {209, 215, 216, 255, 403, 439, 440, 441, 677, 777, 790, 791, 793, 794, 795, 796, 881, 882, 883};

TEST(EveryOpcode, LowersOnTheGenerationsThatHaveIt)
{
    using enum RENDER_CORE_FAMILY;
    CIRBench benches[] = {CIRBench(LOOM_A), CIRBench(LOOM_B), CIRBench(LOOM_C), CIRBench(LOOM_D)};
    for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
    {
        SCOPED_TRACE(number);
        const auto opcode = static_cast<IR_OPCODE>(number);
        std::string_view expected = std::ranges::binary_search(g_cGaps, number) ? "" : "ABCD";
        for (const SAvailability& exception : g_cExceptions)
            expected = opcode >= exception.first && opcode <= exception.last ? exception.generations : expected;
        EXPECT_EQ(FindGenerations(benches, opcode), expected);
    }
}

} // namespace
} // namespace TARN
