// Counts what the IL of the shader collections and of the random programs holds: for each IL opcode of the opcode table, and
// for the operand forms that take other paths through the compile (relative and second-level indices of each register file,
// texel offsets of each opcode, source modifiers, saturation, precise and partly precise instructions, predicates, non-uniform
// indices, the register files and the resource dimensions that instructions name, and the data types of their sources), how
// many instructions of it each holds. Then it lists what neither reaches, so that tests can take those through the compile.
//
//     sweep --print-il <folder> > collections.txt
//     random_programs --print-il --accesses --extended --count <n> --stage <stage> > random.txt
//     il_census --collections collections.txt [--random random.txt]...
//
// The input is the IL text that those two print: a line "== <name>" before each shader. The sweep prints each file once for
// every generation; only the first generation of each file counts, so that a file counts once.
#include "il/opcode_properties.h"
#include "tests/support/il/text/il_names.h"
#include "tests/support/il/text/il_text.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace TARN;
using namespace TARN::Test;

/// Where an item was counted.
enum class ORIGIN : uint32_t
{
    COLLECTIONS = 0,
    RANDOM = 1,
};
constexpr size_t g_cOriginCount = 2;

struct SCounts
{
    uint64_t instructions[g_cOriginCount] = {};
    bool IsReached() const { return instructions[0] != 0 || instructions[1] != 0; }
};

/// The items, in the order of their kinds: every opcode first, then each kind of form.
class CCensus
{
public:
    void Know(const std::string& item) { m_items.try_emplace(item); }
    void See(const std::string& item, ORIGIN origin) { ++m_items[item].instructions[static_cast<uint32_t>(origin)]; }

    /// Every item with its counts, then the unreached ones, and how many of the opcodes and forms those are.
    void Print() const
    {
        std::printf("%12s %12s  item\n", "collections", "random");
        for (const auto& [item, counts] : m_items)
        {
            if (counts.IsReached())
                std::printf("%12llu %12llu  %s\n", static_cast<unsigned long long>(counts.instructions[0]),
                            static_cast<unsigned long long>(counts.instructions[1]), item.c_str());
        }
        size_t unreachedOpcodes = 0;
        size_t opcodes = 0;
        size_t unreached = 0;
        for (const auto& [item, counts] : m_items)
        {
            const bool isOpcode = item.starts_with("opcode ");
            opcodes += isOpcode;
            if (counts.IsReached())
                continue;
            ++unreached;
            unreachedOpcodes += isOpcode;
            std::printf("  unreached  %s\n", item.c_str());
        }
        std::printf("opcodes: %zu, unreached %zu; forms: %zu, unreached %zu\n", opcodes, unreachedOpcodes,
                    m_items.size() - opcodes, unreached - unreachedOpcodes);
    }

private:
    std::map<std::string, SCounts> m_items;
};

std::string Lower(std::string name)
{
    for (char& letter : name)
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return name;
}

const char* OperandTypeName(IL_OPERAND_TYPE type)
{
    constexpr const char* names[] = {"none", "f32", "i32", "u32", "i16", "u16", "i8", "u8", "f64", "i64", "u64", "untyped"};
    return names[static_cast<uint32_t>(type)];
}

/// Whether a source of this opcode can take texel offsets: the samples, gathers and texel loads.
bool TakesOffsets(const SOpcodeProperties& properties)
{
    return properties.sampling.resource != 0 || properties.positions.resource != 0;
}

void KnowItems(CCensus& census)
{
    for (const SOpcodeProperties& properties : g_cOpcodeProperties)
    {
        if (properties.opcode == IL_OPCODE::NONE && &properties != &g_cOpcodeProperties[0])
            continue;
        census.Know("opcode " + OpcodeName(properties.opcode));
        if (TakesOffsets(properties))
            census.Know("texel offsets " + OpcodeName(properties.opcode));
    }
    for (const char* name : {"r", "v", "o", "c", "cb", "t", "s", "u"})
        census.Know(std::string("relative index of ") + name);
    for (const char* name : {"r", "o"})
        census.Know(std::string("relative destination index of ") + name);
    for (const char* name : {"v", "cb", "t", "s", "u"})
        census.Know(std::string("relative second index of ") + name);
    for (const char* form : {"source negated", "source absolute", "saturate", "precise", "partial precision", "predicated",
                             "non-uniform index", "mapping status"})
        census.Know(form);
    for (uint32_t type = 1; type < ResourceTypeNames().size(); ++type)
    {
        if (!ResourceTypeNames()[type].starts_with("RESERVED"))
            census.Know("resource dimension " + Lower(ResourceTypeNames()[type]));
    }
    for (const IL_OPERAND_TYPE type :
         {IL_OPERAND_TYPE::F32, IL_OPERAND_TYPE::I32, IL_OPERAND_TYPE::U32, IL_OPERAND_TYPE::I16, IL_OPERAND_TYPE::U16,
          IL_OPERAND_TYPE::I8, IL_OPERAND_TYPE::U8, IL_OPERAND_TYPE::F64, IL_OPERAND_TYPE::I64, IL_OPERAND_TYPE::U64})
        census.Know(std::string("source type ") + OperandTypeName(type));
}

