/*
 * Answers what an instruction reads and writes, compares constants, and turns index registers of
 * known value into constant offsets. The index functions share one pattern: they add up the whole
 * index, test it, and only then change the operand, so a refusal leaves it untouched. Both
 * MakeIndexConstant() overloads go through ReplaceIndexRegister(), while the vertex index has
 * separate fields and a limit of its own.
 */
#include "ilpasses/operand_queries.h"

#include "compiler/shader/shader.h"
#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "support/constant_folding.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

/// The most vertices that a primitive or a patch has.
constexpr uint32_t g_cMaxInputVertices = 32;

// For a temporary, `number` names an array and `index` an element of it. For inputs and outputs
// the two add up to the register that has to be declared.
bool IsIndexInRange(const CShader& shader, IL_REGISTER_TYPE type, uint32_t number, uint32_t index)
{
    switch (type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: return index < shader.GetIndexedTemporaryArrayDeclarations()->GetSize(number);
    case IL_REGISTER_TYPE::INPUT: return IsDeclaredIn(shader.GetInputDeclarations(), number + index);
    case IL_REGISTER_TYPE::OUTPUT: return IsDeclaredIn(shader.GetOutputDeclarations(), number + index);
    case IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT:
        return shader.IsPatchConstantOutputDeclared(type, number + index, /*isIndirect=*/false);
    // The offset is stored as a signed value. A register value of 2 with an offset of -3 wraps to
    // 0xFFFFFFFF and is refused here.
    default: return index <= INT32_MAX;
    }
}

template <typename Operand>
bool ReplaceIndexRegister(const CShader& shader, Operand& operand, uint32_t registerValue)
{
    // Has to be computed before RemoveIndex(), which clears the old offset. A register value of 2
    // and an offset of 3 become the constant offset 5.
    const uint32_t index = IndexWith(operand, registerValue);
    if (!IsIndexInRange(shader, operand.token.type, operand.token.number, index))
        return false;
    RemoveIndex(operand);
    operand.token.hasIndirectOffset = true;
    operand.indirectOffset = static_cast<int32_t>(index);
    return true;
}

} // namespace

bool IsImmediateMove(const CShaderInstruction& instruction)
{
    return IsMoveOpcode(instruction.GetOpcode()) && !instruction.IsPredicated() &&
           IsPlainTemporary(instruction.GetDestinationRegister(0)) && instruction.GetSourceRegister(0).IsImmediate();
}

bool IsValueSource(const CShaderInstruction& instruction, uint32_t index)
{
    switch (instruction.GetOpcode())
    {
    case IL_OPCODE::PRINTF: return index != 0 && instruction.GetPrintfDataType(index) != PRINTF_DATA_TYPE::STRING;
    case IL_OPCODE::LOAD_TEMP_ARRAY: return index != 1;
    case IL_OPCODE::CALL_INTERFACE: return instruction.GetSourceRegister(index).type != IL_REGISTER_TYPE::CONSTANT_BUFFER;
    // Bit `index` of the mask marks a source that names memory: with a mask of 4, source 2 is no
    // value and sources 0 and 1 are.
    default: return (GetOpcodeProperties(instruction.GetOpcode()).positions.memorySource >> index & 1) == 0;
    }
}

bool ReadsChannel(const CShaderInstruction& instruction, STemporaryChannel channel)
{
    bool reads = false;
    ForEachRegisterRead(instruction, [&](const SShaderSourceRegisterToken& token) {
        // Registers that index an operand are visited too, so a channel used only as an index
        // counts as read. An element of an indexed array does not.
        reads |=
            IsDirectTemporary(token) && token.number == channel.number && HasChannel(token.Swizzle().ReadMask(), channel.channel);
    });
    return reads;
}

bool WritesChannel(const CShaderInstruction& instruction, STemporaryChannel channel)
{
    bool writes = false;
    ForEachChannelWritten(instruction, [&](STemporaryChannel written) { writes |= written == channel; });
    return writes;
}

bool ConstantsCompare(IL_OPERAND_TYPE type, IL_COMPARISON comparison, uint32_t left, uint32_t right)
{
    // Has to precede the subtraction below, which would turn a code outside this range into a
    // meaningless comparison.
    if (comparison < IL_COMPARISON::GREATER || comparison > IL_COMPARISON::LESS_EQUAL)
        return false;
    // Both enumerations list the comparisons in the same order.
    const auto folded =
        static_cast<FOLD_COMPARISON>(static_cast<uint32_t>(comparison) - static_cast<uint32_t>(IL_COMPARISON::GREATER));

    using enum IL_OPERAND_TYPE;
    // The type decides the outcome: 0xFFFFFFFF is less than 1 as I32 but greater as U32. The
    // narrow types compare whole words, so their values have to be extended to 32 bits already.
    switch (type)
    {
    case F32:
    case UNTYPED: return CompareFloatValues(std::bit_cast<float>(left), std::bit_cast<float>(right), folded);
    case I32:
    case I16:
    case I8: return CompareSignedValues(static_cast<int32_t>(left), static_cast<int32_t>(right), folded);
    case U32:
    case U16:
    case U8: return CompareUnsignedValues(left, right, folded);
    default: return false;
    }
}

void RemoveAccessIndex(SShaderSourceOperand& source)
{
    source.token.hasAccessRegister = false;
    source.token.hasAccessOffset = false;
    source.accessRegister = SShaderSourceRegisterToken();
    source.accessRegisterOffset = 0;
    source.accessOffset = 0;
}

bool MakeIndexConstant(const CShader& shader, SShaderSourceOperand& source, uint32_t registerValue)
{
    const IL_REGISTER_TYPE type = source.token.type;
    // The type is tested first, so a source of another type is refused without a look at its
    // declarations.
    return (type == IL_REGISTER_TYPE::TEMPORARY || type == IL_REGISTER_TYPE::INPUT ||
            type == IL_REGISTER_TYPE::CONSTANT_BUFFER) &&
           ReplaceIndexRegister(shader, source, registerValue);
}

bool MakeIndexConstant(const CShader& shader, SShaderDestinationOperand& destination, uint32_t registerValue)
{
    return ReplaceIndexRegister(shader, destination, registerValue);
}

bool MakeVertexIndexConstant(SShaderSourceOperand& source, uint32_t registerValue)
{
    // A register value of 1 with an offset of 2 gives vertex 3. A negative sum wraps to a large
    // number and fails the limit.
    const uint32_t vertex = registerValue + (source.token.hasAccessOffset ? static_cast<uint32_t>(source.accessOffset) : 0);
    if (source.token.type != IL_REGISTER_TYPE::INPUT || vertex >= g_cMaxInputVertices)
        return false;
    RemoveAccessIndex(source);
    // Set after the removal, which clears this flag along with the register.
    source.token.hasAccessOffset = true;
    source.accessOffset = static_cast<int32_t>(vertex);
    return true;
}

} // namespace TARN
