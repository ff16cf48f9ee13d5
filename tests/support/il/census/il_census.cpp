/*
 * Tallies which opcodes and operand forms a body of IL text uses, under plain string keys such as
 * "opcode MOV" or "source negated". The constructor enters the keys it can derive from the opcode,
 * register and resource tables with zero counts, and that is what lets Print and the Unreached
 * counts name what no text used. Count reads the text line by line, parses each instruction and
 * passes it to See, which raises one counter per property it finds. Both sides build their keys
 * from the same prefixes and name tables, so a prefix changed in one place must change in the
 * other.
 */
#include "tests/support/il/census/il_census.h"

#include "il/opcode_properties.h"
#include "tests/support/il/text/il_names.h"
#include "tests/support/il/text/il_text.h"

#include <set>

namespace TARN::Test
{
namespace
{

// The cast to unsigned char matters because std::tolower is undefined for negative values, which a
// plain char can hold.
std::string Lower(std::string name)
{
    for (char& letter : name)
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return name;
}

// The enum value is the index, so the names must stand in the order of IL_OPERAND_TYPE, and a new
// type needs its entry here.
const char* OperandTypeName(IL_OPERAND_TYPE type)
{
    constexpr const char* names[] = {"none", "f32", "i32", "u32", "i16", "u16", "i8", "u8", "f64", "i64", "u64", "untyped"};
    return names[static_cast<uint32_t>(type)];
}

/// Whether a source of this opcode can take texel offsets: the samples, gathers and texel loads.
bool TakesOffsets(const SOpcodeProperties& properties)
{
    // A resource index of 0 stands for an opcode without such a source, so either field being
    // non-zero is enough.
    return properties.sampling.resource != 0 || properties.positions.resource != 0;
}

// The prefix alone separates opcodes from forms: a key that does not start with "opcode " counts
// as a form.
bool IsOpcode(const std::string& item)
{
    return item.starts_with("opcode ");
}

} // namespace

CILCensus::CILCensus()
{
    // The loop must run by reference, since the test below compares addresses to recognise the
    // first entry.
    for (const SOpcodeProperties& properties : g_cOpcodeProperties)
    {
        // The first entry describes NONE itself and is kept; a later entry that also says NONE
        // describes no opcode of its own and is skipped.
        if (properties.opcode == IL_OPCODE::NONE && &properties != &g_cOpcodeProperties[0])
            continue;
        Know("opcode " + OpcodeName(properties.opcode));
        if (TakesOffsets(properties))
            Know("texel offsets " + OpcodeName(properties.opcode));
    }
    // Empty, "none" and reserved names are places in the table that name no register file, and
    // they would stay unreached for ever.
    for (const std::string& name : RegisterNames())
    {
        if (!name.empty() && name != "none" && !name.starts_with("reserved"))
            Know("register file " + name);
    }
    // These letters must match the spelling of RegisterNames, from which SeeSource builds the same
    // keys. A key that is not known here would be added by See and change the totals in the middle
    // of a count.
    for (const char* name : {"r", "v", "o", "c", "cb", "t", "s", "u"})
        Know(std::string("relative index of ") + name);
    for (const char* name : {"r", "o"})
        Know(std::string("relative destination index of ") + name);
    for (const char* name : {"v", "cb", "t", "s", "u"})
        Know(std::string("relative second index of ") + name);
    for (const char* form : {"source negated", "source absolute", "saturate", "precise", "partial precision", "predicated",
                             "non-uniform index", "mapping status"})
        Know(form);
    // Entry 0 is left out, and the names are lowered just as See lowers them.
    for (uint32_t type = 1; type < ResourceTypeNames().size(); ++type)
    {
        if (!ResourceTypeNames()[type].starts_with("RESERVED"))
            Know("resource dimension " + Lower(ResourceTypeNames()[type]));
    }
    // NONE and UNTYPED are left out because See does not count them either.
    for (const IL_OPERAND_TYPE type :
         {IL_OPERAND_TYPE::F32, IL_OPERAND_TYPE::I32, IL_OPERAND_TYPE::U32, IL_OPERAND_TYPE::I16, IL_OPERAND_TYPE::U16,
          IL_OPERAND_TYPE::I8, IL_OPERAND_TYPE::U8, IL_OPERAND_TYPE::F64, IL_OPERAND_TYPE::I64, IL_OPERAND_TYPE::U64})
        Know(std::string("source type ") + OperandTypeName(type));
}

// Counts operands, not instructions: "ADD r0, -r1, r2" raises "register file r" three times, once
// through the destination and twice through here.
void CILCensus::SeeSource(const SShaderSourceRegisterToken& source, CENSUS_ORIGIN origin)
{
    const std::string name = NameIn(RegisterNames(), source.type);
    See("register file " + name, origin);
    if (source.negate)
        See("source negated", origin);
    if (source.absolute)
        See("source absolute", origin);
    if (source.hasIndirectRegister)
        See("relative index of " + name, origin);
    if (source.hasAccessRegister)
        See("relative second index of " + name, origin);
    if (source.nonUniform)
        See("non-uniform index", origin);
}

void CILCensus::See(const CShaderInstruction& instruction, CENSUS_ORIGIN origin)
{
    // The opcode table gives the data types of the sources; the operands themselves do not carry
    // them.
    const SOpcodeProperties& properties = GetOpcodeProperties(instruction.GetOpcode());
    const std::string opcode = OpcodeName(instruction.GetOpcode());
    See("opcode " + opcode, origin);
    const SShaderOpcodeToken& header = instruction.GetHeader();
    if (header.precise)
        See("precise", origin);
    if (header.partialPrecision)
        See("partial precision", origin);
    if (header.predicated)
        See("predicated", origin);
    if (header.returnsMappingStatus)
        See("mapping status", origin);
    if (header.hasResourceType && instruction.GetResourceType() != SHADER_RESOURCE_TYPE::NONE)
        See("resource dimension " + Lower(NameIn(ResourceTypeNames(), instruction.GetResourceType())), origin);
    for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
    {
        const SShaderDestinationRegisterToken& destination = instruction.GetDestinationRegister(index);
        const std::string name = NameIn(RegisterNames(), destination.type);
        See("register file " + name, origin);
        if (destination.saturate)
            See("saturate", origin);
        if (destination.hasIndirectRegister)
            See("relative destination index of " + name, origin);
        if (destination.nonUniform)
            See("non-uniform index", origin);
    }
    // Collected over all sources, so that an instruction counts once for its opcode however many
    // of its sources have offsets.
    bool hasOffsets = false;
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(index);
        SeeSource(source, origin);
        hasOffsets |= source.hasAddressOffsets != 0;
        const IL_OPERAND_TYPE type = properties.sourceTypes[index];
        if (type != IL_OPERAND_TYPE::NONE && type != IL_OPERAND_TYPE::UNTYPED)
            See(std::string("source type ") + OperandTypeName(type), origin);
    }
    if (hasOffsets)
        See("texel offsets " + opcode, origin);
}

