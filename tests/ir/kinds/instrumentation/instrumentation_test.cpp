#include "ir/kinds/instrumentation/instrumentation_instruction.h"
#include "ir/kinds/instrumentation/record_writer.h"
#include "native/compaction/probe_patcher.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

#include <regex>

namespace TARN
{
namespace
{

using enum INSTRUMENTATION_MODE;
using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

/// The listing of words that all run unmasked.
std::string Unmasked(std::initializer_list<std::string_view> lines)
{
    return std::regex_replace(Listing(lines), std::regex("\n"), " {nomask}\n");
}

std::string ChannelOffsets(const std::string& scratch)
{
    // The kernel takes bits 9-12 of the second immediate for the control register.
    return Listing(
        {"mov (8) " + scratch + ":ud 0x77665544:v {nomask}", "mov (4) " + scratch + ":ud 0x33221100:v {nomask switch}"});
}

std::string HeaderWord(const std::string& header, const std::string& widthBits)
{
    const std::string both = header + ":ud " + header + ":ud ";
    return Unmasked(
        {"shr (1) " + header + ":ud sr0.1:uw 0x8:uw", "or (1) " + both + "0x12345600:ud", "or (1) " + both + widthBits + ":ud"});
}

struct SProbeBench : CIRBench
{
    SProbeBench(RENDER_CORE_FAMILY family, INSTRUMENTATION_MODE mode) : CIRBench(family)
    {
        settings.mode = mode;
        settings.recordTag = 0x12345678;
        target.Set(WORKAROUND::THREAD_SWITCH_ON_COMPARE, false);
    }

    CIRInstructionRef Create(IR_OPCODE opcode, uint32_t slot = 0)
    {
        const auto probe = MADE(CreateInstrumentationInstruction, pool, opcode, Platform(), 8, options);
        probe->SetSettings(settings);
        probe->SetSlotIndex(slot);
        return probe->Clone();
    }
    std::string Probe(IR_OPCODE opcode, const char* operands, uint32_t slot = 0) { return Lower(Create(opcode, slot), operands); }
    /// Lists what `emit` (chunk buffer, kernel) puts into a chunk buffer, with a kernel that has no buffer of its own.
    template <class TEmit>
    std::string EmitIntoChunks(const TEmit& emit)
    {
        CChunkBuffer code;
        NewKernel().SetBuffer(nullptr);
        ExpectOk(emit(code, *kernel));
        EXPECT_EQ(kernel->GetInstructionCount(), 0u);
        return PrintCode({code.GetContiguousData(), code.Size()}, Platform());
    }
    std::string CloseTopRecord()
    {
        const bool counts = settings.countsRecords != 0;
        return EmitIntoChunks([&](CChunkBuffer& code, CNativeKernel& top) {
            switch (settings.GetRecordRegisterCount())
            {
            case 1: return EmitGeometryNativeSequenceC(counts, settings.recordTag, top, code);
            case 2: return EmitGeometryNativeSequenceB(counts, settings.recordTag, settings.IsPatched(), top, code);
            default: return EmitGeometryNativeSequenceA(counts, settings.recordTag, settings.IsPatched(), top, code);
            }
        });
    }

