// Counts what the Direct3D front ends see in a folder of shaders: for each file that the front ends' own decoders read, every
// opcode, operand type, operand and instruction modifier, declaration detail and system value name, and how many files use
// each. Then it lists what the token formats have and no file uses, so that tests can take those items through the compile.
//
//     token_census folder
//
// A file is a Direct3D 10 and later container or else a bare Direct3D 9 token stream, as the sweep takes them.
#include "frontends/d3d10/tokens/token_reader.h"
#include "frontends/d3d10/translator/value_maps.h"
#include "frontends/d3d9/tokens/token_reader.h"
#include "tests/support/enumerator_names.h"
#include "tests/support/frontends/d3d10_container.h"

#include <tarn/il_usage.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace TARN;
using namespace TARN::Test;
namespace fs = std::filesystem;

/// The items of one token format: each with the files that use it, and whether the format names it at all.
class CCensus
{
public:
    /// An item of the format, counted or not.
    void Know(const std::string& item) { m_files.try_emplace(item); }
    // Collects into the set of the current file, so 40 uses of one opcode still make one entry.
    // Nothing reaches the totals until EndFile runs.
    void See(const std::string& item) { m_seen.insert(item); }
    /// Ends a file: what it used counts once.
    void EndFile()
    {
        // The index operator adds an item that Know never named, starting from zero. Such an item
        // is therefore still listed as used, but it can't show up as unused.
        for (const std::string& item : m_seen)
            ++m_files[item];
        // Without this, the items of one file would count again for each file after it.
        m_seen.clear();
    }

    // Prints the totals, then the used items, then the unused ones, each group in the sorted order
    // of the map. Items seen since the last EndFile are not included.
    void Print(const char* format, uint32_t fileCount) const
    {
        // Each comparison adds 0 or 1, so this counts items, not files.
        uint32_t used = 0;
        for (const auto& [item, files] : m_files)
            used += files != 0;
        std::printf("%s: %u files, %zu items, %u used, %zu unused\n", format, fileCount, m_files.size(), used,
                    m_files.size() - used);
        for (const auto& [item, files] : m_files)
        {
            if (files != 0)
                std::printf("  used %5u  %s\n", files, item.c_str());
        }
        for (const auto& [item, files] : m_files)
        {
            if (files == 0)
                std::printf("  unused      %s\n", item.c_str());
        }
    }

private:
    // Files per item. Zero means that the item is known and no finished file has used it.
    std::map<std::string, uint32_t> m_files;
    // What the current file has used so far, without repeats.
    std::set<std::string> m_seen;
};

/// Whether the compiler spelled out an enumerator, rather than a number that has no name.
bool IsName(const std::string& name)
{
    // A value without an enumerator is spelled as a cast, such as (Type)7, and an identifier can't
    // hold a parenthesis.
    return name.find(')') == std::string::npos;
}

// Builds the key under which an item is kept. Know and See must be given the same kind and the
// same spelling of the name, or one item splits into two: one that stays unused and one that was
// never announced.
std::string Item(const char* kind, const std::string& name)
{
    return std::string(kind) + " " + name;
}

// Declared ahead of the template, because the call there doesn't depend on the template's
// parameter and so is looked up where the template is written.
std::string Lower(std::string name);

/// Knows each named value of an enumeration up to `Last` but its first, which stands for none.
template <auto Last>
void KnowNamesAfterNone(CCensus& census, const char* kind)
{
    // The position in the list is the enumerator's value. Starting at 1 leaves out the value for
    // none, and IsName leaves out gaps in the numbering, which would otherwise be listed as unused
    // for good.
    const std::vector<std::string> names = NamesUpTo<Last>();
    for (size_t number = 1; number < names.size(); ++number)
    {
        if (IsName(names[number]))
            census.Know(Item(kind, Lower(names[number])));
    }
}

std::string Lower(std::string name)
{
    // The cast to unsigned char matters: std::tolower is undefined for a negative value other than
    // EOF, which a plain char can hold.
    for (char& letter : name)
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return name;
}

// Direct3D 10 and later.

