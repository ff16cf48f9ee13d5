// The flow-control words that the kernel makes or recognises on its own.
#pragma once

#include "native/compaction/branch_format.h"
#include "native/kernel/native_kernel.h"

namespace TARN
{

/// With the kernel's limits for distances.
CBranchFormat GetBranchFormat(const CNativeKernel& kernel);

/// Starts an unmasked scalar instruction that reads and writes the instruction pointer.
CNativeEncoder BeginInstructionPointerUpdate(const CNativeKernel& kernel, NATIVE_OPCODE opcode);

/// An add to the instruction pointer, which reaches any distance. Until it is resolved its immediate is a label id.
SNativeWord MakeLongJump(const CNativeKernel& kernel, uint32_t labelId);
bool IsUnresolvedLongJump(const CNativeKernel& kernel, const SNativeWord& word);
ErrorCode ResolveLongJump(const CNativeKernel& kernel, SNativeWord& word, uint32_t offset);

SNativeWord MakeNop(const CNativeKernel& kernel);

/// For a converging branch whose distance is in a general register: the index of the move that loads it, if the last write of
/// the register is the move of an immediate.
std::optional<uint32_t> FindDistanceMove(const CNativeKernel& kernel, std::span<const SNativeWord> code, uint32_t branchIndex);
/// The distance of such a move, in bytes from the branch.
uint32_t ReadMovedDistance(const CNativeKernel& kernel, const SNativeWord& move);
ErrorCode WriteMovedDistance(const CNativeKernel& kernel, SNativeWord& move, uint32_t bytes);

} // namespace TARN
