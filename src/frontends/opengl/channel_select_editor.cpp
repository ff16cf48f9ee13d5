/*
 * Rewrites a shader's main instruction list so that channel selects and gathers from integer
 * textures are done by added instructions. EmulateTextureChannelSelect has a CChannelSelectEditor
 * fill a new list and installs it only after the whole run has succeeded. The editor walks the old
 * list twice: the first pass finds integer gathers and emits their size queries, the second copies
 * or expands each instruction. The first pass must finish before the second starts, because it
 * settles which temporaries exist and which opcodes take a select. Methods without a return value
 * report failure through the status of the shared emitter.
 */
#include "frontends/opengl/channel_select_editor.h"

#include "compiler/shader/shader.h"
#include "frontends/opengl/gather_emulation.h"
#include "il/instruction_list.h"
#include "il/opcode_properties.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>

#include <optional>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

constexpr SChannelSelect g_cIdentitySelect =
    SChannelSelect::Of(CHANNEL_SELECTOR::X, CHANNEL_SELECTOR::Y, CHANNEL_SELECTOR::Z, CHANNEL_SELECTOR::W);

constexpr bool IsGather(IL_OPCODE opcode)
{
    return opcode == GATHER4 || opcode == GATHER4_OFFSET;
}

constexpr bool IsTexelLoad(IL_OPCODE opcode)
{
    return opcode == LOAD_TEXEL || opcode == LOAD_TEXEL_MS || opcode == LOAD_TEXEL_MS_LOD;
}

/// Empty for a selector that takes no channel of the texel.
constexpr std::optional<SHADER_CHANNEL> SelectedChannel(CHANNEL_SELECTOR selector)
{
    // The cast relies on X to W being the lowest selectors, numbered like the shader channels.
    return selector <= CHANNEL_SELECTOR::W ? std::optional(static_cast<SHADER_CHANNEL>(selector)) : std::nullopt;
}

constexpr std::optional<float> SelectedConstant(CHANNEL_SELECTOR selector)
{
    if (selector == CHANNEL_SELECTOR::ZERO || selector == CHANNEL_SELECTOR::ONE)
        return selector == CHANNEL_SELECTOR::ONE ? 1.0f : 0.0f;
    return std::nullopt;
}

// The resource's place among the sources depends on the opcode, so call this only for opcodes that
// have a resource.
const SShaderSourceRegisterToken& ResourceOf(const CShaderInstruction& instruction)
{
    return instruction.GetSourceRegister(GetOpcodeResourceSourceIndex(instruction.GetOpcode()));
}

class CChannelSelectEditor
{
public:
    CChannelSelectEditor(CShader& shader, CShaderInstructionList& target, const SCompilerInputStateCommonOpenGL& state)
        : m_shader(shader), m_state(state), m_emit(target)
    {
    }

    ErrorCode Run()
    {
        // This span views the old list, which stays untouched during the run because new
        // instructions go to the target list.
        const std::span<CShaderInstruction* const> program = m_shader.GetMainList().Instructions();
        for (const CShaderInstruction* instruction : program)
        {
            if (IsGather(instruction->GetOpcode()))
                TARN_TRY(QuerySize(*instruction));
        }
        if (m_hasIntegerGather)
        {
            m_texel = NewTemporary();
            // One temporary serves both uses: a select's scratch value is dead after the moves
            // that directly follow its sample.
            m_address = m_selectScratch = NewTemporary();
            m_gatherScratch = NewTemporary();
            m_savedPredicate = NewTemporary();
        }
        else
        {
            m_selectScratch = NewTemporary();
        }
        for (const CShaderInstruction* instruction : program)
        {
            Rewrite(*instruction);
            TARN_TRY(m_emit.Status());
        }
        return ErrorCode::Ok();
    }

private:
    CILOperand NewTemporary()
    {
        // The number must be declared before the next call, or the search from 0 would find the
        // same one again.
        const uint32_t number = m_shader.GetTemporaryDeclarations()->GetNextUndeclared(0);
        m_shader.DeclareTemporaryRegister(number);
        return IL::Temp(number);
    }

    bool IsIntegerGather(const CShaderInstruction& instruction) const
    {
        // This test comes first because the lookup below needs an instruction with a resource
        // operand.
        if (!IsGather(instruction.GetOpcode()))
            return false;
        const SHADER_RESOURCE_RETURN_TYPE type =
            m_shader.GetResourceDeclarations()->GetReturnType(ResourceOf(instruction).number);
        return type == SHADER_RESOURCE_RETURN_TYPE::UINT || type == SHADER_RESOURCE_RETURN_TYPE::SINT;
    }