const std::vector<std::string>& D3D10OpcodeNames()
{
    // Built on the first call and then kept, since a name is looked up for each instruction of
    // each file. The three lists below work the same way.
    static const std::vector<std::string> names = NamesUpTo<D3D10_OPCODE::RESERVED_235>();
    return names;
}
const std::vector<std::string>& D3D10OperandNames()
{
    static const std::vector<std::string> names = NamesUpTo<D3D10_OPERAND_TYPE::CYCLE_COUNTER>();
    return names;
}
const std::vector<std::string>& UsageNames()
{
    static const std::vector<std::string> names = NamesUpTo<SHADER_USAGE::HELPER_INVOCATION>();
    return names;
}
const std::vector<std::string>& DimensionNames()
{
    static const std::vector<std::string> names = NamesUpTo<D3D10_RESOURCE_DIMENSION::TEXTURE_CUBE_ARRAY>();
    return names;
}

/// The system value names of the format, numbered from 1, by the usage that each becomes.
constexpr uint32_t g_cD3D10SystemValueCount = 22;
/// The return types of a resource channel, numbered from 1: unorm, snorm, sint, uint, float, mixed, double, continued.
constexpr uint32_t g_cD3D10ReturnTypeCount = 8;
/// Interpolation modes of a pixel input: undefined, constant, linear and its centroid, no-perspective and sample forms.
constexpr uint32_t g_cD3D10InterpolationModeCount = 8;
// Bits 0 to 3 of the sync flags. The known items and the loop that looks for set bits share this
// bound, so they stay in step.
constexpr uint32_t g_cD3D10SyncFlagCount = 4;
// Bits 0 to 7 of the controls field of a global flags declaration, shared in the same way.
constexpr uint32_t g_cD3D10GlobalFlagCount = 8;

// The number leads the text, so two system values that map to the same usage still make two items.
// Known and seen items both come through here and so are spelled alike.
std::string SystemValueName(uint32_t name)
{
    return std::to_string(name) + " " + UsageNames()[static_cast<uint32_t>(D3D10::MapSystemValue(name))];
}

// The opcode is used directly as the position in the name list, so it must not lie past the last
// name there.
std::string OpcodeName(D3D10_OPCODE opcode)
{
    return Lower(D3D10OpcodeNames()[static_cast<uint32_t>(opcode)]);
}

// The declarations that carry a resource dimension and return types in their tokens.
// KnowD3D10Items names the same two opcodes in its loops, so a change here needs the same change
// there.
bool HasResourceDimension(D3D10_OPCODE opcode)
{
    return opcode == D3D10_OPCODE::DCL_RESOURCE || opcode == D3D10_OPCODE::DCL_UAV_TYPED;
}

// The declarations whose system value is worth reading. SeeD3D10Instruction asks for it only after
// this test.
bool HasSystemValue(D3D10_OPCODE opcode)
{
    using enum D3D10_OPCODE;
    return opcode == DCL_INPUT_SGV || opcode == DCL_INPUT_SIV || opcode == DCL_INPUT_PS_SGV || opcode == DCL_INPUT_PS_SIV ||
           opcode == DCL_OUTPUT_SGV || opcode == DCL_OUTPUT_SIV;
}

