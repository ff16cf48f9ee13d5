#include "tests/translate/stages/compute/compute_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

struct SPackingCase
{
    const char* il;
    uint32_t width;
    const char* ir; ///< the loads of the sources, then the operation for each instance and channel
};

TEST(ComputePacking, PacksAndUnpacksEachWrittenChannel)
{
    const SPackingCase cases[] = {
        // Each source gives its low byte at offset 0; the temporaries' channels are pointed at the results.
        {"PACK_U8 r0.x, r1.x, r2.x, r3.x, r4.x", 8,
         "COPY (8) s0.x.0 = r1.x.0\nCOPY (8) s1.x.0 = r2.x.0\nCOPY (8) s2.x.0 = r3.x.0\nCOPY (8) s3.x.0 = r4.x.0\n"
         "PACK_U8 (8) r0.x.0 = s0.x.0 s1.x.0 s2.x.0 s3.x.0 #0 #0 #0 #0\n"},
        {"PACK_U16 r0.y, r1.y, r2.y", 32,
         // A replicated swizzle loads its one channel once.
         "COPY (16) s0.x.0:x2 = r1.y.0:x2\nCOPY (16) g2 s0.x.1:x2 = r1.y.1:x2\n"
         "COPY (16) s1.x.0:x2 = r2.y.0:x2\nCOPY (16) g2 s1.x.1:x2 = r2.y.1:x2\n"
         "PACK_U16 (16) r0.y.0:x2 = s0.x.0:x2 s1.x.0:x2 #0 #0\nPACK_U16 (16) g2 r0.y.1:x2 = s0.x.1:x2 s1.x.1:x2 #0 #0\n"},
        {"UNPACK_U16 r0.x, r1.x, r2.y", 16,
         "COPY (16) s0.x.0:x2 = r2.y.0:x2\nEXTRACT_WORD0 (16) r0.x.0:x2 = s0.x.0:x2\nEXTRACT_WORD1 (16) r1.x.0:x2 = s0.x.0:x2\n"},
        {"UNPACK_U8 r0.x, r1.y, r2.z, r3.w, r4.x", 8,
         "COPY (8) s0.x.0 = r4.x.0\nEXTRACT_BYTE0 (8) r0.x.0 = s0.x.0\nEXTRACT_BYTE1 (8) r1.y.0 = s0.x.0\n"
         "EXTRACT_BYTE2 (8) r2.z.0 = s0.x.0\nEXTRACT_BYTE3 (8) r3.w.0 = s0.x.0\n"},
        // A null pointer into a surface is the first resource's surface (96 in the bench's layout) at offset 0; shared
        // and private memory have no surface and take all ones.
        {"NULL_PTR r0, u0", 8,
         "MOV_IMM (8) r0.y.0 = #0x60\nMOV_IMM (8) r0.w.0 = #0x60\nMOV (8) r0.x.0 = #0\nMOV (8) r0.z.0 = #0\n"},
        {"NULL_PTR r0.xy, g0", 32,
         "MOV (16) r0.x.0:x2 = #0xffffffff\nMOV (16) r0.y.0:x2 = #0xffffffff\nMOV (16) g2 r0.x.1:x2 = #0xffffffff\n"
         "MOV (16) g2 r0.y.1:x2 = #0xffffffff\n"},
    };
    for (const SPackingCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(test.width);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
        EXPECT_EQ(bench.Print(), test.ir);
    }
}

