// Every IL opcode through the SIMD translator of every family at widths 8, 16 and 32, as the compute stage hands it on, and
// through the pixel stage where the compute stage refuses it; and, from LoomC on, through the SIMD layers of the vertex,
// geometry and domain stages. An opcode is served, giving IR whose registers the map has numbered and which lowers to
// machine code of its generation (the newest core has none of its own), or it is refused with "failed" and a recorded
// reason. The tables below list what each family refuses, by the file whose check refuses it, what only the pixel stage
// serves, what is served without IR, what is refused only when predicated with a partial write and what is served with
// IR that does not lower alone, so that a change in what is served shows.
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "il/instruction_list.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "native/kernel/native_kernel.h"
#include "regalloc/simd_maps/simd_compute_register_map.h"
#include "regalloc/simd_maps/simd_domain_register_map.h"
#include "regalloc/simd_maps/simd_geometry_register_map.h"
#include "regalloc/simd_maps/simd_pixel_register_map.h"
#include "regalloc/simd_maps/simd_vertex_register_map.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/enumerator_names.h"
#include "tests/support/failed_check.h"
#include "tests/translate/census_instructions.h"
#include "tests/translate/vec4/vec4_lowering_bench.h"
#include "translate/stages/domain/domain_simd_translator.h"
#include "translate/stages/geometry/geometry_simd_translator.h"
#include "translate/stages/stage_translators.h"
#include "translate/stages/vertex/vertex_simd_translator.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

// Tells just whether the translator succeeded. Whether the IR of a served opcode is sound, empty
// or able to lower is reported apart from it in the run.
enum class OUTCOME
{
    SERVED,
    REFUSED,
};

// What one opcode gave on one stage. The texts are empty when there is nothing to report, so a
// test can compare them with an empty string and print them as the failure message.
struct SCensusRun
{
    // A run starts as refused, so that returning early, as when the stage has no translator,
    // cannot pass for a served opcode.
    OUTCOME outcome = OUTCOME::REFUSED;
    // Filled for a refusal: the description of the first check that failed, which the tests search
    // for the source file named in their tables.
    std::string reason;
    // Filled for a served opcode with an operand whose register lies outside the numbers that the
    // map gave out.
    std::string unsound;
    /// The first IR opcode that does not lower.
    std::string unlowered;
    // Looks at the block of the opcode itself. IR of the opener goes to a block of its own and
    // does not count.
    bool isEmpty = false;
};

/// Gives every register of the block a native one, from r12 on and four apart, and every flag a flag subregister in turn.
/// At sixteen lanes a flag takes a whole flag register, but one that the lanes from 16 on use takes its upper subregister,
/// which they name; a pair of flags that a 32-lane operand names takes both subregisters of one. Flags are reused past the
/// last, which the encoding doesn't mind.
void GiveNativeRegisters(CIRInstructionList& block, uint32_t width)
{
    using CFlags = std::vector<uint32_t>;
    // Visits the operands of an instruction that name flags: the destination slots past the
    // destination count and the source slots past the counted sources. The renaming at the end
    // splits the slots in the same way, and the two must agree, or a flag would be looked up as a
    // general register.
    const auto flagSlots = [](CIRInstruction& instruction, const auto& visit) {
        for (uint32_t slot = instruction.GetDestinationCount(); slot < instruction.GetDestinationSlotCount(); ++slot)
            visit(instruction.Destination(slot));
        for (uint32_t slot = instruction.GetCountedSourceCount(); slot < instruction.GetSourceSlotCount(); ++slot)
            visit(instruction.Source(slot));
    };
    // Flags named by an instruction with a channel group other than 0, that is, one working on the
    // upper lanes.
    std::set<uint32_t> upperFlags;
    // The lower number of each pair of flags that one operand names. The upper number is the one
    // after it.
    std::set<uint32_t> pairs;
    // The whole block is read before anything is renamed. A flag may first appear alone and be
    // named as half of a pair, or by the upper lanes, in a later instruction, and renaming
    // overwrites the numbers that this pass goes by.
    for (CIRInstruction& instruction : block)
    {
        flagSlots(instruction, [&](const SIROperand& flag) {
            if (instruction.ChannelGroup() != 0)
                upperFlags.insert(flag.Register());
            if (flag.IsPresent() && flag.RegisterCount() == 2)
                pairs.insert(flag.Register());
        });
    }
    // Counts the pairs placed so far. They take flag subregisters 0 and 1, then 2 and 3, then 0
    // and 1 again.
    uint32_t nextPair = 0;
    // At 16 lanes the lower lanes take subregisters 0 and 2 and the upper lanes 1 and 3. At 8
    // lanes there is no such split and each flag may take any of the four. A 32-lane program
    // arrives here with a width of 16, that of its instances.
    const CFlags lowerNative = width == 16 ? CFlags{0, 2} : CFlags{0, 1, 2, 3};
    const CFlags upperNative = width == 16 ? CFlags{1, 3} : lowerNative;
    // The two tables are separate because flags and general registers are numbered apart: flag 5
    // and register 5 are different things. Each remembers its first choice, so that later uses of
    // a number get the same native register.
    std::map<uint32_t, uint32_t> registers;
    std::map<uint32_t, uint32_t> flags;
    // The first register met becomes r12, the next r16, then r20. The gap of four leaves room for
    // operands that span several registers.
    uint32_t nextRegister = 12;
    // Replaces one operand's number with its native one and makes the choice when the number is
    // met for the first time. Each operand must pass through here once: a second pass would take
    // the native number for an IR number and rename it again.
    const auto rename = [&](SIROperand& operand, bool isFlag) {
        // These carry no register number, and looking one up would use up a native register for
        // nothing.
        if (operand.IsImmediate() || !operand.IsPresent())
            return;
        std::map<uint32_t, uint32_t>& table = isFlag ? flags : registers;
        auto found = table.find(operand.Register());
        const uint32_t number = operand.Register();
        // Either half of a pair may be met first, so the number is tried both as the lower and as
        // the upper one. Both halves are entered at once, which keeps them side by side. If flags
        // 10 and 11 are the first pair and 11 comes up first, 10 gets subregister 0 and 11 gets 1.
        if (found == table.end() && isFlag && (pairs.contains(number) || pairs.contains(number - 1)))
        {
            const uint32_t lower = pairs.contains(number) ? number : number - 1;
            const uint32_t native = 2 * (nextPair++ % 2);
            flags.emplace(lower, native);
            flags.emplace(lower + 1, native + 1);
            found = flags.find(number);
        }
        if (found == table.end())
        {
            const CFlags& native = upperFlags.contains(operand.Register()) ? upperNative : lowerNative;
            // The number of flags already placed picks the next entry of the list, the halves of
            // pairs included. At 16 lanes, lower flags without pairs get 0, 2, 0, 2 in turn. Two
            // flags in use at once may therefore share a subregister, which matters to what the
            // code computes but not to whether it can be encoded.
            const uint32_t given = isFlag ? native[flags.size() % native.size()] : nextRegister;
            if (!isFlag)
                nextRegister += 4;
            found = table.emplace(number, given).first;
        }
        operand.SetRegister(found->second);
    };
    // Destinations are named before sources, instruction by instruction, so the numbers depend on
    // the block alone and a run can be repeated with the same result.
    for (CIRInstruction& instruction : block)
    {
        for (uint32_t slot = 0; slot < instruction.GetDestinationSlotCount(); ++slot)
            rename(instruction.Destination(slot), slot >= instruction.GetDestinationCount());
        for (uint32_t slot = 0; slot < instruction.GetSourceSlotCount(); ++slot)
            rename(instruction.Source(slot), slot >= instruction.GetCountedSourceCount());
    }
}

/// The IR that the optimizer expands or removes before lowering.
bool IsExpandedBeforeLowering(IR_OPCODE opcode)
{
    using enum IR_OPCODE;
    // Each entry is a first and a last opcode, both included, and a lone opcode is written as a
    // range from itself to itself. The test goes by the values of the enumerators, so an opcode
    // added between two ends is covered without a change here.
    const std::pair<IR_OPCODE, IR_OPCODE> ranges[] = {
        {VEC4_LOAD_TEXEL_MERGED, VEC4_LOAD_TEXEL_MERGED},
        {VEC4_DIV_F64, VEC4_RCP_F64},
        {DIV_F64, RCP_F64},
        {DIV_IEEE_F32, DIV_IEEE_F32},
        {COMPUTE_RESOURCE_SIZE, COMPUTE_ATOMIC_CMP_EXCHANGE},
        {COMPUTE_LOAD_ADDR64, COMPUTE_STORE_ADDR64},
        {COMPUTE_LOAD_INDEXED_ADDR32, COMPUTE_STORE_INDEXED_ADDR32},
        {COMPUTE_LOAD_INDEXED_ADDR64, COMPUTE_STORE_INDEXED_ADDR64},
        {PHI, PHI_FLAG},
    };
    return std::ranges::any_of(ranges, [&](const auto& range) { return opcode >= range.first && opcode <= range.second; });
}

/// The registers of the payload, below the map's own.
constexpr uint32_t g_cFixedRegisters = 64;

