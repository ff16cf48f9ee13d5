// What an OpenCL runtime puts in a kernel's cross-thread registers from LoomC on, as the model plays the runtime: first the
// group's header, which the record's payload buffer opens with, then the addresses of the kernel's buffers, packed eight
// dwords to a register in the order of their declarations (raw views, raw resources, constant buffers, the address windows,
// the shared-memory variables), no address split between two registers. The model reaches no memory by address, so each
// address is a value that it does not know: a kernel whose run it steers stops on the model in place of running on a guess.
//
//     SOpenCLConstants constants;
//     if (std::string refusal = LayOutOpenCLConstants(*run.shader, record.constantLength, constants); !refusal.empty())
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
    std::vector<std::pair<uint32_t, uint32_t>> addressDwords;
};

/// Lays out the cross-thread registers of the kernel, which the record counts as `constantLength`. Empty, or what the model
/// does not deliver: constant registers, or more registers than the record counts.
std::string LayOutOpenCLConstants(const CShader& shader, uint32_t constantLength, SOpenCLConstants& constants);

/// Writes the group's header (one register of the payload buffer) into register `first` of the thread, and marks the
/// addresses behind it unknown.
void DeliverOpenCLConstants(const SOpenCLConstants& constants, std::span<const uint8_t> header, uint32_t first,
                            CModelThread& thread);

} // namespace TARN
