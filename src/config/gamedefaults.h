#pragma once

// The values the client and the local world agree on when nothing else is
// said: one place, so the two cannot drift apart.
namespace GameDefaults {

inline constexpr int kGamePort = 4112;
// A step's time in milliseconds until the server says otherwise.
inline constexpr int kStepDurationMs = 220;
// How long a game link may take to be let in.
inline constexpr int kConnectTimeoutMs = 15000;

} // namespace GameDefaults
