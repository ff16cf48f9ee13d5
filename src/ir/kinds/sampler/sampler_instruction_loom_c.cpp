// What LoomC adds to the sampler: the filter functions, which work on a block of texels for the whole thread, and the flush.
#include "ir/kinds/sampler/sampler_generations.h"
#include "ir/kinds/sampler/sampler_lowering.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

struct SFilterFunction
{
    IR_OPCODE opcode;
    uint8_t sources;
    uint8_t channels;       ///< the size of the result, in parameters
    uint8_t responseLength; ///< 0 for the whole result
    uint8_t function;
    uint8_t blockSize;
    uint8_t kernelSize;
    /// Where the response packs two results into each dword: the word that is wanted.
    std::optional<uint8_t> resultWord = {};
};

// clang-format off
constexpr SFilterFunction g_cFilterFunctions[] = {
    // opcode                   sources channels response function block kernel word
    {SAMPLER_FUNC_A_TO_MEMORY,  2,      4,       4,       1,       0,    0},
    {SAMPLER_FUNC_A_ROW,        2,      2,       1,       1,       2,    0},
    {SAMPLER_FUNC_A_BLOCK,      2,      8,       4,       1,       0,    0},
    {SAMPLER_FUNC_C_TO_MEMORY,  2,      8,       0,       3,       0,    0},
    {SAMPLER_FUNC_C_LOW_ROW,    2,      2,       1,       3,       2,    2,     0},
    {SAMPLER_FUNC_C_LOW_BLOCK,  2,      8,       4,       3,       0,    2,     0},
    {SAMPLER_FUNC_C_HIGH_ROW,   2,      2,       1,       3,       2,    1,     1},
    {SAMPLER_FUNC_C_HIGH_BLOCK, 2,      8,       4,       3,       0,    1,     1},
    {SAMPLER_FUNC_E,            2,      1,       0,       5,       0,    0},
    {SAMPLER_FUNC_D,            2,      1,       0,       4,       0,    0},
    {SAMPLER_FUNC_B,            2,      1,       0,       2,       2,    0},
    {SAMPLER_FUNC_G,            3,      4,       0,       7,       2,    0},
    {SAMPLER_FUNC_F,            4,      2,       0,       6,       2,    0},
    {SAMPLER_FUNC_F_ALT,        4,      2,       0,       6,       2,    0},
};
// clang-format on

/// The function whose kernel size is 1 from LoomD on.
constexpr uint32_t g_cResizedFunction = 1;

// The header: only the second channel comes back, on request as packed words.
constexpr uint32_t g_cFunctionControl = PackSamplerControlWord({.disabledChannels = 0b1101});
constexpr uint32_t g_cPackedResponse = SAMPLER_CONTROL_FIELD::RESPONSE_FORMAT.Place(2);
constexpr uint32_t g_cHeaderGroupDword = 5;
constexpr uint32_t g_cGroupMask = 0x3FFFF;

// The dwords of the parameter register.
constexpr uint32_t g_cExtraDword = 0, g_cUDword = 2, g_cVDword = 3, g_cFunctionDword = 7;

constexpr uint32_t g_cSelectionBits = 22;
/// A function's sampler state takes the room of this many ordinary ones.
constexpr uint32_t g_cStatesPerFunction = 4;

const SFilterFunction* FindFilterFunction(IR_OPCODE opcode)
{
    const auto* found = std::ranges::find(g_cFilterFunctions, opcode, &SFilterFunction::opcode);
    return found != std::end(g_cFilterFunctions) ? found : nullptr;
}

uint32_t ReverseSelection(uint32_t selection)
{
    uint32_t reversed = 0;
    for (uint32_t bit = 0; bit < g_cSelectionBits; ++bit)
        reversed |= (selection >> bit & 1) << (g_cSelectionBits - 1 - bit);
    return reversed;
}

ErrorCode EmitFunctionParameters(const CLowering& lower, const SFilterFunction& filter, const CNativeOperand& parameters)
{
    const CNativeEmitter single = lower.Single();
    const auto value = [&](uint32_t index) {
        const SIROperand& source = lower.Instruction().Source(index);
        return source.IsImmediate() ? Imm(source.Immediate()) : lower.Plain(source);
    };
    const CNativeOperand extra = parameters.UD(g_cExtraDword);

    TARN_TRY(lower.Emit().NoMask().Mov(parameters, Imm(0u)));
    if (filter.sources == 4)
    {
        TARN_TRY(single.Mov(extra, value(3)));
        TARN_TRY(single.Shl(extra, extra, Imm(4u)));
        TARN_TRY(single.Or(extra, extra, value(2)));
    }
    else if (filter.sources == 3)
        TARN_TRY(single.Mov(extra, value(2)));
    TARN_TRY(single.Mov(parameters.UD(g_cUDword), value(0)));
    return single.Mov(parameters.UD(g_cVDword), value(1));
}

/// Gives each of the two bytes of the wanted word a dword. From the last register down, so that nothing unread is overwritten.
ErrorCode EmitUnpackResponse(const CLowering& lower, uint32_t length, uint32_t word)
{
    const CNativeEmitter emit = lower.Emit().NoMask();
    const CNativeOperand response = lower.DestinationBase(0), shifted = lower.DestinationBase(2);
    for (uint32_t row = length; row-- != 0;)
    {
        TARN_TRY(emit.Shr(shifted, response + row, Imm(8u)));
        TARN_TRY(emit.Mov((response + 2 * row).UW(0).Stride(4), (response + row).UW(word).Stride(2)));
        TARN_TRY(emit.Mov((response + 2 * row).UW(2).Stride(4), shifted.UW(word).Stride(2)));
    }
    return ErrorCode::Ok();
}

