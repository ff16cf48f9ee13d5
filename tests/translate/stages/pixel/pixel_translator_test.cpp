#include "translate/stages/pixel/pixel_translator.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/target/register_layout.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/kinds/pixel/interpolator_message_instruction.h"
#include "ir/kinds/pixel/render_target_read_instruction.h"
#include "ir/kinds/pixel/render_target_write_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "optimizer/analysis/flow_graph.h"
#include "optimizer/passes/pixel_message_insertion.h"
#include "tests/optimizer/passes/pass_fixture.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/support/ir/ir_program.h"
#include "tests/translate/simd/simd_test_translator.h"
#include "translate/stages/stage_translators.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN
{
namespace
{

constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;

/// A pixel class over the first-level test translator of the SIMD path.
template <class Generation>
class CTestPixelTranslator final : public Generation
{
public:
    CTestPixelTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width,
                         CPixelShader& shader, const SPixelShaderInputState& state, CSimdRegisterMapPixel& map)
        : Generation(workarounds, platform, width, shader, state, map)
    {
        simd = MakeRef<TARN::Test::CSimdTestTranslator>(workarounds, platform, width, this, map);
        this->AdoptSimdTranslator(simd);
    }

    CRefPtr<TARN::Test::CSimdTestTranslator> simd;
};

/// A pixel layer, its shader and a block at one program width.
struct SPixelBench
{
    explicit SPixelBench(uint32_t programWidth, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_B,
                         CLIENT client = CLIENT::D3D10)
        : target(family, client), map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          shader(MakeTestShader<CPixelShader>(target))
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        map.SetDeclarationContext(pool, declarations);
        const uint32_t width = programWidth == 32 ? 16 : programWidth;
        if (family == RENDER_CORE_FAMILY::LOOM_A)
        {
            auto made = MakeRef<CTestPixelTranslator<CPixelShaderTranslatorLoomA>>(target.GetWorkarounds(), target.GetPlatform(),
                                                                                   width, *shader, state, map);
            simd = made->simd;
            layer = made;
        }
        else if (family == RENDER_CORE_FAMILY::LOOM_B)
            Make<CPixelShaderTranslatorLoomB>(width);
        else if (family == RENDER_CORE_FAMILY::LOOM_D)
            Make<CPixelShaderTranslatorLoomD>(width);
        else
            Make<CPixelShaderTranslatorLoomC>(width);
    }

    template <class Generation>
    void Make(uint32_t width)
    {
        auto made =
            MakeRef<CTestPixelTranslator<Generation>>(target.GetWorkarounds(), target.GetPlatform(), width, *shader, state, map);
        simd = made->simd;
        loomB = made.Get();
        layer = made;
    }

    /// Each instruction of the program through the layer; the statuses in order.
    std::vector<uint32_t> Translate(std::string_view program)
    {
        list = TARN::Test::Assemble(program);
        std::vector<uint32_t> statuses;
        for (uint32_t index = 0; index < list->GetCount(); ++index)
            statuses.push_back(layer->TranslateInstruction(index, *list, block).word);
        return statuses;
    }

    /// usage(first, second)xcount for each declaration.
    std::string PrintDeclarations() const
    {
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ")";
            if (declaration->Destination(0).RegisterCount() != 1)
                text += "x" + std::to_string(declaration->Destination(0).RegisterCount());
            text += " ";
        }
        return text;
    }

    CTestTarget target;
    CSimdRegisterMapPixel map;
    CRefPtr<CPixelShader> shader;
    SPixelShaderInputState state{};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CPixelShaderTranslator> layer;
    /// The layer, from LoomB on.
    CPixelShaderTranslatorLoomB* loomB = nullptr;
    CRefPtr<TARN::Test::CSimdTestTranslator> simd;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

TEST(PixelTranslatorFactory, ServesNoFamilyWithoutAClassOfItsOwn)
{
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY{13}, RENDER_CORE_FAMILY{0x7FFFFFFF}})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SPixelBench bench(8);
        CRefPtr<CInstructionTranslator> made;
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        EXPECT_FALSE(
            CreatePixelShaderTranslator(made, bench.target.GetWorkarounds(), platform, 8, *bench.shader, bench.state, bench.map)
                .Succeeded());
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
        CRefPtr<CShaderInstructionList> plan = TARN::Test::Assemble(
            "DISCARD_IF.nz r2.x; MOV r0, r1; MOV r0, r1; MOV r0, r1; MOV r0, r1; MOV r0, r1; MOV r0, r1; MOV r0, r1; "
            "MOV r0, r1; MOV r0, r1; MOV r0, r1");
        ASSERT_TRUE(layer.PlanDiscardEarlyOut(*plan).Succeeded());
        ASSERT_TRUE(layer.NoteDiscard().Succeeded());
        CEmitScope scope(bench.map, layer.GetSimdTranslator(), bench.block, nullptr);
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
    ASSERT_TRUE(layer.PushLoopLabels().Succeeded());
    EXPECT_EQ(layer.GetLoopHeadLabel(), 2u);
    EXPECT_EQ(layer.GetLoopLatchLabel(), 3u);
    EXPECT_EQ(layer.GetExitLabel(), 4u);
    ASSERT_TRUE(layer.PushExitLabel().Succeeded());
    EXPECT_EQ(layer.GetExitLabel(), 5u) << "a break leaves the innermost structure";
    EXPECT_TRUE(layer.PopExitLabel().Succeeded());
    EXPECT_EQ(layer.GetExitLabel(), 4u);
    EXPECT_TRUE(layer.PopLoopLabels().Succeeded());
    EXPECT_FALSE(layer.PopLoopLabels().Succeeded());
    EXPECT_FALSE(layer.PopBranchLabel().Succeeded());

    uint32_t keyed = 0;
    uint32_t again = 0;
    EXPECT_TRUE(layer.GetFunctionLabel(7, keyed).Succeeded());
    EXPECT_TRUE(layer.GetFunctionLabel(7, again).Succeeded());
    EXPECT_EQ(keyed, 6u);
    EXPECT_EQ(again, keyed);

    while (layer.AllocateLabelNumber() < 65533)
    {
    }
    EXPECT_TRUE(layer.AllocateLabel(label).Succeeded());
    EXPECT_EQ(label, 65534u);
    EXPECT_FALSE(layer.AllocateLabel(label).Succeeded()) << "the label 65535 already leaves the next one at the limit";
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
    EXPECT_TRUE(layer.IsBranchLabelStackEmpty());
    ASSERT_TRUE(layer.AllocateLabel(own).Succeeded());
    EXPECT_EQ(own, inner + 1) << "the layer goes on past the optimizer's ids";

    while (layer.AllocateLabelNumber() < 65534)
    {
    }
    EXPECT_FALSE(services.PushNewLabel(id).Succeeded()) << "the optimizer's ids stay below the limit too";
}

/// The pixel layer's answers to the optimizer, over a program given as IR text in place of a translated one.
class CPixelProgramServices final : public CTranslatorServices
{
public:
    CPixelProgramServices(CTranslatorServices& layer, const PLATFORM_STR& platform, const char* text)
        : m_layer(&layer), m_platform(platform), m_text(text)
    {
    }

    const SHardwareWorkarounds& GetWorkarounds() const override { return m_layer->GetWorkarounds(); }
    uint32_t GetExecutionWidth() const override { return m_layer->GetExecutionWidth(); }
    bool IsVec4Path() const override { return m_layer->IsVec4Path(); }
    CShader* GetShader() const override { return m_layer->GetShader(); }
    ErrorCode PushNewLabel(uint32_t& id) override { return m_layer->PushNewLabel(id); }
    ErrorCode GetTopLabel(uint32_t& id) const override { return m_layer->GetTopLabel(id); }
    ErrorCode PopLabel() override { return m_layer->PopLabel(); }
    SClientPixelBlock GetClientPixelBlock() const override { return m_layer->GetClientPixelBlock(); }
    ErrorCode BuildPayloadDeclarations() override { return ErrorCode::Ok(); }
    ErrorCode TranslateFunction(CShaderFunction&, CIRInstructionList&) override { return ErrorCode::Failed(); }
    ErrorCode TranslateFunctionlessBlock(CIRInstructionList& instructions) override
    {
        return ParseIRInstructions(m_text, instructions.Pool(), m_platform, instructions);
    }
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
    bench.shader->GetPixelData().clientBlock = {.flags = 0x2, .firstComparison = 3, .secondComparison = 1, .firstInversion = 1};
    bench.state.renderTargetMask = 0x81;
    const CTranslatorServices& services = *bench.layer->GetOptimizerServices();
    EXPECT_EQ(services.GetClientPixelBlock(),
              (SClientPixelBlock{.flags = 0x2, .firstComparison = 3, .secondComparison = 1, .firstInversion = 1}));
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

    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_A);
    EXPECT_EQ(bench.Translate("SYNC control(8)"), std::vector<uint32_t>{g_cOk});
    EXPECT_TRUE(bench.block.IsEmpty()) << "a shader without views needs no barrier";
}

/// The condition of each compare, with "m" where it writes the live-pixel mask.
std::string PrintConditions(const CIRInstructionList& block)
{
    std::string text;
    for (const CIRInstruction& instruction : block)
        if (instruction.IsCompare())
            text += std::to_string(static_cast<uint32_t>(static_cast<const CIRCompareInstruction&>(instruction).GetCondition())) +
                    (instruction.GetCompareFlag() ? "m " : " ");
    return text;
}

TEST(PixelDiscard, KeepsTheLanesWhereTheConditionFails)
{
    struct SCase
    {
        const char* il;
        uint32_t width;
        const char* ir;
        /// 6 LE, 2 EQ, 3 GE: the negation of the discard's condition.
        const char* conditions;
    };
    // The live-pixel mask of half 0 is the first register that the bench numbers, r0, and that of half 1 the next one
    // numbered; the compares' flags, printed as f<n>, are these registers.
    const SCase cases[] = {
        {"DISCARD_CMP_F32.gt r0.y, r1.x", 8,
         "COPY (8) r1 = r2\n"
         "COPY (8) r3 = r4\n"
         "CMP_F32 (8) r5 f0 = r1 r3\n",
         "6m "},
        {"DISCARD_CMP_F32.gt r0.y, r1.x", 32,
         "COPY (16) r2:x2 = r3:x2\n"
         "COPY (16) g2 r4:x2 = r5:x2\n"
         "COPY (16) r6:x2 = r7:x2\n"
         "COPY (16) g2 r8:x2 = r9:x2\n"
         "CMP_F32 (16) r10:x2 f0 = r2:x2 r6:x2\n"
         "CMP_F32 (16) g2 r28:x2 f1 = r4:x2 r8:x2\n",
         "6m 6m "},
        {"DISCARD_IF.nz r2.x", 8,
         "COPY (8) r1 = r2\n"
         "CMP_U32 (8) r3 f0 = r1 #0\n",
         "2m "},
        {"DISCARD_IF.nz r2.x", 16,
         "COPY (16) r1:x2 = r2:x2\n"
         "CMP_U32 (16) r3:x2 f0 = r1:x2 #0\n",
         "2m "},
        {"DISCARD_IF.nz r2.x", 32,
         "COPY (16) r2:x2 = r3:x2\n"
         "COPY (16) g2 r4:x2 = r5:x2\n"
         "CMP_U32 (16) r6:x2 f0 = r2:x2 #0\n"
         "CMP_U32 (16) g2 r24:x2 f1 = r4:x2 #0\n",
         "2m 2m "},
        {"DISCARD_IF.z r2.x", 8,
         "COPY (8) r1 = r2\n"
         "CMP_U32 (8) r3 f0 = r1 #0\n",
         "5m "},
        {"DISCARD_CMP_ANY.lt r0, l(1.0)", 8,
         "COPY (8) r1 = r2\n"
         "COPY (8) r3 = r4\n"
         "COPY (8) r5 = r6\n"
         "COPY (8) r7 = r8\n"
         "MOV (8) r9 = #0x3f800000\n"
         "CMP_F32 (8) r10 f0 = r1 r9\n"
         "CMP_F32 (8) r14 f0 = r3 r9\n"
         "CMP_F32 (8) r18 f0 = r5 r9\n"
         "CMP_F32 (8) r22 f0 = r7 r9\n",
         "3m 3m 3m 3m "},
        {"DISCARD_CMP_ANY.ne r0.x, r1.x", 8, nullptr, "2m 2m 2m 2m "},
        {"DISCARD_CMP_I32.le r0.x, r1.x", 8, nullptr, "1m "},
        {"DISCARD_CMP_U32.eq r0.x, r1.x", 8, nullptr, "5m "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SPixelBench bench(test.width);
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        if (test.ir)
        {
            EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        }
        EXPECT_EQ(PrintConditions(bench.block), test.conditions);
        EXPECT_TRUE(bench.layer->IsDiscardUsed());
        EXPECT_TRUE(bench.layer->MayDiscardPixels());
    }
}

TEST(PixelDiscard, RefusesWhatItCannotTranslate)
{
    // Fields that no assembler writes: a comparison code of 7 and a zero test without its field. The compare is still
    // emitted.
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("DISCARD_CMP_F32.gt r0.x, r1.x; DISCARD_IF.nz r0.x");
    list->GetAt(0)->GetHeader().comparison = IL_COMPARISON::RESERVED_7;
    list->GetAt(1)->GetHeader().zeroTest = IL_ZERO_TEST::NONE;
    for (uint32_t index = 0; index < 2; ++index)
    {
        SPixelBench bench(8);
        EXPECT_FALSE(bench.layer->TranslateInstruction(index, *list, bench.block).Succeeded()) << index;
        EXPECT_FALSE(bench.block.IsEmpty()) << index;
    }
}

TEST(PixelDiscard, APredicatedDiscardKillsOnlyTheSelectedLanesWhereTheConditionHolds)
{
    struct SCase
    {
        const char* il;
        uint32_t width;
        const char* ir;
        const char* conditions;
    };
    // The bench's predicate is flag register 0 of each instance; the live-pixel mask is r0 (f0), of the second instance r1.
    const SCase cases[] = {
        // alive = alive & (keeps | !predicate), with keeps = (r0.y <= r1.x): the negated condition.
        {"(p0.x) DISCARD_CMP_F32.gt r0.y, r1.x", 8,
         "COPY (8) r1 = r2\n"
         "COPY (8) r3 = r4\n"
         "FLAG_TO_LANES (8) r6 = f5\n"
         "XOR (8) r6 = r6 #0x1\n"
         "FLAG_TO_LANES (8) r7 = f0\n"
         "CMP_F32 (8) r10 f8 = r1 r3\n"
         "FLAG_TO_LANES (8) r9 = f8\n"
         "OR (8) r6 = r9 r6\n"
         "AND (8) r7 = r7 r6\n"
         "CMP_U32 (8) r14 f0 = r7 #0\n",
         "6 5m "},
        {"(p0.x) DISCARD_CMP_F32.gt r0.y, r1.x", 16,
         "COPY (16) r1:x2 = r2:x2\n"
         "COPY (16) r3:x2 = r4:x2\n"
         "FLAG_TO_LANES (16) r6:x2 = f5\n"
         "XOR (16) r6:x2 = r6:x2 #0x1\n"
         "FLAG_TO_LANES (16) r7:x2 = f0\n"
         "CMP_F32 (16) r12:x2 f8 = r1:x2 r3:x2\n"
         "FLAG_TO_LANES (16) r10:x2 = f8\n"
         "OR (16) r6:x2 = r10:x2 r6:x2\n"
         "AND (16) r7:x2 = r7:x2 r6:x2\n"
         "CMP_U32 (16) r20:x2 f0 = r7:x2 #0\n",
         "6 5m "},
        // Each instance selects by its own predicate and narrows its own live pixels.
        {"(p0.x) DISCARD_CMP_F32.gt r0.y, r1.x", 32,
         "COPY (16) r2:x2 = r3:x2\n"
         "COPY (16) g2 r4:x2 = r5:x2\n"
         "COPY (16) r6:x2 = r7:x2\n"
         "COPY (16) g2 r8:x2 = r9:x2\n"
         "FLAG_TO_LANES (16) r12:x2 = f10\n"
         "FLAG_TO_LANES (16) g2 r13:x2 = f11\n"
         "XOR (16) r12:x2 = r12:x2 #0x1\n"
         "XOR (16) g2 r13:x2 = r13:x2 #0x1\n"
         "FLAG_TO_LANES (16) r14:x2 = f0\n"
         "FLAG_TO_LANES (16) g2 r15:x2 = f1\n"
         "CMP_F32 (16) r24:x2 f16 = r2:x2 r6:x2\n"
         "CMP_F32 (16) g2 r42:x2 f18 = r4:x2 r8:x2\n"
         "FLAG_TO_LANES (16) r20:x2 = f16\n"
         "FLAG_TO_LANES (16) g2 r22:x2 = f18\n"
         "OR (16) r12:x2 = r20:x2 r12:x2\n"
         "OR (16) g2 r13:x2 = r22:x2 r13:x2\n"
         "AND (16) r14:x2 = r14:x2 r12:x2\n"
         "AND (16) g2 r15:x2 = r15:x2 r13:x2\n"
         "CMP_U32 (16) r56:x2 f0 = r14:x2 #0\n"
         "CMP_U32 (16) g2 r74:x2 f1 = r15:x2 #0\n",
         "6 6 5m 5m "},
        // A negated predicate selects the lanes where it is clear: no inversion.
        {"(-p0.x) DISCARD_IF.nz r2.x", 8,
         "COPY (8) r1 = r2\n"
         "FLAG_TO_LANES (8) r4 = f3\n"
         "FLAG_TO_LANES (8) r5 = f0\n"
         "CMP_U32 (8) r8 f6 = r1 #0\n"
         "FLAG_TO_LANES (8) r7 = f6\n"
         "OR (8) r4 = r7 r4\n"
         "AND (8) r5 = r5 r4\n"
         "CMP_U32 (8) r12 f0 = r5 #0\n",
         "2 5m "},
        {"(-p0.x) DISCARD_IF.nz r2.x", 32,
         "COPY (16) r2:x2 = r3:x2\n"
         "COPY (16) g2 r4:x2 = r5:x2\n"
         "FLAG_TO_LANES (16) r8:x2 = f6\n"
         "FLAG_TO_LANES (16) g2 r9:x2 = f7\n"
         "FLAG_TO_LANES (16) r10:x2 = f0\n"
         "FLAG_TO_LANES (16) g2 r11:x2 = f1\n"
         "CMP_U32 (16) r20:x2 f12 = r2:x2 #0\n"
         "CMP_U32 (16) g2 r38:x2 f14 = r4:x2 #0\n"
         "FLAG_TO_LANES (16) r16:x2 = f12\n"
         "FLAG_TO_LANES (16) g2 r18:x2 = f14\n"
         "OR (16) r8:x2 = r16:x2 r8:x2\n"
         "OR (16) g2 r9:x2 = r18:x2 r9:x2\n"
         "AND (16) r10:x2 = r10:x2 r8:x2\n"
         "AND (16) g2 r11:x2 = r11:x2 r9:x2\n"
         "CMP_U32 (16) r52:x2 f0 = r10:x2 #0\n"
         "CMP_U32 (16) g2 r70:x2 f1 = r11:x2 #0\n",
         "2 2 5m 5m "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(std::string(test.il) + " at " + std::to_string(test.width));
        SPixelBench bench(test.width);
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        EXPECT_EQ(PrintConditions(bench.block), test.conditions);
    }
}

TEST(PixelDiscard, ThePlannerGivesTheEarlyOutToDiscardsWithWorkAfterThem)
{
    struct SCase
    {
        const char* name;
        std::string program;
        uint32_t budget;
    };
    const std::string tail = "ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; "
                             "ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0";
    const SCase cases[] = {
        {"ten instructions follow the first, nine the second", "DISCARD_IF.nz r0.x; DISCARD_IF.nz r0.x; " + tail, 1},
        {"among the last ten", "DISCARD_IF.nz r0.x; MOV r0, r1", 0},
        {"in a loop before the last loop opening", "LOOP; DISCARD_IF.nz r0.x; END_LOOP; LOOP; END_LOOP", 1},
        {"a view store keeps every pixel running", "DISCARD_IF.nz r0.x; STORE_RAW u0, r0.x, r1; " + tail, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(8);
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(test.program);
        EXPECT_TRUE(bench.layer->PlanDiscardEarlyOut(*list).Succeeded());
        EXPECT_EQ(bench.layer->GetEarlyOutBudget(), test.budget);
        EXPECT_EQ(bench.shader->GetProgramData().hasPixelEarlyOut, test.budget != 0);
    }

    // A budget of two: the first two discards noted get the test, the third doesn't.
    SPixelBench bench(8);
    CRefPtr<CShaderInstructionList> list =
        TARN::Test::Assemble("DISCARD_IF.nz r0.x; DISCARD_IF.nz r0.x; DISCARD_IF.nz r0.x; LOOP; END_LOOP");
    ASSERT_TRUE(bench.layer->PlanDiscardEarlyOut(*list).Succeeded());
    ASSERT_EQ(bench.layer->GetEarlyOutBudget(), 3u);
    for (uint32_t discard = 1; discard <= 4; ++discard)
    {
        ASSERT_TRUE(bench.layer->NoteDiscard().Succeeded());
        EXPECT_EQ(bench.layer->IsEarlyOutPending(), discard <= 3) << discard;
        // Outside all flow the handlers would end the thread here.
        (void)bench.layer->EmitDiscardEarlyOut(bench.block);
    }
    EXPECT_EQ(bench.layer->GetDiscardCount(), 4u);
}

TEST(PixelPayload, DeclaresWhatTheShaderThePipelineAndTheDriverAskFor)
{
    using enum SHADER_USAGE;
    constexpr auto linear = SHADER_INTERPOLATION_MODE::LINEAR;
    struct SCase
    {
        const char* name;
        uint32_t width;
        CLIENT client;
        std::function<void(SPixelBench&)> setUp;
        /// usage(first, second), and xcount for a count other than 1.
        const char* declarations;
    };
    const SCase cases[] = {
        {"an input of two components has one attribute register, one of four two", 8, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.shader->DeclareInput(0, NONE, 0, SHADER_MASK::XY, linear);
             bench.shader->DeclareInput(1, NONE, 1, SHADER_MASK::XYZW, linear);
         },
         "0(0,0) 1(0,0) 21(0,0) 21(1,0) 21(1,2) "},
        {"two instances have a shared payload register each", 32, CLIENT::D3D10,
         [](SPixelBench& bench) { bench.shader->DeclareInput(0, NONE, 0, SHADER_MASK::ZW, linear); },
         "0(0,0) 1(0,0) 1(1,0) 21(0,2) "},
        {"inputs without attribute set-up get no attribute register; a sample index asks for the sample positions", 8,
         CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.shader->DeclareInput(0, FRONT_FACE, 0, SHADER_MASK::X, linear);
             bench.shader->DeclareInput(1, SAMPLE_INDEX, 0, SHADER_MASK::X, linear);
             bench.shader->DeclareInput(2, POSITION, 0, SHADER_MASK::XYZW, linear);
         },
         "0(0,0) 1(0,0) 12(0,0) 21(2,0) 21(2,2) "},
        {"an OpenGL position has no attribute registers but a payload value", 8, CLIENT::OPENGL,
         [](SPixelBench& bench) { bench.shader->DeclareInput(0, POSITION, 0, SHADER_MASK::XYZW, linear); },
         "0(0,0) 1(0,0) 14(0,0) "},
        {"barycentric groups and the depth take registers for every row, instance by instance", 16, CLIENT::D3D10,
         [](SPixelBench& bench) {
             SPixelPayloadOptions options;
             options.barycentricGroups[0] = options.barycentricGroups[3] = true;
             options.pixelDepth = true;
             options.offsetMode = 2;
             bench.layer->SetPayloadOptions(options);
         },
         "0(0,0) 1(0,0) 2(0,0)x4 5(0,0)x4 8(0,0)x2 10(0,0) "},
        {"fog asks for its value, and for the input that the state names", 8, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.state.fog.isEnabled = 1;
             bench.state.fog.source = FOG_SOURCE::INPUT_REGISTER;
             bench.state.fog.formula = FOG_FORMULA::LINEAR;
             bench.state.fog.inputRegister = 3;
         },
         "0(0,0) 1(0,0) 13(0,0) 21(3,0) 21(3,2) "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_B, test.client);
        test.setUp(bench);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
    }
}

