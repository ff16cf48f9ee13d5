#include "tests/translate/simd/loom_a/memory_handlers_bench.h"

namespace TARN
{

namespace
{

struct SListingCase
{
    const char* program;
    const char* text;
};

// Worked out at eight lanes from the handlers' rules; the numbers are the registers in the order the handlers take them.
TEST(MemoryHandlersListing, TheHandlersFormTheAddressAndOperandsThatTheirAccessNeeds)
{
    const SListingCase cases[] = {
        // A raw load of one channel reads that channel alone, directly into its register; the byte offset is the whole
        // address.
        {"LOAD_RAW r0.x, r1.x, u0", "LOAD_RAW (8) r1 r0 = r0\n"},
        // A structured view read by index and offset, which the message combines.
        {"LOAD_STRUCTURED r0, r1.x, r2.x, u1", "LOAD_STRUCTURED (8) r6:x4 r0:x2 = r0 r1\n"
                                               "SPLIT (8) r2 r3 r4 r5 = r6:x4\n"},
        // Shared memory at an immediate offset 16 of a block whose base is 256 reads at the immediate 272.
        {"LOAD_RAW r0, l(16), g0", "MOV (8) r4 = #0x110\n"
                                   "LOAD_SHARED (8) r5:x4 r0 = r4\n"
                                   "SPLIT (8) r0 r1 r2 r3 = r5:x4\n"},
        // A structured block at base 0: index x stride + offset, and nothing added. The read fetches the two channels
        // written and no more: at the last element of the block four would run past its end.
        {"LOAD_STRUCTURED r0.xy, r1.x, l(4), g1", "MAD_I32_BY_I16 (8) r5 = r0 #0x8 #0x4\n"
                                                  "LOAD_SHARED (8) r6:x2 r0 = r5\n"
                                                  "SPLIT (8) r1 r2 = r6:x2\n"},
        // Through a swizzle, the channels that it moves into the written ones: y and z, which arrive in that order.
        {"LOAD_STRUCTURED r0.xy, r1.x, l(4), g1.zyxw", "MAD_I32_BY_I16 (8) r5 = r0 #0x8 #0x4\n"
                                                       "LOAD_SHARED (8) r6:x2 r0 = r5\n"
                                                       "SPLIT (8) r11 r12 = r6:x2\n"
                                                       "COPY (8) r1 = r12\n"
                                                       "COPY (8) r2 = r11\n"},
        // A swizzled view goes through a temporary and one move per channel.
        {"LOAD_RAW r0, r1.x, u0.yxzw", "LOAD_RAW (8) r5:x4 r0 = r0\n"
                                       "SPLIT (8) r9 r10 r11 r12 = r5:x4\n"
                                       "COPY (8) r1 = r10\n"
                                       "COPY (8) r2 = r9\n"
                                       "COPY (8) r3 = r11\n"
                                       "COPY (8) r4 = r12\n"},
        // A store of .xy sends two data components after the offset.
        {"STORE_RAW u0.xy, r1.x, r2", "STORE_RAW (8) r0:x3 = r0 r1 r2\n"},
        {"STORE_RAW g0.x, r1.x, r2", "ADD_I32 (8) r5 = r0 #0x100\n"
                                     "STORE_SHARED (8) r0:x2 = r5 r1\n"},
        // A cube is stored to by three coordinates; all four data components go.
        {"STORE_TYPED u3, r1, r2", "STORE_TYPED_3D (8) r0:x8 = r0 r1 r2 r4 r5 r6 r7\n"},
        // The sample number of a 2D view is its third coordinate.
        {"LOAD_TYPED_MS r0, r1, u4, r5", "COPY (8) r12 = r0\n"
                                         "COPY (8) r13 = r1\n"
                                         "COPY (8) r14 = r2\n"
                                         "COPY (8) r15 = r3\n"
                                         "COPY (8) r14 = r8\n"
                                         "LOAD_TYPED_3D (8) r16:x4 r0:x4 = r12 r13 r14\n"
                                         "SPLIT (8) r4 r5 r6 r7 = r16:x4\n"},
        // A raw atomic sends the address and its operand; a compare-store both operands.
        {"ATOMIC_ADD u0, r1, r2", "ATOMIC_ADD_RAW (8) r0:x2 = r0 r4\n"},
        {"ATOMIC_CMP_STORE u0, r1, r2, r3", "ATOMIC_CMP_STORE_RAW (8) r0:x3 = r0 r4 r5\n"},
        // A structured view's index is the address's x, its offset the address's y.
        {"ATOMIC_ADD u1, r1, r2", "ATOMIC_ADD_STRUCTURED (8) r0:x3 = r0 r1 r4\n"},
        {"ATOMIC_ADD g0, r1, r2", "ADD_I32 (8) r5 = r0 #0x100\n"
                                  "ATOMIC_ADD_SHARED (8) r0:x2 = r5 r4\n"},
        {"ATOMIC_ADD u2, r1, r2", "ATOMIC_ADD_TYPED_2D (8) r0:x4 = r0 r1 r4\n"},
        // A structured block at base 64: index x stride + offset, then the base; an element 0 at a fixed offset is the
        // offset and the base together.
        {"ATOMIC_ADD g2, r1, r2", "MAD_I32_BY_I16 (8) r5 = r0 #0x8 r1\n"
                                  "ADD_I32 (8) r5 = r5 #0x40\n"
                                  "ATOMIC_ADD_SHARED (8) r0:x2 = r5 r4\n"},
        {"ATOMIC_ADD g2, l(0, 4, 0, 0), r2", "MOV (8) r1 = #0x44\n"
                                             "ATOMIC_ADD_SHARED (8) r0:x2 = r1 r0\n"},
        {"ATOMIC_ADD_RETURN r0.x, g2, r1, r2", "MAD_I32_BY_I16 (8) r9 = r0 #0x8 r1\n"
                                               "ADD_I32 (8) r9 = r9 #0x40\n"
                                               "ATOMIC_ADD_RETURN_SHARED (8) r5 r0:x2 = r9 r4\n"},
        {"STORE_STRUCTURED g2.x, r1.x, l(4), r2", "MAD_I32_BY_I16 (8) r5 = r0 #0x8 #0x4\n"
                                                  "ADD_I32 (8) r5 = r5 #0x40\n"
                                                  "STORE_SHARED (8) r0:x2 = r5 r1\n"},
        // The decrement adds -1 and returns the decremented value.
        {"ATOMIC_DEC_RETURN r0, u0, r1", "UNDEF (0) r4 =\n"
                                         "UNDEF (0) r4 =\n"
                                         "UNDEF (0) r4 =\n"
                                         "MOV (8) r4 = #0xffffffff\n"
                                         "ATOMIC_ADD_RETURN_RAW (8) r9 r0:x2 = r0 r4\n"
                                         "SPLIT (8) r5 r6 r7 r8 = r9:x4\n"
                                         "ADD_I32 (8) r5 = r5 #0xffffffff\n"
                                         "ADD_I32 (8) r6 = r6 #0xffffffff\n"
                                         "ADD_I32 (8) r7 = r7 #0xffffffff\n"
                                         "ADD_I32 (8) r8 = r8 #0xffffffff\n"},
        // A compare-exchange of a value with itself is a read, whose word at the address every channel of the destination
        // takes, as the atomic's old value; of two values an atomic, whose data is the value to store (the IL's last
        // source) and whose comparand follows it.
        {"ATOMIC_CMP_EXCHANGE_RETURN r0, u0, r1, l(5), l(5)", "LOAD_RAW (8) r4 r0 = r0\n"
                                                              "COPY (8) r5 = r4\nCOPY (8) r6 = r4\nCOPY (8) r7 = r4\n"},
        {"ATOMIC_CMP_EXCHANGE_RETURN r0, u0, r1, l(5), l(6)", "ATOMIC_CMP_EXCHANGE_RETURN_RAW (8) r8 r0:x3 = r0 #0x6 #0x5\n"
                                                              "SPLIT (8) r4 r5 r6 r7 = r8:x4\n"},
        // In a 2D array the sample goes below the array index, shifted by the view's sample count less one.
        {"ATOMIC_ADD_RETURN_MS r0, u5, r1, r2, r3", "COPY (8) r13 = r0\n"
                                                    "COPY (8) r14 = r1\n"
                                                    "COPY (8) r15 = r2\n"
                                                    "COPY (8) r16 = r3\n"
                                                    "SAMPLE_COUNT (8) r18:x4 r0 = r17\n"
                                                    "SPLIT (8) r22 r23 r24 r25 = r18:x4\n"
                                                    "ADD_I32 (8) nomask r25 = r25 #0xffffffff\n"
                                                    "SHL (8) nomask r24 = r2 r25\n"
                                                    "ADD_I32 (8) nomask r15 = r24 r5\n"
                                                    "ATOMIC_ADD_RETURN_TYPED_3D (8) r26 r0:x5 = r13 r14 r15 r4\n"
                                                    "SPLIT (8) r9 r10 r11 r12 = r26:x4\n"},
        // The allocating counter adds the immediate 1 at the address 0; the consuming one sends no operand.
        // An atomic answers in its own response, which its destination's mask does not narrow.
        {"ATOMIC_ADD_RETURN r0.xy, u0, r1, r2", "ATOMIC_ADD_RETURN_RAW (8) r9 r0:x2 = r0 r4\n"
                                                "SPLIT (8) r5 r6 r7 r8 = r9:x4\n"},
        {"COUNTER_INCREMENT r0.x, u0", "MOV (8) r4 = #0\n"
                                       "COUNTER_INCREMENT (8) r0 r0:x2 = r4 #0x1\n"},
        {"COUNTER_DECREMENT r0.x, u0", "MOV (8) r4 = #0\n"
                                       "COUNTER_DECREMENT (8) r0 r0 = r4\n"},
    };
    // LoomB's and LoomC's memory messages take the same operands; their counters are their own classes'.
    const auto check = [&]<typename TTranslator>(RENDER_CORE_FAMILY family) {
        for (const SListingCase& test : cases)
        {
            if (family != RENDER_CORE_FAMILY::LOOM_A && std::string(test.program).starts_with("COUNTER_"))
                continue;
            TARN::Test::SLoomBenchOf<TTranslator> bench(8, SHADER_TYPE::COMPUTE, family);
            bench.dispatchesByGeneration = true;
            bench.simd.hasOwnChannels = true;
            DeclareMemory(bench.stage);
            ASSERT_TRUE(bench.Translate(test.program).Succeeded()) << test.program;
            EXPECT_EQ(bench.Text(), test.text) << test.program << " on " << static_cast<uint32_t>(family);
        }
    };
    check.operator()<CSimdTranslatorLoomA>(RENDER_CORE_FAMILY::LOOM_A);
    check.operator()<CSimdTranslatorLoomA>(RENDER_CORE_FAMILY::LOOM_B);
    check.operator()<CSimdTranslatorLoomC>(RENDER_CORE_FAMILY::LOOM_C);
}

// The same at 16 and 32 lanes: an untyped message covers an instance, a typed one goes once for each eight-lane half, on
// the halves of its operands.
TEST(MemoryHandlersListing, WideProgramsSendWholeInstancesOrEightLaneHalves)
{
    const struct
    {
        uint32_t width;
        const char* program;
        const char* text;
    } cases[] = {
        {16, "LOAD_RAW r0.x, r1.x, u0", "LOAD_RAW (16) r1:x2 r0:x2 = r0:x2\n"},
        {16, "LOAD_STRUCTURED r0.xy, r1.x, l(4), g1",
         "MAD_I32_BY_I16 (16) r5:x2 = r0:x2 #0x8 #0x4\n"
         "LOAD_SHARED (16) r6:x4 r0:x2 = r5:x2\n"
         "SPLIT (16) r1:x2 r2:x2 = r6:x4\n"},
        {16, "STORE_TYPED u2, r1, r2",
         "SPLIT_HALVES (16) r8 r9 = r0:x2\n"
         "SPLIT_HALVES (16) r10 r11 = r1:x2\n"
         "SPLIT_HALVES (16) r12 r13 = r4:x2\n"
         "SPLIT_HALVES (16) r14 r15 = r5:x2\n"
         "SPLIT_HALVES (16) r16 r17 = r6:x2\n"
         "SPLIT_HALVES (16) r18 r19 = r7:x2\n"
         "STORE_TYPED_2D (8) r0:x7 = r8 r10 r12 r14 r16 r18\n"
         "STORE_TYPED_2D (8) g1 r0:x7 = r9 r11 r13 r15 r17 r19\n"},
        {16, "ATOMIC_ADD_RETURN r0.x, u0, r1, r2", "ATOMIC_ADD_RETURN_RAW (16) r5:x2 r0:x4 = r0:x2 r4:x2\n"},
        {32, "LOAD_RAW r0.x, r1.x, u0",
         "LOAD_RAW (16) r2:x2 r0:x2 = r0:x2\n"
         "LOAD_RAW (16) g2 r3:x2 r0:x2 = r1:x2\n"},
        {32, "LOAD_STRUCTURED r0.xy, r1.x, l(4), g1",
         "MAD_I32_BY_I16 (16) r10:x2 = r0:x2 #0x8 #0x4\n"
         "MAD_I32_BY_I16 (16) g2 r11:x2 = r1:x2 #0x8 #0x4\n"
         "LOAD_SHARED (16) r12:x4 r0:x2 = r10:x2\n"
         "SPLIT (16) r2:x2 r4:x2 = r12:x4\n"
         "LOAD_SHARED (16) g2 r12:x4 r0:x2 = r11:x2\n"
         "SPLIT (16) g2 r3:x2 r5:x2 = r12:x4\n"},
        {16, "ATOMIC_MAX_RETURN_I32 r0.x, g2, r1, r2",
         "MAD_I32_BY_I16 (16) r9:x2 = r0:x2 #0x8 r1:x2\n"
         "ADD_I32 (16) r9:x2 = r9:x2 #0x40\n"
         "ATOMIC_MAX_RETURN_SHARED_I32 (16) r5:x2 r0:x4 = r9:x2 r4:x2\n"},
        // Each instance's halves in turn; the coordinates and data of the two instances alternate in the map.
        {32, "STORE_TYPED u2, r1, r2",
         "SPLIT_HALVES (16) r16 r17 = r0:x2\n"
         "SPLIT_HALVES (16) r18 r19 = r2:x2\n"
         "SPLIT_HALVES (16) r20 r21 = r8:x2\n"
         "SPLIT_HALVES (16) r22 r23 = r10:x2\n"
         "SPLIT_HALVES (16) r24 r25 = r12:x2\n"
         "SPLIT_HALVES (16) r26 r27 = r14:x2\n"
         "STORE_TYPED_2D (8) r0:x7 = r16 r18 r20 r22 r24 r26\n"
         "STORE_TYPED_2D (8) g1 r0:x7 = r17 r19 r21 r23 r25 r27\n"
         "SPLIT_HALVES (16) g2 r28 r29 = r1:x2\n"
         "SPLIT_HALVES (16) g2 r30 r31 = r3:x2\n"
         "SPLIT_HALVES (16) g2 r32 r33 = r9:x2\n"
         "SPLIT_HALVES (16) g2 r34 r35 = r11:x2\n"
         "SPLIT_HALVES (16) g2 r36 r37 = r13:x2\n"
         "SPLIT_HALVES (16) g2 r38 r39 = r15:x2\n"
         "STORE_TYPED_2D (8) g2 r0:x7 = r28 r30 r32 r34 r36 r38\n"
         "STORE_TYPED_2D (8) g3 r0:x7 = r29 r31 r33 r35 r37 r39\n"},
        // A load's halves are joined into each channel of the destination.
        {32, "LOAD_TYPED r0, r1, u2",
         "SPLIT_HALVES (16) r24 r25 = r0:x2\n"
         "SPLIT_HALVES (16) r26 r27 = r2:x2\n"
         "LOAD_TYPED_2D (8) r28:x4 r0:x3 = r24 r26\n"
         "SPLIT (8) r36 r38 r40 r42 = r28:x4\n"
         "LOAD_TYPED_2D (8) g1 r29:x4 r0:x3 = r25 r27\n"
         "SPLIT (8) g1 r37 r39 r41 r43 = r29:x4\n"
         "SPLIT_HALVES (16) g2 r44 r45 = r1:x2\n"
         "SPLIT_HALVES (16) g2 r46 r47 = r3:x2\n"
         "LOAD_TYPED_2D (8) g2 r28:x4 r0:x3 = r44 r46\n"
         "SPLIT (8) g2 r48 r50 r52 r54 = r28:x4\n"
         "LOAD_TYPED_2D (8) g3 r29:x4 r0:x3 = r45 r47\n"
         "SPLIT (8) g3 r49 r51 r53 r55 = r29:x4\n"
         "COMBINE_HALVES (16) r8:x2 = r36 r37\n"
         "COMBINE_HALVES (16) r10:x2 = r38 r39\n"
         "COMBINE_HALVES (16) r12:x2 = r40 r41\n"
         "COMBINE_HALVES (16) r14:x2 = r42 r43\n"
         "COMBINE_HALVES (16) g2 r9:x2 = r48 r49\n"
         "COMBINE_HALVES (16) g2 r11:x2 = r50 r51\n"
         "COMBINE_HALVES (16) g2 r13:x2 = r52 r53\n"
         "COMBINE_HALVES (16) g2 r15:x2 = r54 r55\n"},
        // A 2D array takes its three coordinates.
        {16, "LOAD_TYPED r0.xy, r1, u5",
         "SPLIT_HALVES (16) r16 r17 = r0:x2\n"
         "SPLIT_HALVES (16) r18 r19 = r1:x2\n"
         "SPLIT_HALVES (16) r20 r21 = r2:x2\n"
         "LOAD_TYPED_3D (8) r22:x4 r0:x4 = r16 r18 r20\n"
         "SPLIT (8) r30 r32 r34 r36 = r22:x4\n"
         "LOAD_TYPED_3D (8) g1 r23:x4 r0:x4 = r17 r19 r21\n"
         "SPLIT (8) g1 r31 r33 r35 r37 = r23:x4\n"
         "COMBINE_HALVES (16) r4:x2 = r30 r31\n"
         "COMBINE_HALVES (16) r5:x2 = r32 r33\n"
         "COMBINE_HALVES (16) r6:x2 = r34 r35\n"
         "COMBINE_HALVES (16) r7:x2 = r36 r37\n"},
        {32, "ATOMIC_ADD_RETURN r0.x, u0, r1, r2",
         "ATOMIC_ADD_RETURN_RAW (16) r10:x2 r0:x4 = r0:x2 r8:x2\n"
         "ATOMIC_ADD_RETURN_RAW (16) g2 r11:x2 r0:x4 = r1:x2 r9:x2\n"},
    };
    const auto check = [&]<typename TTranslator>(RENDER_CORE_FAMILY family) {
        for (const auto& test : cases)
        {
            TARN::Test::SLoomBenchOf<TTranslator> bench(test.width, SHADER_TYPE::COMPUTE, family);
            bench.dispatchesByGeneration = true;
            bench.simd.hasOwnChannels = true;
            DeclareMemory(bench.stage);
            ASSERT_TRUE(bench.Translate(test.program).Succeeded()) << test.program;
            EXPECT_EQ(bench.Text(), test.text) << test.width << " " << test.program << " on " << static_cast<uint32_t>(family);
        }
    };
    check.operator()<CSimdTranslatorLoomA>(RENDER_CORE_FAMILY::LOOM_A);
    check.operator()<CSimdTranslatorLoomA>(RENDER_CORE_FAMILY::LOOM_B);
    check.operator()<CSimdTranslatorLoomC>(RENDER_CORE_FAMILY::LOOM_C);
}

} // namespace
} // namespace TARN
