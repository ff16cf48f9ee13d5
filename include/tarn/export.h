// Marks what the shared library exports. Everything else in it is hidden.
#pragma once

#if !defined(_WIN32)
#define TARN_API __attribute__((visibility("default")))
#elif defined(TARN_BUILDING_LIBRARY)
#define TARN_API __declspec(dllexport)
#elif defined(TARN_STATIC)
#define TARN_API
#else
#define TARN_API __declspec(dllimport)
#endif
