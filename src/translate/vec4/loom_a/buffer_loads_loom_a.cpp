// The LoomA vec4 loads from raw and structured read-only buffers: one message that reads four dwords at the address (and,
// for a structured buffer, the byte offset) of each lane; the resource operand's swizzle then applies to what was read.
#include "il/opcode_properties.h"
#include "ir/kinds/vec4_memory/vec4_buffer_load_instruction.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"
#include "translate/vec4/vec4_handler_scope.h"

namespace TARN
{
namespace
{

/// Resource numbers that the message's binding word holds.
constexpr uint32_t g_cBindableResources = 256;

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateBufferLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::LOAD_RAW && opcode != IL_OPCODE::LOAD_STRUCTURED)
        return TARN_FAIL("not a buffer load");
    const IR_OPCODE load =
        opcode == IL_OPCODE::LOAD_RAW ? IR_OPCODE::VEC4_LOAD_BUFFER_RAW : IR_OPCODE::VEC4_LOAD_BUFFER_STRUCTURED;
    const uint32_t sources = GetOpcodeSourceCount(opcode);
    const uint32_t resourceSource = sources - 1;

    CVec4HandlerScope scope(*this, il, block);
    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, resourceSource, reference));
    const SShaderSourceRegisterToken& resource = scope.SourceToken(resourceSource);
    if (resource.type != IL_REGISTER_TYPE::RESOURCE)
        return TARN_FAIL("a buffer load from a register that is no read-only resource");
    const bool isIndexed = resource.hasIndirectRegister != 0;
    TARN_TRY(scope.LoadSources(resourceSource, SHADER_MASK::XYZW));
    if (isIndexed)
        TARN_TRY(scope.LoadSource(resourceSource, SHADER_MASK::XYZW));
    TARN_TRY(scope.LoadOldValue());

    const uint32_t rows = scope.MapRows();
    const std::array<uint32_t, 2> loadRows = scope.RowsOf([&](uint32_t index) { return scope.Second(index); });
    const uint32_t loaded = scope.Second();
    if (rows > 1)
        TARN_TRY(scope.JoinRows(loaded, scope.MapRowSpan(loadRows)));
    CRefPtr<CIRVec4BufferLoadInstruction> made;
    TARN_TRY(CreateVec4BufferLoadInstruction(made, block.Pool(), load, GetExecutionWidth(), rows, isIndexed));
    TARN_TRY(CIRDestination(IRRegister(loaded)).Fill(*made, 0));
    NumberScratchDestinations(*made);
    for (uint32_t source = 0; source < resourceSource; ++source)
        TARN_TRY(CIRSource(IRRegister(scope.Source(source)).Channels(scope.Swizzle(source))).Fill(*made, source));
    // An indexed resource gives its index, one value for every lane, as the last source.
    if (isIndexed)
        TARN_TRY(CIRSource(IRElement(scope.Source(resourceSource), 0)).Fill(*made, made->GetSurfaceSourceIndex()));
    if (resource.number < g_cBindableResources)
        made->SetSurfaceIndex(resource.number);
    made->SetResourceRangeIndex(reference.number);
    TARN_TRY(block.AppendInstruction(std::move(made)));
    if (rows > 1)
        TARN_TRY(scope.SplitRows(loaded, scope.MapRowSpan(loadRows)));

    // Under the predicate only the move of what was read into the destination is controlled.
    if (!scope.IsPredicated() && scope.IsFullMask() && scope.HasIdentitySwizzle(resourceSource))
        TARN_TRY(scope.IR().Copy(IRRegister(scope.Temporary()), IRRegister(loaded)));
    else
    {
        TARN_TRY(scope.LoadPredicate());
        TARN_TRY(
            scope.Operation({.opcode = IR_OPCODE::VEC4_MOV, .isPredicated = scope.IsPredicated(), .copiesOpcodeFlags = false},
                            {scope.Result().Typed(IR_TYPE::F32)}, {IRRegister(loaded).Channels(scope.Swizzle(resourceSource))}));
    }
    return scope.Store();
}

} // namespace TARN
