// Narrow integer sources: an operation that reads a byte or word widened to 32 bits (an extract, a conversion from a narrow
// type, an and with 0xFF or 0xFFFF, a move of a narrow operand) reads the element where it lies instead, through a byte or
// word view, extended as the widening extended it. The widening loses the reader, and with its last one goes.
#include "ir/def_use.h"
#include "optimizer/peephole/arithmetic/operand_builders.h"
#include "optimizer/peephole/peephole_pass.h"

#include <tarn/platform.h>

#include <array>
#include <optional>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// What one form of the rewrite looks for: bytes or words.
struct SNarrowElement
{
    bool isByte;
    IR_OPCODE firstExtract;
    IR_OPCODE lastExtract;
    IR_OPCODE signedWidening; ///< the conversions from the narrow unsigned type to 32 bits
    IR_OPCODE unsignedWidening;
    uint32_t mask;
    OPERAND_SELECTOR selector;
};

/// The sources of an operation that the rewrite looks at.
constexpr uint32_t g_cMaximumSources = 3;

constexpr SNarrowElement g_cBytes = {true, EXTRACT_BYTE0, EXTRACT_BYTE3, U8_TO_I32, U8_TO_U32, 0xFF, OPERAND_SELECTOR::BITS8};
constexpr SNarrowElement g_cWords = {false,      EXTRACT_WORD0, EXTRACT_WORD1,           U16_TO_I32,
                                     U16_TO_U32, 0xFFFF,        OPERAND_SELECTOR::BITS16};

/// Where a source's widened value comes from.
struct SNarrowOrigin
{
    SIROperand element;                 ///< the element, read where it lies
    bool isZeroExtending = true;        ///< the widening filled the upper bits with zeros, else with the element's sign
    CIRInstruction* widening = nullptr; ///< the definition of the register that the source read
};

bool IsElementView(const SIROperand& operand, const SNarrowElement& element)
{
    return element.isByte ? operand.IsByteView() && !operand.IsWordView() : operand.IsWordView() && !operand.IsByteView();
}

/// A narrow operand of a widening: its element index, or nothing where it is read in another way.
std::optional<uint32_t> GetElementIndex(const SIROperand& operand, const SNarrowElement& element, bool acceptsSelector)
{
    if (!operand.IsPresent() || operand.IsImmediate() || operand.HasModifier() || operand.IsScalar() || operand.IsReplicated() ||
        operand.IsPacked() || operand.IsSignExtended() || operand.IsZeroExtended())
        return std::nullopt;
    if (operand.HasSelector() && !(acceptsSelector && operand.Selector() == element.selector))
        return std::nullopt;
    if (IsElementView(operand, element))
        return operand.Element();
    if (operand.HasNarrowView() || operand.Element() != 0)
        return std::nullopt;
    // Read whole, the narrow type takes the lowest element.
    return 0u;
}

/// A destination that writes whole 32-bit integer lanes.
bool IsWholeIntegerResult(const SIROperand& destination)
{
    const IR_TYPE_KIND kind = GetDataTypeKind(destination.DataType());
    return destination.IsPresent() && !destination.IsSaturated() && !destination.HasSelector() && !destination.IsPacked() &&
           !destination.WritesSubElement() && !destination.HasNarrowView() && destination.Element() == 0 &&
           kind != IR_TYPE_KIND::FLOAT && GetDataTypeSizeCode(destination.DataType()) == IR_TYPE_SIZE::BITS32;
}

bool IsWideMultiply(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, MUL_WIDE_I32, MUL_WIDE_U32);
}

bool IsIntegerCompare(IR_OPCODE opcode)
{
    return opcode >= CMP_I32 && opcode <= CMP_U8;
}

bool IsUnsignedMinMax(IR_OPCODE opcode, bool isByte)
{
    return IsAnyOf(opcode, MAX_U32, MIN_U32, MAX_U16, MIN_U16) || (isByte && IsAnyOf(opcode, MAX_U8, MIN_U8));
}

