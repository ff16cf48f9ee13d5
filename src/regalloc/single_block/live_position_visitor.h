// The register access visitor with which an allocator of one block finds, for every value number, the position of the
// instruction that defines it and of the last one that reads it. The block's instructions are numbered; each reports its
// accesses to a visitor made for it, and each group it ends is evaluated here.
//
// A value that an instruction reads ends at the instruction itself when a group before the read wrote one of its
// destinations of the same kind, else just before it: a destination may then take the place of a source that dies there.
// The copy of a tied source into its destination is such a group, as the native code runs it first.
#pragma once

#include "ir/register_access.h"
#include "ir/register_numbering.h"

#include <span>

namespace TARN
{

class CLivePositionVisitor final : public CRegisterAccessVisitor
{
public:
    static constexpr uint32_t UNSET = UINT32_MAX;

    /// `starts` and `ends` hold a position for each value number (UNSET for none); `resolver` gives a register's value.
    CLivePositionVisitor(const CIRInstruction& instruction, uint32_t position, std::span<uint32_t> starts,
                         std::span<uint32_t> ends, CRegisterResolver& resolver)
        : CRegisterAccessVisitor(instruction), m_position(position), m_starts(starts), m_ends(ends), m_resolver(resolver)
    {
    }

    /// Each group notes which kinds of destination it wrote, for the reads of the groups after it.
    void EndAccessGroup() override { ProcessGroup(); }
    void EndTiedAccessGroup() override { ProcessGroup(); }

private:
    void ProcessGroup();
    void ProcessAccessSet(CAccessSet& set, uint32_t readPosition, bool isExtra);

    uint32_t m_position;
    bool m_mainWritten = false;
    bool m_secondWritten = false;
    std::span<uint32_t> m_starts;
    std::span<uint32_t> m_ends;
    CRegisterResolver& m_resolver;
};

} // namespace TARN
