// Encoders and decoder against words put together by hand from the field positions.
#include "native/encoding/code_remapper.h"
#include "native/encoding/native_3src_encoder.h"
#include "native/encoding/native_decoder.h"
#include "tests/support/compiler/test_target.h"

#include <array>

namespace TARN
{
namespace
{

using enum NATIVE_TYPE;
using enum RENDER_CORE_FAMILY;
using Dwords = std::array<uint32_t, 4>;
constexpr NATIVE_FILE GRF = NATIVE_FILE::GENERAL;
constexpr NATIVE_FILE ARF = NATIVE_FILE::ARCHITECTURE;

// Copies the built-in array of the word into a std::array, because two built-in arrays would not
// compare by value. With == on the copies, one expectation covers all 128 bits, including those
// that no setter should have touched.
Dwords DwordsOf(const CNativeEncoder& encoder)
{
    return std::to_array(encoder.Word().dwords);
}

// Gives a word with opcode and width set and the rest as the encoder creates it. The result of
// CreateNativeEncoder is dereferenced unchecked, so the family has to be one with an encoder;
// NEWEST, for example, has none.
CNativeEncoder Start(RENDER_CORE_FAMILY family, NATIVE_OPCODE opcode, uint32_t width)
{
    CNativeEncoder encoder = *CreateNativeEncoder(MakePlatform(family));
    encoder.SetOpcode(opcode);
    encoder.SetExecSize(width);
    return encoder;
}

// Reads the word back with a decoder for the family of the encoder's own layout, so both sides
// agree on where the fields lie. The product matters where it decides what the bits mean, as for
// three-source half floats.
CNativeDecoder Decode(const CNativeEncoder& encoder, PRODUCT_FAMILY product = PRODUCT_FAMILY::UNKNOWN)
{
    CNativeDecoder decoder = *CreateNativeDecoder(MakePlatform(encoder.Layout().family, product, 0));
    decoder.Load(encoder.Word());
    return decoder;
}

class NativeEncoding : public testing::TestWithParam<RENDER_CORE_FAMILY>
{
protected:
    // The layout of the fields changes at LoomC, so tests keep one expected word for the families
    // before it and one from it on. The comparison relies on the enumerators being in order of
    // generation.
    bool IsEarly() const { return GetParam() < LOOM_C; }
};

INSTANTIATE_TEST_SUITE_P(, NativeEncoding, testing::ValuesIn(g_cTestGenerations),
                         [](const auto& test) { return GetGenerationName(test.param); });

// Compares the whole word with a sum of shifted codes, then decodes it. The comparison catches a
// field that lies in the wrong place or spills into its neighbour, the second half a decoder that
// disagrees with the encoder.
TEST_P(NativeEncoding, TwoSourceWordHasEveryFieldInPlace)
{
    CNativeEncoder encoder = Start(GetParam(), NATIVE_OPCODE::ADD, 16);
    encoder.SetQuarterControl(2);
    encoder.SetNibbleControl(true);
    encoder.SetMaskControlMode(1);
    // Mode 2 must not be stored: the expected words still carry the 1 from the call before, at bit
    // 9 of dword 0 before LoomC and at bit 2 of dword 1 from it on.
    encoder.SetMaskControlMode(2);
    // The words from LoomC on hold this as 2 << 9. Before LoomC the call has to leave the word
    // alone, and the decoder answers NONE.
    encoder.SetDependencyControl(DEPENDENCY_CONTROL::NO_CHECK);
    encoder.SetThreadControl(THREAD_CONTROL::SWITCH);
    encoder.SetPredicateControl(PREDICATE_CONTROL::NORMAL);
    encoder.SetPredicateInverse(true);
    encoder.SetConditionalModifier(CONDITIONAL_MODIFIER::LESS);
    encoder.SetAccumulatorWriteControl(true);
    encoder.SetSaturate(true);
    // Flag 2 is 2 << 25 in dword 2 before LoomC, written below as 1 << 26, and a plain 2 in the
    // lowest bits of dword 1 from it on.
    encoder.SetFlagRegister(2);
    // Sub-registers are given in elements of the type but stored in bytes: 3 of F becomes 12, and
    // 5 of W below becomes 10.
    encoder.SetDestination(GRF, 100, 3, F);
    encoder.SetDestinationHorizontalStride(2);
    encoder.SetSourceOperand(0, GRF, 10, 5, W);
    encoder.SetSourceNegate(0, true);
    encoder.SetSourceOperand(1, GRF, 77, 1, D);
    encoder.SetSourceRegion(1, {16, 4, 2});
    encoder.SetSourceAbs(1, true);
    // A two-source word has no room for a third source. The call must change nothing, and the
    // decoder answers for index 2 with register 0 of GRF as F in the scalar region.
    encoder.SetSourceOperand(2, ARF, 1, 1, B);

    // Width 16 is stored as its logarithm, 4, at bit 21. The other terms, from the lowest bit up,
    // are the opcode, quarter, thread control, predicate and its inverse, condition, accumulator
    // write and saturate.
    const uint32_t control = 64 | 2 << 12 | 2 << 14 | 1 << 16 | 1 << 20 | 4 << 21 | 5 << 24 | 1 << 28 | 1u << 31;
    const uint32_t destination = 12 << 16 | 100 << 21 | 2 << 29;
    // Source 0 was given no region and gets {8, 8, 1} at width 16. Horizontal stride 1 is coded as
    // 1, width 8 as its logarithm 3, and vertical stride 8 as its logarithm plus one, 4. Bit 14 is
    // the negate.
    const uint32_t source0 = 10 | 10 << 5 | 1 << 14 | 1 << 16 | 3 << 18 | 4 << 21;
    // By the same rules {16, 4, 2} gives 5, 2 and 2, from the highest field down. Bit 13 is the
    // absolute value.
    const uint32_t source1 = 4 | 77 << 5 | 1 << 13 | 2 << 16 | 2 << 18 | 5 << 21;
    // Before LoomC the file and type of both sources follow those of the destination in dword 1,
    // with the nibble control at bit 15. From LoomC on the pair of source 1 lies at bits 25 and 27
    // of dword 2, where the flag register was, and the nibble control at bit 11 of dword 0.
    const Dwords early = {control | 1 << 9, destination | 1 | 7 << 2 | 1 << 5 | 3 << 7 | 1 << 10 | 1 << 12 | 1 << 15,
                          source0 | 1 << 26, source1};
    const Dwords late = {control | 2 << 9 | 1 << 11, destination | 2 | 1 << 2 | 1 << 3 | 7 << 5 | 1 << 9 | 3 << 11,
                         source0 | 1 << 25 | 1 << 27, source1};
    EXPECT_EQ(DwordsOf(encoder), IsEarly() ? early : late);

    const CNativeDecoder decoder = Decode(encoder);
    EXPECT_EQ(std::tuple(decoder.GetOpcode(), decoder.GetExecSize(), decoder.GetQuarterControl(), decoder.GetFlagRegister()),
              std::tuple(NATIVE_OPCODE::ADD, 16u, 2u, 2u));
    EXPECT_TRUE(decoder.GetNibbleControl() && decoder.GetMaskControl() && decoder.GetSaturate() && decoder.IsPredicated() &&
                decoder.GetPredicateInverse() && decoder.GetAccumulatorWriteControl());
    EXPECT_EQ(std::tuple(decoder.GetConditionalModifier(), decoder.GetThreadControl(), decoder.GetDependencyControl()),
              std::tuple(CONDITIONAL_MODIFIER::LESS, THREAD_CONTROL::SWITCH,
                         IsEarly() ? DEPENDENCY_CONTROL::NONE : DEPENDENCY_CONTROL::NO_CHECK));
    EXPECT_EQ(std::tuple(decoder.GetDestinationRegisterFile(), decoder.GetDestinationType(), decoder.GetDestinationRegister(),
                         decoder.GetDestinationSubregister(), decoder.GetDestinationHorizontalStrideCode()),
              std::tuple(GRF, F, 100u, 12u, 2u));
    const auto source = [&](uint32_t index) {
        return std::tuple(decoder.GetSourceRegisterFile(index), decoder.GetSourceType(index), decoder.GetSourceRegister(index),
                          decoder.GetSourceSubregister(index), decoder.GetSourceRegion(index), decoder.GetSourceNegate(index),
                          decoder.GetSourceAbs(index));
    };
    EXPECT_EQ(source(0), std::tuple(GRF, W, 10u, 10u, SRegion{8, 8, 1}, true, false));
    EXPECT_EQ(source(1), std::tuple(GRF, D, 77u, 4u, SRegion{16, 4, 2}, false, true));
    EXPECT_EQ(source(2), std::tuple(GRF, F, 0u, 0u, g_cScalarRegion, false, false));
}

// The fields from LoomC on hold nine bits of an offset side by side, and the tenth lies elsewhere.
// All three offsets here have their tenth bit set, so one left behind would show.
TEST_P(NativeEncoding, IndirectOperandsKeepTenOffsetBits)
{
    CNativeEncoder encoder = Start(GetParam(), NATIVE_OPCODE::ADD, 1);
    encoder.SetDestinationIndirect(GRF, 5, 0x2A0, UD);
    // Selector 1 narrows UD to UW, which stores type code 2 and doubles the address sub-register
    // from 3 to 6. The plain form below keeps its 1, and its offset of -4 is cut to ten bits,
    // 0x3FC.
    encoder.SetSourceIndirect(0, GRF, 3, 0x2FF, UD, {.selector = 1});
    encoder.SetSourceIndirectPlain(1, GRF, 1, -4, UD);

    const uint32_t indirect = 1 << 15;
    const Dwords early = {64, 1 | 1 << 5 | 2 << 7 | 1 << 10 | 0x2A0 << 16 | 5 << 26 | 1 << 29 | 1u << 31,
                          0x2FF | 6 << 10 | indirect, 0x3FC | 1 << 10 | indirect};
    // 0x2A0 splits into 0xA0 and bit 15 of dword 1, 0x2FF into 0xFF and bit 31 of dword 2, and
    // 0x3FC into 0x1FC and bit 25 of dword 3. Bit 25 of dword 2 belongs to no offset: it is the
    // file of source 1.
    const Dwords late = {64, 1 << 3 | 1 << 9 | 2 << 11 | 1 << 15 | 0xA0 << 16 | 5 << 25 | 1 << 29 | 1u << 31,
                         0xFF | 6 << 9 | indirect | 1 << 25 | 1u << 31, 0x1FC | 1 << 9 | indirect | 1 << 25};
    EXPECT_EQ(DwordsOf(encoder), IsEarly() ? early : late);

    const CNativeDecoder decoder = Decode(encoder);
    EXPECT_TRUE(decoder.IsDestinationIndirect() && decoder.GetSourceAddressingMode(0) && decoder.GetSourceAddressingMode(1));
    EXPECT_EQ(std::tuple(decoder.GetDestinationAddressSubregister(), decoder.GetDestinationAddressImmediate()),
              std::tuple(5u, 0x2A0u));
    EXPECT_EQ(std::tuple(decoder.GetSourceAddressSubregister(0), decoder.GetSourceAddressImmediate(0)), std::tuple(6u, 0x2FFu));
    EXPECT_EQ(std::tuple(decoder.GetSourceAddressSubregister(1), decoder.GetSourceAddressImmediate(1)), std::tuple(1u, 0x3FCu));
}

// Until ResetThreeSource is called, the three-source encoder writes two-source words in the
// align16 form, marked by bit 8. Offsets within a register are then stored in units of 16 bytes.
TEST_P(NativeEncoding, Align16WordHasSwizzlesAndCountsOffsetsInVectors)
{
    CNative3SrcEncoder encoder = *CreateNative3SrcEncoder(MakePlatform(GetParam()));
    encoder.SetOpcode(NATIVE_OPCODE::DOT4);
    encoder.SetExecSize(2);
    // The quarter is kept at width 2 here, while CNativeEncoder leaves it out at that width, as a
    // later test shows.
    encoder.SetQuarterControl(1);
    encoder.SetDestination(GRF, 9, 4, F);
    encoder.SetDestinationWriteMask(0b0101);
    encoder.SetSourceOperandAlign16(0, GRF, 3, 4, F);
    encoder.SetSourceSwizzle(0, PackSwizzle(3, 2, 1, 0));
    encoder.SetSourceIndirect(1, GRF, 2, 48, F);

    const uint32_t control = 84 | 1 << 8 | 1 << 12 | 1 << 21;
    const uint32_t destination = 5 << 16 | 1 << 20 | 9 << 21 | 1 << 29;
    // PackSwizzle(3, 2, 1, 0) is 3 | 2 << 2 | 1 << 4 = 0x1B. Its halves lie apart, x and y from
    // bit 0, z and w from bit 16. Sub-register 4 of F is byte 16, one vector, and so a single 1 at
    // bit 4.
    const uint32_t source0 = 3 | 2 << 2 | 1 << 4 | 3 << 5 | 1 << 16 | 3 << 21;
    // The indirect source was given no swizzle and gets x, y, z, w, which is 0xE4, split in the
    // same way. Its offset of 48 bytes is stored as 3 vectors; the decoder returns this 3, while
    // it turns direct sub-registers back into bytes.
    const uint32_t source1 = 0x000E0004 | 3 << 4 | 1 << 15 | 4 << 21;
    const Dwords early = {control, destination | 1 | 7 << 2 | 1 << 5 | 7 << 7 | 1 << 10 | 7 << 12, source0, source1 | 2 << 10};
    const Dwords late = {control, destination | 1 << 3 | 7 << 5 | 1 << 9 | 7 << 11, source0 | 1 << 25 | 7 << 27,
                         source1 | 2 << 9};
    EXPECT_EQ(DwordsOf(encoder), IsEarly() ? early : late);

    const CNativeDecoder decoder = Decode(encoder);
    EXPECT_EQ(std::tuple(decoder.GetDestinationSubregister(), decoder.GetDestinationWriteMask(), decoder.GetSourceSubregister(0),
                         decoder.GetSourceSwizzle(0), decoder.GetSourceAddressImmediate(1)),
              std::tuple(16u, 5u, 16u, 0x1Bu, 3u));
}

TEST_P(NativeEncoding, ThreeSourceWordHasEveryFieldInPlace)
{
    CNative3SrcEncoder encoder = *CreateNative3SrcEncoder(MakePlatform(GetParam()));
    // Starts the word over in the three-source layout, so it has to come before the other setters.
    encoder.ResetThreeSource();
    encoder.SetOpcode(NATIVE_OPCODE::MULTIPLY_ADD);
    encoder.SetExecSize(8);
    encoder.SetFlagRegister3(3);
    // Sub-register 7 of UD is byte 28. Before LoomC the word holds it whole as 7 << 21; from LoomC
    // on only the vector it lies in is left, 1 << 23, and the decoder reads byte 16.
    encoder.SetDestination3Plain(200, 7, UD);
    encoder.SetDestination3WriteMask(0b1001);
    encoder.SetSource3(0, 11, 1, D);
    encoder.SetSource3(1, 22, 6, D);
    encoder.SetSource3(2, 33, 3, D);
    // Modifier A is the absolute value and modifier B the negation, as the decoder shows for
    // sources 0 and 2.
    encoder.SetSourceModifierA(0, true);
    encoder.SetSourceModifierB(2, true);
    encoder.SetSourceReplicate(1, true);
    encoder.SetSource3Swizzle(2, 0x1B);

    const uint32_t control = 91 | 1 << 8 | 3 << 21;
    const uint32_t destination = 9 << 17 | 200u << 24;
    // Each source takes 21 bits: replicate, swizzle, sub-register in dwords, register. Source 1
    // therefore straddles two dwords: its sub-register 6 is split into 2 at bit 30 here and 1 at
    // bit 0 of the next dword.
    const uint32_t low = 0xE4 << 1 | 1 << 9 | 11 << 12 | 1 << 21 | 0xE4 << 22 | 2u << 30;
    const uint32_t high = 1 | 22 << 1 | 0x1B << 11 | 3 << 19 | 33 << 22;
    // Types have their own codes in this layout: UD is 2 for the destination, and a single D,
    // coded as 1, stands for all three sources.
    const Dwords early = {control, destination | 3 << 1 | 1 << 4 | 1 << 9 | 1 << 10 | 2 << 12 | 7 << 21, low, high};
    const Dwords late = {control, destination | 3 | 1 << 5 | 1 << 10 | 1 << 11 | 2 << 14 | 1 << 23, low, high};
    EXPECT_EQ(DwordsOf(encoder), IsEarly() ? early : late);

    const CNativeDecoder decoder = Decode(encoder);
    EXPECT_EQ(std::tuple(decoder.GetFlagRegister(), decoder.GetDestinationRegister(), decoder.GetDestinationSubregister(),
                         decoder.GetDestinationType(), decoder.GetDestinationWriteMask(), decoder.IsDestinationIndirect()),
              std::tuple(3u, 200u, IsEarly() ? 28u : 16u, UD, 9u, false));
    const auto source = [&](uint32_t index) {
        return std::tuple(decoder.GetSourceRegisterFile(index), decoder.GetSourceType(index), decoder.GetSourceRegister(index),
                          decoder.GetSourceSubregister(index), decoder.GetSourceSwizzle(index), decoder.GetSourceAbs(index),
                          decoder.GetSourceNegate(index), decoder.GetSourceReplicate(index));
    };
    EXPECT_EQ(source(0), std::tuple(GRF, D, 11u, 4u, 0xE4u, true, false, false));
    EXPECT_EQ(source(1), std::tuple(GRF, D, 22u, 24u, 0xE4u, false, false, true));
    EXPECT_EQ(source(2), std::tuple(GRF, D, 33u, 12u, 0x1Bu, false, true, false));
}

TEST_P(NativeEncoding, SpecialAccumulatorsTakeThePlaceOfSwizzlesAndWriteMasksFromLoomC)
{
    // What each field can name: the two-source fields accumulators 0 to 7, the three-source fields also none (code 8, the
    // write mask of w alone and the swizzle x, z, x, x). Any other code, and every code before LoomC, leaves the field alone.
    struct SCase
    {
        uint32_t code;
        bool twoSourceNamesIt;
        bool threeSourceNamesIt;
    };
    constexpr uint32_t none = static_cast<uint32_t>(SPECIAL_ACCUMULATOR::NONE);
    constexpr SCase cases[] = {{0, true, true}, {5, true, true}, {7, true, true}, {none, false, true}, {none + 1, false, false}};
    // The mask 6 and the swizzle 0x1B equal none of the codes tried, so a field left alone can be
    // told from one that was written.
    constexpr uint32_t mask = 0b0110;
    constexpr uint32_t swizzle = PackSwizzle(3, 2, 1, 0);
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.code);
        const auto accumulator = static_cast<SPECIAL_ACCUMULATOR>(test.code);
        CNative3SrcEncoder encoder = *CreateNative3SrcEncoder(MakePlatform(GetParam()));
        encoder.SetOpcode(NATIVE_OPCODE::MULTIPLY);
        encoder.SetDestinationWriteMask(mask);
        encoder.SetSourceSwizzle(0, swizzle);
        // The codes go in after the plain values, since a rejected code must leave those in place.
        // They use the same bits as mask and swizzle, so the decoder returns an accepted 5 as mask
        // 5 and as swizzle 5.
        encoder.SetDestinationWriteMaskCode(accumulator);
        encoder.SetSource0SwizzleCode(accumulator);
        const bool isTwoSourceNamed = !IsEarly() && test.twoSourceNamesIt;
        const CNativeDecoder twoSource = Decode(encoder);
        EXPECT_EQ(std::tuple(twoSource.GetDestinationWriteMask(), twoSource.GetSourceSwizzle(0)),
                  isTwoSourceNamed ? std::tuple(test.code, test.code) : std::tuple(mask, swizzle));