// Announces the items that the format has, so that those no file uses can be printed. The kinds
// and spellings here must match those in SeeD3D10Operand and SeeD3D10Instruction.
void KnowD3D10Items(CCensus& census)
{
    for (uint32_t number = 0; number < g_cD3D10OpcodeCount; ++number)
    {
        const auto opcode = static_cast<D3D10_OPCODE>(number);
        census.Know(Item("opcode", OpcodeName(opcode)));
        // A testing opcode makes three items in all: the opcode itself and one for each sense of
        // its test, since a shader may use just one of the two.
        if (FindD3D10OpcodeInfo(opcode)->hasTest)
        {
            census.Know(Item("test zero", OpcodeName(opcode)));
            census.Know(Item("test non-zero", OpcodeName(opcode)));
        }
    }
    for (const std::string& name : D3D10OperandNames())
        census.Know(Item("operand", Lower(name)));
    KnowNamesAfterNone<D3D10_MODIFIER::NEGATED_ABS>(census, "operand modifier");
    KnowNamesAfterNone<D3D10_MIN_PRECISION::UINT16>(census, "minimum precision");
    census.Know("operand non-uniform");
    // This list is taken whole, with its value zero, because SeeD3D10Operand reports value zero as
    // a form of its own. The same holds for the selections below.
    for (const std::string& name : NamesUpTo<D3D10_INDEX_FORM::IMMEDIATE64_PLUS_RELATIVE>())
        census.Know(Item("index form", Lower(name)));
    for (const std::string& name : NamesUpTo<D3D10_SELECTION::SINGLE>())
        census.Know(Item("selection", Lower(name)));
    KnowNamesAfterNone<D3D10_EXTENDED_OPCODE::RESOURCE_DIMENSION>(census, "extended opcode");
    census.Know("modifier saturate");
    census.Know("modifier precise");
    for (const std::string& name : NamesUpTo<D3D10_RESINFO_RESULT::UINT>())
        census.Know(Item("resinfo result", Lower(name)));
    census.Know("sample_info uint");
    for (uint32_t flag = 0; flag < g_cD3D10SyncFlagCount; ++flag)
        census.Know(Item("sync flag", std::to_string(flag)));
    for (uint32_t flag = 0; flag < g_cD3D10GlobalFlagCount; ++flag)
        census.Know(Item("global flag", std::to_string(flag)));
    // System values are numbered from 1, so the count itself is the last valid number and the loop
    // includes it.
    for (uint32_t name = 1; name <= g_cD3D10SystemValueCount; ++name)
        census.Know(Item("system value", SystemValueName(name)));
    // Each dimension makes three items: one for each of the two declarations that can name it, and
    // one for the extended opcode token that can repeat it on an instruction.
    for (uint32_t dimension = 1; dimension < DimensionNames().size(); ++dimension)
    {
        for (const D3D10_OPCODE opcode : {D3D10_OPCODE::DCL_RESOURCE, D3D10_OPCODE::DCL_UAV_TYPED})
            census.Know(Item("resource dimension", Lower(DimensionNames()[dimension]) + " " + OpcodeName(opcode)));
        census.Know(Item("resource dimension", Lower(DimensionNames()[dimension]) + " extended"));
    }
    // Eight types with two declarations each make 16 items.
    for (uint32_t type = 1; type <= g_cD3D10ReturnTypeCount; ++type)
    {
        for (const D3D10_OPCODE opcode : {D3D10_OPCODE::DCL_RESOURCE, D3D10_OPCODE::DCL_UAV_TYPED})
            census.Know(Item("return type", std::to_string(type) + " " + OpcodeName(opcode)));
    }
    for (uint32_t mode = 0; mode < g_cD3D10InterpolationModeCount; ++mode)
        census.Know(Item("interpolation mode", std::to_string(mode)));
}

// Records one operand. It serves the operands of an instruction and also the registers that index
// them, so both end up under the same items.
void SeeD3D10Operand(CCensus& census, const SD3D10Operand& operand)
{
    census.See(Item("operand", Lower(D3D10OperandNames().at(static_cast<uint32_t>(operand.Type())))));
    const SD3D10OperandToken token = operand.token;
    // A selection of components has meaning only for an operand with four components, so other
    // operands record none.
    if (token.Components() == D3D10_COMPONENTS::FOUR)
        census.See(Item("selection", Lower(NamesUpTo<D3D10_SELECTION::SINGLE>().at(static_cast<uint32_t>(token.Selection())))));
    // The extension is looked at only when the operand token announces one.
    if (token.IsExtended())
    {
        const SD3D10ExtendedOperandToken extension = operand.extension;
        // The value for none is left out here as it is in KnowNamesAfterNone. The mask keeps the
        // position within 0 to 3.
        if (extension.Modifier() != D3D10_MODIFIER::NONE)
            census.See(Item("operand modifier",
                            Lower(NamesUpTo<D3D10_MODIFIER::NEGATED_ABS>().at(static_cast<uint32_t>(extension.Modifier()) & 3))));
        if (extension.MinPrecision() != D3D10_MIN_PRECISION::DEFAULT)
            census.See(Item("minimum precision",
                            Lower(NamesUpTo<D3D10_MIN_PRECISION::UINT16>().at(static_cast<uint32_t>(extension.MinPrecision())))));
        if (extension.IsNonUniform())
            census.See("operand non-uniform");
    }
    // Some operand types have no indices to report, so the index forms are read only for those
    // that do. An operand with two indices can add two forms.
    if (CarriesIndices(operand.Type()))
    {
        for (uint32_t index = 0; index < token.IndexCount(); ++index)
            census.See(Item("index form", Lower(NamesUpTo<D3D10_INDEX_FORM::IMMEDIATE64_PLUS_RELATIVE>().at(
                                              static_cast<uint32_t>(token.IndexForm(index)) % 5))));
    }
}

