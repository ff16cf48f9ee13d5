// Where a resolved branch keeps its distances, and in which unit.
#pragma once

#include "native/encoding/native_layout.h"

#include <optional>

namespace TARN
{

constexpr int32_t SignExtendField(uint32_t bits, uint32_t width)
{
    return static_cast<int32_t>(bits << (32 - width)) >> (32 - width);
}

/// Byte offsets in the code.
struct SBranchOffsets
{
    /// Where execution goes on when no channel stays behind.
    uint32_t jump = 0;
    /// Where the channels that leave wait. A branch with one target has it here too.
    uint32_t update = 0;
};

class CBranchFormat
{
public:
    /// Distances may be as large as their fields.
    explicit CBranchFormat(const SNativeLayout& layout);
    /// The limits are in the unit of the jump field.
    CBranchFormat(const SNativeLayout& layout, int32_t minDistance, int32_t maxDistance)
        : m_layout(&layout), m_minDistance(minDistance), m_maxDistance(maxDistance)
    {
    }

    /// The bytes that a distance of 1 stands for.
    int32_t UnitBytes(NATIVE_OPCODE opcode) const;
    /// The distance between two byte offsets in the opcode's unit.
    int32_t Distance(NATIVE_OPCODE opcode, uint32_t from, uint32_t to) const
    {
        return static_cast<int32_t>(to - from) / UnitBytes(opcode);
    }
    bool IsInRange(int32_t distance) const { return distance >= m_minDistance && distance <= m_maxDistance; }
    /// Whether a jump field at one byte offset can name the other.
    bool Reaches(uint32_t from, uint32_t to) const { return IsInRange(Distance(NATIVE_OPCODE::IF, from, to)); }
    /// The farthest that a jump field reaches forward, in whole instructions of bytes.
    uint32_t ForwardReach() const
    {
        const auto bytes = static_cast<uint32_t>(m_maxDistance) * static_cast<uint32_t>(UnitBytes(NATIVE_OPCODE::IF));
        return bytes / g_cNativeWordSize * g_cNativeWordSize;
    }

    /// Whether the update field is a target of its own.
    bool HasUpdateTarget(NATIVE_OPCODE opcode) const;
    /// An add to the instruction pointer of itself and source 1.
    bool AddsToInstructionPointer(const SNativeWord& word) const;
    /// A branch, or an add to the instruction pointer, that takes its distance from a register.
    bool HasRegisterDistance(const SNativeWord& word) const;

    /// The targets of the resolved word at `offset`; nothing unless it holds distances. Those of a marked else are the ones it
    /// will have after its fix-up, so that they follow the right instruction when code moves.
    std::optional<SBranchOffsets> ReadTargets(const SNativeWord& word, uint32_t offset) const;
    /// The inverse, for an instruction that will take `size` bytes. False, with the word unchanged, for a target out of range.
    [[nodiscard]] bool WriteTargets(SNativeWord& word, uint32_t offset, SBranchOffsets targets,
                                    uint32_t size = g_cNativeWordSize) const;

private:
    bool IsImmediate(const SNativeWord& word, uint32_t source) const;
    /// Whether the distance is a whole 32-bit immediate on a generation whose jump field may be narrower.
    bool HasFullImmediate(NATIVE_OPCODE opcode) const;

    const SNativeLayout* m_layout;
    int32_t m_minDistance;
    int32_t m_maxDistance;
};

/// An else whose label lies one instruction past its target, which CNativeKernel::FixupElse makes up for.
constexpr bool IsMarkedElse(const SNativeWord& word)
{
    return word.Opcode() == NATIVE_OPCODE::ELSE && word.Get<bool>(NATIVE_FIELD::ELSE_MARK);
}

} // namespace TARN