// From LoomB on nothing but the payload writes the coverage that a shader reads: it must be the payload's own register.
// LoomA works it out in the prologue from a register of its own.
TEST(PixelPayload, TheCoverageThatTheShaderReadsIsThePayloadsFromLoomBOn)
{
    for (const RENDER_CORE_FAMILY family :
         {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
        for (const uint32_t width : {8u, 16u, 32u})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + " at " + std::to_string(width));
            SPixelBench bench(width, family);
            bench.shader->GetPixelData().readsCoverageMask = true;
            ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
            ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
            uint32_t declared = 0;
            for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
            {
                if (declaration->Item().usage != PAYLOAD_USAGE::PIXEL_COVERAGE_MASK)
                    continue;
                const uint32_t instance = declaration->Item().parameters[0];
                EXPECT_EQ(declaration->Destination(0).Register() == bench.map.GetFile37Register(instance, 0),
                          family != RENDER_CORE_FAMILY::LOOM_A)
                    << instance;
                ++declared;
            }
            EXPECT_EQ(declared, width == 32 ? 2u : 1u);
        }
}

TEST(PixelPayload, TheSingleValuesFollowTheirConditions)
{
    using MODE = SHADER_INTERPOLATION_MODE;
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        CLIENT client;
        std::function<void(SPixelBench&)> setUp;
        const char* declarations;
    };
    const SCase cases[] = {
        {"the first generation reads the coverage through a payload word", RENDER_CORE_FAMILY::LOOM_A, CLIENT::D3D10,
         [](SPixelBench& bench) { bench.shader->GetPixelData().readsCoverageMask = true; }, "0(0,0) 1(0,0) 11(0,0) 17(0,0) "},
        {"later generations only through the coverage mask", RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10,
         [](SPixelBench& bench) { bench.shader->GetPixelData().readsCoverageMask = true; }, "0(0,0) 1(0,0) 11(0,0) "},
        {"per-sample shading asks for the sample positions on the first two generations", RENDER_CORE_FAMILY::LOOM_A,
         CLIENT::D3D10, [](SPixelBench& bench) { bench.state.shadesPerSample = 1; }, "0(0,0) 1(0,0) 12(0,0) "},
        {"the centroid fix-up of sample interpolation, first generation", RENDER_CORE_FAMILY::LOOM_A, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, MODE::LINEAR_SAMPLE);
             bench.shader->DeclareInput(1, SHADER_USAGE::NONE, 1, SHADER_MASK::X, MODE::LINEAR_CENTROID);
         },
         "0(0,0) 1(0,0) 15(0,0) 21(0,0) 21(1,0) "},
        {"the repair is the first generation's alone", RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, MODE::LINEAR_SAMPLE);
             bench.shader->DeclareInput(1, SHADER_USAGE::NONE, 1, SHADER_MASK::X, MODE::LINEAR_CENTROID);
         },
         "0(0,0) 1(0,0) 21(0,0) 21(1,0) "},
        {"LoomC never asks for the sample positions", RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.state.shadesPerSample = 1;
             bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_INDEX, 0, SHADER_MASK::X, MODE::CONSTANT);
         },
         "0(0,0) 1(0,0) "},
        {"LoomD neither", RENDER_CORE_FAMILY::LOOM_D, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.state.shadesPerSample = 1;
             bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_INDEX, 0, SHADER_MASK::X, MODE::CONSTANT);
         },
         "0(0,0) 1(0,0) "},
        {"OpenGL with several targets and the alpha clamp has the alpha bound", RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         [](SPixelBench& bench) {
             bench.target.Set(WORKAROUND::CLAMP_SOURCE_ALPHA);
             bench.shader->SetColourOutputCount(2);
         },
         "0(0,0) 1(0,0) 16(0,0) "},
        {"one target has none", RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         [](SPixelBench& bench) {
             bench.target.Set(WORKAROUND::CLAMP_SOURCE_ALPHA);
             bench.shader->SetColourOutputCount(1);
         },
         "0(0,0) 1(0,0) "},
        {"centroids from the coverage take the centroid's coverage word", RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10,
         [](SPixelBench& bench) {
             bench.target.Set(WORKAROUND::CENTROID_FROM_COVERAGE);
             bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, MODE::LINEAR_NO_PERSPECTIVE_CENTROID);
         },
         "0(0,0) 1(0,0) 18(0,0) 21(0,0) "},
        {"but not for Direct3D 9", RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D9,
         [](SPixelBench& bench) {
             bench.target.Set(WORKAROUND::CENTROID_FROM_COVERAGE);
             bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, MODE::LINEAR_NO_PERSPECTIVE_CENTROID);
         },
         "0(0,0) 1(0,0) 21(0,0) "},
        {"OpenGL output preparation", RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         [](SPixelBench& bench) { bench.state.preparesOutputs = 1; }, "0(0,0) 1(0,0) 19(0,0) "},
        {"unless the pipeline leaves its payload out", RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         [](SPixelBench& bench) {
             bench.state.preparesOutputs = 1;
             bench.state.omitsPreparationPayload = 1;
         },
         "0(0,0) 1(0,0) "},
        {"Direct3D 9 fog reads its parameters from the first pooled constant, its interpolated input from input 0",
         RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D9, [](SPixelBench& bench) { bench.state.fog.isEnabled = 1; },
         "0(0,0) 1(0,0) 21(0,0) 21(0,2) "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(8, test.family, test.client);
        bench.target.ClearWorkarounds();
        test.setUp(bench);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(bench.PrintDeclarations(), test.declarations);
        if (test.client == CLIENT::D3D9 && bench.state.fog.isEnabled)
        {
            EXPECT_EQ(bench.map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_FOG_PARAMETERS),
                      bench.map.GetRegisterPairRegister(0));
        }
    }
}

TEST(PixelPayload, ThePairsOfPooledConstantsShareARegister)
{
    SPixelBench bench(8);
    bench.shader->GetConstantRegisterDeclarations()->Declare(5);
    ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 1(0,0) 20(4,0) ");
    EXPECT_EQ(bench.map.GetRegisterPairRegister(4), bench.map.GetRegisterPairRegister(5));
}

TEST(PixelPayload, DeclaresWhatTheClientsRegisterLayoutPushes)
{
    CRefPtr<CShaderRegisterLayout> layout = CShaderRegisterLayout::Create();
    ASSERT_TRUE(layout);
    SRegisterLayoutSettings& settings = layout->Settings();
    settings.pushesInlineData = true;
    settings.rootConstantRegisters = 2;
    settings.descriptorWords = 2;
    settings.constantSlotWords = 2;
    settings.hasSecondRegion = true;
    ASSERT_TRUE(layout->AppendConstantBufferRange(
        {.kind = BINDING_KIND::INLINE_DESCRIPTOR, .firstRegister = 0, .space = 0, .count = 0, .offset = 0}));
    for (uint32_t range = 0; range < 5; ++range)
        ASSERT_TRUE(layout->AppendConstantRange({.slot = range, .firstRegister = range, .space = 0, .count = 1, .offset = 0}));

    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D12);
    bench.shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(*layout));
    bench.shader->GetConstantRegisterDeclarations()->Declare(1);
    bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::XY, SHADER_INTERPOLATION_MODE::LINEAR);
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
    // Behind the pooled constants: two root-constant registers, one register of descriptors, five constant ranges at four
    // a register (two registers) and the second region; the attributes come last.
    EXPECT_EQ(bench.PrintDeclarations(), "0(0,0) 1(0,0) 20(0,0) 96(0,0) 96(1,0) 97(0,0) 98(0,0) 98(1,0) 12(0,0) 21(0,0) ");
    // The root constants are read from the block that the payload declares.
    ASSERT_NE(bench.map.GetPushedConstantBase(), REGISTER_UNASSIGNED);
    uint32_t firstRoot = REGISTER_UNASSIGNED;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        if (declaration->Item().usage == PAYLOAD_USAGE::CLIENT_ROOT_CONSTANT && firstRoot == REGISTER_UNASSIGNED)
            firstRoot = declaration->Destination(0).Register();
    EXPECT_EQ(firstRoot, bench.map.GetPushedConstantBase());
}

TEST(PixelLoomB, FencesTheDataCacheWhateverTheViews)
{
    struct SCase
    {
        uint32_t control;
        bool dataCache;
        bool commit;
        bool conditional;
        bool committedFence;
    };
    const SCase cases[] = {
        {4, false, false, false, false},
        {8, true, false, false, false},
        {16, true, false, true, false},
        // The whole field is compared with 8: only the committed fence applies.
        {0x28, true, true, false, true},
    };
    for (const SCase& test : cases)
        for (const uint32_t width : {16u, 32u})
        {
            SCOPED_TRACE(std::to_string(test.control) + " at " + std::to_string(width));
            SPixelBench bench(width);
            bench.shader->GetViewDeclarations()->Declare(0);
            EXPECT_EQ(bench.Translate("SYNC control(" + std::to_string(test.control) + ")"), std::vector<uint32_t>{g_cOk});
            ASSERT_EQ(bench.block.Size(), 1u);
            EXPECT_EQ(PrintInstructions(bench.block), "SYNC (8) = r0\n");
            const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
            EXPECT_FALSE(barrier.HasRenderCacheFence());
            EXPECT_EQ(barrier.HasDataCacheFence(), test.dataCache);
            EXPECT_EQ(barrier.CommitsFence(), test.commit);
            EXPECT_EQ(barrier.IsConditionalSend(), test.conditional);
            EXPECT_EQ(bench.shader->GetProgramData().hasPixelCommittedFence, test.committedFence);
        }
}

