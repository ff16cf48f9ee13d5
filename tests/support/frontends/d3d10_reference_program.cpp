/*
 * Turns the words of a token stream into an SProgram and then links its control flow.
 * CStreamReader walks the words once: a declaration fills tables of the program, while any other
 * instruction is stored with its operands, so an instruction's index counts only what is stored.
 * LinkFlow runs afterwards over the stored list, since its jump targets are indices into it. Both
 * passes report trouble through one shared SStop, which the reader's loops test to end early; a
 * program is complete only if that SStop has not stopped when ReadProgram returns.
 */
#include "tests/support/frontends/d3d10_reference_program.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

namespace TARN::Test::D3D10Reference
{
namespace
{

constexpr uint32_t g_cCustomDataClassImmediateConstants = 3;
// Extension tokens of opcodes and of operands number their kinds apart, so this 1 and the 1 below
// mean different things; each is compared only in its own loop.
constexpr uint32_t g_cExtendedOpcodeOffsets = 1;
constexpr uint32_t g_cExtendedOperandModifier = 1;
/// The most registers that the reference takes a range of bindings to span.
constexpr uint32_t g_cLongestRange = 4096;

// ---- Reading the stream -------------------------------------------------------------------------------------------------

class CStreamReader
{
public:
    CStreamReader(std::span<const uint32_t> tokens, SProgram& program, SStop& stop)
        : m_tokens(tokens), m_program(program), m_stop(stop)
    {
    }

    // The header is two words: version and program type, then the length of the whole stream in
    // words. Instructions therefore start at index 2.
    void Read()
    {
        if (m_tokens.size() < 2)
            return m_stop.Stop("a stream without its header");
        m_program.stage = static_cast<D3D10_PROGRAM_TYPE>(Bits(m_tokens[0], 16, 16));
        // The major version stands in bits 4 to 7 and the minor in bits 0 to 3, so a low byte of
        // 0x51 turns ranges on and 0x50 leaves them off.
        m_isRanged = Bits(m_tokens[0], 4, 4) == 5 && Bits(m_tokens[0], 0, 4) == 1;
        // The stated length may be shorter than the span, which leaves trailing words unread, or
        // longer, in which case the span's own size ends the loop.
        const size_t end = std::min<size_t>(m_tokens[1], m_tokens.size());
        m_position = 2;
        while (m_position < end && !m_stop.HasStopped())
            ReadInstruction();
    }

private:
    // Takes one word of the current instruction. Past m_limit it stops the run and yields 0
    // without moving on, so callers need no check after each word: a count read this way is 0 and
    // the loops end on HasStopped. The limit is the instruction's own end, which keeps a damaged
    // operand from taking words of the next instruction.
    uint32_t Next()
    {
        if (m_position >= m_limit)
        {
            m_stop.Stop("an instruction that runs past its length");
            return 0;
        }
        return m_tokens[m_position++];
    }

    void ReadInstruction()
    {
        const size_t start = m_position;
        const uint32_t token = m_tokens[start];
        const auto opcode = static_cast<OPCODE>(Bits(token, 0, 11));
        if (opcode == OPCODE::CUSTOM_DATA)
        {
            // A data block keeps its length in its second word, as the 7 bits of an ordinary
            // opcode token could not count past 127. That length includes the two leading words,
            // hence the minimum of 2 and the data starting at start + 2.
            const uint32_t length = start + 1 < m_tokens.size() ? m_tokens[start + 1] : 0;
            if (length < 2 || start + length > m_tokens.size())
                return m_stop.Stop("a damaged data block");
            // Other classes of data are stepped over by their length. A second block of constants
            // would replace the first, as assign drops the old contents.
            if (Bits(token, 11, 21) == g_cCustomDataClassImmediateConstants)
                m_program.immediateConstants.assign(m_tokens.begin() + static_cast<ptrdiff_t>(start) + 2,
                                                    m_tokens.begin() + static_cast<ptrdiff_t>(start + length));
            m_position = start + length;
            return;
        }
        // The length counts the opcode token itself. A length of 0 must be refused, because the
        // limit would then equal start and the reader would come back to the same token forever.
        const uint32_t length = Bits(token, 24, 7);
        if (length == 0 || start + length > m_tokens.size())
            return m_stop.Stop("an instruction of length 0 or past the stream");
        m_limit = start + length;
        m_position = start + 1;
        SInstruction instruction;
        instruction.opcode = opcode;
        instruction.token = token;
        for (uint32_t last = token; IsExtended(last);)
        {
            last = Next();
            if (Bits(last, 0, 6) == g_cExtendedOpcodeOffsets)
            {
                for (uint32_t axis = 0; axis < 3; ++axis)
                {
                    // Each offset is a 4-bit two's complement number, for the three axes at bits
                    // 9, 13 and 17: 7 stays 7, 8 becomes -8 and 15 becomes -1.
                    const auto field = static_cast<int32_t>(Bits(last, 9 + 4 * axis, 4));
                    instruction.offsets[axis] = field >= 8 ? field - 16 : field;
                }
            }
        }
        // An interface call names its call site before its operand.
        if (opcode == OPCODE::FCALL)
            instruction.extra.push_back(Next());
        // Must come after the extensions and before ReadDeclaration: it peeks at the operand token
        // at m_position without consuming it, and the operand read next already looks up the space
        // noted here.
        if (m_isRanged)
            NoteRangeSpace(opcode);
        // On false nothing has been consumed past the extensions, so the operands start at
        // m_position and fill the rest of the instruction.
        if (!ReadDeclaration(instruction))
        {
            while (m_position < m_limit && !m_stop.HasStopped())
                instruction.operands.push_back(ReadOperand());
            m_program.instructions.push_back(std::move(instruction));
        }
        // Jumps to the instruction's end whatever was consumed, so words that a declaration leaves
        // unread, such as a register space, are not taken for the next opcode.
        m_position = m_limit;
        m_limit = m_tokens.size();
    }

