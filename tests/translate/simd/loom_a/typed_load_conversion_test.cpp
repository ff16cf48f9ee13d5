// The conversion of typed view reads into the values of their surface formats. The raw channels are r0 to r3, the
// destination r4 to r7, and the work registers follow.
#include "tests/translate/simd/loom_a/loom_a_bench.h"

namespace TARN
{
namespace
{

using TARN::Test::SLoomABench;

// The outcome of one conversion: the status alone can't tell whether instructions were emitted,
// and the text alone can't tell a format that needs none from one that failed, so both are kept.
struct SConversion
{
    ErrorCode status;
    // The printed instructions of the block, empty when the conversion emitted none.
    std::string text;
};

// Runs one conversion on a bench of its own, so register numbers start again at r0 for each format
// and the expected listings don't depend on the order of the cases. The source registers are never
// written: only the emitted text matters, nothing is executed.
SConversion Convert(SURFACE_FORMAT format, uint32_t width = 8)
{
    SLoomABench bench(width);
    CEmitScope scope(bench.map, bench.simd, bench.block, nullptr);
    CTemporary source(scope), destination(scope);
    // The order of these two allocations fixes the register numbers in every expected listing:
    // source first, then destination. At width 8 each takes four registers, at width 32 sixteen.
    // Work registers are taken during the conversion, which is why they start at r8 at width 8.
    source.AllocateRegisters();
    destination.AllocateRegisters();
    // The status is taken before the text is read, since the conversion is what fills the block.
    const ErrorCode status = bench.simd.ConvertTypedLoadData(format, source, destination);
    return {status, bench.Text()};
}

// Compares whole listings, so the order of instructions and the choice of work registers are
// checked along with the arithmetic. A change that only renumbers a temporary fails here too.
TEST(TypedLoadConversion, EachFamilyOfFormatsByItsSequence)
{
    using FORMAT = SURFACE_FORMAT;
    // How the less obvious sequences work out. For the 32-bit channels, r1 = 0x1234 and r0 =
    // 0x5678 give 0x12340000 + 0x5678 = 0x12345678; the addition can stand in for an OR because
    // the shift leaves the low 16 bits clear. For the 10-bit fields, r12 is shifted by 10 three
    // times, so the last field comes from bit 30 and needs only the mask 0x3. For R11G11B10, the
    // second field starts at bit 11 and ends up at bit 4 after the shift by 7; the third starts at
    // bit 22 and ends up at bit 5 after 7 + 10 = 17.
    const std::pair<FORMAT, const char*> cases[] = {
        // Read as they are stored: nothing to do.
        {FORMAT::R8_UINT, ""},
        {FORMAT::RESERVED_35, ""},
        // 32-bit channels from 16-bit halves; an integer format's w is the integer 1, a float format's 1.0.
        {FORMAT::R32G32_SINT, "SHL (8) r8 = r1 #0x10\n"
                              "ADD_I32 (8) r4 = r8 r0\n"
                              "SHL (8) r9 = r3 #0x10\n"
                              "ADD_I32 (8) r5 = r9 r2\n"
                              "MOV (8) r6 = #0\n"
                              "MOV (8) r7 = #0x1\n"},
        {FORMAT::R32G32_FLOAT, "SHL (8) r8 = r1 #0x10\n"
                               "ADD_I32 (8) r4 = r8 r0\n"
                               "SHL (8) r9 = r3 #0x10\n"
                               "ADD_I32 (8) r5 = r9 r2\n"
                               "MOV (8) r6 = #0\n"
                               "MOV (8) r7 = #0x3f800000\n"},
        {FORMAT::R16G16B16A16_FLOAT, "F16_TO_F32 (8) r4 = r0\n"
                                     "F16_TO_F32 (8) r5 = r1\n"
                                     "F16_TO_F32 (8) r6 = r2\n"
                                     "F16_TO_F32 (8) r7 = r3\n"},
        {FORMAT::R16_UNORM, "U16_TO_F32 (8) r8 = r0\n"
                            "MUL_F32 (8) r4 = r8 #0x37800080\n"
                            "MOV (8) r5 = #0\n"
                            "MOV (8) r6 = #0\n"
                            "MOV (8) r7 = #0x3f800000\n"},
        // Fields of one dword: three 10-bit ones and a 2-bit one, scaled by 1/1023 and 1/3.
        {FORMAT::R10G10B10A2_UNORM, "AND (8) r8 = r0 #0x3ff\n"
                                    "SHR (8) r12 = r0 #0xa\n"
                                    "AND (8) r9 = r12 #0x3ff\n"
                                    "SHR (8) r12 = r12 #0xa\n"
                                    "AND (8) r10 = r12 #0x3ff\n"
                                    "SHR (8) r12 = r12 #0xa\n"
                                    "AND (8) r11 = r12 #0x3\n"
                                    "I32_TO_F32 (8) r8 = r8\n"
                                    "I32_TO_F32 (8) r9 = r9\n"
                                    "I32_TO_F32 (8) r10 = r10\n"
                                    "I32_TO_F32 (8) r11 = r11\n"
                                    "MOV (8) r16 = #0x3a802008\n"
                                    "MOV (8) r17 = #0x3eaaaaab\n"
                                    "MUL_F32 (8) r4 = r8 r16\n"
                                    "MUL_F32 (8) r5 = r9 r16\n"
                                    "MUL_F32 (8) r6 = r10 r16\n"
                                    "MUL_F32 (8) r7 = r11 r17\n"},
        {FORMAT::R10G10B10A2_UINT, "AND (8) r8 = r0 #0x3ff\n"
                                   "SHR (8) r12 = r0 #0xa\n"
                                   "AND (8) r9 = r12 #0x3ff\n"
                                   "SHR (8) r12 = r12 #0xa\n"
                                   "AND (8) r10 = r12 #0x3ff\n"
                                   "SHR (8) r12 = r12 #0xa\n"
                                   "AND (8) r11 = r12 #0x3\n"
                                   "COPY (8) r4 = r8\n"
                                   "COPY (8) r5 = r9\n"
                                   "COPY (8) r6 = r10\n"
                                   "COPY (8) r7 = r11\n"},
        // Three small floats moved to the places of a half's exponent and mantissa.
        {FORMAT::R11G11B10_FLOAT, "AND (8) r8 = r0 #0x7ff\n"
                                  "SHL (8) r8 = r8 #0x4\n"
                                  "SHR (8) r12 = r0 #0x7\n"
                                  "AND (8) r9 = r12 #0x7ff0\n"
                                  "SHR (8) r12 = r12 #0xa\n"
                                  "AND (8) r10 = r12 #0x7fe0\n"
                                  "F16_TO_F32 (8) r4 = r8\n"
                                  "F16_TO_F32 (8) r5 = r9\n"
                                  "F16_TO_F32 (8) r6 = r10\n"
                                  "MOV (8) r7 = #0x3f800000\n"},
        // Signed normalised: -128 / 127 is below -1 and becomes -1. The one flag is compared and read channel by channel,
        // so that each select reads its own channel's compare.
        {FORMAT::R8G8_SNORM, "I8_TO_F32 (8) r8 = r0\n"
                             "I8_TO_F32 (8) r9 = r1\n"
                             "MUL_F32 (8) r8 = r8 #0x3c010204\n"
                             "MUL_F32 (8) r9 = r9 #0x3c010204\n"
                             "CMP_F32 (8) r13 f12 = r8 #0xbf800000\n"
                             "SELECT (8) r4 = r8 #0xbf800000 f12\n"
                             "CMP_F32 (8) r17 f12 = r9 #0xbf800000\n"
                             "SELECT (8) r5 = r9 #0xbf800000 f12\n"
                             "MOV (8) r6 = #0\n"
                             "MOV (8) r7 = #0x3f800000\n"},
    };
    for (const auto& [format, expected] : cases)
    {
        const SConversion made = Convert(format);
        // For the formats that need no instructions this is the check that counts: a failed
        // conversion has an empty text as well, as the next test shows. The format is printed as
        // its number.
        EXPECT_TRUE(made.status.Succeeded()) << static_cast<int>(format);
        EXPECT_EQ(made.text, expected) << static_cast<int>(format);
    }
}

// A refused format must leave the block untouched, so the decision has to fall before the first
// instruction is emitted. RESERVED_35 succeeds above with an empty text while these fail, so a
// format that is read as stored is kept apart from one that has no conversion.
TEST(TypedLoadConversion, AFormatWithoutAConversionFails)
{
    for (const SURFACE_FORMAT format : {SURFACE_FORMAT{80}, SURFACE_FORMAT{25}, SURFACE_FORMAT{127}, SURFACE_FORMAT::UNKNOWN})
    {
        const SConversion made = Convert(format);
        // The whole status word is compared, so a failure with another code doesn't pass.
        EXPECT_EQ(made.status.word, ErrorCode::Failed().word) << static_cast<int>(format);
        EXPECT_EQ(made.text, "");
    }
}

// Covers the split into two 16-lane instances, the second marked g2. Channel c of instance i is
// written from r(16 + 4c + 2i) on: w of the second instance is 16 + 12 + 2 = r30. The conversion
// of x is emitted for both instances first, then the constants for y, z and w one instance at a
// time. The w of this integer format is the integer 1 in both.
TEST(TypedLoadConversion, EveryInstanceConvertsItsOwnLanes)
{
    // The raw channels are r0 to r15 at 32 lanes, two registers for each instance and channel.
    EXPECT_EQ(Convert(SURFACE_FORMAT::R16_SINT, 32).text, "I16_TO_I32 (16) r16:x2 = r0:x2\n"
                                                          "I16_TO_I32 (16) g2 r18:x2 = r2:x2\n"
                                                          "MOV (16) r20:x2 = #0\n"
                                                          "MOV (16) r24:x2 = #0\n"
                                                          "MOV (16) r28:x2 = #0x1\n"
                                                          "MOV (16) g2 r22:x2 = #0\n"
                                                          "MOV (16) g2 r26:x2 = #0\n"
                                                          "MOV (16) g2 r30:x2 = #0x1\n");
}

} // namespace
} // namespace TARN