bool IsSignedMinMax(IR_OPCODE opcode, bool isByte)
{
    return IsAnyOf(opcode, MAX_I32, MIN_I32, MAX_I16, MIN_I16) || (isByte && IsAnyOf(opcode, MAX_I8, MIN_I8));
}

/// The logic and unsigned operations whose two narrowed sources must agree in how they are extended.
bool NeedsAgreeingExtensions(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, AND, OR, XOR, ADD_U32, SUB_U32, MAX_U32, MIN_U32);
}

bool HasWideMarkFamily(PRODUCT_FAMILY family)
{
    return IsAnyOf(family, PRODUCT_FAMILY::RIQ, PRODUCT_FAMILY::WYN);
}

/// The wide multiply reads a small immediate second factor as a word.
void NarrowWideMultiplyImmediate(CIRInstruction& multiply, SIROperand& immediate)
{
    immediate.SetPacked(false);
    immediate.SetSelector(OPERAND_SELECTOR::BITS16);
    immediate.SetSignExtended(false);
    immediate.SetZeroExtended(multiply.Opcode() == MUL_WIDE_I32);
}

/// What a source of `consumer` reads widened, when that is one element of a register that it could read itself.
std::optional<SNarrowOrigin> FindNarrowOrigin(const CDefUseChains& chains, const CIRInstruction& consumer, const SIROperand& read,
                                              const SNarrowElement& element)
{
    const auto definitionOf = [&](const SIROperand& operand) -> CIRInstruction* {
        if (!operand.IsPresent() || operand.IsImmediate() || operand.Register() >= chains.GetRegisterCount())
            return nullptr;
        CIRInstruction* definition = chains.GetDefinition(operand.Register());
        return definition && !definition->IsRemoved() ? definition : nullptr;
    };
    CIRInstruction* widening = definitionOf(read);
    if (!widening)
        return std::nullopt;
    // A copy of raw bits in between is looked through once.
    const CIRInstruction* producer = widening;
    if (producer->Opcode() == BITCAST && producer->Kind() == IR_KIND::DATA_MOVEMENT && producer->GetSourceCount() == 1 &&
        IsPlainRead(producer->Source(0)) && IsWholeIntegerResult(producer->Destination(0)))
        producer = definitionOf(producer->Source(0));
    if (!producer || producer->GetDestinationCount() != 1 || producer->GetFlagDestinationCount() != 0 ||
        CPeepholePass::KeepsOldValue(*producer) || producer->Width() != consumer.Width() ||
        producer->ChannelGroup() != consumer.ChannelGroup() || producer->GetSourceCount() == 0 ||
        !IsWholeIntegerResult(producer->Destination(0)))
        return std::nullopt;
    const IR_OPCODE opcode = producer->Opcode();
    const SIROperand& value = producer->Source(0);
    SNarrowOrigin origin;
    origin.widening = widening;
    origin.element = value;
    if (opcode >= element.firstExtract && opcode <= element.lastExtract)
    {
        if (!IsPlainRead(value))
            return std::nullopt;
        origin.element.SetByteView(element.isByte);
        origin.element.SetWordView(!element.isByte);
        origin.element.SetElement(static_cast<uint32_t>(opcode) - static_cast<uint32_t>(element.firstExtract));
        return origin;
    }
    if (IsAnyOf(opcode, element.signedWidening, element.unsignedWidening))
    {
        // From an unsigned narrow type: zeros above.
        const std::optional<uint32_t> index = GetElementIndex(value, element, true);
        if (!index)
            return std::nullopt;
        origin.element.SetSelector(OPERAND_SELECTOR::FULL);
        origin.element.SetByteView(element.isByte);
        origin.element.SetWordView(!element.isByte);
        origin.element.SetElement(*index);
        return origin;
    }
    if (opcode == AND)
    {
        if (producer->GetSourceCount() != 2 || !IsPlainRead(value) || !producer->Source(1).IsImmediate() ||
            producer->Source(1).HasModifier() || producer->Source(1).HasSelector() ||
            producer->Source(1).Immediate() != element.mask)
            return std::nullopt;
        origin.element.SetByteView(element.isByte);
        origin.element.SetWordView(!element.isByte);
        origin.element.SetElement(0);
        return origin;
    }
    if (IsAnyOf(opcode, U32_TO_I32, I32_TO_U32, MOV) && producer->GetSourceCount() == 1)
    {
        // A move of a narrow operand: its element, extended by the type it was read as.
        const std::optional<uint32_t> index = GetElementIndex(value, element, true);
        const bool isNarrowOperand = value.Selector() == element.selector;
        const IR_TYPE_KIND kind = GetDataTypeKind(producer->GetSourceDataType(0));
        if (!index || !isNarrowOperand || (kind != IR_TYPE_KIND::SIGNED && kind != IR_TYPE_KIND::UNSIGNED))
            return std::nullopt;
        origin.isZeroExtending = opcode == U32_TO_I32 || kind == IR_TYPE_KIND::UNSIGNED;
        origin.element.SetSelector(OPERAND_SELECTOR::FULL);
        origin.element.SetByteView(element.isByte);
        origin.element.SetWordView(!element.isByte);
        origin.element.SetElement(*index);
        return origin;
    }
    return std::nullopt;
}

