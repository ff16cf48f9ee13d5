// How every pass rewrites code: a worker reads a function's list from first to last and writes a new one, which replaces the
// old one only if the worker succeeds and reports a change.
//
//     return RewriteFunctions(shader, [](SRewrite& rewrite) {
//         for (const CShaderInstruction* instruction : rewrite.input.Instructions())
//         {
//             if (IsUseless(*instruction))
//                 rewrite.changed = true;
//             else
//                 rewrite.emit.Copy(*instruction);
//         }
//         return ErrorCode::Ok();
//     });
#pragma once

#include "compiler/shader/shader.h"
#include "il/instruction_builder.h"
#include "il/instruction_list.h"
#include "support/status.h"

namespace TARN
{

using InstructionRun = std::span<CShaderInstruction* const>;

/// Where a rewrite writes. The instructions that a worker keeps as they stand, from the first of the input on, are only counted
/// until anything else is written or the list is read: a rewrite that changes nothing then copies nothing.
class CRewriteOutput
{
public:
    CRewriteOutput(const CShaderInstructionList& input, CShaderInstructionList& list)
        : m_input(input), m_list(list), m_aside(list.GetVersion())
    {
    }
    CRewriteOutput(const CRewriteOutput&) = delete;

    /// What `CILEmitter` hands on.
    ErrorCode Append(const CShaderInstruction& instruction);
    ErrorCode AppendCopyOf(const CShaderInstruction& instruction) { return Append(instruction); }
    /// `instruction` is an instruction of the input, which nothing changes until the rewrite ends.
    ErrorCode Keep(const CShaderInstruction& instruction);
    /// Appends a copy of `instruction`, an instruction of the input, for the worker to edit in place; `EndEdit` follows
    /// before anything else is written. Where `Keep` would only count the instruction, the copy is made aside.
    ErrorCode BeginEdit(const CShaderInstruction& instruction, CShaderInstruction*& copy);
    /// A copy made aside that the edit left as it was is given up, and its instruction counted as kept; a changed one takes
    /// its place in the list.
    ErrorCode EndEdit(bool isChanged);
    /// Copies the kept instructions that were only counted.
    ErrorCode Flush();
    /// The list as written so far; `Flush` first.
    CShaderInstructionList& List() { return m_list; }

private:
    /// Whether `Keep` would only count the instruction.
    bool IsCountable(const CShaderInstruction& instruction) const;

    const CShaderInstructionList& m_input;
    CShaderInstructionList& m_list;
    uint32_t m_counted = 0; ///< The first instructions of the input, which stand as copied while the list is empty.
    /// The copy being edited while it may still be given up. It reuses one block, so trying costs no memory traffic.
    CShaderInstructionList m_aside;
    bool m_isEditingAside = false;
};

/// What a worker works on.
struct SRewrite
{
    SRewrite(CShaderFunction* owner, CShaderInstructionList& from, CShaderInstructionList& to)
        : function(owner), input(from), written(from, to), emit(written)
    {
    }

    /// What is appended from here on stands for `instruction`, and takes its IL index.
    void SetOrigin(const CShaderInstruction& instruction)
    {
        written.List().SetDefaultILInstructionIndex(instruction.GetILInstructionIndex());
    }
    /// Appends an instruction of the input as it stands. The worker changes no instruction of the input after keeping it.
    void Keep(const CShaderInstruction& instruction) { emit.Check(written.Keep(instruction)); }
    /// The output list, for a worker that appends to it or reads it itself.
    CShaderInstructionList& Output()
    {
        emit.Check(written.Flush());
        return written.List();
    }

    CShaderFunction* const function; ///< Null for the main list.
    CShaderInstructionList& input;   ///< Expanded, and without an empty position.
    CRewriteOutput written;
    CILEmitter emit; ///< Appends to the output. The worker need not check it: its failure fails the rewrite.
    bool changed = false;
    /// Installs the output even without a change: for a worker that moves instructions out of the input, or whose small edits
    /// are no reason to run other passes again.
    bool installsAlways = false;
};

/// Refers to any callable `ErrorCode(SRewrite&)` for the duration of one call.
class CRewriteWorker
{
public:
    template <typename Worker>
    CRewriteWorker(const Worker& worker)
        : m_worker(&worker),
          m_call([](const void* target, SRewrite& rewrite) { return (*static_cast<const Worker*>(target))(rewrite); })
    {
    }

    ErrorCode operator()(SRewrite& rewrite) const { return m_call(m_worker, rewrite); }

private:
    const void* m_worker;
    ErrorCode (*m_call)(const void* worker, SRewrite& rewrite);
};

/// Expands the list and fails when one of its positions is empty.
ErrorCode ExpandCompleteList(CShaderInstructionList& list);

/// `changed`, if given, is raised when the worker reports a change and is otherwise left alone.
ErrorCode RewriteFunction(CShaderFunction& function, CRewriteWorker worker, bool* changed = nullptr);
ErrorCode RewriteMainList(CShader& shader, CRewriteWorker worker, bool* changed = nullptr);
/// Rewrites the functions in the order of ForEachFunction. `changed`, if given, is set to whether any of them changed.
ErrorCode RewriteFunctions(CShader& shader, CRewriteWorker worker, bool* changed = nullptr);

/// Rewrites each function again and again, until the worker reports no change in it.
ErrorCode RewriteFunctionsUntilStable(CShader& shader, CRewriteWorker worker);

/// Calls `ErrorCode visit(CShaderFunction&)` list by list, up to the first failure. Functions that are added to a list while
/// it is walked are left out.
template <typename Visitor>
ErrorCode ForEachFunction(const CShader& shader, Visitor&& visit)
{
    for (const FUNCTION_LIST list : g_cFunctionLists)
    {
        const uint32_t count = shader.GetFunctionCount(list);
        for (uint32_t index = 0; index < count; ++index)
            TARN_TRY(visit(*shader.GetFunction(list, index)));
    }
    return ErrorCode::Ok();
}

/// Calls `ErrorCode visit(CShaderInstruction&)` for the instructions of all functions, which it may edit in place.
template <typename Visitor>
ErrorCode ForEachInstruction(const CShader& shader, Visitor&& visit)
{
    return ForEachFunction(shader, [&](CShaderFunction& function) {
        TARN_TRY(ExpandCompleteList(function.GetInstructionList()));
        for (CShaderInstruction* instruction : function.GetInstructionList().Instructions())
            TARN_TRY(visit(*instruction));
        return ErrorCode::Ok();
    });
}

/// Frees the memory that the rewrites keep in the main list and the functions' lists, for the next rewrite to build its
/// list in.
void FreeSpareInstructionBlocks(const CShader& shader);

/// Declares the temporary above the highest declared one and returns its number.
uint32_t DeclareFreshTemporary(CShader& shader);

} // namespace TARN
