// The LoomB vec4 dispatcher, and the fence of the synchronisation instruction. The view and buffer opcodes go to this
// class's handlers; every other opcode to LoomA's dispatcher, which hands on what it doesn't know in turn.
#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "ir/builder.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_instruction.h>

#include <algorithm>

namespace TARN
{
namespace
{

using V = CVec4TranslatorLoomB;
using Handler = ErrorCode (V::*)(const CShaderInstruction&, CIRInstructionList&);

// One row of the dispatch table. Both ends are inclusive, so a row for a single opcode names it
// twice. A wider row depends on the numeric order of IL_OPCODE: every value between its ends
// reaches the same handler.
struct SLoomBRange
{
    IL_OPCODE first;
    IL_OPCODE last;
    Handler handler;
};

// The search takes the first row that matches, so if two rows overlapped, the earlier one would
// win. An opcode in no row falls through to LoomA.
constexpr SLoomBRange g_cLoomBRanges[] = {
    {IL_OPCODE::LOAD_TYPED, IL_OPCODE::LOAD_TYPED, &V::TranslateTypedLoad},
    {IL_OPCODE::LOAD_TYPED_MS, IL_OPCODE::LOAD_TYPED_MS, &V::TranslateTypedLoad},
    {IL_OPCODE::STORE_TYPED, IL_OPCODE::STORE_TYPED, &V::TranslateTypedStore},
    {IL_OPCODE::STORE_TYPED_MS, IL_OPCODE::STORE_TYPED_MS, &V::TranslateTypedStore},
    {IL_OPCODE::LOAD_RAW, IL_OPCODE::LOAD_RAW, &V::TranslateBufferLoad},
    {IL_OPCODE::LOAD_STRUCTURED, IL_OPCODE::LOAD_STRUCTURED, &V::TranslateBufferLoad},
    {IL_OPCODE::STORE_RAW, IL_OPCODE::STORE_RAW, &V::TranslateBufferStore},
    {IL_OPCODE::STORE_STRUCTURED, IL_OPCODE::STORE_STRUCTURED, &V::TranslateBufferStore},
    {IL_OPCODE::ATOMIC_AND, IL_OPCODE::ATOMIC_MIN_U32, &V::TranslateAtomic},
    {IL_OPCODE::COUNTER_INCREMENT, IL_OPCODE::COUNTER_DECREMENT, &V::TranslateCounter},
    {IL_OPCODE::ATOMIC_ADD_RETURN, IL_OPCODE::ATOMIC_MIN_RETURN_U32, &V::TranslateAtomicWithResult},
    {IL_OPCODE::ATOMIC_AND_RETURN_MS, IL_OPCODE::ATOMIC_EXCHANGE_RETURN_MS, &V::TranslateAtomicWithResult},
    {IL_OPCODE::LOAD_TYPED_VIA_SAMPLER, IL_OPCODE::LOAD_TYPED_VIA_SAMPLER, &V::TranslateSample},
    {IL_OPCODE::SYNC, IL_OPCODE::SYNC, &V::TranslateSync},
};

/// The synchronisation flag that asks the fence to wait for the writes to complete.
constexpr uint32_t g_cSyncCommit = 1u << 5;

} // namespace

// Looks the opcode up in the table by a linear search and calls the handler of the matching row on
// this object.
ErrorCode CVec4TranslatorLoomB::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                     CIRInstructionList& block)
{
    const CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    const IL_OPCODE opcode = il->GetOpcode();
    const auto* range =
        std::ranges::find_if(g_cLoomBRanges, [&](const SLoomBRange& row) { return opcode >= row.first && opcode <= row.last; });
    // The qualified call bypasses virtual dispatch; an unqualified one would come back to this
    // override and recurse without end.
    if (range == std::end(g_cLoomBRanges))
        return CVec4TranslatorLoomA::TranslateInstruction(index, list, block);
    // Calling through a member pointer still dispatches virtually, so a derived class's override
    // of a virtual handler runs without a table of its own.
    return (this->*range->handler)(*il, block);
}

// Emits nothing, one fence or two, depending on the declared views and the commit flag in the
// instruction's header.
ErrorCode CVec4TranslatorLoomB::TranslateSync(const CShaderInstruction& il, CIRInstructionList& block)
{
    // A shader without views has nothing to fence.
    const CShader* shader = GetShader();
    const CShaderResourceDecl* views = shader ? shader->GetViewDeclarations() : nullptr;
    // A missing shader also ends here, since it leaves `views` null; the code below can therefore
    // use GetShader() without a test.
    if (!views || views->GetCount() == 0)
        return ErrorCode::Ok();
    // The mask is bit 5, or 32: a control of 0x21 commits, while 0x1F takes this single fence
    // without commit.
    if ((il.GetHeader().control & g_cSyncCommit) == 0)
        return EmitFence(false, block);
    // Recorded in the program data before either fence is emitted, so it stays set even if one
    // fails.
    GetShader()->GetProgramData().hasVec4CommittedFence = true;
    TARN_TRY(EmitFence(true, block));
    return EmitFence(true, block);
}

ErrorCode CVec4TranslatorLoomB::EmitFence(bool commits, CIRInstructionList& block)
{
    // Filled by the builder call below, which has to succeed before the two setters use it.
    CRefPtr<CIRBarrierInstructionLoomA> fence;
    CVec4RegisterMap& map = GetVec4RegisterMap();
    // Every row reads the same header register.
    TARN_TRY(CIRBuilder(block, GetPlatform(), &GetWorkarounds())
                 .Width(GetExecutionWidth())
                 .Rows(map.GetRowCount())
                 .Barrier(IR_OPCODE::SYNC, {IRRegister(map.GetCachedRegister1())}, &fence));
    fence->SetDataCacheFence(true);
    fence->SetFenceCommit(commits);
    return ErrorCode::Ok();
}

} // namespace TARN
