// One value of the SIMD path while an IL instruction is translated. Its registers are numbered on first use. Each component of
// each instance lives either in one full-width register or in two halves, and is split or joined as the emission needs it.
// Temporaries live on the stack and die in reverse order, before their scope.
#pragma once

#include "ir/temporaries/emit_scope.h"

#include <tarn/shader_channel.h>

#include <optional>

namespace TARN
{

enum class TEMPORARY_BINDING : uint8_t
{
    NONE = 0,
    SHARED = 1, ///< one register for each component and instance; components may share theirs
    OWN = 2,    ///< one register for each component, instance and row
};

/// What a temporary holds; a count left out is the program's. So `{.components = 1}` is a scalar value, `{.components = 1,
/// .rows = 1}` a predicate, and `{.components = 1, .instances = 1, .rows = 1, .isPrivate = true}` one register.
struct STemporaryShape
{
    uint32_t components = 4;
    std::optional<uint32_t> instances = {};
    std::optional<uint32_t> rows = {};
    bool isPrivate = false; ///< never split into halves
    bool hasFixedRegisterFile = false;
};

class CTemporary
{
public:
    static constexpr uint8_t NO_OPERAND = 0xFF;

    explicit CTemporary(CEmitScope& scope, STemporaryShape shape = {});
    ~CTemporary() { m_scope.ReleaseTemporarySlot(); }
    CTemporary(const CTemporary&) = delete;
    CTemporary& operator=(const CTemporary&) = delete;

    CEmitScope& Scope() const { return m_scope; }
    uint32_t GetComponentCount() const { return m_components; }
    /// Reshapes a temporary that holds no registers yet, such as a predicate that turns out to hold one flag per channel.
    void SetComponentCount(uint32_t components) { m_components = static_cast<uint8_t>(components & 0x7); }
    uint32_t GetRowCount() const { return m_rows; }
    uint32_t GetInstanceCount() const { return m_instances; }
    bool IsPrivate() const { return m_isPrivate; }

    // ---- Where the scope stands, in this temporary's terms

    uint32_t GetInstanceIndex() const { return m_instances > 1 && m_scope.GetInstance() != 0 ? 1 : 0; }
    uint32_t GetCurrentComponent() const { return m_components > 1 ? m_scope.GetChannel() : 0; }
    uint32_t GetPairComponent(uint32_t half) const { return m_components > 1 ? m_scope.GetPairComponent(half) : 0; }

    // ---- Registers. An index past the last one means the last one.

    uint32_t GetRegister(uint32_t instance, uint32_t row, uint32_t component, uint32_t rowOffset = 0);
    uint32_t GetComponentRegister(uint32_t component, uint32_t rowOffset = 0)
    {
        return GetRegister(GetInstanceIndex(), m_scope.GetHalf(), component, rowOffset);
    }
    uint32_t GetCurrentRegister() { return GetComponentRegister(GetCurrentComponent()); }
    void SetRegister(TEMPORARY_REGION region, uint32_t instance, uint32_t component, uint32_t row, uint32_t number)
    {
        m_scope.SetTemporaryRegister(region, m_slot, instance, component, row, number);
    }
    void SetFullRegister(uint32_t instance, uint32_t component, uint32_t row, uint32_t number)
    {
        SetRegister(TEMPORARY_REGION::FULL_WIDTH, instance, component, row, number);
    }
    void ClampIndices(uint32_t& instance, uint32_t& component, uint32_t& row) const;

    /// The region that holds the component's value now.
    TEMPORARY_REGION IsComponentSplit(uint32_t instance, uint32_t component) const;
    uint32_t GetSplitBit(uint32_t instance, uint32_t component) const;
    bool IsHalfSplit(uint32_t instance, uint32_t component) const { return m_splitFlags >> GetSplitBit(instance, component) & 1; }
    void MarkHalfSplit(uint32_t instance, uint32_t component, bool isSplit = true);
    /// Makes every register come from the alternate set, which holds 64-bit values.
    void SetUsesAlternateSet(bool isOn) { m_usesAlternateSet = isOn; }
    bool UsesAlternateSet() const { return m_usesAlternateSet; }

    // ---- Binding. Allocating twice fails the scope.

