// A bench for the LoomA vec4 class: a stage layer with a label counter and label stacks, the LoomA translator itself or,
// for the handlers, one whose operand translators stand in as moves that show which IL register reaches which register,
// and a printer that names registers by their map entries.
//
//     (!f0.yyyy) VEC4_SIN_F32 d0.xy:sat = s0.wzyx
//     VEC4_CMP_I32.eq f0 = s0 #0
//
// A predicate comes first, with "!" when inverted and its swizzle when not the identity; then the opcode, the condition
// of a comparison, destinations (flag destinations last), "=", sources. A write mask or swizzle other than all channels
// in order follows a point; a destination's data type, where it is not the instruction's default, as ":f32", ":i32", ":u32";
// saturation as ":sat"; a register count other than 1 as ":x<n>". Registers: s<i> source register i (b<k>s<i> of bank k), d<j>
// grid entry (j, 0) and d<j>r<k> its row k, w<r>.<c> work register (r, c), a<n>.<k> element k of indexed array n in registers,
// f<k> flag register k, h the message header, q the output-index pair, qi the input-index pair, vb the input block, p the
// predicate register, r<n> o<n> v<n> the registers of
// IL temporary, output and input n, %<n> any other register.
#pragma once

#include "ir/builder.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "regalloc/vec4_maps/vec4_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/enumerator_names.h"
#include "tests/support/il/text/il_text.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include "compiler/shader/stages/vertex_shader.h"

