// Making, reading and freeing the handles of an OpenGL driver.
#pragma once

#include "support/memory.h"

#include <tarn/opengl.h>

namespace TARN
{

using SPixelHandle = SShaderHandleOpenGL<SCompilerInputStatePixelShaderOpenGL>;

/// The state of a handle for which the driver gave none.
template <class State>
State DefaultInputState()
{
    State state = {};
    state.InputComponentRegisterMask = g_cNoInputComponentMask;
    return state;
}

template <class State>
SShaderHandleOpenGL<State>& HandleOf(void* handle)
{
    return *static_cast<SShaderHandleOpenGL<State>*>(handle);
}

/// The builder that is compiled and stored.
template <class State>
const s_shader* ActiveBuilder(const SShaderHandleOpenGL<State>& handle)
{
    return handle.replacement ? handle.replacement : handle.builder;
}

template <class State>
bool CreateHandle(s_shader* builder, const State* state, void* compiler, void*& handle)
{
    auto* created = builder && compiler ? New<SShaderHandleOpenGL<State>>() : nullptr;
    if (!created)
        return false;
    *created = {state ? *state : DefaultInputState<State>(), compiler, builder, nullptr};
    handle = created;
    return true;
}

template <class State>
void DeleteHandle(void*& handle)
{
    if (!handle)
        return;
    SShaderHandleOpenGL<State>& record = HandleOf<State>(std::exchange(handle, nullptr));
    FreeShaderOpenGL(record.replacement);
    Delete(&record);
}

} // namespace TARN
