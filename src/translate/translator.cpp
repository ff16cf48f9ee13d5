// The root translator's own answers: the generations it knows of, and the resolution of bound source operands.
#include "translate/translator.h"

#include "compiler/shader/shader.h"
#include "ir/kinds/flow/call_instruction.h"
#include "regalloc/register_map.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_instruction.h>

#include <iterator>

namespace TARN
{

ErrorCode CInstructionTranslator::EmitCallStackSetup(CIRInstructionList& block)
{
    CRegisterMap& map = GetRegisterMap();
    // Without reserved blocks nothing is appended, so callers need not test for subroutines first.
    if (map.GetReservedBlockCount() == 0)
        return ErrorCode::Ok();
    CRefPtr<CIRCallInstructionBranching> stack;
    TARN_TRY(CreateCallInstruction(stack, block.Pool(), IR_OPCODE::INIT_CALL_STACK, GetPlatform(), GetExecutionWidth(), 1, 0));
    // The source has to be set before the append, which moves the reference out of `stack`.
    stack->Source(0).SetRegister(map.GetCachedRegister2());
    return block.AppendInstruction(std::move(stack));
}

namespace
{

/// The register files whose operands are resolved through the shader's declared ranges.
constexpr bool IsRangedFile(IL_REGISTER_TYPE file)
{
    return file == IL_REGISTER_TYPE::SAMPLER || file == IL_REGISTER_TYPE::RESOURCE || file == IL_REGISTER_TYPE::CONSTANT_BUFFER ||
           file == IL_REGISTER_TYPE::UAV;
}

/// The descriptor of a register that the hardware reaches without a binding. Its words are recognisably invalid.
constexpr SBindingDescriptor g_cFixedDescriptor = {BINDING_KIND::FIXED, 0xBAADF00D, 0xDEADBEEF, {}, 0};

} // namespace

bool CInstructionTranslator::KeepsSingleDenormals() const
{
    const CShader* shader = GetShader();
    return shader && shader->KeepsFloatDenormals(TARN_FLOAT_PRECISION::SINGLE, m_platform.renderCoreFamily);
}

bool CInstructionTranslator::IsVec4PathFamily() const
{
    const RENDER_CORE_FAMILY family = m_platform.renderCoreFamily;
    // The range test relies on the order of the enumerators: a family inserted between LOOM_A and
    // LOOM_D would count as a vec4 family.
    return (family >= RENDER_CORE_FAMILY::LOOM_A && family <= RENDER_CORE_FAMILY::LOOM_D) || family == RENDER_CORE_FAMILY::NEWEST;
}

bool CInstructionTranslator::IsRiqLoomCFlag(bool flag) const
{
    return flag && m_platform.renderCoreFamily == RENDER_CORE_FAMILY::LOOM_C && m_platform.productFamily == PRODUCT_FAMILY::RIQ;
}

bool CInstructionTranslator::IsLoomCOtherProduct() const
{
    // Never true together with IsRiqLoomCFlag, as the two ask for opposite products; on any other
    // family both are false.
    return m_platform.renderCoreFamily == RENDER_CORE_FAMILY::LOOM_C && m_platform.productFamily != PRODUCT_FAMILY::RIQ;
}

uint32_t CInstructionTranslator::GetModeUnitCount(uint32_t mode) const
{
    constexpr uint32_t g_cUnits[] = {16, 4, 1};
    // The mode is checked before it indexes the table: on a vec4 family mode 1 gives 4 and mode 3
    // gives 0. Other families get 0 for every mode, so a caller must not divide by the answer
    // unchecked.
    return IsVec4PathFamily() && mode < std::size(g_cUnits) ? g_cUnits[mode] : 0;
}

ErrorCode CInstructionTranslator::ResolveResourceOperand(const CShaderInstruction& instruction, uint32_t destination,
                                                         SRegisterReference& reference)
{
    // Beyond the instruction's destinations the token of the first inline slot stands in.
    const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(destination);
    switch (token.type)
    {
    case IL_REGISTER_TYPE::UAV: {
        const CShader* shader = GetShader();
        TARN_REQUIRE(shader != nullptr);
        const auto index = static_cast<uint32_t>(instruction.GetDestinationIndirectOffset(destination));
        return shader->ResolveResourceRange(token.type, token.number, token.hasIndirectRegister, token.hasIndirectOffset, index,
                                            reference);
    }
    // Shared memory is named by its number alone, with no lookup of a declared range, so this case
    // works without a shader.
    case IL_REGISTER_TYPE::SHARED_MEMORY: reference = SRegisterReference::Of(token.type, token.number); return ErrorCode::Ok();
    default: return TARN_FAIL("a register file that names no resource");
    }
}

ErrorCode CInstructionTranslator::ResolveSourceOperand(const CShaderInstruction& instruction, uint32_t source,
                                                       SRegisterReference& reference)
{
    // Beyond the instruction's sources the token of the first inline slot stands in.
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(source);
    // Files without declared ranges take the token's number as it stands and need no shader.
    if (!IsRangedFile(token.type))
    {
        reference = SRegisterReference::Of(token.type, token.number);
        return ErrorCode::Ok();
    }

    const CShader* shader = GetShader();
    TARN_REQUIRE(shader != nullptr);
    // Two separate indices are in play: the access register and offset choose the binding within
    // the declared range, while the indirect register and offset used further down choose the row
    // inside a constant buffer.
    const bool isRelative = token.hasAccessRegister;
    const bool isImmediate = token.hasAccessOffset;
    const auto rangeIndex = static_cast<uint32_t>(instruction.GetSourceAccessOffset(source));
    TARN_TRY(shader->ResolveResourceRange(token.type, token.number, isRelative, isImmediate, rangeIndex, reference));
    if (token.type != IL_REGISTER_TYPE::CONSTANT_BUFFER)
        return ErrorCode::Ok();

    // A constant offset into a buffer of known size must lie inside it; an offset through a register is not checked.
    const CShaderConstantBufferDecl* buffers = shader->GetConstantBufferDeclarations();
    const uint32_t size = buffers ? buffers->GetSize(token.number) : 0;
    // Size 0 stands for both missing declarations and a buffer whose size is not known; neither
    // gives a bound to check against.
    if (size == 0 || token.hasIndirectRegister)
        return ErrorCode::Ok();
    // No constant offset means row 0. With a size of 4, offsets 0 to 3 pass, and 4 and -1 fail.
    // The reference is already filled in by then, so a failure here does not undo it.
    const int32_t offset = token.hasIndirectOffset ? instruction.GetSourceIndirectOffset(source) : 0;
    return TARN_CHECK(offset >= 0 && static_cast<uint32_t>(offset) < size);
}

bool CInstructionTranslator::IsLastRowAtAddress(const SOperandDescriptor& binding, uint32_t slot,
                                                const SRegisterReference& reference, uint32_t element) const
{
    const CShader* shader = GetShader();
    // A binding outside the payload is never reported, whatever the element.
    if (!shader || !binding.IsInPayload())
        return false;
    uint32_t rows = 0;
    if (reference.IsImmediateConstantBuffer())
        rows = shader->GetImmediateConstantRows();
    else if (const CShaderConstantBufferDecl* buffers = shader->GetConstantBufferDeclarations())
        rows = buffers->GetSize(slot);
    // The test for 0 rows covers an unknown size and also keeps element 0xFFFFFFFF, whose
    // increment wraps to 0, from matching it. With 16 rows only element 15 gives true; 14 and 16
    // both give false.
    return rows != 0 && element + 1 == rows;
}

bool CInstructionTranslator::IsSourceFileThreeOrFive(const SRegisterReference& reference, ErrorCode& status)
{
    const CShader* shader = GetShader();
    if (!shader || shader->GetClient() != CLIENT::D3D12)
        return false;
    SOperandDescriptor descriptor;
    // The status is assigned on success too, so a failure that the caller held there from before
    // does not survive the call. Check it before relying on the returned answer.
    status = ResolveOperandRegister(reference, descriptor);
    return descriptor.IsInPayload();
}

ErrorCode CInstructionTranslator::ResolveOperandRegister(const SRegisterReference& reference, SOperandDescriptor& descriptor)
{
    SBindingDescriptor binding;
    switch (reference.type)
    {
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::CONSTANT_BUFFER:
    case IL_REGISTER_TYPE::UAV: {
        const CShader* shader = GetShader();
        TARN_REQUIRE(shader != nullptr);
        // The binding layout of the shader decides where these three files are found; the files
        // below get the same fixed descriptor for every register number.
        binding = shader->GetBindingInfo().BuildOperandDescriptor(reference);
        break;
    }
    case IL_REGISTER_TYPE::RASTERIZER:
    case IL_REGISTER_TYPE::SHARED_MEMORY: binding = g_cFixedDescriptor; break;
    default: return TARN_FAIL("a register file that has no binding");
    }
    // The check relies on FIXED and FIRST_INLINE_REGION being the lowest and highest valid kinds,
    // so a new kind has to lie between them or move a bound. This failure clears `descriptor`; the
    // earlier ones leave it as it was.
    if (binding.kind < BINDING_KIND::FIXED || binding.kind > BINDING_KIND::FIRST_INLINE_REGION)
    {
        descriptor = {};
        return TARN_FAIL("a binding of an unknown kind");
    }

    // The value register and component start at 0 and stay so for a binding outside the payload,
    // where they have no meaning.
    descriptor = {binding};
    if (descriptor.IsInPayload())
    {
        // The payload registers that the layout declarations listed hold four dwords each in pair mode, else eight.
        const uint32_t dwordsPerRegister = IsPairMode() ? 4 : SPayloadLocation::g_cRegisterWords;
        // The location counts in full registers, so it is flattened to a dword number and divided
        // again by the size in use. Register 2, word 5 is dword 21: entry 2, component 5 with
        // eight dwords a register, but entry 5, component 1 in pair mode.
        const uint32_t dword = binding.location.word + binding.location.registerIndex * SPayloadLocation::g_cRegisterWords;
        const uint32_t index = dword / dwordsPerRegister;
        CRegisterMap& map = *m_registerMap;
        // Each of the two payload kinds has its own register list in the map, and the index counts
        // within that list. The layout's payload declarations must have filled the lists before an
        // operand is resolved.
        descriptor.valueRegister =
            binding.kind == BINDING_KIND::INLINE_DESCRIPTOR ? map.GetListRegisterA(index) : map.GetListRegisterC(index);
        descriptor.valueComponent = dword % dwordsPerRegister;
    }
    return ErrorCode::Ok();
}

ErrorCode CInstructionTranslator::ForwardToPathTranslator(SAccessDescriptor& access)
{
    CInstructionTranslator* path = GetPathTranslator();
    // By default GetPathTranslator answers the object itself, and forwarding to that would recurse
    // without end. A path translator that serves access requests therefore has to override this
    // method; one that does not ends in this failure.
    TARN_REQUIRE(path != this);
    return path->ForwardToPathTranslator(access);
}

} // namespace TARN