    TEMPORARY_BINDING GetBinding() const { return m_binding; }
    bool HasNoRegisters() const { return m_binding == TEMPORARY_BINDING::NONE; }
    bool HasOwnRegisters() const { return m_binding == TEMPORARY_BINDING::OWN; }
    void AllocateRegisters();
    /// A component shares the register of an earlier one that the swizzle names for it.
    void AllocateBySwizzle(uint8_t swizzle);
    /// Declares that the numbers stored with SetRegister belong to someone else, such as an IL operand.
    void BindToExistingRegisters(TEMPORARY_BINDING binding = TEMPORARY_BINDING::OWN) { m_binding = binding; }
    /// Unbinds it. A value written in halves is first joined back into the registers that it stands for.
    void Reset();

    void BeginComponentWrite(uint32_t instance, uint32_t component);
    /// Brings the component into the form that the scope emits now; binds an unbound temporary.
    void PrepareComponentRead(uint32_t component);
    void JoinAllHalves();

    // ---- What else the operands take from it

    IR_TYPE GetDataType() const { return m_dataType; }
    void SetDataType(IR_TYPE type) { m_dataType = type; }
    OPERAND_SELECTOR GetSelector() const { return m_selector; }
    void SetSelector(OPERAND_SELECTOR selector) { m_selector = selector; }
    /// Results written to it are cut to the size of the selector.
    bool IsNarrowed() const { return m_isNarrowed; }
    void SetNarrowed(bool isOn) { m_isNarrowed = isOn; }

    bool IsImmediate() const { return m_isImmediate; }
    uint32_t GetImmediate(uint32_t component) const { return component < g_cChannelCount ? m_immediates[component] : 0; }
    /// Makes the temporary hold immediates.
    void SetImmediate(uint32_t component, uint32_t value);
    void ClearImmediate() { m_isImmediate = false; }

    /// The value is the one element GetRegisterFile() of its register.
    bool HasFixedRegisterFile() const { return m_hasFixedRegisterFile; }
    uint32_t GetRegisterFile() const { return m_element; }
    void SetFixedRegisterFile(uint32_t element);

    /// Guards the writes through this temporary; may be null.
    CTemporary* GetPredicate() const { return m_predicate; }
    void SetPredicate(CTemporary* predicate) { m_predicate = predicate; }
    /// Of a predicate: it enables the lanes whose flag is clear.
    bool IsInverted() const { return m_isInverted; }
    void SetInverted(bool isOn) { m_isInverted = isOn; }

    /// The IL operand that it is bound to, and the channels already stored to that.
    uint32_t GetOperandIndex() const { return m_operandIndex; }
    void SetOperandIndex(uint32_t index) { m_operandIndex = static_cast<uint8_t>(index); }
    uint32_t GetStoredMask() const { return m_storedMask; }
    void SetStoredMask(uint32_t mask) { m_storedMask = static_cast<uint8_t>(mask); }

private:
    static uint32_t Instances(const CEmitScope& scope) { return scope.Registers().GetInstanceCount(); }
    static uint32_t Rows(const CEmitScope& scope) { return scope.Registers().GetRowCount(); }

    bool IsEmittedInHalves() const { return m_scope.IsSplit() && !m_isPrivate; }
    TEMPORARY_REGION HalfRegion() const { return m_usesAlternateSet ? TEMPORARY_REGION::ALTERNATE : TEMPORARY_REGION::HALVES; }
    uint32_t Number(TEMPORARY_REGION region, uint32_t instance, uint32_t component, uint32_t row);
    void Bind(TEMPORARY_BINDING binding);
    void EmitSplit(uint32_t component);
    void EmitJoin(uint32_t component, TEMPORARY_REGION halves);

    CEmitScope& m_scope;
    CTemporary* m_predicate = nullptr;
    uint32_t m_slot;
    uint32_t m_immediates[g_cChannelCount] = {};
    uint32_t m_element = 0;
    uint8_t m_instances;
    uint8_t m_rows;
    uint8_t m_components;
    uint8_t m_splitFlags = 0;
    uint8_t m_storedMask = 0;
    uint8_t m_operandIndex = NO_OPERAND;
    IR_TYPE m_dataType = IR_TYPE::RAW8;
    OPERAND_SELECTOR m_selector = OPERAND_SELECTOR::FULL;
    TEMPORARY_BINDING m_binding = TEMPORARY_BINDING::NONE;
    bool m_isPrivate;
    bool m_hasFixedRegisterFile;
    bool m_hasAllocated = false;
    bool m_isNarrowed = false;
    bool m_isImmediate = false;
    bool m_isInverted = false;
    bool m_usesAlternateSet = false;
};

} // namespace TARN
