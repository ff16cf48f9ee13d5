#include "native/compaction/branch_format.h"

namespace TARN
{

using enum NATIVE_OPCODE;

namespace
{

/// The offset from which the distances of the word at `offset` count.
uint32_t DistanceOrigin(const SNativeWord& word, uint32_t offset, uint32_t size)
{
    if (word.Opcode() == JUMP)
        return offset + size;
    return IsMarkedElse(word) ? offset - g_cNativeWordSize : offset;
}

} // namespace

CBranchFormat::CBranchFormat(const SNativeLayout& layout)
    : m_layout(&layout), m_minDistance(SignExtendField(1u << (layout.jumpDistance.width - 1), layout.jumpDistance.width)),
      m_maxDistance(~m_minDistance)
{
}

bool CBranchFormat::HasFullImmediate(NATIVE_OPCODE opcode) const
{
    return opcode == JUMP || opcode == ADD || (opcode == CALL && m_layout->family == RENDER_CORE_FAMILY::LOOM_B);
}

int32_t CBranchFormat::UnitBytes(NATIVE_OPCODE opcode) const
{
    if (m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C) || opcode == ADD)
        return 1;
    return m_layout->family == RENDER_CORE_FAMILY::LOOM_B && HasFullImmediate(opcode) ? 1 : g_cCompactWordSize;
}

bool CBranchFormat::HasUpdateTarget(NATIVE_OPCODE opcode) const
{
    switch (opcode)
    {
    case IF:
    case BRANCH_CONVERGING:
    case BREAK:
    case CONTINUE:
    case HALT: return true;
    case JUMP_CHANNELS: return m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C);
    default: return false;
    }
}

bool CBranchFormat::IsImmediate(const SNativeWord& word, uint32_t source) const
{
    return word.Get<NATIVE_FILE>(m_layout->sources[source].file) == NATIVE_FILE::IMMEDIATE;
}

bool CBranchFormat::AddsToInstructionPointer(const SNativeWord& word) const
{
    const auto isInstructionPointer = [&](SBitField file, SBitField number) {
        return word.Get<NATIVE_FILE>(file) == NATIVE_FILE::ARCHITECTURE &&
               ArchitectureRegisterClass(word.Get(number)) == ARCHITECTURE_REGISTER::INSTRUCTION_POINTER;
    };
    return word.Opcode() == ADD && isInstructionPointer(m_layout->destination.file, NATIVE_FIELD::DESTINATION_REGISTER) &&
           isInstructionPointer(m_layout->sources[0].file, NATIVE_FIELD::SOURCES[0].number);
}

bool CBranchFormat::HasRegisterDistance(const SNativeWord& word) const
{
    if (word.Opcode() == BRANCH_DIVERGING || word.Opcode() == BRANCH_CONVERGING)
        return !IsImmediate(word, 0);
    return (word.Opcode() == JUMP || AddsToInstructionPointer(word)) && !IsImmediate(word, 1);
}

std::optional<SBranchOffsets> CBranchFormat::ReadTargets(const SNativeWord& word, uint32_t offset) const
{
    const NATIVE_OPCODE opcode = word.Opcode();
    if (opcode == RETURN || !(IsBranch(opcode) || AddsToInstructionPointer(word)) || HasRegisterDistance(word))
        return std::nullopt;

    const auto targetOf = [&](SBitField field) {
        const auto distance = static_cast<uint32_t>(SignExtendField(word.Get(field), field.width));
        return DistanceOrigin(word, offset, g_cNativeWordSize) + distance * static_cast<uint32_t>(UnitBytes(opcode));
    };
    const uint32_t jump = targetOf(HasFullImmediate(opcode) ? NATIVE_FIELD::IMMEDIATE : m_layout->jumpDistance);
    return SBranchOffsets{jump, HasUpdateTarget(opcode) ? targetOf(m_layout->updateDistance) : jump};
}

bool CBranchFormat::WriteTargets(SNativeWord& word, uint32_t offset, SBranchOffsets targets, uint32_t size) const
{
    const NATIVE_OPCODE opcode = word.Opcode();
    const uint32_t origin = DistanceOrigin(word, offset, size);
    const int32_t jump = Distance(opcode, origin, targets.jump);
    if (HasFullImmediate(opcode))
    {
        word.Set(NATIVE_FIELD::IMMEDIATE, jump);
        return true;
    }

    const int32_t update = HasUpdateTarget(opcode) ? Distance(opcode, origin, targets.update) : jump;
    if (!IsInRange(jump) || !IsInRange(update))
        return false;

    word.Set(m_layout->jumpDistance, jump);
    const bool hasWideFields = m_layout->IsAtLeast(RENDER_CORE_FAMILY::LOOM_C);
    if (HasUpdateTarget(opcode) || (hasWideFields && opcode == ELSE))
        word.Set(m_layout->updateDistance, update);
    else if (!hasWideFields && opcode != CALL)
        word.Set(m_layout->updateDistance, 0);
    return true;
}

} // namespace TARN
