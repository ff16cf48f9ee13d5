// What an IR factory made, for tests that look at the instruction:
//
//     const auto add = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), 16, 2);
//
// is the instruction, or null where the factory refused it. A status that disagrees with the result fails the test.
#pragma once

#include "ir/instruction.h"

#include <gtest/gtest.h>

namespace TARN::Test
{

template <class Factory>
struct SFactoryResult;

template <class Class, class... Parameters>
struct SFactoryResult<ErrorCode (*)(CRefPtr<Class>&, Parameters...)>
{
    using Made = CRefPtr<Class>;
};

template <class Factory, class Call>
typename SFactoryResult<Factory>::Made CallFactory(const Call& call)
{
    typename SFactoryResult<Factory>::Made made;
    const ErrorCode status = call(made);
    EXPECT_EQ(status.Succeeded(), static_cast<bool>(made)) << "status " << status.word;
    return made;
}

} // namespace TARN::Test

#define MADE(factory, ...)                                                                                                       \
    ::TARN::Test::CallFactory<decltype(&factory)>([&](auto& madeByFactory) { return factory(madeByFactory, __VA_ARGS__); })
