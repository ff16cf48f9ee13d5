/*
 * Finds where a vertex shader's outputs hold the values that the vertex header needs, and copies
 * registers between the input and output files and the working registers of the register map.
 * Initialization prepares the clip-distance list and records the array index outputs; a separate
 * scan then fills in the position, the point size and the clip distances, and has to run before a
 * position register is tested for exclusion. Both scans share one result record. The copies treat
 * indexed registers specially, because those also live in memory and their offsets must agree
 * between the store and the read-back.
 */
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/capabilities.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/stages/vertex_pipe_outputs.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

// The key is kept by reference and the register map by pointer, so both must outlive the
// translator. The capabilities are read only here, for the clip plane count.
CVertexShaderVec4Translator::CVertexShaderVec4Translator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                                         CVertexShader& shader, const SHardwareCapabilities& capabilities,
                                                         const SVertexShaderKey& key, CVec4RegisterMapVertex& registerMap)
    : CVec4StageTranslator(workarounds, platform, SHADER_TYPE::VERTEX, &shader, &key, registerMap), m_key(key),
      m_vertexMap(&registerMap), m_clipDistanceCapacity(capabilities.maxUserClipPlanes)
{
}

ErrorCode CVertexShaderVec4Translator::Initialize()
{
    TARN_TRY(CVec4StageTranslator::Initialize());
    // Reserved once for the whole capacity; the output scan never appends beyond it, so the list
    // does not have to grow later.
    TARN_TRY_ALLOC(m_clipDistances.Reserve(m_clipDistanceCapacity));
    ScanHeaderOutputs();
    return ErrorCode::Ok();
}

const CShaderOutputDecl* CVertexShaderVec4Translator::Outputs() const
{
    return Shader().GetOutputDeclarations();
}

bool CVertexShaderVec4Translator::WritesClipDistances() const
{
    return Shader().GetProgramData().hasClipCullOutput;
}

bool CVertexShaderVec4Translator::FindFirstInput(SHADER_USAGE usage, uint32_t& number) const
{
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    // The maximum number is an inclusive bound, so an empty list would still be probed at number
    // 0; HasDeclarations is tested first to prevent that. Numbers may have gaps, hence the
    // IsDeclared test before the usage is read.
    for (uint32_t candidate = 0; HasDeclarations(inputs) && candidate <= inputs->GetMaxNumber(); ++candidate)
    {
        if (inputs->IsDeclared(candidate) && inputs->GetUsage(candidate, SHADER_CHANNEL::X) == usage)
        {
            // Written only on a match; on false the caller's value is left as it was.
            number = candidate;
            return true;
        }
    }
    return false;
}

bool CVertexShaderVec4Translator::FindFirstOutput(SHADER_USAGE usage, uint32_t& number) const
{
    return TARN::FindFirstOutputOfUsage(Outputs(), usage, number);
}

// ---- The output scans

void CVertexShaderVec4Translator::ScanHeaderOutputs()
{
    const CShaderOutputDecl* outputs = Outputs();
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        for (uint32_t channel = 0; outputs->IsDeclared(number) && channel < g_cChannelCount; ++channel)
        {
            const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL(channel));
            if (usage == SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX)
            {
                // Register 0, channel 0 is a valid location, so presence needs its own flag and
                // cannot be read from the pair.
                m_scan.hasRenderTargetArrayIndex = true;
                m_scan.renderTargetArrayIndex = {number, channel};
            }
            else if (usage == SHADER_USAGE::VIEWPORT_INDEX)
            {
                m_scan.hasViewportArrayIndex = true;
                m_scan.viewportArrayIndex = {number, channel};
            }
        }
    }
}

ErrorCode CVertexShaderVec4Translator::ScanVertexOutputs()
{
    // Emptied first, so that a repeated scan does not list the same distances twice.
    m_clipDistances.Clear();
    const CShaderOutputDecl* outputs = Outputs();
    for (uint32_t number = 0; HasDeclarations(outputs) && number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        const uint32_t mask = MaskBits(outputs->GetMask(number));
        // Only a register with all four channels declared, each with the position usage, counts as
        // the position; one with mask xyz is passed over. If several qualify, the highest number
        // wins.
        bool isPosition = mask == g_cAllChannels;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
            isPosition = isPosition && outputs->GetUsage(number, SHADER_CHANNEL(channel)) == SHADER_USAGE::POSITION;
        if (isPosition)
            m_scan.positionRegister = number;

        // Within a register the lowest channel gives the point size; a later register replaces it.
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if ((mask >> channel & 1) != 0 && outputs->GetUsage(number, SHADER_CHANNEL(channel)) == SHADER_USAGE::POINT_SIZE)
            {
                m_scan.pointSize = {number, channel};
                break;
            }
        }
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL(channel));
            // Clip and cull distances share one list, in register order and then channel order.
            // With distances in all of output 2 and in x and y of output 3, output 3's x becomes
            // entry 4. Undeclared channels take no entry, so the index is not simply four times
            // the register plus the channel.
            if ((mask >> channel & 1) == 0 || (usage != SHADER_USAGE::CLIP_DISTANCE && usage != SHADER_USAGE::CULL_DISTANCE))
                continue;
            // The list holds as many distances as the hardware has planes; the further ones are not written.
            if (m_clipDistances.Size() < m_clipDistanceCapacity)
                TARN_TRY_ALLOC(m_clipDistances.Append({number, channel}));
        }
    }
    return ErrorCode::Ok();
}

