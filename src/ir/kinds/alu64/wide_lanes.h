// How 64-bit lanes lie in registers: four to a register, so a group of eight lanes has a pair. LoomA and LoomB take one native
// instruction for each register of the pair; from LoomC on one instruction does the group.
#pragma once

#include "ir/lowering/lowering.h"
#include "ir/lowering/source_modifiers.h"

#include <tarn/platform.h>

namespace TARN
{

class CRegisterAccessVisitor;

/// The lanes in one register.
inline constexpr uint32_t g_cWideLanesPerRegister = 4;
/// One dword of each 64-bit lane.
inline constexpr SRegion g_cDwordOfEachQword = {8, 4, 2};

/// The products that convert to and compare 64-bit values only with a 64-bit stride.
constexpr bool NeedsQwordStrides(PRODUCT_FAMILY product)
{
    return product == PRODUCT_FAMILY::ZUL || product == PRODUCT_FAMILY::RESERVED_20 || product == PRODUCT_FAMILY::JOV;
}

/// One register of the pair, on LoomA and LoomB.
class CPairHalf
{
public:
    /// `piece` has four lanes. LoomA counts them as eight channels of 32 bits, LoomB as four of 64.
    CPairHalf(const CLowering& piece, bool usesFourLanes) : m_piece(piece), m_usesFourLanes(usesFourLanes) {}

    CNativeEmitter Lanes() const { return m_piece.Lanes().Width(m_usesFourLanes ? 4 : 8); }
    /// Lanes() with the saturation of destination 0.
    CNativeEmitter Operation() const { return Lanes().Saturate(m_piece.Instruction().Destination(0).IsSaturated()); }
    CNativeOperand Destination(uint32_t index) const { return m_piece.DestinationBase(index, m_piece.PieceIndex()).DF(); }
    /// With its modifiers. A scalar has a pair of registers too.
    CNativeOperand Source(uint32_t index) const;

private:
    CLowering m_piece;
    bool m_usesFourLanes;
};

/// A 64-bit source for a group of eight lanes from LoomC on. An immediate is its low half, the high one being 0.
CNativeOperand WideSource(const CLowering& group, uint32_t index, NATIVE_TYPE type);
/// Sets the flag destination in the lanes whose source 0, of 32 bits, is 0.
ErrorCode EmitZeroTest(const CLowering& lower, bool switchesThread);

/// The lanes in register `part` of a result of 32 bits a lane, and of one of 64.
LANE_GROUP GetNarrowResultLanes(const CIRInstruction& instruction, uint32_t part);
LANE_GROUP GetWideResultLanes(const CIRInstruction& instruction, uint32_t part);

/// Reports `count` registers of a source from `first` on, the one register of a scalar, or nothing of an immediate.
void ReportSourceRead(CRegisterAccessVisitor& visitor, const CIRInstruction& instruction, uint32_t source, uint32_t first,
                      uint32_t count);
/// Reports what CPairHalf::Source reads for register `part` of the result.
void ReportPairHalfRead(CRegisterAccessVisitor& visitor, const CIRInstruction& instruction, uint32_t source, uint32_t part);
/// Reports what EmitZeroTest does.
void ReportZeroTest(CRegisterAccessVisitor& visitor, const CIRInstruction& instruction);

} // namespace TARN
