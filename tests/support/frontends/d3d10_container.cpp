/*
 * Reads a compiled shader container from memory into an SD3D10Shader: the token stream and the
 * input, output and patch-constant signatures. UnpackD3D10Container follows the chunk offsets
 * behind the header and passes each chunk to ReadChunk, which picks a reader by tag. Structures
 * are copied out through ReadAt, which checks the bounds first, so a truncated file ends in an
 * empty result. The methods of SD3D10Shader then give the stage and the signatures to callers.
 */
#include "tests/support/frontends/d3d10_container.h"

#include "frontends/d3d10/tokens/token_format.h"

#include <cstring>
#include <string_view>

namespace TARN::Test
{
namespace
{

using Bytes = std::span<const uint8_t>;

// Mirrors the file byte for byte: 32 bytes without padding, so the chunk offsets start at byte 32.
struct SContainerHeader
{
    char tag[4];
    uint32_t checksum[4];
    uint32_t version;
    uint32_t size;
    uint32_t chunkCount; ///< their offsets follow
};

struct SChunkHeader
{
    char tag[4];
    // Counts the bytes after this header.
    uint32_t size;
};

struct SSignatureHeader
{
    // The offset is measured from the start of the chunk's data, behind its tag and size.
    uint32_t elementCount;
    uint32_t elementOffset;
};

/// Later forms of signature put a stream number before this, and the latest also a precision behind it.
struct SSignatureElement
{
    uint32_t nameOffset;
    uint32_t semanticIndex;
    uint32_t systemValue;
    uint32_t componentType;
    uint32_t registerNumber;
    uint8_t mask;
    // Two bytes of padding follow, which make the structure 24 bytes; the stride in ReadSignature
    // relies on that size.
    uint8_t usedMask;
};

// Describes one form of signature: the list of the shader that it fills and the extra bytes around
// each element. "OSG5" has 4 before and none after, a stride of 28.
struct SSignatureChunk
{
    std::string_view tag;
    std::vector<SD3D11SignatureEntry> SD3D10Shader::*entries;
    uint32_t bytesBefore;
    uint32_t bytesAfter;
};

constexpr SSignatureChunk g_cSignatureChunks[] = {
    {"ISGN", &SD3D10Shader::inputs, 0, 0},         {"ISG1", &SD3D10Shader::inputs, 4, 4},
    {"OSGN", &SD3D10Shader::outputs, 0, 0},        {"OSG5", &SD3D10Shader::outputs, 4, 0},
    {"OSG1", &SD3D10Shader::outputs, 4, 4},        {"PCSG", &SD3D10Shader::patchConstants, 0, 0},
    {"PSG1", &SD3D10Shader::patchConstants, 4, 4},
};

// The 64-bit offset keeps the sum with the record size from wrapping for 32-bit values from a
// file. On failure the record is left as it was.
template <class Record>
bool ReadAt(Bytes bytes, uint64_t offset, Record& record)
{
    if (offset + sizeof(Record) > bytes.size())
        return false;
    std::memcpy(&record, bytes.data() + offset, sizeof(Record));
    return true;
}

/// A container names the tessellation factors by kind and index, while the token stream has a name for each.
uint32_t GetTokenSystemValue(const SSignatureElement& element)
{
    constexpr uint32_t firstFactorKind = 11;
    // Quad edges and insides, triangle edges and inside, line detail and density.
    constexpr uint32_t firstNameOfKind[] = {11, 15, 17, 20, 21, 22};
    constexpr uint32_t namesOfKind[] = {4, 2, 3, 1, 1, 1};
    // Below the factors both numberings agree. Triangle edges, kind 13, with semantic index 2 give
    // 17 + 2 % 3 = 19; the remainder keeps the result within the names of its kind. Kinds above 16
    // give 0.
    if (element.systemValue < firstFactorKind)
        return element.systemValue;
    const uint32_t kind = element.systemValue - firstFactorKind;
    return kind < std::size(firstNameOfKind) ? firstNameOfKind[kind] + element.semanticIndex % namesOfKind[kind] : 0;
}

bool ReadSignature(Bytes chunk, const SSignatureChunk& form, SD3D10Shader& shader)
{
    SSignatureHeader header;
    if (!ReadAt(chunk, 0, header))
        return false;
    const uint64_t stride = form.bytesBefore + sizeof(SSignatureElement) + form.bytesAfter;
    // The element count comes from the file, but the loop ends at the first element that does not
    // fit in the chunk.
    for (uint32_t index = 0; index < header.elementCount; ++index)
    {
        SSignatureElement element;
        if (!ReadAt(chunk, header.elementOffset + index * stride + form.bytesBefore, element))
            return false;
        (shader.*form.entries).push_back({{GetTokenSystemValue(element), element.registerNumber, element.mask}, {}});
    }
    return true;
}

bool ReadChunk(std::string_view tag, Bytes chunk, SD3D10Shader& shader)
{
    if (tag == "SHDR" || tag == "SHEX")
    {
        // Bytes after the last whole word are dropped. The tag matches no signature form, so
        // control passes through the loop below to the final return.
        shader.tokens.resize(chunk.size() / sizeof(uint32_t));
        for (size_t index = 0; index < shader.tokens.size(); ++index)
            ReadAt(chunk, index * sizeof(uint32_t), shader.tokens[index]);
    }
    for (const SSignatureChunk& form : g_cSignatureChunks)
    {
        if (tag == form.tag)
            return ReadSignature(chunk, form, shader);
    }
    // Chunks with other tags are skipped and do not count as a failure.
    return true;
}

} // namespace

SHADER_TYPE SD3D10Shader::GetStage() const
{
    // Needs at least one token; an unpacked shader has two or more.
    switch (SD3D10VersionToken{{tokens[0]}}.ProgramType())
    {
    case D3D10_PROGRAM_TYPE::PIXEL: return SHADER_TYPE::PIXEL;
    case D3D10_PROGRAM_TYPE::GEOMETRY: return SHADER_TYPE::GEOMETRY;
    case D3D10_PROGRAM_TYPE::HULL: return SHADER_TYPE::HULL;
    case D3D10_PROGRAM_TYPE::DOMAIN_SHADER: return SHADER_TYPE::DOMAIN_SHADER;
    case D3D10_PROGRAM_TYPE::COMPUTE: return SHADER_TYPE::COMPUTE;
    default: return SHADER_TYPE::VERTEX;
    }
}

SD3D10Signature SD3D10Shader::GetSignature() const
{
    // Each list is built from a pointer into the shader's own vector, so the shader must stay
    // alive and unchanged while the result is in use.
    const auto list = [](const std::vector<SD3D11SignatureEntry>& entries) {
        return SD3D10SignatureList{entries.data(), static_cast<uint32_t>(entries.size())};
    };
    return {list(inputs), list(outputs), list(patchConstants)};
}

bool IsD3D10Container(Bytes file)
{
    char tag[4];
    // The tag has no terminating zero, so its length is passed along. A file shorter than the tag
    // gives false.
    return ReadAt(file, 0, tag) && std::string_view(tag, sizeof(tag)) == "DXBC";
}

std::optional<SD3D10Shader> UnpackD3D10Container(Bytes file)
{
    SContainerHeader container;
    if (!IsD3D10Container(file) || !ReadAt(file, 0, container))
        return {};

    SD3D10Shader shader;
    for (uint64_t index = 0; index < container.chunkCount; ++index)
    {
        uint32_t offset = 0;
        SChunkHeader chunk;
        if (!ReadAt(file, sizeof(container) + index * sizeof(offset), offset) || !ReadAt(file, offset, chunk))
            return {};
        // The chunk header was just read at this offset, so the start of the subspan lies within
        // the file. The size is compared with what remains before first() uses it.
        const Bytes rest = file.subspan(offset + sizeof(chunk));
        if (chunk.size > rest.size() || !ReadChunk({chunk.tag, sizeof(chunk.tag)}, rest.first(chunk.size), shader))
            return {};
    }
    // The second token is the program's length in words, the first two included. It may be smaller
    // than the chunk but not larger: 10 words that claim 12 are refused.
    if (shader.tokens.size() < 2 || shader.tokens[1] > shader.tokens.size())
        return {};
    return shader;
}

} // namespace TARN::Test
