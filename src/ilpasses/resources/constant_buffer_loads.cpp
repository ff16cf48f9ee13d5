// A load from the address of a constant buffer plus a constant is followed by moves that read the buffer directly. The load
// itself stays, for dead-code removal to take away.
#include "ilpasses/operand_queries.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <tarn/shader_binding_decl.h>

#include <optional>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// How many instructions of the whole shader write each temporary.
using CWriteCounts = CHashMap<uint32_t, uint32_t>;

struct SBufferAddress
{
    uint32_t buffer = 0;
    uint32_t byteOffset = 0;
};

/// A plain read of the 64-bit address in a temporary.
bool ReadsAddress(const SShaderSourceRegisterToken& token)
{
    return IsPlainTemporary(token) && (token.Swizzle().IsIdentity() || token.Swizzle() == SShaderSwizzle::Named("xyxy"));
}

bool Writes(const CShaderInstruction& instruction, uint32_t temporary, SHADER_MASK mask)
{
    const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(0);
    return !instruction.IsPredicated() && IsPlainTemporary(token) && token.number == temporary && token.writeMask == mask;
}

bool WritesAddress(const CShaderInstruction& instruction, uint32_t temporary)
{
    return Writes(instruction, temporary, SHADER_MASK::XY) || Writes(instruction, temporary, SHADER_MASK::XYZW);
}

class CLoadResolver
{
public:
    CLoadResolver(SRewrite& rewrite, const CWriteCounts& writeCounts)
        : m_rewrite(rewrite), m_writeCounts(writeCounts), m_bases(rewrite.input.GetCount())
    {
    }

    ErrorCode Run()
    {
        for (uint32_t position = 0; position < m_rewrite.input.GetCount(); ++position)
        {
            const CShaderInstruction& instruction = At(position);
            m_rewrite.SetOrigin(instruction);
            m_rewrite.emit.Copy(instruction);
            TARN_TRY(TrackBases(instruction));
            if (const std::optional<SBufferAddress> address = ResolveLoad(position))
                EmitMoves(instruction, *address);
        }
        return ErrorCode::Ok();
    }

private:
    /// A temporary holds the address of the start of `buffer`.
    struct SBase
    {
        uint32_t buffer = 0;
        uint32_t block = 0;
    };

    const CShaderInstruction& At(uint32_t position) const { return *m_rewrite.input.GetAt(position); }

    ErrorCode TrackBases(const CShaderInstruction& instruction)
    {
        m_block += IsFlowControlOpcode(instruction.GetOpcode());
        ForEachChannelWritten(instruction, [this](STemporaryChannel channel) { m_bases.Remove(channel.number); });

        const SShaderSourceRegisterToken& buffer = instruction.GetSourceRegister(0);
        const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(0);
        if (instruction.GetOpcode() != ADDRESS_OF || buffer.type != IL_REGISTER_TYPE::CONSTANT_BUFFER || buffer.HasAddressing() ||
            !IsDirectTemporary(destination) || instruction.IsPredicated())
            return ErrorCode::Ok();
        return ErrorCode::Allocated(m_bases.Set(destination.number, {buffer.number, m_block}));
    }

    std::optional<SBufferAddress> OffsetFromBase(const SShaderSourceRegisterToken& token, uint32_t byteOffset) const
    {
        const SBase* base = ReadsAddress(token) ? m_bases.Find(token.number) : nullptr;
        if (!base || byteOffset % g_cChannelBytes != 0 || byteOffset > INT32_MAX)
            return std::nullopt;
        // Across control flow another write could reach this point, unless there is no other.
        const uint32_t* writeCount = m_writeCounts.Find(token.number);
        if (base->block != m_block && !(writeCount && *writeCount == 1))
            return std::nullopt;
        return SBufferAddress{base->buffer, byteOffset};
    }

    /// The constant that the three instructions before `position` widen into the 64-bit value `token`.
    std::optional<uint32_t> FindWidenedConstant(uint32_t position, const SShaderSourceRegisterToken& token) const
    {
        if (position < 3 || !ReadsAddress(token))
            return std::nullopt;
        const CShaderInstruction& constant = At(position - 3);
        const CShaderInstruction& build = At(position - 2);
        const CShaderInstruction& move = At(position - 1);
        const SShaderSourceRegisterToken& vector = move.GetSourceRegister(0);
        if (!IsMoveOpcode(move.GetOpcode()) || !WritesAddress(move, token.number) || !IsPlainTemporary(vector) ||
            !vector.Swizzle().IsIdentity() || build.GetOpcode() != BUILD_VECTOR ||
            !Writes(build, vector.number, SHADER_MASK::XYZW))
            return std::nullopt;
        for (uint32_t index = 0; index < g_cChannelCount; ++index)
        {
            const SShaderSourceRegisterToken& part = build.GetSourceRegister(index);
            if (!IsScalarTemporary(part) || FirstChannelRead(part).channel != SHADER_CHANNEL::X)
                return std::nullopt;
        }
        if (!IsImmediateMove(constant) || !Writes(constant, build.GetSourceRegister(0).number, SHADER_MASK::X))
            return std::nullopt;
        return FirstImmediateValue(constant, 0);
    }