TEST(PixelLoomB, NarrowsThePayloadMaskToTheLanesSample)
{
    struct SCase
    {
        const char* name;
        uint32_t width;
        RENDER_CORE_FAMILY family;
        CLIENT client;
        const char* ir;
    };
    const SCase cases[] = {
        {"the index from the header", 8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         "SAMPLE_INDEX_FROM_HEADER (8) r0 = r5 r6\n"
         "MOV (8) r1 = #0x1\n"
         "SHL (8) r0 = r1 r0\n"
         "AND (8) r4 = r0 r4\n"},
        {"the second instance in the upper channel group", 32, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL,
         "SAMPLE_INDEX_FROM_HEADER (16) r0:x2 = r5 r6\n"
         "MOV (16) r1:x2 = #0x1\n"
         "SHL (16) r0:x2 = r1:x2 r0:x2\n"
         "AND (16) r4:x2 = r0:x2 r4:x2\n"
         "SAMPLE_INDEX_FROM_HEADER (16) g2 r7:x2 = r5 r6\n"
         "MOV (16) g2 r8:x2 = #0x1\n"
         "SHL (16) g2 r7:x2 = r8:x2 r7:x2\n"
         "AND (16) g2 r11:x2 = r7:x2 r11:x2\n"},
        {"the indices from the payload from LoomC on", 8, RENDER_CORE_FAMILY::LOOM_C, CLIENT::OPENGL,
         "SAMPLE_INDEX_FROM_PAYLOAD (8) r0 = r5\n"
         "MOV (8) r1 = #0x1\n"
         "SHL (8) r0 = r1 r0\n"
         "AND (8) r4 = r0 r4\n"},
        {"and on LoomD", 8, RENDER_CORE_FAMILY::LOOM_D, CLIENT::OPENGL,
         "SAMPLE_INDEX_FROM_PAYLOAD (8) r0 = r5\n"
         "MOV (8) r1 = #0x1\n"
         "SHL (8) r0 = r1 r0\n"
         "AND (8) r4 = r0 r4\n"},
        {"nothing for a Direct3D client", 8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D10, ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(test.width, test.family, test.client);
        bench.shader->GetPixelData().declaresSampleRateInput = true;
        EXPECT_TRUE(bench.loomB->EmitSpecialOutputValue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
    }

    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
    EXPECT_TRUE(bench.loomB->EmitSpecialOutputValue(bench.block).Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty()) << "a shader that runs per pixel";
}

TEST(PixelElements, StoreAndClampThroughTheElementTables)
{
    using TABLE = CPixelShaderTranslator::PIXEL_TABLE;
    using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    SPixelBench bench(32);
    CPixelShaderTranslator& layer = *bench.layer;
    // The kinds of the fifth and seventh tables are not in table order.
    EXPECT_EQ(layer.GetPixelTableRegister(TABLE::BARYCENTRIC_D, 1, 2), bench.map.GetBarycentricRegister(GROUP::D, 1, 2));
    EXPECT_EQ(layer.GetPixelTableRegister(TABLE::BARYCENTRIC_C, 0, 3), bench.map.GetBarycentricRegister(GROUP::C, 0, 3));
    EXPECT_EQ(layer.GetPixelTableRegister(TABLE{2}, 0, 0), 0u);
    EXPECT_EQ(layer.GetPixelTableRegister(TABLE::BARYCENTRIC_A, 0, 4), 0u);

    ASSERT_TRUE(layer.StoreElementComponent(bench.block, 1, 2, CPixelShaderTranslator::ELEMENT_FILE::OUTPUT, 3, 0).Succeeded());
    const auto r = [](uint32_t number) { return "r" + std::to_string(number) + ":x2"; };
    EXPECT_EQ(PrintInstructions(bench.block), "COPY (16) " + r(bench.map.GetThirdTableElementRegister(3, 0, 0, 0)) + " = " +
                                                  r(bench.map.GetWorkingRegister(1, 2, 0)) + "\nCOPY (16) g2 " +
                                                  r(bench.map.GetThirdTableElementRegister(3, 0, 1, 0)) + " = " +
                                                  r(bench.map.GetWorkingRegister(1, 2, 1)) + "\n")
        << "an element that is not indexed has no memory copy";
    EXPECT_FALSE(layer.StoreElementComponent(bench.block, 0, 0, CPixelShaderTranslator::ELEMENT_FILE{4}, 0, 0).Succeeded());

    bench.block.Clear();
    ASSERT_TRUE(layer.EmitOutputValueOp(bench.block, 0, 0, SHADER_USAGE::DEPTH_LESS_EQUAL).Succeeded());
    const std::string clamps = PrintInstructions(bench.block);
    EXPECT_EQ(clamps.find("MIN_F32 (16) r"), 0u);
    EXPECT_NE(clamps.find("MIN_F32 (16) g2 r"), std::string::npos) << "each instance clamps its own depth:\n" << clamps;
    EXPECT_FALSE(layer.EmitOutputValueOp(bench.block, 0, 0, SHADER_USAGE::DEPTH).Succeeded());
}

TEST(PixelElements, AnIndexedOutputAlsoGoesToMemory)
{
    SPixelBench bench(16);
    bench.shader->GetOutputDeclarations()->SetIndexed(1, true);
    bench.map.MemoryLayout() = {.registerBase = 5};
    ASSERT_TRUE(
        bench.layer->StoreElementComponent(bench.block, 0, 0, CPixelShaderTranslator::ELEMENT_FILE::OUTPUT, 1, 2).Succeeded());
    const CIRInstruction* store = bench.block.Last();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->Opcode(), IR_OPCODE::STORE_STATELESS_BLOCK);
    // ((component 2 + 4 * element 1) * one instance + 0) * two rows, past the output area's base.
    EXPECT_EQ(store->Source(2).Immediate(), (2u + 4u) * 2u + 5u);
    EXPECT_EQ(bench.layer->GetIndexedOutputWriteCount(), 1u);
}

/// The opcodes of the render-target writes, in order.
std::string PrintWriteOpcodes(const CIRInstructionList& block)
{
    std::string text;
    for (const CIRInstruction& instruction : block)
        if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
            text += (text.empty() ? "" : " ") + std::to_string(static_cast<uint32_t>(instruction.Opcode()));
    return text;
}

TEST(PixelTargets, EachCombinationOfOutputsPicksItsWrite)
{
    using enum SHADER_USAGE;
    const auto colors = [](uint32_t count) {
        return [count](SPixelBench& bench) {
            for (uint32_t target = 0; target < count; ++target)
                bench.shader->DeclareOutput(target, PRIMARY_COLOR, target, SHADER_MASK::XYZW);
        };
    };
    const auto with = [](std::function<void(SPixelBench&)> first, std::function<void(SPixelBench&)> second) {
        return [first, second](SPixelBench& bench) {
            first(bench);
            second(bench);
        };
    };
    const auto depth = [](SHADER_USAGE usage, uint32_t output) {
        return [usage, output](SPixelBench& bench) { bench.shader->DeclareOutput(output, usage, 0, SHADER_MASK::X); };
    };
    const auto stencil = [](SPixelBench& bench) { bench.shader->GetPixelData().writesStencil = true; };
    struct SCase
    {
        const char* name;
        uint32_t width;
        std::function<void(SPixelBench&)> setUp;
        bool isEarlyOut;
        /// The opcodes of the writes, in the order they are made.
        const char* opcodes;
    };
    const SCase cases[] = {
        {"no output, one row", 8, [](SPixelBench&) {}, false, "860"},
        {"no output, two rows", 16, [](SPixelBench&) {}, false, "850"},
        {"depth only", 16, depth(DEPTH, 0), false, "852"},
        {"depth only, one row", 8, depth(DEPTH, 2), false, "862"},
        {"one colour", 16, colors(1), false, "807"},
        {"colour and depth", 8, with(colors(1), depth(DEPTH, 1)), false, "827"},
        {"colour and sample mask", 8, with(colors(1), depth(OUTPUT_COVERAGE_MASK, 1)), false, "829"},
        {"a sample mask that the pipeline ignores", 8,
         with(with(colors(1), depth(OUTPUT_COVERAGE_MASK, 1)), [](SPixelBench& bench) { bench.state.ignoresCoverageOutput = 1; }),
         false, "825"},
        {"colour and stencil", 8, with(colors(1), stencil), false, "841"},
        {"one colour, one row", 8, colors(1), false, "825"},
        {"colour, depth and sample mask, one row", 8, with(with(colors(1), depth(DEPTH, 1)), depth(OUTPUT_COVERAGE_MASK, 2)),
         false, "831"},
        {"colour, depth and sample mask, two rows", 16, with(with(colors(1), depth(DEPTH, 1)), depth(OUTPUT_COVERAGE_MASK, 2)),
         false, "813"},
        {"colour, depth and stencil", 8, with(with(colors(1), depth(DEPTH, 1)), stencil), false, "843"},
        {"colour, stencil and sample mask", 8, with(with(colors(1), depth(OUTPUT_COVERAGE_MASK, 1)), stencil), false, "845"},
        {"colour, depth, stencil and sample mask", 8,
         with(with(with(colors(1), depth(DEPTH, 1)), depth(OUTPUT_COVERAGE_MASK, 2)), stencil), false, "847"},
        {"depth and sample mask without colour, one row", 8, with(depth(DEPTH, 0), depth(OUTPUT_COVERAGE_MASK, 1)), false, "866"},
        {"depth and sample mask without colour, two rows", 16, with(depth(DEPTH, 0), depth(OUTPUT_COVERAGE_MASK, 1)), false,
         "856"},
        {"stencil and depth without colour", 8, with(depth(DEPTH, 0), stencil), false, "870"},
        {"three targets and stencil carry the first alpha after the first", 8, with(colors(3), stencil), false, "841 842 842"},
        {"three targets carry the first alpha after the first", 8, colors(3), false, "825 826 826"},
        {"three targets without the first alpha", 8,
         with(colors(3), [](SPixelBench& bench) { bench.state.omitsSourceAlpha = 1; }), false, "825 825 825"},
        {"three targets with depth and mask, two rows", 16,
         with(with(colors(3), depth(DEPTH, 3)), depth(OUTPUT_COVERAGE_MASK, 4)), false, "813 814 814"},
        // The forms that carry the first alpha after the first target, at each width and with each further output.
        {"three targets with depth, one row", 8, with(colors(3), depth(DEPTH, 3)), false, "827 828 828"},
        {"three targets with the sample mask, one row", 8, with(colors(3), depth(OUTPUT_COVERAGE_MASK, 3)), false, "829 830 830"},
        {"three targets with depth and mask, one row", 8, with(with(colors(3), depth(DEPTH, 3)), depth(OUTPUT_COVERAGE_MASK, 4)),
         false, "831 832 832"},
        {"three targets with depth and stencil", 8, with(with(colors(3), depth(DEPTH, 3)), stencil), false, "843 844 844"},
        {"three targets with the sample mask and stencil", 8, with(with(colors(3), depth(OUTPUT_COVERAGE_MASK, 3)), stencil),
         false, "845 846 846"},
        {"three targets with depth, mask and stencil", 8,
         with(with(with(colors(3), depth(DEPTH, 3)), depth(OUTPUT_COVERAGE_MASK, 4)), stencil), false, "847 848 848"},
        {"colour and sample mask, two rows", 16, with(colors(1), depth(OUTPUT_COVERAGE_MASK, 1)), false, "811"},
        {"three targets with depth, two rows", 16, with(colors(3), depth(DEPTH, 3)), false, "809 810 810"},
        {"three targets with the sample mask, two rows", 16, with(colors(3), depth(OUTPUT_COVERAGE_MASK, 3)), false,
         "811 812 812"},
        {"the sample mask without colour, one row", 8, depth(OUTPUT_COVERAGE_MASK, 0), false, "864"},
        {"the sample mask without colour, two rows", 16, depth(OUTPUT_COVERAGE_MASK, 0), false, "854"},
        {"stencil without colour", 8, stencil, false, "868"},
        {"stencil and sample mask without colour", 8, with(depth(OUTPUT_COVERAGE_MASK, 0), stencil), false, "872"},
        {"stencil, depth and sample mask without colour", 8, with(with(depth(DEPTH, 0), depth(OUTPUT_COVERAGE_MASK, 1)), stencil),
         false, "874"},
        {"two colours are one dual-source write a row, then the second target", 16, colors(2), false, "817 821 808"},
        {"dual source with the sample mask", 16, with(colors(2), depth(OUTPUT_COVERAGE_MASK, 2)), false, "819 823 812"},
        {"dual source with depth and mask", 16, with(with(colors(2), depth(DEPTH, 2)), depth(OUTPUT_COVERAGE_MASK, 3)), false,
         "820 824 814"},
        {"dual source with stencil at one row", 8, with(colors(2), stencil), false, "833 842"},
        {"dual source with depth, mask and stencil at one row", 8,
         with(with(with(colors(2), depth(DEPTH, 2)), depth(OUTPUT_COVERAGE_MASK, 3)), stencil), false, "836 848"},
        {"dual source with depth", 16, with(colors(2), depth(DEPTH, 2)), false, "818 822 810"},
        {"dual source at one row", 8, colors(2), false, "817 826"},
        {"one colour, two instances", 32, colors(1), false, "807 807"},
        {"colour and depth, two instances", 32, with(colors(1), depth(DEPTH, 1)), false, "809 809"},
        {"three targets, two instances", 32, colors(3), false, "807 807 808 808 808 808"},
        {"dual source, two instances", 32, colors(2), false, "817 821 817 821 808 808"},
        {"the early-out form writes only the last target, without colour", 8, colors(3), true, "861"},
        {"the early-out form of one target", 16, colors(1), true, "850"},
        {"a replicated clear", 16,
         with(colors(1), [](SPixelBench& bench) { bench.shader->GetPixelData().clearShaderType = CLEAR_PS{1}; }), false, "815"},
        {"a clear straight from an attribute", 16,
         with(colors(1), [](SPixelBench& bench) { bench.shader->GetPixelData().clearShaderType = CLEAR_PS{2}; }), false, "849"},
    };
    // Every generation picks the same writes; LoomD's carry the sample that they write, here the pixel's.
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        for (const SCase& test : cases)
            for (const bool discards : {false, true})
            {
                SCOPED_TRACE(std::string(GetGenerationName(family)) + ": " + test.name + (discards ? ", discarding" : ""));
                SPixelBench bench(test.width, family);
                test.setUp(bench);
                bench.shader->GetPixelData().discardsPixels = discards;
                ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
                EXPECT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, test.isEarlyOut).Succeeded());
                EXPECT_EQ(PrintWriteOpcodes(bench.block), test.opcodes);
                // Where lanes may have been discarded a write takes the live pixels: as its predicate, or with a header as the
                // header's pixel mask.
                const auto live = [&](uint32_t half) {
                    return bench.map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::LIVE_PIXELS, half);
                };
                for (const CIRInstruction& instruction : bench.block)
                {
                    if (instruction.Kind() != IR_KIND::RENDER_TARGET_WRITE)
                        continue;
                    const auto& write = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
                    EXPECT_EQ(write.IsPredicated(), discards && !write.HasMessageHeader());
                    EXPECT_EQ(write.MasksHeaderPixels(), discards && write.HasMessageHeader());
                    ASSERT_EQ(write.GetFlagSourceCount(), discards ? 1u : 0u);
                    if (discards)
                    {
                        // The second instance is the second group of sixteen lanes.
                        EXPECT_EQ(write.FlagSource().Register(), live(write.ChannelGroup() >= 2 ? 1 : 0));
                    }
                    ASSERT_EQ(write.GetExtraSourceCount(), family == RENDER_CORE_FAMILY::LOOM_D ? 1u : 0u);
                    if (family == RENDER_CORE_FAMILY::LOOM_D)
                    {
                        const SIROperand& sample = write.Source(write.GetExtraSourceIndex());
                        EXPECT_TRUE(sample.IsImmediate() && sample.Immediate() == 0);
                    }
                }
            }
}

// OpenGL with the alpha clamp: before each write that carries the first target's alpha, for each instance, the alpha of the
// element that the channel's usage index names is raised to the payload's bound.
TEST(PixelTargets, OpenGlRaisesTheCarriedAlphaToTheBoundOfThePayload)
{
    for (const uint32_t width : {8u, 32u})
    {
        SCOPED_TRACE(width);
        SPixelBench bench(width, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
        bench.target.ClearWorkarounds();
        bench.target.Set(WORKAROUND::CLAMP_SOURCE_ALPHA);
        // Three targets, so that the second and the third carry the first alpha; the usage indexes differ from the elements.
        for (uint32_t target = 0; target < 3; ++target)
        {
            bench.shader->DeclareOutput(target, SHADER_USAGE::PRIMARY_COLOR, 4 + target, SHADER_MASK::XYZW);
            bench.shader->SetColourOutput(target, target);
        }
        bench.shader->SetColourOutputCount(3);
        bench.state.renderTargetMask = 0x7;
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
        CSimdRegisterMapPixel& map = bench.map;
        const std::string bound = "r" + std::to_string(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_ALPHA_BOUND)) + ".0";
        std::string expected;
        for (const uint32_t element : {1u, 2u})
            for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
            {
                const std::string alpha = "r" + std::to_string(map.GetThirdTableElementRegister(4 + element, 3, instance, 0));
                expected += std::string("MAX_F32 (") +
                            (width == 8      ? "8) "
                             : instance == 0 ? "16) "
                                             : "16) g2 ") +
                            alpha + (width == 8 ? "" : ":x2") + " = " + bound + " " + alpha + (width == 8 ? "" : ":x2") + "\n";
            }
        std::string raised;
        std::istringstream lines(PrintInstructions(bench.block));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("MAX_F32"))
                raised += line + "\n";
        EXPECT_EQ(raised, expected);
        EXPECT_EQ(PrintWriteOpcodes(bench.block), width == 8 ? "825 826 826" : "807 807 808 808 808 808");
    }
}

// The targets that the state clamps saturate the four components of the colour slot of each instance before the write.
TEST(PixelTargets, TheClampedTargetsSaturateTheirColourSlot)
{
    SPixelBench bench(16);
    bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    bench.state.clampsColors = 1;
    bench.state.colorClampMask = 0x1;
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
    std::string expected;
    for (uint32_t component = 0; component < 4; ++component)
    {
        const std::string slot = "r" + std::to_string(bench.map.GetWorkingRegister(0, component, 0)) + ":x2";
        expected += "MOV (16) " + slot + ":sat = " + slot + "\n";
    }
    const std::string ir = PrintInstructions(bench.block);
    EXPECT_NE(ir.find(expected + "RT_WRITE"), std::string::npos) << ir;
}

TEST(PixelTargets, OpenGlWritesTheTargetsOfTheMaskThatTheShaderLeavesOut)
{
    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
    bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    bench.shader->SetColourOutput(0, 0);
    bench.shader->SetColourOutputCount(1);
    bench.state.renderTargetMask = 0x3;
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
    // Target 1 is in the mask but not among the shader's colours: it is written too, after the shader's own.
    EXPECT_EQ(PrintWriteOpcodes(bench.block), "825 826");
    std::vector<uint32_t> targets;
    std::vector<bool> endsThread;
    for (const CIRInstruction& instruction : bench.block)
        if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
        {
            targets.push_back(static_cast<const CIRRenderTargetWriteInstruction&>(instruction).GetRenderTargetIndex());
            endsThread.push_back(instruction.EndsThread());
        }
    EXPECT_EQ(targets, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(endsThread, (std::vector<bool>{false, true})) << "only the last write ends the thread";
}

// Before the writes, a program that may discard has the SIMD path rebuild each instance's message header; in the forced
// mode the colour outputs that the front end added go out through the SIMD path's payload write.
TEST(PixelTargets, TheSimdPathSplitsTheInstancesOfADiscardingProgramAndWritesTheAddedOutputsOfTheForcedMode)
{
    struct SCase
    {
        uint32_t width;
        bool discards;
        bool isForced;
        bool addsOutput;
        uint32_t splits;
        uint32_t payloadWrites;
    };
    const SCase cases[] = {
        {8, false, false, false, 0, 0}, {8, true, false, false, 1, 0},  {32, true, false, false, 1, 0},
        {16, false, true, true, 0, 1},  {16, false, true, false, 0, 0}, {16, false, false, true, 0, 0},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.width << " " << test.discards << test.isForced << test.addsOutput);
        SPixelBench bench(test.width);
        bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        bench.shader->GetPixelData().discardsPixels = test.discards;
        bench.state.isForcedMode = test.isForced;
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        if (test.addsOutput)
        {
            ASSERT_TRUE(bench.shader->GetOutputDeclarations()->AddedColorOutputs().Add(1));
        }
        ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
        EXPECT_EQ(bench.simd->instanceSplits, test.splits);
        EXPECT_EQ(bench.simd->payloadWrites, test.payloadWrites);
    }
}

TEST(PixelTargets, TheWritesCarryTheirPayloadAndTheirSettings)
{
    using enum SHADER_USAGE;
    SPixelBench bench(8);
    bench.shader->DeclareOutput(0, PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    bench.shader->DeclareOutput(1, DEPTH_GREATER_EQUAL, 0, SHADER_MASK::X);
    bench.shader->GetPixelData().discardsPixels = true;
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->EmitRenderTargetWrites(bench.block, false).Succeeded());
    const auto r = [](uint32_t number) { return "r" + std::to_string(number); };
    CSimdRegisterMapPixel& pixels = bench.map;
    const uint32_t depth = pixels.GetThirdTableElementRegister(1, 0, 0, 0);
    const std::string colors = r(pixels.GetWorkingRegister(0, 0, 0)) + " " + r(pixels.GetWorkingRegister(0, 1, 0)) + " " +
                               r(pixels.GetWorkingRegister(0, 2, 0)) + " " + r(pixels.GetWorkingRegister(0, 3, 0));
    // The conservative depth is first raised to the pixel's own, then the write is predicated on the live pixels.
    const std::string ir = PrintInstructions(bench.block);
    EXPECT_NE(ir.find("MAX_F32 (8) " + r(depth) + " = " + r(depth) + " " +
                      r(pixels.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PIXEL_DEPTH, 0))),
              std::string::npos)
        << ir;
    EXPECT_NE(ir.find("RT_WRITE_SIMD8_DEPTH (8) r"), std::string::npos) << ir;
    EXPECT_NE(ir.find("= " + colors + " " + r(pixels.GetWorkingRegister(1, 0, 0)) + " f" +
                      std::to_string(pixels.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::LIVE_PIXELS, 0))),
              std::string::npos)
        << ir;
    const auto& write = static_cast<const CIRRenderTargetWriteInstruction&>(*bench.block.Last());
    EXPECT_TRUE(write.IsLastRenderTarget());
    EXPECT_TRUE(write.IsPredicated());
    EXPECT_TRUE(write.EndsThread()) << "the last write of the last target ends the thread";
    EXPECT_EQ(write.GetGroupTag(), 1u) << "the first write sequence";

    // A stencil output has no write of two rows.
    SPixelBench wide(16);
    wide.shader->GetPixelData().writesStencil = true;
    EXPECT_FALSE(wide.layer->EmitRenderTargetWrites(wide.block, false).Succeeded());
    EXPECT_EQ(PrintWriteOpcodes(wide.block), "");
}

TEST(PixelFog, TheFactorFollowsTheFormulaAndTheBlendTheColour)
{
    struct SCase
    {
        FOG_FORMULA formula;
        FOG_SOURCE source;
        bool writesDepth;
        const char* opcode;
        /// Which register the distance is: the depth output, the payload depth, the driver's value or the fog input.
        const char* distance;
    };
    const SCase cases[] = {
        {FOG_FORMULA::LINEAR, FOG_SOURCE::POSITION_Z, false, "FOG_LINEAR", "depth"},
        {FOG_FORMULA::EXPONENTIAL, FOG_SOURCE::POSITION_Z, true, "FOG_EXP", "output"},
        {FOG_FORMULA::EXPONENTIAL_SQUARED, FOG_SOURCE::POSITION_W, false, "FOG_EXP_SQUARED", "driver"},
        {FOG_FORMULA::LINEAR, FOG_SOURCE::INPUT_REGISTER, false, "FOG_LINEAR", "input"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.opcode);
        SPixelBench bench(32);
        bench.state.fog.isEnabled = 1;
        bench.state.fog.formula = test.formula;
        bench.state.fog.source = test.source;
        bench.shader->GetPixelData().writesDepth = test.writesDepth;
        ASSERT_TRUE(bench.layer->EmitFogFactor(bench.block, 1, 0).Succeeded());
        CSimdRegisterMapPixel& map = bench.map;
        using HALF = CSimdRegisterMapPixel::HALF_TABLE;
        std::string expected;
        for (uint32_t instance = 0; instance < 2; ++instance)
        {
            const std::map<std::string, uint32_t> distances = {
                {"depth", map.GetHalfRegister(HALF::PIXEL_DEPTH, instance)},
                {"output", map.GetThirdTableElementRegister(1, 0, instance, 0)},
                {"driver", map.GetHalfRegister(HALF::POSITION_W, instance)},
                {"input", map.GetFogValueRegister(instance)},
            };
            expected += std::string(test.opcode) + " (16) " + (instance ? "g2 " : "") + "r" +
                        std::to_string(map.GetFogValueRegister(instance)) + ":x2 = r" +
                        std::to_string(distances.at(test.distance)) + ":x2 r" +
                        std::to_string(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_FOG_PARAMETERS)) + "\n";
        }
        EXPECT_EQ(PrintInstructions(bench.block), expected);
    }

    // Without fog, or with the factor interpolated, nothing; the blend leaves w as it is.
    SPixelBench bench(8);
    EXPECT_TRUE(bench.layer->EmitFogFactor(bench.block, 0, 0).Succeeded());
    EXPECT_TRUE(bench.layer->EmitFogBlend(bench.block, 0).Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty());
    bench.state.fog.isEnabled = 1;
    bench.state.fog.formula = FOG_FORMULA::FROM_INPUT;
    EXPECT_TRUE(bench.layer->EmitFogFactor(bench.block, 0, 0).Succeeded());
    EXPECT_TRUE(bench.block.IsEmpty());
    ASSERT_TRUE(bench.layer->EmitFogBlend(bench.block, 0).Succeeded());
    const std::string blend = PrintInstructions(bench.block);
    EXPECT_EQ(std::count(blend.begin(), blend.end(), '\n'), 1 + 3 * 3) << blend;
    EXPECT_EQ(blend.find("MOV (8) r"), 0u) << "the factor is clamped first:\n" << blend;
    for (uint32_t component = 0; component < 3; ++component)
    {
        const std::string store = "COPY (8) r" + std::to_string(bench.map.GetThirdTableElementRegister(0, component, 0, 0));
        EXPECT_NE(blend.find(store), std::string::npos) << component << "\n" << blend;
    }
    EXPECT_EQ(blend.find("COPY (8) r" + std::to_string(bench.map.GetThirdTableElementRegister(0, 3, 0, 0)) + " ="),
              std::string::npos);
}

