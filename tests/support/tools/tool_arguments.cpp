/*
 * Reads a tool's arguments left to right straight into the caller's variables, stopping with an
 * exit status at the first that asks for help or can't be taken.
 */
#include "tests/support/tools/tool_arguments.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace TARN::Test
{

namespace
{

std::string Usage(const char* program, std::initializer_list<SToolNumber> numbers)
{
    const std::string_view path = program ? program : "tool";
    // Without a slash, npos + 1 wraps to 0, which keeps the whole name.
    std::string usage = "usage: " + std::string(path.substr(path.find_last_of('/') + 1));
    for (const SToolNumber& number : numbers)
        usage += std::string(" [") + number.name + "]";
    return usage + "\n";
}

} // namespace

std::optional<int> ReadToolNumbers(int argumentCount, const char* const* arguments, std::initializer_list<SToolNumber> numbers)
{
    const std::string usage = Usage(argumentCount > 0 ? arguments[0] : nullptr, numbers);
    const auto refuse = [&](const std::string& why) {
        std::fprintf(stderr, "%s\n%s", why.c_str(), usage.c_str());
        return 2;
    };
    for (int index = 1; index < argumentCount; ++index)
    {
        const std::string_view text = arguments[index];
        if (text == "--help" || text == "-h")
        {
            std::fputs(usage.c_str(), stdout);
            return 0;
        }
        // Must precede the lookup below, which would otherwise read past the list's end.
        if (static_cast<size_t>(index) > numbers.size())
            return refuse("one argument too many: " + std::string(text));
        const SToolNumber& number = numbers.begin()[index - 1];
        uint32_t value = 0;
        // from_chars takes no leading space or plus sign, and stops at the first non-digit: "12x"
        // yields 12 without an error, so the end is compared too.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < number.smallest)
        {
            return refuse(std::string(number.name) + " must be a whole number from " + std::to_string(number.smallest) +
                          " to 4294967295, not \"" + std::string(text) + "\"");
        }
        // Stored at once, so it stays even when a later argument is refused.
        number.value = value;
    }
    return std::nullopt;
}

} // namespace TARN::Test
