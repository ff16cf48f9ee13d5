// A census of IL text: for each IL opcode of the opcode table, and for the operand forms that take other paths through the
// compile (relative and second-level indices of each register file, texel offsets of each opcode, source modifiers,
// saturation, precise and partly precise instructions, predicates, non-uniform indices, the register files and the resource
// dimensions that instructions name, and the data types of their sources), how many instructions of it the shader
// collections and the random programs hold.
#pragma once

#include <tarn/shader_instruction.h>

#include <cstdint>
#include <cstdio>
#include <istream>
#include <map>
#include <string>

namespace TARN::Test
{

/// Where an item was counted.
enum class CENSUS_ORIGIN : uint32_t
{
    COLLECTIONS = 0,
    RANDOM = 1,
};
constexpr size_t g_cCensusOriginCount = 2;

struct SCensusCounts
{
    uint64_t instructions[g_cCensusOriginCount] = {};
    bool IsReached() const { return instructions[0] != 0 || instructions[1] != 0; }
    uint64_t In(CENSUS_ORIGIN origin) const { return instructions[static_cast<uint32_t>(origin)]; }
};

/// What one IL text held.
struct SCensusText
{
    size_t shaders = 0;
    uint64_t unparsedLines = 0;
    std::string firstUnparsed;
};

/// The items, in the order of their names; every opcode and form is known before anything is counted.
class CILCensus
{
public:
    CILCensus();

    /// Counts the instructions of IL text as the sweep and the random programs print it: a line "== <name>" before each
    /// shader. The sweep prints each file once for every generation ("== <file>: <generation>"); only the first of those
    /// counts, so that a file counts once. A random program's stage is part of its name ("== seed <n>: <stage>").
    SCensusText Count(std::istream& text, CENSUS_ORIGIN origin);
    void See(const CShaderInstruction& instruction, CENSUS_ORIGIN origin);

    SCensusCounts Of(const std::string& item) const;
    size_t Opcodes() const;
    size_t Forms() const { return m_items.size() - Opcodes(); }
    size_t UnreachedOpcodes() const;
    size_t UnreachedForms() const;

    /// Every reached item with its counts, then the unreached ones, and how many of the opcodes and forms those are.
    void Print(std::FILE* out) const;

private:
    void Know(const std::string& item) { m_items.try_emplace(item); }
    void See(const std::string& item, CENSUS_ORIGIN origin) { ++m_items[item].instructions[static_cast<uint32_t>(origin)]; }
    void SeeSource(const SShaderSourceRegisterToken& source, CENSUS_ORIGIN origin);

    std::map<std::string, SCensusCounts> m_items;
};

} // namespace TARN::Test
