// What every kind repeats when it lowers itself: the controls and operands of an IR instruction, in the emitter's terms.
//
//     const CLowering lower(*this, kernel);
//     TARN_TRY(EmitDestinationMoves(kernel));
//     for (const CLowering& piece : lower.Halves(lower.MustSplit()))
//         TARN_TRY(piece.Operation().Add(piece.Destination(0, F), piece.Source(0, F), piece.Source(1, F)));
//
// A CLowering is a small value that stands for some lanes of the instruction, at first all of them. Its emitters start at the
// right channel group and its operands at the right register and element. Every register goes through the kernel's mapping.
#pragma once

#include "ir/instruction.h"
#include "ir/lowering/native_codes.h"
#include "native/emit/native_emitter.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

class CLoweringPieces;

class CLowering
{
public:
    CLowering(const CIRInstruction& instruction, CNativeKernel& kernel)
        : m_instruction(&instruction), m_kernel(&kernel), m_width(instruction.Width())
    {
    }

    const CIRInstruction& Instruction() const { return *m_instruction; }
    CNativeKernel& Kernel() const { return *m_kernel; }
    bool Has(WORKAROUND workaround) const { return m_kernel->Has(workaround); }

    // ---- Pieces

    uint32_t Width() const { return m_width; }
    bool IsSimd8Or16() const { return m_width == 8 || m_width == 16; }
    uint32_t FirstLane() const { return m_firstLane; }
    /// Which piece of its width this is.
    uint32_t PieceIndex() const { return m_width != 0 ? m_firstLane / m_width : 0; }
    /// Whether the instruction has 16 lanes that the kernel's platform can't do at once.
    bool MustSplit() const;

    CLowering Piece(uint32_t width, uint32_t firstLane) const;
    /// For range-for: pieces of at most `width` lanes.
    CLoweringPieces Pieces(uint32_t width) const;
    /// For range-for: pieces of eight lanes if `isSplit`, else the whole.
    CLoweringPieces Halves(bool isSplit = true) const;

    // ---- Emitters

    /// Nothing set: eight masked channels of group 0.
    CNativeEmitter Emit() const { return CNativeEmitter(*m_kernel); }
    /// One unmasked channel.
    CNativeEmitter Single() const { return Emit().Single(); }
    /// The width and channel group of these lanes, unmasked if the instruction is. A piece of four lanes that starts in the
    /// middle of a group has its nibble set.
    CNativeEmitter Lanes() const;
    /// The instruction's no-mask flag, with any width and the channel group that GetNativeChannelGroup gives for `part`.
    CNativeEmitter Lanes(uint32_t width, uint32_t part = 0) const;
    /// Adds the instruction's predicate, if it has one; in align16 also the predicate's swizzle counts.
    CNativeEmitter Predicated(const CNativeEmitter& emit) const;
    CNativeEmitter Predicated() const { return Predicated(Lanes()); }
    /// The controls of the native instruction that does the work: Lanes(), saturation from destination 0, the condition with
    /// the flag destination, and the predicate, whose flag wins.
    CNativeEmitter Operation(IL_COMPARISON condition = IL_COMPARISON::NONE) const;
    /// The same two in align16.
    CNativeEmitter Vec4Lanes() const { return Lanes().Align16(); }
    CNativeEmitter Vec4Operation(IL_COMPARISON condition = IL_COMPARISON::NONE) const;

    // ---- Registers as they are: UD, not advanced, no view