TEST(PixelPrologue, BindsEachInputComponentByItsUsageAndMode)
{
    using enum SHADER_USAGE;
    using MODE = SHADER_INTERPOLATION_MODE;
    struct SCase
    {
        uint32_t width;
        const char* ir;
    };
    // v0.xy linear: planes of the attribute's two halves at the coordinates of group A; v1.xy flat: the constants at
    // elements 3 and 7; v2.z, a texture coordinate left to the state's centroid mode: group B; v3.x the face.
    const SCase cases[] = {
        {8, "PLANE (8) r1 = r0.0 r2:x2\n"
            "PLANE (8) r3 = r0.4 r2:x2\n"
            "BROADCAST (8) r5 = r4.3\n"
            "BROADCAST (8) r6 = r4.7\n"
            "PLANE (8) r8 = r7.0 r9:x2\n"
            "FRONT_FACE_TO_FLAG (8) f10 = r11\n"
            "MOV (8) r12 = #0x3f800000\n"
            "SELECT (8) r12 = r12 #0xbf800000 f10\n"
            "COPY (8) r13 = r12\n"},
        {32, "PLANE (16) r1:x2 = r0.0 r2:x4\n"
             "PLANE (16) g2 r3:x2 = r0.0 r4:x4\n"
             "PLANE (16) r5:x2 = r0.4 r2:x4\n"
             "PLANE (16) g2 r6:x2 = r0.4 r4:x4\n"
             "BROADCAST (16) r8:x2 = r7.3\n"
             "BROADCAST (16) g2 r9:x2 = r7.3\n"
             "BROADCAST (16) r10:x2 = r7.7\n"
             "BROADCAST (16) g2 r11:x2 = r7.7\n"
             "PLANE (16) r13:x2 = r12.0 r14:x4\n"
             "PLANE (16) g2 r15:x2 = r12.0 r16:x4\n"
             "FRONT_FACE_TO_FLAG (16) f17 = r18\n"
             "MOV (16) r19:x2 = #0x3f800000\n"
             "SELECT (16) r19:x2 = r19:x2 #0xbf800000 f17\n"
             "FRONT_FACE_TO_FLAG (16) g2 f20 = r18\n"
             "MOV (16) g2 r21:x2 = #0x3f800000\n"
             "SELECT (16) g2 r21:x2 = r21:x2 #0xbf800000 f20\n"
             "COPY (16) r22:x2 = r19:x2\n"
             "COPY (16) g2 r23:x2 = r21:x2\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width);
        bench.state.textureInterpolation = MODE::LINEAR_CENTROID;
        bench.shader->DeclareInput(0, NONE, 0, SHADER_MASK::XY, MODE::LINEAR);
        bench.shader->DeclareInput(1, NONE, 1, SHADER_MASK::XY, MODE::CONSTANT);
        bench.shader->DeclareInput(2, TEXTURE_COORDINATE, 0, SHADER_MASK::Z, MODE::DEFAULT);
        bench.shader->DeclareInput(3, FRONT_FACE, 0, SHADER_MASK::X, MODE::CONSTANT);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        // The coordinates are those of the mode's group at the instance's half.
        using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
        EXPECT_EQ(bench.map.GetBarycentricRegister(GROUP::A, 0, 0), 2u);
        EXPECT_EQ(bench.map.GetBarycentricRegister(GROUP::B, 0, 0), test.width == 8 ? 9u : 14u);
    }
}

// One input of two components a row at 16 lanes: an interpolated one planes both halves of its attribute register with the
// coordinates of its mode's group (LINEAR A, LINEARCENTROID B, the per-sample LINEAR C, LINEARNOPERSPECTIVE D, its centroid
// E, its per-sample form F); a mode left open takes the state's mode for what the input holds, and the constant path for
// any other usage.
TEST(PixelPrologue, EachModeInterpolatesWithTheCoordinatesOfItsGroup)
{
    using enum SHADER_USAGE;
    using MODE = SHADER_INTERPOLATION_MODE;
    using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    struct SCase
    {
        const char* name;
        SHADER_USAGE usage;
        SHADER_MASK mask;
        MODE mode;
        /// The group whose coordinates plane the input; none for the constant path.
        std::optional<GROUP> group;
    };
    const char* const planed = "PLANE (16) r1:x2 = r0.0 r2:x4\nPLANE (16) r3:x2 = r0.4 r2:x4\n";
    const char* const broadcast = "BROADCAST (16) r1:x2 = r0.3\nBROADCAST (16) r2:x2 = r0.7\n";
    const SCase cases[] = {
        {"LINEAR", NONE, SHADER_MASK::XY, MODE::LINEAR, GROUP::A},
        {"LINEARCENTROID", NONE, SHADER_MASK::XY, MODE::LINEAR_CENTROID, GROUP::B},
        {"LINEAR per sample", NONE, SHADER_MASK::XY, MODE::LINEAR_SAMPLE, GROUP::C},
        {"LINEARNOPERSPECTIVE", NONE, SHADER_MASK::XY, MODE::LINEAR_NO_PERSPECTIVE, GROUP::D},
        {"LINEARNOPERSPECTIVECENTROID", NONE, SHADER_MASK::XY, MODE::LINEAR_NO_PERSPECTIVE_CENTROID, GROUP::E},
        {"LINEARNOPERSPECTIVE per sample", NONE, SHADER_MASK::XY, MODE::LINEAR_NO_PERSPECTIVE_SAMPLE, GROUP::F},
        {"CONSTANT", NONE, SHADER_MASK::XY, MODE::CONSTANT, std::nullopt},
        // The state below gives colours the non-perspective centroid, fog the per-sample LINEAR and texture coordinates
        // the flat mode.
        {"a colour left open", PRIMARY_COLOR, SHADER_MASK::XY, MODE::DEFAULT, GROUP::E},
        {"a fog factor left open", FOG_FACTOR, SHADER_MASK::XY, MODE::DEFAULT, GROUP::C},
        {"a texture coordinate left open", TEXTURE_COORDINATE, SHADER_MASK::XY, MODE::DEFAULT, std::nullopt},
        {"any other usage left open", TESS_FACTOR, SHADER_MASK::XY, MODE::DEFAULT, std::nullopt},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(16);
        // Without the centroid that the coverage gives.
        bench.target.ClearWorkarounds();
        bench.state.colorInterpolation = MODE::LINEAR_NO_PERSPECTIVE_CENTROID;
        bench.state.fogInterpolation = MODE::LINEAR_SAMPLE;
        bench.state.textureInterpolation = MODE::CONSTANT;
        bench.shader->DeclareInput(0, test.usage, 0, test.mask, test.mode);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.group ? planed : broadcast);
        EXPECT_EQ(bench.map.GetAttributeRegister(0, 0), 0u);
        if (test.group)
        {
            EXPECT_EQ(bench.map.GetBarycentricRegister(*test.group, 0, 0), 2u);
        }
    }
}

// With the fog on, a fog input is interpolated into the fog value from which the fog stage computes its factor; with it off,
// into the input as any other.
TEST(PixelPrologue, AFogInputIsInterpolatedIntoTheFogValueWhileTheFogIsOn)
{
    for (const bool isFogOn : {false, true})
    {
        SCOPED_TRACE(isFogOn);
        SPixelBench bench(16);
        bench.target.ClearWorkarounds();
        bench.state.fog.isEnabled = isFogOn;
        bench.state.fog.formula = FOG_FORMULA::LINEAR;
        bench.state.fog.source = FOG_SOURCE::POSITION_Z;
        bench.shader->DeclareInput(0, SHADER_USAGE::FOG_FACTOR, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::LINEAR);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        CSimdRegisterMapPixel& map = bench.map;
        const uint32_t destination = isFogOn ? map.GetFogValueRegister(0) : map.GetOutputRegister(0, 0, 0, 0);
        const std::string expected =
            "PLANE (16) r" + std::to_string(destination) + ":x2 = r" + std::to_string(map.GetAttributeRegister(0, 0)) + ".0 r" +
            std::to_string(map.GetBarycentricRegister(CSimdRegisterMapPixel::BARYCENTRIC_GROUP::A, 0, 0)) + ":x4\n";
        EXPECT_EQ(PrintInstructions(bench.block), expected);
        if (isFogOn)
        {
            EXPECT_NE(destination, map.GetOutputRegister(0, 0, 0, 0));
        }
    }
}

TEST(PixelPrologue, TheClientDecidesTheFaceValuesAndTheHalvedPrimitiveId)
{
    using enum SHADER_USAGE;
    using MODE = SHADER_INTERPOLATION_MODE;
    {
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::D3D9);
        bench.shader->DeclareInput(0, FRONT_FACE, 0, SHADER_MASK::X, MODE::CONSTANT);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        const std::string ir = PrintInstructions(bench.block);
        EXPECT_NE(ir.find("= #0xffffffff"), std::string::npos) << ir;
        EXPECT_NE(ir.find(" #0 f"), std::string::npos) << ir;
    }
    {
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
        bench.state.halvesPrimitiveId = 1;
        bench.shader->DeclareInput(0, PRIMITIVE_ID, 0, SHADER_MASK::X, MODE::CONSTANT);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), "SHR (8) r1 = r0.3 #0x1\n");
    }
}

// An OpenGL secondary colour's w carries the fog; with the fog computed by the program the shader reads 0 there, in the
// input's own register. Its other components, and w without the fog, are interpolated as any colour.
TEST(PixelPrologue, TheFogOfTheSecondaryColourReadsZeroWhereTheProgramComputesTheFog)
{
    using MODE = SHADER_INTERPOLATION_MODE;
    for (const bool isFogEnabled : {false, true})
    {
        SCOPED_TRACE(isFogEnabled);
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
        bench.state.fog.isEnabled = isFogEnabled;
        bench.shader->DeclareInput(0, SHADER_USAGE::SECONDARY_COLOR, 0, SHADER_MASK::ZW, MODE::LINEAR);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        const std::string w = "r" + std::to_string(bench.map.GetOutputRegister(0, 3, 0, 0));
        const std::string interpolated = "r" + std::to_string(bench.map.GetInterpolatedValueRegister(3, 0));
        const std::string ir = PrintInstructions(bench.block);
        EXPECT_EQ(ir.starts_with("PLANE (8) r1 = r0.0 r2:x2\n"), true) << ir;
        if (isFogEnabled)
            EXPECT_NE(ir.find("MOV (8) " + interpolated + " = #0\nCOPY (8) " + w + " = " + interpolated + "\n"),
                      std::string::npos)
                << ir;
        else
            EXPECT_NE(ir.find("PLANE (8) " + w + " = r0.4 r2:x2\n"), std::string::npos) << ir;
    }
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
    for (CShaderFunction* function : {main.Get(), subroutine.Get()})
    {
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SWITCH r0.x");
        function->SetInstructions(*list);
        ASSERT_TRUE(bench.shader->AddFunction(*function).Succeeded());
    }

    ASSERT_TRUE(bench.layer->BeginFunction(*main, bench.block).Succeeded());
    EXPECT_TRUE(bench.layer->IsMainFunction());
    const std::string ir = PrintInstructions(bench.block);
    EXPECT_EQ(ir.find("BROADCAST (8)"), 0u) << ir;
    EXPECT_EQ(PrintWriteOpcodes(bench.block), "825");
    EXPECT_EQ(bench.simd->log, std::vector<std::string>{"TranslateSwitch"});

    bench.block.Clear();
    ASSERT_TRUE(bench.layer->BeginFunction(*subroutine, bench.block).Succeeded());
    EXPECT_FALSE(bench.layer->IsMainFunction());
    EXPECT_EQ(bench.layer->GetCurrentFunctionId(), 1u);
    EXPECT_TRUE(bench.block.IsEmpty());
}

TEST(PixelPrologue, ThePositionAndTheLivePixelsComeFromThePayload)
{
    struct SCase
    {
        CLIENT client;
        bool invertsY;
        const char* ir;
    };
    // r1 is the shared payload register; x and y from it, moved to the pixel centre; y flipped against the usage-14
    // register r5 where the pipeline's flip and the shader's disagree; z the payload depth, w the driver's value (its
    // reciprocal for OpenGL); then the live-pixel mask from the payload's pixel mask word.
    const SCase cases[] = {
        {CLIENT::D3D10, true,
         "PIXEL_X (16) r0:x2 r2 = r1\n"
         "ADD_F32 (16) r0:x2 = r0:x2 #0x3f000000\n"
         "PIXEL_Y (16) r3:x2 r4 = r1\n"
         "ADD_F32 (16) r3:x2 = r5.0 -r3:x2\n"
         "ADD_F32 (16) r3:x2 = r3:x2 #0x3f000000\n"
         "COPY (16) r6:x2 = r7:x2\n"
         "COPY (16) r8:x2 = r9:x2\n"
         "COPY (16) r10:x2 = r1:x2\n"
         "MASK_TO_FLAG (1) f11 = r1.14\n"
         "COPY_FLAG_VIA_REGISTER (16) r12:x2 f11 = f11\n"},
        {CLIENT::OPENGL, false,
         "PIXEL_X (16) r0:x2 r2 = r1\n"
         "ADD_F32 (16) r0:x2 = r0:x2 #0x3f000000\n"
         "PIXEL_Y (16) r3:x2 r4 = r1\n"
         "ADD_F32 (16) r3:x2 = r3:x2 #0x3f000000\n"
         "COPY (16) r5:x2 = r6:x2\n"
         "RCP_F32 (16) r9:x2 = r8:x2\n"
         "COPY (16) r7:x2 = r9:x2\n"
         "COPY (16) r10:x2 = r1:x2\n"
         "MASK_TO_FLAG (1) f11 = r1.14\n"
         "COPY_FLAG_VIA_REGISTER (16) r12:x2 f11 = f11\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.client));
        SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_B, test.client);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW, SHADER_INTERPOLATION_MODE::LINEAR);
        bench.shader->GetPixelData().isPositionAtPixelCentre = true;
        bench.shader->GetPixelData().discardsPixels = true;
        bench.state.invertsY = test.invertsY;
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
    }
}

TEST(PixelPrologue, TheSampleRateInputsAndTheHelperLanes)
{
    using enum SHADER_USAGE;
    // r1 the sample-rate payload value, r2 the header; the position of a sample is a pair of sixteenths found by its index, y
    // negated where the flips disagree; a helper lane is one that the pixel mask of its half leaves out.
    struct SCase
    {
        uint32_t width;
        const char* ir;
    };
    const SCase cases[] = {
        {8, "SAMPLE_INDEX_FROM_HEADER (8) r0 = r1 r2\n"
            "SAMPLE_INDEX_FROM_HEADER (8) r3 = r1 r2\n"
            "SHL (8) r3 = r3 #0x2\n"
            "SHR (8) r3 = r1.2 r3\n"
            "AND (8) r3 = r3 #0xf\n"
            "U32_TO_F32 (8) r3 = r3\n"
            "MUL_F32 (8) r3 = r3 #0x3d800000\n"
            "SAMPLE_INDEX_FROM_HEADER (8) r4 = r1 r2\n"
            "SHL (8) r4 = r4 #0x2\n"
            "SHR (8) r4 = r1.3 r4\n"
            "AND (8) r4 = r4 #0xf\n"
            "U32_TO_F32 (8) r4 = r4\n"
            "MUL_F32 (8) r4 = r4 #0xbd800000\n"
            "MOV (8) r5 = #0\n"
            "MASK_TO_FLAG (1) f6 = -r7.14\n"
            "FLAG_TO_LANES (8) r5 = f6\n"},
        {16, "SAMPLE_INDEX_FROM_HEADER (16) r0:x2 = r1 r2\n"
             "SAMPLE_INDEX_FROM_HEADER (16) r3:x2 = r1 r2\n"
             "SHL (16) r3:x2 = r3:x2 #0x2\n"
             "SHR (16) r3:x2 = r1.2 r3:x2\n"
             "AND (16) r3:x2 = r3:x2 #0xf\n"
             "U32_TO_F32 (16) r3:x2 = r3:x2\n"
             "MUL_F32 (16) r3:x2 = r3:x2 #0x3d800000\n"
             "SAMPLE_INDEX_FROM_HEADER (16) r4:x2 = r1 r2\n"
             "SHL (16) r4:x2 = r4:x2 #0x2\n"
             "SHR (16) r4:x2 = r1.3 r4:x2\n"
             "AND (16) r4:x2 = r4:x2 #0xf\n"
             "U32_TO_F32 (16) r4:x2 = r4:x2\n"
             "MUL_F32 (16) r4:x2 = r4:x2 #0xbd800000\n"
             "MOV (16) r5:x2 = #0\n"
             "MASK_TO_FLAG (1) f6 = -r7.14\n"
             "FLAG_TO_LANES (16) r5:x2 = f6\n"},
        // Two instances: each has its own values, the second in the second group of lanes; both read the thread's header
        // and sample-rate value, and each its own half's pixel mask for the helper lanes.
        {32, "SAMPLE_INDEX_FROM_HEADER (16) r0:x2 = r1 r2\n"
             "SAMPLE_INDEX_FROM_HEADER (16) g2 r3:x2 = r1 r2\n"
             "SAMPLE_INDEX_FROM_HEADER (16) r4:x2 = r1 r2\n"
             "SHL (16) r4:x2 = r4:x2 #0x2\n"
             "SHR (16) r4:x2 = r1.2 r4:x2\n"
             "AND (16) r4:x2 = r4:x2 #0xf\n"
             "U32_TO_F32 (16) r4:x2 = r4:x2\n"
             "MUL_F32 (16) r4:x2 = r4:x2 #0x3d800000\n"
             "SAMPLE_INDEX_FROM_HEADER (16) g2 r5:x2 = r1 r2\n"
             "SHL (16) g2 r5:x2 = r5:x2 #0x2\n"
             "SHR (16) g2 r5:x2 = r1.2 r5:x2\n"
             "AND (16) g2 r5:x2 = r5:x2 #0xf\n"
             "U32_TO_F32 (16) g2 r5:x2 = r5:x2\n"
             "MUL_F32 (16) g2 r5:x2 = r5:x2 #0x3d800000\n"
             "SAMPLE_INDEX_FROM_HEADER (16) r6:x2 = r1 r2\n"
             "SHL (16) r6:x2 = r6:x2 #0x2\n"
             "SHR (16) r6:x2 = r1.3 r6:x2\n"
             "AND (16) r6:x2 = r6:x2 #0xf\n"
             "U32_TO_F32 (16) r6:x2 = r6:x2\n"
             "MUL_F32 (16) r6:x2 = r6:x2 #0xbd800000\n"
             "SAMPLE_INDEX_FROM_HEADER (16) g2 r7:x2 = r1 r2\n"
             "SHL (16) g2 r7:x2 = r7:x2 #0x2\n"
             "SHR (16) g2 r7:x2 = r1.3 r7:x2\n"
             "AND (16) g2 r7:x2 = r7:x2 #0xf\n"
             "U32_TO_F32 (16) g2 r7:x2 = r7:x2\n"
             "MUL_F32 (16) g2 r7:x2 = r7:x2 #0xbd800000\n"
             "MOV (16) r8:x2 = #0\n"
             "MASK_TO_FLAG (1) f9 = -r10.14\n"
             "FLAG_TO_LANES (16) r8:x2 = f9\n"
             "MOV (16) g2 r11:x2 = #0\n"
             "MASK_TO_FLAG (1) g2 f12 = -r13.14\n"
             "FLAG_TO_LANES (16) g2 r11:x2 = f12\n"},
    };
    // The later generation keeps the first one's sequence.
    for (const SCase& test : cases)
        for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
        {
            SCOPED_TRACE(std::string(GetGenerationName(family)) + " at " + std::to_string(test.width));
            SPixelBench bench(test.width, family);
            bench.shader->DeclareInput(0, SAMPLE_INDEX, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::CONSTANT);
            bench.shader->DeclareInput(1, SAMPLE_POSITION, 0, SHADER_MASK::XY, SHADER_INTERPOLATION_MODE::CONSTANT);
            bench.shader->DeclareInput(2, HELPER_INVOCATION, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::CONSTANT);
            bench.state.invertsY = 1;
            ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
            ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
            EXPECT_EQ(PrintInstructions(bench.block), test.ir);
            CSimdRegisterMapPixel& map = bench.map;
            EXPECT_EQ(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS), 1u);
            EXPECT_EQ(map.GetHeaderRegister(), 2u);
            const uint32_t masks[] = {test.width == 32 ? 10u : 7u, 13u};
            for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
                EXPECT_EQ(map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PAYLOAD, instance), masks[instance]);
        }
}

