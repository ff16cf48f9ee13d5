// The system routine: which class each generation gets, how the parts are joined, the code of the generated part, and what
// that code does on the model of the machine: it saves a thread's registers to its own block and gives them back.
#include "drivers/system_routine/system_routine_driver.h"

#include "drivers/kernel_finishing.h"
#include "native/encoding/data_port_fields.h"
#include "platform/platform.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/model/execution/machine_model.h"
#include "tests/support/native/kernel_printer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;
using MODE = SYSTEM_THREAD_MODE_ENUM;

// The low byte of a save message's descriptor carries this number, as in 0x405, and
// CSaveBufferUnit refuses a message with another one.
constexpr uint32_t g_cSaveBinding = 5;

/// One precompiled routine for every revision of the products of the test platforms; its bytes are two words of NOPs.
class CRoutineStore final : public CResourceStore
{
public:
    // Passing false makes a store that lists no names, which stands for a platform without a
    // precompiled routine.
    explicit CRoutineStore(bool hasRoutine = true) : m_hasRoutine(hasRoutine)
    {
        // Only the opcode byte of each word is set and the rest stays zero. The opcode has to be
        // nonzero, because Code() strips trailing words that are wholly zero and would otherwise
        // strip this routine along with the padding.
        for (uint32_t word = 0; word < 2; ++word)
            m_code[word * g_cNativeWordSize] = static_cast<uint8_t>(NATIVE_OPCODE::NOP);
    }

    // The visitor ends the walk by returning false. The prefix argument is ignored, so a caller
    // sees the names of the other platforms too and has to pick its own.
    void EnumerateNames(const char*, NameVisitor visit, void* context) const override
    {
        for (const char* name : m_hasRoutine ? m_names : std::span<const char* const>{})
        {
            if (!visit(name, context))
                return;
        }
    }

    // Whichever name is asked for, the same bytes come back. The span points into this object, so
    // it is valid only while the store lives.
    std::span<const uint8_t> Load(const char*, const char*) const override { return m_code; }

    std::span<const uint8_t> Code() const { return m_code; }

private:
    static constexpr const char* m_names[] = {"QOR_FFFF", "RIQ_FFFF", "WYN_FFFF"};
    bool m_hasRoutine;
    std::array<uint8_t, 2 * g_cNativeWordSize> m_code = {};
};

// The view borrows the buffer's memory and must not be used once the buffer is gone or has been
// written again.
std::span<const uint8_t> Bytes(CChunkBuffer& buffer)
{
    return {buffer.GetContiguousData(), buffer.Size()};
}

/// The kernel without its padding.
std::string Code(CSystemThreadStageDriver& driver, const PLATFORM_STR& platform)
{
    std::span<const uint8_t> code = Bytes(driver.GetKernelBuffer());
    // Whole native words of zeros go from the end, one at a time, until a word with a nonzero byte
    // is met or less than a word is left. A kernel without padding comes through unchanged, which
    // the LoomA check relies on.
    while (code.size() >= g_cNativeWordSize &&
           std::all_of(code.end() - g_cNativeWordSize, code.end(), [](uint8_t byte) { return byte == 0; }))
        code = code.first(code.size() - g_cNativeWordSize);
    return PrintCode(code, platform);
}