        encoder.ResetThreeSource();
        encoder.SetOpcode(NATIVE_OPCODE::MULTIPLY_ADD);
        encoder.SetDestination3WriteMask(mask);
        encoder.SetSource3Swizzle(1, swizzle);
        encoder.SetDestination3WriteMaskCode(accumulator);
        encoder.SetSource3SwizzleCode(1, accumulator);
        const bool isThreeSourceNamed = !IsEarly() && test.threeSourceNamesIt;
        const CNativeDecoder threeSource = Decode(encoder);
        EXPECT_EQ(std::tuple(threeSource.GetDestinationWriteMask(), threeSource.GetSourceSwizzle(1)),
                  isThreeSourceNamed ? std::tuple(test.code, test.code) : std::tuple(mask, swizzle));
    }
}

TEST_P(NativeEncoding, BranchesCarryBothDistances)
{
    CNativeEncoder encoder = Start(GetParam(), NATIVE_OPCODE::ELSE, 1);
    encoder.SetJumpDistance(0x12345);
    encoder.SetUpdateDistance(7);
    encoder.SetBranchControl(true);
    // Before LoomC both distances share dword 3 with 16 bits each, so 0x12345 is cut to 0x2345 and
    // the 7 lies above it. From LoomC on each has a dword of its own, and the branch control,
    // dropped before, appears at bit 28.
    EXPECT_EQ(DwordsOf(encoder), IsEarly() ? (Dwords{36, 0, 0, 0x00072345}) : (Dwords{36 | 1 << 28, 3 << 9, 7, 0x12345}));
    const CNativeDecoder decoder = Decode(encoder);
    EXPECT_EQ(
        std::tuple(decoder.GetJumpDistance(), decoder.GetUpdateDistance(), decoder.GetBranchControl(), decoder.IsFlowControl()),
        std::tuple(IsEarly() ? 0x2345u : 0x12345u, 7u, !IsEarly(), true));
    EXPECT_EQ(DwordsOf(Start(GetParam(), NATIVE_OPCODE::UNUSED_BRANCH, 1))[1], 0u);

    // An add counts as flow control when it writes the instruction pointer, which is architecture
    // register 0xA0. With 0xB0 as its destination it is an ordinary add.
    for (const uint32_t number : {0xA0u, 0xB0u})
    {
        CNativeEncoder add = Start(GetParam(), NATIVE_OPCODE::ADD, 1);
        add.SetDestination(ARF, number, 0, UD);
        EXPECT_EQ(Decode(add).IsFlowControl(), number == 0xA0);
    }
}

