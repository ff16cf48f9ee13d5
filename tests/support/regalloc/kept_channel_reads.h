// Which partial writes of a program keep a channel that the program reads afterwards, found for the allocation check on its
// own terms: one search forward from each write and each channel that it keeps, slow and plain, so that it shares no rule
// with the allocator that it judges.
#pragma once

#include "ir/instruction.h"

#include <set>
#include <span>
#include <vector>

namespace TARN
{
class CBasicBlock;
} // namespace TARN

namespace TARN::Test
{

/// The unpredicated partial writes without a tied source among `blocks` for which no way on from the write reads a channel
/// that it keeps in a main destination before an unpredicated write of that channel ends it. A call reads every register,
/// and so does whatever a routine's caller does after it: `returnsToCaller[block]` is true for the exit block of every routine
/// but the main program. What the main program leaves at its exit is read by nothing.
std::set<const CIRInstruction*> FindWritesKeepingNothingRead(std::span<CBasicBlock* const> blocks,
                                                             const std::vector<bool>& returnsToCaller);

} // namespace TARN::Test