/// Gives a move of a narrowed element the unsigned integer type of its size.
void SetNarrowMoveType(SIROperand& result)
{
    switch (result.DataType())
    {
    case IR_TYPE::RAW8: result.SetDataType(IR_TYPE::U8); break;
    case IR_TYPE::RAW16: result.SetDataType(IR_TYPE::U16); break;
    case IR_TYPE::UNTYPED:
    case IR_TYPE::RAW32: result.SetDataType(IR_TYPE::U32); break;
    default: break;
    }
}

} // namespace

ErrorCode CPeepholePass::NarrowSourcesToBytes(CIRInstruction& instruction, bool isNarrowOperation, bool isSigned)
{
    return NarrowSources(instruction, true, isNarrowOperation, isSigned);
}

ErrorCode CPeepholePass::NarrowSourcesToWords(CIRInstruction& instruction, bool isNarrowOperation, bool isSigned)
{
    return NarrowSources(instruction, false, isNarrowOperation, isSigned);
}

/// What the narrowing found of the instruction's sources.
struct CPeepholePass::SSourceNarrowing
{
    uint32_t sourceCount = 0;
    /// The widening that each source reads, where it can read the element instead.
    std::array<std::optional<SNarrowOrigin>, g_cMaximumSources> origins = {};
    std::array<bool, g_cMaximumSources> readsSignExtended = {};
    /// The immediate factor of a wide multiply, below 65536, that may be read as a word.
    std::optional<uint32_t> notedImmediate;
    /// A source needs its sign filled where the consumer reads it unsigned.
    bool isAnyMismatched = false;
};

