// The operand channels of the first generation: for each IL instruction, the IR that every instance of a program of 8, 16
// and 32 lanes gets for its sources and destinations (in the listing form of alu_bench.h, with the source loads).
#include "ir/temporaries/emit_scope.h"
#include "tests/translate/simd/loom_a/alu_bench.h"
#include "translate/access_descriptor.h"

#include <sstream>

namespace TARN
{
namespace
{

using TARN::Test::AluHandler;
using TARN::Test::SAluBench;
using TARN::Test::SAluSettings;
using L = CSimdTranslatorLoomA;

// One row of the tables below: an IL instruction, the handler that translates it and the listings
// to compare with. The struct is an aggregate that the rows fill by position, so a new member in
// the middle would shift the values after it. Members with a default stand last and a row may
// leave them out; a row that needs `wide` but no settings writes {} for them, as SlotAtRunTime
// does.
struct SChannelCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the other names of its suite; GoogleTest stops the program on an invalid or
    // repeated name.
    const char* name;
    // Called directly on the parsed instruction, so the row itself has to pick the handler that
    // fits the sources: the MOV rows name the unary one, the ADD and ADD_I32 rows the binary one.
    AluHandler handler;
    const char* il; ///< need not follow the operand rules
    // Registers are numbered in the order in which they first appear in the listing, not as the
    // map assigns them, so one text can serve all three widths. Code is listed channel by channel:
    // `ADD_I32 r0.yw, r1, l(3, 4, 5, 6)` gives one line with #0x4 for y and one with #0x6 for w,
    // because each written channel takes the immediate at its own position.
    const char* expected;
    // The same IL can give other code under other settings. `ADD r0.xy, r0.yx, r1` is two
    // additions by default. With bindsDirectly the results go straight into r0, so both old
    // channels are copied first; without the copies the addition for x would overwrite the value
    // that the addition for y still has to read.
    SAluSettings settings = {};
    /// Where a program of 32 lanes gives other listings, for its first and second instance: an index that one
    /// instruction combines for both.
    const char* wide = nullptr;
    // Falls back to `expected` on its own when null, independently of `wide`. It is shorter than
    // `wide` in these tables because the shared index is computed in the first instance: in
    // SlotAtRunTime the second instance copies its own index and then loads with a register that
    // its listing never writes.
    const char* second = nullptr;
};

// GoogleTest finds this operator by argument-dependent lookup and prints the case's name in its
// messages. Without it the struct would be printed as raw bytes.
std::ostream& operator<<(std::ostream& stream, const SChannelCase& channel)
{
    return stream << channel.name;
}

// The fixture holds no bench, because the bench needs the settings of the case and is built in the
// test body. The tuple's order, width and then case, has to match the generators given to
// testing::Combine below.
class ChannelCases : public testing::TestWithParam<std::tuple<uint32_t, SChannelCase>>
{
};

// Translates the case at one width and compares the listing of each instance. At 8 and 16 lanes
// that is one comparison with `expected`; at 32 lanes there are two, and each may have a text of
// its own.
TEST_P(ChannelCases, GiveTheirListingInEveryInstance)
{
    const auto& [width, channel] = GetParam();
    SAluBench bench(width, channel.settings);
    // Register 0 stands in for the operands that an instruction leaves unset: no value of the case may take it.
    (void)bench.map.GetReturnAddressRegister();
    // The status is kept and examined only after the failed check has been reported, since the
    // assertion on it ends the test and the more precise reason would be lost.
    const ErrorCode status = bench.RunUnchecked(channel.handler, channel.il);
    // A null file means that no check failed. ADD_FAILURE marks the test as failed but lets it run
    // on, so the status and the code built so far are still shown.
    if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
        ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
    // Ends the test here, because comparing the listing of a translation that broke off would only
    // add noise.
    ASSERT_TRUE(status.Succeeded()) << status.word << "\n" << bench.Text();
    // The condition groups as (width == 32 && channel.wide), so 8 and 16 lanes use `expected` even
    // when the row has a wide text. The raw text is printed on failure because the listing hides
    // the real register numbers.
    EXPECT_EQ(bench.WithLoads(0), width == 32 && channel.wide ? channel.wide : channel.expected) << bench.Text();
    // Only a program of 32 lanes has a second instance to list; the narrower ones run as one.
    if (width == 32)
    {
        EXPECT_EQ(bench.WithLoads(1), channel.second ? channel.second : channel.expected) << "the second instance of\n"
                                                                                          << bench.Text();
    }
}

// Each case runs at three widths under the same case name, so the width is appended to keep the
// names unique: TwoChannels at 16 lanes becomes TwoChannels_SIMD16.
std::string CaseName(const testing::TestParamInfo<std::tuple<uint32_t, SChannelCase>>& info)
{
    return std::string(std::get<1>(info.param).name) + "_SIMD" + std::to_string(std::get<0>(info.param));
}

// Defines the table of a suite and runs each row at 8, 16 and 32 lanes, so the two rows of
// Immediates give six tests. The rows arrive as variadic arguments because the preprocessor splits
// a braced initializer at its commas; __VA_ARGS__ joins the pieces again unchanged. The suite name
// serves both as the instantiation's prefix and as part of the array's name, so it can be used
// once.
#define CHANNEL_CASES(suite, ...)                                                                                                \
    const SChannelCase g_c##suite[] = {__VA_ARGS__};                                                                             \
    INSTANTIATE_TEST_SUITE_P(suite, ChannelCases,                                                                                \
                             testing::Combine(testing::Values(8u, 16u, 32u), testing::ValuesIn(g_c##suite)), CaseName)

// The stage changes the code of some operands. A constant buffer slot known at run time needs one
// more INSERT_ELEMENT before the load in the first instance, and the coverage mask, two copies
// under the default settings, is a single copy in compute.
constexpr SAluSettings g_cCompute = {.stage = SHADER_TYPE::COMPUTE};

// ---- Constant buffers. A fixed element is read as its row, and the swizzled component spread over the lanes.

CHANNEL_CASES(ConstantBuffers,
              {"FixedElement", &L::TranslateUnaryAlu, "MOV r0.x, cb0[3].y",
               "LOAD_CONSTANT_BLOCK nomask r0 r1 = r2 #0x3\n"
               "BROADCAST r0 = r0.1\n"
               "COPY r3 = r0\n"},
              {"TwoChannels", &L::TranslateBinaryAlu, "ADD r0.xy, cb1[2].zw, l(1.0)",
               "LOAD_CONSTANT_BLOCK nomask r0 r1 = r2 #0x2\n"
               "BROADCAST r0 = r0.2\n"
               "LOAD_CONSTANT_BLOCK nomask r3 r1 = r2 #0x2\n"
               "BROADCAST r3 = r3.3\n"
               "MOV r4 = #0x3f800000\n"
               "ADD_F32 r5 = r0 r4\n"
               "ADD_F32 r6 = r3 r4\n"},
              {"ElementAtRunTime", &L::TranslateUnaryAlu, "MOV r0.x, cb0[r1.y + 2].z",
               "COPY r0 = r1\n"
               "SHL r2 = r0 #0x2\n"
               "LOAD_CONSTANT_PER_LANE r2 r3 = r2 #0x2\n"
               "COPY r4 = r2\n"},
              {"SlotAtRunTime",
               &L::TranslateUnaryAlu,
               "MOV r0.x, cb0[2]{r1.y}.y",
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE nomask r2 =\n"
               "READ_LANE nomask r0 = r0 r2\n"
               "LOAD_CONSTANT_BLOCK nomask r3 r4 = r5 #0x2 r0\n"
               "BROADCAST r3 = r3.1\n"
               "COPY r6 = r3\n",
               {},
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE (32) nomask r2 =\n"
               "READ_LANE (32) nomask r0 r3 = r0 r4 r2\n"
               "LOAD_CONSTANT_BLOCK nomask r5 r6 = r7 #0x2 r0\n"
               "BROADCAST r5 = r5.1\n"
               "COPY r8 = r5\n",
               "COPY r0 = r1\n"
               "LOAD_CONSTANT_BLOCK nomask r2 r3 = r4 #0x2 r5\n"
               "BROADCAST r2 = r2.1\n"
               "COPY r6 = r2\n"},
              {"SlotAtRunTimeWithOffset",
               &L::TranslateUnaryAlu,
               "MOV r0.x, cb0[2]{r1.y + 3}.y",
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE nomask r2 =\n"
               "READ_LANE nomask r0 = r0 r2\n"
               "ADD_I32 nomask r0 = r0 #0x3\n"
               "LOAD_CONSTANT_BLOCK nomask r3 r4 = r5 #0x2 r0\n"
               "BROADCAST r3 = r3.1\n"
               "COPY r6 = r3\n",
               {},
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE (32) nomask r2 =\n"
               "READ_LANE (32) nomask r0 r3 = r0 r4 r2\n"
               "ADD_I32 nomask r0 = r0 #0x3\n"
               "LOAD_CONSTANT_BLOCK nomask r5 r6 = r7 #0x2 r0\n"
               "BROADCAST r5 = r5.1\n"
               "COPY r8 = r5\n",
               "COPY r0 = r1\n"
               "LOAD_CONSTANT_BLOCK nomask r2 r3 = r4 #0x2 r5\n"
               "BROADCAST r2 = r2.1\n"
               "COPY r6 = r2\n"},
              {"ElementAndSlotAtRunTime",
               &L::TranslateUnaryAlu,
               "MOV r0.x, cb0[r2.x + 1]{r1.y}.y",
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE nomask r2 =\n"
               "READ_LANE nomask r0 = r0 r2\n"
               "COPY r3 = r4\n"
               "SHL r5 = r3 #0x2\n"
               "LOAD_CONSTANT_PER_LANE r5 r6 = r5 #0x1 r0\n"
               "COPY r7 = r5\n",
               {},
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE (32) nomask r2 =\n"
               "READ_LANE (32) nomask r0 r3 = r0 r4 r2\n"
               "COPY r5 = r6\n"
               "SHL r7 = r5 #0x2\n"
               "LOAD_CONSTANT_PER_LANE r7 r8 = r7 #0x1 r0\n"
               "COPY r9 = r7\n",
               "COPY r0 = r1\n"
               "COPY r2 = r3\n"
               "SHL r4 = r2 #0x2\n"
               "LOAD_CONSTANT_PER_LANE r4 r5 = r4 #0x1 r6\n"
               "COPY r7 = r4\n"},
              {"ComputeSlotAtRunTime", &L::TranslateUnaryAlu, "MOV r0.x, cb0[2]{r1.y}.y",
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE nomask r2 =\n"
               "READ_LANE nomask r0 = r0 r2\n"
               "INSERT_ELEMENT nomask r3 = r4 #0x2 #0\n"
               "LOAD_CONSTANT_BLOCK nomask r5 r6 = r3 #0x2 r0\n"
               "BROADCAST r5 = r5.1\n"
               "COPY r7 = r5\n",
               g_cCompute,
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE (32) nomask r2 =\n"
               "READ_LANE (32) nomask r0 r3 = r0 r4 r2\n"
               "INSERT_ELEMENT nomask r5 = r6 #0x2 #0\n"
               "LOAD_CONSTANT_BLOCK nomask r7 r8 = r5 #0x2 r0\n"
               "BROADCAST r7 = r7.1\n"
               "COPY r9 = r7\n",
               "COPY r0 = r1\n"
               "LOAD_CONSTANT_BLOCK nomask r2 r3 = r4 #0x2 r5\n"
               "BROADCAST r2 = r2.1\n"
               "COPY r6 = r2\n"});

// ---- Resource, sampler and view indices

CHANNEL_CASES(Indices, {"FixedResource", &L::TranslateUnaryAlu, "MOV r0.x, t2.x", "MOV r0 = #0x2\n"},
              {"ResourceAtRunTime",
               &L::TranslateUnaryAlu,
               "MOV r0.x, t[r1.y + 2].x",
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE nomask r2 =\n"
               "READ_LANE nomask r0 = r0 r2\n"
               "ADD_I32 nomask r3 = r0 #0x2\n"
               "COPY r4 = r3\n",
               {},
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE (32) nomask r2 =\n"
               "READ_LANE (32) nomask r0 r3 = r0 r4 r2\n"
               "ADD_I32 nomask r5 = r0 #0x2\n"
               "COPY r6 = r5\n",
               "COPY r0 = r1\n"
               "COPY r2 = r3\n"},
              {"ViewAtRunTime",
               &L::TranslateUnaryAlu,
               "MOV r0.x, u[r1.z].x",
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE nomask r2 =\n"
               "READ_LANE nomask r0 = r0 r2\n"
               "COPY nomask r3 = r0\n"
               "COPY r4 = r3\n",
               {},
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE (32) nomask r2 =\n"
               "READ_LANE (32) nomask r0 r3 = r0 r4 r2\n"
               "COPY nomask r5 = r0\n"
               "COPY r6 = r5\n",
               "COPY r0 = r1\n"
               "COPY r2 = r3\n"},
              {"SamplerAtRunTime",
               &L::TranslateUnaryAlu,
               "MOV r0.x, s[r1.y].x",
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE nomask r2 =\n"
               "READ_LANE nomask r0 = r0 r2\n"
               "SHL nomask r3 = r0 #0x8\n"
               "COPY r4 = r3\n",
               {},
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE (32) nomask r2 =\n"
               "READ_LANE (32) nomask r0 r3 = r0 r4 r2\n"
               "SHL nomask r5 = r0 #0x8\n"
               "COPY r6 = r5\n",
               "COPY r0 = r1\n"
               "COPY r2 = r3\n"},
              {"SamplerAtRunTimeWithOffset",
               &L::TranslateUnaryAlu,
               "MOV r0.x, s[r1.y + 1].x",
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE nomask r2 =\n"
               "READ_LANE nomask r0 = r0 r2\n"
               "ADD_I32 nomask r3 = r0 #0x1\n"
               "SHL nomask r3 = r3 #0x8\n"
               "COPY r4 = r3\n",
               {},
               "COPY r0 = r1\n"
               "FIRST_ENABLED_LANE (32) nomask r2 =\n"
               "READ_LANE (32) nomask r0 r3 = r0 r4 r2\n"
               "ADD_I32 nomask r5 = r0 #0x1\n"
               "SHL nomask r5 = r5 #0x8\n"
               "COPY r6 = r5\n",
               "COPY r0 = r1\n"
               "COPY r2 = r3\n"});

// ---- System values, the coverage mask and the vertex count

CHANNEL_CASES(SystemValues,
              {"ThreadId", &L::TranslateUnaryAlu, "MOV r0.x, thread_id.y",
               "COPY r0 = r1\n"
               "COPY r2 = r0\n",
               g_cCompute},
              {"FlatThreadIdInGroup", &L::TranslateUnaryAlu, "MOV r0.x, thread_id_in_group_flat.x",
               "COPY r0 = r1\n"
               "COPY r2 = r0\n",
               g_cCompute},
              {"CoverageMask", &L::TranslateUnaryAlu, "MOV r0.x, input_coverage_mask.x",
               "COPY r0 = r1\n"
               "COPY r2 = r0\n"},
              {"CoverageMaskOutsideThePixelStage", &L::TranslateUnaryAlu, "MOV r0.x, input_coverage_mask.x", "COPY r0 = r1\n",
               g_cCompute},
              {"VertexCount", &L::TranslateUnaryAlu, "MOV r0.x, input_vertex_count.x",
               "MOV r0 = #0x1\n"
               "COPY r1 = r0\n"});

// ---- Immediates: one value for every channel, or the value of each channel

CHANNEL_CASES(Immediates,
              {"ScalarImmediate", &L::TranslateBinaryAlu, "ADD_I32 r0.xz, r1, l(3)",
               "ADD_I32 r0 = r1 #0x3\n"
               "ADD_I32 r2 = r3 #0x3\n"},
              {"FourImmediates", &L::TranslateBinaryAlu, "ADD_I32 r0.yw, r1, l(3, 4, 5, 6)",
               "ADD_I32 r0 = r1 #0x4\n"
               "ADD_I32 r2 = r3 #0x6\n"});

// ---- Sources that the instruction also writes, and destinations with masks, saturation and predicates

CHANNEL_CASES(Destinations,
              {"SwappedChannels", &L::TranslateBinaryAlu, "ADD r0.xy, r0.yx, r1",
               "ADD_F32 r0 = r1 r2\n"
               "ADD_F32 r3 = r4 r5\n"},
              {"SwappedChannelsWrittenDirectly",
               &L::TranslateBinaryAlu,
               "ADD r0.xy, r0.yx, r1",
               "COPY r0 = r1\n"
               "COPY r2 = r3\n"
               "ADD_F32 r3 = r0 r4\n"
               "ADD_F32 r1 = r2 r5\n",
               {.bindsDirectly = true}},
              {"SaturatedMask", &L::TranslateBinaryAlu, "ADD.sat r0.xz, r1, r2",
               "ADD_F32 r0:sat = r1 r2\n"
               "ADD_F32 r3:sat = r4 r5\n"},
              {"SaturatedMaskWrittenDirectly",
               &L::TranslateBinaryAlu,
               "ADD.sat r0.xz, r1, r2",
               "ADD_F32 r0:sat = r1 r2\n"
               "ADD_F32 r3:sat = r4 r5\n",
               {.bindsDirectly = true}},
              {"PredicatedOutputWrittenDirectly",
               &L::TranslateBinaryAlu,
               "(p0.x) ADD o1.y, r1, r2",
               "ADD_F32 r0 = r1 r2 f0\n",
               {.bindsDirectly = true}},
              {"PredicatedStencil", &L::TranslateUnaryAlu, "(p0.x) MOV output_stencil.x, r1", "MOV r0 = r1 f0\n"});

// ---- Destinations bound outside the handlers' flow

/// A scope over one instruction that need not follow the operand rules.
struct SScopeBench
{
    // Uses EXPECT because GoogleTest's fatal assertions return from the function, which a
    // constructor does not allow. A parse error therefore fails the test without stopping it.
    SScopeBench(uint32_t width, const SAluSettings& settings, const char* il) : bench(width, settings)
    {
        EXPECT_TRUE(Test::ParseInstruction(il, instruction)) << il;
    }
    SAluBench bench;
    // Handed to the emit scope by address. It lives in the bench, which the tests declare before
    // the scope, so it is destroyed after the scope.
    CShaderInstruction instruction;
};

// Calls BindDestinationChannel directly, without a handler, and checks both the temporary and the
// code that binding alone emits. Five forms of a view operand are covered: a plain number, an
// offset with and without the range model, a run-time index, and a run-time index that is refused.
TEST(OperandChannels, AViewDestinationIsItsNumberOrItsIndex)
{
    // These widths stand for a program of one instance and one of two. Only the run-time index
    // gives different code for them; the other forms must give the same result at both.
    for (const uint32_t width : {8u, 32u})
    {
        // A fixed view, and shared memory, bind the whole temporary to the number.
        for (const char* il : {"MOV u3.x, r1", "MOV g3.x, r1"})
        {
            // A new bench for each operand, so that the check for an empty listing speaks of this
            // operand alone.
            SScopeBench fixed(width, {}, il);
            CEmitScope scope(fixed.bench.map, fixed.bench.simd, fixed.bench.block, &fixed.instruction);
            CTemporary value(scope);
            ASSERT_TRUE(fixed.bench.simd.BindDestinationChannel(0, value, 0).Succeeded()) << il;
            EXPECT_TRUE(value.IsImmediate() && value.HasFixedRegisterFile()) << il;
            EXPECT_EQ(value.GetImmediate(0), 3u) << il;
            // The number is known during translation and is carried by the temporary as an
            // immediate, so binding must not emit any instruction.
            EXPECT_EQ(fixed.bench.Text(), "") << il;
        }
        // With an offset: the number in the range model, else the offset moved into the destination's register.
        SScopeBench ranged(width, {.version = SHADER_VERSION_TYPE::VERSION_5}, "MOV u3[2].x, r1");
        {
            CEmitScope scope(ranged.bench.map, ranged.bench.simd, ranged.bench.block, &ranged.instruction);
            CTemporary value(scope);
            ASSERT_TRUE(ranged.bench.simd.BindDestinationChannel(0, value, 0).Succeeded());
            // For `u3[2]` the range model yields 3, the number before the brackets. Under the
            // default settings the same operand yields 2, the offset, as the next block shows.
            EXPECT_EQ(value.GetImmediate(0), 3u);
        }
        SScopeBench offset(width, {}, "MOV u3[2].x, r1");
        {
            CEmitScope scope(offset.bench.map, offset.bench.simd, offset.bench.block, &offset.instruction);
            CTemporary value(scope);
            ASSERT_TRUE(offset.bench.simd.BindDestinationChannel(0, value, 0).Succeeded());
            EXPECT_FALSE(value.IsImmediate());
            // Asked of the map rather than written as a constant, since the register's number may
            // depend on the width.
            const uint32_t channel = offset.bench.map.GetDestinationChannelRegister(0, 0, 0);
            EXPECT_EQ(value.GetRegister(0, 0, 0), channel);
            // One MOV of width 8 at both program widths: the index is a single value for the
            // program, so the second instance gets no copy of its own.
            EXPECT_EQ(offset.bench.Text(), "MOV (8) nomask r" + std::to_string(channel) + " = #0x2\n");
        }
        // A run-time view index is combined into one index of the program; the range model has none here.
        SScopeBench indexed(width, {}, "MOV u[r1.x + 1].x, r2");
        {
            CEmitScope scope(indexed.bench.map, indexed.bench.simd, indexed.bench.block, &indexed.instruction);
            CTemporary value(scope);
            ASSERT_TRUE(indexed.bench.simd.BindDestinationChannel(0, value, 0).Succeeded());
            // The index is taken from the first enabled lane and the constant 1 is added to it.
            // With 32 lanes the index fills one register for each instance, so READ_LANE takes two
            // sources, r0 and r4, and is 32 lanes wide; otherwise an enabled lane in the second
            // half could not be found.
            EXPECT_EQ(SAluBench::Canonical(indexed.bench.Text(), 0, {}), width == 32 ? "COPY r0 = r1\n"
                                                                                       "FIRST_ENABLED_LANE (32) nomask r2 =\n"
                                                                                       "READ_LANE (32) nomask r0 r3 = r0 r4 r2\n"
                                                                                       "ADD_I32 nomask r5 = r0 #0x1\n"
                                                                                     : "COPY r0 = r1\n"
                                                                                       "FIRST_ENABLED_LANE nomask r2 =\n"
                                                                                       "READ_LANE nomask r0 = r0 r2\n"
                                                                                       "ADD_I32 nomask r3 = r0 #0x1\n");
        }
        SScopeBench unsupported(width, {.version = SHADER_VERSION_TYPE::VERSION_5}, "MOV u[r1.x].x, r2");
        {
            CEmitScope scope(unsupported.bench.map, unsupported.bench.simd, unsupported.bench.block, &unsupported.instruction);
            CTemporary value(scope);
            // Compares the exact code, so another kind of error would not pass. The empty listing
            // checked next shows that the refusal comes before any instruction is emitted.
            EXPECT_EQ(unsupported.bench.simd.BindDestinationChannel(0, value, 0).word, ErrorCode::Failed().word);
            EXPECT_EQ(unsupported.bench.Text(), "");
        }
    }
}

// Loads the old value of the stencil output before a write, and compares the complete listing, so
// an extra instruction fails the test as well as a missing one.
TEST(OperandChannels, TheOldStencilValueIsCopiedInThePixelStageOnly)
{
    for (const uint32_t width : {8u, 16u, 32u})
        for (const SHADER_TYPE stage : {SHADER_TYPE::PIXEL, SHADER_TYPE::COMPUTE})
        {
            SScopeBench stencil(width, {.stage = stage}, "MOV output_stencil.x, r1");
            uint8_t flags = 0;
            // Has to succeed in both stages: outside the pixel stage the load is a success that
            // emits nothing, not an error.
            ASSERT_TRUE(
                stencil.bench.simd.LoadDestinationChannel(flags, stencil.instruction, 0, 0, stencil.bench.block).Succeeded());
            CSimdRegisterMap& map = stencil.bench.map;
            // Stays empty for compute, which turns the final comparison into a check that no code
            // was emitted.
            std::string expected;
            if (stage == SHADER_TYPE::PIXEL)
                for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
                {
                    const std::string rows = map.GetRowCount() == 2 ? ":x2" : "";
                    // One copy for each instance, from the stencil's payload register to the
                    // destination's register. An instance has 8 lanes in the narrowest program and
                    // 16 in the others. At 32 lanes the second line reads `COPY (16) g2 rA:x2 =
                    // rB:x2` when the map reports two rows; the first has no g2.
                    expected += "COPY (" + std::to_string(width == 8 ? 8 : 16) + ")" + (instance ? " g2" : "") + " r" +
                                std::to_string(map.GetDestinationChannelRegister(0, 0, instance)) + rows + " = r" +
                                std::to_string(map.GetFile38Register(instance, 0)) + rows + "\n";
                }
            EXPECT_EQ(stencil.bench.Text(), expected);
        }
}

// Complements the listings above, whose renumbered registers cannot show which register was
// written: here the raw text must name the registers that the map assigns to r0.x and r0.z.
TEST(OperandChannels, ADirectlyBoundDestinationIsTheRegisterOfTheTemporary)
{
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SAluBench direct(width, {.bindsDirectly = true});
        ASSERT_TRUE(direct.Run(&L::TranslateBinaryAlu, "ADD.sat r0.xz, r1, r2").Succeeded());
        const std::string text = direct.Text();
        // The colon in the searched text matches the suffix after the register, which `.sat`
        // guarantees at every width; an unsaturated destination at 8 lanes would have none and
        // would not be found. It also keeps r1 from matching r12. As r0 is not a source of this
        // instruction, a match is its destination.
        for (uint32_t instance = 0; instance < direct.map.GetInstanceCount(); ++instance)
            for (const uint32_t channel : {0u, 2u})
                EXPECT_NE(text.find(" r" + std::to_string(direct.map.GetFile1ElementRegister(0, channel, instance)) + ":"),
                          std::string::npos)
                    << text;
    }
}

// With no block in the request, the read is built and returned through `access.result` instead of
// being placed in the program, so its operands are checked on the instruction itself.
TEST(OperandChannels, ARequestWithoutABlockBuildsOneReadAndHandsItBack)
{
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SAluBench bench(width);
        SAccessDescriptor access;
        access.pool = &bench.pool;
        // The component, destination, source and immediate have different values (3, 7, 9 and 2),
        // so two of them exchanged on the way into the instruction would fail a check below.
        access.component = 3;
        access.rows = 2;
        access.destinationRegister = 7;
        access.sourceRegister = 9;
        access.immediate = 2;
        ASSERT_TRUE(bench.simd.ForwardToPathTranslator(access).Succeeded());
        // Shows that the read was not also added to the bench's block, which would make it appear
        // twice once the caller places it.
        EXPECT_EQ(bench.Text(), "");
        // Has to be fatal, because the next line dereferences the result.
        ASSERT_TRUE(access.result);
        const CIRDataMovementInstructionLoomA& read = *access.result;
        EXPECT_EQ(read.Opcode(), IR_OPCODE::LOAD_CONSTANT_PER_LANE);
        EXPECT_EQ(read.Destination(0).Register(), 7u);
        EXPECT_EQ(read.Source(0).Register(), 9u);
        EXPECT_TRUE(read.Source(1).IsImmediate());
        EXPECT_EQ(read.Source(1).Immediate(), 2u);
        // The component is the dword of the element that each lane reads.
        EXPECT_EQ(read.GetBaseOffset(), 3u);
    }
}

} // namespace
} // namespace TARN