ErrorCode EmitFlush(const CLowering& lower)
{
    const CNativeOperand response = lower.DestinationBase(0);
    TARN_TRY(lower.Lanes(16).NoMask().Send(
        SHARED_FUNCTION::SAMPLER, response.UW(), lower.SourceBase(0),
        PackSamplerMessage(lower.Kernel(), {1, 1, true}, SAMPLER_MODE::BLOCK, SAMPLER_MESSAGE::FLUSH, 0, 0)));
    // What follows waits for this move, and so for the flush.
    return lower.Emit().NoMask().Mov(response, response);
}

} // namespace

ErrorCode CIRSamplerInstructionLoomC::Initialize(uint32_t registerCount)
{
    if (Opcode() == SAMPLER_FLUSH)
        return AllocateOperands({.sources = 1, .destinations = 1}, 1);
    const SFilterFunction* filter = FindFilterFunction(Opcode());
    if (!filter)
        return CIRSamplerInstructionLoomA::Initialize(registerCount);

    SetOpaqueLayout(filter->sources, 1);
    const uint32_t scratchRegisters = !filter->resultWord ? 0 : filter->responseLength == 1 ? 1 : 2;
    return InitMessageOperands(registerCount, filter->channels, scratchRegisters);
}

bool CIRSamplerInstructionLoomC::IsExtendedSamplerOpcode() const
{
    return FindFilterFunction(Opcode()) != nullptr;
}

bool CIRSamplerInstructionLoomC::HasSameAttributes(const CIRInstruction& other) const
{
    return m_functionSelection == static_cast<const CIRSamplerInstructionLoomC&>(other).m_functionSelection &&
           CIRSamplerInstruction::HasSameAttributes(other);
}

bool CIRSamplerInstructionLoomC::SkipsDisabledChannels(const SHardwareWorkarounds& workarounds) const
{
    return !workarounds.Has(WORKAROUND::NO_SAMPLER_CHANNEL_DISABLE);
}

uint32_t CIRSamplerInstructionLoomC::AdjustResponseLength(const CNativeKernel& kernel, uint32_t length) const
{
    return SkipsDisabledChannels(kernel.GetWorkarounds()) ? WithoutDisabledChannels(length) : length;
}

SSamplerControl CIRSamplerInstructionLoomC::GetForwardingHeaderControl(const CNativeKernel& kernel) const
{
    SSamplerControl control = GetHeaderControl();
    control.renderTarget = m_noResponse ? kernel.GetPixelBindingIndex(0) : 0;
    return control;
}

uint32_t CIRSamplerInstructionLoomCAlt::GetHeaderOffsetsWord(const CNativeKernel& kernel) const
{
    return PackSamplerControlWord(GetForwardingHeaderControl(kernel));
}

ErrorCode CIRSamplerInstructionLoomC::EmitNative(CNativeKernel& kernel) const
{
    TARN_REQUIRE(HasMessageHeader() || !NeedsMessageHeader());
    const CMessageLowering lower(*this, kernel);
    if (IsExtendedSamplerOpcode())
        return EmitFunctionMessage(lower);
    return Opcode() == SAMPLER_FLUSH ? EmitFlush(lower) : CIRSamplerInstructionLoomA::EmitNative(kernel);
}

ErrorCode CIRSamplerInstructionLoomC::EmitFunctionMessage(const CMessageLowering& lower) const
{
    const SFilterFunction& filter = *FindFilterFunction(Opcode());
    const CNativeKernel& kernel = lower.Kernel();
    const SIROperand& headerSource = Source(GetHeaderSourceIndex());
    TARN_REQUIRE(headerSource.IsPresent() && !headerSource.IsScalar() && !HasIndirectDescriptor());

    const CNativeEmitter single = lower.Single();
    const CNativeOperand header = lower.DestinationBase(PAYLOAD), parameters = header + 1;
    TARN_TRY(lower.Emit().NoMask().Mov(header, lower.Plain(headerSource)));
    TARN_TRY(
        single.Mov(header.UD(g_cSamplerControlDword), Imm(g_cFunctionControl | (filter.resultWord ? g_cPackedResponse : 0))));
    TARN_TRY(EmitFunctionParameters(lower, filter, parameters));

    const bool isResized = filter.function == g_cResizedFunction && kernel.GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_D;
    const uint32_t functionWord = kernel.Descriptors().PackSamplerHeaderWord(
        filter.function, true, filter.blockSize, isResized ? 1 : filter.kernelSize, ReverseSelection(m_functionSelection));
    const CNativeOperand function = parameters.UD(g_cFunctionDword);
    TARN_TRY(single.And(function, lower.Base(headerSource).UD(g_cHeaderGroupDword), Imm(g_cGroupMask)));
    TARN_TRY(single.Or(function, function, Imm(functionWord)));

    SResolvedBinding binding;
    TARN_TRY(ResolveSurface(kernel, binding));
    const uint32_t responseLength = filter.responseLength != 0 ? filter.responseLength : Destination(0).RegisterCount();
    const SMessageDescriptor descriptor =
        PackSamplerMessage(kernel, {Destination(PAYLOAD).RegisterCount(), responseLength, true}, SAMPLER_MODE::BLOCK,
                           SAMPLER_MESSAGE::SAMPLE_COUNT, GetSamplerIndex() * g_cStatesPerFunction, binding.index);
    TARN_TRY(lower.Lanes().NoMask().Send(SHARED_FUNCTION::SAMPLER, lower.DestinationBase(0).UW(), header, descriptor));
    return filter.resultWord ? EmitUnpackResponse(lower, responseLength, *filter.resultWord) : ErrorCode::Ok();
}

} // namespace TARN
