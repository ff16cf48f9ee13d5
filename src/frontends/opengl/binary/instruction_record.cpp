// An IL instruction in a program binary. What is usual (no swizzle, no modifier, a common constant) takes a bit or two.
#include "frontends/opengl/binary/binary_records.h"
#include "il/opcode_properties.h"

#include <algorithm>
#include <array>

namespace TARN
{
namespace
{

using enum IL_REGISTER_TYPE;

// The position of a register type in its list is its code.
constexpr IL_REGISTER_TYPE g_cSourceTypes[] = {TEMPORARY,
                                               INPUT,
                                               SAMPLER,
                                               RESOURCE,
                                               CONSTANT_BUFFER,
                                               CONSTANT_REGISTER,
                                               PREDICATE,
                                               IMMEDIATE,
                                               PRIMITIVE_ID,
                                               RASTERIZER,
                                               INPUT_PATCH_CONSTANT,
                                               OUTPUT_CONTROL_POINT,
                                               OUTPUT_CONTROL_POINT_ID,
                                               FORK_INSTANCE_ID,
                                               JOIN_INSTANCE_ID,
                                               DOMAIN_POINT,
                                               UAV,
                                               SHARED_MEMORY,
                                               PRIVATE_MEMORY,
                                               THREAD_ID,
                                               THREAD_GROUP_ID,
                                               THREAD_ID_IN_GROUP,
                                               THREAD_ID_IN_GROUP_FLAT,
                                               POINTER,
                                               GEOMETRY_INSTANCE_ID,
                                               RESERVED_32,
                                               CYCLE_COUNTER,
                                               OUTPUT_PATCH_CONSTANT,
                                               RESERVED_36,
                                               INPUT_COVERAGE_MASK,
                                               OUTPUT_STENCIL,
                                               OUTPUT,
                                               INPUT_VERTEX_COUNT,
                                               PIXEL_PHASE_VALUE};
// A list of its own, so the same type has different codes: INPUT is 9 here and 1 among the
// sources. Codes are unsigned numbers of varying length, where position 0 takes one bit and 1 or 2
// take three, so early places are the cheap ones. Reordering a list changes the meaning of stored
// codes.
constexpr IL_REGISTER_TYPE g_cDestinationTypes[] = {TEMPORARY,     OUTPUT,         PREDICATE, NULL_REGISTER,         UAV,
                                                    SHARED_MEMORY, PRIVATE_MEMORY, POINTER,   OUTPUT_PATCH_CONSTANT, INPUT,
                                                    RESOURCE,      OUTPUT_STENCIL};

// Kept as bit patterns, because immediates are compared as words. An integer 0 therefore matches
// 0.0, while -0.0 does not and is stored in full.
constexpr auto g_cCommonImmediates =
    std::bit_cast<std::array<uint32_t, 9>>(std::array{0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f, -0.5f, 3.0f, -3.0f});

constexpr uint32_t g_cPrecisionCount = 3;
constexpr uint32_t g_cComparisonCount = 8;
constexpr uint32_t g_cZeroTestCount = 3;
constexpr uint32_t g_cControlCount = 64;
// All combinations of four channels, which makes 4 bits.
constexpr uint32_t g_cMaskCount = 16;
/// Its type and size, its register type and number, and one more.
constexpr uint32_t g_cMinPrintfSourceBits = 5;

/// Passes a value as its position in `list`; fails for one that is not there.
template <class List, class Value>
Value ExchangeListed(CFieldStream& stream, const List& list, Value value)
{
    // A value that is not in the list gets the position one past the end, which ExchangeIndex
    // refuses. It then returns 0, so the lookup below stays inside the list even after a failure.
    const auto position = static_cast<uint32_t>(std::ranges::find(list, value) - std::begin(list));
    return list[stream.ExchangeIndex(position, static_cast<uint32_t>(std::size(list)))];
}

// Takes 1 bit for the identity, 1 + 1 + 2 = 4 bits for one channel repeated, and 1 + 1 + 8 = 10
// for anything else.
SShaderSwizzle ExchangeSwizzle(CFieldStream& stream, SShaderSwizzle swizzle)
{
    // The flag asks for the unusual case, so the zeros of a failed stream lead to the identity.
    if (!stream.ExchangeFlag(!swizzle.IsIdentity()))
        return SShaderSwizzle::Identity();
    if (!stream.ExchangeFlag(!swizzle.IsReplicate()))
        return SShaderSwizzle::Replicate(stream.ExchangeChoice(swizzle.Select(SHADER_CHANNEL::X), g_cChannelCount));
    stream.Bits(swizzle.value, 8);
    return swizzle;
}

/// The empty mask has no code and is stored as x.
SHADER_MASK ExchangeWriteMask(CFieldStream& stream, SHADER_MASK mask)
{
    // One channel takes 1 + 2 bits and several take 1 + 4. The argument below is evaluated on
    // reading too, so the test for the empty mask also keeps an empty range from being
    // dereferenced there.
    if (!stream.ExchangeFlag(ChannelsOf(mask).Count() > 1))
        return ChannelMask(
            stream.ExchangeChoice(mask == SHADER_MASK::NONE ? SHADER_CHANNEL::X : *ChannelsOf(mask), g_cChannelCount));
    mask = stream.ExchangeChoice(mask, g_cMaskCount);
    // The wide form could spell the empty mask, which the writer does not produce; the reader
    // refuses it.
    stream.Require(mask != SHADER_MASK::NONE);
    return mask;
}

void TransferSourceToken(CFieldStream& stream, SShaderSourceRegisterToken& token)
{
    // The type goes first because it decides which of the following fields exist.
    token.type = ExchangeListed(stream, g_cSourceTypes, IL_REGISTER_TYPE{token.type});
    // For an immediate this is the number of its values, which TransferImmediate checks.
    stream.Unsigned(token.number);
    // Immediates have no swizzle, modifiers or index flags in the stream, but do store their
    // precision.
    if (!token.IsImmediate())
    {
        token.SetSwizzle(ExchangeSwizzle(stream, token.Swizzle()));
        // One bit stands for all the flags below and the precision. On reading, the early return
        // sets none of them, so the token passed in has to start out plain with full precision.
        if (stream.ExchangeFlag(token.IsPlain() && token.precision == IL_PRECISION::FULL))
            return;
        token.negate = stream.ExchangeFlag(token.negate);
        token.absolute = stream.ExchangeFlag(token.absolute);
        token.hasAddressOffsets = stream.ExchangeFlag(token.hasAddressOffsets);
        token.hasIndirectRegister = stream.ExchangeFlag(token.hasIndirectRegister);
        token.hasIndirectOffset = stream.ExchangeFlag(token.hasIndirectOffset);
        token.hasAccessRegister = stream.ExchangeFlag(token.hasAccessRegister);
        token.hasAccessOffset = stream.ExchangeFlag(token.hasAccessOffset);
    }
    // A code of varying length, whereas TransferDestination stores its precision in a fixed 2
    // bits. The two are not interchangeable.
    token.precision = static_cast<IL_PRECISION>(stream.ExchangeIndex(static_cast<uint32_t>(token.precision), g_cPrecisionCount));
}

// Passes the parts of one index: a register, the offset belonging to that register, and an offset
// of the operand itself. Whether each exists comes from flags passed earlier, so nothing here
// marks what is left out.
void TransferIndex(CFieldStream& stream, bool hasRegister, SShaderSourceRegisterToken& indexRegister, int32_t& registerOffset,
                   bool hasOffset, int32_t& offset)
{
    if (hasRegister)
    {
        TransferSourceToken(stream, indexRegister);
        // Known only once the register's own token has been passed.
        if (indexRegister.hasIndirectOffset)
            stream.Unsigned(registerOffset);
    }
    // A negative offset goes through as its unsigned bit pattern and is cast back on reading. So
    // -1 becomes UINT32_MAX, which takes 6 + 1 + 5 + 32 = 44 bits, while 0 takes one.
    if (hasOffset)
        stream.Unsigned(offset);
}

void TransferDestination(CFieldStream& stream, SShaderDestinationOperand& operand)
{
    SShaderDestinationRegisterToken& token = operand.token;
    // The number precedes the type here, the reverse of a source token.
    stream.Unsigned(token.number);
    // The generic address spaces, which OpenGL does not have, share the code of temporaries.
    const bool isGeneric = token.type >= PRIVATE_OR_SHARED_MEMORY && token.type <= GLOBAL_OR_PRIVATE_MEMORY;
    // The substitution is not undone: a generic type comes back as TEMPORARY, in the writer's copy
    // of the operand as well.
    token.type = ExchangeListed(stream, g_cDestinationTypes, isGeneric ? TEMPORARY : IL_REGISTER_TYPE{token.type});
    token.writeMask = ExchangeWriteMask(stream, token.writeMask);
    // The short form requires clientFlag to be clear too. As with sources, the reader sets nothing
    // more in that case and relies on a fresh token.
    if (stream.ExchangeFlag(token.IsPlain() && token.precision == IL_PRECISION::FULL && !token.clientFlag))
        return;
    token.saturate = stream.ExchangeFlag(token.saturate);
    token.hasIndirectRegister = stream.ExchangeFlag(token.hasIndirectRegister);
    token.hasIndirectOffset = stream.ExchangeFlag(token.hasIndirectOffset);
    token.precision = stream.ExchangeChoice<IL_PRECISION>(token.precision, g_cPrecisionCount);
    token.clientFlag = stream.ExchangeFlag(token.clientFlag);
    // Has to follow the flags above, which tell it what to pass.
    TransferIndex(stream, token.hasIndirectRegister, operand.indirectRegister, operand.indirectRegisterOffset,
                  token.hasIndirectOffset, operand.indirectOffset);
}

void TransferImmediate(CFieldStream& stream, SShaderSourceOperand& operand)
{
    // Checked before the span is formed, which would otherwise reach past the values that the
    // operand can hold.
    if (!stream.Require(operand.token.number <= g_cChannelCount))
        return;
    for (uint32_t& value : std::span(operand.immediate, operand.token.number))
    {
        // For 1.0 this is a 0 bit and then position 1 in three bits, 4 in all. Other values take a
        // 1 bit and their pattern as an unsigned number, up to 1 + 44 bits.
        const bool isRare = stream.ExchangeFlag(std::ranges::count(g_cCommonImmediates, value) == 0);
        value = isRare ? stream.ExchangeUnsigned(value) : ExchangeListed(stream, g_cCommonImmediates, value);
    }
}

void TransferSource(CFieldStream& stream, SShaderSourceOperand& operand, int32_t (&addressOffsets)[3])
{
    // A reference, so the tests below see the flags as they stand after the token has been passed.
    const SShaderSourceRegisterToken& token = operand.token;
    TransferSourceToken(stream, operand.token);
    if (token.IsImmediate())
        return TransferImmediate(stream, operand);
    // The access register and the indirect register share one layout but not their order: access
    // goes first.
    TransferIndex(stream, token.hasAccessRegister, operand.accessRegister, operand.accessRegisterOffset, token.hasAccessOffset,
                  operand.accessOffset);
    TransferIndex(stream, token.hasIndirectRegister, operand.indirectRegister, operand.indirectRegisterOffset,
                  token.hasIndirectOffset, operand.indirectOffset);
    // The offsets belong to the instruction, not the operand. Each source with this flag passes
    // the same three variables, and on reading the last one stored stands.
    if (token.hasAddressOffsets)
        stream.Unsigned(addressOffsets[0], addressOffsets[1], addressOffsets[2]);
}

void TransferSources(CFieldStream& stream, CShaderInstruction& instruction)
{
    // Other opcodes have a source count that follows from the instruction itself and is not
    // stored.
    const bool isPrintf = IsPrintfOpcode(instruction.GetOpcode());
    if (isPrintf)
    {
        // The minimum size bounds the count by the stream: with 40 bits left, at most 8 sources
        // pass. This is settled before InitVariable is given the count.
        const uint32_t count = stream.ExchangeCount(instruction.GetSourceCount(), g_cMinPrintfSourceBits);
        // The reader's instruction has to be set up for this many sources before the loop stores
        // into them.
        if (stream.IsReading())
            stream.Require(instruction.InitVariable(instruction.GetDestinationCount(), count).Succeeded());
    }

    // Gathered here because they are passed along with the sources but set on the instruction only
    // once, after the loop.
    int32_t addressOffsets[] = {instruction.GetSourceAddressOffsetU(), instruction.GetSourceAddressOffsetV(),
                                instruction.GetSourceAddressOffsetW()};
    for (uint32_t index = 0; index < instruction.GetSourceCount() && stream.IsGood(); ++index)
    {
        if (isPrintf)
        {
            // The type and size of a source precede its operand. They go through locals that the
            // stream can assign and are then set in both directions; the writer puts back what it
            // had.
            PRINTF_DATA_TYPE type = instruction.GetPrintfDataType(index);
            int32_t size = instruction.GetPrintfDataSize(index);
            stream.Unsigned(type, size);
            instruction.SetPrintfDataType(index, type);
            instruction.SetPrintfDataSize(index, size);
        }
        SShaderSourceOperand source = instruction.GetSource(index);
        TransferSource(stream, source, addressOffsets);
        instruction.SetSource(index, source);
    }

    // The setter derives a flag of the first source from the offsets; the stored flag has to stand.
    const SShaderSourceRegisterToken first = instruction.GetSourceRegister(0);
    // The register was saved just before this call and is restored right after it; neither step
    // can move.
    instruction.SetSourceAddressOffset(addressOffsets[0], addressOffsets[1], addressOffsets[2]);
    instruction.SetSourceRegister(0, first);
}

/// Gives the header as the reader sees it: with only the fields that the opcode stores.
SShaderOpcodeToken ExchangeHeader(CFieldStream& stream, SShaderOpcodeToken header)
{
    // Goes first, since the opcode decides which of the later fields are in the stream. On writing
    // the same opcode comes back, so both directions follow the same branches.
    const IL_OPCODE opcode = stream.ExchangeChoice<IL_OPCODE>(header.opcode, g_cILOpcodeCount);
    // Starts from a new token rather than the given header, so a field that the opcode does not
    // store has its initial value on both sides.
    SShaderOpcodeToken stored;
    stored.opcode = opcode;
    if (OpcodeUsesComparisonField(opcode))
        stored.comparison = stream.ExchangeChoice<IL_COMPARISON>(header.comparison, g_cComparisonCount);
    if (OpcodeUsesTestField(opcode))
        stored.zeroTest = stream.ExchangeChoice<IL_ZERO_TEST>(header.zeroTest, g_cZeroTestCount);
    stored.partialPrecision = stream.ExchangeFlag(header.partialPrecision);
    if (OpcodeSupportsPredicate(opcode))
        stored.predicated = stream.ExchangeFlag(header.predicated);
    if (opcode == IL_OPCODE::SYNC)
        stored.control = stream.ExchangeChoice<uint32_t>(header.control, g_cControlCount) % g_cControlCount;
    // TransferInstruction later uses this flag to decide whether a resource type follows.
    if (OpcodeUsesExtraBit(opcode))
        stored.hasResourceType = stream.ExchangeFlag(header.hasResourceType);
    stored.precise = stream.ExchangeFlag(header.precise);

    // The format has no place for the comparison of one opcode that needs it, nor for the destination of a mapping status.
    stream.Require(!RequiresComparisonCode(opcode) || OpcodeUsesComparisonField(opcode));
    // If dropping a field changed the number of destinations, the reader would expect other
    // operands than were written. On reading the given header is only a start value, so there is
    // nothing to compare with.
    stream.Require(stream.IsReading() || GetOpcodeDestinationCount(stored) == GetOpcodeDestinationCount(header));
    return stored;
}

} // namespace

// Passes the header, the predicate, the destinations, the sources and then the fields that only
// some opcodes have. The same calls serve both directions, so their order is the layout.
void TransferInstruction(CFieldStream& stream, CShaderInstruction& instruction)
{
    // Set before anything else: the predicate test, the opcode and the operand counts below are
    // all asked of the instruction.
    instruction.SetHeader(ExchangeHeader(stream, instruction.GetHeader()));
    if (instruction.IsPredicated())
        TransferSourceToken(stream, instruction.GetPredicateRegister());
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        // Works on a copy that is set again afterwards, also on writing. There the instruction
        // ends up with what the reader will see, such as x for an empty mask.
        SShaderDestinationOperand destination = instruction.GetDestination(index);
        TransferDestination(stream, destination);
        instruction.SetDestination(index, destination);
    }
    TransferSources(stream, instruction);

    // Taken from the instruction, since on reading the opcode is not known before the header has
    // been set.
    const IL_OPCODE opcode = instruction.GetOpcode();
    if (HasLabelOperand(opcode))
        instruction.SetLabel(stream.ExchangeUnsigned(instruction.GetLabel()));
    if (IsStreamOpcode(opcode))
        instruction.SetAddressableStreamOutNo(stream.ExchangeUnsigned(instruction.GetAddressableStreamOutNo()));
    // Tests the flag in the header instead of the opcode, because an opcode that has the extra bit
    // may leave it clear.
    if (instruction.GetHeader().hasResourceType)
        instruction.SetResourceType(stream.ExchangeChoice(instruction.GetResourceType(), g_cStoredResourceTypeCount));
    if (IsLoopStartOpcode(opcode))
        instruction.SetIsSinglePassLoop(stream.ExchangeFlag(instruction.GetIsSinglePassLoop()));
}

} // namespace TARN
