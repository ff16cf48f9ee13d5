// What the output records of all stages begin with.
//
// The library allocates every output record zero-filled. The client owns it, with all that it points to, until it gives it
// back to the delete function of the same stage and generation.
#pragma once

#include <cstdint>

namespace TARN
{

class CLinkageTable;

/// The number of input registers that an output record can describe.
inline constexpr uint32_t g_cReportedInputCount = 32;

/// One step of the hardware's gathering of constants from buffers into push registers.
struct SGatherConstantEntry
{
    uint16_t buffer : 4;
    uint16_t channelMask : 4;
    uint16_t offset : 8; ///< in 16-byte constants
};

struct SGatherConstantTable
{
    SGatherConstantEntry* entries;
    uint32_t entryCount; ///< always even
    uint16_t bufferMask;
    uint16_t reserved;
    uint32_t registerCount; ///< 32-byte registers that the gathered data fills
};

/// Says whether a typed view has to be bound a second time, with a format that the hardware can read.
struct STypedUAVFormat
{
    uint8_t isReplaced;
    uint8_t isWideFormat; ///< the original is one of the three widest replaced formats
    uint16_t reserved;
    uint32_t replacementFormat;
    uint32_t extraSlot;
};

struct SCompilerOutputCommon
{
    uint32_t* immediateConstants;    ///< 16-byte aligned; null without any
    uint32_t immediateConstantBytes; ///< a multiple of 16
    uint32_t interfaceSlotBytes;     ///< size of the interface call buffer
    CLinkageTable* linkageTable;     ///< null unless the shader declares function tables
    uint32_t reservedAfterLinkage;
    SGatherConstantTable gather;
    uint32_t constantBufferMask;
    uint32_t typedUAVFormatCount;
    STypedUAVFormat* typedUAVFormats; ///< indexed by view
    uint32_t reservedAfterFormats[3];
    void* instrumentationBuffers[3]; ///< one for each kernel of the stage
    uint32_t instrumentationBufferSizes[3];
    uint8_t kernelFlag; ///< what branch resolution reported of the kernel
    uint8_t reservedAfterKernelFlag[3];
    uint32_t greenGatherResources[4];    ///< bit per resource that nothing but gathers of channel y use
    uint32_t compareSampledResources[4]; ///< bit per resource that a comparison samples or gathers
    uint32_t accessesViews;              ///< declares a view or is instrumented
    uint8_t packsInputChannels;          ///< the channel masks below decide which input channels are delivered
    uint8_t reservedAfterPacking[3];
    uint32_t inputChannelMasks[g_cReportedInputCount];       ///< word k: channels read of the k-th declared input
    uint32_t secondInputChannelMasks[g_cReportedInputCount]; ///< word k: channels used of the k-th declared input
    uint32_t inputRegisterMask;
    uint32_t sampleIndexMask;
    uint8_t usesExtendedSamplerRange;
    uint8_t reservedAfterSamplerRange[7];
    uint32_t kernelInfo[2]; ///< low and high half of the mask that code generation collects
    uint32_t reservedAfterKernelInfo;
    uint32_t outputWord;
    uint8_t outputFlag;
    uint8_t reservedAtEnd[7];
};

/// Machine code, 16-byte aligned and followed by the padding that the instruction prefetcher may read.
struct SKernelCopy
{
    void* code;
    uint32_t size; ///< in bytes, padding included
};

} // namespace TARN