TEST(PixelPrologue, TheFirstGenerationWorksOutTheInputCoverage)
{
    struct SCase
    {
        CLIENT client;
        const char* ir;
    };
    // r0 the coverage-mask register that the shader reads, r2 the shared payload, r3 the payload's coverage value; an
    // OpenGL shader that runs per sample keeps only its sample's bit.
    const SCase cases[] = {
        {CLIENT::D3D10, "AND_WORDS_TO_FLAG (8) f1 = r2.14 r3.0\n"
                        "MOV (8) r0 = #0x1 f1\n"},
        {CLIENT::OPENGL, "AND_WORDS_TO_FLAG (8) f1 = r2.14 r3.0\n"
                         "MOV (8) r0 = #0x1 f1\n"
                         "SAMPLE_INDEX_FROM_HEADER (8) r4 = r6 r7\n"
                         "MOV (8) r5 = #0x1\n"
                         "SHL (8) r4 = r5 r4\n"
                         "AND (8) r0 = r4 r0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.client));
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_A, test.client);
        bench.shader->GetPixelData().declaresSampleRateInput = true;
        ASSERT_TRUE(bench.layer->EmitSpecialOutputValue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        EXPECT_EQ(bench.map.GetFile37Register(0, 0), 0u);
    }
}

TEST(PixelPrologue, TheCentroidFixUpTakesThePixelCoordinatesWhereTheConditionPicksThem)
{
    struct SCase
    {
        uint32_t width;
        bool isNonPerspective;
        const char* ir;
    };
    // f0 the condition, r1 the reference word, r2 the shared payload of the half; the centroid coordinates (group B, or E
    // without perspective) are asked for again, cut into registers of eight lanes with the pixel's own (group A, or D),
    // and take the pixel's where the condition holds. At sixteen lanes the upper two pieces start at the second group
    // of eight; the second instance of a 32-lane program starts at the third.
    const SCase cases[] = {
        {8, false,
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask f0 = r2 r1.0\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (8) nomask r3:x2 = r1.2 f0\n"
         "SPLIT (8) nomask r5 r6 = r3:x2\n"
         "SPLIT (8) nomask r8 r9 = r7:x2\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask f0 = r2 r1.1\n"
         "MOV (8) nomask r5 = r8 f0\n"
         "MOV (8) nomask r6 = r9 f0\n"
         "COMBINE (8) nomask r3:x2 = r5 r6\n"},
        {16, true,
         "PIXEL_MASK_OR_WORD_TO_FLAG (16) nomask f0 = r2 r1.0\n"
         "EVAL_AT_SAMPLE_NOPERSPECTIVE (16) nomask r3:x4 = r1.2 f0\n"
         "SPLIT (16) nomask r7 r8 r9 r10 = r3:x4\n"
         "SPLIT (16) nomask r12 r13 r14 r15 = r11:x4\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask f0 = r2 r1.1\n"
         "MOV (8) nomask r7 = r12 f0\n"
         "MOV (8) nomask r8 = r13 f0\n"
         "MOV (8) g1 nomask r9 = r14 f0\n"
         "MOV (8) g1 nomask r10 = r15 f0\n"
         "COMBINE (16) nomask r3:x4 = r7 r8 r9 r10\n"},
        {32, false,
         "PIXEL_MASK_OR_WORD_TO_FLAG (16) nomask f0 = r2 r1.0\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (16) nomask r3:x4 = r1.2 f0\n"
         "SPLIT (16) nomask r7 r8 r9 r10 = r3:x4\n"
         "SPLIT (16) nomask r12 r13 r14 r15 = r11:x4\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask f0 = r2 r1.1\n"
         "MOV (8) nomask r7 = r12 f0\n"
         "MOV (8) nomask r8 = r13 f0\n"
         "MOV (8) g1 nomask r9 = r14 f0\n"
         "MOV (8) g1 nomask r10 = r15 f0\n"
         "COMBINE (16) nomask r3:x4 = r7 r8 r9 r10\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (16) g2 nomask f0 = r16 r1.0\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (16) g2 nomask r17:x4 = r1.2 f0\n"
         "SPLIT (16) g2 nomask r21 r22 r23 r24 = r17:x4\n"
         "SPLIT (16) g2 nomask r26 r27 r28 r29 = r25:x4\n"
         "PIXEL_MASK_OR_WORD_TO_FLAG (8) g2 nomask f0 = r16 r1.1\n"
         "MOV (8) g2 nomask r21 = r26 f0\n"
         "MOV (8) g2 nomask r22 = r27 f0\n"
         "MOV (8) g3 nomask r23 = r28 f0\n"
         "MOV (8) g3 nomask r24 = r29 f0\n"
         "COMBINE (16) g2 nomask r17:x4 = r21 r22 r23 r24\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width);
        ASSERT_TRUE(bench.layer->EmitInputInterpolation(bench.block, test.isNonPerspective).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
    }
}

// The word that the fix-up joins with the pixel mask and hands the interpolator is the one that the payload declares for it,
// so the hardware fills it: a word of the map's own would be read before anything wrote it.
TEST(PixelPrologue, TheCentroidFixUpReadsThePayloadWordDeclaredForIt)
{
    SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_A, CLIENT::D3D10);
    bench.target.Set(WORKAROUND::CENTROID_UNLIT_PIXEL_FIXUP);
    bench.shader->DeclareInput(0, SHADER_USAGE::NONE, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::LINEAR_SAMPLE);
    bench.shader->DeclareInput(1, SHADER_USAGE::NONE, 1, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::LINEAR_CENTROID);
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
    std::optional<uint32_t> declared;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        if (declaration->Item().usage == PAYLOAD_USAGE::PIXEL_CENTROID_FIXUP)
            declared = declaration->Destination(0).Register();
    ASSERT_TRUE(declared);

    ASSERT_TRUE(bench.layer->EmitInputInterpolation(bench.block, false).Succeeded());
    uint32_t readers = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::PIXEL_MASK_OR_WORD_TO_FLAG)
        {
            EXPECT_EQ(instruction.Source(1).Register(), *declared);
            ++readers;
        }
        else if (instruction.Opcode() == IR_OPCODE::EVAL_AT_SAMPLE_PERSPECTIVE)
        {
            EXPECT_EQ(instruction.Source(0).Register(), *declared);
            ++readers;
        }
    }
    EXPECT_EQ(readers, 3u);
}

// Which centroid repair the prologue runs for each mix of modes, and that each input then planes with its own group: the
// first generation's fix-up for a Direct3D shader that also interpolates per sample, LoomB's loop where the coverage gives
// the centroid. Either repairs the coordinates without perspective where any input asks for them (and then only those).
TEST(PixelPrologue, EachMixOfSampleAndCentroidModesRunsItsCentroidRepair)
{
    using enum RENDER_CORE_FAMILY;
    using MODE = SHADER_INTERPOLATION_MODE;
    using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    struct SCase
    {
        const char* name;
        RENDER_CORE_FAMILY family;
        CLIENT client;
        WORKAROUND workaround;
        std::vector<MODE> modes;
        /// The requests of the repair, one a line.
        const char* requests;
        /// The group that the repair writes.
        std::optional<GROUP> repaired;
    };
    const char* const fixUp = "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask\nEVAL_AT_SAMPLE_PERSPECTIVE (8) nomask\n"
                              "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask\n";
    const char* const fixUpWithoutPerspective = "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask\nEVAL_AT_SAMPLE_NOPERSPECTIVE (8) nomask\n"
                                                "PIXEL_MASK_OR_WORD_TO_FLAG (8) nomask\n";
    constexpr WORKAROUND fromPixels = WORKAROUND::CENTROID_UNLIT_PIXEL_FIXUP;
    constexpr WORKAROUND fromCoverage = WORKAROUND::CENTROID_FROM_COVERAGE;
    const SCase cases[] = {
        {"a sample and a centroid",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_CENTROID},
         fixUp,
         GROUP::B},
        {"a sample without perspective and a centroid",
         LOOM_A,
         CLIENT::D3D12,
         fromPixels,
         {MODE::LINEAR_NO_PERSPECTIVE_SAMPLE, MODE::LINEAR_CENTROID},
         fixUp,
         GROUP::B},
        {"a sample and a centroid without perspective",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_NO_PERSPECTIVE_CENTROID},
         fixUpWithoutPerspective,
         GROUP::E},
        {"a sample and both centroids",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_CENTROID, MODE::LINEAR_NO_PERSPECTIVE_CENTROID},
         fixUpWithoutPerspective,
         GROUP::E},
        {"a centroid without a sample",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR, MODE::LINEAR_CENTROID},
         "",
         std::nullopt},
        {"a sample without a centroid",
         LOOM_A,
         CLIENT::D3D10,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_NO_PERSPECTIVE},
         "",
         std::nullopt},
        {"the fix-up is Direct3D's",
         LOOM_A,
         CLIENT::OPENGL,
         fromPixels,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_CENTROID},
         "",
         std::nullopt},
        {"the coverage gives a centroid",
         LOOM_B,
         CLIENT::D3D10,
         fromCoverage,
         {MODE::LINEAR, MODE::LINEAR_CENTROID},
         "EVAL_AT_SAMPLE_PERSPECTIVE (8)\n",
         GROUP::B},
        {"the coverage gives a centroid without perspective",
         LOOM_B,
         CLIENT::D3D10,
         fromCoverage,
         {MODE::LINEAR_NO_PERSPECTIVE_CENTROID, MODE::LINEAR_SAMPLE},
         "EVAL_AT_SAMPLE_NOPERSPECTIVE (8)\n",
         GROUP::E},
        {"the coverage gives both centroids",
         LOOM_B,
         CLIENT::D3D12,
         fromCoverage,
         {MODE::LINEAR_CENTROID, MODE::LINEAR_NO_PERSPECTIVE_CENTROID},
         "EVAL_AT_SAMPLE_NOPERSPECTIVE (8)\n",
         GROUP::E},
        {"the coverage without a centroid",
         LOOM_B,
         CLIENT::D3D10,
         fromCoverage,
         {MODE::LINEAR_SAMPLE, MODE::LINEAR_NO_PERSPECTIVE},
         "",
         std::nullopt},
        {"the coverage for OpenGL", LOOM_B, CLIENT::OPENGL, fromCoverage, {MODE::LINEAR_CENTROID}, "", std::nullopt},
    };
    const auto groupOf = [](MODE mode) {
        switch (mode)
        {
        case MODE::LINEAR: return GROUP::A;
        case MODE::LINEAR_CENTROID: return GROUP::B;
        case MODE::LINEAR_SAMPLE: return GROUP::C;
        case MODE::LINEAR_NO_PERSPECTIVE: return GROUP::D;
        case MODE::LINEAR_NO_PERSPECTIVE_CENTROID: return GROUP::E;
        default: return GROUP::F;
        }
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(8, test.family, test.client);
        bench.target.ClearWorkarounds();
        bench.target.Set(test.workaround);
        for (uint32_t input = 0; input < test.modes.size(); ++input)
            bench.shader->DeclareInput(input, SHADER_USAGE::NONE, input, SHADER_MASK::X, test.modes[input]);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());

        std::string requests;
        std::optional<uint32_t> repaired;
        std::vector<const CIRInstruction*> planes;
        for (const CIRInstruction& instruction : bench.block)
        {
            const std::string line = PrintInstruction(instruction);
            if (IsAnyOf(instruction.Opcode(), IR_OPCODE::PIXEL_MASK_OR_WORD_TO_FLAG, IR_OPCODE::EVAL_AT_SAMPLE_PERSPECTIVE,
                        IR_OPCODE::EVAL_AT_SAMPLE_NOPERSPECTIVE))
                requests +=
                    line.substr(0, line.find(instruction.Opcode() == IR_OPCODE::PIXEL_MASK_OR_WORD_TO_FLAG ? " f" : " r")) + "\n";
            // The fix-up joins its pieces into the group at the end; the loop's request writes the group itself.
            if (instruction.Opcode() == IR_OPCODE::COMBINE ||
                (test.workaround == fromCoverage &&
                 IsAnyOf(instruction.Opcode(), IR_OPCODE::EVAL_AT_SAMPLE_PERSPECTIVE, IR_OPCODE::EVAL_AT_SAMPLE_NOPERSPECTIVE)))
                repaired = instruction.Destination(0).Register();
            if (instruction.Opcode() == IR_OPCODE::PLANE)
                planes.push_back(&instruction);
        }
        EXPECT_EQ(requests, test.requests);
        EXPECT_EQ(repaired.has_value(), test.repaired.has_value());
        if (repaired && test.repaired)
        {
            EXPECT_EQ(*repaired, bench.map.GetBarycentricRegister(*test.repaired, 0, 0));
        }
        ASSERT_EQ(planes.size(), test.modes.size());
        for (uint32_t input = 0; input < test.modes.size(); ++input)
        {
            EXPECT_EQ(planes[input]->Source(0).Register(), bench.map.GetAttributeRegister(input, 0)) << input;
            EXPECT_EQ(planes[input]->Source(1).Register(), bench.map.GetBarycentricRegister(groupOf(test.modes[input]), 0, 0))
                << input;
        }
    }
}

TEST(PixelDiscard, TheEarlyOutEndsAThreadWithNoLaneLeft)
{
    struct SCase
    {
        uint32_t width;
        const char* ir;
    };
    // The live-pixel mask is r0 (f0); the conditional is taken only when the mask of all lanes is clear, and then writes
    // the target without colour, which ends the thread. The join at the outermost level gets a label of its own.
    const SCase cases[] = {
        {8, "COPY (8) r1 = r2\n"
            "CMP_U32 (8) r3 f0 = r1 #0\n"
            "IF (8) inverted = #0x2 #0x1 f0\n"
            "RT_WRITE_NOCOLOR8 (8) r0:x4 = f0\n"
            "LABEL (0) = #0x2\n"
            "LABEL (0) = #0x1\n"
            "END_IF (8) = #0x3\n"
            "LABEL (0) = #0x3\n"},
        {16, "COPY (16) r1:x2 = r2:x2\n"
             "CMP_U32 (16) r3:x2 f0 = r1:x2 #0\n"
             "IF (16) inverted = #0x2 #0x1 f0\n"
             "RT_WRITE_NOCOLOR16 (16) r0:x8 = f0\n"
             "LABEL (0) = #0x2\n"
             "LABEL (0) = #0x1\n"
             "END_IF (16) = #0x3\n"
             "LABEL (0) = #0x3\n"},
    };
    const std::string tail = "ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; "
                             "ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0; ADD r0, r0, r0";
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width);
        bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        CRefPtr<CShaderInstructionList> plan = TARN::Test::Assemble("DISCARD_IF.nz r2.x; " + tail);
        ASSERT_TRUE(bench.layer->PlanDiscardEarlyOut(*plan).Succeeded());
        bench.shader->GetProgramData().hasPixelEarlyOut = false;
        EXPECT_EQ(bench.Translate("DISCARD_IF.nz r2.x"), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        EXPECT_FALSE(bench.layer->IsEarlyOutPending());
        EXPECT_TRUE(bench.shader->GetProgramData().hasPixelEarlyOut);
        const CIRLoopInstruction* branch = nullptr;
        for (const CIRInstruction& instruction : bench.block)
            if (instruction.Opcode() == IR_OPCODE::IF)
                branch = static_cast<const CIRLoopInstruction*>(&instruction);
        ASSERT_TRUE(branch);
        EXPECT_TRUE(branch->HasGroupPredicate());
    }
}

