// What an invocation reaches outside its registers: the surfaces seeded for its bindings, and the accesses that go through
// them to the samples, queries, memory and stage registers.
#include "tests/support/il/evaluator/evaluator_access.h"

namespace TARN
{

/// A surface of the shape that the declaration gives, with small values that depend on the seed and the binding.
std::optional<SILSurface> SeedSurface(const CShader* shader, const SILBinding& binding, uint32_t seed, const SILSeedForm& form,
                                      const std::optional<SILBinding>& drawnAs)
{
    // A seed of zero turns seeding off, and the empty result makes SurfaceOf fail with the name of
    // the unbound binding.
    if (seed == 0)
        return {};
    // A view of texels is written where the invocations of a thread group point, up to its largest extent of 32.
    constexpr uint32_t g_cSeededViewExtent = 32;
    constexpr uint32_t g_cSeededLevels = 3;
    constexpr uint32_t g_cSeededWords = 64;
    const SILBinding& drawn = drawnAs.value_or(binding);
    // Contents depend on nothing but the seed, type, space and number, so the order in which
    // bindings are first reached doesn't change them.
    const uint32_t hash = Mix(Mix(Mix(seed, static_cast<uint32_t>(drawn.type)), drawn.space), drawn.number);

    SShaderResourceDeclType declaration;
    bool isDeclared = false;
    if (const CShaderResourceDecl* declarations = shader ? ResourceDeclarationsOf(*shader, binding.type) : nullptr)
    {
        // Before model 5.1 the binding is the declaration's number; from then on, the range that holds the register.
        for (uint32_t number = 0; number < declarations->GetResourceDeclSize() && !isDeclared; ++number)
        {
            // With ranges, space 1 and registers 4 to 7 hold a binding of space 1 and number 6,
            // both bounds included. Shared memory is matched by its number alone in every model.
            const bool holds = IsVersion5(shader) && binding.type != TYPE::SHARED_MEMORY
                                   ? declarations->IsDeclared(number) && declarations->GetSpace(number) == binding.space &&
                                         binding.number >= declarations->GetLBound(number) &&
                                         binding.number <= declarations->GetUBound(number)
                                   : number == binding.number && declarations->IsDeclared(number);
            if (holds)
            {
                declaration = declarations->GetResourceDeclElement(number);
                isDeclared = true;
            }
        }
    }

    SILSurface surface;
    const SHADER_RESOURCE_RETURN_TYPE returnType = declaration.returnType;
    // Memory is held as 32-bit words in surface.words, anything else as four-channel texels in
    // surface.texels.
    const bool isMemory = binding.type == TYPE::SHARED_MEMORY || declaration.stride != 0 ||
                          returnType == SHADER_RESOURCE_RETURN_TYPE::RAW || returnType == SHADER_RESOURCE_RETURN_TYPE::STRUCTURED;
    if (isMemory || (isDeclared && declaration.resourceType == SHADER_RESOURCE_TYPE::NONE))
    {
        surface.type = SHADER_RESOURCE_TYPE::BUFFER;
        surface.stride = declaration.stride;
        uint32_t words = g_cSeededWords;
        // A declared size replaces the default of 64 words: a stride of 16 with a count of 8 gives
        // 128 bytes, so 32 words. Without a stride the count is already in bytes.
        if (binding.type == TYPE::SHARED_MEMORY && declaration.byteOrStructCount != 0)
            words = (declaration.stride ? declaration.stride * declaration.byteOrStructCount : declaration.byteOrStructCount) / 4;
        for (uint32_t word = 0; word < words; ++word)
            surface.words.push_back(SmallValues(Mix(hash, word), false, form.isPositive).bits[0]);
        return surface;
    }

    // A binding without a declaration is taken for a two-dimensional texture of floats.
    surface.type = isDeclared ? declaration.resourceType : SHADER_RESOURCE_TYPE::TEXTURE_2D;
    const uint32_t dimensions = CoordinateCount(surface.type);
    if (dimensions == 0)
        return {};
    // The extent of the form reaches only shapes of one or two coordinates. With three it would
    // count in depth as well, where 64 would already mean 262144 texels in the largest level, so
    // these keep the default extent.
    const uint32_t extent = binding.type == TYPE::UAV ? g_cSeededViewExtent
                            : dimensions <= 2         ? form.textureExtent
                                                      : SILSeedForm().textureExtent;
    surface.width = extent;
    surface.height = dimensions >= 2 ? extent : 1;
    surface.depth = dimensions >= 3 ? extent : 1;
    surface.levels = surface.type == SHADER_RESOURCE_TYPE::BUFFER ? 1 : g_cSeededLevels;
    // A typed buffer has a single level and a fixed width, which overrides the extent chosen above
    // even for a view.
    if (surface.type == SHADER_RESOURCE_TYPE::BUFFER)
        surface.width = g_cSeededWords;
    // Six layers are the faces of one cube and twelve those of two; other arrays get two layers,
    // so that a layer index can make a difference.
    surface.layers = surface.type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE         ? 6
                     : surface.type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY ? 12
                     : LayerChannel(surface.type)                               ? 2
                                                                                : 1;
    const bool holdsFloats = !isDeclared || IsFloatReturn(returnType);
    // The number of texels follows from the shape, so this has to come after all of the sizes,
    // levels and layers are set.
    surface.texels.resize(surface.layers * surface.TexelsPerLayer());
    for (uint32_t texel = 0; texel < surface.texels.size(); ++texel)
        surface.texels[texel] = SmallValues(Mix(hash, texel), holdsFloats, form.isPositive);
    return surface;
}

// ---- Accesses

void CILInvocation::Access(const CShaderInstruction& instruction)
{
    SILAccess access;
    access.opcode = instruction.GetOpcode();
    SShaderSwizzle resultSwizzle;
    // These three describe one access only. They are reset here because the rounding at the end
    // reads them, and a mark left by an earlier access would pass for one of this access.
    m_accessRounding.clear();
    m_answerRounding = SHADER_MASK::NONE;
    m_isSampleExact = false;
    bool isSampled = false;
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        if (const SShaderDestinationOperand destination = instruction.GetDestination(index); IsBinding(destination.token.type))
        {
            access.bindings.push_back(Resolve(destination));
            access.detail = MaskBits(destination.token.writeMask);
        }
    }
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SShaderSourceOperand source = instruction.GetSource(index);
        if (IsBinding(source.token.type))
            access.bindings.push_back(Resolve(source));
        else
        {
            // Values and their rounding marks are pushed together, so that the same index finds
            // both.
            access.values.push_back(Read(instruction, index));
            m_accessRounding.push_back(RoundedSource(instruction, index));
        }
        isSampled |= source.token.type == TYPE::SAMPLER;
        // The swizzle on a resource operand rearranges what comes back, so it is kept for the
        // answer; that of a sampler is ignored.
        if (IsBinding(source.token.type) && source.token.type != TYPE::SAMPLER)
            resultSwizzle = source.token.Swizzle();
    }
    if (IsStreamOpcode(access.opcode))
        access.detail = instruction.GetAddressableStreamOutNo();
    // Emitting a vertex passes on the outputs as they stand now. They follow the operand values
    // and have no entry in m_accessRounding, which is then shorter than the values.
    for (const auto& [name, value] : m_registers)
    {
        if (name.type == TYPE::OUTPUT && IsBetween(access.opcode, EMIT, EMIT_THEN_CUT_STREAM))
            access.values.push_back(value);
    }
    // A discarded or helper invocation leaves no effects behind, and without a responder its
    // effects get a default value in place of a real access. Its plain reads are still answered.
    const bool isVisible = !m_result.isDiscarded && !isHelper;
    if (IsEffect(access.opcode) && isVisible)
        m_result.effects.push_back(access);

    std::optional<SILValue> answer;
    // A responder takes precedence over the surfaces and is asked only when there is a destination
    // to fill.
    if (m_environment.respond)
        answer = instruction.GetDestinationCount() != 0 ? Respond(access) : SILValue();
    else if (isVisible || !IsEffect(access.opcode))
        answer = Answer(instruction, access);
    else
        answer = SILValue();
    if (!answer || instruction.GetDestinationCount() == 0)
        return;
    // Of what reaches outside, only a sampler filters and works out levels of detail, and a reciprocal of a size is
    // float arithmetic; a load, a gather and a sample of one texel unfiltered give what the words or texels that they read
    // hold, and the other queries what the surface or the pipeline holds.
    const bool isFiltered = isSampled && !m_isSampleExact;
    // Marks from the answer go through the same swizzle as its channels, so that each stays with
    // its value. A responder never sets m_isSampleExact, so everything it returns for a sample
    // counts as rounded.
    const SHADER_MASK rounded =
        isFiltered || access.opcode == RESOURCE_SIZE_RCP_F32 ? SHADER_MASK::XYZW : Swizzled(m_answerRounding, resultSwizzle);
    // A second destination that is no binding receives the mapping status: all of the access was mapped.
    Write(instruction, {SArithmeticResult::FLOATS, {Swizzled(*answer, resultSwizzle), SILValue::Splat(UINT32_MAX)}},
          std::array{rounded, SHADER_MASK::NONE});
    // Past its first channel a sample count is zero, a constant that the compile knows as it knows those that it propagates.
    const bool isSampleCount = access.opcode == SAMPLE_COUNT_F32 || access.opcode == SAMPLE_COUNT_U32;
    // A predicated instruction may leave the old value in place, so nothing is known of its
    // channels.
    if (m_environment.dropsZeroProducts && isSampleCount && !instruction.IsPredicated())
    {
        SHADER_MASK zeros = SHADER_MASK::NONE;
        // Under a write mask of xyz and a swizzle of xyxx, only Y is noted as zero, because X and
        // Z both receive the count.
        for (const SHADER_CHANNEL channel : ChannelsOf(instruction.GetDestinationRegister(0).writeMask))
            zeros = resultSwizzle.Select(channel) != SHADER_CHANNEL::X ? zeros | ChannelMask(channel) : zeros;
        NoteKnownChannels(instruction, 0, zeros);
    }
}

