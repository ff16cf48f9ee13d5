// The float chains that a compile may regroup: parallel add or multiply chains that share operands, a multiply-add chain
// over three products of one factor, and pairs of adds or multiplies around a shared uniform factor. The invocation keeps
// what each add, multiply and multiply-add read, so that the instruction that ends a chain can compute it in the compile's
// order.
#include "tests/support/il/evaluator/evaluator.h"

#include "compiler/shader/shader.h"
#include "il/instruction_list.h"
#include "il/opcode_properties.h"
#include "tests/support/il/evaluator/evaluator_invocation.h"

#include <algorithm>
#include <vector>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using TYPE = IL_REGISTER_TYPE;

/// The regrouping takes at most this many neighbouring chains at once.
constexpr uint32_t g_cLongestRun = 4;

// The three opcodes whose channels read the same channel of their sources. Dot products are kept
// apart by DotTerms, because one result of theirs reads several channels, and EXP2_F32 is recorded
// by MakeChainWrite without counting as a chain link.
bool IsChainOpcode(IL_OPCODE opcode)
{
    return opcode == ADD_F32 || opcode == MUL_F32 || opcode == MAD_F32;
}

/// How many channels of source `index` a dot product reads, in order, each a term of its sum; 0 for any other opcode.
uint32_t DotTerms(IL_OPCODE opcode, uint32_t index)
{
    switch (opcode)
    {
    case DOT2_F32: return 2;
    case DOT3_F32: return 3;
    case DOT4_F32: return 4;
    // The homogeneous form multiplies three channel pairs and then adds the fourth channel of
    // source 1 alone, so its two sources have different counts. ReassociateScaledDot relies on
    // that difference to turn it away.
    case DOT_HOMOGENEOUS_F32: return index == 0 ? 3 : 4;
    default: return 0;
    }
}

/// A plain temporary read or written, by number; empty for any other register.
std::optional<uint32_t> PlainTemporary(const SShaderSourceRegisterToken& token)
{
    // An empty result compares unequal to any register number, so callers can write
    // PlainTemporary(token) != number and skip constants, immediates and addressed registers in
    // the same test.
    return token.type == TYPE::TEMPORARY && !token.HasAddressing() ? std::optional(token.number) : std::nullopt;
}

/// Whether the instruction writes what it computes whole, without keeping part of the old value of a channel it names.
bool WritesWhole(const CShaderInstruction& instruction)
{
    // Saturation is not looked at here. Callers that need the unclamped value test the
    // destination's saturate flag themselves.
    return !instruction.IsPredicated() && instruction.GetDestinationCount() == 1;
}

/// Whether the instruction at `position` writes channel `channel` of the temporary that the one at `writer` writes, surely
/// and on every path that runs the writer, so that what the writer wrote is read no further.
bool EndsWrite(const SILCode& code, uint32_t writer, uint32_t position, SHADER_CHANNEL channel)
{
    const SShaderDestinationRegisterToken written = code.instructions[writer]->GetDestinationRegister(0);
    const CShaderInstruction& instruction = *code.instructions[position];
    // A predicated write may leave the old value in place, and a write in another stretch may not
    // be reached from the writer, so neither counts as the end of the value.
    if (instruction.IsPredicated() || code.stretchEnds[position] != code.stretchEnds[writer])
        return false;
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        const SShaderDestinationRegisterToken other = instruction.GetDestinationRegister(index);
        // An indirectly addressed destination names its register only at run time, so it cannot be
        // taken as a sure overwrite of this one.
        if (other.type == TYPE::TEMPORARY && other.number == written.number && !other.hasIndirectRegister &&
            !other.hasIndirectOffset && HasChannel(other.writeMask, channel))
            return true;
    }
    return false;
}

} // namespace

// Remembers the answer of FindSoleReader for each write and channel. The answer depends on the
// instructions alone and not on values, so one scan serves each later run of the same instruction.
// The key holds the address of the code, so the entry holds good as long as that code stays in
// place and unchanged.
std::optional<CILInvocation::SSoleReader> CILInvocation::SoleReader(const SILCode& code, uint32_t writer, uint32_t channel)
{
    const auto key = std::tuple(&code, writer, channel);
    const auto found = m_soleReaders.find(key);
    // The stored value is itself an optional, so a search that found no sole reader is remembered
    // too and is not repeated.
    if (found != m_soleReaders.end())
        return found->second;
    return m_soleReaders[key] = FindSoleReader(code, writer, channel);
}

