// A bench for the vec4 group handlers: a stage layer that keeps labels as a stage does, a first-level translator whose
// operations of the levels above either log their names or, for the source loader, append a move that shows which IL
// register reaches which source register in which channels, and a printer that names registers by their map entries.
//
// The printed IR, one instruction a line:
//
//     (!f0.xxxx) VEC4_ADD_F32 t0.xy:sat = -s0.yxzw |s1|
//     VEC4_CMP_F32.lt t1 f0 = s0 #0x3f800000
//
// A predicate or the flag of a select comes first in parentheses, with its swizzle when it is not the identity and "!"
// when inverted; then the opcode, the condition of a comparison, the destinations (flag destinations last) and the
// sources. A write mask or swizzle other than all channels in order follows a point; a register count other than 1 is
// shown as ":x<n>", a data type other than the instruction's default as ":f32", ":i32" or ":u32", saturation as ":sat".
// Registers: s<i> source register i and s<i>r<k> its row k, t0 the destination temporary, t1 the second temporary, w0 and
// w1 the work registers, with r<k> for their rows; f<k> flag register k, q<j> pair-table row 0, h and c2 the two cached
// registers, p the predicate register, r<n> IL temporary n. Other registers are numbered %1, %2... as they appear.
#pragma once

#include "ir/builder.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "regalloc/vec4_maps/vec4_register_map.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/enumerator_names.h"
#include "tests/support/il/text/il_text.h"
#include "translate/vec4/vec4_translator.h"