TEST(ComputeAddresses, AnAddressIsASurfaceAndAnOffset)
{
    // The surface goes to y and w, the offset to x and z, as in a null pointer. Constant buffers have bindings from 16
    // (0x10), views from 32 (0x20). Shared-memory variable 0 is declared at byte 64; variables 1 and 2 are sized by the
    // dispatch, which delivers their offsets in dwords 0 and 1 of a payload register.
    const SPackingCase cases[] = {
        {"ADDRESS_OF r0, cb2", 8,
         "MOV_IMM (8) r0.y.0 = #0x12\nMOV_IMM (8) r0.w.0 = #0x12\nMOV (8) r0.x.0 = #0\nMOV (8) r0.z.0 = #0\n"},
        {"ADDRESS_OF r0.xy, u1", 32,
         "MOV_IMM (16) r0.y.0:x2 = #0x21\nMOV_IMM (16) g2 r0.y.1:x2 = #0x21\nMOV (16) r0.x.0:x2 = #0\n"
         "MOV (16) g2 r0.x.1:x2 = #0\n"},
        {"ADDRESS_OF r0.xy, g0", 8, "MOV_IMM (8) r0.y.0 = #0xfe\nMOV (8) r0.x.0 = #0x40\n"},
        {"ADDRESS_OF r0.xy, g2", 16, "MOV_IMM (16) r0.y.0:x2 = #0xfe\nCOPY (16) r0.x.0:x2 = tmp.1\n"},
        // Both parts of the address against those of the null pointer (the first resource's surface 0x60 at offset 0;
        // all ones in shared memory), equal where both are and unequal where either is not.
        {"CMP_NULL_PTR.eq r0.x, r1.xy, u0", 8,
         "COPY (8) s0.x.0 = r1.x.0\nCOPY (8) s0.y.0 = r1.y.0\nCMP_I32 (8) mov1.0 f0.0 = s0.x.0 #0 .eq\n"
         "CMP_I32 (8) mov2.0 f1.0 = s0.y.0 #0x60 .eq\nAND (8) r0.x.0 = mov1.0 mov2.0\n"},
        {"CMP_NULL_PTR.ne r0.y, r1.yx, g0", 32,
         "COPY (16) s0.x.0:x2 = r1.y.0:x2\nCOPY (16) g2 s0.x.1:x2 = r1.y.1:x2\nCOPY (16) s0.y.0:x2 = r1.x.0:x2\n"
         "COPY (16) g2 s0.y.1:x2 = r1.x.1:x2\nCMP_I32 (16) mov1.0:x2 f0.0 = s0.x.0:x2 #0xffffffff .ne\n"
         "CMP_I32 (16) mov2.0:x2 f1.0 = s0.y.0:x2 #0xffffffff .ne\nOR (16) r0.y.0:x2 = mov1.0:x2 mov2.0:x2\n"
         "CMP_I32 (16) g2 mov1.1:x2 f0.1 = s0.x.1:x2 #0xffffffff .ne\n"
         "CMP_I32 (16) g2 mov2.1:x2 f1.1 = s0.y.1:x2 #0xffffffff .ne\nOR (16) g2 r0.y.1:x2 = mov1.1:x2 mov2.1:x2\n"},
    };
    for (const SPackingCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(test.width);
        CShaderResourceDecl& sharedMemory = *bench.shader->GetStageSharedMemoryDeclarations();
        sharedMemory.Declare(0);
        sharedMemory.SetOffset(0, 64);
        for (uint32_t variable : {1, 2})
        {
            sharedMemory.Declare(variable);
            sharedMemory.SetTGSMVariable(variable);
        }
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
        bench.block.Clear();
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
        EXPECT_EQ(bench.Print(), test.ir);
    }
}

TEST(ComputeAddresses, AnAddressOfPrivateMemoryIsEachLanesBlock)
{
    // Blocks of 16 and 32 bytes a lane, so 48 bytes a lane: a thread of 8 lanes starts at its index (dword 6 of the system
    // value) x 0x180, one of 32 lanes at x 0x600, whose second instance's lanes come after the first's. Block 1 lies past
    // block 0 of every lane (16 x lanes) and lane l's part of it at 32 x l. The surface is the layout's private memory.
    const SPackingCase cases[] = {
        {"ADDRESS_OF r0, private_memory1", 8,
         "BROADCAST (8) tmp = sv.6\n"
         "MUL_WIDE_I32 (8) tmp tmp r0 = tmp #0x180\n"
         "LANE_ID (8) tmp =\n"
         "MUL_WIDE_I32 (8) tmp tmp r0 = tmp #0x20\n"
         "ADD_I32 (8) tmp = tmp tmp\n"
         "ADD_I32 (8) tmp = tmp #0x80\n"
         "MOV_IMM (8) r0.y.0 = #0\nMOV_IMM (8) r0.w.0 = #0\nCOPY (8) r0.x.0 = tmp\nCOPY (8) r0.z.0 = tmp\n"},
    };
    for (const SPackingCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(test.width, RENDER_CORE_FAMILY::LOOM_A, CLIENT::OPENCL);
        bench.shader->DeclareRawMemory(0, 16, 4);
        bench.shader->DeclareRawMemory(1, 32, 4);
        // Lays the memory out; the bench's shader has no group size, which the rest of the validation asks for.
        (void)bench.shader->ValidateProgram();
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{ErrorCode::SUCCESS_FLAG});
        EXPECT_EQ(bench.PrintAfterLoads(), test.ir);
    }
}

TEST(ComputeAddresses, RefusesWhatHasNoAddress)
{
    // Only an OpenCL payload delivers the system value that places a thread's private memory; an ordered comparison with
    // null means nothing.
    for (const char* il : {"ADDRESS_OF r0.xy, private_memory0", "ADDRESS_OF r0.xy, r1", "ADDRESS_OF r0.xy, g5",
                           "CMP_NULL_PTR.ge r0.x, r1.xy, u0", "CMP_NULL_PTR.eq r0.x, r1.xy, r2"})
    {
        SCOPED_TRACE(il);
        SComputeBench bench(8);
        CShaderInstruction instruction;
        ASSERT_TRUE(TARN::Test::ParseInstruction(il, instruction));
        const bool isAddress = instruction.GetOpcode() == IL_OPCODE::ADDRESS_OF;
        EXPECT_EQ((isAddress ? bench.layer->TranslateAddressOf(instruction, bench.block)
                             : bench.layer->TranslateNullPointerCompare(instruction, bench.block))
                      .word,
                  ErrorCode::ERROR_FLAG);
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

TEST(ComputePacking, ANullPointerOfAnotherFileIsRefused)
{
    // A file without an address space would leave the destination unwritten.
    SComputeBench bench(16);
    EXPECT_EQ(bench.Translate("NULL_PTR r0, r1"), std::vector<uint32_t>{ErrorCode::ERROR_FLAG});
    EXPECT_TRUE(bench.block.IsEmpty());
}

} // namespace
} // namespace TARN