/// A stage (compute, pixel, vertex, geometry or domain) of one family at one width, with the census's declarations, and its SIMD
/// translator.
struct SStageCensus
{
    // Builds everything that one translation needs. A 32-lane program becomes two instances, and
    // `width` then holds the 16 lanes of one of them, so code that needs the program's width
    // cannot take it from that member. The members are initialized in the order of their
    // declaration, which puts the target and the binding information before the kernel that is
    // made from them.
    SStageCensus(RENDER_CORE_FAMILY family, uint32_t programWidth, SHADER_TYPE stage = SHADER_TYPE::COMPUTE)
        : target(family), instances(programWidth == 32 ? 2 : 1), rows(programWidth == 8 ? 1 : 2),
          width(programWidth == 32 ? 16 : programWidth), bindingInfo(SStageBindingInfo::FromStageLayout(MakeStageLayout())),
          kernel(target, &bindingInfo)
    {
        // The pool has to be ready before the stage is made, as the register map is given it for
        // its declarations.
        EXPECT_TRUE(pool.Initialize());
        if (stage == SHADER_TYPE::COMPUTE)
            MakeCompute();
        else if (stage == SHADER_TYPE::PIXEL)
            MakePixel();
        else if (stage == SHADER_TYPE::VERTEX)
            MakeVertex();
        else if (stage == SHADER_TYPE::GEOMETRY)
            MakeGeometry();
        else
            MakeDomain();
    }

    void MakeCompute()
    {
        // The other stages are made in the same order: declare, finalize, set up the map, then
        // create the translator, which takes both the shader and the map. The result of that last
        // step goes to `status` and is reported when an opcode is translated.
        CRefPtr<CComputeShader> compute = MakeTestShader<CComputeShader>(target);
        compute->DeclareThreadGroupSize(64, 1, 1);
        compute->DeclareTGSMRaw(0, 256, 4);
        TARN::Test::DeclareCensusBindings(*compute);
        EXPECT_TRUE(compute->FinalizeDeclarations().Succeeded());
        auto computeMap = MakeRef<CSimdRegisterMapCompute>(instances, rows, 8, 8, 2, 4,
                                                           std::array<uint32_t, CSimdRegisterMapCompute::SLOT_TABLE_PAIRS>{});
        // The member holds the map by its base type, which is all that translating needs. The
        // local keeps the exact type that the creating function asks for.
        map = computeMap;
        EXPECT_TRUE(map->Initialize().Succeeded());
        map->SetDeclarationContext(pool, declarations);
        // Registers below the base are the payload's fixed registers.
        map->SetBase(g_cFixedRegisters);
        CRefPtr<CComputeShaderTranslator> made;
        status = CreateComputeShaderTranslator(made, target.GetWorkarounds(), target.GetPlatform(), width, *compute, 0,
                                               *computeMap, kernel);
        layer = made;
        // Keeps the shader alive for as long as the layer, which was created from a reference to
        // it.
        shader = compute;
    }

    void MakePixel()
    {
        // Differs from the compute stage in its colour output and in needing neither a thread
        // group nor shared memory. Opcodes that depend on the bindings find the same census
        // declarations on both, so a different outcome comes from the stage.
        CRefPtr<CPixelShader> pixel = MakeTestShader<CPixelShader>(target);
        pixel->DeclareOutput(0, SHADER_USAGE::PRIMARY_COLOR, 0, SHADER_MASK::XYZW);
        TARN::Test::DeclareCensusBindings(*pixel);
        EXPECT_TRUE(pixel->FinalizeDeclarations().Succeeded());
        auto pixelMap = MakeRef<CSimdRegisterMapPixel>(instances, rows, 8, 8, 8, 4);
        map = pixelMap;
        EXPECT_TRUE(map->Initialize().Succeeded());
        map->SetDeclarationContext(pool, declarations);
        map->SetBase(g_cFixedRegisters);
        status = CreatePixelShaderTranslator(layer, target.GetWorkarounds(), target.GetPlatform(), width, *pixel, pixelState,
                                             *pixelMap);
        shader = pixel;
    }

    /// From LoomC on: one vertex a lane.
    void MakeVertex()
    {
        // The map is made for eight lanes whatever width the constructor was given, so this stage
        // and the two below have to be asked for at width 8, as their test does.
        CRefPtr<CVertexShader> vertex = MakeTestShader<CVertexShader>(target);
        TARN::Test::DeclareCensusBindings(*vertex);
        vertex->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        vertex->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        EXPECT_TRUE(vertex->FinalizeDeclarations().Succeeded());
        auto vertexMap = MakeRef<CSimdRegisterMapVertex>(8, 8, 8, 1);
        map = vertexMap;
        EXPECT_TRUE(map->Initialize().Succeeded());
        map->SetDeclarationContext(pool, declarations);
        map->SetBase(g_cFixedRegisters);
        CRefPtr<CVertexShaderSimdTranslator> made;
        status = CreateVertexShaderSimdTranslator(made, target.GetWorkarounds(), target.GetPlatform(), *vertex,
                                                  target.GetCapabilities(), vertexKey, *vertexMap, 0);
        layer = made;
        shader = vertex;
    }

    /// From LoomC on: triangles in, strips of at most four vertices out.
    void MakeGeometry()
    {
        // The input primitive, the output topology and the vertex limit are declared before
        // finalizing, because emits and cuts are translated on this stage and need a complete
        // geometry shader around them.
        CRefPtr<CGeometryShader> geometry = MakeTestShader<CGeometryShader>(target);
        TARN::Test::DeclareCensusBindings(*geometry);
        geometry->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        geometry->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        geometry->DeclareMaxOutputVertexCount(4);
        geometry->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        EXPECT_TRUE(geometry->FinalizeDeclarations().Succeeded());
        auto geometryMap = MakeRef<CSimdRegisterMapGeometry>(8, 8, 3, 8, 1, 0);
        map = geometryMap;
        EXPECT_TRUE(map->Initialize().Succeeded());
        map->SetDeclarationContext(pool, declarations);
        map->SetBase(g_cFixedRegisters);
        CRefPtr<CGeometryShaderSimdTranslator> made;
        // The two counts repeat what was declared above: three vertices for a triangle and four
        // for the output limit. Change them together.
        status = CreateGeometryShaderSimdTranslator(made, target.GetWorkarounds(), target.GetPlatform(), *geometry,
                                                    target.GetCapabilities().maxUserClipPlanes, geometryKey, *geometryMap,
                                                    {.inputVertexCount = 3, .emitCount = 4});
        layer = made;
        shader = geometry;
    }

    /// From LoomC on: a triangle patch of three control points.
    void MakeDomain()
    {
        // The layer is held here by the type for LoomC, and the test asks for this stage on LoomC,
        // LoomD and the newest core.
        CRefPtr<CDomainShader> domain = MakeTestShader<CDomainShader>(target);
        TARN::Test::DeclareCensusBindings(*domain);
        domain->DeclareInputControlPointCount(3);
        domain->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        EXPECT_TRUE(domain->FinalizeDeclarations().Succeeded());
        auto domainMap = MakeRef<CSimdRegisterMapDomain>(8, 64, 8, 1, 8);
        map = domainMap;
        EXPECT_TRUE(map->Initialize().Succeeded());
        map->SetDeclarationContext(pool, declarations);
        map->SetBase(g_cFixedRegisters);
        CRefPtr<CDomainShaderSimdTranslatorLoomC> made;
        status = CreateDomainShaderSimdTranslator(made, target.GetWorkarounds(), target.GetPlatform(), target.GetCapabilities(),
                                                  domainKey, *domainMap, *domain, 0);
        layer = made;
        shader = domain;
    }

