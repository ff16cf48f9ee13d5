/*
 * Builds small IR programs from text and describes the resulting flow graphs as text. AddFunction
 * and AddBody lead through AddFunctionRecord, which makes the function and its record, has
 * ParseIRInstructions turn each line into an instruction, and builds the flow graph from the list.
 * The printers at the end read a finished graph and name its blocks B0, B1 and so on by their
 * index in it. Parser and printer share one table of flow words.
 */
#include "tests/support/ir/ir_program.h"

#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "tests/support/ir/test_instruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

// The execution width of the instructions made here, wherever their factory takes one.
constexpr uint32_t g_cWidth = 8;

// Cuts at any one of the separator characters. Runs of separators give no empty words, so "a;;b"
// yields "a" and "b"; the last word needs no separator after it.
std::vector<std::string> Split(std::string_view text, std::string_view separators)
{
    std::vector<std::string> words;
    std::string word;
    for (const char character : text)
    {
        if (separators.find(character) != std::string_view::npos)
        {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        }
        else
            word += character;
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Reads the decimal number behind a one-letter prefix. The conversion stops at the first character
// that is not a digit, so "r4:x2" gives 4 and "r10.xz" gives 10, and callers can pass the whole
// word. A wrong prefix fails the test but does not stop the parsing.
uint32_t Number(const std::string& word, char prefix)
{
    EXPECT_TRUE(word.size() > 1 && word[0] == prefix) << "expected " << prefix << "<n>, not " << word;
    return static_cast<uint32_t>(std::strtoul(word.c_str() + 1, nullptr, 10));
}

/// Gives the operand the length written after the register, as in "r4:x2"; one written without keeps its own.
void SetWrittenLength(SIROperand& operand, const std::string& word)
{
    // The 2 steps over ":x" itself: in "r10:x2" the mark is found at 3 and the length is read from
    // 5.
    if (const size_t length = word.find(":x"); length != std::string::npos)
        operand.SetRegisterCount(static_cast<uint32_t>(std::strtoul(word.c_str() + length + 2, nullptr, 10)));
}

// Pairs a word of the text with its opcode. ParseIRInstructions searches by name and
// CIRProgram::Instructions by opcode, so both columns need unique entries: of two equal ones only
// the first would ever be found.
struct SFlowWord
{
    std::string_view name;
    IR_OPCODE opcode;
};

constexpr SFlowWord g_cFlowWords[] = {
    {"if", IF},
    {"else", ELSE},
    {"endif", END_IF},
    {"loop", LOOP},
    {"endloop", END_LOOP},
    {"endloop_if", END_LOOP_IF},
    {"break", BREAK},
    {"break_if", BREAK_IF},
    {"continue", CONTINUE},
    {"continue_if", CONTINUE_IF},
    {"halt", HALT},
    {"goto_if", GOTO_IF},
    {"goto", GOTO},
    {"join", JOIN},
    {"routine", LABEL_ROUTINE},
    {"callroutine", CALL_ROUTINE},
};

// A missing block is "-", as for the dominator of a block that has none, and a block that the
// graph does not hold is "?".
std::string BlockName(const CBasicBlock* block, const CFlowGraph& graph)
{
    if (!block)
        return "-";
    const uint32_t index = graph.IndexOf(*block);
    return index == CFlowGraph::NOT_FOUND ? "?" : "B" + std::to_string(index);
}

std::string Join(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// Lists the present operands and drops the others. The slots include flag operands, and those are
// written with an "r" too.
std::string RegisterList(std::span<const SIROperand> operands)
{
    std::vector<std::string> words;
    for (const SIROperand& operand : operands)
    {
        if (operand.IsPresent())
            words.push_back("r" + std::to_string(operand.Register()));
    }
    return Join(words);
}

// Indexed by the numeric value of the region kind, so the order has to follow that enum. A kind
// added to the enum needs its name at the same position here.
constexpr std::string_view g_cRegionNames[] = {"LEAF",    "SEQUENCE",  "IF_THEN",       "IF_THEN_ELSE",     "COMPOUND_IF",
                                               "IF_EXIT", "SELF_LOOP", "TOP_TEST_LOOP", "BOTTOM_TEST_LOOP", "ENDLESS_LOOP",
                                               "SWITCH"};

// Walks the region tree from the top down. A leaf is its block's name and any other region wraps
// its children, for instance "SEQUENCE(B0 IF_THEN(B1 B2) B3)".
std::string DescribeNode(const CRegionNode& node, const CFlowGraph& graph)
{
    if (node.IsLeaf())
        return BlockName(node.Block(), graph);
    std::vector<std::string> members;
    for (const CRegionNode* member : node.Children())
        members.push_back(DescribeNode(*member, graph));
    return std::string(g_cRegionNames[static_cast<uint32_t>(node.Kind())]) + "(" + Join(members) + ")";
}

} // namespace

CIRProgram::CIRProgram(RENDER_CORE_FAMILY family) : target(family)
{
    // The pool has to work before the first function is added, since graphs and instructions are
    // made from it. Tracking is switched on here so that it covers every function.
    EXPECT_TRUE(pool.Initialize());
    chains->SetTracking(true);
}

CIRProgram::~CIRProgram()
{
    // The body of a destructor runs before any member is destroyed, so the records and the graphs
    // they hold are dropped while the pool, the chains and the target still exist.
    program.FunctionRecords().Clear();
}

// Reads one instruction from each line or semicolon-separated piece and appends it to `list`. The
// first word selects the branch; anything unknown is taken for a register line in the last one. An
// error from a factory or from the list is returned at once, with the earlier instructions already
// in the list. Text that cannot be read fails the test through an expectation instead.
ErrorCode ParseIRInstructions(std::string_view text, CObjectPool& pool, const PLATFORM_STR& platform, CIRInstructionList& list)
{
    for (const std::string& line : Split(text, ";\n"))
    {
        const std::vector<std::string> words = Split(line, " \t");
        // Split drops empty pieces, but one made of blanks alone still arrives here.
        if (words.empty())
            continue;
        const std::string& head = words[0];
        CIRInstructionRef made;
        if (head.size() > 1 && head[0] == 'L' && head.back() == ':')
        {
            CRefPtr<CIRLabelInstruction> label;
            TARN_TRY(CreateLabelInstruction(label, pool, platform));
            // "L3:" loses its colon and gives label 3. Further words in the same piece are not
            // read, so a label needs a piece of its own.
            label->SetLabelId(Number(head.substr(0, head.size() - 1), 'L'));
            made = label;
        }
        else if (const auto flow = std::ranges::find(g_cFlowWords, head, &SFlowWord::name); flow != std::end(g_cFlowWords))
        {
            CRefPtr<CIRLoopInstruction> instruction;
            TARN_TRY(CreateLoopInstruction(instruction, pool, flow->opcode, platform, g_cWidth));
            // Every label operand names the target; a per-lane jump names its second target after the first.
            size_t next = 1;
            // `next` walks over the words as they are used up, since labels and condition are both
            // optional. In "break L1 L2 f0" the first label goes to every source, the second
            // replaces the one in source 1 if there is such a source, and f0 is left as the
            // condition.
            if (words.size() > next)
            {
                const uint32_t label = Number(words[next++], 'L');
                for (uint32_t index = 0; index < instruction->GetSourceCount(); ++index)
                    instruction->SetSourceImmediate(index, label);
            }
            if (words.size() > next && words[next][0] == 'L' && instruction->GetSourceCount() > 1)
                instruction->SetSourceImmediate(1, Number(words[next++], 'L'));
            if (instruction->GetFlagSourceCount() > 0)
            {
                // The condition may be a flag or a general register, told apart by the letter.
                // When the line names none, the count of 0 leaves the operand without a register,
                // so that the instruction does not seem to read one.
                SIROperand& condition = instruction->FlagSource();
                if (words.size() > next)
                    condition.SetRegister(Number(words[next], words[next][0] == 'f' ? 'f' : 'r'));
                else
                    condition.SetRegisterCount(0);
            }
            made = instruction;
        }
        else if (head == "end")
        {
            auto end = MakeTestInstruction(pool, END_THREAD, {}, g_cWidth);
            TARN_TRY_ALLOC(end);
            end->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
            made = end;
        }
        else if (head == "callinterface")
        {
            // The call keeps a view of its targets, so they live as long as the program does.
            static std::deque<std::vector<uint32_t>> s_targets;
            // A deque that grows at its end leaves its elements where they are, so this reference
            // and the views held by earlier calls stay valid. The targets are plain numbers:
            // "callinterface 3 7" stores 3 and 7.
            std::vector<uint32_t>& targets = s_targets.emplace_back();
            for (size_t index = 1; index < words.size(); ++index)
                targets.push_back(static_cast<uint32_t>(std::strtoul(words[index].c_str(), nullptr, 10)));
            CRefPtr<CIRCallInstructionBranching> call;
            TARN_TRY(CreateCallInstruction(call, pool, CALL_INTERFACE, platform, g_cWidth, 1, 0));
            // Takes the registers away from all sources, so the call reads none that the test did
            // not write down.
            for (SIROperand& source : call->SourceSlots())
                source.SetRegisterCount(0);
            // Comes after the vector is filled, because a later push_back could move the numbers
            // away from under the view.
            TARN_TRY(call->SetBranchTargets(targets));
            made = call;
        }
        else if (head == "retbody")
        {
            CRefPtr<CIRCallInstructionBranching> exit;
            TARN_TRY(CreateCallInstruction(exit, pool, RETURN_BODY, platform, g_cWidth, 1, 0));
            // "retbody L4" jumps to label 4, and without a label the target is 0. The destination
            // is then emptied, so that the exit writes no register.
            exit->SetSourceImmediate(0, words.size() > 1 ? Number(words[1], 'L') : 0);
            exit->Destination(0).SetRegisterCount(0);
            made = exit;
        }
        else if (head == "call" || head == "ret" || head == "retroutine")
        {
            const IR_OPCODE opcode = head == "call" ? CALL : head == "ret" ? RETURN : RETURN_ROUTINE;
            // A call names its callee by the function's id, as its key, and jumps to a label, which here is the same number.
            const uint32_t callee = head == "call" ? static_cast<uint32_t>(std::strtoul(words.at(1).c_str(), nullptr, 10)) : 0;
            CRefPtr<CIRCallInstructionBranching> call;
            TARN_TRY(CreateCallInstruction(call, pool, opcode, platform, g_cWidth, 1, callee));
            // Has to come before the loop below, which empties every source that is not an
            // immediate; the callee in source 0 survives because it is one by then.
            if (head == "call")
                call->SetSourceImmediate(0, callee);
            // The return address lives outside the registers under test, unless the line names the call stack's register
            // ("call 3 r5", "ret r5").
            for (SIROperand& source : call->SourceSlots())
            {
                if (!source.IsImmediate())
                    source.SetRegisterCount(0);
            }
            // The register is the third word of "call 3 r5", after the callee, but the second of
            // "ret r5".
            const size_t stackWord = head == "call" ? 2 : 1;
            if (words.size() > stackWord)
            {
                // A call has its target in source 0, so the mark for the call stack goes to source
                // 1 and the stack register to source 2. A return has no target here and uses
                // sources 0 and 1.
                const uint32_t saveSlot = head == "call" ? 1 : 0;
                call->SetSourceImmediate(saveSlot, g_cOnCallStack);
                SIROperand& stack = call->Source(saveSlot + 1);
                stack.SetRegister(Number(words[stackWord], 'r'));
                // The loop above has set the count to 0. It goes back to 1 first, and a length in
                // the word then overrides that: "call 3 r5:x2" covers r5 and r6.
                stack.SetRegisterCount(1);
                SetWrittenLength(stack, words[stackWord]);
            }
            made = call;
        }
        else if (head == "undef")
        {
            // Exactly one register is expected, which may have a length: "undef r4:x2" marks r4
            // and r5.
            EXPECT_EQ(words.size(), 2u) << "cannot read: " << line;
            CRefPtr<CIRRegisterMarkerInstruction> undefined;
            TARN_TRY(CreateRegisterMarkerInstruction(undefined, pool, UNDEF, 1));
            undefined->SetDestinationRegister(0, Number(words.at(1), 'r'));
            SetWrittenLength(undefined->Destination(0), words.at(1));
            made = undefined;
        }
        else if (head == "split" || head == "combine")
        {
            // "split rA rB = rS", "combine rD = rA rB": one register for each part.
            const auto equals = static_cast<size_t>(std::find(words.begin(), words.end(), "=") - words.begin());
            // Without an "=" the index equals the number of words. The test then fails, and all
            // the registers count as destinations.
            EXPECT_LT(equals, words.size()) << "cannot read: " << line;
            std::vector<uint32_t> destinations;
            std::vector<uint32_t> sources;
            for (size_t index = 1; index < words.size(); ++index)
            {
                // In "split r1 r2 = r3" the "=" is word 3, so words 1 and 2 give the destinations
                // 1 and 2 and word 4 the source 3.
                if (index != equals)
                    (index < equals ? destinations : sources).push_back(Number(words[index], 'r'));
            }
            if (head == "split")
            {
                CRefPtr<CIRSplitInstruction> split;
                TARN_TRY(CreateSplitInstruction(split, pool, SPLIT, platform, g_cWidth,
                                                static_cast<uint32_t>(destinations.size()), 1));
                made = split;
            }
            else
            {
                CRefPtr<CIRCombineInstruction> combine;
                TARN_TRY(CreateCombineInstruction(combine, pool, COMBINE, platform, g_cWidth, 1,
                                                  static_cast<uint32_t>(sources.size())));
                made = combine;
            }
            // The factory fixes a single source for a split and a single destination for a
            // combine. The second bound keeps surplus words from reaching past the operands that
            // exist.
            for (size_t index = 0; index < destinations.size() && index < made->GetDestinationCount(); ++index)
                made->SetDestinationRegister(static_cast<uint32_t>(index), destinations[index]);
            for (size_t index = 0; index < sources.size() && index < made->GetSourceCount(); ++index)
                made->Source(static_cast<uint32_t>(index)).SetRegister(sources[index]);
        }
        else
        {
            // "rD = rS ...", "store rS ...", "phi rD = rS ...", "fD = rS fS ...", "nomask rD = rS ..."
            std::vector<std::string> parts = words;
            // The prefix is removed before anything else is located, so all the positions below
            // count from the word after it.
            const bool isNoMask = parts[0] == "nomask";
            if (isNoMask)
                parts.erase(parts.begin());
            EXPECT_FALSE(parts.empty()) << "cannot read: " << line;
            // An expectation does not leave the function, so a lone "nomask" has to be skipped
            // here, before parts[0] is read.
            if (parts.empty())
                continue;
            const bool isStore = parts[0] == "store";
            const bool isPhi = parts[0] == "phi";
            const size_t first = isPhi ? 1 : 0;
            // "rD rE = ..." writes several registers.
            const size_t equals = static_cast<size_t>(std::find(parts.begin(), parts.end(), "=") - parts.begin());
            // A store has no "=", so its sources start right after the keyword. In "r3 = r1 r2"
            // the "=" is word 1 and the sources start at 2; in "phi r3 = r1 r2" they start at 3.
            const size_t sourcesAt = isStore ? 1 : equals + 1;
            EXPECT_TRUE(isStore || (equals < parts.size() && equals > first)) << "cannot read: " << line;
            // The letter of the first destination decides between an ordinary and a flag result. A
            // flag result leaves the ordinary destination count at 0.
            const bool isFlagResult = !isStore && parts.size() > first && parts[first][0] == 'f';
            // Counts the words between `first` and the "=": "r1 r2 = r3" has two. The maximum
            // keeps the unsigned subtraction from wrapping when the "=" comes too early, as in "=
            // r3", where the count becomes 1.
            const auto destinationCount =
                static_cast<uint32_t>(isStore || isFlagResult ? 0 : std::max(equals, first + 1) - first);
            EXPECT_TRUE(destinationCount <= 1 || !isPhi) << "cannot read: " << line;
            std::vector<std::string> sources;
            std::vector<std::string> flagSources;
            // Flags and registers may be mixed in the line. They are sorted by their first letter
            // and keep their order within each group: "r3 = r1 f0 r2" has the sources r1 and r2
            // and the flag source f0.
            for (size_t index = std::min(parts.size(), sourcesAt); index < parts.size(); ++index)
                (parts[index][0] == 'f' ? flagSources : sources).push_back(parts[index]);
            const auto sourceCount = static_cast<uint32_t>(sources.size());
            const auto flagSourceCount = static_cast<uint32_t>(flagSources.size());
            // "rD = #5" loads an immediate.
            const bool isLoad = !isStore && !isPhi && sourceCount == 1 && flagSourceCount == 0 && sources[0][0] == '#';
            // An immediate is accepted only as the sole source, which makes the line a MOV_IMM.
            // Every other line that is no phi becomes an ADD_I32, stores included and whatever the
            // number of operands, so the opcode says nothing about what the test meant to compute.
            const IR_OPCODE opcode = isPhi ? (isFlagResult ? PHI_FLAG : PHI) : isLoad ? MOV_IMM : ADD_I32;
            auto instruction = MakeTestInstruction(pool, opcode,
                                                   {.sources = sourceCount,
                                                    .flagSources = flagSourceCount,
                                                    .destinations = destinationCount,
                                                    .flagDestinations = isFlagResult ? 1u : 0u},
                                                   g_cWidth, isPhi ? IR_KIND::REGISTER_MARKER : IR_KIND::ALU);
            TARN_TRY_ALLOC(instruction);
            // `first` is past the "phi" keyword, so this serves both "f0 = r1 r2" and "phi f0 = f1
            // f2".
            if (isFlagResult)
                instruction->SetFlagDestinationRegister(Number(parts[first], 'f'));
            for (uint32_t index = 0; index < destinationCount; ++index)
            {
                const std::string& word = parts[first + index];
                instruction->SetDestinationRegister(index, Number(word, 'r'));
                SetWrittenLength(instruction->Destination(index), word);
                // "r10.xz = ..." writes those channels of a vec4 register alone.
                if (const size_t dot = word.find('.'); dot != std::string::npos)
                {
                    // One bit for each channel, with x the lowest: ".xz" gives 1 + 4 = 5. Without
                    // a dot the mask is not touched.
                    uint32_t mask = 0;
                    for (const char channel : word.substr(dot + 1))
                        mask |= 1u << static_cast<uint32_t>(std::string_view("xyzw").find(channel));
                    instruction->Destination(index).SetWriteMask(mask);
                }
            }
            for (uint32_t index = 0; index < sourceCount; ++index)
            {
                if (isLoad)
                    instruction->SetSourceImmediate(index, Number(sources[index], '#'));
                else
                {
                    instruction->Source(index).SetRegister(Number(sources[index], 'r'));
                    SetWrittenLength(instruction->Source(index), sources[index]);
                }
            }
            for (uint32_t index = 0; index < flagSourceCount; ++index)
                instruction->FlagSources()[index].SetRegister(Number(flagSources[index], 'f'));
            // A store has no destination that could show its use, so the flag is what sets it
            // apart from an instruction without effect.
            if (isStore)
                instruction->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
            instruction->SetNoMask(isNoMask);
            made = instruction;
        }
        TARN_TRY(list.AppendInstruction(std::move(made)));
    }
    return ErrorCode::Ok();
}

// Makes the function, its record and its graph, then parses the text and builds the graph from it.
// `function` and `record` are set before the parsing, so after an error in the text the caller
// still has the record, with a graph that has not been built.
ErrorCode AddFunctionRecord(CAnalysisProgram& program, CObjectPool& pool, const CTarget& target, CDefUseChains& chains,
                            std::string_view text, uint32_t id, bool isElseEdgeless, CRefPtr<CShaderFunction>& function,
                            CFunctionRecord*& record, FUNCTION_KIND kind)
{
    // Asked before the new record is appended. The first function of a program becomes MAIN
    // whatever `kind` says, so tests have to add the main function first.
    const bool isMain = program.FunctionRecords().IsEmpty();
    function = CShaderFunction::Create(isMain ? FUNCTION_KIND::MAIN : kind, id, nullptr, SHADER_VERSION_TYPE{});
    TARN_TRY_ALLOC(function);
    CRefPtr<CFunctionRecord> made = MakeRef<CFunctionRecord>(program, function.Get());
    TARN_TRY_ALLOC(made && program.FunctionRecords().Append(made));
    record = made.Get();

    CRefPtr<CFlowGraph> graph;
    TARN_TRY(CFlowGraph::Create(pool, target.GetPlatform(), target.GetWorkarounds(), program, record, graph));
    // The record gets its graph before the build starts, so it is attached while the blocks are
    // made.
    record->SetFlowGraph(graph);
    CIRInstructionList list(pool);
    TARN_TRY(ParseIRInstructions(text, pool, target.GetPlatform(), list));
    return graph->BuildFlowGraph(list, chains, isElseEdgeless);
}

CFunctionRecord& CIRProgram::AddFunction(std::string_view text, uint32_t id, bool isElseEdgeless)
{
    return AddFunctionOfKind(text, id, isElseEdgeless, FUNCTION_KIND::SUBROUTINE);
}

CFunctionRecord& CIRProgram::AddBody(std::string_view text, uint32_t number)
{
    // Bodies are always built with `isElseEdgeless` set; only AddFunction leaves that choice to
    // the test.
    return AddFunctionOfKind(text, number, true, FUNCTION_KIND::BODY);
}

CFunctionRecord& CIRProgram::AddFunctionOfKind(std::string_view text, uint32_t id, bool isElseEdgeless, FUNCTION_KIND kind)
{
    CRefPtr<CShaderFunction> function;
    CFunctionRecord* record = nullptr;
    // `status` holds the outcome of the latest call alone, so a test that adds several functions
    // has to look at it after each one.
    status = AddFunctionRecord(program, pool, target, *chains, text, id, isElseEdgeless, function, record, kind);
    EXPECT_TRUE(record && m_functions.Append(function));
    return *record;
}

// One entry for each block in graph order, with the successors in the order of its links. An if
// with both arms gives "B0 -> B1 B2; B1 -> B3; B2 -> B3; B3 ->".
std::string CIRProgram::Edges(const CFlowGraph& graph)
{
    std::vector<std::string> lines;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
    {
        std::string line = BlockName(block.Get(), graph) + " ->";
        for (const CBasicBlock* successor : block->Links().successors)
            line += " " + BlockName(successor, graph);
        lines.push_back(line);
    }
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

// The position of a word is the index of the block that it belongs to. For an if with both arms
// this is "- B0 B0 B0", as the entry has no dominator. It reads the stored links and computes
// nothing, so the analysis has to run first.
std::string CIRProgram::Dominators(const CFlowGraph& graph)
{
    std::vector<std::string> words;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        words.push_back(BlockName(block->Links().immediateDominator, graph));
    return Join(words);
}

// Laid out like Dominators: the same if gives "B3 B3 B3 -".
std::string CIRProgram::PostDominators(const CFlowGraph& graph)
{
    std::vector<std::string> words;
    for (const CRefPtr<CBasicBlock>& block : graph.Blocks())
        words.push_back(BlockName(block->Links().immediatePostDominator, graph));
    return Join(words);
}

std::string CIRProgram::Order(const CArray<uint32_t>& order)
{
    std::vector<std::string> words;
    for (const uint32_t id : order)
        words.push_back(std::to_string(id));
    return Join(words);
}

std::string CIRProgram::ControlTree(const CFlowGraph& graph)
{
    const CRegionNode* root = graph.StructuralAnalysis().GetRoot();
    // Shows the tree that the graph's structural analysis holds at the time, or "-" when there is
    // no root. Nothing is analysed here.
    return root ? DescribeNode(*root, graph) : "-";
}

// Writes a block in a shortened form of the input text. Flow words appear without their labels and
// conditions, and the last branch prints registers only, so a phi, a split and an addition all
// read as "r3 = r1 r2" would. A test can check which instructions stand in a block, but the text
// does not parse back into the same ones.
std::string CIRProgram::Instructions(const CBasicBlock& block)
{
    std::vector<std::string> lines;
    for (const CIRInstruction& instruction : block.Instructions())
    {
        // The cast relies on the LABEL kind, so the kind is tested first.
        if (instruction.Kind() == IR_KIND::LABEL)
            lines.push_back("L" + std::to_string(static_cast<const CIRLabelInstruction&>(instruction).GetLabelId()) + ":");
        else if (const auto flow = std::ranges::find(g_cFlowWords, instruction.Opcode(), &SFlowWord::opcode);
                 flow != std::end(g_cFlowWords))
            lines.push_back(std::string(flow->name));
        else if (instruction.IsSubroutineCall())
            lines.push_back("call " + std::to_string(instruction.Source(0).Immediate()));
        else if (instruction.Opcode() == RETURN)
            lines.push_back("ret");
        else if (instruction.Opcode() == RETURN_BODY)
            lines.push_back("retbody L" + std::to_string(instruction.Source(0).Immediate()));
        else if (instruction.IsFunctionTableCall())
            lines.push_back("callinterface");
        else
        {
            const std::string destinations = RegisterList(instruction.DestinationSlots());
            const std::string sources = RegisterList(instruction.SourceSlots());
            const std::string line = destinations.empty() ? "store " + sources : destinations + " = " + sources;
            // With no sources the text ends in a blank, which is cut off: "undef r5" prints as "r5
            // =", and an instruction without any registers as "store".
            lines.push_back(line.back() == ' ' ? line.substr(0, line.size() - 1) : line);
        }
    }
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : " ; ") + line;
    return text;
}

} // namespace TARN