TEST(NativeEncoder, WidthsWithoutACodeOrWithoutQuartersEncodeAsZero)
{
    // Widths 3 and 64 have no code and leave 0 in the width field, but keep the quarter at bit 12.
    // Widths 2 and 32 have the codes 1 and 5 but lose the quarter, and width 4 has both. INVALID
    // adds no bits.
    for (const auto& [width, expected] :
         {std::pair(3u, 1u << 12), {64, 1 << 12}, {2, 1 << 21}, {32, 5 << 21}, {4, 2 << 21 | 1 << 12}})
    {
        CNativeEncoder encoder = Start(LOOM_A, NATIVE_OPCODE::INVALID, width);
        encoder.SetQuarterControl(1);
        EXPECT_EQ(DwordsOf(encoder)[0], expected) << width;
    }
}

TEST(NativeEncoder, ImmediatesAreNarrowedAndRepeated)
{
    // Words are repeated in both halves, bytes are stored as given. Half floats come in as 32-bit
    // floats: 1.0 becomes 0x3C00, 65536 overflows to infinity, 0x7C00, and 0x3F803FFF becomes
    // 0x3C01 where rounding to nearest would give 0x3C02.
    const struct
    {
        uint32_t value;
        NATIVE_TYPE type;
        SElementView view;
        uint32_t stored;
        NATIVE_TYPE storedType;
    } cases[] = {
        {0x12345678, UW, {}, 0x56785678, UW},           {0x12345678, D, {1}, 0x56785678, W},
        {0x12345678, UD, {2}, 0x12345678, UB},          {0x3F800000, F, {1}, 0x3C003C00, IMMEDIATE_HF},
        {0xC0000000, HF, {}, 0xC000C000, IMMEDIATE_HF}, {0x47800000, HF, {}, 0x7C007C00, IMMEDIATE_HF}, // 65536
        {0x3F803FFF, HF, {}, 0x3C013C01, IMMEDIATE_HF},                                                 // truncated
        {0x33800000, HF, {}, 0x00010001, IMMEDIATE_HF},                                                 // 2^-24
        {0x337FFFFF, HF, {}, 0, IMMEDIATE_HF},          {0x7FC00000, HF, {}, 0x7E007E00, IMMEDIATE_HF},
    };
    for (const auto& test : cases)
    {
        CNativeEncoder encoder = Start(LOOM_C, NATIVE_OPCODE::ADD, 8);
        encoder.SetImmediateSourceUnsigned(1, test.value, test.type, test.view);
        EXPECT_EQ(DwordsOf(encoder)[3], test.stored) << test.value;
        // File code 3 stands for an immediate. In this layout the file and type of source 1 lie in
        // dword 2, apart from the value.
        EXPECT_EQ(DwordsOf(encoder)[2], 3 << 25 | static_cast<uint32_t>(test.storedType) << 27) << test.value;
    }
}

