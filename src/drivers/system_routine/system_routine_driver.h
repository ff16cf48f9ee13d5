// The system-routine compile driver: builds the kernel that a client installs beside the application's kernels and that a
// stopped hardware thread runs. It is not compiled from IL.
//
// The routine has up to two parts. The generated part saves the thread's general registers and a table of architecture
// registers into the client's save buffer, waits for the notification, reads everything back and returns. The precompiled
// part is taken as it stands from the library's own resources. LoomA always builds the generated part alone; later
// generations choose the parts by the mode, and join two parts with a small dispatcher that tests the control register.
//
// Every emitter appends one to four instructions to whatever buffer the native kernel points at, and fails when it points
// at none.
#pragma once

#include "drivers/stage_drivers.h"
#include "native/emit/native_emitter.h"
#include "native/kernel/native_kernel.h"

#include <optional>
#include <span>

namespace TARN
{

class CResourceStore;

/// One architecture register that the routine saves: it is read into a dword of a staging register, and the staging
/// registers r2 to r5 of a group are written to the save block together.
struct SSavedArchitectureRegister
{
    ARCHITECTURE_REGISTER registerClass;
    uint32_t index;
    uint32_t subregister;
    NATIVE_TYPE type;
    uint32_t stagingRegister; ///< r2 to r5
    uint32_t stagingDword;
    uint32_t width;       ///< channels moved
    uint32_t groupOffset; ///< bytes into the thread's save block
    bool closesGroup;
};

/// The registers that every generation saves.
extern const std::span<const SSavedArchitectureRegister> g_cSavedArchitectureRegisters;
/// LoomC and LoomD in the debug mode: the address register whole, the other accumulators and two registers more.
extern const std::span<const SSavedArchitectureRegister> g_cSavedArchitectureRegistersWide;

/// The family's base: the fields, the save and restore emitters and LoomA's thread index.
class CSystemThreadCompileDriver : public CSystemThreadStageDriver
{
public:
    /// The binding index of the save buffer that has none: the buffer offsets are immediates from the thread's own area.
    static constexpr uint32_t g_cImmediateSaveOffsets = 0xFF;
    /// Bytes saved for each hardware thread.
    static constexpr uint32_t g_cThreadSaveSize = 0x1140;
    static constexpr uint32_t g_cWideThreadSaveSize = 0x1800;
    /// The extra save area is this many units of `g_cExtraSaveUnit` bytes.
    static constexpr uint32_t g_cExtraSaveShift = 2;
    static constexpr uint32_t g_cExtraSaveUnit = 0x20000;
    /// The save buffer counts its offsets in these.
    static constexpr uint32_t g_cOffsetUnitBytes = 16;

    /// `bindingIndex` is that of the save buffer; g_cNoSystemThreadBinding stands for g_cImmediateSaveOffsets.
    CSystemThreadCompileDriver(const CTarget& target, uint32_t bindingIndex);

    CNativeKernel* GetNativeKernel() const override { return m_nativeKernel.Get(); }

    uint32_t GetThreadSaveSize() const { return m_threadSaveSize; }
    uint32_t GetExtraSaveSize() const { return m_extraSaveSize; }
    std::span<const SSavedArchitectureRegister> GetRegisterTable() const { return m_registerTable; }
    uint32_t GetBindingIndex() const { return m_bindingIndex; }

    // ---- The generated part

    /// The whole straight-line routine: save, wait, restore, return.
    ErrorCode GenerateRoutine();

    /// Leaves in `r.dword` (UD) the thread's save offset in 16-byte units: the thread index times `size / 16`.
    virtual ErrorCode EmitThreadSaveOffset(uint32_t size, uint32_t r, uint32_t dword);
    /// Moves two general registers. Fails for an odd register number.
    ErrorCode EmitMoveRegisterPair(uint32_t destination, uint32_t source);
    ErrorCode EmitRestoreControlMask();
    ErrorCode EmitSaveGeneralRegisters();
    ErrorCode EmitRestoreGeneralRegisters();
    ErrorCode EmitSaveArchitectureRegisters(std::span<const SSavedArchitectureRegister> table);
    ErrorCode EmitRestoreArchitectureRegisters(std::span<const SSavedArchitectureRegister> table);
    /// Fills the extra area with the staging registers, then reads its last block back before the wait.
    ErrorCode EmitExtraAreaWrites(uint32_t extraSize, uint32_t threadSaveSize);
    /// `size` is in 16-byte units; the registers after the header are written at `offset` bytes past the base dword.
    ErrorCode EmitBlockWrite(uint32_t size, uint32_t header, uint32_t offset, uint32_t baseRegister, uint32_t baseDword);
    ErrorCode EmitBlockWriteAtThreadBase(uint32_t size, uint32_t header, uint32_t offset);
    /// `first` also brings the thread's own dword 5 into the header where the offsets are immediates.
    ErrorCode EmitBlockRead(uint32_t size, uint32_t header, uint32_t destination, uint32_t offset, bool first);
    ErrorCode EmitRestoreControlWord2(uint32_t r);
    virtual ErrorCode EmitReadArchitectureRegister(const SSavedArchitectureRegister& row);
    virtual ErrorCode EmitWriteArchitectureRegister(const SSavedArchitectureRegister& row);
    /// Leaves one bit for each enabled channel in words 0 (channels 0 to 15) and 1 (16 to 31) of `r`.
    ErrorCode EmitCaptureChannelMask(uint32_t r);
    /// Of the block write.
    virtual uint32_t GetMessageType() const { return 6; }

    // ---- Single instructions

