#pragma once
// Internal to the manifest library.

namespace baulotse::release::detail {

/// Initialises libsodium once (thread-safe); false when it cannot be initialised.
bool sodiumReady();

} // namespace baulotse::release::detail
