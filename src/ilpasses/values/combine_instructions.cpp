// The IL peephole pass. Each rule looks at the instructions from the current position on and, if they match, emits their
// replacement and says how many it has consumed.
#include "il/comparison.h"
#include "ilpasses/operand_queries.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"
#include "support/float_formats.h"

#include <tarn/shader_decl.h>

#include <algorithm>
#include <optional>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

constexpr SShaderSwizzle g_cReplicateX = SShaderSwizzle::Replicate(SHADER_CHANNEL::X);

/// How far past a pattern the pass looks for the write that ends a value's life.
constexpr uint32_t g_cOverwriteSearchLength = 32;

/// How many operands of the whole shader read each channel; temporaries are shared by all functions.
using CReadCounts = CHashMap<STemporaryChannel, uint32_t>;

// Adds one per operand and channel: a source r3.xyyy adds one to x and one to y. The mask comes
// from the swizzle alone, regardless of which channels the instruction writes, so a count may be
// higher than the real use but FeedsOnlyNext still errs towards keeping code.
ErrorCode CountReads(const CShader& shader, CReadCounts& counts)
{
    return ForEachInstruction(shader, [&](const CShaderInstruction& instruction) {
        // The inner callback returns nothing, so a failed insertion is carried out through this
        // flag.
        bool isAllocated = true;
        ForEachRegisterRead(instruction, [&](const SShaderSourceRegisterToken& token) {
            for (SHADER_CHANNEL channel : ChannelsOf(IsDirectTemporary(token) ? token.Swizzle().ReadMask() : SHADER_MASK::NONE))
            {
                if (uint32_t* count = counts.Find({token.number, channel}))
                    ++*count;
                else
                    isAllocated &= counts.Insert({token.number, channel}, 1);
            }
        });
        return ErrorCode::Allocated(isAllocated);
    });
}

/// The swizzle with which front ends read back what they wrote under `mask`.
std::optional<SShaderSwizzle> ReadBackSwizzle(SHADER_MASK mask)
{
    switch (mask)
    {
    case SHADER_MASK::X:
    case SHADER_MASK::Y:
    case SHADER_MASK::Z:
    case SHADER_MASK::W: return SShaderSwizzle::Replicate(*ChannelsOf(mask));
    case SHADER_MASK::XY: return SShaderSwizzle::Named("xyyy");
    case SHADER_MASK::XYZ: return SShaderSwizzle::Named("xyzz");
    case SHADER_MASK::XYZW: return SShaderSwizzle::Identity();
    default: return std::nullopt;
    }
}

// A mask with a gap, such as XZ, has no read-back swizzle. Comparing with the empty optional is
// then false, so such a destination never matches.
bool ReadsBack(const SShaderSourceRegisterToken& source, const SShaderDestinationRegisterToken& destination)
{
    return source.Is(destination.type, destination.number) && !source.HasAddressing() && !destination.IsIndirect() &&
           source.Swizzle() == ReadBackSwizzle(destination.writeMask);
}

/// Whether the reader takes anything from the channels `mask` of the register that `destination` names.
bool DependsOn(const CShaderInstruction& reader, const SShaderDestinationRegisterToken& destination, SHADER_MASK mask)
{
    bool depends = false;
    ForEachRegisterRead(reader, [&](const SShaderSourceRegisterToken& token) {
        // An indirect read of the same register type may touch any register number and counts as a
        // hit, except for indirect temporaries, which are not counted.
        const bool mayAlias = token.IsIndirect() ? !token.IsTemporary() : token.number == destination.number;
        depends |= token.type == destination.type && mayAlias && (token.Swizzle().ReadMask() & mask) != SHADER_MASK::NONE;
    });
    return depends;
}

// Looks at the first value only, so it suits operands of which just x matters.
bool IsImmediateWithX(const CShaderInstruction& instruction, uint32_t source, uint32_t value)
{
    return instruction.GetSourceRegister(source).IsImmediate() && FirstImmediateValue(instruction, source) == value;
}

/// Whether both sources are immediates and the comparison holds in every channel.
bool CompareImmediateSources(const CShaderInstruction& instruction, uint32_t left, uint32_t right, IL_COMPARISON comparison)
{
    // The immediate checks come first because the lambda fetches immediate values from both
    // sources. They are compared in the type that the opcode gives to operand `left`.
    return instruction.GetSourceRegister(left).IsImmediate() && instruction.GetSourceRegister(right).IsImmediate() &&
           std::ranges::all_of(g_cChannels, [&](SHADER_CHANNEL channel) {
               return ConstantsCompare(GetOpcodeOperandType(instruction.GetOpcode(), left), comparison,
                                       instruction.GetImmediateForChannel(left, channel),
                                       instruction.GetImmediateForChannel(right, channel));
           });
}

