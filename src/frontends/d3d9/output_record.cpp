/*
 * Fills the record that describes a compiled shader: usage tables for its inputs and outputs, and
 * lists of its defined constants. The constants are gathered from the store in a counting pass and
 * a filling pass, one list for each kind of register. CD3D9DefinedConstants owns those lists,
 * while the record in CD3D9CompilerOutput only points to them. For that reason the record takes
 * its pointers after the lists have been built or copied, never before.
 */
#include "frontends/d3d9/output_record.h"

#include "frontends/d3d9/translator.h"
#include "il/output_decl.h"
#include "support/status.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

/// The list of one kind of register. False when out of memory.
bool AllocateList(uint32_t entryCount, uint32_t& count, SD3D9DefinedConstant*& list)
{
    count = entryCount;
    // An empty list is a null pointer and counts as success. A null pointer with a nonzero count
    // is the failure case, which the public callers end with Clear().
    list = count != 0 ? static_cast<SD3D9DefinedConstant*>(AllocateElements(count, sizeof(SD3D9DefinedConstant))) : nullptr;
    return count == 0 || list;
}

// The three kinds share one numbering in the store, and `base` is where this kind begins. The
// first pass finds the exact size, so the second must apply the same test or it would overrun the
// list.
bool CollectList(const CD3D9ConstantStore& store, uint32_t base, uint32_t registerCount, uint32_t& count,
                 SD3D9DefinedConstant*& list)
{
    uint32_t setCount = 0;
    for (uint32_t number = 0; number < registerCount; ++number)
        setCount += store.IsRegisterSet(base + number);
    if (!AllocateList(setCount, count, list))
        return false;

    SD3D9DefinedConstant* entry = list;
    for (uint32_t number = 0; number < registerCount; ++number)
    {
        if (!store.IsRegisterSet(base + number))
            continue;
        // The number is relative to the kind. An integer register stored at IntBase() + 3 is
        // listed as 3.
        entry->number = number;
        std::ranges::copy(store.HasSecondCopy() ? store.GetSecondRecord(base + number) : store.GetRecord(base + number),
                          entry->values);
        ++entry;
    }
    return true;
}

bool CopyList(const SD3D9DefinedConstant* source, uint32_t sourceCount, uint32_t& count, SD3D9DefinedConstant*& list)
{
    if (!AllocateList(sourceCount, count, list))
        return false;
    std::copy_n(source, count, list);
    return true;
}

D3D9_USAGE_CODE GetUsageCode(SHADER_USAGE usage)
{
    using enum D3D9_USAGE_CODE;
    switch (usage)
    {
    case SHADER_USAGE::POSITION: return POSITION;
    case SHADER_USAGE::DEPTH: return DEPTH;
    case SHADER_USAGE::BLEND_WEIGHT: return BLEND_WEIGHT;
    case SHADER_USAGE::BLEND_INDICES: return BLEND_INDICES;
    case SHADER_USAGE::NORMAL: return NORMAL;
    case SHADER_USAGE::POINT_SIZE: return POINT_SIZE;
    case SHADER_USAGE::TEXTURE_COORDINATE: return TEXTURE_COORDINATE;
    case SHADER_USAGE::TANGENT: return TANGENT;
    case SHADER_USAGE::BINORMAL: return BINORMAL;
    case SHADER_USAGE::TESS_FACTOR: return TESSELLATION_FACTOR;
    // Both colors become COLOR. MakeD3D9UsageEntry tells them apart by the index.
    case SHADER_USAGE::PRIMARY_COLOR:
    case SHADER_USAGE::SECONDARY_COLOR: return COLOR;
    case SHADER_USAGE::FOG_COORDINATE:
    case SHADER_USAGE::FOG_FACTOR: return FOG;
    case SHADER_USAGE::FRONT_FACE: return FACE;
    default: return UNKNOWN;
    }
}