    /// The opcode through the stage layer; IR is checked and lowered on the way.
    SCensusRun Translate(IL_OPCODE opcode, bool isPredicated = false)
    {
        // Puts one opcode through the stage in up to four steps: translate it, check that its
        // registers are numbered, give them native numbers and lower the result. A refusal ends
        // after the first step with a reason. A census object is meant for one call: the tests
        // make a new one for each opcode, so that nothing left in the map or the layer by one
        // opcode can change the outcome of another.
        SCensusRun run;
        // The failure is recorded here, and the caller then sees a refusal without a reason.
        if (!status.Succeeded())
        {
            ADD_FAILURE() << "no stage layer";
            return run;
        }
        CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(SHADER_VERSION_TYPE::VERSION_5);
        const IL_OPCODE opener = TARN::Test::OpenerOf(opcode);
        // Two instructions are added in every case, so the opcode is at index 1 whether or not it
        // needs an opener. Without one, index 0 holds NONE and is not translated.
        for (const IL_OPCODE each : {opener, opcode})
        {
            CShaderInstruction* il = nullptr;
            EXPECT_TRUE(list->NewInstruction(il).Succeeded());
            // The predicate is put on the opcode under test alone. A predicated opener could be
            // refused itself and hide what the opcode does.
            TARN::Test::FillCensusInstruction(*il, each, isPredicated && each == opcode);
        }
        // The opener only sets the scene; its IR is not the opcode's. Where it is refused, so is the opcode.
        CIRInstructionList openerBlock{pool};
        // The opcode has a block of its own, so that emptiness, numbering and lowering are judged
        // on its IR alone.
        CIRInstructionList block{pool};
        // The record keeps the first failed check. Without clearing it, a refusal would be
        // explained by a check that failed for an earlier opcode.
        ClearFailedCheck();
        ErrorCode translated = opener == IL_OPCODE::NONE ? ErrorCode::Ok() : layer->TranslateInstruction(0, *list, openerBlock);
        // A refused opener leaves `translated` failed, and the opcode then counts as refused for
        // the opener's reason.
        if (translated.Succeeded())
            translated = layer->TranslateInstruction(1, *list, block);
        if (!translated.Succeeded())
        {
            // A refusal has to be the plain failure code. Any other error word fails the test even
            // if the opcode is listed as refused.
            EXPECT_EQ(translated.word, ErrorCode::ERROR_FLAG);
            const SFailedCheck check = GetFirstFailedCheck();
            // Where failed checks are not recorded there is no file to look at, so the tests judge
            // just the outcome there.
            if constexpr (g_cRecordsFailedChecks)
            {
                EXPECT_NE(check.file, nullptr) << "refused without a reason";
            }
            run.reason = TARN::Test::DescribeFailedCheck(check);
            return run;
        }
        run.outcome = OUTCOME::SERVED;
        run.isEmpty = block.IsEmpty();
        // Has to come before the renaming below, which replaces the map's numbers with native ones
        // that this check could not judge.
        run.unsound = TARN::Test::FindUnnumberedOperand(block, map->GetTranslatedRegisterEnd());
        // The newest core has no machine code of its own; two instances would want the allocator's flags, which the
        // bench's one-to-one naming cannot give.
        if (target.GetPlatform().renderCoreFamily == NEWEST)
            return run;
        // Changes the block in place. From here on its register numbers mean nothing to the map.
        GiveNativeRegisters(block, width);
        CIRBench lowering(target.GetPlatform().renderCoreFamily);
        lowering.kernelKind = BENCH_KERNEL::COMPUTE;
        // The block is lowered as a whole first, and a listing that contains the word "status" is
        // taken as a failure. The slower search for the instruction to blame then runs just for
        // those.
        const std::string listing = TARN::Test::LowerVec4Block(block, lowering);
        if (listing.find("status") != std::string::npos)
        {
            // Which instruction fails: the kinds that the optimizer expands before lowering are not a fault here.
            lowering.NewKernel();
            ClearFailedCheck();
            for (const CIRInstruction& instruction : *lowering.block)
            {
                // Passes over what emits and what the optimizer would have replaced. If nothing
                // else fails, `unlowered` stays empty and the opcode counts as lowering, although
                // the whole block did not.
                if (instruction.EmitNative(*lowering.kernel).Succeeded() || IsExpandedBeforeLowering(instruction.Opcode()))
                    continue;
                // Built once and shared by all runs, as thousands of opcodes come through here.
                // The opcode's value is the index, so the names have to be in the order of the
                // enumerators.
                static const std::vector<std::string> names = TARN::Test::NamesUpTo<IR_OPCODE::NONE>();
                run.unlowered = names[static_cast<uint32_t>(instruction.Opcode())] + " " +
                                TARN::Test::DescribeFailedCheck(GetFirstFailedCheck());
                // The first failure is enough: later instructions would be emitted into a kernel
                // that has already gone wrong.
                break;
            }
        }
        return run;
    }

    // Stays the first member, since the kernel's construction reads it.
    CTestTarget target;
    uint32_t instances;
    uint32_t rows;
    uint32_t width;
    SStageBindingInfo bindingInfo;
    CNativeKernel kernel;
    // The pool and the declarations come before the shader, the map and the layer, and so are
    // destroyed after them. The map was given both and must not outlive them.
    CObjectPool pool;
    CDeclarationList declarations;
    // The pixel state and the stage keys are left at their zero values, so the census shows what
    // is served for a plain shader with no state that asks for extra code.
    SPixelShaderInputState pixelState{};
    SVertexShaderKey vertexKey{};
    SGeometryShaderKey geometryKey{};
    SDomainShaderKey domainKey{};
    CRefPtr<CShader> shader;
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<CInstructionTranslator> layer;
    // Starts as failed, so that a stage whose translator was not created is reported instead of
    // being used through an empty layer.
    ErrorCode status = ErrorCode::Failed();
};

/// The widths of a table row, as bits.
enum CENSUS_WIDTHS : uint32_t
{
    // Each width has a bit of its own so that a row can name several: W8 | W32 is 5 and leaves out
    // 16.
    W8 = 1,
    W16 = 2,
    W32 = 4,
    ALL_WIDTHS = W8 | W16 | W32,
};

/// Opcodes that the families (A to D, N for the newest core) refuse, or serve with a fault still open, at the widths.
struct SCensusRow
{
    // One letter for each family, in any order: "CDN" holds for LoomC, LoomD and the newest core.
    const char* families;
    uint32_t widths;
    /// For a refusal the source file of the check that refuses.
    const char* reason;
    // Names parted by spaces. A long list is written as several literals that the compiler joins,
    // so each literal but the last must end in a space, or the names on either side of the break
    // become one.
    const char* opcodes;
};

