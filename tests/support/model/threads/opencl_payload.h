// What an OpenCL runtime puts in a kernel's cross-thread registers from LoomC on, as the model plays the runtime: first the
// group's header, which the record's payload buffer opens with, then the addresses of the kernel's buffers, packed eight
// dwords to a register in the order of their declarations (raw views, raw resources, constant buffers, the address windows,
// the shared-memory variables), no address split between two registers. The model places no buffer at an address: each
// address is a value of its own, high above the memory that a thread reaches without a binding-table entry, so that a
// kernel that reaches a buffer through one finds nothing of it. A register that the allocator takes over after the
// addresses are read holds them in the dwords that it leaves, as on the machine.
//
//     SOpenCLConstants constants;
//     if (std::string refusal = LayOutOpenCLConstants(*run.shader, constants); !refusal.empty())
//         return refusal;
//     ...
//     DeliverOpenCLConstants(constants, header, first, thread);
#pragma once

#include "compiler/shader/shader.h"
#include "tests/support/model/execution/machine_model.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace TARN
{

struct SOpenCLConstants
{
    /// The registers that the header and the addresses take.
    uint32_t registers = 0;
    /// Each dword of an address, by register (counted from the header's) and dword.
    struct SAddressDword
    {
        uint32_t reg = 0;
        uint32_t dword = 0;
        uint32_t value = 0;
    };
    std::vector<SAddressDword> addressDwords;
};

/// Lays out the cross-thread registers of the kernel. Empty, or what the model does not deliver: constant registers.
std::string LayOutOpenCLConstants(const CShader& shader, SOpenCLConstants& constants);

/// Writes the group's header (one register of the payload buffer) into register `first` of the thread, and the addresses
/// behind it.
void DeliverOpenCLConstants(const SOpenCLConstants& constants, std::span<const uint8_t> header, uint32_t first,
                            CModelThread& thread);

} // namespace TARN