ErrorCode CPeepholePass::NarrowSources(CIRInstruction& instruction, bool isByte, bool isNarrowOperation, bool isSigned)
{
    const SNarrowElement& element = isByte ? g_cBytes : g_cWords;
    const IR_OPCODE opcode = instruction.Opcode();
    const PRODUCT_FAMILY family = Platform().productFamily;
    const bool isWideMultiply = IsWideMultiply(opcode);
    if (instruction.GetDestinationCount() == 0)
        return ErrorCode::Ok();
    const IR_TYPE resultType = instruction.Destination(0).DataType();
    // Predicated, tied or pinned instructions, 64-bit ones, and what the sources can't be narrowed for, stay.
    bool isGivenUp = !HasClearFlags(instruction) || IsFixedForm(instruction) || instruction.GetTiedSourceCount() != 0 ||
                     instruction.IsSixtyFourBit() || !instruction.SupportsNarrowSources(family) ||
                     (IsAnyOf(opcode, MOV, SELECT) && resultType == IR_TYPE::RAW64) ||
                     (isWideMultiply && !HasWideMarkFamily(family));
    if (isByte && opcode == SELECT && GetDataTypeKind(resultType) == IR_TYPE_KIND::RAW)
        isGivenUp = true;

    SSourceNarrowing narrowing;
    narrowing.sourceCount = std::min(instruction.GetSourceCount(), g_cMaximumSources);
    std::array<std::optional<SNarrowOrigin>, g_cMaximumSources>& origins = narrowing.origins;
    const uint32_t sourceCount = narrowing.sourceCount;
    FindNarrowOrigins(instruction, isByte, isNarrowOperation, isSigned, narrowing, isGivenUp);
    // Two narrowed sources of a logic or unsigned operation into a whole result must be extended alike.
    if (!isGivenUp && NeedsAgreeingExtensions(opcode) && sourceCount >= 2 && narrowing.isAnyMismatched &&
        !instruction.Destination(0).HasSelector())
    {
        const auto isNarrow = [&](uint32_t source) {
            return origins[source].has_value() || instruction.Source(source).Selector() == element.selector;
        };
        isGivenUp = isNarrow(0) && isNarrow(1);
    }

    if (isGivenUp)
    {
        // The second factor of a wide multiply may still be read as a word.
        if (isWideMultiply && static_cast<uint32_t>(family) > 15 && instruction.GetSourceCount() > 1)
        {
            SIROperand& factor = instruction.Source(1);
            if (factor.IsImmediate() && factor.Immediate() < 0x10000 && factor.HasSelector())
            {
                NarrowWideMultiplyImmediate(instruction, factor);
                CountChange();
            }
        }
        return ErrorCode::Ok();
    }

    bool isRewritten = false;
    TARN_TRY(RewriteNarrowedSources(instruction, isByte, isNarrowOperation, narrowing, isRewritten));
    // A raw move would copy the element's neighbours: it moves an unsigned integer of its size.
    if (isRewritten && IsAnyOf(opcode, MOV, SELECT))
        SetNarrowMoveType(instruction.Destination(0));
    if (narrowing.notedImmediate && !origins[*narrowing.notedImmediate])
    {
        NarrowWideMultiplyImmediate(instruction, instruction.Source(*narrowing.notedImmediate));
        CountChange();
    }
    return ErrorCode::Ok();
}

void CPeepholePass::FindNarrowOrigins(const CIRInstruction& instruction, bool isByte, bool isNarrowOperation, bool isSigned,
                                      SSourceNarrowing& narrowing, bool& isGivenUp)
{
    const SNarrowElement& element = isByte ? g_cBytes : g_cWords;
    const IR_OPCODE opcode = instruction.Opcode();
    const bool isWideMultiply = IsWideMultiply(opcode);
    const uint32_t sourceCount = narrowing.sourceCount;
    std::array<std::optional<SNarrowOrigin>, g_cMaximumSources>& origins = narrowing.origins;
    std::array<bool, g_cMaximumSources>& readsSignExtended = narrowing.readsSignExtended;
    std::optional<uint32_t>& notedImmediate = narrowing.notedImmediate;
    bool& isAnyMismatched = narrowing.isAnyMismatched;
    for (uint32_t source = 0; source < sourceCount && !isGivenUp; ++source)
    {
        const SIROperand& read = instruction.Source(source);
        if (instruction.SourceReadsAccumulator(source) || instruction.SourceTakenFromAccumulator(source) ||
            GetDataTypeKind(instruction.GetSourceDataType(source)) == IR_TYPE_KIND::FLOAT)
        {
            isGivenUp = true;
            break;
        }
        if (isWideMultiply && read.IsImmediate())
        {
            // Only the low half of the product may be read from a narrowed factor.
            if (instruction.Destination(0).IsPresent() || read.Immediate() >= 0x10000)
                isGivenUp = true;
            else
                notedImmediate = source;
            continue;
        }
        // A shift of a narrow value shifts modulo its width on the machine: the shifted value stays wide.
        if (source == 0 && IsAnyOf(opcode, SHL, SHR, ASR))
            continue;
        // The packed layouts of the wide mark are left alone.
        if (!read.IsPresent() || read.IsImmediate() || read.HasNarrowView() || read.IsPacked() || read.Element() != 0)
            continue;
        if (read.HasSelector() && read.Selector() != element.selector)
            continue;
        std::optional<SNarrowOrigin> origin = FindNarrowOrigin(Chains(), instruction, read, element);
        if (!origin)
            continue;
        if (read.IsScalar() || read.IsReplicated())
        {
            isGivenUp = true;
            break;
        }
        // Marks of a consumer whose signedness differs from the widening's; a narrow operation reads the element alone.
        const bool readsNarrow = read.Selector() == element.selector;
        const bool needsZeroFill = !isNarrowOperation && !readsNarrow && isSigned && origin->isZeroExtending;
        const bool needsSignFill = !isNarrowOperation && !readsNarrow && !isSigned && !origin->isZeroExtending;
        if (needsSignFill)
        {
            const bool isShiftedValue =
                source == 0 && (opcode == SHR || (opcode == SHL && !instruction.UsesReadOnlyLowWord(0, Chains(), m_visited)));
            m_visited.Clear();
            if (isShiftedValue || IsAnyOf(opcode, MUL_U16, MUL_U8, MUL_WIDE_U32) || IsIntegerCompare(opcode) ||
                IsUnsignedMinMax(opcode, isByte))
            {
                isGivenUp = true;
                break;
            }
        }
        if (needsZeroFill && readsNarrow && (IsIntegerCompare(opcode) || IsSignedMinMax(opcode, isByte)))
        {
            isGivenUp = true;
            break;
        }
        isAnyMismatched = isAnyMismatched || needsSignFill;
        readsSignExtended[source] = !origin->isZeroExtending;
        origins[source] = origin;
    }
}