// clang-format off
/// What the compute stage refuses, by the file whose check refuses it. In the census's lone instructions the interface call
/// finds no declared interface and the indexed-array opcodes name no declared array; the rest is refused for the family,
/// the width or the stage. The jumps of the early generations are not translated at all; the newest core
/// lacks the IR kinds that its factory does not make.
constexpr SCensusRow g_cRefusals[] = {
    {"ABCDN", W32, "bit_field_handlers.cpp", "LANE_SHUFFLE LANE_SHUFFLE_DOWN"},
    {"CDN", ALL_WIDTHS, "compute_address_queries.cpp", "ADDRESS_OF IS_GLOBAL_PTR IS_SHARED_PTR IS_PRIVATE_PTR"},
    {"N", ALL_WIDTHS, "compute_surface_checks.cpp",
     "SURFACE_PAIR_CHECK_WIDE_X8 SURFACE_PAIR_CHECK_WIDE_X4 SURFACE_PAIR_CHECK_X8 SURFACE_PAIR_CHECK_X4"},
    {"CDN", W8|W32, "compute_surface_operations.cpp",
     "PARAM_SET_TABLE PARAM_SET_FLAG_C PARAM_SET_FLAG_D PARAM_SET_FLAG_E PARAM_SET_FLAG_F RESULT_LANE_QWORDS "
     "RESULT_LANE_WORDS RESULT_WORD_C RESULT_BITS_LOW RESULT_BYTE_A RESULT_BYTE_B RESULT_TOP_BIT PARAM_INIT_WITH_MODES "
     "PARAM_SET_WINDOW PARAM_SET_DUAL_WINDOW SURFACE_MSG_PAIR SURFACE_MSG_TRIPLE SURFACE_MSG_PAIR_LONG_OUT "
     "SURFACE_MSG_TRIPLE_LONG_OUT SURFACE_MSG_PAIR_LONG_IN SURFACE_MSG_TRIPLE_LONG_IN SURFACE_MSG_PAIR_LONG_IN_OUT "
     "SURFACE_MSG_TRIPLE_LONG_IN_OUT HALF_SHIFT_ONE HALF_SHIFT_TWO RESULT_SELECT_DWORDS RESULT_SELECT_WORDS "
     "PARAM_SET_FLAG_A PARAM_SET_FLAG_AND_VALUE RESULT_SELECT_NIBBLE RESULT_DWORD_A RESULT_WORD_A PARAM_INIT_VECTORS "
     "PARAM_INIT_VECTORS_EXTRA PARAM_SET_FLAG_B SURFACE_MSG_B_PAIR SURFACE_MSG_B_TRIPLE PARAM_INIT PARAM_PACK_BYTES "
     "PARAM_PACK_VECTORS PARAM_SET_QWORD SURFACE_MSG_C_SINGLE SURFACE_MSG_C_PAIR SURFACE_MSG_C_TRIPLE RESULT_BITS_HIGH "
     "RESULT_WORD_B RESULT_QWORD_A RESULT_DWORD_B RESULT_QWORD_B"},
    {"A", W16|W32, "compute_surface_pairs.cpp",
     "SURFACE_PAIR_QUERY_X8 SURFACE_PAIR_QUERY_X4 SURFACE_PAIR_CHECK_WIDE_X8 SURFACE_PAIR_CHECK_WIDE_X4 "
     "SURFACE_PAIR_CHECK_X8 SURFACE_PAIR_CHECK_X4"},
    {"N", W8, "compute_surface_pairs.cpp", "SURFACE_PAIR_QUERY"},
    {"ABCDN", W16, "compute_surface_pairs.cpp", "SURFACE_PAIR_QUERY"},
    {"ABCDN", W32, "compute_surface_pairs.cpp", "SURFACE_PAIR_QUERY"},
    {"N", ALL_WIDTHS, "compute_surface_queries.cpp", "SURFACE_PAIR_QUERY_X8 SURFACE_PAIR_QUERY_X4"},
    {"N", W8|W16, "factory.h", "LANE_SHUFFLE_DOWN"},
    {"N", ALL_WIDTHS, "factory.h",
     "BUILD_VECTOR DOT2_F32 DOT3_F32 DOT4_F32 DOT_HOMOGENEOUS_F32 DIV_IEEE_F32 SQRT_IEEE_F32 F32_TO_F16_RTZ "
     "F32_TO_F16_RTP F32_TO_F16_RTN MOV_RTZ_F16 MOV_RTE_F16 MOV_RTP_F16 MOV_RTN_F16 BITCAST_I32 BITCAST_U32 "
     "BITCAST_F32 GOTO_IF SWITCH CASE DEFAULT END_SWITCH COUNTED_LOOP END_COUNTED_LOOP CALL_INTERFACE LOAD_TEXEL "
     "SAMPLE SAMPLE_CLAMP SAMPLE_BIAS SAMPLE_BIAS_CLAMP SAMPLE_GRAD SAMPLE_GRAD_CLAMP SAMPLE_LOD SAMPLE_PROJ "
     "SAMPLE_CMP SAMPLE_CMP_CLAMP SAMPLE_CMP_LOD_ZERO SAMPLE_CMP_BIAS SAMPLE_CMP_LOD SAMPLE_PROJ_CMP SAMPLE_PROJ_BIAS "
     "SAMPLE_PROJ_LOD SAMPLE_PROJ_CMP_BIAS SAMPLE_PROJ_CMP_LOD SAMPLE_EXTRA_RESPONSE RESOURCE_SIZE_F32 "
     "RESOURCE_SIZE_U32 RESOURCE_SIZE_RCP_F32 SAMPLE_COUNT_F32 SAMPLE_COUNT_U32 SAMPLE_POSITION LOAD_TEXEL_MS GATHER4 "
     "QUERY_LOD BUFFER_SIZE SAMPLE_GRAD_CMP GATHER4_CMP GATHER4_OFFSET GATHER4_OFFSET_CMP LOAD_TYPED_VIA_SAMPLER "
     "RESOURCE_SIZE_MS_U32 LOAD_TYPED_MS STORE_TYPED_MS ATOMIC_AND_RETURN_MS ATOMIC_OR_RETURN_MS ATOMIC_XOR_RETURN_MS "
     "ATOMIC_CMP_EXCHANGE_RETURN_MS ATOMIC_ADD_RETURN_MS ATOMIC_MAX_RETURN_MS_I32 ATOMIC_MIN_RETURN_MS_I32 "
     "ATOMIC_MAX_RETURN_MS_U32 ATOMIC_MIN_RETURN_MS_U32 ATOMIC_EXCHANGE_RETURN_MS LANE_WINDOW CMP_NULL_PTR ADD_PTR "
     "PACK_U8 PACK_U16 UNPACK_U8 UNPACK_U16 LANE_ID LANE_BALLOT LOAD_BLOCK_IMAGE_X4 LOAD_BLOCK_IMAGE_X8 "
     "LOAD_BLOCK_BUFFER_X4 LOAD_BLOCK_BUFFER_X8 STORE_BLOCK_IMAGE_X4 STORE_BLOCK_IMAGE_X8 STORE_BLOCK_BUFFER_X4 "
     "STORE_BLOCK_BUFFER_X8 LOAD_BLOCK_RECT_X4 LOAD_BLOCK_RECT_X8 LOAD_BLOCK_RECT_X16 STORE_BLOCK_RECT_X4 "
     "STORE_BLOCK_RECT_X8 STORE_BLOCK_RECT_X16 SAMPLER_FUNC_A_TO_MEMORY SAMPLER_FUNC_A_ROW SAMPLER_FUNC_A_BLOCK "
     "SAMPLER_FUNC_C_TO_MEMORY SAMPLER_FUNC_C_LOW_ROW SAMPLER_FUNC_C_LOW_BLOCK SAMPLER_FUNC_C_HIGH_ROW "
     "SAMPLER_FUNC_C_HIGH_BLOCK SAMPLER_FUNC_E SAMPLER_FUNC_D SAMPLER_FUNC_B SAMPLER_FUNC_G SAMPLER_FUNC_F "
     "SAMPLER_FUNC_F_ALT ACTIVE_LANE_MASK RGB_TO_YCBCR YCBCR_TO_RGB"},
    {"N", W16, "factory.h",
     "PARAM_SET_TABLE PARAM_SET_FLAG_C PARAM_SET_FLAG_D PARAM_SET_FLAG_E PARAM_SET_FLAG_F PARAM_SET_WINDOW "
     "PARAM_SET_DUAL_WINDOW SURFACE_MSG_PAIR SURFACE_MSG_TRIPLE SURFACE_MSG_PAIR_LONG_OUT SURFACE_MSG_TRIPLE_LONG_OUT "
     "SURFACE_MSG_PAIR_LONG_IN SURFACE_MSG_TRIPLE_LONG_IN SURFACE_MSG_PAIR_LONG_IN_OUT SURFACE_MSG_TRIPLE_LONG_IN_OUT "
     "PARAM_SET_FLAG_A PARAM_SET_FLAG_AND_VALUE PARAM_SET_FLAG_B SURFACE_MSG_B_PAIR SURFACE_MSG_B_TRIPLE "
     "PARAM_PACK_BYTES PARAM_PACK_VECTORS PARAM_SET_QWORD SURFACE_MSG_C_SINGLE SURFACE_MSG_C_PAIR SURFACE_MSG_C_TRIPLE"},
    {"ABCDN", ALL_WIDTHS, "indexed_array_handlers.cpp", "LOAD_TEMP_ARRAY STORE_TEMP_ARRAY"},
    {"ABCD", ALL_WIDTHS, "interface_calls_loom_a.cpp", "CALL_INTERFACE"},
    {"ABCN", ALL_WIDTHS, "memory_write_instruction.cpp", "ATOMIC_MAX_F32 ATOMIC_MIN_F32 ATOMIC_CMP_STORE_F32"},
    {"ABCDN", ALL_WIDTHS, "simd_dispatch_loom_a.cpp", "RETURN_BODY_IF"},
    {"AB", ALL_WIDTHS, "simd_translator.cpp",
     "DIV_IEEE_F32 SQRT_IEEE_F32 SQRT_F64 GOTO GOTO_IF JOIN PARAM_SET_TABLE PARAM_SET_FLAG_C PARAM_SET_FLAG_D "
     "PARAM_SET_FLAG_E PARAM_SET_FLAG_F RESULT_LANE_QWORDS RESULT_LANE_WORDS RESULT_WORD_C RESULT_BITS_LOW "
     "RESULT_BYTE_A RESULT_BYTE_B RESULT_TOP_BIT PARAM_INIT_WITH_MODES PARAM_SET_WINDOW PARAM_SET_DUAL_WINDOW "
     "SURFACE_MSG_PAIR SURFACE_MSG_TRIPLE SURFACE_MSG_PAIR_LONG_OUT SURFACE_MSG_TRIPLE_LONG_OUT "
     "SURFACE_MSG_PAIR_LONG_IN SURFACE_MSG_TRIPLE_LONG_IN SURFACE_MSG_PAIR_LONG_IN_OUT SURFACE_MSG_TRIPLE_LONG_IN_OUT "
     "HALF_SHIFT_ONE HALF_SHIFT_TWO RESULT_SELECT_DWORDS RESULT_SELECT_WORDS PARAM_SET_FLAG_A PARAM_SET_FLAG_AND_VALUE "
     "RESULT_SELECT_NIBBLE RESULT_DWORD_A RESULT_WORD_A PARAM_INIT_VECTORS PARAM_INIT_VECTORS_EXTRA PARAM_SET_FLAG_B "
     "SURFACE_MSG_B_PAIR SURFACE_MSG_B_TRIPLE PARAM_INIT PARAM_PACK_BYTES PARAM_PACK_VECTORS PARAM_SET_QWORD "
     "SURFACE_MSG_C_SINGLE SURFACE_MSG_C_PAIR SURFACE_MSG_C_TRIPLE RESULT_BITS_HIGH RESULT_WORD_B RESULT_QWORD_A "
     "RESULT_DWORD_B RESULT_QWORD_B MOV_I64 SELECT_I64 MAX_I64 MIN_I64 ADD_U64 MAX_U64 MIN_U64 AND_I64 NOT_I64 OR_I64 "
     "ASR_I64 SHL_I64 SHR_I64 XOR_I64 I32_TO_I64 U32_TO_I64 I16_TO_I64 U16_TO_I64 I8_TO_I64 U8_TO_I64 I32_TO_U64 "
     "U32_TO_U64 I16_TO_U64 U16_TO_U64 I8_TO_U64 U8_TO_U64 I64_TO_I32 I64_TO_U32 I64_TO_I16 I64_TO_U16 I64_TO_I8 "
     "I64_TO_U8 U64_TO_I32 U64_TO_U32 U64_TO_I16 U64_TO_U16 U64_TO_I8 U64_TO_U8 U64_TO_I64 I64_TO_U64 F32_TO_I64 "
     "F32_TO_U64 I64_TO_F32 U64_TO_F32 F64_TO_I64 F64_TO_U64 I64_TO_F64 U64_TO_F64 ADD_F16X2 MUL_F16X2 MAD_F16X2 "
     "CMP_F16X2 SAMPLER_FUNC_A_TO_MEMORY SAMPLER_FUNC_A_ROW SAMPLER_FUNC_A_BLOCK SAMPLER_FUNC_C_TO_MEMORY "
     "SAMPLER_FUNC_C_LOW_ROW SAMPLER_FUNC_C_LOW_BLOCK SAMPLER_FUNC_C_HIGH_ROW SAMPLER_FUNC_C_HIGH_BLOCK SAMPLER_FUNC_E "
     "SAMPLER_FUNC_D SAMPLER_FUNC_B SAMPLER_FUNC_G SAMPLER_FUNC_F SAMPLER_FUNC_F_ALT IS_GLOBAL_PTR IS_SHARED_PTR "
     "IS_PRIVATE_PTR"},
    {"ABCD", ALL_WIDTHS, "simd_translator.cpp", "CASE END_SWITCH"},
    {"ABCDN", ALL_WIDTHS, "simd_translator.cpp",
     "MUL_MATRIX_3X2_F32 MUL_MATRIX_3X3_F32 MUL_MATRIX_3X4_F32 MUL_MATRIX_4X3_F32 MUL_MATRIX_4X4_F32 CLAMP_F64 "
     "FRACT_F64 RSQ_F64 ROUND_EVEN_F64 FLOOR_F64 CEIL_F64 TRUNC_F64 RESERVED_75 RESERVED_76 SIGN_F64 "
     "COUNT_LEADING_ZEROS_U16 COUNT_LEADING_ZEROS_U8 COUNT_TRAILING_ZEROS_U16 COUNT_TRAILING_ZEROS_U8 COUNT_BITS_U8 "
     "COUNT_BITS_U16 ADD_I8 DIVREM_I8 MAD_I8 MAX_I8 MIN_I8 MUL_I8 NEG_I8 ADD_U8 SUB_U8 DIVREM_U8 MAD_U8 MAX_U8 MIN_U8 "
     "MUL_U8 ADD_I16 DIVREM_I16 MAD_I16 MAX_I16 MIN_I16 MUL_I16 NEG_I16 ADD_U16 SUB_U16 DIVREM_U16 MAD_U16 MAX_U16 "
     "MIN_U16 MUL_U16 F32_TO_I16 F32_TO_U16 F32_TO_U8 I32_TO_I16 I32_TO_U16 I32_TO_I8 I32_TO_U8 U32_TO_I16 U32_TO_U16 "
     "U32_TO_I8 U32_TO_U8 I16_TO_F32 I16_TO_I32 I16_TO_U32 I16_TO_U16 I16_TO_I8 I16_TO_U8 U16_TO_F32 U16_TO_I32 "
     "U16_TO_U32 U16_TO_I16 U16_TO_I8 U16_TO_U8 I8_TO_F32 I8_TO_I32 I8_TO_U32 I8_TO_I16 I8_TO_U16 I8_TO_U8 U8_TO_F32 "
     "U8_TO_I32 U8_TO_U32 U8_TO_I16 U8_TO_U16 U8_TO_I8 CMP_I16 CMP_I8 CMP_U16 CMP_U8 CALL_IF CUT CUT_STREAM EMIT "
     "EMIT_STREAM EMIT_THEN_CUT EMIT_THEN_CUT_STREAM RESERVED_405 RESERVED_423 RESERVED_424 RESERVED_426 RESERVED_427 "
     "PRINTF LANE_SHUFFLE_U16 LANE_SHUFFLE_DOWN_U16 LANE_SHUFFLE_U8 LANE_SHUFFLE_DOWN_U8 LOAD_BLOCK_IMAGE_X4_U16 "
     "LOAD_BLOCK_IMAGE_X8_U16 LOAD_BLOCK_BUFFER_X4_U16 LOAD_BLOCK_BUFFER_X8_U16 STORE_BLOCK_IMAGE_X4_U16 "
     "STORE_BLOCK_IMAGE_X8_U16 STORE_BLOCK_BUFFER_X4_U16 STORE_BLOCK_BUFFER_X8_U16 LOAD_BLOCK_RECT_X4_U8 "
     "LOAD_BLOCK_RECT_X8_U8 LOAD_BLOCK_RECT_X16_U8 LOAD_BLOCK_RECT_X4_U16 LOAD_BLOCK_RECT_X8_U16 "
     "LOAD_BLOCK_RECT_X16_U16 STORE_BLOCK_RECT_X4_U8 STORE_BLOCK_RECT_X8_U8 STORE_BLOCK_RECT_X16_U8 "
     "STORE_BLOCK_RECT_X4_U16 STORE_BLOCK_RECT_X8_U16 STORE_BLOCK_RECT_X16_U16"},
    {"ABCN", ALL_WIDTHS, "simd_translator.cpp",
     "LOAD_TEXEL_MS_LOD STORE_INDEXED_U8 STORE_INDEXED_U16 STORE_INDEXED LOAD_INDEXED_U8 LOAD_INDEXED_U16 LOAD_INDEXED "
     "ATOMIC_MIN_PTR_F32 ATOMIC_MAX_PTR_F32 ATOMIC_CMP_EXCHANGE_PTR_F32 CHECK_ACCESS_MAPPED"},
    // Only LoomD reads the render targets; before it the pixel stage refuses the reads too.
    {"ABCN", ALL_WIDTHS, "simd_translator.cpp", "LOAD_RENDER_TARGET LOAD_RENDER_TARGET_MS"},
    {"N", ALL_WIDTHS, "simd_translator.cpp", "EVAL_AT_SAMPLE"},
    {"ABCDN", ALL_WIDTHS, "structured_flow_loom_a.cpp", "RETURN_IF"},
    // Before LoomD no stage votes over a thread group; the pixel stage refuses the vote as the other SIMD stages do.
    {"ABCN", ALL_WIDTHS, "compute_barrier.cpp", "SYNC_VOTE"},
};