std::string Hex(uint32_t value)
{
    // The longest text is "0x" with eight digits and the terminator, 11 characters, so 16 are
    // enough.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

// It counts occurrences, not lines: the search resumes one character after each match. The two
// agree here because the parts that the tests pass occur at most once in a printed instruction.
uint32_t CountLines(const std::string& text, std::string_view part)
{
    uint32_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The default store is a temporary that dies at the end of the calling statement. Callers that
// rely on it may afterwards read only what the driver has finished, such as its kernel and its
// sizes.
ErrorCode Create(const CTarget& target, MODE mode, uint32_t binding, CRefPtr<CSystemThreadStageDriver>& driver,
                 const CResourceStore& store = CRoutineStore())
{
    return CreateSystemThreadCompileDriver(target, mode, binding, store, driver);
}

TEST(SystemRoutineDriver, EachGenerationGetsItsClassAndSaveLayout)
{
    struct SCase
    {
        RENDER_CORE_FAMILY family;
        MODE mode;
        // Whether the workaround for the extra save area is switched on. It does not by itself
        // give a nonzero extraSaveSize, since the mode has a say as well.
        bool extraArea;
        // Bytes that one thread's block takes in the save buffer. For LoomA, 4416 is where the
        // last group ends: the group starts at unit 0x10c of 16 bytes, which is byte 4288, and is
        // 128 bytes long.
        uint32_t threadSaveSize;
        // Bytes of the extra area. 262144 bytes in blocks of 128 make the 2048 additional writes
        // that are counted below.
        uint32_t extraSaveSize;
        uint32_t scratchSize;
    };
    const SCase cases[] = {
        {LOOM_A, MODE::DEBUG_STATE_SAVE, false, 4416, 0, 0},
        {LOOM_A, MODE::DEBUG_STATE_SAVE, true, 4416, 262144, 0},
        {LOOM_B, MODE::DEBUG_STATE_SAVE, true, 4416, 262144, 8192},
        // The extra area belongs to the generated part.
        {LOOM_B, MODE::CONTEXT_SWITCH, true, 4416, 0, 8192},
        {LOOM_C, MODE::DEBUG_STATE_SAVE, false, 6144, 0, 8192},
        {LOOM_C, MODE::CONTEXT_SWITCH, false, 4416, 0, 8192},
        {LOOM_D, MODE::BOTH, true, 6144, 262144, 8192},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.family));
        CTestTarget target(test.family);
        target.Set(WORKAROUND::SYSTEM_ROUTINE_EXTRA_SAVE_AREA, test.extraArea);
        CRefPtr<CSystemThreadStageDriver> driver;
        ASSERT_SUCCEEDS(Create(target, test.mode, g_cSaveBinding, driver));
        EXPECT_EQ(driver->GetResults().threadSaveSize, test.threadSaveSize);
        EXPECT_EQ(driver->GetResults().extraSaveSize, test.extraSaveSize);
        EXPECT_EQ(driver->GetScratchSize(), test.scratchSize);
        EXPECT_EQ(driver->GetShader(), nullptr);
        // Without an extra area there is nothing to compare. This also passes over the context
        // switch on LoomB, where the workaround is on but the size is 0.
        if (test.extraSaveSize == 0)
            continue;
        // One write for each 128 bytes of the area, and one read of its last block.
        target.Set(WORKAROUND::SYSTEM_ROUTINE_EXTRA_SAVE_AREA, false);
        // The second routine differs from the first in the workaround alone, so the difference in
        // message counts belongs to the extra area. The first driver's kernel was finished before
        // the flag was cleared.
        CRefPtr<CSystemThreadStageDriver> plain;
        ASSERT_SUCCEEDS(Create(target, test.mode, g_cSaveBinding, plain));
        const std::string code = Code(*driver, target.GetPlatform()), plainCode = Code(*plain, target.GetPlatform());
        // A null destination marks a write, as nothing comes back, and a register as destination
        // marks a read. The two search texts therefore never count the same message.
        EXPECT_EQ(CountLines(code, "send.memory (16) null"), CountLines(plainCode, "send.memory (16) null") + 2048);
        EXPECT_EQ(CountLines(code, "send.memory (16) r"), CountLines(plainCode, "send.memory (16) r") + 1);
    }

    // The newest core gets the LoomC class, which finds no machine code for it.
    CTestTarget newest(NEWEST);
    CRefPtr<CSystemThreadStageDriver> driver;
    EXPECT_EQ(Create(newest, MODE::DEBUG_STATE_SAVE, g_cSaveBinding, driver), ErrorCode::Failed());
    EXPECT_EQ(driver, nullptr);
}

