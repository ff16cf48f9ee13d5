/*
 * Checks the pixel stage's layer: which families the factory serves, how labels are numbered, what
 * the optimizer is told, which opcodes the layer keeps, and where declared arrays, inputs and
 * outputs are laid out. SPixelBench holds the shader, the state, the register map, the IR block
 * and a layer over a recording SIMD translator, while the factory tests pass the same parts to
 * CreatePixelShaderTranslator instead. Labels come from one counter per layer and popping a label
 * gives no number back, so each expected label depends on the allocations made before it in its
 * test.
 */
#include "translate/stages/pixel/pixel_translator.h"

#include "tests/translate/stages/pixel/pixel_bench.h"

namespace TARN
{

namespace
{

TEST(PixelTranslatorFactory, ServesNoFamilyWithoutAClassOfItsOwn)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY{13}, RENDER_CORE_FAMILY{0x7FFFFFFF}})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SPixelBench bench(8);
        CRefPtr<CInstructionTranslator> made;
        // The platform is a copy with its family replaced. The bench's target, shader and map stay
        // those of the family it was made for, so the argument alone carries the unserved number.
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        EXPECT_FALSE(
            CreatePixelShaderTranslator(made, bench.target.GetWorkarounds(), platform, 8, *bench.shader, bench.state, bench.map)
                .Succeeded());
        // The reference starts empty and has to stay so, or a caller that tests it rather than the
        // status would take a refusal for a translator.
        EXPECT_FALSE(made);
    }
}

TEST(PixelTranslatorFactory, TheFirstTwoGenerationsEndEarlyThroughTheRealSimdPath)
{
    // The factory's layer makes its own SIMD-path translator, and the early-out after a discard goes through it. (The
    // discards themselves wait for that path's source channels.)
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SPixelBench bench(16, family);
        bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        CRefPtr<CInstructionTranslator> made;
        ASSERT_TRUE(CreatePixelShaderTranslator(made, bench.target.GetWorkarounds(), bench.target.GetPlatform(), 16,
                                                *bench.shader, bench.state, bench.map)
                        .Succeeded());
        auto& layer = static_cast<CPixelShaderTranslator&>(*made);
        // The list is planned over but not translated: one discard with ten moves after it.
        // NoteDiscard then tells the layer that a discard was met, in place of translating
        // DISCARD_IF.
        CRefPtr<CShaderInstructionList> plan = TARN::Test::Assemble(
            "DISCARD_IF.nz r2.x; MOV r0, r1; MOV r0, r1; MOV r0, r1; MOV r0, r1; MOV r0, r1; MOV r0, r1; MOV r0, r1; "
            "MOV r0, r1; MOV r0, r1; MOV r0, r1");
        ASSERT_TRUE(layer.PlanDiscardEarlyOut(*plan).Succeeded());
        ASSERT_TRUE(layer.NoteDiscard().Succeeded());
        CEmitScope scope(bench.map, layer.GetSimdTranslator(), bench.block, nullptr);
        // The new mask joins two halves of one word. With f1 at 0x00F0 and r3.7 at 0xABCD1234, the
        // first AND leaves 0x00F0, the second keeps 0xABCD0000, and the OR gives 0xABCD00F0, which
        // becomes element 7 of r2 while r3 keeps its old value. The labels are 1 and 2 for the
        // branch and 3 for its end, as the new layer's counter starts at 1.
        ASSERT_TRUE(layer.EmitDiscardEarlyOut(bench.block).Succeeded());
        // Before the write, the message header is rebuilt in its own register with the lanes of the pixel mask, from the
        // whole register of the payload's shared words.
        EXPECT_EQ(PrintInstructions(bench.block), "IF (16) inverted = #0x2 #0x1 f0\n"
                                                  "FLAG_TO_WORD (8) nomask r5 = f1\n"
                                                  "AND (8) nomask r7 = r5 #0xffff\n"
                                                  "AND (8) nomask r5 = r3.7 #0xffff0000\n"
                                                  "OR (8) nomask r5 = r5 r7\n"
                                                  "INSERT_ELEMENT (8) nomask r2 = r3 #0x7 r5.0\n"
                                                  "RT_WRITE_NOCOLOR16 (16) r0:x8 = f0\n"
                                                  "LABEL (0) = #0x2\n"
                                                  "LABEL (0) = #0x1\n"
                                                  "END_IF (16) = #0x3\n"
                                                  "LABEL (0) = #0x3\n");
    }
}