    /// An IR register; `element` counts dwords.
    CNativeOperand Register(uint32_t number, uint32_t element = 0) const
    {
        return Grf(m_kernel->MapRegister(number), m_kernel->MapSubRegister(number) + element);
    }
    /// The start of one of the operand's registers.
    CNativeOperand Base(const SIROperand& operand, uint32_t offset = 0) const { return Register(operand.Register() + offset); }
    CNativeOperand SourceBase(uint32_t index, uint32_t offset = 0) const { return Base(m_instruction->Source(index), offset); }
    CNativeOperand DestinationBase(uint32_t index, uint32_t offset = 0) const
    {
        return Base(m_instruction->Destination(index), offset);
    }
    /// A source at its element, scalar or replicated if it says so, without modifiers; or its ImmediateOf. `offset` counts
    /// registers, and is not applied to a scalar.
    CNativeOperand Plain(const SIROperand& source, NATIVE_TYPE type = NATIVE_TYPE::UD, uint32_t offset = 0) const;
    CNativeOperand Plain(uint32_t index, NATIVE_TYPE type = NATIVE_TYPE::UD, uint32_t offset = 0) const
    {
        return Plain(m_instruction->Source(index), type, offset);
    }
    /// Flag operands as 16-bit registers.
    CNativeOperand FlagSource(uint32_t index = 0) const { return FlagRegister(m_instruction->FlagSource(index).Register()); }
    CNativeOperand FlagDestination(uint32_t index = 0) const
    {
        return FlagRegister(m_instruction->FlagDestination(index).Register());
    }

    // ---- Operands of the SIMD path: one element of `type` in each 32-bit lane, narrowed by the operand's view and advanced to
    // this piece. A 64-bit type takes two dwords a lane, with rows of four. The forms with an index honour the accumulator.

    /// With its modifiers; a scalar or an immediate stays in place.
    CNativeOperand Source(const SIROperand& source, NATIVE_TYPE type) const;
    CNativeOperand Source(uint32_t index, NATIVE_TYPE type) const;
    CNativeOperand Destination(const SIROperand& destination, NATIVE_TYPE type) const;
    CNativeOperand Destination(uint32_t index, NATIVE_TYPE type) const;

    // ---- Operands of the vec4 path

    /// With its swizzle and modifiers; a replicated source gives every vector the same four elements.
    CNativeOperand Vec4Source(const SIROperand& source, NATIVE_TYPE type) const;
    CNativeOperand Vec4Source(uint32_t index, NATIVE_TYPE type) const { return Vec4Source(m_instruction->Source(index), type); }
    /// With its write mask.
    CNativeOperand Vec4Destination(const SIROperand& destination, NATIVE_TYPE type) const;
    CNativeOperand Vec4Destination(uint32_t index, NATIVE_TYPE type) const
    {
        return Vec4Destination(m_instruction->Destination(index), type);
    }

private:
    CNativeOperand Place(const SIROperand& operand, SRegisterPosition position, NATIVE_TYPE type, SSignChange sign,
                         bool keepsElement) const;
    CNativeEmitter WithResultControls(CNativeEmitter emit, IL_COMPARISON condition) const;

    const CIRInstruction* m_instruction;
    CNativeKernel* m_kernel;
    uint32_t m_width;
    uint32_t m_firstLane = 0;
};

/// Equal pieces of some lanes. It is its own iterator.
class CLoweringPieces
{
public:
    CLoweringPieces(const CLowering& first, uint32_t count) : m_piece(first), m_remaining(count) {}

    CLoweringPieces begin() const { return *this; }
    CLoweringPieces end() const { return {m_piece, 0}; }
    const CLowering& operator*() const { return m_piece; }
    void operator++()
    {
        m_piece = m_piece.Piece(m_piece.Width(), m_piece.FirstLane() + m_piece.Width());
        --m_remaining;
    }
    bool operator!=(const CLoweringPieces& other) const { return m_remaining != other.m_remaining; }

private:
    CLowering m_piece;
    uint32_t m_remaining;
};

/// `value` of `type` narrowed to the view: 16 bits give UW, W or HF. Bytes are widened to words, B with its sign.
CNativeOperand NarrowedImmediate(uint32_t value, NATIVE_TYPE type, SElementView view, SSignChange sign = {});
/// An immediate source narrowed by its selector, as NarrowedImmediate.
CNativeOperand ImmediateOf(const SIROperand& source, NATIVE_TYPE type = NATIVE_TYPE::UD);

} // namespace TARN