TEST(SystemRoutineDriver, JoinsThePartsByTheMode)
{
    const CRoutineStore store;
    // This is the expected text of the precompiled part, printed for the same generation as the
    // target so that it can be compared with the joined kernels.
    const std::string precompiled = PrintCode(store.Code(), MakePlatform(LOOM_B));
    CTestTarget target(LOOM_B);
    CRefPtr<CSystemThreadStageDriver> driver;

    ASSERT_SUCCEEDS(Create(target, MODE::DEBUG_STATE_SAVE, g_cSaveBinding, driver, store));
    const std::string generated = Code(*driver, target.GetPlatform());
    // Each instruction prints as one line and takes one native word, so the number of lines gives
    // the size in bytes. The jump distance in the joined routine is worked out from it.
    const uint32_t generatedSize = CountLines(generated, "\n") * g_cNativeWordSize;
    EXPECT_TRUE(generated.starts_with("nop (1) null:ud 0x0:ud\nor (1) cr0:ud cr0:ud 0x2:ud {nomask switch}\n")) << generated;
    // Every kernel ends in the padding.
    EXPECT_EQ(driver->GetKernelBuffer().Size(), generatedSize + g_cKernelPaddingBytes);

    // The same driver reference is used again: each creation replaces the driver that it held
    // before.
    ASSERT_SUCCEEDS(Create(target, MODE::CONTEXT_SWITCH, g_cSaveBinding, driver, store));
    EXPECT_EQ(Code(*driver, target.GetPlatform()), precompiled);
    EXPECT_EQ(driver->GetKernelBuffer().Size(), store.Code().size() + g_cKernelPaddingBytes);

    // Without a flag register of its own LoomB keeps the flags in the routine's dword, r0.4.
    ASSERT_SUCCEEDS(Create(target, MODE::BOTH, g_cSaveBinding, driver, store));
    // The code in front keeps f0, then tests bits 8 and 9 of cr0.3. If either is set, the jump
    // passes over the generated part to the precompiled one; otherwise control falls into the
    // generated part. The test overwrites f0, so each part is preceded by a move that gives the
    // flags back.
    EXPECT_EQ(Code(*driver, target.GetPlatform()),
              Listing({"mov (1) r0.4:ud f0:ud {nomask}", "and (1) f0:uw cr0.3:uw 0x300:uw {nomask switch}",
                       "(+f0.0.any16) jump (1) ip<0>:d ip:d " + std::to_string(generatedSize + 32) + ":d {nomask}",
                       "mov (1) f0:ud r0.4:ud {nomask}"}) +
                  generated + Listing({"mov (1) f0:ud r0.4:ud {nomask}"}) + precompiled);

    ASSERT_SUCCEEDS(Create(target, MODE::NONE, g_cSaveBinding, driver, store));
    // With neither part, only the return is left: the first instruction clears the top byte of
    // cr0.1 and the second clears bit 31 of cr0. The generated part's return also clears bit 1,
    // which it had set at its start and which nothing sets here.
    EXPECT_EQ(Code(*driver, target.GetPlatform()), Listing({"and (1) cr0.1:ud cr0.1:ud 0xffffff:ud {nomask switch}",
                                                            "and (1) cr0:ud cr0:ud 0x7fffffff:ud {nomask switch}"}));

    // A platform without a precompiled routine cannot have that part, even beside the generated one.
    EXPECT_EQ(Create(target, MODE::BOTH, g_cSaveBinding, driver, CRoutineStore(false)), ErrorCode::Failed());
    // The reference still held the driver of the previous mode, so this also shows that a failed
    // creation clears it.
    EXPECT_EQ(driver, nullptr);

    // LoomA ignores the mode, and the kernel has no padding.
    CTestTarget loomA(LOOM_A);
    // The store is empty and the mode asks for the precompiled part, yet creation succeeds: LoomA
    // generates its routine and needs nothing from the store.
    ASSERT_SUCCEEDS(Create(loomA, MODE::CONTEXT_SWITCH, g_cSaveBinding, driver, CRoutineStore(false)));
    EXPECT_EQ(driver->GetKernelBuffer().Size() % g_cNativeWordSize, 0u);
    EXPECT_TRUE(Code(*driver, loomA.GetPlatform()).starts_with("nop (1)"));
    // Code() strips padding and PrintCode does not, so equal lengths mean that there was nothing
    // to strip.
    EXPECT_EQ(Code(*driver, loomA.GetPlatform()).size(), PrintCode(Bytes(driver->GetKernelBuffer()), loomA.GetPlatform()).size());
}