TEST(PixelTranslatorLabels, CountFromOneAndStopBelowTheLimit)
{
    SPixelBench bench(8);
    CPixelShaderTranslator& layer = *bench.layer;
    uint32_t label = 0;
    EXPECT_TRUE(layer.AllocateLabel(label).Succeeded());
    EXPECT_EQ(label, 1u);
    // One push takes three labels in the order head, latch, exit: after label 1 they are 2, 3 and
    // 4.
    ASSERT_TRUE(layer.PushLoopLabels().Succeeded());
    EXPECT_EQ(layer.GetLoopHeadLabel(), 2u);
    EXPECT_EQ(layer.GetLoopLatchLabel(), 3u);
    EXPECT_EQ(layer.GetExitLabel(), 4u);
    // An exit label can be pushed without a loop. It covers the loop's exit, 4, until it is
    // popped, and its number 5 is not handed out again.
    ASSERT_TRUE(layer.PushExitLabel().Succeeded());
    EXPECT_EQ(layer.GetExitLabel(), 5u) << "a break leaves the innermost structure";
    EXPECT_TRUE(layer.PopExitLabel().Succeeded());
    EXPECT_EQ(layer.GetExitLabel(), 4u);
    EXPECT_TRUE(layer.PopLoopLabels().Succeeded());
    // The one loop is already popped, so another pop has to fail instead of reading below the
    // bottom of the stack. The same goes for a branch label, of which none was pushed.
    EXPECT_FALSE(layer.PopLoopLabels().Succeeded());
    EXPECT_FALSE(layer.PopBranchLabel().Succeeded());

    uint32_t keyed = 0;
    uint32_t again = 0;
    // The key 7 is not the label. The first request for a key takes the next number from the
    // counter, here 6 because 1 to 5 are spent; the second finds the label kept for that key and
    // uses up no number.
    EXPECT_TRUE(layer.GetFunctionLabel(7, keyed).Succeeded());
    EXPECT_TRUE(layer.GetFunctionLabel(7, again).Succeeded());
    EXPECT_EQ(keyed, 6u);
    EXPECT_EQ(again, keyed);

    // AllocateLabelNumber returns the bare number without a status, which serves to run the
    // counter up. It gives 7 first and ends the loop with 65533, so the next AllocateLabel meets
    // 65534, the last number it accepts.
    while (layer.AllocateLabelNumber() < 65533)
    {
    }
    EXPECT_TRUE(layer.AllocateLabel(label).Succeeded());
    EXPECT_EQ(label, 65534u);
    EXPECT_FALSE(layer.AllocateLabel(label).Succeeded()) << "the label 65535 already leaves the next one at the limit";
    // The refused number is still written to the output, so a caller must go by the status and not
    // by the value.
    EXPECT_EQ(label, 65535u);
}

