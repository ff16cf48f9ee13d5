// The declarations of input and output registers.
#include <tarn/shader_input_decl.h>

#include "il/decl_elements.h"
#include "il/output_decl.h"

#include <algorithm>

namespace TARN
{
namespace
{

// ORing in the empty mask would change nothing, so it is handled apart as the way to clear a
// register. Channels X and Y followed by Z give XYZ; NONE after that leaves no channel.
SHADER_MASK AddChannels(SHADER_MASK present, SHADER_MASK added)
{
    return added == SHADER_MASK::NONE ? added : present | added;
}

bool IsChannel(SHADER_CHANNEL channel)
{
    return ChannelIndex(channel) < g_cChannelCount;
}

// Gives GetUsage and GetUsageIndex their bounds check: a channel outside the array reads as 0
// instead of a neighbouring byte.
uint8_t ChannelByte(const uint8_t (&bytes)[g_cChannelCount], SHADER_CHANNEL channel)
{
    return IsChannel(channel) ? bytes[ChannelIndex(channel)] : 0;
}

// Both fog usages count as the same thing wherever a declaration notes that it has fog.
bool IsFogUsage(SHADER_USAGE usage)
{
    return usage == SHADER_USAGE::FOG_COORDINATE || usage == SHADER_USAGE::FOG_FACTOR;
}

// Keeps the declaration-wide flag in step with the per-register bits, so that asking for it needs
// no scan. `element` must be an entry of `elements`, because the rescan has to see the bit that
// was just changed.
template <typename Element>
void ChangeIndexed(const CShaderDecl& declaration, const CDeclElements<Element>& elements, Element& element, bool indexed,
                   bool& hasIndexing)
{
    // Read before the bit is overwritten: only a change from indexed to not indexed can make the
    // flag outdated, so clearing a clear register skips the scan.
    const bool wasIndexed = element.indexed;
    element.indexed = indexed;
    if (indexed)
    {
        hasIndexing = true;
    }
    else if (wasIndexed)
    {
        // The register may have been the last indexed one, so the flag is worked out anew and the
        // loop stops at the first hit. With declared registers 2 and 5 indexed, clearing 5 finds 2
        // and the flag stays true; clearing 2 as well leaves it false.
        hasIndexing = false;
        for (uint32_t number = 0; number < elements.Size() && !hasIndexing; ++number)
            hasIndexing = elements[number].indexed && declaration.IsDeclared(number);
    }
}

} // namespace

// Input and output registers keep channels, indexing and each channel's usage alike.
#define TARN_DEFINE_REGISTER_CHANNEL_MEMBERS(Declaration)                                                                        \
    void Declaration::SetMask(uint32_t number, SHADER_MASK mask)                                                                 \
    {                                                                                                                            \
        if (auto* stored = ElementToWrite(m_elements, number))                                                                   \
            stored->mask = AddChannels(stored->mask, mask);                                                                      \
    }                                                                                                                            \
    void Declaration::SetIndexed(uint32_t number, bool indexed)                                                                  \
    {                                                                                                                            \
        if (auto* stored = ElementToWrite(m_elements, number))                                                                   \
            ChangeIndexed(*this, *m_elements, *stored, indexed, m_hasIndexing);                                                  \
    }                                                                                                                            \
    SHADER_USAGE Declaration::GetUsage(uint32_t number, SHADER_CHANNEL channel) const                                            \
    {                                                                                                                            \
        return static_cast<SHADER_USAGE>(ChannelByte(ElementOrZero(m_elements, number).usages, channel));                        \
    }                                                                                                                            \
    uint32_t Declaration::GetUsageIndex(uint32_t number, SHADER_CHANNEL channel) const                                           \
    {                                                                                                                            \
        return ChannelByte(ElementOrZero(m_elements, number).usageIndices, channel);                                             \
    }

TARN_DEFINE_SIZED_ELEMENT_DECL(CShaderInputDecl, CShaderFiniteDecl)
TARN_DEFINE_REGISTER_CHANNEL_MEMBERS(CShaderInputDecl)
TARN_DEFINE_ELEMENT_FIELD(CShaderInputDecl, SetInterpolationMode, GetInterpolationMode, SHADER_INTERPOLATION_MODE,
                          interpolationMode)
TARN_DEFINE_ELEMENT_GETTER(CShaderInputDecl, GetMask, SHADER_MASK, mask)
TARN_DEFINE_ELEMENT_GETTER(CShaderInputDecl, IsIndexed, bool, indexed)

void CShaderInputDecl::SetUsage(uint32_t number, SHADER_CHANNEL channel, SHADER_USAGE usage)
{
    SShaderInputDeclType* stored = ElementToWrite(m_elements, number);
    // A register or channel out of range leaves the declaration-wide records below untouched too.
    if (!stored || !IsChannel(channel))
        return;
    stored->usages[ChannelIndex(channel)] = static_cast<uint8_t>(usage);

    // Primitive ID channels accumulate in the element itself, while the instance and vertex ID
    // registers belong to the declaration and name the register set last.
    if (usage == SHADER_USAGE::PRIMITIVE_ID)
        stored->primitiveIdChannels |= ChannelMask(channel);
    else if (usage == SHADER_USAGE::INSTANCE_ID)
        m_instanceIdRegister = number;
    else if (usage == SHADER_USAGE::VERTEX_ID)
        m_vertexIdRegister = number;
    else if (IsFogUsage(usage))
        m_hasFogFactor = true;
}

// Separate from SetUsage here, whereas an output sets both in one call. The index is kept as a
// byte, so only its low eight bits survive.
void CShaderInputDecl::SetUsageIndex(uint32_t number, SHADER_CHANNEL channel, uint32_t usageIndex)
{
    if (auto* stored = ElementToWrite(m_elements, number); stored && IsChannel(channel))
        stored->usageIndices[ChannelIndex(channel)] = static_cast<uint8_t>(usageIndex);
}

// Marks the channels that one read selects; a swizzle of XXYY marks X and Y. Marks add up over
// calls, so a channel read at both precisions ends up in both sets.
void CShaderInputDecl::AddUse(uint32_t number, SShaderSwizzle swizzle, bool reducedPrecision)
{
    if (auto* stored = ElementToWrite(m_elements, number))
    {
        // Has to be a reference, since the loop writes through it into the stored element.
        auto& reads = reducedPrecision ? stored->readAtReducedPrecision : stored->readAtFullPrecision;
        for (SHADER_CHANNEL channel : ChannelsOf(swizzle.ReadMask()))
            reads[ChannelIndex(channel)] = true;
    }
}

// Bypasses SetUsage and SetIndexed, so the ID registers, the fog flag and the indexing flag do not
// follow from the element stored here.
void CShaderInputDecl::SetInputDeclElement(uint32_t number, const SShaderInputDeclType& element)
{
    StoreElement(ElementToWrite(m_elements, number), element);
}

// Returns a copy, which later setters do not alter, unlike the reference from GetShaderInputDecl.
SShaderInputDeclType CShaderInputDecl::GetInputDeclElement(uint32_t number) const
{
    return ElementOrZero(m_elements, number);
}

const SShaderInputDeclType& CShaderInputDecl::GetShaderInputDecl(uint32_t number) const
{
    return ElementOrZero(m_elements, number);
}

uint32_t CShaderInputDecl::GetInputDeclSize() const
{
    return ElementCount(m_elements);
}

TARN_DEFINE_DECL_FACTORY(CShaderOutputDecl, capacity)
TARN_DEFINE_REGISTER_CHANNEL_MEMBERS(CShaderOutputDecl)

template class CShaderElementDecl<SShaderOutputDeclType>;

// The capacity is final because the list cannot grow, which is why every setter must be ready for
// a null element.
CShaderOutputDecl::CShaderOutputDecl(uint32_t capacity) : CShaderElementDecl(/*growable=*/false, capacity)
{
    // Register 0 is a valid answer, so unused entries need the undeclared marker; the array has no
    // initializer of its own.
    std::fill_n(m_textureCoordinateRegisters, MaxTextureCoordinates, g_cUndeclared);
}

void CShaderOutputDecl::SetInvariant(uint32_t number)
{
    if (auto* stored = ElementToWrite(m_elements, number))
        stored->invariant = true;
}

// Stores the usage for one channel and also maintains the reverse lookups from a usage to its
// register. TEXTURE_COORDINATE with index 3 on register 5 makes GetTextureCoordinateRegister(3)
// return 5.
void CShaderOutputDecl::SetUsage(uint32_t number, SHADER_CHANNEL channel, SHADER_USAGE usage, uint32_t usageIndex)
{
    SShaderOutputDeclType* stored = ElementToWrite(m_elements, number);
    if (!stored || !IsChannel(channel))
        return;
    stored->usages[ChannelIndex(channel)] = static_cast<uint8_t>(usage);
    stored->usageIndices[ChannelIndex(channel)] = static_cast<uint8_t>(usageIndex);

    // The lookups differ on repeats: a texture coordinate takes the latest register, while fog and
    // secondary colour keep the first. Fog on register 2 and then on 4 still answers 2. A texture
    // coordinate index of 16 or more is stored in the element but gets no lookup entry.
    if (usage == SHADER_USAGE::POINT_SIZE)
        m_isPointSizeDeclared = true;
    else if (usage == SHADER_USAGE::TEXTURE_COORDINATE && usageIndex < MaxTextureCoordinates)
        m_textureCoordinateRegisters[usageIndex] = number;
    else if (IsFogUsage(usage) && m_fogRegister == g_cUndeclared)
        m_fogRegister = number;
    else if (usage == SHADER_USAGE::SECONDARY_COLOR && m_secondaryColorRegister == g_cUndeclared)
        m_secondaryColorRegister = number;
}

// The reverse lookups that SetUsage maintains do not learn of usages stored this way.
void CShaderOutputDecl::SetElement(uint32_t number, const SShaderOutputDeclType& element)
{
    StoreElement(ElementToWrite(m_elements, number), element);
}

const SShaderOutputDeclType& CShaderOutputDecl::GetElement(uint32_t number) const
{
    return ElementOrZero(m_elements, number);
}

uint32_t CShaderOutputDecl::GetElementCount() const
{
    return ElementCount(m_elements);
}

// SetUsage records no index of 16 or more, so such an index gets the same answer as a coordinate
// that no register carries.
uint32_t CShaderOutputDecl::GetTextureCoordinateRegister(uint32_t usageIndex) const
{
    return usageIndex < MaxTextureCoordinates ? m_textureCoordinateRegisters[usageIndex] : g_cUndeclared;
}

// With stage outputs 3 and 0 and a mask of binary 1011, the result is 3, 0, 1: bits 0 and 3 are
// already listed, so only register 1 is added.
auto CShaderOutputDecl::CollectIndicesWithMask(uint8_t mask) const -> SRegisterList<MaxStageOutputs + MaxColorOutputs>
{
    // Room for both sources at their fullest, 10 + 8 entries, so the results of Add need no check.
    SRegisterList<MaxStageOutputs + MaxColorOutputs> collected;
    for (uint32_t number : m_stageOutputs)
        collected.Add(number);
    for (uint32_t number = 0; number < MaxColorOutputs; ++number)
    {
        // The search keeps a register that is both a stage output and in the mask from being
        // listed twice.
        if ((mask >> number & 1) && std::find(m_stageOutputs.begin(), m_stageOutputs.end(), number) == m_stageOutputs.end())
            collected.Add(number);
    }
    return collected;
}

} // namespace TARN