TEST_P(NativeEncoding, WideImmediatesFillTwoDwordsFromLoomB)
{
    constexpr uint64_t value = 0x1122334455667788;
    CNativeEncoder encoder = Start(GetParam(), NATIVE_OPCODE::MOVE, 8);
    encoder.SetImmediate64(0, value, DF);
    const uint32_t control = 1 | 3 << 21;
    // On LoomA the call must leave the word as it was, without even a file or a type. The other
    // families put the low half in dword 2 and the high half in dword 3.
    const Dwords expected = GetParam() == LOOM_A   ? Dwords{control, 0, 0, 0}
                            : GetParam() == LOOM_B ? Dwords{control, 3 << 5 | 6 << 7, 0x55667788, 0x11223344}
                                                   : Dwords{control, 3 << 9 | 6 << 11, 0x55667788, 0x11223344};
    EXPECT_EQ(DwordsOf(encoder), expected);

    // From LoomC on the file and type of source 1 lie within the low half of the value.
    encoder = Start(GetParam(), NATIVE_OPCODE::MOVE, 8);
    encoder.SetImmediate64(1, value, DF);
    if (!IsEarly())
    {
        // File and type replace bits 25 to 30 of the value: 0x55667788 without them is 0x01667788,
        // and then 3 and 6 go in.
        EXPECT_EQ(DwordsOf(encoder)[2], 0x01667788u | 3 << 25 | 6 << 27);
    }
}