TEST(PixelLoomB, TheSpinWaitLoopAsksForTheCentroidOneTicketAtATime)
{
    struct SCase
    {
        uint32_t width;
        bool isNonPerspective;
        const char* ir;
    };
    // r0 (and r1) the payload mask of each half, r1 (r2) the register read, r2 (r3, r4) the centroid coordinates of each
    // half; the gate opens the block, the two compares (5, not equal) keep the full and the empty masks out, and the loop
    // compare (2, equal) picks the lanes of the ticket read, which get their coordinates and leave. At 32 lanes the
    // flags of the two instances are joined before each branch.
    const SCase cases[] = {
        {8, false,
         "WORD_TO_FLAG (8) f7 = r6\n"
         "IF (8) = #0x2 #0x1 f7\n"
         "CMP_U32 (8) r3 f8 = r0 #0xffff\n"
         "CMP_U32 (8) r4 f9 = r0 #0\n"
         "AND (8) r10 = r3 r4\n"
         "LANES_TO_FLAG (8) r11 f7 = r10\n"
         "IF (8) = #0x4 #0x3 f7\n"
         "FIRST_BIT_LOW (8) r12 = r0\n"
         "SHL (8) r12 = r12 #0x4\n"
         "LOOP (8) =\n"
         "LABEL (0) = #0x5\n"
         "FIRST_ENABLED_LANE (8) g2 nomask r1 =\n"
         "READ_LANE (8) nomask r5 = r12 r1\n"
         "CMP_U32 (8) r14 f13 = r12 r5\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (8) r2:x2 = r5 f13\n"
         "BREAK_IF (8) = #0x7 #0x7 f13\n"
         "LABEL (0) = #0x8\n"
         "END_LOOP (8) = #0x5\n"
         "LABEL (0) = #0x7\n"
         "LABEL (0) = #0x4\n"
         "LABEL (0) = #0x3\n"
         "END_IF (8) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "END_IF (8) = #0x9\n"
         "LABEL (0) = #0x9\n"},
        {16, true,
         "WORD_TO_FLAG (16) f8 = r7\n"
         "IF (16) = #0x2 #0x1 f8\n"
         "CMP_U32 (16) r3:x2 f9 = r0:x2 #0xffff\n"
         "CMP_U32 (16) r4:x2 f10 = r0:x2 #0\n"
         "AND (16) r11:x2 = r3:x2 r4:x2\n"
         "LANES_TO_FLAG (16) r12:x2 f8 = r11:x2\n"
         "IF (16) = #0x4 #0x3 f8\n"
         "FIRST_BIT_LOW (16) r13:x2 = r0:x2\n"
         "SHL (16) r13:x2 = r13:x2 #0x4\n"
         "LOOP (16) =\n"
         "LABEL (0) = #0x5\n"
         "FIRST_ENABLED_LANE (16) g2 nomask r1 =\n"
         "READ_LANE (16) nomask r5 = r13:x2 r1\n"
         "CMP_U32 (16) r15:x2 f14 = r13:x2 r5:x2\n"
         "EVAL_AT_SAMPLE_NOPERSPECTIVE (16) r2:x4 = r5 f14\n"
         "BREAK_IF (16) = #0x7 #0x7 f14\n"
         "LABEL (0) = #0x8\n"
         "END_LOOP (16) = #0x5\n"
         "LABEL (0) = #0x7\n"
         "LABEL (0) = #0x4\n"
         "LABEL (0) = #0x3\n"
         "END_IF (16) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "END_IF (16) = #0x9\n"
         "LABEL (0) = #0x9\n"},
        {32, false,
         "WORD_TO_FLAG (16) f12 = r11\n"
         "WORD_TO_FLAG (16) g2 f13 = r11\n"
         "COMBINE_FLAGS (16) r16:x2 f14:x2 = f12 f13\n"
         "IF (32) = #0x2 #0x1 f14:x2\n"
         "CMP_U32 (16) r5:x2 f17 = r0:x2 #0xffff\n"
         "CMP_U32 (16) g2 r6:x2 f20 = r1:x2 #0xffff\n"
         "CMP_U32 (16) r7:x2 f21 = r0:x2 #0\n"
         "CMP_U32 (16) g2 r8:x2 f24 = r1:x2 #0\n"
         "AND (16) r25:x2 = r5:x2 r7:x2\n"
         "AND (16) g2 r26:x2 = r6:x2 r8:x2\n"
         "LANES_TO_FLAG (16) r27:x2 f12 = r25:x2\n"
         "LANES_TO_FLAG (16) g2 r28:x2 f13 = r26:x2\n"
         "COMBINE_FLAGS (16) r31:x2 f29:x2 = f12 f13\n"
         "IF (32) = #0x4 #0x3 f29:x2\n"
         "FIRST_BIT_LOW (16) r32:x2 = r0:x2\n"
         "FIRST_BIT_LOW (16) g2 r33:x2 = r1:x2\n"
         "SHL (16) r32:x2 = r32:x2 #0x4\n"
         "SHL (16) g2 r33:x2 = r33:x2 #0x4\n"
         "LOOP (32) =\n"
         "LABEL (0) = #0x5\n"
         "FIRST_ENABLED_LANE (32) g4 nomask r2 =\n"
         "READ_LANE (32) nomask r9 r34:x4 = r32:x2 r33:x2 r2\n"
         "CMP_U32 (16) r37:x2 f35 = r32:x2 r9:x2\n"
         "CMP_U32 (16) g2 r55:x2 f36 = r33:x2 r9:x2\n"
         "COMBINE_FLAGS (16) r71:x2 f69:x2 = f35 f36\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (16) r3:x4 = r9 f69\n"
         "EVAL_AT_SAMPLE_PERSPECTIVE (16) g2 r4:x4 = r9 f70\n"
         "BREAK_IF (32) = #0x7 #0x7 f69:x2\n"
         "LABEL (0) = #0x8\n"
         "END_LOOP (32) = #0x5\n"
         "LABEL (0) = #0x7\n"
         "LABEL (0) = #0x4\n"
         "LABEL (0) = #0x3\n"
         "END_IF (32) = #0x2\n"
         "LABEL (0) = #0x2\n"
         "LABEL (0) = #0x1\n"
         "END_IF (32) = #0x9\n"
         "LABEL (0) = #0x9\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width);
        CEmitScope scope(bench.map, *bench.simd, bench.block, nullptr);
        ASSERT_TRUE(bench.loomB->EmitSpinWaitLoop(bench.block, test.isNonPerspective).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        EXPECT_EQ(PrintConditions(bench.block), test.width == 32 ? "5 5 5 5 2 2 " : "5 5 2 ");
    }
}

TEST(PixelInterpolatorMessages, EachFormAsksTheInterpolatorAndPlanesTheInput)
{
    struct SCase
    {
        const char* il;
        uint32_t width;
        SHADER_INTERPOLATION_MODE mode;
        bool invertsY;
        const char* ir;
        /// The registers that the written channels of r0 take, in channel order, those of the first instance.
        std::vector<uint32_t> written;
    };
    // Immediate offsets and sample indices go in the message, register ones come from source 1: offsets each through a
    // byte step (y negated where the pipeline's flip and the shader's differ), a sample index once for the thread,
    // masked and shifted into the descriptor. The input's components x and y are then planed at the coordinates that
    // the message gives; a flat input is copied instead. The channels of r0 take the components that source 0's
    // swizzle names.
    using enum SHADER_INTERPOLATION_MODE;
    const SCase cases[] = {
        {"EVAL_AT_OFFSET r0.xy, v1.xyxx, l(1, -2, 0, 0)",
         8,
         LINEAR,
         false,
         "EVAL_AT_OFFSET (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n",
         {2, 3}},
        {"EVAL_AT_OFFSET r0.x, v1.yyyy, r3.xyxx",
         8,
         LINEAR,
         true,
         "COPY (8) r0 = r1\n"
         "MAX_I8 (8) r2 = r0 r0\n"
         "COPY (8) r3 = r4\n"
         "MAX_I8 (8) r5 = -r3 -r3\n"
         "EVAL_AT_LANE_OFFSET (8) r6:x2 r7:x2 = r2 r5\n"
         "PLANE (8) r9 = r8.0 r6:x2\n"
         "PLANE (8) r10 = r8.4 r6:x2\n",
         {10}},
        {"EVAL_AT_SAMPLE r0.xy, v1.xyxx, l(3, 0, 0, 0)",
         16,
         LINEAR_NO_PERSPECTIVE,
         false,
         "EVAL_AT_SAMPLE (16) r0:x4 =\n"
         "PLANE (16) r2:x2 = r1.0 r0:x4\n"
         "PLANE (16) r3:x2 = r1.4 r0:x4\n",
         {2, 3}},
        {"EVAL_AT_SAMPLE r0.x, v1.xxxx, r3.x",
         32,
         LINEAR,
         false,
         "COPY (16) r1:x2 = r2:x2\n"
         "COPY (16) g2 r3:x2 = r4:x2\n"
         "READ_LANE (32) nomask r0 r6:x4 = r1:x2 r3:x2 r5\n"
         "AND (1) nomask r0 = r0 #0xf\n"
         "SHL (1) nomask r0 = r0 #0x4\n"
         "EVAL_AT_SAMPLE (16) r7:x4 = r0\n"
         "EVAL_AT_SAMPLE (16) g2 r8:x4 = r0\n"
         "PLANE (16) r10:x2 = r9.0 r7:x4\n"
         "PLANE (16) g2 r11:x2 = r9.0 r8:x4\n"
         "PLANE (16) r12:x2 = r9.4 r7:x4\n"
         "PLANE (16) g2 r13:x2 = r9.4 r8:x4\n",
         {10}},
        {"EVAL_AT_CENTROID r0.xy, v1.xyxx",
         8,
         LINEAR,
         false,
         "EVAL_AT_CENTROID (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n",
         {2, 3}},
        // An input of a centroid or per-sample mode is evaluated where the instruction says, with its own perspective.
        {"EVAL_AT_SAMPLE r0.xy, v1.xyxx, l(1, 0, 0, 0)",
         8,
         LINEAR_CENTROID,
         false,
         "EVAL_AT_SAMPLE (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n",
         {2, 3}},
        {"EVAL_AT_CENTROID r0.xy, v1.xyxx",
         16,
         LINEAR_SAMPLE,
         false,
         "EVAL_AT_CENTROID (16) r0:x4 =\n"
         "PLANE (16) r2:x2 = r1.0 r0:x4\n"
         "PLANE (16) r3:x2 = r1.4 r0:x4\n",
         {2, 3}},
        {"EVAL_AT_OFFSET r0.xy, v1.yxxx, l(-8, 7, 0, 0)",
         8,
         LINEAR_NO_PERSPECTIVE_CENTROID,
         false,
         "EVAL_AT_OFFSET (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n",
         {3, 2}},
        {"EVAL_AT_CENTROID r0.xy, v1.xyxx",
         32,
         LINEAR_NO_PERSPECTIVE_SAMPLE,
         false,
         "EVAL_AT_CENTROID (16) r0:x4 =\n"
         "EVAL_AT_CENTROID (16) g2 r1:x4 =\n"
         "PLANE (16) r3:x2 = r2.0 r0:x4\n"
         "PLANE (16) g2 r4:x2 = r2.0 r1:x4\n"
         "PLANE (16) r5:x2 = r2.4 r0:x4\n"
         "PLANE (16) g2 r6:x2 = r2.4 r1:x4\n",
         {3, 5}},
        {"EVAL_AT_CENTROID r0.xy, v1.yxxx",
         8,
         CONSTANT,
         false,
         "COPY (8) r1 = r0\n"
         "COPY (8) r3 = r2\n"
         "COPY (8) r5 = r4\n"
         "COPY (8) r7 = r6\n",
         {3, 1}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_A);
        bench.shader->DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XY, test.mode);
        bench.state.invertsY = test.invertsY;
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        for (uint32_t channel = 0; channel < test.written.size(); ++channel)
            EXPECT_EQ(bench.map.GetFile1ElementRegister(0, channel, 0), test.written[channel]) << channel;
        // The messages ask for the coordinates of the input's own mode: with or without the perspective correction.
        for (const CIRInstruction& instruction : bench.block)
        {
            if (!IsAnyOf(instruction.Opcode(), IR_OPCODE::EVAL_AT_OFFSET, IR_OPCODE::EVAL_AT_LANE_OFFSET,
                         IR_OPCODE::EVAL_AT_SAMPLE, IR_OPCODE::EVAL_AT_CENTROID))
                continue;
            const auto& message = static_cast<const CIRInterpolatorMessageInstruction&>(instruction);
            EXPECT_EQ(message.IsNonPerspective(),
                      IsAnyOf(test.mode, LINEAR_NO_PERSPECTIVE, LINEAR_NO_PERSPECTIVE_CENTROID, LINEAR_NO_PERSPECTIVE_SAMPLE));
        }
    }

    // A predicated evaluation, or one of an input that a register indexes, has no form here.
    for (const char* il : {"(p0.x) EVAL_AT_CENTROID r0.xy, v1.xyxx", "EVAL_AT_CENTROID r0.xy, v[r2.x + 1].xyxx"})
    {
        SCOPED_TRACE(il);
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_A);
        EXPECT_EQ(bench.Translate(il), std::vector<uint32_t>{ErrorCode::Failed().word});
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

// Where the coverage gives the centroid, a Direct3D evaluation at the centroid asks the interpolator nothing: it planes with
// the centroid coordinates that the prologue's loop left, of the input's perspective (group B, or E without it). The loop
// repairs only one of the two, those without perspective where any input is declared so: an input of the other kind still
// asks, as other clients and other places do.
TEST(PixelInterpolatorMessages, TheCentroidThatTheCoverageGivesNeedsNoMessage)
{
    using enum SHADER_INTERPOLATION_MODE;
    using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    struct SCase
    {
        const char* name;
        CLIENT client;
        const char* il;
        SHADER_INTERPOLATION_MODE mode;
        /// The mode of a second input, v2.x, or none.
        SHADER_INTERPOLATION_MODE otherMode;
        /// The group whose repaired coordinates the planes read; none where the interpolator is asked.
        std::optional<GROUP> repaired;
        const char* ir;
    };
    // r0 the coordinates, r1 the attribute.
    const char* const planed = "PLANE (8) r2 = r1.0 r0:x2\n"
                               "PLANE (8) r3 = r1.4 r0:x2\n";
    const char* const asked = "EVAL_AT_CENTROID (8) r0:x2 =\n"
                              "PLANE (8) r2 = r1.0 r0:x2\n"
                              "PLANE (8) r3 = r1.4 r0:x2\n";
    const SCase cases[] = {
        {"with perspective", CLIENT::D3D10, "EVAL_AT_CENTROID r0.xy, v1.xyxx", LINEAR, NONE, GROUP::B, planed},
        {"without perspective", CLIENT::D3D12, "EVAL_AT_CENTROID r0.xy, v1.xyxx", LINEAR_NO_PERSPECTIVE_CENTROID, NONE, GROUP::E,
         planed},
        {"with perspective where the loop repaired those without", CLIENT::D3D10, "EVAL_AT_CENTROID r0.xy, v1.xyxx", LINEAR,
         LINEAR_NO_PERSPECTIVE_CENTROID, std::nullopt, asked},
        {"without perspective where the loop repaired those with", CLIENT::D3D10, "EVAL_AT_CENTROID r0.xy, v1.xyxx",
         LINEAR_NO_PERSPECTIVE, LINEAR_CENTROID, std::nullopt, asked},
        {"OpenGL", CLIENT::OPENGL, "EVAL_AT_CENTROID r0.xy, v1.xyxx", LINEAR, NONE, std::nullopt, asked},
        {"at a sample", CLIENT::D3D10, "EVAL_AT_SAMPLE r0.xy, v1.xyxx, l(2, 0, 0, 0)", LINEAR, NONE, std::nullopt,
         "EVAL_AT_SAMPLE (8) r0:x2 =\n"
         "PLANE (8) r2 = r1.0 r0:x2\n"
         "PLANE (8) r3 = r1.4 r0:x2\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_B, test.client);
        bench.target.ClearWorkarounds();
        bench.target.Set(WORKAROUND::CENTROID_FROM_COVERAGE);
        bench.shader->DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XY, test.mode);
        if (test.otherMode != NONE)
            bench.shader->DeclareInput(2, SHADER_USAGE::TEXTURE_COORDINATE, 1, SHADER_MASK::X, test.otherMode);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        if (test.repaired)
        {
            EXPECT_EQ(bench.map.GetBarycentricRegister(*test.repaired, 0, 0), 0u);
        }
        for (const CIRInstruction& instruction : bench.block)
            if (IsAnyOf(instruction.Opcode(), IR_OPCODE::EVAL_AT_CENTROID, IR_OPCODE::EVAL_AT_SAMPLE))
            {
                EXPECT_EQ(static_cast<const CIRInterpolatorMessageInstruction&>(instruction).IsNonPerspective(),
                          test.mode == LINEAR_NO_PERSPECTIVE);
            }
    }
}

TEST(PixelBlend, TheAdvancedEquationsBlendWithTheTargetsColour)
{
    struct SCase
    {
        uint32_t mode;
        bool runsPerSample;
        std::string ir;
    };
    // The pixel's position in whole pixels addresses the target, read with a texel load (r7 the header), or per sample
    // through the target's sample control word. r14-r17 are the output's colour and alpha, r10-r13 the destination's
    // (r26-r29 and r22-r25 per sample); r18 and r19 are 1 - As and 1 - Ad. The equation takes both colours divided by
    // their alpha, 0 where the alpha is not above 0 (r40-r42 and r56-r58). Multiply, darken and lighten differ only in
    // the equation; the rest is the premultiplied blend: colour = f As Ad + source (1 - Ad) + destination (1 - As),
    // alpha = As + Ad - As Ad.
    const std::string readAndDivideByAlpha = "PIXEL_X (8) r0 r3 = r2\n"
                                             "PIXEL_Y (8) r1 r4 = r2\n"
                                             "F32_TO_U32 (8) r5 = r0\n"
                                             "F32_TO_U32 (8) r6 = r1\n"
                                             "MOV (8) r8 = #0\n"
                                             "LOAD_RENDER_TARGET (8) r9:x4 r0:x4 = r5 r6 r8 r7\n"
                                             "SPLIT (8) r10 r11 r12 r13 = r9:x4\n"
                                             "ADD_F32 (8) r18 = -r17 #0x3f800000\n"
                                             "ADD_F32 (8) r19 = -r13 #0x3f800000\n"
                                             "CMP_F32 (8) r24 f20 = r17 #0\n"
                                             "CMP_F32 (8) r29 f21 = r17 #0\n"
                                             "CMP_F32 (8) r34 f22 = r17 #0\n"
                                             "DIV_F32 (8) r36 = r14 r17\n"
                                             "DIV_F32 (8) r37 = r15 r17\n"
                                             "DIV_F32 (8) r38 = r16 r17\n"
                                             "SELECT (8) r40 = r36 #0 f20\n"
                                             "SELECT (8) r41 = r37 #0 f21\n"
                                             "SELECT (8) r42 = r38 #0 f22\n"
                                             "CMP_F32 (8) r44 f20 = r13 #0\n"
                                             "CMP_F32 (8) r49 f21 = r13 #0\n"
                                             "CMP_F32 (8) r54 f22 = r13 #0\n"
                                             "DIV_F32 (8) r36 = r10 r13\n"
                                             "DIV_F32 (8) r37 = r11 r13\n"
                                             "DIV_F32 (8) r38 = r12 r13\n"
                                             "SELECT (8) r56 = r36 #0 f20\n"
                                             "SELECT (8) r57 = r37 #0 f21\n"
                                             "SELECT (8) r58 = r38 #0 f22\n";
    const std::string premultipliedBlend = "MUL_F32 (8) r64 = r17 r13\n"
                                           "MUL_F32 (8) r60 = r60 r64\n"
                                           "MUL_F32 (8) r61 = r61 r64\n"
                                           "MUL_F32 (8) r62 = r62 r64\n"
                                           "MAD_F32 (8) r60 = r14 r19 r60\n"
                                           "MAD_F32 (8) r61 = r15 r19 r61\n"
                                           "MAD_F32 (8) r62 = r16 r19 r62\n"
                                           "MAD_F32 (8) r14 = r10 r18 r60\n"
                                           "MAD_F32 (8) r15 = r11 r18 r61\n"
                                           "MAD_F32 (8) r16 = r12 r18 r62\n"
                                           "ADD_F32 (8) r64 = r17 r13\n"
                                           "MAD_F32 (8) r17 = -r17 r13 r64\n";
    const SCase cases[] = {
        {1, false,
         readAndDivideByAlpha +
             "MUL_F32 (8) r60 = r40 r56\n"
             "MUL_F32 (8) r61 = r41 r57\n"
             "MUL_F32 (8) r62 = r42 r58\n" +
             premultipliedBlend},
        {4, false,
         readAndDivideByAlpha +
             "MIN_F32 (8) r60 = r40 r56\n"
             "MIN_F32 (8) r61 = r41 r57\n"
             "MIN_F32 (8) r62 = r42 r58\n" +
             premultipliedBlend},
        {5, true,
         "PIXEL_X (8) r0 r3 = r2\n"
         "PIXEL_Y (8) r1 r4 = r2\n"
         "F32_TO_U32 (8) r5 = r0\n"
         "F32_TO_U32 (8) r6 = r1\n"
         "SAMPLE_INDEX_FROM_HEADER (8) r8 = r9 r7\n"
         "LOAD_RENDER_TARGET_MS_CONTROL (8) r10:x4 r0:x4 = r5 r6 #0\n"
         "SPLIT (8) r14 r15 r16 r17 = r10:x4\n"
         "LOAD_RENDER_TARGET_MS (8) r18:x4 r0:x5 = r5 r6 r8 r14 #0\n"
         "SPLIT (8) r22 r23 r24 r25 = r18:x4\n"
         "ADD_F32 (8) r30 = -r29 #0x3f800000\n"
         "ADD_F32 (8) r31 = -r25 #0x3f800000\n"
         "CMP_F32 (8) r36 f32 = r29 #0\n"
         "CMP_F32 (8) r41 f33 = r29 #0\n"
         "CMP_F32 (8) r46 f34 = r29 #0\n"
         "DIV_F32 (8) r48 = r26 r29\n"
         "DIV_F32 (8) r49 = r27 r29\n"
         "DIV_F32 (8) r50 = r28 r29\n"
         "SELECT (8) r52 = r48 #0 f32\n"
         "SELECT (8) r53 = r49 #0 f33\n"
         "SELECT (8) r54 = r50 #0 f34\n"
         "CMP_F32 (8) r56 f32 = r25 #0\n"
         "CMP_F32 (8) r61 f33 = r25 #0\n"
         "CMP_F32 (8) r66 f34 = r25 #0\n"
         "DIV_F32 (8) r48 = r22 r25\n"
         "DIV_F32 (8) r49 = r23 r25\n"
         "DIV_F32 (8) r50 = r24 r25\n"
         "SELECT (8) r68 = r48 #0 f32\n"
         "SELECT (8) r69 = r49 #0 f33\n"
         "SELECT (8) r70 = r50 #0 f34\n"
         "MAX_F32 (8) r72 = r52 r68\n"
         "MAX_F32 (8) r73 = r53 r69\n"
         "MAX_F32 (8) r74 = r54 r70\n"
         "MUL_F32 (8) r76 = r29 r25\n"
         "MUL_F32 (8) r72 = r72 r76\n"
         "MUL_F32 (8) r73 = r73 r76\n"
         "MUL_F32 (8) r74 = r74 r76\n"
         "MAD_F32 (8) r72 = r26 r31 r72\n"
         "MAD_F32 (8) r73 = r27 r31 r73\n"
         "MAD_F32 (8) r74 = r28 r31 r74\n"
         "MAD_F32 (8) r26 = r22 r30 r72\n"
         "MAD_F32 (8) r27 = r23 r30 r73\n"
         "MAD_F32 (8) r28 = r24 r30 r74\n"
         "ADD_F32 (8) r76 = r29 r25\n"
         "MAD_F32 (8) r29 = -r29 r25 r76\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.mode);
        SPixelBench bench(8);
        bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        bench.state.advancedBlendMode = test.mode;
        bench.state.shadesPerSample = test.runsPerSample;
        ClearFailedCheck();
        ASSERT_TRUE(bench.layer->EmitOutputSequence(bench.block, 0).Succeeded())
            << GetFirstFailedCheck().file << ":" << GetFirstFailedCheck().line << " " << GetFirstFailedCheck().reason;
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
    }

    // Every equation at each width.
    for (uint32_t mode = 1; mode < 16; ++mode)
        for (const uint32_t width : {8u, 16u, 32u})
        {
            SCOPED_TRACE(mode * 100 + width);
            SPixelBench bench(width);
            bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
            ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
            bench.state.advancedBlendMode = mode;
            ClearFailedCheck();
            EXPECT_TRUE(bench.layer->EmitOutputSequence(bench.block, 0).Succeeded())
                << GetFirstFailedCheck().file << ":" << GetFirstFailedCheck().line << " " << GetFirstFailedCheck().reason;
        }
}

TEST(PixelOutputPreparation, DiscardsAndScalesTheAlphaByTheLevelOfTheDistanceTerm)
{
    using MODE = SHADER_INTERPOLATION_MODE;
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(width);
        SPixelBench bench(width, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
        bench.shader->DeclareInput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW, MODE::LINEAR);
        bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        bench.shader->DeclareOutput(1, SHADER_USAGE::POINT_SIZE, 0, SHADER_MASK::X);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ClearFailedCheck();
        ASSERT_TRUE(bench.layer->EmitOutputPreparation(bench.block).Succeeded())
            << GetFirstFailedCheck().file << ":" << GetFirstFailedCheck().line;
        // The steps in their order, each at every instance that it runs for: the opcodes of the listing, once each run.
        std::string steps;
        std::string last;
        for (const CIRInstruction& instruction : bench.block)
        {
            const std::string line = PrintInstruction(instruction);
            const std::string opcode = line.substr(0, line.find(' '));
            // At 32 lanes the flags of the two instances are joined before each conditional.
            if (opcode != last && opcode != "LABEL" && opcode != "COMBINE_FLAGS")
                steps += opcode + " ";
            last = opcode;
        }
        // (The clears of the working values come first; the term's steps, the two levels of conditionals with the
        // discard between them, then the alpha and the point size.)
        const std::string expected =
            "MOV COPY ADD_F32 MUL_F32 ADD_F32 BROADCAST ADD_F32 MUL_F32 MAD_F32 ADD_F32 CMP_F32 IF MOV ELSE ADD_F32 "
            "CMP_F32 IF CMP_F32 IF ADD_F32 CMP_F32 MOV SELECT ELSE CMP_F32 IF ADD_F32 CMP_F32 MOV SELECT ELSE MOV END_IF "
            "END_IF END_IF END_IF MUL_F32 ADD_F32 ";
        EXPECT_EQ(steps, expected);
        // The discard keeps the lanes whose term is not below 0, in the live-pixel mask of each half.
        const std::string listing = PrintInstructions(bench.block);
        const std::string live =
            " f" + std::to_string(bench.map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::LIVE_PIXELS, 0)) + " = ";
        const size_t discard = listing.find(live);
        ASSERT_NE(discard, std::string::npos) << listing;
        EXPECT_EQ(listing.substr(listing.rfind('\n', discard) + 1, 9), "CMP_F32 (") << listing;
        // The alpha of the colour, and the declared x of the point size.
        const std::string tail = listing.substr(listing.rfind("END_IF"));
        const auto occurrences = [&](std::string_view opcode) {
            size_t count = 0;
            for (size_t at = tail.find(opcode); at != std::string::npos; at = tail.find(opcode, at + 1))
                ++count;
            return count;
        };
        EXPECT_EQ(occurrences("MUL_F32"), width == 32 ? 2u : 1u) << tail;
        EXPECT_EQ(occurrences("ADD_F32"), width == 32 ? 2u : 1u) << tail;
        EXPECT_TRUE(bench.layer->IsDiscardUsed());
        // The eight parameters of the blend-state entry, and the four levels of the two arms.
        const std::string parameters = "r" + std::to_string(bench.map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_BLEND_STATE));
        for (uint32_t parameter = 0; parameter < 8; ++parameter)
            EXPECT_NE(listing.find(parameters + "." + std::to_string(parameter)), std::string::npos) << parameter;
        for (const char* level : {"#0x3e000000", "#0x3ec00000", "#0x3f200000", "#0x3f600000", "#0x3f000000", "#0x3fc00000"})
            EXPECT_NE(listing.find(level), std::string::npos) << level;
    }

    // Without the pipeline state's flag the writes prepare nothing; without a position input nothing can be prepared.
    SPixelBench plain(8, RENDER_CORE_FAMILY::LOOM_B, CLIENT::OPENGL);
    plain.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(plain.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(plain.layer->EmitRenderTargetWrites(plain.block, false).Succeeded());
    EXPECT_EQ(PrintInstructions(plain.block).find("BROADCAST"), std::string::npos);
    plain.state.preparesOutputs = 1;
    plain.block.Clear();
    EXPECT_FALSE(plain.layer->EmitRenderTargetWrites(plain.block, false).Succeeded());
}

// ---- LoomC, LoomD and the newest core

constexpr RENDER_CORE_FAMILY g_cLaterFamilies[] = {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D,
                                                   RENDER_CORE_FAMILY::NEWEST};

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

TEST(PixelLoomC, FencesWithTheOptionsOfTheTokenAndFlushesTheSamplerAfterACommit)
{
    struct SCase
    {
        uint32_t control;
        bool dataCache;
        bool conditional;
        bool commit;
        bool flushes;
    };
    const SCase cases[] = {
        // The commit starts out set on these generations; the dispatcher's argument clears it for the view fences.
        {0, false, false, true, false}, {4, false, false, true, false}, {8, true, false, false, false},
        {16, true, true, false, false}, {32, true, false, true, true},  {40, true, false, true, true},
    };
    for (const RENDER_CORE_FAMILY family : g_cLaterFamilies)
        for (const SCase& test : cases)
        {
            SCOPED_TRACE(std::to_string(static_cast<uint32_t>(family)) + " control " + std::to_string(test.control));
            SPixelBench bench(16, family);
            bench.shader->GetViewDeclarations()->Declare(0);
            // The newest core has no sampler messages, so its flush is refused.
            const bool isRefused = test.flushes && family == RENDER_CORE_FAMILY::NEWEST;
            EXPECT_EQ(bench.Translate("SYNC control(" + std::to_string(test.control) + ")"),
                      std::vector<uint32_t>{isRefused ? ErrorCode::ERROR_FLAG : g_cOk});
            EXPECT_EQ(PrintInstructions(bench.block),
                      test.flushes && !isRefused ? "SYNC (8) r0 = r0\nSAMPLER_FLUSH (32) r0 = r0\n" : "SYNC (8) r0 = r0\n");
            const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
            EXPECT_FALSE(barrier.HasRenderCacheFence());
            EXPECT_EQ(barrier.HasDataCacheFence(), test.dataCache);
            EXPECT_EQ(barrier.IsConditionalSend(), test.conditional);
            EXPECT_EQ(barrier.CommitsFence(), test.commit);
            EXPECT_FALSE(bench.shader->GetProgramData().hasPixelCommittedFence) << "LoomB's mark is not set";
        }

    SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_C);
    EXPECT_EQ(bench.Translate("SYNC control(32)"), std::vector<uint32_t>{g_cOk});
    EXPECT_TRUE(bench.block.IsEmpty()) << "a shader without views fences nothing";
}

