// What a Direct3D 12 register layout adds to a thread's payload where the generation takes the client's data inline (LoomB
// and LoomC): after the pushed constants, in the order in which the stage drivers reserve them, the root constants, the
// root descriptors, the addresses of the sampler tables and the descriptor of the immediate constants, then the pixel
// stage's sample positions and centroid coverage. The model plays the client: the root constants are the first values of
// the constant buffers that they stand for, and every address points where the model's units find what the check binds.
//
//     SClientPayload client;
//     if (std::string refusal = LayOutClientPayload(run, next, client); !refusal.empty())
//         return refusal;
//     ...
//     DeliverClientPayload(client, thread);
//     BindClientAddresses(run, sampler, dataPort);
#pragma once

#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/data_port/data_port_unit.h"
#include "tests/support/model/messages/sampler_unit.h"

#include <optional>
#include <string>
#include <vector>

namespace TARN
{

/// One dword of the client's data in the payload.
struct SClientDword
{
    uint32_t reg = 0;
    uint32_t element = 0;
    uint32_t value = 0;
};

struct SClientPayload
{
    std::vector<SClientDword> dwords;
    /// The registers that the client's data takes, and the register after them.
    uint32_t registers = 0;
    uint32_t end = 0;
    /// The pixel stage's regions of one register each, where the layout has them: the table of sample positions and the
    /// centroid coverage word. The client pushes in them what the hardware delivers in the words of the same names where
    /// nothing is pushed, so that whoever writes the pixel payload fills them alike.
    std::optional<uint32_t> samplePositions;
    std::optional<uint32_t> centroidCoverage;
};

/// Whether the run's register layout has the compile take the client's data in the payload.
bool PushesClientData(const Test::SMachineRun& run);

/// Lays out the client's data from register `next` on and moves `next` past it, each item in whole registers of eight dwords,
/// as every thread that the model runs takes it. Empty, or the part of it that the model does not deliver. A run without
/// such a layout takes nothing. The pixel stage's regions are only placed: their words are the caller's to write.
std::string LayOutClientPayload(const Test::SMachineRun& run, uint32_t& next, SClientPayload& payload);

/// Writes the client's data into the thread's payload.
void DeliverClientPayload(const SClientPayload& payload, CModelThread& thread);

/// Puts the sampler states and the buffers that the client's data points at where its addresses say. A run without such a
/// layout places nothing.
void BindClientAddresses(const Test::SMachineRun& run, CSamplerUnit& sampler, CDataPortUnit& dataPort);

} // namespace TARN