    // Reads one operand with its extensions, immediates and indices, in the order the words stand.
    // It calls itself for a relative index, which is an operand of its own. After a stop the
    // operand it returns is only partly filled.
    SOperand ReadOperand()
    {
        const uint32_t token = Next();
        SOperand operand;
        operand.type = static_cast<OPERAND>(Bits(token, 12, 8));
        // The field is a code and not a count: 1 means one component, 2 means four, and the other
        // two codes are taken as none.
        operand.componentCount = Bits(token, 0, 2) == 1 ? 1 : Bits(token, 0, 2) == 2 ? 4 : 0;
        if (operand.componentCount == 4)
        {
            // The three selections share the bits from 4 up: a mask takes 4 bits, a swizzle 2 bits
            // for each channel, and a single component 2 bits that are copied to all four
            // channels. Swizzle bits 0xE4 give 0, 1, 2, 3, the identity.
            operand.selection = static_cast<D3D10_SELECTION>(Bits(token, 2, 2));
            if (operand.selection == D3D10_SELECTION::MASK)
                operand.mask = Bits(token, 4, 4);
            else if (operand.selection == D3D10_SELECTION::SWIZZLE)
                for (uint32_t channel = 0; channel < 4; ++channel)
                    operand.swizzle[channel] = Bits(token, 4 + 2 * channel, 2);
            else
                operand.swizzle.fill(Bits(token, 4, 2));
        }
        else if (operand.componentCount == 1)
        {
            // A one-component operand carries no selection bits, so it is given the form of a
            // four-component one that names x only; it can then be read or written the same way.
            operand.mask = 1;
            operand.swizzle.fill(0);
        }
        for (uint32_t last = token; IsExtended(last);)
        {
            last = Next();
            if (Bits(last, 0, 6) == g_cExtendedOperandModifier)
                operand.modifier = static_cast<D3D10_MODIFIER>(Bits(last, 6, 8));
        }
        if (operand.type == OPERAND::IMMEDIATE64)
        {
            m_stop.Stop("a 64-bit immediate");
            return operand;
        }
        if (operand.type == OPERAND::IMMEDIATE32)
        {
            // One word for a scalar, four for a vector; an operand of no components takes none.
            for (uint32_t channel = 0; channel < operand.componentCount; ++channel)
                operand.immediate[channel] = Next();
            return operand;
        }
        operand.indexCount = Bits(token, 20, 2);
        for (uint32_t index = 0; index < operand.indexCount; ++index)
        {
            // The forms of up to three indices lie at bits 22, 25 and 28, all in the first token,
            // while the words they call for follow one index after the other.
            const auto form = static_cast<D3D10_INDEX_FORM>(Bits(token, 22 + 3 * index, 3));
            SIndex& read = operand.indices[index];
            if (form == D3D10_INDEX_FORM::IMMEDIATE64 || form == D3D10_INDEX_FORM::IMMEDIATE64_PLUS_RELATIVE)
            {
                m_stop.Stop("a 64-bit index");
                return operand;
            }
            // With an immediate plus a relative part the immediate word comes first, so this test
            // has to precede the relative one.
            if (form == D3D10_INDEX_FORM::IMMEDIATE || form == D3D10_INDEX_FORM::IMMEDIATE_PLUS_RELATIVE)
                read.offset = Next();
            if (form == D3D10_INDEX_FORM::RELATIVE_ONLY || form == D3D10_INDEX_FORM::IMMEDIATE_PLUS_RELATIVE)
            {
                const SOperand relative = ReadOperand();
                // The position is taken after the recursive call, which may have added entries
                // itself. For a buffer row indexed by an array element that is indexed by a
                // register, the register gets entry 0 and the array element entry 1.
                read.relative = static_cast<int32_t>(m_program.relatives.size());
                m_program.relatives.push_back(relative);
            }
        }
        // From model 5.1 on a binding is named by its range first, then by its register (and a buffer's row); a declaration
        // names the range, then its first and last registers. The register alone says which binding it is.
        if (m_isRanged && IsRangedBinding(operand.type) && operand.indexCount > 1)
        {
            // A range that no declaration noted falls back to space 0.
            const auto space = m_spaces.find({operand.type, operand.indices[0].offset});
            operand.space = space != m_spaces.end() ? space->second : 0;
            // Dropping the id brings both layouts to the older one: id, register, row becomes
            // register, row; and a declaration's id, first, last becomes first, last, which is
            // what Declare expects in indices 0 and 1.
            std::shift_left(operand.indices.begin(), operand.indices.end(), 1);
            --operand.indexCount;
        }
        return operand;
    }