/// What the compute stage refuses and the pixel stage serves.
constexpr SCensusRow g_cServedOnPixel[] = {
    {"ABCD", ALL_WIDTHS, "pixel stage", "EVAL_AT_SAMPLE"},
    {"ABCDN", ALL_WIDTHS, "pixel stage",
     "DISCARD_CMP_F32 DISCARD_CMP_I32 DISCARD_CMP_U32 DISCARD_IF DISCARD_CMP_ANY_F32 EVAL_AT_OFFSET EVAL_AT_CENTROID"},
    {"D", ALL_WIDTHS, "pixel stage", "LOAD_RENDER_TARGET LOAD_RENDER_TARGET_MS"},
    {"N", ALL_WIDTHS, "pixel stage",
     "I32_TO_F32_RTN I32_TO_F32_RTP I32_TO_F32_RTZ U32_TO_F32_RTN U32_TO_F32_RTP U32_TO_F32_RTZ"},
};

/// Served with no IR at all.
constexpr SCensusRow g_cServedWithoutIR[] = {
    {"ABCDN", ALL_WIDTHS, "a probe of a shader that is not measured",
     "PROBE_STORE_TIME PROBE_ACCUMULATE_TIME PROBE_AUX_TIME PROBE_STORE_LANE_MASK PROBE_INCREMENT"},
    {"ABCDN", ALL_WIDTHS, "a move to a temporary renames it", "MOV MOV_I32 MOV_U32 MOV_F32"},
    {"ABCDN", ALL_WIDTHS, "the main function's label, return and end; the ordered access is ignored",
     "LABEL RETURN END BEGIN_ORDERED_ACCESS"},
    {"ABCD", ALL_WIDTHS, "the default of a switch waits for its end", "DEFAULT"},
    {"B", ALL_WIDTHS, "the centroid of an undeclared input, from the coverage that the prologue read", "EVAL_AT_CENTROID"},
};

