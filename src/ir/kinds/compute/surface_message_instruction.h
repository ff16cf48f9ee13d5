// Compute messages that send a block of parameters to a unit which works on up to three surfaces. The descriptor names only the
// first surface, so the others have to follow it in the binding table. Destination 0 is the response and destination 1 the
// payload; CIRComputeAluInstruction builds the blocks and picks the response apart.
#pragma once

#include "ir/kinds/compute/surface_unit.h"
#include "ir/message_instruction.h"

namespace TARN
{

class CParameterLowering;

/// SURFACE_PAIR_QUERY: a header block, and four offsets that are added to its coordinates.
class CIRSurfaceMessageInstructionLoomA : public CIRMessageInstruction
{
public:
    CIRSurfaceMessageInstructionLoomA(CObjectPool& pool, IR_OPCODE opcode, uint32_t width)
        : CIRMessageInstruction(pool, IR_KIND::SURFACE_MESSAGE, width, opcode)
    {
    }

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    virtual ErrorCode Initialize(uint32_t registerCount);
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    // Surfaces are named by their resource register. Only LoomC has messages that use a third.
    void SetFirstSurfaceIndex(uint32_t resource) { m_surfaces[0] = resource; }
    void SetSecondSurfaceIndex(uint32_t resource) { m_surfaces[1] = resource; }
    void SetThirdResource(uint32_t resource) { m_surfaces[2] = resource; }
    /// Three bits of the descriptor of SURFACE_PAIR_QUERY.
    void SetMessageSubtype(uint32_t subtype) { m_subtype = subtype; }

    bool IsDedicatedDestination(uint32_t destination) const override { return destination != 0; }
    LANE_GROUP GetExecutionGroupCode(uint32_t, uint32_t) const override { return LANE_GROUP::ALL; }

protected:
    /// Source 0 is a header block, if `header` is not 0; the other sources get `registerCount`.
    ErrorCode LayOut(uint32_t response, uint32_t payload, uint32_t header, uint32_t sources, uint32_t registerCount);
    /// The binding-table index of the first of `count` surfaces; nothing unless they are consecutive.
    std::optional<uint32_t> ResolveSurfaces(const CNativeKernel& kernel, uint32_t count) const;

private:
    uint32_t m_surfaces[3] = {};
    uint32_t m_subtype = 0;
};

/// Replaces that by a query in two passes and by two checks, each of a header block and some data.
class CIRSurfaceMessageInstructionLoomB : public CIRSurfaceMessageInstructionLoomA
{
public:
    using CIRSurfaceMessageInstructionLoomA::CIRSurfaceMessageInstructionLoomA;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool HasTiedOperands() const override;
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    virtual uint32_t GetHeaderRegisterCount() const { return g_cSurfaceHeaderRegistersLoomB; }

private:
    bool IsCheck() const;
    ErrorCode EmitHeaderCopy(const CParameterLowering& lower) const;
};

/// Adds messages whose payload is nothing but two-register parameter blocks. Also serves LoomD.
class CIRSurfaceMessageInstructionLoomC : public CIRSurfaceMessageInstructionLoomB
{
public:
    using CIRSurfaceMessageInstructionLoomB::CIRSurfaceMessageInstructionLoomB;

    CIRInstructionRef Clone() const override { return CloneOf(*this); }
    ErrorCode Initialize(uint32_t registerCount) override;
    ErrorCode EmitNative(CNativeKernel& kernel) const override;

    bool IsSinkable() const override { return false; }
    bool HasTiedOperands() const override;
    std::optional<SSourceRegister> FindTiedSource(uint32_t destination, uint32_t offset) const override;
    LANE_GROUP GetExecutionGroupCode(uint32_t destination, uint32_t part) const override;
    uint32_t GetHeaderRegisterCount() const override { return g_cSurfaceHeaderRegistersLoomC; }
};

/// The newest core has no such messages.
ErrorCode CreateSurfaceMessageInstruction(CRefPtr<CIRSurfaceMessageInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                          const PLATFORM_STR& platform, uint32_t width, uint32_t registerCount);

} // namespace TARN