// The outcome belongs to one channel; the immediate (1, 0) passes a NON_ZERO test in x and fails
// it in y.
bool ImmediateTestHolds(const CShaderInstruction& instruction, SHADER_CHANNEL channel)
{
    const bool isZero = instruction.GetImmediateForChannel(0, channel) == 0;
    return instruction.GetHeader().zeroTest == (isZero ? IL_ZERO_TEST::ZERO : IL_ZERO_TEST::NON_ZERO);
}

/// Whether two instructions read the same in source `index`, given that no register changes between them.
bool HaveSameSource(const CShaderInstruction& first, const CShaderInstruction& second, uint32_t index)
{
    // Equal tokens are not enough for indexed operands, since the index registers and offsets are
    // held beside the token and may still differ. Immediates are compared by their first value.
    const SShaderSourceOperand left = first.GetSource(index);
    const SShaderSourceOperand right = second.GetSource(index);
    if (left.token.IsImmediate())
        return IsImmediateWithX(second, index, left.immediate[0]);
    return left.token == right.token && left.indirectRegister == right.indirectRegister &&
           left.indirectRegisterOffset == right.indirectRegisterOffset && left.indirectOffset == right.indirectOffset &&
           left.accessRegister == right.accessRegister && left.accessRegisterOffset == right.accessRegisterOffset &&
           left.accessOffset == right.accessOffset;
}

// `left` is taken by value so that its mask can be overwritten for the comparison.
bool DifferOnlyInMask(SShaderDestinationRegisterToken left, const SShaderDestinationRegisterToken& right)
{
    left.writeMask = right.writeMask;
    return left == right;
}

/// Whether a select, whose modifiers act as on floats and which converts nothing, can do the work of the move.
bool IsUntypedMove(const CShaderInstruction& move)
{
    if (!IsMoveOpcode(move.GetOpcode()) || move.IsPredicated())
        return false;
    const SShaderSourceRegisterToken& source = move.GetSourceRegister(0);
    const SShaderDestinationRegisterToken& destination = move.GetDestinationRegister(0);
    // A MOV_I32 with a negated source shows why: it negates an integer, whereas a select would
    // flip the sign bit of a float.
    return HasFloatSign(GetOpcodeOperandType(move.GetOpcode(), 0)) ||
           (!source.HasModifier() && !destination.saturate && source.precision == destination.precision);
}

IL_ZERO_TEST OppositeTest(const CShaderInstruction& instruction)
{
    return instruction.GetHeader().zeroTest == IL_ZERO_TEST::ZERO ? IL_ZERO_TEST::NON_ZERO : IL_ZERO_TEST::ZERO;
}

// Walks the input of one function and tries the rules for the opcode at the current position. A
// rule returns how many input instructions it replaces, or 0 if it has emitted nothing and does
// not apply. Patterns are matched against the input, so a replacement is not examined again in the
// same run. The shader, the counts and the rewrite are held by reference and must outlive the
// object.
class CInstructionCombiner
{
public:
    CInstructionCombiner(const CShader& shader, const CReadCounts& readCounts, SRewrite& rewrite)
        : m_shader(shader), m_readCounts(readCounts), m_rewrite(rewrite)
    {
    }

    void Run()
    {
        while (m_position < m_rewrite.input.GetCount())
        {
            m_rewrite.SetOrigin(At(0));
            // A rule may consume without emitting, which deletes the instructions. Only a return
            // of 0 makes the current one be kept.
            const uint32_t consumed = Combine();
            if (consumed == 0)
                m_rewrite.Keep(At(0));
            m_rewrite.changed |= consumed != 0;
            // Advances by at least one, so the walk ends even where no rule applies.
            m_position += std::max(consumed, 1u);
        }
    }

private:
    using Self = CInstructionCombiner;
    using Rule = uint32_t (Self::*)();

    uint32_t Combine()
    {
        switch (At(0).GetOpcode())
        {
        case MUL_F32: return MayFuse() ? FuseMultiplyAdd() : 0;
        case SELECT_CMP_F32: return FirstOf({&Self::FoldLoopExitSelects, &Self::FormSelect, &Self::FormMinMaxFromSelect});
        case SELECT_CMP_I32: return FoldLoopExitSelects();
        case CMP_F32: return FirstOf({&Self::FormSelect, &Self::FormMinMaxFromIf});
        case SELECT: return FoldConstantSelect();
        // Dropping comes first, so a move of a register to itself in front of a RETURN disappears
        // instead of being made precise.
        case MOV: return FirstOf({&Self::DropSelfMove, &Self::MarkReturnMove});
        case MOV_I32:
        case MOV_U32:
        case MOV_F32:
        case MOV_F64:
        case MOV_I64: return MarkReturnMove();
        case LOAD_STRUCTURED: return MergeLoads();
        case EXP2_F32:
        case LOG2_F32: return MergeChannels();
        case IF: return FirstOf({&Self::FoldGuardedDiscard, &Self::FormConditionalBreak});
        case CONTINUE: return DropFinalContinues();
        case CONTINUE_IF: return FoldContinueAndBreak();
        default: return 0;
        }
    }

