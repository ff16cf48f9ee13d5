// Places the most profitable constant-buffer rows in free constant registers, and has their reads use the registers.
#include "il/declared_numbers.h"
#include "ilpasses/operand_queries.h"
#include "ilpasses/passes.h"
#include "ilpasses/resources/constant_reads.h"
#include "ilpasses/resources/constant_use_table.h"
#include "ilpasses/rewrite.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

/// Constants arrive in whole hardware registers, which hold two constant registers each.
constexpr uint32_t g_cRegistersPerPair = 2;
constexpr uint32_t g_cMaxPairs = g_cConstantRegisterCount / g_cRegistersPerPair;

constexpr uint32_t g_cFirstVersionRegisterCount = 32;
// Only whole pairs can be used, so 63 gives 31 pairs, or 62 registers: the pair from 62 on would
// need register 63.
constexpr uint32_t g_cGraphicsRegisterCount = 63;
// This only sizes the table of uses in advance.
constexpr uint32_t g_cExpectedRowCount = 1024;

uint32_t GetUsableRegisterCount(const CShader& shader)
{
    if (shader.GetVersion() == SHADER_VERSION_TYPE::VERSION_0)
        return g_cFirstVersionRegisterCount;
    if (shader.GetVersion() > SHADER_VERSION_TYPE::VERSION_5)
        return 0;
    return shader.GetClient() == CLIENT::OPENCL ? g_cConstantRegisterCount : g_cGraphicsRegisterCount;
}

/// Packs uses into the free pairs, which it opens one at a time. Its registers are counted within those pairs.
class CConstantPlacement
{
public:
    // A pair is free only if neither of its registers is declared. An odd limit is rounded down: 7
    // allows three pairs.
    CConstantPlacement(CShader& shader, uint32_t registerLimit) : m_shader(shader)
    {
        const CShaderFiniteDecl* declared = shader.GetConstantRegisterDeclarations();
        for (uint32_t number = 0;
             number + 1 < GetUsableRegisterCount(shader) && m_freePairCount < registerLimit / g_cRegistersPerPair;
             number += g_cRegistersPerPair)
        {
            if (!declared->IsDeclared(number) && !declared->IsDeclared(number + 1))
                m_freePairs[m_freePairCount++] = number;
        }
    }

    uint32_t GetRegisterCount() const { return m_freePairCount * g_cRegistersPerPair; }

    // The selection has to be in its final order, since each use is placed by what the earlier
    // ones left. A use that finds no room is skipped and goes on being read from its buffer.
    ErrorCode Place(std::span<const SConstantUse> selection)
    {
        // Single channels only reserve their room at first; they fill the gaps that the others leave.
        CArray<const SConstantUse*> singles;
        for (const SConstantUse& use : selection)
        {
            const uint32_t width = ChannelsOf(use.channels).Count();
            const std::optional<uint32_t> target = ChooseRegister(width);
            if (!target)
                continue;
            TARN_TRY(width == 1 ? ErrorCode::Allocated(singles.Append(&use)) : Assign(use, *target));
            // A single has only its room reserved here, and m_fill does not show it yet. The
            // reservation keeps wider uses from taking the last channels that it needs.
            Reserve(*target / g_cRegistersPerPair, width);
        }

        uint32_t target = 0;
        for (const SConstantUse* single : singles)
        {
            // The target only moves forward, as a register once full stays full. After a triple in
            // register 0 and a single, the single ends up in the last channel of register 0,
            // though its room was reserved by way of register 1.
            while (target < GetOpenRegisterCount() && m_fill[target] == g_cChannelCount)
                ++target;
            if (target < GetOpenRegisterCount())
                TARN_TRY(Assign(*single, target));
        }
        return ErrorCode::Ok();
    }

private:
    uint32_t GetOpenRegisterCount() const { return m_openPairCount * g_cRegistersPerPair; }
    // With free pairs at 0 and 4, target 3 is the second register of the second pair, number 5.
    uint32_t NumberOf(uint32_t target) const { return m_freePairs[target / g_cRegistersPerPair] + target % g_cRegistersPerPair; }

    std::optional<uint32_t> ChooseRegister(uint32_t width)
    {
        // The entry of the last open pair covers all open pairs, so this compares the width with
        // all the room that is left.
        if (m_openPairCount == 0 || m_room[m_openPairCount - 1] < width)
            return OpenPair();
        // Only the pair matters for the reservation; Place picks the real register later.
        if (width == 1)
            return GetOpenRegisterCount() - 1;

        // A register that the use fills exactly wins over an earlier one that merely has space:
        // with 0 and 2 channels taken, a pair of channels goes to the second. Without a fit in any
        // one register a new pair is opened, even if the room would suffice in total.
        std::optional<uint32_t> firstFit;
        for (uint32_t target = 0; target < GetOpenRegisterCount(); ++target)
        {
            if (m_room[target / g_cRegistersPerPair] < width || m_fill[target] + width > g_cChannelCount)
                continue;
            if (m_fill[target] + width == g_cChannelCount)
                return target;
            firstFit = firstFit.value_or(target);
        }
        return firstFit ? firstFit : OpenPair();
    }

