// The names of an enumeration's values, for fixtures that read or write text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TARN::Test
{

/// The compiler spells the enumerator out in the signature, so the names cannot drift from the headers.
template <auto Value>
const char* EnumeratorSignature()
{
    return __PRETTY_FUNCTION__;
}

template <typename Enum, uint32_t... Numbers>
std::vector<std::string> EnumeratorNames(std::integer_sequence<uint32_t, Numbers...>)
{
    std::vector<std::string> names;
    for (std::string_view signature : {EnumeratorSignature<static_cast<Enum>(Numbers)>()...})
    {
        const size_t start = signature.rfind("::") + 2;
        names.emplace_back(signature.substr(start, signature.rfind(']') - start));
    }
    return names;
}

template <auto Last>
std::vector<std::string> NamesUpTo()
{
    return EnumeratorNames<decltype(Last)>(std::make_integer_sequence<uint32_t, static_cast<uint32_t>(Last) + 1>());
}

} // namespace TARN::Test