    // The first rule that consumes something wins. A rule that returns 0 must not have emitted
    // anything, as the next one starts from the same position.
    uint32_t FirstOf(std::initializer_list<Rule> rules)
    {
        for (const Rule rule : rules)
        {
            if (const uint32_t consumed = (this->*rule)())
                return consumed;
        }
        return 0;
    }

    bool IsOn(TARN::SWITCH which) const { return m_shader.GetSwitches().IsOn(which); }

    /// Only up to a distance at which Is has found something.
    const CShaderInstruction& At(uint32_t distance) const { return *m_rewrite.input.GetAt(m_position + distance); }

    /// Whether there is an unpredicated instruction with this opcode at that distance.
    bool Is(uint32_t distance, IL_OPCODE opcode) const
    {
        // A distance past the end gives null and so no match, which spares the rules a length
        // check of their own.
        const CShaderInstruction* instruction = m_rewrite.input.GetAt(m_position + distance);
        return instruction && instruction->GetOpcode() == opcode && !instruction->IsPredicated();
    }

    bool Follows(IL_OPCODE opcode) const
    {
        // Asks the input, not the output, so the previous instruction counts even if it has been
        // replaced or dropped.
        return m_position != 0 && m_rewrite.input.GetAt(m_position - 1)->GetOpcode() == opcode;
    }

    /// Emits the instruction that stands for `count` of them. Nothing is consumed if the opcode cannot take these operands.
    uint32_t Replace(uint32_t count, const CILOperation& operation, std::initializer_list<CILOperand> operands)
    {
        // Built and compiled on the side, so a failure leaves the output untouched and the caller
        // can keep the original instructions.
        CShaderInstruction replacement;
        if (!operation.Build(replacement, operands).Succeeded() || !replacement.Compile(m_shader.GetVersion()).Succeeded())
            return 0;
        m_rewrite.emit.Copy(replacement);
        return count;
    }

    /// Whether the instruction at `writer` writes a value that only the next one reads, in a pattern of `length` instructions.
    bool FeedsOnlyNext(uint32_t writer, uint32_t length) const
    {
        // There are two ways to succeed: the value is read once in the whole shader, or it is
        // overwritten soon after the pattern without another read. Requires an instruction at
        // writer + 1, and gives false whenever neither can be shown.
        const SShaderDestinationRegisterToken& destination = At(writer).GetDestinationRegister(0);
        const SShaderSourceRegisterToken& read = At(writer + 1).GetSourceRegister(0);
        const STemporaryChannel value = FirstChannelWritten(destination);
        if (!IsPlainTemporary(destination) || !WritesOneChannel(destination) || !IsScalarTemporary(read) ||
            FirstChannelRead(read) != value)
            return false;
        // The next instruction is already known to read this channel, so a count of one must be
        // that read.
        if (const uint32_t* count = m_readCounts.Find(value); count && *count == 1)
            return true;

        // For a pattern of 6 the search covers distances up to 37, or to the end of the function
        // if that is nearer.
        const uint32_t end = std::min(length + g_cOverwriteSearchLength, m_rewrite.input.GetCount() - m_position);
        for (uint32_t distance = writer + 1; distance < end; ++distance)
        {
            const CShaderInstruction& later = At(distance);
            const bool isPastPattern = distance >= length;
            // Reads are checked before writes, so an instruction that both reads and overwrites
            // the value counts as another reader. Branches inside the pattern are part of its
            // known shape; past it, they would let control reach a reader that this straight scan
            // does not see.
            if ((distance > writer + 1 && ReadsChannel(later, value)) ||
                (isPastPattern && IsFlowControlOpcode(later.GetOpcode())))
                return false;
            // A predicated write may not happen, so it does not end the value's life. Writes
            // inside the pattern do not count either, since the pattern is about to be replaced.
            if (isPastPattern && !later.IsPredicated() && WritesChannel(later, value))
                return true;
        }
        return false;
    }

    // ---- Arithmetic

    bool MayFuse() const
    {
        // A multiply-add may round differently from a multiply followed by an add. One invariant
        // output therefore turns fusing off for the whole shader.
        const SShaderProgramData& program = m_shader.GetProgramData();
        return IsOn(SWITCH::FUSE_MAD) && !program.hasInvariantOutput && !program.isRefactoringForbidden &&
               !m_shader.GetFrontEndFlag();
    }