    /// The size of each resource that is gathered from is asked for once, at the start of the program.
    ErrorCode QuerySize(const CShaderInstruction& gather)
    {
        const uint32_t resource = ResourceOf(gather).number;
        // Checked for float gathers too, before the number indexes m_sizeTemporaries.
        TARN_REQUIRE(resource < g_cResourceCapacity);
        // Three integer gathers from resource 5 yield one query, since the second and third find
        // its temporary already set.
        if (!IsIntegerGather(gather) || m_sizeTemporaries[resource])
            return ErrorCode::Ok();
        m_hasIntegerGather = true;
        const CILOperand size = NewTemporary();
        m_sizeTemporaries[resource] = size.Number();
        m_emit(RESOURCE_SIZE_U32, size, IL::Imm(0), IL::Resource(resource));
        return m_emit.Status();
    }

    /// The identity for a unit without a swizzle, and for a resource beyond the units.
    SChannelSelect SelectOf(const CShaderInstruction& instruction) const
    {
        const uint32_t unit = ResourceOf(instruction).number;
        // The resource number doubles as the texture unit, so the bound must be tested before
        // ChannelSelect is indexed.
        if (unit >= g_cTextureUnitCount || !m_state.ChannelSelect[unit].IsPresent())
            return g_cIdentitySelect;
        const SChannelSelect& select = m_state.ChannelSelect[unit];
        // Built with Of like the identity constant, so a unit that explicitly selects X, Y, Z, W
        // has equal bits and its instructions are just copied.
        return SChannelSelect::Of(select.Get(0), select.Get(1), select.Get(2), select.Get(3));
    }

    /// In a program with an integer gather, other gathers and texel loads are left as they are.
    bool TakesSelect(IL_OPCODE opcode) const
    {
        return m_hasIntegerGather ? IsSamplerOpcode(opcode) && !IsGather(opcode) : IsSamplerOpcode(opcode) || IsTexelLoad(opcode);
    }

    void Rewrite(const CShaderInstruction& instruction)
    {
        if (IsIntegerGather(instruction))
            EmitIntegerGather(instruction);
        else if (TakesSelect(instruction.GetOpcode()) && SelectOf(instruction).bits != g_cIdentitySelect.bits)
            EmitChannelSelect(instruction);
        else
            m_emit.Copy(instruction);
    }

    /// Samples into a temporary, and moves from there and from constants to the real destination.
    void EmitChannelSelect(const CShaderInstruction& instruction)
    {
        // With an identity swizzle on the resource and a select of (W, ONE, Y, ZERO), x is routed
        // from w and z from y, so the sample writes only y and w of the scratch. The moves then
        // fill x and z from the scratch, and y and w from the constants (0, 1, 0, 0).
        const SChannelSelect select = SelectOf(instruction);
        SShaderSwizzle routing;
        SHADER_MASK fromTexel = SHADER_MASK::NONE;
        SHADER_MASK fromConstant = SHADER_MASK::NONE;
        float constants[g_cChannelCount] = {};
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            // The instruction's own swizzle applies after the select: if x reads the resource's z,
            // the selector at index 2 decides what x gets.
            const CHANNEL_SELECTOR selector = select.Get(ChannelIndex(ResourceOf(instruction).Select(channel)));
            if (const auto selected = SelectedChannel(selector))
            {
                routing.Set(channel, *selected);
                fromTexel |= ChannelMask(channel);
            }
            else if (const auto constant = SelectedConstant(selector))
            {
                constants[ChannelIndex(channel)] = *constant;
                fromConstant |= ChannelMask(channel);
            }
        }

        CShaderInstruction sample;
        m_emit.Check(sample.CopyInstruction(instruction));
        IL::SetDestination(sample, 0, m_selectScratch.Masked(routing.ReadMask(fromTexel)));
        // The swizzle is already part of the routing; leaving it on the sample would apply it
        // twice.
        sample.GetSourceRegister(GetOpcodeResourceSourceIndex(sample.GetOpcode())).SetSwizzle(SShaderSwizzle::Identity());
        m_emit.Copy(sample);

