/*
 * Writes a shader's declarations to a stream and reads them back into a shader whose declaration
 * objects already exist. Most of the code serves both directions, so the order of the calls is the
 * format: a presence flag, then the declared numbers, then the elements and remaining members.
 * Function tables and interfaces are stored as lists of numbered records instead and are rebuilt
 * by declaring them again through the shader. Failures collect in the stream, which the reading
 * loops test before they go on.
 */
#include "compiler/shader/streams/declaration_stream.h"

#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"
#include "il/linkage_decl.h"
#include "il/output_decl.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

// Ends a numbered list, so no function table or interface can have this number.
constexpr uint32_t g_cEndOfList = UINT32_MAX;
constexpr uint32_t g_cWordBytes = sizeof(uint32_t);
constexpr uint32_t g_cEntryWords = sizeof(SFunctionTableEntry) / g_cWordBytes;
/// The declaration of function tables grows to hold any number, so a corrupt one could claim gigabytes.
constexpr uint32_t g_cFunctionTableLimit = 1u << 16;

struct SStoredNumber
{
    // Must stay the first member: the defaulted comparison goes in member order, and ReadNumbers
    // relies on sorting by position.
    uint32_t position;
    uint32_t number;

    auto operator<=>(const SStoredNumber&) const = default;
};

} // namespace

void CDeclarationStream::TransferStageDeclarations()
{
    const SShaderProgramData& program = m_shader.GetProgramData();
    TransferIfPresent(program.inputs);
    TransferIfPresent(program.outputs);
    TransferIfPresent(program.inputSignature);
    // The stream of a pixel shader has not even a presence flag for this signature, so reader and
    // writer must be of the same stage.
    if (m_shader.GetStage() != SHADER_TYPE::PIXEL)
        TransferIfPresent(program.outputSignature);
}

void CDeclarationStream::TransferCommonDeclarations()
{
    const SShaderProgramData& program = m_shader.GetProgramData();
    TransferIfPresent(program.temporaries);
    TransferIfPresent(program.indexedTemporaryArrays);
    TransferIfPresent(program.resources);
    TransferIfPresent(program.views);
    TransferIfPresent(program.tgsm);
    TransferIfPresent(program.samplers); // Only the numbers.
    TransferIfPresent(program.constantRegisters);
    TransferIfPresent(program.constantBuffers);
    TransferIfPresent(program.functionBodies);
    TransferIfPresent(program.functionTables);
    TransferIfPresent(program.interfaces);
}

template <class Declaration>
void CDeclarationStream::TransferIfPresent(const COwnedPtr<Declaration>& declaration)
{
    const bool exists = static_cast<bool>(declaration);
    // Exchange returns the stored flag when reading and the given one when writing. A stored
    // declaration with no object to receive it fails the stream, while an object that the stream
    // has nothing for is left as it is.
    if (m_stream.Exchange(exists) && m_stream.Require(exists))
        Transfer(*declaration);
}

void CDeclarationStream::Transfer(CShaderDecl& range)
{
    const uint32_t lowest = m_stream.Exchange(range.GetMinNumber());
    const uint32_t highest = m_stream.Exchange(range.GetMaxNumber());
    // An empty range has its lowest number above its highest and declares nothing. Otherwise
    // declaring the two ends restores both bounds.
    if (m_stream.IsReading() && m_stream.IsGood() && lowest <= highest)
    {
        range.Declare(lowest);
        range.Declare(highest);
    }
}

void CDeclarationStream::Transfer(CShaderFiniteDecl& declaration)
{
    if (m_stream.IsReading())
        ReadNumbers(declaration);
    else
        WriteNumbers(declaration);
}

void CDeclarationStream::WriteNumbers(const CShaderFiniteDecl& declaration)
{
    uint32_t head[] = {declaration.GetMinNumber(), declaration.GetMaxNumber(), declaration.GetMaxRegisters(),
                       declaration.GetCount()};
    m_stream.Transfer(head);
    if (m_stream.Exchange(declaration.GetListOfDeclared() != nullptr))
    {
        for (uint32_t number : DeclaredNumbers(&declaration))
            m_stream.Transfer(number);
    }
    if (m_stream.Exchange(declaration.GetDeclaredIndexList() != nullptr))
    {
        // Stores a position for each number from 0 to the highest, with g_cUndeclared for the
        // holes. If 5 was declared first and 2 second, number 2 gets position 1 and number 5 gets
        // position 0.
        for (uint32_t number = 0; number <= declaration.GetMaxNumber(); ++number)
            m_stream.Exchange(declaration.GetPosition(number));
    }
}

