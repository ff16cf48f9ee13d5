#include "tests/support/il/evaluator.h"

#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "il/opcode_properties.h"
#include "tests/support/il/evaluator_arithmetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using TYPE = IL_REGISTER_TYPE;

constexpr uint32_t g_cCallDepthLimit = 200;
constexpr uint32_t g_cNowhere = UINT32_MAX;
constexpr uint32_t g_cSignBit = 0x80000000;
/// In SILRegister::access of a temporary: an array, which is not the plain register of the same number.
constexpr uint32_t g_cArrayElement = 1;

constexpr bool IsBetween(IL_OPCODE opcode, IL_OPCODE first, IL_OPCODE last)
{
    return opcode >= first && opcode <= last;
}

/// Reads something that the evaluator has no model of.
constexpr bool IsQuery(IL_OPCODE opcode)
{
    return IsBetween(opcode, LOAD_TEXEL, SAMPLE_GRAD_CMP) || IsBetween(opcode, GATHER4_CMP, LOAD_TYPED_MS) ||
           opcode == LOAD_TYPED || opcode == LOAD_RAW || opcode == LOAD_STRUCTURED ||
           IsBetween(opcode, LOAD_RENDER_TARGET, CHECK_ACCESS_MAPPED);
}

constexpr bool IsEffect(IL_OPCODE opcode)
{
    return IsBetween(opcode, CUT, EMIT_THEN_CUT_STREAM) || opcode == STORE_TYPED || opcode == STORE_RAW || opcode == SYNC ||
           IsBetween(opcode, STORE_STRUCTURED, ATOMIC_MIN_RETURN_U32) ||
           IsBetween(opcode, STORE_TYPED_MS, ATOMIC_EXCHANGE_RETURN_MS);
}

constexpr bool IsBinding(TYPE type)
{
    return type == TYPE::SAMPLER || type == TYPE::RESOURCE || type == TYPE::RASTERIZER || IsMemoryRegisterType(type);
}

constexpr bool IsLabel(IL_OPCODE opcode)
{
    return opcode == LABEL || opcode == LABEL_BODY || opcode == LABEL_ROUTINE;
}

constexpr IL_OPCODE CloserOf(IL_OPCODE opener)
{
    switch (opener)
    {
    case LOOP: return END_LOOP;
    case WHILE: return END_WHILE;
    case DO: return UNTIL;
    case COUNTED_LOOP: return END_COUNTED_LOOP;
    case SWITCH: return END_SWITCH;
    default: return IsIfOpcode(opener) || opener == ELSE ? END_IF : NONE;
    }
}

uint32_t Mix(uint32_t hash, uint32_t word)
{
    hash = (hash ^ word) * 0x9E3779B1u + 0x7F4A7C15u;
    return hash ^ hash >> 15;
}

uint32_t Mix(uint32_t hash, const SILRegister& name)
{
    return Mix(Mix(Mix(Mix(hash, static_cast<uint32_t>(name.type)), name.number), name.access), name.row);
}

SILValue SmallValues(uint32_t hash, bool asFloats)
{
    SILValue value;
    for (uint32_t& word : value.bits)
    {
        hash = Mix(hash, 1);
        word = asFloats ? std::bit_cast<uint32_t>(static_cast<float>(hash % 33) / 4 - 4) : hash % 8;
    }
    return value;
}

SILValue Swizzled(const SILValue& value, SShaderSwizzle swizzle)
{
    SILValue result;
    for (const SHADER_CHANNEL channel : g_cChannels)
        result.bits[ChannelIndex(channel)] = value.bits[ChannelIndex(swizzle.Select(channel))];
    return result;
}

template <typename Real>
Real Saturated(Real value)
{
    return value > 0 ? std::min<Real>(value, 1) : 0;
}

/// A list with its blocks matched up.
struct SCode
{
    std::span<CShaderInstruction* const> instructions;
    /// An opener or else knows where its block ends, a loop end where the loop starts, and a break or continue the opener of
    /// the block that it acts on.
    std::vector<uint32_t> links;
};

struct SEntry
{
    const SCode* code = nullptr;
    uint32_t position = 0;
};