/// What the compute stage serves plain but refuses predicated with a partial write: the handlers of two results, the
/// 64-bit moves and conversions take no predicate; the newest core makes none of the
/// predicated forms.
constexpr SCensusRow g_cRefusedWhenPredicated[] = {
    {"N", ALL_WIDTHS, "factory.h",
     "MOV MOV_I32 MOV_U32 MOV_F32 ADD_F32 ACOS_F32 ASIN_F32 ATAN_F32 CLAMP_F32 COS_F32 CROSS_F32 DIV_F32 EXP2_F32 "
     "EXP_E_F32 FRACT_F32 LOG2_F32 LOG_E_F32 MAD_F32 MUL_F32 NORMALIZE2_F32 NORMALIZE3_F32 NORMALIZE4_F32 POW_F32 "
     "RCP_F32 ROUND_EVEN_F32 FLOOR_F32 CEIL_F32 TRUNC_F32 RSQ_F32 SIGN_F32 SIN_F32 COS_SIN_F32 SINCOS_F32 SQRT_F32 "
     "TAN_F32 DERIV_X DERIV_Y F32_TO_F16 F16_TO_F32 ADD_I32 DIVREM_I32 MAD_I32 CLAMP_I32 MUL_WIDE_I32 NEG_I32 ADD_U32 "
     "SUB_U32 DIVREM_U32 MAD_U32 CLAMP_U32 MUL_WIDE_U32 FIRST_BIT_HIGH_U32 FIRST_BIT_LOW FIRST_BIT_HIGH_I32 "
     "COUNT_LEADING_ZEROS COUNT_TRAILING_ZEROS SHL_I32 ASR_I32 BITFIELD_EXTRACT_U32 BITFIELD_EXTRACT_I32 COUNT_BITS "
     "REVERSE_BITS BITFIELD_INSERT F32_TO_I32 F32_TO_U32 F32_TO_I8 I32_TO_F32 I32_TO_U32 U32_TO_F32 U32_TO_I32 AND NOT "
     "OR ASR SHL SHR XOR I32_TO_I64 U32_TO_I64 I16_TO_I64 U16_TO_I64 I8_TO_I64 U8_TO_I64 I32_TO_U64 U32_TO_U64 "
     "I16_TO_U64 U16_TO_U64 I8_TO_U64 U8_TO_U64 I64_TO_I32 I64_TO_U32 I64_TO_I16 I64_TO_U16 I64_TO_I8 I64_TO_U8 "
     "U64_TO_I32 U64_TO_U32 U64_TO_I16 U64_TO_U16 U64_TO_I8 U64_TO_U8 F32_TO_I64 F32_TO_U64 I64_TO_F32 U64_TO_F32"},
    {"CD", ALL_WIDTHS, "simd_emit_pairs.cpp",
     "I32_TO_I64 U32_TO_I64 I16_TO_I64 U16_TO_I64 I8_TO_I64 U8_TO_I64 I32_TO_U64 U32_TO_U64 I16_TO_U64 U16_TO_U64 "
     "I8_TO_U64 U8_TO_U64 I64_TO_I32 I64_TO_U32 I64_TO_I16 I64_TO_U16 I64_TO_I8 I64_TO_U8 U64_TO_I32 U64_TO_U32 "
     "U64_TO_I16 U64_TO_U16 U64_TO_I8 U64_TO_U8 F32_TO_I64 F32_TO_U64 I64_TO_F32 U64_TO_F32"},
    {"N", ALL_WIDTHS, "factory.h", "ADD_CARRY_U32 SUB_BORROW_U32"},
    {"CDN", ALL_WIDTHS, "simd_operand_flow.cpp", "U64_TO_I64 I64_TO_U64 F64_TO_I64 F64_TO_U64 I64_TO_F64 U64_TO_F64"},
};

