// Tightens the declarations to how the shader really indexes its inputs, outputs and arrays, so that the translators reserve
// only what is used.
#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"
#include "il/output_decl.h"
#include "ilpasses/operand_queries.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"

#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

// Walks all instructions once to learn which inputs, outputs and temporary arrays they address
// through registers, then corrects the shader's declarations to match. The Visit methods only
// collect, in the three flags and in the highest index per array, though they already pass array
// masks and memory use on to the shader. Run changes the indexing flags and array sizes only after
// the walk, because the functions share these declarations and a later one may still hold the
// access that counts.
class CIndexingAnalysis
{
public:
    // The array declarations are dereferenced at once and so must exist, while those of inputs and
    // outputs may be null.
    explicit CIndexingAnalysis(CShader& shader) : m_shader(shader), m_arrays(*shader.GetIndexedTemporaryArrayDeclarations()) {}

    ErrorCode Run()
    {
        CShaderInputDecl* inputs = m_shader.GetInputDeclarations();
        CShaderOutputDecl* outputs = m_shader.GetOutputDeclarations();
        const bool declaresIndexedInputs = inputs && inputs->HasIndexing();
        // Indexed outputs of a compute shader are left as declared.
        const bool declaresIndexedOutputs = outputs && outputs->HasIndexing() && m_shader.GetStage() != SHADER_TYPE::COMPUTE;
        // The walk is skipped only when none of the later steps could have anything to correct.
        if (!declaresIndexedInputs && !declaresIndexedOutputs && !m_shader.GetInputAccessRegisterFlag() &&
            m_arrays.GetCount() == 0)
            return ErrorCode::Ok();

        TARN_TRY_ALLOC(m_highestIndices.Resize(m_arrays.GetElementCount()));
        TARN_TRY(ForEachInstruction(m_shader, [this](const CShaderInstruction& instruction) {
            Visit(instruction);
            return ErrorCode::Ok();
        }));

        if (declaresIndexedInputs && !m_indexesInputs)
            ClearIndexing(*inputs);
        // This flag stands for access registers alone: an input indexed only through an indirect
        // register does not keep it raised.
        if (m_shader.GetInputAccessRegisterFlag() && !m_indexesVertices)
            m_shader.SetInputAccessRegisterFlag(false);
        if (declaresIndexedOutputs && !m_indexesOutputs)
            ClearIndexing(*outputs);
        // HasIndexing is asked again because ClearIndexing may just have removed the last indexed
        // output.
        if (declaresIndexedOutputs && outputs->HasIndexing())
            JoinIndexedRanges(*outputs);
        ShrinkArrays();
        return ErrorCode::Ok();
    }

private:
    /// The highest index of an array of which any element may be used.
    static constexpr uint32_t ANY_INDEX = UINT32_MAX;

    void Visit(const CShaderInstruction& instruction)
    {
        for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
            VisitSource(instruction, index);
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
            VisitDestination(instruction.GetDestination(index));

        // These opcodes name the array as a whole, in source 1 for a load and destination 0 for a
        // store, so no single highest index can be given.
        if (instruction.GetOpcode() == IL_OPCODE::LOAD_TEMP_ARRAY)
            NoteMemoryAccess(instruction.GetSourceRegister(1).number);
        if (instruction.GetOpcode() == IL_OPCODE::STORE_TEMP_ARRAY)
            NoteMemoryAccess(instruction.GetDestinationRegister(0).number);
    }

    void VisitSource(const CShaderInstruction& instruction, uint32_t index)
    {
        const SShaderSourceOperand source = instruction.GetSource(index);
        const SShaderSourceRegisterToken& token = source.token;
        // A constant offset alone is not indexing here; a register has to take part in the
        // address.
        if (token.hasIndirectRegister || token.hasAccessRegister)
        {
            m_indexesInputs |= token.type == IL_REGISTER_TYPE::INPUT;
            m_indexesVertices |= token.type == IL_REGISTER_TYPE::INPUT && token.hasAccessRegister;
            m_indexesOutputs |= token.type == IL_REGISTER_TYPE::OUTPUT;
        }

        const bool isMove = IsMoveOpcode(instruction.GetOpcode());
        // A move reads only the components that its write mask asks for, so they alone enter the
        // array's mask. For other opcodes all four count.
        NoteRead(token, source.indirectOffset, isMove ? instruction.GetDestinationRegister(0).writeMask : SHADER_MASK::XYZW);
        // The index may itself be an array element, whose read has to count as well or its array
        // could be cut too short.
        if (token.hasIndirectRegister)
            NoteRead(source.indirectRegister, source.indirectRegisterOffset);
        if (token.hasAccessRegister)
            NoteRead(source.accessRegister, source.accessRegisterOffset);
    }

