// The buffer, typed view, atomic and counter handlers of the SIMD path at each program width, from LoomA to LoomD: which
// memory message each IL instruction becomes, how many of them, the address that the handler forms first, and the
// instructions that fail.
#include "tests/translate/simd/loom_a/memory_handlers_bench.h"

namespace TARN
{

namespace
{

class MemoryHandlers : public testing::TestWithParam<std::tuple<uint32_t, RENDER_CORE_FAMILY>>
{
protected:
    MemoryHandlers()
    {
        bench.dispatchesByGeneration = true;
        bench.simd.hasOwnChannels = true;
        DeclareMemory(bench.stage);
    }
    uint32_t Width() const { return std::get<0>(GetParam()); }
    uint32_t Instances() const { return Width() == 32 ? 2 : 1; }
    uint32_t Halves() const { return Width() == 8 ? 1 : 2 * Instances(); }

    SLoomABench bench{std::get<0>(GetParam()), SHADER_TYPE::COMPUTE, std::get<1>(GetParam())};
};

INSTANTIATE_TEST_SUITE_P(WidthsAndGenerations, MemoryHandlers,
                         testing::Combine(testing::Values(8u, 16u, 32u),
                                          testing::Values(RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B)),
                         [](const auto& param) {
                             return "SIMD" + std::to_string(std::get<0>(param.param)) +
                                    (std::get<1>(param.param) == RENDER_CORE_FAMILY::LOOM_A ? "LoomA" : "LoomB");
                         });

TEST_P(MemoryHandlers, EachInstructionBecomesItsMessageOnceForEachInstanceOrHalf)
{
    for (const SMemoryCase& test : g_cMemoryCases)
    {
        bench.block.Clear();
        ASSERT_TRUE(bench.Translate(test.program).Succeeded()) << test.program;
        const std::string text = bench.Text();
        EXPECT_EQ(Count(text, test.message), test.isTyped ? Halves() : Instances()) << test.program << "\n" << text;
    }
    // LoomB's counters are its own class's (CounterLoomB).
    if (std::get<1>(GetParam()) != RENDER_CORE_FAMILY::LOOM_A)
        return;
    for (const auto& [program, message] : {std::pair{"COUNTER_INCREMENT r0.x, u0", "COUNTER_INCREMENT ("},
                                           std::pair{"COUNTER_DECREMENT r0.x, u0", "COUNTER_DECREMENT ("}})
    {
        bench.block.Clear();
        ASSERT_TRUE(bench.Translate(program).Succeeded()) << program;
        EXPECT_EQ(Count(bench.Text(), message), Instances()) << bench.Text();
    }
}

TEST_P(MemoryHandlers, InstructionsThatTheHandlersDontServeFailAndEmitNothing)
{
    const char* programs[] = {
        "LOAD_STRUCTURED r0, r1.x, r2.x, cb1", // constant buffers are read raw only
        "STORE_RAW u0.xz, r1.x, r2",           // the write mask has a gap
        "(p0.x) STORE_RAW u0, r1.x, r2",       // stores are never predicated
        "ATOMIC_MAX_F32 u1, r1, r2",           // the first generations have no float atomics
        "LOAD_TYPED r0, r1, u3",               // cubes are stored to, never loaded from
        "LOAD_TYPED r0, r1, u0",               // a raw view has no typed elements
        "LOAD_TYPED_MS r0, r1, u6, r5",        // samples are numbered in 2D views only
        "(p0.x) STORE_TYPED u2, r1, r2",
        "ATOMIC_ADD u3, r1, r2",                   // cubes take no atomics
        "ATOMIC_ADD_RETURN_MS r0, u6, r1, r2, r3", // samples are numbered in 2D views only
        "ATOMIC_ADD_RETURN_MS r0, u0, r1, r2, r3", // a per-sample atomic needs a typed view
        "ATOMIC_ADD r0, r1, r2",                   // a temporary is no memory
    };
    bench.reportsFailures = false;
    for (const char* program : programs)
    {
        bench.block.Clear();
        EXPECT_FALSE(bench.Translate(program).Succeeded()) << program;
        EXPECT_TRUE(bench.block.IsEmpty()) << program << "\n" << bench.Text();
    }
}

TEST_P(MemoryHandlers, ATypedLoadOfAConvertedFormatGoesThroughATemporary)
{
    // Without a format the message writes the destination; a converted format is read into a temporary, converted and
    // moved; the two formats of 64-bit halves take two reads, each of which gives two channels of 16-bit pairs.
    const struct
    {
        SURFACE_FORMAT format;
        uint32_t reads;
        const char* conversion;
    } cases[] = {
        {SURFACE_FORMAT::UNKNOWN, 1, nullptr},
        {SURFACE_FORMAT::R16_SINT, 1, "I16_TO_I32 ("},
        {SURFACE_FORMAT::RESERVED_9, 2, "SHL ("},
        {SURFACE_FORMAT::RESERVED_11, 2, "SHL ("},
    };
    for (const auto& test : cases)
    {
        bench.block.Clear();
        bench.shader->GetViewDeclarations()->SetSurfaceFormat(2, test.format);
        ASSERT_TRUE(bench.Translate("LOAD_TYPED r0, r1, u2").Succeeded()) << static_cast<int>(test.format);
        const std::string text = bench.Text();
        EXPECT_EQ(Count(text, "LOAD_TYPED_2D ("), test.reads * Halves()) << text;
        if (test.conversion)
        {
            EXPECT_NE(Count(text, test.conversion), 0u) << text;
            EXPECT_EQ(Count(text, "COPY ("), 4 * Instances()) << text;
        }
        else
        {
            EXPECT_EQ(Count(text, "COPY ("), 0u) << text;
        }
    }
}

TEST_P(MemoryHandlers, ALoadThatIsPredicatedOrSaturatedEndsInOneMoveUnderTheDestinationsMask)
{
    for (const char* program : {"(p0.x) LOAD_RAW r0.xy, r1.x, u0", "LOAD_RAW r0.xy:sat, r1.x, u0",
                                "(p0.x) ATOMIC_ADD_RETURN r0.xy, u0, r1, r2", "(p0.x) LOAD_TYPED r0.xy, r1, u2"})
    {
        bench.block.Clear();
        ASSERT_TRUE(bench.Translate(program).Succeeded()) << program;
        const std::string text = bench.Text();
        // Two written channels for each instance, after the message.
        EXPECT_EQ(Count(text, "MOV ("), 2 * Instances()) << program << "\n" << text;
        EXPECT_LT(text.find("SPLIT ("), text.rfind("MOV (")) << text;
    }
}

TEST_P(MemoryHandlers, ATypedAtomicWhoseResultGoesThroughATemporaryGivesAComputeProgramItsFirstChannel)
{
    bench.target.Set(WORKAROUND::TYPED_ATOMIC_RESULT_VIA_TEMP);
    ASSERT_TRUE(bench.Translate("ATOMIC_ADD_RETURN r0, u2, r1, r2").Succeeded());
    const std::string text = bench.Text();
    // No lane mask outside the pixel stage; one copy of channel x for each instance, after the atomic.
    EXPECT_EQ(Count(text, "LANES_TO_FLAG ("), 0u) << text;
    EXPECT_EQ(Count(text, "COPY ("), Instances()) << text;
    EXPECT_LT(text.find("ATOMIC_ADD_RETURN_TYPED_2D ("), text.find("COPY (")) << text;
    // Without the workaround the atomic writes the destination itself.
    bench.target.Set(WORKAROUND::TYPED_ATOMIC_RESULT_VIA_TEMP, false);
    bench.block.Clear();
    ASSERT_TRUE(bench.Translate("ATOMIC_ADD_RETURN r0, u2, r1, r2").Succeeded());
    EXPECT_EQ(Count(bench.Text(), "COPY ("), 0u) << bench.Text();
}

TEST_P(MemoryHandlers, AnIndexedRangeOfViewsIsReachedThroughItsIndexRegister)
{
    // A model 5.1 view range carries its index in the indirect row as a destination and in the access index as a source:
    // the message takes the loaded index as its surface, in a register.
    for (const auto& [program, message] : {std::pair{"STORE_RAW u[r3.x + 1].x, r1.x, r2", "STORE_RAW ("},
                                           std::pair{"LOAD_RAW r0, r1.x, u0{r3.x + 2}", "LOAD_RAW ("},
                                           std::pair{"ATOMIC_ADD u[r3.x + 1], r1, r2", "ATOMIC_ADD_RAW ("}})
    {
        bench.block.Clear();
        ASSERT_TRUE(bench.Translate(program).Succeeded()) << program;
        ASSERT_EQ(Count(bench.Text(), message), Instances()) << bench.Text();
        for (const CIRInstruction& instruction : bench.block)
            if (IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE))
            {
                const auto& made = static_cast<const CIRSimdMemoryInstruction&>(instruction);
                EXPECT_TRUE(made.HasSurfaceIndexSource()) << program << "\n" << bench.Text();
            }
    }
    // A view named by its number sends no index.
    bench.block.Clear();
    ASSERT_TRUE(bench.Translate("STORE_RAW u0.x, r1.x, r2").Succeeded());
    for (const CIRInstruction& instruction : bench.block)
        if (instruction.Kind() == IR_KIND::MEMORY_WRITE)
        {
            EXPECT_FALSE(static_cast<const CIRSimdMemoryInstruction&>(instruction).HasSurfaceIndexSource()) << bench.Text();
        }
}

TEST_P(MemoryHandlers, ABindingWhoseDescriptorLiesInThePayloadIsAddressedLinearlyThroughItsOwnHeader)
{
    // A Direct3D 12 view held in payload registers: the structured load becomes a raw one at index x stride + offset, the
    // binding's offset is added to the address, and each instance's header, built from the binding register, goes last.
    SLoomABench d3d12(Width(), SHADER_TYPE::COMPUTE, std::get<1>(GetParam()), CLIENT::D3D12);
    d3d12.dispatchesByGeneration = true;
    d3d12.simd.hasOwnChannels = true;
    d3d12.simd.payloadBinding = SOperandDescriptor{SBindingDescriptor{BINDING_KIND::INLINE_DESCRIPTOR, 0, 0, {}, 0}, 40, 3};
    DeclareMemory(d3d12.stage);
    for (const auto& [program, message] :
         {std::pair{"LOAD_STRUCTURED r0, r1.x, r2.x, u1", "LOAD_RAW ("}, std::pair{"STORE_RAW u0.x, r1.x, r2", "STORE_RAW ("},
          std::pair{"ATOMIC_ADD_RETURN r0, u0, r1, r2", "ATOMIC_ADD_RETURN_RAW ("}})
    {
        d3d12.block.Clear();
        ASSERT_TRUE(d3d12.Translate(program).Succeeded()) << program;
        const std::string text = d3d12.Text();
        EXPECT_EQ(Count(text, message), Instances()) << text;
        EXPECT_EQ(Count(text, "MAD_I32_BY_I16 ("), std::string(program).starts_with("LOAD_STRUCTURED") ? Instances() : 0u)
            << text;
        // The header: the binding register's element with its low ten bits cleared into element 5, the lane mask into 7.
        EXPECT_EQ(Count(text, "r40.3 #0xfffffc00"), Instances()) << text;
        EXPECT_EQ(Count(text, "INSERT_ELEMENT ("), 2 * Instances()) << text;
        // The address with the binding's low ten bits added.
        EXPECT_EQ(Count(text, "r40.3 #0x3ff"), Instances()) << text;
        for (const CIRInstruction& instruction : d3d12.block)
            if (IsAnyOf(instruction.Kind(), IR_KIND::MEMORY_ACCESS, IR_KIND::MEMORY_WRITE))
            {
                const auto& made = static_cast<const CIRSimdMemoryInstruction&>(instruction);
                EXPECT_TRUE(made.HasHeaderSource()) << text;
            }
    }
    // Shared memory is never bound so.
    d3d12.block.Clear();
    ASSERT_TRUE(d3d12.Translate("STORE_RAW g0.x, r1.x, r2").Succeeded());
    EXPECT_EQ(Count(d3d12.Text(), "INSERT_ELEMENT ("), 0u) << d3d12.Text();
}

TEST(MemoryHandlersAllocation, ARefusedAllocationFailsTheHandlerAndLeaksNothing)
{
    for (const char* program :
         {"LOAD_STRUCTURED r0, r1.x, r2.x, u1", "STORE_TYPED_MS u4, r1, r2, r5", "ATOMIC_ADD_RETURN_MS r0, u5, r1, r2, r3",
          "ATOMIC_DEC_RETURN r0, g1, r1", "COUNTER_INCREMENT r0.x, u0"})
    {
        SCOPED_TRACE(program);
        SLoomABench bench(32);
        bench.dispatchesByGeneration = true;
        bench.simd.hasOwnChannels = true;
        bench.stage.mayDiscardPixels = true;
        DeclareMemory(bench.stage);
        bench.list = TARN::Test::Assemble(program);
        TARN::Test::FailEachAllocationInTurn([&] {
            CObjectPool pool;
            if (!pool.Initialize())
                return ErrorCode::OutOfMemory();
            CIRInstructionList block(pool);
            const ErrorCode status = bench.simd.TranslateInstruction(0, *bench.list, block);
            bench.simd.InvalidateOperandRegisters(*bench.list->GetAt(0));
            return status;
        });
    }
}

} // namespace
} // namespace TARN