#include <tarn/shader_instruction.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace TARN::Test
{

/// The map of a vec4 stage with `rows` rows a value.
class CLoomABenchMap final : public CVec4RegisterMap
{
public:
    explicit CLoomABenchMap(uint32_t rows) : CVec4RegisterMap(rows, 16, 16, 16, 4) { SetBankLength(STAGE_BANK_LENGTH); }
};

/// A stage layer with one label counter and the label stacks of a stage.
class CLoomABenchStage final : public CInstructionTranslator
{
public:
    CLoomABenchStage(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width, CRegisterMap& map,
                     CShader* shader)
        : CInstructionTranslator(workarounds, platform, width, map), m_shader(shader)
    {
    }

    SStageInputState GetStageInputState() const override { return {}; }
    CShader* GetShader() const override { return m_shader; }
    uint32_t AllocateLabelNumber() override { return nextLabel++; }
    ErrorCode PushLoopLabels() override
    {
        heads.push_back(nextLabel++);
        latches.push_back(nextLabel++);
        exits.push_back(nextLabel++);
        return ErrorCode::Ok();
    }
    ErrorCode PopLoopLabels() override
    {
        if (heads.empty())
            return ErrorCode::Failed();
        heads.pop_back();
        latches.pop_back();
        exits.pop_back();
        return ErrorCode::Ok();
    }
    ErrorCode PushBranchLabel() override
    {
        branches.push_back(nextLabel++);
        return ErrorCode::Ok();
    }
    ErrorCode PopBranchLabel() override
    {
        if (branches.empty())
            return ErrorCode::Failed();
        branches.pop_back();
        return ErrorCode::Ok();
    }
    uint32_t GetLoopHeadLabel() const override { return heads.empty() ? 0 : heads.back(); }
    uint32_t GetLoopLatchLabel() const override { return latches.empty() ? 0 : latches.back(); }
    uint32_t GetExitLabel() const override { return exits.empty() ? 0 : exits.back(); }
    uint32_t GetBranchLabel() const override { return branches.empty() ? 0 : branches.back(); }
    bool IsBranchLabelStackEmpty() const override { return branches.empty(); }
    bool IsOutputIndexed(uint32_t output) const override { return output < 32 && (indexedOutputs >> output) & 1; }
    bool IsOutputDeclared(uint32_t output) const override { return output < 32 && (declaredOutputs >> output) & 1; }
    uint32_t GetInputCount() const override { return inputCount; }
    uint32_t GetMaxInputNumber() const override { return maxInput; }
    uint32_t GetStageCode() const override { return stageCode; }
    uint32_t GetStageFlagValue() const override { return inputReadMode; }
    uint32_t GetStageInstanceCount() const override { return file39Value; }
    bool UsesProgramOptionFlags() const override { return usesResourceBase; }
    SHADER_RESOURCE_TYPE GetResourceDeclType(uint32_t) const override { return resourceType; }
    SHADER_RESOURCE_TYPE GetViewResourceType(uint32_t) const override { return viewType; }
    // The hull stage's URB data: each call is recorded as a line.
    ErrorCode WritePatchOutput(uint32_t number, bool isRelative, uint8_t mask, uint32_t row, uint8_t flags,
                               CIRInstructionList&) override
    {
        return Record("write " + std::to_string(number) + (isRelative ? " relative" : "") + " mask " + std::to_string(mask) +
                      " row " + std::to_string(row) + " flags " + std::to_string(flags));
    }
    ErrorCode ReadPatchOutput(bool isDestinationRow, bool isRelative, uint32_t number, uint32_t index,
                              CIRInstructionList&) override
    {
        return Record(std::string("patch output ") + std::to_string(number) + (isRelative ? " relative" : "") + " into " +
                      (isDestinationRow ? "d" : "s") + std::to_string(index));
    }
    ErrorCode ReadOutputRow(bool isRelative, uint32_t row, uint32_t index, CIRInstructionList&) override
    {
        return Record("output row " + std::to_string(row) + (isRelative ? " relative" : "") + " into s" + std::to_string(index));
    }
    ErrorCode ReadPatchConstantRow(bool isRelative, uint32_t offset, uint32_t destination, uint32_t index,
                                   CIRInstructionList&) override
    {
        return Record("constant row " + std::to_string(offset) + (isRelative ? " relative s" + std::to_string(index) : "") +
                      " into s" + std::to_string(destination));
    }
    ErrorCode ReadControlPointOutputRow(bool isRelative, uint32_t row, uint32_t destination, uint32_t index,
                                        CIRInstructionList&) override
    {
        return Record("control point row " + std::to_string(row) + (isRelative ? " relative s" + std::to_string(index) : "") +
                      " into s" + std::to_string(destination));
    }
    uint32_t GetControlPointRowCount() const override { return controlPointRows; }

    uint32_t nextLabel = 1;
    std::vector<uint32_t> heads;
    std::vector<uint32_t> latches;
    std::vector<uint32_t> exits;
    std::vector<uint32_t> branches;
    uint32_t indexedOutputs = 0;
    uint32_t declaredOutputs = 0;
    uint32_t inputCount = 0;
    uint32_t maxInput = 0;
    uint32_t stageCode = 3;
    uint32_t inputReadMode = 0;
    uint32_t file39Value = 0;
    bool usesResourceBase = false;
    SHADER_RESOURCE_TYPE resourceType = SHADER_RESOURCE_TYPE::NONE;
    SHADER_RESOURCE_TYPE viewType = SHADER_RESOURCE_TYPE::NONE;
    uint32_t controlPointRows = 0;
    std::string hullCalls;

private:
    ErrorCode Record(const std::string& call)
    {
        hullCalls += call + "\n";
        return ErrorCode::Ok();
    }

    CShader* m_shader;
};

/// The LoomA class whose operand translators stand in as plain moves: a source load `VEC4_MOV s<i>.mask = r<n>`, a
/// destination load `COPY d<j> = r<n>`, a store `VEC4_MOV r<n>.mask = d<j>`, with n the IL register's number.
class CStandInOperandsLoomA final : public CVec4TranslatorLoomA
{
public:
    using CVec4TranslatorLoomA::CVec4TranslatorLoomA;

    ErrorCode TranslateSourceOperand(uint8_t, const CShaderInstruction& il, uint32_t source, SHADER_MASK* mask,
                                     CIRInstructionList& block) override
    {
        CVec4RegisterMap& map = GetVec4RegisterMap();
        const uint32_t from = map.GetFile1Register(il.GetSourceRegister(source).number);
        return IR(block).Vec4Alu(IR_OPCODE::VEC4_MOV,
                                 IRRegister(map.GetBankRegister(0, source)).Channels(static_cast<uint8_t>(*mask)),
                                 {IRRegister(from)});
    }
    ErrorCode LoadDestinationOperand(uint8_t, const CShaderInstruction& il, uint32_t destination,
                                     CIRInstructionList& block) override
    {
        CVec4RegisterMap& map = GetVec4RegisterMap();
        return IR(block).Copy(IRRegister(map.GetGridRegister(destination, 0)),
                              IRRegister(map.GetFile1Register(il.GetDestinationRegister(destination).number)));
    }
    ErrorCode TranslateDestinationOperand(uint8_t, const CShaderInstruction& il, uint32_t destination, CIRInstructionList& block,
                                          SHADER_MASK mask) override
    {
        CVec4RegisterMap& map = GetVec4RegisterMap();
        const uint32_t to = map.GetFile1Register(il.GetDestinationRegister(destination).number);
        return IR(block).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(to).Channels(static_cast<uint8_t>(mask)),
                                 {IRRegister(map.GetGridRegister(destination, 0))});
    }

private:
    CIRBuilder IR(CIRInstructionList& block) const { return CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(1); }
};