class CInvocation
{
public:
    CInvocation(const CShader* shader, const SILEnvironment& environment) : m_shader(shader), m_environment(environment) {}

    SILResult Run(const std::vector<CShaderInstructionList*>& lists)
    {
        for (CShaderInstructionList* list : lists)
            Load(*list);
        Call({&m_code.front(), 0}, 0);
        for (const auto& [name, value] : m_registers)
        {
            if (name.type == TYPE::OUTPUT)
                m_result.outputs[name.number] = value;
            else if (name.type != TYPE::TEMPORARY && name.type != TYPE::PREDICATE)
                m_result.otherOutputs[name] = value;
        }
        return m_result;
    }

private:
    void Fail(const std::string& reason)
    {
        if (m_result.error.empty())
            m_result.error = reason;
    }

    // ---- Structure

    void Load(CShaderInstructionList& list)
    {
        if (!list.Expand().Succeeded())
            Fail("a list cannot be expanded");
        SCode& code = m_code.emplace_back(SCode{list.Instructions(), std::vector(list.Instructions().size(), g_cNowhere)});
        std::vector<uint32_t> open;
        for (uint32_t position = 0; position < code.instructions.size(); ++position)
        {
            const CShaderInstruction& instruction = *code.instructions[position];
            const IL_OPCODE opcode = instruction.GetOpcode();
            if (IsLabel(opcode) || opcode == JOIN)
                m_labels[{opcode, instruction.GetLabel()}] = {&code, position + 1};
            if ((IsLabel(opcode) && !open.empty()) || !Link(code, position, open))
                return Fail("unbalanced control flow at instruction " + std::to_string(position));
        }
        if (!open.empty())
            Fail("a block is never closed");
    }

    static bool Link(SCode& code, uint32_t position, std::vector<uint32_t>& open)
    {
        const auto opcodeAt = [&](uint32_t place) { return code.instructions[place]->GetOpcode(); };
        const IL_OPCODE opcode = opcodeAt(position);
        const IL_OPCODE innermost = open.empty() ? NONE : opcodeAt(open.back());
        if (opcode == ELSE || opcode == END_IF || opcode == END_SWITCH || IsLoopEndOpcode(opcode))
        {
            if (opcode == ELSE ? !IsIfOpcode(innermost) : CloserOf(innermost) != opcode)
                return false;
            code.links[open.back()] = position;
            code.links[position] = open.back();
            open.pop_back();
        }
        if (CloserOf(opcode) != NONE)
            open.push_back(position);
        if (opcode == CASE || opcode == DEFAULT)
            return innermost == SWITCH;
        if (!IsBetween(opcode, CONTINUE, BREAK_CMP_F32))
            return true;

        const auto target = std::find_if(open.rbegin(), open.rend(), [&](uint32_t opener) {
            return IsLoopStartOpcode(opcodeAt(opener)) || (opcode >= BREAK && opcodeAt(opener) == SWITCH);
        });
        if (target != open.rend())
            code.links[position] = *target;
        return target != open.rend();
    }

    SEntry FindLabel(IL_OPCODE kind, uint32_t label)
    {
        const auto found = m_labels.find({kind, label});
        if (found != m_labels.end())
            return found->second;
        Fail("there is no label " + std::to_string(label));
        return {};
    }

    SEntry FindBody(const CShaderInstruction& call)
    {
        SShaderInterfaceDeclType declaration;
        SShaderFunctionTableDeclType table;
        const auto bound = m_environment.boundTables.find(call.GetLabel());
        const uint32_t choice = bound == m_environment.boundTables.end() ? 0 : bound->second;
        const uint32_t site = Read(call, 1).bits[0];
        if (!m_shader || !m_shader->GetInterfaceDeclarations()->GetElement(call.GetLabel(), declaration) ||
            choice >= declaration.tableCount ||
            !m_shader->GetFunctionTableDeclarations()->GetElement(declaration.tables[choice], table) || site >= table.entryCount)
        {
            Fail("an interface call has no body");
            return {};
        }
        // Until the program is split, the copies of a body have no code of their own.
        uint32_t body = table.bodies[site];
        for (const SBodyCopy& copy : m_shader->GetProgramData().bodyCopies)
        {
            if (copy.copy == body && !m_labels.contains({LABEL_BODY, body}))
                body = copy.body;
        }
        return FindLabel(LABEL_BODY, body);
    }