TEST(SystemRoutineDriver, KeepsTheFlagsInTheirOwnRegisterWhereThereIsOne)
{
    CTestTarget target(LOOM_C);
    // With this capability set the flags are kept in dbg0, where LoomB without it uses r0.4.
    target.Capabilities().hasFlagSaveRegister = 0x101;
    CRefPtr<CSystemThreadStageDriver> driver;
    ASSERT_SUCCEEDS(Create(target, MODE::BOTH, g_cSaveBinding, driver));
    const std::string code = Code(*driver, target.GetPlatform());
    EXPECT_TRUE(code.starts_with("mov (1) dbg0:ud f0:ud {nomask switch}\n")) << code;
    // One restore stands before the generated part and one before the precompiled part, as each
    // path has to begin with the interrupted thread's flags.
    EXPECT_EQ(CountLines(code, "mov (1) f0:ud dbg0:ud {nomask switch}\n"), 2u);
}

/// The whole routine where r0 to r3 are all the registers and the offsets are immediates, worked out from its rules.
TEST(SystemRoutineDriver, GeneratesTheRoutineWithImmediateOffsets)
{
    CTestTarget target(LOOM_A);
    target.ClearWorkarounds();
    target.Capabilities().generalRegisterCount = 4;
    CRefPtr<CSystemThreadStageDriver> driver;
    // Without a binding the descriptors end in 0xff, which is the low byte of each message below.
    ASSERT_SUCCEEDS(Create(target, MODE::DEBUG_STATE_SAVE, g_cNoSystemThreadBinding, driver));
    // Block writes of 8 units: type 6, code 4, binding 0xff; of 2 units code 2. Reads have type 0.
    const auto write8 = [](uint32_t header) {
        // m5 is the header and four data registers, 128 bytes, and r0 means that no register comes
        // back. In the descriptor, type 6 gives 0x18000, code 4 gives 0x400 and the binding 0xff,
        // together 0x184ff.
        return "send.memory (16) null:uw r" + std::to_string(header) + ":uw m5 r0 h 0x184ff {nomask}";
    };
    // A read sends the header alone (m1) and gets four registers back (r4), starting at r2, the
    // first staging register.
    const std::string read8 = "send.memory (16) r2:uw r1:uw m1 r4 h 0x4ff {nomask}";
    // Dword 2 of the header holds the offset in units of 16 bytes. Offset 2 is byte 32, the place
    // of r1, and 0x100 is byte 4096, where the architecture registers start.
    const auto atOffset = [](uint32_t header, uint32_t units) {
        return "mov (1) r" + std::to_string(header) + ".2:ud 0x" + Hex(units).substr(2) + ":ud {nomask}";
    };
    // The order matters. r1 to r4 are written first, with r0 as header, because r1 then becomes
    // the header and r2 to r5 the staging registers. On the way back the architecture registers
    // are loaded while those are still free to use; then r1 to r4 are read over the header in r1,
    // and r0 comes last, read through itself. Of the second group only cr0.2 is written back.
    EXPECT_EQ(Code(*driver, target.GetPlatform()),
              Listing({"nop (1) null:ud 0x0:ud", "or (1) cr0:ud cr0:ud 0x2:ud {nomask switch}",
                       // r1 to r4 through r0, then r0 itself through r1
                       "mov (1) r0.4:ud r0.2:ud {nomask}", atOffset(0, 2), write8(0), "mov (1) r0.2:ud r0.4:ud {nomask}",
                       "mov (8) r2:ud r0:ud {nomask}", "mov (8) r1:ud r0:ud {nomask}", "mov (1) r0.4:ud 0xfffffff:ud {nomask}",
                       atOffset(1, 0), "send.memory (16) null:uw r1:uw m2 r0 h 0x182ff {nomask}",
                       // the architecture registers, without the channel mask
                       "mov (4) r2:ud a0:ud {nomask}", "mov (1) r3:ud f0:ud {nomask}", "mov (1) r3.1:ud f1:ud {nomask}",
                       atOffset(1, 0x100), write8(1), "mov (4) r2:ud sr0:ud {nomask}", "mov (4) r3:ud cr0:ud {nomask switch}",
                       "mov (1) r4:ud ip:ud {nomask}", "mov (4) r5:ud n0:ud {nomask}", atOffset(1, 0x104), write8(1),
                       "mov (4) r2:ud dep0:ud {nomask}", "mov (8) r3:ud acc0:ud {nomask}", "mov (8) r4:f acc1:f {nomask}",
                       "mov (8) r5:ud tm0:ud {nomask}", atOffset(1, 0x10c), write8(1), "mov (8) r1:ud r1:ud {nomask}",
                       "wait (1) n0.1:ud n0.1:ud",
                       // back from the last group to the first
                       atOffset(1, 0x10c), read8, "mov (8) acc1:f r4:f {nomask}", "mov (8) acc0:ud r3:ud {nomask}",
                       atOffset(1, 0x104), read8, "mov (1) cr0.2:ud r3.2:ud {nomask switch}", atOffset(1, 0x100), read8,
                       "mov (1) f1:ud r3.1:ud {nomask}", "mov (1) f0:ud r3:ud {nomask}", "mov (4) a0:ud r2:ud {nomask}",
                       atOffset(1, 2), "send.memory (16) r1:uw r1:uw m1 r4 h 0x4ff {nomask}", atOffset(0, 0),
                       "send.memory (16) r0:uw r0:uw m1 r1 h 0x2ff {nomask}", "and (1) cr0.1:ud cr0.1:ud r0.4:ud {nomask switch}",
                       "or (1) cr0:ud cr0:ud 0x8000:ud {nomask switch}", "and (1) cr0:ud cr0:ud 0x7ffffffd:ud {nomask switch}"}));
}