// Walks forward from the writer until the channel is surely overwritten, and gives the one place
// that reads it: position, source index, and the destination channel or dot term that does the
// reading. Empty means no reader, several readers, a reader past flow control, or a reader that
// cannot be followed. The regrouping methods compare the result with their own position, so an
// empty answer turns the candidate down.
std::optional<CILInvocation::SSoleReader> CILInvocation::FindSoleReader(const SILCode& code, uint32_t writer, uint32_t channel)
{
    const CShaderInstruction& written = *code.instructions[writer];
    const SShaderDestinationRegisterToken destination = written.GetDestinationRegister(0);
    if (destination.type != TYPE::TEMPORARY || destination.hasIndirectRegister || destination.hasIndirectOffset)
        return std::nullopt;
    const auto target = static_cast<SHADER_CHANNEL>(channel);
    std::optional<SSoleReader> found;
    bool crossesFlow = false;
    const uint32_t count = static_cast<uint32_t>(code.instructions.size());
    for (uint32_t position = writer + 1; position < count; ++position)
    {
        const CShaderInstruction& instruction = *code.instructions[position];
        const IL_OPCODE opcode = instruction.GetOpcode();
        // A routine that is called may read any temporary.
        if (IsCallOpcode(opcode))
            return std::nullopt;
        // Sources are examined before the destination, because an instruction reads before it
        // writes. In add r0.x, r0.x, r1.x the old r0.x gains a reader, and then EndsWrite closes
        // the search at the same position.
        for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        {
            const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
            if (PlainTemporary(token) != destination.number)
                continue;
            // Of the chain's instructions each channel reads the same channel of its sources; any other reader of the
            // channel is one more.
            if (const uint32_t terms = DotTerms(opcode, index); terms != 0)
            {
                // For a dot product the reader's channel is the term number, not a destination
                // channel. DOT3_F32 reading r0.xyz reads y as term 1, while r0.xxy reads x as
                // terms 0 and 1, which makes two readers and ends the search empty.
                for (uint32_t term = 0; term < terms; ++term)
                {
                    if (token.Select(static_cast<SHADER_CHANNEL>(term)) != target)
                        continue;
                    if (crossesFlow || found)
                        return std::nullopt;
                    found = SSoleReader{position, index, term};
                }
                continue;
            }
            if (!IsChainOpcode(opcode))
            {
                // For other opcodes it is not known here which channels are really used, so all
                // four swizzle positions count, whatever the write mask says. Any match gives up,
                // since such a reader cannot take part in a regrouped chain.
                for (const SHADER_CHANNEL each : g_cChannels)
                {
                    if (token.Select(each) == target)
                        return std::nullopt;
                }
                continue;
            }
            // Unwritten channels read nothing, so the write mask decides. With r0.xxxx as a
            // source, a mask of x gives one reader of r0.x, and a mask of xy gives two and an
            // empty answer.
            for (const SHADER_CHANNEL each : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
            {
                if (token.Select(each) != target)
                    continue;
                // A reader in another block, or a second reader, is not the one.
                if (crossesFlow || found)
                    return std::nullopt;
                found = SSoleReader{position, index, ChannelIndex(each)};
            }
        }
        // Set after the sources have been scanned, so the flow instruction's own reads are judged
        // as still belonging to the block, and whatever reads the channel after it is refused.
        if (IsFlowControlOpcode(opcode))
            crossesFlow = true;
        // An overwrite in the writer's own stretch settles the matter even inside a loop or
        // routine, because the value cannot outlive it. The stricter test below the loop concerns
        // values that were never surely overwritten.
        if (EndsWrite(code, writer, position, target))
            return found;
    }
    // What stays to the end may be read again by a loop, or after a routine returns.
    const bool isInRoutine = std::any_of(code.instructions.begin(), code.instructions.begin() + writer,
                                         [](const CShaderInstruction* instruction) { return IsLabel(instruction->GetOpcode()); });
    if (code.enclosingLoops[writer] != g_cNoLoop || isInRoutine)
        return std::nullopt;
    return found;
}

// Tells whether some ADD_F32 after the writer reads the channel before it is surely overwritten.
// Multiply-adds do not count, and the scan goes on past flow control. It looks at the code and not
// at what runs, so the answer is "may". The parallel chains use it to keep away from multiplies
// that could fuse with an add.
bool CILInvocation::MayBeAdded(const SILCode& code, uint32_t writer, uint32_t channel)
{
    const CShaderInstruction& written = *code.instructions[writer];
    const SShaderDestinationRegisterToken destination = written.GetDestinationRegister(0);
    const auto target = static_cast<SHADER_CHANNEL>(channel);
    const uint32_t count = static_cast<uint32_t>(code.instructions.size());
    for (uint32_t position = writer + 1; position < count; ++position)
    {
        const CShaderInstruction& instruction = *code.instructions[position];
        if (instruction.GetOpcode() == ADD_F32)
        {
            for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
            {
                const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
                if (PlainTemporary(token) != destination.number)
                    continue;
                // The add must read the channel in a position that its write mask uses: add r2.x,
                // r0.xyzw, r1 reads r0.x but not r0.y.
                for (const SHADER_CHANNEL each : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
                {
                    if (token.Select(each) == target)
                        return true;
                }
            }
        }
        if (EndsWrite(code, writer, position, target))
            return false;
    }
    return false;
}

// Records what a chain instruction read: the bits for each written channel and source, and the
// earlier chain write that supplied them. It has to run before KeepChainWrite enters the same
// instruction, or add r0.x, r0.x, r1.x would find itself as its own producer. Returns null for
// instructions that are not tracked, including predicated ones and those with more than three
// sources.
std::shared_ptr<CILInvocation::SChainWrite> CILInvocation::MakeChainWrite(const CShaderInstruction& instruction,
                                                                          std::span<const SILValue> sources)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    // EXP2_F32 is recorded although it is no chain link, so that ReassociateParallelChains can
    // recognise a shared operand that came from one and leave that chain alone.
    if ((!IsChainOpcode(opcode) && opcode != EXP2_F32) || !WritesWhole(instruction) || !m_step.code || sources.size() > 3)
        return nullptr;
    auto write = std::make_shared<SChainWrite>();
    write->code = m_step.code;
    write->position = m_step.position;
    write->instruction = &instruction;
    write->written = instruction.GetDestinationRegister(0).writeMask;
    for (const SHADER_CHANNEL channel : ChannelsOf(write->written))
    {
        // Slots of channels outside the write mask keep their defaults, so readers must index with
        // a channel that the instruction wrote.
        const uint32_t slot = ChannelIndex(channel);
        for (uint32_t index = 0; index < sources.size(); ++index)
        {
            write->sources[slot][index] = sources[index].bits[slot];
            // The producer is held by shared pointer, so the links of a chain can be followed from
            // its end even after the registers in between have been overwritten.
            std::tie(write->producers[slot][index], write->producerChannels[slot][index]) =
                ChainProducer(instruction, index, channel);
        }
    }
    return write;
}

// Makes the write the current producer of the channels it really changed. The write must not be
// null, so the empty result of MakeChainWrite has to be filtered out first.
void CILInvocation::KeepChainWrite(const CShaderInstruction& instruction, const std::shared_ptr<const SChainWrite>& write)
{
    auto& channels = m_chainWrites[Resolve(instruction.GetDestination(0))];
    // A channel that is masked off or not enabled still holds its old value, so its entry keeps
    // naming the older write.
    for (const SHADER_CHANNEL channel : ChannelsOf(write->written & EnabledChannels(instruction)))
        channels[ChannelIndex(channel)] = write;
}

// Finds the chain write whose value a source channel reads now, together with the channel of that
// write after the swizzle. Reading r0.wzyx for channel x gives the write that last set r0.w, and
// 3. The pair is empty, with a null pointer, for anything but a plain temporary with a recorded
// write. The lookup uses find, so asking adds no entry.
std::pair<std::shared_ptr<const CILInvocation::SChainWrite>, uint32_t> CILInvocation::ChainProducer(
    const CShaderInstruction& instruction, uint32_t index, SHADER_CHANNEL channel)
{
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
    if (!PlainTemporary(token))
        return {};
    const auto found = m_chainWrites.find(Resolve(instruction.GetSource(index)));
    const uint32_t read = ChannelIndex(token.Select(channel));
    if (found == m_chainWrites.end() || !found->second[read])
        return {};
    return {found->second[read], read};
}

// Runs one scalar operation through the evaluator's own arithmetic, so regrouped steps round and
// treat denormals as ordinary instructions do. The model supplies the header flags and the opcode
// is replaced. Operands are splatted and channel x is read back. Each call rounds by itself, which
// is why the order of calls decides the final bits. Gives 0 if the arithmetic yields no result.
uint32_t CILInvocation::Compute(const CShaderInstruction& model, IL_OPCODE opcode, std::initializer_list<uint32_t> operands) const
{
    SShaderOpcodeToken header = model.GetHeader();
    header.opcode = opcode;
    std::vector<SILValue> values;
    for (const uint32_t bits : operands)
        values.push_back(SILValue::Splat(bits));
    const std::optional<SArithmeticResult> result =
        EvaluateArithmetic(header, values, SHADER_MASK::X, ArithmeticMode(m_environment.flushesDenormals));
    return result ? result->values[0].bits[0] : 0;
}

namespace
{

/// One operand of one channel of a chain instruction.
struct SChainOperand
{
    const CShaderInstruction* instruction = nullptr;
    uint32_t index = 0;
    // The destination channel or dot term that does the reading. The register channel it stands
    // for comes from the token's swizzle through Select.
    uint32_t channel = 0;
    uint32_t bits = 0;
    // Compared by address and not followed, so it carries no ownership. Null means that no chain
    // write is known for the operand, as for constants.
    const void* producer = nullptr;
    uint32_t producerChannel = 0;
};

/// Whether two operands are one value to the compile: one immediate, or one register channel with the same modifiers and
/// the same write of it.
bool IsSameOperand(const SChainOperand& first, const SChainOperand& second)
{
    // Copies, because the swizzles are blanked below before the tokens are compared.
    SShaderSourceRegisterToken one = first.instruction->GetSourceRegister(first.index);
    SShaderSourceRegisterToken other = second.instruction->GetSourceRegister(second.index);
    // Equal bits alone are not enough: two different writes may happen to yield the same number,
    // yet they are different values to the compile. The producer and its channel tell them apart.
    if (one.IsImmediate() != other.IsImmediate() || first.bits != second.bits || first.producer != second.producer ||
        (first.producer && first.producerChannel != second.producerChannel))
        return false;
    // An immediate has no register or producer, so the equal bits already decide.
    if (one.IsImmediate())
        return true;
    const SHADER_CHANNEL oneRead = one.Select(static_cast<SHADER_CHANNEL>(first.channel));
    const SHADER_CHANNEL otherRead = other.Select(static_cast<SHADER_CHANNEL>(second.channel));
    // The swizzles are cleared because just one channel matters. r1.xxxx and r1.xyzw are the same
    // operand for channel x and differ for channel y, which the comparison of the two selected
    // channels expresses.
    one.SetSwizzle({});
    other.SetSwizzle({});
    return oneRead == otherRead && one == other;
}

} // namespace

// Replaces dot(x·a, y·c), where a and c are the same for all terms, by a sum of x_k · (y_k · (a ·
// c)). With x = (1, 2, 3), a = 2, y = (4, 5, 6) and c = 3, a · c is 6, the inner products are 24,
// 30 and 36, and the sum runs 24, 84, 192. The value is the same on paper, but the roundings fall
// elsewhere. The result is left untouched unless both sources qualify.
void CILInvocation::ReassociateScaledDot(const CShaderInstruction& dot, std::span<const SILValue> sources,
                                         SArithmeticResult& result)
{
    const uint32_t terms = DotTerms(dot.GetOpcode(), 0);
    // Two-term products are left out, and so is the homogeneous form, whose sources have 3 and 4
    // terms. A precise instruction forbids regrouping.
    if (terms < 3 || DotTerms(dot.GetOpcode(), 1) != terms || dot.GetHeader().precise || !WritesWhole(dot) || !m_step.code ||
        result.format != SArithmeticResult::FLOATS || sources.size() != 2)
        return;
    const SILCode& code = *m_step.code;
    // Each source's terms: products of one write, each read once by this term, that share one operand across the terms.
    std::array<const SChainWrite*, 2> writes = {};
    // 2 stands for "no shared operand", as a multiply has just the sources 0 and 1.
    std::array<uint32_t, 2> shared = {2, 2};
    std::array<std::array<uint32_t, g_cChannelCount>, 2> channels = {};
    for (uint32_t index = 0; index < 2; ++index)
    {
        if (dot.GetSourceRegister(index).HasModifier())
            return;
        for (uint32_t term = 0; term < terms; ++term)
        {
            const auto [producer, channel] = ChainProducer(dot, index, static_cast<SHADER_CHANNEL>(term));
            // The terms of one source must come from a single multiply, and each of its channels
            // must have this very term as its sole reader. An empty SoleReader also compares
            // unequal here, so unclear cases leave the dot product as it is.
            if (!producer || producer->code != &code || producer->instruction->GetOpcode() != MUL_F32 ||
                producer->instruction->GetHeader().precise || producer->instruction->GetDestinationRegister(0).saturate ||
                producer->instruction->GetSourceCount() != 2 || (writes[index] && writes[index] != producer.get()) ||
                SoleReader(code, producer->position, channel) != SSoleReader{m_step.position, index, term})
                return;
            writes[index] = producer.get();
            channels[index][term] = channel;
        }
        const SChainWrite& write = *writes[index];
        const auto operandOf = [&](uint32_t term, uint32_t source) {
            const uint32_t channel = channels[index][term];
            return SChainOperand{write.instruction,
                                 source,
                                 channel,
                                 write.sources[channel][source],
                                 write.producers[channel][source].get(),
                                 write.producerChannels[channel][source]};
        };
        const auto same = [&](uint32_t source) {
            for (uint32_t term = 1; term < terms; ++term)
            {
                if (!IsSameOperand(operandOf(term, source), operandOf(0, source)))
                    return false;
            }
            return true;
        };
        // If both operands are alike across the terms, source 0 is taken as the shared one.
        shared[index] = same(0) ? 0 : same(1) ? 1 : 2;
        if (shared[index] == 2)
            return;
    }
    if (writes[0] == writes[1])
        return;
    const auto operand = [&](uint32_t index, uint32_t term, bool isShared) {
        const uint32_t source = isShared ? shared[index] : 1 - shared[index];
        return writes[index]->sources[channels[index][term]][source];
    };
    // x_k · (y_k · (a · c)) for each term, the products added in the order of the dot product.
    const uint32_t combined = Compute(dot, MUL_F32, {operand(0, 0, true), operand(1, 0, true)});
    // The first term is a plain multiply and the later ones are multiply-adds onto the running
    // sum, so there is no rounding from adding to zero.
    uint32_t sum = 0;
    for (uint32_t term = 0; term < terms; ++term)
    {
        const uint32_t other = Compute(dot, MUL_F32, {operand(1, term, false), combined});
        sum = term == 0 ? Compute(dot, MUL_F32, {operand(0, term, false), other})
                        : Compute(dot, MAD_F32, {operand(0, term, false), other, sum});
    }
    for (const SHADER_CHANNEL each : ChannelsOf(dot.GetDestinationRegister(0).writeMask))
        result.values[0].bits[ChannelIndex(each)] = sum;
}

// Rewrites (x ∘ a) ∘ b as x ∘ (a ∘ b) when neighbouring channels share a and b, and (x ∘ a) ∘ (y ∘
// c) as x ∘ (y ∘ (a ∘ c)) when they share a and c. The current instruction ends the chains, and
// SoleReader ties their starts to it. Dot products are handed to ReassociateScaledDot. Channels
// that do not qualify keep the plainly computed result.
void CILInvocation::ReassociateParallelChains(const CShaderInstruction& user, std::span<const SILValue> sources,
                                              SArithmeticResult& result)
{
    const IL_OPCODE userOpcode = user.GetOpcode();
    if (DotTerms(userOpcode, 0) != 0)
    {
        ReassociateScaledDot(user, sources, result);
        return;
    }
    if (!IsChainOpcode(userOpcode) || user.GetHeader().precise || !WritesWhole(user) || !m_step.code ||
        result.format != SArithmeticResult::FLOATS || sources.size() != (userOpcode == MAD_F32 ? 3u : 2u))
        return;
    // For a multiply-add the chain is made of multiplies: its product is regrouped with an earlier
    // multiply, and the addend stays in the final multiply-add.
    const IL_OPCODE opcode = userOpcode == MAD_F32 ? MUL_F32 : userOpcode;
    const SILCode& code = *m_step.code;
    const auto userOperand = [&](uint32_t index, uint32_t channel) {
        const auto [producer, producerChannel] = ChainProducer(user, index, static_cast<SHADER_CHANNEL>(channel));
        return SChainOperand{&user, index, channel, sources[index].bits[channel], producer.get(), producerChannel};
    };
    const auto operandOf = [](const SChainWrite& write, uint32_t channel, uint32_t index) {
        return SChainOperand{write.instruction,
                             index,
                             channel,
                             write.sources[channel][index],
                             write.producers[channel][index].get(),
                             write.producerChannels[channel][index]};
    };
    const auto isMultiply = [](const std::shared_ptr<const SChainWrite>& write) {
        return write && write->instruction->GetOpcode() == MUL_F32;
    };
    // A multiply read by an add, and an add of a multiply, are left to the multiply-add fusion.
    const auto leavesToFusion = [&](const SChainWrite& write, uint32_t channel) {
        const IL_OPCODE own = write.instruction->GetOpcode();
        // A multiply is judged by what reads it later and an add by what fed it, so both halves of
        // a possible multiply-add are kept out of the regrouping.
        if (own == MUL_F32)
            return MayBeAdded(*write.code, write.position, channel);
        return own == ADD_F32 && std::ranges::any_of(write.producers[channel], isMultiply);
    };
    const auto isCandidate = [&](const SChainWrite& write, IL_OPCODE wanted, bool allowsMultiplyAdd) {
        const CShaderInstruction& instruction = *write.instruction;
        const IL_OPCODE own = instruction.GetOpcode();
        return write.code == &code && (own == wanted || (allowsMultiplyAdd && own == MAD_F32)) &&
               !instruction.GetHeader().precise && WritesWhole(instruction);
    };
    // The chains that this instruction ends, by the write that starts them.
    std::vector<const SChainWrite*> heads;
    for (const SHADER_CHANNEL channel : ChannelsOf(user.GetDestinationRegister(0).writeMask))
    {
        // Sources 0 and 1 are searched and source 2 is not, so the addend of a multiply-add starts
        // no chain. The raw pointers stay valid because m_chainWrites is not changed while this
        // method runs.
        for (uint32_t index = 0; index < 2; ++index)
        {
            const auto [producer, producerChannel] = ChainProducer(user, index, channel);
            if (producer && std::ranges::find(heads, producer.get()) == heads.end())
                heads.push_back(producer.get());
        }
    }
    // Starts as the plain result, so channels that no chain rewrites pass through unchanged.
    SILValue rewritten = result.values[0];
    for (const SChainWrite* head : heads)
    {
        const SChainWrite& chain = *head;
        // A clamp between the two operations would change the value that the second one sees, so a
        // saturating start cannot be regrouped.
        if (!isCandidate(chain, opcode, false) || chain.instruction->GetDestinationRegister(0).saturate ||
            chain.instruction->GetSourceCount() != 2)
            continue;
        std::vector<uint32_t> channels;
        for (const SHADER_CHANNEL channel : ChannelsOf(chain.written))
            channels.push_back(ChannelIndex(channel));
        // As the compile walks the channels: a run of neighbours that share an operand from the first, each read once by a
        // channel of this instruction.
        for (size_t first = 0; first < channels.size();)
        {
            const auto reader = [&](uint32_t channel) { return SoleReader(code, chain.position, channel); };
            std::vector<uint32_t> run;
            std::vector<SSoleReader> readers;
            uint32_t shared = 2;
            for (size_t next = first; next < channels.size() && run.size() < g_cLongestRun; ++next)
            {
                // A channel with no sole reader, or one left to the fusion, ends the run. If it is
                // the first channel, the run stays empty and the walk moves on by one.
                const std::optional<SSoleReader> read = reader(channels[next]);
                if (!read || leavesToFusion(chain, channels[next]))
                    break;
                if (!run.empty())
                {
                    const auto same = [&](uint32_t index) {
                        return IsSameOperand(operandOf(chain, channels[next], index), operandOf(chain, run[0], index));
                    };
                    // The second channel of the run fixes which source is shared, and later
                    // channels must share that same one. For add r0.xyz, r1.xyz, c0.w, source 0
                    // differs between x and y while source 1 agrees, so shared becomes 1 and the
                    // run grows to x, y, z.
                    if (shared == 2)
                        shared = same(0) ? 0 : same(1) ? 1 : 2;
                    if (shared == 2 || !same(shared))
                        break;
                }
                run.push_back(channels[next]);
                readers.push_back(*read);
            }
            // Moves the start by one channel and not past the whole run, so that a run beginning
            // at the next channel still gets its chance.
            const auto fails = [&] { ++first; };
            if (run.size() < 2)
            {
                fails();
                continue;
            }
            const std::shared_ptr<const SChainWrite>& sharedProducer = chain.producers[run[0]][shared];
            if (sharedProducer && sharedProducer->instruction->GetOpcode() == EXP2_F32)
            {
                fails();
                continue;
            }
            // The readers: channels of this instruction, each reading the chain's result as it stands at one source.
            uint32_t other = 2;
            bool isAccepted = true;
            for (size_t index = 0; index < run.size() && isAccepted; ++index)
            {
                const SSoleReader& read = readers[index];
                const SShaderSourceRegisterToken token = user.GetSourceRegister(read.source);
                const SChainOperand own = userOperand(read.source, read.channel);
                // The min keeps the index in range when the reader is the addend: source 2 would
                // otherwise give 1 - 2, which wraps around in unsigned arithmetic. That case is
                // refused by the read.source < 2 test that follows.
                const SChainOperand second = userOperand(1 - std::min(read.source, 1u), read.channel);
                // The sole reader must be the current instruction, and the readers of a run must
                // take the chain at the same source, so that `other` names one source for the
                // whole run. An operand paired with itself is refused too.
                isAccepted = read.position == m_step.position && read.source < 2 && !token.HasModifier() &&
                             (other == 2 || 1 - read.source == other) &&
                             (second.producer != own.producer || second.producerChannel != own.producerChannel);
                if (!isAccepted)
                    break;
                other = 1 - read.source;
                if (userOpcode == MAD_F32)
                    isAccepted = !chain.instruction->GetSourceRegister(1 - shared).IsImmediate();
                // The reader itself must not be left to the fusion.
                if (userOpcode == MUL_F32)
                    isAccepted = isAccepted && !MayBeAdded(code, m_step.position, read.channel);
                if (userOpcode == ADD_F32)
                    isAccepted =
                        isAccepted && !isMultiply(ChainProducer(user, other, static_cast<SHADER_CHANNEL>(read.channel)).first);
            }
            if (!isAccepted)
            {
                fails();
                continue;
            }
            // Counts how many readers from the start of the run have the same other operand. If b
            // is c1.x, c1.x, c1.y over three channels, sharing is 2, and the third channel is
            // walked again as the start of a new run.
            size_t sharing = 1;
            while (sharing < run.size() &&
                   IsSameOperand(userOperand(other, readers[sharing].channel), userOperand(other, readers[0].channel)))
                ++sharing;
            // Does the last operation of a rewritten channel. A multiply-add puts its own addend
            // back here, giving x · combined + addend in one multiply-add.
            const auto finish = [&](uint32_t channel, uint32_t x, uint32_t combined) {
                rewritten.bits[channel] = userOpcode == MAD_F32 ? Compute(user, MAD_F32, {x, combined, sources[2].bits[channel]})
                                                                : Compute(user, opcode, {x, combined});
            };
            if (sharing >= 2)
            {
                // x ∘ (a ∘ b), with a ∘ b computed once.
                for (size_t index = 0; index < sharing; ++index)
                {
                    const uint32_t channel = readers[index].channel;
                    const uint32_t combined =
                        Compute(user, opcode, {chain.sources[run[0]][shared], sources[other].bits[readers[0].channel]});
                    finish(channel, chain.sources[run[index]][1 - shared], combined);
                }
                first += sharing;
                continue;
            }
            // Paired chains: each reader combines x ∘ a with y ∘ c, c shared by every partner, whose result it reads as it
            // stands.
            std::vector<std::shared_ptr<const SChainWrite>> partners;
            // Runs parallel to partners and run: entry i is the channel of partner i that reader i
            // takes.
            std::vector<uint32_t> partnerChannels;
            isAccepted = !user.GetSourceRegister(other).HasModifier();
            for (size_t index = 0; index < run.size() && isAccepted; ++index)
            {
                const uint32_t channel = readers[index].channel;
                const auto [partner, partnerChannel] = ChainProducer(user, other, static_cast<SHADER_CHANNEL>(channel));
                // The partner must meet the same terms as the chain. It must also stand later in
                // the code, so that of two chains that could each be the start, the earlier one
                // plays that part and the pair is not rewritten from both sides.
                isAccepted =
                    partner && partner.get() != &chain && isCandidate(*partner, opcode, false) &&
                    !partner->instruction->GetDestinationRegister(0).saturate && partner->instruction->GetSourceCount() == 2 &&
                    partner->position > chain.position &&
                    SoleReader(code, partner->position, partnerChannel) == SSoleReader{m_step.position, other, channel} &&
                    !leavesToFusion(*partner, partnerChannel);
                // A multiply-add whose addend is also one of its factors is not paired.
                if (isAccepted && userOpcode == MAD_F32)
                    isAccepted = !IsSameOperand(userOperand(2, channel), userOperand(0, channel)) &&
                                 !IsSameOperand(userOperand(2, channel), userOperand(1, channel));
                partners.push_back(partner);
                partnerChannels.push_back(partnerChannel);
            }
            uint32_t partnerShared = 2;
            if (isAccepted)
            {
                const auto same = [&](size_t index, uint32_t source) {
                    return IsSameOperand(operandOf(*partners[index], partnerChannels[index], source),
                                         operandOf(*partners[0], partnerChannels[0], source));
                };
                // A run has at least two members, so partner 1 exists whenever the run was
                // accepted. As with the chain itself, the second member fixes the shared source
                // and the rest must agree.
                partnerShared = same(1, 0) ? 0 : same(1, 1) ? 1 : 2;
                for (size_t index = 2; index < run.size() && partnerShared != 2; ++index)
                    partnerShared = same(index, partnerShared) ? partnerShared : 2;
            }
            if (!isAccepted || partnerShared == 2)
            {
                fails();
                continue;
            }
            // x ∘ (y ∘ (a ∘ c)), with a ∘ c computed once.
            const uint32_t combined =
                Compute(user, opcode, {chain.sources[run[0]][shared], partners[0]->sources[partnerChannels[0]][partnerShared]});
            // With adds, x = (1, 2), a = 3, y = (4, 5) and c = 6, combined is 9. Channel 0 becomes
            // 1 + (4 + 9) = 14 and channel 1 becomes 2 + (5 + 9) = 16.
            for (size_t index = 0; index < run.size(); ++index)
            {
                const SChainWrite& partner = *partners[index];
                const uint32_t y = partner.sources[partnerChannels[index]][1 - partnerShared];
                finish(readers[index].channel, chain.sources[run[index]][1 - shared], Compute(user, opcode, {y, combined}));
            }
            first += run.size();
        }
    }
    result.values[0] = rewritten;
}

// Takes a common factor x out of a chain of three products: (x·p)·B + ((x·q)·E + (x·s)·r) becomes
// x · (p·B + (q·E + s·r)). With x = 2, p = 3, B = 5, q = 1, E = 4, s = 7 and r = 1, the sums run
// 7, 11, 26, and the result is 52. The end is a multiply-add, worked out channel by channel, or a
// dot product of at least three terms. Failing any condition keeps the plain result.
void CILInvocation::FactorMultiplyAddChain(const CShaderInstruction& outer, std::span<const SILValue> sources,
                                           SArithmeticResult& result)
{
    const IL_OPCODE opcode = outer.GetOpcode();
    const uint32_t terms = DotTerms(opcode, 0);
    const bool isDot = terms >= 3;
    if ((opcode != MAD_F32 && !isDot) || sources.size() != (isDot ? 2u : 3u) || outer.GetHeader().precise ||
        !WritesWhole(outer) || !m_step.code || result.format != SArithmeticResult::FLOATS)
        return;
    // The multiply-add that ends the chain saturates nothing; a dot product of three terms ends with it.
    if (outer.GetDestinationRegister(0).saturate && (!isDot || (opcode == DOT3_F32)))
        return;
    const SILCode& code = *m_step.code;
    // Each link is read once, by the next, in the same block, as it stands but for a negation.
    struct SLink
    {
        const SChainWrite* write = nullptr;
        uint32_t channel = 0;
        // Whether the reader negates this link. The sign is carried separately and applied when
        // the sums are rebuilt.
        bool isNegated = false;
    };
    const auto link = [&](const CShaderInstruction& reader, uint32_t readerPosition, uint32_t index, uint32_t channel,
                          const std::shared_ptr<const SChainWrite>& producer, uint32_t producerChannel,
                          IL_OPCODE wanted) -> std::optional<SLink> {
        // An absolute value cannot be moved through the products, so it breaks the link. A
        // negation can, since -(x·p) equals x·(-p).
        const SShaderSourceRegisterToken token = reader.GetSourceRegister(index);
        if (!producer || token.absolute || producer->code != &code || producer->instruction->GetOpcode() != wanted ||
            producer->instruction->GetHeader().precise || producer->instruction->GetDestinationRegister(0).saturate ||
            SoleReader(code, producer->position, producerChannel) != SSoleReader{readerPosition, index, channel})
            return std::nullopt;
        return SLink{producer.get(), producerChannel, token.negate != 0};
    };
    // The link that source `index` of a link read, as it stood when the link ran.
    const auto linkFrom = [&](const SLink& reader, uint32_t index, IL_OPCODE wanted) {
        // Uses the producers recorded in the link, not the current m_chainWrites, because the
        // registers it read may have been written again since.
        const SChainWrite& write = *reader.write;
        return link(*write.instruction, write.position, index, reader.channel, write.producers[reader.channel][index],
                    write.producerChannels[reader.channel][index], wanted);
    };
    // Compares register, number and selected channel and ignores modifiers. The callers use it to
    // turn away a link whose two factors are the same register channel, such as r0.x · r0.x.
    const auto sameRegister = [](const CShaderInstruction& instruction, uint32_t channel, uint32_t first, uint32_t second) {
        const SShaderSourceRegisterToken one = instruction.GetSourceRegister(first);
        const SShaderSourceRegisterToken other = instruction.GetSourceRegister(second);
        const auto read = static_cast<SHADER_CHANNEL>(channel);
        return !one.IsImmediate() && !other.IsImmediate() && one.type == other.type && one.number == other.number &&
               one.Select(read) == other.Select(read);
    };
    // The common factor is looked for at source 0 of each product. A product that holds x at
    // source 1 is not matched.
    const auto factorOf = [](const SLink& product) {
        return SChainOperand{product.write->instruction,
                             0,
                             product.channel,
                             product.write->sources[product.channel][0],
                             product.write->producers[product.channel][0].get(),
                             product.write->producerChannels[product.channel][0]};
    };
    // x · (p·B + (q·E + s·r)), where x is read plainly by all three products, each of which gives up x, its negation
    // moving onto the other factor; the sums stand where the chain's own results stood, read with the same negations.
    struct SFactoring
    {
        // first belongs to the outermost multiply-add, second to the one inside it and third to
        // the innermost multiply. Each has its further factor in the matching field.
        SLink first, second, third;
        uint32_t outerFactor = 0, innerFactor = 0, thirdFactor = 0;
        bool isInnerNegated = false, isThirdNegated = false;
    };
    const auto factor = [&](const SFactoring& chain) -> std::optional<uint32_t> {
        const bool sharesFactor =
            std::ranges::all_of(std::array{chain.first, chain.second, chain.third}, [&](const SLink& product) {
                const SShaderSourceRegisterToken token = product.write->instruction->GetSourceRegister(0);
                return !token.IsImmediate() && !token.HasModifier() && IsSameOperand(factorOf(product), factorOf(chain.first));
            });
        if (!sharesFactor)
            return std::nullopt;
        constexpr uint32_t signBit = 0x80000000u;
        // Flipping the top bit of a float negates it exactly, without rounding, and also works for
        // zero: 0x3F800000, which is 1.0, becomes 0xBF800000, which is -1.0.
        const auto negated = [](bool isNegated, uint32_t bits) { return bits ^ (isNegated ? signBit : 0); };
        const auto withoutShared = [&](const SLink& product) {
            return negated(product.isNegated, product.write->sources[product.channel][1]);
        };
        // The sums are built from the innermost outwards, as the chain itself ran, and x is
        // multiplied in once at the end. A sum that was read negated has its sign flipped before
        // it goes into the next multiply-add.
        const uint32_t thirdSum = Compute(outer, MUL_F32, {withoutShared(chain.third), chain.thirdFactor});
        const uint32_t innerSum =
            Compute(outer, MAD_F32, {withoutShared(chain.second), chain.innerFactor, negated(chain.isThirdNegated, thirdSum)});
        const uint32_t sum =
            Compute(outer, MAD_F32, {withoutShared(chain.first), chain.outerFactor, negated(chain.isInnerNegated, innerSum)});
        return Compute(outer, MUL_F32, {factorOf(chain.first).bits, sum});
    };
    SILValue factored = result.values[0];
    if (isDot)
    {
        // A dot product is a multiply of its first terms and a multiply-add of each further one: the chain is that of its
        // first three terms, whose products of the first source share x.
        std::array<std::optional<SLink>, 3> products;
        // The three products must be read through source 0 of the dot product, one by each term.
        // One missing product drops the whole rewrite, as the result is a single sum.
        for (uint32_t term = 0; term < products.size(); ++term)
        {
            const auto [write, channel] = ChainProducer(outer, 0, static_cast<SHADER_CHANNEL>(term));
            products[term] = link(outer, m_step.position, 0, term, write, channel, MUL_F32);
            if (!products[term] || sameRegister(outer, term, 0, 1))
                return;
        }
        // Term 0 is the first multiply of the sum and so the innermost product, while term 2 is
        // added last and takes the outermost place.
        const std::optional<uint32_t> sum = factor({.first = *products[2],
                                                    .second = *products[1],
                                                    .third = *products[0],
                                                    .outerFactor = sources[1].bits[2],
                                                    .innerFactor = sources[1].bits[1],
                                                    .thirdFactor = sources[1].bits[0]});
        if (!sum)
            return;
        // The fourth term is added to the factored sum: DOT4_F32 multiplies the two fourth
        // channels, and the homogeneous form adds the fourth channel of source 1 as it is.
        uint32_t dot = *sum;
        if (opcode == DOT4_F32)
            dot = Compute(outer, MAD_F32, {sources[0].bits[3], sources[1].bits[3], dot});
        if (opcode == DOT_HOMOGENEOUS_F32)
            dot = Compute(outer, ADD_F32, {sources[1].bits[3], dot});
        for (const SHADER_CHANNEL each : ChannelsOf(outer.GetDestinationRegister(0).writeMask))
            factored.bits[ChannelIndex(each)] = dot;
        result.values[0] = factored;
        return;
    }
    for (const SHADER_CHANNEL each : ChannelsOf(outer.GetDestinationRegister(0).writeMask))
    {
        // Channels are independent here: one that does not qualify is skipped and keeps its plain
        // result while the others may still be factored.
        const uint32_t channel = ChannelIndex(each);
        if (sameRegister(outer, channel, 0, 1))
            continue;
        const auto [firstWrite, firstChannel] = ChainProducer(outer, 0, each);
        const auto [innerWrite, innerChannel] = ChainProducer(outer, 2, each);
        const std::optional<SLink> firstProduct = link(outer, m_step.position, 0, channel, firstWrite, firstChannel, MUL_F32);
        const std::optional<SLink> inner = link(outer, m_step.position, 2, channel, innerWrite, innerChannel, MAD_F32);
        if (!firstProduct || !inner || sameRegister(*inner->write->instruction, inner->channel, 0, 1))
            continue;
        const SChainWrite& innerChain = *inner->write;
        // From the inner multiply-add, source 0 leads to the second product and source 2 to the
        // innermost multiply, whose own source 0 is then the third product. Source 1 at each level
        // supplies B, E or r.
        const std::optional<SLink> secondProduct = linkFrom(*inner, 0, MUL_F32);
        const std::optional<SLink> third = linkFrom(*inner, 2, MUL_F32);
        if (!secondProduct || !third ||
            (!third->write->instruction->GetSourceRegister(1).IsImmediate() &&
             sameRegister(*third->write->instruction, third->channel, 0, 1)))
            continue;
        const SChainWrite& thirdChain = *third->write;
        const std::optional<SLink> thirdProduct = linkFrom(*third, 0, MUL_F32);
        if (!thirdProduct)
            continue;
        const std::optional<uint32_t> sum = factor({.first = *firstProduct,
                                                    .second = *secondProduct,
                                                    .third = *thirdProduct,
                                                    .outerFactor = sources[1].bits[channel],
                                                    .innerFactor = innerChain.sources[inner->channel][1],
                                                    .thirdFactor = thirdChain.sources[third->channel][1],
                                                    .isInnerNegated = inner->isNegated,
                                                    .isThirdNegated = third->isNegated});
        if (sum)
            factored.bits[channel] = *sum;
    }
    result.values[0] = factored;
}

} // namespace TARN