    // ---- Control flow

    void Call(SEntry entry, uint32_t depth)
    {
        if (depth > g_cCallDepthLimit)
            Fail("the calls nest without end");
        for (uint32_t position = entry.position; m_result.error.empty() && position < entry.code->instructions.size();)
        {
            if (++m_steps > m_environment.stepLimit)
                return Fail("the program does not end");
            position = Step(*entry.code, position, depth);
        }
    }

    /// True for an instruction without a condition.
    bool Holds(const CShaderInstruction& instruction, uint32_t channel = 0)
    {
        const SShaderOpcodeToken header = instruction.GetHeader();
        if (instruction.GetSourceCount() == 0)
            return true;
        const SILValue left = Read(instruction, 0);
        if (instruction.GetSourceCount() == 1)
            return TestHolds(header.zeroTest, left.bits[channel]);
        const SILValue right = Read(instruction, 1);
        switch (GetOpcodeOperandType(header.opcode, 0))
        {
        case IL_OPERAND_TYPE::F32: return ComparisonHolds(header.comparison, left.Float(channel), right.Float(channel));
        case IL_OPERAND_TYPE::I32: return ComparisonHolds(header.comparison, left.Int(channel), right.Int(channel));
        default: return ComparisonHolds(header.comparison, left.bits[channel], right.bits[channel]);
        }
    }

    /// Returns the position to go on from.
    uint32_t Step(const SCode& code, uint32_t position, uint32_t depth)
    {
        const CShaderInstruction& instruction = *code.instructions[position];
        const IL_OPCODE opcode = instruction.GetOpcode();
        const uint32_t next = position + 1;
        const uint32_t link = code.links[position];
        // The translators pay no heed to a predicate on flow control, which takes its condition as a source.
        if (!IsFlowControlOpcode(opcode) && instruction.GetDestinationCount() == 0 &&
            !HasChannel(EnabledChannels(instruction), SHADER_CHANNEL::X))
            return next;
        switch (opcode)
        {
        case IF_CMP_F32:
        case IF_CMP_I32:
        case IF_CMP_U32:
        case IF:
        case WHILE: return Holds(instruction) ? next : link + 1;
        case ELSE: return link + 1;
        case SWITCH: return FindCase(code, position);
        case BREAK:
        case BREAK_IF:
        case BREAK_CMP_F32: return Holds(instruction) ? code.links[link] + 1 : next;
        case CONTINUE:
        case CONTINUE_IF: return Holds(instruction) ? code.links[link] : next;
        case END_LOOP:
        case END_WHILE: return link;
        case UNTIL:
            if (Holds(instruction))
                return next;
            if (code.instructions[link]->GetIsSinglePassLoop())
                Fail("a single-pass loop repeats");
            return link;
        case COUNTED_LOOP: return AdvanceCounter(instruction, true) ? next : link + 1;
        case END_COUNTED_LOOP: return AdvanceCounter(*code.instructions[link], false) ? link + 1 : next;
        case GOTO:
        case GOTO_IF: return Holds(instruction) ? FindLabel(JOIN, instruction.GetLabel()).position : next;
        case CALL:
        case CALL_IF:
        case CALL_ROUTINE:
            if (Holds(instruction))
                Call(FindLabel(opcode == CALL_ROUTINE ? LABEL_ROUTINE : LABEL, instruction.GetLabel()), depth + 1);
            return next;
        case CALL_INTERFACE: Call(FindBody(instruction), depth + 1); return next;
        case RETURN:
        case RETURN_IF:
        case RETURN_BODY:
        case RETURN_BODY_IF:
        case RETURN_ROUTINE:
        case LABEL:
        case LABEL_BODY:
        case LABEL_ROUTINE:
        case END: return Holds(instruction) ? g_cNowhere : next;
        default: Execute(instruction); return next;
        }
    }