TEST(PixelLoomC, TheSampleIndexIsSpreadFromThePayloadForEachInstanceAndHalf)
{
    for (const RENDER_CORE_FAMILY family : g_cLaterFamilies)
        for (const uint32_t width : {8u, 16u, 32u})
        {
            SCOPED_TRACE(std::to_string(static_cast<uint32_t>(family)) + " SIMD" + std::to_string(width));
            SPixelBench bench(width, family);
            bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_INDEX, 0, SHADER_MASK::X, SHADER_INTERPOLATION_MODE::CONSTANT);
            ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
            ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
            const auto half = [&](uint32_t instance) {
                return bench.map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::SAMPLE_INDICES, instance);
            };
            const auto input = [&](uint32_t instance) { return bench.map.GetOutputRegister(0, 0, instance, 0); };
            const std::string rows = width == 8 ? "" : ":x2";
            const std::string w = width == 8 ? "8" : "16";
            std::string expected = "SAMPLE_INDEX_FROM_PAYLOAD (" + w + ") r" + std::to_string(input(0)) + rows + " = r" +
                                   std::to_string(half(0)) + "\n";
            if (width == 32)
                expected += "SAMPLE_INDEX_FROM_PAYLOAD (16) g2 r" + std::to_string(input(1)) + rows + " = r" +
                            std::to_string(half(1)) + "\n";
            EXPECT_EQ(PrintInstructions(bench.block), expected);
            for (const CIRInstruction& instruction : bench.block)
                EXPECT_EQ(static_cast<const CIRInterpolationInstruction&>(instruction).GetParameter(), width == 32 ? 1u : 0u);
        }
}

TEST(PixelLoomC, OutputsAreReadInPlaceOrFromMemoryAsTheProgramAllows)
{
    using SOURCE = CPixelShaderTranslator::WORKING_SOURCE;
    struct SCase
    {
        const char* what;
        uint32_t width;
        bool isIndexed;
        bool hasInvariantOutput;
        const char* opcodes; ///< of the instructions emitted, or "" where the output is read in place
    };
    const SCase cases[] = {
        {"in place", 8, false, false, ""},
        {"indexed, but small enough for registers", 8, true, false, ""},
        {"indexed at two rows", 16, true, false, "LANE_ID LOAD_STATELESS_PER_LANE "},
        {"indexed at two instances", 32, true, false, "LANE_ID LANE_ID LOAD_STATELESS_PER_LANE LOAD_STATELESS_PER_LANE "},
        {"copied elsewhere", 16, false, true, "COPY "},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.what);
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_C);
        bench.shader->DeclareOutput(1, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        bench.shader->GetOutputDeclarations()->SetIndexed(1, test.isIndexed);
        bench.shader->GetProgramData().hasInvariantOutput = test.hasInvariantOutput;
        ASSERT_TRUE(bench.layer->LoadElementToWorkingTable(bench.block, SOURCE::OUTPUT, 1, 2, 3, 0).Succeeded());
        // The first word of each line of the listing.
        std::string opcodes;
        const std::string listing = PrintInstructions(bench.block);
        for (size_t line = 0; line < listing.size(); line = listing.find('\n', line) + 1)
            opcodes += listing.substr(line, listing.find(' ', line) - line) + " ";
        EXPECT_EQ(opcodes, test.opcodes);
        if (*test.opcodes == '\0')
        {
            for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
                EXPECT_EQ(bench.map.GetWorkingRegister(3, 0, instance),
                          bench.map.GetThirdTableElementRegister(1, 2, instance, 0));
        }

        // The store back follows the same rule: only an output kept in memory gets its memory copy.
        bench.block.Clear();
        ASSERT_TRUE(bench.layer->StoreElementComponent(bench.block, 3, 0, CPixelShaderTranslator::ELEMENT_FILE::OUTPUT, 1, 2)
                        .Succeeded());
        EXPECT_EQ(bench.block.Last()->Opcode() == IR_OPCODE::STORE_STATELESS_BLOCK, test.isIndexed && test.width != 8);
    }

    SPixelBench bench(8, RENDER_CORE_FAMILY::LOOM_C);
    EXPECT_FALSE(bench.layer->LoadElementToWorkingTable(bench.block, SOURCE{4}, 0, 0, 0, 0).Succeeded());
}

TEST(PixelLoomD, ReadsTheRenderTargetThatTheIndexNames)
{
    // The generations before LoomD have no such read: they refuse it rather than leave the destination unwritten.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::NEWEST})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        SPixelBench bench(16, family);
        EXPECT_EQ(bench.Translate("LOAD_RENDER_TARGET r0, r1; LOAD_RENDER_TARGET_MS r0, r1, r2"),
                  (std::vector<uint32_t>{g_cFailed, g_cFailed}));
        EXPECT_TRUE(bench.block.IsEmpty());
    }

    // The reads of a literal target, one for each instance, and the chain over the eight targets of an index in a
    // register: eight compares and conditionals, seven of them with an other arm.
    struct SCase
    {
        uint32_t width;
        const char* program;
        const char* opcode;
        std::vector<uint32_t> targets;
        uint32_t compares;
        bool readsSample;
    };
    const SCase cases[] = {
        {16, "LOAD_RENDER_TARGET r0, l(3)", "RT_READ_SIMD16", {3}, 0, false},
        {32, "LOAD_RENDER_TARGET r0, l(3)", "RT_READ_SIMD16", {3, 3}, 0, false},
        {8, "LOAD_RENDER_TARGET r0, r1", "RT_READ_SIMD8", {0, 1, 2, 3, 4, 5, 6, 7}, 8, false},
        {16, "LOAD_RENDER_TARGET_MS r0, l(5), r2", "RT_READ_SIMD16", {5}, 0, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.program);
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_D);
        EXPECT_EQ(bench.Translate(test.program), std::vector<uint32_t>{g_cOk});
        std::vector<uint32_t> targets;
        std::map<std::string, uint32_t> counts;
        for (const CIRInstruction& made : bench.block)
        {
            const std::string line = PrintInstruction(made);
            ++counts[line.substr(0, line.find(' '))];
            if (made.Kind() != IR_KIND::RENDER_TARGET_READ)
                continue;
            const auto& read = static_cast<const CIRRenderTargetReadInstruction&>(made);
            targets.push_back(read.GetRenderTargetIndex());
            EXPECT_EQ(line.substr(0, line.find(' ')), test.opcode);
            EXPECT_EQ(read.Width(), test.width == 8 ? 8u : 16u);
            EXPECT_EQ(read.Source(2).IsPresent(), test.readsSample);
        }
        EXPECT_EQ(targets, test.targets);
        EXPECT_EQ(counts["CMP_U32"], test.compares);
        EXPECT_EQ(counts["IF"], test.compares);
        EXPECT_EQ(counts["ELSE"], test.compares == 0 ? 0 : test.compares - 1);
        EXPECT_EQ(counts["END_IF"], test.compares);
        EXPECT_EQ(counts["SHL_I32"], test.readsSample ? 1u : 0u);
        EXPECT_EQ(counts["SPLIT"], targets.size());
        EXPECT_EQ(bench.simd->instanceSplits, 1u);
    }
}

/// A LoomD layer from the factory, with the SIMD-path translator of its own, over a program of a main function and one
/// phase function that shades each sample.
struct SPhaseBench
{
    explicit SPhaseBench(uint32_t programWidth, bool readsPosition = true, bool readsSamplePosition = false)
        : bench(programWidth, RENDER_CORE_FAMILY::LOOM_D)
    {
        using MODE = SHADER_INTERPOLATION_MODE;
        CPixelShader& shader = *bench.shader;
        shader.GetPixelData().shadingRate = TARN_SHADING_RATE::PIXEL;
        if (readsPosition)
            shader.DeclareInput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW, MODE::LINEAR_NO_PERSPECTIVE);
        if (readsSamplePosition)
            shader.DeclareInput(3, SHADER_USAGE::SAMPLE_POSITION, 0, SHADER_MASK::XY, MODE::CONSTANT);
        shader.DeclareInput(1, SHADER_USAGE::TEXTURE_COORDINATE, 0, SHADER_MASK::XY, MODE::LINEAR_SAMPLE);
        shader.DeclareInput(2, SHADER_USAGE::SAMPLE_INDEX, 0, SHADER_MASK::X, MODE::CONSTANT);
        shader.DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        EXPECT_TRUE(shader.FinalizeDeclarations().Succeeded());
        main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        phase = CShaderFunction::CreatePhase(0, 1, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        for (CShaderFunction* function : {main.Get(), phase.Get()})
        {
            function->SetInstructions(*TARN::Test::Assemble("MOV o0, v1"));
            EXPECT_TRUE(shader.AddFunction(*function).Succeeded());
        }
        for (uint32_t phaseIndex = 1; phaseIndex < g_cShadingPhaseCount; ++phaseIndex)
            shader.GetPixelData().phaseOutputMasks[phaseIndex] = 1;
        EXPECT_TRUE(CreatePixelShaderTranslator(made, bench.target.GetWorkarounds(), bench.target.GetPlatform(),
                                                programWidth == 32 ? 16 : programWidth, shader, bench.state, bench.map)
                        .Succeeded());
        layer = static_cast<CPixelShaderTranslatorLoomD*>(made.Get());
        EXPECT_TRUE(layer->LayoutDeclaredArrays().Succeeded());
    }

    /// The lines of the listing of the function that hold `text`.
    std::vector<std::string> LinesWith(std::string_view text) const
    {
        std::vector<std::string> lines;
        for (const CIRInstruction& instruction : bench.block)
            if (const std::string line = PrintInstruction(instruction); line.find(text) != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    SPixelBench bench;
    CRefPtr<CShaderFunction> main;
    CRefPtr<CShaderFunction> phase;
    CRefPtr<CInstructionTranslator> made;
    CPixelShaderTranslatorLoomD* layer = nullptr;
};

TEST(PixelLoomD, APhaseFunctionLoopsOverTheSamplesOfThePixel)
{
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(width);
        SPhaseBench phases(width);
        CPixelShaderTranslatorLoomD& layer = *phases.layer;
        const uint32_t counter = layer.GetSampleLoopCounter();
        const uint32_t table = layer.GetSamplePositionTable();
        ASSERT_NE(counter, REGISTER_UNASSIGNED);
        ASSERT_NE(table, REGISTER_UNASSIGNED);
        ClearFailedCheck();
        ASSERT_TRUE(layer.BeginFunction(*phases.phase, phases.bench.block).Succeeded())
            << GetFirstFailedCheck().file << ":" << GetFirstFailedCheck().line << " " << GetFirstFailedCheck().reason << "\n"
            << PrintInstructions(phases.bench.block);
        EXPECT_TRUE(layer.IsSampleLoopComponent(0) && layer.IsSampleLoopComponent(1) && !layer.IsSampleLoopComponent(2));
        const std::string listing = PrintInstructions(phases.bench.block);
        const std::string r = "r" + std::to_string(counter);

        // The counter starts at 0 before the loop and goes up by one at its end, after the write of the sample.
        const size_t start = listing.find("MOV (8) nomask " + r + " = #0");
        const size_t loop = listing.find("\nLOOP");
        const size_t exit = listing.find("BREAK_IF");
        const size_t write = listing.find("RT_WRITE");
        const size_t next = listing.find("ADD_U32 (8) nomask " + r + " = " + r + " #0x1");
        const size_t end = listing.find("END_LOOP");
        EXPECT_TRUE(start < loop && loop < exit && exit < write && write < next && next < end && end != std::string::npos)
            << listing;
        // The standard positions of each count that has them, under its own condition.
        const std::vector<std::string> tables = phases.LinesWith("SAMPLE_POSITION_TABLE (8)");
        ASSERT_EQ(tables.size(), 4u);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_NE(tables[k].find("#0x" + std::to_string(2u << k == 16 ? 10 : 2u << k)), std::string::npos) << tables[k];
        EXPECT_EQ(phases.LinesWith("SAMPLE_COUNT_RASTERIZER").size(), 1u);
        // The interpolator's coordinates of the current sample for the input that interpolates with perspective.
        EXPECT_EQ(phases.LinesWith("EVAL_AT_SAMPLE_PERSPECTIVE").size(), width == 32 ? 2u : 1u);
        EXPECT_EQ(phases.LinesWith("EVAL_AT_SAMPLE_NOPERSPECTIVE").size(), width == 32 ? 2u : 1u);
        // x and y of the position are the pixel's centre plus the sample's two offsets; z and w keep their payload.
        const std::vector<std::string> lookups = phases.LinesWith("SAMPLE_POSITION_LOOKUP");
        ASSERT_EQ(lookups.size(), 2u);
        EXPECT_NE(lookups[0].find(":x2 = " + r + " r" + std::to_string(table)), std::string::npos) << lookups[0];
        const std::vector<std::string> splits = phases.LinesWith("SPLIT (8) nomask");
        ASSERT_EQ(splits.size(), 2u);
        const std::vector<std::string> adds = phases.LinesWith("ADD_F32");
        ASSERT_EQ(adds.size(), width == 32 ? 8u : 4u);
        const auto offsetOf = [](const std::string& split, uint32_t part) {
            std::vector<std::string> words;
            for (size_t at = split.find(") nomask ") + 9; at < split.find(" ="); at = split.find(' ', at) + 1)
                words.push_back(split.substr(at, split.find(' ', at) - at));
            return words[part];
        };
        EXPECT_NE(adds[1].find(offsetOf(splits[0], 0) + ".0"), std::string::npos) << adds[1];
        EXPECT_NE(adds.back().find(offsetOf(splits[1], 1) + ".0"), std::string::npos) << adds.back();
        // The sample index is the counter; the write of the sample phase names the sample.
        EXPECT_EQ(phases.LinesWith("BROADCAST").size() >= (width == 32 ? 2u : 1u), true);
        EXPECT_NE(listing.find("BROADCAST (" + std::to_string(width == 8 ? 8 : 16) + ") "), std::string::npos);
        const std::vector<std::string> writes = phases.LinesWith("RT_WRITE");
        ASSERT_FALSE(writes.empty());
        for (const CIRInstruction& instruction : phases.bench.block)
            if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
            {
                const auto& written = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
                EXPECT_EQ(written.GetWriteMode(), TARN_SHADING_RATE::SAMPLE);
                EXPECT_FALSE(written.EndsThread());
                // The sample is the counter, shifted into the header's field, in front of the write.
                const SIROperand& sample = written.Source(written.GetExtraSourceIndex());
                ASSERT_FALSE(sample.IsImmediate());
                const size_t shift = listing.find("SHL (8) nomask r" + std::to_string(sample.Register()) + " = " + r + " #0x6");
                EXPECT_LT(shift, listing.find(PrintInstruction(instruction)));
            }
    }
}

TEST(PixelLoomD, TheSamplePositionOfAPhaseIsThePixelsPositionMovedByTheSampleOffset)
{
    struct SCase
    {
        bool isAtCentre;
        bool invertsY;
        const char* x; ///< what follows x's PIXEL_X up to the lookup: $P the position, $O the lookup's x
        const char* y; ///< what follows y's PIXEL_Y up to z's copy: $O the lookup's y, $F the usage-14 register
    };
    // The table's offsets are from the pixel's centre: a program that puts its positions at the centre moves there first.
    // A flipped y runs from the usage-14 register downwards, and so the sample's offset goes the other way too.
    const SCase cases[] = {
        {true, false, "ADD_F32 (8) $P = $P #0x3f000000\nADD_F32 (8) $P = $P $O.0\n",
         "ADD_F32 (8) $P = $P #0x3f000000\nADD_F32 (8) $P = $P $O.0\n"},
        {false, false, "ADD_F32 (8) $P = $P $O.0\n", "ADD_F32 (8) $P = $P $O.0\n"},
        {true, true, "ADD_F32 (8) $P = $P #0x3f000000\nADD_F32 (8) $P = $P $O.0\n",
         "ADD_F32 (8) $P = $F.0 -$P\nADD_F32 (8) $P = $P #0x3f000000\nADD_F32 (8) $P = $P -$O.0\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.isAtCentre << test.invertsY);
        SPhaseBench phases(8);
        phases.bench.shader->GetPixelData().isPositionAtPixelCentre = test.isAtCentre;
        phases.bench.state.invertsY = test.invertsY;
        ASSERT_TRUE(phases.layer->BeginFunction(*phases.phase, phases.bench.block).Succeeded());
        const std::string listing = PrintInstructions(phases.bench.block);
        const std::vector<std::string> splits = phases.LinesWith("SPLIT (8) nomask");
        ASSERT_EQ(splits.size(), 2u);
        // The lookup's x or y, as the split of that component names them.
        const auto partOf = [](const std::string& split, uint32_t part) {
            std::vector<std::string> words;
            for (size_t at = split.find(") nomask ") + 9; at < split.find(" ="); at = split.find(' ', at) + 1)
                words.push_back(split.substr(at, split.find(' ', at) - at));
            return words[part];
        };
        const auto expected = [&](std::string text, uint32_t component) {
            const std::pair<std::string, std::string> names[] = {
                {"$P", "r" + std::to_string(phases.bench.map.GetOutputRegister(0, component, 0, 0))},
                {"$O", partOf(splits[component], component)},
                {"$F", "r" + std::to_string(phases.bench.map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_CLIENT_INPUT))}};
            for (const auto& [name, value] : names)
                for (size_t at = text.find(name); at != std::string::npos; at = text.find(name))
                    text.replace(at, name.size(), value);
            return text;
        };
        const auto between = [&](std::string_view from, std::string_view to) {
            const size_t start = listing.find('\n', listing.find(from)) + 1;
            return listing.substr(start, listing.find(to, start) - start);
        };
        EXPECT_EQ(between("PIXEL_X", "SAMPLE_POSITION_LOOKUP"), expected(test.x, 0)) << listing;
        EXPECT_EQ(between("PIXEL_Y", "COPY"), expected(test.y, 1)) << listing;
    }
}

TEST(PixelLoomD, TheSamplePositionOfAPhaseIsThatOfTheLoopsSample)
{
    // The main function shades the pixel's sample of the payload; a phase function the sample its loop has reached.
    for (const bool isPhase : {false, true})
        for (const uint32_t width : {8u, 16u, 32u})
        {
            SCOPED_TRACE(testing::Message() << isPhase << " " << width);
            SPhaseBench phases(width, false, true);
            ASSERT_TRUE(phases.layer->BeginFunction(isPhase ? *phases.phase : *phases.main, phases.bench.block).Succeeded());
            // The table's word is found by the count and the sample, the sample written by the instruction before.
            std::map<uint32_t, const CIRInstruction*> writers;
            uint32_t lookups = 0;
            for (const CIRInstruction& instruction : phases.bench.block)
            {
                if (instruction.Opcode() == IR_OPCODE::ADD_I32)
                {
                    ++lookups;
                    const CIRInstruction* sample = writers[instruction.Source(1).Register()];
                    ASSERT_TRUE(sample);
                    EXPECT_EQ(sample->Opcode(), isPhase ? IR_OPCODE::BROADCAST : IR_OPCODE::SAMPLE_INDEX_FROM_PAYLOAD);
                    if (isPhase)
                    {
                        EXPECT_EQ(sample->Source(0).Register(), phases.layer->GetSampleLoopCounter());
                    }
                }
                for (uint32_t destination = 0; destination < instruction.GetDestinationCount(); ++destination)
                    writers[instruction.Destination(destination).Register()] = &instruction;
            }
            // x and y, for each instance.
            EXPECT_EQ(lookups, 2 * phases.bench.map.GetInstanceCount());
        }
}

TEST(PixelLoomD, AProgramWithoutPhasesWritesItsPixelAndReservesNoLoop)
{
    SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_D);
    bench.shader->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    auto& layer = static_cast<CPixelShaderTranslatorLoomD&>(*bench.layer);
    ASSERT_TRUE(layer.LayoutDeclaredArrays().Succeeded());
    EXPECT_EQ(layer.GetSampleLoopCounter(), REGISTER_UNASSIGNED);
    ASSERT_TRUE(layer.EmitRenderTargetWrites(bench.block, false).Succeeded());
    uint32_t writes = 0;
    for (const CIRInstruction& instruction : bench.block)
        if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
        {
            const auto& written = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
            ++writes;
            EXPECT_EQ(written.GetWriteMode(), TARN_SHADING_RATE::DEFAULT);
            EXPECT_TRUE(written.Source(written.GetExtraSourceIndex()).IsImmediate());
            EXPECT_TRUE(written.EndsThread());
        }
    EXPECT_EQ(writes, 1u);
}

