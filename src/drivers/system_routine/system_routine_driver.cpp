// The system-routine driver family: the factory, the tables of saved registers, and the building and joining of the parts.
#include "drivers/system_routine/system_routine_driver.h"

#include "compiler/target/precompiled_system_routine.h"
#include "compiler/target/target.h"
#include "drivers/kernel_finishing.h"
#include "platform/platform.h"
#include "support/containers/array.h"
#include "support/status.h"
#include "translate/initialized_object.h"

#include <array>

namespace TARN
{
namespace
{

using enum ARCHITECTURE_REGISTER;
using enum NATIVE_TYPE;

// Rows that share a group offset are staged together in r2 to r5, and the last of them sets
// `closesGroup`, so order matters. The offsets follow from 32-byte staging registers: the group at
// 0x1000 fills r2 and r3, 0x40 bytes, so the next starts at 0x1040; that one fills r2 to r5, 0x80
// bytes, and the next starts at 0x10C0. The last ends at 0x1140, which is `g_cThreadSaveSize`.
constexpr SSavedArchitectureRegister g_cNarrowTable[] = {
    {ADDRESS, 0, 0, UD, 2, 0, 4, 0x1000, false},     {FLAG, 0, 0, UD, 3, 0, 1, 0x1000, false},
    {FLAG, 1, 0, UD, 3, 1, 1, 0x1000, true},         {STATE, 0, 0, UD, 2, 0, 4, 0x1040, false},
    {CONTROL, 0, 0, UD, 3, 0, 4, 0x1040, false},     {INSTRUCTION_POINTER, 0, 0, UD, 4, 0, 1, 0x1040, false},
    {NOTIFICATION, 0, 0, UD, 5, 0, 4, 0x1040, true}, {THREAD_DEPENDENCY, 0, 0, UD, 2, 0, 4, 0x10C0, false},
    {ACCUMULATOR, 0, 0, UD, 3, 0, 8, 0x10C0, false}, {ACCUMULATOR, 1, 0, F, 4, 0, 8, 0x10C0, false},
    {TIMESTAMP, 0, 0, UD, 5, 0, 8, 0x10C0, true},
};

/// The narrow table with the whole address register, then the accumulators 2 to 9, the channel enable register and the
/// stack pointer.
constexpr auto g_cWideTable = [] {
    // 11 narrow rows, 8 accumulators and 2 single registers. A row added to the narrow table
    // shifts the fixed indices below, so the size and those indices have to change with it.
    std::array<SSavedArchitectureRegister, 21> table = {};
    for (uint32_t row = 0; row < std::size(g_cNarrowTable); ++row)
        table[row] = g_cNarrowTable[row];
    // Relies on the address register being the first narrow row. Eight dwords fill r2 exactly, and
    // the flags of the same group start in r3.
    table[0].width = 8;
    for (uint32_t accumulator = 2; accumulator < 10; ++accumulator)
    {
        // Four accumulators make a group, one for each staging register. Accumulator 5 gets
        // position 3, so it goes to r5 and closes the group at 0x1140; accumulator 6 gets position
        // 0 and starts again in r2 for the group at 0x1200. They land in rows 11 to 18.
        const uint32_t position = (accumulator - 2) % 4;
        table[accumulator + 9] = {ACCUMULATOR,  accumulator, 0, UD, 2 + position, 0, 8, accumulator < 6 ? 0x1140u : 0x1200u,
                                  position == 3};
    }
    table[19] = {CHANNEL_ENABLE, 0, 0, UD, 2, 0, 1, 0x1280, false};
    table[20] = {STACK_POINTER, 0, 0, UQ, 3, 0, 2, 0x1280, true};
    return table;
}();

constexpr uint32_t Bit0(SYSTEM_THREAD_MODE_ENUM mode)
{
    return HasMode(mode, SYSTEM_THREAD_MODE_ENUM::DEBUG_STATE_SAVE);
}

/// The mask of the control register's word 3 that sends a thread to the precompiled part.
constexpr uint32_t g_cPrecompiledPartRequest = 0x300;

} // namespace

// The spans only view the tables, which have static storage, so a driver can hold one for its
// whole life.
const std::span<const SSavedArchitectureRegister> g_cSavedArchitectureRegisters = g_cNarrowTable;
const std::span<const SSavedArchitectureRegister> g_cSavedArchitectureRegistersWide = g_cWideTable;

// ---- Construction

CSystemThreadCompileDriver::CSystemThreadCompileDriver(const CTarget& target, uint32_t bindingIndex)
    : CSystemThreadStageDriver(target, nullptr), m_nativeKernel(CreateNativeKernel(target)),
      m_bindingIndex(bindingIndex == g_cNoSystemThreadBinding ? g_cImmediateSaveOffsets : bindingIndex)
{
}

CSystemThreadCompileDriverLoomA::CSystemThreadCompileDriverLoomA(const CTarget& target, uint32_t bindingIndex)
    : CSystemThreadCompileDriver(target, bindingIndex)
{
}

// Keeps a reference to `resources`, which therefore has to outlive the driver's initialization.
CSystemThreadCompileDriverLoomB::CSystemThreadCompileDriverLoomB(const CTarget& target, SYSTEM_THREAD_MODE_ENUM mode,
                                                                 uint32_t bindingIndex, const CResourceStore& resources)
    : CSystemThreadCompileDriverLoomA(target, bindingIndex), m_mode(mode), m_resources(resources)
{
    // Stands because this class's `Initialize` replaces LoomA's, which would set it to 0, and does
    // not call it.
    m_scratchSize = 8192;
}

CSystemThreadCompileDriverLoomC::CSystemThreadCompileDriverLoomC(const CTarget& target, SYSTEM_THREAD_MODE_ENUM mode,
                                                                 uint32_t bindingIndex, const CResourceStore& resources)
    : CSystemThreadCompileDriverLoomB(target, mode, bindingIndex, resources)
{
    if (Bit0(mode))
    {
        // Table and block size change together: the wide groups reach past 0x1140, so with the
        // narrow size they would run into the next thread's block.
        m_registerTable = g_cSavedArchitectureRegistersWide;
        m_threadSaveSize = g_cWideThreadSaveSize;
    }
}

// LoomA gets neither mode nor resources, since it builds the generated part whatever is asked. The
// newest core shares LoomC's class and so its message type, 6, where LoomD's is 0.
ErrorCode CreateSystemThreadCompileDriver(const CTarget& target, SYSTEM_THREAD_MODE_ENUM mode, uint32_t bindingIndex,
                                          const CResourceStore& resources, CRefPtr<CSystemThreadStageDriver>& driver)
{
    driver = nullptr;
    switch (target.GetRenderCoreFamily())
    {
    case RENDER_CORE_FAMILY::LOOM_A: return MakeInitialized<CSystemThreadCompileDriverLoomA>(driver, target, bindingIndex);
    case RENDER_CORE_FAMILY::LOOM_B:
        return MakeInitialized<CSystemThreadCompileDriverLoomB>(driver, target, mode, bindingIndex, resources);
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::NEWEST:
        return MakeInitialized<CSystemThreadCompileDriverLoomC>(driver, target, mode, bindingIndex, resources);
    case RENDER_CORE_FAMILY::LOOM_D:
        return MakeInitialized<CSystemThreadCompileDriverLoomD>(driver, target, mode, bindingIndex, resources);
    default: return TARN_FAIL("the render core family has no system routine");
    }
}

ErrorCode CreateSystemThreadCompileDriver(const CTarget& target, SYSTEM_THREAD_MODE_ENUM mode, uint32_t bindingIndex,
                                          CRefPtr<CSystemThreadStageDriver>& driver)
{
    return CreateSystemThreadCompileDriver(target, mode, bindingIndex, GetOwnModuleResources(), driver);
}

// ---- Building

void CSystemThreadCompileDriver::AttachKernelBuffer(CChunkBuffer* buffer)
{
    m_nativeKernel->SetBuffer(buffer);
    m_nativeKernel->SetLinkageRecordIndex(0);
}

// Despite its name the shift is used as a factor: 2 times 0x20000 gives 0x40000 bytes with the
// workaround, and 0 without it.
void CSystemThreadCompileDriver::ChooseExtraSaveArea()
{
    const bool hasExtraArea = m_target.Has(WORKAROUND::SYSTEM_ROUTINE_EXTRA_SAVE_AREA);
    m_extraSaveShift = hasExtraArea ? g_cExtraSaveShift : 0;
    m_extraSaveSize = m_extraSaveShift * g_cExtraSaveUnit;
}

ErrorCode CSystemThreadCompileDriverLoomA::Initialize()
{
    m_scratchSize = 0;
    ChooseExtraSaveArea();
    // A constructor cannot return a status, so a kernel that was not created is caught here,
    // before `AttachKernelBuffer` dereferences it.
    TARN_REQUIRE(m_nativeKernel);
    AttachKernelBuffer(&m_kernelBuffer);
    // The status is held back so that the kernel is detached and the sizes are published after a
    // failure too.
    const ErrorCode status = GenerateRoutine();
    AttachKernelBuffer(nullptr);
    PublishResults();
    return status;
}

ErrorCode CSystemThreadCompileDriverLoomB::Initialize()
{
    m_generatedPart.reset();
    m_precompiledPart.reset();
    // Starting values: `ChooseExtraSaveArea` replaces both when the generated part is built.
    // Without that part the published extra size stays 0.
    m_extraSaveSize = 0;
    m_extraSaveShift = g_cExtraSaveShift;
    TARN_REQUIRE(m_nativeKernel);
    const ErrorCode status = BuildSystemRoutine();
    PublishResults();
    return status;
}

// With neither mode set both parts are passed over, and `AssembleParts` writes the empty routine.
// A failure skips the remaining steps but still reaches the detach at the end.
ErrorCode CSystemThreadCompileDriverLoomB::BuildSystemRoutine()
{
    ErrorCode status = ErrorCode::Ok();
    if (HasMode(SYSTEM_THREAD_MODE_ENUM::DEBUG_STATE_SAVE))
    {
        ChooseExtraSaveArea();
        m_generatedPart.emplace();
        status = GenerateRoutineIntoPart();
    }
    if (status.Succeeded() && HasMode(SYSTEM_THREAD_MODE_ENUM::CONTEXT_SWITCH))
    {
        m_precompiledPart.emplace();
        status = LoadPrecompiledPart();
    }
    if (status.Succeeded())
        status = AssembleParts();
    if (status.Succeeded())
        status = AppendKernelPadding(m_kernelBuffer);
    AttachKernelBuffer(nullptr);
    return status;
}

// The part gets a buffer of its own because the dispatcher's jump, which precedes it in the
// kernel, needs its finished size. `m_generatedPart` must already hold a buffer.
ErrorCode CSystemThreadCompileDriverLoomB::GenerateRoutineIntoPart()
{
    AttachKernelBuffer(&*m_generatedPart);
    const ErrorCode status = GenerateRoutine();
    m_nativeKernel->Reset();
    return status;
}

// The product family and revision select the resource's name, and the bytes go into
// `m_precompiledPart`, which must already hold a buffer.
ErrorCode CSystemThreadCompileDriverLoomB::LoadPrecompiledPart()
{
    const PLATFORM_STR& platform = m_target.GetPlatform();
    CArray<char> name;
    TARN_TRY(FindPrecompiledSystemRoutine(m_resources, platform.productFamily, platform.revision, name));
    return LoadPrecompiledSystemRoutine(m_resources, name.Data(), *m_precompiledPart);
}

namespace
{

/// Appends the part whole; an empty part appends nothing.
ErrorCode AppendPartBuffer(CChunkBuffer& kernel, CChunkBuffer& part)
{
    const uint8_t* bytes = part.GetContiguousData();
    TARN_TRY_ALLOC(bytes);
    TARN_TRY_ALLOC(kernel.Append(bytes, part.Size()));
    return ErrorCode::Ok();
}

} // namespace

// With two parts the order is flag save, conditional jump, flag restore, generated part, flag
// restore, precompiled part. A single part stands alone from the first byte: nothing is tested, so
// no flags need saving.
ErrorCode CSystemThreadCompileDriverLoomB::AssembleParts()
{
    AttachKernelBuffer(&m_kernelBuffer);
    // An empty part counts as absent, so it brings in no dispatcher.
    const bool hasGenerated =
        HasMode(SYSTEM_THREAD_MODE_ENUM::DEBUG_STATE_SAVE) && m_generatedPart && m_generatedPart->Size() != 0;
    const bool hasPrecompiled =
        HasMode(SYSTEM_THREAD_MODE_ENUM::CONTEXT_SWITCH) && m_precompiledPart && m_precompiledPart->Size() != 0;
    const bool hasBoth = hasGenerated && hasPrecompiled;

    ErrorCode status = ErrorCode::Ok();
    // Runs a step only while all before it succeeded, which keeps the first failure and still lets
    // the function reach its cleanup.
    const auto step = [&](auto&& run) {
        if (status.Succeeded())
            status = run();
    };
    if (hasBoth)
    {
        step([&] { return EmitSaveFlags(); });
        step([&] { return EmitSkipGeneratedPart(); });
    }
    if (hasGenerated)
    {
        if (hasBoth)
            step([&] { return EmitRestoreFlags(); });
        step([&] { return AppendPartBuffer(m_kernelBuffer, *m_generatedPart); });
    }
    if (hasPrecompiled)
    {
        if (hasBoth)
            step([&] { return EmitRestoreFlags(); });
        step([&] { return AppendPartBuffer(m_kernelBuffer, *m_precompiledPart); });
    }
    // Also true when an earlier step failed before appending anything; `step` then emits nothing
    // and the failure stands.
    if (m_kernelBuffer.Size() == 0)
    {
        // The empty routine clears the top byte of control dword 1 and bit 31 of dword 0.
        step([&] { return EmitAndControlRegister(CONTROL, 1, 1, UD, 0x00FFFFFF); });
        // Comes last because bit 31 is the one that `EmitReturnFromRoutine` clears to leave the
        // routine.
        step([&] { return EmitAndControlRegister(CONTROL, 0, 0, UD, 0x7FFFFFFF); });
    }
    // Released only now, since the jump distance and the appends read them.
    m_generatedPart.reset();
    m_precompiledPart.reset();
    return status;
}

ErrorCode CSystemThreadCompileDriverLoomB::EmitSkipGeneratedPart()
{
    // Over the flag restore, the generated part and the flag restore behind it.
    constexpr uint32_t restoreBytes = 2 * g_cNativeWordSize;
    return EmitConditionalJump(g_cPrecompiledPartRequest, static_cast<int32_t>(m_generatedPart->Size() + restoreBytes));
}

} // namespace TARN
