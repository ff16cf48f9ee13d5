// Seeded random IR programs in the text of ir_program.h: structured ifs, if-elses and loops with breaks and continues over
// plain instructions and stores, and, when given subroutine ids, calls of them.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace TARN
{

// One object makes one program: text and label numbers carry over between calls. The register
// count must be at least 2, since Register() draws from one less. A seed repeats its program only
// with the same standard library, as the results of uniform_int_distribution are left to the
// implementation.
class CRandomIRProgram
{
public:
    /// Registers r1 to r(registerCount - 1).
    CRandomIRProgram(uint32_t seed, uint32_t registerCount, std::vector<uint32_t> callees = {})
        : m_random(seed), m_registerCount(registerCount), m_callees(std::move(callees))
    {
    }

    /// A main program, ending with a store.
    std::string Generate()
    {
        Statements(0, false, 0);
        m_text += "store r1 r2";
        return m_text;
    }

    /// A subroutine body, ending with a return.
    std::string GenerateSubroutine()
    {
        // Starting at depth 1 leaves a subroutine one level of nesting less than a main program.
        Statements(1, false, 0);
        m_text += "ret";
        return m_text;
    }

private:
    // The count must be at least 1: at 0 the upper bound wraps to the largest uint32_t.
    uint32_t Pick(uint32_t count) { return std::uniform_int_distribution<uint32_t>(0, count - 1)(m_random); }
    std::string Register() { return " r" + std::to_string(1 + Pick(m_registerCount - 1)); }
    void Line(const std::string& line) { m_text += line + " ; "; }

    void Statements(uint32_t depth, bool isInLoop, uint32_t loopHead)
    {
        const uint32_t count = 1 + Pick(4);
        for (uint32_t statement = 0; statement < count; ++statement)
        {
            // From depth 3 on only choices 0 to 5 remain, which ends the recursion. Choice 4
            // outside a loop falls through to the last branch and still makes a loop there, but
            // its body counts as in a loop and can't do so again.
            const uint32_t choice = Pick(depth < 3 ? 10 : 6);
            if (choice < 3)
            {
                std::string line = Register().substr(1) + " =";
                for (uint32_t source = Pick(3); source > 0; --source)
                    line += Register();
                Line(line);
            }
            else if (choice == 3)
                Line("store" + Register());
            else if (choice == 4 && isInLoop)
                Line("continue_if L" + std::to_string(loopHead) + Register());
            else if (choice == 5)
            {
                // Without callees this choice writes nothing, so a list of statements can come out
                // empty.
                if (!m_callees.empty())
                    Line("call " + std::to_string(m_callees[Pick(static_cast<uint32_t>(m_callees.size()))]));
            }
            else if (choice == 6 || choice == 7)
            {
                // Labels are taken before the nested statements draw theirs, so they stay unique:
                // `if L1 r2 ; ... ; else L2 ; L1: ; ... ; L2: ; endif`.
                const uint32_t otherwise = m_nextLabel++;
                Line("if L" + std::to_string(otherwise) + Register());
                Statements(depth + 1, isInLoop, loopHead);
                if (choice == 7)
                {
                    const uint32_t join = m_nextLabel++;
                    Line("else L" + std::to_string(join));
                    Line("L" + std::to_string(otherwise) + ":");
                    Statements(depth + 1, isInLoop, loopHead);
                    Line("L" + std::to_string(join) + ":");
                }
                else
                    Line("L" + std::to_string(otherwise) + ":");
                Line("endif");
            }
            else
            {
                const uint32_t head = m_nextLabel++;
                const uint32_t exit = m_nextLabel++;
                Line("loop");
                Line("L" + std::to_string(head) + ":");
                Statements(depth + 1, true, head);
                // Every loop has a way out, so that its exit is reached.
                Line("break_if L" + std::to_string(exit) + Register());
                // Passing the new head makes a continue in either half of the body go to this
                // loop, not to an outer one.
                Statements(depth + 1, true, head);
                Line("endloop L" + std::to_string(head));
                Line("L" + std::to_string(exit) + ":");
            }
        }
    }

    std::mt19937 m_random;
    uint32_t m_registerCount;
    std::vector<uint32_t> m_callees;
    std::string m_text;
    uint32_t m_nextLabel = 1;
};

} // namespace TARN