TEST(NativeEncoder, NarrowingGivesTypeAndElementFactor)
{
    // The factor tells how many narrow elements stand in one wide one: 2 for UD seen as words, 4
    // for D seen as bytes. Each flag of the view halves it, 4 to 2 to 1, and 1 to 0. F keeps its
    // type in a byte view, and a UD that stays whole keeps its sign.
    const struct
    {
        NATIVE_TYPE type;
        SElementView view;
        SSignChange sign;
        NATIVE_TYPE narrowed;
        uint32_t factor;
    } cases[] = {
        {UD, {1}, {}, UW, 2},           {D, {2}, {}, B, 4},           {F, {2}, {}, F, 1},       {D, {2, true}, {}, B, 2},
        {D, {2, true, true}, {}, B, 1}, {UD, {0, true}, {}, UD, 0},   {UD, {1}, {true}, W, 2},  {D, {1}, {false, true}, UW, 2},
        {UB, {}, {true}, B, 1},         {W, {}, {true, true}, UW, 1}, {UW, {1}, {true}, UW, 1}, {UD, {}, {true}, UD, 1},
    };
    // Taken by value, because the call narrows test.type in place.
    for (auto test : cases)
    {
        EXPECT_EQ(NarrowDataTypeSigned(test.type, test.view, test.sign), test.factor);
        EXPECT_EQ(test.type, test.narrowed);
    }

    CNativeEncoder encoder = Start(LOOM_C, NATIVE_OPCODE::ADD, 4);
    // UD seen as bytes has factor 4, so sub-register 3 becomes byte 12 and the stride becomes 4,
    // which is code 3.
    encoder.SetDestinationNarrowed(GRF, 1, 3, UD, {2});
    encoder.SetSourceOperandWithExecRegion(0, GRF, 2, 3, D, {1});
    // The last argument leaves the sub-register unscaled: 3 words are byte 6, while source 0 gets
    // word 6, byte 12. The region is stretched all the same, from {4, 4, 1} to {8, 4, 2}.
    encoder.SetSourceOperandWithExecRegion(1, GRF, 3, 3, D, {1}, {}, true);
    const CNativeDecoder decoder = Decode(encoder);
    EXPECT_EQ(std::tuple(decoder.GetDestinationSubregister(), decoder.GetDestinationHorizontalStrideCode(),
                         decoder.GetSourceSubregister(0), decoder.GetSourceSubregister(1), decoder.GetSourceRegion(1)),
              std::tuple(12u, 3u, 12u, 6u, SRegion{8, 4, 2}));
}

