// The typed call shapes of the native calls. Doubles and pointers travel in different registers
// on x86-64, so each combination of argument kinds and result kind is its own function-pointer
// type, generated here: 62 mixed shapes of up to 4 numbers or texts, and 24 shapes of 5 to 16
// numbers. No call frame is built at run time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ext/ExternalCalls.h"

namespace callshapes {

// What a shape hands back: a double or a text pointer.
struct NativeResult {
    double real = 0.0;
    const char* text = nullptr;
};

using ShapeFunction = void (*)(void* entry, const double* reals, const char* const* texts, NativeResult* out);

template <bool Text>
struct Arg {
    using Type = double;
    static double From(const double* reals, const char* const*, size_t i) { return reals[i]; }
};
template <>
struct Arg<true> {
    using Type = const char*;
    static const char* From(const double*, const char* const* texts, size_t i) { return texts[i]; }
};

template <bool TextResult, uint32_t Mask, size_t... I>
void CallMixed(void* entry, [[maybe_unused]] const double* reals, [[maybe_unused]] const char* const* texts, NativeResult* out,
               std::index_sequence<I...>)
{
    using R = typename Arg<TextResult>::Type;
    using F = R (*)(typename Arg<((Mask >> I) & 1u) != 0>::Type...);
    const R r = reinterpret_cast<F>(entry)(Arg<((Mask >> I) & 1u) != 0>::From(reals, texts, I)...);
    if constexpr (TextResult) {
        out->text = r;
    } else {
        out->real = r;
    }
}

// Mask bit i set: argument i is a text.
template <size_t Count, uint32_t Mask, bool TextResult>
void Mixed(void* entry, const double* reals, const char* const* texts, NativeResult* out)
{
    CallMixed<TextResult, Mask>(entry, reals, texts, out, std::make_index_sequence<Count>{});
}

template <size_t, typename T>
using Repeat = T;

template <bool TextResult, size_t... I>
void CallReals(void* entry, const double* reals, NativeResult* out, std::index_sequence<I...>)
{
    using R = typename Arg<TextResult>::Type;
    using F = R (*)(Repeat<I, double>...);
    const R r = reinterpret_cast<F>(entry)(reals[I]...);
    if constexpr (TextResult) {
        out->text = r;
    } else {
        out->real = r;
    }
}

template <size_t Count, bool TextResult>
void Reals(void* entry, const double* reals, const char* const*, NativeResult* out)
{
    CallReals<TextResult>(entry, reals, out, std::make_index_sequence<Count>{});
}

// The mixed shapes of one argument count, indexed by mask * 2 + text result.
template <size_t Count, uint32_t... M>
constexpr auto MixedRow(std::integer_sequence<uint32_t, M...>)
{
    return std::array<ShapeFunction, sizeof...(M)>{(M % 2 == 0 ? &Mixed<Count, M / 2, false> : &Mixed<Count, M / 2, true>)...};
}
template <size_t Count>
constexpr auto MixedShapesOf()
{
    return MixedRow<Count>(std::make_integer_sequence<uint32_t, (1u << Count) * 2>{});
}

// First index of each argument count in the table of mixed shapes: 0, 2, 6, 14, 30 (62 in all).
constexpr size_t kMixedStart[kDllMixedMaxArguments + 2] = {0, 2, 6, 14, 30, 62};

template <typename T, size_t... N>
constexpr auto Join(const std::array<T, N>&... rows)
{
    std::array<T, (N + ...)> all{};
    size_t at = 0;
    ((std::copy(rows.begin(), rows.end(), all.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
    return all;
}

inline constexpr auto kMixedShapes =
    Join(MixedShapesOf<0>(), MixedShapesOf<1>(), MixedShapesOf<2>(), MixedShapesOf<3>(), MixedShapesOf<4>());
static_assert(kMixedShapes.size() == 62);

// The number-only shapes, indexed by (count - 5) * 2 + text result.
template <size_t... C>
constexpr auto RealShapesOf(std::index_sequence<C...>)
{
    return std::array<ShapeFunction, sizeof...(C)>{(C % 2 == 0 ? &Reals<5 + C / 2, false> : &Reals<5 + C / 2, true>)...};
}
inline constexpr auto kRealShapes = RealShapesOf(std::make_index_sequence<(kDllMaxArguments - 4) * 2>{});
static_assert(kRealShapes.size() == 24);

// The shape of a definition's kinds; null when no shape has them.
inline ShapeFunction ShapeFor(int32_t count, const int32_t* kinds, int32_t resultKind)
{
    const size_t text = resultKind == 1 ? 1 : 0;
    if (count >= 0 && count <= kDllMixedMaxArguments) {
        uint32_t mask = 0;
        for (int32_t i = 0; i < count; ++i)
            if (kinds[i] == 1) mask |= 1u << i;
        return kMixedShapes[kMixedStart[count] + mask * 2 + text];
    }
    if (count <= kDllMaxArguments) {
        for (int32_t i = 0; i < count; ++i)
            if (kinds[i] == 1) return nullptr;
        return kRealShapes[static_cast<size_t>(count - 5) * 2 + text];
    }
    return nullptr;
}

}  // namespace callshapes
