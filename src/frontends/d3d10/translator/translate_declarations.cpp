// The declarations that mean the same in every stage.
#include "frontends/d3d10/translator/translator.h"

#include "compiler/shader/shader.h"
#include "frontends/d3d10/translator/value_maps.h"
#include "il/indexed_temporary_decl.h"
#include "il/linkage_decl.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{
namespace
{

using enum D3D10_OPCODE;

/// Direct3D's limit on a program's temporaries, those in arrays included.
constexpr uint32_t g_cMaxTemporaries = 4096;
/// Function bodies and tables are numbered densely, and their declarations take memory up to the highest number.
constexpr uint32_t g_cFunctionNumberLimit = 65536;

SViewOrdering GetOrdering(SD3D10OpcodeToken token)
{
    return {.isCoherent = token.IsGloballyCoherent(), .isRasterizerOrdered = token.IsRasterizerOrdered()};
}

} // namespace

// A declaration with two indices gives the vertex count first and the register second, so
// `v[3][2]` yields register 2. With any other index count the first index is the register.
uint32_t CD3D10Translator::GetDeclaredRegister(const SD3D10DecodedInstruction& declaration)
{
    const SD3D10Operand& operand = declaration.operands[0];
    return operand.indices[operand.indexCount == 2 ? 1 : 0].value;
}

SHADER_USAGE CD3D10Translator::GetDeclaredUsage(const SD3D10DecodedInstruction& declaration)
{
    return D3D10::MapSystemValue(declaration.SystemValue());
}

// Hands over one declaration's register, usage and channel mask. Nothing reaches m_shader here, so
// a register may arrive in pieces, such as `v1.xy` and then `v1.z`, each with a usage of its own.
ErrorCode CD3D10Translator::Collect(CD3D10DeclarationCollector& collector, const SD3D10DecodedInstruction& declaration,
                                    SHADER_USAGE usage, SHADER_INTERPOLATION_MODE interpolation)
{
    return collector.DeclareChannels(GetDeclaredRegister(declaration), usage, GetOperandMask(declaration.operands[0]),
                                     interpolation);
}

ErrorCode CD3D10Translator::TranslateDeclaration(const SD3D10DecodedInstruction& decoded)
{
    switch (decoded.Opcode())
    {
    // Custom data of another kind, such as comments or debug data, declares nothing and is skipped
    // without an error.
    case CUSTOM_DATA:
        if (decoded.token.IsImmediateConstantData())
            TARN_TRY_ALLOC(m_shader.DeclareImmediateConstantBuffer(decoded.list));
        break;
    case DCL_RESOURCE:
    case DCL_RESOURCE_RAW:
    case DCL_RESOURCE_STRUCTURED:
    case DCL_CONSTANT_BUFFER:
    case DCL_SAMPLER:
    case DCL_UAV_TYPED:
    case DCL_UAV_RAW:
    case DCL_UAV_STRUCTURED:
        // A program with ranges names a binding by range id, register bounds and space, so its
        // operand has three indices where the slot form has one number. The format's slot limits
        // apply to the slot form alone.
        if (m_reader.HasRanges())
            return DeclareBindingRange(decoded);
        // The test has to come before the declaration, because DeclareBinding returns nothing and
        // cannot refuse a slot. Constant buffer 13 and sampler 15 pass, while constant buffer 14
        // and sampler 16 fail the translation.
        TARN_REQUIRE(IsRegisterOfFormat(decoded.operands[0].Type(), decoded.operands[0].Number()));
        DeclareBinding(decoded);
        break;
    case DCL_INDEX_RANGE: return TranslateIndexRange(decoded);
    case DCL_INPUT:
        // The cycle counter is an input operand without an input register, so it sets a flag on
        // the shader and stays out of m_inputs.
        if (decoded.operands[0].Type() != D3D10_OPERAND_TYPE::CYCLE_COUNTER)
            return Collect(m_inputs, decoded);
        m_shader.SetUsesCycleCounter();
        break;
    case DCL_INPUT_SGV:
    case DCL_INPUT_SIV: return Collect(m_inputs, decoded, GetDeclaredUsage(decoded));
    case DCL_OUTPUT: return Collect(m_outputs, decoded);
    case DCL_OUTPUT_SIV: return Collect(m_outputs, decoded, GetDeclaredUsage(decoded));
    // These add nothing in the common path: no register is collected and the translation goes on.
    case DCL_INPUT_PS:
    case DCL_INPUT_PS_SGV:
    case DCL_INPUT_PS_SIV:
    case DCL_OUTPUT_SGV: break;
    case DCL_TEMPS:
        TARN_REQUIRE(decoded.Count() <= g_cMaxTemporaries);
        DeclareTemporaries(decoded.Count());
        break;
    case DCL_INDEXABLE_TEMP: return DeclareIndexableTemporary(decoded.IndexableArray(), decoded.IndexableArraySize());
    case DCL_GLOBAL_FLAGS:
        // The flag only ever lifts the ban on refactoring. Without it the shader's setting stays
        // as it was.
        if (decoded.token.AllowsRefactoring())
            m_shader.SetRefactoringForbidden(false);
        break;
    case DCL_FUNCTION_BODY:
    case DCL_FUNCTION_TABLE:
    case DCL_INTERFACE: return TranslateLinkageDeclaration(decoded);
    // An unknown declaration does not fail here but becomes an UNSUPPORTED instruction in the IL.
    default: return EmitInstruction(decoded, IL_OPCODE::UNSUPPORTED);
    }
    return ErrorCode::Ok();
}