    uint32_t FindCase(const SCode& code, uint32_t opener)
    {
        const uint32_t selector = Read(*code.instructions[opener], 0).bits[0];
        uint32_t fallback = code.links[opener];
        for (uint32_t position = opener + 1; position < code.links[opener]; ++position)
        {
            const CShaderInstruction& instruction = *code.instructions[position];
            if (instruction.GetOpcode() == SWITCH)
                position = code.links[position];
            else if (instruction.GetOpcode() == DEFAULT)
                fallback = position;
            else if (instruction.GetOpcode() == CASE && Read(instruction, 0).bits[0] == selector)
                return position;
        }
        return fallback;
    }

    /// Whether the loop makes another pass.
    bool AdvanceCounter(const CShaderInstruction& loop, bool isFirstPass)
    {
        const SShaderDestinationOperand counter = loop.GetDestination(0);
        SILValue value = SILValue::Splat(Read(loop, 0).bits[0]);
        if (!isFirstPass)
        {
            value = Fetch(Resolve(counter));
            for (uint32_t& word : value.bits)
                word += Read(loop, 2).bits[0];
        }
        Store(Resolve(counter), value, counter.token.writeMask);
        return value.Int(ChannelIndex(*ChannelsOf(counter.token.writeMask))) < Read(loop, 1).Int(0);
    }

    // ---- Other instructions

    void Execute(const CShaderInstruction& instruction)
    {
        const IL_OPCODE opcode = instruction.GetOpcode();
        constexpr IL_OPCODE inert[] = {NONE, END_IF, LOOP, DO, CASE, DEFAULT, END_SWITCH, JOIN, BEGIN_ORDERED_ACCESS};
        if (std::ranges::count(inert, opcode) != 0 || IsBetween(opcode, PROBE_STORE_TIME, PROBE_INCREMENT))
            return;
        if (IsBetween(opcode, DISCARD_CMP_F32, DISCARD_CMP_ANY_F32))
        {
            for (uint32_t channel = 0; channel < (opcode == DISCARD_CMP_ANY_F32 ? g_cChannelCount : 1); ++channel)
                m_result.isDiscarded |= Holds(instruction, channel);
            return;
        }
        if (opcode == LOAD_RAW && instruction.GetSourceRegister(1).type == TYPE::CONSTANT_BUFFER)
            return LoadConstants(instruction, Resolve(instruction.GetSource(1)));
        // The address of a constant has its byte offset in the low word and the number of its buffer in the high word.
        if (opcode == ADDRESS_OF && instruction.GetSourceRegister(0).type == TYPE::CONSTANT_BUFFER)
        {
            const uint32_t buffer = Resolve(instruction.GetSource(0)).number;
            return Write(instruction, {SArithmeticResult::INTEGERS, {SILValue::Bits(0, buffer, 0, buffer), {}}});
        }
        if (opcode == LOAD_PTR && instruction.GetSourceRegister(1).type == TYPE::CONSTANT_BUFFER)
            return LoadConstants(instruction, {TYPE::CONSTANT_BUFFER, Read(instruction, 0).bits[1]});
        if (IsQuery(opcode) || IsEffect(opcode))
            return Access(instruction);

        std::vector<SILValue> sources;
        for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
            sources.push_back(Read(instruction, index));
        const std::optional<SArithmeticResult> result =
            EvaluateArithmetic(instruction.GetHeader(), sources, instruction.GetDestinationRegister(0).writeMask);
        if (!result)
            return Fail("unknown opcode " + std::to_string(static_cast<uint32_t>(opcode)));
        Write(instruction, *result);
    }