    /// A declaration of a range of bindings ends on its register space; the instructions name the range by its id, the first
    /// index of the declaration's operand.
    void NoteRangeSpace(OPCODE opcode)
    {
        using enum OPCODE;
        constexpr std::array g_cRangeDeclarations = {DCL_RESOURCE, DCL_RESOURCE_RAW,   DCL_RESOURCE_STRUCTURED, DCL_UAV_TYPED,
                                                     DCL_UAV_RAW,  DCL_UAV_STRUCTURED, DCL_CONSTANT_BUFFER,     DCL_SAMPLER};
        // Passes over opcodes that declare no range, and instructions too short to hold an operand
        // token and an id.
        if (std::ranges::find(g_cRangeDeclarations, opcode) == g_cRangeDeclarations.end() || m_position + 1 >= m_limit)
            return;
        const uint32_t token = m_tokens[m_position];
        const auto type = static_cast<OPERAND>(Bits(token, 12, 8));
        // The id follows the operand token and its extensions.
        size_t id = m_position + 1;
        for (uint32_t last = token; IsExtended(last) && id < m_limit;)
            last = m_tokens[id++];
        // The space is the last word of the instruction, wherever the operand ends; a structured
        // resource, for one, has its stride in between.
        if (IsRangedBinding(type) && id < m_limit)
            m_spaces[{type, m_tokens[id]}] = m_tokens[m_limit - 1];
    }

    static bool IsRangedBinding(OPERAND type)
    {
        return type == OPERAND::RESOURCE || type == OPERAND::UAV || type == OPERAND::SAMPLER || type == OPERAND::CONSTANT_BUFFER;
    }

    /// Gives each register that a declaration's operand names the declaration: one register, or from model 5.1 on each of
    /// the range's, in the range's space.
    void Declare(std::map<std::pair<uint32_t, uint32_t>, SResourceDecl>& declarations, const SOperand& operand,
                 const SResourceDecl& declaration)
    {
        // These indices are already shifted by ReadOperand, so index 0 is the first register and
        // not the range's id. Registers 0 to 4095 are the widest range accepted from 0; a last
        // register of 0xFFFFFFFF gives a difference far above the limit and stops the run.
        const uint32_t first = operand.indices[0].offset;
        const uint32_t last = m_isRanged ? operand.indices[1].offset : first;
        // A range without an end (its last register all ones) or one that wraps names no registers that a draw could bind.
        if (last < first || last - first >= g_cLongestRange)
            return m_stop.Stop("a range of bindings without an end");
        for (uint32_t number = first; number <= last; ++number)
            declarations[{operand.space, number}] = declaration;
    }

    /// The `count` words that follow, of a list that a declaration counts; a count past the instruction stops the run.
    void ReadList(uint32_t count, std::vector<uint32_t>& words)
    {
        // Checked before the resize, so that a damaged count cannot ask for billions of words.
        // Next never moves m_position past m_limit, so the subtraction does not wrap.
        if (count > m_limit - m_position)
            return m_stop.Stop("a declaration whose list runs past its length");
        words.resize(count);
        for (uint32_t& word : words)
            word = Next();
    }