// Turns a first register and a count into inclusive bounds: register 2 with count 3 becomes 2 to
// 4. The virtual DeclareIndexRange then lets the hull and domain stages treat their own operand
// types differently.
ErrorCode CD3D10Translator::TranslateIndexRange(const SD3D10DecodedInstruction& decoded)
{
    const uint32_t first = GetDeclaredRegister(decoded);
    const uint32_t count = decoded.Count();
    TARN_REQUIRE(count <= CD3D10DeclarationCollector::g_cRegisterCount);
    // An empty range must be left out, because the subtraction would put its last register before
    // its first, and for register 0 would wrap to the largest 32-bit number.
    if (count != 0)
        DeclareIndexRange(decoded.operands[0].Type(), first, first + count - 1);
    return ErrorCode::Ok();
}

// Both bounds are inclusive. Operand types other than these inputs and outputs are ignored without
// an error.
void CD3D10Translator::DeclareIndexRange(D3D10_OPERAND_TYPE type, uint32_t first, uint32_t last)
{
    if (type == D3D10_OPERAND_TYPE::INPUT || type == D3D10_OPERAND_TYPE::INPUT_CONTROL_POINT)
        m_shader.DeclareIndexedInput(first, last);
    else if (type == D3D10_OPERAND_TYPE::OUTPUT)
        m_shader.DeclareIndexedOutput(first, last);
}

ErrorCode CD3D10Translator::DeclareIndexableTemporary(uint32_t array, uint32_t size)
{
    // The array number is an index and the size a count, so array 4095 with 4096 elements passes
    // while array 4096 is refused.
    TARN_REQUIRE(array < g_cMaxTemporaries && size <= g_cMaxTemporaries);
    m_shader.DeclareIndexedTemporaryArray(array, size);
    return ErrorCode::Ok();
}

// Every number, the declared one and those listed, is checked before anything is declared, so a
// refused declaration leaves the shader unchanged.
ErrorCode CD3D10Translator::TranslateLinkageDeclaration(const SD3D10DecodedInstruction& decoded)
{
    const uint32_t number = decoded.LinkageNumber();
    TARN_REQUIRE(number < g_cFunctionNumberLimit);
    for (const uint32_t listed : decoded.list)
        TARN_REQUIRE(listed < g_cFunctionNumberLimit);

    if (decoded.Opcode() == DCL_FUNCTION_BODY)
    {
        // The code of a body that could not be declared would be dropped without a trace.
        m_shader.DeclareFunctionBody(number);
        // The declaring call reports no result of its own, so the body is looked up again, and its
        // absence is returned as a failed allocation.
        return ErrorCode::Allocated(m_shader.GetFunctionBodyDeclarations()->IsDeclared(number));
    }
    if (decoded.Opcode() == DCL_FUNCTION_TABLE)
        return m_shader.DeclareFunctionTable(number, decoded.list);

    return m_shader.DeclareInterface(number, decoded.InterfaceSizes().ArraySize(), decoded.InterfaceCallSites(), decoded.list);
}

// The slot form, for programs without ranges. The stride and the return type are read for every
// opcode but passed on only where the kind of binding has one.
void CD3D10Translator::DeclareBinding(const SD3D10DecodedInstruction& decoded)
{
    const SD3D10OpcodeToken token = decoded.token;
    const uint32_t slot = decoded.operands[0].Number();
    const uint32_t stride = decoded.ElementSize();
    const SHADER_RESOURCE_RETURN_TYPE returnType = D3D10::MapReturnType(decoded.ReturnTypes());
    switch (decoded.Opcode())
    {
    case DCL_RESOURCE: return m_shader.DeclareResource(slot, D3D10::MapResourceDimension(token.ResourceDimension()), returnType);
    case DCL_RESOURCE_RAW: return m_shader.DeclareRawBuffer(slot);
    case DCL_RESOURCE_STRUCTURED: return m_shader.DeclareStructuredBuffer(slot, stride);
    case DCL_CONSTANT_BUFFER: return m_shader.DeclareConstantBufferUsed(slot);
    case DCL_SAMPLER: return m_shader.DeclareSampler(slot, SHADER_SAMPLER_TYPE::DEFAULT);
    case DCL_UAV_TYPED:
        return m_shader.DeclareUAV(slot, D3D10::MapViewDimension(token.ResourceDimension()), returnType, GetOrdering(token));
    case DCL_UAV_RAW: return m_shader.DeclareUAVRaw(slot, GetOrdering(token));
    case DCL_UAV_STRUCTURED: return m_shader.DeclareUAVStructured(slot, stride, GetOrdering(token));
    default: return;
    }
}