TEST(PixelTranslatorLabels, TheOptimizerSharesTheLayersCounterAndAStackThatEndsBalanced)
{
    SPixelBench bench(16);
    CPixelShaderTranslator& layer = *bench.layer;
    CTranslatorServices& services = *layer.GetOptimizerServices();
    uint32_t id = 0;
    EXPECT_FALSE(services.GetTopLabel(id).Succeeded()) << "nothing is pushed after translation";
    EXPECT_FALSE(services.PopLabel().Succeeded());

    uint32_t own = 0;
    // The layer takes label 1 first, so the optimizer's ids, 2 and 3, show that they carry on from
    // the layer's count instead of starting their own.
    ASSERT_TRUE(layer.AllocateLabel(own).Succeeded());
    uint32_t outer = 0;
    uint32_t inner = 0;
    ASSERT_TRUE(services.PushNewLabel(outer).Succeeded());
    ASSERT_TRUE(services.PushNewLabel(inner).Succeeded());
    EXPECT_EQ(outer, own + 1) << "the ids come from the layer's own counter";
    EXPECT_EQ(inner, own + 2);
    ASSERT_TRUE(services.GetTopLabel(id).Succeeded());
    EXPECT_EQ(id, inner);
    ASSERT_TRUE(services.PopLabel().Succeeded());
    ASSERT_TRUE(services.GetTopLabel(id).Succeeded());
    EXPECT_EQ(id, outer);
    ASSERT_TRUE(services.PopLabel().Succeeded());
    // Each push has had its pop, and the layer's own query sees that. The next label is 4, because
    // the pops did not set the counter back.
    EXPECT_TRUE(layer.IsBranchLabelStackEmpty());
    ASSERT_TRUE(layer.AllocateLabel(own).Succeeded());
    EXPECT_EQ(own, inner + 1) << "the layer goes on past the optimizer's ids";

    // This loop runs one number further than the one in the test above, so the optimizer's next id
    // is 65535 and is refused at once.
    while (layer.AllocateLabelNumber() < 65534)
    {
    }
    EXPECT_FALSE(services.PushNewLabel(id).Succeeded()) << "the optimizer's ids stay below the limit too";
}

/// The pixel layer's answers to the optimizer, over a program given as IR text in place of a translated one.
class CPixelProgramServices final : public CTranslatorServices
{
public:
    // The platform is copied, but the layer's services and the text are kept as bare pointers, so
    // both have to outlive this object. The test passes a string literal and the services of the
    // bench's layer.
    CPixelProgramServices(CTranslatorServices& layer, const PLATFORM_STR& platform, const char* text)
        : m_layer(&layer), m_platform(platform), m_text(text)
    {
    }

    // Questions about the target, the width, the shader and the labels go to the real layer, so a
    // label that a pass pushes here moves the layer's counter.
    const SHardwareWorkarounds& GetWorkarounds() const override { return m_layer->GetWorkarounds(); }
    uint32_t GetExecutionWidth() const override { return m_layer->GetExecutionWidth(); }
    bool IsVec4Path() const override { return m_layer->IsVec4Path(); }
    CShader* GetShader() const override { return m_layer->GetShader(); }
    ErrorCode PushNewLabel(uint32_t& id) override { return m_layer->PushNewLabel(id); }
    ErrorCode GetTopLabel(uint32_t& id) const override { return m_layer->GetTopLabel(id); }
    ErrorCode PopLabel() override { return m_layer->PopLabel(); }
    SClientPixelBlock GetClientPixelBlock() const override { return m_layer->GetClientPixelBlock(); }
    // Succeeds without declaring anything. The test declares the two payload registers itself,
    // once CreatePassOptimizer has returned the map that they go into.
    ErrorCode BuildPayloadDeclarations() override { return ErrorCode::Ok(); }
    // The program is one block outside any function, so a request for a function fails rather than
    // pass off an empty list as a translation.
    ErrorCode TranslateFunction(CShaderFunction&, CIRInstructionList&) override { return ErrorCode::Failed(); }
    ErrorCode TranslateFunctionlessBlock(CIRInstructionList& instructions) override
    {
        return ParseIRInstructions(m_text, instructions.Pool(), m_platform, instructions);
    }
    // The splits and the lowering do no work here and say so; an Ok would claim that the code had
    // been rewritten.
    ErrorCode SplitLoadPerChannel(CIRPosition&, CRegisterNumbering&, CBasicBlock&, bool&) override { return ErrorCode::Failed(); }
    ErrorCode SplitStorePerChannel(CIRPosition&, CRegisterNumbering&, CBasicBlock&, bool&) override
    {
        return ErrorCode::Failed();
    }
    ErrorCode LowerComputeOpcodes(CIRPosition&, CDefUseChains&, CRegisterNumbering&, uint32_t, CBasicBlock&, bool&,
                                  bool&) override
    {
        return ErrorCode::Failed();
    }

private:
    CTranslatorServices* m_layer;
    PLATFORM_STR m_platform;
    const char* m_text;
};

