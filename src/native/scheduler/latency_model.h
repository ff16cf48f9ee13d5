// How many cycles a generation needs between dependent instructions, as far as scheduling cares.
#pragma once

#include <tarn/platform.h>

#include <array>

namespace TARN
{

enum class RESOURCE_CLASS : uint8_t
{
    GENERAL,
    ACCUMULATOR,
    FLAG,
    OTHER, ///< The remaining architecture registers.
    NONE,  ///< An immediate, or no resource at all.
};

enum class DEPENDENCY_KIND : uint8_t
{
    ORDERING,
    READ_AFTER_WRITE,
    WRITE_AFTER_READ,
    WRITE_AFTER_WRITE,
};

struct SLatencyModel
{
    PLATFORM_STR platform;
    uint32_t issueCycles;                 ///< Of one pass of an instruction.
    uint32_t accumulatorChainLatency;     ///< Of an accumulator reader that depends on its own chain.
    std::array<uint32_t, 15> sendLatency; ///< By shared function.
    uint32_t defaultLatency;
    uint32_t sendResultBase; ///< With sendResultExtra, the least that any response takes.
    uint32_t sendResultExtra;
    uint32_t mathLatency;
    uint32_t slowMathLatency;
    std::array<uint32_t, 4> classLatency; ///< Of an ordinary result, by RESOURCE_CLASS.
    uint32_t readLatency;                 ///< Until a source may be overwritten.
    uint32_t sendReadLatency;             ///< Until a payload may be overwritten.
    uint32_t registerCount;
    uint32_t otherKeyCount; ///< Architecture registers, flags aside, whose tracking ends at a barrier.
    uint32_t flagKeyCount;  ///< Likewise for the 8-channel groups of the flag registers.
};

/// An unknown generation gets the figures of LoomA.
SLatencyModel InitLatencyModel(const PLATFORM_STR& platform, uint32_t generalRegisterCount);

} // namespace TARN
