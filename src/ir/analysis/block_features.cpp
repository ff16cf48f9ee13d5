// Which program features an instruction raises when it enters a block.
#include "compiler/target/program_features.h"
#include "ir/basic_block.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/opcode_groups.h"

#include <tarn/il_register_type.h>

namespace TARN
{

namespace
{

using enum IR_OPCODE;
using enum PROGRAM_FEATURE;

struct SFeatureRule
{
    PROGRAM_FEATURE feature;
    bool (*applies)(const CIRInstruction&);
};

template <IR_OPCODE... OPCODES>
bool HasOpcode(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Opcode(), OPCODES...);
}

template <IR_KIND... KINDS>
bool HasKind(const CIRInstruction& instruction)
{
    return IsAnyOf(instruction.Kind(), KINDS...);
}

template <bool (CIRInstruction::*QUERY)() const>
bool Answers(const CIRInstruction& instruction)
{
    return (instruction.*QUERY)();
}

bool IsComputeLoad(const CIRInstruction& instruction)
{
    return instruction.IsResourceRead() || instruction.IsResourceDataRead();
}

bool IsExpandableAccess(const CIRInstruction& instruction)
{
    return HasKind<IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE>(instruction) || IsComputeAtomicOpcode(instruction.Opcode());
}

bool ReadsMemory(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::MEMORY_ACCESS || IsComputeLoad(instruction);
}

bool WritesMemory(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::MEMORY_WRITE ||
           (instruction.Kind() == IR_KIND::COMPUTE_RESOURCE && !IsComputeLoad(instruction));
}

bool IsPureMemoryRead(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::MEMORY_ACCESS && !instruction.HasSideEffects();
}

bool IsNarrow(const CIRInstruction& instruction)
{
    return instruction.Width() == 8;
}

bool IsHalvable(const CIRInstruction& instruction)
{
    return instruction.Width() == 16 && instruction.Kind() == IR_KIND::ALU && instruction.GetFlagSourceCount() == 0 &&
           instruction.GetFlagDestinationCount() == 0 && !instruction.IsPredicated();
}

bool IsUniformCandidate(const CIRInstruction& instruction)
{
    return HasKind<IR_KIND::ALU, IR_KIND::DATA_MOVEMENT, IR_KIND::COMPUTE_RESOURCE>(instruction) ||
           IsPhiOpcode(instruction.Opcode());
}

bool HasTrimmableResult(const CIRInstruction& instruction)
{
    if (instruction.IsSamplerMessage())
        return !HasOpcode<SAMPLER_FUNC_D, RESOURCE_SIZE_UNIFORM>(instruction);
    return instruction.Kind() == IR_KIND::MEMORY_ACCESS || instruction.IsResourceRead() ||
           HasOpcodeTrait(instruction.Opcode(), SIROpcodeRow::TRIMMABLE_RESULT);
}

bool IsUnexpandedAccess(const CIRInstruction& instruction)
{
    return instruction.IsResourceAccess() && !instruction.IsExpanded();
}

bool IsBarrierOrSharedAccess(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::BARRIER || IsAnyOf(instruction.GetResourceKind(), IL_REGISTER_TYPE::POINTER,
                                                             IL_REGISTER_TYPE::UAV, IL_REGISTER_TYPE::SHARED_MEMORY);
}

bool IsPrivateMemoryAccess(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::COMPUTE_RESOURCE &&
           static_cast<const CIRComputeResourceInstruction&>(instruction).GetResourceFile() == IL_REGISTER_TYPE::PRIVATE_MEMORY;
}

bool IsFinalMaskedTargetWrite(const CIRInstruction& instruction)
{
    return instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE && instruction.EndsThread() && instruction.HasSampleMask();
}

constexpr SFeatureRule g_cFeatureRules[] = {
    {HAS_NARROW_SELECTORS, Answers<&CIRInstruction::HasOperandSelector>},
    {BLOCKS_CODE_MOTION, HasOpcode<PARAM_HEADER_ADJUST, PARAM_HEADER_BUILD>},
    {HAS_VEC4_ALU, HasKind<IR_KIND::VEC4_ALU>},
    {HAS_EXPANDABLE_ACCESS, IsExpandableAccess},
    {HAS_PLANE_EVALUATION, HasOpcode<PLANE>},
    {HAS_CARRY_INPUT, HasOpcode<ADD_CARRY_IN>},
    {HAS_TYPED_MOVES,
     HasOpcode<VEC4_MOV, VEC4_MOV_F64, VEC4_SELECT_NONZERO_F64, MOV, MOV_F64, SELECT_NONZERO_F64, MOV_I64, SELECT_NONZERO_I64>},
    {HAS_RAW_MOVES, HasOpcode<BITCAST>},
    {HAS_ALU, HasKind<IR_KIND::ALU, IR_KIND::VEC4_ALU>},
    {HAS_PLAIN_FLOAT_ADD_MUL, Answers<&CIRInstruction::IsPlainFloatAddOrMul>},
    {HAS_CONSTANT_BLOCK_READS, Answers<&CIRInstruction::IsHoistableLoad>},
    {HAS_INDIRECT_CONSTANT_READS, Answers<&CIRInstruction::IsIndirectRead>},
    {HAS_FLOW_CONTROL, HasKind<IR_KIND::FLOW_CONTROL>},
    {HAS_HOISTABLE_MESSAGES, Answers<&CIRInstruction::IsHoistCandidate>},
    {HAS_COMBINABLE_READS, HasOpcode<LOAD_CONSTANT_PER_LANE, LOAD_CONSTANT_PER_LANE_ADDR64>},
    {HAS_BROADCAST_MOVES, HasOpcode<BROADCAST_ALT, BROADCAST, BROADCAST_QUAD>},
    {HAS_MEMORY_READS, ReadsMemory},
    {HAS_MEMORY_WRITES, WritesMemory},
    {HAS_VEC4_LOADS, HasOpcode<VEC4_LOAD_TEXEL>},
    {HAS_NARROW_INSTRUCTIONS, IsNarrow},
    {HAS_HALVABLE_ALU, IsHalvable},
    {HAS_GROUPABLE_SENDS, HasKind<IR_KIND::SAMPLER, IR_KIND::RENDER_TARGET_WRITE>},
    {HAS_SAMPLER_OR_TARGET_WRITE, HasKind<IR_KIND::SAMPLER, IR_KIND::RENDER_TARGET_WRITE>},
    {HAS_UNIFORM_CANDIDATES, IsUniformCandidate},
    {HAS_UNSTRUCTURED_JUMPS, HasOpcode<GOTO_IF, GOTO, JOIN>},
    {HAS_LOCAL_CALLS, HasOpcode<CALL_ROUTINE>},
    {HAS_PURE_MEMORY_READS, IsPureMemoryRead},
    {HAS_TRIMMABLE_RESULTS, HasTrimmableResult},
    {HAS_UNEXPANDED_COMPUTE_ACCESS, IsUnexpandedAccess},
    {HAS_BARRIER_OR_SHARED_ACCESS, IsBarrierOrSharedAccess},
    {HAS_PRIVATE_MEMORY_ACCESS, IsPrivateMemoryAccess},
    {HAS_COMPARE_AND_MASK, Answers<&CIRInstruction::IsMaskUpdate>},
    {HAS_FLAGGED_FINAL_TARGET_WRITE, IsFinalMaskedTargetWrite},
};

} // namespace

void CBasicBlock::UpdateFeatureFlags(const CIRInstruction& instruction)
{
    CProgramFeatures& features = m_owner->GetProgramFeatures();
    for (const SFeatureRule& rule : g_cFeatureRules)
    {
        if (!features.Has(rule.feature) && rule.applies(instruction))
            features.Set(rule.feature);
    }

    const CBasicBlock* postDominator = m_links.immediatePostDominator;
    if (postDominator && postDominator != this && instruction.EndsThread())
        features.Set(HAS_EARLY_THREAD_END);
}

} // namespace TARN