    void LoadConstants(const CShaderInstruction& load, SILRegister name)
    {
        SArithmeticResult result;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const uint32_t word = Read(load, 0).bits[0] / 4 + channel;
            name.row = word / g_cChannelCount;
            result.values[0].bits[channel] = Fetch(name).bits[word % g_cChannelCount];
        }
        result.values[0] = Swizzled(result.values[0], load.GetSourceRegister(1).Swizzle());
        Write(load, result);
    }

    void Access(const CShaderInstruction& instruction)
    {
        SILAccess access;
        access.opcode = instruction.GetOpcode();
        SShaderSwizzle resultSwizzle;
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            if (const SShaderDestinationOperand destination = instruction.GetDestination(index);
                IsBinding(destination.token.type))
            {
                access.bindings.push_back(Resolve(destination));
                access.detail = MaskBits(destination.token.writeMask);
            }
        }
        for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        {
            const SShaderSourceOperand source = instruction.GetSource(index);
            if (IsBinding(source.token.type))
                access.bindings.push_back(Resolve(source));
            else
                access.values.push_back(Read(instruction, index));
            if (IsBinding(source.token.type) && source.token.type != TYPE::SAMPLER)
                resultSwizzle = source.token.Swizzle();
        }
        if (IsStreamOpcode(access.opcode))
            access.detail = instruction.GetAddressableStreamOutNo();
        for (const auto& [name, value] : m_registers)
        {
            if (name.type == TYPE::OUTPUT && IsBetween(access.opcode, EMIT, EMIT_THEN_CUT_STREAM))
                access.values.push_back(value);
        }
        if (IsEffect(access.opcode) && !m_result.isDiscarded)
            m_result.effects.push_back(access);
        if (instruction.GetDestinationCount() != 0)
            Write(instruction,
                  {SArithmeticResult::FLOATS, {Swizzled(Respond(access), resultSwizzle), SILValue::Splat(UINT32_MAX)}});
    }

    SILValue Respond(const SILAccess& access) const
    {
        if (m_environment.respond)
            return m_environment.respond(access);
        return access.opcode == LOAD_RAW || access.opcode == LOAD_STRUCTURED ? LoadWords(access) : Invent(access);
    }

    SILValue Invent(const SILAccess& access) const
    {
        uint32_t hash = Mix(m_environment.seed, static_cast<uint32_t>(access.opcode));
        for (const SILRegister& binding : access.bindings)
            hash = Mix(hash, binding);
        for (const SILValue& value : access.values)
        {
            for (const uint32_t word : value.bits)
                hash = Mix(hash, word);
        }
        return SmallValues(hash, true);
    }

    /// Each word depends on its own address alone, so that loads of different widths agree where they overlap.
    SILValue LoadWords(const SILAccess& access) const
    {
        SILValue words;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            SILAccess word = access;
            for (SILValue& address : word.values)
                address = SILValue::Splat(address.bits[0]);
            word.values.back() = SILValue::Splat(access.values.back().bits[0] + channel * 4);
            words.bits[channel] = Invent(word).bits[0];
        }
        return words;
    }

    // ---- Operands

    uint32_t Index(bool hasRegister, SShaderSourceRegisterToken token, int32_t registerOffset, bool hasOffset, int32_t offset)
    {
        const uint32_t variable = hasRegister ? Read({.token = token, .indirectOffset = registerOffset}).bits[0] : 0;
        return variable + (hasOffset ? static_cast<uint32_t>(offset) : 0);
    }

    template <typename Operand>
    SILRegister Resolve(const Operand& operand)
    {
        const auto& token = operand.token;
        const uint32_t index = Index(token.hasIndirectRegister, operand.indirectRegister, operand.indirectRegisterOffset,
                                     token.hasIndirectOffset, operand.indirectOffset);
        if (token.type == TYPE::TEMPORARY)
            return {token.type, token.number, token.IsIndirect() ? g_cArrayElement : 0, index};
        if constexpr (std::is_same_v<Operand, SShaderSourceOperand>)
        {
            const uint32_t access = Index(token.hasAccessRegister, operand.accessRegister, operand.accessRegisterOffset,
                                          token.hasAccessOffset, operand.accessOffset);
            if (token.type != TYPE::CONSTANT_BUFFER)
                return {token.type, token.number + index, access};
            return {token.type, token.HasAccessIndex() && !IsImmediateBuffer(token.number) ? access : token.number, 0, index};
        }
        return {token.type, token.number + index};
    }

    bool IsImmediateBuffer(uint32_t buffer) const
    {
        return m_shader && m_shader->GetImmediateConstantCount() != 0 && buffer == m_shader->GetImmediateConstantBufferSlot();
    }

    SILValue Fetch(const SILRegister& name) const
    {
        if (const auto written = m_registers.find(name); written != m_registers.end())
            return written->second;
        switch (name.type)
        {
        case TYPE::TEMPORARY:
        case TYPE::PREDICATE:
        case TYPE::OUTPUT: return {};
        case TYPE::CONSTANT_REGISTER: return FetchConstantRegister(name);
        case TYPE::CONSTANT_BUFFER: return FetchConstantRow(name);
        case TYPE::INPUT:
            if (name.access == 0 && m_environment.inputs.contains(name.number))
                return m_environment.inputs.at(name.number);
            [[fallthrough]];
        default: return FetchOther(name);
        }
    }

    SILValue FetchOther(const SILRegister& name) const
    {
        if (const auto given = m_environment.otherRegisters.find(name); given != m_environment.otherRegisters.end())
            return given->second;
        return m_environment.seed ? SmallValues(Mix(m_environment.seed, name), m_environment.seedsFloats) : SILValue();
    }

    SILValue FetchConstantRow(const SILRegister& name) const
    {
        if (IsImmediateBuffer(name.number))
        {
            SILValue row;
            const CWordArray& words = m_shader->GetProgramData().immediateConstants;
            for (uint32_t channel = 0; channel < g_cChannelCount && name.row < words.Size(); ++channel)
                row.bits[channel] = words.GetAt(name.row * g_cChannelCount + channel);
            return row;
        }
        const auto buffer = m_environment.constantBuffers.find(name.number);
        return buffer != m_environment.constantBuffers.end() && name.row < buffer->second.size() ? buffer->second[name.row]
                                                                                                 : FetchOther(name);
    }

    SILValue FetchConstantRegister(const SILRegister& name) const
    {
        const auto given = m_environment.constantRegisters.find(name.number);
        SILValue value = given != m_environment.constantRegisters.end() ? given->second : FetchOther(name);
        const CConstantPushTable* table = m_shader ? m_shader->GetConstantBufferLayouts() : nullptr;
        for (uint32_t channel = 0; table && name.number < table->Entries().size() && channel < g_cChannelCount; ++channel)
        {
            if (const SPushSlot& slot = table->Entries()[name.number].slots[channel]; slot.IsAssigned())
                value.bits[channel] =
                    FetchConstantRow({TYPE::CONSTANT_BUFFER, slot.source.buffer, 0, slot.source.row}).bits[slot.channel];
        }
        return value;
    }

    /// Without the modifiers, whose meaning depends on the opcode.
    SILValue Read(const SShaderSourceOperand& source)
    {
        if (source.token.IsImmediate())
            return source.token.number == 1 ? SILValue::Splat(source.immediate[0]) : std::bit_cast<SILValue>(source.immediate);
        if (IsBinding(source.token.type) || source.token.type == TYPE::NONE || source.token.type == TYPE::POINTER)
            Fail("register type " + std::to_string(static_cast<uint32_t>(source.token.type)) + " is read as a value");
        return Swizzled(Fetch(Resolve(source)), source.token.Swizzle());
    }

    SILValue Read(const CShaderInstruction& instruction, uint32_t index)
    {
        const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
        const IL_OPERAND_TYPE type = GetOpcodeOperandType(instruction.GetOpcode(), index);
        SILValue value = Read(instruction.GetSource(index));
        for (uint32_t channel = 0; channel < g_cChannelCount && token.HasModifier(); ++channel)
        {
            uint32_t& word = value.bits[channel];
            if (token.type == TYPE::PREDICATE)
                word = word ? 0 : UINT32_MAX;
            else if (type == IL_OPERAND_TYPE::I32 || type == IL_OPERAND_TYPE::U32)
                word = (token.absolute && (word & g_cSignBit)) != (token.negate != 0) ? 0 - word : word;
            else if (type != IL_OPERAND_TYPE::F64 || channel % 2 == 1)
                word = (token.absolute ? word & ~g_cSignBit : word) ^ (token.negate ? g_cSignBit : 0);
        }
        return value;
    }

    SHADER_MASK EnabledChannels(const CShaderInstruction& instruction)
    {
        if (!instruction.IsPredicated())
            return SHADER_MASK::XYZW;
        const SShaderSourceRegisterToken predicate = instruction.GetPredicateRegister();
        const SILValue flags = Read({.token = predicate});
        SHADER_MASK enabled = SHADER_MASK::NONE;
        for (const SHADER_CHANNEL channel : g_cChannels)
        {
            if ((flags.bits[ChannelIndex(channel)] != 0) != (predicate.negate != 0))
                enabled |= ChannelMask(channel);
        }
        return enabled;
    }

    void Write(const CShaderInstruction& instruction, const SArithmeticResult& result)
    {
        const SHADER_MASK enabled = EnabledChannels(instruction);
        // An index is read before either result is stored.
        const SILRegister names[] = {Resolve(instruction.GetDestination(0)), instruction.GetDestinationCount() > 1
                                                                                 ? Resolve(instruction.GetDestination(1))
                                                                                 : SILRegister()};
        for (uint32_t index = 0; index < instruction.GetDestinationCount() && index < std::size(names); ++index)
        {
            const SShaderDestinationRegisterToken token = instruction.GetDestinationRegister(index);
            SILValue value = result.values[index];
            if (token.saturate && result.format == SArithmeticResult::INTEGERS)
                Fail("an integer result is saturated");
            else if (token.saturate && result.format == SArithmeticResult::DOUBLES)
                value = SILValue::Doubles(Saturated(value.Double(0)), Saturated(value.Double(1)));
            else if (token.saturate)
                value = SILValue::Floats(Saturated(value.Float(0)), Saturated(value.Float(1)), Saturated(value.Float(2)),
                                         Saturated(value.Float(3)));
            Store(names[index], value, token.writeMask & enabled);
        }
    }

    void Store(const SILRegister& name, const SILValue& value, SHADER_MASK mask)
    {
        if (name.type == TYPE::NULL_REGISTER || IsBinding(name.type))
            return;
        if (m_shader && name.type == TYPE::TEMPORARY && name.access == g_cArrayElement &&
            name.row >= m_shader->GetIndexedTemporaryArrayDeclarations()->GetSize(name.number))
            return;
        for (const SHADER_CHANNEL channel : ChannelsOf(mask))
            m_registers[name].bits[ChannelIndex(channel)] = value.bits[ChannelIndex(channel)];
    }

    const CShader* m_shader;
    const SILEnvironment& m_environment;
    std::deque<SCode> m_code;
    std::map<std::pair<IL_OPCODE, uint32_t>, SEntry> m_labels;
    std::map<SILRegister, SILValue> m_registers; ///< Those that were written.
    uint32_t m_steps = 0;
    SILResult m_result;
};