// Records what declarations and other instructions have in common first: opcode, operands and
// extended tokens. Then it splits, because the same bits of the opcode token mean different things
// in the two groups.
void SeeD3D10Instruction(CCensus& census, const SD3D10DecodedInstruction& instruction)
{
    using enum D3D10_OPCODE;
    const D3D10_OPCODE opcode = instruction.Opcode();
    const SD3D10OpcodeToken token = instruction.token;
    census.See(Item("opcode", OpcodeName(opcode)));
    // The operands array holds destinations and sources in one run, so the sum of both counts
    // covers it.
    const size_t operandCount = size_t{instruction.info->destinationCount} + instruction.info->sourceCount;
    // Custom data is a block of raw values and not a list of operands, so its opcode is counted
    // and the loop is skipped.
    for (size_t operand = 0; operand < operandCount && opcode != CUSTOM_DATA; ++operand)
        SeeD3D10Operand(census, instruction.operands[operand]);
    // Registers used inside an index are stored apart from the operands, so the loop above doesn't
    // reach them.
    for (uint32_t relative = 0; relative < instruction.relativeOperandCount; ++relative)
        SeeD3D10Operand(census, instruction.relativeOperands[relative]);
    for (const SD3D10ExtendedOpcodeToken& extension : instruction.extensions)
    {
        // An entry with no bits set ends the used part of the array.
        if (extension.bits == 0)
            break;
        const auto kind = static_cast<uint32_t>(extension.Kind());
        // Kind zero names nothing, but a later entry may, so the loop goes on.
        if (kind == 0)
            continue;
        // Kinds 1 and 2 have names. A higher one is listed by its number, so kind 3 gives
        // "extended opcode 3", which appears only if a file uses it.
        census.See(Item("extended opcode",
                        kind <= 2 ? Lower(NamesUpTo<D3D10_EXTENDED_OPCODE::RESOURCE_DIMENSION>()[kind]) : std::to_string(kind)));
        if (extension.Kind() == D3D10_EXTENDED_OPCODE::RESOURCE_DIMENSION)
        {
            const auto dimension = static_cast<uint32_t>(extension.ResourceDimension());
            // Zero is no dimension, and a number past the list has no name to look up.
            if (dimension != 0 && dimension < DimensionNames().size())
                census.See(Item("resource dimension", Lower(DimensionNames()[dimension]) + " extended"));
        }
    }
    if (IsDeclaration(opcode))
    {
        if (HasResourceDimension(opcode))
        {
            const auto dimension = static_cast<uint32_t>(token.ResourceDimension());
            if (dimension != 0 && dimension < DimensionNames().size())
                census.See(Item("resource dimension", Lower(DimensionNames()[dimension]) + " " + OpcodeName(opcode)));
            // The return types are packed four bits to a channel, the first channel lowest. With
            // 0x5321, channel 1 shifts by 4 to 0x532 and the mask leaves 2. Channels of equal type
            // fall together in the set.
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                census.See(Item("return type",
                                std::to_string(instruction.ReturnTypes() >> 4 * channel & 0xF) + " " + OpcodeName(opcode)));
        }
        if (HasSystemValue(opcode))
            census.See(Item("system value", SystemValueName(instruction.SystemValue())));
        if (opcode == DCL_INPUT_PS || opcode == DCL_INPUT_PS_SIV || opcode == DCL_INPUT_PS_SGV)
            census.See(Item("interpolation mode", std::to_string(token.InterpolationMode())));
        if (opcode == DCL_GLOBAL_FLAGS)
        {
            // Each set bit is an item. Controls of 5, binary 101, record flags 0 and 2.
            for (uint32_t flag = 0; flag < g_cD3D10GlobalFlagCount; ++flag)
            {
                if ((token.Field(D3D10_OPCODE_FIELD::CONTROLS) >> flag & 1) != 0)
                    census.See(Item("global flag", std::to_string(flag)));
            }
        }
        // A declaration stops here: the bits read below as saturate, test and so on hold its own
        // details, and would give false items.
        return;
    }
    if (token.Saturates())
        census.See("modifier saturate");
    if (token.IsPrecise())
        census.See("modifier precise");
    // The two senses exclude each other within one instruction, so a file needs two instructions
    // to record both.
    if (instruction.info->hasTest)
        census.See(Item(token.TestsNonZero() ? "test non-zero" : "test zero", OpcodeName(opcode)));
    // The cap at 2 keeps the position within the three names that KnowD3D10Items announced.
    if (opcode == RESINFO)
        census.See(Item("resinfo result", Lower(NamesUpTo<D3D10_RESINFO_RESULT::UINT>().at(
                                              std::min<uint32_t>(static_cast<uint32_t>(token.ResourceInfoResult()), 2)))));
    if (opcode == SAMPLE_INFO && token.GivesSampleCountAsInteger())
        census.See("sample_info uint");
    if (opcode == SYNC)
    {
        for (uint32_t flag = 0; flag < g_cD3D10SyncFlagCount; ++flag)
        {
            if ((token.SyncFlags() >> flag & 1) != 0)
                census.See(Item("sync flag", std::to_string(flag)));
        }
    }
}

