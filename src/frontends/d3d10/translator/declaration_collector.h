// Gathers the declarations of one file of stage registers. A program declares a register piece by piece; the shader object gets
// it once for each usage, just before the next instruction.
#pragma once

#include "support/status.h"

#include <tarn/il_usage.h>
#include <tarn/shader_channel.h>
#include <tarn/shader_enums.h>

#include <bit>
#include <utility>

namespace TARN
{

class CD3D10DeclarationCollector
{
public:
    static constexpr uint32_t g_cRegisterCount = 32;

    /// The channels of one register that have the same usage.
    struct SGroup
    {
        uint32_t number;
        SHADER_USAGE usage;
        SHADER_MASK mask;
        SHADER_INTERPOLATION_MODE interpolation;
    };

    /// The interpolation mode given last holds for the whole register.
    ErrorCode DeclareChannels(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask,
                              SHADER_INTERPOLATION_MODE interpolation = SHADER_INTERPOLATION_MODE::LINEAR)
    {
        TARN_REQUIRE(number < g_cRegisterCount);
        SRegister& entry = m_registers[number];
        entry.mask |= mask;
        entry.interpolation = interpolation;
        for (const SHADER_CHANNEL channel : ChannelsOf(mask))
            entry.usages[ChannelIndex(channel)] = usage;
        m_pendingRegisters |= 1u << number;
        return ErrorCode::Ok();
    }

    /// Hands each group to `declare`, ordered by register and first channel, and forgets it.
    template <class Declare>
    void Flush(Declare declare)
    {
        for (; m_pendingRegisters != 0; m_pendingRegisters &= m_pendingRegisters - 1)
        {
            const auto number = static_cast<uint32_t>(std::countr_zero(m_pendingRegisters));
            SRegister& entry = m_registers[number];
            while (entry.mask != SHADER_MASK::NONE)
            {
                SGroup group = {number, entry.UsageOf(*ChannelsOf(entry.mask)), SHADER_MASK::NONE, entry.interpolation};
                for (const SHADER_CHANNEL channel : ChannelsOf(entry.mask))
                {
                    if (entry.UsageOf(channel) == group.usage)
                        group.mask |= ChannelMask(channel);
                }
                entry.mask &= ~group.mask;
                declare(std::as_const(group));
            }
        }
    }

private:
    struct SRegister
    {
        SHADER_USAGE UsageOf(SHADER_CHANNEL channel) const { return usages[ChannelIndex(channel)]; }

        SHADER_MASK mask = SHADER_MASK::NONE;
        SHADER_USAGE usages[g_cChannelCount] = {};
        SHADER_INTERPOLATION_MODE interpolation = SHADER_INTERPOLATION_MODE::LINEAR;
    };

    SRegister m_registers[g_cRegisterCount];
    uint32_t m_pendingRegisters = 0; ///< a bit for each
};

} // namespace TARN