/// What the vertex and domain stages' SIMD layers (LoomC on) refuse, and the geometry stage's but for its emits and
/// cuts. The jumps find no stage layer that keeps label keys, as on the pixel stage; the rest is as on the compute stage,
/// without the compute opcodes.
constexpr SCensusRow g_cRefusedByVertex[] = {
    {"N", ALL_WIDTHS, "factory.h",
     "BUILD_VECTOR DOT2_F32 DOT3_F32 DOT4_F32 DOT_HOMOGENEOUS_F32 DIV_IEEE_F32 SQRT_IEEE_F32 F32_TO_F16_RTZ "
     "F32_TO_F16_RTP F32_TO_F16_RTN MOV_RTZ_F16 MOV_RTE_F16 MOV_RTP_F16 MOV_RTN_F16 BITCAST_I32 BITCAST_U32 "
     "BITCAST_F32 SWITCH CASE DEFAULT END_SWITCH COUNTED_LOOP END_COUNTED_LOOP CALL_INTERFACE LOAD_TEXEL "
     "SAMPLE SAMPLE_CLAMP SAMPLE_BIAS SAMPLE_BIAS_CLAMP SAMPLE_GRAD SAMPLE_GRAD_CLAMP SAMPLE_LOD SAMPLE_PROJ "
     "SAMPLE_CMP SAMPLE_CMP_CLAMP SAMPLE_CMP_LOD_ZERO SAMPLE_CMP_BIAS SAMPLE_CMP_LOD SAMPLE_PROJ_CMP SAMPLE_PROJ_BIAS "
     "SAMPLE_PROJ_LOD SAMPLE_PROJ_CMP_BIAS SAMPLE_PROJ_CMP_LOD SAMPLE_EXTRA_RESPONSE RESOURCE_SIZE_F32 "
     "RESOURCE_SIZE_U32 RESOURCE_SIZE_RCP_F32 SAMPLE_COUNT_F32 SAMPLE_COUNT_U32 SAMPLE_POSITION LOAD_TEXEL_MS GATHER4 "
     "QUERY_LOD BUFFER_SIZE SAMPLE_GRAD_CMP GATHER4_CMP GATHER4_OFFSET GATHER4_OFFSET_CMP LOAD_TYPED_VIA_SAMPLER "
     "RESOURCE_SIZE_MS_U32 LOAD_TYPED_MS STORE_TYPED_MS ATOMIC_AND_RETURN_MS ATOMIC_OR_RETURN_MS ATOMIC_XOR_RETURN_MS "
     "ATOMIC_CMP_EXCHANGE_RETURN_MS ATOMIC_ADD_RETURN_MS ATOMIC_MAX_RETURN_MS_I32 ATOMIC_MIN_RETURN_MS_I32 "
     "ATOMIC_MAX_RETURN_MS_U32 ATOMIC_MIN_RETURN_MS_U32 ATOMIC_EXCHANGE_RETURN_MS LANE_WINDOW LANE_ID LANE_BALLOT "
     "LANE_SHUFFLE_DOWN ACTIVE_LANE_MASK RGB_TO_YCBCR YCBCR_TO_RGB"},
    {"CDN", ALL_WIDTHS, "indexed_array_handlers.cpp", "LOAD_TEMP_ARRAY STORE_TEMP_ARRAY"},
    {"CD", ALL_WIDTHS, "interface_calls_loom_a.cpp", "CALL_INTERFACE"},
    {"CN", ALL_WIDTHS, "memory_write_instruction.cpp", "ATOMIC_MAX_F32 ATOMIC_MIN_F32 ATOMIC_CMP_STORE_F32"},
    {"CDN", ALL_WIDTHS, "simd_dispatch_loom_a.cpp", "RETURN_BODY_IF"},
    {"CD", ALL_WIDTHS, "simd_translator.cpp", "CASE END_SWITCH"},
    {"CDN", ALL_WIDTHS, "simd_translator.cpp",
     "MUL_MATRIX_3X2_F32 MUL_MATRIX_3X3_F32 MUL_MATRIX_3X4_F32 MUL_MATRIX_4X3_F32 MUL_MATRIX_4X4_F32 CLAMP_F64 "
     "FRACT_F64 RSQ_F64 ROUND_EVEN_F64 FLOOR_F64 CEIL_F64 TRUNC_F64 RESERVED_75 RESERVED_76 SIGN_F64 "
     "COUNT_LEADING_ZEROS_U16 COUNT_LEADING_ZEROS_U8 COUNT_TRAILING_ZEROS_U16 COUNT_TRAILING_ZEROS_U8 COUNT_BITS_U8 "
     "COUNT_BITS_U16 ADD_I8 DIVREM_I8 MAD_I8 MAX_I8 MIN_I8 MUL_I8 NEG_I8 ADD_U8 SUB_U8 DIVREM_U8 MAD_U8 MAX_U8 MIN_U8 "
     "MUL_U8 ADD_I16 DIVREM_I16 MAD_I16 MAX_I16 MIN_I16 MUL_I16 NEG_I16 ADD_U16 SUB_U16 DIVREM_U16 MAD_U16 MAX_U16 "
     "MIN_U16 MUL_U16 F32_TO_I16 F32_TO_U16 F32_TO_U8 I32_TO_I16 I32_TO_U16 I32_TO_I8 I32_TO_U8 U32_TO_I16 U32_TO_U16 "
     "U32_TO_I8 U32_TO_U8 I16_TO_F32 I16_TO_I32 I16_TO_U32 I16_TO_U16 I16_TO_I8 I16_TO_U8 U16_TO_F32 U16_TO_I32 "
     "U16_TO_U32 U16_TO_I16 U16_TO_I8 U16_TO_U8 I8_TO_F32 I8_TO_I32 I8_TO_U32 I8_TO_I16 I8_TO_U16 I8_TO_U8 U8_TO_F32 "
     "U8_TO_I32 U8_TO_U32 U8_TO_I16 U8_TO_U16 U8_TO_I8 CMP_I16 CMP_I8 CMP_U16 CMP_U8 CALL_IF SURFACE_PAIR_QUERY "
     "SURFACE_PAIR_QUERY_X8 SURFACE_PAIR_QUERY_X4 SURFACE_PAIR_CHECK_WIDE_X8 SURFACE_PAIR_CHECK_WIDE_X4 "
     "SURFACE_PAIR_CHECK_X8 SURFACE_PAIR_CHECK_X4 PARAM_SET_TABLE PARAM_SET_FLAG_C PARAM_SET_FLAG_D PARAM_SET_FLAG_E "
     "PARAM_SET_FLAG_F RESULT_LANE_QWORDS RESULT_LANE_WORDS RESULT_WORD_C RESULT_BITS_LOW RESULT_BYTE_A RESULT_BYTE_B "
     "RESULT_TOP_BIT PARAM_INIT_WITH_MODES PARAM_SET_WINDOW PARAM_SET_DUAL_WINDOW SURFACE_MSG_PAIR SURFACE_MSG_TRIPLE "
     "SURFACE_MSG_PAIR_LONG_OUT SURFACE_MSG_TRIPLE_LONG_OUT SURFACE_MSG_PAIR_LONG_IN SURFACE_MSG_TRIPLE_LONG_IN "
     "SURFACE_MSG_PAIR_LONG_IN_OUT SURFACE_MSG_TRIPLE_LONG_IN_OUT HALF_SHIFT_ONE HALF_SHIFT_TWO RESULT_SELECT_DWORDS "
     "RESULT_SELECT_WORDS PARAM_SET_FLAG_A PARAM_SET_FLAG_AND_VALUE RESULT_SELECT_NIBBLE RESULT_DWORD_A RESULT_WORD_A "
     "PARAM_INIT_VECTORS PARAM_INIT_VECTORS_EXTRA PARAM_SET_FLAG_B SURFACE_MSG_B_PAIR SURFACE_MSG_B_TRIPLE PARAM_INIT "
     "PARAM_PACK_BYTES PARAM_PACK_VECTORS PARAM_SET_QWORD SURFACE_MSG_C_SINGLE SURFACE_MSG_C_PAIR SURFACE_MSG_C_TRIPLE "
     "RESULT_BITS_HIGH RESULT_WORD_B RESULT_QWORD_A RESULT_DWORD_B RESULT_QWORD_B DISCARD_CMP_F32 DISCARD_CMP_I32 "
     "DISCARD_CMP_U32 DISCARD_IF DISCARD_CMP_ANY_F32 CUT CUT_STREAM EMIT EMIT_STREAM EMIT_THEN_CUT "
     "EMIT_THEN_CUT_STREAM RESERVED_405 EVAL_AT_OFFSET EVAL_AT_SAMPLE EVAL_AT_CENTROID RESERVED_423 RESERVED_424 "
     "RESERVED_426 RESERVED_427 ADDRESS_OF CMP_NULL_PTR NULL_PTR DIFF_PTR ADD_PTR CMP_PTR STORE_PTR_U8 "
     "STORE_INDEXED_U8 STORE_PTR_U16 STORE_INDEXED_U16 STORE_PTR STORE_INDEXED LOAD_PTR_U8 LOAD_INDEXED_U8 "
     "LOAD_PTR_U16 LOAD_INDEXED_U16 LOAD_PTR LOAD_INDEXED PACK_U8 PACK_U16 UNPACK_U8 UNPACK_U16 ATOMIC_ADD_PTR "
     "ATOMIC_EXCHANGE_PTR ATOMIC_CMP_EXCHANGE_PTR ATOMIC_MIN_PTR_I32 ATOMIC_MIN_PTR_U32 ATOMIC_MAX_PTR_I32 "
     "ATOMIC_MAX_PTR_U32 ATOMIC_AND_PTR ATOMIC_OR_PTR ATOMIC_XOR_PTR ATOMIC_MIN_PTR_F32 ATOMIC_MAX_PTR_F32 "
     "ATOMIC_CMP_EXCHANGE_PTR_F32 PRINTF LANE_SHUFFLE_U16 LANE_SHUFFLE_DOWN_U16 LANE_SHUFFLE_U8 LANE_SHUFFLE_DOWN_U8 "
     "LOAD_BLOCK_IMAGE_X4 LOAD_BLOCK_IMAGE_X8 LOAD_BLOCK_BUFFER_X4 LOAD_BLOCK_BUFFER_X8 STORE_BLOCK_IMAGE_X4 "
     "STORE_BLOCK_IMAGE_X8 STORE_BLOCK_BUFFER_X4 STORE_BLOCK_BUFFER_X8 LOAD_BLOCK_IMAGE_X4_U16 LOAD_BLOCK_IMAGE_X8_U16 "
     "LOAD_BLOCK_BUFFER_X4_U16 LOAD_BLOCK_BUFFER_X8_U16 STORE_BLOCK_IMAGE_X4_U16 STORE_BLOCK_IMAGE_X8_U16 "
     "STORE_BLOCK_BUFFER_X4_U16 STORE_BLOCK_BUFFER_X8_U16 LOAD_BLOCK_RECT_X4_U8 LOAD_BLOCK_RECT_X8_U8 "
     "LOAD_BLOCK_RECT_X16_U8 LOAD_BLOCK_RECT_X4_U16 LOAD_BLOCK_RECT_X8_U16 LOAD_BLOCK_RECT_X16_U16 LOAD_BLOCK_RECT_X4 "
     "LOAD_BLOCK_RECT_X8 LOAD_BLOCK_RECT_X16 STORE_BLOCK_RECT_X4_U8 STORE_BLOCK_RECT_X8_U8 STORE_BLOCK_RECT_X16_U8 "
     "STORE_BLOCK_RECT_X4_U16 STORE_BLOCK_RECT_X8_U16 STORE_BLOCK_RECT_X16_U16 STORE_BLOCK_RECT_X4 STORE_BLOCK_RECT_X8 "
     "STORE_BLOCK_RECT_X16 SAMPLER_FUNC_A_TO_MEMORY SAMPLER_FUNC_A_ROW SAMPLER_FUNC_A_BLOCK SAMPLER_FUNC_C_TO_MEMORY "
     "SAMPLER_FUNC_C_LOW_ROW SAMPLER_FUNC_C_LOW_BLOCK SAMPLER_FUNC_C_HIGH_ROW SAMPLER_FUNC_C_HIGH_BLOCK SAMPLER_FUNC_E "
     "SAMPLER_FUNC_D SAMPLER_FUNC_B SAMPLER_FUNC_G SAMPLER_FUNC_F SAMPLER_FUNC_F_ALT LOAD_RENDER_TARGET "
     "LOAD_RENDER_TARGET_MS IS_GLOBAL_PTR IS_SHARED_PTR IS_PRIVATE_PTR"},
    {"CN", ALL_WIDTHS, "simd_translator.cpp", "LOAD_TEXEL_MS_LOD CHECK_ACCESS_MAPPED"},
    {"CDN", ALL_WIDTHS, "structured_flow_loom_a.cpp", "RETURN_IF"},
    {"CDN", ALL_WIDTHS, "simd_translator_ex.cpp", "SYNC_VOTE"},
    {"CDN", ALL_WIDTHS, "translator.h", "GOTO GOTO_IF JOIN"},
};

/// What the vertex stage's SIMD layer serves without IR; its synchronisation waits for no other thread.
constexpr SCensusRow g_cWithoutIROnVertex[] = {
    {"CDN", ALL_WIDTHS, "a probe of a shader that is not measured",
     "PROBE_STORE_TIME PROBE_ACCUMULATE_TIME PROBE_AUX_TIME PROBE_STORE_LANE_MASK PROBE_INCREMENT"},
    {"CDN", ALL_WIDTHS, "moves, the main function's label, return and end, the ordered access",
     "MOV MOV_I32 MOV_U32 MOV_F32 LABEL RETURN END BEGIN_ORDERED_ACCESS SYNC"},
    {"CD", ALL_WIDTHS, "the default of a switch waits for its end", "DEFAULT"},
};

/// Served, with IR that does not lower alone on the bench.
constexpr std::span<const SCensusRow> g_cOpenFaults = {}; // none
// clang-format on

/// The opcodes of the rows that hold for the family and width, with their reasons.
std::map<std::string, std::string> RowsFor(std::span<const SCensusRow> rows, RENDER_CORE_FAMILY family, uint32_t width)
{
    // Width 8 gives 1 and 16 gives 2. Anything else is taken as 32 and gives 4.
    const uint32_t widthBit = width == 8 ? W8 : width == 16 ? W16 : W32;
    std::map<std::string, std::string> opcodes;
    for (const SCensusRow& row : rows)
    {
        // A row counts when it names both the family and the width. Either one missing leaves the
        // whole row out.
        if (std::string_view(row.families).find(TARN::Test::CensusFamilyLetter(family)) == std::string_view::npos ||
            (row.widths & widthBit) == 0)
            continue;
        TARN::Test::ForEachOpcodeName(row.opcodes, [&](const std::string& name) {
            // A name may appear in several rows as long as no family and width fall under two of
            // them. For the newest core LANE_SHUFFLE_DOWN is refused by one file at 32 lanes and
            // by another at 8 and 16, which is allowed. If the widths overlapped, the second
            // reason would be lost, so the test fails instead.
            EXPECT_TRUE(opcodes.emplace(name, row.reason).second) << name << " is in two rows";
        });
    }
    return opcodes;
}

// Five families at three widths make 15 runs of each test, and each run goes through all the
// opcodes.
class SimdCensus : public testing::TestWithParam<std::tuple<RENDER_CORE_FAMILY, uint32_t>>
{
};