TEST(NativeEncoder, LoomDSendsHaveTwoPayloadsAndAnExtendedDescriptor)
{
    CNativeEncoder encoder = Start(LOOM_D, NATIVE_OPCODE::SEND, 1);
    // The descriptor is scattered in nibbles over dword 2: 0xD at bit 0, 0xC at 16, 0xB at 21 and
    // 0xA at 27. The decoder has to put them together again.
    encoder.SetExtendedDescriptor(0xABCD);
    // The type of source 1 would lie at bit 27, where the nibble 0xA is now, so this call must not
    // write it.
    encoder.SetSourceType(1, D);
    encoder.SetSharedFunction(DATA_PORT::SCALED);
    EXPECT_EQ(DwordsOf(encoder), (Dwords{49 | 4 << 24, 0, 0xD | 0xC << 16 | 0xB << 21 | 0xA << 27, 0}));
    EXPECT_EQ(Decode(encoder).GetExtendedDescriptor(), 0xABCDu);

    encoder.ResetAsSplitSend();
    encoder.SetDestination(GRF, 40, 16, UW);
    // The payloads are 3 registers from 12 and 2 registers from 90. In the split form the
    // descriptor lies whole in the high half of dword 2.
    encoder.SetSplitSendSource1(12, 3, 90, 2);
    encoder.SetExtendedDescriptor(0xABCD);
    EXPECT_EQ(DwordsOf(encoder),
              (Dwords{51, 1 << 3 | 1 << 4 | 2 << 5 | 90 << 12 | 1 << 20 | 40 << 21, 2 | 12 << 5 | 0xABCDu << 16, 3 << 25}));
    const CNativeDecoder decoder = Decode(encoder);
    EXPECT_EQ(std::tuple(decoder.GetDestinationRegisterFile(), decoder.GetSourceRegisterFile(1), decoder.GetSourceRegister(1),
                         decoder.GetSourceRegisterCount(0), decoder.GetSourceRegisterCount(1), decoder.GetExtendedDescriptor()),
              std::tuple(GRF, GRF, 90u, 3u, 2u, 0xABCDu));

    encoder.ResetAsSplitSend();
    encoder.SetSplitSendSource1Flag(true);
    // With an empty second payload neither its register 90 nor the count 3 of the first is
    // written. The flag set before, bit 13, stays.
    encoder.SetSplitSendSource1(12, 3, 90, 0);
    EXPECT_EQ(DwordsOf(encoder), (Dwords{51, 0, 12 << 5 | 1 << 13, 0}));
}

