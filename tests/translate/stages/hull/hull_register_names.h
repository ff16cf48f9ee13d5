// The names under which the hull tests print the registers of a hull register map: each register that the phases read or
// write for a fixed purpose, so that a block reads as the rows that the phases are written to emit.
#pragma once

#include "regalloc/simd_maps/simd_hull_register_map.h"
#include "regalloc/simd_maps/simd_hull_register_map_loom_d.h"

#include <cstdint>
#include <map>
#include <string>

namespace TARN::Test
{

/// The payload header h, its saved copy saved, the copy of its element 1 src, the output handle handle, the output control
/// point id id, the phase's instance inst, the per-slot offsets offs, the loop flag loop, the message rows mK, the header
/// rows' components hdrK.c, the patch-header payload register hp, the pushed input register of pair K inK (of element K on
/// LoomD, eK.c), the primitive id prim and its payload register pid, the temporaries tN.c, the outputs oN.c, the staged
/// destination registers dN.c, the flag register flag, the fence and barrier registers fence and bar, and fixK, the fixed
/// registers that a message's payload is assembled in (which some instructions also take as scratch). Numbering a register that
/// the block never used changes nothing in its text.
inline std::map<uint32_t, std::string> NameHullRegisters(CSimdRegisterMapHull& map, CSimdRegisterMapHullLoomD* loomD = nullptr)
{
    std::map<uint32_t, std::string> names;
    const auto name = [&](uint32_t number, const std::string& given) {
        if (number != 0 && number != REGISTER_UNASSIGNED)
            names.emplace(number, given);
    };
    name(map.GetPayloadHeaderRegister(), "h");
    name(map.GetSavedHeaderRegister(), "saved");
    name(map.GetCopySourceRegister(), "src");
    // Each phase has its own: the control points' handle, and the patch's, from the low word of the header's element 0.
    name(map.GetOutputHandleRegister(), "handle");
    name(map.GetPatchHandleRegister(), "handle");
    name(map.GetOutputControlPointIdRegister(), "id");
    name(map.GetPhaseInstanceRegister(), "inst");
    name(map.GetSlotOffsetRegister(), "offs");
    name(map.GetLoopFlagRegister(), "loop");
    name(map.GetPatchHeaderPayloadRegister(), "hp");
    name(map.GetFile10Register(), "prim");
    if (loomD)
        name(loomD->GetPrimitiveIdPayloadRegister(), "pid");
    name(map.GetFlagRegister(0, 0), "flag");
    name(map.GetFenceRegister(), "fence");
    name(map.GetBarrierRegister(), "bar");
    for (uint32_t slot = 0; slot < 2; ++slot)
        name(map.GetSlotRegister(slot), "fix" + std::to_string(slot));
    for (uint32_t row = 0; row < CSimdRegisterMapHull::MESSAGE_ROWS; ++row)
        name(map.GetMessageRowRegister(row), "m" + std::to_string(row));
    const char* const channels = "xyzw";
    for (uint32_t pair = 0; pair < map.GetPushedInputCount(); ++pair)
    {
        if (!loomD)
        {
            name(map.GetPushedInputRegister(pair), "in" + std::to_string(pair));
            continue;
        }
        for (uint32_t channel = 0; channel < 4; ++channel)
            name(map.GetFile2ElementRegisterClamped(pair, channel, 0, 0), "e" + std::to_string(pair) + "." + channels[channel]);
    }
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        const std::string c = std::string(".") + channels[channel];
        for (uint32_t row = 0; row < 2; ++row)
            name(map.GetHeaderRowRegister(row, channel), "hdr" + std::to_string(row) + c);
        for (uint32_t element = 0; element < 4; ++element)
        {
            const std::string number = std::to_string(element);
            name(map.GetFile1ElementRegister(element, channel, 0), "t" + number + c);
            name(map.GetThirdTableElementRegister(element, channel, 0, 0), "o" + number + c);
        }
        for (uint32_t destination = 0; destination < 8; ++destination)
            name(map.GetDestinationChannelRegister(destination, channel, 0), "d" + std::to_string(destination) + c);
    }
    return names;
}

} // namespace TARN::Test