SCensusText CILCensus::Count(std::istream& text, CENSUS_ORIGIN origin)
{
    // The set of names lives for one call, so the same text counted in a second call counts again.
    SCensusText counted;
    std::set<std::string> shaders;
    bool counts = true;
    std::string line;
    while (std::getline(text, line))
    {
        if (line.starts_with("== "))
        {
            // "== a.bin: LoomA" and "== a.bin: LoomB" both become "== a.bin". Without a ": " rfind
            // gives npos and the whole line is the name.
            const std::string name = origin == CENSUS_ORIGIN::COLLECTIONS ? line.substr(0, line.rfind(": ")) : line;
            // A name seen before turns counting off until the next header, which skips the whole
            // repeated shader.
            counts = shaders.insert(name).second;
            continue;
        }
        // Instructions before the first header do count, since `counts` starts as true, but they
        // add no shader.
        if (!counts || line.empty() || line.starts_with("--"))
            continue;
        CShaderInstruction instruction;
        if (!ParseInstruction(line, instruction))
        {
            // The increment comes after the comparison, so only the first such line is kept as the
            // sample.
            if (counted.unparsedLines++ == 0)
                counted.firstUnparsed = line;
            continue;
        }
        See(instruction, origin);
    }
    counted.shaders = shaders.size();
    return counted;
}

SCensusCounts CILCensus::Of(const std::string& item) const
{
    // Looked up with find, not with operator[], so that asking for an unknown item gives zeros and
    // does not add it to the forms.
    const auto found = m_items.find(item);
    return found == m_items.end() ? SCensusCounts{} : found->second;
}

size_t CILCensus::Opcodes() const
{
    size_t opcodes = 0;
    for (const auto& entry : m_items)
        opcodes += IsOpcode(entry.first);
    return opcodes;
}

size_t CILCensus::UnreachedOpcodes() const
{
    size_t unreached = 0;
    for (const auto& [item, counts] : m_items)
        unreached += IsOpcode(item) && !counts.IsReached();
    return unreached;
}

size_t CILCensus::UnreachedForms() const
{
    size_t unreached = 0;
    for (const auto& [item, counts] : m_items)
        unreached += !IsOpcode(item) && !counts.IsReached();
    return unreached;
}

void CILCensus::Print(std::FILE* out) const
{
    // The map is sorted by key, so both passes list their items by name: first the reached ones
    // with their counts, then the rest.
    std::fprintf(out, "%12s %12s  item\n", "collections", "random");
    for (const auto& [item, counts] : m_items)
    {
        if (counts.IsReached())
            std::fprintf(out, "%12llu %12llu  %s\n", static_cast<unsigned long long>(counts.instructions[0]),
                         static_cast<unsigned long long>(counts.instructions[1]), item.c_str());
    }
    for (const auto& [item, counts] : m_items)
    {
        if (!counts.IsReached())
            std::fprintf(out, "  unreached  %s\n", item.c_str());
    }
    std::fprintf(out, "opcodes: %zu, unreached %zu; forms: %zu, unreached %zu\n", Opcodes(), UnreachedOpcodes(), Forms(),
                 UnreachedForms());
}

} // namespace TARN::Test
