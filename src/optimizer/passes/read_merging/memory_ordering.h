// Which instructions memory reads and writes may not be moved over.
#pragma once

namespace TARN
{

class CIRInstruction;

/// Whether the instruction may change memory, order the thread's accesses against other threads' or leave the thread:
/// writes, atomics and other side effects, barriers, scratch, surface and block messages, calls and flow control.
bool OrdersMemory(const CIRInstruction& instruction);

} // namespace TARN