bool CVertexShaderVec4Translator::IsExcludablePositionRegister(uint32_t number) const
{
    const CLIENT client = Shader().GetClient();
    // D3D9 may always exclude the position, OpenGL only when the key says that it is needed in the
    // header alone, and other clients never. The comparison relies on the position register
    // recorded by ScanVertexOutputs.
    const bool mayExclude = client == CLIENT::D3D9 || (client == CLIENT::OPENGL && m_key.positionOnlyInHeader);
    return mayExclude && number == m_scan.positionRegister;
}

// ---- Register copies

ErrorCode CVertexShaderVec4Translator::FetchRegisterToBank(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                           uint32_t slot)
{
    CVec4RegisterMapVertex& map = *m_vertexMap;
    const uint32_t target = map.GetBankRegister(0, slot);
    switch (file)
    {
    case IL_REGISTER_TYPE::INPUT:
        return Ir(block).Move(IR_OPCODE::COPY, {IRRegister(target)}, {IRRegister(map.GetFile2Register(number))});
    case IL_REGISTER_TYPE::OUTPUT: {
        if (!IsOutputIndexed(number))
            return Ir(block).Move(IR_OPCODE::COPY, {IRRegister(target)}, {IRRegister(map.GetThirdTableRegister(number))});
        // An indexed output lives in memory; the read follows every indexed write so far.
        CIRDataMovementRef read;
        // The offset is the memory layout's register base plus the output number, the same sum
        // that StoreBankToRegister uses for outputs. Changing one without the other would read a
        // different register's data.
        TARN_TRY(Ir(block).Move(
            IR_OPCODE::LOAD_STATELESS_DUAL, {IRRegister(target)},
            {IRRegister(map.GetPayloadHeaderRegister()), IRImmediate(map.MemoryLayout().registerBase + number)}, &read));
        read->AccessCounters() = {.counterB = GetIndexedOutputWriteCount()};
        return ErrorCode::Ok();
    }
    default: return TARN_FAIL("only inputs and outputs go into the slot registers");
    }
}

ErrorCode CVertexShaderVec4Translator::StoreBankToRegister(CIRInstructionList& block, uint32_t row, IL_REGISTER_TYPE file,
                                                           uint32_t number)
{
    CVec4RegisterMapVertex& map = *m_vertexMap;
    bool isIndexed = false;
    // Inputs are stored at their plain number, outputs after the register base: with a base of 16,
    // input 3 goes to offset 3 and output 3 to offset 19.
    uint32_t offset = number;
    uint32_t target = 0;
    if (file == IL_REGISTER_TYPE::INPUT)
    {
        const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
        isIndexed = inputs && inputs->IsIndexed(number);
        target = map.GetFile2Register(number);
    }
    else if (file == IL_REGISTER_TYPE::OUTPUT)
    {
        isIndexed = IsOutputIndexed(number);
        offset += map.MemoryLayout().registerBase;
        target = map.GetThirdTableRegister(number);
    }
    else
        return TARN_FAIL("only inputs and outputs take a grid row back");
    const uint32_t source = map.GetGridRegister(row, 0);
    // The register copy is made for indexed registers too, so direct accesses see the new value;
    // the store below adds the memory copy for indexed ones.
    TARN_TRY(Ir(block).Move(IR_OPCODE::COPY, {IRRegister(target)}, {IRRegister(source)}));
    if (!isIndexed)
        return ErrorCode::Ok();
    return Ir(block).Move(IR_OPCODE::STORE_STATELESS_BLOCK, {},
                          {IRRegister(map.GetPayloadHeaderRegister()), IRRegister(source), IRImmediate(offset)});
}

} // namespace TARN