/// The LoomC thread index, and the message type that alone tells LoomD apart.
TEST(SystemRoutineDriver, LoomCAndLoomDNumberTheThreadFromTheStateRegister)
{
    // The factor is the size of a thread's block in units of 16 bytes: 6144 / 16 = 384 when debug
    // state is saved, and 4416 / 16 = 276 otherwise.
    for (const auto& [family, mode, factor] :
         {std::tuple{LOOM_C, MODE::DEBUG_STATE_SAVE, 384u}, std::tuple{LOOM_D, MODE::DEBUG_STATE_SAVE, 384u},
          std::tuple{LOOM_C, MODE::NONE, 276u}})
    {
        CTestTarget target(family);
        // The driver is not initialized, so no routine is generated. The one emitter under test
        // writes to a buffer of the test's own.
        CSystemThreadCompileDriverLoomC driver(target, mode, g_cSaveBinding, CRoutineStore());
        CChunkBuffer buffer;
        driver.GetNativeKernel()->SetBuffer(&buffer);
        // The result goes to dword 3 of r7. The intermediate values use words 6 and 7, which are
        // the two halves of that same dword, so no other part of r7 changes.
        ASSERT_SUCCEEDS(driver.EmitThreadSaveOffset(driver.GetThreadSaveSize(), 7, 3));
        const std::string threads = std::to_string(target.GetCapabilities().threadsPerUnit);
        // The low three bits of sr0.1 are multiplied by the threads per unit, the thread number in
        // sr0.0 is added, and then 28 for each count in the upper bits of sr0.1. The last
        // multiplication turns this index into the offset of the thread's block.
        EXPECT_EQ(PrintCode(Bytes(buffer), target.GetPlatform()),
                  Listing({"and (1) r7.6:uw sr0.1:ub 0x7:uw {nomask}", "mul (1) r7.6:uw r7.6:uw 0x" + threads + ":uw {nomask}",
                           "add (1) r7.6:uw sr0:ub r7.6:uw {nomask}", "shr (1) r7.7:uw sr0.1:ub 0x3:uw {nomask}",
                           "mul (1) r7.7:uw r7.7:uw 0x1c:uw {nomask}", "add (1) r7.3:ud r7.6:uw r7.7:uw {nomask}",
                           "mul (1) r7.3:ud r7.3:ud " + Hex(factor) + ":uw {nomask}"}));
    }

    for (const auto& [family, type] : {std::pair{LOOM_C, 6u}, std::pair{LOOM_D, 0u}})
    {
        CTestTarget target(family);
        CRefPtr<CSystemThreadStageDriver> driver;
        ASSERT_SUCCEEDS(Create(target, MODE::DEBUG_STATE_SAVE, g_cSaveBinding, driver));
        // 0x405 is code 4 with binding 5. LoomC adds type 6, which gives 0x18405, while type 0
        // leaves 0x405 for LoomD.
        const std::string write = "null:uw r0:uw m5 r0 h " + Hex(DATA_PORT_FIELD::LONG_TYPE.Place(type) | 0x405);
        EXPECT_NE(Code(*driver, target.GetPlatform()).find(write), std::string::npos) << write;
    }
}