INSTANTIATE_TEST_SUITE_P(FamiliesAndWidths, SimdCensus,
                         testing::Combine(testing::Values(LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST),
                                          testing::Values(8u, 16u, 32u)));

// Compares the compute stage with the tables, and the pixel stage for what compute refuses. The
// comparison goes both ways: an opcode that is newly refused fails, and so does one that is listed
// as refused but is now served. Either change is made good by editing the tables.
TEST_P(SimdCensus, EveryOpcodeIsServedWithSoundIROrRefusedWithAReason)
{
    const auto [family, width] = GetParam();
    // These four maps hold for this family and width alone, so a plain lookup of the name is
    // enough in the loop.
    const std::map<std::string, std::string> refused = RowsFor(g_cRefusals, family, width);
    const std::map<std::string, std::string> onPixel = RowsFor(g_cServedOnPixel, family, width);
    const std::map<std::string, std::string> open = RowsFor(g_cOpenFaults, family, width);
    const std::map<std::string, std::string> withoutIR = RowsFor(g_cServedWithoutIR, family, width);
    // Number 0 is left out and the count itself is not an opcode, so a new opcode is covered as
    // soon as the count includes it.
    for (uint32_t number = 1; number < g_cILOpcodeCount; ++number)
    {
        const auto opcode = static_cast<IL_OPCODE>(number);
        const std::string name = TARN::Test::OpcodeName(opcode);
        SCOPED_TRACE(testing::Message() << name << " (" << number << ")");
        // Made anew in each turn. It is the costly part of the loop, but a shared stage would
        // carry labels, registers and open blocks over to the next opcode.
        SStageCensus compute(family, width);
        SCensusRun run = compute.Translate(opcode);
        const auto refusal = refused.find(name);
        if (run.outcome == OUTCOME::SERVED)
        {
            // The opcode is served although a row says that it is refused: take the name out of
            // that row.
            EXPECT_EQ(refusal, refused.end()) << "served";
        }
        else
        {
            // What only a pixel shader has is served there.
            if (!onPixel.contains(name))
            {
                // This has to stop the test, as the iterator is used just below. The first opcode
                // missing from the table therefore ends the run for this family and width, and
                // those after it are not looked at.
                ASSERT_NE(refusal, refused.end()) << "refused by " << run.reason;
                if constexpr (g_cRecordsFailedChecks)
                {
                    // The reason says more than the file, so the table's text has to be contained
                    // in it, not equal to it.
                    EXPECT_NE(run.reason.find(refusal->second), std::string::npos) << run.reason;
                }
            }
            // The pixel stage is tried for each opcode that compute refuses, not just for those
            // listed. One that the pixel stage starts to serve without being listed thus shows as
            // well.
            SStageCensus pixel(family, width, SHADER_TYPE::PIXEL);
            run = pixel.Translate(opcode);
            EXPECT_EQ(run.outcome == OUTCOME::SERVED, onPixel.contains(name)) << run.reason;
            // Refused by both stages, so there is no IR to judge. Past this point `run` is the run
            // that served the opcode, on whichever of the two stages that was.
            if (run.outcome == OUTCOME::REFUSED)
                continue;
        }
        EXPECT_EQ(run.unsound, "");
        // Works in both directions: an opcode that stops emitting IR fails unless it is listed,
        // and a listed one fails once it emits some. For LoomB this includes EVAL_AT_CENTROID,
        // whose run is the one on the pixel stage.
        EXPECT_EQ(run.isEmpty, withoutIR.contains(name)) << "IR emitted, or none";
        // The table of open faults has no rows, so at present each served opcode has to lower. On
        // the newest core this holds without a test, because its runs return before lowering.
        EXPECT_EQ(run.unlowered.empty(), !open.contains(name)) << run.unlowered;
    }
}

// A predicate with a partial write makes a handler keep the old value of some lanes and channels,
// which takes other paths through the translator than the plain form. Opcodes that are refused in
// this form have a table of their own.
TEST_P(SimdCensus, PredicatedWithAPartialWriteWhatIsServedStaysSound)
{
    const auto [family, width] = GetParam();
    const std::map<std::string, std::string> refused = RowsFor(g_cRefusedWhenPredicated, family, width);
    const std::map<std::string, std::string> open = RowsFor(g_cOpenFaults, family, width);
    for (uint32_t number = 1; number < g_cILOpcodeCount; ++number)
    {
        const auto opcode = static_cast<IL_OPCODE>(number);
        const std::string name = TARN::Test::OpcodeName(opcode);
        SCOPED_TRACE(testing::Message() << name << " (" << number << ")");
        SStageCensus plain(family, width);
        // What the compute stage refuses plain is passed over, including what just the pixel stage
        // serves, so the table used here lists nothing that the refusal table already covers.
        if (plain.Translate(opcode).outcome != OUTCOME::SERVED)
            continue;
        // A second stage, since the plain run has already left its mark on the map and the layer
        // of the first.
        SStageCensus predicated(family, width);
        const SCensusRun run = predicated.Translate(opcode, true);
        const auto refusal = refused.find(name);
        if (run.outcome == OUTCOME::REFUSED)
        {
            ASSERT_NE(refusal, refused.end()) << "refused by " << run.reason;
            if constexpr (g_cRecordsFailedChecks)
            {
                EXPECT_NE(run.reason.find(refusal->second), std::string::npos) << run.reason;
            }
            // Leaves before the checks on IR, as a refused opcode has none.
            continue;
        }
        // Emptiness is not compared here: the list of opcodes served without IR describes their
        // plain form.
        EXPECT_EQ(refusal, refused.end()) << "served";
        EXPECT_EQ(run.unsound, "");
        EXPECT_EQ(run.unlowered.empty(), !open.contains(name)) << run.unlowered;
    }
}

// Three stages on three families make nine runs. The width is not a parameter, as these stages run
// eight lanes in each case.
class SimdVertexCensus : public testing::TestWithParam<std::tuple<SHADER_TYPE, RENDER_CORE_FAMILY>>
{
};

// The vertex, geometry and domain stages take the SIMD path from LoomC on, eight vertices or objects a thread.
INSTANTIATE_TEST_SUITE_P(StagesAndFamilies, SimdVertexCensus,
                         testing::Combine(testing::Values(SHADER_TYPE::VERTEX, SHADER_TYPE::GEOMETRY, SHADER_TYPE::DOMAIN_SHADER),
                                          testing::Values(LOOM_C, LOOM_D, NEWEST)));

TEST_P(SimdVertexCensus, EveryOpcodeIsServedWithSoundIROrRefusedWithAReason)
{
    const auto [stage, family] = GetParam();
    // The rows used here hold for all widths, so asking for width 8 selects every row of the
    // family. The maps are copies that the geometry stage can change below without touching the
    // tables.
    std::map<std::string, std::string> refused = RowsFor(g_cRefusedByVertex, family, 8);
    std::map<std::string, std::string> withoutIR = RowsFor(g_cWithoutIROnVertex, family, 8);
    // The geometry stage emits, and cuts the strip at its next emit.
    if (stage == SHADER_TYPE::GEOMETRY)
    {
        // One opcode has to be erased for each name. A count of 0 would mean that the shared table
        // no longer lists it, and the exception made here for the geometry stage would be out of
        // date.
        for (const char* emit : {"EMIT", "EMIT_STREAM", "EMIT_THEN_CUT", "EMIT_THEN_CUT_STREAM", "CUT", "CUT_STREAM"})
            EXPECT_EQ(refused.erase(emit), 1u) << emit;
        // A cut by itself gives no IR, as it is kept until the next emit. The four emitting
        // opcodes are not added, so they are expected to give some. The reason is left empty
        // because just the name is looked up.
        withoutIR.emplace("CUT", "");
        withoutIR.emplace("CUT_STREAM", "");
    }
    for (uint32_t number = 1; number < g_cILOpcodeCount; ++number)
    {
        const auto opcode = static_cast<IL_OPCODE>(number);
        const std::string name = TARN::Test::OpcodeName(opcode);
        SCOPED_TRACE(testing::Message() << name << " (" << number << ")");
        SStageCensus layer(family, 8, stage);
        // There is no second stage to fall back on here: the outcome on this stage is final and is
        // compared with the table at once.
        const SCensusRun run = layer.Translate(opcode);
        const auto refusal = refused.find(name);
        if (run.outcome == OUTCOME::REFUSED)
        {
            ASSERT_NE(refusal, refused.end()) << "refused by " << run.reason;
            if constexpr (g_cRecordsFailedChecks)
            {
                EXPECT_NE(run.reason.find(refusal->second), std::string::npos) << run.reason;
            }
            continue;
        }
        EXPECT_EQ(refusal, refused.end()) << "served";
        EXPECT_EQ(run.unsound, "");
        // No list of exceptions is used for these stages, so each served opcode has to lower
        // completely.
        EXPECT_EQ(run.unlowered, "");
        EXPECT_EQ(run.isEmpty, withoutIR.contains(name)) << "IR emitted, or none";
    }
}

} // namespace
} // namespace TARN