/// False where the decoder stops before the end of the stream.
bool CountD3D10(CCensus& census, const SD3D10Shader& shader)
{
    // The header must be read first: it yields the version, and decoding goes on from there.
    CD3D10TokenReader reader;
    if (!reader.ReadHeader(shader.tokens.data()).Succeeded())
        return false;
    // Programs are never announced by Know, so only the shader models that occur are listed.
    census.See(Item("program",
                    "model " + std::to_string(reader.GetVersion().Major()) + "." + std::to_string(reader.GetVersion().Minor())));
    while (!reader.IsAtEnd())
    {
        SD3D10DecodedInstruction instruction;
        // Items recorded before a failure stay in the census, and main still ends the file, so
        // they count.
        if (!reader.DecodeInstruction(instruction).Succeeded())
            return false;
        SeeD3D10Instruction(census, instruction);
    }
    return true;
}

// Direct3D 9.

constexpr D3D9_OPCODE g_cD3D9LastArithmeticOpcode = D3DSIO_BREAKP;

// Gives a name in lower case where there is one and the decimal number otherwise, so 50, which
// lies in a gap of the numbering, gives "50". KnowD3D9Items tells the two apart by the leading
// digit. The phase opcode is handled by itself because its value lies far past the end of the
// list.
std::string D3D9OpcodeName(D3D9_OPCODE opcode)
{
    static const std::vector<std::string> names = NamesUpTo<g_cD3D9LastArithmeticOpcode>();
    const auto number = static_cast<uint32_t>(opcode);
    if (opcode == D3DSIO_PHASE)
        return "d3dsio_phase";
    return number < names.size() && IsName(names[number]) ? Lower(names[number]) : std::to_string(number);
}

// The stage matters for one register type only, whose number means a texture register in a pixel
// shader and an address register in a vertex shader. A number past the list is returned as digits.
std::string D3D9RegisterName(D3D9_REGISTER_TYPE type, bool isPixel)
{
    static const std::vector<std::string> names = NamesUpTo<D3D9_REGISTER_TYPE::PREDICATE>();
    const auto number = static_cast<uint32_t>(type);
    if (number >= names.size())
        return std::to_string(number);
    // Two numbers name a register of each stage.
    if (type == D3D9_REGISTER_TYPE::ADDRESS)
        return isPixel ? "texture" : "address";
    return Lower(names[number]);
}