    // Turns `mul r0.xy, a, b` and `add r0.xy, r0.xyyy, c` into `mad r0.xy, a, b, c`.
    uint32_t FuseMultiplyAdd()
    {
        if (!Is(0, MUL_F32) || !Is(1, ADD_F32) || At(0).GetHeader().precise || At(1).GetHeader().precise)
            return 0;
        const CShaderInstruction& multiply = At(0);
        const CShaderInstruction& add = At(1);
        const SShaderDestinationRegisterToken& product = multiply.GetDestinationRegister(0);
        const SShaderDestinationRegisterToken& sum = add.GetDestinationRegister(0);
        // The sum must overwrite exactly the channels of the product. Otherwise a later
        // instruction could still read a product that is no longer computed.
        if (!IsPlainTemporary(product) || !IsDirectTemporary(sum) || sum.number != product.number ||
            sum.writeMask != product.writeMask || !product.Writes(SHADER_CHANNEL::X))
            return 0;

        // If source 0 is not the product, source 1 is tried; the check below rejects the pair if
        // neither reads it back.
        const uint32_t productSource = ReadsBack(add.GetSourceRegister(0), product) ? 0 : 1;
        const SShaderSourceRegisterToken& read = add.GetSourceRegister(productSource);
        // The product may be read only once. In r0 + r0 both operands read it, and the addend of
        // the multiply-add would need a value that no longer exists.
        uint32_t productReads = 0;
        ForEachRegisterRead(add, [&](const SShaderSourceRegisterToken& token) {
            productReads += IsDirectTemporary(token) && token.number == product.number &&
                            (token.Swizzle().ReadMask(sum.writeMask) & product.writeMask) != SHADER_MASK::NONE;
        });
        if (!ReadsBack(read, product) || productReads != 1)
            return 0;

        // Modifiers on the product move to the factors: |a * b| is |a| * |b|, and -(a * b) is (-a)
        // * b. So the absolute value goes on both factors and the negation on the first alone.
        const auto factor = [&](uint32_t index) {
            return read.absolute ? IL::SourceOf(multiply, index).Absolute() : IL::SourceOf(multiply, index);
        };
        const IL_PRECISION precision = product.precision < sum.precision ? product.precision : sum.precision;
        return Replace(2, IL::OpOf(multiply).WithOpcode(MAD_F32),
                       {IL::DestinationOf(add).WithPrecision(precision), factor(0).Negated(read.negate), factor(1),
                        IL::SourceOf(add, 1 - productSource)});
    }

    uint32_t FoldConstantSelect()
    {
        const CShaderInstruction& select = At(0);
        const SShaderDestinationRegisterToken& destination = select.GetDestinationRegister(0);
        if (!IsOn(SWITCH::FOLD_CONSTANT_SELECT) || !select.GetSourceRegister(0).IsImmediate() || !destination.IsTemporary() ||
            !ReadBackSwizzle(destination.writeMask))
            return 0;

        // All written channels must pick the same side, because a move takes one operand as a
        // whole. With the immediate (1, 0), a NON_ZERO test and mask xy, x would pick source 1 and
        // y source 2, so the select stays.
        const bool holds = ImmediateTestHolds(select, FirstChannelWritten(destination).channel);
        for (SHADER_CHANNEL channel : ChannelsOf(destination.writeMask))
        {
            if (ImmediateTestHolds(select, channel) != holds)
                return 0;
        }

        const uint32_t chosen = holds ? 1 : 2;
        // The chosen value is already in the destination, unmodified and in the same precision, so
        // the select is dropped without a replacement.
        if (const SShaderSourceRegisterToken& source = select.GetSourceRegister(chosen);
            ReadsBack(source, destination) && source.IsPlain() && destination.IsPlain() &&
            source.precision == destination.precision)
            return 1;
        return Replace(1, IL::OpOf(select).WithOpcode(MOV).Test(IL_ZERO_TEST::NONE),
                       {IL::DestinationOf(select), IL::SourceOf(select, chosen)});
    }

    /// x > 0 ? x : 0 and its relatives.
    uint32_t FormMinMaxFromSelect()
    {
        const CShaderInstruction& select = At(0);
        SShaderSourceRegisterToken value = select.GetSourceRegister(0);
        const auto isZero = [&](SHADER_CHANNEL channel) { return select.GetImmediateForChannel(1, channel) == 0; };
        // Precise selects are left alone because NaN can tell the forms apart: x < 0 ? 0 : x hands
        // a NaN on, while a max may return the 0.
        if (!IsOn(SWITCH::SELECT_TO_MIN_MAX) || select.GetHeader().precise || value.IsImmediate() || value.HasAddressing() ||
            !select.GetSourceRegister(1).IsImmediate() || !std::ranges::all_of(g_cChannels, isZero))
            return 0;

        // If the value for false is zero, the other source must be the compared value. When both
        // are zero, the picked source is an immediate and the equality test below rejects it.
        const bool picksValueIfTrue = CompareImmediateSources(select, 1, 3, IL_COMPARISON::EQUAL);
        if (!picksValueIfTrue && !CompareImmediateSources(select, 1, 2, IL_COMPARISON::EQUAL))
            return 0;
        const SShaderSourceRegisterToken& picked = select.GetSourceRegister(picksValueIfTrue ? 2 : 3);

        IL_COMPARISON comparison = select.GetHeader().comparison;
        // Negating both sides turns -x > 0 into x < 0, and the zero bound does not change. So -x >
        // 0 ? x : 0 is handled as x < 0 ? x : 0 and becomes min(x, 0).
        if (value.negate != picked.negate && (comparison == IL_COMPARISON::LESS || comparison == IL_COMPARISON::GREATER))
        {
            value.negate = picked.negate;
            comparison = SwapConditionOperands(comparison);
        }
        const bool isGreater = comparison == IL_COMPARISON::GREATER || comparison == IL_COMPARISON::GREATER_EQUAL;
        const bool isLess = comparison == IL_COMPARISON::LESS || comparison == IL_COMPARISON::LESS_EQUAL;
        if (!(value == picked) || !(isGreater || isLess))
            return 0;
        // Greater with the value picked if true is a max, and so is less with the value picked if
        // false: x < 0 ? 0 : x is max(x, 0). The two mixed cases give a min.
        return Replace(
            1, IL::OpOf(select).WithOpcode(isGreater == picksValueIfTrue ? MAX_F32 : MIN_F32).Compare(IL_COMPARISON::NONE),
            {IL::DestinationOf(select), value, IL::SourceOf(select, 1)});
    }

