// A hull layer of the vec4 path over an assembled shader, with a block for each phase to translate into.
#pragma once

#include "translate/stages/hull/hull_vec4_translator.h"

#include "compiler/shader/stages/hull_shader.h"
#include "il/instruction_list.h"
#include "il/output_decl.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/text/il_text.h"
#include "tests/translate/stages/vec4_stage_text.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace TARN
{

using enum RENDER_CORE_FAMILY;

/// A hull shader whose phases each test declares, and the map and block that a layer of it translates into.
struct SHullVec4Bench
{
    explicit SHullVec4Bench(CLIENT client = CLIENT::D3D10, RENDER_CORE_FAMILY family = LOOM_A)
        : target(family, client), hull(MakeTestShader<CHullShader>(target))
    {
        target.ClearWorkarounds();
        hull->DeclareInputControlPointCount(3);
        hull->DeclareOutputControlPointCount(3);
        EXPECT_TRUE(pool.Initialize());
    }

    void BeginControlPoints() { EXPECT_TRUE(hull->BeginControlPointPhase().Succeeded()); }
    void BeginFork() { EXPECT_TRUE(hull->BeginForkPhase().Succeeded()); }

    /// Rows 1 for the control-point layer, 2 for a patch-constant one.
    CVec4RegisterMapHull& Map(uint32_t rows, bool isPatchConstant)
    {
        map = MakeRef<CVec4RegisterMapHull>(rows, 8u, 32u, 32u, 32u, isPatchConstant ? 8u : 0u, isPatchConstant ? 1u : 0u, 1u);
        EXPECT_TRUE(map->Initialize().Succeeded());
        map->SetDeclarationContext(pool, declarations);
        return *map;
    }

    CHullControlPointVec4Translator& ControlPoints(uint32_t instances = 2, bool pulls = false)
    {
        EXPECT_TRUE(CreateHullControlPointVec4Translator(controlPoints, target.GetWorkarounds(), target.GetPlatform(),
                                                         *hull->GetControlPointPhase(), &key, Map(1, false), instances, pulls,
                                                         instances == 1)
                        .Succeeded());
        return *controlPoints;
    }

    CHullPatchConstantVec4Translator& Fork(bool isSingle = false, bool pulls = false)
    {
        EXPECT_TRUE(CreateHullPatchConstantVec4Translator(fork, target.GetWorkarounds(), target.GetPlatform(),
                                                          *hull->GetForkPhase(0), &key, Map(2, true), pulls, isSingle)
                        .Succeeded());
        return *fork;
    }

    /// Translates the IL text as the main function of the phase that the test began last, prologue and epilogue included.
    ErrorCode TranslatePhase(CHullShaderVec4Translator& layer, std::string_view il)
    {
        CRefPtr<CShaderFunction> main = CShaderFunction::Create(FUNCTION_KIND::MAIN, 0, nullptr, SHADER_VERSION_TYPE::VERSION_4);
        TARN_TRY_ALLOC(main);
        main->SetInstructions(*TARN::Test::Assemble(il));
        TARN_TRY(hull->GetCurrentPhase()->AddFunction(*main));
        return layer.BeginFunction(*main, block);
    }

    std::string Text() { return TARN::Test::PrintVec4Block(block, *map); }

    /// The block with the URB accesses' offsets and header fields, and the phase's registers named: the control-point
    /// index idx, the saved header, the message headers mh0 and mh1, outputs oN (the patch constants of a patch-constant phase),
    /// input pairs vK, the patch outputs of banks A and B (paN, pbN), the default value, the two patch-header rows, the
    /// returned header halves, the phase instance and the barrier's result.
    std::string StageText()
    {
        CVec4RegisterMapHull& registers = *map;
        std::map<uint32_t, std::string> names = {
            {registers.GetFile15Register(), "idx"},           {registers.GetSavedHeaderRegister(), "saved"},
            {registers.GetHeaderRegister(0), "mh0"},          {registers.GetHeaderRegister(1), "mh1"},
            {registers.GetDefaultValueRegister(), "dflt"},    {registers.GetPatchHeaderRow0Register(), "row0"},
            {registers.GetPatchHeaderRow1Register(), "row1"}, {registers.GetHeaderReturnRegister(0), "ret0"},
            {registers.GetHeaderReturnRegister(1), "ret1"},   {registers.GetAuxRegisterA(), "inst"},
            {registers.GetBarrierResultRegister(), "bar"}};
        for (uint32_t number = 0; number < 4; ++number)
        {
            // A map without patch outputs answers register 0 for them.
            if (const uint32_t bankA = registers.GetPatchOutputRegister(number, false); bankA != 0)
                names.emplace(bankA, "pa" + std::to_string(number));
            if (const uint32_t bankB = registers.GetPatchOutputRegister(number, true); bankB != 0)
                names.emplace(bankB, "pb" + std::to_string(number));
            names.emplace(registers.GetThirdTableRegister(number), "o" + std::to_string(number));
            names.emplace(registers.GetFile2RegisterClamped(number), "v" + std::to_string(number));
        }
        return TARN::Test::PrintVec4StageBlock(block, registers, names);
    }

    /// usage(first,second)xrows for each declaration, in order.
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

    /// Each URB write as "opcode@offset:data", where a patch-constant write's offset is the immediate that the header
    /// preparation moved into the header's channel w.
    std::vector<std::string> PrintWrites() const
    {
        std::vector<std::string> writes;
        uint32_t headerOffset = 0;
        for (const CIRInstruction& instruction : block)
        {
            if (instruction.Opcode() == IR_OPCODE::VEC4_MOV && instruction.Destination(0).WriteMask() == 0x8 &&
                instruction.Source(0).IsImmediate())
                headerOffset = instruction.Source(0).Immediate();
            const bool isSingle = instruction.Opcode() == IR_OPCODE::VEC4_URB_WRITE_SINGLE;
            if (instruction.Opcode() != IR_OPCODE::VEC4_URB_WRITE && !isSingle)
                continue;
            const auto& write = static_cast<const CIRUrbInstruction&>(instruction);
            const uint32_t offset = write.Settings().perSlotOffsets && fork ? headerOffset : write.Settings().offset;
            writes.push_back((isSingle ? "single@" : "run@") + std::to_string(offset) + ":" +
                             std::to_string(instruction.GetSourceCount() - 1));
        }
        return writes;
    }

    CTestTarget target;
    CRefPtr<CHullShader> hull;
    SHullShaderKey key = {};
    CObjectPool pool;
    CDeclarationList declarations;
    CRefPtr<CVec4RegisterMapHull> map;
    CRefPtr<CHullControlPointVec4Translator> controlPoints;
    CRefPtr<CHullPatchConstantVec4Translator> fork;
    CIRInstructionList block{pool};
};

} // namespace TARN