    ErrorCode EmitNop();
    ErrorCode EmitSetControlBit();
    ErrorCode EmitWaitOnNotification();
    ErrorCode EmitAndControlRegister(ARCHITECTURE_REGISTER registerClass, uint32_t destinationSubregister,
                                     uint32_t sourceSubregister, NATIVE_TYPE type, uint32_t mask);
    /// A move of the register onto itself, which waits for the message that writes it.
    ErrorCode EmitWaitOnRegister(uint32_t r);
    /// Copies r0 into `r`.
    ErrorCode EmitCopyHeader(uint32_t r);
    ErrorCode EmitMoveScalar(uint32_t destination, uint32_t destinationDword, uint32_t source, uint32_t sourceDword);
    ErrorCode EmitMoveImmediate(uint32_t r, uint32_t dword, uint32_t value);
    ErrorCode EmitSetExtraAreaBase(uint32_t value);
    /// Sets bit 15 of control dword 0 when `setsBit15`, and clears bits 31 and 1 (bit 31 only without it).
    ErrorCode EmitReturnFromRoutine(bool setsBit15);

protected:
    /// The instruction controls that the routine's instructions start from: one channel, unmasked.
    CNativeEmitter Emit() const { return CNativeEmitter(*m_nativeKernel).Single(); }
    bool UsesImmediateOffsets() const { return m_bindingIndex == g_cImmediateSaveOffsets; }
    /// rC.c, the general register and dword that the capabilities set aside for the routine.
    CNativeOperand DesignatedDword() const;
    /// Bytes from the start of the save buffer to the extra area, which follows the blocks of all threads.
    uint32_t GetExtraAreaBase() const;
    /// The extra save size that the workaround asks for, or 0; sets the shift to match.
    void ChooseExtraSaveArea();
    /// Points the kernel at `buffer`, or at none, and selects variant 0.
    void AttachKernelBuffer(CChunkBuffer* buffer);
    ErrorCode EmitArchitectureMove(const SSavedArchitectureRegister& row, bool isRead, bool switchesOnStateRead);
    void PublishResults() { m_results = {m_threadSaveSize, m_extraSaveSize}; }

    CRefPtr<CNativeKernel> m_nativeKernel;
    uint32_t m_bindingIndex;
    uint32_t m_threadSaveSize = g_cThreadSaveSize;
    uint32_t m_extraSaveSize = 0;
    uint32_t m_extraSaveShift = 0;
    std::span<const SSavedArchitectureRegister> m_registerTable = g_cSavedArchitectureRegisters;
};

class CSystemThreadCompileDriverLoomA : public CSystemThreadCompileDriver
{
public:
    CSystemThreadCompileDriverLoomA(const CTarget& target, uint32_t bindingIndex);

    /// Generates the routine straight into the kernel buffer, whatever the mode.
    ErrorCode Initialize() override;
};

/// Chooses the parts by the mode. The precompiled part is looked up in `resources`.
class CSystemThreadCompileDriverLoomB : public CSystemThreadCompileDriverLoomA
{
public:
    CSystemThreadCompileDriverLoomB(const CTarget& target, SYSTEM_THREAD_MODE_ENUM mode, uint32_t bindingIndex,
                                    const CResourceStore& resources);

    ErrorCode Initialize() override;
    ErrorCode EmitReadArchitectureRegister(const SSavedArchitectureRegister& row) override;
    ErrorCode EmitWriteArchitectureRegister(const SSavedArchitectureRegister& row) override;

    ErrorCode BuildSystemRoutine();
    ErrorCode GenerateRoutineIntoPart();
    ErrorCode LoadPrecompiledPart();
    /// Kernel buffer: the dispatcher when there are two parts, the parts, or the empty routine when there are none.
    ErrorCode AssembleParts();
    ErrorCode EmitSkipGeneratedPart();
    ErrorCode EmitSaveFlags();
    ErrorCode EmitRestoreFlags();
    /// Jumps `distance` bytes when any of the 16 bits of the control register's word 3 under `mask` is set.
    ErrorCode EmitConditionalJump(uint32_t mask, int32_t distance);

protected:
    bool HasMode(SYSTEM_THREAD_MODE_ENUM mode) const { return TARN::HasMode(m_mode, mode); }
    /// The flags' place while the dispatcher tests the control register.
    CNativeOperand FlagSavePlace() const;

    SYSTEM_THREAD_MODE_ENUM m_mode;
    const CResourceStore& m_resources;
    std::optional<CChunkBuffer> m_generatedPart;
    std::optional<CChunkBuffer> m_precompiledPart;
};

/// Takes the wide register table and save block in the debug mode, and computes the thread index from more state bits.
class CSystemThreadCompileDriverLoomC : public CSystemThreadCompileDriverLoomB
{
public:
    CSystemThreadCompileDriverLoomC(const CTarget& target, SYSTEM_THREAD_MODE_ENUM mode, uint32_t bindingIndex,
                                    const CResourceStore& resources);

    ErrorCode EmitThreadSaveOffset(uint32_t size, uint32_t r, uint32_t dword) override;
};

class CSystemThreadCompileDriverLoomD final : public CSystemThreadCompileDriverLoomC
{
public:
    using CSystemThreadCompileDriverLoomC::CSystemThreadCompileDriverLoomC;

    uint32_t GetMessageType() const override { return 0; }
};

/// The factory with the resources that a test supplies.
ErrorCode CreateSystemThreadCompileDriver(const CTarget& target, SYSTEM_THREAD_MODE_ENUM mode, uint32_t bindingIndex,
                                          const CResourceStore& resources, CRefPtr<CSystemThreadStageDriver>& driver);

} // namespace TARN