    std::optional<SBufferAddress> ResolveLoad(uint32_t position) const
    {
        const CShaderInstruction& load = At(position);
        const SShaderSourceRegisterToken& address = load.GetSourceRegister(0);
        const SShaderSourceRegisterToken& space = load.GetSourceRegister(1);
        // A load of narrow elements does not take whole channels.
        if (load.GetOpcode() != LOAD_PTR || load.IsPredicated() || !ReadsAddress(address) ||
            space.type != IL_REGISTER_TYPE::CONSTANT_BUFFER || !space.Swizzle().IsIdentity() ||
            load.GetDestinationRegister(0).precision != IL_PRECISION::FULL)
            return std::nullopt;
        if (m_bases.Contains(address.number))
            return OffsetFromBase(address, 0);
        if (position == 0 || At(position - 1).GetOpcode() != ADD_I64 || !WritesAddress(At(position - 1), address.number))
            return std::nullopt;

        const CShaderInstruction& add = At(position - 1);
        const bool addsImmediate = add.GetSourceRegister(1).IsImmediate() && Writes(add, address.number, SHADER_MASK::XY);
        const std::optional<uint32_t> offset =
            addsImmediate ? FirstImmediateValue(add, 1) : FindWidenedConstant(position - 1, add.GetSourceRegister(1));
        return offset ? OffsetFromBase(add.GetSourceRegister(0), *offset) : std::nullopt;
    }

    void EmitMoves(const CShaderInstruction& load, SBufferAddress address)
    {
        const CILOperand destination = IL::DestinationOf(load);
        uint32_t word = address.byteOffset / g_cChannelBytes;
        const auto row = [&] { return IL::ConstantBuffer(address.buffer, static_cast<int32_t>(word / g_cChannelCount)); };

        m_rewrite.changed = true;
        if (destination.Mask() == SHADER_MASK::XYZW && word % g_cChannelCount == 0)
            return m_rewrite.emit.Mov(destination, row());
        for (SHADER_CHANNEL channel : ChannelsOf(destination.Mask()))
        {
            m_rewrite.emit.Mov(destination.Masked(ChannelMask(channel)), row().Channel(g_cChannels[word % g_cChannelCount]));
            ++word;
        }
    }

    SRewrite& m_rewrite;
    const CWriteCounts& m_writeCounts;
    CHashMap<uint32_t, SBase> m_bases; ///< By temporary.
    uint32_t m_block = 0;              ///< Counts the stretches of straight-line code.
};

ErrorCode CountWrites(const CShader& shader, CWriteCounts& counts, bool& takesAddresses)
{
    return ForEachInstruction(shader, [&](const CShaderInstruction& instruction) {
        takesAddresses |= instruction.GetOpcode() == ADDRESS_OF;
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            const SShaderDestinationRegisterToken& token = instruction.GetDestinationRegister(index);
            if (!IsDirectTemporary(token))
                continue;
            const uint32_t* count = counts.Find(token.number);
            TARN_TRY_ALLOC(counts.Set(token.number, count ? *count + 1 : 1));
        }
        return ErrorCode::Ok();
    });
}

} // namespace

ErrorCode ResolveConstantBufferLoads(CShader& shader)
{
    const SShaderProgramData& program = shader.GetProgramData();
    if (shader.GetConstantBufferDeclarations()->GetCount() == 0 || program.temporaryIndexing.byRegister ||
        program.temporaryIndexing.byOffset)
        return ErrorCode::Ok();

    CWriteCounts writeCounts(shader.GetTemporaryDeclarations()->GetCount());
    bool takesAddresses = false;
    TARN_TRY(CountWrites(shader, writeCounts, takesAddresses));
    if (!takesAddresses)
        return ErrorCode::Ok();
    return RewriteFunctions(shader, [&](SRewrite& rewrite) { return CLoadResolver(rewrite, writeCounts).Run(); });
}

} // namespace TARN
