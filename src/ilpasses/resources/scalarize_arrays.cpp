// An array that is only addressed by constants is dissolved: each element that is used becomes a temporary of its own.
#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"
#include "ilpasses/operand_queries.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"
#include "support/containers/bit_vector.h"

namespace TARN
{
namespace
{

// Replaces constant-addressed array elements by temporaries in two walks over the shader. The
// first marks the arrays that a register or a memory opcode addresses; the second rewrites each
// function and leaves those arrays alone. Marking has to be complete before any rewriting, since
// one function may index an array that another addresses by constants. The arrays that were not
// marked are undeclared last, when the rewritten code no longer names them.
constexpr uint32_t g_cMaxArraySize = 4096;

class CArrayScalarizer
{
public:
    explicit CArrayScalarizer(CShader& shader) : m_shader(shader), m_temporaries(g_cMaxArraySize) {}

    ErrorCode Run()
    {
        const CShaderIndexedTemporaryArrayDecl* arrays = m_shader.GetIndexedTemporaryArrayDeclarations();
        // One bit for each array number, the highest included.
        TARN_TRY_ALLOC(m_dynamicArrays.Resize(arrays->GetMaxNumber() + 1));
        TARN_TRY(ForEachInstruction(m_shader, [this](const CShaderInstruction& instruction) {
            MarkDynamicArrays(instruction);
            return ErrorCode::Ok();
        }));
        TARN_TRY(RewriteFunctions(m_shader, [this](SRewrite& rewrite) { return ScalarizeFunctionArrays(rewrite); }));

        for (uint32_t array : DeclaredNumbers(arrays))
        {
            // An array that no instruction uses is not marked either, so its declaration goes too.
            if (!m_dynamicArrays.Test(array))
                m_shader.UnDeclareIndexedTemporaryArray(array);
        }
        return ErrorCode::Ok();
    }

private:
    void MarkDynamic(uint32_t array)
    {
        if (array < m_dynamicArrays.Size())
            m_dynamicArrays.Assign(array, true);
    }

    void MarkDynamicArrays(const CShaderInstruction& instruction)
    {
        const bool loads = instruction.GetOpcode() == IL_OPCODE::LOAD_TEMP_ARRAY;
        // A memory opcode addresses the array as a whole, so its elements cannot be separated.
        if (loads || instruction.GetOpcode() == IL_OPCODE::STORE_TEMP_ARRAY)
        {
            const uint32_t array = loads ? instruction.GetSourceRegister(1).number : instruction.GetDestinationRegister(0).number;
            MarkDynamic(array);
            m_shader.KeepIndexedTemporaryArrayInMemory(array);
        }

        ForEachRegisterRead(instruction, [this](const SShaderSourceRegisterToken& token) {
            if (token.IsTemporary() && (token.hasIndirectRegister || token.hasAccessRegister))
                MarkDynamic(token.number);
        });
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            // A constant offset does not mark the array, as ReplaceElement can resolve it.
            if (const auto& token = instruction.GetDestinationRegister(index); token.IsTemporary() && token.hasIndirectRegister)
                MarkDynamic(token.number);
        }
    }

    ErrorCode ScalarizeFunctionArrays(SRewrite& rewrite)
    {
        // The worker never reports a change, so without this the new list would be thrown away,
        // while Run still undeclares the arrays that the old list names.
        rewrite.installsAlways = true;
        for (uint32_t position = 0; position < rewrite.input.GetCount(); ++position)
        {
            CShaderInstruction* copy = nullptr;
            TARN_TRY(rewrite.Output().CopyFromAndGetLast(rewrite.input, position, copy));
            for (uint32_t index = 0; index < copy->GetSourceCount(); ++index)
            {
                // The operand is edited as a local value and takes effect only when SetSource
                // writes it back.
                SShaderSourceOperand source = copy->GetSource(index);
                TARN_TRY(ReplaceElements(source));
                // ReplaceElements covers the operand and its indirect register, so the access
                // register needs a call of its own.
                if (source.token.hasAccessRegister)
                    TARN_TRY(ReplaceElement(source.accessRegister, source.accessRegisterOffset));
                copy->SetSource(index, source);
            }
            for (uint32_t index = 0; index < copy->GetDestinationCount(); ++index)
            {
                SShaderDestinationOperand destination = copy->GetDestination(index);
                TARN_TRY(ReplaceElements(destination));
                copy->SetDestination(index, destination);
            }
        }
        return ErrorCode::Ok();
    }

    /// In the operand and in its index.
    template <typename Operand>
    ErrorCode ReplaceElements(Operand& operand)
    {
        TARN_TRY(ReplaceElement(operand.token, operand.indirectOffset));
        // The index can be replaced even where the operand stays: if array 0 is indexed by element
        // 2 of array 1, array 0 remains, but that element may become a temporary.
        return operand.token.hasIndirectRegister ? ReplaceElement(operand.indirectRegister, operand.indirectRegisterOffset)
                                                 : ErrorCode::Ok();
    }

    template <typename Token>
    ErrorCode ReplaceElement(Token& token, int32_t& offset)
    {
        // A marked array keeps its constant accesses too, because an access through a register may
        // reach the same element.
        if (!token.IsTemporary() || !token.hasIndirectOffset || m_dynamicArrays.Test(token.number))
            return ErrorCode::Ok();
        // A negative offset wraps to a huge value, -1 to 4294967295, and fails the range check
        // below.
        const auto element = static_cast<uint32_t>(offset);
        TARN_REQUIRE(token.number < m_dynamicArrays.Size() && element < g_cMaxArraySize);

        // Elements stay below 4096, so no two share a key: element 5 of array 2 gets 2 * 4096 + 5
        // = 8197.
        const uint64_t key = uint64_t{token.number} * g_cMaxArraySize + element;
        // Only the first use of an element declares a temporary. The map outlives the single
        // function, so later uses in any function find the same one.
        TARN_TRY_ALLOC(m_temporaries.Contains(key) || m_temporaries.Insert(key, DeclareFreshTemporary(m_shader)));
        token.number = *m_temporaries.Find(key);
        // With the flag cleared, the operand is a plain temporary and no longer an array access.
        token.hasIndirectOffset = false;
        offset = 0;
        return ErrorCode::Ok();
    }

    CShader& m_shader;
    CBitVector m_dynamicArrays;                 ///< Those that have to stay arrays.
    CHashMap<uint64_t, uint32_t> m_temporaries; ///< By element.
};

} // namespace

ErrorCode ScalarizeIndexedTemporaries(CShader& shader)
{
    const SRegisterIndexing& indexing = shader.GetProgramData().temporaryIndexing;
    // Without indexed temporaries in the program data, neither walk is made.
    return indexing.byRegister || indexing.byOffset ? CArrayScalarizer(shader).Run() : ErrorCode::Ok();
}

} // namespace TARN
