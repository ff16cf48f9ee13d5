// The generated part of the system routine: a straight-line program that saves a stopped thread's registers into the
// client's save buffer, waits for the notification, reads them back and returns.
//
// One thread's save block: r0 at byte 0 (its dword 4 holding r0's dword 2 as it came in), rn at 32 * n, and from 4096 on
// the staging registers r2 to r5 of each group of architecture registers. Between the save and the restore the routine
// owns r1 (the message header), r2 to r5 (staging), dwords 2 and 4 of r0, and the dword that the capabilities set aside.
#include "drivers/system_routine/system_routine_driver.h"

#include "compiler/target/target.h"
#include "support/status.h"

namespace TARN
{
namespace
{

using enum ARCHITECTURE_REGISTER;

/// The message header of every save and restore but the last read.
constexpr uint32_t g_cHeader = 1;
/// The first of the four staging registers; also the register behind the header in a block write.
constexpr uint32_t g_cStaging = 2;
/// General registers go to the buffer four at a time, from r4 on; r0 to r4 are written before.
constexpr uint32_t g_cRegistersPerBlock = 4;
/// Bytes of the extra save area that one block write fills.
constexpr uint32_t g_cExtraAreaBlock = 128;
constexpr uint32_t g_cOwordBytes = CSystemThreadCompileDriver::g_cOffsetUnitBytes;

/// Dwords of a save-buffer message's header.
enum class BLOCK_HEADER_DWORD : uint32_t
{
    OFFSET = 2,       ///< where the block lies in the buffer, in 16-byte units
    ENTRY_OFFSET = 4, ///< of r0: its dword 2 as the thread came in, kept while r0 heads the first writes
};

/// Dwords of the control register that the routine uses; its staged copy keeps the same layout.
enum class CONTROL_DWORD : uint32_t
{
    MODE = 0,     ///< bit 1 marks the routine as running; setting bit 15 and clearing bit 31 return from it
    MASK = 1,     ///< restored under the designated dword's mask
    RESTORED = 2, ///< the one dword that the thread gets back
};

/// The dword of the notification register on which the routine waits.
constexpr uint32_t g_cNotificationDword = 1;

/// The masks that the saved control register is restored under.
constexpr uint32_t g_cControlMask = 0x00FFFFFF;
constexpr uint32_t g_cControlMaskImmediateOffsets = 0x0FFFFFFF;

/// The message length and block-size code of a write of `size` 16-byte units, or nothing for a size the port lacks.
struct SBlockShape
{
    uint32_t registers;
    uint32_t code;
};

std::optional<SBlockShape> BlockShape(uint32_t size)
{
    switch (size)
    {
    case 2: return SBlockShape{1, 2};
    case 4: return SBlockShape{2, 3};
    case 8: return SBlockShape{4, 4};
    default: return std::nullopt;
    }
}

bool IsRestored(ARCHITECTURE_REGISTER registerClass)
{
    switch (registerClass)
    {
    case TIMESTAMP:
    case THREAD_DEPENDENCY:
    case INSTRUCTION_POINTER:
    case NOTIFICATION:
    case STATE: return false;
    default: return true;
    }
}

constexpr uint32_t DwordOf(BLOCK_HEADER_DWORD field)
{
    return static_cast<uint32_t>(field);
}

constexpr uint32_t DwordOf(CONTROL_DWORD field)
{
    return static_cast<uint32_t>(field);
}

CNativeOperand Control(CONTROL_DWORD dword)
{
    return Arf(CONTROL).UD(DwordOf(dword));
}

CNativeOperand HeaderField(uint32_t header, BLOCK_HEADER_DWORD field)
{
    return Grf(header).UD(DwordOf(field));
}

} // namespace

CNativeOperand CSystemThreadCompileDriver::DesignatedDword() const
{
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    return Grf(capabilities.systemRoutineRegister).UD(capabilities.systemRoutineDword);
}

uint32_t CSystemThreadCompileDriver::GetExtraAreaBase() const
{
    const SHardwareCapabilities& capabilities = m_target.GetCapabilities();
    return m_threadSaveSize * capabilities.threadsPerUnit * capabilities.saveAreaUnitCount;
}

ErrorCode CSystemThreadCompileDriver::GenerateRoutine()
{
    TARN_TRY(EmitNop());
    TARN_TRY(EmitSetControlBit());
    TARN_TRY(EmitSaveGeneralRegisters());
    TARN_TRY(EmitSaveArchitectureRegisters(m_registerTable));
    if (m_target.Has(WORKAROUND::SYSTEM_ROUTINE_EXTRA_SAVE_AREA))
        TARN_TRY(EmitExtraAreaWrites(m_extraSaveSize, m_threadSaveSize));
    TARN_TRY(EmitWaitOnRegister(g_cHeader));
    TARN_TRY(EmitWaitOnNotification());
    TARN_TRY(EmitRestoreArchitectureRegisters(m_registerTable));
    TARN_TRY(EmitRestoreGeneralRegisters());
    TARN_TRY(EmitRestoreControlMask());
    return EmitReturnFromRoutine(true);
}

// ---- Single instructions

ErrorCode CSystemThreadCompileDriver::EmitNop()
{
    return Emit().NoMask(false).Op(NATIVE_OPCODE::NOP, Null(), Imm(0u));
}

ErrorCode CSystemThreadCompileDriver::EmitSetControlBit()
{
    return Emit().Or(Control(CONTROL_DWORD::MODE), Control(CONTROL_DWORD::MODE), Imm(2u));
}

ErrorCode CSystemThreadCompileDriver::EmitWaitOnNotification()
{
    const CNativeOperand notification = Arf(NOTIFICATION).UD(g_cNotificationDword);
    return Emit().NoMask(false).Op(NATIVE_OPCODE::WAIT, notification, notification, Null());
}

ErrorCode CSystemThreadCompileDriver::EmitRestoreControlMask()
{
    return Emit().And(Control(CONTROL_DWORD::MASK), Control(CONTROL_DWORD::MASK), DesignatedDword());
}

ErrorCode CSystemThreadCompileDriver::EmitRestoreControlWord2(uint32_t r)
{
    return Emit().Mov(Control(CONTROL_DWORD::RESTORED), Grf(r).UD(DwordOf(CONTROL_DWORD::RESTORED)));
}

ErrorCode CSystemThreadCompileDriver::EmitAndControlRegister(ARCHITECTURE_REGISTER registerClass, uint32_t destinationSubregister,
                                                             uint32_t sourceSubregister, NATIVE_TYPE type, uint32_t mask)
{
    return Emit().And(Arf(registerClass).As(type, destinationSubregister), Arf(CONTROL).As(type, sourceSubregister),
                      Imm(mask, type));
}

ErrorCode CSystemThreadCompileDriver::EmitWaitOnRegister(uint32_t r)
{
    return Emit().Width(8).Mov(Grf(r).UD(), Grf(r).UD().Region(8, 8, 1));
}

ErrorCode CSystemThreadCompileDriver::EmitCopyHeader(uint32_t r)
{
    return Emit().Width(8).Mov(Grf(r).UD(), Grf(0).UD().Region(8, 8, 1));
}

ErrorCode CSystemThreadCompileDriver::EmitMoveScalar(uint32_t destination, uint32_t destinationDword, uint32_t source,
                                                     uint32_t sourceDword)
{
    return Emit().Mov(Grf(destination).UD(destinationDword), Grf(source).UD(sourceDword));
}

ErrorCode CSystemThreadCompileDriver::EmitMoveImmediate(uint32_t r, uint32_t dword, uint32_t value)
{
    return Emit().Mov(Grf(r).UD(dword), Imm(value));
}

ErrorCode CSystemThreadCompileDriver::EmitSetExtraAreaBase(uint32_t value)
{
    return Emit().Mov(DesignatedDword(), Imm(value));
}

ErrorCode CSystemThreadCompileDriver::EmitReturnFromRoutine(bool setsBit15)
{
    const CNativeOperand mode = Control(CONTROL_DWORD::MODE);
    if (!setsBit15)
        return Emit().And(mode, mode, Imm(0x7FFFFFFFu));
    TARN_TRY(Emit().Or(mode, mode, Imm(0x8000u)));
    return Emit().And(mode, mode, Imm(0x7FFFFFFDu));
}

ErrorCode CSystemThreadCompileDriver::EmitMoveRegisterPair(uint32_t destination, uint32_t source)
{
    TARN_REQUIRE(destination % 2 == 0 && source % 2 == 0);
    return Emit().Width(16).Mov(Grf(destination).UD(), Grf(source).UD().Region(8, 8, 1));
}

// ---- Architecture registers

ErrorCode CSystemThreadCompileDriver::EmitArchitectureMove(const SSavedArchitectureRegister& row, bool isRead,
                                                           bool switchesOnStateRead)
{
    const SRegion region = row.width == 1 ? g_cScalarRegion : SRegion{row.width, row.width, 1};
    const CNativeOperand staging = Grf(row.stagingRegister).As(row.type, row.stagingDword);
    const CNativeOperand architecture = Arf(row.registerClass, row.index).As(row.type, row.subregister);
    // Reading the state register while other threads may change it has to let them run.
    const CNativeEmitter emit = Emit().Width(row.width).ThreadSwitch(switchesOnStateRead && row.registerClass == STATE);
    if (isRead)
        return emit.Mov(staging, architecture.Region(region));
    return emit.Mov(architecture, staging.Region(region));
}

ErrorCode CSystemThreadCompileDriver::EmitReadArchitectureRegister(const SSavedArchitectureRegister& row)
{
    return EmitArchitectureMove(row, true, false);
}

ErrorCode CSystemThreadCompileDriver::EmitWriteArchitectureRegister(const SSavedArchitectureRegister& row)
{
    return EmitArchitectureMove(row, false, false);
}

ErrorCode CSystemThreadCompileDriver::EmitCaptureChannelMask(uint32_t r)
{
    // The compares test zeros, so each enabled channel, and only those, sets its bit.
    TARN_TRY(Emit().Width(16).Mov(Grf(g_cHeader).UW(), Imm(0, NATIVE_TYPE::UW)));
    TARN_TRY(Emit().Mov(FlagRegisterDword(), Imm(0u)));
    for (uint32_t half = 0; half < 2; ++half)
    {
        TARN_TRY(Emit()
                     .Width(16)
                     .Quarter(2 * half)
                     .NoMask(false)
                     .Condition(CONDITIONAL_MODIFIER::EQUAL, half)
                     .ThreadSwitch(m_target.Has(WORKAROUND::THREAD_SWITCH_ON_COMPARE))
                     .Cmp(Null().UW(), Grf(g_cHeader).UW().Region(16, 16, 1), Imm(0, NATIVE_TYPE::UW)));
        TARN_TRY(Emit().Mov(Grf(r).UW(half), FlagRegister(half)));
    }
    return ErrorCode::Ok();
}

ErrorCode CSystemThreadCompileDriver::EmitSaveArchitectureRegisters(std::span<const SSavedArchitectureRegister> table)
{
    for (const SSavedArchitectureRegister& row : table)
    {
        TARN_TRY(EmitReadArchitectureRegister(row));
        // The second flag shares its staging register with the mask of enabled channels.
        if (row.registerClass == FLAG && row.index == 1 && !UsesImmediateOffsets())
        {
            TARN_TRY(EmitCaptureChannelMask(row.stagingRegister + 1));
            TARN_TRY(EmitMoveScalar(row.stagingRegister, 7, row.stagingRegister + 1, 0));
        }
        if (row.closesGroup)
            TARN_TRY(EmitBlockWriteAtThreadBase(8, g_cHeader, row.groupOffset));
    }
    return ErrorCode::Ok();
}

ErrorCode CSystemThreadCompileDriver::EmitRestoreArchitectureRegisters(std::span<const SSavedArchitectureRegister> table)
{
    for (auto row = table.rbegin(); row != table.rend(); ++row)
    {
        if (row->closesGroup)
            TARN_TRY(EmitBlockRead(8, g_cHeader, g_cStaging, row->groupOffset, false));
        // Of the control register only dword 2 is given back; the rest is the routine's own state.
        if (row->registerClass == CONTROL)
            TARN_TRY(EmitRestoreControlWord2(row->stagingRegister));
        else if (IsRestored(row->registerClass))
            TARN_TRY(EmitWriteArchitectureRegister(*row));
    }
    return ErrorCode::Ok();
}

// ---- The save buffer

ErrorCode CSystemThreadCompileDriver::EmitThreadSaveOffset(uint32_t size, uint32_t r, uint32_t dword)
{
    // The thread index is its execution unit times the threads of a unit, plus its thread within the unit.
    const CNativeOperand index = Grf(r).UD(dword).LowWord();
    const CNativeOperand state = Arf(STATE);
    TARN_TRY(Emit().Mul(index, state.UB(1), Imm(m_target.GetCapabilities().threadsPerUnit, NATIVE_TYPE::UW)));
    TARN_TRY(Emit().Add(index, state.UB(0), index));
    return Emit().Mul(Grf(r).UD(dword), index, Imm(size / g_cOwordBytes, NATIVE_TYPE::UW));
}

ErrorCode CSystemThreadCompileDriver::EmitBlockWrite(uint32_t size, uint32_t header, uint32_t offset, uint32_t baseRegister,
                                                     uint32_t baseDword)
{
    const std::optional<SBlockShape> shape = BlockShape(size);
    TARN_REQUIRE(shape);
    if (UsesImmediateOffsets())
        TARN_TRY(EmitMoveImmediate(header, DwordOf(BLOCK_HEADER_DWORD::OFFSET), offset / g_cOwordBytes));
    else
        TARN_TRY(Emit().Add(HeaderField(header, BLOCK_HEADER_DWORD::OFFSET), Grf(baseRegister).UD(baseDword),
                            Imm(offset / g_cOwordBytes)));
    const SMessageDescriptor descriptor = m_nativeKernel->Descriptors().EncodeBlockWrite(
        {.length = 1 + shape->registers, .responseLength = 0, .header = true}, GetMessageType(), shape->code, m_bindingIndex);
    return Emit().Width(16).Send(SHARED_FUNCTION::MEMORY_PORT, Null().UW(), Grf(header).UW(), descriptor);
}

ErrorCode CSystemThreadCompileDriver::EmitBlockWriteAtThreadBase(uint32_t size, uint32_t header, uint32_t offset)
{
    const CNativeOperand base = DesignatedDword();
    return EmitBlockWrite(size, header, offset, base.Number(), base.Subregister());
}

ErrorCode CSystemThreadCompileDriver::EmitBlockRead(uint32_t size, uint32_t header, uint32_t destination, uint32_t offset,
                                                    bool first)
{
    const std::optional<SBlockShape> shape = BlockShape(size);
    TARN_REQUIRE(shape);
    if (UsesImmediateOffsets())
    {
        if (first)
            TARN_TRY(EmitMoveScalar(header, 5, 0, 5));
        TARN_TRY(EmitMoveImmediate(header, DwordOf(BLOCK_HEADER_DWORD::OFFSET), offset / g_cOwordBytes));
    }
    else
    {
        TARN_TRY(Emit().Add(HeaderField(header, BLOCK_HEADER_DWORD::OFFSET), DesignatedDword(), Imm(offset / g_cOwordBytes)));
    }
    const SMessageDescriptor descriptor = m_nativeKernel->Descriptors().EncodeBlockRead(
        {.length = 1, .responseLength = shape->registers, .header = true}, shape->code, m_bindingIndex);
    return Emit().Width(16).Send(SHARED_FUNCTION::MEMORY_PORT, Grf(destination).UW(), Grf(header).UW(), descriptor);
}

ErrorCode CSystemThreadCompileDriver::EmitSaveGeneralRegisters()
{
    const CNativeOperand designated = DesignatedDword();
    const bool isImmediate = UsesImmediateOffsets();
    constexpr uint32_t offsetDword = DwordOf(BLOCK_HEADER_DWORD::OFFSET);
    constexpr uint32_t entryOffsetDword = DwordOf(BLOCK_HEADER_DWORD::ENTRY_OFFSET);
    // r1 to r4 first, through r0 as the header, so that r1 can become the header and r2 the copy of r0.
    TARN_TRY(EmitMoveScalar(0, entryOffsetDword, 0, offsetDword));
    if (!isImmediate)
        TARN_TRY(EmitThreadSaveOffset(m_threadSaveSize, 0, offsetDword));
    TARN_TRY(EmitBlockWrite(8, 0, g_cNativeRegisterSize, 0, offsetDword));
    if (isImmediate)
    {
        TARN_TRY(EmitMoveScalar(0, offsetDword, 0, entryOffsetDword));
        TARN_TRY(EmitCopyHeader(g_cStaging));
        TARN_TRY(EmitCopyHeader(g_cHeader));
        TARN_TRY(EmitMoveImmediate(designated.Number(), designated.Subregister(), g_cControlMaskImmediateOffsets));
        TARN_TRY(EmitBlockWrite(2, g_cHeader, 0, g_cHeader, offsetDword));
    }
    else
    {
        TARN_TRY(EmitCopyHeader(g_cHeader));
        TARN_TRY(EmitThreadSaveOffset(m_threadSaveSize, g_cHeader, offsetDword));
        TARN_TRY(EmitMoveScalar(0, offsetDword, 0, entryOffsetDword));
        TARN_TRY(EmitMoveImmediate(designated.Number(), designated.Subregister(), g_cControlMask));
        TARN_TRY(EmitCopyHeader(g_cStaging));
        TARN_TRY(EmitBlockWrite(2, g_cHeader, 0, g_cHeader, offsetDword));
        TARN_TRY(EmitThreadSaveOffset(m_threadSaveSize, designated.Number(), designated.Subregister()));
    }
    const uint32_t registerCount = m_target.GetCapabilities().generalRegisterCount;
    for (uint32_t n = g_cRegistersPerBlock; n < registerCount; n += g_cRegistersPerBlock)
    {
        TARN_TRY(EmitMoveRegisterPair(g_cStaging, n));
        TARN_TRY(EmitMoveRegisterPair(g_cStaging + 2, n + 2));
        TARN_TRY(EmitBlockWriteAtThreadBase(8, g_cHeader, g_cNativeRegisterSize * n));
    }
    return ErrorCode::Ok();
}

ErrorCode CSystemThreadCompileDriver::EmitRestoreGeneralRegisters()
{
    const uint32_t registerCount = m_target.GetCapabilities().generalRegisterCount;
    for (uint32_t n = g_cRegistersPerBlock; n < registerCount; n += g_cRegistersPerBlock)
        TARN_TRY(EmitBlockRead(8, g_cHeader, n, g_cNativeRegisterSize * n, n == g_cRegistersPerBlock));
    TARN_TRY(EmitBlockRead(8, g_cHeader, g_cHeader, g_cNativeRegisterSize, false));
    if (!UsesImmediateOffsets())
        TARN_TRY(EmitWaitOnRegister(g_cRegistersPerBlock));
    TARN_TRY(EmitBlockRead(2, 0, 0, 0, false));
    if (!UsesImmediateOffsets())
        TARN_TRY(EmitWaitOnRegister(0));
    return ErrorCode::Ok();
}

ErrorCode CSystemThreadCompileDriver::EmitExtraAreaWrites(uint32_t extraSize, uint32_t threadSaveSize)
{
    // The area follows the blocks of all threads. Where the offsets are immediates they carry its base themselves.
    const CNativeOperand designated = DesignatedDword();
    const uint32_t base = GetExtraAreaBase();
    const uint32_t immediateBase = UsesImmediateOffsets() ? base : 0;
    const uint32_t blocks = extraSize / g_cExtraAreaBlock;
    TARN_REQUIRE(blocks != 0);
    TARN_TRY(EmitSetExtraAreaBase(base / g_cOwordBytes));
    for (uint32_t block = 0; block < blocks; ++block)
        TARN_TRY(EmitBlockWriteAtThreadBase(8, g_cHeader, immediateBase + g_cExtraAreaBlock * block));
    TARN_TRY(EmitBlockRead(2, g_cHeader, g_cHeader, immediateBase + g_cExtraAreaBlock * (blocks - 1), false));
    // The read took the header's place, and the designated dword has to lead the restore to the thread's own block again.
    TARN_TRY(EmitCopyHeader(g_cHeader));
    if (!UsesImmediateOffsets())
        TARN_TRY(EmitThreadSaveOffset(threadSaveSize, designated.Number(), designated.Subregister()));
    return ErrorCode::Ok();
}

// ---- LoomB's dispatcher and state register

ErrorCode CSystemThreadCompileDriverLoomB::EmitReadArchitectureRegister(const SSavedArchitectureRegister& row)
{
    return EmitArchitectureMove(row, true, true);
}

ErrorCode CSystemThreadCompileDriverLoomB::EmitWriteArchitectureRegister(const SSavedArchitectureRegister& row)
{
    return EmitArchitectureMove(row, false, true);
}

CNativeOperand CSystemThreadCompileDriverLoomB::FlagSavePlace() const
{
    constexpr uint32_t lowByte = 0xFF;
    return (m_target.GetCapabilities().hasFlagSaveRegister & lowByte) != 0 ? Arf(DEBUG_STATE).UD() : DesignatedDword();
}

ErrorCode CSystemThreadCompileDriverLoomB::EmitSaveFlags()
{
    const CNativeOperand place = FlagSavePlace();
    return Emit().ThreadSwitch(place.Fields().file == NATIVE_FILE::ARCHITECTURE).Mov(place, FlagRegisterDword());
}

ErrorCode CSystemThreadCompileDriverLoomB::EmitRestoreFlags()
{
    const CNativeOperand place = FlagSavePlace();
    return Emit().ThreadSwitch(place.Fields().file == NATIVE_FILE::ARCHITECTURE).Mov(FlagRegisterDword(), place);
}

ErrorCode CSystemThreadCompileDriverLoomB::EmitConditionalJump(uint32_t mask, int32_t distance)
{
    TARN_TRY(EmitAndControlRegister(FLAG, 0, 3, NATIVE_TYPE::UW, mask));
    const CNativeOperand ip = InstructionPointer().D();
    return Emit().Predicate(0, false, PREDICATE_CONTROL::ANY_OF_16).Op(NATIVE_OPCODE::JUMP, ip.Stride(0), ip, Imm(distance));
}

} // namespace TARN