/// Lists the declared registers in order, as far as there is room.
template <class Declaration>
void FillUsageTable(const Declaration& declaration, bool skipsPosition, std::span<SD3D9UsageEntry> table)
{
    auto entry = table.begin();
    // The table's size limits the loop, and declared registers that no longer fit are dropped.
    // Entries after the last one written keep their earlier contents.
    for (uint32_t number = declaration.GetMinNumber(); number <= declaration.GetMaxNumber() && entry != table.end(); ++number)
    {
        if (!declaration.IsDeclared(number))
            continue;
        const SHADER_CHANNEL channel = FindUsageChannel(declaration, number);
        const SHADER_USAGE usage = declaration.GetUsage(number, channel);
        // The iterator moves only when an entry is written, so undeclared or skipped registers
        // leave no gap. With registers 0 and 3 declared, entries 0 and 1 are used.
        if (!skipsPosition || usage != SHADER_USAGE::POSITION)
            *entry++ = MakeD3D9UsageEntry(usage, declaration.GetUsageIndex(number, channel), number);
    }
}

} // namespace

ErrorCode CD3D9DefinedConstants::CollectDefinedConstants(const CD3D9ConstantStore& store)
{
    Clear();
    const SD3D9ConstantRanges& ranges = store.GetRanges();
    // The chain stops at the first failed allocation. Lists that were already built are then
    // released by Clear(), so a caller never sees a partial set.
    const bool isComplete = CollectList(store, 0, ranges.floatCount, m_lists.floatCount, m_lists.floats) &&
                            CollectList(store, ranges.IntBase(), ranges.intCount, m_lists.intCount, m_lists.ints) &&
                            CollectList(store, ranges.BoolBase(), ranges.boolCount, m_lists.boolCount, m_lists.bools);
    if (!isComplete)
        Clear();
    return ErrorCode::Allocated(isComplete);
}

ErrorCode CD3D9DefinedConstants::CopyFrom(const CD3D9DefinedConstants& other)
{
    // The old lists are released before the new ones are read, so `other` has to be a different
    // object.
    Clear();
    const SD3D9DefinedConstants& source = other.m_lists;
    const bool isComplete = CopyList(source.floats, source.floatCount, m_lists.floatCount, m_lists.floats) &&
                            CopyList(source.ints, source.intCount, m_lists.intCount, m_lists.ints) &&
                            CopyList(source.bools, source.boolCount, m_lists.boolCount, m_lists.bools);
    if (!isComplete)
        Clear();
    return ErrorCode::Allocated(isComplete);
}

void CD3D9DefinedConstants::Clear()
{
    for (SD3D9DefinedConstant* list : {m_lists.floats, m_lists.ints, m_lists.bools})
        FreeMemory(list);
    // Resetting the pointers and counts keeps the destructor, or another Clear(), from freeing the
    // same lists again.
    m_lists = {};
}

ErrorCode CD3D9CompilerOutput::FillD3D9CompilerOutput(const CShader& shader, const CD3D9Translator& translator)
{
    const D3D9_VERSION version = translator.GetVersion();
    m_record.majorVersion = GetMajorVersion(version);
    m_record.minorVersion = GetMinorVersion(version);
    // The position of a pixel comes from the rasterizer, not from an output of the vertex shader.
    FillUsageTable(*shader.GetInputDeclarations(), IsPixelVersion(version), m_record.inputs);
    FillUsageTable(*shader.GetOutputDeclarations(), false, m_record.outputs);

    TARN_TRY(m_constants.CollectDefinedConstants(translator.GetConstantStore()));
    // The record borrows these pointers, which stay valid only until m_constants is next filled,
    // copied into or destroyed.
    m_record.constants = m_constants.GetLists();
    return ErrorCode::Ok();
}

ErrorCode CD3D9CompilerOutput::CopyFrom(const CD3D9CompilerOutput& other)
{
    TARN_TRY(m_constants.CopyFrom(other.m_constants));
    m_record = other.m_record;
    // The assignment above also copied the pointers to the lists of `other`. They are replaced
    // here by this object's own, or the record would dangle once `other` is gone.
    m_record.constants = m_constants.GetLists();
    return ErrorCode::Ok();
}

SD3D9UsageEntry MakeD3D9UsageEntry(SHADER_USAGE usage, uint32_t usageIndex, uint32_t registerNumber)
{
    // A secondary color is COLOR with index 1, whatever index was declared. A primary color keeps
    // its own, normally 0.
    return {GetUsageCode(usage), usage == SHADER_USAGE::SECONDARY_COLOR ? 1 : usageIndex, registerNumber};
}

} // namespace TARN
