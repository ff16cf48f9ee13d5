/*
 * Builds the word tables that turn IL enum values into text and back. Each accessor makes its
 * table from the enumerator names on the first call, keeps it in a function-local static and
 * returns the same reference from then on. Register names need a further pass, because a few types
 * have short forms that differ from their enumerators.
 */
#include "tests/support/il/text/il_names.h"

#include "tests/support/enumerator_names.h"

#include <cctype>
#include <utility>

namespace TARN::Test
{
namespace
{

// Starts from every enumerator name in lower case, then puts the short forms over their entries. A
// type without a short form keeps its lowered name, so the table has no gaps and can be indexed by
// the enum value.
CNameTable MakeRegisterNames()
{
    using enum IL_REGISTER_TYPE;
    constexpr std::pair<IL_REGISTER_TYPE, const char*> shortNames[] = {{TEMPORARY, "r"},
                                                                       {INPUT, "v"},
                                                                       {OUTPUT, "o"},
                                                                       {SAMPLER, "s"},
                                                                       {RESOURCE, "t"},
                                                                       {CONSTANT_BUFFER, "cb"},
                                                                       {CONSTANT_REGISTER, "c"},
                                                                       {PREDICATE, "p"},
                                                                       {NULL_REGISTER, "null"},
                                                                       {UAV, "u"},
                                                                       {SHARED_MEMORY, "g"},
                                                                       {POINTER, "ptr"}};

    CNameTable names = NamesUpTo<static_cast<IL_REGISTER_TYPE>(g_cILRegisterTypeCount - 1)>();
    for (std::string& name : names)
    {
        for (char& letter : name)
            letter = static_cast<char>(std::tolower(letter));
    }
    for (const auto& [type, name] : shortNames)
        names[static_cast<uint32_t>(type)] = name;
    return names;
}

} // namespace

const CNameTable& OpcodeNames()
{
    static const CNameTable names = NamesUpTo<static_cast<IL_OPCODE>(g_cILOpcodeCount - 1)>();
    return names;
}

const CNameTable& RegisterNames()
{
    static const CNameTable names = MakeRegisterNames();
    return names;
}

const CNameTable& ResourceTypeNames()
{
    // The template argument is the last enumerator to get a name; NameIn prints a value beyond it
    // as a plain number.
    static const CNameTable names = NamesUpTo<SHADER_RESOURCE_TYPE::RESERVED_10>();
    return names;
}

const CNameTable& PrintfTypeNames()
{
    static const CNameTable names = NamesUpTo<PRINTF_DATA_TYPE::DOUBLE>();
    return names;
}

} // namespace TARN::Test