// The Direct3D 9 counterpart of KnowD3D10Items, bound to the spellings in SeeD3D9Register and
// CountD3D9 in the same way.
void KnowD3D9Items(CCensus& census)
{
    for (uint32_t number = 0; number <= static_cast<uint32_t>(g_cD3D9LastArithmeticOpcode); ++number)
    {
        const std::string name = D3D9OpcodeName(static_cast<D3D9_OPCODE>(number));
        // A leading digit means that the number has no opcode, so it isn't announced. If a file
        // uses it all the same, it is still listed as used.
        if (!std::isdigit(static_cast<unsigned char>(name[0])))
            census.Know(Item("opcode", name));
    }
    census.Know(Item("opcode", "d3dsio_phase"));
    // The register numbers are announced once for each stage, under separate kinds, so that a type
    // used only by vertex shaders still shows as unused for pixel shaders.
    for (const bool isPixel : {false, true})
    {
        for (uint32_t number = 0; number <= static_cast<uint32_t>(D3D9_REGISTER_TYPE::PREDICATE); ++number)
            census.Know(Item(isPixel ? "pixel register" : "vertex register",
                             D3D9RegisterName(static_cast<D3D9_REGISTER_TYPE>(number), isPixel)));
    }
    KnowNamesAfterNone<D3D9_SOURCE_MODIFIER::NOT>(census, "source modifier");
    KnowNamesAfterNone<D3D9_RESULT_MODIFIER::CENTROID>(census, "result modifier");
    KnowNamesAfterNone<D3D9_RESULT_SHIFT::DIVIDE_2>(census, "result shift");
    // Value zero is a real usage here, and CountD3D9 reports it, so the list is taken whole. The
    // sample controls below are treated alike.
    for (const std::string& name : NamesUpTo<D3D9_DECLARATION_USAGE::SAMPLE>())
        census.Know(Item("declaration usage", Lower(name)));
    KnowNamesAfterNone<D3D9_TEXTURE_TYPE::VOLUME>(census, "texture type");
    for (const std::string& name : NamesUpTo<D3D9_SAMPLE_CONTROL::BIAS>())
        census.Know(Item("sample control", Lower(name)));
    census.Know("co-issued");
    census.Know("predicated");
    census.Know("relative source");
    census.Know("relative destination");
    KnowNamesAfterNone<D3D9_MIN_PRECISION::FIXED_2_8>(census, "minimum precision");
}

// Records the part that destinations, sources and predicates share. Precision zero is the default
// and isn't recorded, 1 and 2 have names, and a higher value is listed by number.
void SeeD3D9Register(CCensus& census, const SD3D9Register& operand, bool isPixel)
{
    census.See(Item(isPixel ? "pixel register" : "vertex register", D3D9RegisterName(operand.type, isPixel)));
    const auto precision = static_cast<uint32_t>(operand.minPrecision);
    if (precision != 0)
        census.See(Item("minimum precision", precision <= 2 ? Lower(NamesUpTo<D3D9_MIN_PRECISION::FIXED_2_8>()[precision])
                                                            : std::to_string(precision)));
}