TEST(SystemRoutineDriver, RunningOutOfMemoryLeavesNoDriverAndLeaksNothing)
{
    CTestTarget target(LOOM_B);
    const CRoutineStore store;
    FailEachAllocationInTurn([&] {
        // The driver belongs to the turn, so it is released before the turn ends and a block that
        // remains is a leak.
        CRefPtr<CSystemThreadStageDriver> driver;
        const ErrorCode status = Create(target, MODE::BOTH, g_cSaveBinding, driver, store);
        // This holds both ways: a failure must not hand back a half-made driver, and a success
        // must hand back one.
        EXPECT_EQ(driver != nullptr, status.Succeeded());
        return status;
    });
}

TEST(SystemRoutineDriver, EmittersRefuseWhatTheyCannotEncode)
{
    CTestTarget target(LOOM_B);
    CSystemThreadCompileDriverLoomB driver(target, MODE::DEBUG_STATE_SAVE, g_cSaveBinding, CRoutineStore());
    // Without a buffer the first emitter fails.
    EXPECT_EQ(driver.GenerateRoutine(), ErrorCode::Failed());
    CChunkBuffer buffer;
    // From here on a buffer is attached, so the failures that follow come from the arguments and
    // not from its absence.
    driver.GetNativeKernel()->SetBuffer(&buffer);
    EXPECT_EQ(driver.EmitMoveRegisterPair(3, 4), ErrorCode::Failed());
    EXPECT_EQ(driver.EmitMoveRegisterPair(2, 5), ErrorCode::Failed());
    EXPECT_EQ(driver.EmitBlockWrite(3, 1, 0, 0, 4), ErrorCode::Failed());
    EXPECT_EQ(driver.EmitBlockRead(16, 1, 2, 0, false), ErrorCode::Failed());
    // A refused emitter must leave nothing behind, not even the first instruction of a sequence.
    EXPECT_EQ(buffer.Size(), 0u);
}

// ---- On the model

/// The save buffer: OWord block reads and writes at the offset in the header's dword 2.
class CSaveBufferUnit final : public IMessageUnit
{
public:
    bool Accepts(const SModelMessage& message, RENDER_CORE_FAMILY) const override
    {
        return message.function == SHARED_FUNCTION::MEMORY_PORT;
    }