/// Names the registers of a vec4 map by their entries.
inline std::map<uint32_t, std::string> NameVec4Registers(CVec4RegisterMap& map)
{
    std::map<uint32_t, std::string> names;
    const auto name = [&](uint32_t number, std::string text) {
        if (number != REGISTER_UNASSIGNED)
            names.emplace(number, std::move(text));
    };
    for (uint32_t entry = 0; entry < 12; ++entry)
    {
        name(map.GetBankRegister(0, entry), "s" + std::to_string(entry));
        for (uint32_t bank = 1; bank < 2; ++bank)
            name(map.GetBankRegister(bank, entry), "b" + std::to_string(bank) + "s" + std::to_string(entry));
    }
    for (uint32_t row = 0; row < CVec4RegisterMap::GRID_ROWS; ++row)
    {
        name(map.GetGridRegister(row, 0), "d" + std::to_string(row));
        for (uint32_t column = 1; column < 2; ++column)
            name(map.GetGridRegister(row, column), "d" + std::to_string(row) + "r" + std::to_string(column));
    }
    for (uint32_t row = 0; row < CVec4RegisterMap::PAIR_TABLE_ROWS; ++row)
        for (uint32_t column = 0; column < CVec4RegisterMap::PAIR_TABLE_COLUMNS; ++column)
            name(map.GetPairTableRegister(row, column), "w" + std::to_string(row) + "." + std::to_string(column));
    for (uint32_t flag = 0; flag < CVec4RegisterMap::FLAG_REGISTERS; ++flag)
        name(map.GetFlagRegister(flag), "f" + std::to_string(flag));
    for (uint32_t array = 0; array < map.GetArrayCount(); ++array)
        for (uint32_t element = 0; element < map.GetArrayElementCount(array) && map.GetArrayElementCount(array) <= 64; ++element)
            name(map.GetArrayBaseRegister(array) + element, "a" + std::to_string(array) + "." + std::to_string(element));
    name(map.GetCachedRegister1(), "h");
    name(map.GetOutputIndexPair(), "q");
    name(map.GetInputIndexPair(), "qi");
    name(map.GetInputBlockRegister(), "vb");
    name(map.GetPredicateRegister(), "p");
    for (uint32_t n = 0; n < 16; ++n)
    {
        name(map.GetFile1Register(n), "r" + std::to_string(n));
        name(map.GetThirdTableRegister(n), "o" + std::to_string(n));
        name(map.GetFile2Register(n), "v" + std::to_string(n));
    }
    return names;
}

inline std::string Vec4Channels(uint8_t channels, bool isSwizzle)
{
    if (isSwizzle)
    {
        if (channels == 0xE4)
            return "";
        std::string text = ".";
        for (uint32_t channel = 0; channel < 4; ++channel)
            text += "xyzw"[(channels >> (2 * channel)) & 3];
        return text;
    }
    if ((channels & 0xF) == 0xF)
        return "";
    std::string text = ".";
    for (uint32_t channel = 0; channel < 4; ++channel)
        if (channels & (1u << channel))
            text += "xyzw"[channel];
    return text;
}