TEST(PixelTranslatorLabels, TheLaneByteMessagesBranchOnLabelsOfTheLayer)
{
    SPixelBench bench(16);
    // The client asks for the messages, with pairs that differ, so that the pass branches between two of them.
    bench.shader->GetPixelData().clientBlock = {.flags = 0x2, .firstComparison = 3, .secondComparison = 5, .firstInversion = 1};
    // Label 1 is taken ahead of the pass, which therefore gets 2 to 5, and the allocation at the
    // end must give 6.
    uint32_t own = 0;
    ASSERT_TRUE(bench.layer->AllocateLabel(own).Succeeded());
    CPixelProgramServices services(*bench.layer->GetOptimizerServices(), bench.target.GetPlatform(), "r1 = ; store r1 ; end");
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreatePassOptimizer(bench.target.GetPlatform(), services, 64, map, optimizer).Succeeded());
    for (const auto& [usage, number] :
         {std::pair{PAYLOAD_USAGE::THREAD_HEADER, 40u}, std::pair{PAYLOAD_USAGE::SHARED_PAYLOAD, 41u}})
    {
        CRefPtr<CIRPayloadDeclarationInstruction> declaration;
        ASSERT_TRUE(map->CreateRegisterDeclaration(usage, 1, number, 0, 0, &declaration).Succeeded());
    }
    ASSERT_TRUE(services.GetClientPixelBlock().RequestsPixelMessages());
    ASSERT_TRUE(CPixelMessageInsertionPass(*optimizer).Run(services.GetClientPixelBlock()).Succeeded());

    // The branch divides the program into blocks, so the whole function is printed before it is
    // searched. The first pattern stops at the letter of the flag and leaves its number open.
    std::string text;
    for (const CRefPtr<CBasicBlock>& block : optimizer->GetFirstFunctionRecord()->GetFlowGraph()->Blocks())
        text += PrintInstructions(block->Instructions());
    // The branch, the second arm, the join and the jump on take the layer's next four labels, in the pass's order.
    EXPECT_NE(text.find("IF (16) = #0x3 #0x2 f"), std::string::npos) << text;
    EXPECT_NE(text.find("ELSE (16) = #0x4"), std::string::npos) << text;
    EXPECT_NE(text.find("END_IF (16) = #0x5"), std::string::npos) << text;
    EXPECT_NE(text.find("LABEL (0) = #0x5"), std::string::npos) << text;
    EXPECT_TRUE(bench.layer->IsBranchLabelStackEmpty());
    ASSERT_TRUE(bench.layer->AllocateLabel(own).Succeeded());
    EXPECT_EQ(own, 6u);
}

TEST(PixelTranslatorOptimizerAnswers, TheClientBlockAndTheTargetMaskReachTheOptimizer)
{
    SPixelBench bench(8);
    // The bench has already made its layer, so the client block and the mask are changed under it.
    // The answers have to come from the shader and the state at each call, not from values kept at
    // construction.
    bench.shader->GetPixelData().clientBlock = {.flags = 0x2, .firstComparison = 3, .secondComparison = 1, .firstInversion = 1};
    bench.state.renderTargetMask = 0x81;
    const CTranslatorServices& services = *bench.layer->GetOptimizerServices();
    EXPECT_EQ(services.GetClientPixelBlock(),
              (SClientPixelBlock{.flags = 0x2, .firstComparison = 3, .secondComparison = 1, .firstInversion = 1}));
    // The mask is moved 14 bits up: 0x81 becomes 0x204000, with bits 14 and 21 set. Clearing the
    // mask in the state then shows through the same services reference.
    EXPECT_EQ(services.GetPixelStateWord(), 0x81u << 14);
    bench.state.renderTargetMask = 0;
    EXPECT_EQ(services.GetPixelStateWord(), 0u);
}