    /// Takes in what the reference needs of a declaration; false for an instruction that is no declaration.
    bool ReadDeclaration(const SInstruction& instruction)
    {
        const uint32_t token = instruction.token;
        const auto dimension = static_cast<D3D10_RESOURCE_DIMENSION>(Bits(token, 11, 5));
        switch (instruction.opcode)
        {
        case OPCODE::DCL_TEMPS:
            // The count of the program is overwritten by each such declaration; a hull shader's
            // own counts are kept with the phase that was opened last.
            m_program.temporaryCount = Next();
            if (!m_program.phases.empty())
                m_program.phases.back().temporaryCount = m_program.temporaryCount;
            return true;
        // The phases of a hull shader start where their opcodes stand; each declares its own temporaries and outputs.
        case OPCODE::HS_CONTROL_POINT_PHASE:
        case OPCODE::HS_FORK_PHASE:
        case OPCODE::HS_JOIN_PHASE:
            // The phase begins at the number of instructions stored so far. Declarations are not
            // stored, so this is the index of the first instruction after the phase's opcode.
            m_program.phases.push_back({instruction.opcode, static_cast<uint32_t>(m_program.instructions.size()), 0, 1, {}});
            return true;
        case OPCODE::DCL_FORK_INSTANCE_COUNT:
        case OPCODE::DCL_JOIN_INSTANCE_COUNT: {
            const uint32_t count = Next();
            if (!m_program.phases.empty())
                m_program.phases.back().instanceCount = count;
            return true;
        }
        case OPCODE::DCL_OUTPUT_CONTROL_POINT_COUNT: m_program.outputControlPoints = Bits(token, 11, 6); return true;
        case OPCODE::DCL_OUTPUT:
        case OPCODE::DCL_OUTPUT_SGV:
        case OPCODE::DCL_OUTPUT_SIV:
            if (!m_program.phases.empty())
            {
                const SOperand output = ReadOperand();
                // A register may be declared in several parts, so masks are merged: x and y (3)
                // and later z (4) make 7. Outputs outside a phase are not recorded.
                if (output.type == OPERAND::OUTPUT && output.indexCount == 1)
                    m_program.phases.back().outputMasks[output.indices[0].offset] |= output.mask;
            }
            return true;
        case OPCODE::DCL_INDEXABLE_TEMP: {
            // Number and size are read in statements of their own to fix the order of the words;
            // the third word completes the entry.
            const uint32_t number = Next();
            const uint32_t size = Next();
            m_program.arrays[number] = {size, Next()};
            return true;
        }
        case OPCODE::DCL_RESOURCE: Declare(m_program.resources, ReadOperand(), {dimension, 0, false}); return true;
        case OPCODE::DCL_RESOURCE_RAW:
            Declare(m_program.resources, ReadOperand(), {D3D10_RESOURCE_DIMENSION::BUFFER, 0, true});
            return true;
        case OPCODE::DCL_RESOURCE_STRUCTURED: {
            // The operand is read first in its own statement because C++ leaves the order of
            // function arguments open: inside one call, Next could take the stride before
            // ReadOperand had run.
            const SOperand operand = ReadOperand();
            Declare(m_program.resources, operand, {D3D10_RESOURCE_DIMENSION::BUFFER, Next(), false});
            return true;
        }
        case OPCODE::DCL_UAV_TYPED: Declare(m_program.views, ReadOperand(), {dimension, 0, false}); return true;
        case OPCODE::DCL_UAV_RAW:
            Declare(m_program.views, ReadOperand(), {D3D10_RESOURCE_DIMENSION::BUFFER, 0, true});
            return true;
        case OPCODE::DCL_UAV_STRUCTURED: {
            const SOperand operand = ReadOperand();
            Declare(m_program.views, operand, {D3D10_RESOURCE_DIMENSION::BUFFER, Next(), false});
            return true;
        }
        case OPCODE::DCL_TGSM_RAW: {
            const uint32_t number = ReadOperand().indices[0].offset;
            m_program.sharedMemory[{0, number}] = {D3D10_RESOURCE_DIMENSION::BUFFER, 0, true};
            // The declaration gives bytes and the table holds 32-bit words: 64 bytes become 16.
            m_program.sharedWords[number] = Next() / 4;
            return true;
        }
        case OPCODE::DCL_TGSM_STRUCTURED: {
            const uint32_t number = ReadOperand().indices[0].offset;
            const uint32_t stride = Next();
            m_program.sharedMemory[{0, number}] = {D3D10_RESOURCE_DIMENSION::BUFFER, stride, false};
            // The stride is in bytes and the word after it counts the elements: a stride of 16
            // with 10 elements gives 4 * 10 = 40 words.
            m_program.sharedWords[number] = stride / 4 * Next();
            return true;
        }
        case OPCODE::DCL_MAX_OUTPUT_VERTEX_COUNT: m_program.maximumVertices = Next(); return true;
        case OPCODE::DCL_THREAD_GROUP:
            for (uint32_t& size : m_program.groupSize)
                size = Next();
            return true;
        case OPCODE::DCL_INPUT_PS:
        case OPCODE::DCL_INPUT_PS_SGV:
        case OPCODE::DCL_INPUT_PS_SIV:
            // The mode comes from the opcode token, the register from the operand. If a register
            // is declared twice, the later mode stands.
            m_program.pixelModes[ReadOperand().indices[0].offset] = static_cast<PIXEL_MODE>(Bits(token, 11, 4));
            return true;
        // A body is known by its label; a table lists a body for each call site.
        case OPCODE::DCL_FUNCTION_BODY: (void)Next(); return true;
        case OPCODE::DCL_FUNCTION_TABLE: {
            // The first word is the table's number, the key that interfaces list; the next is the
            // count of bodies, which ReadList needs before it takes the labels.
            std::vector<uint32_t>& bodies = m_program.functionTables[Next()];
            ReadList(Next(), bodies);
            return true;
        }
        // The number of the array's first instance, its call sites, then its table count in the low half of a word whose
        // high half is the array's size, then the tables.
        case OPCODE::DCL_INTERFACE: {
            SInterfaceDecl& declared = m_program.interfaces.emplace_back();
            declared.firstNumber = Next();
            declared.callSites = Next();
            const uint32_t shape = Next();
            // A shape of 0x00020003 means an array of 2 whose list holds 3 tables.
            declared.arraySize = Bits(shape, 16, 16);
            ReadList(Bits(shape, 0, 16), declared.tables);
            return true;
        }
        default: break;
        }
        // Every other declaration (buffers, samplers, inputs and outputs by system value, flags, ranges) says nothing that the
        // reference needs: registers are read where the instructions name them.
        const auto number = static_cast<uint32_t>(instruction.opcode);
        // Relies on the numeric order of OPCODE, with declarations in three runs and one on its
        // own. A declaration missed here would be stored as an instruction, and one wrongly
        // included would vanish from the program.
        const bool isDeclaration =
            (number >= static_cast<uint32_t>(OPCODE::DCL_RESOURCE) &&
             number <= static_cast<uint32_t>(OPCODE::DCL_GLOBAL_FLAGS)) ||
            (number >= static_cast<uint32_t>(OPCODE::HS_DECLS) && number <= static_cast<uint32_t>(OPCODE::HS_JOIN_PHASE)) ||
            (number >= static_cast<uint32_t>(OPCODE::DCL_STREAM) &&
             number <= static_cast<uint32_t>(OPCODE::DCL_RESOURCE_STRUCTURED)) ||
            instruction.opcode == OPCODE::DCL_GS_INSTANCE_COUNT;
        return isDeclaration;
    }