void SeeSource(CCensus& census, const SShaderSourceRegisterToken& source, ORIGIN origin)
{
    const std::string name = NameIn(RegisterNames(), source.type);
    census.See("register file " + name, origin);
    if (source.negate)
        census.See("source negated", origin);
    if (source.absolute)
        census.See("source absolute", origin);
    if (source.hasIndirectRegister)
        census.See("relative index of " + name, origin);
    if (source.hasAccessRegister)
        census.See("relative second index of " + name, origin);
    if (source.nonUniform)
        census.See("non-uniform index", origin);
}

void SeeInstruction(CCensus& census, const CShaderInstruction& instruction, ORIGIN origin)
{
    const SOpcodeProperties& properties = GetOpcodeProperties(instruction.GetOpcode());
    const std::string opcode = OpcodeName(instruction.GetOpcode());
    census.See("opcode " + opcode, origin);
    const SShaderOpcodeToken& header = instruction.GetHeader();
    if (header.precise)
        census.See("precise", origin);
    if (header.partialPrecision)
        census.See("partial precision", origin);
    if (header.predicated)
        census.See("predicated", origin);
    if (header.returnsMappingStatus)
        census.See("mapping status", origin);
    if (header.hasResourceType && instruction.GetResourceType() != SHADER_RESOURCE_TYPE::NONE)
        census.See("resource dimension " + Lower(NameIn(ResourceTypeNames(), instruction.GetResourceType())), origin);
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(index);
        const std::string name = NameIn(RegisterNames(), destination.type);
        census.See("register file " + name, origin);
        if (destination.saturate)
            census.See("saturate", origin);
        if (destination.hasIndirectRegister)
            census.See("relative destination index of " + name, origin);
        if (destination.nonUniform)
            census.See("non-uniform index", origin);
    }
    bool hasOffsets = false;
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(index);
        SeeSource(census, source, origin);
        hasOffsets |= source.hasAddressOffsets != 0;
        const IL_OPERAND_TYPE type = properties.sourceTypes[index];
        if (type != IL_OPERAND_TYPE::NONE && type != IL_OPERAND_TYPE::UNTYPED)
            census.See(std::string("source type ") + OperandTypeName(type), origin);
    }
    if (hasOffsets)
        census.See("texel offsets " + opcode, origin);
}

/// Counts the instructions of one IL text; false when it cannot be read. Lines that do not parse are counted and told.
bool CountFile(CCensus& census, const char* path, ORIGIN origin)
{
    std::ifstream file(path);
    if (!file)
    {
        std::fprintf(stderr, "il_census: cannot read %s\n", path);
        return false;
    }
    std::set<std::string> shaders;
    bool counts = true;
    uint64_t unparsed = 0;
    std::string line;
    while (std::getline(file, line))
    {
        if (line.starts_with("== "))
        {
            // "== <file>: <generation>" from the sweep, "== seed <n>: <stage>" from the random programs: a random
            // program's stage is part of its name, a file's generation is not.
            const std::string name = origin == ORIGIN::COLLECTIONS ? line.substr(0, line.rfind(": ")) : line;
            counts = shaders.insert(name).second;
            continue;
        }
        if (!counts || line.empty() || line.starts_with("--"))
            continue;
        CShaderInstruction instruction;
        if (!ParseInstruction(line, instruction))
        {
            if (unparsed++ == 0)
                std::fprintf(stderr, "il_census: %s: cannot parse \"%s\"\n", path, line.c_str());
            continue;
        }
        SeeInstruction(census, instruction, origin);
    }
    std::printf("%s: %zu shaders%s\n", path, shaders.size(),
                unparsed == 0 ? "" : (", " + std::to_string(unparsed) + " lines not parsed").c_str());
    return true;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    CCensus census;
    KnowItems(census);
    bool hasInput = false;
    for (int argument = 1; argument + 1 < argumentCount; argument += 2)
    {
        const bool isCollections = std::strcmp(arguments[argument], "--collections") == 0;
        if (!isCollections && std::strcmp(arguments[argument], "--random") != 0)
        {
            hasInput = false;
            break;
        }
        if (!CountFile(census, arguments[argument + 1], isCollections ? ORIGIN::COLLECTIONS : ORIGIN::RANDOM))
            return 2;
        hasInput = true;
    }
    if (!hasInput || argumentCount % 2 == 0)
    {
        std::fprintf(stderr, "usage: il_census [--collections <IL text>] [--random <IL text>]...\n");
        return 2;
    }
    census.Print();
    return 0;
}