SILValue CILInvocation::Respond(const SILAccess& access) const
{
    return m_environment.respond(access);
}

std::optional<SILValue> CILInvocation::Answer(const CShaderInstruction& instruction, const SILAccess& access)
{
    // The range tests rely on the order of the opcodes in their enumeration; an opcode added
    // inside a range goes to that handler.
    const IL_OPCODE opcode = access.opcode;
    if (FindSampleForm(opcode))
        return Sample(instruction, access);
    if (IsBetween(opcode, LOAD_TEXEL, SAMPLE_POSITION) || opcode == LOAD_TEXEL_MS || opcode == BUFFER_SIZE ||
        opcode == RESOURCE_SIZE_MS_U32)
        return Query(instruction, access);
    // There is nothing to read back here, yet a value is returned because an empty answer stands
    // for failure.
    if (opcode == SYNC || IsEmission(opcode))
        return SILValue();
    // Full mapping is the all-ones status that Access writes to a second destination; any other
    // status gives zero.
    if (opcode == CHECK_ACCESS_MAPPED)
        return SILValue::Splat(access.values.at(0).bits[0] == UINT32_MAX ? UINT32_MAX : 0);
    if (IsBetween(opcode, LOAD_TYPED, ATOMIC_MIN_RETURN_U32) || opcode == LOAD_TYPED_VIA_SAMPLER || opcode == LOAD_TYPED_MS)
        return AccessMemory(instruction, access);
    Fail("the evaluator knows no meaning of " + OpcodeText(opcode));
    return {};
}

