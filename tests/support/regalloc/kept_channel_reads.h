// Which partial writes of a program keep a channel that the program reads afterwards, found for the allocation check on its
// own terms: one search forward from each write and each channel that it keeps, slow and plain, so that it shares no rule
// with the allocator that it judges.
#pragma once

#include "ir/instruction.h"

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace TARN
{
class CBasicBlock;
} // namespace TARN

namespace TARN::Test
{

/// What the search finds of the unpredicated writes of some channels of a main destination among `blocks` that keep the
/// old value of their own registers: those without a tied source, and those whose tied sources name their own registers.
struct SKeptChannelReads
{
    /// Those for which no way on from the write reads a channel that it keeps in a main destination before an unpredicated
    /// write of that channel ends it.
    std::set<const CIRInstruction*> writesOnly;
    /// The others, each with the first kept channel found read and what reads it.
    std::map<const CIRInstruction*, std::string> reads;
};

/// Searches from every such write and every channel that it keeps. A call reads every register, and so does whatever a
/// routine's caller does after it: `returnsToCaller[block]` is true for the exit block of every routine but the main program.
/// What the main program leaves at its exit is read by nothing.
SKeptChannelReads FindKeptChannelReads(std::span<CBasicBlock* const> blocks, const std::vector<bool>& returnsToCaller);

} // namespace TARN::Test