    /// Gives the first register of the pair.
    std::optional<uint32_t> OpenPair()
    {
        if (m_openPairCount == m_freePairCount)
            return std::nullopt;
        // This is read before the count goes up, so that it gives the first register of the new
        // pair.
        const uint32_t first = GetOpenRegisterCount();
        m_shader.DeclareConstantRegister(NumberOf(first));
        m_shader.DeclareConstantRegister(NumberOf(first + 1));
        // The room is a running sum: if 2 channels are left in the pairs before, the new entry is
        // 10.
        m_room[m_openPairCount] = (m_openPairCount ? m_room[m_openPairCount - 1] : 0) + g_cRegistersPerPair * g_cChannelCount;
        ++m_openPairCount;
        return first;
    }

    // Expects that the pair has at least `width` channels of room, which ChooseRegister has
    // checked. Later pairs include this one in their sums, so they lose the same amount.
    void Reserve(uint32_t pair, uint32_t width)
    {
        for (uint32_t later = pair; later < m_openPairCount; ++later)
            m_room[later] -= width;
        // Singles reserved in a later pair may fill gaps in earlier ones, so no earlier sum may
        // exceed a later one. With sums of 2 and 10, ten channels reserved in the second pair
        // leave 0 in both. This order also keeps the subtraction above from going below zero.
        for (; pair > 0; --pair)
            m_room[pair - 1] = std::min(m_room[pair - 1], m_room[pair]);
    }

    ErrorCode Assign(const SConstantUse& use, uint32_t target)
    {
        // A range is pushed only from its first register.
        if (const uint32_t gathered = GetGatheredBufferOf(m_shader, use.row.buffer); gathered != use.row.buffer)
            m_shader.GetConstantBufferLayouts()->NoteGatheredBuffer(use.row.buffer, gathered);
        // The channels are packed into successive slots, whatever their places in the row: x and z
        // go to slots 1 and 2 of a register that has one channel taken. The caller makes sure that
        // there is space.
        for (SHADER_CHANNEL channel : ChannelsOf(use.channels))
            TARN_TRY(m_shader.GetConstantBufferLayouts()->AddMapping(use.row, ChannelIndex(channel), NumberOf(target),
                                                                     m_fill[target]++, 1));
        return ErrorCode::Ok();
    }

    CShader& m_shader;
    uint32_t m_freePairs[g_cMaxPairs] = {}; ///< The number of the first constant register of each.
    uint32_t m_freePairCount = 0;
    uint32_t m_openPairCount = 0;
    // Counts only assigned channels, by target and not by register number.
    uint32_t m_fill[g_cConstantRegisterCount] = {};
    uint32_t m_room[g_cMaxPairs] = {}; ///< The unreserved channels of a pair and of all before it.
};

// Copies each function and turns reads of placed rows into register reads. It looks the rows up in
// the shader's layouts, so the placement has to be complete before.
class CConstantReadRewriter
{
public:
    explicit CConstantReadRewriter(const CShader& shader) : m_shader(shader) {}

    /// A bit for each buffer that the rewritten functions still read.
    uint32_t GetBufferMask() const { return m_bufferMask; }

    ErrorCode Rewrite(SRewrite& rewrite)
    {
        rewrite.installsAlways = true;
        for (const CShaderInstruction* instruction : rewrite.input.Instructions())
        {
            rewrite.SetOrigin(*instruction);
            if (ReplaceRawLoad(*instruction, rewrite.emit))
                continue;
            CShaderInstruction* copy = nullptr;
            TARN_TRY(rewrite.Output().AppendAndGetLast(*instruction, copy));
            ReplaceSources(*copy);
            // The buffers are noted after the sources have been replaced, so a buffer whose reads
            // all went to registers does not get a bit.
            NoteBuffersRead(*copy);
        }
        return ErrorCode::Ok();
    }

private:
    std::optional<CILOperand> FindPushed(const SConstantRow& row, SShaderSwizzle swizzle) const
    {
        uint32_t number = 0;
        SShaderSwizzle slots;
        if (!m_shader.GetConstantBufferLayouts()->Lookup(row, swizzle, number, slots))
            return std::nullopt;
        return IL::Constant(number).WithSwizzle(slots);
    }