    // A view only: the words, the program and the stop belong to the caller and must outlive the
    // reader.
    std::span<const uint32_t> m_tokens;
    SProgram& m_program;
    SStop& m_stop;
    size_t m_position = 0;
    // One past the last word that Next may take; ReadInstruction narrows it to the instruction at
    // hand.
    size_t m_limit = std::numeric_limits<size_t>::max();
    /// Whether the program is of model 5.1, whose bindings are ranges.
    bool m_isRanged = false;
    /// The register space of each range, by register file and id.
    std::map<std::pair<OPERAND, uint32_t>, uint32_t> m_spaces;
};

/// Matches every if, loop and switch with its ends, and every break and continue with its loop or switch.
void LinkFlow(SProgram& program, SStop& stop)
{
    // A block whose end has not been met yet, by the index of the instruction that opened it, or
    // of its else once that is reached.
    struct SOpen
    {
        uint32_t at;
        std::vector<uint32_t> cases; ///< of a switch
    };
    std::vector<SOpen> open;
    std::vector<uint32_t> breakables;
    std::vector<uint32_t> loops;
    std::vector<SInstruction>& code = program.instructions;
    for (uint32_t at = 0; at < code.size(); ++at)
    {
        SInstruction& instruction = code[at];
        switch (instruction.opcode)
        {
        case OPCODE::IF: open.push_back({at, {}}); break;
        case OPCODE::ELSE:
            if (open.empty() || code[open.back().at].opcode != OPCODE::IF)
                return stop.Stop("an else without its if");
            // A failed condition continues after the else. Putting the else in the if's place lets
            // the endif link it in turn, and makes a second else an error. With if, else and endif
            // at 3, 6 and 9, the if targets 7 and the else 10.
            code[open.back().at].target = at + 1;
            open.back().at = at;
            break;
        case OPCODE::ENDIF:
            if (open.empty() || (code[open.back().at].opcode != OPCODE::IF && code[open.back().at].opcode != OPCODE::ELSE))
                return stop.Stop("an endif without its if");
            code[open.back().at].target = at + 1;
            open.pop_back();
            break;
        case OPCODE::LOOP:
            open.push_back({at, {}});
            breakables.push_back(at);
            loops.push_back(at);
            break;
        case OPCODE::SWITCH:
            open.push_back({at, {}});
            breakables.push_back(at);
            break;
        case OPCODE::CASE:
        case OPCODE::DEFAULT:
            if (open.empty() || code[open.back().at].opcode != OPCODE::SWITCH)
                return stop.Stop("a case outside a switch");
            open.back().cases.push_back(at);
            break;
        case OPCODE::ENDLOOP:
        case OPCODE::ENDSWITCH: {
            const OPCODE opener = instruction.opcode == OPCODE::ENDLOOP ? OPCODE::LOOP : OPCODE::SWITCH;
            if (open.empty() || code[open.back().at].opcode != opener)
                return stop.Stop("an unbalanced loop or switch");
            const uint32_t start = open.back().at;
            // The opener points past the end and the end points back to the first instruction
            // inside. A loop at 2 with its end at 10 gets target 11, and the end gets 3.
            code[start].target = at + 1;
            instruction.target = start + 1;
            // The cases of a switch find it through their own targets.
            for (const uint32_t label : open.back().cases)
                code[label].target = start;
            // A switch keeps the indices of its case and default instructions in stream order; for
            // a loop the list is empty.
            code[start].extra = open.back().cases;
            // Blocks close from the inside out, so a jump that already has a target belongs to an
            // inner block and is left alone; 0 marks one without a target. With a loop at 2 to 10
            // around a switch at 4 to 8, a break at 6 gets 9 from the switch, while a continue at
            // 7 is passed over there and gets 10 from the loop.
            for (uint32_t inner = start + 1; inner < at; ++inner)
            {
                SInstruction& jump = code[inner];
                const bool isBreak = jump.opcode == OPCODE::BREAK || jump.opcode == OPCODE::BREAKC;
                const bool isContinue = jump.opcode == OPCODE::CONTINUE || jump.opcode == OPCODE::CONTINUEC;
                if (isBreak && jump.breakTarget == 0)
                    jump.breakTarget = at + 1;
                // A continue goes to the end of the loop itself, whose own target then leads back
                // to the first instruction inside.
                if (isContinue && jump.continueTarget == 0 && opener == OPCODE::LOOP)
                    jump.continueTarget = at;
            }
            open.pop_back();
            breakables.pop_back();
            if (opener == OPCODE::LOOP)
                loops.pop_back();
            break;
        }
        // Records where a call continues, the instruction after the label, under the label's
        // number. Interface bodies and plain labels are numbered apart, so the operand's type
        // picks the map.
        case OPCODE::LABEL:
            if (!open.empty())
                return stop.Stop("a label inside a block");
            (instruction.operands.at(0).type == OPERAND::FUNCTION_BODY
                 ? program.bodies
                 : program.labels)[instruction.operands.at(0).indices[0].offset] = at + 1;
            break;
        default: break;
        }
    }
    // Whatever is still open at the end of the stream never had its target set.
    if (!open.empty())
        stop.Stop("a block without its end");
}

} // namespace

void ReadProgram(std::span<const uint32_t> tokens, SProgram& program, SStop& stop)
{
    // Linking waits for a complete read: a stream cut short would have blocks without ends and
    // report those in addition to the real cause.
    CStreamReader(tokens, program, stop).Read();
    if (!stop.HasStopped())
        LinkFlow(program, stop);
}

} // namespace TARN::Test::D3D10Reference