void CDeclarationStream::ReadNumbers(CShaderFiniteDecl& declaration)
{
    uint32_t lowest = 0, highest = 0, capacity = 0, count = 0;
    m_stream.Transfer(lowest, highest, capacity, count);
    const bool hasList = m_stream.Exchange(false);
    // The list repeats what the map below holds, so it is stepped over. The product is taken in 64
    // bits because a count of 0x40000000 times 4 would wrap to 0 in 32.
    if (hasList)
        m_stream.Skip(uint64_t{count} * g_cWordBytes);

    CArray<SStoredNumber> numbers;
    const bool hasMap = m_stream.Exchange(false);
    // A 32-bit counter could never pass a `highest` of UINT32_MAX. The test of the stream ends the
    // loop early when the data runs out.
    for (uint64_t number = 0; hasMap && number <= highest && m_stream.IsGood(); ++number)
    {
        if (const uint32_t position = m_stream.Exchange(0u); position != g_cUndeclared)
            m_stream.Check(ErrorCode::Allocated(numbers.Append({position, static_cast<uint32_t>(number)})));
    }
    // Without a map no numbers were gathered, so only a count of 0 passes.
    if (!m_stream.Require(numbers.Size() == count))
        return;

    // A number's position is the order in which it was declared.
    std::ranges::sort(numbers);
    // In the example at WriteNumbers the pairs {1, 2} and {0, 5} sort so that 5 is declared before
    // 2, which gives both their old positions.
    for (const SStoredNumber& stored : numbers)
    {
        declaration.Declare(stored.number);
        // Asks the declaration itself whether it took the number, so one that it did not accept
        // fails the stream.
        m_stream.Require(declaration.IsDeclared(stored.number));
    }
    // Measured against the capacity of this object. The stored capacity is read only to get past
    // it.
    m_stream.Require(highest < declaration.GetMaxRegisters());
}

template <class Get, class Set>
void CDeclarationStream::TransferElements(uint32_t count, Get get, Set set)
{
    // When reading, the stored count replaces the given one, so `get` and `set` may be called with
    // numbers beyond the object's own count.
    const uint32_t storedCount = m_stream.Exchange(count);
    for (uint32_t number = 0; number < storedCount && m_stream.IsGood(); ++number)
    {
        const auto element = m_stream.Exchange(get(number));
        // An element whose read has just failed is not stored.
        if (m_stream.IsReading() && m_stream.IsGood())
            set(number, element);
    }
}

void CDeclarationStream::Transfer(CShaderInputDecl& inputs)
{
    // The numbers go first, so that the elements after them meet registers that are already
    // declared.
    Transfer(static_cast<CShaderFiniteDecl&>(inputs));
    TransferElements(
        inputs.GetInputDeclSize(), [&](uint32_t number) { return inputs.GetInputDeclElement(number); },
        [&](uint32_t number, const SShaderInputDeclType& element) { inputs.SetInputDeclElement(number, element); });
    m_stream.Transfer(inputs.m_hasIndexing, inputs.m_hasFogFactor, inputs.m_instanceIdRegister, inputs.m_vertexIdRegister,
                      inputs.m_minIndexedRegister, inputs.m_maxIndexedRegister, inputs.m_indexedRegisterCount);
}

void CDeclarationStream::Transfer(CShaderOutputDecl& outputs)
{
    Transfer(static_cast<CShaderFiniteDecl&>(outputs));
    TransferElements(
        outputs.GetElementCount(), [&](uint32_t number) { return outputs.GetElement(number); },
        [&](uint32_t number, const SShaderOutputDeclType& element) { outputs.SetElement(number, element); });
    m_stream.Transfer(outputs.m_hasIndexing, outputs.m_isPointSizeDeclared, outputs.m_minIndexedRegister,
                      outputs.m_maxIndexedRegister, outputs.m_indexedRegisterCount, outputs.m_textureCoordinateRegisters,
                      outputs.m_addedColorOutputs.registers, outputs.m_stageOutputs.registers, outputs.m_fogRegister,
                      outputs.m_secondaryColorRegister);
    // The counts follow the registers here, whereas the pixel stage's record puts its counts
    // first.
    m_stream.TransferListCount(outputs.m_stageOutputs);
    m_stream.TransferListCount(outputs.m_addedColorOutputs);
}

void CDeclarationStream::Transfer(CShaderIndexedTemporaryArrayDecl& arrays)
{
    using SElement = CShaderIndexedTemporaryArrayDecl::SElement;
    Transfer(static_cast<CShaderFiniteDecl&>(arrays));
    TransferElements(
        arrays.GetElementCount(),
        [&](uint32_t number) { return arrays.GetElement(number) ? *arrays.GetElement(number) : SElement(); },
        [&](uint32_t number, const SElement& element) {
            // An element whose number is not declared is read, to keep the place in the stream,
            // and then dropped. A declared one that cannot be set counts as an allocation failure.
            m_stream.Check(ErrorCode::Allocated(!arrays.IsDeclared(number) || arrays.SetElement(number, element)));
        });
    m_stream.Transfer(arrays.m_rowCounts);
}