#include <tarn/shader_instruction.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace TARN::Test
{

/// The map of a vec4 stage with `rows` rows a value.
class CBenchVec4Map final : public CVec4RegisterMap
{
public:
    explicit CBenchVec4Map(uint32_t rows) : CVec4RegisterMap(rows, 16, 16, 16, 4) { SetBankLength(STAGE_BANK_LENGTH); }
};

/// A stage layer with one label counter and the label stacks of a stage.
class CBenchStage final : public CInstructionTranslator
{
public:
    CBenchStage(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width, CRegisterMap& map)
        : CInstructionTranslator(workarounds, platform, width, map)
    {
    }

    SStageInputState GetStageInputState() const override { return {}; }
    CShader* GetShader() const override { return shader; }
    bool IsMainFunction() const override { return isMainFunction; }
    uint32_t GetCurrentFunctionId() const override { return currentFunction; }
    /// Function n starts at label 100 + n.
    ErrorCode GetFunctionLabel(uint32_t function, uint32_t& label) override
    {
        label = 100 + function;
        return ErrorCode::Ok();
    }
    uint32_t AllocateLabelNumber() override { return nextLabel++; }
    ErrorCode AllocateLabel(uint32_t& label) override
    {
        label = nextLabel++;
        return ErrorCode::Ok();
    }
    uint32_t GetIndexedTemporaryWriteCount() const override { return indexedTemporaryWrites; }
    void CountIndexedTemporaryWrite() override { ++indexedTemporaryWrites; }
    ErrorCode PushLoopLabels() override
    {
        heads.push_back(nextLabel++);
        latches.push_back(nextLabel++);
        exits.push_back(nextLabel++);
        return ErrorCode::Ok();
    }
    ErrorCode PopLoopLabels() override
    {
        if (heads.empty() || latches.empty() || exits.empty())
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
    ErrorCode PopBranchLabel() override { return Pop(branches); }
    ErrorCode PushExitLabel() override
    {
        exits.push_back(nextLabel++);
        return ErrorCode::Ok();
    }
    ErrorCode PopExitLabel() override { return Pop(exits); }
    uint32_t GetLoopHeadLabel() const override { return Top(heads); }
    uint32_t GetLoopLatchLabel() const override { return Top(latches); }
    uint32_t GetExitLabel() const override { return Top(exits); }
    uint32_t GetBranchLabel() const override { return Top(branches); }
    bool IsBranchLabelStackEmpty() const override { return branches.empty(); }

    CShader* shader = nullptr;
    bool isMainFunction = true;
    uint32_t currentFunction = 0;
    uint32_t nextLabel = 1;
    uint32_t indexedTemporaryWrites = 0;
    std::vector<uint32_t> heads;
    std::vector<uint32_t> latches;
    std::vector<uint32_t> exits;
    std::vector<uint32_t> branches;

private:
    static uint32_t Top(const std::vector<uint32_t>& stack) { return stack.empty() ? 0 : stack.back(); }
    static ErrorCode Pop(std::vector<uint32_t>& stack)
    {
        if (stack.empty())
            return ErrorCode::Failed();
        stack.pop_back();
        return ErrorCode::Ok();
    }
};

/// The first vec4 level with its own handlers; what the levels above give is logged or stood in for.
class CBenchVec4Translator final : public CVec4Translator
{
public:
    CBenchVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width,
                         CInstructionTranslator& owner, CVec4RegisterMap& map)
        : CVec4Translator(workarounds, platform, width, owner, map)
    {
    }

    /// Stands in for the source loaders: a move from the IL register into source register `source`, in the channels
    /// that the handler asks for.
    ErrorCode TranslateSourceOperand(uint8_t, const CShaderInstruction& il, uint32_t source, SHADER_MASK* mask,
                                     CIRInstructionList& block) override
    {
        if (failsLoads)
            return ErrorCode::Failed();
        CVec4RegisterMap& map = GetVec4RegisterMap();
        const uint32_t from = map.GetFile1Register(il.GetSourceRegister(source).number);
        const SIRRegister to = IRRegister(map.GetBankRegister(0, source)).Channels(static_cast<uint8_t>(*mask));
        return CIRBuilder(block, GetPlatform())
            .Width(GetExecutionWidth())
            .Rows(1)
            .Vec4Alu(IR_OPCODE::VEC4_MOV, to, {IRRegister(from)});
    }

#define TARN_BENCH_LOGGED(name)                                                                                                  \
    ErrorCode name(const CShaderInstruction&, CIRInstructionList&) override                                                      \
    {                                                                                                                            \
        return Log(#name);                                                                                                       \
    }
    TARN_BENCH_LOGGED(TranslateValueTest)
    TARN_BENCH_LOGGED(TranslateCompareTest)
    TARN_BENCH_LOGGED(TranslateCountedLoopBegin)
    TARN_BENCH_LOGGED(TranslateTestedLoopBegin)
    TARN_BENCH_LOGGED(TranslateSample)
    TARN_BENCH_LOGGED(TranslateDerivativeSample)
    TARN_BENCH_LOGGED(TranslateResourceQuery)
    TARN_BENCH_LOGGED(TranslateSamplePosition)
    TARN_BENCH_LOGGED(TranslateUnaryMath)
    TARN_BENCH_LOGGED(TranslatePeriodicPair)
    TARN_BENCH_LOGGED(TranslatePeriodicVector)
    TARN_BENCH_LOGGED(TranslateBinaryMath)
    TARN_BENCH_LOGGED(TranslateDualResultMath)
    TARN_BENCH_LOGGED(TranslatePeriodicQuotient)
    TARN_BENCH_LOGGED(TranslateBufferLoad)
#undef TARN_BENCH_LOGGED
    ErrorCode TranslateCountedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&) override
    {
        return Log("TranslateCountedLoopEnd");
    }
    ErrorCode TranslateTestedLoopEnd(const CShaderInstruction&, const CShaderInstruction&, CIRInstructionList&) override
    {
        return Log("TranslateTestedLoopEnd");
    }
    ErrorCode EmitDenormModeSetup(CShader&, CIRInstructionList&) override
    {
        return Log("EmitDenormModeSetup");
    }
    ErrorCode BeginConditionalBlock(SShaderSwizzle, bool, CIRInstructionList&) override
    {
        return Log("BeginConditionalBlock");
    }
    ErrorCode BeginConditionalBlockOnUnsignedCompare(IL_COMPARISON, SShaderSwizzle, uint32_t, uint32_t,
                                                     CIRInstructionList&) override
    {
        return Log("BeginConditionalBlockOnUnsignedCompare");
    }
    ErrorCode EndConditionalBlock(CIRInstructionList&) override
    {
        return Log("EndConditionalBlock");
    }
    /// Counts the float multiply-adds made through the level's maker.
    ErrorCode CreateMultiplyAddInstruction(CObjectPool& pool, uint32_t width, uint32_t rows, bool isPredicated,
                                           CRefPtr<CIRVec4AluInstruction>& made) override
    {
        ++multiplyAdds;
        return CVec4Translator::CreateMultiplyAddInstruction(pool, width, rows, isPredicated, made);
    }

    uint32_t multiplyAdds = 0;

    bool failsLoads = false;
    std::vector<std::string> log;

private:
    ErrorCode Log(std::string entry)
    {
        log.push_back(std::move(entry));
        return ErrorCode::Ok();
    }
};

/// Names for the registers of the map's entries; see the file's head.
inline std::map<uint32_t, std::string> NameVec4Registers(CVec4RegisterMap& map)
{
    std::map<uint32_t, std::string> names;
    const auto name = [&](uint32_t number, std::string text) { names.emplace(number, std::move(text)); };
    const char* const grid[] = {"t0", "t1", "w0", "w1"};
    for (uint32_t row = 0; row < 2; ++row)
    {
        const std::string suffix = row == 0 ? "" : "r" + std::to_string(row);
        for (uint32_t source = 0; source < 5; ++source)
            name(map.GetBankRegister(row, source), "s" + std::to_string(source) + suffix);
        for (uint32_t column = 0; column < 4; ++column)
            name(map.GetGridRegister(column, row), grid[column] + suffix);
    }
    for (uint32_t flag = 0; flag < CVec4RegisterMap::FLAG_REGISTERS; ++flag)
        name(map.GetFlagRegister(flag), "f" + std::to_string(flag));
    for (uint32_t column = 0; column < CVec4RegisterMap::PAIR_TABLE_COLUMNS; ++column)
        name(map.GetPairTableRegister(0, column), "q" + std::to_string(column));
    name(map.GetCachedRegister1(), "h");
    name(map.GetCachedRegister2(), "c2");
    name(map.GetPredicateRegister(), "p");
    for (uint32_t temporary = 0; temporary < map.GetFile1Count(); ++temporary)
        name(map.GetFile1Register(temporary), "r" + std::to_string(temporary));
    return names;
}

inline std::string Vec4Channels(uint8_t channels, bool isSwizzle)
{
    constexpr char letters[] = "xyzw";
    std::string text;
    for (uint32_t channel = 0; channel < 4; ++channel)
    {
        if (isSwizzle)
            text += letters[channels >> (2 * channel) & 3];
        else if (channels >> channel & 1)
            text += letters[channel];
    }
    return text;
}

/// The block as text; see the file's head. `stageNames` name further registers, ahead of the map's entries.
inline std::string PrintVec4Block(const CIRInstructionList& block, CVec4RegisterMap& map,
                                  std::map<uint32_t, std::string> stageNames = {})
{
    static const std::vector<std::string> opcodes = NamesUpTo<IR_OPCODE::NONE>();
    std::map<uint32_t, std::string> names = std::move(stageNames);
    names.merge(NameVec4Registers(map));
    uint32_t unnamed = 0;
    const auto registerName = [&](uint32_t number) {
        const auto found = names.find(number);
        return found != names.end() ? found->second : names.emplace(number, "%" + std::to_string(++unnamed)).first->second;
    };
    const auto count = [](const SIROperand& operand) {
        return operand.RegisterCount() > 1 ? ":x" + std::to_string(operand.RegisterCount()) : std::string();
    };
    const auto source = [&](const SIROperand& operand) {
        if (operand.IsImmediate())
        {
            char digits[16];
            std::snprintf(digits, sizeof(digits), "#%#x", operand.Immediate());
            return std::string(digits);
        }
        std::string text = registerName(operand.Register());
        if (operand.IsScalar())
            text += "." + std::to_string(operand.Element());
        else if (operand.Swizzle() != g_cIdentitySwizzle)
            text += "." + Vec4Channels(operand.Swizzle(), true);
        if (operand.IsAbsolute())
            text = "|" + text + "|";
        if (operand.IsNegated())
            text = "-" + text;
        return text + count(operand);
    };

    std::string text;
    for (const CIRInstruction& instruction : block)
    {
        std::string line;
        // The flag of an operation or a branch is its predicate; a move of flags reads it as a source.
        const bool isPredicate = instruction.Kind() == IR_KIND::VEC4_ALU || instruction.Kind() == IR_KIND::FLOW_CONTROL;
        for (const SIROperand& flag : instruction.FlagSources())
        {
            if (!isPredicate)
                break;
            std::string predicate = (instruction.IsPredicateInverted() ? "!" : "") + registerName(flag.Register());
            if (flag.Swizzle() != g_cIdentitySwizzle)
                predicate += "." + Vec4Channels(flag.Swizzle(), true);
            line += "(" + predicate + ") ";
        }
        line += opcodes[static_cast<uint32_t>(instruction.Opcode())];
        if (instruction.Kind() == IR_KIND::VEC4_COMPARE)
        {
            static const char* const conditions[] = {"", ".gt", ".eq", ".ge", ".lt", ".ne", ".le", ".7"};
            line += conditions[static_cast<uint32_t>(static_cast<const CIRVec4SelectInstruction&>(instruction).GetCondition())];
        }
        const auto destinations = instruction.DestinationSlots();
        for (uint32_t slot = 0; slot < destinations.size(); ++slot)
        {
            const SIROperand& operand = destinations[slot];
            std::string field = registerName(operand.Register());
            if (operand.WriteMask() == 0)
                field += "._";
            else if (operand.WriteMask() != g_cAllChannels)
                field += "." + Vec4Channels(operand.WriteMask(), false);
            field += count(operand);
            const bool isFlag = slot >= instruction.GetDestinationCount();
            const IR_TYPE type = operand.DataType();
            if (!isFlag && type != IR_TYPE::UNTYPED && type != instruction.GetDefaultDestinationType(slot))
                field += type == IR_TYPE::F32 ? ":f32" : type == IR_TYPE::I32 ? ":i32" : type == IR_TYPE::U32 ? ":u32" : ":typed";
            if (operand.IsSaturated())
                field += ":sat";
            line += " " + field;
        }
        line += " =";
        for (const SIROperand& operand : instruction.Sources())
            line += " " + source(operand);
        if (!isPredicate)
            for (const SIROperand& flag : instruction.FlagSources())
                line += " " + registerName(flag.Register());
        text += line + "\n";
    }
    return text;
}

/// A translator of one generation and map, with the workarounds that the test sets.
class CVec4HandlerBench
{
public:
    explicit CVec4HandlerBench(RENDER_CORE_FAMILY family, uint32_t rows = 1, uint32_t executionWidth = 4)
        : target(family), workarounds(target.GetWorkarounds()), map(rows), width(executionWidth)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    /// The IR of the program's instructions, translated one after another; fails the test on a failing status.
    std::string Translate(std::string_view program)
    {
        list = Assemble(program);
        for (uint32_t index = 0; index < list->GetCount(); ++index)
        {
            const ErrorCode status = vec4.TranslateInstruction(index, *list, block);
            EXPECT_TRUE(status.Succeeded()) << "instruction " << index << " gave " << status.word;
        }
        return PrintVec4Block(block, map);
    }
    /// The status of the one instruction, with nothing printed.
    uint32_t Status(std::string_view instruction)
    {
        list = Assemble(instruction);
        return vec4.TranslateInstruction(0, *list, block).word;
    }
    std::string Text() { return PrintVec4Block(block, map); }
    /// Instruction `index` of the block.
    const CIRInstruction& At(uint32_t index) const
    {
        for (const CIRInstruction& instruction : block)
            if (index-- == 0)
                return instruction;
        ADD_FAILURE() << "no such instruction";
        return *block.First();
    }

    CTestTarget target;
    SHardwareWorkarounds workarounds;
    CBenchVec4Map map;
    uint32_t width;
    CBenchStage stage{workarounds, target.GetPlatform(), width, map};
    CBenchVec4Translator vec4{workarounds, target.GetPlatform(), width, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

/// An IL instruction and the IR that its handler gives on the bench.
struct SHandlerCase
{
    const char* il;
    const char* ir;
};

/// Each case translated through the dispatcher on a fresh bench of the family and map rows.
inline void ExpectTranslations(RENDER_CORE_FAMILY family, std::span<const SHandlerCase> cases, uint32_t rows = 1)
{
    for (const SHandlerCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        CVec4HandlerBench bench(family, rows);
        EXPECT_EQ(bench.Translate(test.il), test.ir);
    }
}

/// Each case through the handler itself, for the opcodes that only the LoomA dispatcher sends.
inline void ExpectHandler(RENDER_CORE_FAMILY family, CVec4Translator::Handler handler, std::span<const SHandlerCase> cases)
{
    for (const SHandlerCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        CVec4HandlerBench bench(family);
        bench.list = Assemble(test.il);
        ASSERT_TRUE((bench.vec4.*handler)(*bench.list->GetAt(0), bench.block).Succeeded());
        EXPECT_EQ(bench.Text(), test.ir);
    }
}

/// A vec4 class with the first level's operand translators, for the handlers of its own that build on them.
template <class Class>
class CFirstLevelOperands final : public Class
{
public:
    using Class::Class;

    ErrorCode TranslateSourceOperand(uint8_t flags, const CShaderInstruction& il, uint32_t source, SHADER_MASK* writeMask,
                                     CIRInstructionList& block) override
    {
        return CVec4Translator::TranslateSourceOperand(flags, il, source, writeMask, block);
    }
    ErrorCode LoadDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                     CIRInstructionList& block) override
    {
        return CVec4Translator::LoadDestinationOperand(flags, il, destination, block);
    }
    ErrorCode TranslateDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                          CIRInstructionList& block, SHADER_MASK writeMask) override
    {
        return CVec4Translator::TranslateDestinationOperand(flags, il, destination, block, writeMask);
    }
};

} // namespace TARN::Test
