/*
 * Builds instructions of a given opcode through the factories of the different kinds and fills in
 * operands so that they can be lowered. ForEachFactoryOf tries its whole table of factories and
 * hands on those that yield the wanted opcode. GiveOperands then takes one created instruction,
 * assigns registers to it, and replaces or adds what registers alone cannot express, such as
 * constants, resource bindings and masks. The two share no state, but they depend on each other's
 * choices: source positions written here must fit the counts and header options passed to the
 * factories.
 */
#include "tests/ir/kinds/every_kind.h"
#include "tests/support/ir/factory_result.h"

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

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Each pair is a source index and its value; the index must exist in the instruction, and a
// register assigned there earlier is replaced.
void SetImmediates(CIRInstruction& instruction, std::initializer_list<std::pair<uint32_t, uint32_t>> values)
{
    for (const auto& [source, value] : values)
        instruction.SetSourceImmediate(source, value);
}

// Describes the smallest usable view for a memory instruction: one channel of unsigned integers in
// a UAV. It works on the common base class, so anything that belongs to one kind needs a test
// before the cast, because static_cast does no check of its own.
void BindView(CIRSurfaceAccessInstruction& access)
{
    access.SetResourceKind(IL_REGISTER_TYPE::UAV);
    access.SetDataType(SHADER_RESOURCE_RETURN_TYPE::UINT);
    access.SetChannelMask(1);
    // Scaled operations get the constant 0 in source 1 and a stride of 4 bytes, the size of one
    // 32-bit element. The stride has no fixed position, so the instruction is asked for its index.
    // The cast requires that a scaled operation occurs only in classes derived from
    // CIRSimdMemoryInstruction.
    if (access.Operation().IsScaled())
        SetImmediates(access, {{1, 0}, {static_cast<CIRSimdMemoryInstruction&>(access).GetStrideSourceIndex(), 4}});
    // The flag is written for every instruction of this kind, true for counters and false for the
    // rest, so no earlier value survives.
    if (access.Kind() == IR_KIND::MEMORY_ACCESS)
        static_cast<CIRMemoryAccessInstructionLoomA&>(access).SetResourceFlag(access.Operation().IsCounter());
    // Unlike the flag above, this setter has no argument, so the counter test has to guard the
    // call itself.
    if (access.Kind() == IR_KIND::VEC4_MEMORY_ACCESS && access.Operation().IsCounter())
        static_cast<CIRVec4MemoryAccessInstruction&>(access).SetCounterFlag();
}

} // namespace