// Gives the buffer number that stands for a range id in the IL. The pair is kept in
// m_constantBufferRanges, where TranslateSourceAddress finds it again for each operand that names
// the id.
ErrorCode CD3D10Translator::NumberConstantBufferRange(uint32_t id, uint32_t& number)
{
    // An id that was numbered before keeps its number, so a repeated declaration does not take a
    // second buffer.
    if (const std::optional<uint32_t> given = ConstantBufferRangeNumber(id))
    {
        number = *given;
        return ErrorCode::Ok();
    }
    // Range ids are the program's own, while the shader keeps the immediate constants at their slot whether the program has
    // some or the compile pools its own there, and holds no buffer past its capacity. A range keeps its id where that is
    // free, and takes the first free number otherwise: a buffer is bound by its registers, not by its id.
    const uint32_t capacity = m_shader.GetConstantBufferDeclarations()->GetMaxRegisters();
    number = id;
    // The id itself is tried first, then 0, 1, 2 and so on. With a capacity of 16 and buffer 0
    // declared, id 20 is rejected, then 0, and the range gets 1. Once all numbers below the
    // capacity have been tried, the translation fails.
    for (uint32_t candidate = 0; !IsFreeConstantBufferNumber(number); ++candidate)
    {
        TARN_REQUIRE(candidate < capacity);
        number = candidate;
    }
    TARN_TRY_ALLOC(m_constantBufferRanges.Append({id, number}));
    return ErrorCode::Ok();
}

// The capacity is tested first, so IsDeclared is asked only about numbers below it. Numbers in
// m_constantBufferRanges are not looked at, so a range has to be declared under its number before
// the next id is numbered.
bool CD3D10Translator::IsFreeConstantBufferNumber(uint32_t number) const
{
    const CShaderConstantBufferDecl& buffers = *m_shader.GetConstantBufferDeclarations();
    return number < buffers.GetMaxRegisters() && number != m_shader.GetImmediateConstantBufferSlot() &&
           !buffers.IsDeclared(number);
}

// An empty result means that no range with this id has been numbered, which the caller must tell
// apart from number 0.
std::optional<uint32_t> CD3D10Translator::ConstantBufferRangeNumber(uint32_t id) const
{
    for (const SNumberedRange& range : m_constantBufferRanges)
    {
        if (range.id == id)
            return range.number;
    }
    return std::nullopt;
}

// The range form of DeclareBinding. All kinds but constant buffers keep the program's range id as
// their number in the shader.
ErrorCode CD3D10Translator::DeclareBindingRange(const SD3D10DecodedInstruction& decoded)
{
    const SD3D10OpcodeToken token = decoded.token;
    const SD3D10Operand& range = decoded.operands[0];
    const uint32_t id = range.Number();
    // The operand's indices are the id, the first register and the last one: `CB0[2:5]` in space 1
    // is id 0 with registers 2 to 5 of that space.
    const SRegisterBounds bounds = {range.indices[1].value, range.indices[2].value, decoded.registerSpace};
    const uint32_t size = decoded.ElementSize();
    const SHADER_RESOURCE_RETURN_TYPE returnType = D3D10::MapReturnType(decoded.ReturnTypes());
    switch (decoded.Opcode())
    {
    case DCL_RESOURCE:
        m_shader.DeclareResourceRange(id, D3D10::MapResourceDimension(token.ResourceDimension()), returnType, bounds);
        break;
    case DCL_RESOURCE_RAW: m_shader.DeclareRawBufferRange(id, bounds); break;
    case DCL_RESOURCE_STRUCTURED: m_shader.DeclareStructuredBufferRange(id, bounds, size); break;
    case DCL_CONSTANT_BUFFER: {
        uint32_t number = 0;
        // Numbering can fail when no buffer number is free, and it has to come first because the
        // range is declared under the number it gives, not under the id.
        TARN_TRY(NumberConstantBufferRange(id, number));
        m_shader.DeclareConstantBufferRange(number, bounds, size);
        break;
    }
    case DCL_SAMPLER: m_shader.DeclareSamplerRange(id, SHADER_SAMPLER_TYPE::DEFAULT, bounds); break;
    case DCL_UAV_TYPED: {
        const STypedViewFormat format = {.type = D3D10::MapViewDimension(token.ResourceDimension()), .returnType = returnType};
        m_shader.DeclareUAVTypedRange(id, bounds, format, GetOrdering(token));
        break;
    }
    case DCL_UAV_RAW: m_shader.DeclareUAVRawRange(id, bounds, GetOrdering(token)); break;
    case DCL_UAV_STRUCTURED: m_shader.DeclareUAVStructuredRange(id, bounds, size, GetOrdering(token)); break;
    default: break;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