SILResult Reported(SILResult result)
{
    if (!result.error.empty())
        ADD_FAILURE() << "the IL cannot be evaluated: " << result.error;
    return result;
}

} // namespace

SILResult TryEvaluateIL(const CShader& shader, const SILEnvironment& environment)
{
    std::vector<CShaderInstructionList*> lists;
    for (const CShaderFunction& function : shader.Functions())
        lists.push_back(&function.GetInstructionList());
    if (lists.empty())
        lists.push_back(&shader.GetMainList());
    return CInvocation(&shader, environment).Run(lists);
}

SILResult EvaluateIL(const CShader& shader, const SILEnvironment& environment)
{
    return Reported(TryEvaluateIL(shader, environment));
}

SILResult EvaluateIL(CShaderInstructionList& list, const SILEnvironment& environment)
{
    return Reported(CInvocation(nullptr, environment).Run({&list}));
}

std::ostream& operator<<(std::ostream& stream, const SILValue& value)
{
    stream << '(' << std::hex;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        stream << (channel ? ", 0x" : "0x") << value.bits[channel];
    return stream << std::dec << ')';
}

std::ostream& operator<<(std::ostream& stream, const SILResult& result)
{
    for (const auto& [number, value] : result.outputs)
        stream << 'o' << number << " = " << value << "; ";
    return stream << result.effects.size() << " effects" << (result.isDiscarded ? "; discarded " : " ") << result.error;
}

} // namespace TARN
