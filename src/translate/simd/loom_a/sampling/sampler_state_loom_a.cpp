// The sampler-state pointer of sampler messages. A message names its sampler by a four-bit index into the sampler states
// that the thread's payload header points at, so it reaches only the first sixteen directly. A sampler beyond those, one
// picked at run time, or one that a register layout places gets a message header whose dword 3 points at its state; the
// descriptor then carries what is left of the index.
#include "compiler/shader/shader.h"
#include "compiler/target/register_layout.h"
#include "compiler/target/stage_binding_info.h"
#include "translate/simd/loom_a/sampling/sampling_loom_a.h"
#include "translate/translator_support.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The sampler states that a descriptor index reaches, and the bytes of one state.
constexpr uint32_t g_cDescriptorSamplers = 16;
constexpr uint32_t g_cSamplerStateBytes = 16;
/// The dword of the message header that holds the sampler-state pointer.
constexpr uint32_t g_cSamplerStateDword = 3;

bool IsRunTimeIndex(const SOperandRecord& index)
{
    return index.temporary && index.temporary->GetBinding() == TEMPORARY_BINDING::SHARED;
}

bool IsConstantIndex(const SOperandRecord& index)
{
    return !index.temporary || index.temporary->IsImmediate();
}

} // namespace

bool CSimdTranslatorLoomA::UsesExtendedSamplerRange() const
{
    const CShader* shader = GetShader();
    return shader && shader->UsesExtendedSamplerRange();
}

bool CSimdTranslatorLoomA::NeedsSamplerStateOffset(const SOperandRecord& samplerIndex, uint32_t declaredSampler) const
{
    if (GetSamplerLayout(GetShader()))
        return IsConstantIndex(samplerIndex);
    if (GetPlatform().renderCoreFamily <= RENDER_CORE_FAMILY::LOOM_A)
        return false;
    if (IsRunTimeIndex(samplerIndex))
        return UsesExtendedSamplerRange();
    if (!IsConstantIndex(samplerIndex))
        return false;
    const uint32_t index = UsesExtendedSamplerRange() ? 2 * declaredSampler : declaredSampler;
    return index >= g_cDescriptorSamplers;
}

ErrorCode CSimdTranslatorLoomA::EmitSamplerStatePointer(CTemporary& header, const SOperandRecord& samplerIndex,
                                                        const SRegisterReference& sampler, uint32_t declaredSampler,
                                                        const SOperandRecord& payloadHeader, uint32_t& remainingIndex)
{
    CEmitScope& scope = Scope();
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SEmitModifiers modifiers = {.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)};
    remainingIndex = 0;
    CTemporary pointer(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    const SOperandRecord dword = SOperandRecord::InitImmediateBits(g_cSamplerStateDword);

    if (const CShaderRegisterLayout* layout = GetSamplerLayout(GetShader()))
    {
        // The state lies at a constant offset from a table address that the payload carries.
        scope.UpdateOkBit(IsRunTimeIndex(samplerIndex));
        const SBindingDescriptor range = layout->FindConstantRange(sampler);
        scope.UpdateOkBit(range.kind == BINDING_KIND::NONE || range.kind > BINDING_KIND::FIRST_INLINE_REGION);
        if (!scope.IsOk())
            return scope.Status();
        CTemporary table(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
        BindToRegister(table, map.GetListRegister(range.location.registerIndex));
        // The offset is a dword of the multiply; left untyped, the move that puts it in a register would write its low
        // byte alone.
        CTemporary offset(scope, {.components = 1});
        offset.SetImmediate(0, range.constantOffset);
        offset.SetDataType(IR_TYPE::U32);
        CTemporary base(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
        TARN_TRY(EmitMov(COperandRef(base), modifiers, SOperandRecord::InitImmediateBits(0), IR_TYPE::U32));
        TARN_TRY(EmitTernary(MAD_U32, COperandRef(pointer), modifiers, SOperandRecord(offset),
                             SOperandRecord::InitImmediateBits(layout->Settings().samplerStride),
                             InitOperandRecord(&table, range.location.word)));
        return EmitOp678(COperandRef(header), &modifiers, SOperandRecord(base), dword, SOperandRecord(pointer), true);
    }

    CTemporary threadHeader(scope, {.components = 1, .instances = 1, .rows = 1, .isPrivate = true});
    BindToRegister(threadHeader, map.GetCachedRegister1());
    SOperandRecord step = samplerIndex;
    if (!IsRunTimeIndex(samplerIndex))
    {
        // The sixteen-state block of the index moves the pointer; the index within the block stays in the descriptor.
        const uint32_t index = UsesExtendedSamplerRange() ? 2 * declaredSampler : declaredSampler;
        remainingIndex = index % g_cDescriptorSamplers;
        step = SOperandRecord::InitImmediateBits(index / g_cDescriptorSamplers * g_cDescriptorSamplers * g_cSamplerStateBytes);
    }
    TARN_TRY(EmitBinary(ADD_U32, COperandRef(pointer), modifiers, InitOperandRecord(&threadHeader, g_cSamplerStateDword), step));
    return EmitOp678(COperandRef(header), &modifiers, payloadHeader, dword, SOperandRecord(pointer), true);
}

} // namespace TARN