    SModelResponse Handle(CModelThread&, const SModelMessage& message) override
    {
        SModelResponse response;
        // The payload's first register is taken as the header, so a message without one cannot be
        // read. A refusal is reported to the model and leaves both the bytes and the counts
        // unchanged.
        if (!message.hasHeader || message.payload.empty() || (message.descriptor & 0xFF) != g_cSaveBinding)
        {
            response.refusal = "not a message to the save buffer";
            return response;
        }
        uint32_t units = 0;
        std::memcpy(&units, message.payload[0].data() + 8, 4);
        // The offset is widened before the multiplication, so that a large number of units does
        // not wrap at 32 bits.
        const size_t offset = size_t{units} * 16;
        // A message that expects registers back is a read of that many. Any other is a write of
        // its payload less the header: a length of 5 stores four registers, 128 bytes.
        const size_t registers = message.responseLength != 0 ? message.responseLength : message.messageLength - 1;
        // The buffer grows to whatever is touched and new bytes are zero, so reading a place that
        // was never written gives zeros and no error.
        if (bytes.size() < offset + registers * 32)
            bytes.resize(offset + registers * 32);
        ++(message.responseLength != 0 ? reads : writes);
        for (size_t r = 0; r < registers; ++r)
        {
            if (message.responseLength != 0)
                std::memcpy(response.registers.emplace_back().data(), &bytes[offset + 32 * r], 32);
            else
                std::memcpy(&bytes[offset + 32 * r], message.payload[1 + r].data(), 32);
        }
        return response;
    }

    // Unlike Handle, this does not grow the buffer: the caller has to make sure that four bytes
    // exist at the offset.
    uint32_t Dword(size_t byteOffset) const
    {
        uint32_t value = 0;
        std::memcpy(&value, &bytes[byteOffset], 4);
        return value;
    }

    // The buffer from its very start, with the blocks of all threads, so a test adds the start of
    // its thread's block to each offset.
    std::vector<uint8_t> bytes;
    uint32_t reads = 0;
    uint32_t writes = 0;
};

/// The model holds neither the thread-dependency register nor the stack pointer: the test's table reads the timestamp,
/// which is not written back, in their place.
class CModelledRoutine final : public CSystemThreadCompileDriverLoomC
{
public:
    // The base class is constructed before m_store, so its constructor may keep the reference but
    // must not read through it. The store is complete by the time Initialize() runs.
    CModelledRoutine(const CTarget& target, std::span<const SSavedArchitectureRegister> table)
        : CSystemThreadCompileDriverLoomC(target, MODE::DEBUG_STATE_SAVE, g_cSaveBinding, m_store)
    {
        // Each row is taken by value, so a replacement changes only this driver's table and not
        // the shared one.
        for (SSavedArchitectureRegister row : table)
        {
            // The replacement keeps the staging place, the width, the group offset and the end of
            // the group. The saved block therefore has the same layout and the routine sends the
            // same messages as with the real table.
            if (row.registerClass == ARCHITECTURE_REGISTER::THREAD_DEPENDENCY ||
                row.registerClass == ARCHITECTURE_REGISTER::STACK_POINTER)
                row = {ARCHITECTURE_REGISTER::TIMESTAMP,
                       0,
                       0,
                       NATIVE_TYPE::UD,
                       row.stagingRegister,
                       row.stagingDword,
                       row.width,
                       row.groupOffset,
                       row.closesGroup};
            m_table.push_back(row);
        }
        // This is set after the loop, once the table is complete, since adding a row may move the
        // others. The rows belong to this object and last as long as the routine that uses them.
        m_registerTable = m_table;
    }

private:
    CRoutineStore m_store;
    std::vector<SSavedArchitectureRegister> m_table;
};

