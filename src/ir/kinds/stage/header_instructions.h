// The small instructions with which the vec4 stages assemble message headers and take their payload apart.
#pragma once

#include "ir/instruction.h"
#include "ir/lanes/vec4_dispatch.h"

namespace TARN
{

class CLowering;

/// A geometry thread's header holds the number of the instance that it runs in the top bits of a dword.
inline constexpr uint32_t g_cHeaderInstanceIdShift = 27;

struct SHeaderField
{
    uint32_t value = 0; ///< What VEC4_HEADER_FIELD_SET writes.
    uint32_t dword = 0;
    uint32_t firstBit = 0;
    uint32_t bitCount = 32;
    VEC4_DISPATCH dispatch = VEC4_DISPATCH::DUAL_INSTANCE;
    bool fromUpperHalf = false; ///< VEC4_HEADER_FIELD_COPY reads the second vector of its register.

    friend constexpr bool operator==(const SHeaderField&, const SHeaderField&) = default;
};

/// The result is source 0 with one field replaced, by a constant or by the x channel of source 1.
class CIRHeaderFieldInstruction final : public CIRInstruction
{
public:
    CIRHeaderFieldInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, const SHeaderField& field)
        : CIRInstruction(pool, IR_KIND::VEC4_HEADER_FIELD, width, opcode), m_field(field)
    {
    }
    /// Sources beyond those that the opcode reads are kept, unread.
    ErrorCode Initialize(uint32_t sourceCount);

    const SHeaderField& Field() const { return m_field; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool HasSameAttributes(const CIRInstruction& other) const override;
    bool HasTiedOperands() const override { return true; }
    SOperandTie ClassifyOperandAccess(uint32_t destination, uint32_t offset) const override;
    /// A copy writes the whole header before it reads the value that goes into the field.
    bool NeedsSeparateOperands(const PLATFORM_STR& platform) const override;

private:
    ErrorCode EmitImmediateFieldInsert(const CLowering& lower) const;
    ErrorCode EmitRegisterFieldInsert(const CLowering& lower) const;

    SHeaderField m_field;
};

/// The result is the header in source 0 with the handle of a vertex, picked from the block of handles in source 1. The vertex
/// is a constant, to which VEC4_SELECT_HANDLE_INDEXED adds source 2.
class CIRHandleSelectInstruction final : public CIRInstruction
{
public:
    CIRHandleSelectInstruction(CObjectPool& pool, IR_OPCODE opcode, uint32_t width, VEC4_DISPATCH dispatch, uint32_t vertex)
        : CIRInstruction(pool, IR_KIND::VEC4_HANDLE_SELECT, width, opcode), m_dispatch(dispatch), m_vertex(vertex)
    {
    }
    ErrorCode Initialize(uint32_t blockRows);

    /// The constant vertex whose handle is taken.
    uint32_t GetVertex() const { return m_vertex; }
    VEC4_DISPATCH GetDispatch() const { return m_dispatch; }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool HasSameAttributes(const CIRInstruction& other) const override;

private:
    ErrorCode EmitBlockReadConstant(const CLowering& lower) const;
    ErrorCode EmitBlockReadIndexed(const CLowering& lower) const;
    ErrorCode EmitDualObjectAddresses(const CLowering& lower) const;
    /// The largest run-time index whose handle, behind the constant vertex, still lies within the block.
    uint32_t LastIndexInBlock() const;

    VEC4_DISPATCH m_dispatch;
    uint32_t m_vertex;
};

/// Spreads the instance id, the top bits of a payload dword, over the channels of each instance.
class CIRInstanceIdInstruction final : public CIRInstruction
{
public:
    CIRInstanceIdInstruction(CObjectPool& pool, uint32_t width, VEC4_DISPATCH dispatch)
        : CIRInstruction(pool, IR_KIND::VEC4_INSTANCE_ID, width, IR_OPCODE::VEC4_EXTRACT_INSTANCE_ID), m_dispatch(dispatch)
    {
    }
    ErrorCode Initialize();

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    /// Fails in dual-object dispatch, which has no instances.
    ErrorCode EmitNative(CNativeKernel& kernel) const override;
    bool HasSameAttributes(const CIRInstruction& other) const override;

private:
    VEC4_DISPATCH m_dispatch;
};

ErrorCode CreateHeaderFieldInstruction(CRefPtr<CIRHeaderFieldInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                       const PLATFORM_STR& platform, uint32_t width, uint32_t sourceCount,
                                       const SHeaderField& field);
ErrorCode CreateHandleSelectInstruction(CRefPtr<CIRHandleSelectInstruction>& made, CObjectPool& pool, IR_OPCODE opcode,
                                        uint32_t width, VEC4_DISPATCH dispatch, uint32_t blockRows, uint32_t vertex);
ErrorCode CreateInstanceIdInstruction(CRefPtr<CIRInstanceIdInstruction>& made, CObjectPool& pool, uint32_t width,
                                      VEC4_DISPATCH dispatch);

} // namespace TARN