    // ---- Moves

    uint32_t DropSelfMove()
    {
        const SShaderSourceRegisterToken& source = At(0).GetSourceRegister(0);
        const SShaderDestinationRegisterToken& destination = At(0).GetDestinationRegister(0);
        // A change of precision would make the move a conversion, so the precisions must agree.
        if (!IsPlainTemporary(source) || !IsPlainTemporary(destination) || source.number != destination.number ||
            destination.clientFlag || source.precision != destination.precision)
            return 0;
        // Only the written channels have to map to themselves: `mov r1.xy, r1.xyww` does nothing
        // and goes.
        for (SHADER_CHANNEL channel : ChannelsOf(destination.writeMask))
        {
            if (source.Select(channel) != channel)
                return 0;
        }
        return 1;
    }

    /// The moves that pass a result out of a call are made precise.
    uint32_t MarkReturnMove()
    {
        // With a single main function and no routines there is nothing to call, so the moves stay
        // as they are.
        const bool hasCallees =
            m_shader.GetFunctionCount(FUNCTION_LIST::MAIN) > 1 || m_shader.GetFunctionCount(FUNCTION_LIST::ROUTINES) != 0;
        // A move counts if it stands right before a RETURN or right after a CALL_ROUTINE.
        if (!(Is(1, RETURN) || Follows(CALL_ROUTINE)) || !hasCallees || !IsOn(SWITCH::MARK_RETURN_MOVES))
            return 0;
        return Replace(1, IL::OpOf(At(0)).Precise(), {IL::DestinationOf(At(0)), IL::SourceOf(At(0), 0)});
    }

    // ---- Neighbours that differ in their channels

    uint32_t MergeLoads()
    {
        // Joins loads of consecutive channels from one structure. Loads of r0.x at offset 0 and
        // r0.y at one channel further, both reading t0.x, become one load of r0.xy at offset 0
        // from t0.xyxx.
        const CShaderInstruction& first = At(0);
        const SShaderDestinationRegisterToken& destination = first.GetDestinationRegister(0);
        if (!IsOn(SWITCH::MERGE_STRUCTURED_LOADS) || first.ReturnsMappingStatus() || !destination.IsPlain() ||
            first.GetSourceRegister(2).Swizzle() != g_cReplicateX)
            return 0;

        SHADER_MASK mask = SHADER_MASK::NONE;
        SShaderSwizzle swizzle = g_cReplicateX;
        uint32_t count = 0;
        // The first pass checks the first load against itself, so a run has to begin with x at
        // offset 0. The first misfit ends the run, and the loads matched before it are still
        // merged.
        for (; count < g_cChannelCount && Is(count, LOAD_STRUCTURED); ++count)
        {
            const CShaderInstruction& load = At(count);
            const SHADER_CHANNEL channel = g_cChannels[count];
            // A later load must not read a channel that an earlier one has written, such as an
            // address in r0.x. The merged load reads its operands before it writes, so it would
            // see the old value.
            if (!(load.GetHeader() == first.GetHeader()) || !DifferOnlyInMask(load.GetDestinationRegister(0), destination) ||
                load.GetDestinationRegister(0).writeMask != ChannelMask(channel) || !HaveSameSource(first, load, 0) ||
                !IsImmediateWithX(load, 1, count * g_cChannelBytes) || !HaveSameSource(first, load, 2) ||
                DependsOn(load, destination, mask))
                break;
            mask |= ChannelMask(channel);
            swizzle.Set(channel, channel);
        }
        if (count < 2)
            return 0;
        return Replace(count, IL::OpOf(first),
                       {IL::DestinationOf(first).Masked(mask), IL::SourceOf(first, 0), IL::SourceOf(first, 1),
                        IL::SourceOf(first, 2).WithSwizzle(swizzle)});
    }