TEST(NativeDecoder, CountsTheRegistersOfAnOperand)
{
    // The count is of 32-byte registers touched from the first byte to the last: 16 lanes of D
    // from sub-register 4 cover bytes 16 to 79 and so 3 registers. Eight lanes of DF count 1 on
    // LoomA but 2 on LoomB, and architecture register 0x00 counts none.
    const struct
    {
        RENDER_CORE_FAMILY family;
        uint32_t width;
        NATIVE_FILE file;
        uint32_t number, subregister;
        NATIVE_TYPE type;
        SRegion region; ///< Its horizontal stride is also the destination's.
        uint32_t written, read;
    } cases[] = {
        // From the eight-lane dword move at sub-register 5 on, the rows start late in a register, and all but the
        // last two run on into the next one.
        {LOOM_A, 16, GRF, 1, 0, F, {8, 8, 1}, 2, 2},     {LOOM_A, 16, GRF, 1, 0, F, {0, 1, 0}, 2, 1},
        {LOOM_A, 8, GRF, 1, 0, D, {16, 8, 2}, 2, 2},     {LOOM_A, 4, GRF, 1, 0, D, {16, 4, 4}, 2, 2},
        {LOOM_A, 8, GRF, 1, 0, UW, {16, 8, 2}, 1, 1},    {LOOM_A, 8, GRF, 1, 0, UW, {32, 8, 4}, 2, 2},
        {LOOM_A, 16, GRF, 1, 0, UW, {8, 8, 1}, 1, 1},    {LOOM_A, 16, GRF, 1, 1, UW, {8, 8, 1}, 2, 2},
        {LOOM_C, 16, GRF, 1, 0, HF, {8, 8, 1}, 1, 1},    {LOOM_C, 32, GRF, 1, 0, HF, {16, 16, 1}, 2, 2},
        {LOOM_A, 8, GRF, 1, 0, DF, {4, 4, 1}, 1, 1},     {LOOM_B, 8, GRF, 1, 0, DF, {4, 4, 1}, 2, 2},
        {LOOM_D, 8, GRF, 1, 0, Q, {0, 1, 0}, 2, 1},      {LOOM_A, 16, ARF, 0x00, 0, F, {8, 8, 1}, 0, 0},
        {LOOM_A, 16, ARF, 0x20, 0, F, {8, 8, 1}, 2, 2},  {LOOM_A, 1, ARF, 0x31, 0, UW, {0, 1, 0}, 2, 2},
        {LOOM_A, 16, ARF, 0x10, 0, UW, {8, 8, 1}, 1, 1}, {LOOM_D, 8, GRF, 1, 5, UD, {8, 8, 1}, 2, 2},
        {LOOM_A, 8, GRF, 1, 1, F, {8, 8, 1}, 2, 2},      {LOOM_C, 16, GRF, 1, 4, D, {8, 8, 1}, 3, 3},
        {LOOM_B, 4, GRF, 1, 2, DF, {4, 4, 1}, 2, 2},     {LOOM_D, 8, GRF, 1, 12, UW, {8, 8, 1}, 2, 2},
        {LOOM_C, 8, GRF, 1, 4, UD, {16, 8, 2}, 3, 3},    {LOOM_D, 4, GRF, 1, 4, UD, {4, 4, 1}, 1, 1},
        {LOOM_D, 8, GRF, 1, 5, UD, {0, 1, 0}, 1, 1},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(&test - cases);
        CNativeEncoder encoder = Start(test.family, NATIVE_OPCODE::MOVE, test.width);
        encoder.SetDestination(test.file, test.number, test.subregister, test.type);
        encoder.SetDestinationHorizontalStride(test.region.horizontalStride);
        encoder.SetSourceOperand(0, test.file, test.number, test.subregister, test.type);
        encoder.SetSourceRegion(0, test.region);
        EXPECT_EQ(Decode(encoder).GetDestinationRegisterCount(), test.written);
        EXPECT_EQ(Decode(encoder).GetSourceRegisterCount(0), test.read);
    }

    CNativeEncoder encoder = Start(LOOM_B, NATIVE_OPCODE::PLANE_EQUATION, 16);
    encoder.SetDestination(GRF, 1, 0, F);
    encoder.SetSourceOperand(0, GRF, 2, 0, F);
    encoder.SetSourceOperand(1, GRF, 3, 0, F);
    // Here the count follows from the opcode and not from the region: one register for source 0
    // and four for source 1.
    EXPECT_EQ(std::pair(Decode(encoder).GetSourceRegisterCount(0), Decode(encoder).GetSourceRegisterCount(1)), std::pair(1u, 4u));
    encoder.SetOpcode(NATIVE_OPCODE::SEND);
    // For a send both counts come from the descriptor, 3 at bit 25 for the payload and 8 at bit 20
    // for the result, whatever the operands left from before say.
    encoder.SetMessageDescriptorWord(3 << 25 | 8 << 20);
    EXPECT_EQ(std::pair(Decode(encoder).GetSourceRegisterCount(0), Decode(encoder).GetDestinationRegisterCount()),
              std::pair(3u, 8u));
}