TEST(SystemRoutineModel, SavesTheThreadToItsOwnBlockAndGivesEverythingBack)
{
    for (const bool extraArea : {false, true})
    {
        SCOPED_TRACE(extraArea);
        CTestTarget target(LOOM_C);
        target.Set(WORKAROUND::SYSTEM_ROUTINE_EXTRA_SAVE_AREA, extraArea);
        // Sixteen registers keep the routine short, but are more than the first two writes save,
        // so the remaining registers are covered as well.
        target.Capabilities().generalRegisterCount = 16;
        CModelledRoutine driver(target, g_cSavedArchitectureRegistersWide);
        ASSERT_SUCCEEDS(driver.Initialize());

        CMachineModel model(LOOM_C);
        model.LoadCode(Bytes(driver.GetKernelBuffer()));
        CModelThread& thread = model.Thread();
        for (uint32_t r = 0; r < 16; ++r)
        {
            // Every dword gets a value of its own, such as 0x5003 for r5.3, so a register saved or
            // restored in the wrong place shows up.
            for (uint32_t dword = 0; dword < 8; ++dword)
                thread.SetDword(r, dword, 0x1000 * r + dword);
        }
        // Unit 2 of group 1, thread 3: thread (2 * threads per unit + 3) + 28.
        uint8_t* state = thread.ArchitectureRegister(static_cast<uint32_t>(ARCHITECTURE_REGISTER::STATE));
        state[0] = 3;
        // The byte is 0x0A: its low three bits give unit 2, and the bits above them give group 1.
        state[1] = 0x8 | 2;
        const uint32_t threadIndex = 2 * target.GetCapabilities().threadsPerUnit + 3 + 28;
        thread.SetFlagWord(0, 0x1234);
        // Flag word 3 is the upper half of f1, so the saved dword reads 0xabcd0000. It shows that
        // the second flag register is saved too.
        thread.SetFlagWord(3, 0xabcd);
        // Some channels are off, so an instruction of the routine that obeyed the channel mask
        // would leave part of a register unsaved or unrestored.
        thread.SetDispatchMask(0x0000FF0F);
        const uint32_t accumulator = static_cast<uint32_t>(ARCHITECTURE_REGISTER::ACCUMULATOR) + 3;
        std::memset(thread.ArchitectureRegister(accumulator), 0x5a, 32);
        // The routine waits for a notification between saving and restoring. Giving it beforehand
        // lets one run go through both halves.
        thread.Notify();

        CSaveBufferUnit buffer;
        model.AddUnit(buffer);
        const SModelRun run = model.Run();
        // The routine ends by returning through the control register, which the model leaves to the hardware.
        EXPECT_EQ(run.offset, driver.GetKernelBuffer().Size() - g_cKernelPaddingBytes) << run.message;

        const size_t block = size_t{threadIndex} * driver.GetThreadSaveSize();
        // The reads below index the bytes directly, so the test stops here if the block was not
        // written far enough.
        ASSERT_GE(buffer.bytes.size(), block + 0x1300);
        // r0 with the control mask in the routine's dword, then each register at 32 bytes a number.
        EXPECT_EQ(buffer.Dword(block + 4 * 4), 0x00FFFFFFu);
        EXPECT_EQ(buffer.Dword(block + 4 * 7), 7u);
        // Dword 5 stands for the whole register: for r3 it lies at byte 96 + 20 of the block and
        // holds 0x3005.
        for (uint32_t r = 1; r < 16; ++r)
            EXPECT_EQ(buffer.Dword(block + 32 * r + 4 * 5), 0x1000 * r + 5) << r;
        // The first group: the address register, then both flags and the enabled channels.
        EXPECT_EQ(buffer.Dword(block + 4096 + 32), 0x1234u);
        EXPECT_EQ(buffer.Dword(block + 4096 + 32 + 4), 0xabcd0000u);
        EXPECT_EQ(buffer.Dword(block + 4096 + 32 + 4 * 7), 0x0000FF0Fu);
        // Accumulator 3 is the second staging register of the group at 0x1140.
        EXPECT_EQ(buffer.Dword(block + 0x1140 + 32), 0x5a5a5a5au);
        // r1 to r4 and r0 take 2 writes, and r5 to r15, in blocks of four registers, take 3. The
        // remaining 6 are for the groups of architecture registers.
        EXPECT_EQ(buffer.writes, 2 + 3 + 6 + (extraArea ? 2048 : 0));

        for (uint32_t r = 1; r < 16; ++r)
        {
            for (uint32_t dword = 0; dword < 8; ++dword)
                EXPECT_EQ(thread.Dword(r, dword), 0x1000 * r + dword) << r << "." << dword;
        }
        // Only this dword of r0 is checked, because the routine keeps its control mask in r0.4.
        // Dword 2 served as the header's offset during the run and must be back at its first
        // value.
        EXPECT_EQ(thread.Dword(0, 2), 2u);
        EXPECT_EQ(thread.FlagWord(0), 0x1234);
        EXPECT_EQ(thread.FlagWord(3), 0xabcd);
    }
}

} // namespace
} // namespace TARN::Test