    // Turns `exp r0.x, r1.x` and `exp r0.y, r1.w` into `exp r0.xy, r1.xwxx`. Unlike MergeLoads, it
    // accepts the channels in any order.
    uint32_t MergeChannels()
    {
        const CShaderInstruction& first = At(0);
        const SShaderDestinationRegisterToken& destination = first.GetDestinationRegister(0);
        SShaderSourceRegisterToken source = first.GetSourceRegister(0);
        if (!IsOn(SWITCH::MERGE_EXP_LOG_CHANNELS) || destination.IsIndirect() || source.IsImmediate() || source.HasAddressing())
            return 0;

        SHADER_MASK mask = SHADER_MASK::NONE;
        SShaderSwizzle swizzle = source.Swizzle();
        uint32_t count = 0;
        for (; count < g_cChannelCount && Is(count, first.GetOpcode()); ++count)
        {
            const CShaderInstruction& next = At(count);
            const SHADER_MASK written = next.GetDestinationRegister(0).writeMask;
            // Taking over the next swizzle makes the token comparison below test everything but
            // the swizzle.
            source.SetSwizzle(next.GetSourceRegister(0).Swizzle());
            // The written channels must not overlap: of two writes to the same channel the later
            // one wins, and the merged instruction could not express both.
            if (!(next.GetHeader() == first.GetHeader()) || !DifferOnlyInMask(next.GetDestinationRegister(0), destination) ||
                (written & mask) != SHADER_MASK::NONE || !(next.GetSourceRegister(0) == source) ||
                DependsOn(next, destination, mask))
                break;
            mask |= written;
            // Each written channel keeps the source channel that its own instruction selected for
            // it.
            for (SHADER_CHANNEL channel : ChannelsOf(written))
                swizzle.Set(channel, source.Select(channel));
        }
        if (count < 2)
            return 0;
        return Replace(count, IL::OpOf(first),
                       {IL::DestinationOf(first).Masked(mask), IL::SourceOf(first, 0).WithSwizzle(swizzle)});
    }

    // ---- Small conditionals

    /// A compare, and an if/else that moves one of two values into the same destination.
    uint32_t FormSelect()
    {
        // The pattern has the fixed shape compare, IF, move, ELSE, move, END_IF. For example `if
        // (a > b) r1 = c; else r1 = d;` becomes r1 = a > b ? c : d.
        constexpr uint32_t length = 6;
        if (!IsOn(SWITCH::IF_ELSE_TO_SELECT) || At(0).IsPredicated() || !Is(1, IF) || !Is(3, ELSE) || !Is(5, END_IF))
            return 0;
        const CShaderInstruction& compare = At(0);
        // The IF tests the compare's result against zero, so that result must say whether the
        // comparison held. A select does if it yields 1.0 or 0; a CMP_F32 is accepted only when
        // its second source is 0.
        const bool givesTruth = compare.GetOpcode() == CMP_F32
                                    ? IsImmediateWithX(compare, 1, 0)
                                    : IsImmediateWithX(compare, 2, g_cFloatOne) && IsImmediateWithX(compare, 3, 0);
        const SShaderDestinationRegisterToken& destination = At(2).GetDestinationRegister(0);
        // Both moves must write the same destination with the same mask, because the select writes
        // once for both branches.
        if (!givesTruth || compare.GetDestinationRegister(0).writeMask != SHADER_MASK::X || !IsUntypedMove(At(2)) ||
            !IsUntypedMove(At(4)) || !IsDirectTemporary(destination) || !(At(4).GetDestinationRegister(0) == destination))
            return 0;

        // The select may itself overwrite the condition.
        const STemporaryChannel condition = FirstChannelWritten(compare.GetDestinationRegister(0));
        // If the moves overwrite the condition and neither reads it, nothing after the pattern can
        // see the compare's result. The search for other readers is then not needed.
        const bool replacesCondition = IsPlainTemporary(compare.GetDestinationRegister(0)) &&
                                       ReadsBack(At(1).GetSourceRegister(0), compare.GetDestinationRegister(0)) &&
                                       WritesChannel(At(2), condition) && !ReadsChannel(At(2), condition) &&
                                       !ReadsChannel(At(4), condition);
        if (!replacesCondition && !FeedsOnlyNext(0, length))
            return 0;

        // An IF with a ZERO test enters the first branch when the comparison fails, so the two
        // values change places.
        const bool isInverted = At(1).GetHeader().zeroTest == IL_ZERO_TEST::ZERO;
        // The compare decided by x alone, while a select compares channel by channel. Its first
        // two sources are therefore set to x, so that all channels follow the same decision.
        return Replace(length, IL::OpOf(compare).WithOpcode(SELECT_CMP_F32),
                       {IL::DestinationOf(At(2)), IL::SourceOf(compare, 0).X(), IL::SourceOf(compare, 1).X(),
                        IL::SourceOf(At(isInverted ? 4 : 2), 0), IL::SourceOf(At(isInverted ? 2 : 4), 0)});
    }

