// The operand records that the ALU handlers of the first generation build again and again: masked references to scratch
// temporaries, immediates, replicated channels, sources with their IL precision, and the small checks that they share.
#pragma once

#include "compiler/shader/shader.h"
#include "compiler/target/client.h"
#include "il/opcode_properties.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include <tarn/shader_instruction.h>

#include <span>

namespace TARN::SimdAlu
{

/// The channels of a mask of the temporary, optionally under a predicate.
inline COperandRef Masked(CTemporary& value, uint32_t mask, CTemporary* predicate = nullptr)
{
    COperandRef reference = COperandRef::InitWithSwizzleByte(value, mask);
    reference.selector = value.GetSelector();
    reference.predicate = predicate;
    return reference;
}

/// A 32-bit immediate given by its bits.
inline SOperandRecord ImmediateBits(uint32_t bits)
{
    return SOperandRecord::InitImmediateBits(bits);
}

inline SOperandRecord ImmediateFloat(float value)
{
    return SOperandRecord::InitImmediate(OPERAND_SELECTOR::FULL, value);
}

/// A swizzle whose every channel reads channel `channel`.
constexpr uint8_t ReplicatingSwizzle(uint32_t channel)
{
    return static_cast<uint8_t>(channel * 0x55);
}

/// The record read through one channel in all four, on top of the swizzle that the load has applied.
inline SOperandRecord Replicated(SOperandRecord record, uint32_t channel)
{
    record.channels = ReplicatingSwizzle(channel);
    return record;
}

/// Another temporary in place of a source, with the source's modifiers.
inline SOperandRecord WithModifiersOf(const SOperandRecord& source, CTemporary& replacement)
{
    SOperandRecord record(replacement);
    record.isNegated = source.isNegated;
    record.isAbsolute = source.isAbsolute;
    return record;
}

/// The same without modifiers.
inline SOperandRecord WithoutModifiers(SOperandRecord record)
{
    record.isNegated = record.isAbsolute = false;
    return record;
}

/// A loaded source with its modifiers and the precision that its IL token gives, whatever the temporary holds.
inline SOperandRecord SourceWithPrecision(const CShaderInstruction& il, uint32_t source, CTemporary& value)
{
    SOperandRecord record = CSimdTranslator::SourceOf(il, source, value);
    record.selector = static_cast<OPERAND_SELECTOR>(il.GetSourceRegister(source).precision);
    return record;
}

/// The lower of two precisions, which a scratch value shared by both takes.
inline OPERAND_SELECTOR LowerPrecision(OPERAND_SELECTOR a, OPERAND_SELECTOR b)
{
    return static_cast<uint32_t>(a) < static_cast<uint32_t>(b) ? a : b;
}

inline uint32_t WriteMaskOf(const CShaderInstruction& il, uint32_t destination = 0)
{
    return static_cast<uint32_t>(il.GetDestinationRegister(destination).writeMask);
}

/// The value that channel `channel` of an immediate source reads, through the source's swizzle.
inline uint32_t ImmediateOf(const CShaderInstruction& il, uint32_t source, uint32_t channel)
{
    return il.GetImmediateForChannel(source, il.GetSourceRegister(source).Select(g_cChannels[channel]));
}

/// Whether the opcode has exactly these operand counts.
inline bool HasOperandCounts(const CShaderInstruction& il, uint32_t destinations, uint32_t sources)
{
    return GetOpcodeDestinationCount(il.GetHeader()) == destinations && GetOpcodeSourceCount(il.GetHeader()) == sources;
}

/// A failure that says so in its own bit, for the handlers whose callers test that one.
inline ErrorCode AsFailure(ErrorCode status)
{
    if (!status.Succeeded())
        status.Fail();
    return status;
}

/// A hardware state field that a lane query reads, as the mask of its bits and the shift that brings them down.
struct SStateField
{
    IL_OPCODE il;
    uint32_t mask;
    uint32_t shift;
};

/// The row of a table whose first member is the IL opcode, or null.
template <class Row, size_t N>
const Row* FindRow(const Row (&rows)[N], IL_OPCODE opcode)
{
    for (const Row& row : rows)
        if (row.il == opcode)
            return &row;
    return nullptr;
}

/// The client of the shader, which decides a few sequences.
inline CLIENT ClientOf(const CSimdTranslator& translator)
{
    const CShader* shader = translator.GetShader();
    return shader ? shader->GetClient() : CLIENT::D3D10;
}

/// The type of a select: float where it saturates or a value carries a modifier, so that they apply; untyped elsewhere.
inline IR_TYPE SelectType(const CShaderInstruction& il, uint32_t ifSet, uint32_t ifClear)
{
    const bool modifies = il.GetDestinationRegister(0).saturate || il.GetSourceRegister(ifSet).HasModifier() ||
                          il.GetSourceRegister(ifClear).HasModifier();
    return modifies ? IR_TYPE::F32 : IR_TYPE::UNTYPED;
}

/// Every channel of the destination takes the flags of the enabled lanes, as a mask limited to the program's lanes, and is
/// stored.
[[nodiscard]] ErrorCode StoreLaneMask(CSimdTranslatorLoomA& translator, CTemporary& result, CTemporary& flags);

/// A conversion to a 16- or 8-bit integer `opcode` fills only the low bits of its channels and leaves the rest as the
/// register held them, while the IL's value is the whole word: extends the channels of `destination`, which hold the result
/// in `result`, from those bits, by the sign where the type has one. Nothing for a conversion that fills the word.
[[nodiscard]] ErrorCode ExtendNarrowResult(CSimdTranslatorLoomA& translator, IR_OPCODE opcode, COperandRef destination,
                                           CTemporary& result);

} // namespace TARN::SimdAlu