std::optional<SILBinding> CILInvocation::BindingOf(const SILRegister& name)
{
    // Here the register number is the binding itself, in space 0, and no range is looked up.
    if (!IsVersion5(m_shader) || name.type == TYPE::SHARED_MEMORY || name.type == TYPE::RASTERIZER)
        return SILBinding{name.type, 0, name.number};
    const CShaderResourceBaseDecl* ranges = m_shader->GetDeclarationsByRegisterType(name.type);
    if (!ranges || !ranges->IsDeclared(name.number))
    {
        // Tests of passes leave ranges undeclared; each gets a space of its own, which only the seed fills.
        if (m_environment.seed != 0)
            return SILBinding{name.type, g_cUndeclaredSpaces | name.number, name.access};
        Fail("the range " + RegisterTypeText(name.type) + std::to_string(name.number) + " is not declared");
        return {};
    }
    const uint32_t lower = ranges->GetLBound(name.number);
    const uint32_t upper = ranges->GetUBound(name.number);
    // The access is an absolute register and not an offset into the range: for registers 4 to 7,
    // an access of 5 is the second one, and 0 fails.
    if (name.access < lower || name.access > upper)
    {
        Fail("register " + std::to_string(name.access) + " lies outside the range " + RegisterTypeText(name.type) +
             std::to_string(name.number) + ", which holds " + std::to_string(lower) + " to " + std::to_string(upper));
        return {};
    }
    return SILBinding{name.type, ranges->GetSpace(name.number), name.access};
}

SILSurface* CILInvocation::SurfaceOf(const SILBinding& binding)
{
    // Looking up first lets surfaces that were supplied win over seeded ones, and keeps what
    // earlier accesses wrote to a seeded one.
    if (const auto present = m_shared.surfaces.find(binding); present != m_shared.surfaces.end())
        return &present->second;
    std::optional<SILSurface> seeded = SeedSurface(m_shader, binding, m_environment.seed);
    if (!seeded)
    {
        std::ostringstream text;
        text << "no surface is bound at " << binding;
        Fail(text.str());
        return nullptr;
    }
    // Noted once for each binding, since later calls find the surface in the map. The map owns it,
    // and callers get a pointer into it, or null after a failure.
    m_shared.seeded.push_back(binding);
    return &m_shared.surfaces.emplace(binding, std::move(*seeded)).first->second;
}

std::optional<SILSampler> CILInvocation::SamplerOf(const SILRegister& name)
{
    const std::optional<SILBinding> binding = BindingOf(name);
    // BindingOf has already reported why there is no binding.
    if (!binding)
        return {};
    if (const auto given = m_environment.samplers.find(*binding); given != m_environment.samplers.end())
        return given->second;
    // Unlike a surface, a default sampler is neither stored nor noted as seeded, as it is the same
    // for every binding.
    if (m_environment.seed != 0)
        return SILSampler();
    std::ostringstream text;
    text << "no sampler is bound at " << *binding;
    Fail(text.str());
    return {};
}

} // namespace TARN
