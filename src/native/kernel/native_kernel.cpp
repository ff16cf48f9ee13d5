/*
 * Holds the state that a kernel's code is assembled against: the per-family tools, the driver's
 * buffer, the labels and the block-end lists. Initialize has to succeed first, because decoding
 * and appending use the tools that it makes. Each word then goes through AppendInstruction, which
 * adjusts it before the buffer takes a copy. Block ends are recorded as word indexes worked out
 * from the buffer's size, into the list that the current program part selects.
 */
#include "native/kernel/native_kernel.h"

#include "compiler/target/stage_binding_info.h"
#include "native/kernel/instruction_origin_recorder.h"
#include "native/kernel/kernel_program.h"
#include "support/containers/chunk_buffer.h"
#include "support/status.h"

namespace TARN
{
namespace
{

/// The channel-mask instructions, whose operand fields may hold anything.
bool IsChannelFlow(NATIVE_OPCODE opcode)
{
    using enum NATIVE_OPCODE;
    return opcode == IF || opcode == ELSE || opcode == END_IF || opcode == END_LOOP || opcode == BREAK || opcode == CONTINUE ||
           opcode == JUMP_CHANNELS || opcode == REJOIN_CHANNELS;
}

bool TouchesControlRegister(const CNativeDecoder& decoder)
{
    constexpr ARCHITECTURE_REGISTER control = ARCHITECTURE_REGISTER::CONTROL;
    // Channel flow is ruled out first, because its operand fields could look like the control
    // register by chance and bring on a needless thread switch.
    return !IsChannelFlow(decoder.GetOpcode()) &&
           (decoder.WritesArchitectureRegister(control) || decoder.ReadsArchitectureRegister(0, control) ||
            decoder.ReadsArchitectureRegister(1, control));
}

/// Channels 16 to 31 reach the upper flag subregister by their position, so the word has to name the lower one.
ErrorCode FoldFlagIntoChannelGroup(const CNativeDecoder& decoder, SNativeWord& word)
{
    // Quarter values 0 and 1 start below channel 16, so their flag number already names the right
    // subregister.
    if (decoder.GetQuarterControl() < 2)
        return ErrorCode::Ok();
    // Before LoomC this opcode has its 64-bit immediate where the flag would be.
    if (word.Opcode() == NATIVE_OPCODE::SPECIAL_MOVE && !decoder.Layout().IsAtLeast(RENDER_CORE_FAMILY::LOOM_C))
        return ErrorCode::Ok();

    const uint32_t flag = decoder.GetFlagRegister();
    // The test has to see the flag before its low bit is cleared. For a compare, flag 3 passes and
    // is stored as 2, while flag 2 is refused.
    TARN_REQUIRE(word.Opcode() != NATIVE_OPCODE::COMPARE || CNativeKernel::MapFlagSubRegister(flag) == 1);
    word.Set(decoder.GetFlagRegisterField(), flag & ~1u);
    return ErrorCode::Ok();
}

bool SendsToMemoryPort(const CNativeDecoder& decoder)
{
    if (!IsPlainSend(decoder.GetOpcode()))
        return false;
    const SHARED_FUNCTION function = decoder.GetSharedFunction();
    // The sampler port counts only from LoomD on; for earlier families a send to it leaves the
    // memory flag alone.
    return function == SHARED_FUNCTION::MEMORY_PORT || function == SHARED_FUNCTION::SURFACE_PORT ||
           (function == SHARED_FUNCTION::SAMPLER_PORT && decoder.Layout().IsAtLeast(RENDER_CORE_FAMILY::LOOM_D));
}

} // namespace

CRefPtr<CNativeKernel> CreateNativeKernel(const CTarget& target)
{
    CRefPtr<CNativeKernel> kernel = MakeRef<CNativeKernel>(target);
    // A failed allocation and a failed Initialize both come back as an empty reference, so the
    // caller can't tell them apart here.
    return kernel && kernel->Initialize().Succeeded() ? kernel : nullptr;
}

CNativeKernel::CNativeKernel(const CTarget& target, const SStageBindingInfo* bindingInfo)
    : m_target(target), m_bindingInfo(bindingInfo)
{
}

CNativeKernel::~CNativeKernel() = default;

ErrorCode CNativeKernel::Initialize()
{
    m_descriptorEncoder = CreateMessageDescriptorEncoder(GetPlatform());
    m_remapper = CreateCodeRemapper(GetPlatform());
    m_decoder = CreateNativeDecoder(GetPlatform());
    m_encoder = CreateNativeEncoder(GetPlatform());
    m_encoder3Src = CreateNative3SrcEncoder(GetPlatform());
    // The tools are values, made only for the families whose machine words are known: a missing one is a refusal of
    // the family, not a lack of memory.
    if (!(m_descriptorEncoder && m_remapper && m_decoder && m_encoder && m_encoder3Src))
        return TARN_FAIL("no machine code is known for this render core family");

    for (CBlockEndList& list : m_blockEnds)
        TARN_TRY_ALLOC(list.Initialize());
    return ErrorCode::Ok();
}

ErrorCode CNativeKernel::CreateOriginRecorder(const CKernelProgram& program)
{
    // A recorder that already exists is kept, and a program that doesn't want origins is no
    // failure.
    if (m_originRecorder || !program.WantsInstructionOrigins())
        return ErrorCode::Ok();
    m_originRecorder = CreateInstructionOriginRecorder(*this, program.GetStage());
    return ErrorCode::Allocated(m_originRecorder != nullptr);
}

ErrorCode CNativeKernel::CollectResourceWords(const CKernelProgram& program)
{
    // For other clients the array stays empty, so GetResourceWord gives g_cNoResourceWord for
    // every index.
    if (m_target.GetClient() != CLIENT::D3D10 && m_target.GetClient() != CLIENT::OPENGL)
        return ErrorCode::Ok();
    // Views without a replacement get an entry too, which keeps the array indexed by view: if only
    // the second of two is replaced, with slot 7, the entries are g_cNoResourceWord and 7.
    for (const STypedUAVFormat& format : program.GetTypedUAVFormats())
        TARN_TRY_ALLOC(m_resourceWords.Append(format.isReplaced == 1 ? format.extraSlot : g_cNoResourceWord));
    return ErrorCode::Ok();
}

void CNativeKernel::Reset()
{
    // A fresh table also starts the short ids over. Block ends are not touched here;
    // ClearBlockEnds drops those.
    m_labels = {};
    m_instructionCount = 0;
    m_lastLabelId = g_cLastProgramLabelId;
}

uint32_t CNativeKernel::GetCodeSize() const
{
    return m_buffer ? m_buffer->Size() : 0;
}

ErrorCode CNativeKernel::GetWords(std::span<SNativeWord>& words) const
{
    words = {};
    TARN_REQUIRE(m_buffer);
    // Empty code is a success with an empty span, settled before a null pointer from the buffer is
    // taken for lack of memory.
    if (m_buffer->Size() == 0)
        return ErrorCode::Ok();
    uint8_t* code = m_buffer->GetContiguousData();
    TARN_TRY_ALLOC(code);
    words = {reinterpret_cast<SNativeWord*>(code), m_buffer->Size() / g_cNativeWordSize};
    return ErrorCode::Ok();
}

ErrorCode CNativeKernel::AppendInstruction(SNativeWord& word)
{
    const CNativeDecoder decoder = Decode(word);
    if (TouchesControlRegister(decoder))
        word.Set(NATIVE_FIELD::THREAD_CONTROL, THREAD_CONTROL::SWITCH);
    // Both adjustments must come before the append, since later changes to the caller's word
    // wouldn't reach the buffer.
    TARN_TRY(FoldFlagIntoChannelGroup(decoder, word));

    TARN_REQUIRE(m_buffer);
    TARN_TRY_ALLOC(m_buffer->Append(&word, g_cNativeWordSize));
    ++m_instructionCount;
    m_usesMemoryPort |= SendsToMemoryPort(decoder);
    return ErrorCode::Ok();
}

void CNativeKernel::SetProgramPart(PROGRAM_PART part)
{
    m_programPart = part;
    switch (part)
    {
    // Without a list RecordBlockEnd does nothing, and SplitBlockEnds fails.
    case PROGRAM_PART::NONE: m_currentBlockEnds = nullptr; break;
    case PROGRAM_PART::PIXEL_SIMD16:
    case PROGRAM_PART::COMPUTE_SIMD16: m_currentBlockEnds = &m_blockEnds[1]; break;
    case PROGRAM_PART::PIXEL_SIMD32:
    case PROGRAM_PART::COMPUTE_SIMD32: m_currentBlockEnds = &m_blockEnds[2]; break;
    // The SIMD8 parts share the first list with the stages that have no width in their name.
    default: m_currentBlockEnds = &m_blockEnds[0]; break;
    }
}

void CNativeKernel::BeginProgramPart(PROGRAM_PART part)
{
    // The part has to be set first, because ClearBlockEnds empties whichever list is current.
    SetProgramPart(part);
    ClearBlockEnds();
}

void CNativeKernel::ClearBlockEnds()
{
    if (m_currentBlockEnds)
        m_currentBlockEnds->Clear();
    m_lastBlockEnd = 0;
}

ErrorCode CNativeKernel::RecordBlockEnd()
{
    // With less than one word of code, the subtraction below would wrap around.
    if (!m_currentBlockEnds || GetCodeSize() < g_cNativeWordSize)
        return ErrorCode::Ok();

    // The remembered index may be that of an earlier variant, so the list has to agree that this is a repeat.
    const uint32_t lastWord = GetCodeSize() / g_cNativeWordSize - 1;
    const std::span<const uint32_t> ends = m_currentBlockEnds->Ends();
    // If 9 was remembered from another list and this one ends at 4, word 9 is still appended; if
    // this one ends at 9, it is skipped. Word 0 is appended every time, as 0 is also the
    // remembered index after a clear.
    if (lastWord == 0 || lastWord != m_lastBlockEnd || ends.empty() || ends.back() < lastWord)
        TARN_TRY_ALLOC(m_currentBlockEnds->Append(lastWord));
    m_lastBlockEnd = lastWord;
    return ErrorCode::Ok();
}

ErrorCode CNativeKernel::SplitBlockEnds(uint32_t byteOffset, uint32_t count)
{
    TARN_REQUIRE(m_currentBlockEnds);
    // The list counts in words, so the byte offset is divided down first.
    return ErrorCode::Allocated(m_currentBlockEnds->Split(byteOffset / g_cNativeWordSize, count));
}

const SStageBindingInfo& CNativeKernel::GetBindingInfo() const
{
    // Being static, the empty record outlives the call, so the returned reference stays valid for
    // a kernel without binding information.
    static constexpr SStageBindingInfo none;
    return m_bindingInfo ? *m_bindingInfo : none;
}

uint32_t CNativeKernel::GetBindingTableSize() const
{
    return GetBindingInfo().GetSharedMemoryIndex();
}

uint32_t CNativeKernel::HasBindingLayout() const
{
    return GetBindingInfo().HasStageLayout() ? GetBindingInfo().stageLayout.privateMemoryIndex : 0;
}

uint32_t CNativeKernel::GetBindingIndex(IL_REGISTER_TYPE type, uint32_t number) const
{
    const SBindingDescriptor binding = GetBindingInfo().BuildOperandDescriptor(SRegisterReference::Of(type, number));
    if (!binding.IsValid())
        return GetBindingInfo().GetNullRenderTargetIndex();
    // A binding outside the table gives its register index instead of a table index.
    return binding.kind == BINDING_KIND::TABLE_ENTRY ? binding.tableIndex : binding.location.registerIndex;
}

ErrorCode CNativeKernel::RunStageHook(SCompilerOutputCommon* output) const
{
    return m_originRecorder && output ? m_originRecorder->FillOutputRecord(*output) : ErrorCode::Ok();
}

} // namespace TARN