    /// if (candidate > best) best = candidate, and the same with less.
    uint32_t FormMinMaxFromIf()
    {
        // A compare r0.x = r1.x > r2.x, an IF on r0.x and a move r2.x = r1.x become `max r2.x,
        // r1.x, r2.x`.
        constexpr uint32_t length = 4;
        if (!IsOn(SWITCH::IF_TO_MIN_MAX) || !Is(0, CMP_F32) || !Is(1, IF) || !Is(2, MOV) || !Is(3, END_IF))
            return 0;
        const CShaderInstruction& compare = At(0);
        const CShaderInstruction& move = At(2);
        const IL_COMPARISON comparison = compare.GetHeader().comparison;
        const SShaderSourceRegisterToken& candidate = compare.GetSourceRegister(0);
        const SShaderSourceRegisterToken& best = compare.GetSourceRegister(1);
        const SShaderDestinationRegisterToken& destination = move.GetDestinationRegister(0);
        const STemporaryChannel updated = FirstChannelWritten(destination);

        if ((comparison != IL_COMPARISON::GREATER && comparison != IL_COMPARISON::LESS) || compare.GetHeader().precise ||
            At(1).GetHeader().zeroTest != IL_ZERO_TEST::NON_ZERO || !IsPlainTemporary(candidate) || !IsPlainTemporary(best))
            return 0;
        // The move must update the very channel that was compared as `best`. Equal masks on the
        // compare and the move make both select the same channel of the candidate, and
        // FeedsOnlyNext limits the compare to one channel. The compare must not write to `best`
        // itself, or the old best would be lost before the IF.
        if (!IsPlainTemporary(destination) || destination.writeMask != compare.GetDestinationRegister(0).writeMask ||
            updated != STemporaryChannel{best.number, best.Select(updated.channel)} ||
            !(move.GetSourceRegister(0) == candidate) || updated == FirstChannelWritten(compare.GetDestinationRegister(0)) ||
            !FeedsOnlyNext(0, length))
            return 0;

        const IL_OPCODE opcode = comparison == IL_COMPARISON::GREATER ? MAX_F32 : MIN_F32;
        return Replace(length, IL::OpOf(compare).WithOpcode(opcode).Compare(IL_COMPARISON::NONE), {destination, candidate, best});
    }

    // An IF around a discard whose own condition always holds becomes one DISCARD_IF on the IF's
    // condition.
    uint32_t FoldGuardedDiscard()
    {
        if (!IsOn(SWITCH::FOLD_GUARDED_DISCARD) || !Is(0, IF) || !Is(2, END_IF))
            return 0;
        // Reading the instruction at distance 1 relies on the END_IF found at distance 2.
        const CShaderInstruction& discard = At(1);
        const bool compares = Is(1, DISCARD_CMP_F32) || Is(1, DISCARD_CMP_I32) || Is(1, DISCARD_CMP_U32);
        // The operands of the inner discard must be immediates, so that the outcome is known here.
        // If its condition does not hold, the block is left as it is.
        const bool isCertain = compares ? CompareImmediateSources(discard, 0, 1, discard.GetHeader().comparison)
                                        : Is(1, DISCARD_IF) && discard.GetSourceRegister(0).IsImmediate() &&
                                              ImmediateTestHolds(discard, SHADER_CHANNEL::X);
        // The operation is copied from the IF and brings its zero test along, so the discard fires
        // exactly when the block would have been entered.
        return isCertain ? Replace(3, IL::OpOf(At(0)).WithOpcode(DISCARD_IF), {IL::SourceOf(At(0), 0)}) : 0;
    }

    // ---- Loop exits

    uint32_t FormConditionalBreak()
    {
        if (!IsOn(SWITCH::FORM_CONDITIONAL_BREAK) || !Is(0, IF) || !Is(1, BREAK) || !Is(2, END_IF))
            return 0;
        // The IF's zero test is carried over, so the break happens under the same condition.
        return Replace(3, IL::OpOf(At(0)).WithOpcode(BREAK_IF), {IL::SourceOf(At(0), 0)});
    }

    // Control goes back to the top of the loop at END_LOOP anyway, so the CONTINUEs right before
    // it are consumed without a replacement.
    uint32_t DropFinalContinues()
    {
        // The first of a run has looked to its end for all of them.
        if (Follows(CONTINUE))
            return 0;
        uint32_t count = 0;
        while (Is(count, CONTINUE))
            ++count;
        return Is(count, END_LOOP) ? count : 0;
    }