    /// The load goes only if registers hold all that it loads.
    bool ReplaceRawLoad(const CShaderInstruction& instruction, CILEmitter& emit)
    {
        const std::optional<SRawConstantLoad> load = GetRawConstantLoad(m_shader, instruction);
        const auto isServed = [&](const SRowPart& part) {
            return part.written == SHADER_MASK::NONE || FindPushed(part.row, part.swizzle);
        };
        // Both parts are checked before anything is emitted, so a load is either replaced in full
        // or copied unchanged.
        if (!load || instruction.GetDestinationRegister(0).hasIndirectRegister || !isServed(load->first) ||
            !isServed(load->spill))
            return false;

        // The two moves write separate channels and read only constant registers, so neither can
        // disturb the other.
        for (const SRowPart& part : {load->first, load->spill})
        {
            if (part.written != SHADER_MASK::NONE)
                emit.Mov(IL::DestinationOf(instruction).Masked(part.written), *FindPushed(part.row, part.swizzle));
        }
        return true;
    }

    void ReplaceSources(CShaderInstruction& instruction) const
    {
        for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        {
            // This is the test by which the analysis chose its rows. Each source is decided by
            // itself, so one instruction may read both registers and buffers afterwards.
            const std::optional<SConstantRow> row = GetConstantRowRead(m_shader, instruction, index);
            const std::optional<CILOperand> pushed =
                row ? FindPushed(*row, instruction.GetSourceRegister(index).Swizzle()) : std::nullopt;
            if (!pushed)
                continue;
            SShaderSourceOperand source = instruction.GetSource(index);
            // The register number now names the row, so the indices into the buffer have to go.
            // The rest of the token stays, and with it the modifiers of the source.
            RemoveIndex(source);
            RemoveAccessIndex(source);
            source.token.type = pushed->Type();
            source.token.number = pushed->Number();
            source.token.SetSwizzle(pushed->AsSource().token.Swizzle());
            instruction.SetSource(index, source);
        }
    }

    void NoteBuffersRead(const CShaderInstruction& instruction)
    {
        // Taking an address does not read the buffer's contents, so it does not count as a read.
        if (instruction.GetOpcode() == IL_OPCODE::ADDRESS_OF)
            return;
        ForEachRegisterRead(instruction, [this](const SShaderSourceRegisterToken& token) {
            if (token.type != IL_REGISTER_TYPE::CONSTANT_BUFFER)
                return;
            m_bufferMask |= WrappedBit(token.number);
            // Without ranges, an access register may choose any buffer.
            if (token.hasAccessRegister && m_shader.GetVersion() != SHADER_VERSION_TYPE::VERSION_5)
            {
                for (uint32_t buffer : DeclaredNumbers(m_shader.GetConstantBufferDeclarations()))
                    m_bufferMask |= WrappedBit(buffer);
            }
        });
    }

    const CShader& m_shader;
    uint32_t m_bufferMask = 0;
};

ErrorCode PlaceAndRewrite(CShader& shader, uint32_t registerLimit)
{
    CConstantUseTable uses(g_cExpectedRowCount);
    TARN_TRY(ForEachFunction(shader, [&](CShaderFunction& function) {
        // Functions that the call graph does not reach would compete for registers without need.
        const bool isUnreached = function.GetKind() == FUNCTION_KIND::BODY && !function.CallGraph().isVisited;
        return isUnreached ? ErrorCode::Ok() : AnalyzeConstantReads(shader, function, uses);
    }));
    // The division needs the final channels of each use, so it waits until all functions have been
    // added, and it has to come before the selection compares weights.
    uses.NormalizeWeights();

    // The placement comes first because the number of free registers is the budget of the
    // selection.
    CConstantPlacement placement(shader, registerLimit);
    CArray<SConstantUse> selection;
    TARN_TRY(uses.SelectUses(placement.GetRegisterCount(), selection));
    TARN_TRY(placement.Place(selection.Span()));

    CConstantReadRewriter rewriter(shader);
    TARN_TRY(RewriteFunctions(shader, [&](SRewrite& rewrite) { return rewriter.Rewrite(rewrite); }));
    shader.GetProgramData().constantBufferMask = rewriter.GetBufferMask();
    return ErrorCode::Ok();
}

} // namespace

ErrorCode PushConstantBuffers(CShader& shader, uint32_t registerLimit)
{
    const ErrorCode status = PlaceAndRewrite(shader, registerLimit);
    // Buffers without a bit in the mask lose their declaration, which has to wait until the
    // rewrite has shown what is still read. Buffers from g_cPushableBufferCount on keep theirs.
    for (uint32_t buffer = 0; buffer < g_cPushableBufferCount; ++buffer)
    {
        if (!(shader.GetProgramData().constantBufferMask & WrappedBit(buffer)))
            shader.UnDeclareConstantBuffer(buffer);
    }
    return status;
}

} // namespace TARN