TEST(PixelLoomD, TheMainFunctionEndsTheThreadAfterThePhases)
{
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(width);
        SPhaseBench phases(width, false);
        EXPECT_EQ(phases.layer->GetSamplePositionTable(), REGISTER_UNASSIGNED);
        ASSERT_TRUE(phases.layer->BeginFunction(*phases.main, phases.bench.block).Succeeded());
        EXPECT_FALSE(phases.layer->IsSampleLoopComponent(0));
        EXPECT_TRUE(phases.LinesWith("LOOP").empty());
        // The writes of the function end nothing; one write of its own ends the thread.
        const CIRInstruction* last = nullptr;
        uint32_t ends = 0;
        for (const CIRInstruction& instruction : phases.bench.block)
            if (instruction.Kind() == IR_KIND::RENDER_TARGET_WRITE)
            {
                const auto& written = static_cast<const CIRRenderTargetWriteInstruction&>(instruction);
                ends += written.EndsThread();
                EXPECT_EQ(written.GetWriteMode(), TARN_SHADING_RATE::PIXEL);
                EXPECT_TRUE(written.Source(written.GetExtraSourceIndex()).IsImmediate());
                last = &instruction;
            }
        ASSERT_TRUE(last);
        EXPECT_EQ(ends, 1u);
        EXPECT_EQ(PrintInstruction(*last).substr(0, 20), width == 8 ? "RT_WRITE_NOCOLOR8 (8" : "RT_WRITE_NOCOLOR16 (");
        EXPECT_TRUE(last->EndsThread());
    }
}

TEST(PixelLoomD, TheStencilOutputIsCopiedFromTheRegisterOfItsInstance)
{
    using SOURCE = CPixelShaderTranslator::WORKING_SOURCE;
    const auto r = [](uint32_t number) { return "r" + std::to_string(number) + ":x2"; };
    SPixelBench bench(32, RENDER_CORE_FAMILY::LOOM_D);
    ASSERT_TRUE(bench.layer->LoadElementToWorkingTable(bench.block, SOURCE::STENCIL, 0, 0, 2, 1).Succeeded());
    EXPECT_EQ(PrintInstructions(bench.block), "COPY (16) " + r(bench.map.GetWorkingRegister(2, 1, 0)) + " = " +
                                                  r(bench.map.GetFile38Register(0, 0)) + "\nCOPY (16) g2 " +
                                                  r(bench.map.GetWorkingRegister(2, 1, 1)) + " = " +
                                                  r(bench.map.GetFile38Register(1, 0)) + "\n");
    EXPECT_NE(bench.map.GetFile38Register(0, 0), bench.map.GetFile38Register(1, 0));

    // A map switched to one instance copies that instance's register.
    SPixelBench single(32, RENDER_CORE_FAMILY::LOOM_D);
    single.map.SetOverrideFlag();
    single.map.SetOverrideInstance(1);
    ASSERT_TRUE(single.layer->LoadElementToWorkingTable(single.block, SOURCE::STENCIL, 0, 0, 2, 1).Succeeded());
    EXPECT_EQ(PrintInstructions(single.block),
              "COPY (16) " + r(single.map.GetWorkingRegister(2, 1, 0)) + " = " + r(single.map.GetFile38Register(1, 0)) + "\n");
    EXPECT_EQ(single.map.GetFile38Register(0, 0), single.map.GetFile38Register(1, 0));
}

TEST(PixelLoomC, TheSamplePositionIsLookedUpInTheStandardTableByCountAndIndex)
{
    SPixelBench bench(16, RENDER_CORE_FAMILY::LOOM_C);
    bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_POSITION, 0, SHADER_MASK::XY, SHADER_INTERPOLATION_MODE::CONSTANT);
    ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
    ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
    // Per axis: the table (r0 for x, r12 for y), the sample count (r2), the lane's sample index (r6), the byte offset
    // (count + index) * 2 of its signed word, 0 for one sample, then sixteenths into [0, 1).
    const auto axis = [](const char* table, uint32_t t, uint32_t first, uint32_t gap) {
        // The payload's sample-index register is numbered within the first axis; `gap` skips it.
        const auto r = [&](uint32_t offset) { return "r" + std::to_string(first + (offset > 6 ? offset - 1 + gap : offset)); };
        return std::string(table) + " (16) r" + std::to_string(t) + ":x2 =\n" + "SAMPLE_COUNT_RASTERIZER (16) " + r(0) +
               ":x8 r0 = r0\n" + "SPLIT (16) " + r(1) + ":x2 " + r(2) + ":x2 " + r(3) + ":x2 " + r(4) + ":x2 = " + r(0) +
               ":x8\n" + "SAMPLE_INDEX_FROM_PAYLOAD (16) " + r(5) + ":x2 = r7\n" + "ADD_I32 (16) " + r(7) + ":x2 = " + r(1) +
               ":x2 " + r(5) + ":x2\n" + "SHL (16) " + r(7) + ":x2 = " + r(7) + ":x2 #0x1\n" + "CMP_U32 (16) f" +
               std::to_string(first + 7 + gap) + " = " + r(1) + ":x2 #0x1\n" + "MOV (16) " + r(7) + ":x2 = #0 f" +
               std::to_string(first + 7 + gap) + "\n" + "ARRAY_READ (16) " + r(9) + ":x2 = " + r(7) + ":x2 r" +
               std::to_string(t) + ":x2\n" + "I16_TO_F32 (16) " + r(9) + ":x2 = " + r(9) + ":x2\n" + "MUL_F32 (16) " + r(9) +
               ":x2 = " + r(9) + ":x2 #0x3d800000\n" + "ADD_F32 (16) " + r(10) + ":x2 = " + r(9) + ":x2 #0x3f000000\n";
    };
    EXPECT_EQ(PrintInstructions(bench.block),
              axis("SAMPLE_POSITION_TABLE_X", 0, 1, 1) + axis("SAMPLE_POSITION_TABLE_Y", 12, 13, 0));
    EXPECT_EQ(bench.map.GetOutputRegister(0, 0, 0, 0), 11u);
    EXPECT_EQ(bench.map.GetOutputRegister(0, 1, 0, 0), 22u);
    EXPECT_EQ(PrintConditions(bench.block), "2 2 ") << "equal";
    // The read indexes the table (its array, two registers) by the offsets, whose register the move of 0 wrote.
    uint32_t offsets = REGISTER_UNASSIGNED;
    uint32_t reads = 0;
    for (const CIRInstruction& instruction : bench.block)
    {
        if (instruction.Opcode() == IR_OPCODE::MOV)
            offsets = instruction.Destination(0).Register();
        if (instruction.Opcode() != IR_OPCODE::ARRAY_READ)
            continue;
        ++reads;
        EXPECT_EQ(instruction.Source(0).Register(), offsets);
        EXPECT_EQ(instruction.Source(1).RegisterCount(), 2u);
    }
    EXPECT_EQ(reads, 2u);
}

// The same look-up at 8 lanes, where the rasterizer's answer takes four registers, and at 32, where each instance reads the
// one table with the sample indices of its own half.
TEST(PixelLoomC, TheSamplePositionOfEachInstanceIsLookedUpInTheOneTable)
{
    struct SCase
    {
        uint32_t width;
        const char* ir;
        /// The registers of x and y of each instance.
        std::vector<std::pair<uint32_t, uint32_t>> positions;
    };
    const SCase cases[] = {
        {8,
         "SAMPLE_POSITION_TABLE_X (8) r0:x2 =\n"
         "SAMPLE_COUNT_RASTERIZER (8) r1:x4 r0 = r0\n"
         "SPLIT (8) r2 r3 r4 r5 = r1:x4\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (8) r6 = r7\n"
         "ADD_I32 (8) r8 = r2 r6\n"
         "SHL (8) r8 = r8 #0x1\n"
         "CMP_U32 (8) f9 = r2 #0x1\n"
         "MOV (8) r8 = #0 f9\n"
         "ARRAY_READ (8) r10 = r8 r0:x2\n"
         "I16_TO_F32 (8) r10 = r10\n"
         "MUL_F32 (8) r10 = r10 #0x3d800000\n"
         "ADD_F32 (8) r11 = r10 #0x3f000000\n"
         "SAMPLE_POSITION_TABLE_Y (8) r12:x2 =\n"
         "SAMPLE_COUNT_RASTERIZER (8) r13:x4 r0 = r0\n"
         "SPLIT (8) r14 r15 r16 r17 = r13:x4\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (8) r18 = r7\n"
         "ADD_I32 (8) r19 = r14 r18\n"
         "SHL (8) r19 = r19 #0x1\n"
         "CMP_U32 (8) f20 = r14 #0x1\n"
         "MOV (8) r19 = #0 f20\n"
         "ARRAY_READ (8) r21 = r19 r12:x2\n"
         "I16_TO_F32 (8) r21 = r21\n"
         "MUL_F32 (8) r21 = r21 #0x3d800000\n"
         "ADD_F32 (8) r22 = r21 #0x3f000000\n",
         {{11, 22}}},
        {32,
         "SAMPLE_POSITION_TABLE_X (16) r0:x2 =\n"
         "SAMPLE_COUNT_RASTERIZER (16) r1:x8 r0 = r0\n"
         "SPLIT (16) r2:x2 r3:x2 r4:x2 r5:x2 = r1:x8\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (16) r6:x2 = r7\n"
         "ADD_I32 (16) r8:x2 = r2:x2 r6:x2\n"
         "SHL (16) r8:x2 = r8:x2 #0x1\n"
         "CMP_U32 (16) f9 = r2:x2 #0x1\n"
         "MOV (16) r8:x2 = #0 f9\n"
         "ARRAY_READ (16) r10:x2 = r8:x2 r0:x2\n"
         "I16_TO_F32 (16) r10:x2 = r10:x2\n"
         "MUL_F32 (16) r10:x2 = r10:x2 #0x3d800000\n"
         "ADD_F32 (16) r11:x2 = r10:x2 #0x3f000000\n"
         "SAMPLE_COUNT_RASTERIZER (16) g2 r12:x8 r0 = r0\n"
         "SPLIT (16) g2 r13:x2 r14:x2 r15:x2 r16:x2 = r12:x8\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (16) g2 r17:x2 = r18\n"
         "ADD_I32 (16) g2 r19:x2 = r13:x2 r17:x2\n"
         "SHL (16) g2 r19:x2 = r19:x2 #0x1\n"
         "CMP_U32 (16) g2 f20 = r13:x2 #0x1\n"
         "MOV (16) g2 r19:x2 = #0 f20\n"
         "ARRAY_READ (16) g2 r21:x2 = r19:x2 r0:x2\n"
         "I16_TO_F32 (16) g2 r21:x2 = r21:x2\n"
         "MUL_F32 (16) g2 r21:x2 = r21:x2 #0x3d800000\n"
         "ADD_F32 (16) g2 r22:x2 = r21:x2 #0x3f000000\n"
         "SAMPLE_POSITION_TABLE_Y (16) r23:x2 =\n"
         "SAMPLE_COUNT_RASTERIZER (16) r24:x8 r0 = r0\n"
         "SPLIT (16) r25:x2 r26:x2 r27:x2 r28:x2 = r24:x8\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (16) r29:x2 = r7\n"
         "ADD_I32 (16) r30:x2 = r25:x2 r29:x2\n"
         "SHL (16) r30:x2 = r30:x2 #0x1\n"
         "CMP_U32 (16) f31 = r25:x2 #0x1\n"
         "MOV (16) r30:x2 = #0 f31\n"
         "ARRAY_READ (16) r32:x2 = r30:x2 r23:x2\n"
         "I16_TO_F32 (16) r32:x2 = r32:x2\n"
         "MUL_F32 (16) r32:x2 = r32:x2 #0x3d800000\n"
         "ADD_F32 (16) r33:x2 = r32:x2 #0x3f000000\n"
         "SAMPLE_COUNT_RASTERIZER (16) g2 r34:x8 r0 = r0\n"
         "SPLIT (16) g2 r35:x2 r36:x2 r37:x2 r38:x2 = r34:x8\n"
         "SAMPLE_INDEX_FROM_PAYLOAD (16) g2 r39:x2 = r18\n"
         "ADD_I32 (16) g2 r40:x2 = r35:x2 r39:x2\n"
         "SHL (16) g2 r40:x2 = r40:x2 #0x1\n"
         "CMP_U32 (16) g2 f41 = r35:x2 #0x1\n"
         "MOV (16) g2 r40:x2 = #0 f41\n"
         "ARRAY_READ (16) g2 r42:x2 = r40:x2 r23:x2\n"
         "I16_TO_F32 (16) g2 r42:x2 = r42:x2\n"
         "MUL_F32 (16) g2 r42:x2 = r42:x2 #0x3d800000\n"
         "ADD_F32 (16) g2 r43:x2 = r42:x2 #0x3f000000\n",
         {{11, 33}, {22, 43}}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.width);
        SPixelBench bench(test.width, RENDER_CORE_FAMILY::LOOM_C);
        bench.shader->DeclareInput(0, SHADER_USAGE::SAMPLE_POSITION, 0, SHADER_MASK::XY, SHADER_INTERPOLATION_MODE::CONSTANT);
        ASSERT_TRUE(bench.shader->FinalizeDeclarations().Succeeded());
        ASSERT_TRUE(bench.layer->EmitProgramPrologue(bench.block).Succeeded());
        EXPECT_EQ(PrintInstructions(bench.block), test.ir);
        CSimdRegisterMapPixel& map = bench.map;
        const uint32_t indices[] = {7, 18};
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            EXPECT_EQ(map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::SAMPLE_INDICES, instance), indices[instance]);
            EXPECT_EQ(map.GetOutputRegister(0, 0, instance, 0), test.positions[instance].first);
            EXPECT_EQ(map.GetOutputRegister(0, 1, instance, 0), test.positions[instance].second);
        }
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
        bench.shader->MarkIndexedTemporaryArrayChannel(1, static_cast<uint32_t>(bench.map.GetSimdMode()), SHADER_CHANNEL::X);
        const uint32_t end = bench.map.GetTranslatedRegisterEnd();
        ASSERT_EQ(bench.layer->LayoutDeclaredArrays().word, g_cOk);
        EXPECT_EQ(bench.map.GetArrayElementCount(1), 3u);
        EXPECT_EQ(bench.map.GetArrayChannelMask(1), 1u);
        EXPECT_EQ(bench.map.GetArrayBaseRegister(1, 0, 0), end);
        // One block of three elements for each row of each instance.
        EXPECT_EQ(bench.map.GetTranslatedRegisterEnd(),
                  end + 3 * bench.map.GetRowCount() * bench.map.GetInstanceCount() * bench.map.GetInstanceCount());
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
    bench.shader->GetInputDeclarations()->SetIndexed(0, true);
    for (uint32_t output = 0; output < 3; ++output)
        bench.shader->DeclareOutput(output, SHADER_USAGE::PRIMARY_COLOR, output, SHADER_MASK::XYZW);
    bench.shader->GetOutputDeclarations()->SetIndexed(0, true);
    bench.shader->DeclareIndexedTemporaryArray(0, 3);
    bench.shader->AddIndexedTemporaryArrayMask(0, SHADER_MASK::X);
    ASSERT_EQ(bench.layer->LayoutDeclaredArrays().word, g_cOk);

    // A register takes four channels of two rows.
    const uint32_t inputArea = 2 * 4 * 2;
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
