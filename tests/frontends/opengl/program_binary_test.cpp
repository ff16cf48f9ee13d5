/*
 * Checks the bit-packed binary form of shaders and linkage tables, from single number codes up to
 * whole shaders that are written, read back and compared. Expected and deliberately broken streams
 * are spelled out by hand through FromBits and Stream, and EmptyShaderStream wraps one field under
 * test in an otherwise empty shader. Restored objects are judged by their bytes, their prepared or
 * compiled result, or the call buffer they fill. Malformed or oversized input has to be refused,
 * with allocations watched where leaks matter. The literals pin the format, so changing the format
 * means changing them too.
 */
#include "compiler/shader/linkage_table.h"
#include "frontends/opengl/binary/bit_stream.h"
#include "frontends/opengl/shader_handle.h"
#include "support/allocation_cap.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/opengl_driver.h"
#include "tests/support/il/text/il_text.h"

#include <algorithm>
#include <variant>

namespace TARN::Test
{
namespace
{

/// Packs zeros and ones, ignoring everything else.
Bytes FromBits(std::string_view text)
{
    // Bits fill each byte from the top down, so "0101" becomes 0x50 and the unused low bits of the
    // last byte stay zero. Labels may stand between the bits, but a 0 or 1 inside a label would
    // count as data.
    Bytes bytes;
    for (uint32_t position = 0; const char digit : text)
    {
        if (digit != '0' && digit != '1')
            continue;
        // The new byte has to be there before back() is used below, also for the very first digit.
        if (position % 8 == 0)
            bytes.push_back(0);
        // The position moves on for accepted digits only. The digit at position 10 is shifted by 7
        // - 2 = 5 and lands in the second byte.
        bytes.back() |= static_cast<uint8_t>((digit - '0') << (7 - position++ % 8));
    }
    return bytes;
}

/// Raw bits (zeros and ones, everything else ignored), or a number in the stream's code for unsigned numbers.
using StreamItem = std::variant<std::string_view, uint32_t>;

// Items follow each other without alignment, so a number may start in the middle of a byte. Unlike
// FromBits, this goes through the real writer, which lets a test insert a value without working
// out its code by hand.
Bytes Stream(std::span<const StreamItem> items)
{
    SByteSink sink;
    CBitStreamWriter writer(sink);
    for (const StreamItem& item : items)
    {
        if (const uint32_t* number = std::get_if<uint32_t>(&item))
        {
            writer.WriteUnsigned(*number);
            continue;
        }
        // Each digit is written as a field of one bit, which keeps the bits in reading order.
        for (const char digit : std::get<std::string_view>(item))
        {
            if (digit == '0' || digit == '1')
                writer.WriteBits(static_cast<uint32_t>(digit - '0'), 1);
        }
    }
    EXPECT_TRUE(writer.Finish());
    return sink.bytes;
}

/// The position of the indexed temporary arrays among the declaration arrays of a shader stream.
constexpr uint32_t g_cIndexedTemporaryArrays = 7;

/// The stream of an otherwise empty shader: every declaration array absent but one, no denormal modes, the stage's own
/// fields, no precise flag, no instructions and an empty pipeline state.
std::vector<StreamItem> EmptyShaderStream(SHADER_TYPE stage, std::initializer_list<StreamItem> fields,
                                          std::pair<uint32_t, std::vector<StreamItem>> declaration = {UINT32_MAX, {}})
{
    struct SStageForm
    {
        std::string_view code;
        uint32_t arrays; ///< compute shaders have one more: their shared memory
        std::string_view state;
    };
    // The stage's numeric value picks the row, so the rows have to stay in the order of
    // SHADER_TYPE. The code is that same number in three bits, for example 101 for row 5.
    const SStageForm forms[] = {{"000", 20, "0 1 1 0 00000000"},
                                {"001", 20, "0 00000000"},
                                {"010", 20, "1 1 1 1 1 1 0 0 0 0000 0 00000000 0 0000 00000000 0 0 1 0 00000000 0"},
                                {"011", 20, "00000 1"},
                                {"100", 20, "0 1 00000000"},
                                {"101", 21, "0 0 1"}};
    const SStageForm& form = forms[static_cast<uint32_t>(stage)];
    std::vector<StreamItem> items = {"1 100", form.code};
    for (uint32_t array = 0; array < form.arrays; ++array)
    {
        // The default position UINT32_MAX matches no array, so then each one is written as a
        // single 1, the code for a count of zero.
        if (array == declaration.first)
            items.insert(items.end(), declaration.second.begin(), declaration.second.end());
        else
            items.push_back("1");
    }
    items.push_back("00 00 00");
    items.insert(items.end(), fields);
    // The 0u passes through the number code and comes out as a single 1, meaning no instructions.
    items.insert(items.end(), {"0", 0u, "1111111", form.state});
    // The items hold views, not copies of text. They outlive the local table because they point at
    // string literals, and callers have to pass text that lives as long.
    return items;
}

// Gives each test a fresh LOOM_A context and short ways to write a sample shader or try to restore
// one.
class ProgramBinary : public testing::Test
{
protected:
    void* Context() const { return m_context.get(); }
    Bytes SampleBinary(SHADER_TYPE stage) const { return COpenGLShader(Context(), MakeSampleBuilder(stage)).Binary(); }
    // Only tells whether reading produced a handle. The shader is a temporary that ends with the
    // return statement, so nothing restored here can be used afterwards.
    bool Restores(SHADER_TYPE stage, std::span<const uint8_t> binary) const
    {
        return COpenGLShader(Context(), stage, binary).Handle();
    }

private:
    std::shared_ptr<void> m_context = MakeOpenGLContext(RENDER_CORE_FAMILY::LOOM_A);
};

TEST(BitStream, CodesUnsignedNumbers)
{
    // A code holds value + 1 without its top bit, preceded by the number of bits that remain. For
    // 6, value + 1 is 111 in binary: two bits remain, the length 2 is written 0010, and 11
    // follows. For 0xFFFFFFFF, value + 1 no longer fits in 32 bits: the length is 32 and 32 zeros
    // follow.
    const std::pair<uint32_t, std::string> cases[] = {{0, "1"},
                                                      {1, "010"},
                                                      {2, "011"},
                                                      {3, "001 0 00"},
                                                      {6, "001 0 11"},
                                                      {0xFFFFFFFE, "000001 1111" + std::string(31, '1')},
                                                      {0xFFFFFFFF, "0000001 00000" + std::string(32, '0')}};
    for (const auto& [value, bits] : cases)
    {
        SByteSink sink;
        CBitStreamWriter writer(sink);
        writer.WriteUnsigned(value);
        // 607 is the largest value below 608 and takes ten bits, 1001011111. Placed right after
        // the number, it comes back wrong if the reader takes one bit too many or too few.
        writer.WriteFixedWidth(607, 608);
        EXPECT_TRUE(writer.Finish());
        EXPECT_EQ(sink.bytes, FromBits(bits + "1001011111")) << value;
        CBitStreamReader reader(sink.bytes);
        EXPECT_EQ(reader.ReadUnsigned(), value);
        EXPECT_EQ(reader.ReadFixedWidth(608), 607u);
    }
}

TEST(BitStream, RefusesImpossibleLengthsAndStaysFailed)
{
    // The first prefix has seven zeros and so announces a length of at least 64; the second
    // announces 33. The longest length a 32-bit number can need is 32.
    for (const std::string length : {"00000001", "0000001 00001"})
    {
        const Bytes bytes = FromBits(length + std::string(100, '1'));
        CBitStreamReader reader(bytes);
        EXPECT_EQ(reader.ReadUnsigned(), 0u);
        // Ones follow the bad length, so a reader that carried on would return 255 here. Zero
        // shows that the failure sticks.
        EXPECT_EQ(reader.ReadBits(8), 0u);
        EXPECT_FALSE(reader.IsGood());
    }
}

// The bits are spelled out, so every build has to produce the same ones.
TEST_F(ProgramBinary, HasTheStoredFormat)
{
    const auto builder = MakeBuilder(SHADER_TYPE::VERTEX, "ADD o0, v0.x, l(1.0)");
    As(builder).DeclareInput(0, SHADER_USAGE::NONE, SHADER_MASK::X);
    As(builder).DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    As(builder).DeclareTemporaryRegister(2);
    void* handle = nullptr;
    ASSERT_TRUE(CreateVertexShaderOpenGL(&As<CVertexShaderIfc>(builder), nullptr, Context(), handle));

    SByteSink sink;
    // Stage 6 is one past the last of the six stages. The same sink is used for the next write, so
    // the comparison below also shows that the refused call left no bytes in it.
    EXPECT_FALSE(WriteToStreamShaderOpenGL(handle, SHADER_TYPE{6}, sink));
    EXPECT_TRUE(WriteToStreamShaderOpenGL(handle, SHADER_TYPE::VERTEX, sink));
    // Counts use the number code: 001000 is 3 temporaries, because register 2 is the highest.
    // Their flags are stored as runs, each a flag and its length less one: 0 010 is two clear
    // registers and 1 1 is one set register. The opcode takes ten bits.
    EXPECT_EQ(sink.bytes, FromBits(R"(
        marker 1  version 100  stage 000
        inputs 010 1, x 1 0000 0 000000 1, others 000
        outputs 010 1 1111 000001 1 0 0
        patch registers 111
        temporaries 001000, clear 0 010, set 1 1
        further registers and bindings 1111111  signatures 1111  linkage 111  denormals 00 00 00  precise 0
        instructions 010, opcode 0000001101 000
        destination 1 010 1 1111 1
        input 010 1 1000 1
        immediate 0011000 010 1, value 0 010
        common state 1111111  vertex state 0 1 1 0 00000000)"));

    SByteSink full;
    full.capacity = 3;
    // The sink ends up with one byte more than its capacity, so the writer has to stop at the
    // first refusal instead of sending the rest of the stream.
    EXPECT_FALSE(WriteToStreamShaderOpenGL(handle, SHADER_TYPE::VERTEX, full));
    EXPECT_EQ(full.bytes.size(), 4u);
    DeleteVertexShaderOpenGL(handle);
}

TEST_F(ProgramBinary, EveryStageReadsBackToTheSameShader)
{
    for (const SHADER_TYPE stage : g_cAllStages)
    {
        SCOPED_TRACE(static_cast<int>(stage));
        const COpenGLShader original(Context(), MakeSampleBuilder(stage));
        const COpenGLShader restored(Context(), stage, original.Binary());
        ASSERT_TRUE(restored.Handle());
        EXPECT_TRUE(std::ranges::equal(restored.Builder().instructions.Bytes(), original.Builder().instructions.Bytes()));
        EXPECT_TRUE(std::ranges::equal(restored.StateBytes(), original.StateBytes()));
        EXPECT_EQ(restored.Binary(), original.Binary());
        // Without this check, two empty results would pass the comparison below as equal.
        EXPECT_NE(original.Prepare(), "");
        EXPECT_EQ(restored.Prepare(), original.Prepare());
    }
}

TEST_F(ProgramBinary, KeepsTheIndexedFlagOfAnInputWithoutChannelX)
{
    const COpenGLShader restored(Context(), SHADER_TYPE::DOMAIN_SHADER, SampleBinary(SHADER_TYPE::DOMAIN_SHADER));
    // Relies on the domain sample keeping an indexed patch constant input at register 2.
    EXPECT_TRUE(restored.Builder().patchConstantInputs.Get(2)->indexed);
}

TEST_F(ProgramBinary, CarriesTheRarerInstructionFields)
{
    // Gathers operand and instruction forms in one program, such as relative indices with positive
    // and negative offsets, a label number above 16 bits and a long argument list. Comparing the
    // instruction bytes shows whether a field was dropped or altered on the way.
    const COpenGLShader original(Context(), MakeBuilder(SHADER_TYPE::GEOMETRY, R"(
        MOV.pp.precise r3[r1.y - 2].yw:16:flag, v2[c1.z]{r0.x + 1}:8
        SAMPLE r0, r1, t[r3.x], s0 type(TEXTURE_CUBE) offset(-8, 7, 1)
        LOOP.single_pass; END_LOOP; EMIT_STREAM stream(3); CALL label(70000)
        PRINTF r0, u0, l(1):INT, r1:FLOAT, r2:INT, r3:INT, r4:INT, r5:INT, r6:INT, r7:BYTE, l(9.5):FLOAT, ptr0:POINTER(16))"));
    const COpenGLShader restored(Context(), SHADER_TYPE::GEOMETRY, original.Binary());
    ASSERT_TRUE(restored.Handle());
    EXPECT_TRUE(std::ranges::equal(restored.Builder().instructions.Bytes(), original.Builder().instructions.Bytes()));
}

TEST_F(ProgramBinary, IsNotWrittenWhenItCouldNotBeReadBack)
{
    // Binary() gives no bytes when the writer refuses, so an empty result is the expected outcome
    // for each program here.
    for (const char* program : {"DISCARD_CMP_ANY_F32.lt r0, r1", "MOV pixel_phase_value, r0", "LOAD_TEXEL.status r0, r1, r2, t0"})
        EXPECT_EQ(COpenGLShader(Context(), MakeBuilder(SHADER_TYPE::PIXEL, program)).Binary(), Bytes()) << program;

    auto hull = MakeSampleBuilder(SHADER_TYPE::HULL);
    As<CHullShaderIfc>(hull).DeclarePatchConstant(1, SHADER_USAGE::TESS_TRIANGLE_EDGE_U, SHADER_MASK::Y);
    EXPECT_EQ(COpenGLShader(Context(), std::move(hull)).Binary(), Bytes());
    auto domain = MakeSampleBuilder(SHADER_TYPE::DOMAIN_SHADER);
    // 33 is one more than the 32 control points the reader accepts.
    As<CDomainShaderIfc>(domain).DeclareInputControlPointCount(33);
    EXPECT_EQ(COpenGLShader(Context(), std::move(domain)).Binary(), Bytes());
}

TEST_F(ProgramBinary, RefusesMalformedStreams)
{
    // Starts before the first restore, so the final check covers what refused streams had
    // allocated up to the point of failure as well as the shader that was read.
    const CAllocationWatch watch;
    const std::string start = "1 100 000";
    const std::string declarations = start + std::string(20, '1') + "000000 0";
    const std::string huge = "000001 1111" + std::string(31, '1');
    // The trailing ones keep a case from being refused merely because its bits run out early.
    const std::string rest = "1111111 0 1 1 0 00000000" + std::string(300, '1');
    // The undamaged stream has to be read first. It shows that the shared pieces are valid, so a
    // refusal below comes from the fault in that case.
    EXPECT_TRUE(Restores(SHADER_TYPE::VERTEX, FromBits(declarations + "1" + rest)));

    // The faults sit in the counts. In the run case, one temporary is declared but 1 010 sets two.
    // Opcode 1001100000 is 608, one past the largest accepted. 001010 is five immediate values.
    // 0001 01 00010 is 33: the length is 5, and 34 is 100010 in binary, which leaves 00010 without
    // its top bit.
    const std::pair<const char*, std::string> cases[] = {
        {"another format version", "010" + declarations.substr(1) + "1"},
        {"more inputs than bits", start + huge},
        {"too many temporaries", start + "11111" + huge + "1" + huge},
        {"a run beyond the end", start + "11111 010 1 010"},
        {"an unknown opcode", declarations + "010 1001100000"},
        {"five immediate values", declarations + "010 0000000001 000 1 1 000 1 0011000 001010 1"},
        {"33 channel selects", declarations + "1 0001 01 00010" + std::string(33, '0')},
    };
    for (const auto& [fault, bits] : cases)
        EXPECT_FALSE(Restores(SHADER_TYPE::VERTEX, FromBits(bits + rest))) << fault;
    // This binary is intact, but its stage code says vertex while pixel is asked for.
    EXPECT_FALSE(Restores(SHADER_TYPE::PIXEL, SampleBinary(SHADER_TYPE::VERTEX)));
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

// A stored count by which the compile sizes its register tables, payloads or threads stays within what a shader can have:
// a count at its limit is read, one past it or far past it is refused before anything is allocated for it.
TEST_F(ProgramBinary, RefusesCountsBeyondWhatAShaderCanHave)
{
    // One count under test, its largest accepted value and a function that builds a stream with
    // any value in that place. The lambdas capture nothing, which is what lets them convert to a
    // plain function pointer.
    struct SCase
    {
        const char* field;
        SHADER_TYPE stage;
        uint32_t limit;
        std::vector<StreamItem> (*stream)(uint32_t value);
    };
    const SCase cases[] = {
        {"domain input control points", SHADER_TYPE::DOMAIN_SHADER, 32,
         [](uint32_t points) {
             return EmptyShaderStream(SHADER_TYPE::DOMAIN_SHADER, {points, "00 0000 00 00 0"});
         }},
        {"hull input control points", SHADER_TYPE::HULL, 32,
         [](uint32_t points) {
             return EmptyShaderStream(SHADER_TYPE::HULL, {points, 3u, "0 0"});
         }},
        {"hull output control points", SHADER_TYPE::HULL, 32,
         [](uint32_t points) {
             return EmptyShaderStream(SHADER_TYPE::HULL, {3u, points, "0 0"});
         }},
        {"indexed temporary array size", SHADER_TYPE::VERTEX, UINT16_MAX,
         [](uint32_t size) {
             // Declares one indexed temporary array and gives it the size under test.
             return EmptyShaderStream(SHADER_TYPE::VERTEX, {}, {g_cIndexedTemporaryArrays, {1u, size}});
         }},
    };
    for (const SCase& test : cases)
    {
        // No limit here is near UINT32_MAX, so adding one cannot wrap around.
        for (const uint32_t value : {test.limit, test.limit + 1, UINT32_MAX})
        {
            SCOPED_TRACE(testing::Message() << test.field << " " << value);
            const Bytes binary = Stream(test.stream(value));
            // The watch and the cap start after the stream has been built, so its own memory does
            // not count towards either.
            const CAllocationWatch watch;
            const CAllocationCap cap(size_t{16} << 20);
            for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
            {
                const auto context = MakeOpenGLContext(family);
                const COpenGLShader shader(context.get(), test.stage, binary);
                EXPECT_EQ(shader.Handle() != nullptr, value <= test.limit);
                // A count at its limit also has to get through the compile, where tables are sized
                // by it. The result is not checked, only the size of the blocks asked for and what
                // remains allocated.
                if (shader.Handle())
                    shader.Compile(family);
            }
            EXPECT_FALSE(cap.WasExceeded()) << "a block of more than 16 MB was asked for";
            EXPECT_EQ(watch.LiveBlocks(), 0);
        }
    }
}

TEST_F(ProgramBinary, SurvivesTruncationAndFlippedBits)
{
    const CAllocationWatch watch;
    for (const SHADER_TYPE stage : g_cAllStages)
    {
        const Bytes binary = SampleBinary(stage);
        // Each proper prefix is refused, the empty one included. The copy has exactly the
        // shortened size, so the reader has no spare bytes behind the end.
        for (size_t size = 0; size < binary.size(); ++size)
            EXPECT_FALSE(Restores(stage, Bytes(binary.data(), binary.data() + size)));
        // Steps of 5 share no factor with 8, so eight flips in a row reach each bit position
        // within a byte while keeping the number of runs down.
        for (size_t bit = 0; bit < binary.size() * 8; bit += 5)
        {
            Bytes damaged = binary;
            damaged[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
            // Some flips still give a valid stream, so acceptance is not judged. A shader that is
            // read must survive Prepare(), and the live block check at the end covers both
            // outcomes.
            if (const COpenGLShader shader(Context(), stage, damaged); shader.Handle())
                shader.Prepare();
        }
    }
    EXPECT_EQ(watch.LiveBlocks(), 0);
}

TEST(LinkageStream, RestoresATableThatFillsTheCallBuffer)
{
    // One record, for table 6: an entry (1, 2, 3), which instance 0 wants at word 4.
    Bytes stream = FromBits("1 010, 001011, 010 010 011 001000, 1 1 010 001001 0");
    const auto size = static_cast<unsigned>(stream.size());
    // The stream has 37 bits and fills 5 bytes. The extra byte shows that the reader reports what
    // it used, not what it was given.
    stream.push_back(0xFF);
    void* table = nullptr;
    unsigned consumed = 0;
    ASSERT_TRUE(ReadFromStreamVFuncOffsetsOpenGL(table, consumed, stream.data(), size + 1));
    EXPECT_EQ(consumed, size);

    std::array<unsigned, 8> callBuffer = {};
    unsigned bound = 6;
    UpdateSubroutinesCallBuffer(table, callBuffer.data(), 1, &bound);
    // The record fills the first three words of its four-word slot; the fourth word and the slot
    // of the instance stay as they were.
    EXPECT_EQ(callBuffer, (std::array<unsigned, 8>{0, 0, 0, 0, 1, 2, 3, 0}));
    SByteSink sink;
    // Called with a sink, this delivers the stored bytes themselves, which have to equal the input
    // without the added byte.
    EXPECT_TRUE(CalculateStreamSizeVFuncOffsetsOpenGL(table, sink));
    EXPECT_EQ(sink.bytes, Bytes(stream.begin(), stream.end() - 1));
    EXPECT_TRUE(DeleteVFuncOffsetsOpenGL(table));
    // A second call with the same variable has to report false instead of releasing the table
    // again.
    EXPECT_FALSE(DeleteVFuncOffsetsOpenGL(table));

    // Starts at 1 because a size of 0 is accepted and means that there is no table.
    for (unsigned cut = 1; cut < size; ++cut)
        EXPECT_FALSE(ReadFromStreamVFuncOffsetsOpenGL(table, consumed, stream.data(), cut));
    // Read and delete are joined, so a round in which the read succeeds leaves no table behind.
    FailEachAllocationInTurn([&] {
        return ReadFromStreamVFuncOffsetsOpenGL(table, consumed, stream.data(), size) && DeleteVFuncOffsetsOpenGL(table);
    });
}

// Instances 0 and 1 of table 6, with two call sites and one: the call buffer has a slot for each instance, then the three
// call-site slots at words 8, 12 and 16. Only the number and the offset of the second instance change.
TEST(LinkageStream, RefusesCallSitesOutsideTheSlotsOfItsOwnLayout)
{
    constexpr uint32_t g_cSlotWords = 20;
    constexpr unsigned g_cGuard = 0xEEEEEEEE;
    struct SCase
    {
        const char* what;
        uint32_t instance;
        uint32_t offset;
        bool isRestored;
    };
    // Two instances and three call sites make five slots of four words, so a call-site offset has
    // to be a multiple of 4 from 8 up to 16. That rules out 4, 14 and 20. The last case names
    // instance 0 a second time.
    const SCase cases[] = {
        {"the last call-site slot", 1, 16, true},
        {"past the last slot", 1, 20, false},
        {"far past it", 1, UINT32_MAX, false},
        {"inside a slot", 1, 14, false},
        {"the slot of an instance", 1, 4, false},
        {"more instances than a shader can declare", 253, 16, false},
        {"instance 0 once more, with one call site", 0, 8, false},
    };
    for (const auto& [what, instance, offset, isRestored] : cases)
    {
        SCOPED_TRACE(what);
        // After the leading bit come one record, table 6 and its two entries of three words. Each
        // instance then starts with a 1 and gives its number, its count of call sites and their
        // offsets; a 0 ends the list.
        const StreamItem items[] = {"1", 1u, 6u, 2u, 1u,  2u,  3u,       4u, 5u,     6u,
                                    "1", 0u, 2u, 8u, 12u, "1", instance, 1u, offset, "0"};
        Bytes stream = Stream(items);
        void* table = nullptr;
        unsigned consumed = 0;
        const bool restored =
            ReadFromStreamVFuncOffsetsOpenGL(table, consumed, stream.data(), static_cast<unsigned>(stream.size()));
        EXPECT_EQ(restored, isRestored);
        // Also leaves when a stream was accepted against expectation, so an offset outside the
        // buffer is never used for writing.
        if (!restored || !isRestored)
        {
            DeleteVFuncOffsetsOpenGL(table);
            continue;
        }
        std::vector<unsigned> callBuffer(g_cSlotWords + 4, g_cGuard);
        unsigned bound[] = {6, 6};
        UpdateSubroutinesCallBuffer(table, callBuffer.data(), 2, bound);
        std::vector<unsigned> expected(g_cSlotWords + 4, g_cGuard);
        // Each call site takes the table entry of its own position within the instance, so the
        // single site of instance 1 gets the first entry again. All other words keep the guard
        // value, including the instance slots and the four words past the end.
        for (const auto& [at, words] : {std::pair(8u, std::array{1u, 2u, 3u}), {12u, {4u, 5u, 6u}}, {offset, {1u, 2u, 3u}}})
            std::ranges::copy(words, expected.begin() + at);
        EXPECT_EQ(callBuffer, expected);
        EXPECT_TRUE(DeleteVFuncOffsetsOpenGL(table));
    }
}

// Two interfaces, with two call sites and one, and a table that both list.
TEST_F(ProgramBinary, ACompiledLinkageTableFillsTheSameCallBufferWhenRestored)
{
    auto builder = MakeBuilder(SHADER_TYPE::VERTEX, R"(
        CALL_INTERFACE l(0), l(1) label(0)
        CALL_INTERFACE l(0), l(0) label(1)
        MOV o0, r0
        RETURN
        LABEL_BODY label(0); MOV r0, l(1.0); RETURN_BODY
        LABEL_BODY label(1); MOV r0, l(2.0); RETURN_BODY
        LABEL_BODY label(2); MOV r0, l(3.0); RETURN_BODY
        LABEL_BODY label(3); MOV r0, l(-1.0); RETURN_BODY
        END)");
    CShaderIfc& declarations = As(builder);
    declarations.DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
    declarations.DeclareTemporaryRegisters(1);
    const uint32_t bodies[] = {0, 1, 2, 3};
    for (const uint32_t body : bodies)
        declarations.DeclareFunctionBody(body);
    // Table 0 holds bodies 0 and 1, table 1 holds bodies 2 and 3. Interface 0 accepts both tables
    // and interface 1 only table 1.
    declarations.DeclareFunctionTable(0, 2, bodies);
    declarations.DeclareFunctionTable(1, 2, bodies + 2);
    const uint32_t tables[] = {0, 1};
    declarations.DeclareInterface(0, 1, 2, 2, tables);
    declarations.DeclareInterface(1, 1, 1, 1, tables + 1);
    const COpenGLShader shader(Context(), std::move(builder));
    const auto& state = HandleOf<SCompilerInputStateVertexShaderOpenGL>(shader.Handle()).state;
    SCompilerOutputVertexShaderOpenGL_LoomA* output = nullptr;
    ASSERT_TRUE(CompileVertexShaderOpenGL(shader.Handle(), OPTIMIZER_LEVEL::LEVEL_2, &state, output));
    const SCompilerOutputCommon& compiled = *output->Inner;
    ASSERT_TRUE(compiled.linkageTable);
    EXPECT_EQ(compiled.interfaceSlotBytes, 5 * 4 * sizeof(unsigned)) << "two instances, then three call sites";

    SByteSink sink;
    ASSERT_TRUE(WriteToStreamVFuncOffsetsOpenGL(compiled.linkageTable, sink));
    void* restored = nullptr;
    unsigned consumed = 0;
    ASSERT_TRUE(
        ReadFromStreamVFuncOffsetsOpenGL(restored, consumed, sink.bytes.data(), static_cast<unsigned>(sink.bytes.size())));
    // The second pair binds the shared table 1 to both interfaces, so one record has to serve two
    // instances.
    for (std::array<unsigned, 2> bound : {std::array{0u, 1u}, {1u, 1u}})
    {
        std::vector<unsigned> original(compiled.interfaceSlotBytes / sizeof(unsigned), 0xEEEEEEEE);
        // Copied before either call, so both buffers start from the same guard words and a word
        // written in only one of them shows up.
        std::vector<unsigned> fromBinary = original;
        UpdateSubroutinesCallBuffer(compiled.linkageTable, original.data(), 2, bound.data());
        UpdateSubroutinesCallBuffer(restored, fromBinary.data(), 2, bound.data());
        EXPECT_EQ(fromBinary, original);
        // Three call sites write three words each, so 11 of the 20 words keep the guard value.
        EXPECT_EQ(std::ranges::count(original, 0xEEEEEEEE), original.size() - 3 * 3) << "each call-site slot is written";
    }
    EXPECT_TRUE(DeleteVFuncOffsetsOpenGL(restored));
    // compiled refers into this output, so it must not be used after this line.
    DeleteCompilerOutputVertexShaderOpenGL(output);

    // The writer does not write what the reader would refuse.
    SLinkageRecord record;
    record.tableNumber = 0;
    ASSERT_TRUE(record.entries.Append({{64, 0, 0}}) && record.instances.Emplace());
    // One instance and one call site make two slots, at words 0 and 4. An offset of two slots is
    // therefore the first one outside the layout.
    ASSERT_TRUE(record.instances[0].callSiteOffsets.Append(2 * g_cCallBufferSlotWords));
    const CRefPtr<CLinkageTable> beyond = CLinkageTable::Create();
    ASSERT_TRUE(beyond->AppendRecord(std::move(record)));
    EXPECT_FALSE(WriteToStreamVFuncOffsetsOpenGL(beyond.Get(), sink));
}

TEST(LinkageStream, NoTableIsStoredAsNoRecords)
{
    SByteSink sink;
    EXPECT_TRUE(WriteToStreamVFuncOffsetsOpenGL(nullptr, sink));
    // No table is stored as the leading bit and a count of zero, which fit in one byte.
    EXPECT_EQ(sink.bytes, FromBits("1 1"));
    for (const unsigned size : {0u, 1u})
    {
        // Both outputs start with values that the reader has to replace, so leaving them untouched
        // would fail the checks. An empty input counts as no table, just like the stored byte.
        void* table = &sink;
        unsigned consumed = 9;
        EXPECT_TRUE(ReadFromStreamVFuncOffsetsOpenGL(table, consumed, sink.bytes.data(), size));
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(consumed, size);
    }
}

} // namespace
} // namespace TARN::Test