TEST(PixelTranslatorDispatch, KeepsThePixelOpcodesAndForwardsTheRest)
{
    SPixelBench bench(16);
    // The render-target reads have no machine instruction before LoomD: refused, not left unwritten.
    EXPECT_EQ(bench.Translate("LOAD_RENDER_TARGET r0, l(0); LOAD_RENDER_TARGET_MS r0, l(0), l(1)"),
              (std::vector<uint32_t>{g_cFailed, g_cFailed}));
    EXPECT_TRUE(bench.block.IsEmpty());
    EXPECT_TRUE(bench.simd->log.empty()) << "the pixel stage keeps the reads";
    EXPECT_EQ(bench.Translate("SWITCH r0.x"), std::vector<uint32_t>{g_cOk});
    EXPECT_EQ(bench.simd->log, std::vector<std::string>{"TranslateSwitch"});

    // A past-the-end index carries no flag at all.
    EXPECT_EQ(bench.layer->TranslateInstruction(5, *bench.list, bench.block).word, 0u);
}

TEST(PixelTranslatorDispatch, AWholeOutputMoveDropsItsSaturationOnlyWithoutEarlyOut)
{
    struct SCase
    {
        const char* il;
        bool allowsEarlyOut;
        bool keepsSaturate;
    };
    // Each case after the first changes one condition: a partial mask, a temporary as destination,
    // early-out allowed. Any one of them is enough to keep the modifier.
    const SCase cases[] = {
        {"MOV.sat o0, r1", false, false},
        {"MOV.sat o0.xyz, r1", false, true},
        {"MOV.sat r0, r1", false, true},
        {"MOV.sat o0, r1", true, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SPixelBench bench(8);
        bench.shader->GetProgramData().allowsPixelEarlyOut = test.allowsEarlyOut;
        (void)bench.Translate(test.il);
        // The layer edits the IL instruction in the list itself, so the effect is read from its
        // destination after translation. The status plays no part in the verdict.
        EXPECT_EQ(bench.list->GetAt(0)->GetDestinationRegister(0).saturate != 0, test.keepsSaturate);
    }
}

TEST(PixelTranslatorBarrier, LoomAFencesTheCachesOfTheDeclaredViews)
{
    struct SCase
    {
        const char* il;
        std::vector<SHADER_RESOURCE_RETURN_TYPE> returns;
        bool renderCache;
        bool dataCache;
        bool commit;
        bool conditional;
    };
    const auto typed = SHADER_RESOURCE_RETURN_TYPE{1};
    const auto raw = SHADER_RESOURCE_RETURN_TYPE{0};
    // With control 8, a typed view asks for the render cache and a raw one for the data cache, and
    // the fence commits when both are named. Control 16 keeps the typed view's fence and makes the
    // send conditional. Control 1 gives a barrier without a fence even where both kinds are
    // declared.
    const SCase cases[] = {
        {"SYNC control(8)", {typed}, true, false, false, false},       {"SYNC control(8)", {raw}, false, true, false, false},
        {"SYNC control(8)", {typed, raw}, true, true, true, false},    {"SYNC control(16)", {typed}, true, false, false, true},
        {"SYNC control(1)", {typed, raw}, false, false, false, false},
    };
    // One barrier for the whole thread, whatever its width.
    for (const SCase& test : cases)
        for (const uint32_t width : {8u, 32u})
        {
            SCOPED_TRACE(std::string(test.il) + " at " + std::to_string(width));
            SPixelBench bench(width, RENDER_CORE_FAMILY::LOOM_A);
            CShaderResourceDecl& views = *bench.shader->GetViewDeclarations();
            for (uint32_t view = 0; view < test.returns.size(); ++view)
            {
                // Both kinds are declared as two-dimensional textures, so the return type alone
                // tells typed from raw.
                SShaderResourceDeclType element;
                element.resourceType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
                element.returnType = test.returns[view];
                views.Declare(view);
                views.SetResourceDeclElement(view, element);
            }
            EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
            ASSERT_EQ(bench.block.Size(), 1u);
            const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
            EXPECT_EQ(barrier.HasRenderCacheFence(), test.renderCache);
            EXPECT_EQ(barrier.HasDataCacheFence(), test.dataCache);
            EXPECT_EQ(barrier.CommitsFence(), test.commit);
            EXPECT_EQ(barrier.IsConditionalSend(), test.conditional);
        }

    // With control 8 and nothing to fence, the opcode succeeds and emits nothing.
    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_A);
    EXPECT_EQ(bench.Translate("SYNC control(8)"), std::vector<uint32_t>{g_cOk});
    EXPECT_TRUE(bench.block.IsEmpty()) << "a shader without views needs no barrier";
}