void CDeclarationStream::Transfer(CShaderResourceDecl& surfaces)
{
    Transfer(static_cast<CShaderFiniteDecl&>(surfaces));
    TransferElements(
        surfaces.GetResourceDeclSize(), [&](uint32_t number) { return surfaces.GetResourceDeclElement(number); },
        [&](uint32_t number, const SShaderResourceDeclType& element) { surfaces.SetResourceDeclElement(number, element); });
}

void CDeclarationStream::Transfer(CShaderConstantBufferDecl& buffers)
{
    Transfer(static_cast<CShaderFiniteDecl&>(buffers));
    TransferElements(
        buffers.GetResourceDeclSize(), [&](uint32_t number) { return buffers.GetResourceDeclElement(number); },
        [&](uint32_t number, const SShaderConstantBufferDeclType& element) { buffers.SetResourceDeclElement(number, element); });
}

bool CDeclarationStream::ReadWords(uint32_t count, CWordArray& words)
{
    // The count comes from the stream, so it is compared with the data that is left before memory
    // is claimed for it.
    if (m_stream.RequireRoom(count, g_cWordBytes) && m_stream.Check(ErrorCode::Allocated(words.Resize(count))))
        m_stream.TransferWords(words.Data(), count);
    return m_stream.IsGood();
}

template <class Declaration, class Write, class Read>
void CDeclarationStream::TransferNumberedList(Declaration& declaration, Write write, Read read)
{
    // The writer stores true even for an empty list, which then consists of the end mark alone. A
    // stored false means that no list follows.
    if (!m_stream.Exchange(true))
        return;
    if (m_stream.IsReading())
    {
        for (uint32_t number; (number = m_stream.Exchange(0u)) != g_cEndOfList && m_stream.IsGood();)
            read(number);
        return;
    }
    for (uint32_t number : DeclaredNumbers(&declaration))
        write(number);
    m_stream.Exchange(g_cEndOfList);
}

void CDeclarationStream::Transfer(CShaderFunctionTableDecl& tables)
{
    const auto write = [&](uint32_t number) {
        SShaderFunctionTableDeclType table;
        tables.GetElement(number, table);
        m_stream.Transfer(number, table.entryCount);
        // The reader uses only the bodies, but ReadFunctionTable has to step over exactly as many
        // entries as are written after them.
        m_stream.TransferWords(table.bodies, table.entryCount);
        for (SFunctionTableEntry& entry : std::span(table.entries, table.entryCount))
            m_stream.Transfer(entry);
    };
    TransferNumberedList(tables, write, [&](uint32_t number) { ReadFunctionTable(number); });
}

void CDeclarationStream::ReadFunctionTable(uint32_t number)
{
    CWordArray bodies;
    ReadWords(m_stream.Exchange(0u), bodies);
    // The entries describe the writer's kernels.
    m_stream.Skip(uint64_t{bodies.Size()} * g_cEntryWords * g_cWordBytes);
    if (m_stream.Require(number < g_cFunctionTableLimit))
        m_stream.Check(m_shader.DeclareFunctionTable(number, bodies.Span()));
}

void CDeclarationStream::Transfer(CShaderInterfaceDecl& interfaces)
{
    const auto write = [&](uint32_t number) {
        const SShaderInterfaceDeclType array = interfaces.GetElement(number);
        // The number leads the record because TransferNumberedList reads it to tell a record from
        // the end mark. ReadInterface therefore starts at the second word.
        uint32_t head[] = {number, array.firstNumber, array.arraySize, array.callSiteCount, array.tableCount};
        m_stream.Transfer(head);
        m_stream.TransferWords(array.tables, array.tableCount);
        m_stream.TransferWords(array.callSiteMatrix, array.callSiteCount * array.tableCount);
        m_stream.TransferWords(array.callSiteWords, array.callSiteCount);
    };
    TransferNumberedList(interfaces, write, [&](uint32_t number) { ReadInterface(number); });
}

void CDeclarationStream::ReadInterface(uint32_t number)
{
    uint32_t first = 0, arraySize = 0, callSites = 0, tableCount = 0;
    m_stream.Transfer(first, arraySize, callSites, tableCount);
    CWordArray tables;
    ReadWords(tableCount, tables);

    // Declaring the array fills in its matrix and its other members.
    const uint64_t derivedWords = uint64_t{callSites} * tableCount + callSites;
    // For 3 call sites and 2 tables the matrix has 6 words and the call sites 3 more, so 9 words
    // or 36 bytes are skipped. The room is checked first because the largest possible word count
    // times 4 would not fit into 64 bits.
    if (m_stream.RequireRoom(derivedWords, g_cWordBytes))
        m_stream.Skip(derivedWords * g_cWordBytes);
    // Each number of an array has its own record, but only the one at its first number declares
    // the array. For 3 interfaces from number 4 on, record 4 declares all of them, while 5 and 6
    // are merely read past.
    if (m_stream.IsGood() && first == number)
        m_stream.Check(m_shader.DeclareInterface(first, arraySize, callSites, tables.Span()));
}

} // namespace TARN