// Calls visit once for each table entry that yields the opcode, which may be several times when
// variants match, or not at all. The visitor receives the factory and not the instruction, so it
// can create as many fresh ones as it needs. The factories capture this function's parameters and
// locals by reference; one that is stored and called after the return would read dangling
// references.
void ForEachFactoryOf(CIRBench& bench, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width,
                      const std::function<void(const InstructionFactory&)>& visit)
{
    CObjectPool& pool = bench.pool;
    // One register holds eight 32-bit lanes: width 16 gives 2, and width 4 is rounded up to 1
    // rather than 0.
    const uint32_t registers = DivideRoundingUp(width, 8);
    constexpr SHADER_TYPE stage = SHADER_TYPE::PIXEL;
    constexpr VEC4_DISPATCH dispatch = VEC4_DISPATCH::DUAL_INSTANCE;

    // Some kinds appear several times with other register counts, an array, a header or
    // predication, because a factory may accept an opcode in one shape only. Entries that pass no
    // opcode, such as those for labels and timestamps, build their own fixed one and rely on the
    // comparison in the loop below to be dropped. The second vec4 ALU entry ignores the requested
    // width and uses 4, or 1 for VEC4_MOV_SCALAR_BYTE. A new factory needs just one more entry.
    const InstructionFactory factories[] = {
        [&] { return MADE(CreateLabelInstruction, pool, platform); },
        [&] { return MADE(CreateNopInstruction, pool, platform); },
        [&] { return MADE(CreateDataMovementInstruction, pool, opcode, platform, width, registers); },
        [&] { return MADE(CreateDataMovementInstruction, pool, opcode, platform, width, registers, true); },
        [&] { return MADE(CreateDataMovementInstruction, pool, opcode, platform, width, 4 * registers); },
        [&] { return MADE(CreateDataMovementInstructionWithArray, pool, opcode, platform, width, registers, false, 2, 2); },
        [&] { return MADE(CreateDataMovementInstructionWithArray, pool, opcode, platform, width, registers, false, 2, 2, true); },
        [&] { return MADE(CreatePredicatedDataMovementInstruction, pool, opcode, platform, width, registers, true); },
        [&] { return MADE(CreateArrayInsertInstruction, pool, opcode, platform, width, registers, 2, false); },
        [&] { return MADE(CreateCombineInstruction, pool, opcode, platform, width, registers, 2 * registers); },
        [&] { return MADE(CreateCombineInstruction, pool, opcode, platform, width, 1, 2); },
        [&] { return MADE(CreateSplitInstruction, pool, opcode, platform, width, 2 * registers, registers); },
        [&] {
            return MADE(CreateBlockCopyInstruction, pool, width, registers, {.blockRegisters = 4, .runRegisters = registers});
        },
        [&] {
            return MADE(CreateScratchInstruction, pool, opcode, platform, width, 8, 2 * registers, IR_TYPE_SIZE::BITS32, false);
        },
        [&] { return MADE(CreateLoopInstruction, pool, opcode, platform, width); },
        [&] { return MADE(CreateLoopInstructionVec4, pool, opcode, platform, width); },
        [&] { return MADE(CreateCallInstruction, pool, opcode, platform, width, registers, 0); },
        [&] { return MADE(CreateThreadSpawnerInstruction, pool, width); },
        [&] { return MADE(CreateBarrierInstruction, bench.Workarounds(), pool, platform, opcode, width); },
        [&] { return MADE(CreateTimestampInstruction, pool, width, registers); },
        [&] { return MADE(CreateInstrumentationInstruction, pool, opcode, platform, width, {.client = CLIENT::OPENCL}); },
        [&] { return MADE(CreateRegisterMarkerInstruction, pool, opcode, registers); },
        [&] { return MADE(CreateSubroutineMarkerInstruction, pool, opcode, platform, 2, 1); },
        [&] { return MADE(CreateOutputMarkerInstruction, pool, platform, 2); },

        [&] { return MADE(CreateAluInstruction, pool, opcode, platform, width, registers); },
        [&] { return MADE(CreateAlu64Instruction, pool, opcode, platform, width, 2 * registers); },
        [&] { return MADE(CreateCompareInstruction, pool, opcode, platform, width, registers); },
        [&] { return MADE(CreateCompare64Instruction, pool, opcode, platform, width, 2 * registers); },
        [&] { return MADE(CreateChannelPairMoveInstruction, pool, opcode, platform, width, registers, 2 * registers); },
        [&] { return MADE(CreateChannelPairInstruction, pool, platform, width, 2 * registers, registers); },
        [&] {
            // This factory does not refuse foreign opcodes, so the comparison below lets it
            // through for them as well. A visitor must therefore expect instructions of kind
            // SAMPLER for opcodes that belong elsewhere, and find out about the mismatch when it
            // lowers them.
            return MADE(CreateSamplerInstruction, pool, bench.Workarounds(), platform,
                        {.opcode = opcode, .coordinateCount = 2, .width = width, .registerCount = registers});
        },
        [&] { return MADE(CreateMemoryAccessInstruction, pool, opcode, platform, width, registers, false, stage, false); },
        [&] { return MADE(CreateMemoryWriteInstruction, pool, opcode, platform, width, registers, false, stage, 1, false); },
        [&] { return MADE(CreateBlockMessageInstruction, pool, opcode, platform, width, registers, 2 * registers); },
        [&] { return MADE(CreateInterpolationInstruction, pool, opcode, platform, width, registers); },
        [&] { return MADE(CreateInterpolatorMessageInstruction, pool, opcode, platform, width, registers, true, false); },
        [&] { return MADE(CreateRenderTargetReadInstruction, pool, opcode, platform, width, registers, 0); },
        [&] { return MADE(CreateRenderTargetWriteInstruction, pool, opcode, platform, width, registers, 0, false, false); },
        [&] { return MADE(CreateComputeAluInstruction, pool, opcode, platform, width, registers); },
        [&] { return MADE(CreateComputeResourceInstruction, pool, opcode, platform, width, registers, {.hasHeader = true}); },
        [&] { return MADE(CreateSurfaceMessageInstruction, pool, opcode, platform, width, registers); },
        [&] { return MADE(CreateOutputWriteInstruction, pool, opcode, platform, width, 2, 1, {}); },
        [&] { return MADE(CreateControlDataInstruction, pool, opcode, 2, width); },
        [&] { return MADE(CreateDualPatchCopyInstruction, pool, opcode, width, registers); },

        [&] { return MADE(CreateVec4AluInstruction, pool, opcode, platform, width); },
        [&] { return MADE(CreateVec4AluInstruction, pool, opcode, platform, opcode == VEC4_MOV_SCALAR_BYTE ? 1 : 4); },
        [&] { return MADE(CreateVec4Alu64Instruction, pool, opcode, platform, width); },
        [&] { return MADE(CreateVec4Fp64MacroInstruction, pool, opcode, platform, width); },
        [&] { return MADE(CreateVec4AluMacroInstruction, pool, opcode, platform, width); },
        [&] { return MADE(CreateVec4SelectInstruction, pool, opcode, platform, width); },
        [&] { return MADE(CreateVec4SelectInstructionExt, pool, platform, width); },
        [&] { return MADE(CreateVec4SamplerInstruction, pool, opcode, platform, 2, false, width, 1, false, false); },
        [&] { return MADE(CreateMergedTexelLoadInstruction, pool, platform, width, 1); },
        [&] {
            return MADE(CreateVec4MemoryAccessInstruction, pool, opcode, platform, width, 1, false, SHADER_TYPE::VERTEX, false);
        },
        [&] { return MADE(CreateVec4MemoryWriteInstruction, pool, opcode, platform, width, 1, false, false, false); },
        [&] { return MADE(CreateVec4BufferLoadInstruction, pool, opcode, width, 1, false); },
        [&] { return MADE(CreateUrbInstruction, pool, opcode, platform, width, 2, 1, {}); },
        [&] { return MADE(CreateHeaderFieldInstruction, pool, opcode, platform, width, 2, {}); },
        [&] { return MADE(CreateHandleSelectInstruction, pool, opcode, width, dispatch, 1, 0); },
        [&] { return MADE(CreateInstanceIdInstruction, pool, width, dispatch); },
        [&] { return MADE(CreateRegisterArrayInstruction, pool, opcode, 0, width, 2); },
        [&] { return MADE(CreateMaskedMoveInstruction, pool, platform); },
        [&] { return MADE(CreateHullMoveInstruction, pool, opcode, width); },
        [&] { return MADE(CreateVec4ControlDataInstruction, pool, opcode, width, 2, dispatch, true); },
    };
    for (const InstructionFactory& create : factories)
    {
        // A trial instruction is created just to see whether the factory accepts the opcode; an
        // empty result means refusal and must be tested before Opcode() is called. The trial lives
        // in the pool until visit returns, next to whatever the visitor creates.
        if (const CIRInstructionRef instruction = create(); instruction && instruction->Opcode() == opcode)
            visit(create);
    }
}