ErrorCode CPeepholePass::RewriteNarrowedSources(CIRInstruction& instruction, bool isByte, bool isNarrowOperation,
                                                const SSourceNarrowing& narrowing, bool& isRewritten)
{
    const SNarrowElement& element = isByte ? g_cBytes : g_cWords;
    const bool isWideMultiply = IsWideMultiply(instruction.Opcode());
    const uint32_t sourceCount = narrowing.sourceCount;
    const std::array<std::optional<SNarrowOrigin>, g_cMaximumSources>& origins = narrowing.origins;
    const std::array<bool, g_cMaximumSources>& readsSignExtended = narrowing.readsSignExtended;
    for (uint32_t source = 0; source < sourceCount; ++source)
    {
        if (!origins[source])
            continue;
        const SNarrowOrigin& origin = *origins[source];
        SIROperand& read = instruction.Source(source);
        SIROperand narrowed = read;
        narrowed.SetRegister(origin.element.Register());
        narrowed.SetRegisterCount(origin.element.RegisterCount());
        narrowed.SetByteView(isByte);
        narrowed.SetWordView(!isByte);
        narrowed.SetElement(origin.element.IsByteView() || origin.element.IsWordView() ? origin.element.Element() : 0);
        if (isNarrowOperation)
        {
            // The operation takes the element at its own size: no extension to state.
            narrowed.SetSelector(OPERAND_SELECTOR::FULL);
            narrowed.SetPacked(false);
        }
        else
        {
            // Read through the narrow selector, the element is extended as the widening extended it, whatever the
            // signedness that the operation gives its sources.
            if (read.Selector() != element.selector)
            {
                narrowed.SetSignExtended(readsSignExtended[source]);
                narrowed.SetZeroExtended(!readsSignExtended[source]);
            }
            narrowed.SetSelector(element.selector);
        }
        // Another source may still read the widening's register.
        static_cast<void>(instruction.RemoveSourceUse(source, Chains()));
        read = narrowed;
        TARN_TRY(Chains().AddUse(read.Register(), instruction));
        CIRInstruction& widening = *origin.widening;
        if (!Chains().HasMoreUsesThan(widening.Destination(0).Register(), 0))
            RetireInstruction(widening);
        CountChange();
        if (isWideMultiply)
            CountChange();
        isRewritten = true;
    }
    return ErrorCode::Ok();
}

} // namespace TARN
