// New value numbers for the payload and scratch destinations of instructions, and for their readers with them. A value
// that several definitions write lives from the first to the last of its readers as one; renamed, each definition and
// the readers that it reaches become a value of its own, shorter and easier to place. Both value-numbering allocators use
// it: the general allocator when its last attempt does not fit, the single-block allocator before its second round.
#pragma once

#include "regalloc/allocation_program.h"
#include "support/containers/bit_vector.h"

namespace TARN
{

class CInterferenceBuilder;

struct SDefinitionRenaming
{
    /// Values below it are bound to their registers and keep their numbers.
    uint32_t boundCount = 0;
    /// The values whose definitions are renamed; none: every payload and scratch destination.
    const CBitVector* candidates = nullptr;
};

/// Renames every definition whose values reach only readers that it can rename with it: readers in its block, up to where
/// the values are written again, that name the values as a whole. A definition stays as it is when its values may also be
/// read elsewhere (they live out of the block, or a call follows that may read them), when it or a reader keeps the old
/// value of what it writes, or when a reader reads them in part. New numbers count up from `valueCount`, which grows;
/// `renamed` counts the instructions renamed.
[[nodiscard]] ErrorCode RenameDedicatedDefinitions(const CAllocationProgram& program, const CInterferenceBuilder& liveness,
                                                   const SDefinitionRenaming& settings, uint32_t& valueCount, uint32_t& renamed);

} // namespace TARN