// Makes an instruction ready for lowering. Registers are assigned to everything first, and the
// steps after that overwrite single sources, so moving AssignRegisters further down would undo
// them. Constants are needed where lowering takes no register: FLAG_AND_IMM_TO_WORD, for one, is
// not lowered when its constant is replaced by r2.
void GiveOperands(CIRInstruction& instruction)
{
    AssignRegisters(instruction);
    // The sampler factory takes any opcode, and refuses those of other kinds only when they are lowered.
    if (instruction.Kind() == IR_KIND::SAMPLER)
        return;

    const IR_OPCODE opcode = instruction.Opcode();
    // An instruction without sources makes this wrap to 0xffffffff, so it may serve as an index
    // only behind a check for opcodes that have at least one source.
    const uint32_t last = instruction.GetSourceCount() - 1;
    if (IsAnyOf(opcode, FLAG_AND_IMM_TO_WORD, LANE_WINDOW, READ_NUMBERED_REGISTER, READ_FLAG_ELEMENT, READ_CONTROL_ELEMENT))
        SetImmediates(instruction, {{last, 1}});
    // The second half of the sources are selectors and must be constants. With eight sources last
    // is 7 and the loop covers 4 to 7; with four it covers 2 and 3. The opcode test sits in the
    // loop condition, so for other opcodes the body never runs.
    for (uint32_t source = (last + 1) / 2; IsAnyOf(opcode, PACK_U8, PACK_U16) && source <= last; ++source)
        SetImmediates(instruction, {{source, 1}});
    // The comparison doubles as the source index: true becomes 1 for ARRAY_INSERT, whose source 0
    // is the array and source 1 the element index, and false becomes 0 for COPY_BLOCK.
    if (IsAnyOf(opcode, ARRAY_INSERT, COPY_BLOCK))
        SetImmediates(instruction, {{opcode == ARRAY_INSERT, 0}});
    if (IsAnyOf(opcode, VEC4_ARRAY_READ, VEC4_ARRAY_READ_PACKED, VEC4_ARRAY_WRITE, VEC4_ARRAY_WRITE_BOTH))
        SetImmediates(instruction, {{last, 0}});
    if (IsAnyOf(opcode, LOAD_BLOCK_RECT, STORE_BLOCK_RECT))
        SetImmediates(instruction, {{0, 5}, {4, 0}});
    if (IsAnyOf(opcode, LOAD_BLOCK_ADDR64, STORE_BLOCK_ADDR64))
        SetImmediates(instruction, {{0, 5}});
    // A property of the instruction and not an operand, so assigning registers cannot supply it.
    if (opcode == LOAD_SCRATCH_WITH_HEADER)
        instruction.SetNoMask();
    if (opcode == SAMPLE_POSITION_TABLE)
        SetImmediates(instruction, {{0, 4}});
    if (IsAnyOf(opcode, RESULT_SELECT_DWORDS, RESULT_SELECT_WORDS))
        SetImmediates(instruction, {{3, 1}, {4, 0}});
    // With two flag sources the assigned registers are replaced altogether: the flag destination
    // is the same as the first source, f0, and the second source is a different flag, f3.
    if (opcode == COMBINE_FLAGS && instruction.GetFlagSourceCount() == 2)
        SetOperands(instruction, "r10 f0 = f0 f3");

    // The kind tells which class the object has, and so which static_cast is valid; a case added
    // here must cast to the class that its factory creates.
    switch (instruction.Kind())
    {
    case IR_KIND::MEMORY_ACCESS:
    case IR_KIND::MEMORY_WRITE:
    case IR_KIND::VEC4_MEMORY_ACCESS:
    case IR_KIND::VEC4_MEMORY_WRITE: BindView(static_cast<CIRSurfaceAccessInstruction&>(instruction)); break;
    case IR_KIND::COMPUTE_RESOURCE: {
        auto& access = static_cast<CIRComputeResourceInstruction&>(instruction);
        // Positions depend on the shape of the instruction, which the factory table creates with a
        // header, so they are looked up instead of being written as numbers.
        const SResourceSources sources = access.LocateSources();
        SetImmediates(access, {{sources.bindingIndex, 5}});
        // The stride and constant offset are asked for only when the operation is indexed, as
        // other operations need not have those sources.
        if (access.Operation().IsIndexed())
            SetImmediates(access, {{sources.Stride(), 4}, {sources.ConstantOffset(), 0}});
        // Passing the comparison sets the property for COMPUTE_LOAD_BLOCK_ADDR32 and clears it for
        // every other opcode of this kind.
        access.SetNoMask(opcode == COMPUTE_LOAD_BLOCK_ADDR32);
        break;
    }
    case IR_KIND::SURFACE_MESSAGE:
        // Both extra resources are set for every opcode of this kind, with indices 1 and 2 so that
        // they can be told apart in the lowered text.
        static_cast<CIRSurfaceMessageInstructionLoomA&>(instruction).SetSecondSurfaceIndex(1);
        static_cast<CIRSurfaceMessageInstructionLoomA&>(instruction).SetThirdResource(2);
        break;
    case IR_KIND::INSTRUMENTATION: {
        // Starts from value-initialised settings, so that fields other than the mode have defined
        // contents.
        SInstrumentationBlock settings = {};
        settings.mode = INSTRUMENTATION_MODE::THREE_REGISTERS;
        static_cast<CIRInstrumentationInstructionLoomA&>(instruction).SetSettings(settings);
        break;
    }
    // Other kinds are complete with their registers and the constants set above.
    default: break;
    }
}

} // namespace TARN