// Returns false if the stream has no version that the reader knows, in which case nothing is
// recorded, or if reading stops before the end token. In the second case the items up to that
// point remain.
bool CountD3D9(CCensus& census, D3D9Tokens tokens)
{
    CD3D9TokenReader reader(tokens);
    const D3D9_VERSION version = reader.GetVersion();
    if (version == D3D9_VERSION::NONE)
        return false;
    const bool isPixel = IsPixelVersion(version);
    census.See(Item("program", std::string(isPixel ? "ps " : "vs ") + std::to_string(GetMajorVersion(version)) + "." +
                                   std::to_string(GetMinorVersion(version))));
    while (reader.Next())
    {
        const SD3D9DecodedInstruction& instruction = reader.GetInstruction();
        // Comments carry data for tools and not shader code, so not even their opcode counts.
        if (instruction.opcode == D3DSIO_COMMENT)
            continue;
        census.See(Item("opcode", D3D9OpcodeName(instruction.opcode)));
        if (instruction.isCoIssued)
            census.See("co-issued");
        if (instruction.isPredicated)
            census.See("predicated");
        if (instruction.opcode == D3DSIO_TEX)
            census.See(Item("sample control",
                            Lower(NamesUpTo<D3D9_SAMPLE_CONTROL::BIAS>().at(std::min<uint32_t>(instruction.control, 2)))));
        if (instruction.opcode == D3DSIO_DCL)
        {
            SeeD3D9Register(census, instruction.destination, isPixel);
            const SD3D9Declaration& declaration = instruction.declaration;
            // A sampler declaration tells its texture type and any other declaration tells a
            // usage, so just one of the two is recorded. The caps at 4 and 13 keep the position
            // within each list.
            if (instruction.destination.type == D3D9_REGISTER_TYPE::SAMPLER)
                census.See(Item("texture type", Lower(NamesUpTo<D3D9_TEXTURE_TYPE::VOLUME>().at(
                                                    std::min<uint32_t>(static_cast<uint32_t>(declaration.textureType), 4)))));
            else
                census.See(Item("declaration usage", Lower(NamesUpTo<D3D9_DECLARATION_USAGE::SAMPLE>().at(
                                                         std::min<uint32_t>(static_cast<uint32_t>(declaration.usage), 13)))));
            continue;
        }
        if (instruction.hasDestination)
        {
            const SD3D9Destination& destination = instruction.destination;
            SeeD3D9Register(census, destination, isPixel);
            if (destination.isRelative)
                census.See("relative destination");
            // One destination can hold several of these flags at once, so each is tested alone.
            // The value of a flag is also the position of its name.
            for (const D3D9_RESULT_MODIFIER flag :
                 {D3D9_RESULT_MODIFIER::SATURATE, D3D9_RESULT_MODIFIER::PARTIAL_PRECISION, D3D9_RESULT_MODIFIER::CENTROID})
            {
                if (destination.Has(flag))
                    census.See(Item("result modifier",
                                    Lower(NamesUpTo<D3D9_RESULT_MODIFIER::CENTROID>().at(static_cast<uint32_t>(flag)))));
            }
            if (destination.shift != D3D9_RESULT_SHIFT::NONE)
                census.See(Item("result shift", Lower(NamesUpTo<D3D9_RESULT_SHIFT::DIVIDE_2>().at(
                                                    static_cast<uint32_t>(destination.shift) & 15))));
        }
        for (const SD3D9Source& source : instruction.Sources())
        {
            SeeD3D9Register(census, source, isPixel);
            if (source.isRelative)
                census.See("relative source");
            if (source.modifier != D3D9_SOURCE_MODIFIER::NONE)
                census.See(Item("source modifier", Lower(NamesUpTo<D3D9_SOURCE_MODIFIER::NOT>().at(
                                                       std::min<uint32_t>(static_cast<uint32_t>(source.modifier), 13)))));
        }
        // The predicate register is stored apart from the sources, so the loop above doesn't see
        // it.
        if (instruction.isPredicated)
            SeeD3D9Register(census, instruction.predicate, isPixel);
    }
    return reader.IsAtEndToken();
}

} // namespace

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 2)
    {
        std::fprintf(stderr, "usage: token_census folder\n");
        return EXIT_FAILURE;
    }
    // The paths are gathered and sorted before any file is read, because a directory iterator
    // gives no fixed order. This keeps the messages about unread files in the same order from run
    // to run.
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(arguments[1]))
    {
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());

    // One census for each format, since both have kinds of the same name, such as "opcode" and
    // "minimum precision", that must not be mixed.
    CCensus d3d10;
    CCensus d3d9;
    KnowD3D10Items(d3d10);
    KnowD3D9Items(d3d9);
    uint32_t d3d10Files = 0;
    uint32_t d3d9Files = 0;
    for (const fs::path& path : paths)
    {
        // Binary mode keeps the bytes as they are, where text mode could translate line ends on
        // Windows.
        std::ifstream stream(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as the
        // declaration of a function.
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        bool isRead = false;
        if (IsD3D10Container(file))
        {
            const std::optional<SD3D10Shader> shader = UnpackD3D10Container(file);
            // A container that can't be unpacked skips the count and is reported below as not
            // read.
            isRead = shader && CountD3D10(d3d10, *shader);
            // Ends the file even after a failure, or its items would pass to the next file. The
            // file count includes failed files too.
            d3d10.EndFile();
            ++d3d10Files;
        }
        else
        {
            // Only whole tokens are taken: a file of 10 bytes gives 2 tokens and its last 2 bytes
            // are left out.
            std::vector<uint32_t> tokens(file.size() / sizeof(uint32_t));
            // Copying avoids reading the byte buffer through a pointer to 32-bit values, which the
            // aliasing rules forbid.
            std::memcpy(tokens.data(), file.data(), tokens.size() * sizeof(uint32_t));
            isRead = CountD3D9(d3d9, tokens);
            d3d9.EndFile();
            ++d3d9Files;
        }
        // A file that fails is named and the run goes on. The exit code stays that of success, so
        // a caller has to look for this line.
        if (!isRead)
            std::printf("not read to its end: %s\n", path.c_str());
    }
    d3d10.Print("Direct3D 10 and later", d3d10Files);
    d3d9.Print("Direct3D 9", d3d9Files);
    return EXIT_SUCCESS;
}