TEST(PixelFunctions, TheEntryGetsThePrologueAndTheWritesAndASubroutineNeither)
{
    using MODE = SHADER_INTERPOLATION_MODE;
    SPixelBench bench(8);
    bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, MODE::CONSTANT);
    bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
    CRefPtr<CShaderFunction> subroutine =
        CShaderFunction::Create(FUNCTION_KIND::SUBROUTINE, 1, nullptr, SHADER_VERSION_TYPE::VERSION_4);
    ASSERT_TRUE(main && subroutine);
    // Both functions get the same body and join the shader before either begins, so a difference
    // in their IR does not come from their code.
    for (CShaderFunction* function : {main.Get(), subroutine.Get()})
    {
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SWITCH r0.x");
        function->SetInstructions(*list);
        ASSERT_TRUE(bench.shader->AddFunction(*function).Succeeded());
    }

    ASSERT_TRUE(bench.layer->BeginFunction(*main, bench.block).Succeeded());
    EXPECT_TRUE(bench.layer->IsMainFunction());
    const std::string ir = PrintInstructions(bench.block);
    // The search gives 0 only when the broadcast opens the block, so the prologue is checked for
    // its place as well as its presence. BeginFunction goes through the body too, which is why the
    // switch is in the log below.
    EXPECT_EQ(ir.find("BROADCAST (8)"), 0u) << ir;
    EXPECT_EQ(PrintWriteOpcodes(bench.block), "825");
    EXPECT_EQ(bench.simd->log, std::vector<std::string>{"TranslateSwitch"});

    // The block is emptied so that anything the subroutine adds stands alone; it must add nothing.
    bench.block.Clear();
    ASSERT_TRUE(bench.layer->BeginFunction(*subroutine, bench.block).Succeeded());
    EXPECT_FALSE(bench.layer->IsMainFunction());
    EXPECT_EQ(bench.layer->GetCurrentFunctionId(), 1u);
    EXPECT_TRUE(bench.block.IsEmpty());
}

TEST(PixelTranslatorFactory, TheLaterGenerationsGetTheirOwnClasses)
{
    // (The LoomD class is made too, but its SIMD-path translator is not yet, so the tests drive it through the bench.)
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::NEWEST})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SPixelBench bench(16, family);
        CRefPtr<CInstructionTranslator> made;
        ASSERT_TRUE(CreatePixelShaderTranslator(made, bench.target.GetWorkarounds(), bench.target.GetPlatform(), 16,
                                                *bench.shader, bench.state, bench.map)
                        .Succeeded());
        // The LoomC class: its view fence takes the commit away.
        bench.shader->GetViewDeclarations()->Declare(0);
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SYNC control(8)");
        EXPECT_EQ(made->TranslateInstruction(0, *list, bench.block).word, g_cOk);
        ASSERT_EQ(bench.block.Size(), 1u);
        EXPECT_FALSE(static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First()).CommitsFence());
    }
}

