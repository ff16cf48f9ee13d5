#include "ir/temporaries/temporary.h"

#include "ir/builder.h"

#include <algorithm>

namespace TARN
{

using enum TEMPORARY_REGION;

CTemporary::CTemporary(CEmitScope& scope, STemporaryShape shape)
    : m_scope(scope), m_slot(scope.AllocateTemporarySlot()), m_instances(shape.instances.value_or(Instances(scope)) & 0x3),
      m_rows(shape.rows.value_or(Rows(scope)) & 0x3F), m_components(shape.components & 0x7), m_isPrivate(shape.isPrivate),
      m_hasFixedRegisterFile(shape.hasFixedRegisterFile)
{
}

void CTemporary::SetImmediate(uint32_t component, uint32_t value)
{
    assert(component < g_cChannelCount);
    m_immediates[component] = value;
    m_isImmediate = true;
}

void CTemporary::SetFixedRegisterFile(uint32_t element)
{
    m_element = element;
    m_hasFixedRegisterFile = true;
}

void CTemporary::ClampIndices(uint32_t& instance, uint32_t& component, uint32_t& row) const
{
    const auto clamp = [](uint32_t index, uint32_t count) { return std::min(index, std::max(count, 1u) - 1); };
    instance = clamp(instance, m_instances);
    component = clamp(component, m_components);
    row = clamp(row, m_rows);
}

uint32_t CTemporary::GetSplitBit(uint32_t instance, uint32_t component) const
{
    uint32_t row = 0;
    ClampIndices(instance, component, row);
    return component + g_cChannelCount * instance;
}

void CTemporary::MarkHalfSplit(uint32_t instance, uint32_t component, bool isSplit)
{
    const uint32_t bit = 1u << GetSplitBit(instance, component);
    m_splitFlags = static_cast<uint8_t>(isSplit ? m_splitFlags | bit : m_splitFlags & ~bit);
}

TEMPORARY_REGION CTemporary::IsComponentSplit(uint32_t instance, uint32_t component) const
{
    return m_usesAlternateSet || IsHalfSplit(instance, component) ? HalfRegion() : FULL_WIDTH;
}

uint32_t CTemporary::Number(TEMPORARY_REGION region, uint32_t instance, uint32_t component, uint32_t row)
{
    uint32_t number = m_scope.GetTemporaryRegister(region, m_slot, instance, component, row);
    if (number == STemporaryRegisters::UNNUMBERED)
    {
        number = m_scope.NewVirtualRegister();
        SetRegister(region, instance, component, row, number);
    }
    return number;
}

uint32_t CTemporary::GetRegister(uint32_t instance, uint32_t row, uint32_t component, uint32_t rowOffset)
{
    row += rowOffset;
    ClampIndices(instance, component, row);
    return Number(IsComponentSplit(instance, component), instance, component, row);
}

void CTemporary::Bind(TEMPORARY_BINDING binding)
{
    m_scope.UpdateOkBit(!HasNoRegisters());
    m_binding = binding;
    m_hasAllocated = true;
}

void CTemporary::AllocateRegisters()
{
    Bind(TEMPORARY_BINDING::OWN);
    for (uint32_t component = 0; component < m_components; ++component)
    {
        for (uint32_t instance = 0; instance < m_instances; ++instance)
        {
            for (uint32_t row = 0; row < m_rows; ++row)
                SetFullRegister(instance, component, row, m_scope.NewVirtualRegister());
        }
    }
}

void CTemporary::AllocateBySwizzle(uint8_t swizzle)
{
    Bind(TEMPORARY_BINDING::SHARED);
    for (uint32_t instance = 0; instance < m_instances; ++instance)
    {
        for (uint32_t component = 0; component < m_components; ++component)
        {
            const uint32_t named = swizzle >> (2 * component) & 3;
            SetFullRegister(instance, component, 0,
                            named < component ? Number(FULL_WIDTH, instance, named, 0) : m_scope.NewVirtualRegister());
            if (IsEmittedInHalves())
                MarkHalfSplit(instance, component);
        }
    }
}

void CTemporary::Reset()
{
    if (!m_hasAllocated)
        JoinAllHalves();
    for (uint32_t component = 0; component < m_components; ++component)
    {
        for (uint32_t instance = 0; instance < m_instances; ++instance)
        {
            for (const TEMPORARY_REGION region : {FULL_WIDTH, HALVES, ALTERNATE})
                SetRegister(region, instance, component, 0, STemporaryRegisters::UNNUMBERED);
        }
    }
    m_binding = TEMPORARY_BINDING::NONE;
    m_hasAllocated = m_isImmediate = m_usesAlternateSet = false;
    m_splitFlags = m_storedMask = 0;
    m_element = 0;
    m_operandIndex = NO_OPERAND;
    m_predicate = nullptr;
}

void CTemporary::BeginComponentWrite(uint32_t instance, uint32_t component)
{
    if (HasNoRegisters())
        return;
    // The lanes that a predicate leaves out keep what the whole register holds, so halves that are written one at a time
    // start from its halves.
    if (IsEmittedInHalves() && m_predicate && !IsHalfSplit(instance, component) && !HasOwnRegisters())
        EmitSplit(component);
    MarkHalfSplit(instance, component, IsEmittedInHalves());
    if (!IsEmittedInHalves() && !m_usesAlternateSet)
        return;
    for (uint32_t each = 0; each < m_components; ++each)
    {
        for (uint32_t row = 0; row < m_rows; ++row)
            Number(HalfRegion(), GetInstanceIndex(), each, row);
    }
}

void CTemporary::PrepareComponentRead(uint32_t component)
{
    if (HasNoRegisters() && !m_isImmediate)
        return AllocateBySwizzle(g_cIdentitySwizzle);

    uint32_t instance = GetInstanceIndex(), row = 0;
    ClampIndices(instance, component, row);
    const bool isSplit = IsHalfSplit(instance, component);
    if (IsEmittedInHalves() && !isSplit && !HasOwnRegisters())
        EmitSplit(component);
    else if (!m_scope.IsSplit() && isSplit && Rows(m_scope) > 1)
        EmitJoin(component, HalfRegion());
}

void CTemporary::JoinAllHalves()
{
    if (HasNoRegisters() || m_splitFlags == 0)
        return;
    for ([[maybe_unused]] const SLanes lanes : m_scope.Instances(*this))
    {
        for (uint32_t component = 0; component < m_components; ++component)
        {
            if (IsHalfSplit(GetInstanceIndex(), component))
                EmitJoin(component, HALVES);
        }
    }
}

void CTemporary::EmitSplit(uint32_t component)
{
    if (!m_scope.IsOk())
        return;
    const uint32_t instance = GetInstanceIndex();
    const uint32_t whole = Number(FULL_WIDTH, instance, component, 0);
    const uint32_t low = Number(HalfRegion(), instance, component, 0);
    const uint32_t high = Number(HalfRegion(), instance, component, 1);
    const CEmitHost& translator = m_scope.Translator();
    const CIRBuilder ir = CIRBuilder(m_scope.Block(), translator.GetPlatform()).ChannelGroup(m_scope.GetInstanceHalfIndex());
    m_scope.SetStatus(ir.Width(translator.GetSimdWidth())
                          .Split(IR_OPCODE::SPLIT_HALVES, {IRRegister(low), IRRegister(high)}, IRRegister(whole), 1));
    if (m_scope.IsOk())
        MarkHalfSplit(instance, component);
}

void CTemporary::EmitJoin(uint32_t component, TEMPORARY_REGION halves)
{
    if (!m_scope.IsOk())
        return;
    const uint32_t instance = GetInstanceIndex();
    const uint32_t low = Number(halves, instance, component, 0);
    const uint32_t high = Number(halves, instance, component, 1);
    const uint32_t whole = Number(FULL_WIDTH, instance, component, 0);
    const CIRBuilder ir =
        CIRBuilder(m_scope.Block(), m_scope.Translator().GetPlatform()).ChannelGroup(m_scope.GetInstanceHalfIndex());
    m_scope.SetStatus(ir.Width(16).Combine(IR_OPCODE::COMBINE_HALVES, IRRegister(whole), {IRRegister(low), IRRegister(high)}, 1));
    if (m_scope.IsOk())
        MarkHalfSplit(instance, component, false);
}

} // namespace TARN
