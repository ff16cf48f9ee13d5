/*
 * Builds the table that says which output registers go to which stream-output buffer. Creation
 * stores the strides, sizes the entry list and makes both declarations, and a failure in any of
 * these steps yields no object. Entries are then filled in by index, and each call also updates
 * the register count and the buffer flags.
 */
#include "compiler/shader/stages/stream_output.h"

#include "compiler/shader/stages/stage_declarations.h"
#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cInputCapacity = 204;
constexpr uint32_t g_cOutputCapacity = 34;

} // namespace

CRefPtr<CStreamOutput> CStreamOutput::Create(const CTarget* target, const SStageBindingInfo& bindingInfo, uint32_t entryCount,
                                             std::span<const uint32_t> strides, uint32_t rasterizedStream)
{
    CRefPtr<CStreamOutput> created = new CStreamOutput(target, bindingInfo, rasterizedStream);
    return created && created->Initialize(entryCount, strides).Succeeded() ? created : nullptr;
}

ErrorCode CStreamOutput::Initialize(uint32_t entryCount, std::span<const uint32_t> strides)
{
    // The strides go into a fixed array of four, so a fifth has to be refused before the copy.
    TARN_REQUIRE(strides.size() <= g_cBufferCount);
    std::copy(strides.begin(), strides.end(), m_strides);
    m_strideCount = static_cast<uint32_t>(strides.size());
    TARN_TRY_ALLOC(m_entries.Resize(entryCount));
    TARN_TRY(CreateDeclaration(m_inputs, g_cInputCapacity));
    return CreateDeclaration(m_outputs, g_cOutputCapacity);
}

ErrorCode CStreamOutput::SetEntry(uint32_t index, const SStreamOutputEntry& entry)
{
    TARN_REQUIRE(index < m_entries.Size());
    m_entries[index] = entry;
    // The count is right only if each index is set once, because an earlier entry at the same
    // index is not subtracted.
    m_registerEntryCount += entry.registerNumber != g_cUndeclared;
    // Guards the flag array below. A gap must name an existing buffer too.
    TARN_REQUIRE(entry.buffer < g_cBufferCount);
    m_isBufferUsed[entry.buffer] = true;
    return ErrorCode::Ok();
}

void CStreamOutput::DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    // Without a register there is nothing to declare, so only the flag is set. A primitive id that
    // has a register is declared like other inputs and leaves the flag alone.
    if (number == g_cUndeclared && usage == SHADER_USAGE::PRIMITIVE_ID)
        m_readsPrimitiveId = true;
    else
        DeclareInputChannels(*m_inputs, number, usage, mask);
}

void CStreamOutput::DeclareOutput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    DeclareOutputChannels(*m_outputs, number, usage, number, mask);
}

} // namespace TARN