TEST(PixelTranslatorArrays, TheLayerLaysTheDeclaredArraysOutBeforeTranslation)
{
    // Array 1 alone is declared; its channel x is promoted to registers at the program's width, its channel z is kept in
    // memory.
    // Without the layout the map kept unset words for the array, and a write to it named an array of billions of registers.
    for (const uint32_t width : {8u, 16u})
    {
        SCOPED_TRACE(width);
        SPixelBench bench(width, RENDER_CORE_FAMILY::LOOM_A);
        bench.shader->DeclareIndexedTemporaryArray(1, 3);
        bench.shader->AddIndexedTemporaryArrayMask(1, SHADER_MASK::X | SHADER_MASK::Z);
        // Channels x and z are both in use, but x alone is marked for registers, under the map's
        // present SIMD mode. That leaves z to memory and makes the channel mask below 1 rather
        // than 5.
        bench.shader->MarkIndexedTemporaryArrayChannel(1, static_cast<uint32_t>(bench.map.GetSimdMode()), SHADER_CHANNEL::X);
        // Read before the layout moves it, since the array's registers must start exactly here.
        const uint32_t end = bench.map.GetTranslatedRegisterEnd();
        ASSERT_EQ(bench.layer->LayoutDeclaredArrays().word, g_cOk);
        EXPECT_EQ(bench.map.GetArrayElementCount(1), 3u);
        EXPECT_EQ(bench.map.GetArrayChannelMask(1), 1u);
        EXPECT_EQ(bench.map.GetArrayBaseRegister(1, 0, 0), end);
        // One block of three elements for each row of each instance.
        EXPECT_EQ(bench.map.GetTranslatedRegisterEnd(),
                  end + 3 * bench.map.GetRowCount() * bench.map.GetInstanceCount() * bench.map.GetInstanceCount());
        // The memory area counts four channels for each element although z alone is kept there:
        // with two rows and one instance, 4 * 3 * 2 = 24.
        EXPECT_EQ(bench.map.MemoryLayout().arrayArea, 4 * 3 * bench.map.GetRowCount() * bench.map.GetInstanceCount());
    }
}

TEST(PixelTranslatorArrays, InputsOutputsAndArraysInMemoryEachHaveTheirOwnPlace)
{
    // Inputs 0-1 read by index at 16 lanes, outputs 0-2 declared indexed, and an array kept in memory: the inputs open the
    // scratch memory, the outputs follow them, and the array comes after both. Without the areas all three began at 0, so
    // a write of one overwrote the others.
    SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_A);
    bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
    bench.shader->DeclareInput(1, SHADER_USAGE::NONE, 1, SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
    // The mark is set at register 0 alone, yet the expected area counts both inputs. The outputs
    // work alike, with one mark and three registers counted.
    bench.shader->GetInputDeclarations()->SetIndexed(0, true);
    for (uint32_t output = 0; output < 3; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::PRIMARY_COLOR, output, SHADER_MASK::XYZW);
    bench.shader->GetOutputDeclarations()->SetIndexed(0, true);
    bench.shader->DeclareIndexedTemporaryArray(0, 3);
    bench.shader->AddIndexedTemporaryArrayMask(0, SHADER_MASK::X);
    ASSERT_EQ(bench.layer->LayoutDeclaredArrays().word, g_cOk);

    // A register takes four channels of two rows.
    const uint32_t inputArea = 2 * 4 * 2;
    // The inputs take 2 * 4 * 2 = 16 places and the outputs 24, so the outputs begin at 16 and the
    // array at 40.
    const uint32_t outputArea = 3 * 4 * 2;
    EXPECT_EQ(bench.map.MemoryLayout().registerBase, inputArea);
    EXPECT_EQ(bench.map.GetOutputBaseOffset(), inputArea);
    EXPECT_EQ(bench.map.MemoryLayout().second, outputArea);
    EXPECT_EQ(bench.map.GetArrayMemorySlot(0), inputArea + outputArea);

    // At eight lanes a few inputs are gathered into registers, so they take no memory.
    SPixelBench narrow(8, RENDER_CORE_FAMILY::LOOM_A);
    narrow.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
    narrow.shader->GetInputDeclarations()->SetIndexed(0, true);
    ASSERT_EQ(narrow.layer->LayoutDeclaredArrays().word, g_cOk);
    EXPECT_EQ(narrow.map.MemoryLayout().registerBase, 0u);
}

} // namespace
} // namespace TARN