    uint32_t FoldContinueAndBreak()
    {
        if (!IsOn(SWITCH::FOLD_CONTINUE_BREAK) || m_shader.GetProgramData().hasInvariantOutput || !Is(0, CONTINUE_IF) ||
            !Is(2, END_LOOP))
            return 0;
        // `if (c) continue; break;` at the end of a loop leaves it exactly when c fails, so one
        // break with the opposite test does the same. END_LOOP is not consumed.
        if (Is(1, BREAK))
            return Replace(2, IL::OpOf(At(0)).WithOpcode(BREAK_IF).Test(OppositeTest(At(0))), {IL::SourceOf(At(0), 0)});

        // Where the CONTINUE_IF would fire, the BREAK_IF with the opposite test on the same value
        // does nothing and END_LOOP continues the loop. Only the CONTINUE_IF is dropped, so one
        // instruction is consumed.
        const bool isRedundant = Is(1, BREAK_IF) && At(1).GetHeader().zeroTest == OppositeTest(At(0)) &&
                                 IsDirectTemporary(At(0).GetSourceRegister(0)) && HaveSameSource(At(0), At(1), 0);
        return isRedundant ? 1 : 0;
    }

    /// At the top of a loop, `t = i < n ? k : 0; u = t == 0 ? k : 0` feeding a branch becomes `u = i >= n`, from which the loop
    /// pass can tell the trip count.
    uint32_t FoldLoopExitSelects()
    {
        constexpr uint32_t length = 2;
        if (!Follows(LOOP) || At(0).IsPredicated() || !(Is(1, SELECT_CMP_F32) || Is(1, SELECT_CMP_I32)) ||
            !(Is(2, IF) || Is(2, BREAK_IF)))
            return 0;
        const CShaderInstruction& test = At(0);
        const CShaderInstruction& inversion = At(1);
        const IL_COMPARISON comparison = test.GetHeader().comparison;
        // Both values are read before it is known that the sources are immediates. They are used
        // only after the checks below, where comparing a source with its own first value tests
        // just that it is an immediate.
        const uint32_t bound = FirstImmediateValue(test, 1);
        const uint32_t truth = FirstImmediateValue(test, 2);

        if ((comparison != IL_COMPARISON::LESS && comparison != IL_COMPARISON::LESS_EQUAL) || !IsImmediateWithX(test, 1, bound) ||
            !IsImmediateWithX(test, 2, truth) || !IsImmediateWithX(test, 3, 0) ||
            test.GetDestinationRegister(0).writeMask != SHADER_MASK::X)
            return 0;
        // With k = 1 and a bound of 8, i = 3 gives t = 1 and u = 0, and i = 8 gives t = 0 and u =
        // 1, so u is i >= 8. The truth value must differ from 0 in the type of the second compare,
        // or t == 0 would hold for both and u would not depend on i.
        if (inversion.GetHeader().comparison != IL_COMPARISON::EQUAL || !IsImmediateWithX(inversion, 1, 0) ||
            !IsImmediateWithX(inversion, 2, truth) || !IsImmediateWithX(inversion, 3, 0) ||
            inversion.GetDestinationRegister(0).writeMask != SHADER_MASK::X ||
            ConstantsCompare(GetOpcodeOperandType(inversion.GetOpcode(), 0), IL_COMPARISON::EQUAL, truth, 0))
            return 0;
        // The bits of a float order like a signed integer only against a positive bound.
        if (test.GetOpcode() == SELECT_CMP_F32 && (static_cast<int32_t>(bound) <= 0 || test.GetSourceRegister(0).HasModifier()))
            return 0;
        // Neither t nor the old value of u may be seen elsewhere: t is no longer computed, and u
        // changes from k to the result of a compare. The branch that reads u only tests it for
        // zero, so it decides as before.
        if (!FeedsOnlyNext(0, length) || !FeedsOnlyNext(1, length))
            return 0;

        // The bound's bits are passed on unchanged, as CMP_I32 compares them as they are.
        const CILOperand immediate = IL::Imm(bound).WithPrecision(test.GetSourceRegister(1).precision);
        return Replace(length, IL::OpOf(test).WithOpcode(CMP_I32).Compare(InvertCondition(comparison)),
                       {IL::DestinationOf(inversion), IL::SourceOf(test, 0), immediate});
    }

    const CShader& m_shader;
    // Counted once before the first rewrite and not updated while functions are changed.
    const CReadCounts& m_readCounts;
    SRewrite& m_rewrite;
    // Index of the current instruction in the input; the rules address others by their distance
    // from it.
    uint32_t m_position = 0;
};

} // namespace

ErrorCode CombineInstructions(CShader& shader)
{
    CReadCounts readCounts(shader.GetTemporaryDeclarations()->GetCount());
    // Runs over the whole shader before a function is rewritten, since a temporary written in one
    // function may be read in another.
    TARN_TRY(CountReads(shader, readCounts));
    return RewriteFunctions(shader, [&](SRewrite& rewrite) {
        CInstructionCombiner(shader, readCounts, rewrite).Run();
        return ErrorCode::Ok();
    });
}

} // namespace TARN