TEST(NativeDecoder, ThreeSourceHalfFloatsDependOnTheProduct)
{
    CNative3SrcEncoder encoder = *CreateNative3SrcEncoder(MakePlatform(LOOM_C));
    encoder.ResetThreeSource();
    encoder.SetOpcode(NATIVE_OPCODE::MULTIPLY_ADD);
    encoder.SetExecSize(16);
    encoder.SetDestination3Plain(1, 0, HF);
    encoder.SetSource3(0, 2, 0, F);
    encoder.SetSource3(1, 3, 0, HF);
    encoder.SetSource3(2, 4, 3, HF);

    // Decodes the same word for different products. Sub-register 3 of HF is byte 6: ZUL reads it
    // so, and 6 + 16 * 2 = 38 bytes touch two registers. RIQ takes the source for F and sees byte
    // 4, the start of the dword around it.
    const auto summary = [&](PRODUCT_FAMILY product) {
        const CNativeDecoder decoder = Decode(encoder, product);
        return std::tuple(decoder.GetSourceType(2), decoder.GetSourceSubregister(2), decoder.GetDestinationRegisterCount(),
                          decoder.GetSourceRegisterCount(1), decoder.GetSourceRegisterCount(2));
    };
    EXPECT_EQ(summary(PRODUCT_FAMILY::RIQ), std::tuple(F, 4u, 2u, 2u, 2u));
    EXPECT_EQ(summary(PRODUCT_FAMILY::ZUL), std::tuple(HF, 6u, 1u, 1u, 2u));
}

TEST(NativeTools, NewestCoreHasARemapperButNoEncoders)
{
    const PLATFORM_STR newest = MakePlatform(NEWEST);
    EXPECT_FALSE(CreateNativeEncoder(newest) || CreateNative3SrcEncoder(newest) || CreateNativeDecoder(newest));
    EXPECT_FALSE(CreateCodeRemapper(MakePlatform(RESERVED_13)));

    using enum ARCHITECTURE_REGISTER;
    // A flag keeps its number, 0x30 + 2, while the instruction pointer is 0xA0 even for number 5.
    // What a family lacks gives 0: FLOW_STATE on LoomA, MESSAGE_CONTROL on LoomA and LoomB, and
    // 0xF1 on all three.
    const auto numbers = [](RENDER_CORE_FAMILY family) {
        const CCodeRemapper remapper = *CreateCodeRemapper(MakePlatform(family));
        return std::array{remapper.Map(FLAG, 2), remapper.Map(INSTRUCTION_POINTER, 5), remapper.Map(FLOW_STATE, 1),
                          remapper.Map(MESSAGE_CONTROL, 1), remapper.Map(ARCHITECTURE_REGISTER{0xF1})};
    };
    EXPECT_EQ(numbers(LOOM_A), (std::array<uint32_t, 5>{0x32, 0xA0, 0, 0, 0}));
    EXPECT_EQ(numbers(LOOM_B), (std::array<uint32_t, 5>{0x32, 0xA0, 0xD1, 0, 0}));
    EXPECT_EQ(numbers(NEWEST), (std::array<uint32_t, 5>{0x32, 0xA0, 0xD1, 0x51, 0}));
}

} // namespace
} // namespace TARN