namespace TARN
{
namespace
{

/// A read of a value that every invocation of the thread shares: a constant of a buffer or a constant register at an index
/// that no register moves.
bool IsUniformRead(const SShaderSourceRegisterToken& token)
{
    return (token.type == TYPE::CONSTANT_BUFFER || token.type == TYPE::CONSTANT_REGISTER) && !token.hasIndirectRegister &&
           !token.hasAccessRegister;
}

/// The second operand v of a pair: a constant, or a uniform value read as it stands.
bool IsSharedSecondRead(const SShaderSourceRegisterToken& token)
{
    // A modifier rules out a uniform register here, while an immediate is accepted as it is. The
    // other uniform operand, u, may carry a modifier.
    return token.IsImmediate() || (IsUniformRead(token) && !token.HasModifier());
}

} // namespace

// Rewrites u ∘ (w ∘ v) or (u ∘ w) ∘ v as w ∘ (u ∘ v) when a second pair in the same stretch has,
// or may have, the same u and v, so that u ∘ v can be shared. The partner may be another channel
// of this instruction, a pair kept in m_sharedFactorPairs from an earlier one, or a later
// instruction. Returns, for each regrouped channel of an add or multiply, how its operands now
// stand, in the form that findPair reads from an inner write.
CILInvocation::SRegroupedFactors CILInvocation::RegroupSharedFactor(const CShaderInstruction& outer,
                                                                    std::span<const SILValue> sources, SArithmeticResult& result)
{
    SRegroupedFactors regroupedFactors = {};
    const IL_OPCODE opcode = outer.GetOpcode();
    if (!IsChainOpcode(opcode) || outer.GetHeader().precise || !WritesWhole(outer) || !m_step.code ||
        result.format != SArithmeticResult::FLOATS || sources.size() != (opcode == MAD_F32 ? 3u : 2u))
        return regroupedFactors;
    const SILCode& code = *m_step.code;
    const uint32_t stretchEnd = code.stretchEnds[m_step.position];
    // Adds pair with adds; a multiply is the inner operation of a multiply or of a multiply-add.
    const IL_OPCODE base = opcode == ADD_F32 ? ADD_F32 : MUL_F32;
    const auto isInner = [&](const std::shared_ptr<const SChainWrite>& write, uint32_t channel, uint32_t index,
                             uint32_t readChannel) {
        const CShaderInstruction* inner = write ? write->instruction : nullptr;
        return inner && write->code == &code && inner->GetOpcode() == base && !inner->GetHeader().precise &&
               !inner->GetDestinationRegister(0).saturate && inner->GetSourceCount() == 2 &&
               SoleReader(code, write->position, channel) == SSoleReader{m_step.position, index, readChannel};
    };
    // The shape of w: a register read without a modifier that is neither an immediate nor uniform.
    const auto isPlainRead = [](const SShaderSourceRegisterToken& token) {
        return !token.IsImmediate() && !token.HasModifier() && !IsUniformRead(token);
    };
    struct SPair
    {
        uint32_t channel = 0;
        SSharedFactorPair shared;
        uint32_t w = 0;
        uint32_t sharedIndex = 0; ///< the outer instruction's source that is not w's
    };
    // The pair whose outer instruction this channel is: u ∘ (w ∘ v), the inner one read at a source of its own, or
    // (u ∘ w) ∘ v, the inner one giving u.
    const auto findPair = [&](uint32_t channel) -> std::optional<SPair> {
        const auto read = static_cast<SHADER_CHANNEL>(channel);
        // Source 0 is tried as the inner result before source 1, and the first form that fits is
        // taken.
        for (uint32_t index = 0; index < 2; ++index)
        {
            const SShaderSourceRegisterToken token = outer.GetSourceRegister(index);
            const SShaderSourceRegisterToken other = outer.GetSourceRegister(1 - index);
            if (token.HasModifier() || !PlainTemporary(token))
                continue;
            const auto [inner, innerChannel] = ChainProducer(outer, index, read);
            if (!isInner(inner, innerChannel, index, channel))
                continue;
            const CShaderInstruction& innerInstruction = *inner->instruction;
            const auto& innerSources = inner->sources[innerChannel];
            // An inner instruction that the run regrouped the compile computes as w' ∘ (u' ∘ v'), reading the uniform
            // u' ∘ v' in place of one source: that product is its factor, w' its other operand.
            const std::optional<SRegroupedFactor>& again = inner->regroupedFactors[innerChannel];
            // If the inner multiply was c0 · (r1 · c1) and was regrouped to r1 · (c0 · c1), the
            // source where c0 stood now yields the product c0 · c1 and the other one yields r1.
            // This lets a longer chain go on gathering its uniform factors.
            const auto innerBits = [&](uint32_t source) {
                return !again ? innerSources[source] : source == again->sharedIndex ? again->shared : again->own;
            };
            // When the outer operand is uniform it is always taken as u. If the inner instruction
            // then offers no v, the search moves to the next source without trying the second
            // form.
            if (IsUniformRead(other))
            {
                // u ∘ (w ∘ v): v is the inner instruction's second source where that is constant or uniform, else its first.
                const uint32_t second = again                                                       ? again->sharedIndex
                                        : IsSharedSecondRead(innerInstruction.GetSourceRegister(1)) ? 1
                                        : IsSharedSecondRead(innerInstruction.GetSourceRegister(0)) ? 0
                                                                                                    : 2;
                if (second == 2)
                    continue;
                return SPair{channel,
                             {&outer, channel, &code, stretchEnd, &outer, 1 - index, channel, sources[1 - index].bits[channel],
                              &innerInstruction, second, innerChannel, innerBits(second)},
                             innerBits(1 - second),
                             1 - index};
            }
            // Uniform operands have been dealt with above, so what passes this test is an
            // immediate v.
            if (!IsSharedSecondRead(other))
                continue;
            // (u ∘ w) ∘ v: the inner instruction reads u beside a plain register w.
            for (uint32_t factor = 0; factor < 2; ++factor)
            {
                if (again ? factor == again->sharedIndex
                          : IsUniformRead(innerInstruction.GetSourceRegister(factor)) &&
                                isPlainRead(innerInstruction.GetSourceRegister(1 - factor)))
                    return SPair{channel,
                                 {&outer, channel, &code, stretchEnd, &innerInstruction, factor, innerChannel, innerBits(factor),
                                  &outer, 1 - index, channel, sources[1 - index].bits[channel]},
                                 innerBits(1 - factor),
                                 1 - index};
            }
        }
        return std::nullopt;
    };
    // No producer is passed, so operands are compared by token and bits. That suits u and v, which
    // are read from uniforms or immediates.
    const auto operand = [](const CShaderInstruction* instruction, uint32_t index, uint32_t channel, uint32_t bits) {
        return SChainOperand{instruction, index, channel, bits};
    };
    // The same instruction and channel run again, as in a loop, is the same pair and not a partner
    // for itself.
    const auto isOfOneChannel = [](const SSharedFactorPair& one, const SSharedFactorPair& other) {
        return one.outer == other.outer && one.outerChannel == other.outerChannel;
    };
    // The compile pairs only what stands alike: u at the same source, v at the same source (a constant goes second beside
    // a register), and u in the outer instruction of both pairs or in the inner one of both.
    const auto isSameShape = [](const SSharedFactorPair& one, const SSharedFactorPair& other) {
        // An immediate counts as standing second wherever it is written, so a pair with its
        // constant at source 0 can match one with it at source 1.
        const auto secondPlace = [](const SSharedFactorPair& pair) {
            return pair.vInstruction->GetSourceRegister(pair.vIndex).IsImmediate() ? 1u : pair.vIndex;
        };
        return (one.uInstruction == one.outer) == (other.uInstruction == other.outer) && one.uIndex == other.uIndex &&
               secondPlace(one) == secondPlace(other);
    };
    const auto isSameShare = [&](const SSharedFactorPair& one, const SSharedFactorPair& other) {
        return !isOfOneChannel(one, other) && isSameShape(one, other) && one.code == other.code &&
               one.stretchEnd == other.stretchEnd &&
               IsSameOperand(operand(one.uInstruction, one.uIndex, one.uChannel, one.uBits),
                             operand(other.uInstruction, other.uIndex, other.uChannel, other.uBits)) &&
               IsSameOperand(operand(one.vInstruction, one.vIndex, one.vChannel, one.vBits),
                             operand(other.vInstruction, other.vIndex, other.vChannel, other.vBits));
    };
    // A later instruction of the stretch that reads u's register channel at u's source, beside a register, may be the
    // same member of a second pair: an outer add, multiply or multiply-add, or an inner add or multiply.
    const auto mayPairLater = [&](const SSharedFactorPair& pair) {
        const bool isInnerFactor = pair.uInstruction != pair.outer;
        const SShaderSourceRegisterToken u = pair.uInstruction->GetSourceRegister(pair.uIndex);
        const SHADER_CHANNEL uChannel = u.Select(static_cast<SHADER_CHANNEL>(pair.uChannel));
        // Later instructions have not run, so there are no values to compare. The scan goes by
        // opcode, register, channel and the kind of operand beside u, and it does not compare v.
        for (uint32_t position = m_step.position + 1; position < stretchEnd && position < code.instructions.size(); ++position)
        {
            const CShaderInstruction& later = *code.instructions[position];
            const IL_OPCODE laterOpcode = later.GetOpcode();
            // A multiply-add can serve as the outer instruction of a multiply pair but not as its
            // inner one, so it is accepted just when u stands in the outer instruction.
            if (laterOpcode != base && (isInnerFactor || base != MUL_F32 || laterOpcode != MAD_F32))
                continue;
            const SShaderSourceRegisterToken token = later.GetSourceRegister(pair.uIndex);
            const SShaderSourceRegisterToken beside = later.GetSourceRegister(1 - pair.uIndex);
            if (token.type != u.type || token.number != u.number || token.HasModifier() != u.HasModifier() ||
                !(isInnerFactor ? isPlainRead(beside) : !beside.HasModifier() && PlainTemporary(beside)))
                continue;
            for (const SHADER_CHANNEL each : ChannelsOf(later.GetDestinationRegister(0).writeMask))
            {
                if (token.Select(each) == uChannel)
                    return true;
            }
        }
        return false;
    };
    // The pairs of all written channels are gathered before any is rewritten, so that two channels
    // of one instruction can be partners whichever comes first.
    std::vector<SPair> pairs;
    for (const SHADER_CHANNEL each : ChannelsOf(outer.GetDestinationRegister(0).writeMask))
    {
        // As in the paired chains, a multiply-add channel whose addend is also one of its factors
        // is passed over.
        if (opcode == MAD_F32 && (IsSameOperand(operand(&outer, 2, ChannelIndex(each), sources[2].bits[ChannelIndex(each)]),
                                                operand(&outer, 0, ChannelIndex(each), sources[0].bits[ChannelIndex(each)])) ||
                                  IsSameOperand(operand(&outer, 2, ChannelIndex(each), sources[2].bits[ChannelIndex(each)]),
                                                operand(&outer, 1, ChannelIndex(each), sources[1].bits[ChannelIndex(each)]))))
            continue;
        if (std::optional<SPair> pair = findPair(ChannelIndex(each)))
            pairs.push_back(*pair);
    }
    SILValue regrouped = result.values[0];
    for (const SPair& pair : pairs)
    {
        // A pair does not match itself, because isSameShare refuses the same instruction and
        // channel. Finding a partner in this list therefore means another channel.
        const auto shares = [&](const SSharedFactorPair& other) { return isSameShare(pair.shared, other); };
        // The pair itself and another.
        const bool hasPartner = std::ranges::any_of(pairs, [&](const SPair& each) { return shares(each.shared); }) ||
                                std::ranges::any_of(m_sharedFactorPairs, shares) || mayPairLater(pair.shared);
        if (!hasPartner)
            continue;
        // w ∘ (u ∘ v), with u ∘ v computed once; a multiply-add adds its addend to w · (u · v).
        const uint32_t product = Compute(outer, base, {pair.shared.uBits, pair.shared.vBits});
        // With u = 2, v = 3 and w = 5, the product is 6 and a multiply gives 30. A multiply-add
        // with an addend of 1 gives 31.
        regrouped.bits[pair.channel] = opcode == MAD_F32
                                           ? Compute(outer, MAD_F32, {product, pair.w, sources[2].bits[pair.channel]})
                                           : Compute(outer, base, {pair.w, product});
        // A multiply-add is not recorded, since isInner accepts just an add or a multiply as the
        // inner instruction of a later pair.
        if (opcode != MAD_F32)
            regroupedFactors[pair.channel] = SRegroupedFactor{pair.w, product, pair.sharedIndex};
    }
    // Pairs are kept even when they found no partner, so that a later instruction can still match
    // them. A pair from the same instruction and channel is replaced, so a loop leaves one current
    // entry with its latest bits and does not pile them up.
    for (const SPair& pair : pairs)
    {
        const auto kept = std::ranges::find_if(
            m_sharedFactorPairs, [&](const SSharedFactorPair& other) { return isOfOneChannel(pair.shared, other); });
        if (kept != m_sharedFactorPairs.end())
            *kept = pair.shared;
        else
            m_sharedFactorPairs.push_back(pair.shared);
    }
    result.values[0] = regrouped;
    return regroupedFactors;
}

} // namespace TARN