inline std::string Vec4Operand(const SIROperand& operand, bool isSource, const std::map<uint32_t, std::string>& names,
                               IR_TYPE defaultType = IR_TYPE{})
{
    if (operand.IsImmediate())
    {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%#x", operand.Immediate());
        return std::string("#") + digits;
    }
    if (!operand.IsPresent())
        return "none";
    const auto found = names.find(operand.Register());
    std::string text = found != names.end() ? found->second : "%" + std::to_string(operand.Register());
    text += Vec4Channels(isSource ? operand.Swizzle() : operand.WriteMask(), isSource);
    if (isSource && operand.IsAbsolute())
        text = "|" + text + "|";
    if (isSource && operand.IsNegated())
        text = "-" + text;
    if (isSource && operand.Element() != 0)
        text += ":e" + std::to_string(operand.Element());
    switch (isSource || operand.DataType() == defaultType ? IR_TYPE{} : operand.DataType())
    {
    case IR_TYPE::F32: text += ":f32"; break;
    case IR_TYPE::I32: text += ":i32"; break;
    case IR_TYPE::U32: text += ":u32"; break;
    default: break;
    }
    if (!isSource && operand.IsSaturated())
        text += ":sat";
    if (operand.RegisterCount() != 1)
        text += ":x" + std::to_string(operand.RegisterCount());
    return text;
}

inline std::string PrintVec4(const CIRInstructionList& block, CVec4RegisterMap& map)
{
    static const std::vector<std::string> opcodes = NamesUpTo<IR_OPCODE::NONE>();
    static const char* const conditions[] = {"", ".gt", ".eq", ".ge", ".lt", ".ne", ".le", ".7"};
    const std::map<uint32_t, std::string> names = NameVec4Registers(map);
    std::string text;
    for (const CIRInstruction& instruction : block)
    {
        std::string line;
        const bool showsPredicate =
            instruction.GetFlagSourceCount() != 0 && (instruction.IsPredicated() || instruction.Kind() == IR_KIND::FLOW_CONTROL);
        if (showsPredicate)
            line = std::string("(") + (instruction.IsPredicateInverted() ? "!" : "") +
                   Vec4Operand(instruction.FlagSource(), true, names) + ") ";
        line += opcodes[static_cast<uint32_t>(instruction.Opcode())];
        if (instruction.Kind() == IR_KIND::VEC4_COMPARE)
            line += conditions[static_cast<uint32_t>(static_cast<const CIRVec4SelectInstruction&>(instruction).GetCondition())];
        const auto destinations = instruction.DestinationSlots();
        for (uint32_t slot = 0; slot < destinations.size(); ++slot)
            line += " " + Vec4Operand(destinations[slot], false, names, instruction.GetDefaultDestinationType(slot));
        line += " =";
        const auto sources = instruction.SourceSlots();
        for (uint32_t slot = 0; slot < sources.size(); ++slot)
        {
            // A predicate is printed in front.
            if (slot >= instruction.GetCountedSourceCount() && showsPredicate)
                continue;
            line += " " + Vec4Operand(sources[slot], true, names);
        }
        text += line + "\n";
    }
    return text;
}

/// One translator on one map, with a vertex shader of the target's client.
template <class Translator>
class CLoomABench
{
public:
    explicit CLoomABench(RENDER_CORE_FAMILY family, uint32_t rows = 1, CLIENT client = CLIENT::D3D10, uint32_t width = 8)
        : target(family, client), map(rows), stage(target.GetWorkarounds(), target.GetPlatform(), width, map, shader.Get()),
          vec4(target.GetWorkarounds(), target.GetPlatform(), width, stage, map)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    const CShaderInstruction& Instruction(std::string_view text)
    {
        list = Assemble(text);
        return *list->GetAt(0);
    }
    std::string Text() { return PrintVec4(block, map); }

    CTestTarget target;
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CLoomABenchMap map;
    CLoomABenchStage stage;
    Translator vec4;
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

} // namespace TARN::Test