    void VisitDestination(const SShaderDestinationOperand& destination)
    {
        const SShaderDestinationRegisterToken& token = destination.token;
        if (token.hasIndirectRegister)
        {
            m_indexesOutputs |= token.type == IL_REGISTER_TYPE::OUTPUT;
            NoteRead(destination.indirectRegister, destination.indirectRegisterOffset);
        }
        // Only array elements go on from here; a plain temporary has no size to track.
        if (!token.IsTemporary() || !token.IsIndirect())
            return;
        if (token.hasIndirectRegister)
            m_shader.MarkIndexedTemporaryArrayWrittenThroughRegister(token.number);
        // A write through a register may hit any element, so the array keeps its size. A negative
        // constant counts as element 0; cast as it is, -1 would become UINT32_MAX, which is
        // ANY_INDEX.
        NoteIndex(token.number,
                  token.hasIndirectRegister ? ANY_INDEX : static_cast<uint32_t>(std::max(destination.indirectOffset, 0)));
    }

    /// A read through a register does not count towards the size: what was never written has no defined value.
    void NoteRead(const SShaderSourceRegisterToken& token, int32_t offset, SHADER_MASK used = SHADER_MASK::XYZW)
    {
        if (!token.IsTemporary() || !token.IsIndirect())
            return;
        // The mask is added for register-indexed reads too; only the size ignores them.
        m_shader.AddIndexedTemporaryArrayMask(token.number, token.Swizzle().ReadMask(used));
        if (!token.hasIndirectRegister)
            NoteIndex(token.number, static_cast<uint32_t>(std::max(offset, 0)));
    }

    void NoteMemoryAccess(uint32_t array)
    {
        m_shader.KeepIndexedTemporaryArrayInMemory(array);
        NoteIndex(array, ANY_INDEX);
    }

    void NoteIndex(uint32_t array, uint32_t index)
    {
        // ANY_INDEX is the largest uint32_t, so once noted, no later index can lower it.
        if (array < m_highestIndices.Size())
            m_highestIndices[array] = std::max(m_highestIndices[array], index);
    }

    void ShrinkArrays()
    {
        for (uint32_t array : DeclaredNumbers(&m_arrays))
        {
            // An array of 16 elements whose highest noted index is 5 shrinks to 6. ANY_INDEX is
            // never below a size, so such arrays stay whole, and the comparison also keeps highest
            // + 1 from overflowing.
            if (const uint32_t highest = m_highestIndices.GetAt(array); highest < m_arrays.GetSize(array))
                m_shader.SetIndexedTemporaryArraySize(array, highest + 1);
        }
    }

    template <typename Declaration>
    static void ClearIndexing(Declaration& declaration)
    {
        // The highest number is itself included.
        for (uint32_t number = 0; number <= declaration.GetMaxNumber(); ++number)
            declaration.SetIndexed(number, false);
    }

    /// The translators keep all indexed outputs in one array.
    static void JoinIndexedRanges(CShaderOutputDecl& outputs)
    {
        uint32_t first = g_cUndeclared;
        uint32_t last = 0;
        for (uint32_t number = 0; number < outputs.GetElementCount(); ++number)
        {
            if (!outputs.IsIndexed(number))
                continue;
            first = std::min(first, number);
            last = number;
        }
        // Fills the gaps: with outputs 2 and 5 indexed, 2 to 4 are set here, and 5 already is.
        for (uint32_t number = first; number < last; ++number)
            outputs.SetIndexed(number, true);
    }

    CShader& m_shader;
    // Refers to the shader's own declarations, not to a copy.
    const CShaderIndexedTemporaryArrayDecl& m_arrays;
    CWordArray m_highestIndices; ///< By array.
    bool m_indexesInputs = false;
    bool m_indexesVertices = false;
    bool m_indexesOutputs = false;
};

} // namespace

ErrorCode AnalyzeRegisterIndexing(CShader& shader)
{
    return CIndexingAnalysis(shader).Run();
}

} // namespace TARN