    SInstrumentationBlock settings;
    SProbeOptions options = {CLIENT::OPENGL};
};

TEST(Instrumentation, TheRecordNumberComesFromTheClientsCounter)
{
    const std::string clear = "mov (8) r11:ud 0x0:ud";
    const struct
    {
        RENDER_CORE_FAMILY family;
        CLIENT client;
        std::string counter;
    } cases[] = {
        {LOOM_A, CLIENT::OPENGL, Unmasked({clear, "send.memory (1) r10:ud r11:ud m1 r1 0x1b50b"})},
        {LOOM_B, CLIENT::OPENCL, Unmasked({clear, "send.surface (1) r10:ud r11:ud m1 r1 0xb50b"})},
        {LOOM_C, CLIENT::D3D10, Unmasked({"mov (1) r11.7:ud 0x1:ud", "send.surface (1) r10:ud r11:ud m1 r1 h 0x2f50a"})},
        {LOOM_D, CLIENT::D3D12, Unmasked({"mov (1) r11.7:ud 0x1:ud", "send.surface (1) r10:ud r11:ud m1 r1 h 0x2f50a"})},
        {LOOM_B, CLIENT::OPENGL, ""},
    };
    for (const auto& test : cases)
    {
        SProbeBench bench(test.family, ONE_REGISTER);
        bench.options.client = test.client;
        EXPECT_EQ(bench.Probe(PROBE_BEGIN_ONE, "r10 r11 ="),
                  Unmasked({"mov (2) r10.4:ud tm0:ud", "mov (1) r10.10:ub tm0.8:ub"}) + test.counter);
    }
}

TEST(Instrumentation, ThreadsThatAreNotSelectedSkipToTheEnd)
{
    SProbeBench bench(LOOM_B, ONE_REGISTER);
    bench.settings.selectsThreads = 1;
    bench.settings.highestSubslice = 2;
    bench.settings.executionUnitMask = 0x31;
    bench.settings.highestThreadSlot = 5;
    const std::string skip = "(+f0.0) add (1) tm0:ud ip:ud 0xaabbccdd:ud";
    EXPECT_EQ(bench.Probe(PROBE_KERNEL_BEGIN, "r10 r11 r12 f0 = r0"),
              Unmasked({"shr (1) r10:uw sr0:uw 0xc:uw", "and (1) r10:uw r10:uw 0xf:uw", "cmp.gt.f0.0 (1) null:uw r10:uw 0x2:uw",
                        skip, "mov (1) r10.1:ud 0x31:ud", "and (1) r10:ub sr0.1:ub 0xf:uw", "shr (1) r10:ud r10.1:ud r10:ub",
                        "and (1) r10:ud r10:ud 0x1:ud", "cmp.ne.f0.0 (1) null:uw r10:ud 0x1:ud", skip,
                        "and (1) r10:uw sr0:uw 0x7:uw", "cmp.gt.f0.0 (1) null:uw r10:uw 0x5:uw", skip, "mov (1) r11.3:ud r0.1:ud",
                        "mov (1) r11.4:ud r0.6:ud", "mov (1) r11.5:ud r0.7:ud", "mov (1) r11.1:ud tm0:ud"}));
}

TEST(Instrumentation, ProbesChangeNoFlagButTheirOwn)
{
    SProbeBench bench(LOOM_B, ONE_REGISTER);
    bench.settings.selectsThreads = bench.settings.countsRecords = 1;
    const std::string begin = bench.Probe(PROBE_BEGIN_ONE, "r10 r11 f3 =");
    EXPECT_TRUE(begin.starts_with(Unmasked({"mov (1) f1.1:uw f0:uw"}))) << begin;
    EXPECT_NE(begin.find(Unmasked({"cmp.gt.f0.0 (1) null:uw r10:uw 0x0:uw", "(+f0.0) add (1) tm0:ud ip:ud 0xaabbccdd:ud",
                                   "mov (1) f0:uw f1.1:uw"})),
              std::string::npos)
        << begin;

    for (const auto& [opcode, operands] :
         {std::pair{PROBE_END_ONE, "r20 f3 = r10"}, std::pair{PROBE_END_TWO, "r20 r30 f3 = r10 r11 #8 r12"},
          std::pair{PROBE_END_THREE, "r20 r30 f3 = r10 r11 #8 r12"}})
    {
        const std::string end = bench.Probe(opcode, operands);
        EXPECT_TRUE(end.find("cmp.gt.f1.1") != end.npos && end.find("(+f1.1) add") != end.npos) << end;
    }
}

TEST(Instrumentation, HalfRegistersAreMappedToNativeOnes)
{
    SProbeBench bench(LOOM_B, TWO_REGISTERS);
    bench.kernelKind = BENCH_KERNEL::VEC4_HALF_REGISTERS;
    EXPECT_EQ(bench.Probe(PROBE_INCREMENT, "= r20 r22 r24"), Unmasked({"add (1) r11.6:uw r11.6:uw 0x1:uw"}));
    EXPECT_NE(bench.Probe(PROBE_END_TWO, "r200 r60 = r20 r22 #4 r24").find("null:ud r100:ud"), std::string::npos);
}

TEST(Instrumentation, PatchedModesTellThePatcherEveryRecordRegister)
{
    SProbeBench bench(LOOM_B, THREE_REGISTERS_PATCHED);
    bench.options.usesTopRegisters = true;
    EXPECT_EQ(bench.Probe(PROBE_BEGIN_THREE, "r10 r11 r12 r13 ="),
              Unmasked({"mov (8) r125:ud 0xdeadbee0:ud", "mov (8) r126:ud 0xdeadbee1:ud", "mov (8) r127:ud 0xdeadbee2:ud",
                        "mov (1) r125.2:ud tm0:ud", "mov (1) r125.1:ud r125.2:ud", "mov (1) r125.3:ud tm0.3:ud",
                        "mov (1) tm0:ud 0xdeadbee3:ud"}));

    bench.options.usesTopRegisters = false;
    bench.settings.mode = TWO_REGISTERS_PATCHED;
    EXPECT_EQ(bench.Probe(PROBE_BEGIN_TWO, "r10 r11 r12 r13 ="),
              Unmasked({"mov (8) r11:ud 0xdeadbee0:ud", "mov (8) r10:ud 0xdeadbee1:ud", "mov (1) r11.1:ud tm0:ud",
                        "mov (1) tm0:ud 0xdeadbee3:ud"}));
    ExpectOk(bench.Create(PROBE_END_TWO)->EmitNative(*bench.kernel));
    std::span<SNativeWord> code;
    ExpectOk(bench.kernel->GetWords(code));
    EXPECT_TRUE(CProbePatcher(bench.settings, bench.kernel->Layout()).FindMarkers(code));
}

TEST(Instrumentation, ACountedShortRecordEndsWithTheGuardedWrite)
{
    SProbeBench bench(LOOM_A, ONE_REGISTER);
    bench.settings.countsRecords = 1;
    EXPECT_EQ(
        bench.Probe(PROBE_END_ONE, "r20 f0 = r10"),
        Unmasked({"mov (8) r22:ud r10:ud", "mov (1) r20:ud r10:ud", "mov (2) r22:ud r22.4:ud", "mov (2) r22.4:ud tm0:ud",
                  "mov (1) r22.3:ud 0x1234567:ud", "mov (1) r22.2:uw 0x8:uw", "mov (1) r22.11:ub tm0.8:ub",
                  "mov (1) r22.7:ud sr0:ud", "mov (1) r22.6:ud sr0.2:ud", "add (1) r20:ud r20:ud 0x1:ud",
                  "shl (8) r20:ud r20<8;8,0>:ud 0x3:ud"}) +
            ChannelOffsets("r21") +
            Unmasked({"add (8) r20:ud r20:ud r21:ud", "mov (8) r21:ud 0x0:ud", "send.memory (8) null:ud r20:ud m3 r0 0x36e0a",
                      "cmp.gt.f0.0 (1) null:ud r20:ud 0x20:ud", "(+f0.0) add (1) ip:ud ip:ud 0x60:ud", "mov (1) r21:ud 0x0:ud",
                      "send.gateway (1) r22:ud r21:ud m1 r1 0x4003", "mov (1) r22:ud r22.5:ud", "mov (1) r20:ud 0x0:ud",
                      "send.memory (1) null:ud r20:ud m3 r0 0x36e0a"}));
}

TEST(Instrumentation, LongRecordsAreWrittenTwoRegistersAtATime)
{
    SProbeBench bench(LOOM_C, TWO_REGISTERS);
    bench.simdWidth = 16;
    const std::string firstWrite = "send.surface (16) null:ud r20:ud m6 r0 0x25e0a";
    EXPECT_EQ(bench.Probe(PROBE_END_TWO, "r20 r30 = r10 r11 #16 r12"),
              Unmasked({"shl (1) r11:ud r11:ud 0x4:ud"}) + ChannelOffsets("r30") +
                  Unmasked({"add (8) r30:ud r11<8;8,0>:ud r30:ud"}) + HeaderWord("r11", "0x20") +
                  Unmasked({"mov (1) r11.4:uw tm0:uw", "mov (1) r11.5:uw sr0:uw", "mov (8) r20:ud r30:ud",
                            "add (8) r21:ud r20:ud 0x8:ud", "mov (8) r22:ud 0x0:ud", "mov (8) r23:ud 0x0:ud",
                            "mov (8) r24:ud r11:ud", "mov (8) r25:ud r10:ud", firstWrite}));

    bench.settings.mode = THREE_REGISTERS;
    EXPECT_EQ(bench.Probe(PROBE_END_THREE, "r20 r30 = r10 r11 #16 r12"),
              Unmasked({"mul (1) r10:ud r10:ud 0x18:ud"}) + ChannelOffsets("r30") +
                  Unmasked({"add (8) r30:ud r10<8;8,0>:ud r30:ud"}) + HeaderWord("r10", "0x20") +
                  Unmasked({"mov (1) r10.2:uw sr0:uw", "mov (1) r10.3:uw sr0.4:uw", "mov (1) r10.3:ud tm0:ud",
                            "mov (8) r20:ud r30:ud", "add (8) r21:ud r20:ud 0x8:ud", "mov (16) r22:ud 0x0:ud",
                            "mov (8) r24:ud r10:ud", "mov (8) r25:ud r11:ud", firstWrite, "add (8) r26:ud r21:ud 0x8:ud",
                            "mov (16) r27:ud 0x0:ud", "mov (8) r28:ud r12:ud", "send.surface (8) null:ud r26:ud m3 r0 0x26e0a"}));
}

TEST(Instrumentation, AKernelRecordIsCompletedInPlace)
{
    SProbeBench bench(LOOM_D, ONE_REGISTER);
    bench.simdWidth = 32;
    EXPECT_EQ(bench.Probe(PROBE_KERNEL_END, "r20 r30 = r10 r11 r12 r13"),
              HeaderWord("r11", "0x40") +
                  Unmasked({"mov (1) r11.2:ud tm0:ud", "mov (1) r11.6:ud sr0.2:ud", "mov (1) r11.7:ud sr0:ud",
                            "shl (8) r10:ud r10<8;8,0>:ud 0x3:ud"}) +
                  ChannelOffsets("r12") +
                  Unmasked({"add (8) r10:ud r10:ud r12:ud", "mov (8) r20:ud r10:ud", "mov (8) r21:ud 0x0:ud",
                            "mov (8) r22:ud r11:ud", "send.surface (8) null:ud r20:ud m3 r0 0x26e0a"}));
}

TEST(Instrumentation, ARecordInTheTopRegistersIsWrittenOneRegisterAtATime)
{
    SProbeBench bench(LOOM_D, TWO_REGISTERS_PATCHED);
    const std::string write = "send.surface (8) null:ud r124:ud m3 r0 0x26e0a";
    EXPECT_EQ(bench.CloseTopRecord(),
              Unmasked({"mov (1) tm0:ud 0xdeadbee4:ud", "shl (1) r124:ud r126:ud 0x4:ud"}) + ChannelOffsets("r125") +
                  Unmasked({"add (8) r124:ud r124<8;8,0>:ud r125:ud"}) + HeaderWord("r126", "0x10") +
                  Unmasked({"mov (1) r126.4:uw tm0:uw", "mov (1) r126.5:uw sr0:uw", "mov (8) r125:ud 0x0:ud", write,
                            "add (8) r124:ud r124:ud 0x8:ud", "mov (8) r126:ud r127:ud", write}));

    const std::string patched = bench.CloseTopRecord();
    bench.settings.mode = TWO_REGISTERS;
    EXPECT_EQ(Unmasked({"mov (1) tm0:ud 0xdeadbee4:ud"}) + bench.CloseTopRecord(), patched);

    bench.settings.countsRecords = 1;
    bench.settings.mode = THREE_REGISTERS;
    EXPECT_NE(bench.CloseTopRecord().find(Unmasked({"mov (8) r125:ud r127:ud", "send.surface (8) null:ud r123:ud m3 r0 0x26e0a",
                                                    "cmp.gt.f0.0 (1) null:ud r123:ud 0x60:ud"})),
              std::string::npos);
    bench.settings.mode = ONE_REGISTER;
    EXPECT_NE(bench.CloseTopRecord().find(Unmasked({"mov (1) r126.2:ud 0x8:uw"})), std::string::npos);
}

TEST(Instrumentation, TopRecordsAreWrittenThroughTheGenerationsPort)
{
    const struct
    {
        RENDER_CORE_FAMILY family;
        std::string write;
    } cases[] = {
        {LOOM_A, "send.memory (8) null:ud r124:ud m3 r0 0x36e0a"},
        {LOOM_B, "send.surface (8) null:ud r124:ud m3 r0 0x26e0a"},
        {LOOM_C, "send.surface (8) null:ud r124:ud m3 r0 0x26e0a"},
        {LOOM_D, "send.surface (8) null:ud r124:ud m3 r0 0x26e0a"},
    };
    for (const auto& test : cases)
    {
        SProbeBench bench(test.family, ONE_REGISTER);
        const std::string code = bench.CloseTopRecord();
        EXPECT_NE(code.find(Unmasked({"mov (8) r125:ud 0x0:ud", test.write})), code.npos) << code;
    }
}

TEST(Instrumentation, TheGuardedTailComparesIntoTheFlagItIsGiven)
{
    SProbeBench bench(LOOM_B, TWO_REGISTERS);
    const std::string code = bench.EmitIntoChunks([](CChunkBuffer& chunks, CNativeKernel& kernel) {
        return EmitGuardedGatewayAndWrite(64, 40, 2, 7, SHARED_FUNCTION::SURFACE_PORT, DATA_PORT::NONE, kernel, &chunks);
    });
    EXPECT_EQ(code, Unmasked({"cmp.gt.f1.0 (1) null:ud r40:ud 0x40:ud", "(+f1.0) add (1) ip:ud ip:ud 0x60:ud",
                              "mov (1) r41:ud 0x0:ud", "send.gateway (1) r42:ud r41:ud m1 r1 0x4003", "mov (1) r42:ud r42.5:ud",
                              "mov (1) r40:ud 0x0:ud", "send.surface (1) null:ud r40:ud m3 r0 0x26e07"}));
}

TEST(Instrumentation, ATopRecordThatRunsOutOfMemoryFails)
{
    SProbeBench bench(LOOM_B, THREE_REGISTERS);
    const CNativeKernel& kernel = bench.NewKernel();
    TARN::Test::FailEachAllocationInTurn([&] {
        CChunkBuffer code;
        return EmitGeometryNativeSequenceA(true, 0x12345678, true, kernel, code);
    });
}

TEST(Instrumentation, AUrbCounterIsIncrementedAtTheClientsOffset)
{
    const struct
    {
        CLIENT client;
        std::string code;
    } cases[] = {
        {CLIENT::D3D9, Unmasked({"mov (1) r11:ud 0x80:ud", "send.urb (1) r10:ud r11:ud m1 r1 h 0x5"})},
        {CLIENT::D3D12, Unmasked({"mov (1) r11:ud 0x1fc:ud", "send.urb (1) r10:ud r11:ud m1 r1 h 0x5d"})},
        {CLIENT::OPENGL, g_cNotLowered},
        {CLIENT::OPENCL, g_cNotLowered},
    };
    for (const auto& test : cases)
    {
        SProbeBench bench(LOOM_B, ONE_REGISTER);
        bench.options.client = test.client;
        const auto probe =
            MADE(CreateInstrumentationInstruction, bench.pool, PROBE_BEGIN_ONE, bench.Platform(), 8, bench.options);
        const auto& loomB = static_cast<const CIRInstrumentationInstructionLoomB&>(*probe);
        EXPECT_EQ(bench.Print(loomB.EmitUrbCounterMessage(bench.NewKernel(), Grf(10), Grf(11))), test.code);
    }
}

TEST(Instrumentation, SlotsFollowTheHeaderAndEndWithTheRecord)
{
    const struct
    {
        INSTRUMENTATION_MODE mode;
        IR_OPCODE opcode;
        uint32_t slot;
        std::string code;
    } cases[] = {
        {TWO_REGISTERS, PROBE_STORE_TIME, 9, Unmasked({"mov (1) r11.15:uw tm0:uw"})},
        {TWO_REGISTERS, PROBE_STORE_AUX_TIME, 10, Unmasked({"mov (1) r10:uw tm0.6:uw"})},
        {TWO_REGISTERS_PATCHED, PROBE_INCREMENT, 25, Unmasked({"add (1) r10.15:uw r10.15:uw 0x1:uw"})},
        {THREE_REGISTERS, PROBE_INCREMENT, 3, Unmasked({"add (1) r10.7:ud r10.7:ud 0x1:uv"})},
        {THREE_REGISTERS, PROBE_ACCUMULATE_AUX_TIME, 12,
         Unmasked({"add (1) r10.3:ud tm0.3:ud -r10.3:ud", "add (1) r12:ud r12:ud r10.3:ud", "mov (1) r10.3:ud tm0.3:ud"})},
        {TWO_REGISTERS, PROBE_STORE_GROUP_ID_Y, 0, Unmasked({"mov (1) r11.6:uw r0.12:uw"})},
        {THREE_REGISTERS, PROBE_STORE_GROUP_ID_Z, 4, Unmasked({"mov (1) r11:ud r0.7:ud"})},
        {TWO_REGISTERS, PROBE_INCREMENT, 26, g_cNotLowered},
        {THREE_REGISTERS, PROBE_INCREMENT, 20, g_cNotLowered},
        {THREE_REGISTERS, PROBE_STORE_TIME, 12, g_cNotLowered},
        {TWO_REGISTERS, PROBE_ACCUMULATE_TIME, 2, g_cNotLowered},
        {ONE_REGISTER, PROBE_INCREMENT, 0, g_cNotLowered},
    };
    for (const auto& test : cases)
    {
        SProbeBench bench(LOOM_C, test.mode);
        const CIRInstructionRef probe = bench.Create(test.opcode, test.slot);
        EXPECT_EQ(bench.Lower(probe, probe->GetSourceCount() == 4 ? "= r0 r10 r11 r12" : "= r10 r11 r12"), test.code);
    }
}

TEST(Instrumentation, TheLaneMaskPassesThroughABorrowedFlag)
{
    SProbeBench bench(LOOM_C, THREE_REGISTERS);
    bench.simdWidth = 32;
    EXPECT_EQ(bench.Probe(PROBE_STORE_LANE_MASK, "r20 = r10 r11 r12"),
              Listing({"mov (1) r20:ud f0:ud {nomask}", "cmp.ne.f0.0 (16) null:f r0:ud r0:ud {nomask}",
                       "cmp.eq.f0.0 (16) null:f r0:ud r0:ud", "cmp.ne.f0.0 (16) null:f r0:ud r0:ud {q2 nomask}",
                       "cmp.eq.f0.0 (16) null:f r0:ud r0:ud {q2}", "mov (1) r10.4:ud f0:ud {nomask}",
                       "mov (1) f0:ud r20:ud {nomask}"}));
    bench.simdWidth = 8;
    EXPECT_NE(bench.Probe(PROBE_STORE_LANE_MASK, "r20 = r10 r11 r12").find("mov (1) r10.4:ud f0:ub"), std::string::npos);
    bench.target.Set(WORKAROUND::THREAD_SWITCH_ON_COMPARE, true);
    EXPECT_NE(
        bench.Probe(PROBE_STORE_LANE_MASK, "r20 = r10 r11 r12")
            .find(Listing({"cmp.ne.f0.0 (8) null:f r0:ud r0:ud {nomask switch}", "cmp.eq.f0.0 (8) null:f r0:ud r0:ud {switch}"})),
        std::string::npos);
}

TEST(Instrumentation, OnlyTheRegistersThatHoldNoPartOfTheRecordAreFresh)
{
    // Bit d: destination d gets a register of its own.
    const std::pair<IR_OPCODE, uint32_t> cases[] = {
        {PROBE_BEGIN_ONE, 0b10},     {PROBE_END_ONE, 0b1},         {PROBE_BEGIN_TWO, 0b1000}, {PROBE_END_TWO, 0b11},
        {PROBE_BEGIN_THREE, 0b1000}, {PROBE_END_THREE, 0b11},      {PROBE_STORE_TIME, 0},     {PROBE_ACCUMULATE_AUX_TIME, 0},
        {PROBE_STORE_GROUP_ID_Z, 0}, {PROBE_STORE_LANE_MASK, 0b1}, {PROBE_INCREMENT, 0},      {PROBE_KERNEL_BEGIN, 0},
        {PROBE_KERNEL_END, 0b11},
    };
    SProbeBench bench(LOOM_B, TWO_REGISTERS);
    for (const auto& [opcode, fresh] : cases)
    {
        const CIRInstructionRef probe = bench.Create(opcode);
        uint32_t dedicated = 0;
        for (uint32_t destination = 0; destination < 4; ++destination)
            dedicated |= uint32_t{probe->QueryDestination(destination)} << destination;
        EXPECT_EQ(dedicated, fresh) << static_cast<uint32_t>(opcode);
        EXPECT_TRUE(probe->HasSideEffects() && probe->IsOrdered() && probe->IsNoMask());
    }
}

TEST(Instrumentation, EveryOpcodeLowersOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SProbeBench bench(family, THREE_REGISTERS);
        bench.options.client = CLIENT::OPENCL;
        bench.settings.selectsThreads = bench.settings.countsRecords = 1;
        for (auto opcode = static_cast<uint32_t>(PROBE_BEGIN_ONE); opcode <= static_cast<uint32_t>(PROBE_KERNEL_END); ++opcode)
        {
            const std::string code = bench.LowerAnywhere(bench.Create(static_cast<IR_OPCODE>(opcode)));
            EXPECT_TRUE(!code.empty() && code.find("status") == code.npos && code.find("bits=") == code.npos) << code;
        }
        EXPECT_FALSE(MADE(CreateInstrumentationInstruction, bench.pool, READ_TIMESTAMP, bench.Platform(), 8, {}));
    }
}

} // namespace
} // namespace TARN
