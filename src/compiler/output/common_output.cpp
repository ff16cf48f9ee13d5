/*
 * Builds the part of a compile result that the stages share: it derives masks and counts from the
 * shader and its driver, and copies constants and kernel code into aligned blocks that the record
 * owns. FillCompileOutput runs once the driver exists; kernel code and diagnostics have separate
 * copy functions, which a stage calls while it fills its own fields. A failing step returns at
 * once and leaves the record partly filled, but the compile entry has already stored it in the
 * client's pointer, so it can still be deleted.
 */
#include "compiler/output/common_output.h"

#include "compiler/shader/stages/stage_declarations.h"
#include "il/linkage_decl.h"
#include "native/kernel/native_kernel.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>
#include <cstring>

namespace TARN
{
namespace
{

// Serves both as the address alignment of the copies and as the step to which immediate constants
// and kernel parts are padded.
constexpr uint32_t g_cCopyAlignment = 16;

// Turns the masks around: they hold one word per channel with a bit per register, and the result
// has a bit per channel for one register. For register 2, the words 0b100, 0, 0b110, 0 give
// 0b0101.
uint32_t ChannelsOfRegister(const ComponentMasks& masks, uint32_t number)
{
    uint32_t channels = 0;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        channels |= (masks[channel] >> number & 1) << channel;
    return channels;
}

void FillInputChannelMasks(const CShader& shader, const CShaderCompileDriver& driver, SCompilerOutputCommon& record)
{
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const bool isPacked = shader.GetOptions().IsOn(OPTION::PACK_INPUT_CHANNELS);
    uint32_t position = 0;
    // Channel masks are stored densely by position, while inputRegisterMask keeps the register
    // numbers: inputs 0 and 3 fill positions 0 and 1 but set bits 0 and 3. The walk ends at the
    // first number beyond the reported range, so numbers have to come in ascending order for none
    // to be missed.
    for (const uint32_t number : DeclaredNumbers(inputs))
    {
        if (number >= g_cReportedInputCount)
            break;
        // The hardware takes the edge flag from a whole register, which no instruction reads.
        const bool isWhole = !isPacked || ChannelsWithUsage(*inputs, number, SHADER_USAGE::EDGE_FLAG) != SHADER_MASK::NONE;
        record.inputChannelMasks[position] =
            isWhole ? MaskBits(SHADER_MASK::XYZW) : ChannelsOfRegister(driver.GetComponentMasks(), number);
        record.secondInputChannelMasks[position] = ChannelsOfRegister(driver.GetSecondComponentMasks(), number);
        record.inputRegisterMask |= 1u << number;
        ++position;
    }
}

void FillResourceMasks(const CShader& shader, SCompilerOutputCommon& record)
{
    const SShaderProgramData& program = shader.GetProgramData();
    for (size_t word = 0; word < std::size(record.greenGatherResources); ++word)
    {
        // A resource that is marked in both masks is dropped: 0b0110 with 0b0100 taken out reports
        // 0b0010.
        if (shader.Has(WORKAROUND::REPORT_GREEN_GATHER_RESOURCES))
            record.greenGatherResources[word] =
                program.greenGatherResources.words[word] & ~program.nonGatherResources.words[word];
        if (shader.Has(WORKAROUND::REPORT_COMPARE_SAMPLED_RESOURCES))
            record.compareSampledResources[word] = program.compareSampledResources.words[word];
    }
}

/// The driver binds the buffers of the binding-table entries that the mask names. Up to model 5.0 a buffer's number is its
/// register; from 5.1 on the program numbers its ranges, and a range in use names each of its registers.
uint32_t GetBoundConstantBufferMask(const CShader& shader)
{
    constexpr uint32_t maskBits = 32;
    const uint32_t mask = shader.GetProgramData().constantBufferMask;
    if (shader.GetVersion() < SHADER_VERSION_TYPE::VERSION_5)
        return mask;
    const CShaderConstantBufferDecl* ranges = shader.GetConstantBufferDeclarations();
    const bool hasImmediates = shader.GetImmediateConstantCount() != 0;
    uint32_t bound = 0;
    for (uint32_t number = 0; number < maskBits; ++number)
    {
        if (!(mask & WrappedBit(number)))
            continue;
        // The immediate constants keep their slot, where the driver binds them.
        if (!IsDeclaredIn(ranges, number) || (hasImmediates && number == shader.GetImmediateConstantBufferSlot()))
        {
            bound |= WrappedBit(number);
            continue;
        }
        const uint32_t lower = ranges->GetLBound(number);
        const uint32_t upper = ranges->GetUBound(number);
        // The second condition stops after 32 registers. Without it, a range whose upper bound is
        // the largest uint32_t would never end, because reg wraps to 0. A range from 4 to 6 marks
        // 4, 5 and 6.
        for (uint32_t reg = lower; reg <= upper && reg - lower < maskBits; ++reg)
            bound |= WrappedBit(reg);
    }
    return bound;
}

ErrorCode CopyImmediateConstants(const CShader& shader, SCompilerOutputCommon& record)
{
    const uint32_t size = shader.GetImmediateConstantBytes();
    // Without constants the pointer and the size keep their values, and no empty allocation can be
    // mistaken for a lack of memory. Otherwise 20 bytes, for example, end up in a block of 32.
    if (size == 0)
        return ErrorCode::Ok();
    record.immediateConstantBytes = RoundUp(size, g_cCopyAlignment);
    record.immediateConstants = static_cast<uint32_t*>(
        CopyAligned(shader.GetProgramData().immediateConstants.Data(), size, record.immediateConstantBytes));
    return ErrorCode::Allocated(record.immediateConstants != nullptr);
}

ErrorCode CopyKernelBytes(CChunkBuffer& buffer, uint32_t offset, uint32_t size, uint32_t paddedSize, SKernelCopy& copy)
{
    const uint8_t* code = buffer.GetContiguousData();
    // The offset is tested first so that the subtraction cannot wrap. The padded size needs no
    // test, as the padding is not read from the buffer.
    TARN_REQUIRE(code && offset <= buffer.Size() && size <= buffer.Size() - offset);
    copy = {CopyAligned(code + offset, size, paddedSize), paddedSize};
    return ErrorCode::Allocated(copy.code != nullptr);
}

} // namespace

void* CopyAligned(const void* bytes, uint32_t size, uint32_t paddedSize)
{
    // Only size bytes are written below, so the zeros after them depend on AllocateAligned
    // returning cleared memory. The size must not exceed paddedSize.
    void* copy = AllocateAligned(paddedSize, g_cCopyAlignment);
    if (copy)
        std::memcpy(copy, bytes, size);
    return copy;
}

ErrorCode FillCompileOutput(const CShader& shader, const CShaderCompileDriver& driver, SCompilerOutputCommon& record)
{
    record.interfaceSlotBytes = shader.GetInterfaceSlotCount() * g_cCallBufferSlotWords * uint32_t{sizeof(uint32_t)};
    // Detaching hands the table over to the record, whose deletion releases it. A shader that
    // declares function tables but has no linkage table fails the compile.
    if (shader.GetFunctionTableDeclarations()->GetCount() != 0)
        TARN_REQUIRE((record.linkageTable = shader.GetLinkageTable().Detach()) != nullptr);
    TARN_TRY_ALLOC(shader.BuildGatherConstantTable(record.gather));
    record.constantBufferMask = GetBoundConstantBufferMask(shader);
    TARN_TRY_ALLOC(shader.CopyTypedUAVFormatTable(record.typedUAVFormatCount, record.typedUAVFormats));

    record.sampleIndexMask = shader.GetProgramData().sampleIndexMask;
    record.kernelFlag = driver.GetKernelFlag();
    record.outputWord = CShaderCompileDriver::g_cOutputWord;
    record.outputFlag = CShaderCompileDriver::g_cOutputFlag;
    // Instrumented code writes its measurements through a view.
    record.accessesViews =
        shader.GetViewDeclarations()->GetCount() != 0 || shader.GetInstrumentationMode() != INSTRUMENTATION_MODE::OFF;
    record.usesExtendedSamplerRange = shader.UsesExtendedSamplerRange();
    FillResourceMasks(shader, record);
    FillInputChannelMasks(shader, driver, record);
    return CopyImmediateConstants(shader, record);
}

void CopyKernelInfo(const CShaderCompileDriver& driver, SCompilerOutputCommon& record)
{
    // The low word comes first: 0x100000002 is stored as 2, then 1.
    record.kernelInfo[0] = static_cast<uint32_t>(driver.GetKernelInfo());
    record.kernelInfo[1] = static_cast<uint32_t>(driver.GetKernelInfo() >> 32);
}

void CopyInstrumentationBuffers(const CShaderCompileDriver& driver, SCompilerOutputCommon& record)
{
    if (const CNativeKernel* kernel = driver.GetNativeKernel())
        static_cast<void>(kernel->RunStageHook(&record));
}

ErrorCode CopyKernel(CShaderCompileDriver& driver, SKernelCopy& copy)
{
    CChunkBuffer& buffer = driver.GetKernelBuffer();
    return CopyKernelBytes(buffer, 0, buffer.Size(), buffer.Size(), copy);
}

ErrorCode CopyKernelPart(CShaderCompileDriver& driver, uint32_t offset, uint32_t size, SKernelCopy& copy)
{
    // Only size bytes have to lie inside the buffer; 40 bytes yield a copy of 48.
    return CopyKernelBytes(driver.GetKernelBuffer(), offset, size, RoundUp(size, g_cCopyAlignment), copy);
}

uint32_t CountSamplerGroups(const CShader& shader)
{
    // A partly used group counts in full: 5 samplers at 4 per group make 2 groups.
    return DivideRoundingUp(shader.GetSamplerDeclarations()->GetCount(), shader.GetTarget()->GetCapabilities().samplersPerGroup);
}

uint32_t GetReportedBlockMask(const CShaderCompileDriver& driver)
{
    return driver.GetTarget().GetRenderCoreFamily() > RENDER_CORE_FAMILY::LOOM_A ? driver.GetBindingTableBlockMask() : 0;
}

uint32_t ComputeMaxThreads(const CShaderCompileDriver& driver, SThreadLimits limits)
{
    if (driver.GetScratchSize() == 0)
        return limits.highest - 1;
    // The lower limit is applied after the division, so a large scratch size cannot push the count
    // below it or, if it is at least 1, make the subtraction wrap. With a pool of 65536 bytes,
    // 1024 bytes of scratch and limits 4 to 128 with divisor 2, 64 threads fit, 32 remain and 31
    // is reported.
    const uint32_t fitting = driver.GetTarget().GetCapabilities().stageScratchPoolBytes / driver.GetScratchSize();
    return std::max(std::min(limits.highest, fitting) / limits.divisor, limits.lowest) - 1;
}

} // namespace TARN