        const CILOperand destination = IL::DestinationOf(instruction);
        // Narrows the channels to those the original instruction writes and keeps its predicate,
        // so other channels of the destination survive. Nothing is emitted when no channel is
        // left.
        const auto move = [&](SHADER_MASK channels, const CILOperand& source) {
            if ((channels &= destination.Mask()) != SHADER_MASK::NONE)
                m_emit(IL::Op(MOV).PredicatedLike(instruction), destination.Masked(channels), source);
        };
        move(fromTexel, m_selectScratch.WithSwizzle(routing));
        move(fromConstant, IL::Imm(constants[0], constants[1], constants[2], constants[3]));
    }

    SGatherAddressing AddressingOf(uint32_t sampler, SHADER_CHANNEL channel) const
    {
        // A sampler beyond the units has no recorded state and gets value-initialized addressing.
        if (sampler >= g_cTextureUnitCount)
            return {};
        return {m_state.XAddressMode[sampler], m_state.YAddressMode[sampler], m_state.UnitWords[sampler][ChannelIndex(channel)]};
    }

    void EmitIntegerGather(const CShaderInstruction& instruction)
    {
        using TYPE = SHADER_RESOURCE_TYPE;
        const uint32_t resource = ResourceOf(instruction).number;
        const TYPE type = m_shader.GetResourceDeclarations()->GetResourceType(resource);
        const bool isCube = type == TYPE::TEXTURE_CUBE || type == TYPE::TEXTURE_CUBE_ARRAY;
        const bool isArray = type == TYPE::TEXTURE_2D_ARRAY || type == TYPE::TEXTURE_CUBE_ARRAY;
        m_emit.Check(TARN_CHECK(isCube || isArray || type == TYPE::TEXTURE_2D));

        const SShaderSourceRegisterToken& sampler =
            instruction.GetSourceRegister(GetOpcodeSamplerSourceIndex(instruction.GetOpcode()));
        // The first channel of the sampler operand names the component to gather, and the select
        // maps it: component 1 under (X, Z, Y, W) gathers Z.
        const CHANNEL_SELECTOR selector = SelectOf(instruction).Get(ChannelIndex(sampler.Select(SHADER_CHANNEL::X)));
        if (const auto constant = SelectedConstant(selector))
            m_emit.Mov(IL::DestinationOf(instruction), IL::Imm(*constant));
        const auto channel = SelectedChannel(selector);
        if (!channel)
            return;

        // Predicate 0 is kept as 0 or 1 in a temporary, so the gather code may overwrite it. The
        // first move must be unpredicated, or channels with a false predicate would keep a stale
        // value.
        m_emit.Mov(m_savedPredicate, IL::Imm(0));
        m_emit(IL::Op(MOV).Predicated(IL::Predicate(0)), m_savedPredicate, IL::Imm(1));
        // The size temporary is set here, because the first pass ran QuerySize on every gather.
        const SIntegerGather gather = {instruction, isArray,   *channel,       IL::Temp(*m_sizeTemporaries[resource]),
                                       m_texel,     m_address, m_gatherScratch};
        if (isCube)
            EmitGatherCube(m_emit, gather);
        else
            EmitGather2D(m_emit, gather, AddressingOf(sampler.number, *channel));
        m_emit(IL::Op(CMP_U32).Compare(IL_COMPARISON::NOT_EQUAL), IL::Predicate(0), m_savedPredicate, IL::Imm(0));
    }

    CShader& m_shader;
    const SCompilerInputStateCommonOpenGL& m_state;
    CILEmitter m_emit;

    bool m_hasIntegerGather = false;
    // Indexed by resource number; empty unless the first pass met an integer gather from that
    // resource.
    std::optional<uint32_t> m_sizeTemporaries[g_cResourceCapacity];
    CILOperand m_selectScratch;
    CILOperand m_texel;
    CILOperand m_address;
    CILOperand m_gatherScratch;
    // Must stay apart from the other temporaries, as its value has to outlast the whole gather
    // sequence.
    CILOperand m_savedPredicate;
};

} // namespace

ErrorCode EmulateTextureChannelSelect(CShader& shader, const SCompilerInputStateCommonOpenGL& state)
{
    if (shader.GetRenderCoreFamily() != RENDER_CORE_FAMILY::LOOM_A)
        return ErrorCode::Ok();
    const CRefPtr<CShaderInstructionList> edited = CShaderInstructionList::Create(shader.GetVersion());
    TARN_TRY_ALLOC(edited);
    TARN_TRY(CChannelSelectEditor(shader, *edited, state).Run());
    // Until this point a failure leaves the old main list in place, though temporaries declared by
    // the editor remain declared.
    shader.SetMainList(*edited);
    return ErrorCode::Ok();
}

} // namespace TARN
